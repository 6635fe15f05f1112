/*
 * Tests the LM and NT password hashes, UTF-8 decoding and ORVAStrCrypt through the Password
 * fixture, which writes the system information file under its own root and reads the log back. The
 * hash answers come from an independent script. Further tests pin down the preparation rules: LM
 * ignores case and keeps 14 bytes, while NT keeps case and 127 characters. The error rows check
 * each refusal's code and that the log names a position but never the password. StrCrypt checks
 * known answers, that scrambling twice restores the text, the output length rule and where the
 * rotor key comes from.
 */
#include "orva/password.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "orva/err.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// Uppercase hex, the form used by the known answers.
std::string Hex(const unsigned char *bytes, size_t length) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    out += two;
  }
  return out;
}

class Password : public ::testing::Test {
 protected:
  void Info(const std::string &text) { WriteFile(root_.At("/etc/orvainfo.conf"), text); }
  // Any nonzero return becomes "failed", so failures compare as equal strings and their codes must
  // be read through VRELErrGet.
  std::string Lm(const std::string &password) {
    unsigned char out[16];
    return VRELSmbLMHash(password.c_str(), out, sizeof out) == 0 ? Hex(out, 16) : "failed";
  }
  std::string Nt(const std::string &password) {
    unsigned char out[16];
    return VRELSmbNTHash(password.c_str(), out, sizeof out) == 0 ? Hex(out, 16) : "failed";
  }
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  orva::test::TestRoot root_;
};

// The known answers were computed apart from the library, by
// password_vectors.py beside this file: Python's str.upper() and code-page
// codecs prepare the password (not ICU), openssl does DES and MD4 (not
// nettle). "" and "password" are the standards' own answers.
TEST_F(Password, HashesMatchIndependentlyComputedAnswers) {
  const std::string mueller = "M\xC3\xBCller-Stra\xC3\x9F" "e";  // upper-cased: 14 bytes
  const std::string japanese = "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89\xE6\x97\xA5\xE6\x9C\xAC";
  struct Row {
    std::string password;
    const char *codepage;
    const char *lm;
    const char *nt;
  } rows[] = {
      {"", "437", "AAD3B435B51404EEAAD3B435B51404EE", "31D6CFE0D16AE931B73C59D7E0C089C0"},
      {"password", "437", "E5991052A854EFB93B16FA52F622F879", "88710D362516B0F75D6E48043025A8D9"},
      {mueller, "437", "8069F793C9296481A938093FE28F6773", "CDB325E90656D67AE738BFF33EBD6FCD"},
      {mueller, "1252", "B7499204A38A8619A938093FE28F6773", "CDB325E90656D67AE738BFF33EBD6FCD"},
      {japanese, "932", "48C6499BE0E076AB59DDA66F6A5FEB3C", "F703AA79607A40D076172428FDBE13FB"},
  };
  // The NT answers for both code pages of the same password are identical, since NT hashes the
  // text without the code-page conversion; only the LM answers depend on the setting.
  for (const Row &row : rows) {
    Info(std::string("codepage=") + row.codepage + "\n");
    EXPECT_EQ(Lm(row.password), row.lm) << row.password << " on " << row.codepage;
    EXPECT_EQ(Nt(row.password), row.nt) << row.password;
  }
}

TEST_F(Password, PreparationFollowsCaseAndLengthRules) {
  Info("codepage=850\n");
  // The two passwords differ only in letter case, an accented letter included, so their LM hashes
  // match once upper-cased.
  EXPECT_EQ(Lm("S3cret\xC3\xA9"), Lm("s3CRET\xC3\x89")) << "LM ignores letter case";
  EXPECT_NE(Nt("S3cret"), Nt("s3cret")) << "NT does not";
  // 20 letters hash like their first 14, while 13 letters differ from 14.
  EXPECT_EQ(Lm("abcdefghijklmnopqrst"), Lm("abcdefghijklmn")) << "LM sees 14 bytes";
  EXPECT_NE(Lm("abcdefghijklm"), Lm("abcdefghijklmn"));
  const std::string long200(200, 'x');
  // 200 characters hash like their first 127, while 126 differ from 127.
  EXPECT_EQ(Nt(long200), Nt(long200.substr(0, 127))) << "NT sees 127 characters";
  EXPECT_NE(Nt(long200.substr(0, 126)), Nt(long200.substr(0, 127)));
  // 127 bytes upper-cased still hash; past that the LM hash is refused.
  EXPECT_NE(Lm(std::string(127, 'a')), "failed");
  std::string eszetts;
  for (int i = 0; i < 64; ++i) eszetts += "\xC3\x9F";  // 128 bytes once "SS"
  // 64 two-byte characters make 128 UTF-8 bytes and are still 128 bytes when upper-cased, one past
  // 127, so the LM hash fails with ERR_BUFFER_TOO_SMALL.
  EXPECT_EQ(Lm(eszetts), "failed");
  EXPECT_EQ(VRELErrGet(), ERR_BUFFER_TOO_SMALL);
}

