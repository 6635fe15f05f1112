// The user store: reading, writing, deleting and finding users.
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/user.h"
#include "support/account_root.h"

namespace {

using orva::test::IdValues;
using orva::test::StoreValue;

// Bob and carol share uid 1030, only Bob has a mail address and an expiry (20000), guest is
// locked, and Bob's description holds a colon in escaped form.
constexpr const char *kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/csh\n"
    "Bob:x:1030:100:Bob;, the builder:/var/services/homes/Bob:/bin/sh\n"
    "carol:x:1030:100::/nonexist:/bin/csh\n";
constexpr const char *kShadow =
    "root:$1$rootsalt$Xw5Hgs6b6nS0Yb0F1W3l21:18000:0:99999:7:::\n"
    "admin:$1$adminslt$Q2o0b9f1o8n0K4cS5m0pY.:18000:0:99999:7:::\n"
    "guest:!:18000:0:99999:7:::\n"
    "Bob:$1$bobsalt1$JvDqLzLUs9qN2B5m4Vz6E/:18000:0:99999:7::20000:\n"
    "carol:$1$carolslt$0r8tn0Yb8xD3QwJ8vYq1a0:18000:0:99999:7:::\n";
// The first line is a comment; only Bob's line holds an address.
constexpr const char *kMail = "# record user email\nBob=\"bob@example.com\"\n";
// Each line has seven colon-separated fields, as ReadOld requires; the repeated digits show
// whether a write kept the old LM and NT fields.
constexpr const char *kSmb =
    "root:0:11111111111111111111111111111111:22222222222222222222222222222222:[U          ]:LCT-5F5E1000:\n"
    "admin:1024:33333333333333333333333333333333:44444444444444444444444444444444:[U          ]:LCT-5F5E1000:\n"
    "guest:1025:NO PASSWORDXXXXXXXXXXXXXXXXXXXXX:NO PASSWORDXXXXXXXXXXXXXXXXXXXXX:[U          ]:LCT-5F5E1000:\n"
    "Bob:1030:55555555555555555555555555555555:66666666666666666666666666666666:[U          ]:LCT-5F5E1000:\n"
    "carol:1030:77777777777777777777777777777777:88888888888888888888888888888888:[U          ]:LCT-5F5E1000:\n";

// Expected LM and NT hex for the password "password" the tests set, matched against the SMB line
// after a write.
constexpr const char *kLmOfPassword = "E5991052A854EFB93B16FA52F622F879";
constexpr const char *kNtOfPassword = "88710D362516B0F75D6E48043025A8D9";

// Deleters that release store handles and records even when an assertion ends a test early.
struct DbClose {
  void operator()(ORVAUSERDB *db) const { ORVAUserDBClose(db); }
};
using Db = std::unique_ptr<ORVAUSERDB, DbClose>;
struct UserFree {
  void operator()(ORVAUSER *user) const { ORVAUserFree(user); }
};
using User = std::unique_ptr<ORVAUSER, UserFree>;

// Builds a user with gid 100, home /home/x and shell /bin/sh; the default expiry of 0 stays out of
// the shadow line.
User Make(const char *name, const char *password, int uid, const char *desc = "", const char *mail = "",
          int expire = 0) {
  ORVAUSER *user = nullptr;
  EXPECT_EQ(ORVAUserAlloc(&user, name, password, uid, 100, desc, "/home/x", "/bin/sh", expire, mail), 0);
  return User(user);
}

::testing::AssertionResult Begins(const std::string &text, const std::string &prefix) {
  // rfind from position 0 can only match at the start; a failure shows both strings.
  if (text.rfind(prefix, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "[" << text << "] does not begin with [" << prefix << "]";
}

// The same day count as the shadow last-change field, so the two can be compared.
long Today() { return static_cast<long>(std::time(nullptr) / 86400); }

class UserDb : public ::testing::Test {
 protected:
  // Writes the flat files under the test root, then opens the store; a failure prints the messages
  // the root collected.
  void SetUp() override {
    root_.PutUsers(kPasswd, kShadow, kMail, kSmb);
    db_.reset(ORVAUserDBOpen());
    ASSERT_NE(db_, nullptr) << root_.Messages();
  }

  // Returns nullptr on failure and leaves the error code for the test to check.
  User Read(const char *key) {
    ORVAUSER *user = nullptr;
    if (ORVAUserDBGet(db_.get(), key, &user) != 0) return nullptr;
    return User(user);
  }
  // The old key length comes from strlen, without the terminator; a null old key means an add.
  int Set(const char *oldKey, ORVAUSER *user) {
    return ORVAUserDBSet(db_.get(), oldKey, oldKey != nullptr ? static_cast<int>(std::strlen(oldKey)) : 0, user);
  }
  // "(none)" stands for a missing value, so missing records compare as plain strings.
  std::string Shadow(const std::string &key) { return StoreValue(db_->pPWDShadow, key).value_or("(none)"); }
  std::string Smb(const std::string &key) { return StoreValue(db_->pPWDSMB, key).value_or("(none)"); }
  // Everything stored under a key, for before/after comparisons.
  std::vector<std::string> All(const std::string &key) {
    std::vector<std::string> values;
    // Order of the values: name, shadow, SMB, mail.
    for (ORVABDb *table : {db_->pPWDName, db_->pPWDShadow, db_->pPWDSMB, db_->pPWDMail}) {
      values.push_back(StoreValue(table, key).value_or("(none)"));
    }
    return values;
  }

  orva::test::AccountRoot root_;
  Db db_;
};

// Keys are upper case while the record keeps the name's case, and the description comes back
// decoded.
TEST_F(UserDb, OpenBuildsTheStoreFromTheFlatFiles) {
  User bob = Read("BOB");
  ASSERT_NE(bob, nullptr);
  EXPECT_STREQ(bob->szName, "Bob");
  EXPECT_STREQ(bob->szPasswd, "$1$bobsalt1$JvDqLzLUs9qN2B5m4Vz6E/");
  EXPECT_EQ(bob->uid, 1030);
  EXPECT_EQ(bob->gid, 100);
  EXPECT_STREQ(bob->szDesc, "Bob: the builder");
  EXPECT_STREQ(bob->szHomeDir, "/var/services/homes/Bob");
  EXPECT_STREQ(bob->szShell, "/bin/sh");
  EXPECT_EQ(bob->expire, 20000);
  EXPECT_STREQ(bob->szMail, "bob@example.com");
  User carol = Read("CAROL");
  ASSERT_NE(carol, nullptr);
  EXPECT_STREQ(carol->szMail, "");
  EXPECT_EQ(Read("Bob"), nullptr);  // keys are upper case
  EXPECT_EQ(VRELErrGet(), ERR_USER_NOT_FOUND);

  char name[16];
  EXPECT_EQ(ORVAUserDBCheckExists(db_.get(), "BOB", 3, name, sizeof name), 1);
  EXPECT_STREQ(name, "Bob");
  // A 3-byte buffer cannot hold "Bob" and its terminator, and the call returns 0.
  EXPECT_EQ(ORVAUserDBCheckExists(db_.get(), "BOB", 3, name, 3), 0);
  EXPECT_EQ(ORVAUserDBCheckExists(db_.get(), "GHOST", 5, nullptr, 0), 0);
  EXPECT_EQ(VRELErrGet(), ERR_USER_NOT_FOUND);
  // One uid entry lists every key using that uid, here both users of 1030.
  EXPECT_EQ(IdValues(db_->pPWDUID, 1030), (std::vector<std::string>{"BOB", "CAROL"}));
  // The shadow store file is readable and writable by its owner only.
  EXPECT_EQ(orva::test::AccountRoot::Mode(root_.At("/tmp/.db.user.shadow")), 0600u);
}

TEST_F(UserDb, NewUserIsWrittenToEveryTable) {
  // The description holds both a colon and a semicolon, to check escaping both ways.
  User dave = Make("Dave", "password", 1031, "a:b;c", "dave@example.com", 19000);
  ASSERT_EQ(Set(nullptr, dave.get()), 0) << root_.Messages();
  // ":" is stored as ";," and ";" as ";;", so the passwd line keeps its field count.
  EXPECT_EQ(StoreValue(db_->pPWDName, "DAVE"), "Dave:x:1031:100:a;,b;;c:/home/x:/bin/sh");
  EXPECT_EQ(IdValues(db_->pPWDUID, 1031), std::vector<std::string>{"DAVE"});
  EXPECT_EQ(StoreValue(db_->pPWDMail, "DAVE"), "Dave=\"dave@example.com\"");
  std::string shadow = Shadow("DAVE");
  std::smatch match;
  // MD5-crypt form: "$1$", an 8-character salt, "$" and 22 characters. crypt with the stored hash
  // as salt must rebuild it, which shows it hashes "password".
  ASSERT_TRUE(std::regex_match(shadow, match, std::regex(R"(Dave:(\$1\$[^$]{8}\$[./0-9A-Za-z]{22}):(\d+):0:99999:7::19000:)")))
      << shadow;
  EXPECT_STREQ(crypt("password", match[1].str().c_str()), match[1].str().c_str());
  // Allows one day of difference in case the day turns between the write and this check.
  EXPECT_LE(std::abs(std::stol(match[2].str()) - Today()), 1);
  EXPECT_TRUE(std::regex_match(Smb("DAVE"), std::regex(std::string("Dave:1031:") + kLmOfPassword + ":" +
                                                       kNtOfPassword + R"(:\[U {10}\]:LCT-[0-9A-F]{8}:)")))
      << Smb("DAVE");

  // Read back: the description as written, whatever it holds.
  User back = Read("DAVE");
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->szDesc, "a:b;c");
  EXPECT_EQ(back->expire, 19000);

  // A name taken in another case is taken; the first case stays.
  User bob = Make("BOB", "x", 1040);
  EXPECT_EQ(Set(nullptr, bob.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_EXISTS);
  EXPECT_EQ(Read("BOB")->uid, 1030);
}

// Expiries of 0 and -1 both leave the field empty; only 19000 is written.
TEST_F(UserDb, ExpiryOnlyAboveZeroReachesTheShadowLine) {
  struct Row {
    int expire;
    const char *tail;
  } rows[] = {{0, ":0:99999:7:::"}, {-1, ":0:99999:7:::"}, {19000, ":0:99999:7::19000:"}};
  int uid = 1100;
  for (const Row &row : rows) {
    // Names e1100, e1101 and e1102; the key is rebuilt from uid - 1 because uid was already
    // incremented.
    std::string name = "e" + std::to_string(uid);
    User user = Make(name.c_str(), "pw", uid++, "", "", row.expire);
    ASSERT_EQ(Set(nullptr, user.get()), 0);
    std::string shadow = Shadow("E" + std::to_string(uid - 1));
    EXPECT_EQ(shadow.substr(shadow.size() - std::strlen(row.tail)), row.tail) << shadow;
  }
}

// Writing back the record as read passes the stored hash as the password, so the shadow and SMB
// hashes stay; a new password then gets a fresh hash with Bob's old salt.
TEST_F(UserDb, WritingTheStoredHashBackKeepsThePasswordAndASecondOneReusesTheSalt) {
  User bob = Read("BOB");
  std::string lctBefore = Smb("BOB").substr(Smb("BOB").find("LCT-"));
  ASSERT_EQ(Set("BOB", bob.get()), 0) << root_.Messages();
  EXPECT_TRUE(Begins(Shadow("BOB"), "Bob:$1$bobsalt1$JvDqLzLUs9qN2B5m4Vz6E/:"));
  std::string smb = Smb("BOB");
  EXPECT_TRUE(Begins(smb, "Bob:1030:55555555555555555555555555555555:66666666666666666666666666666666:[U          ]:"));
  EXPECT_NE(smb.substr(smb.find("LCT-")), lctBefore);  // stamped now
  EXPECT_EQ(StoreValue(db_->pPWDMail, "BOB"), "Bob=\"bob@example.com\"");

  User changed = Make("Bob", "password", 1030, "new", "");
  ASSERT_EQ(Set("BOB", changed.get()), 0);
  // "Bob:" takes 4 characters and an MD5-crypt hash 34 (3 + 8 + 1 + 22).
  std::string hash = Shadow("BOB").substr(4, 34);
  EXPECT_TRUE(Begins(hash, "$1$bobsalt1$"));
  EXPECT_STREQ(crypt("password", hash.c_str()), hash.c_str());
  EXPECT_TRUE(Begins(Smb("BOB"), std::string("Bob:1030:") + kLmOfPassword + ":" + kNtOfPassword + ":"));
  // An empty address takes the old one away.
  EXPECT_EQ(StoreValue(db_->pPWDMail, "BOB"), std::nullopt);
  // The uid is unchanged, so the uid entry still lists Bob and carol.
  EXPECT_EQ(IdValues(db_->pPWDUID, 1030), (std::vector<std::string>{"BOB", "CAROL"}));
}

TEST_F(UserDb, NullPasswordLocksTheAccountAndEmptyOneLeavesItWithout) {
  User locked = Make("erin", nullptr, 1032);
  // Set to null here, whatever ORVAUserAlloc stored for a null password.
  locked->szPasswd = nullptr;
  ASSERT_EQ(Set(nullptr, locked.get()), 0);
  EXPECT_TRUE(Begins(Shadow("ERIN"), "erin:!:"));
  // SMB hashes and flags of a user without a usable password: both hashes absent and the line
  // marked "D".
  const std::string none = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:[DU         ]:";
  EXPECT_TRUE(Begins(Smb("ERIN"), "erin:1032:" + none));

  User bob = Read("BOB");
  bob->szPasswd = nullptr;
  ASSERT_EQ(Set("BOB", bob.get()), 0);
  EXPECT_TRUE(Begins(Shadow("BOB"), "Bob:!:"));
  // Locking counts as a changed password, so Bob's old SMB hashes are gone.
  EXPECT_EQ(Smb("BOB").find("55555555"), std::string::npos);

  // Never the hash of "": no password opens the account.
  User empty = Make("frank", "", 1033);
  ASSERT_EQ(Set(nullptr, empty.get()), 0);
  EXPECT_TRUE(Begins(Shadow("FRANK"), "frank:*:"));
  EXPECT_TRUE(Begins(Smb("FRANK"), "frank:1033:" + none));
  // A password again: hashes, and no "D".
  User again = Make("frank", "frank-pw", 1033);
  ASSERT_EQ(Set("FRANK", again.get()), 0);
  // "frank:" takes 6 characters, followed by the 34-character hash.
  std::string hash = Shadow("FRANK").substr(6, 34);
  EXPECT_STREQ(crypt("frank-pw", hash.c_str()), hash.c_str());
  EXPECT_NE(Smb("FRANK").find(":[U          ]:"), std::string::npos) << Smb("FRANK");
}

TEST_F(UserDb, ProtectedUsersChangeInPlaceOnly) {
  User admin = Read("ADMIN");
  // Passing admin's stored hash keeps the password, so only the description and mail change.
  User changed = Make("admin", admin->szPasswd, 1024, "changed", "root@example.com");
  ASSERT_EQ(Set("ADMIN", changed.get()), 0) << root_.Messages();
  EXPECT_EQ(StoreValue(db_->pPWDName, "ADMIN"), "admin:x:1024:100:changed:/home/x:/bin/sh");
  // Protected, so the uid entry is left as it was.
  EXPECT_EQ(IdValues(db_->pPWDUID, 1024), std::vector<std::string>{"ADMIN"});
  EXPECT_EQ(StoreValue(db_->pPWDMail, "ADMIN"), "admin=\"root@example.com\"");

  // Renamed, it would leave an id that can never be deleted.
  std::vector<std::string> before = All("ADMIN");
  User renamed = Make("boss", "pw", 1024);
  EXPECT_EQ(Set("ADMIN", renamed.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_PROTECTED);
  // A refused rename changes none of the four records.
  EXPECT_EQ(All("ADMIN"), before);
  EXPECT_EQ(StoreValue(db_->pPWDName, "BOSS"), std::nullopt);
  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "GUEST"), -1);  // 1025 with guest support
  EXPECT_EQ(VRELErrGet(), ERR_USER_PROTECTED);
}

TEST_F(UserDb, RenameMovesEveryRecordAndLeavesOtherUsersOfTheUid) {
  User robert = Read("BOB");
  // Passing the stored hash keeps Bob's password under the new name.
  User renamed = Make("Robert", robert->szPasswd, 1030, "r", "rob@example.com");
  ASSERT_EQ(Set("BOB", renamed.get()), 0) << root_.Messages();
  // Every record of the old key is gone.
  EXPECT_EQ(All("BOB"), (std::vector<std::string>{"(none)", "(none)", "(none)", "(none)"}));
  EXPECT_EQ(StoreValue(db_->pPWDName, "ROBERT"), "Robert:x:1030:100:r:/home/x:/bin/sh");
  EXPECT_TRUE(Begins(Shadow("ROBERT"), "Robert:$1$bobsalt1$JvDqLzLUs9qN2B5m4Vz6E/:"));
  EXPECT_TRUE(Begins(Smb("ROBERT"), "Robert:1030:55555555555555555555555555555555:"));
  // The uid entry now lists CAROL and ROBERT.
  EXPECT_EQ(IdValues(db_->pPWDUID, 1030), (std::vector<std::string>{"CAROL", "ROBERT"}));
}

TEST_F(UserDb, DeleteRemovesThatUserOnly) {
  ASSERT_EQ(ORVAUserDBDelete(db_.get(), "BOB"), 0);
  EXPECT_EQ(All("BOB"), (std::vector<std::string>{"(none)", "(none)", "(none)", "(none)"}));
  // carol shares the uid and stays.
  EXPECT_EQ(IdValues(db_->pPWDUID, 1030), std::vector<std::string>{"CAROL"});
  // Removing only BOB from the uid entry leaves carol readable.
  EXPECT_NE(Read("CAROL"), nullptr);

  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "BOB"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_NOT_FOUND);
  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "ADMIN"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_PROTECTED);
  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "ROOT"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_USER_PROTECTED);
  // Cleared so the next check shows that a domain key is refused without setting an error.
  VRELErrSetCode(0);
  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "DOM\\CAROL"), -1);
  EXPECT_EQ(VRELErrGet(), 0);
}

