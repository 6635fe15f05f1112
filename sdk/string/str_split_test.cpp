/*
 * Checks the splitting functions against tables of inputs: VRELStrSep keeps empty pieces,
 * VRELStrTok drops them, VRELStrSepPair splits once at the first '=' and trims both halves, and
 * VRELStrSepSkipEmpty walks a caller's buffer. Each case uses a fresh ListHolder, so pieces from
 * one row never reach the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/list.h"
#include "orva/str.h"

namespace {

using Pieces = std::vector<std::string>;

// Owns one list for the test's lifetime and reads its items back as std::string values, so whole
// lists compare with EXPECT_EQ.
class ListHolder {
 public:
  ListHolder() : list_(PslVRELSzListAlloc(0)) {}
  ~ListHolder() { VRELSzListFree(list_); }
  VRELSzList **address() { return &list_; }
  Pieces items() const {
    Pieces out;
    for (int i = 0; i < list_->count; ++i) out.emplace_back(SzVRELSzListGet(list_, i));
    return out;
  }

 private:
  VRELSzList *list_;
};

TEST(StrSplit, SepKeepsEmptyPiecesTokDropsThem) {
  // An empty text still gives VRELStrSep one empty piece and VRELStrTok none, and an empty
  // delimiter set leaves the text whole.
  struct Row {
    const char *text;
    const char *delimiters;
    Pieces sep;
    Pieces tok;
  } rows[] = {
      {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
      {",a,,b,", ",", {"", "a", "", "b", ""}, {"a", "b"}},
      {"", ",", {""}, {}},
      {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
      {"abc", "", {"abc"}, {"abc"}},
      {"k=v=w", "=", {"k", "v", "w"}, {"k", "v", "w"}},
  };
  for (const Row &r : rows) {
    ListHolder sep, tok;
    EXPECT_EQ(VRELStrSep(r.text, r.delimiters, sep.address()), static_cast<int>(r.sep.size())) << "[" << r.text << "]";
    EXPECT_EQ(sep.items(), r.sep) << "[" << r.text << "]";
    EXPECT_EQ(VRELStrTok(r.text, r.delimiters, tok.address()), static_cast<int>(r.tok.size())) << "[" << r.text << "]";
    EXPECT_EQ(tok.items(), r.tok) << "[" << r.text << "]";
  }
}

TEST(StrSplit, PiecesAreAppendedAfterExistingItems) {
  ListHolder list;
  VRELSzListPush(list.address(), "first");
  // Splitting appends, and the result counts only the new pieces: 2 here, not the item already
  // pushed.
  EXPECT_EQ(VRELStrSep("x;y", ";", list.address()), 2);
  EXPECT_EQ(list.items(), (Pieces{"first", "x", "y"}));
}

TEST(StrSplit, RefusesNullArguments) {
  ListHolder list;
  VRELSzList *none = nullptr;
  for (auto split : {VRELStrSep, VRELStrTok}) {
    // Clears the recorded error so the check below sees only what this call set.
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(split(nullptr, ",", list.address()), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(split("a", nullptr, list.address()), -1);
    EXPECT_EQ(split("a", ",", nullptr), -1);
    EXPECT_EQ(split("a", ",", &none), -1);
  }
  // No refused call pushed anything.
  EXPECT_EQ(list.items(), Pieces{});
}

TEST(StrSepPair, SplitsAtTheFirstEqualsAndTrimsBothSides) {
  // The "novalue" row shows the key is pushed before the missing '=' is found, so a failure can
  // leave one item behind; a key that trims to nothing, as in ""=v, pushes none.
  struct Row {
    const char *text;
    int result;
    Pieces pushed;
  } rows[] = {
      {" a = b=c ", 0, {"a", "b=c"}},
      {"k=", 0, {"k", ""}},
      {"\"k\" = \" v \"", 0, {"k", " v "}},
      {"=x", -1, {}},
      {"  =v", -1, {}},
      {"\"\"=v", -1, {}},
      {"novalue", -1, {"novalue"}},
  };
  for (const Row &r : rows) {
    ListHolder list;
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(VRELStrSepPair(r.text, list.address()), r.result) << "[" << r.text << "]";
    EXPECT_EQ(list.items(), r.pushed) << "[" << r.text << "]";
    EXPECT_EQ(VRELErrGet(), r.result == 0 ? 0 : ERR_BAD_PARAMETERS) << "[" << r.text << "]";
  }
  EXPECT_EQ(VRELStrSepPair(nullptr, nullptr), -1);
}

TEST(StrSepSkipEmpty, YieldsOnlyNonEmptyPiecesAndAdvances) {
  // The two leading '=' give empty pieces that are skipped, and each call leaves cursor just past
  // the delimiter it consumed.
  char line[] = "==key = v=w";
  char *cursor = line;
  EXPECT_STREQ(VRELStrSepSkipEmpty(&cursor, "="), "key ");
  EXPECT_STREQ(cursor, " v=w");
  EXPECT_STREQ(VRELStrSepSkipEmpty(&cursor, "="), " v");
  EXPECT_STREQ(VRELStrSepSkipEmpty(&cursor, "="), "w");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(VRELStrSepSkipEmpty(&cursor, "="), nullptr);

  char empties[] = ",,,";
  cursor = empties;
  EXPECT_EQ(VRELStrSepSkipEmpty(&cursor, ","), nullptr);

  EXPECT_EQ(VRELStrSepSkipEmpty(nullptr, ","), nullptr);
  cursor = empties;
  EXPECT_EQ(VRELStrSepSkipEmpty(&cursor, nullptr), nullptr);
}

}  // namespace
