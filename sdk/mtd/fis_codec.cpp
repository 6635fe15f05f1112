// The on-flash byte layout of a partition directory entry.
#include <cstring>

#include "base/big_endian.h"
#include "orva/mtd.h"
#include "sys/c_entry.h"

namespace {

// Byte offsets of each field in one on-flash entry; each numeric field takes 4 bytes and is stored
// big-endian.
enum Offset : int {
  kName = 0,
  kFlashBase = 16,
  kMemBase = 20,
  kSize = 24,
  kEntryPoint = 28,
  kDataLength = 32,
  kReserved = 36,
  kDescCksum = 248,
  kFileCksum = 252,
};
// Ties the layout to FIS_ENTRY: the reserved block must end exactly at the descriptor checksum and
// the file checksum must end the entry, so resizing either fails to compile rather than shifting
// fields.
static_assert(kReserved + sizeof(FIS_ENTRY::reserved) == kDescCksum && kFileCksum + 4 == FIS_ENTRY_SIZE);

}  // namespace

// Name and reserved bytes are copied raw and get no terminator added; the numeric fields are read
// big-endian whatever the host's byte order.
extern "C" void ORVAFISEntryDecode(const unsigned char bytes[FIS_ENTRY_SIZE], FIS_ENTRY *entry) {
  orva::sys::CEntry("fis_entry_decode", [&] {
    std::memcpy(entry->name, bytes + kName, FIS_NAME_SIZE);
    entry->flash_base = orva::be::Get32(bytes + kFlashBase);
    entry->mem_base = orva::be::Get32(bytes + kMemBase);
    entry->size = orva::be::Get32(bytes + kSize);
    entry->entry_point = orva::be::Get32(bytes + kEntryPoint);
    entry->data_length = orva::be::Get32(bytes + kDataLength);
    std::memcpy(entry->reserved, bytes + kReserved, sizeof entry->reserved);
    entry->desc_cksum = orva::be::Get32(bytes + kDescCksum);
    entry->file_cksum = orva::be::Get32(bytes + kFileCksum);
  });
}

// Writes the same offsets in the same byte order, so decoding an entry and encoding it back gives
// the original bytes.
extern "C" void ORVAFISEntryEncode(const FIS_ENTRY *entry, unsigned char bytes[FIS_ENTRY_SIZE]) {
  orva::sys::CEntry("fis_entry_encode", [&] {
    std::memcpy(bytes + kName, entry->name, FIS_NAME_SIZE);
    orva::be::Put32(bytes + kFlashBase, entry->flash_base);
    orva::be::Put32(bytes + kMemBase, entry->mem_base);
    orva::be::Put32(bytes + kSize, entry->size);
    orva::be::Put32(bytes + kEntryPoint, entry->entry_point);
    orva::be::Put32(bytes + kDataLength, entry->data_length);
    std::memcpy(bytes + kReserved, entry->reserved, sizeof entry->reserved);
    orva::be::Put32(bytes + kDescCksum, entry->desc_cksum);
    orva::be::Put32(bytes + kFileCksum, entry->file_cksum);
  });
}
