/*
 * Tests the string list through its C functions and checks the layout after each change. The List
 * wrapper owns a block that insertions may replace, and it hands out the address of its pointer so
 * calls can store the new block. ExpectConsistent checks the free count, the gap byte and that
 * each item offset is in range. The tests cover the clamp to the minimum size, growth by doubling,
 * gaps from inserting past the end, removal, in-place and growing Set, strings taken from the same
 * list, and both sorted modes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/list.h"

namespace {

// Lets std::unique_ptr free a list with VRELSzListFree.
struct ListDeleter {
  void operator()(VRELSzList *list) const { VRELSzListFree(list); }
};
using ListPtr = std::unique_ptr<VRELSzList, ListDeleter>;

// Owns a list whose block may move.
class List {
 public:
  explicit List(int size = 0) : list_(PslVRELSzListAlloc(size)) {}
  ~List() { VRELSzListFree(list_); }
  // &list gives the VRELSzList ** that Insert, Push and Set take, so a grown block replaces list_.
  // As a result, the List object's own address cannot be taken with &.
  VRELSzList **operator&() { return &list_; }
  VRELSzList *operator->() const { return list_; }
  VRELSzList *get() const { return list_; }

 private:
  VRELSzList *list_;
};

std::vector<std::string> Items(const VRELSzList *list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count; ++i) out.emplace_back(SzVRELSzListGet(list, i));
  return out;
}

// The layout rules every operation must keep.
void ExpectConsistent(const VRELSzList *list) {
  const char *bytes = reinterpret_cast<const char *>(list);
  // 24 is the header size. Free bytes must equal stringArea − 24 − 4 · count.
  EXPECT_EQ(list->freeBytes, static_cast<int>(list->stringArea) - 24 - 4 * list->count);
  EXPECT_GE(list->freeBytes, 0);
  // The gap offset is the block's last byte, and that byte must be 0.
  EXPECT_EQ(list->emptyString, static_cast<uint32_t>(list->size - 1));
  EXPECT_EQ(bytes[list->size - 1], '\0');
  for (int i = 0; i < list->count; ++i) {
    uint32_t offset = list->items[i];
    EXPECT_TRUE(offset == list->emptyString || (offset >= list->stringArea && offset < uint32_t(list->size)))
        << "item " << i << " offset " << offset;
  }
}

TEST(SzList, NewListHasTheMinimumSizeAndAnEmptyHeader) {
  // Sizes below 512, including 0 and negatives, clamp to 512, while 1000 stays 1000. Each new list
  // has size − 24 free bytes.
  const std::pair<int, int> sizes[] = {{100, 512}, {0, 512}, {-5, 512}, {512, 512}, {1000, 1000}};
  for (auto [asked, want] : sizes) {
    ListPtr list(PslVRELSzListAlloc(asked));
    ASSERT_NE(list, nullptr) << asked;
    EXPECT_EQ(list->size, want) << asked;
    EXPECT_EQ(list->freeBytes, want - 24) << asked;
    EXPECT_EQ(list->count, 0) << asked;
    EXPECT_EQ(list->sortMode, VRELSZLIST_UNSORTED) << asked;
    EXPECT_EQ(list->stringArea, uint32_t(want)) << asked;
    ExpectConsistent(list.get());
  }
}

TEST(SzList, PushingGrowsByDoublingAndKeepsOrder) {
  List list(100);
  std::set<int> sizes;
  for (int i = 0; i < 600; ++i) {
    // Each push costs 6 bytes: 4 for the offset and 2 for the letter and its NUL. 600 items need
    // about 3624 bytes, so the block grows from 512 up to 4096.
    char s[2] = {static_cast<char>('a' + i % 26), 0};
    ASSERT_EQ(VRELSzListPush(&list, s), i);
    sizes.insert(list->size);
  }
  EXPECT_EQ(sizes, (std::set<int>{512, 1024, 2048, 4096}));
  ASSERT_EQ(list->count, 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(SzVRELSzListGet(list.get(), i)[0], 'a' + i % 26) << i;
  ExpectConsistent(list.get());
}

TEST(SzList, InsertPastTheEndFillsEmptySlots) {
  List list;
  // Slots 0 to 4 get the gap offset. Free bytes are 512 − 24 − 6 · 4 − 5, where 5 covers "five\0".
  EXPECT_EQ(VRELSzListInsert(&list, 5, "five"), 5);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"", "", "", "", "", "five"}));
  EXPECT_EQ(list->freeBytes, 512 - 24 - 6 * 4 - 5);
  EXPECT_EQ(VRELSzListFind(list.get(), ""), -1) << "gap slots are not items to find";
  EXPECT_EQ(VRELSzListInsertFirst(&list, "zero"), 0);
  // After InsertFirst, "five" sits at index 6. Inserting at 2 shifts the later slots up.
  EXPECT_EQ(VRELSzListInsert(&list, 2, "mid"), 2);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"zero", "", "mid", "", "", "", "", "five"}));
  // A pushed "" gets its own byte, not the gap offset, so Find returns 8 while still skipping the
  // gap slots.
  EXPECT_EQ(VRELSzListPush(&list, ""), 8);
  EXPECT_EQ(VRELSzListFind(list.get(), ""), 8) << "a pushed empty string is an item";
  ExpectConsistent(list.get());
}

// Found by fuzzing: an empty string pushed into a list without strings took
// the offset that marks a gap, so it could not be found, and in a stored
// list it read back as a gap.
TEST(SzList, EmptyStringPushedFirstIsAnItem) {
  List list;
  // In an empty string area, "" would land on byte 511, the gap offset. StringBytes takes two
  // bytes instead, putting it at 510. The second "" then takes one byte at 509.
  EXPECT_EQ(VRELSzListPush(&list, ""), 0);
  EXPECT_EQ(VRELSzListPush(&list, ""), 1);
  EXPECT_EQ(VRELSzListFind(list.get(), ""), 0);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"", ""}));
  ExpectConsistent(list.get());
  List sorted;
  sorted->sortMode = VRELSZLIST_SORTED;
  EXPECT_EQ(VRELSzListPush(&sorted, ""), 0);
  EXPECT_EQ(VRELSzListFind(sorted.get(), ""), 0);
  ExpectConsistent(sorted.get());
}

TEST(SzList, AnIndexBeyondAnyBlockFailsAndKeepsTheList) {
  List list;
  VRELSzListPush(&list, "kept");
  VRELSzList *before = list.get();
  VRELErrSet(0, nullptr, 0);
  // 1 << 29 slots need 2 GiB of offsets, so doubling passes kMaxSize and Expand fails with
  // ERR_NO_MEMORY. The old block stays in place.
  EXPECT_EQ(VRELSzListInsert(&list, 1 << 29, "far"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NO_MEMORY);
  EXPECT_EQ(list.get(), before);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"kept"}));
}

TEST(SzList, RemoveGivesBackTheSlotAndKeepsTheStringReadable) {
  List list;
  for (const char *s : {"a", "bb", "ccc", "dddd"}) VRELSzListPush(&list, s);
  int freeBefore = list->freeBytes;
  // Only the 4-byte slot is given back. The string bytes stay in the block, so the returned
  // pointer is readable until the block is repacked or reset.
  const char *removed = SzVRELSzListRemove(list.get(), 1);
  ASSERT_NE(removed, nullptr);
  EXPECT_STREQ(removed, "bb");
  EXPECT_EQ(list->freeBytes, freeBefore + 4);
  EXPECT_STREQ(SzVRELSzListShift(list.get()), "a");
  EXPECT_STREQ(SzVRELSzListPop(list.get()), "dddd");
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"ccc"}));
  EXPECT_STREQ(SzVRELSzListPop(list.get()), "ccc");
  VRELErrSet(0, nullptr, 0);
  // Popping an empty list asks for index −1 and is refused.
  EXPECT_EQ(SzVRELSzListPop(list.get()), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  ExpectConsistent(list.get());
}

TEST(SzList, GrowthDropsTheBytesOfRemovedItems) {
  List list;
  std::string big(200, 'x');
  // After the shift, 278 bytes are free and the 300-byte push needs 305. Expand counts only "keep"
  // (6 with the extra byte) and picks 1024. The result is 1024 − 24 − 8 − 5 − 301 free bytes.
  VRELSzListPush(&list, big.c_str());
  VRELSzListPush(&list, "keep");
  SzVRELSzListShift(list.get());  // 201 bytes now dead
  std::string next(300, 'y');
  ASSERT_EQ(VRELSzListPush(&list, next.c_str()), 1);
  EXPECT_EQ(list->size, 1024);
  EXPECT_EQ(list->freeBytes, 1024 - 24 - 2 * 4 - 5 - 301) << "the removed string was not carried over";
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"keep", next}));
  ExpectConsistent(list.get());
}

TEST(SzList, SetReusesBytesWhenShorterAndKeepsOthersWhenLonger) {
  List list;
  for (const char *s : {"alpha", "beta", "gamma"}) VRELSzListPush(&list, s);
  // "be" fits in the bytes of "beta", so the string is overwritten in place.
  uint32_t area = list->stringArea;
  EXPECT_EQ(VRELSzListSet(&list, 1, "be"), 1);
  EXPECT_EQ(list->stringArea, area) << "a shorter string takes no new bytes";
  std::string longer(700, 'L');
  EXPECT_EQ(VRELSzListSet(&list, 1, longer.c_str()), 1);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"alpha", longer, "gamma"}));
  ExpectConsistent(list.get());
}

// A string taken from the list itself must survive the growth that the
// insertion or replacement triggers.
TEST(SzList, StringsFromTheSameListSurviveGrowth) {
  List list;
  std::string item(100, 'q');
  while (list->freeBytes >= 105) VRELSzListPush(&list, item.c_str());
  int count = list->count;
  EXPECT_EQ(VRELSzListPush(&list, SzVRELSzListGet(list.get(), 0)), count);
  EXPECT_STREQ(SzVRELSzListGet(list.get(), count), item.c_str());

  while (list->freeBytes >= 105) VRELSzListPush(&list, "s");
  // The new string is 101 characters, one longer than item 0. Copying it onto item 0 therefore
  // cannot reuse item 0's bytes.
  std::string joined = std::string(SzVRELSzListGet(list.get(), 0)) + "!";
  VRELSzListSet(&list, 1, joined.c_str());  // item 1 now longer than item 0
  int size = list->size;
  EXPECT_EQ(VRELSzListSet(&list, 0, SzVRELSzListGet(list.get(), 1)), 0);
  EXPECT_GT(list->size, size) << "the replacement had to grow the block";
  EXPECT_EQ(std::string(SzVRELSzListGet(list.get(), 0)), joined);
  ExpectConsistent(list.get());
}

TEST(SzList, ResetEmptiesButKeepsTheBlock) {
  List list;
  for (int i = 0; i < 200; ++i) VRELSzListPush(&list, "abc");
  int size = list->size;
  // Reset sets count to 0 and moves the string area back to the block end. The size is unchanged.
  VRELSzListReset(list.get());
  EXPECT_EQ(list->size, size);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->freeBytes, size - 24);
  EXPECT_EQ(VRELSzListPush(&list, "again"), 0);
  ExpectConsistent(list.get());
}

TEST(SzList, SortedListInsertsInOrderAndFindsByBinarySearch) {
  List list;
  list->sortMode = VRELSZLIST_SORTED;
  const char *input[] = {"pear", "apple", "fig", "Zebra", "kiwi", "banana", "apple", "cherry"};
  // In a sorted list the index 99 is ignored and binary search picks the position. In byte order
  // "Zebra" sorts first because uppercase letters come before lowercase.
  for (const char *s : input) ASSERT_GE(VRELSzListInsert(&list, 99, s), 0) << s;
  const std::vector<std::string> want = {"Zebra", "apple", "apple", "banana", "cherry", "fig", "kiwi", "pear"};
  EXPECT_EQ(Items(list.get()), want);
  for (size_t i = 0; i < want.size(); ++i) {
    int found = VRELSzListFind(list.get(), want[i].c_str());
    ASSERT_GE(found, 0) << want[i];
    EXPECT_EQ(want[found], want[i]);
  }
  VRELErrSet(0, nullptr, 0);
  // "Apple" is absent because the comparison is case-sensitive.
  for (const char *absent : {"", "aardvark", "grape", "zzz", "Apple"}) {
    EXPECT_EQ(VRELSzListFind(list.get(), absent), -1) << absent;
  }
  EXPECT_EQ(VRELErrGet(), 0) << "absence is not an error";
  // The search finds the existing "banana" at 3, so the new one takes index 3 and the old one
  // moves to 4.
  EXPECT_EQ(VRELSzListInsert(&list, 0, "banana"), 3) << "an equal item's position; the new one goes before it";

  // Replacing "Zebra" triggers a re-sort, and Set returns the new index of the changed item. Here
  // "mango" lands at 7.
  EXPECT_EQ(VRELSzListSet(&list, 0, "mango"), 7);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"apple", "apple", "banana", "banana", "cherry", "fig",
                                                         "kiwi", "mango", "pear"}));
  ExpectConsistent(list.get());
}

TEST(SzList, CaseInsensitiveListOrdersNamesLikeUsers) {
  List list;
  list->sortMode = VRELSZLIST_SORTED_NOCASE;
  for (const char *s : {"bob", "\xC3\x89lodie", "carol", "Admin", "alice", "zoe"}) {
    ASSERT_GE(VRELSzListPush(&list, s), 0) << s;
  }
  EXPECT_EQ(Items(list.get()),
            (std::vector<std::string>{"Admin", "alice", "bob", "carol", "\xC3\x89lodie", "zoe"}));
  // "ADMIN" compares equal to "Admin", so it takes index 0.
  EXPECT_EQ(VRELSzListPush(&list, "ADMIN"), 0) << "equal regardless of case: goes before it";
  VRELErrSet(0, nullptr, 0);
  // Find refuses case-insensitive lists with ERR_BAD_PARAMETERS instead of searching them.
  EXPECT_EQ(VRELSzListFind(list.get(), "bob"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);

  // "Dave" replaces "ADMIN" and re-sorts after "carol", at index 4.
  EXPECT_EQ(VRELSzListSet(&list, 0, "Dave"), 4);
  EXPECT_EQ(Items(list.get()),
            (std::vector<std::string>{"Admin", "alice", "bob", "carol", "Dave", "\xC3\x89lodie", "zoe"}));
}

TEST(SzList, BadArgumentsAreRefused) {
  List list;
  VRELSzListPush(&list, "one");
  VRELSzList *null = nullptr;
  struct Row {
    const char *what;
    int result;
  } rows[] = {
      {"insert into NULL", VRELSzListInsert(&null, 0, "x")},
      {"insert through NULL", VRELSzListInsert(nullptr, 0, "x")},
      {"insert NULL string", VRELSzListInsert(&list, 0, nullptr)},
      {"insert at -1", VRELSzListInsert(&list, -1, "x")},
      {"push NULL list", VRELSzListPush(&null, "x")},
      {"set at count", VRELSzListSet(&list, 1, "x")},
      {"set at -1", VRELSzListSet(&list, -1, "x")},
      {"set NULL string", VRELSzListSet(&list, 0, nullptr)},
      {"find NULL", VRELSzListFind(list.get(), nullptr)},
      {"find in NULL", VRELSzListFind(nullptr, "x")},
  };
  for (const Row &r : rows) EXPECT_EQ(r.result, -1) << r.what;
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(SzVRELSzListGet(list.get(), 1), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(SzVRELSzListGet(list.get(), -1), nullptr);
  EXPECT_EQ(SzVRELSzListGet(nullptr, 0), nullptr);
  EXPECT_EQ(SzVRELSzListRemove(list.get(), 1), nullptr);
  EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"one"}));
  // Both calls must return quietly for a null list.
  VRELSzListFree(nullptr);
  VRELSzListReset(nullptr);
}

}  // namespace
