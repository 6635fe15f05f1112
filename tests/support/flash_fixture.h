// The flash fixture of the unit, end-to-end and benchmark tests: a simulated
// flash laid out in a TestRoot by the simulator's own builder (chip image,
// "/dev/mtdN" views, partition keys, tool stand-ins), and the run state of
// the driver pointed at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orva/mtd.h"
#include "run_state.h"
#include "support/test_root.h"

namespace orva::test {

struct Partition {
  const char *name;
  uint32_t base;
  uint32_t size;
  uint32_t datalen;
};

// Eight partitions on 4 KiB erase blocks, in the eight-partition layout's
// order; the directory is the last one.
constexpr uint32_t kBlock = 0x1000;
constexpr uint32_t kFlashBase = 0xFF800000;
std::vector<Partition> EightPartitions();

// Recognisable bytes of partition n: its data, then erased flash.
std::string OldContent(int n, const Partition &p);

// A new image of the given length, different from every old content.
std::string NewImage(uint32_t length, char seed);

// The directory partition's bytes for these partitions.
std::string EncodeDirectory(const std::vector<Partition> &parts, uint32_t dirSize);

// Lays the partitions out in root ("/dev/mtdN" in order, the last holding
// the directory, every other one its OldContent), unlocked, with the tool
// stand-ins. Extra state lines (faults, locks) are appended to the kernel
// state and win over the keys made here.
void MakeFlash(const TestRoot &root, const std::vector<Partition> &parts, const std::string &extraState = {},
               uint32_t eraseSize = kBlock);

// The directory as the run reads it from a device of the root; empty when
// it cannot be read.
std::vector<FIS_ENTRY> ReadDirectory(const std::string &root, const char *device);
inline std::vector<FIS_ENTRY> ReadDirectory(const TestRoot &root, const char *device) {
  return ReadDirectory(root.path(), device);
}

// The entries of a directory partition's bytes, up to the first erased one.
std::vector<FIS_ENTRY> DecodeDirectory(const std::string &bytes);

// The bytes of the chip at a flash address.
std::string ChipBytes(const std::string &root, uint32_t address, uint32_t length);

// After a hand edit of a "/dev/mtdN" view: the chip image is made again
// from the views at their bases at the next request.
void DropChipImage(const std::string &root);

}  // namespace orva::test

namespace updt::test {

// The run state of a fresh run on the given layout, its package in workDir:
// no migration flag, the data volume "/volume1".
RunState &ResetState(const FlashLayout &layout, const std::string &workDir);

}  // namespace updt::test
