/*
 * Table tests of the C string helpers: joining an array with a separator into a caller buffer that
 * is reused or grown, replacing the first occurrence of a substring in place or into another
 * buffer, the colon escape and its inverse, and VRELStrFree. Refusals are checked through
 * VRELErrGet, which holds only the last error, so several tests first reset it with VRELErrSet(0,
 * nullptr, 0). The tests that need the messages log create a TestRoot and read that log's file
 * under it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/str.h"
#include "support/test_root.h"

namespace {

// Null entries drop out with no separator of their own, so {nullptr, b} gives "b" with no leading
// "-"; empty strings still count, so two of them join to ",".
TEST(StrJoin, SkipsNullEntriesAndCutsTheLastSeparator) {
  const char *a = "a", *b = "b", *empty = "";
  struct Row {
    std::vector<const char *> values;
    const char *sep;
    const char *want;
  } rows[] = {
      {{a, nullptr, b}, ", ", "a, b"},
      {{a}, ",", "a"},
      {{nullptr, b}, "-", "b"},
      {{a, b}, "", "ab"},  // no separator: the NUL still needs its byte
      {{empty, empty}, ",", ","},
      {{"user1", "user2", "user3"}, ",", "user1,user2,user3"},
  };
  for (const Row &r : rows) {
    char *out = nullptr;
    int size = 0;
    std::vector<char *> values;
    // VRELStrJoin takes char **, so the const strings are cast only to build that array.
    for (const char *v : r.values) values.push_back(const_cast<char *>(v));
    ASSERT_EQ(VRELStrJoin(values.data(), static_cast<int>(values.size()), r.sep, &out, &size), 0) << r.want;
    EXPECT_STREQ(out, r.want);
    // The size reported is the buffer's, which may exceed the text, so only a lower bound of
    // strlen + 1 is checked.
    EXPECT_GE(size, static_cast<int>(std::strlen(r.want)) + 1) << r.want;
    std::free(out);
  }
}

TEST(StrJoin, ReusesALargeEnoughBufferAndGrowsASmallOne) {
  char *values[] = {const_cast<char *>("left"), const_cast<char *>("right")};
  int size = 100;
  char *out = static_cast<char *>(std::malloc(size));
  std::memset(out, 'z', size);
  char *before = out;
  ASSERT_EQ(VRELStrJoin(values, 2, "|", &out, &size), 0);
  EXPECT_EQ(out, before);
  EXPECT_EQ(size, 100);
  // The buffer is first filled with 'z', so the 90 NULs after "left|right" show that all 100 bytes
  // are cleared, not just one terminator.
  EXPECT_EQ(std::string(out, 100), std::string("left|right") + std::string(90, '\0')) << "whole buffer cleared";

  std::free(out);
  size = 2;
  out = static_cast<char *>(std::malloc(size));
  // A 2-byte buffer cannot hold "left|right", so it is replaced and size becomes 11: 10 characters
  // plus the NUL.
  ASSERT_EQ(VRELStrJoin(values, 2, "|", &out, &size), 0);
  EXPECT_STREQ(out, "left|right");
  EXPECT_EQ(size, 11);
  std::free(out);
}

TEST(StrJoin, RefusalsAreRecordedAndLogged) {
  orva::test::TestRoot root;
  char *values[] = {const_cast<char *>("v")};
  char *nulls[] = {nullptr, nullptr};
  char buffer[4];
  char *existing = buffer;
  char *out = nullptr;
  int size = 0, zero = 0;
  // All five calls run while the array is built, before any check; each must return -1, leave out
  // null and leave existing pointing at buffer.
  struct Row {
    const char *what;
    int result;
  } rows[] = {
      {"NULL values", VRELStrJoin(nullptr, 1, ",", &out, &size)},
      {"count 0", VRELStrJoin(values, 0, ",", &out, &size)},
      {"NULL separator", VRELStrJoin(values, 1, nullptr, &out, &size)},
      {"NULL output", VRELStrJoin(values, 1, ",", nullptr, &size)},
      {"buffer of size 0", VRELStrJoin(values, 1, ",", &existing, &zero)},
  };
  for (const Row &r : rows) EXPECT_EQ(r.result, -1) << r.what;
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(existing, buffer);

  // An array holding only nulls is refused too; afterwards the log must hold both the
  // bad-parameter and the empty-array message under "str_join:".
  EXPECT_EQ(VRELStrJoin(nulls, 2, ",", &out, &size), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  std::string log = orva::test::ReadFile(root.At("/var/log/messages"));
  EXPECT_NE(log.find("str_join:"), std::string::npos) << log;
  EXPECT_NE(log.find(" Bad parameters!!\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" The input array is empty!!\n"), std::string::npos) << log;
}

// A joined text no int size can describe is refused like a failed
// allocation: the caller's buffer is freed and forgotten.
TEST(StrJoin, TextPastTheLargestBufferIsOutOfMemoryAndLogged) {
  orva::test::TestRoot root;
  // 64 << 20 is 67108864 bytes; 33 copies make 2214592512, past INT_MAX (2147483647) before the 32
  // separators are even added.
  std::string big(64 << 20, 'b');
  std::vector<char *> values(33, big.data());  // 33 x 64 MiB > INT_MAX
  int size = 8;
  char *out = static_cast<char *>(std::malloc(size));
  // The 8-byte buffer is expected to be freed and the caller's pointer and size reset to nullptr
  // and 0.
  EXPECT_EQ(VRELStrJoin(values.data(), static_cast<int>(values.size()), ",", &out, &size), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NO_MEMORY);
  EXPECT_EQ(out, nullptr);  // ASan reports a leak if the old buffer was not freed
  EXPECT_EQ(size, 0);
  std::string log = orva::test::ReadFile(root.At("/var/log/messages"));
  EXPECT_NE(log.find("str_join:"), std::string::npos) << log;
  EXPECT_NE(log.find(" Out of memory!!\n"), std::string::npos) << log;
}

// Result 1 means replaced, 0 means old was absent; only the first match changes, and an empty old
// matches at the start ("-abc"). With out null the text is edited in place; with out given the
// source stays and out is written only when the result is 1.
TEST(StrReplace, ReplacesTheFirstOccurrenceInPlaceOrIntoABuffer) {
  struct Row {
    const char *text;
    const char *old;
    const char *replacement;
    int result;
    const char *want;
  } rows[] = {
      {"aXbX", "X", "YY", 1, "aYYbX"},
      {"abc", "z", "y", 0, "abc"},
      {"abc", "abc", "", 1, ""},
      {"abc", "", "-", 1, "-abc"},
      {"port=21", "21", "2121", 1, "port=2121"},
      {"a.b.c", ".", "::", 1, "a::b.c"},
  };
  for (const Row &r : rows) {
    char inPlace[32];
    std::strcpy(inPlace, r.text);
    EXPECT_EQ(VRELStrReplace(inPlace, r.old, r.replacement, nullptr, sizeof inPlace), r.result) << r.text;
    EXPECT_STREQ(inPlace, r.want) << r.text;

    char source[32], out[32] = "untouched";
    std::strcpy(source, r.text);
    EXPECT_EQ(VRELStrReplace(source, r.old, r.replacement, out, sizeof out), r.result) << r.text;
    EXPECT_STREQ(out, r.result == 1 ? r.want : "untouched") << r.text;
    EXPECT_STREQ(source, r.text) << "the source stays when writing elsewhere";
  }
}

// The size is judged from lengths alone: "hello" with "l" becoming "LL" needs 5 - 1 + 2 + 1 = 7,
// so 6 fails, and "zz" to "yyy" also fails at 6 though "zz" never occurs.
TEST(StrReplace, SizeIsCheckedBeforeSearchingAndLeavesTheBufferAlone) {
  char text[16] = "hello";
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELStrReplace(text, "l", "LL", nullptr, 6), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(VRELStrReplace(text, "zz", "yyy", nullptr, 6), -1) << "even when old does not occur";
  EXPECT_EQ(VRELStrReplace(text, "l", "LL", nullptr, 0), -1);
  EXPECT_EQ(VRELStrReplace(text, "l", "LL", nullptr, 7), 1);
  EXPECT_STREQ(text, "heLLlo");

  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELStrReplace(nullptr, "a", "b", nullptr, 8), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELStrReplace(text, nullptr, "b", nullptr, 8), -1);
  EXPECT_EQ(VRELStrReplace(text, "a", nullptr, nullptr, 8), -1);
}

TEST(StrReplace, AReplacementTakenFromTheTextItselfIsNotOverwritten) {
  char text[32] = "abcabc";
  // The replacement "abc" lies inside the text after the match, and the expected "aabccabc" shows
  // it is read before the tail is shifted.
  EXPECT_EQ(VRELStrReplace(text, "b", text + 3, nullptr, sizeof text), 1);
  EXPECT_STREQ(text, "aabccabc");
  char same[32] = "key=old";
  EXPECT_EQ(VRELStrReplace(same, "old", "new!", same, sizeof same), 1) << "out may be the text itself";
  EXPECT_STREQ(same, "key=new!");
}

// Each row must encode to the given text and decode back; ";," encodes as ";;," and returns
// unchanged.
TEST(StrColon, EncodesDecodesAndRoundTrips) {
  struct Row {
    const char *plain;
    const char *encoded;
  } rows[] = {
      {"a:b;c", "a;,b;;c"}, {"", ""}, {"::", ";,;,"}, {";", ";;"}, {"plain text", "plain text"}, {";,", ";;,"},
  };
  for (const Row &r : rows) {
    char encoded[32], decoded[32];
    EXPECT_EQ(VRELStrEncodeColon(r.plain, encoded, sizeof encoded), static_cast<int>(std::strlen(r.encoded)))
        << r.plain;
    EXPECT_STREQ(encoded, r.encoded) << r.plain;
    EXPECT_EQ(VRELStrDecodeColon(encoded, decoded, sizeof decoded), static_cast<int>(std::strlen(r.plain)))
        << r.plain;
    EXPECT_STREQ(decoded, r.plain) << r.plain;
  }
}

TEST(StrColon, DecodingStopsAtAStraySemicolon) {
  // In "a;;;b" the first ";;" gives ';', then ";b" is a stray ';' and ends the text, leaving "a;".
  const std::pair<const char *, const char *> rows[] = {{"a;xb", "a"}, {"ab;", "ab"}, {";", ""}, {"a;;;b", "a;"}};
  for (auto [in, want] : rows) {
    char out[16];
    EXPECT_EQ(VRELStrDecodeColon(in, out, sizeof out), static_cast<int>(std::strlen(want))) << in;
    EXPECT_STREQ(out, want) << in;
  }
}

TEST(StrColon, BuffersMustHoldTheWholeResult) {
  char out[16] = "keep";
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELStrEncodeColon("a:b", out, 4), -1) << "\"a;,b\" and its NUL need 5";
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(VRELStrEncodeColon("a:b", out, 0), -1);
  EXPECT_EQ(VRELStrEncodeColon("a:b", out, 5), 4);
  EXPECT_STREQ(out, "a;,b");

  std::strcpy(out, "keep");
  VRELErrSet(0, nullptr, 0);
  // Decoding asks room for the whole input plus its NUL, 5 for "a;,b", even though "a:b" needs
  // only 4.
  EXPECT_EQ(VRELStrDecodeColon("a;,b", out, 4), -1) << "needs strlen(in) + 1 even though 'a:b' would fit";
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(VRELStrDecodeColon("a;,b", out, 5), 3);

  char same[8] = "x:y";
  VRELErrSet(0, nullptr, 0);
  // out equal to in is refused in both directions with ERR_BAD_PARAMETERS.
  EXPECT_EQ(VRELStrEncodeColon(same, same, sizeof same), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELStrDecodeColon(same, same, sizeof same), -1);
  EXPECT_EQ(VRELStrEncodeColon(nullptr, out, 8), -1);
  EXPECT_EQ(VRELStrDecodeColon("a", nullptr, 8), -1);
}

TEST(StrFree, FreesAndIgnoresNull) {
  VRELStrFree(nullptr);
  // The 16-byte block must be released by VRELStrFree; a null pointer before it is accepted with
  // no effect.
  VRELStrFree(std::malloc(16));  // ASan reports a leak if not freed
}

}  // namespace
