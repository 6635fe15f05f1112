/*
 * Builds the simulated flash that tests run against and reads it back. MakeFlash gives each
 * partition its OldContent and lays it out with the simulator's builder, then merges extra
 * kernel-state lines so that their keys replace the generated ones. ReadDirectory reads the
 * directory back through the library's reader, DecodeDirectory through the entry decoder, and
 * ChipBytes reads the raw chip image. ResetState points the driver's shared run state at a layout
 * and a package folder, and clears the flags an earlier test may have left.
 */
#include "support/flash_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "flash_builder.h"
#include "mtd/fis_directory.h"
#include "platform/flash_chip.h"
#include "platform/sim_state.h"
#include "tool_standin.h"

namespace orva::test {

std::vector<Partition> EightPartitions() {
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

std::string OldContent(int n, const Partition &p) {
  std::string bytes(p.size, '\xFF');
  // Byte i of partition n is 'A' + n + (i % 7) * 16, so partition 0 begins "A", "Q", "a" and
  // partition 1 begins "B", "R", "b"; bytes past datalen stay 0xFF, as in erased flash.
  for (uint32_t i = 0; i < p.datalen && i < p.size; ++i) bytes[i] = static_cast<char>('A' + n + (i % 7) * 16);
  return bytes;
}

std::string NewImage(uint32_t length, char seed) {
  std::string bytes(length, '\0');
  // The pattern repeats every 13 bytes, while OldContent repeats every 7.
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 13));
  return bytes;
}

std::string EncodeDirectory(const std::vector<Partition> &parts, uint32_t dirSize) {
  std::vector<FIS_ENTRY> entries(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    std::snprintf(entries[i].name, sizeof entries[i].name, "%s", parts[i].name);
    // Both addresses take the partition's base.
    entries[i].flash_base = entries[i].mem_base = parts[i].base;
    entries[i].size = parts[i].size;
    entries[i].data_length = parts[i].datalen;
  }
  return orva::mtd::EncodeDirectory(entries.data(), entries.size(), dirSize);
}

void MakeFlash(const TestRoot &root, const std::vector<Partition> &parts, const std::string &extraState,
               uint32_t eraseSize) {
  orva::sim::FlashSpec spec;
  spec.eraseSize = eraseSize;
  spec.locked = false;
  for (size_t n = 0; n < parts.size(); ++n) {
    const Partition &p = parts[n];
    spec.parts.push_back(orva::sim::FlashPart{p.name, p.size, p.datalen, OldContent(static_cast<int>(n), p), p.base});
  }
  std::string state;
  // A failure throws, so no test goes on with a flash that was only partly laid out.
  if (!orva::sim::WriteFlash(root.path(), spec, &state) || !orva::sim::PutToolStandIns(root.path(), ORVA_SIM_BIN)) {
    throw std::runtime_error("cannot lay out the flash in " + root.path());
  }
  // Later lines of a key win: the extra lines replace what was made here.
  std::string kept;
  // A generated line is kept only when extraState has no line with the same key. Searching "\n" +
  // extraState for "\n" + key + "=" matches whole keys at the start of a line, so an extra
  // "flash.base2=" leaves "flash.base=" in place.
  for (std::string::size_type at = 0; at < state.size();) {
    std::string::size_type end = state.find('\n', at);
    std::string line = state.substr(at, end - at + 1);
    std::string key = line.substr(0, line.find('='));
    if (("\n" + extraState).find("\n" + key + "=") == std::string::npos) kept += line;
    at = end + 1;
  }
  WriteFile(root.At("/sys/orva-sim.conf"), kept + extraState);
}

std::vector<FIS_ENTRY> ReadDirectory(const std::string &root, const char *device) {
  // There is room for 16 entries; a count of zero or less gives an empty vector.
  std::vector<FIS_ENTRY> entries(16);
  int bytes = 0;
  int count = ORVAMTDGetPartitionInfo((root + device).c_str(), entries.data(),
                                      static_cast<int>(entries.size() * sizeof(FIS_ENTRY)), &bytes);
  entries.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return entries;
}

std::vector<FIS_ENTRY> DecodeDirectory(const std::string &bytes) {
  std::vector<FIS_ENTRY> entries;
  // The walk stops at the first entry whose first byte is 0xFF (erased) or when fewer than
  // FIS_ENTRY_SIZE bytes are left.
  for (size_t at = 0; at + FIS_ENTRY_SIZE <= bytes.size() && bytes[at] != '\xFF'; at += FIS_ENTRY_SIZE) {
    FIS_ENTRY entry;
    ORVAFISEntryDecode(reinterpret_cast<const unsigned char *>(bytes.data() + at), &entry);
    entries.push_back(entry);
  }
  return entries;
}

std::string ChipBytes(const std::string &root, uint32_t address, uint32_t length) {
  // The leading "\n" lets the key be found on the first line as well.
  std::string state = "\n" + ReadFile(root + orva::platform::kSimStatePath);
  std::string::size_type at = state.find("\nflash.base=");
  if (at == std::string::npos) return {};
  // 12 is the length of "\nflash.base=". With a base of 0xFF800000, address 0xFF804000 reads from
  // image offset 0x4000.
  auto base = orva::platform::ParseSimNumber(state.substr(at + 12, state.find('\n', at + 1) - at - 12));
  // An unparsable base or an address below the base gives an empty result.
  if (!base || address < *base) return {};
  std::ifstream image(root + orva::platform::kSimFlashPath, std::ios::binary);
  image.seekg(static_cast<std::streamoff>(address - static_cast<uint64_t>(*base)));
  std::string bytes(length, '\0');
  image.read(bytes.data(), static_cast<std::streamsize>(length));
  // A read past the end of the image is cut down to the bytes actually read.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(image.gcount(), 0)));
  return bytes;
}

// A failure, such as an image that is already gone, is ignored.
void DropChipImage(const std::string &root) { (void)unlink((root + orva::platform::kSimFlashPath).c_str()); }

}  // namespace orva::test

namespace updt::test {

// The returned reference is the same object that State() gives, so the code under test sees these
// values.
RunState &ResetState(const FlashLayout &layout, const std::string &workDir) {
  RunState &state = State();
  ApplyLayout(state, layout);
  std::snprintf(state.szWorkDir, sizeof state.szWorkDir, "%s", workDir.c_str());
  state.gEraseBlockSize = 0;
  state.fGroupUpdate = 0;
  state.backupTaken = false;
  state.userNote.clear();
  state.flashBufferReserved = false;
  state.migration = MigrationFlags{};
  std::snprintf(state.szVolume, sizeof state.szVolume, "%s", "/volume1");
  return state;
}

}  // namespace updt::test
