/*
 * Tests the commit-record codec and the file set against a scratch account root. Malformed or
 * unsafe records must be refused, while an encoded record must decode back. Staged writes are read
 * back through RootPath but stay off disk until Commit, and a set that is destroyed uncommitted
 * leaves no copies. Recover finishes a recorded set, skips copies already renamed, removes
 * leftovers and spares names that are not copies. A record that names a file outside the set is
 * removed and logged without any of its renames.
 */
#include "account/file_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/account_root.h"
#include "sys/atomic_file.h"
#include "sys/root.h"

namespace {

using orva::account::DecodeRecord;
using orva::account::EncodeRecord;
using orva::account::FileSet;
using orva::account::Recover;
using orva::account::StagedPair;

struct RecordCase {
  const char *name;
  const char *text;
};

TEST(CommitRecord, RefusesWhatItCannotFollowSafely) {
  // Each case breaks a single rule of DecodeRecord: head, end line, newline, a non-empty list, set
  // membership, copy name or duplicate targets.
  const RecordCase cases[] = {
      {"other head", "account-set 2\n/etc/passwd passwd.Ab12Cd\nend\n"},
      {"no end", "account-set 1\n/etc/passwd passwd.Ab12Cd\n"},
      {"cut line", "account-set 1\n/etc/passwd passwd.Ab12Cd"},
      {"nothing listed", "account-set 1\nend\n"},
      {"file outside the set", "account-set 1\n/etc/orvainfo.conf orvainfo.conf.Ab12Cd\nend\n"},
      {"copy in another folder", "account-set 1\n/etc/passwd ../passwd.Ab12Cd\nend\n"},
      {"copy of another file", "account-set 1\n/etc/passwd shadow.Ab12Cd\nend\n"},
      {"copy is the target", "account-set 1\n/etc/passwd passwd\nend\n"},
      {"short suffix", "account-set 1\n/etc/passwd passwd.Ab12\nend\n"},
      {"target twice", "account-set 1\n/etc/passwd passwd.Ab12Cd\n/etc/passwd passwd.Xy34Zw\nend\n"},
      {"text after the end", "account-set 1\n/etc/passwd passwd.Ab12Cd\nend\n/etc/shadow shadow.Ab12Cd\n"},
  };
  for (const RecordCase &c : cases) {
    std::vector<StagedPair> pairs;
    EXPECT_FALSE(DecodeRecord(c.text, &pairs)) << c.name;
  }
  // A copy with two suffixes is a valid name, since IsCopyName accepts "<base>.XXXXXX" repeated.
  std::vector<StagedPair> written = {{"/etc/passwd", "passwd.Ab12Cd"},
                                     {"/usr/orva/etc/smb.conf", "smb.conf.Ab12Cd.Xy34Zw"}};
  std::vector<StagedPair> read;
  ASSERT_TRUE(DecodeRecord(EncodeRecord(written), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].target, "/usr/orva/etc/smb.conf");
  EXPECT_EQ(read[1].copy, "smb.conf.Ab12Cd.Xy34Zw");
}

class FileSetRoot : public testing::Test {
 protected:
  orva::test::AccountRoot root_;
};

TEST_F(FileSetRoot, StagedFilesAreReadBackAndChangeTogetherAtCommit) {
  root_.Put("/etc/passwd", "old passwd\n");
  root_.Put("/usr/orva/etc/smb.conf", "old smb\n");
  {
    FileSet set;
    // While set is alive these writes are adopted as staged copies instead of being renamed over
    // their targets.
    ASSERT_EQ(orva::sys::ReplaceFile(orva::sys::RootPath("/etc/passwd"), "new passwd\n"), 0);
    ASSERT_EQ(orva::sys::ReplaceFile(orva::sys::RootPath("/usr/orva/etc/smb.conf"), "new smb\n"), 0);
    // Written twice: the last copy counts.
    ASSERT_EQ(orva::sys::ReplaceFile(orva::sys::RootPath("/etc/passwd"), "newer passwd\n"), 0);
    // The target on disk is still untouched, but RootPath already names the latest staged copy.
    EXPECT_EQ(root_.Get("/etc/passwd"), "old passwd\n");
    EXPECT_EQ(orva::test::ReadFile(orva::sys::RootPath("/etc/passwd")), "newer passwd\n");
    // A file outside the set is replaced at once.
    ASSERT_EQ(orva::sys::ReplaceFile(orva::sys::RootPath("/etc/orvainfo.conf"), "x=1\n"), 0);
    EXPECT_EQ(root_.Get("/etc/orvainfo.conf"), "x=1\n");
    ASSERT_EQ(set.Commit("test"), 0);
  }
  EXPECT_EQ(root_.Get("/etc/passwd"), "newer passwd\n");
  EXPECT_EQ(root_.Get("/usr/orva/etc/smb.conf"), "new smb\n");
  // Two entries means both passwd copies and the record are gone.
  EXPECT_EQ(orva::test::FolderEntries(root_.At("/etc")).size(), 2u);  // passwd, orvainfo.conf
  EXPECT_FALSE(root_.Has("/etc/account_set.commit"));
}

TEST_F(FileSetRoot, ASetNeverCommittedLeavesNothing) {
  root_.Put("/etc/passwd", "old passwd\n");
  {
    FileSet set;
    ASSERT_EQ(orva::sys::ReplaceFile(orva::sys::RootPath("/etc/passwd"), "new passwd\n"), 0);
  }
  EXPECT_EQ(root_.Get("/etc/passwd"), "old passwd\n");
  // The destructor removed the uncommitted copy.
  EXPECT_EQ(orva::test::FolderEntries(root_.At("/etc")).size(), 2u);  // passwd, orvainfo.conf
}

TEST_F(FileSetRoot, RecoveryFinishesARecordAndRemovesCopiesWithoutOne) {
  root_.Put("/etc/passwd", "old passwd\n");
  root_.Put("/etc/shadow", "old shadow\n");
  root_.Put("/usr/orva/etc/smb.conf", "old smb\n");
  // Cut after the shadow copy was renamed: its copy is gone.
  root_.Put("/etc/passwd.Ab12Cd", "new passwd\n");
  root_.Put("/usr/orva/etc/smb.conf.Ab12Cd", "new smb\n");
  // The shadow copy named here is absent, which simulates a rename that finished before the cut.
  root_.Put("/etc/account_set.commit",
            EncodeRecord({{"/etc/passwd", "passwd.Ab12Cd"},
                          {"/etc/shadow", "shadow.Qq11Qq"},
                          {"/usr/orva/etc/smb.conf", "smb.conf.Ab12Cd"}}));
  // Leftovers of killed runs, and names that are no copies.
  root_.Put("/etc/group.Zz99Zz", "half a group");
  // The record's own half-written temporary counts as a copy because it sits in the record's
  // folder.
  root_.Put("/etc/account_set.commit.Rr55Rr", "half a record");
  // ".tmp" is not a six-character suffix, so the file must survive.
  root_.Put("/etc/passwd.tmp", "a caller's own temporary file\n");
  root_.Put("/etc/group_desc", "");
  ASSERT_EQ(Recover("test"), 0);
  EXPECT_EQ(root_.Get("/etc/passwd"), "new passwd\n");
  // Shadow keeps its old text because its copy was missing, so nothing was renamed over it.
  EXPECT_EQ(root_.Get("/etc/shadow"), "old shadow\n");
  EXPECT_EQ(root_.Get("/usr/orva/etc/smb.conf"), "new smb\n");
  for (const char *gone : {"/etc/passwd.Ab12Cd", "/usr/orva/etc/smb.conf.Ab12Cd", "/etc/account_set.commit",
                           "/etc/group.Zz99Zz", "/etc/account_set.commit.Rr55Rr"}) {
    EXPECT_FALSE(root_.Has(gone)) << gone;
  }
  EXPECT_TRUE(root_.Has("/etc/passwd.tmp"));
  EXPECT_TRUE(root_.Has("/etc/group_desc"));
}

TEST_F(FileSetRoot, ARecordNamingAnotherFileIsRefusedNotFollowed) {
  root_.Put("/etc/passwd", "old passwd\n");
  root_.Put("/etc/orvainfo.conf", "kept=1\n");
  root_.Put("/etc/passwd.Ab12Cd", "new passwd\n");
  // A planted copy for a file outside the set must never be renamed into place.
  root_.Put("/etc/orvainfo.conf.Ab12Cd", "planted=1\n");
  root_.Put("/etc/account_set.commit",
            "account-set 1\n/etc/passwd passwd.Ab12Cd\n/etc/orvainfo.conf orvainfo.conf.Ab12Cd\nend\n");
  ASSERT_EQ(Recover("test"), 0);
  EXPECT_EQ(root_.Get("/etc/orvainfo.conf"), "kept=1\n");
  // The whole record is refused, so even its valid passwd line is not followed.
  EXPECT_EQ(root_.Get("/etc/passwd"), "old passwd\n");
  EXPECT_FALSE(root_.Has("/etc/account_set.commit"));
  // The passwd copy is removed as a leftover once the record is gone.
  EXPECT_FALSE(root_.Has("/etc/passwd.Ab12Cd"));
  EXPECT_NE(root_.Messages().find("account_set.commit is malformed or names files outside"), std::string::npos);
}

}  // namespace
