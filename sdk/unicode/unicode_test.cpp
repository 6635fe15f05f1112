/*
 * Checks the SDK's Unicode helpers against fixed expectations: UTF-8 and UTF-16 upper-casing,
 * case-blind comparison by collation, code-point counting, and the locale and collator accessors.
 * Each test calls the C entry points directly. Where a call should fail, the test first clears the
 * recorded error with VRELErrSet(0, nullptr, 0), so VRELErrGet shows only the code that call set.
 * The comparison tests also hold the ASCII table path, CompareRankedAscii, to the full
 * CompareByCollation answer on every pair of a generated name list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/unicode.h"
#include "unicode/case_compare.h"

namespace {

// One row of the upper-casing table: want is the exact expected output, and its strlen is also the
// expected return value.
struct UpperCase {
  const char *in;
  const char *want;
};

TEST(UnicodeUpper, MapsByUnicodeRulesNotByteRules) {
  // 300 copies of a two-byte character make 600 bytes of input and upper-case to 600 'S' bytes,
  // which is large enough to pass the function's inline work buffers.
  const std::string manyEszett = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xC3\x9F";
    return s;
  }();
  const std::string manyS(600, 'S');
  const UpperCase cases[] = {
      {"stra\xC3\x9F" "e", "STRASSE"},         // one letter becomes two
      {"\xC3\xA9", "\xC3\x89"},               // é -> É
      {"", ""},
      {"admin_01", "ADMIN_01"},
      {"\xEF\xAC\x81", "FI"},                 // ligature fi -> two letters, fewer bytes
      {"\xCF\x82", "\xCE\xA3"},               // final sigma
      {"\xC7\x86", "\xC7\x84"},               // dž digraph
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, outside the BMP
      {manyEszett.c_str(), manyS.c_str()},    // past the inline work buffers
  };
  for (const UpperCase &c : cases) {
    // The 1300 bytes exceed every expected result plus its NUL. Prefilling with '#' makes a
    // missing terminator show up as trailing '#' in the STREQ check.
    std::string out(1300, '#');
    int n = VRELUnicodeUTF8StrUpper(c.in, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << "in=[" << c.in << "]";
    EXPECT_STREQ(out.c_str(), c.want) << "in=[" << c.in << "]";
    // A null destination with size 0 must report the same length as the real conversion, so a
    // caller can size its buffer before converting.
    EXPECT_EQ(VRELUnicodeUTF8StrUpper(c.in, nullptr, 0), n) << "measuring, in=[" << c.in << "]";
  }
}

// The return value is the full result length without the NUL, even when the result does not fit;
// success needs length + 1 bytes. For "STRASSE" (7 bytes), size 7 returns 7 and writes an empty
// string, while size 8 returns 7 and writes the text.
TEST(UnicodeUpper, ResultThatDoesNotFitLeavesTheBufferEmpty) {
  const char *strasse = "stra\xC3\x9F" "e";
  char seven[7];
  // The 'x' fill proves that the function itself wrote a NUL at the start, rather than leaving old
  // bytes in place.
  std::memset(seven, 'x', sizeof seven);
  EXPECT_EQ(VRELUnicodeUTF8StrUpper(strasse, seven, 7), 7);
  EXPECT_STREQ(seven, "");

  char eight[8];
  EXPECT_EQ(VRELUnicodeUTF8StrUpper(strasse, eight, 8), 7);
  EXPECT_STREQ(eight, "STRASSE");

  // The array has no NUL; comparing all 4 bytes shows that size 0 writes nothing, not even a
  // terminator.
  char untouched[4] = {'k', 'e', 'p', 't'};
  EXPECT_EQ(VRELUnicodeUTF8StrUpper(strasse, untouched, 0), 7);
  EXPECT_EQ(std::memcmp(untouched, "kept", 4), 0) << "size 0 only measures";
}

// Each refused call must return -1, record the listed code and leave buf as "keep", so nothing is
// written before the arguments and input are validated.
TEST(UnicodeUpper, RefusesBadArgumentsAndBadUtf8) {
  char buf[8] = "keep";
  struct Bad {
    const char *src;
    char *dst;
    int size;
    int code;
  } cases[] = {
      {nullptr, buf, 8, ERR_BAD_PARAMETERS},
      {"a", buf, -1, ERR_BAD_PARAMETERS},
      {"a", nullptr, 1, ERR_BAD_PARAMETERS},
      {"\xFF", buf, 8, ERR_CONVERSION},
      {"ab\xC3", buf, 8, ERR_CONVERSION},      // cut inside a character
      {"\xED\xA0\x80", buf, 8, ERR_CONVERSION},  // an encoded surrogate
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Clears the error before each row, so VRELErrGet reflects only that row's call.
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(VRELUnicodeUTF8StrUpper(cases[i].src, cases[i].dst, cases[i].size), -1) << "row " << i;
    EXPECT_EQ(VRELErrGet(), cases[i].code) << "row " << i;
    EXPECT_STREQ(buf, "keep") << "row " << i;
  }
}

// The result is -1, 0 or 1. Strings that are equal after upper-casing compare 0, other strings are
// ordered by the collator rather than by bytes, and a proper prefix such as "user1" sorts before
// "user10".
TEST(UnicodeCaseCmp, ComparesUpperCasedTextByCollation) {
  struct Row {
    const char *a;
    const char *b;
    int want;
  } rows[] = {
      {"Admin", "ADMIN", 0},
      {"admin", "Admin", 0},
      {"a", "b", -1},
      {"b", "a", 1},
      {"B", "a", 1},                          // not byte order: 'B' < 'a' in bytes
      {"stra\xC3\x9F" "e", "STRASSE", 0},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
      {"\xC3\xA9", "f", -1},                  // é sorts with e, before f
      {"", "", 0},
      {"", "a", -1},
      {"user1", "user10", -1},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(VRELUnicodeUTF8StrCaseCmp(r.a, r.b), r.want) << "[" << r.a << "] vs [" << r.b << "]";
  }
}

// Names of printable ASCII are compared through a table of the collator's
// own order; it must give the collator's answer on every pair: single
// bytes, all two-byte names of an alphabet that mixes the classes the
// collator orders differently from bytes (space, punctuation, digits,
// letters of both cases, an ignorable control), and random longer ones.
TEST(UnicodeCaseCmp, TheAsciiTableGivesTheCollatorsAnswer) {
  // 1 empty name, 127 single bytes, 196 two-character pairs from the 14-character alphabet, and
  // 400 random printable names of 0 to 8 characters. That gives 724 names, and every ordered pair
  // is compared, 524,176 in all.
  std::vector<std::string> names = {""};
  for (int c = 1; c < 0x80; ++c) names.push_back(std::string(1, static_cast<char>(c)));
  const std::string alphabet = " -_.@'~09AazZ\x01";
  for (char x : alphabet) {
    for (char y : alphabet) names.push_back(std::string{x, y});
  }
  // A fixed seed makes every run produce the same random names, so a failing pair can be
  // reproduced.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> length(0, 8), byte(0x20, 0x7E);
  for (int i = 0; i < 400; ++i) {
    std::string name;
    for (int n = length(random); n > 0; --n) name += static_cast<char>(byte(random));
    names.push_back(name);
  }
  int taken = 0;
  for (const std::string &a : names) {
    for (const std::string &b : names) {
      int full = 0;
      // The reference answer. ASSERT stops at the first disagreement rather than reporting
      // thousands of them.
      ASSERT_EQ(orva::unicode::CompareByCollation(a.c_str(), b.c_str(), full), 0);
      int ranked = 0;
      // The table path may decline a pair by returning false. Only the pairs it takes are counted
      // and held to the collator's answer.
      if (orva::unicode::CompareRankedAscii(a.c_str(), b.c_str(), ranked)) {
        ++taken;
        ASSERT_EQ(ranked, full) << "[" << a << "] vs [" << b << "]";
      }
      // Whichever path it takes internally, the public entry point must match the collator on
      // every pair.
      ASSERT_EQ(VRELUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()), full) << "[" << a << "] vs [" << b << "]";
    }
  }
  // More than half of all pairs must go through the table. A table that declined nearly every pair
  // would otherwise pass, because it would never give a wrong answer.
  EXPECT_GT(taken, static_cast<int>(names.size() * names.size() / 2)) << "the table takes almost nothing";
}

// -2 lies outside -1..1, so an error cannot be read as an ordering.
TEST(UnicodeCaseCmp, ErrorsAreMinusTwo) {
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(VRELUnicodeUTF8StrCaseCmp("a", nullptr), -2);
  VRELErrSet(0, nullptr, 0);
  // An overlong encoding must be refused as ERR_CONVERSION, not decoded as an embedded NUL.
  EXPECT_EQ(VRELUnicodeUTF8StrCaseCmp("a", "\xC0\x80"), -2);  // overlong NUL
  EXPECT_EQ(VRELErrGet(), ERR_CONVERSION);
}

// The size is in UChar units. When the result plus its terminator does not fit, the function
// replaces *dst with a larger buffer, so the test frees whatever dst holds at the end, not the
// original pointer.
TEST(UnicodeUtf16Upper, GrowsTheCallersBufferWhenNeeded) {
  const UChar src[] = {u's', u't', u'r', u'a', 0x00DF, u'e', 0};
  UChar *dst = static_cast<UChar *>(std::malloc(2 * sizeof(UChar)));
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(VRELUnicodeUTF16StrUpper(src, &dst, 2), 7);
  EXPECT_EQ(std::u16string(dst), u"STRASSE");

  // Exactly the result's length: no room for the terminator, so it grows too.
  const UChar ab[] = {u'a', u'b', 0};
  // Size 2 equals the length of "AB", but the terminator needs a third unit, so this call must
  // grow the buffer too.
  EXPECT_EQ(VRELUnicodeUTF16StrUpper(ab, &dst, 2), 2);
  EXPECT_EQ(std::u16string(dst), u"AB");
  std::free(dst);

  UChar *none = nullptr;
  VRELErrSet(0, nullptr, 0);
  // A null *dst is refused rather than allocated, as are size 0 and a null source.
  EXPECT_EQ(VRELUnicodeUTF16StrUpper(src, &none, 4), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  UChar room[4];
  UChar *roomPtr = room;
  EXPECT_EQ(VRELUnicodeUTF16StrUpper(src, &roomPtr, 0), -1);
  EXPECT_EQ(VRELUnicodeUTF16StrUpper(nullptr, &roomPtr, 4), -1);
}

// The count is in code points: the four-byte character counts once, though UTF-16 would spend two
// units on it.
TEST(UnicodeCountChar, CountsCodePointsNotBytesOrUnits) {
  struct Row {
    const char *text;
    int want;
  } rows[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},  // 日本
      {"\xF0\x9F\x98\x80", 1},          // one four-byte character, a surrogate pair
      {"", 0},
      {"abc", 3},
      {"a\xC3\xA9z", 3},
  };
  for (const Row &r : rows) EXPECT_EQ(VRELUnicodeUTF8StrCountChar(r.text), r.want) << "[" << r.text << "]";

  VRELErrSet(0, nullptr, 0);
  // A lone continuation byte is not valid UTF-8.
  EXPECT_EQ(VRELUnicodeUTF8StrCountChar("\x80"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_CONVERSION);
  // The error is not cleared before this call, so the check relies on this failure overwriting the
  // earlier ERR_CONVERSION.
  EXPECT_EQ(VRELUnicodeUTF8StrCountChar(nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// A null first argument yields the root locale: return 1 with an empty name. A null output pointer
// gives -1. Repeated VRELUnicodeOpenCollator calls must return the same collator pointer.
TEST(UnicodeLocale, RootLocaleAndOneKeptCollator) {
  const char *name = "unset";
  EXPECT_EQ(VRELUnicodeGetLocale(nullptr, &name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(VRELUnicodeGetLocale(nullptr, nullptr), -1);

  UCollator *first = VRELUnicodeOpenCollator();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(VRELUnicodeOpenCollator(), first);
}

}  // namespace
