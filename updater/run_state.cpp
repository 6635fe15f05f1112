/*
 * Defines the two built-in flash layouts and the process-wide run state, and copies a chosen
 * layout into that state. Each layout lists its partitions in flash order twice, once as
 * name-to-MTD-device pairs and once as patch entries, and both tables end with an empty entry.
 * ApplyLayout also resets every patch stage to untouched, so no stage from an earlier layout
 * carries over.
 */
#include "run_state.h"

#include <cstdio>
#include <cstring>

namespace updt {

namespace {

// Fills only the partition name and image file; start, datalen, size, balance, delta and
// fneedupdate stay 0 until the plan sets them.
constexpr PATCH_INFO Patch(const char *part, const char *file) { return PATCH_INFO{part, file, 0, 0, 0, 0, 0, 0}; }

}  // namespace

const FlashLayout kEightPartitionLayout = {
    8,
    "/dev/mtd7",
    {{"RedBoot", "/dev/mtd0"},
     {"zImage", "/dev/mtd1"},
     {"rd.gz", "/dev/mtd2"},
     {"AllLib.tgz", "/dev/mtd3"},
     {"vendor", "/dev/mtd4"},
     {"orvacfg", "/dev/mtd5"},
     {"RedBoot Config", "/dev/mtd6"},
     {"FIS Directory", "/dev/mtd7"},
     {nullptr, nullptr}},
    {Patch("RedBoot", "RedBoot.msys"), Patch("zImage", "zImage"), Patch("rd.gz", "rd.bin"),
     Patch("AllLib.tgz", "AllLib.tgz"), Patch("vendor", "vendor"), Patch("orvacfg", "orvacfg"),
     Patch("RedBoot Config", "RedBoot Config"), Patch("FIS Directory", "FIS Directory"), PATCH_INFO{}},
};

// Lacks AllLib.tgz and orvacfg, so the directory partition sits at /dev/mtd5; the unlisted tail
// entries are zero.
const FlashLayout kSixPartitionLayout = {
    6,
    "/dev/mtd5",
    {{"RedBoot", "/dev/mtd0"},
     {"zImage", "/dev/mtd1"},
     {"rd.gz", "/dev/mtd2"},
     {"vendor", "/dev/mtd3"},
     {"RedBoot Config", "/dev/mtd4"},
     {"FIS Directory", "/dev/mtd5"},
     {nullptr, nullptr}},
    {Patch("RedBoot", "RedBoot.msys"), Patch("zImage", "zImage"), Patch("rd.gz", "rd.bin"),
     Patch("vendor", "vendor"), Patch("RedBoot Config", "RedBoot Config"),
     Patch("FIS Directory", "FIS Directory"), PATCH_INFO{}},
};

RunState &State() {
  // A function-local static, built on first call and shared by every caller for the life of the
  // process.
  static RunState state;
  return state;
}

void ApplyLayout(RunState &state, const FlashLayout &layout) {
  // Both arrays hold kMaxPartitions + 1 entries, so the whole table, zero tail included, is
  // copied.
  std::memcpy(state.deviceMap, layout.deviceMap, sizeof state.deviceMap);
  std::memcpy(state.patchInfo, layout.patchInfo, sizeof state.patchInfo);
  for (PatchStage &stage : state.patchStage) stage = PatchStage::kUntouched;
  state.partitionCount = layout.partitionCount;
  // The "%s" copy truncates to 15 characters plus the terminator; "/dev/mtd7" fits.
  std::snprintf(state.gszDevMtdPartition, sizeof state.gszDevMtdPartition, "%s", layout.dirDevice);
}

}  // namespace updt
