// A whole update of a simulated raw-flash appliance that must re-partition
// (every partition saved, the flash formatted and partitioned, all eight
// written with dd and read back, the migration, the finish) against the
// shell doing the same copies: dd of each partition into a backup, dd of
// each back into its partition, cmp of each. Wall-clock times: the dd's run
// in child processes either way.
#include <benchmark/benchmark.h>

#include <string>

#include "support/sim_package.h"
#include "support/test_root.h"
#include "sys/run.h"

namespace {

// A raw-flash appliance and a package whose kernel is one unit too large.
struct RawBox : orva::test::SimPackage {
  RawBox() : SimPackage({"--rawflash"}, {"--image", "zImage=0x1A4000"}) {}
};

void BM_WholeSimulatedRawUpdate(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    RawBox raw;
    if (!raw.ok) state.SkipWithError("orva-sim failed");
    state.ResumeTiming();
    auto run = orva::test::Run({raw.folder + "/updater"}, raw.folder, {"ORVA_ROOT=" + raw.box.path()});
    if (run.exitStatus != 0) {
      state.SkipWithError("update failed");
      break;
    }
  }
}

void BM_RawPartitionsDdCmp(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    RawBox raw;
    std::string script = "set -e; mkdir -p '" + raw.folder + "/copy'; for n in 0 1 2 3 4 5 6 7; do d='" +
                         raw.box.path() + "/dev/mtd'$n; c='" + raw.folder +
                         "/copy/'$n; dd if=$d of=$c bs=16384 status=none; sync $c; "
                         "dd if=$c of=$d bs=16384 conv=notrunc status=none; cmp -s $c $d; done";
    state.ResumeTiming();
    if (orva::sys::RunShell(script) != 0) {
      state.SkipWithError("dd or cmp failed");
      break;
    }
  }
}

BENCHMARK(BM_WholeSimulatedRawUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_RawPartitionsDdCmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
