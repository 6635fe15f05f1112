/*
 * Tests the code-page conversion entry points: each index against reference bytes, the rule that a
 * result which does not fit leaves the buffer empty, and the error codes for bad arguments. A
 * fixture writes the system information file under its own root to test how a setting selects an
 * index. It also checks the order of the ICU data path, both in this process and in a child
 * process run on that root. The last test compares every converter named in the list file with the
 * ICU converter it was generated from.
 */
#include "orva/codepage.h"

#include <unicode/uset.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/icu_data_path.h"
#include "encoding/icu_handles.h"
#include "orva/err.h"
#include "support/test_root.h"

namespace {

using orva::test::WriteFile;

// Writes two lowercase hex digits per byte; the cast to unsigned char keeps bytes of 0x80 and
// above from becoming negative values with long hex forms.
std::string Hex(const char *bytes, int length) {
  std::string out;
  char two[3];
  for (int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
    out += two;
  }
  return out;
}

// Reference bytes from Python's own codecs (cp437, cp932, euc_jp, ...), not
// from ICU; EUC-TW from the CNS 11643 table (U+4E2D is plane 1, 0x4463).
TEST(CodePage, EachIndexConvertsToItsCodePage) {
  // Expected bytes are lowercase hex to match Hex. Index 33 expects four bytes for one letter: a
  // two-byte order mark, then 0x0041 in the host's byte order.
  struct Row {
    int index;
    const char *text;
    const char *want;
  } rows[] = {
      {0, "\xC3\xA9", "c3a9"},           // UTF-8 itself
      {1, "\xC3\xA9", "82"},             // DOS 437
      {2, "\xCE\xA9", "97"},             // DOS 737
      {3, "\xC3\x98", "9d"},             // DOS 850
      {4, "\xC5\x82", "88"},             // DOS 852
      {5, "\xC3\x9E", "8d"},             // DOS 861
      {6, "\xD0\x96", "86"},             // DOS 866
      {7, "\xE6\x97\xA5\xE6\x9C\xAC", "93fa967b"},  // Windows 932
      {8, "\xE4\xB8\xAD", "d6d0"},       // Windows 936
      {9, "\xED\x95\x9C", "c7d1"},       // Windows 949
      {10, "\xE4\xB8\xAD", "a4a4"},      // Windows 950
      {11, "\xC5\x99", "f8"},            // Windows 1250
      {12, "\xD0\x96", "c6"},            // Windows 1251
      {13, "\xC3\xA9", "e9"},            // Windows 1252
      {14, "\xCE\xA9", "d9"},            // Windows 1253
      {15, "\xE2\x82\xAC", "db"},        // Mac Roman with the euro
      {16, "\xCE\xA9", "bf"},            // Mac Greek
      {20, "\xD0\x96", "86"},            // Mac Cyrillic
      {21, "\xE6\x97\xA5", "93fa"},      // Shift-JIS
      {22, "\xE4\xB8\xAD", "d6d0"},      // GB 2312
      {23, "\xED\x95\x9C", "c7d1"},      // KS X 1001
      {24, "\xE4\xB8\xAD", "a4a4"},      // Big5
      {29, "\xE6\x97\xA5\xE6\x9C\xAC", "c6fccbdc"},  // EUC-JP
      {30, "\xE4\xB8\xAD", "d6d0"},      // EUC-CN
      {31, "\xED\x95\x9C", "c7d1"},      // EUC-KR
      {32, "\xE4\xB8\xAD", "c4e3"},      // EUC-TW
      // UTF-16: a byte-order mark, then the host's order.
      {33, "A", std::endian::native == std::endian::big ? "feff0041" : "fffe4100"},
  };
  for (const Row &row : rows) {
    // 32 bytes is larger than every expected result, so each one fits and is followed by the NUL
    // that Deliver writes at out[length].
    char out[32];
    int length = VRELUnicodeStrUTF8ToCP(row.index, row.text, out, sizeof out);
    // ASSERT ends the test at the first failing index and prints the recorded error code in hex.
    ASSERT_GE(length, 0) << "index " << row.index << " orvaerr " << std::hex << VRELErrGet();
    EXPECT_EQ(Hex(out, length), row.want) << "index " << row.index;
    EXPECT_EQ(out[length], '\0') << "index " << row.index;
  }
}

TEST(CodePage, ResultThatDoesNotFitLeavesTheBufferEmpty) {
  char three[3] = {'x', 'x', 'x'};
  // Length 3 is not below size 3, so the buffer is emptied even though the full length is
  // returned; size 4 has room for the NUL and gets the text.
  EXPECT_EQ(VRELUnicodeStrUTF8ToCP(0, "abc", three, 3), 3);
  EXPECT_EQ(three[0], '\0');
  char four[4];
  EXPECT_EQ(VRELUnicodeStrUTF8ToCP(0, "abc", four, 4), 3);
  EXPECT_STREQ(four, "abc");

  char two[2] = {'x', 'x'};
  EXPECT_EQ(VRELUnicodeStrUTF8ToCP(7, "\xE6\x97\xA5", two, 2), 2) << "two bytes in Shift-JIS";
  EXPECT_EQ(two[0], '\0');
  // A null buffer is allowed here because size is 0.
  EXPECT_EQ(VRELUnicodeStrUTF8ToCP(7, "\xE6\x97\xA5", nullptr, 0), 2) << "size 0 only measures";
  // A long text: the work buffers are sized by the text, not fixed.
  std::string many;
  // 2000 three-byte UTF-8 characters, 6000 bytes in all, are expected to give 4000 bytes at index
  // 29, two per character.
  for (int i = 0; i < 2000; ++i) many += "\xE6\x97\xA5";
  EXPECT_EQ(VRELUnicodeStrUTF8ToCP(29, many.c_str(), nullptr, 0), 4000);
}

TEST(CodePage, RefusesBadArguments) {
  char buf[8] = "keep";
  // Every row fails before anything is delivered, so buf keeps its text. The last two rows fail
  // while reading the UTF-8 and give ERR_CONVERSION rather than a parameter error.
  struct Row {
    const char *what;
    int index;
    const char *src;
    char *dst;
    int size;
    int code;
  } rows[] = {
      {"no text", 1, nullptr, buf, 8, ERR_BAD_PARAMETERS},
      {"negative size", 1, "a", buf, -1, ERR_BAD_PARAMETERS},
      {"no buffer", 1, "a", nullptr, 1, ERR_BAD_PARAMETERS},
      {"index below the table", -1, "a", buf, 8, ERR_BAD_PARAMETERS},
      {"index past the table", 34, "a", buf, 8, ERR_BAD_PARAMETERS},
      {"invalid UTF-8", 1, "\xFF", buf, 8, ERR_CONVERSION},
      {"cut inside a character", 7, "ab\xE6\x97", buf, 8, ERR_CONVERSION},
  };
  for (const Row &row : rows) {
    // Clearing the code first ensures that the code read afterwards was set by this call.
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(VRELUnicodeStrUTF8ToCP(row.index, row.src, row.dst, row.size), -1) << row.what;
    EXPECT_EQ(VRELErrGet(), row.code) << row.what;
    EXPECT_STREQ(buf, "keep") << row.what;
  }
  // -2147483647 - 1 spells the smallest int, because the literal 2147483648 does not fit in int
  // and negating it would give a wider type.
  for (int index : {-1, 34, -2147483647 - 1}) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(VRELUnicodeOpenConvertor(index), nullptr) << index;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << index;
  }
  ASSERT_NE(VRELUnicodeOpenConvertor(1), nullptr);
  // Both calls return the pointer cached in the converter table.
  EXPECT_EQ(VRELUnicodeOpenConvertor(1), VRELUnicodeOpenConvertor(1)) << "kept, not reopened";
}

