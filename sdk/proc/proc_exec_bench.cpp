// Starting a program and waiting for it: VRELProcExec (fork, detaching,
// exec, the close-on-exec report pipe, wait) against system(3), which goes
// through the shell, and posix_spawn + waitpid, the floor. All three run
// "/bin/true".
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "orva/proc.h"
#include "support/test_root.h"

extern char **environ;

namespace {

void BM_ProcExec(benchmark::State &state) {
  orva::test::TestRoot root;  // "/bin/true" is the host's
  for (auto _ : state) {
    if (VRELProcExec("/bin/true", nullptr, nullptr, nullptr, nullptr) != 0) {
      state.SkipWithError("VRELProcExec failed");
      break;
    }
  }
}

void BM_SystemShell(benchmark::State &state) {
  for (auto _ : state) {
    if (std::system("/bin/true") != 0) {
      state.SkipWithError("system failed");
      break;
    }
  }
}

void BM_PosixSpawn(benchmark::State &state) {
  char program[] = "/bin/true";
  char *argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
  }
}

BENCHMARK(BM_ProcExec)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SystemShell)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PosixSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