// Each table in turn, reopened read-only, refuses its write: the call fails
// with the store's error and a log line, the old user stays whole, and
// nothing of a new or renamed user is left.
TEST_F(UserDb, EveryFailedWriteFailsAndLeavesTheOldUser) {
  // A pointer to one table member of the store, swapped for a read-only handle on the same file so
  // that writes to it fail.
  struct Step {
    ORVABDb *ORVAUSERDB::*table;
    const char *suffix;
    const char *logged;
  } steps[] = {
      {&ORVAUSERDB::pPWDName, ".name", "ORVABDbSet pPWDName Robert failed."},
      {&ORVAUSERDB::pPWDUID, ".uid", "ORVABDbSet pPWDUID failed."},
      {&ORVAUSERDB::pPWDMail, ".mail", "ORVABDbSet pPWDMail failed."},
      {&ORVAUSERDB::pPWDShadow, ".shadow", "ORVABDbSet pPWDShadow failed."},
      {&ORVAUSERDB::pPWDSMB, ".smb", "ORVABDbSet pPWDSMB failed."},
  };
  std::vector<std::string> before = All("BOB");
  for (const Step &step : steps) {
    SCOPED_TRACE(step.suffix);
    root_.ForgetMessages();
    ORVABDb *readOnly = ORVABDbOpen(root_.At(std::string("/tmp/.db.user") + step.suffix).c_str(), O_RDONLY,
                                    std::string(step.suffix) == ".uid" ? 1 : 0);
    ASSERT_NE(readOnly, nullptr);
    ORVABDb *writable = db_.get()->*step.table;
    db_.get()->*step.table = readOnly;

    // A rename to a new key with a new uid and an address, so every table, uid and mail included,
    // is written.
    User renamed = Make("Robert", "new", 1031, "", "rob@example.com");
    VRELErrSetCode(0);
    EXPECT_EQ(Set("BOB", renamed.get()), -1);
    EXPECT_NE(VRELErrGet(), 0);
    // The same user added without an old key must fail as well and leave nothing behind.
    User added = Make("Robert", "new", 1031, "", "rob@example.com");
    EXPECT_EQ(Set(nullptr, added.get()), -1);
    EXPECT_NE(root_.Messages().find(step.logged), std::string::npos) << root_.Messages();
    // The writable handle is put back before the checks, so they read the real tables.
    db_.get()->*step.table = writable;
    (void)ORVABDbClose(readOnly);

    EXPECT_EQ(All("BOB"), before);
    EXPECT_EQ(IdValues(db_->pPWDUID, 1030), (std::vector<std::string>{"BOB", "CAROL"}));
    // Undo left nothing under the new key or the new uid.
    EXPECT_EQ(All("ROBERT"), (std::vector<std::string>{"(none)", "(none)", "(none)", "(none)"}));
    EXPECT_EQ(IdValues(db_->pPWDUID, 1031), std::vector<std::string>{});
  }
}

