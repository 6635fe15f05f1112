// The flash write cycle on a simulated 8 MiB partition: erase, write and
// verify through the library (the emulated kernel applies NOR rules and
// keeps the chip image and the partition's view equal, each piece also
// moves the progress record) against the shell's dd and cmp on
// the same files; and a whole update of a simulated appliance against the
// shell doing its backup, writes and read-backs. Wall-clock times: dd and
// cmp run in child processes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "flash_write.h"
#include "orva/mtd.h"
#include "support/flash_fixture.h"
#include "support/sim_package.h"
#include "support/test_root.h"
#include "sys/run.h"

namespace {

constexpr uint32_t kPartition = 8 << 20;

// An unlocked, erased 8 MiB partition on 64 KiB blocks of a simulated chip
// (laid out by the tests' flash fixture), an image that fills it, and a
// file of erased flash for the shell's stand-in of an erase.
struct Partition {
  orva::test::TestRoot root;
  std::string device = root.At("/dev/mtd0");
  std::string image = root.At("/pkg/zImage");
  std::string erased = root.At("/pkg/erased");

  Partition() {
    constexpr uint32_t kBase = 0xFF000000;
    orva::test::MakeFlash(root, {{"zImage", kBase, kPartition, 0}, {"FIS Directory", kBase + kPartition, 0x10000, 0}},
                          {}, 0x10000);
    orva::test::MakeDirs(root.At("/tmp"));
    std::string bytes(kPartition, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    orva::test::WriteFile(image, bytes);
    orva::test::WriteFile(erased, std::string(kPartition, '\xFF'));
  }
};

void BM_EraseWriteVerifyLibrary(benchmark::State &state) {
  Partition p;
  for (auto _ : state) {
    if (ORVAMTDErasePartition(p.device.c_str()) != 0 ||
        updt::UPDTCopyFile(p.image.c_str(), p.device.c_str(), kPartition, 16384) != 0 ||
        updt::UPDTVerifyFile(p.image.c_str(), p.device.c_str(), kPartition, 8192) != 0) {
      state.SkipWithError("library cycle failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPartition));
}

void BM_EraseWriteVerifyDdCmp(benchmark::State &state) {
  Partition p;
  const std::string command = "dd if=" + p.erased + " of=" + p.device + " bs=65536 conv=notrunc status=none && dd if=" +
                              p.image + " of=" + p.device + " bs=16384 conv=notrunc status=none && cmp -s " + p.image +
                              " " + p.device;
  for (auto _ : state) {
    if (orva::sys::RunShell(command) != 0) {
      state.SkipWithError("dd or cmp failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPartition));
}

// A simulated appliance and a package whose kernel outgrows its partition,
// so that three partitions are rewritten.
struct Box : orva::test::SimPackage {
  Box()
      : SimPackage({}, {"--image", "zImage=0x1A0001", "--image", "rd.bin=0x2F0000", "--image", "AllLib.tgz=0x280000"}) {
  }
};

// Directory, plan, backup of all eight partitions, the three partitions
// rewritten, migration and finish.
void BM_WholeSimulatedUpdate(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Box box;
    if (!box.ok) state.SkipWithError("orva-sim failed");
    state.ResumeTiming();
    auto run = orva::test::Run({box.folder + "/updater"}, box.folder, {"ORVA_ROOT=" + box.box.path()});
    if (run.exitStatus != 0) {
      state.SkipWithError("update failed");
      break;
    }
  }
}

// The least the same update must do, with the shell: every partition
// copied by dd into a backup folder on the volume and synced, the three
// images copied by dd over their partitions' files and compared with cmp.
void BM_WholeUpdateFloorDdCmp(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Box box;
    if (!box.ok) state.SkipWithError("orva-sim failed");
    const std::string dev = "'" + box.box.path() + "/dev/mtd'";
    const std::string script =
        "set -e; b='" + box.box.path() + "/volume1/backup'; mkdir -p \"$b\"; for n in 0 1 2 3 4 5 6 7; do dd if=" + dev +
        "$n of=\"$b/$n\" bs=16384 status=none; done; sync \"$b\"/*; cd '" + box.folder +
        "'; set -- zImage 1 rd.bin 2 AllLib.tgz 3; while [ $# -gt 0 ]; do dd if=$1 of=" + dev +
        "$2 bs=16384 conv=notrunc status=none; sync " + dev + "$2; cmp -s -n $(stat -c %s $1) $1 " + dev +
        "$2; shift 2; done";
    state.ResumeTiming();
    if (orva::sys::RunShell(script) != 0) {
      state.SkipWithError("dd or cmp failed");
      break;
    }
  }
}

BENCHMARK(BM_EraseWriteVerifyLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EraseWriteVerifyDdCmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeSimulatedUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_WholeUpdateFloorDdCmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
