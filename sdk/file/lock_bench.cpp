// Taking and releasing one named lock family, each take checking the lock
// folder and every lock file it finds there (sys/safe_open.h), against the
// bare work of the same lock: open the lock file, flock, unlock, close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "orva/lock.h"
#include "support/test_root.h"

namespace {

void BM_NamedLockTakeAndRelease(benchmark::State &state) {
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  for (auto _ : state) {
    if (VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 0) != 0 || VRELFileUnlock(FILE_LOCK_PW) != 0) {
      state.SkipWithError("lock failed");
    }
  }
}
BENCHMARK(BM_NamedLockTakeAndRelease)->Unit(benchmark::kMicrosecond);

void BM_BareFlockTakeAndRelease(benchmark::State &state) {
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  if (VRELFileLockCheckDir() != 0) state.SkipWithError("no lock folder");
  std::string path = root.At("/tmp/lock/lock_pw");
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || flock(fd, LOCK_UN) != 0) state.SkipWithError("flock failed");
    if (fd >= 0) close(fd);
  }
}
BENCHMARK(BM_BareFlockTakeAndRelease)->Unit(benchmark::kMicrosecond);

}  // namespace
