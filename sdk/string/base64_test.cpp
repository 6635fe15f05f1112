// The one-line base64 of stored secrets: RFC 4648 text, ended before a group
// that begins with a 0 byte.
#include <gtest/gtest.h>

#include <string>

#include "orva/base64.h"
#include "orva/err.h"

namespace {

TEST(Base64OneLine, EncodesUpToAGroupThatBeginsWithZero) {
  struct Row {
    std::string bytes;
    const char *text;
  } rows[] = {
      {std::string("abc\0", 4), "YWJj"},       // a string with its NUL: plain base64
      {std::string("ab\0", 3), "YWIA"},        // the NUL inside the group is encoded
      {std::string("a\0", 2), "YQA="},
      {"", ""},
      {std::string("\0abc", 4), ""},           // nothing before the first group
      {std::string("ab\0\0cd", 6), "YWIA"},    // the second group begins with 0
      {std::string("a\0b\xff", 4), "YQBi/w=="},  // 0 inside a group, bytes read unsigned
      {"hello world", "aGVsbG8gd29ybGQ="},
  };
  for (const Row &row : rows) {
    const char *text = SzBase64EncodeOneLine(row.bytes.data(), static_cast<int>(row.bytes.size()));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, row.text) << "input of " << row.bytes.size() << " bytes";
  }
}

TEST(Base64OneLine, RefusesWhatTheBufferCannotHold) {
  std::string longest(BASE64_ONE_LINE_MAX_INPUT, 'x');
  const char *text = SzBase64EncodeOneLine(longest.data(), static_cast<int>(longest.size()));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).size(), 2044u);
  std::string tooLong(BASE64_ONE_LINE_MAX_INPUT + 1, 'x');
  EXPECT_EQ(SzBase64EncodeOneLine(tooLong.data(), static_cast<int>(tooLong.size())), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
  // What is cut at a 0 byte fits whatever follows it.
  tooLong[3] = '\0';
  text = SzBase64EncodeOneLine(tooLong.data(), static_cast<int>(tooLong.size()));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "eHh4");
  EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
