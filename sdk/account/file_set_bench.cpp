// What the file-set transaction costs: the files of one user add (the four
// user files and curUID.conf) and of one user rename (those, the SMB
// configuration and the group files), each with the bytes such an
// operation writes, replaced one by one through the atomic replace, against
// the same files replaced through one file set (staged copies, the commit
// record written and synced, the renames, the record removed). Figures per
// operation; the transaction's extra is the record.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "account/file_set.h"
#include "accounts.h"
#include "support/test_root.h"
#include "sys/atomic_file.h"
#include "sys/root.h"

namespace {

constexpr const char *kAddFiles[] = {"/etc/passwd", "/etc/shadow", "/etc/mail", "/usr/orva/etc/private/smbpasswd",
                                     "/etc/curUID.conf"};
constexpr const char *kRenameFiles[] = {"/etc/passwd",      "/etc/shadow",           "/etc/mail",
                                        "/usr/orva/etc/private/smbpasswd", "/etc/curUID.conf",
                                        "/usr/orva/etc/smb.conf", "/etc/group", "/etc/group_desc"};

using Files = std::vector<std::pair<std::string, std::string>>;

template <size_t N>
Files Read(const char *const (&paths)[N]) {
  Files files;
  for (const char *path : paths) files.emplace_back(path, orva::test::ReadFile(orva::sys::StoredPath(path)));
  return files;
}

bool Replace(const Files &files) {
  for (const auto &[path, content] : files) {
    if (orva::sys::ReplaceFile(orva::sys::RootPath(path), content) != 0) return false;
  }
  return true;
}

template <size_t N>
void Run(benchmark::State &state, const char *const (&paths)[N], bool throughSet) {
  orva::test::TestRoot root;
  if (!orva::sim::PutAccountRoot(root.path())) state.SkipWithError("no account root");
  Files files = Read(paths);
  for (auto _ : state) {
    bool ok = true;
    if (throughSet) {
      orva::account::FileSet set;
      ok = Replace(files) && set.Commit("bench") == 0;
    } else {
      ok = Replace(files);
    }
    if (!ok) {
      state.SkipWithError("writing the files failed");
      break;
    }
  }
}

void BM_UserAddFilesOneByOne(benchmark::State &state) { Run(state, kAddFiles, false); }
void BM_UserAddFilesThroughFileSet(benchmark::State &state) { Run(state, kAddFiles, true); }
void BM_UserRenameFilesOneByOne(benchmark::State &state) { Run(state, kRenameFiles, false); }
void BM_UserRenameFilesThroughFileSet(benchmark::State &state) { Run(state, kRenameFiles, true); }

BENCHMARK(BM_UserAddFilesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UserAddFilesThroughFileSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UserRenameFilesOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UserRenameFilesThroughFileSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
