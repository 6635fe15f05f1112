#include "orva/hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/list.h"

namespace {

// Slot arithmetic used by the expectations below, worked out by hand:
// a one-letter key c is the group c·2^24, and 2^24 ≡ 16 (mod 31) (as
// 2^5 ≡ 1), so its home slot among 31 is 16·c mod 31: "a" (97) → 2,
// "B" (66) → 2, "c" (99) → 3, "b" (98) → 18. Among 119 slots 2^24 ≡ 1, so
// the home slot is c mod 119: "a".."v" → 97..118, "w" → 0, "x" → 1, "y" → 2.
// "path" = 0x70617468 ≡ 11 (mod 31). "comment" = 0x636f6d6d + 0x656e7400
// = 0xc8dde16d ≡ 2 (mod 31).

struct HashFree {
  void operator()(VRELSzHash *hash) const { VRELSzHashFree(hash); }
};

class SzHash : public testing::Test {
 protected:
  int Set(const char *key, const char *value) { return VRELSzHashSetValue(&hash_, key, value); }
  const char *Get(const char *key) const { return SzVRELSzHashGetValue(hash_, key); }

  // The keys in slot order, as the key list gives them.
  std::vector<std::string> Keys() const {
    VRELSzList *list = PslVRELSzListAlloc(0);
    int count = VRELSzHashKeyList(hash_, &list);
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.emplace_back(SzVRELSzListGet(list, i));
    VRELSzListFree(list);
    EXPECT_EQ(count, VRELSzHashKeyList(hash_, nullptr));
    return keys;
  }

  std::string Written(const char *name, const char *format) const {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    result_ = VRELSzHashToFile(out, name, hash_, format);
    std::fclose(out);
    std::string written(text, size);
    std::free(text);
    return written;
  }

  ~SzHash() override { VRELSzHashFree(hash_); }

  VRELSzHash *hash_ = VRELSzHashAlloc(0);
  mutable int result_ = 0;
};

TEST_F(SzHash, AllocGivesThirtyOneSlotsAndAtLeast512Bytes) {
  EXPECT_EQ(hash_->slots, 31);
  EXPECT_EQ(hash_->space, 512);
  EXPECT_EQ(hash_->freeBytes, 512);
  EXPECT_EQ(hash_->used, 0);
  VRELSzHash *big = VRELSzHashAlloc(2000);
  EXPECT_EQ(big->space, 2000);
  VRELSzHashFree(big);
  VRELSzHash *exact = VRELSzHashCreate(7, 0);
  EXPECT_EQ(exact->slots, 7);
  EXPECT_EQ(exact->space, 0);
  VRELSzHashFree(exact);
  EXPECT_EQ(VRELSzHashCreate(1, 10), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(SzHash, KeysLandInTheirHomeSlotOrTheNextFreeOne) {
  struct Case {
    const char *key;
    int slot;
  } cases[] = {
      {"path", 11}, {"a", 2}, {"comment", 3},  // home 2 is taken by "a"
      {"b", 18},    {"c", 4},                  // home 3 is taken by "comment"
      {"abcd", 0x61626364u % 31},              {"abcde", (0x61626364u + 0x65000000u) % 31},
  };
  for (const Case &c : cases) EXPECT_EQ(Set(c.key, "v"), c.slot) << c.key;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"a", "comment", "c", "abcd", "abcde", "path", "b"}));
}

TEST_F(SzHash, EmptyKeyHashesToSlotZero) { EXPECT_EQ(Set("", "x"), 0); }

TEST_F(SzHash, WritesTheSectionInSlotOrder) {
  for (const char *key : {"path", "a", "comment", "b"}) Set(key, key);
  EXPECT_EQ(Written("job1", "\t%s=\"%s\"\n"),
            "[job1]\n\ta=\"a\"\n\tcomment=\"comment\"\n\tpath=\"path\"\n\tb=\"b\"\n");
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(Written(nullptr, nullptr), "a=a\ncomment=comment\npath=path\nb=b\n");
  VRELSzHash *none = nullptr;
  std::swap(none, hash_);
  EXPECT_EQ(Written("only", nullptr), "[only]\n");
  EXPECT_EQ(result_, 0);
  std::swap(none, hash_);
}

