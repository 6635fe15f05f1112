// The user store and its flat files: the build, the dump, staleness and
// rebuild, and what bad flat files do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "orva/bdb.h"
#include "orva/err.h"
#include "orva/user.h"
#include "support/account_root.h"
#include "support/sim_box.h"
#include "support/syscall_faults.h"
#include "sys/private_folder.h"

namespace {

using orva::test::AccountRoot;
using orva::test::IdValues;
using orva::test::StoreValue;

// Closes the store through ORVAUserDBClose; tests call reset() to close a handle and
// reset(ORVAUserDBOpen()) to open afresh, so each open checks the files again.
struct DbClose {
  void operator()(ORVAUSERDB *db) const { ORVAUserDBClose(db); }
};
using Db = std::unique_ptr<ORVAUSERDB, DbClose>;

// The four flat files' contents, in the order PutUsers and ExpectSame take them.
struct FlatFiles {
  std::string passwd, shadow, mail, smb;
};

// One smbpasswd line whose two 32-character hashes repeat one letter; Smb("root", 0, '1') gives
// "root:0:", 32 ones, a colon, 32 ones and ":[U          ]:LCT-5F5E1000:".
std::string Smb(const std::string &name, int uid, char hash) {
  return name + ":" + std::to_string(uid) + ":" + std::string(32, hash) + ":" + std::string(32, hash) +
         ":[U          ]:LCT-5F5E1000:\n";
}

// A few dozen local users as an appliance has them: system accounts, odd
// descriptions, two names on one uid, addresses, expiry days.
FlatFiles Realistic() {
  // Descriptions a store must carry through unchanged; ";," is how a colon in a description is
  // written, as the dump test shows with "new: one" becoming "new;, one".
  const char *descs[] = {"",         "plain",          "Colon;, inside", "semi;; and;, both", "\xC3\x9Cn\xC3\xAF",
                         "two  blanks", "=equals=", "\"quoted\"",     "tab\tinside",       "ends with blank "};
  FlatFiles f;
  f.mail = "# record user email\n";
  // Derives each user's lines from the uid: for uid 1030 the salt is eight 'q' (1030 % 26 = 16),
  // the last-change day is "18" + "30", and both smb hashes are 'E' (1030 % 6 = 4).
  auto add = [&](const std::string &name, int uid, const std::string &desc, bool mail, int expire) {
    f.passwd += name + ":x:" + std::to_string(uid) + ":100:" + desc + ":/var/services/homes/" + name + ":/bin/sh\n";
    f.shadow += name + ":$1$" + std::string(8, static_cast<char>('a' + uid % 26)) + "$abcdefghijklmnopqrstuv:18" +
                std::to_string(uid % 1000) + ":0:99999:7::" + (expire > 0 ? std::to_string(expire) : "") + ":\n";
    if (mail) f.mail += name + "=\"" + name + "@example.com\"\n";
    f.smb += Smb(name, uid, static_cast<char>('A' + uid % 6));
  };
  add("root", 0, "root", true, 0);
  add("admin", 1024, "System default user", true, 0);
  add("guest", 1025, "Guest", false, 0);
  // user0 to user35 get uids 1026 to 1061; every third has an address and every fourth an expiry
  // day, and User7b shares uid 1033 with user7.
  for (int i = 0; i < 36; ++i) {
    int uid = 1026 + i;
    add("user" + std::to_string(i), uid, descs[i % 10], i % 3 == 0, i % 4 == 0 ? 19000 + i : 0);
    if (i == 7) add("User7b", uid, "shares the uid", false, 0);
  }
  // The highest uid, so a dump of this fixture writes UID=65534 to curUID.conf.
  add("nobody", 65534, "nobody", false, 0);
  return f;
}

class UserFlat : public ::testing::Test {
 protected:
  // Writes the four files into this test's root.
  void Put(const FlatFiles &f) { root_.PutUsers(f.passwd, f.shadow, f.mail, f.smb); }
  FlatFiles Current() const { return FlatOf(root_); }
  static FlatFiles FlatOf(const AccountRoot &root) {
    return {root.Get("/etc/passwd"), root.Get("/etc/shadow"), root.Get("/etc/mail"),
            root.Get("/usr/orva/etc/private/smbpasswd")};
  }
  static void ExpectSame(const FlatFiles &a, const FlatFiles &b) {
    EXPECT_EQ(a.passwd, b.passwd);
    EXPECT_EQ(a.shadow, b.shadow);
    EXPECT_EQ(a.mail, b.mail);
    EXPECT_EQ(a.smb, b.smb);
  }
  // Makes the box a domain member so the domain list is loaded.
  void Member(const char *realm = "DOM") {
    root_.Put("/usr/orva/etc/smb.conf", std::string("[global]\n\tworkgroup = ") + realm + "\n\tsecurity = domain\n");
  }

