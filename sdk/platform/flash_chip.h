// The simulated NOR chip: one image file in the root, "/sys/orva-sim.flash",
// holds every byte of the flash; each "/dev/mtdN" is a window into it
// (`mtd.N.base`, `mtd.N.size`) and also a regular file, its view, kept equal
// to the window after every change so that ordinary tools can read it.
//
// An erase or write of a range reaches every partition whose window overlaps
// it; a partition-range change moves the window. A root without the image
// (an appliance written by hand, one file per partition) has it assembled at
// first use: each view placed at its base, gaps erased (0xFF). A raw flash
// (`raw.units` set) and a partition without `mtd.N.base` stay files of their
// own. Functions return 0 or an errno.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim_state.h"
#include "sys/unique_fd.h"

namespace orva::platform {

constexpr const char *kSimFlashPath = "/sys/orva-sim.flash";

class FlashChip {
 public:
  struct Window {
    int number = -1;
    uint64_t offset = 0;  // in the image
    uint64_t size = 0;
  };

  // false when the partition is not part of a chip (see above); an image
  // that cannot be made or opened is an error in *error.
  bool Attach(SimState &state, int number, int *error);

  const Window &window() const { return self_; }

  // Bytes of the image; ranges are checked by the caller.
  int Read(uint64_t offset, void *bytes, size_t length) const;
  // Writes or erases the image and every view that overlaps the range.
  int Write(uint64_t offset, const void *bytes, size_t length);
  int Erase(uint64_t offset, uint64_t length);

  // Moves this partition's window to the flash range {base, size} (which
  // must lie on the chip, else EINVAL), records it in the state and makes
  // its view the new window.
  int Move(SimState &state, uint32_t base, uint32_t size);

 private:
  int Assemble(SimState &state, const std::vector<Window> &windows, uint64_t base);
  int RefreshViews(uint64_t from, uint64_t to) const;
  int RefreshView(const Window &window, uint64_t from, uint64_t to) const;

  sys::UniqueFd image_;
  uint64_t base_ = 0;  // flash address of the image's first byte
  uint64_t size_ = 0;
  Window self_;
  std::vector<Window> windows_;  // every partition of the chip, this one included
};

}  // namespace orva::platform
