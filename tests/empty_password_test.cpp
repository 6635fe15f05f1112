// No account opens with the empty password, whichever way it is set: the
// user database's own set, the user operations' set and password change, a
// batch, hashes stored as given, and the FTP system accounts the update
// adds. Each leaves a shadow hash that crypt(3) of "" never gives back and
// an SMB line without hashes, marked disabled (or no SMB line at all).
#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp_accounts.h"
#include "orva/err.h"
#include "orva/lock.h"
#include "orva/user.h"
#include "orva/user_ops.h"
#include "support/account_appliance.h"

namespace {

using orva::test::AccountAppliance;
using orva::test::MakeUser;
using orva::test::User;

constexpr const char *kNoHash = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
// The standards' LM and NT hashes of the empty password.
constexpr const char *kEmptyLm = "AAD3B435B51404EEAAD3B435B51404EE";
constexpr const char *kEmptyNt = "31d6cfe0d16ae931b73c59d7e0c089c0";

// The fields of the line of text that begins with name and ":", or nothing.
std::optional<std::vector<std::string>> LineOf(const std::string &text, const std::string &name) {
  std::string lines = "\n" + text;
  size_t at = lines.find("\n" + name + ":");
  if (at == std::string::npos) return std::nullopt;
  std::string line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    size_t colon = line.find(':', from);
    fields.push_back(line.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return fields;
}

bool OpensWithEmptyPassword(const std::string &hash) {
  auto data = std::make_unique<crypt_data>();
  const char *again = crypt_r("", hash.c_str(), data.get());
  return hash.empty() || (again != nullptr && hash == again);
}

// A user record whose password is exactly password (NULL included; the
// record builder reads a NULL string as empty).
User WithPassword(User user, const char *password) {
  if (password == nullptr) user->szPasswd = nullptr;
  return user;
}

// A record the store takes as it is (uid and gid given).
User Record(const char *name, const char *password, int uid) {
  ORVAUSER *user = nullptr;
  EXPECT_EQ(ORVAUserAlloc(&user, name, password, uid, 100, "", "/nonexist", "/bin/sh", 0, ""), 0);
  return WithPassword(User(user), password);
}

// user written through the store itself (old key or none), then dumped.
int StoreSet(const char *oldKey, ORVAUSER *user) {
  if (VRELFileLock(FILE_LOCK_PW | LOCK_EX | LOCK_NB, 5) != 0) return -1;
  ORVAUSERDB *db = ORVAUserDBOpen();
  int result = -1;
  if (db != nullptr) {
    result = ORVAUserDBSet(db, oldKey, oldKey != nullptr ? static_cast<int>(std::strlen(oldKey)) : 0, user);
    if (result == 0) result = ORVAUserDBDump(db);
  }
  ORVAUserDBClose(db);
  if (VRELFileUnlock(FILE_LOCK_PW) != 0) result = -1;
  return result;
}

int SetHashes(const char *name, const char *hash, const char *lm, const char *nt) {
  User user = MakeUser(name, "");
  ORVAUSER *users[] = {user.get()};
  return ORVAUserSetPasswd(users, &hash, &lm, &nt, 1);
}

using Appliance = const AccountAppliance &;

struct Row {
  const char *way;
  const char *user;  // the account checked
  std::function<int(Appliance)> set;
  bool smbLineMayLack = false;  // accounts the SMB files never had
};

TEST(EmptyPassword, NoWayOfSettingOneOpensAnAccount) {
  const std::string emptyMd5 = crypt("", "$1$abcdefgh$");
  const Row rows[] = {
      {"store, new user, NULL", "carol",
       [](Appliance) { return StoreSet(nullptr, Record("carol", nullptr, 1100).get()); }},
      {"store, new user, empty", "carol", [](Appliance) { return StoreSet(nullptr, Record("carol", "", 1100).get()); }},
      {"store, password changed to NULL", "alice",
       [](Appliance) { return StoreSet("ALICE", Record("alice", nullptr, 1101).get()); }},
      {"store, password changed to empty", "alice",
       [](Appliance) { return StoreSet("ALICE", Record("alice", "", 1101).get()); }},
      {"user set, new user, NULL", "carol",
       [](Appliance) { return ORVAUserSet(nullptr, WithPassword(MakeUser("carol", nullptr), nullptr).get()); }},
      {"user set, new user, empty", "carol",
       [](Appliance) { return ORVAUserSet(nullptr, MakeUser("carol", "").get()); }},
      {"user set, password changed to NULL", "alice",
       [](Appliance) { return ORVAUserSet("alice", WithPassword(MakeUser("alice", nullptr), nullptr).get()); }},
      {"user set, password changed to empty", "alice",
       [](Appliance) { return ORVAUserSet("alice", MakeUser("alice", "").get()); }},
      {"batch, new user with the empty password beside a change", "carol",
       [](Appliance) {
         User carol = MakeUser("carol", ""), alice = MakeUser("alice", "secret2");
         const char *olds[] = {nullptr, "alice"};
         ORVAUSER *users[] = {carol.get(), alice.get()};
         return ORVAUserSetMulti(olds, users, 2);
       }},
      {"batch, renamed with the empty password", "dora",
       [](Appliance) {
         User dora = MakeUser("dora", "");
         const char *olds[] = {"alice"};
         ORVAUSER *users[] = {dora.get()};
         return ORVAUserSetMulti(olds, users, 1);
       }},
      {"hashes given, all empty", "alice", [](Appliance) { return SetHashes("alice", "", "", ""); }},
      {"hashes given, those of the empty password", "alice",
       [&emptyMd5](Appliance) { return SetHashes("alice", emptyMd5.c_str(), kEmptyLm, kEmptyNt); }},
      {"FTP system accounts added: ftp", "ftp", [](Appliance) { return updt::AddFtpUserGroup(); }, true},
      {"FTP system accounts added: anonymous", "anonymous", [](Appliance) { return updt::AddFtpUserGroup(); }, true},
      {"FTP system account written back", "ftp",
       [](Appliance box) {
         if (updt::AddFtpUserGroup() != 0) return -1;
         // The store notices the added lines by the files' times, in whole
         // seconds: as if they were added in another second.
         for (const char *file : {"/etc/passwd", "/etc/shadow"}) box.Touch(file, time(nullptr) + 5);
         ORVAUSER *ftp = nullptr;
         int got = ORVAUserGet("ftp", &ftp);
         User held(ftp);
         return got != 0 ? -1 : ORVAUserSet("ftp", held.get());
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.way);
    AccountAppliance box;
    ASSERT_EQ(ORVAUserSet(nullptr, MakeUser("alice", "secret1", 1101).get()), 0) << box.Messages();
    ASSERT_EQ(row.set(box), 0) << box.Messages();

    auto shadow = LineOf(box.Get("/etc/shadow"), row.user);
    ASSERT_TRUE(shadow.has_value() && shadow->size() == 9) << box.Get("/etc/shadow");
    const std::string &hash = (*shadow)[1];
    EXPECT_TRUE(hash == "!" || hash == "*") << hash;
    EXPECT_FALSE(OpensWithEmptyPassword(hash)) << hash;

    auto smb = LineOf(box.Get("/usr/orva/etc/private/smbpasswd"), row.user);
    if (!smb && row.smbLineMayLack) continue;
    ASSERT_TRUE(smb.has_value() && smb->size() == 7) << box.Get("/usr/orva/etc/private/smbpasswd");
    EXPECT_EQ((*smb)[2], kNoHash);
    EXPECT_EQ((*smb)[3], kNoHash);
    EXPECT_EQ((*smb)[4], "[DU         ]") << "no SMB login either";
  }
}

// The SMB hash of "" given beside a real password is no way in either: it
// is stored as none, the other kept; a line that has hashes again loses
// the "D" that only their lack had set.
TEST(EmptyPassword, AnSmbHashOfTheEmptyPasswordIsStoredAsNone) {
  AccountAppliance box;
  ASSERT_EQ(ORVAUserSet(nullptr, WithPassword(MakeUser("alice", nullptr, 1101), nullptr).get()), 0) << box.Messages();
  auto smb = LineOf(box.Get("/usr/orva/etc/private/smbpasswd"), "alice");
  ASSERT_TRUE(smb.has_value());
  EXPECT_EQ((*smb)[4], "[DU         ]");

  const std::string real = crypt("secret2", "$1$abcdefgh$");
  const char *lm = "0182BD0BD4444BF836077A718CCDF409";
  ASSERT_EQ(SetHashes("alice", real.c_str(), lm, kEmptyNt), 0) << box.Messages();
  smb = LineOf(box.Get("/usr/orva/etc/private/smbpasswd"), "alice");
  ASSERT_TRUE(smb.has_value());
  EXPECT_EQ((*smb)[2], lm);
  EXPECT_EQ((*smb)[3], kNoHash);
  EXPECT_EQ((*smb)[4], "[U          ]");
  auto shadow = LineOf(box.Get("/etc/shadow"), "alice");
  ASSERT_TRUE(shadow.has_value());
  EXPECT_EQ((*shadow)[1], real);

  // A "D" set by hand on an account with hashes is the administrator's.
  std::string file = box.Get("/usr/orva/etc/private/smbpasswd");
  size_t flags = file.find("[U          ]", file.find("alice:"));
  file.replace(flags, 13, "[DU         ]");
  box.Put("/usr/orva/etc/private/smbpasswd", file);
  box.Touch("/usr/orva/etc/private/smbpasswd", time(nullptr) + 5);
  ASSERT_EQ(SetHashes("alice", real.c_str(), lm, "8846F7EAEE8FB117AD06BDD830B7586C"), 0) << box.Messages();
  smb = LineOf(box.Get("/usr/orva/etc/private/smbpasswd"), "alice");
  ASSERT_TRUE(smb.has_value());
  EXPECT_EQ((*smb)[4], "[DU         ]");
}

}  // namespace
