// The share record: name rules and kinds, validation, the stored big-endian
// layout and the checks of its unpacking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/share.h"

namespace {

// Lets Share release a record through ORVAShareFree, both when a test ends and when an ASSERT
// returns early.
struct ShareFree {
  void operator()(ORVASHARE *share) const { ORVAShareFree(share); }
};
using Share = std::unique_ptr<ORVASHARE, ShareFree>;

// Copies the malloc'd value into a vector and frees it, so tests can index and damage bytes
// freely; if the pack fails, length stays 0 and the vector is empty after the failed expectation.
std::vector<unsigned char> Packed(const ORVASHARE &share) {
  int length = 0;
  void *value = ShareDBPack(&share, &length);
  EXPECT_NE(value, nullptr);
  std::vector<unsigned char> bytes(static_cast<unsigned char *>(value), static_cast<unsigned char *>(value) + length);
  std::free(value);
  return bytes;
}

// Decodes a big-endian word by hand, without the library's helpers, so the layout checks do not
// depend on the code under test; bytes 00 00 00 37 give 55.
uint32_t Word(const std::vector<unsigned char> &v, size_t at) {
  return uint32_t{v[at]} << 24 | uint32_t{v[at + 1]} << 16 | uint32_t{v[at + 2]} << 8 | uint32_t{v[at + 3]};
}

// Big-endian store, most significant byte first; the damage cases use it to overwrite one header
// word.
void PutWord(std::vector<unsigned char> *v, size_t at, uint32_t word) {
  for (int i = 0; i < 4; ++i) (*v)[at + static_cast<size_t>(i)] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

// String offsets count from byte 4, past the leading zero word, as Unpack counts them.
std::string At(const std::vector<unsigned char> &v, uint32_t offset) {
  return reinterpret_cast<const char *>(v.data() + 4 + offset);
}

// A record that passes validation; every other string is null and so absent.
ORVASHARE Plain(const char *name, const char *path) {
  ORVASHARE share{};
  share.szName = const_cast<char *>(name);
  share.szPath = const_cast<char *>(path);
  share.fType = SHARE_NO_GUEST;
  share.fBrowseable = 1;
  return share;
}

// got holds what want was packed from (a missing text comes back empty).
void ExpectSameShare(const ORVASHARE &want, const ORVASHARE &got) {
  // Unpacking never leaves a string null, since absent ones point at a NUL, so null and "" must
  // compare equal here.
  auto text = [](const char *field) { return std::string(field != nullptr ? field : ""); };
  EXPECT_EQ(text(got.szName), text(want.szName));
  EXPECT_EQ(text(got.szComment), text(want.szComment));
  EXPECT_EQ(text(got.szPath), text(want.szPath));
  EXPECT_EQ(text(got.szInvalidUsers), text(want.szInvalidUsers));
  EXPECT_EQ(text(got.szWriteList), text(want.szWriteList));
  EXPECT_EQ(text(got.szReadList), text(want.szReadList));
  EXPECT_EQ(got.fType, want.fType);
  EXPECT_EQ(got.fFtpWriteOnly, want.fFtpWriteOnly);
}

TEST(ShareRecord, NamesFollowTheRuleAndAreNeverReservedSections) {
  struct Case {
    std::string name;
    int valid;
  } cases[] = {
      {"public", 1},           {"My Share-1.x_y", 1},      {std::string(32, 'a'), 1}, {std::string(33, 'a'), 0},
      {"-x", 0},               {" x", 0},                  {"x ", 0},                 {"a/b", 0},
      {"a]b", 0},              {"a\nb", 0},                {"", 0},                   {"Global", 0},
      {"HOMES", 0},            {"home", 0},                {"Printers", 0},           {"globals", 1},
      {"\xc3\xa9t\xc3\xa9", 1},  // "été": 3 characters, 5 bytes
  };
  // The cases show the limit: 32 bytes of 'a' pass and 33 fail; reserved sections are matched
  // without regard to case ("HOMES"), but "globals" is not one.
  for (const Case &c : cases) EXPECT_EQ(IsValidShareName(c.name.c_str()), c.valid) << "[" << c.name << "]";
  std::string accents;
  // 32 two-byte characters make 64 bytes and still pass, so the limit counts UTF-8 characters and
  // not bytes.
  for (int i = 0; i < 32; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(IsValidShareName(accents.c_str()), 1) << "32 characters of 2 bytes";
  EXPECT_EQ(IsValidShareName((accents + "\xc3\xa9").c_str()), 0);
  // Both bytes are 0x80 or above, so IsNameByte accepts them; the refusal has to come from a later
  // check.
  EXPECT_EQ(IsValidShareName("\xff\xfe"), 0) << "not UTF-8";
}

TEST(ShareRecord, KindsByName) {
  struct Case {
    const char *name;
    int usb, sata;
  } cases[] = {{"usbshare1", 1, 0}, {"usbshare", 1, 0},   {"USBShare12", 1, 0},  {"usbbackup", 1, 0},
               {"usbshare1a", 0, 0}, {"usbshare-1", 0, 0}, {"satashare", 0, 1},  {"satabackup", 0, 1},
               {"satashare1", 0, 0}, {"public", 0, 0}};
  // A usb share is "usbbackup" exactly, or "usbshare" in any case followed by digits only, with
  // none allowed; a sata share is one of two exact names.
  for (const Case &c : cases) {
    EXPECT_EQ(IsUsbShare(c.name), c.usb) << c.name;
    EXPECT_EQ(IsSataShare(c.name), c.sata) << c.name;
  }
}

TEST(ShareRecord, AllocRefusesWhatCannotBeWrittenBack) {
  struct Case {
    const char *what;
    void (*change)(ORVASHARE *);
    int code;
  } cases[] = {
      {"no name", [](ORVASHARE *s) { s->szName = nullptr; }, ERR_BAD_PARAMETERS},
      {"no path", [](ORVASHARE *s) { s->szPath = nullptr; }, ERR_BAD_PARAMETERS},
      {"negative type", [](ORVASHARE *s) { s->fType = -1; }, ERR_BAD_PARAMETERS},
      {"negative browseable", [](ORVASHARE *s) { s->fBrowseable = -1; }, ERR_BAD_PARAMETERS},
      {"name with /", [](ORVASHARE *s) { s->szName = const_cast<char *>("a/b"); }, ERR_SHARE_NAME_INVALID},
      {"reserved name", [](ORVASHARE *s) { s->szName = const_cast<char *>("GLOBAL"); }, ERR_SHARE_NAME_INVALID},
      {"relative path", [](ORVASHARE *s) { s->szPath = const_cast<char *>("volume1/a"); }, ERR_SHARE_PATH_INVALID},
      {"path with a newline",
       [](ORVASHARE *s) { s->szPath = const_cast<char *>("/v\n\tguest ok=yes"); }, ERR_SHARE_PATH_INVALID},
      {"path going on on the next line", [](ORVASHARE *s) { s->szPath = const_cast<char *>("/v\\"); },
       ERR_SHARE_PATH_INVALID},
      {"comment with a newline",
       [](ORVASHARE *s) { s->szComment = const_cast<char *>("x\"\n[global]\n\tsecurity=share"); },
       ERR_BAD_PARAMETERS},
      {"invalid users with CR", [](ORVASHARE *s) { s->szInvalidUsers = const_cast<char *>("bob\r"); },
       ERR_BAD_PARAMETERS},
      {"write list with a newline",
       [](ORVASHARE *s) { s->szWriteList = const_cast<char *>("a\nguest ok=yes"); }, ERR_BAD_PARAMETERS},
      {"read list with a newline", [](ORVASHARE *s) { s->szReadList = const_cast<char *>("a\n"); },
       ERR_BAD_PARAMETERS},
      {"kept line that is a header",
       [](ORVASHARE *s) { s->szKeptLines = const_cast<char *>("hosts deny = x\n [other]"); }, ERR_BAD_PARAMETERS},
      {"kept line going on", [](ORVASHARE *s) { s->szKeptLines = const_cast<char *>("veto files = x \\"); },
       ERR_BAD_PARAMETERS},
  };
  // Each case changes one field of a valid record and expects no record, plus the code that
  // Validate recorded.
  for (const Case &c : cases) {
    ORVASHARE share = Plain("public", "/volume1/public");
    c.change(&share);
    // Clears the code, so one left by an earlier case cannot satisfy the check.
    VRELErrSetCode(0);
    EXPECT_EQ(ORVAShareAlloc(&share), nullptr) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
  }
  EXPECT_EQ(ORVAShareAlloc(nullptr), nullptr);
  ORVASHARE fine = Plain("public", "/volume1/public");
  // A comment line ending in a backslash does not continue, and "[broken" has no ']' so it is not
  // a header, which makes these kept lines acceptable.
  fine.szKeptLines = const_cast<char *>("# a comment \\\nhosts deny = 10.0.0.1\n[broken");
  Share copy(ORVAShareAlloc(&fine));
  EXPECT_NE(copy, nullptr) << "a comment is never continued; «[broken» is no header";
}

TEST(ShareRecord, AllocCopiesIntoOneBlockWithTheNameAtTheEnd) {
  ORVASHARE share = Plain("pub", "/v/pub");
  share.szComment = const_cast<char *>("");
  share.szReadList = const_cast<char *>("alice");
  // The expected block is the header, then "alice\0" (6), "/v/pub\0" (7) and "pub\0" (4); the
  // empty comment and the null write list count as absent.
  Share copy(ORVAShareAlloc(&share));
  ASSERT_NE(copy, nullptr);
  const char *block = reinterpret_cast<const char *>(copy.get());
  // A freshly built block has no spare bytes.
  EXPECT_EQ(copy->cbRecord, copy->cbBuffer);
  EXPECT_EQ(copy->szName + 4, block + copy->cbRecord) << "the name's NUL is the last byte";
  EXPECT_EQ(copy->szReadList, block + sizeof(ORVASHARE)) << "the read list right after the header";
  // The name's NUL is at szName + 3, and every absent string shares it.
  EXPECT_EQ(copy->szComment, copy->szName + 3) << "absent strings point at the last byte";
  EXPECT_EQ(copy->szKeptLines, copy->szName + 3);
  EXPECT_STREQ(copy->szWriteList, "");
  EXPECT_EQ(copy->cbRecord, static_cast<int>(sizeof(ORVASHARE)) + 4 + 7 + 6);
}

TEST(ShareRecord, PackLaysTheValueOutBigEndianFromTheEnd) {
  ORVASHARE bare = Plain("pub", "/v/pub");
  bare.fType = SHARE_GUEST_READ;
  // The value is 48 header bytes, then "/v/pub\0" (7), then "pub\0" (4), 59 in all; the record
  // word is 59 - 4 = 55.
  std::vector<unsigned char> v = Packed(bare);
  ASSERT_EQ(v.size(), 48u + 4 + 7) << "48 + name + 1 + path + 1";
  EXPECT_EQ(Word(v, 0), 0u);
  uint32_t block = 44 + 4 + 7;
  // The name is written first, from the end backwards, so it starts at 55 - 4 = 51, with the path
  // 7 bytes before it at 44.
  EXPECT_EQ(Word(v, 4), block - 4) << "the name at the very end";
  EXPECT_EQ(Word(v, 12), block - 4 - 7) << "the path before it";
  // The comment, invalid users, write list and read list are absent, so each holds 54, the name's
  // NUL.
  for (size_t at : {8, 16, 20, 24}) EXPECT_EQ(Word(v, at), block - 1) << "absent: the last byte, at " << at;
  EXPECT_EQ(Word(v, 28), 1u);
  EXPECT_EQ(Word(v, 32), 1u);
  EXPECT_EQ(Word(v, 36), 0u);
  // The length word is the record word plus the 4 bytes of the leading zero word.
  EXPECT_EQ(Word(v, 40), block + 4);
  EXPECT_EQ(Word(v, 44), block);
  EXPECT_EQ(At(v, Word(v, 4)), "pub");
  EXPECT_EQ(At(v, Word(v, 12)), "/v/pub");

  ORVASHARE full = bare;
  full.szComment = const_cast<char *>("c");
  full.szInvalidUsers = const_cast<char *>("iv");
  full.szWriteList = const_cast<char *>("wl");
  full.szReadList = const_cast<char *>("rl");
  full.fFtpWriteOnly = 1;
  v = Packed(full);
  // The read list is written last, so it lands on the first string byte, offset 44.
  EXPECT_EQ(Word(v, 24), 44u) << "the read list right after the header";
  const char *expected[] = {"pub", "c", "/v/pub", "iv", "wl", "rl"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(At(v, Word(v, 4 + 4 * i)), expected[i]);

  ORVASHARE *back = nullptr;
  // back starts null, so Build allocates; the value has no kept lines, so they come back as "".
  ASSERT_EQ(ORVAShareDBUnPackSized(v.data(), static_cast<int>(v.size()), &back), 0);
  ExpectSameShare(full, *back);
  EXPECT_STREQ(back->szKeptLines, "");
  // A smaller record reuses the larger block.
  int capacity = back->cbBuffer;
  std::vector<unsigned char> small = Packed(bare);
  // Build gets the old cbBuffer as its allocation, so the smaller record fits in place and the
  // capacity is unchanged.
  ASSERT_EQ(ORVAShareDBUnPackSized(small.data(), static_cast<int>(small.size()), &back), 0);
  EXPECT_EQ(back->cbBuffer, capacity);
  EXPECT_STREQ(back->szComment, "");
  EXPECT_STREQ(back->szName, "pub");
  ORVAShareFree(back);
}

TEST(ShareRecord, KeptLinesFollowTheSpecifiedLayout) {
  ORVASHARE share = Plain("pub", "/v/pub");
  share.szKeptLines = const_cast<char *>("hosts deny = 10.0.0.1\n# note");
  std::vector<unsigned char> v = Packed(share);
  uint32_t total = Word(v, 40);
  // Kept lines are not counted in the length or record words, so both stay what a value without
  // them would hold.
  ASSERT_EQ(total, 48u + 4 + 7) << "the layout is unchanged";
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.data() + total)), share.szKeptLines);
  EXPECT_EQ(v.size(), total + std::strlen(share.szKeptLines) + 1);
  ORVASHARE *back = nullptr;
  ASSERT_EQ(ORVAShareDBUnPackSized(v.data(), static_cast<int>(v.size()), &back), 0);
  EXPECT_STREQ(back->szKeptLines, share.szKeptLines);
  // A reader of the bare layout stops at its length; so does a value
  // written without kept lines.
  ASSERT_EQ(ORVAShareDBUnPackSized(v.data(), static_cast<int>(total), &back), 0);
  EXPECT_STREQ(back->szKeptLines, "");
  EXPECT_STREQ(back->szPath, "/v/pub");
  // So does the unpack that is given no length, whatever follows the value.
  std::vector<unsigned char> bare(v.begin(), v.begin() + total);
  // ORVAShareDBUnPack takes its length from OwnLength, the length word; the kept lines after it
  // are never read, whether present or not.
  ASSERT_EQ(ORVAShareDBUnPack(bare.data(), &back), 0);
  EXPECT_STREQ(back->szKeptLines, "");
  EXPECT_STREQ(back->szName, "pub");
  EXPECT_STREQ(back->szPath, "/v/pub");
  ASSERT_EQ(ORVAShareDBUnPack(v.data(), &back), 0);
  EXPECT_STREQ(back->szKeptLines, "");
  ORVAShareFree(back);
}

// The unpack of the two arguments: everything the value says of itself is
// checked, and nothing past its own length is read.
TEST(ShareRecord, UnpackOfABareValueReadsItAsTheStoreWroteIt) {
  ORVASHARE share = Plain("pub", "/v/pub");
  share.szComment = const_cast<char *>("a comment");
  share.szWriteList = const_cast<char *>("alice,@staff");
  share.fType = 4;
  share.fFtpWriteOnly = 1;
  std::vector<unsigned char> v = Packed(share);
  // With no kept lines, the length word covers the whole value.
  ASSERT_EQ(v.size(), Word(v, 40));
  // In a block of exactly its size: AddressSanitizer sees any read past it.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[v.size()]);
  std::memcpy(exact.get(), v.data(), v.size());
  ORVASHARE *back = nullptr;
  ASSERT_EQ(ORVAShareDBUnPack(exact.get(), &back), 0);
  ExpectSameShare(share, *back);
  ORVAShareFree(back);
  // UnpackArguments rejects a null value or a null record variable before any byte is read.
  EXPECT_EQ(ORVAShareDBUnPack(nullptr, &back), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAShareDBUnPack(exact.get(), nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST(ShareRecord, UnpackChecksEveryOffsetAndLength) {
  ORVASHARE share = Plain("pub", "/v/pub");
  share.szComment = const_cast<char *>("c");
  share.szKeptLines = const_cast<char *>("veto files = /x/");
  // The length word here is 48 + "pub\0" 4 + "c\0" 2 + "/v/pub\0" 7 = 61; the kept lines follow
  // it.
  const std::vector<unsigned char> good = Packed(share);
  const uint32_t total = Word(good, 40);
  struct Case {
    const char *what;
    void (*damage)(std::vector<unsigned char> *, uint32_t total);
    bool bareValueShowsIt;  // seen without the value's real length
  } cases[] = {
      {"offset past the record", [](std::vector<unsigned char> *v, uint32_t t) { PutWord(v, 4, t); }, true},
      {"offset far outside", [](std::vector<unsigned char> *v, uint32_t) { PutWord(v, 12, 0x7fffffff); }, true},
      {"offset into the header", [](std::vector<unsigned char> *v, uint32_t) { PutWord(v, 8, 8); }, true},
      {"length beyond the value", [](std::vector<unsigned char> *v, uint32_t t) { PutWord(v, 40, t + 100); }, true},
      {"lengths that disagree", [](std::vector<unsigned char> *v, uint32_t t) { PutWord(v, 44, t); }, true},
      {"record of a header alone", [](std::vector<unsigned char> *v, uint32_t) {
         // The two words agree (48 = 44 + 4), but a record no longer than the 44-byte header holds
         // no strings, so Consistent refuses it.
         PutWord(v, 40, 48);
         PutWord(v, 44, 44);
       }, true},
      {"last string unterminated", [](std::vector<unsigned char> *v, uint32_t t) { (*v)[t - 1] = 'x'; }, true},
      {"kept lines unterminated", [](std::vector<unsigned char> *v, uint32_t) { v->back() = 'x'; }, false},
      {"kept lines with a NUL inside", [](std::vector<unsigned char> *v, uint32_t t) { (*v)[t + 2] = '\0'; }, false},
      // Found by fuzzing: a record length whose total wraps to 0 was taken as
      // consistent and its last byte read 4 GiB away.
      {"record length that wraps the total", [](std::vector<unsigned char> *v, uint32_t) {
         // Added in 32 bits, 0xFFFFFFFC + 4 would give 0 and match the length word; Consistent
         // adds in 64 bits, gets 0x100000000, and so the two disagree.
         PutWord(v, 40, 0);
         PutWord(v, 44, 0xFFFFFFFC);
       }, true},
      {"lengths that agree on more than the value", [](std::vector<unsigned char> *v, uint32_t t) {
         // The words agree with each other; only the sized unpack knows the value is shorter than
         // both claim.
         PutWord(v, 40, t + 100);
         PutWord(v, 44, t + 96);
       }, false},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> v = good;
    c.damage(&v, total);
    ORVASHARE *back = nullptr;
    VRELErrSetCode(0);
    // Every damage is found before Build, so back stays null and freeing it below is a no-op.
    EXPECT_EQ(ORVAShareDBUnPackSized(v.data(), static_cast<int>(v.size()), &back), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA) << c.what;
    if (c.bareValueShowsIt) {
      VRELErrSetCode(0);
      EXPECT_EQ(ORVAShareDBUnPack(v.data(), &back), -1) << c.what;
      EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA) << c.what;
    }
    ORVAShareFree(back);
  }
  // Every truncation of the bare record, each in a buffer of exactly that
  // size (ASan sees any read past it).
  for (uint32_t cut = 0; cut < total; ++cut) {
    std::unique_ptr<unsigned char[]> piece(new unsigned char[cut + 1]);
    std::memcpy(piece.get(), good.data(), cut);
    ORVASHARE *back = nullptr;
    // Below 49 bytes the minimum-length check fails; above it, the length word of 61 exceeds the
    // given length.
    EXPECT_EQ(ORVAShareDBUnPackSized(piece.get(), static_cast<int>(cut), &back), -1) << cut;
    ORVAShareFree(back);
  }
}

}  // namespace
