/*
 * Builds a simulated NOR flash from a FlashSpec. PartitionBases gives each partition its address,
 * and WriteFlash fills one chip image, erased to 0xFF, with the content of each partition, writing
 * the directory itself into the last one. It then writes each "/dev/mtdN" as that partition's
 * window of the image, writes the whole image at the simulated flash path, and returns the state
 * lines. The directory entries, the views and the state lines all come from the same list of
 * bases, so they agree on every address.
 */
#include "flash_builder.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "mtd/fis_directory.h"
#include "orva/mtd.h"
#include "platform/flash_chip.h"
#include "sim_files.h"

namespace orva::sim {

namespace {

// Uppercase hex with a 0x prefix, so 65536 becomes "0x10000"; 24 bytes hold "0x", 16 digits and
// the terminator.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// One big-endian entry per partition, then erased flash.
std::string DirectoryImage(const FlashSpec &spec, const std::vector<uint32_t> &bases) {
  std::vector<FIS_ENTRY> entries(spec.parts.size());
  for (size_t i = 0; i < spec.parts.size(); ++i) {
    // snprintf cuts a name that is longer than the entry's field and still ends it with a
    // terminator.
    std::snprintf(entries[i].name, sizeof entries[i].name, "%s", spec.parts[i].name.c_str());
    entries[i].flash_base = bases[i];
    entries[i].mem_base = bases[i];
    entries[i].size = spec.parts[i].size;
    entries[i].data_length = spec.parts[i].dataLength;
  }
  // The size passed is that of the last partition, the one the directory itself occupies.
  return orva::mtd::EncodeDirectory(entries.data(), entries.size(), spec.parts.back().size);
}

std::string Content(const FlashPart &part) {
  // With no bytes given, the pattern fills dataLength. resize then pads with 0xFF up to size, or
  // cuts content that is longer than the partition: size 0x20000 and dataLength 0x100 give 0x100
  // pattern bytes followed by 0x1FF00 bytes of 0xFF.
  std::string bytes = part.bytes.empty() ? PatternImage(part.name + " factory image\n", part.dataLength, part.size)
                                         : part.bytes;
  bytes.resize(part.size, '\xFF');
  return bytes;
}

}  // namespace

std::vector<uint32_t> PartitionBases(const FlashSpec &spec) {
  std::vector<uint32_t> bases;
  uint32_t next = spec.base;
  for (const FlashPart &part : spec.parts) {
    // A partition with its own base resets the running address. With spec.base 0x1000 and two
    // parts of 0x2000 and 0x1000 bytes that give none, the bases are 0x1000 and 0x3000.
    uint32_t base = part.base != 0 ? part.base : next;
    bases.push_back(base);
    next = base + part.size;
  }
  return bases;
}

bool WriteFlash(const std::string &root, const FlashSpec &spec, std::string *stateLines) {
  if (spec.parts.empty()) return false;
  std::vector<uint32_t> bases = PartitionBases(spec);
  // The image spans from the lowest base to the highest partition end. Gaps between partitions
  // stay 0xFF, and where partitions overlap, a later one overwrites an earlier one.
  uint64_t low = *std::min_element(bases.begin(), bases.end());
  uint64_t high = 0;
  // The sum is taken in 64 bits, so a partition that ends exactly at 4 GiB does not wrap to 0.
  for (size_t n = 0; n < bases.size(); ++n) high = std::max<uint64_t>(high, uint64_t{bases[n]} + spec.parts[n].size);
  std::string image(high - low, '\xFF');
  std::ostringstream state;
  for (size_t n = 0; n < spec.parts.size(); ++n) {
    const FlashPart &part = spec.parts[n];
    std::string bytes = n + 1 == spec.parts.size() ? DirectoryImage(spec, bases) : Content(part);
    image.replace(bases[n] - low, bytes.size(), bytes);
    state << "mtd." << n << ".base=" << Hex(bases[n]) << "\n";
    state << "mtd." << n << ".size=" << Hex(part.size) << "\n";
    state << "mtd." << n << ".erasesize=" << Hex(spec.eraseSize) << "\n";
    state << "mtd." << n << ".locked=" << (spec.locked ? 1 : 0) << "\n";
  }
  // Each view reads as its window of the finished image.
  for (size_t n = 0; n < spec.parts.size(); ++n) {
    std::string view = image.substr(bases[n] - low, spec.parts[n].size);
    if (!PutFile(root + "/dev/mtd" + std::to_string(n), view)) return false;
  }
  // If a write fails here, the views written before it stay on disk and stateLines is left unset.
  if (!PutFile(root + orva::platform::kSimFlashPath, image)) return false;
  // flash.base is the lowest partition address, and flash.size is the span from it to the highest
  // partition end.
  state << "flash.base=" << Hex(low) << "\nflash.size=" << Hex(high - low) << "\n";
  *stateLines = state.str();
  return true;
}

}  // namespace orva::sim
