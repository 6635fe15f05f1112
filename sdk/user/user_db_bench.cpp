// Adding 300 users one at a time, the flat files rewritten after each:
// through the user store (open and check, write with its MD5-crypt, LM and
// NT hashes, dump of the four flat files, close), against shadow-utils'
// `useradd -P <prefix>` adding the same users (with a ready-made hash) to
// a prefix root in the same temporary folder. Both figures are per user.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orva/user.h"
#include "support/test_root.h"
#include "support/useradd_baseline.h"

namespace {

// The ids start past the seeded admin (1024) and guest (1025), so no added uid collides.
constexpr int kUsers = 300;
constexpr int kFirstUid = 1026;

// The counter is kUsers, scaled by iterations over elapsed time and then inverted, so it reports
// seconds per user.
void Report(benchmark::State &state) {
  state.counters["per_user"] =
      benchmark::Counter(kUsers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Fills the test root with the flat files the store reads and mirrors: three accounts in passwd
// and shadow, a mail file with only a comment, an empty SMB password file, plus the configuration
// files and the lock folder.
void SeedAppliance(const orva::test::TestRoot &root) {
  orva::test::WriteFile(root.At("/etc/orvainfo.conf"), "codepage=437\n");
  orva::test::WriteFile(root.At("/etc.defaults/orvainfo.conf"), "unique=\"bench\"\n");
  orva::test::WriteFile(root.At("/etc/passwd"),
                        "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n"
                        "guest:x:1025:100:Guest:/nonexist:/bin/csh\n");
  orva::test::WriteFile(root.At("/etc/shadow"),
                        "root:!:19000:0:99999:7:::\nadmin:!:19000:0:99999:7:::\nguest:!:19000:0:99999:7:::\n");
  orva::test::WriteFile(root.At("/etc/mail"), "# record user email\n");
  orva::test::WriteFile(root.At("/usr/orva/etc/private/smbpasswd"), "");
  orva::test::WriteFile(root.At("/usr/orva/etc/smb.conf"), "[global]\n\tsecurity = user\n\tworkgroup = WG\n");
  orva::test::MakeDirs(root.At("/tmp/lock"));
}

void BM_AddUsersThroughTheStore(benchmark::State &state) {
  for (auto _ : state) {
    // Creating and seeding the root is not timed. Timing pauses again before the closing brace, so
    // the root's removal is not timed either.
    state.PauseTiming();
    {
      orva::test::TestRoot root;
      SeedAppliance(root);
      state.ResumeTiming();
      for (int i = 0; i < kUsers; ++i) {
        std::string name = "user" + std::to_string(i);
        std::string password = "secret" + std::to_string(i);
        // Each user pays for a full open with its currency check, a write, a dump of the flat
        // files and a close.
        ORVAUSERDB *db = ORVAUserDBOpen();
        ORVAUSER *user = nullptr;
        bool ok = db != nullptr &&
                  ORVAUserAlloc(&user, name.c_str(), password.c_str(), kFirstUid + i, 100, "bench user",
                                "/nonexist", "/bin/sh", 0, "") == 0 &&
                  ORVAUserDBSet(db, nullptr, 0, user) == 0 && ORVAUserDBDump(db) == 0;
        ORVAUserFree(user);
        ORVAUserDBClose(db);
        // After a failure, the loop ends, but timing is still paused and resumed as on success.
        if (!ok) {
          state.SkipWithError("adding a user failed");
          break;
        }
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Report(state);
}
// Each of the three iterations starts from a fresh root. Wall-clock time is reported.
BENCHMARK(BM_AddUsersThroughTheStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AddUsersWithUseradd(benchmark::State &state) {
  if (!orva::test::UseraddAvailable()) {
    state.SkipWithError("useradd is missing: no comparison on this machine");
    // The state loop still has to be entered; after SkipWithError it runs no iterations.
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    {
      orva::test::TempDir prefix;
      orva::test::SeedUseraddPrefix(prefix.path());
      state.ResumeTiming();
      for (int i = 0; i < kUsers; ++i) {
        if (orva::test::Useradd(prefix.path(), "user" + std::to_string(i), kFirstUid + i) != 0) {
          state.SkipWithError("useradd failed");
          break;
        }
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Report(state);
}
// This runs a single iteration, measured the same way as the store benchmark.
BENCHMARK(BM_AddUsersWithUseradd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
