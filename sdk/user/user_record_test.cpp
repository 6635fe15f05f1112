// The user record block, the name rule, the passwd and shadow views, and
// the MD5-crypt wrapper.
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "orva/err.h"
#include "orva/user.h"
#include "support/account_root.h"

namespace {

// Deleter for records and buffers that the tests release with std::free, since a record is one
// block with its strings stored inside it.
struct Freed {
  void operator()(void *p) const { std::free(p); }
};

// Null home directory and mail read as empty strings. A second call through the same pointer
// reuses the block and grows it. A name with a backslash makes a domain record.
TEST(UserRecord, AllocCopiesStringsIntoOneBlockAndAbsentOnesReadEmpty) {
  ORVAUSER *user = nullptr;
  ASSERT_EQ(ORVAUserAlloc(&user, "Bob", "pw", 1030, 100, "desc", nullptr, "/bin/sh", 19000, nullptr), 0);
  std::unique_ptr<ORVAUSER, Freed> owned(user);
  EXPECT_STREQ(user->szName, "Bob");
  EXPECT_STREQ(user->szPasswd, "pw");
  EXPECT_STREQ(user->szDesc, "desc");
  EXPECT_STREQ(user->szHomeDir, "");
  EXPECT_STREQ(user->szShell, "/bin/sh");
  EXPECT_STREQ(user->szMail, "");
  EXPECT_EQ(user->uid, 1030);
  EXPECT_EQ(user->gid, 100);
  EXPECT_EQ(user->expire, 19000);
  EXPECT_EQ(user->type, ORVA_USER_LOCAL);
  // Every string lies inside the block.
  auto begin = reinterpret_cast<const char *>(user);
  // Each string pointer must fall in [begin, begin + cbAlloc), which proves that no string was
  // allocated on its own.
  for (const char *s : {user->szName, user->szPasswd, user->szDesc, user->szHomeDir, user->szShell, user->szMail}) {
    EXPECT_GE(s, begin);
    EXPECT_LT(s, begin + user->cbAlloc);
  }

  // Reused and grown; a domain name makes a domain record.
  std::string longDesc(5000, 'd');
  // uid, gid and expire of -1 and an empty home and shell are stored as given; only the 5000-byte
  // description forces the block to grow.
  ASSERT_EQ(ORVAUserAlloc(&user, "DOM\\alice", nullptr, -1, -1, longDesc.c_str(), "", "", -1, "a@b"), 0);
  // The call may have moved the block, so the stale pointer is dropped without freeing before the
  // new one is adopted.
  owned.release();
  owned.reset(user);
  EXPECT_EQ(user->type, ORVA_USER_DOMAIN);
  EXPECT_EQ(std::string(user->szDesc), longDesc);
  EXPECT_STREQ(user->szPasswd, "");
  EXPECT_STREQ(user->szMail, "a@b");
  // The block holds at least the header plus the 5000 description bytes.
  EXPECT_GE(user->cbAlloc, static_cast<int>(sizeof(ORVAUSER) + longDesc.size()));
}

TEST(UserRecord, AllocRefusesMissingNamesAndStringsInsideTheBlock) {
  ORVAUSER *user = nullptr;
  // A null output pointer, an empty name and a null name each give -1; the first sets
  // ERR_BAD_PARAMETERS.
  EXPECT_EQ(ORVAUserAlloc(nullptr, "a", nullptr, 1, 1, nullptr, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAUserAlloc(&user, "", nullptr, 1, 1, nullptr, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(ORVAUserAlloc(&user, nullptr, nullptr, 1, 1, nullptr, nullptr, nullptr, 0, nullptr), -1);
  ASSERT_EQ(ORVAUserAlloc(&user, "bob", "pw", 1, 1, "d", "h", "s", 0, "m"), 0);
  std::unique_ptr<ORVAUSER, Freed> owned(user);
  // Growing the block would move the name it is asked to copy.
  EXPECT_EQ(ORVAUserAlloc(&user, user->szName, std::string(9000, 'p').c_str(), 1, 1, nullptr, nullptr, nullptr, 0,
                          nullptr),
            -1);
  // The refusal sets ERR_BAD_PARAMETERS and leaves the existing record untouched, so its name
  // still reads "bob".
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_STREQ(user->szName, "bob");
}

TEST(UserRecord, NameRule) {
  struct Row {
    std::string name;
    int valid;
  } rows[] = {
      {"bob", 1},
      {"Bob.Smith-2_x y", 1},
      {std::string(64, 'a'), 1},
      {std::string(65, 'a'), 0},
      {"\xC3\xA9", 1},                                          // é
      {std::string(63, 'a') + "\xC3\xA9", 1},                  // 64 characters, 65 bytes
      {"\xE5\xB1\xB1\xE7\x94\xB0", 1},                          // non-Latin script
      {"", 0},
      {"-bob", 0},
      {" bob", 0},
      {"bob ", 0},
      {"a/b", 0},
      {"a:b", 0},
      {"a\nb", 0},
      {"DOM\\bob", 0},
      {"a\tb", 0},
      {"a,b", 0},
      {"\xC3", 0},  // not UTF-8
  };
  // The name is printed in brackets so that a leading or trailing blank in a failing row is
  // visible.
  for (const Row &row : rows) EXPECT_EQ(UserNameIsValid(row.name.c_str()), row.valid) << "[" << row.name << "]";
  EXPECT_EQ(UserNameIsValid(nullptr), 0);
  // 63 ASCII letters plus two two-byte characters make 65 characters in 67 bytes, which is
  // refused. The row of 64 characters in 65 bytes passes, so the limit counts characters, not
  // bytes.
  std::string sixtyFive = std::string(63, 'a') + "\xC3\xA9\xC3\xA9";
  EXPECT_EQ(UserNameIsValid(sixtyFive.c_str()), 0);
}

TEST(UserRecord, PackAndUnpackPasswdLines) {
  ORVAUSER *user = nullptr;
  ASSERT_EQ(ORVAUserAlloc(&user, "bob", nullptr, 1030, 100, "a;,b", "/home/bob", "/bin/sh", 0, nullptr), 0);
  std::unique_ptr<ORVAUSER, Freed> owned(user);
  char *buf = nullptr;
  int size = 0;
  // The result counts the terminating NUL: the 37-character line plus 1 gives 38. A null password
  // packs as "x".
  ASSERT_EQ(ORVAUserDBPack(user, &buf, &size), 38);
  EXPECT_STREQ(buf, "bob:x:1030:100:a;,b:/home/bob:/bin/sh");
  std::free(buf);

  // A line needs exactly seven fields (six colons), and the name must be non-empty. A non-numeric
  // uid reads 0, and "7x" reads 7 because digits are taken up to the first non-digit.
  struct Row {
    const char *line;
    bool ok;
    const char *name, *gecos, *shell;
    uid_t uid;
    gid_t gid;
  } rows[] = {
      {"bob:x:1030:100:a;,b:/home/bob:/bin/sh", true, "bob", "a;,b", "/bin/sh", 1030, 100},
      {"DOM\\x:x:-1:-1:::", true, "DOM\\x", "", "", static_cast<uid_t>(-1), static_cast<gid_t>(-1)},
      {"a:x:word:7x:::", true, "a", "", "", 0, 7},
      {"a:x:1:2:::", true, "a", "", "", 1, 2},
      {"a:x:1:2::", false, "", "", "", 0, 0},
      {"a:x:1:2:::x:", false, "", "", "", 0, 0},
      {":x:1:2:::", false, "", "", "", 0, 0},
      {"", false, "", "", "", 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    struct passwd *pw = nullptr;
    int pwSize = 0;
    int result = ORVAUserDBUnpack(row.line, &pw, &pwSize);
    // Every rejected line returns -1 and sets ERR_USER_RECORD_INVALID.
    if (!row.ok) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(VRELErrGet(), ERR_USER_RECORD_INVALID);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_STREQ(pw->pw_name, row.name);
      EXPECT_STREQ(pw->pw_passwd, "x");
      EXPECT_STREQ(pw->pw_gecos, row.gecos);
      EXPECT_STREQ(pw->pw_shell, row.shell);
      EXPECT_EQ(pw->pw_uid, row.uid);
      EXPECT_EQ(pw->pw_gid, row.gid);
    }
    // Freed on both paths; on failure pw may still be null, which std::free accepts.
    std::free(pw);
  }
}

TEST(UserRecord, UnpackShadowLines) {
  struct spwd *sp = nullptr;
  int size = 0;
  // A shadow line has nine fields (eight colons). Empty inactive and flag fields read 0.
  ASSERT_EQ(ORVAUserDBShadowUnpack("bob:$1$ab$xyz:19000:0:99999:7::19999:", &sp, &size), 0);
  std::unique_ptr<struct spwd, Freed> owned(sp);
  EXPECT_STREQ(sp->sp_namp, "bob");
  EXPECT_STREQ(sp->sp_pwdp, "$1$ab$xyz");
  EXPECT_EQ(sp->sp_lstchg, 19000);
  EXPECT_EQ(sp->sp_min, 0);
  EXPECT_EQ(sp->sp_max, 99999);
  EXPECT_EQ(sp->sp_warn, 7);
  EXPECT_EQ(sp->sp_inact, 0);
  EXPECT_EQ(sp->sp_expire, 19999);
  EXPECT_EQ(sp->sp_flag, 0u);
  // The buffer is reused for the next line.
  ASSERT_EQ(ORVAUserDBShadowUnpack("a:!:1::::::", &sp, &size), 0);
  owned.release();
  owned.reset(sp);
  EXPECT_STREQ(sp->sp_pwdp, "!");
  // The bad lines are eight fields, ten fields and an empty name, in that order.
  for (const char *bad : {"a:b:1:0:99999:7::", "a:b:1:0:99999:7::::", ":b:1:0:99999:7:::"}) {
    EXPECT_EQ(ORVAUserDBShadowUnpack(bad, &sp, &size), -1) << bad;
    EXPECT_EQ(VRELErrGet(), ERR_USER_RECORD_INVALID);
  }
}

// "$1$" may start anywhere in the text, and at least 13 characters must follow from its start.
// "$1$" plus 10 characters passes; "$1$" plus 9 fails.
TEST(UserCrypt, RecognisesMd5Hashes) {
  struct Row {
    const char *text;
    int md5;
  } rows[] = {
      {"$1$abcdefgh$IQtUouv7y7Q9dRWkQEPCc.", 1},
      {"$1$ab$b2XAKzcGJvTR.javvk3280", 1},
      {"x$1$abcdefghij", 1},    // 13 characters from "$1$" on
      {"$1$abcdefghi", 0},      // 12
      {"$1$", 0},
      {"!", 0},
      {"ab01234567890", 0},     // a DES hash
      {"", 0},
  };
  for (const Row &row : rows) EXPECT_EQ(ORVAUserIsPasswdMD5Encrypt(row.text), row.md5) << row.text;
  // Null is not an MD5 hash and also sets ERR_BAD_PARAMETERS.
  EXPECT_EQ(ORVAUserIsPasswdMD5Encrypt(nullptr), 0);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// libcrypt checks each hash: crypt() of the password with the hash as salt
// gives the hash again.
TEST(UserCrypt, HashesThroughLibcryptWithRandomOrGivenSalts) {
  std::set<std::string> salts;
  for (int i = 0; i < 20; ++i) {
    // An empty salt asks for a fresh one: eight characters from the crypt alphabet, read back here
    // between "$1$" and the next '$'.
    std::string hash = SzSDKIWrapMD5Encrypt("secret", "");
    ASSERT_EQ(hash.rfind("$1$", 0), 0u) << hash;
    std::string salt = hash.substr(3, hash.find('$', 3) - 3);
    EXPECT_EQ(salt.size(), 8u) << hash;
    EXPECT_EQ(salt.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./"),
              std::string::npos);
    salts.insert(salt);
    EXPECT_STREQ(crypt("secret", hash.c_str()), hash.c_str());
  }
  // Random, not clock-made: twenty hashes in the same second differ.
  EXPECT_EQ(salts.size(), 20u);

  std::string old = SzSDKIWrapMD5Encrypt("old", "");
  // Given an existing hash as the salt, its salt is reused, so the first 12 characters match while
  // the digest changes.
  std::string changed = SzSDKIWrapMD5Encrypt("new", old.c_str());
  EXPECT_EQ(changed.substr(0, 12), old.substr(0, 12));  // "$1$" + the same salt + "$"
  EXPECT_NE(changed, old);
  // A bare salt "ab" is hashed as though it were written "$1$ab".
  EXPECT_STREQ(SzSDKIWrapMD5Encrypt("pw", "ab"), crypt("pw", "$1$ab"));
  EXPECT_EQ(SzSDKIWrapMD5Encrypt(nullptr, ""), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  // A salt libcrypt refuses is a failure, not a "*0" hash.
  EXPECT_EQ(SzSDKIWrapMD5Encrypt("pw", "a:b"), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
}

TEST(UserGuest, SupportIsOnUnlessTheFactoryFileSaysNo) {
  struct Row {
    const char *factory;
    int supported;
  } rows[] = {{"", 1}, {"guestsupport=yes\n", 1}, {"guestsupport=\"no\"\n", 0}, {"guestsupport=No\n", 1}};
  for (const Row &row : rows) {
    orva::test::AccountRoot root;  // a new root is read afresh
    root.Put("/etc.defaults/orvainfo.conf", row.factory);
    EXPECT_EQ(UserGuestSupported(), row.supported) << row.factory;
  }
}

}  // namespace
