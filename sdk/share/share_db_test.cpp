// The share store: its build and rebuilds, records read, written, renamed
// and deleted, walks and listings by kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/lock.h"
#include "orva/share.h"
#include "support/share_root.h"
#include "support/syscall_faults.h"

namespace {

using orva::test::Share;
using orva::test::ShareDb;
using orva::test::ShareOf;
using orva::test::ShareRoot;

// The configuration each test starts from: a [global] section and two shares. Finance's write list
// wraps alice in "nobody" entries, and its "hosts deny" line is not a modeled field, so the store
// keeps it as a kept line.
constexpr const char *kConf =
    "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"
    "[public]\n\tpath=/volume1/public\n\tcomment=\"Everybody's\"\n\tguest ok=yes\n\twriteable=yes\n"
    "[Finance]\n\tpath=/volume1/finance\n\twrite list=nobody,alice,nobody\n\thosts deny = 10.0.0.0/8\n"
    "\tguest ok=no\n\twriteable=no\n";

// The share is taken by value so a temporary from ShareOf can be passed by address. The tests pass
// a null old name to add a new share.
int SetShare(ORVASHAREDB *db, const char *oldName, ORVASHARE share) { return ORVAShareDBSet(db, oldName, &share); }

Share Get(ORVASHAREDB *db, const char *name) { return orva::test::GetShare(db, name); }

// Rewinds the cursor, then collects each share's name until the cursor call fails. The failure
// must be ERR_DB_NO_MORE, so a walk stopped by any other error is caught. The one share pointer is
// handed back to every cursor call and freed once after the loop.
std::vector<std::string> Walk(ORVASHAREDB *db) {
  std::vector<std::string> names;
  ORVASHARE *share = nullptr;
  EXPECT_EQ(ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST), 0);
  while (ORVAShareDBCursorGet(db, &share) == 0) names.emplace_back(share->szName);
  EXPECT_EQ(VRELErrGet(), ERR_DB_NO_MORE);
  ORVAShareFree(share);
  return names;
}

// ORVAShareEnum takes no handle, only the list and the mask. The returned count must equal the
// number of names it put in the list.
std::vector<std::string> Enum(int mask) {
  VRELSzList *list = PslVRELSzListAlloc(0);
  std::vector<std::string> names;
  int count = ORVAShareEnum(&list, mask);
  for (int i = 0; i < list->count; ++i) names.emplace_back(SzVRELSzListGet(list, i));
  EXPECT_EQ(count, static_cast<int>(names.size()));
  VRELSzListFree(list);
  return names;
}

// Each test gets a fresh ShareRoot built from kConf, so no store exists until a test opens one.
class ShareDbTest : public ::testing::Test {
 protected:
  ShareDbTest() : root_(kConf) {}
  ShareRoot root_;
};