TEST_F(Password, LmNeedsAKnownCodePageSetting) {
  struct Row {
    const char *file;
    int code;
  } rows[] = {
      {"hostname=nas\n", ERR_NOT_FOUND},
      {"codepage=\n", ERR_NOT_FOUND},
      {"codepage=999\n", ERR_NOT_FOUND},
      {"codepage=utf-8\n", ERR_NOT_FOUND},
  };
  // Each file lacks a usable code-page setting: a missing key, an empty value, an unknown number
  // or the wrong case. All of them give ERR_NOT_FOUND.
  for (const Row &row : rows) {
    Info(row.file);
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(Lm("password"), "failed") << row.file;
    EXPECT_EQ(VRELErrGet(), row.code) << row.file;
  }
  (void)std::remove(root_.At("/etc/orvainfo.conf").c_str());
  // With the file removed, only the failure is checked, not its code.
  EXPECT_EQ(Lm("password"), "failed") << "no system information file";
}

TEST_F(Password, HashesRefuseBadArgumentsAndBadText) {
  Info("codepage=437\n");
  unsigned char out[16];
  // A 15-byte output is refused because each hash is 16 bytes. The NT rows fail on a four-byte
  // character and on a cut one, both forms that VRELUTF8Decode refuses.
  struct Row {
    const char *what;
    int (*hash)(const char *, unsigned char *, int);
    const char *password;
    unsigned char *out;
    int size;
    int code;
  } rows[] = {
      {"LM, no password", VRELSmbLMHash, nullptr, out, 16, ERR_BAD_PARAMETERS},
      {"LM, no output", VRELSmbLMHash, "a", nullptr, 16, ERR_BAD_PARAMETERS},
      {"LM, 15 bytes", VRELSmbLMHash, "a", out, 15, ERR_BUFFER_TOO_SMALL},
      {"LM, invalid UTF-8", VRELSmbLMHash, "a\xFF", out, 16, ERR_CONVERSION},
      {"NT, no password", VRELSmbNTHash, nullptr, out, 16, ERR_BAD_PARAMETERS},
      {"NT, no output", VRELSmbNTHash, "a", nullptr, 16, ERR_BAD_PARAMETERS},
      {"NT, 15 bytes", VRELSmbNTHash, "a", out, 15, ERR_BUFFER_TOO_SMALL},
      {"NT, four-byte character", VRELSmbNTHash, "ab\xF0\x9F\x98\x80", out, 16, ERR_CONVERSION},
      {"NT, cut character", VRELSmbNTHash, "abc\xE2\x82", out, 16, ERR_CONVERSION},
  };
  for (const Row &row : rows) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(row.hash(row.password, row.out, row.size), -1) << row.what;
    EXPECT_EQ(VRELErrGet(), row.code) << row.what;
  }
  // The position of the bad character is logged, never the password.
  EXPECT_NE(Messages().find("utf8_to_utf16le:"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("Bad UTF-8 character after [2]-th character of string\n"), std::string::npos)
      << Messages();
  EXPECT_EQ(Messages().find("ab\xF0"), std::string::npos) << Messages();
  EXPECT_EQ(Messages().find("abc"), std::string::npos) << Messages();
}