class CodePageSetting : public ::testing::Test {
 protected:
  // Replaces the system information file under the fixture's root, which is the file
  // ORVAConfGetCodePage reads its setting from.
  void Info(const std::string &text) { WriteFile(root_.At("/etc/orvainfo.conf"), text); }
  orva::test::TestRoot root_;
};

TEST_F(CodePageSetting, ValueSelectsTheIndexExactly) {
  // The rows show several rules. Quotes around the value are accepted, and the first of two
  // codepage lines wins. Matching is exact: wrong case, a longer number, an empty value or a
  // missing key all give ERR_NOT_FOUND. A 32-character value does not fit the 32-byte read buffer
  // with its NUL, and selector 2 is refused.
  struct Row {
    const char *file;
    int selector;
    int result;  // the index, or -1
    int code;
  } rows[] = {
      {"codepage=\"437\"\n", CODEPAGE_DEFAULT, 1, 0},
      {"codepage=8\n", CODEPAGE_DEFAULT, 0, 0},
      {"codepage=UTF-8\n", CODEPAGE_DEFAULT, 33, 0},
      {"codepage=11253\n", CODEPAGE_DEFAULT, 28, 0},
      {"codepage=2950\n", CODEPAGE_DEFAULT, 32, 0},
      {"codepage=932\ncodepage=850\n", CODEPAGE_DEFAULT, 7, 0},
      {"codepage=utf-8\n", CODEPAGE_DEFAULT, -1, ERR_NOT_FOUND},
      {"codepage=4370\n", CODEPAGE_DEFAULT, -1, ERR_NOT_FOUND},
      {"codepage=\n", CODEPAGE_DEFAULT, -1, ERR_NOT_FOUND},
      {"hostname=nas\n", CODEPAGE_DEFAULT, -1, ERR_NOT_FOUND},
      {"codepage=12345678901234567890123456789012\n", CODEPAGE_DEFAULT, -1, ERR_BUFFER_TOO_SMALL},
      {"codepage=437\ncodepage_apple=1932\n", CODEPAGE_APPLE, 21, 0},
      {"codepage_mediaservice=1252\n", CODEPAGE_MEDIASERVICE, 13, 0},
      {"codepage=437\n", 2, -1, ERR_BAD_PARAMETERS},
  };
  for (const Row &row : rows) {
    Info(row.file);
    VRELErrSet(0, nullptr, 0);
    // -5 is never a valid index, and it is only compared when the row expects success.
    int index = -5;
    int result = ORVAConfGetCodePage(row.selector, &index);
    EXPECT_EQ(result, row.result < 0 ? -1 : 1) << row.file;
    if (row.result >= 0) {
      EXPECT_EQ(index, row.result) << row.file;
    }
    EXPECT_EQ(VRELErrGet(), row.code) << row.file;
  }
  // A null index pointer is refused before the file is read.
  EXPECT_EQ(ORVAConfGetCodePage(CODEPAGE_DEFAULT, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(CodePageSetting, ApplianceDataFolderComesFirstWhenPresent) {
  const std::string built = std::string(ORVA_CODEPAGE_BUILD_DATA);
  std::string path = orva::encoding::CodePageDataPath("/usr/share/icu/elsewhere");
  // Before the appliance folder exists, the path leaves it out, starts with the searched path and
  // a colon, and contains the parent folder of the built data.
  EXPECT_EQ(path.find(root_.At(orva::encoding::kApplianceIcuData)), std::string::npos) << "no such folder: " << path;
  EXPECT_EQ(path.rfind("/usr/share/icu/elsewhere:", 0), 0u) << path;
  EXPECT_NE(path.find(built.substr(0, built.rfind('/'))), std::string::npos) << path;

  orva::test::MakeDirs(root_.At(orva::encoding::kApplianceIcuData));
  // Once the folder exists it leads the path, and the empty searched path adds no entry.
  path = orva::encoding::CodePageDataPath("");
  EXPECT_EQ(path.rfind(root_.At(orva::encoding::kApplianceIcuData) + ":", 0), 0u) << path;
}

// In a fresh process, with nothing set up by the caller, ICU finds the
// converters by their names; a converter in the appliance's own data
// folder wins over the built one.
TEST_F(CodePageSetting, FreshProcessFindsConvertersByName) {
  // Runs the probe binary in a new process with index 1 and the text, pointing it at this
  // fixture's root through ORVA_ROOT. Its output is the converter name followed by the hex of the
  // result.
  auto probe = [&](const std::string &text) {
    auto run = orva::test::Run({ORVA_CODEPAGE_PROBE_BIN, "1", text}, {}, {"ORVA_ROOT=" + root_.path()});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    return run.output;
  };
  EXPECT_EQ(probe("\xC3\xA9"), "orva_win_english 82\n");

  // The appliance's "orva_win_english" here is a Windows 1252 converter.
  const std::string built = std::string(ORVA_CODEPAGE_BUILD_DATA);
  // This is the data folder's own name with its leading slash, for example "/data" from
  // "x/y/data", so the appliance copy sits in a subfolder of the same name.
  const std::string dataName = built.substr(built.rfind('/'));
  const std::string appliance = root_.At(orva::encoding::kApplianceIcuData) + dataName;
  orva::test::MakeDirs(appliance);
  std::ifstream in(built + "/orva_win_westeuro_1252.cnv", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The built 1252 converter is stored under the name orva_win_english, so when the appliance
  // folder is searched first, index 1 gives e9 instead of 82 for the same text.
  WriteFile(appliance + "/orva_win_english.cnv", bytes.str());
  std::string converted = probe("\xC3\xA9");
  // Only the bytes after the first space are compared, not the converter name.
  EXPECT_EQ(converted.substr(converted.find(' ')), " e9\n") << converted;
}

using orva::icu::Converter;
using orva::icu::Set;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value.
Set UnicodeSet(UConverter *c, UConverterUnicodeSet which) {
  Set set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getUnicodeSet(c, set.get(), which, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  return set;
}

// U16_APPEND_UNSAFE writes one UTF-16 unit, or a surrogate pair above U+FFFF, and sets n to the
// count. A failed conversion gives the string "error", so two failures still compare equal.
std::string Encode(UConverter *c, UChar32 cp) {
  UChar units[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(units, n, cp);
  char out[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(c, out, sizeof out, units, n, &status);
  return U_SUCCESS(status) ? std::string(out, static_cast<size_t>(length)) : "error";
}

// Each generated converter maps exactly as the ICU converter it was made
// from: the same round trips and fallbacks, the same bytes for every
// character (substitutes included), the same text for every one- and
// two-byte input.
TEST(CodePageData, GeneratedConvertersMapLikeTheirIcuSource) {
  // Opening a converter first puts the extended data path in force; without it, ucnv_open could
  // not find the generated names.
  ASSERT_NE(VRELUnicodeOpenConvertor(1), nullptr);  // the data path is in force
  std::ifstream list(ORVA_CODEPAGE_LIST);
  std::string line;
  int checked = 0;
  while (std::getline(list, line)) {
    // Each line holds a generated name and its ICU source; blank lines and lines starting with #
    // are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, source;
    fields >> name >> source;
    UErrorCode status = U_ZERO_ERROR;
    Converter made(ucnv_open(name.c_str(), &status));
    ASSERT_TRUE(U_SUCCESS(status)) << name << " " << u_errorName(status);
    status = U_ZERO_ERROR;
    Converter original(ucnv_open(source.c_str(), &status));
    ASSERT_TRUE(U_SUCCESS(status)) << source;
    // Checks that the opened converter reports the name it was opened by.
    EXPECT_STREQ(ucnv_getName(made.get(), &status), name.c_str());
    EXPECT_EQ(ucnv_getMaxCharSize(made.get()), ucnv_getMaxCharSize(original.get())) << name;

    Set roundTrip = UnicodeSet(made.get(), UCNV_ROUNDTRIP_SET);
    EXPECT_TRUE(uset_equals(roundTrip.get(), UnicodeSet(original.get(), UCNV_ROUNDTRIP_SET).get())) << name;
    Set withFallbacks = UnicodeSet(original.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET);
    EXPECT_TRUE(uset_equals(UnicodeSet(made.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET).get(), withFallbacks.get()))
        << name;
    // Every character of the BMP (mapped or substituted) and every mapped
    // one beyond it.
    int differ = 0;
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
      // Surrogate code points are skipped. Above U+FFFF, only characters the source maps directly
      // or by fallback are tried.
      if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp > 0xFFFF && !uset_contains(withFallbacks.get(), cp))) continue;
      differ += Encode(made.get(), cp) != Encode(original.get(), cp);
    }
    EXPECT_EQ(differ, 0) << name << ": characters encoded differently";

    differ = 0;
    for (int first = 0; first < 256; ++first) {
      // A second byte of -1 stands for the single byte alone. Multi-byte sources also get every
      // two-byte sequence, 256 + 65536 inputs in all, while single-byte sources get just 256.
      for (int second = -1; second < (ucnv_getMaxCharSize(original.get()) > 1 ? 256 : 0); ++second) {
        std::string bytes(1, static_cast<char>(first));
        if (second >= 0) bytes += static_cast<char>(second);
        UChar a[8], b[8];
        UErrorCode sa = U_ZERO_ERROR, sb = U_ZERO_ERROR;
        int32_t na = ucnv_toUChars(made.get(), a, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &sa);
        int32_t nb = ucnv_toUChars(original.get(), b, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &sb);
        // A difference in either the unit count or the units counts once.
        differ += na != nb || std::u16string(a, static_cast<size_t>(na)) != std::u16string(b, static_cast<size_t>(nb));
      }
    }
    EXPECT_EQ(differ, 0) << name << ": byte sequences decoded differently";
    ++checked;
  }
  // 25 matches the number of distinct orva_ converter names in kCodePages, where several Mac
  // settings share orva_mac_eng_euro.
  EXPECT_EQ(checked, 25);
}

}  // namespace