// In place a failed write leaves the user there, whatever was written.
TEST_F(UserDb, FailedWriteInPlaceKeepsTheUser) {
  // SMB is written last, so the name and shadow lines are already rewritten when it fails; nothing
  // is undone in place and Bob stays readable with his uid.
  ORVABDb *readOnly = ORVABDbOpen(root_.At("/tmp/.db.user.smb").c_str(), O_RDONLY, 0);
  ASSERT_NE(readOnly, nullptr);
  ORVABDb *writable = db_->pPWDSMB;
  db_->pPWDSMB = readOnly;
  User same = Make("Bob", "new", 1030);
  EXPECT_EQ(Set("BOB", same.get()), -1);
  db_->pPWDSMB = writable;
  (void)ORVABDbClose(readOnly);
  User bob = Read("BOB");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->uid, 1030);
  EXPECT_EQ(IdValues(db_->pPWDUID, 1030), (std::vector<std::string>{"BOB", "CAROL"}));
}

// Each row breaks one rule of the record check: the name, uid 0 to 999999, a gid not below zero,
// line breaks in the description or mail, or a colon in the home directory.
TEST_F(UserDb, BadRecordsAreRefusedAndChangeNothing) {
  struct Row {
    std::string name;
    int uid, gid;
    const char *desc, *home, *mail;
  } rows[] = {
      {"", 1040, 100, "", "/h", ""},
      {std::string(65, 'a'), 1040, 100, "", "/h", ""},
      {"a:b", 1040, 100, "", "/h", ""},
      {"a\nroot2", 1040, 100, "", "/h", ""},
      {"DOM\\x", 1040, 100, "", "/h", ""},
      {"-x", 1040, 100, "", "/h", ""},
      {"ok", -1, 100, "", "/h", ""},
      {"ok", 1000000, 100, "", "/h", ""},
      {"ok", 1040, -5, "", "/h", ""},
      {"ok", 1040, 100, "x\nroot2::0:0::/:/bin/sh", "/h", ""},
      {"ok", 1040, 100, "", "/h:x", ""},
      {"ok", 1040, 100, "", "/h", "a@b\nroot=\"x\""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name + " " + std::to_string(row.uid) + " " + row.desc + row.home + row.mail);
    root_.ForgetMessages();
    ORVAUSER *user = nullptr;
    // The empty-name row is allocated with a placeholder name, emptied in place below.
    ASSERT_EQ(ORVAUserAlloc(&user, row.name.empty() ? "placeholder" : row.name.c_str(), "pw", row.uid, row.gid,
                            row.desc, row.home, "/bin/sh", 0, row.mail),
              0);
    User owned(user);
    if (row.name.empty()) user->szName[0] = '\0';
    EXPECT_EQ(Set(nullptr, user), -1);
    EXPECT_EQ(VRELErrGet(), ERR_USER_RECORD_INVALID);
    EXPECT_NE(root_.Messages(), "");
    // A refused add writes no uid entry.
    EXPECT_EQ(IdValues(db_->pPWDUID, 1040), std::vector<std::string>{});
  }
  User bob = Read("BOB");
  // An in-place change is checked too: a negative uid is refused and the stored uid stays 1030.
  bob->uid = -1;
  EXPECT_EQ(Set("BOB", bob.get()), -1);
  EXPECT_EQ(Read("BOB")->uid, 1030);
}

