// The one-line base64 of stored secrets: RFC 4648 text, ended before a group
// that begins with a 0 byte; and its strict decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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


// What is valid base64, the bytes written up to the first fault and within
// the capacity; nothing at or past the length is read (each text lies in a
// block of exactly its length).
TEST(Base64Decode, ValidTextAndTheBytesBeforeTheFirstFault) {
  const struct {
    const char *text;
    unsigned capacity;
    int valid;
    std::string bytes;
  } rows[] = {
      {"", 8, 1, ""},
      {"YWJj", 8, 1, "abc"},
      {"YWIA", 8, 1, std::string("ab\0", 3)},
      {"YQA=", 8, 1, std::string("a\0", 2)},
      {"YQ==", 8, 1, "a"},
      {"YWJjZA==", 8, 1, "abcd"},
      {"/+9w", 8, 1, "\xff\xef\x70"},
      {"YWJj", 2, 1, "ab"},  // the capacity cuts, the text is still valid
      {"YWJj", 0, 1, ""},
      {"Y", 8, 0, ""},
      {"YQ", 8, 0, "a"},
      {"YWI", 8, 0, "ab"},
      {"YWJjY", 8, 0, "abc"},
      {"YQ==YWJj", 8, 0, "a"},  // fill only in the last group
      {"YWI=YWJj", 8, 0, "ab"},
      {"YQ=j", 8, 0, "a"},
      {"Y=Jj", 8, 0, ""},
      {"YWJ:", 8, 0, "ab"},
      {"a:b|c", 8, 0, ""},
      {" YWJj", 8, 0, ""},
      {"YWJj\n", 8, 0, "abc"},
  };
  for (const auto &row : rows) {
    size_t length = std::strlen(row.text);
    std::unique_ptr<char[]> exact(new char[length == 0 ? 1 : length]);
    std::memcpy(exact.get(), row.text, length);
    unsigned char out[8];
    unsigned count = row.capacity;
    EXPECT_EQ(Base64Decode(exact.get(), static_cast<int>(length), out, &count), row.valid) << row.text;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), count), row.bytes) << row.text;
  }
  unsigned count = 4;
  EXPECT_EQ(Base64Decode(nullptr, 0, nullptr, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(Base64Decode("YWJj", -1, nullptr, &count), 0);
  EXPECT_EQ(Base64Decode("YWJj", 4, nullptr, nullptr), 0);
  count = 0;
  EXPECT_EQ(Base64Decode("YWJj", 4, nullptr, &count), 1) << "no room asked for, none needed";
}

// What the encoder makes of a string with its NUL decodes back to it.
TEST(Base64Decode, ReadsBackWhatTheEncoderWrote) {
  for (std::string text : {"a", "ab", "abc", "abcd", "$1$salt$hash:with|bars"}) {
    std::string encoded = SzBase64EncodeOneLine(text.c_str(), static_cast<int>(text.size()) + 1);
    unsigned char out[64];
    unsigned count = sizeof out;
    ASSERT_EQ(Base64Decode(encoded.c_str(), static_cast<int>(encoded.size()), out, &count), 1) << encoded;
    std::string decoded(reinterpret_cast<char *>(out), count);
    EXPECT_EQ(decoded.substr(0, text.size()), text);
    EXPECT_LE(decoded.size(), text.size() + 1);
  }
}

}  // namespace
