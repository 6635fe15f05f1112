// Test support for the plan and the write cycle: a simulated flash made by
// hand in a TestRoot (partition files, kernel state keys, a partition
// directory), and the run state pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mtd/fis_directory.h"
#include "orva/mtd.h"
#include "run_state.h"
#include "support/test_root.h"

namespace updt::test {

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
inline std::vector<Partition> EightPartitions() {
  return {
      {"RedBoot", kFlashBase + 0x00000, 0x4000, 0x3000},         // 4 blocks, 1 spare
      {"zImage", kFlashBase + 0x04000, 0x8000, 0x7000},          // 8 blocks, 1 spare
      {"rd.gz", kFlashBase + 0x0C000, 0x8000, 0x6000},           // 8 blocks, 2 spare
      {"AllLib.tgz", kFlashBase + 0x14000, 0x6000, 0x2000},      // 6 blocks, 4 spare
      {"vendor", kFlashBase + 0x1A000, 0x1000, 0x100},           // fixed
      {"orvacfg", kFlashBase + 0x1B000, 0x2000, 0x800},          // fixed, 1 spare
      {"RedBoot Config", kFlashBase + 0x1D000, 0x1000, 0x1000},  // fixed
      {"FIS Directory", kFlashBase + 0x1E000, 0x1000, 0x1000},   // fixed
  };
}

// Recognisable bytes of partition n: its data, then erased flash.
inline std::string OldContent(int n, const Partition &p) {
  std::string bytes(p.size, '\xFF');
  for (uint32_t i = 0; i < p.datalen && i < p.size; ++i) bytes[i] = static_cast<char>('A' + n + (i % 7) * 16);
  return bytes;
}

// A new image of the given length, different from every old content.
inline std::string NewImage(uint32_t length, char seed) {
  std::string bytes(length, '\0');
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + (i % 13));
  return bytes;
}

inline std::string EncodeDirectory(const std::vector<Partition> &parts, uint32_t dirSize) {
  std::vector<FIS_ENTRY> entries(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    std::strncpy(entries[i].name, parts[i].name, FIS_NAME_SIZE - 1);
    entries[i].flash_base = entries[i].mem_base = parts[i].base;
    entries[i].size = parts[i].size;
    entries[i].data_length = parts[i].datalen;
  }
  return orva::mtd::EncodeDirectory(entries.data(), entries.size(), dirSize);
}

// "/dev/mtdN" per partition in order, the last holding the directory;
// extra state lines (faults, locks) are added to the kernel state and
// replace the keys made here.
inline void MakeFlash(const orva::test::TestRoot &root, const std::vector<Partition> &parts,
                      const std::string &extraState = {}, uint32_t eraseSize = kBlock) {
  std::string state;
  auto add = [&](const std::string &key, uint32_t value) {
    if (("\n" + extraState).find("\n" + key + "=") == std::string::npos) {
      state += key + "=" + std::to_string(value) + "\n";
    }
  };
  for (size_t n = 0; n < parts.size(); ++n) {
    const Partition &p = parts[n];
    std::string key = "mtd." + std::to_string(n) + ".";
    add(key + "base", p.base);
    add(key + "size", p.size);
    add(key + "erasesize", eraseSize);
    std::string bytes = n + 1 == parts.size() ? EncodeDirectory(parts, p.size) : OldContent(static_cast<int>(n), p);
    orva::test::WriteFile(root.At("/dev/mtd" + std::to_string(n)), bytes);
  }
  orva::test::WriteFile(root.At("/sys/orva-sim.conf"), state + extraState);
}

// The directory as the run reads it.
inline std::vector<FIS_ENTRY> ReadDirectory(const orva::test::TestRoot &root, const char *device) {
  std::vector<FIS_ENTRY> entries(16);
  int bytes = 0;
  int count = ORVAMTDGetPartitionInfo(root.At(device).c_str(), entries.data(),
                                      static_cast<int>(entries.size() * sizeof(FIS_ENTRY)), &bytes);
  EXPECT_GE(count, 0);
  entries.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return entries;
}

// The run state of a fresh run on the given layout, its package in workDir.
inline RunState &ResetState(const FlashLayout &layout, const std::string &workDir) {
  RunState &state = State();
  ApplyLayout(state, layout);
  std::snprintf(state.szWorkDir, sizeof state.szWorkDir, "%s", workDir.c_str());
  state.gEraseBlockSize = 0;
  state.fGroupUpdate = 0;
  return state;
}

}  // namespace updt::test