TEST_F(SzHash, GrowsToOneHundredNineteenSlotsWhenAQuarterIsNoLongerFree) {
  std::string key = "a";
  for (char c = 'a'; c <= 'x'; ++c) {
    key[0] = c;
    ASSERT_GE(Set(key.c_str(), "v"), 0);
  }
  EXPECT_EQ(hash_->slots, 31);  // 24 of 31 live: 7 free, still a quarter before this set
  EXPECT_EQ(Set("y", "v"), 2);
  EXPECT_EQ(hash_->slots, 119);
  EXPECT_EQ(hash_->used, 25);
  std::vector<std::string> expected = {"w", "x", "y"};
  for (char c = 'a'; c <= 'v'; ++c) expected.emplace_back(1, c);
  EXPECT_EQ(Keys(), expected);
  for (const std::string &k : expected) EXPECT_STREQ(Get(k.c_str()), "v") << k;
}

TEST_F(SzHash, EnlargesTheStringAreaByTheAverageEntryForEveryFreeSlot) {
  VRELSzHashFree(hash_);
  hash_ = VRELSzHashCreate(31, 10);
  ASSERT_GE(Set("k", "v"), 0);  // 4 bytes, 6 left
  EXPECT_EQ(hash_->space, 10);
  ASSERT_GE(Set("key2", "value"), 0);  // 11 bytes: 10 + 11 + (31 - 1) * (10 / 1)
  EXPECT_EQ(hash_->space, 321);
  EXPECT_EQ(hash_->slots, 31);
  EXPECT_EQ(hash_->freeBytes, 321 - 4 - 11);
  EXPECT_STREQ(Get("k"), "v");
  EXPECT_STREQ(Get("key2"), "value");

  // With nothing live the average is the entry itself: 8 + 8 + 31 * 8.
  VRELSzHashFree(hash_);
  hash_ = VRELSzHashCreate(31, 8);
  ASSERT_GE(Set("abc", "def"), 0);
  EXPECT_EQ(hash_->space, 264);
}

TEST_F(SzHash, ShorterValueReusesItsBytesLongerTakesNewOnes) {
  Set("k", "long value");
  const char *first = Get("k");
  int freeBefore = hash_->freeBytes;
  Set("k", "short");
  EXPECT_EQ(Get("k"), first);
  EXPECT_STREQ(Get("k"), "short");
  EXPECT_EQ(hash_->freeBytes, freeBefore);
  EXPECT_EQ(hash_->used, 1);
  Set("k", "a longer value than before");
  EXPECT_NE(Get("k"), first);
  EXPECT_STREQ(Get("k"), "a longer value than before");
  EXPECT_EQ(hash_->freeBytes, freeBefore - 27);
  EXPECT_EQ(hash_->used, 1);
}

TEST_F(SzHash, RemovalLeavesATombstoneThatCollidingKeysAreFoundPast) {
  EXPECT_EQ(Set("a", "1"), 2);
  EXPECT_EQ(Set("B", "2"), 3);
  EXPECT_EQ(Set("comment", "3"), 4);
  EXPECT_STREQ(SzVRELSzHashRemove(hash_, "a"), "1");
  EXPECT_EQ(hash_->used, 2);
  EXPECT_EQ(Get("a"), nullptr);
  EXPECT_STREQ(Get("B"), "2");
  EXPECT_STREQ(Get("comment"), "3");
  EXPECT_EQ(SzVRELSzHashRemove(hash_, "a"), nullptr);
  // The tombstone at a's home slot is never taken: the first free slot
  // after it is.
  EXPECT_EQ(Set("a", "4"), 5);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"B", "comment", "a"}));
}

TEST_F(SzHash, ClearLeavesTombstonesAndReusesTheStringArea) {
  Set("a", "1");
  Set("c", "2");
  VRELSzHashClear(hash_);
  EXPECT_EQ(hash_->used, 0);
  EXPECT_EQ(hash_->freeBytes, hash_->space);
  EXPECT_EQ(Get("a"), nullptr);
  EXPECT_EQ(Keys(), std::vector<std::string>{});
  EXPECT_EQ(Set("a", "3"), 3);  // its own tombstone at 2 is passed over, the one at 3 taken
  EXPECT_STREQ(Get("a"), "3");
}

// In a small table a home-slot tombstone with every other slot live leaves
// no slot to take; a rebuild of the same size clears the tombstones.
TEST_F(SzHash, RebuildsWhenOnlyAHomeTombstoneIsLeft) {
  VRELSzHashFree(hash_);
  hash_ = VRELSzHashCreate(3, 64);  // among 3 slots a letter's home is its code mod 3
  EXPECT_EQ(Set("a", "1"), 1);
  EXPECT_EQ(Set("b", "2"), 2);
  SzVRELSzHashRemove(hash_, "a");
  EXPECT_EQ(Set("c", "3"), 0);
  EXPECT_EQ(Set("d", "4"), 1);
  EXPECT_EQ(hash_->slots, 3);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"c", "d", "b"}));
}

