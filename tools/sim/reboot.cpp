/*
 * Reboot loads the kernel state of the appliance, reads the boot loader's directory from the
 * highest partition device, and for each partition moves its chip window to the range of the
 * directory's entry N and locks it. Only then is the state saved. A raw flash returns 0 at once,
 * and an unreadable directory or an entry outside the flash returns 1 before Save is reached.
 */
#include "reboot.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "orva/mtd.h"
#include "platform/flash_chip.h"
#include "platform/sim_state.h"
#include "sys/root.h"

namespace orva::sim {

namespace {

// The highest N with a "mtd.N.base" key: the directory's device.
int DirectoryDevice(const orva::platform::SimState &state) {
  int last = -1;
  // Only devices 0 to 31 are looked at; gaps are allowed and the highest one wins, so keys for 0
  // to 3 give 3.
  for (int n = 0; n < 32; ++n) {
    if (state.GetNumber("mtd." + std::to_string(n) + ".base")) last = n;
  }
  return last;
}

}  // namespace

int Reboot(const std::string &dir) {
  if (setenv("ORVA_ROOT", dir.c_str(), 1) != 0) return 1;
  orva::platform::SimState state;
  if (!state.Load()) {
    std::fprintf(stderr, "orva-sim: %s is not a simulated appliance\n", dir.c_str());
    return 1;
  }
  // A raw flash keeps its partition table in the kernel: nothing moves.
  if (state.GetNumber("raw.units")) return 0;
  int directory = DirectoryDevice(state);
  // There is room for 64 entries, and the call is given the buffer size in bytes.
  std::vector<FIS_ENTRY> entries(64);
  int bytes = 0;
  std::string device = orva::sys::RootPath("/dev/mtd" + std::to_string(directory));
  // With no mtd keys, directory is -1 and count is set to -1 without reading anything.
  int count = directory < 0 ? -1
                            : ORVAMTDGetPartitionInfo(device.c_str(), entries.data(),
                                                      static_cast<int>(entries.size() * sizeof(FIS_ENTRY)), &bytes);
  // Entry number `directory` must exist, so count has to exceed it; -1 or a short read both fail
  // here.
  if (count <= directory) {
    std::fprintf(stderr, "orva-sim: the partition directory of %s cannot be read\n", dir.c_str());
    return 1;
  }
  for (int n = 0; n <= directory; ++n) {
    std::string key = "mtd." + std::to_string(n) + ".";
    // A device number with no base key is skipped, and no partition is made for it.
    if (!state.GetNumber(key + "base")) continue;
    orva::platform::FlashChip chip;
    int err = 0;
    if (!chip.Attach(state, n, &err) || chip.Move(state, entries[n].flash_base, entries[n].size) != 0) {
      std::fprintf(stderr, "orva-sim: partition %d of the directory lies outside the flash\n", n);
      return 1;
    }
    state.SetNumber(key + "locked", 1);
  }
  if (state.Save() != 0) {
    std::fprintf(stderr, "orva-sim: cannot write the kernel state\n");
    return 1;
  }
  return 0;
}

}  // namespace orva::sim
