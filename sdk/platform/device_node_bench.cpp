// Writing a partition of a simulated appliance through the device seam
// (NOR rules: each 16 KiB block is read from the chip image, ANDed, written
// to the image and to the partition's view) against plain
// writes of the same file: the price of the emulation in a simulated update.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <string>

#include "platform/device_node.h"
#include "support/flash_fixture.h"
#include "support/test_root.h"

namespace {

constexpr uint32_t kPartition = 1 << 20;
constexpr uint32_t kBlock = 16384;

void WritePartition(benchmark::State &state, bool simulated) {
  orva::test::TestRoot root;
  const std::string device = root.At("/dev/mtd0");
  if (simulated) {
    // An erased partition of a simulated chip, as the tests lay flash out.
    orva::test::MakeFlash(root, {{"zImage", 0xFF000000, kPartition, 0}, {"FIS Directory", 0xFF000000 + kPartition, kBlock, 0}},
                          {}, kBlock);
  } else {
    orva::test::WriteFile(device, std::string(kPartition, '\xFF'));
  }
  const std::string block(kBlock, '\x5A');
  for (auto _ : state) {
    orva::platform::DeviceNode node;
    if (node.Open(device, O_WRONLY) != 0) state.SkipWithError("open");
    for (size_t done = 0; done < kPartition; done += kBlock) {
      benchmark::DoNotOptimize(node.Write(block.data(), block.size()));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPartition));
}

void BM_WriteSimulatedPartition(benchmark::State &state) { WritePartition(state, true); }
void BM_WritePlainFile(benchmark::State &state) { WritePartition(state, false); }

BENCHMARK(BM_WriteSimulatedPartition);
BENCHMARK(BM_WritePlainFile);

}  // namespace