TEST_F(SzHash, ValuesTakenFromTheHashItselfSurviveARebuild) {
  std::string key = "a";
  for (char c = 'a'; c <= 'x'; ++c) {
    key[0] = c;
    Set(key.c_str(), (std::string("value of ") + c).c_str());
  }
  ASSERT_EQ(hash_->slots, 31);
  ASSERT_GE(Set("y", Get("a")), 0);  // rebuilds while the value lies in the old block
  ASSERT_EQ(hash_->slots, 119);
  EXPECT_STREQ(Get("y"), "value of a");
  const char *key2 = Get("b");
  ASSERT_GE(Set(key2, "self-named"), 0);
  EXPECT_STREQ(Get("value of b"), "self-named");
}

TEST_F(SzHash, NullArgumentsRecordNothing) {
  VRELErrSet(ERR_IO, "earlier", 1);
  EXPECT_EQ(Get(nullptr), nullptr);
  EXPECT_EQ(SzVRELSzHashGetValue(nullptr, "k"), nullptr);
  EXPECT_EQ(Set(nullptr, "v"), -1);
  EXPECT_EQ(Set("k", nullptr), -1);
  EXPECT_EQ(VRELSzHashSetValue(nullptr, "k", "v"), -1);
  EXPECT_EQ(SzVRELSzHashRemove(hash_, nullptr), nullptr);
  EXPECT_EQ(SzVRELSzHashRemove(nullptr, "k"), nullptr);
  VRELSzHashClear(nullptr);
  VRELSzHashFree(nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_IO);
  EXPECT_STREQ(VRELErrFileGet(), "earlier");
  EXPECT_EQ(VRELSzHashKeyList(nullptr, nullptr), -1);
}

TEST_F(SzHash, ToFileRefusesFormatsAndContentsThatWouldInjectLines) {
  Set("k", "v");
  struct Case {
    const char *what;
    const char *name;
    const char *key;  // added for this case, NULL for none
    const char *value;
    const char *format;
  } cases[] = {
      {"no equals sign", "s", nullptr, nullptr, "%s:%s"},
      {"no newline", "s", nullptr, nullptr, "%s=%s"},
      {"another conversion", "s", nullptr, nullptr, "%s=%d\n"},
      {"a third argument", "s", nullptr, nullptr, "%s=%s\n%s"},
      {"a lone percent", "s", nullptr, nullptr, "%s=%s\n%"},
      {"name with a newline", "a\n[b", nullptr, nullptr, nullptr},
      {"name with a CR", "a\r", nullptr, nullptr, nullptr},
      {"name with a bracket", "a]", nullptr, nullptr, nullptr},
      {"key with a newline", "s", "x\n[evil]", "1", nullptr},
      {"key with a CR", "s", "x\r", "1", nullptr},
      {"key with a bracket", "s", "x]", "1", nullptr},
      {"key with an equals sign", "s", "x=y", "1", nullptr},
      {"value with a newline", "s", "x", "1\ny=2", nullptr},
      {"value with a CR", "s", "x", "1\r", nullptr},
      {"entry reading as a header", "s", "[x", "y]", nullptr},
  };
  for (const Case &c : cases) {
    if (c.key != nullptr) Set(c.key, c.value);
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(Written(c.name, c.format), "") << c.what;
    EXPECT_EQ(result_, -1) << c.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << c.what;
    if (c.key != nullptr) SzVRELSzHashRemove(hash_, c.key);
  }
  EXPECT_EQ(Written("s", "%s=%%%s\n"), "[s]\nk=%v\n");  // "%%" is a plain percent
}

TEST(SzHashWrite, FailedWriteIsReported) {
  VRELSzHash *hash = VRELSzHashAlloc(0);
  VRELSzHashSetValue(&hash, "k", "v");
  cookie_io_functions_t failing{};
  failing.write = [](void *, const char *, size_t) -> ssize_t { return -1; };
  FILE *full = fopencookie(nullptr, "w", failing);
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(VRELSzHashToFile(full, "s", hash, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_WRITE_FAILED);
  std::fclose(full);
  VRELSzHashFree(hash);
}

}  // namespace