  AccountRoot root_;
};

// Domain accounts load into the store, yet a dump writes back exactly the local files.
TEST_F(UserFlat, BuildThenDumpGivesTheSameBytes) {
  FlatFiles fixture = Realistic();
  Put(fixture);
  Member();
  root_.Put("/usr/orva/etc/private/domain_user", "DOM\\alice:20001\nDOM\\bob:20002\n");
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr) << root_.Messages();
  // Keyed by the upper-cased name, holding the line made from the domain list entry.
  EXPECT_EQ(StoreValue(db->pPWDName, "DOM\\ALICE"), "DOM\\alice:x:-1:-1:::");
  ASSERT_EQ(ORVAUserDBDump(db.get()), 0) << root_.Messages();
  ExpectSame(Current(), fixture);
  EXPECT_EQ(root_.Get("/etc/curUID.conf"), "UID=65534\n");
  // The dump stamped the store: the next open keeps it.
  db.reset();
  root_.ForgetMessages();
  db.reset(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // A rebuild would log its reason; no message means the stamped store was used as it was.
  EXPECT_EQ(root_.Messages(), "");
}

TEST_F(UserFlat, DumpWritesWhatWasAddedChangedAndDeleted) {
  Put({"root:x:0:0:root:/root:/bin/sh\nann:x:1030:100:Ann:/h/ann:/bin/sh\nbea:x:1031:100::/h/bea:/bin/sh\n",
       "root:!:18000:0:99999:7:::\nann:$1$annsalt1$abcdefghijklmnopqrstuv:18000:0:99999:7:::\n"
       "bea:$1$beasalt1$abcdefghijklmnopqrstuv:18000:0:99999:7:::\n",
       "# record user email\nbea=\"bea@example.com\"\n", Smb("root", 0, '1') + Smb("ann", 1030, '2') + Smb("bea", 1031, '3')});
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  ORVAUSER *user = nullptr;
  // uid 1027 sorts before ann's 1030, so Cy's line comes second in the dump; the colon in its
  // description is written as ";,".
  ASSERT_EQ(ORVAUserAlloc(&user, "Cy", "pw", 1027, 100, "new: one", "/h/cy", "/bin/sh", 0, "cy@example.com"), 0);
  ASSERT_EQ(ORVAUserDBSet(db.get(), nullptr, 0, user), 0);
  ASSERT_EQ(ORVAUserDBGet(db.get(), "ANN", &user), 0);
  std::string annHash = user->szPasswd;
  // Reuses ann's stored hash and gives no address, so ann's shadow hash stays and no mail line is
  // written for ann.
  ASSERT_EQ(ORVAUserAlloc(&user, "ann", annHash.c_str(), 1030, 100, "Ann B.", "/h/ann", "/bin/sh", 0, ""), 0);
  // Replaces the entry under the old key ANN, given with its length 3.
  ASSERT_EQ(ORVAUserDBSet(db.get(), "ANN", 3, user), 0);
  ORVAUserFree(user);
  // BEA vanishes from every file, its mail line included.
  ASSERT_EQ(ORVAUserDBDelete(db.get(), "BEA"), 0);
  ASSERT_EQ(ORVAUserDBDump(db.get()), 0) << root_.Messages();

  EXPECT_EQ(root_.Get("/etc/passwd"),
            "root:x:0:0:root:/root:/bin/sh\nCy:x:1027:100:new;, one:/h/cy:/bin/sh\nann:x:1030:100:Ann B.:/h/ann:/bin/sh\n");
  EXPECT_EQ(root_.Get("/etc/mail"), "# record user email\nCy=\"cy@example.com\"\n");
  // Days since the epoch, the unit of the shadow last-change field.
  long today = static_cast<long>(std::time(nullptr) / 86400);
  std::string shadow = root_.Get("/etc/shadow");
  std::regex shadowLines("root:!:18000:0:99999:7:::\n"
                         "Cy:\\$1\\$[./0-9A-Za-z]{8}\\$[./0-9A-Za-z]{22}:(\\d+):0:99999:7:::\n"
                         "ann:\\$1\\$annsalt1\\$abcdefghijklmnopqrstuv:(\\d+):0:99999:7:::\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(shadow, match, shadowLines)) << shadow;
  // match[1] is Cy's last-change day: a new password gets today, with one day allowed for crossing
  // midnight.
  EXPECT_LE(std::abs(std::stol(match[1].str()) - today), 1);
  std::string smb = root_.Get("/usr/orva/etc/private/smbpasswd");
  // Root's line is matched literally, its brackets escaped for the regex; Cy gets fresh hashes
  // while ann keeps the fixture's '2' hashes.
  std::regex smbLines(std::regex_replace(Smb("root", 0, '1'), std::regex(R"([\[\]])"), R"(\$&)") +
                      "Cy:1027:[0-9A-F]{32}:[0-9A-F]{32}:\\[U {10}\\]:LCT-[0-9A-F]{8}:\n"
                      "ann:1030:2{32}:2{32}:\\[U {10}\\]:LCT-[0-9A-F]{8}:\n");
  EXPECT_TRUE(std::regex_match(smb, smbLines)) << smb;
  // 1030, ann's uid, is the highest left once BEA (1031) was deleted.
  EXPECT_EQ(root_.Get("/etc/curUID.conf"), "UID=1030\n");
}

TEST_F(UserFlat, DumpKeepsOwnerGroupAndModeOfEveryFile) {
  Put(Realistic());
  // Owners, groups and modes, most unlike kFlatFile's defaults, so kept values can be told from
  // the defaults.
  struct Kept {
    const char *path;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } kept[] = {{"/etc/passwd", 0, 0, 0644},
              {"/etc/shadow", 0, 42, 0640},
              {"/etc/mail", 1000, 100, 0664},
              {"/usr/orva/etc/private/smbpasswd", 0, 0, 0600}};
  for (const Kept &k : kept) {
    ASSERT_EQ(chown(root_.At(k.path).c_str(), k.uid, k.gid), 0);
    ASSERT_EQ(chmod(root_.At(k.path).c_str(), k.mode), 0);
  }
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  ino_t before = orva::test::InodeOf(root_.At("/etc/shadow"));
  ASSERT_EQ(ORVAUserDBDump(db.get()), 0);
  // A new inode shows the file was replaced by its copy, not rewritten in place.
  EXPECT_NE(orva::test::InodeOf(root_.At("/etc/shadow")), before);
  for (const Kept &k : kept) {
    struct stat st {};
    ASSERT_EQ(stat(root_.At(k.path).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, k.uid) << k.path;
    EXPECT_EQ(st.st_gid, k.gid) << k.path;
    EXPECT_EQ(st.st_mode & 07777, k.mode) << k.path;
  }
  // No copy is left beside the files.
  EXPECT_EQ(orva::test::FolderEntries(root_.At("/usr/orva/etc/private")), std::vector<std::string>{"smbpasswd"});
}

// A dump killed at any point leaves every flat file whole: here every one
// is the old file, and the copies it was writing were never readable by
// others.
TEST_F(UserFlat, KilledDumpLeavesEveryFlatFileWhole) {
  // Killing the child at chosen system calls needs seccomp, which is unavailable under emulation.
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // Each point lists the system calls at which the child is killed: during the writes, at the
  // first sync, at the first rename.
  struct Point {
    const char *where;
    std::vector<int> calls;
  } points[] = {
      {"writing the copies", orva::test::WriteCalls()},
      {"syncing the first copy", orva::test::SyncCalls()},
      {"renaming the first copy", orva::test::PlaceCalls()},
  };
  for (const Point &point : points) {
    SCOPED_TRACE(point.where);
    AccountRoot root;
    FlatFiles fixture = Realistic();
    root.PutUsers(fixture.passwd, fixture.shadow, fixture.mail, fixture.smb);
    ASSERT_EQ(chmod(root.At("/etc/shadow").c_str(), 0640), 0);
    // The dump runs in a child so it can be killed without ending the test; exit codes 2 and 3
    // mark a failed setup and a filter that could not be set.
    pid_t pid = fork();
    if (pid == 0) {
      ORVAUSERDB *db = ORVAUserDBOpen();
      ORVAUSER *user = nullptr;
      if (db == nullptr || ORVAUserAlloc(&user, "zed", "pw", 3000, 100, "", "/", "/bin/sh", 0, "z@x") != 0 ||
          ORVAUserDBSet(db, nullptr, 0, user) != 0) {
        _exit(2);
      }
      if (!orva::test::DieAtSystemCalls(point.calls)) _exit(3);
      _exit(ORVAUserDBDump(db) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only death by SIGSYS counts: a child that exits, even after a whole dump, fails the test.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
    // Every flat file is still the old one, byte for byte.
    EXPECT_EQ(root.Get("/etc/passwd"), fixture.passwd);
    EXPECT_EQ(root.Get("/etc/shadow"), fixture.shadow);
    EXPECT_EQ(root.Get("/etc/mail"), fixture.mail);
    EXPECT_EQ(root.Get("/usr/orva/etc/private/smbpasswd"), fixture.smb);
    // A copy a killed writer leaves is never more readable than its file:
    // made 0600, it takes the file's mode just before it replaces it.
    for (const std::string &dir : {std::string("/etc"), std::string("/usr/orva/etc/private")}) {
      for (const std::string &name : orva::test::FolderEntries(root.At(dir))) {
        size_t dot = name.rfind('.');
        // Six characters after the dot put it seven from the end; other names are not copies.
        if (dot == std::string::npos || name.size() - dot != 7) continue;  // "<file>.XXXXXX"
        std::string base = dir + "/" + name.substr(0, dot);
        if (!root.Has(base)) {
          // The copy of a file not there yet (curUID.conf, the commit
          // record): no one but root may change it.
          EXPECT_EQ(AccountRoot::Mode(root.At(dir + "/" + name)) & 022, 0u) << name;
          continue;
        }
        mode_t file = AccountRoot::Mode(root.At(base));
        // The copy may lack bits of its file but have none extra: once it took shadow's 0640 it
        // may be 0640, never 0644.
        EXPECT_EQ(AccountRoot::Mode(root.At(dir + "/" + name)) & ~file, 0u) << name;
        if (point.calls == orva::test::WriteCalls()) {
          // Killed while writing, the copy still has the 0600 it was made with.
          EXPECT_EQ(AccountRoot::Mode(root.At(dir + "/" + name)), 0600u) << name;
        }
      }
    }
  }
}

TEST_F(UserFlat, FlatFileEditedByHandRebuildsTheStore) {
  Put(Realistic());
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  db.reset();
  // Adds an account by hand to both files without touching the store.
  root_.Put("/etc/passwd", root_.Get("/etc/passwd") + "hand:x:3000:100:by hand:/:/bin/sh\n");
  root_.Put("/etc/shadow", root_.Get("/etc/shadow") + "hand:!:18000:0:99999:7:::\n");
  // A time in the past, unlike the stored stamp: a different time, not only a newer one, is enough
  // to rebuild.
  root_.Touch("/etc/passwd", 1000000000);
  db.reset(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr) << root_.Messages();
  EXPECT_EQ(StoreValue(db->pPWDName, "HAND"), "hand:x:3000:100:by hand:/:/bin/sh");
  // The uid table gains the new account too, under key HAND.
  EXPECT_EQ(IdValues(db->pPWDUID, 3000), std::vector<std::string>{"HAND"});
}

TEST_F(UserFlat, HandleOnReplacedFilesReopens) {
  Put(Realistic());
  ORVAUSERDB *stale = ORVAUserDBOpen();
  ASSERT_NE(stale, nullptr);
  // Replaces the store's tables while stale still holds the old ones.
  ASSERT_EQ(ORVAUserDBRebuild(), 0);  // as another process would
  ORVAUSERDB *held = stale;
  // 1 means the handle was out of date and has been swapped for a new one; the second check
  // returns 0 as nothing changed since.
  EXPECT_EQ(ORVAUserDBCheckAndRebuild(&stale), 1);
  EXPECT_NE(stale, held);  // a new handle on the new files
  EXPECT_EQ(ORVAUserDBCheckAndRebuild(&stale), 0);
  ORVAUserDBClose(stale);
}

TEST_F(UserFlat, StoreThatCannotBeShownCurrentIsNeverUsed) {
  Put(Realistic());
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // A hand-made change to the store, and a table whose time went missing
  // (a build that never finished): the store is built again.
  ASSERT_EQ(ORVABDbSet(db->pPWDName, "ROOT", 5, "root:x:0:0:changed:/:/bin/sh", 29), 0);
  ASSERT_EQ(ORVABDbDelete(db->pPWDMail, BDB_KEY_SYNC_TIME, 15), 0);
  db.reset();
  db.reset(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // The line from /etc/passwd is back.
  EXPECT_EQ(StoreValue(db->pPWDName, "ROOT"), "root:x:0:100:root:/var/services/homes/root:/bin/sh");
  EXPECT_NE(root_.Messages().find("/tmp/.db.user.mail has no synchronisation time, so rebuild db."), std::string::npos)
      << root_.Messages();
  db.reset();

  // A check that cannot be made fails the open.
  ASSERT_EQ(unlink(root_.At("/etc/mail").c_str()), 0);
  EXPECT_EQ(ORVAUserDBOpen(), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_REBUILD_SOURCE_MISSING);
  EXPECT_NE(root_.Messages().find("ORVAUserDBCheckAndRebuild failed, orvaerr=0x0600"), std::string::npos);
}

// A rebuild killed half-way (at its first rename: its tables being made in
// its own folder) leaves that folder; the next rebuild removes it, but not
// the folder of a build that is still running.
TEST_F(UserFlat, FolderOfAKilledBuildIsRemovedByTheNextBuild) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  Put(Realistic());
  // The rebuild is killed at its first rename, leaving its folder in /tmp.
  ASSERT_TRUE(orva::test::KilledAt(orva::test::RenameCalls(), [] { (void)ORVAUserDBRebuild(); }));
  std::vector<std::string> left = orva::test::EntriesStartingWith(root_.At("/tmp"), ".db.user.rebuild.");
  ASSERT_EQ(left.size(), 1u) << "the killed build's folder";
  // Plays a build still running: a live folder with the same prefix, which the next rebuild must
  // leave alone.
  orva::sys::PrivateFolder running(root_.At("/tmp"), ".db.user.rebuild.");
  ASSERT_TRUE(running.ok());

  ASSERT_EQ(ORVAUserDBRebuild(), 0) << root_.Messages();
  EXPECT_NE(root_.Messages().find("removed " + root_.At("/tmp/" + left[0]) + ", left by a build that did not finish"),
            std::string::npos)
      << root_.Messages();
  EXPECT_FALSE(orva::test::FileExists(root_.At("/tmp/" + left[0])));
  EXPECT_TRUE(orva::test::FileExists(running.path())) << "a running build keeps its folder";
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // The rebuilt store holds the local users.
  EXPECT_NE(StoreValue(db->pPWDName, "USER0"), std::nullopt);
}

// A table gone (a cleaner of /tmp): the other tables are not built into
// again, which would give each id record twice and each line twice.
TEST_F(UserFlat, StoreThatLostATableIsBuiltWhole) {
  FlatFiles fixture = Realistic();
  Put(fixture);
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // Writes GONE into names and uids directly; uid keys are six digits, so uid 3000 is "003000".
  ASSERT_EQ(ORVABDbSet(db->pPWDName, "GONE", 5, "gone:x:3000:100:::", 19), 0);
  ASSERT_EQ(ORVABDbSet(db->pPWDUID, "003000", 7, "GONE", 5), 0);
  db.reset();
  // Removes one table while the others still hold GONE.
  ASSERT_EQ(unlink(root_.At("/tmp/.db.user.mail").c_str()), 0);
  db.reset(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr) << root_.Messages();
  EXPECT_NE(root_.Messages().find("removed /tmp/.db.user.uid, the rest of a store that lost a table"),
            std::string::npos);
  // Exactly user7 and User7b for the shared uid, not each of them twice.
  EXPECT_EQ(IdValues(db->pPWDUID, 1033), (std::vector<std::string>{"USER7", "USER7B"}));
  // GONE, never in the files, has gone: the store was built from the files alone.
  EXPECT_EQ(IdValues(db->pPWDUID, 3000), std::vector<std::string>{});
  ASSERT_EQ(ORVAUserDBDump(db.get()), 0);
  ExpectSame(Current(), fixture);
}

TEST_F(UserFlat, BadFlatFilesFailTheBuildOrLoseNoAccount) {
  using namespace std::string_literals;
  const std::string shadow = "root:!:1:0:99999:7:::\nann:!:1:0:99999:7:::\n";
  struct Row {
    const char *what;
    std::string passwd, shadow;
    int code;              // 0: the open succeeds
    const char *logged;    // a line the log must hold
    const char *kept;      // a key the store must hold
  } rows[] = {
      {"uid is a word", "root:x:0:0::/:/bin/sh\nann:x:abc:100::/:/bin/sh\n", shadow, ERR_BAD_DATA,
       "uid [abc] of [ann] is not a number from 0 to 999999", nullptr},
      {"uid past the key", "root:x:0:0::/:/bin/sh\nann:x:1000000:100::/:/bin/sh\n", shadow, ERR_BAD_DATA,
       "uid [1000000] of [ann] is not a number", nullptr},
      {"uid 0 and a uid field 0abc", "root:x:0:0::/:/bin/sh\nann:x:0abc:100::/:/bin/sh\n", shadow, 0, nullptr, "ANN"},
      {"too few fields for a uid", "root:x:0:0::/:/bin/sh\nann:x\n", shadow, 0,
       "[ann] of /etc/passwd has no uid field, skipped", "ROOT"},
      {"fewer than seven fields", "root:x:0:0::/:/bin/sh\nann:x:1030:100\n", shadow, 0,
       "[ann] of /etc/passwd has not 7 fields; kept as it is", "ANN"},
      {"names that differ in case only", "root:x:0:0::/:/bin/sh\nann:x:1030:100::/:/bin/sh\nAnn:x:1031:100::/:/bin/sh\n",
       shadow, ERR_BAD_DATA, "users [ann] and [Ann] of /etc/passwd have one name but for letter case", nullptr},
      {"shadow line without a colon", "root:x:0:0::/:/bin/sh\n", "root:!:1:0:99999:7:::\nbroken\n", 0,
       "/etc/shadow format error, user name = broken", "ROOT"},
      {"shadow line without its passwd line", "root:x:0:0::/:/bin/sh\n", shadow, 0,
       "[ANN] of /etc/shadow has no line in /etc/passwd; the next dump leaves it out", "ROOT"},
      {"passwd line without its shadow line", "root:x:0:0::/:/bin/sh\nann:x:1030:100::/:/bin/sh\nbo:x:1031:100::/:/bin/sh\n",
       shadow, 0, "user [BO] of /etc/passwd has no line in /etc/shadow", "BO"},
      // Kept, the line would be cut at the NUL and the account lost at the next dump.
      {"a NUL byte in a passwd line", "root:x:0:0::/:/bin/sh\nann:x:10\0" "30:100::/:/bin/sh\n"s, shadow, ERR_BAD_DATA,
       "a line of /etc/passwd holds a NUL byte; the file is not loaded", nullptr},
      {"a NUL byte in a shadow line", "root:x:0:0::/:/bin/sh\nann:x:1030:100::/:/bin/sh\n",
       "root:!:1:0:99999:7:::\nann:$1$ab\0" "cd:1:0:99999:7:::\n"s, ERR_BAD_DATA,
       "a line of /etc/shadow holds a NUL byte; the file is not loaded", nullptr},
      {"a backslash in a local name", "root:x:0:0::/:/bin/sh\nDOM\\ann:x:1030:100::/:/bin/sh\n", shadow, 0,
       "[DOM\\ann] of /etc/passwd holds a backslash and reads as a domain account", "DOM\\ANN"},
  };
  // Each row gets a fresh root with empty mail and smbpasswd files.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    AccountRoot root;
    root.PutUsers(row.passwd, row.shadow, "", "");
    Db db(ORVAUserDBOpen());
    if (row.code != 0) {
      // A build error fails the open and leaves its code for VRELErrGet.
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(VRELErrGet(), row.code);
    } else {
      ASSERT_NE(db, nullptr) << root.Messages();
      EXPECT_NE(StoreValue(db->pPWDName, row.kept), std::nullopt);
      // What the store holds of /etc/passwd survives a dump.
      ASSERT_EQ(ORVAUserDBDump(db.get()), 0);
      std::string passwd = root.Get("/etc/passwd");
      // The kept key's stored line must reappear in the dumped passwd; "?" stands in only if the
      // key were missing, and then fails the check.
      EXPECT_NE(passwd.find(StoreValue(db->pPWDName, row.kept).value_or("?")), std::string::npos) << passwd;
    }
    if (row.logged != nullptr) {
      EXPECT_NE(root.Messages().find(row.logged), std::string::npos) << root.Messages();
    }
  }
}

// A passwd line without a name is no account: a store of only such lines
// is not written back over the files as if it had none.
TEST_F(UserFlat, LineWithoutANameIsNoAccount) {
  AccountRoot root;
  // The only passwd line has no name, so the store has no account although shadow holds root.
  root.PutUsers(":x:1030:100::/:/bin/sh\n", "root:!:1:0:99999:7:::\n", "", "");
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr) << root.Messages();
  // The dump finds no user and fails before any rename, leaving passwd as it was.
  EXPECT_EQ(ORVAUserDBDump(db.get()), -1);
  EXPECT_EQ(root.Get("/etc/passwd"), ":x:1030:100::/:/bin/sh\n");
  EXPECT_NE(root.Messages().find("a line of /etc/passwd has no user name, skipped"), std::string::npos)
      << root.Messages();
}

TEST_F(UserFlat, MissingFlatFileFailsTheOpen) {
  // Each of the four files is needed: with any one missing, the first build cannot open it.
  for (const char *missing : {"/etc/passwd", "/etc/shadow", "/etc/mail", "/usr/orva/etc/private/smbpasswd"}) {
    SCOPED_TRACE(missing);
    AccountRoot root;
    FlatFiles fixture = Realistic();
    root.PutUsers(fixture.passwd, fixture.shadow, fixture.mail, fixture.smb);
    ASSERT_EQ(unlink(root.At(missing).c_str()), 0);
    EXPECT_EQ(ORVAUserDBOpen(), nullptr);
    EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
    EXPECT_NE(root.Messages().find(std::string("fopen(") + missing + ") failed."), std::string::npos);
  }
}

TEST_F(UserFlat, DomainAccountsAreMirroredOnlyForAMemberAndNeverDumped) {
  // Loaded for security domain or ADS set in [global], in any letter case; a security line under
  // another section does not count, and [global]'s own "user" decides.
  struct Row {
    const char *smbConf;
    bool loaded;
  } rows[] = {
      {"[global]\nsecurity = domain\nworkgroup = DOM\n", true},
      {"[global]\nsecurity = ADS\nrealm = DOM.EXAMPLE\n", true},
      {"[global]\nsecurity = DOMAIN\nworkgroup = DOM\n", true},  // read as the SMB server reads it
      {"[global]\nsecurity = user\nworkgroup = DOM\n", false},
      {"[homes]\nsecurity = domain\n[global]\nworkgroup = DOM\nsecurity = user\n", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.smbConf);
    AccountRoot root;
    FlatFiles fixture = Realistic();
    root.PutUsers(fixture.passwd, fixture.shadow, fixture.mail, fixture.smb);
    root.Put("/usr/orva/etc/smb.conf", row.smbConf);
    // Only the first line is taken as a domain account; user1 names a local user and must not
    // replace its line.
    root.Put("/usr/orva/etc/private/domain_user", "DOM\\alice:20001\nuser1:20002\n\\x:1\nDOM\\:2\nno colon\n");
    Db db(ORVAUserDBOpen());
    ASSERT_NE(db, nullptr) << root.Messages();
    EXPECT_EQ(StoreValue(db->pPWDName, "DOM\\ALICE").has_value(), row.loaded);
    // A name that is not DOMAIN\name would replace a local user's line.
    EXPECT_EQ(StoreValue(db->pPWDName, "USER1"), "user1:x:1027:100:plain:/var/services/homes/user1:/bin/sh");
    if (row.loaded) {
      EXPECT_NE(root.Messages().find("[user1] of /usr/orva/etc/private/domain_user is not DOMAIN\\name, skipped"),
                std::string::npos);
      // With the list loaded, the store reports no need to rebuild its domain accounts.
      EXPECT_EQ(ORVABDbDomainIsNeedToRebuild(db->pPWDName), 0);
    }
    ASSERT_EQ(ORVAUserDBDump(db.get()), 0);
    // Domain accounts never reach the flat files.
    ExpectSame(FlatOf(root), fixture);
  }
}

// A domain list that cannot be read costs the domain accounts only: the
// event is logged and the local accounts are built.
TEST_F(UserFlat, FailedDomainBuildIsRecordedAndTheBuildGoesOn) {
  // A box of its own whose root has no domain list, so the domain build fails to open it.
  orva::test::Box box;
  orva::test::RootOverride root(box.root());
  FlatFiles fixture = Realistic();
  orva::test::WriteFile(box.At("/etc/passwd"), fixture.passwd);
  orva::test::WriteFile(box.At("/etc/shadow"), fixture.shadow);
  orva::test::WriteFile(box.At("/etc/mail"), fixture.mail);
  orva::test::WriteFile(box.At("/usr/orva/etc/private/smbpasswd"), fixture.smb);
  orva::test::WriteFile(box.At("/usr/orva/etc/smb.conf"), "[global]\nsecurity = domain\nworkgroup = DOM\n");
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  EXPECT_NE(StoreValue(db->pPWDName, "USER0"), std::nullopt);
  std::string messages = orva::test::ReadFile(box.At("/var/log/messages"));
  EXPECT_NE(messages.find("fopen(/usr/orva/etc/private/domain_user) failed."), std::string::npos) << messages;
  EXPECT_NE(messages.find("UserDBDomainBuild() failed! orvaerr=0x0900"), std::string::npos) << messages;
  // The build event is recorded as a single command line.
  EXPECT_EQ(orva::test::ReadFile(box.At("/var/log/commands.log")), "/usr/orva/bin/orvalogset1 sys err 0x1180050A\n");
}

TEST_F(UserFlat, DumpThatCannotMakeEveryCopyChangesNothing) {
  FlatFiles fixture = Realistic();
  Put(fixture);
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  // A pending change that must reach no file.
  ASSERT_EQ(ORVAUserDBDelete(db.get(), "USER3"), 0);
  // The SMB password file's folder is gone: its copy cannot be made.
  orva::test::RemoveTree(root_.At("/usr/orva/etc/private"));
  EXPECT_EQ(ORVAUserDBDump(db.get()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_NE(root_.Messages().find("fail to open file[/usr/orva/etc/private/smbpasswd]"), std::string::npos);
  // The copies opened before smbpasswd's are not renamed either: every old file stays.
  EXPECT_EQ(root_.Get("/etc/passwd"), fixture.passwd);
  EXPECT_EQ(root_.Get("/etc/shadow"), fixture.shadow);
  EXPECT_EQ(root_.Get("/etc/mail"), fixture.mail);
  // No copy is left in /etc and no curUID.conf is written.
  EXPECT_EQ(orva::test::FolderEntries(root_.At("/etc")),
            (std::vector<std::string>{"mail", "orvainfo.conf", "passwd", "shadow"}));
}

TEST_F(UserFlat, MailFileKeepsItsCommentWhenNoUserHasAnAddress) {
  // The mail file starts empty.
  Put({"root:x:0:0::/:/bin/sh\n", "root:!:1:0:99999:7:::\n", "", Smb("root", 0, '1')});
  Db db(ORVAUserDBOpen());
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(ORVAUserDBDump(db.get()), 0);
  // The header is written because there is a user, though none has an address.
  EXPECT_EQ(root_.Get("/etc/mail"), "# record user email\n");
  // Root alone gives UID=0.
  EXPECT_EQ(root_.Get("/etc/curUID.conf"), "UID=0\n");
}

}  // namespace