TEST(Utf8Decode, DecodesOneToThreeBytesAndRefusesTheRest) {
  // used is the count of bytes taken; the empty string takes one, its NUL, and gives unit 0.
  // Overlong and surrogate forms are decoded as they come. A leading continuation byte, a sequence
  // cut by the NUL or by an ASCII byte, a four-byte form and an invalid lead byte all give -1.
  struct Row {
    const char *bytes;
    int used;
    uint16_t unit;
  } rows[] = {
      {"A", 1, 0x41},
      {"", 1, 0},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xC0\x80", 2, 0},           // overlong, taken as it comes
      {"\xED\xA0\x80", 3, 0xD800},  // a surrogate, likewise
      {"\x80", -1, 0},              // continuation byte first
      {"\xC3", -1, 0},              // cut short by the NUL
      {"\xC3" "A", -1, 0},
      {"\xE2\x82", -1, 0},
      {"\xE2" "A\x82", -1, 0},
      {"\xF0\x9F\x98\x80", -1, 0},  // four-byte form
      {"\xFF", -1, 0},
  };
  for (const Row &row : rows) {
    // unit starts at 0x5555 and is compared only when the call succeeds.
    uint16_t unit = 0x5555;
    EXPECT_EQ(VRELUTF8Decode(row.bytes, &unit), row.used) << Hex(reinterpret_cast<const unsigned char *>(row.bytes),
                                                                  std::strlen(row.bytes));
    if (row.used > 0) {
      EXPECT_EQ(unit, row.unit);
    }
  }
  uint16_t unit;
  // Null text or a null unit pointer fails, and the recorded code is ERR_BAD_PARAMETERS.
  EXPECT_EQ(VRELUTF8Decode(nullptr, &unit), -1);
  EXPECT_EQ(VRELUTF8Decode("a", nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST(Utf8Decode, ToUtf16StopsAtTheNulOrTheCount) {
  orva::test::TestRoot root;
  unsigned char out[12];
  std::memset(out, 0xEE, sizeof out);
  // The count is in characters. Three characters plus the NUL, stored because the text ends within
  // the count of five, fill eight bytes, and bytes 8 and 9 keep their 0xEE.
  EXPECT_EQ(VRELUTF8ToUTF16LE("a\xC3\xA9\xE2\x82\xAC", 5, out), 3);
  EXPECT_EQ(Hex(out, 10), "6100E900AC200000EEEE") << "the NUL is stored, nothing after it";

  std::memset(out, 0xEE, sizeof out);
  // A count of 2 stops after two units with no NUL. Bytes past the count are never decoded, so the
  // invalid third byte goes unnoticed.
  EXPECT_EQ(VRELUTF8ToUTF16LE("abc", 2, out), 2);
  EXPECT_EQ(Hex(out, 6), "61006200EEEE") << "no NUL after a cut";
  EXPECT_EQ(VRELUTF8ToUTF16LE("ab\xFF", 2, out), 2) << "characters past the count are not read";

  EXPECT_EQ(VRELUTF8ToUTF16LE(nullptr, 2, out), -1);
  EXPECT_EQ(VRELUTF8ToUTF16LE("a", 2, nullptr), -1);
  // A negative count is refused like a null pointer.
  EXPECT_EQ(VRELUTF8ToUTF16LE("a", -1, out), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// Supplies the rotor's text, salt and seed. Scramble fills a buffer one longer than the text with
// 'z', so the check on the last byte sees the NUL written there, and it returns the scrambled
// bytes without that NUL.
class StrCrypt : public Password {
 protected:
  void SetUp() override { Info("strcrypt_text=orvakey!9\nstrcrypt_salt=Qx\nstrcrypt_seed=123\n"); }
  std::string Scramble(const std::string &in) {
    std::string out(in.size() + 1, 'z');
    EXPECT_EQ(ORVAStrCrypt(in.c_str(), out.data(), static_cast<int>(out.size())), 0) << in;
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
  }
};

// Known answers from password_vectors.py, which writes the rotor machine
// anew from the classic crypt(1); 300 bytes turn the second rotor too.
TEST_F(StrCrypt, ScramblesLikeTheClassicRotorMachine) {
  std::string out = Scramble("rsync-Secret1");
  EXPECT_EQ(Hex(reinterpret_cast<const unsigned char *>(out.data()), out.size()), "895B0B483F03965C83043AEA4F");

  Info("strcrypt_text=orvakey!9\nstrcrypt_salt=Qx\nstrcrypt_seed=-7\n");
  // A negative seed is accepted too. The expected hex has one pair per input byte, since the
  // output keeps the input's length.
  out = Scramble(std::string(300, 'x'));
  EXPECT_EQ(Hex(reinterpret_cast<const unsigned char *>(out.data()), out.size()),
            "76CEE38D626C37591836B12B7FBCB09703A8FC7123D6584D63C0A551FA9939A83500437F8FF0A52F480271C6C32259FD"
            "041FA01FC81FDCA0F22E1461ECE75736D448DC3FA9E9404B10D9BFDBFECD9E48E234EA4B7AE9762217FA50CEA9800350"
            "DA3007F7E97083F6DE95AD7C060D8074986D9F1A5247702DEA2A7DED90C6A973D179778C28E65B7BB9A475D19347B9A4"
            "5831B385608EF464C65114ED1C00F6436BA823A59C9F145DD8F01762098B15470422FEEEF34C077AAB760E4CEC7EC5CD"
            "6598167206B907BA5437912A513D12374B48F2A1A307DCCED11FD1F6D1BBC1B7E058F95F1FFA2A8397ED0645A3AD8EC2"
            "03E96D0A9F7E98D9A884EA724FBA7A4D51AB4657B4C63599005438D1E4D079775E89D114C6FAFE1B2B9745051B14EE4B"
            "06F967AC1940C35057B5A84B")
      << "the output may hold zero bytes";
}

// The rotor machine is its own inverse: scrambling twice gives the text back.
TEST_F(StrCrypt, ScramblingTwiceRestoresTheText) {
  for (const std::string text : {"rsync-Secret1", "p@ss w0rd", "a"}) {
    std::string once = Scramble(text);
    // ORVAStrCrypt takes a NUL-terminated text, so a scrambled form with a NUL inside could not be
    // scrambled back whole.
    ASSERT_EQ(once.find('\0'), std::string::npos) << "pick a text whose scrambled form has no NUL";
    EXPECT_EQ(Scramble(once), text);
  }
}

TEST_F(StrCrypt, OutputMustHoldTheTextAndItsNul) {
  char five[5];
  VRELErrSet(0x1234, nullptr, 0);
  // Five bytes cannot hold "12345" and its NUL. This failure only logs and leaves the previously
  // set code 0x1234 untouched.
  EXPECT_EQ(ORVAStrCrypt("12345", five, 5), -1);
  EXPECT_EQ(VRELErrGet(), 0x1234) << "no code is recorded";
  EXPECT_NE(Messages().find("str_crypt ORVAStrCrypt("), std::string::npos);
  EXPECT_NE(Messages().find("): iLen is not enough!!"), std::string::npos) << Messages();

  char six[6];
  std::memset(six, 'z', sizeof six);
  EXPECT_EQ(ORVAStrCrypt("12345", six, 6), 0);
  EXPECT_EQ(six[5], '\0');

  // Null text or null output also only logs, so the code stays 0x1234.
  EXPECT_EQ(ORVAStrCrypt(nullptr, six, 6), -1);
  EXPECT_EQ(ORVAStrCrypt("a", nullptr, 6), -1);
  EXPECT_NE(Messages().find("): wrong parameters"), std::string::npos) << Messages();
  EXPECT_EQ(VRELErrGet(), 0x1234);
}

// The rotor key is a setting, not a constant of the code: the factory file
// supplies it when the system information file does not.
TEST_F(StrCrypt, KeyComesFromTheSettings) {
  // This is the answer under the settings from SetUp, which the factory file alone must reproduce.
  const std::string expected = Scramble("rsync-Secret1");
  Info("hostname=nas\n");
  WriteFile(root_.At("/etc.defaults/orvainfo.conf"), "strcrypt_text=orvakey!9\nstrcrypt_salt=Qx\nstrcrypt_seed=123\n");
  EXPECT_EQ(Scramble("rsync-Secret1"), expected);

  struct Row {
    const char *file;
    int code;
  } rows[] = {
      {"hostname=nas\n", ERR_NOT_FOUND},
      {"strcrypt_text=k\nstrcrypt_salt=Q\nstrcrypt_seed=1\n", ERR_BAD_DATA},
      {"strcrypt_text=k\nstrcrypt_salt=Q!\nstrcrypt_seed=1\n", ERR_BAD_DATA},
      {"strcrypt_text=k\nstrcrypt_salt=Qx\nstrcrypt_seed=1x\n", ERR_BAD_DATA},
      {"strcrypt_text=k\nstrcrypt_salt=Qx\nstrcrypt_seed=99999999999\n", ERR_BAD_DATA},
  };
  (void)std::remove(root_.At("/etc.defaults/orvainfo.conf").c_str());
  // With the factory file removed, missing keys give ERR_NOT_FOUND. A one-character salt, a salt
  // containing '!', a seed with a trailing letter and a seed too large all give ERR_BAD_DATA.
  for (const Row &row : rows) {
    Info(row.file);
    char out[8];
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVAStrCrypt("abc", out, sizeof out), -1) << row.file;
    EXPECT_EQ(VRELErrGet(), row.code) << row.file;
  }
}

}  // namespace
