/*
 * Tests the stored form of a string list and the buffer helpers. The pack and unpack tests compare
 * against a record written out by hand rather than one made by the code under test. The
 * malformed-record table changes one header or item word of that fixture per row and expects
 * ERR_BAD_DATA. The last tests check how ORVACheckAndRealloc allocates, grows or leaves a buffer
 * alone, and that VRELRealloc frees the block when asked for size 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/list.h"

namespace {

using Record = std::vector<unsigned char>;

// Writes v big-endian at byte at, without the library's own encoder. For example, 0x000001FF
// becomes 00 00 01 FF.
void Put(Record &r, size_t at, uint32_t v) {
  r[at] = static_cast<unsigned char>(v >> 24);
  r[at + 1] = static_cast<unsigned char>((v >> 16) & 0xFF);
  r[at + 2] = static_cast<unsigned char>((v >> 8) & 0xFF);
  r[at + 3] = static_cast<unsigned char>(v & 0xFF);
}

// The stored form of the list {"ab", "c", <gap>, "d"} in a 512-byte block,
// written out by hand from the layout: six big-endian header words, four
// big-endian item offsets, strings packed down from the end.
Record Fixture() {
  // String layout: "d\0" at 505, "c\0" at 507 and "ab\0" at 509, with byte 511 as the shared empty
  // string. The free count is 505 − 24 − 16 = 465.
  Record r(512, 0);
  const unsigned char head[] = {
      0x00, 0x00, 0x02, 0x00,  // size 512
      0x00, 0x00, 0x00, 0x04,  // count 4
      0x00, 0x00, 0x01, 0xD1,  // free 465 = 505 - 24 - 4 * 4
      0x00, 0x00, 0x00, 0x00,  // unsorted
      0x00, 0x00, 0x01, 0xF9,  // string area at 505
      0x00, 0x00, 0x01, 0xFF,  // empty string: the last byte
      0x00, 0x00, 0x01, 0xFD,  // "ab" at 509
      0x00, 0x00, 0x01, 0xFB,  // "c" at 507
      0x00, 0x00, 0x01, 0xFF,  // the gap: the shared empty string
      0x00, 0x00, 0x01, 0xF9,  // "d" at 505
  };
  std::memcpy(r.data(), head, sizeof head);
  std::memcpy(r.data() + 505, "d\0c\0ab", 7);  // byte 511 stays 0
  return r;
}

// Inserting at index 3 into a two-item list fills index 2 with the gap offset. Pushing "ab" first
// places it highest, so the offsets match the fixture byte for byte.
VRELSzList *FixtureList() {
  VRELSzList *list = PslVRELSzListAlloc(512);
  VRELSzListPush(&list, "ab");
  VRELSzListPush(&list, "c");
  VRELSzListInsert(&list, 3, "d");
  return list;
}

std::vector<std::string> Items(const VRELSzList *list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count; ++i) out.emplace_back(SzVRELSzListGet(list, i));
  return out;
}

TEST(ListPack, PackWritesTheBigEndianLayoutByteForByte) {
  VRELSzList *list = FixtureList();
  // Packing at exactly list->size leaves no room past the list.
  auto *packed = static_cast<unsigned char *>(ORVAListDBPack(list, list->size));
  ASSERT_NE(packed, nullptr);
  Record want = Fixture();
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(packed[i], want[i]) << "byte " << i;
  std::free(packed);

  list->sortMode = VRELSZLIST_SORTED_NOCASE;
  packed = static_cast<unsigned char *>(ORVAListDBPack(list, 600));
  ASSERT_NE(packed, nullptr);
  // Byte 15 is the least significant byte of the sort-mode word, which is word 3 at bytes 12 to
  // 15.
  EXPECT_EQ(packed[15], 0x10);
  // Bytes 512 to 599 come from the zeroed allocation, not from the list.
  EXPECT_EQ(Record(packed + 512, packed + 600), Record(88, 0)) << "room past the list is zero";
  std::free(packed);
  VRELSzListFree(list);
}

TEST(ListPack, UnpackOfTheFixtureGivesAUsableList) {
  Record record = Fixture();
  VRELSzList *list = ORVAListDBUnpack(record.data(), static_cast<int>(record.size()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ab", "c", "", "d"}));
  EXPECT_EQ(list->size, 512);
  EXPECT_EQ(list->freeBytes, 465);
  // The gap reads back as "" through Get, but Find skips gap slots.
  EXPECT_EQ(VRELSzListFind(list, ""), -1) << "the gap came back as a gap";
  // 600 bytes exceed the 465 free bytes, so the push must grow the block that unpack returned.
  // This shows that block works as an ordinary heap list.
  std::string big(600, 'g');
  EXPECT_EQ(VRELSzListPush(&list, big.c_str()), 4);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ab", "c", "", "d", big}));
  VRELSzListFree(list);
}

TEST(ListPack, RoundTripKeepsItemsAndOrder) {
  VRELSzList *list = PslVRELSzListAlloc(0);
  list->sortMode = VRELSZLIST_SORTED;
  // 7919 shares no factor with 300, so i * 7919 % 300 gives each of 0 to 299 once, in scrambled
  // order.
  for (int i = 0; i < 300; ++i) VRELSzListPush(&list, ("user" + std::to_string(i * 7919 % 300)).c_str());
  // The removed item's string bytes stay in the block, so the round trip carries dead bytes.
  SzVRELSzListRemove(list, 10);
  void *packed = ORVAListDBPack(list, list->size);
  ASSERT_NE(packed, nullptr);
  VRELSzList *back = ORVAListDBUnpack(packed, list->size);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Items(back), Items(list));
  EXPECT_EQ(back->sortMode, VRELSZLIST_SORTED);
  EXPECT_EQ(VRELSzListFind(back, "user42"), VRELSzListFind(list, "user42"));
  std::free(packed);
  VRELSzListFree(back);
  VRELSzListFree(list);
}

// Word offsets: 0 size, 4 count, 8 free, 16 string area, 20 empty string, and 24 onward the items.
// The huge count fails the check before allocation (24 + 4 · 0x7FFFFFFF > 512). The negative count
// passes that check and is caught by Consistent.
TEST(ListPack, MalformedRecordsAreRefusedNotFollowed) {
  struct Row {
    const char *what;
    size_t at;
    uint32_t word;
  } rows[] = {
      {"size past the record", 0, 768},
      {"size inside the header", 0, 16},
      {"huge count", 4, 0x7FFFFFFF},
      {"negative count", 4, 0xFFFFFFFF},
      {"free that disagrees", 8, 400},
      {"string area over the items", 16, 28},
      {"string area past the end", 16, 513},
      {"empty string elsewhere", 20, 505},
      {"item past the block", 24, 512},
      {"item in the header", 28, 16},
      {"item in the free region", 36, 100},
  };
  for (const Row &r : rows) {
    Record record = Fixture();
    Put(record, r.at, r.word);
    // Clears the error so each row's ERR_BAD_DATA comes from its own call.
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVAListDBUnpack(record.data(), 512), nullptr) << r.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA) << r.what;
  }
  Record unterminated = Fixture();
  // With the last byte not 0, a string at the end could run past the block.
  unterminated[511] = 'x';
  EXPECT_EQ(ORVAListDBUnpack(unterminated.data(), 512), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
  Record record = Fixture();
  // 20 bytes cannot hold the 24-byte header.
  EXPECT_EQ(ORVAListDBUnpack(record.data(), 20), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
  // The header says 512 while only 300 bytes are given, so size > length fails.
  EXPECT_EQ(ORVAListDBUnpack(record.data(), 300), nullptr) << "a cut record";
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);

  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(ORVAListDBUnpack(nullptr, 512), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAListDBUnpack(record.data(), 0), nullptr);
}

TEST(ListPack, PackRefusesBadSizes) {
  VRELSzList *list = FixtureList();
  // 511 is one byte short of the list's 512.
  for (int size : {0, -1, 511}) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVAListDBPack(list, size), nullptr) << size;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << size;
  }
  EXPECT_EQ(ORVAListDBPack(nullptr, 512), nullptr);
  VRELSzListFree(list);
}

TEST(CheckAndRealloc, AllocatesGrowsOrLeavesAlone) {
  void *buffer = nullptr;
  int allocated = 0;
  // A null buffer gets a zeroed block of exactly need bytes.
  ASSERT_EQ(ORVACheckAndRealloc(&buffer, &allocated, 16), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(allocated, 16);
  EXPECT_EQ(Record(static_cast<unsigned char *>(buffer), static_cast<unsigned char *>(buffer) + 16), Record(16, 0));

  ASSERT_EQ(ORVACheckAndRealloc(&buffer, &allocated, 100), 0);
  EXPECT_EQ(allocated, 100);
  std::memset(buffer, 'k', 100);
  void *before = buffer;
  // A need below the allocated size returns 0 without moving the block or lowering allocated.
  ASSERT_EQ(ORVACheckAndRealloc(&buffer, &allocated, 50), 0);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(allocated, 100) << "a smaller need changes nothing";
  ASSERT_EQ(ORVACheckAndRealloc(&buffer, &allocated, 200), 0);
  EXPECT_EQ(allocated, 200);
  // Growing keeps the first 100 bytes, as realloc preserves content.
  EXPECT_EQ(std::string(static_cast<char *>(buffer), 100), std::string(100, 'k'));
  std::free(buffer);
}

TEST(CheckAndRealloc, BadArgumentsAreRefused) {
  // The stack array serves only as a non-null pointer. The row using it is refused before any
  // realloc.
  char stack[4];
  void *present = stack;
  void *none = nullptr;
  int zero = 0, ten = 10;
  struct Row {
    const char *what;
    void **buffer;
    int *allocated;
    int need;
  } rows[] = {
      {"NULL size", &none, nullptr, 10},
      {"NULL buffer pointer", nullptr, &ten, 10},
      {"need 0", &none, &ten, 0},
      {"negative need", &none, &ten, -4},
      {"buffer with size 0", &present, &zero, 10},
  };
  for (const Row &r : rows) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVACheckAndRealloc(r.buffer, r.allocated, r.need), -1) << r.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << r.what;
  }
  // Refused calls leave the caller's pointers untouched.
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(present, static_cast<void *>(stack));
}

TEST(CheckAndRealloc, ReallocOfSizeZeroFrees) {
  EXPECT_EQ(VRELRealloc(std::malloc(8), 0), nullptr);  // ASan reports a leak if not freed
  // A null block with a nonzero size allocates, as realloc(NULL, n) does.
  void *fresh = VRELRealloc(nullptr, 8);
  ASSERT_NE(fresh, nullptr);
  std::free(fresh);
}

}  // namespace
