#include <gtest/gtest.h>

#include <cstring>

#include "orva/mtd.h"

namespace {

// Bytes laid out by hand from the directory entry format: a decode that
// followed the host's byte order would read these numbers reversed.
TEST(FisCodec, DecodesBigEndianBytesAndEncodesThemBack) {
  unsigned char bytes[FIS_ENTRY_SIZE] = {};
  std::memcpy(bytes, "zImage", 6);
  const unsigned char fields[] = {0x00, 0x04, 0x00, 0x00,   // flash base
                                  0x00, 0x00, 0x80, 0x00,   // memory base
                                  0x00, 0x1A, 0x00, 0x00,   // size
                                  0x00, 0x00, 0x80, 0x10,   // entry point
                                  0x00, 0x19, 0x12, 0x34};  // data length
  std::memcpy(bytes + 16, fields, sizeof fields);
  bytes[251] = 0x07;  // descriptor checksum
  bytes[252] = 0x80;  // file checksum, top byte

  FIS_ENTRY entry;
  ORVAFISEntryDecode(bytes, &entry);
  EXPECT_STREQ(entry.name, "zImage");
  EXPECT_EQ(entry.flash_base, 0x00040000u);
  EXPECT_EQ(entry.mem_base, 0x00008000u);
  EXPECT_EQ(entry.size, 0x001A0000u);
  EXPECT_EQ(entry.entry_point, 0x00008010u);
  EXPECT_EQ(entry.data_length, 0x00191234u);
  EXPECT_EQ(entry.desc_cksum, 7u);
  EXPECT_EQ(entry.file_cksum, 0x80000000u);

  unsigned char back[FIS_ENTRY_SIZE];
  ORVAFISEntryEncode(&entry, back);
  EXPECT_EQ(std::memcmp(bytes, back, FIS_ENTRY_SIZE), 0);
}

}  // namespace
