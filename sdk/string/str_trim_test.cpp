/*
 * Checks VRELStrTrimSpace against one table in three ways: in place, with out equal to in, and
 * into a separate buffer. All three must give the same text and length. It also checks that a null
 * input and an output starting inside the input are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orva/err.h"
#include "orva/str.h"

namespace {

struct TrimCase {
  const char *in;
  const char *want;
};

// Each expected result trims only space, tab, CR and LF, then one pair of enclosing quotes.
constexpr TrimCase kTrimCases[] = {
    {"  \"a b\"  ", "a b"},
    {"\"", "\""},             // a lone quote is not a pair
    {"\"\"", ""},             // a bare pair leaves nothing
    {"\t\r\n", ""},
    {"\v", "\v"},             // vertical tab is not white space here
    {"a\f", "a\f"},           // nor form feed
    {" key ", "key"},
    {"\" a \"", " a "},       // inner spaces stay
    {"\"\"x\"\"", "\"x\""},   // only one pair goes
    {"\"a", "\"a"},
    {"a\"", "a\""},
    {"  a = b\r\n", "a = b"},
    {"", ""},
    {"x", "x"},
};

TEST(StrTrimSpace, InPlaceAndIntoABufferAgree) {
  for (const TrimCase &c : kTrimCases) {
    std::string inPlace = c.in;
    int n = VRELStrTrimSpace(inPlace.data(), nullptr);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.want))) << "in=[" << c.in << "]";
    EXPECT_STREQ(inPlace.c_str(), c.want) << "in=[" << c.in << "]";

    std::string same = c.in;
    EXPECT_EQ(VRELStrTrimSpace(same.data(), same.data()), n) << "in=[" << c.in << "]";
    EXPECT_STREQ(same.c_str(), c.want) << "in=[" << c.in << "]";

    std::string source = c.in;
    char out[64];
    // Filling with '#' makes a missing terminator show up as extra characters.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(VRELStrTrimSpace(source.data(), out), n) << "in=[" << c.in << "]";
    EXPECT_STREQ(out, c.want) << "in=[" << c.in << "]";
    EXPECT_EQ(source, c.in) << "the source is left alone";
  }
}

TEST(StrTrimSpace, RefusesNullAndAnOutputInsideTheInput) {
  VRELErrSet(0, nullptr, 0);
  EXPECT_EQ(VRELStrTrimSpace(nullptr, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);

  char text[] = "  ab  ";
  VRELErrSet(0, nullptr, 0);
  // out equal to in is allowed, but one starting inside the input is refused before anything is
  // written.
  EXPECT_EQ(VRELStrTrimSpace(text, text + 2), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_STREQ(text, "  ab  ") << "refused input must stay untouched";
}

}  // namespace