TEST_F(UserDb, DomainUsersAreNeverReplacedOrDeleted) {
  ASSERT_EQ(ORVABDbSet(db_->pPWDName, "DOM\\ALICE", 10, "DOM\\alice:x:-1:-1:::", 21), 0);
  User alice = Read("DOM\\ALICE");
  ASSERT_NE(alice, nullptr);
  // Read through the backslash branch of Get, which needs no shadow line and gives expiry -1.
  EXPECT_EQ(alice->type, ORVA_USER_DOMAIN);
  EXPECT_EQ(alice->uid, -1);
  EXPECT_EQ(alice->expire, -1);
  User local = Make("alice", "pw", 1040);
  // Set refuses a domain user in ReadOld, and Delete refuses it by its backslash; the record
  // stays.
  EXPECT_EQ(Set("DOM\\ALICE", local.get()), -1);
  EXPECT_EQ(ORVAUserDBDelete(db_.get(), "DOM\\ALICE"), -1);
  EXPECT_NE(StoreValue(db_->pPWDName, "DOM\\ALICE"), std::nullopt);
}

// Free ids begin above the protected ones (1024, and 1025 with guest
// support), follow the highest, and wrap.
TEST(UserFreeUid, FollowsTheHighestIdWithinTheRangeAndWraps) {
  // Each row writes fresh flat files with the given uids and checks the next free uid.
  struct Row {
    const char *what;
    std::vector<int> uids;
    bool guest;
    int expected;
  } rows[] = {
      {"only protected ids, guest support", {0, 1024, 1025}, true, 1026},
      {"only protected ids, no guest support", {0, 1024}, false, 1025},
      {"after the highest", {0, 1024, 1025, 2000}, true, 2001},
      {"the highest is the last: wrap", {0, 1024, 1025, 1026, 1027, 3072}, true, 1028},
      {"the highest is outside the range", {0, 1024, 1025, 1026, 65534}, true, 1027},
      {"every id taken", {}, true, -1},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.uids.empty()) {
      // Fills every id from 0 to USER_UID_MAX so none is free.
      for (int uid = 0; uid <= USER_UID_MAX; ++uid) row.uids.push_back(uid);
    }
    orva::test::AccountRoot root;
    // Turns guest support off, so only ids up to 1024 are protected and the search starts at 1025.
    if (!row.guest) root.Put("/etc.defaults/orvainfo.conf", "guestsupport=no\n");
    std::string passwd, shadow;
    for (int uid : row.uids) {
      // Shadow lines are locked, since only the uids matter here.
      passwd += "u" + std::to_string(uid) + ":x:" + std::to_string(uid) + ":100::/:/bin/sh\n";
      shadow += "u" + std::to_string(uid) + ":!:1:0:99999:7:::\n";
    }
    root.PutUsers(passwd, shadow, "", "");
    Db db(ORVAUserDBOpen());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ORVAUserGetFreeUid(db.get()), row.expected);
    // -1 comes with ERR_NO_FREE_UID.
    if (row.expected < 0) {
      EXPECT_EQ(VRELErrGet(), ERR_NO_FREE_UID);
    }
  }
}

}  // namespace
