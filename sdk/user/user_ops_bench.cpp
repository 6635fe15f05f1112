// The user operations as programs call them, on orva-sim's factory accounts:
//  - 300 users created one call each (ORVAUserSet: locks, store open and
//    check, write with its hashes, scheduler setting, dump of the flat files,
//    side effects), against useradd -P adding the same users to a prefix root
//    in the same temporary folder: BM_AddUsersWithUseradd of
//    user_db_bench.cpp, in the same run;
//  - a user renamed while 200 share lists and a group name it (the
//    propagation reads every share, stores the 200 changed ones and writes
//    smb.conf; the group files follow), against the fsync-bound floor: the
//    same files, with the same bytes, replaced through the atomic replace.
// Figures per user created, per rename.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "accounts.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "support/test_root.h"
#include "sys/atomic_file.h"

namespace {

constexpr int kUsers = 300;
constexpr int kShares = 200;
// Odd: the lists end under the other name than they began with.
constexpr int kRenames = 11;

void PerUser(benchmark::State &state) {
  state.counters["per_user"] =
      benchmark::Counter(kUsers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

bool SetUser(const char *oldName, const std::string &name, const std::string &password) {
  ORVAUSER *user = nullptr;
  bool ok = ORVAUserAlloc(&user, name.c_str(), password.c_str(), -1, -1, "bench user", "/nonexist", "/bin/sh", 0,
                          "") == 0 &&
            ORVAUserSet(oldName, user) == 0;
  ORVAUserFree(user);
  return ok;
}

void BM_CreateUsersOneCallEach(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      orva::test::TestRoot root;
      if (!orva::sim::PutAccountRoot(root.path())) state.SkipWithError("no account root");
      state.ResumeTiming();
      for (int i = 0; i < kUsers; ++i) {
        if (!SetUser(nullptr, "user" + std::to_string(i), "secret" + std::to_string(i))) {
          state.SkipWithError("creating a user failed");
          break;
        }
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  PerUser(state);
}
BENCHMARK(BM_CreateUsersOneCallEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// alice and bob, a group naming alice, 200 shares naming her in their lists.
bool SeedShares(const orva::test::TestRoot &root) {
  if (!orva::sim::PutAccountRoot(root.path()) || !SetUser(nullptr, "alice", "pw") || !SetUser(nullptr, "bob", "pw")) {
    return false;
  }
  std::string conf = orva::test::ReadFile(root.At("/usr/orva/etc/smb.conf"));
  for (int i = 0; i < kShares; ++i) {
    std::string n = std::to_string(i);
    conf += "[share" + n + "]\n\tpath=/volume1/share" + n + "\n\twrite list=alice,bob\n\tread list=@staff\n" +
            (i % 10 == 0 ? "\tinvalid users=alice\n" : "");
  }
  orva::test::WriteFile(root.At("/usr/orva/etc/smb.conf"), conf);
  orva::test::WriteFile(root.At("/etc/group"),
                        orva::test::ReadFile(root.At("/etc/group")) + "staff:x:65536:alice,bob\n");
  return true;
}

void BM_RenameUserInTwoHundredShareLists(benchmark::State &state) {
  orva::test::TestRoot root;
  if (!SeedShares(root)) state.SkipWithError("no shares");
  bool renamed = false;
  for (auto _ : state) {
    const char *from = renamed ? "carol" : "alice";
    if (!SetUser(from, renamed ? "alice" : "carol", "pw")) {
      state.SkipWithError("the rename failed");
      break;
    }
    renamed = !renamed;
  }
  // Every list names the user under the last name given, none the other.
  std::string conf = orva::test::ReadFile(root.At("/usr/orva/etc/smb.conf"));
  std::string now = renamed ? "carol" : "alice", before = renamed ? "alice" : "carol";
  int named = 0;
  for (size_t at = conf.find(now); at != std::string::npos; at = conf.find(now, at + 1)) ++named;
  if (named < kShares || conf.find(before) != std::string::npos) state.SkipWithError("the lists did not follow");
}
BENCHMARK(BM_RenameUserInTwoHundredShareLists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRenames);

// The floor: every file a rename rewrites, replaced with its own bytes.
void BM_RenameFloorSameFilesReplaced(benchmark::State &state) {
  orva::test::TestRoot root;
  if (!SeedShares(root) || !SetUser("alice", "carol", "pw")) state.SkipWithError("no shares");
  std::vector<std::pair<std::string, std::string>> files;
  for (const char *path : {"/etc/passwd", "/etc/shadow", "/usr/orva/etc/private/smbpasswd", "/etc/mail",
                           "/etc/curUID.conf", "/usr/orva/etc/smb.conf", "/etc/group", "/etc/group_desc"}) {
    files.emplace_back(root.At(path), orva::test::ReadFile(root.At(path)));
  }
  for (auto _ : state) {
    for (const auto &[path, content] : files) {
      if (orva::sys::ReplaceFile(path, content) != 0) state.SkipWithError("replace failed");
    }
  }
}
BENCHMARK(BM_RenameFloorSameFilesReplaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRenames);

}  // namespace
