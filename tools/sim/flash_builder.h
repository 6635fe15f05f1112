// Lays out a simulated NOR flash in a root: the chip image, one view file
// per partition ("/dev/mtdN") and the partition keys of the kernel state.
// orva-sim create and the tests' flash fixture both build flash with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva::sim {

// One partition, in device order; the last one holds the boot loader's
// directory, which the builder writes itself.
struct FlashPart {
  std::string name;
  uint32_t size = 0;
  uint32_t dataLength = 0;  // recorded in the directory
  std::string bytes;        // content; empty: "<name> factory image\n" repeated over dataLength
  uint32_t base = 0;        // flash address; 0: right after the partition before
};

struct FlashSpec {
  uint32_t base = 0;  // address of the first partition that gives none
  uint32_t eraseSize = 0x10000;
  bool locked = true;
  std::vector<FlashPart> parts;
};

// Writes the flash into root and returns the kernel-state lines of its
// partitions ("mtd.N.base" ..., "flash.base", "flash.size"), to be placed in
// "/sys/orva-sim.conf" by the caller; false after printing why.
bool WriteFlash(const std::string &root, const FlashSpec &spec, std::string *stateLines);

// The flash address of every partition of spec, in order.
std::vector<uint32_t> PartitionBases(const FlashSpec &spec);

}  // namespace orva::sim