TEST_F(ShareDbTest, OpenBuildsAMissingStoreFromTheConfiguration) {
  ORVASHAREDB *db = nullptr;
  // Returns 1 because no store existed and it was built from kConf.
  ASSERT_EQ(ORVAShareDBOpen(&db, SZF_SHARE_DB), 1) << root_.Messages();
  ShareDb held(db);
  // FINANCE sorts before PUBLIC.
  EXPECT_EQ(Walk(db), (std::vector<std::string>{"Finance", "public"})) << "in the order of their keys";
  Share finance = Get(db, "FINANCE");
  ASSERT_NE(finance, nullptr);
  EXPECT_STREQ(finance->szPath, "/volume1/finance");
  // The "nobody" entries in the configuration's write list are dropped on reading, which leaves
  // only alice.
  EXPECT_STREQ(finance->szWriteList, "alice");
  EXPECT_STREQ(finance->szKeptLines, "hosts deny = 10.0.0.0/8");
  // "guest ok=no" maps to SHARE_NO_GUEST. Public's "guest ok=yes" with "writeable=yes" maps to
  // SHARE_GUEST_WRITE.
  EXPECT_EQ(finance->fType, SHARE_NO_GUEST);
  EXPECT_EQ(Get(db, "public")->fType, SHARE_GUEST_WRITE);
  // The second open finds it; the one handle variable takes the new handle.
  ASSERT_EQ(ORVAShareDBOpen(&db, SZF_SHARE_DB), 0);
  // The holder lets go of its old pointer without closing it, then takes the handle now in db.
  held.release();
  held.reset(db);
  EXPECT_EQ(Walk(db).size(), 2u);
  // A current store gives 0. The call takes the handle's address and may replace it, so the holder
  // is moved over to it again.
  EXPECT_EQ(ShareDBCheckAndRebuild(&db), 0) << "current";
  held.release();
  held.reset(db);
  // Closing a null handle fails and sets ERR_BAD_PARAMETERS.
  EXPECT_EQ(ORVAShareDBClose(nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(ShareDbTest, StoresThatAreNotCurrentAreRebuiltOrReopened) {
  struct Case {
    const char *what;
    void (*change)(const ShareRoot &);
    const char *logged;
  } cases[] = {
      {"deleted", [](const ShareRoot &r) { (void)unlink(r.At(SZF_SHARE_DB).c_str()); }, nullptr},
      {"configuration edited by hand",
       [](const ShareRoot &r) {
         // Adds a section by hand, so a rebuild from the configuration would also bring in
         // "extra".
         r.Put(SZF_SMB_CONF, r.Get(SZF_SMB_CONF) + "[extra]\n\tpath=/volume1/extra\n");
         // Setting the file's time makes the configuration differ from what the store recorded at
         // its last dump, so the next open rebuilds.
         r.Touch(SZF_SMB_CONF, 1000000000);
       },
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own root, so one case's damage does not reach the next.
    ShareRoot root(kConf);
    (void)ShareDb(ORVAShareDBOpenDefault());
    c.change(root);
    // Only the messages of the reopening below are then checked.
    root.ForgetMessages();
    ShareDb db(ORVAShareDBOpenDefault());
    ASSERT_NE(db, nullptr) << root.Messages();
    EXPECT_NE(Get(db.get(), "public"), nullptr);
    if (c.logged != nullptr) {
      EXPECT_NE(root.Messages().find(c.logged), std::string::npos) << root.Messages();
    }
  }
  // 8192 bytes and an unchanged configuration: used as it is.
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  // "added" exists only in the store. A rebuild from the configuration would drop it, so finding
  // it after reopening shows the store was reused.
  ASSERT_EQ(SetShare(db.get(), nullptr, ShareOf("added", "/volume1/added")), 0);
  db.reset();  // written out
  db.reset(ORVAShareDBOpenDefault());
  EXPECT_NE(Get(db.get(), "added"), nullptr) << "not rebuilt\n" << root_.Messages();
  // Another process rebuilds: this handle sees the mark and reopens.
  ShareDb other(ORVAShareDBOpenDefault());
  // Here "other" is already open. The touch makes the next check of any handle find the store out
  // of date.
  root_.Touch(SZF_SMB_CONF, 1000000000);
  ORVASHAREDB *stale = db.release();
  // This handle rebuilds (1), and the rebuilt store lacks "added".
  EXPECT_EQ(ShareDBCheckAndRebuild(&stale), 1);
  db.reset(stale);
  EXPECT_EQ(Get(db.get(), "added"), nullptr) << "rebuilt from the configuration";
  ORVASHAREDB *marked = other.release();
  // The second handle finds its store already replaced, so it reopens rather than keeping the old
  // one.
  EXPECT_EQ(ShareDBCheckAndRebuild(&marked), 1) << "the replaced store is reopened";
  other.reset(marked);
  EXPECT_EQ(Get(other.get(), "added"), nullptr);
}

// A rebuild killed half-way leaves its own folder, never a store at a
// name the next build would take as built; the next rebuild removes it.
TEST_F(ShareDbTest, FolderOfAKilledBuildIsRemovedByTheNextBuild) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  (void)ShareDb(ORVAShareDBOpenDefault());
  // Makes the next open rebuild.
  root_.Touch(SZF_SMB_CONF, 1000000000);
  // The rebuilding open is run and killed at a rename call, before its store takes the real name,
  // so its working folder stays in /tmp.
  ASSERT_TRUE(orva::test::KilledAt(orva::test::RenameCalls(), [] { (void)ShareDb(ORVAShareDBOpenDefault()); }));
  std::vector<std::string> left = orva::test::EntriesStartingWith(root_.At("/tmp"), ".db.orvashare.rebuild.");
  ASSERT_EQ(left.size(), 1u) << "the killed build's folder";
  // The configuration is still newer than the store, so this open rebuilds and clears the left
  // folder on the way.
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root_.Messages();
  EXPECT_NE(Get(db.get(), "public"), nullptr);
  EXPECT_NE(root_.Messages().find("removed " + root_.At("/tmp/" + left[0]) + ", left by a build that did not finish"),
            std::string::npos)
      << root_.Messages();
  EXPECT_FALSE(orva::test::FileExists(root_.At("/tmp/" + left[0])));
}

TEST_F(ShareDbTest, NamesAreOneShareWhateverTheirCase) {
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  // Adding fails because "public" already exists under another case.
  EXPECT_EQ(SetShare(db.get(), nullptr, ShareOf("PUBLIC", "/volume1/other")), -1);
  EXPECT_EQ(VRELErrGet(), ERR_SHARE_EXISTS);
  EXPECT_STREQ(Get(db.get(), "Public")->szPath, "/volume1/public");
  // This lookup uses the key as given, and keys are stored upper case. Get and Delete accept any
  // case.
  EXPECT_EQ(ShareDBCheckExists(db.get(), "PUBLIC", 6), 1);
  EXPECT_EQ(ShareDBCheckExists(db.get(), "public", 6), 0) << "keys are upper case";
  EXPECT_EQ(VRELErrGet(), ERR_SHARE_NOT_FOUND);
  EXPECT_EQ(ShareDBDelete(db.get(), "pUbLiC"), 0);
  EXPECT_EQ(Get(db.get(), "public"), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_SHARE_NOT_FOUND);
  // A second delete reports ERR_NOT_FOUND, not the ERR_SHARE_NOT_FOUND that a failed get sets.
  EXPECT_EQ(ShareDBDelete(db.get(), "public"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
}

TEST_F(ShareDbTest, FailedSetLosesAndOverwritesNothing) {
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  struct Case {
    const char *what;
    const char *oldName;
    ORVASHARE share;
    int code;
  } refused[] = {
      {"rename onto another share", "public", ShareOf("finance", "/volume1/x"), ERR_SHARE_EXISTS},
      {"invalid path", "public", ShareOf("public", "volume1/public"), ERR_SHARE_PATH_INVALID},
      {"invalid new name", "public", ShareOf("pub/lic", "/volume1/public"), ERR_SHARE_NAME_INVALID},
      {"reserved new name", "Finance", ShareOf("homes", "/volume1/finance"), ERR_SHARE_NAME_INVALID},
      {"comment injecting a line", "public", ShareOf("public", "/v", "\"\n\tguest ok=yes"), ERR_BAD_PARAMETERS},
  };
  // After every refused set, both shares and Finance's kept line must be exactly as built.
  for (const Case &c : refused) {
    EXPECT_EQ(ORVAShareDBSet(db.get(), c.oldName, &c.share), -1) << c.what;
    EXPECT_EQ(VRELErrGet(), c.code) << c.what;
    EXPECT_STREQ(Get(db.get(), "public")->szPath, "/volume1/public") << c.what;
    Share finance = Get(db.get(), "finance");
    ASSERT_NE(finance, nullptr) << c.what;
    EXPECT_STREQ(finance->szPath, "/volume1/finance") << c.what;
    EXPECT_STREQ(finance->szKeptLines, "hosts deny = 10.0.0.0/8") << c.what;
  }
  // A record made afresh (no kept lines) keeps the replaced share's: its
  // "hosts deny" stays, renamed or not.
  ORVASHARE update = ShareOf("Finance", "/volume1/finance", "Money", "", "alice,carol");
  // The old name can be given in any case.
  ASSERT_EQ(ORVAShareDBSet(db.get(), "FINANCE", &update), 0);
  EXPECT_STREQ(Get(db.get(), "finance")->szKeptLines, "hosts deny = 10.0.0.0/8");
  ORVASHARE renamed = ShareOf("Money", "/volume1/finance");
  // Renaming removes the record under the old key.
  ASSERT_EQ(ORVAShareDBSet(db.get(), "finance", &renamed), 0);
  EXPECT_EQ(Get(db.get(), "finance"), nullptr);
  Share money = Get(db.get(), "money");
  ASSERT_NE(money, nullptr);
  EXPECT_STREQ(money->szKeptLines, "hosts deny = 10.0.0.0/8");
  // Lines given with the record are the record's.
  renamed.szKeptLines = const_cast<char *>("hosts allow = 10.1.0.0/16");
  // A record given with its own kept lines replaces the stored ones instead of inheriting them.
  ASSERT_EQ(ORVAShareDBSet(db.get(), "money", &renamed), 0);
  EXPECT_STREQ(Get(db.get(), "money")->szKeptLines, "hosts allow = 10.1.0.0/16");
  // A rename that only changes the letter case.
  ORVASHARE upper = ShareOf("PUBLIC", "/volume1/public");
  ASSERT_EQ(ORVAShareDBSet(db.get(), "public", &upper), 0);
  EXPECT_STREQ(Get(db.get(), "public")->szName, "PUBLIC");
}

TEST_F(ShareDbTest, WritesTakeTheShareLockAndReadersHoldItShared) {
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  // Nested in the caller's exclusive hold.
  ASSERT_EQ(VRELFileLock(FILE_LOCK_SMB | LOCK_EX | LOCK_NB, 0), 0);
  EXPECT_EQ(SetShare(db.get(), nullptr, ShareOf("a", "/v/a")), 0);
  EXPECT_EQ(ORVAShareDBDump(db.get()), 0) << root_.Messages();
  ASSERT_EQ(VRELFileUnlock(FILE_LOCK_SMB), 0);
  // A caller holding it shared only reads.
  ASSERT_EQ(VRELFileLock(FILE_LOCK_SMB | LOCK_SH | LOCK_NB, 0), 0);
  EXPECT_EQ(ShareDBDelete(db.get(), "a"), -1);
  EXPECT_EQ(SetShare(db.get(), nullptr, ShareOf("b", "/v/b")), -1);
  // Key order is A, FINANCE, PUBLIC. The earlier "a" is listed, "b" is not.
  EXPECT_EQ(Enum(SHARE_KIND_ORDINARY), (std::vector<std::string>{"a", "Finance", "public"}));
  ASSERT_EQ(VRELFileUnlock(FILE_LOCK_SMB), 0);
  EXPECT_NE(Get(db.get(), "a"), nullptr);
  EXPECT_EQ(Get(db.get(), "b"), nullptr);
}

TEST_F(ShareDbTest, EnumListsTheSharesOfTheKindsInTheMask) {
  {
    // The block closes this handle, so the records are written out before Enum, which uses no
    // handle.
    ShareDb db(ORVAShareDBOpenDefault());
    ASSERT_NE(db, nullptr);
    for (const char *name : {"usbshare1", "usbshare", "usbbackup", "usbshare1a", "satashare", "satabackup"}) {
      ASSERT_EQ(SetShare(db.get(), nullptr, ShareOf(name, "/volumeUSB1/usbshare")), 0) << name;
    }
  }
  using Names = std::vector<std::string>;
  // The kind comes from the name alone: "usbshare1a" is ordinary although its path and prefix look
  // like USB.
  EXPECT_EQ(Enum(SHARE_KIND_ORDINARY), (Names{"Finance", "public", "usbshare1a"}));
  EXPECT_EQ(Enum(SHARE_KIND_USB), (Names{"usbbackup", "usbshare", "usbshare1"}));
  EXPECT_EQ(Enum(SHARE_KIND_SATA), (Names{"satabackup", "satashare"}));
  // Mask 7 lists all eight shares: 3 ordinary, 3 USB and 2 SATA.
  EXPECT_EQ(Enum(7).size(), 8u);
  VRELSzList *list = PslVRELSzListAlloc(0);
  // Mask 8 is refused with ERR_BAD_PARAMETERS. Mask 0 fails as well and leaves the list empty.
  EXPECT_EQ(ORVAShareEnum(&list, 8), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVAShareEnum(&list, 0), -1);
  EXPECT_EQ(list->count, 0);
  VRELSzListFree(list);
  // The temporary handle lives until the end of this statement, so the share it returned is still
  // readable when the kind check is called.
  EXPECT_EQ(ShareDBEnumTypeMatched(Get(ShareDb(ORVAShareDBOpenDefault()).get(), "public").get(), 9), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// Calls of the filter, in order.
std::vector<std::string> gCalls;
// Returns what arg points to: 0 lets the walk go on, and 1 makes ShareDBEnumInternal return -1.
int Start(void *arg, int) {
  gCalls.push_back("start");
  return *static_cast<int *>(arg);
}
// 0 keeps a share and -1 leaves it out, so only "public" is listed.
int OnlyPublic(const ORVASHARE *share, int) { return std::strcmp(share->szName, "public") == 0 ? 0 : -1; }
int End(void *, int) {
  gCalls.push_back("end");
  return 0;
}

TEST_F(ShareDbTest, EnumWalkRunsItsFilterAndFailsOnADamagedRecord) {
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  VRELSzList *list = PslVRELSzListAlloc(0);
  int go = 0, stop = 1;
  ORVASHAREFILTER filter{Start, OnlyPublic, End};
  gCalls.clear();
  // Returns the count listed, here 1, for public.
  EXPECT_EQ(ShareDBEnumInternal(db.get(), &list, &filter, &go, 7), 1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"start", "end"}));
  gCalls.clear();
  EXPECT_EQ(ShareDBEnumInternal(db.get(), &list, &filter, &stop, 7), -1);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"start", "end"})) << "end runs in every case";
  // A filter without its end function is refused with ERR_BAD_PARAMETERS.
  ORVASHAREFILTER half{Start, OnlyPublic, nullptr};
  EXPECT_EQ(ShareDBEnumInternal(db.get(), &list, &half, &go, 7), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  ORVASHAREFILTER none{nullptr, nullptr, nullptr};
  EXPECT_EQ(ShareDBEnumInternal(db.get(), &list, &none, &go, 7), -1);
  // The list holds one name after all four walks.
  EXPECT_EQ(list->count, 1);
  VRELSzListFree(list);

  // A record whose offsets point outside it fails the walk: a part of the
  // shares is never listed as all of them.
  const unsigned char damaged[48] = {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  // Written straight into the database under MIDDLE, so it sorts between FINANCE and PUBLIC and is
  // met halfway through a walk.
  ASSERT_EQ(ORVABDbSet(db->pShareDb, "MIDDLE", 7, damaged, sizeof damaged), 0);
  // Closed so that Enum, which takes no handle, reads what was written.
  db.reset();
  VRELSzList *names = PslVRELSzListAlloc(0);
  EXPECT_EQ(ORVAShareEnum(&names, 7), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
  VRELSzListFree(names);
}

}  // namespace
