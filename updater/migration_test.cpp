/*
 * Tests UPDTUpdateConfig on a fresh appliance root. Each test sets migration flags, plants files,
 * folders, faults or a held lock, and runs the migration. It then checks which files remain, their
 * contents and modes, and the log. Table-driven tests call Fresh for each row, so every row starts
 * from the same obsolete files, crontab and cleared flags.
 */
#include "migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orva/lock.h"
#include "run_state.h"
#include "support/flash_fixture.h"
#include "support/lock_holder.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"
#include "tool_standin.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Every file a migration step may delete.
const char *const kObsolete[] = {"/usr/orva/etc/rc.atalk", "/usr/orva/etc/papd.conf", "/etc/profile",
                                 "/usr/orva/etc/rc.d/S78JumboFrame.sh", "/usr/orva/etc/manutil.conf",
                                 "/usr/orva/etc/php.ini", "/etc/rc", "/etc/fstab"};

// Holds neither crontab pattern, so a run leaves it unchanged.
const char *const kCrontab = "0\t3\t*\t*\t*\troot\t/bin/job\n";

// An appliance with every obsolete file, a crontab, the tool stand-ins and
// a kernel state for their faults; the run state has no migration flag.
class Migration : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new appliance (tests of several rows start each row afresh).
  void Fresh() {
    // The old root is released before a new one is made, since Fresh runs again for every row of a
    // table.
    root_.reset();
    root_ = std::make_unique<orva::test::TestRoot>();
    orva::test::MakeDirs(At("/tmp"));
    orva::test::MakeDirs(At("/volume1"));
    WriteFile(At("/sys/orva-sim.conf"), "# kernel state\n");
    ASSERT_TRUE(orva::sim::PutToolStandIns(root_->path(), ORVA_SIM_BIN));
    for (const char *path : kObsolete) WriteFile(At(path), std::string(path) + "\n");
    WriteFile(At("/etc/crontab"), kCrontab);
    // Resetting to this update folder puts the volume at "/volume1", where the saved configuration
    // is looked for later.
    updt::test::ResetState(updt::kEightPartitionLayout, At("/volume1/upd@te"));
  }
  std::string At(const std::string &path) const { return root_->At(path); }
  void TearDown() override { (void)VRELFileUnlockAll(); }
  updt::MigrationFlags &Flags() { return updt::State().migration; }
  void AddKernel(const std::string &lines) {
    WriteFile(At("/sys/orva-sim.conf"), ReadFile(At("/sys/orva-sim.conf")) + lines);
  }
  // Listed in kObsolete order, the same order in which the expected lists are built, so the
  // comparison also checks the order.
  std::vector<std::string> Remaining() const {
    std::vector<std::string> kept;
    for (const char *path : kObsolete) {
      if (FileExists(At(path))) kept.push_back(path);
    }
    return kept;
  }
  std::string Messages() const { return ReadFile(At("/var/log/messages")); }
  bool Logged(const std::string &text) const { return Messages().find(text) != std::string::npos; }

  std::unique_ptr<orva::test::TestRoot> root_;
};

TEST_F(Migration, EachFlagDeletesItsFileAndTheRestAlwaysRuns) {
  const struct {
    const char *name;
    // Pointer to the flag member to set; nullptr rows set no flag.
    int updt::MigrationFlags::*flag;
    std::vector<std::string> deleted;  // besides manutil.conf and php.ini
  } rows[] = {
      {"no flag", nullptr, {}},
      {"fRemoveAtalkRc", &updt::MigrationFlags::fRemoveAtalkRc, {"/usr/orva/etc/rc.atalk"}},
      {"fRemovePapdConf", &updt::MigrationFlags::fRemovePapdConf, {"/usr/orva/etc/papd.conf"}},
      {"fRemoveProfile", &updt::MigrationFlags::fRemoveProfile, {"/etc/profile"}},
      {"fRemoveJumboFrameRc", &updt::MigrationFlags::fRemoveJumboFrameRc, {"/usr/orva/etc/rc.d/S78JumboFrame.sh"}},
      {"fFixFtpAccounts", &updt::MigrationFlags::fFixFtpAccounts, {}},
  };
  for (const auto &row : rows) {
    Fresh();
    // Sets the flag through the member pointer on the state Fresh has just reset.
    if (row.flag != nullptr) Flags().*(row.flag) = 1;
    EXPECT_EQ(updt::UPDTUpdateConfig(), 0) << row.name << "\n" << Messages();
    std::vector<std::string> expected;
    for (const char *path : kObsolete) {
      std::string p = path;
      // manutil.conf and php.ini go on every run. For example, fRemoveProfile leaves rc.atalk,
      // papd.conf, S78JumboFrame.sh, /etc/rc and /etc/fstab.
      bool gone = p == "/usr/orva/etc/manutil.conf" || p == "/usr/orva/etc/php.ini" ||
                  std::find(row.deleted.begin(), row.deleted.end(), p) != row.deleted.end();
      if (!gone) expected.push_back(p);
    }
    EXPECT_EQ(Remaining(), expected) << row.name;
    // Files already gone are no failure and leave no message.
    EXPECT_EQ(updt::UPDTUpdateConfig(), 0) << row.name;
    // The log grows across both runs, so finding no "Failed" covers the first run as well.
    EXPECT_FALSE(Logged("Failed")) << row.name << "\n" << Messages();
  }
}

// A deletion that fails for another reason than a missing file counts
// (php.ini only logs); every later step still runs.
TEST_F(Migration, FailuresThatCountAndFailuresThatOnlyLog) {
  const struct {
    const char *path;
    int updt::MigrationFlags::*flag;
    const char *message;
    int result;
  } rows[] = {
      {"/usr/orva/etc/rc.atalk", &updt::MigrationFlags::fRemoveAtalkRc, "Failed to update [/usr/orva/etc/rc.atalk]",
       -1},
      {"/usr/orva/etc/papd.conf", &updt::MigrationFlags::fRemovePapdConf,
       "Failed to update [/usr/orva/etc/papd.conf]", -1},
      {"/etc/profile", &updt::MigrationFlags::fRemoveProfile, "Failed to remove /etc/profile", -1},
      {"/usr/orva/etc/rc.d/S78JumboFrame.sh", &updt::MigrationFlags::fRemoveJumboFrameRc,
       "Failed to remove /usr/orva/etc/rc.d", -1},
      {"/usr/orva/etc/manutil.conf", nullptr, "Failed to update [/usr/orva/etc/manutil.conf]", -1},
      {"/usr/orva/etc/php.ini", nullptr, "Failed to remove /usr/orva/etc/php.ini", 0},
  };
  for (const auto &row : rows) {
    Fresh();
    if (row.flag != nullptr) Flags().*(row.flag) = 1;
    orva::test::RemoveTree(At(row.path));
    // Putting a folder in place of the file makes unlink fail with EISDIR, errno 21, the number in
    // the expected message.
    orva::test::MakeDirs(At(std::string(row.path) + "/inside"));  // a folder in its place
    EXPECT_EQ(updt::UPDTUpdateConfig(), row.result) << row.path;
    EXPECT_TRUE(Logged(std::string("(UPDTUpdateConfig) ") + row.message + ", errno=(21)[Is a directory]"))
        << row.path << "\n" << Messages();
    EXPECT_TRUE(FileExists(At(std::string(row.path) + "/inside"))) << row.path;
    // For every row except php.ini, the php.ini deletion, which comes after all the flagged
    // deletions, must have run. The php.ini row checks manutil.conf instead, because its own file
    // is the one kept.
    EXPECT_FALSE(FileExists(At(std::string(row.path) == "/usr/orva/etc/php.ini" ? "/usr/orva/etc/manutil.conf"
                                                                                       : "/usr/orva/etc/php.ini")))
        << row.path << ": the later steps ran";
  }
  // SetUp calls Fresh, so this part starts from a clean appliance after the last row.
  SetUp();
  Flags().fFixFtpAccounts = 1;
  // An ordinary group "ftp" with every name it could move to taken.
  std::string groups = "ftp:x:2000:\n";
  // Builds group "ftp" with gid 2000 and "ftp1" to "ftp63" with gids 2001 to 2063, 64 lines in
  // all.
  for (int n = 1; n <= 63; ++n) groups += "ftp" + std::to_string(n) + ":x:" + std::to_string(2000 + n) + ":\n";
  WriteFile(At("/etc/group"), groups);
  EXPECT_EQ(updt::UPDTUpdateConfig(), -1);
  EXPECT_TRUE(Logged(") Failed to add ftp user/group.")) << Messages();
  // manutil.conf is deleted after the failed FTP repair, which shows the run went on.
  EXPECT_FALSE(FileExists(At("/usr/orva/etc/manutil.conf")));
}

// The old layout's configuration and logs go to the volume before "/etc/rc"
// and "/etc/fstab" are deleted; when they cannot be saved both stay, and
// the migration fails (the run then restores the old flash).
TEST_F(Migration, WriteableLayoutIsSavedBeforeItsFilesGo) {
  const struct {
    const char *name;
    const char *fault;
    bool saved;
  } rows[] = {
      {"saved", nullptr, true},
      {"the folder cannot be made", "fault.exec.mkdir=1\n", false},
      {"the copy fails", "fault.exec.cp=1\n", false},
  };
  for (const auto &row : rows) {
    Fresh();
    Flags().fMigrateWriteable = 1;
    WriteFile(At("/writeable/configs/smb.conf"), "[global]\n");
    WriteFile(At("/writeable/logs/messages"), "old log\n");
    if (row.fault != nullptr) AddKernel(row.fault);
    // Any failure while saving makes the result -1, and /etc/rc and /etc/fstab survive exactly
    // when saving failed.
    EXPECT_EQ(updt::UPDTUpdateConfig(), row.saved ? 0 : -1) << row.name << "\n" << Messages();
    EXPECT_EQ(FileExists(At("/etc/rc")), !row.saved) << row.name;
    EXPECT_EQ(FileExists(At("/etc/fstab")), !row.saved) << row.name;
    if (row.saved) {
      EXPECT_EQ(ReadFile(At("/volume1/s@vedconfig/smb.conf")), "[global]\n");
      EXPECT_EQ(ReadFile(At("/volume1/s@vedconfig/messages")), "old log\n");
    } else {
      EXPECT_TRUE(Logged("Failed to execute szCmd=[")) << row.name << "\n" << Messages();
      EXPECT_TRUE(Logged("the old configuration is not saved: /etc/rc and /etc/fstab are kept")) << row.name;
    }
    // The copy runs even after the folder could not be made.
    if (row.fault != nullptr && std::string(row.fault).starts_with("fault.exec.mkdir")) {
      // When mkdir fails, the failed cp is logged with its command line, which proves the copy was
      // still attempted.
      EXPECT_TRUE(Logged("/bin/cp -a ")) << Messages();
    }
  }
}

TEST_F(Migration, VolumeNamesStayNamesInTheCommands) {
  // The name holds a space, a command substitution and single quotes. A file "x" at the root or in
  // the working folder would show that the shell evaluated the name.
  std::string volume = "/vol $(touch x);'q'";
  orva::test::MakeDirs(At(volume));
  std::snprintf(updt::State().szVolume, sizeof updt::State().szVolume, "%s", volume.c_str());
  Flags().fMigrateWriteable = 1;
  // A copied entry with a space in its name must arrive as one file.
  WriteFile(At("/writeable/configs/a b"), "a\n");
  WriteFile(At("/writeable/logs/c"), "c\n");
  EXPECT_EQ(updt::UPDTUpdateConfig(), 0) << Messages();
  EXPECT_EQ(ReadFile(At(volume + "/s@vedconfig/a b")), "a\n");
  EXPECT_EQ(ReadFile(At(volume + "/s@vedconfig/c")), "c\n");
  EXPECT_FALSE(FileExists(At("/x")));
  EXPECT_FALSE(FileExists("x"));
}

// The two obsolete kinds of line go; every other byte stays, and so do the
// crontab's owner and mode.
TEST_F(Migration, CrontabLosesOnlyTheObsoleteLines) {
  const std::string crontab = At("/etc/crontab");
  // In "mixed", the vacuumdb lines go, including the last line without a newline. "vacuum-cleaner"
  // stays, and so does "x.html", because the second pattern escapes the star and so matches only a
  // literal "*".
  const struct {
    const char *name;
    std::string before, after;
  } rows[] = {
      {"mixed",
       "# m h dom mon dow user command\n"
       "0\t3\t*\t*\t*\troot\t/usr/orva/pgsql/bin/vacuumdb -a\n"
       "5\t4\t*\t*\t*\troot\t/usr/bin/vacuum-cleaner\n"
       "10\t5\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n"
       "10\t5\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n"
       "  trailing blanks  \t\n"
       "20\t1\t*\t*\t0\troot\t/usr/orva/bin/orvausbbkp -x vacuumdb",
       "# m h dom mon dow user command\n"
       "5\t4\t*\t*\t*\troot\t/usr/bin/vacuum-cleaner\n"
       "10\t5\t*\t*\t*\troot\t/bin/rm -f /var/log/x.html\n"
       "  trailing blanks  \t\n"},
      {"only vacuum lines", "0\t3\t*\t*\t*\troot\tvacuumdb\n1\t3\t*\t*\t*\troot\tvacuumdb -z\n", ""},
      {"nothing to remove", "0\t3\t*\t*\t*\troot\t/bin/job\n", "0\t3\t*\t*\t*\troot\t/bin/job\n"},
  };
  // The rows share one root without Fresh, so the later runs also find the obsolete files already
  // gone.
  for (const auto &row : rows) {
    WriteFile(crontab, row.before);
    ASSERT_EQ(chmod(crontab.c_str(), 0640), 0);
    EXPECT_EQ(updt::UPDTUpdateConfig(), 0) << row.name;
    EXPECT_EQ(ReadFile(crontab), row.after) << row.name;
    struct stat st {};
    ASSERT_EQ(stat(crontab.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << row.name;
    // /etc holds only these four names and /tmp is empty, so no temporary copy was left anywhere.
    EXPECT_EQ(orva::test::FolderEntries(At("/etc")), std::vector<std::string>({"crontab", "fstab", "profile", "rc"}))
        << row.name << ": a copy was left";
    EXPECT_EQ(orva::test::FolderEntries(At("/tmp")), std::vector<std::string>()) << row.name;
    // Success on every row leaves no crontab message.
    EXPECT_FALSE(Logged("crontab")) << row.name << "\n" << Messages();
  }
}

// A crontab that cannot be read is never emptied or replaced; a missing one
// has no job to remove and is not made.
TEST_F(Migration, UnreadableCrontabIsLeftAsItIs) {
  // A missing crontab is neither created nor reported.
  ASSERT_EQ(unlink(At("/etc/crontab").c_str()), 0);
  EXPECT_EQ(updt::UPDTUpdateConfig(), 0);
  EXPECT_FALSE(FileExists(At("/etc/crontab")));
  EXPECT_FALSE(Logged("crontab")) << Messages();

  // stat succeeds on a folder, so the copy is opened and grep then fails. Both crontab calls log
  // their filter message, and the folder stays.
  orva::test::MakeDirs(At("/etc/crontab/inside"));  // grep cannot read it
  EXPECT_EQ(updt::UPDTUpdateConfig(), 0);
  EXPECT_TRUE(FileExists(At("/etc/crontab/inside")));
  EXPECT_TRUE(Logged(") Failed to remove vacuumdb from crontab.")) << Messages();
  EXPECT_TRUE(Logged(") Failed to remove \"rm -f /var/log/\\*.html\" from crontab.")) << Messages();
  EXPECT_TRUE(Logged("/etc/crontab is kept as it was: [")) << Messages();
  // No temporary copy is left beside the folder.
  EXPECT_EQ(orva::test::FolderEntries(At("/etc")), std::vector<std::string>({"crontab", "fstab", "profile", "rc"}));
}

TEST_F(Migration, JumboFrameMtuIsRemappedAndMovedToEth0) {
  const struct {
    const char *name;
    const char *mtu;  // "MTUValue", nullptr for none
    bool remap, move;
    std::string after;
  } rows[] = {
      {"4074, both flags", "4074", true, true, "unique=\"x\"\neth0_mtu=\"4000\"\n"},
      {"9000, both flags", "9000", true, true, "unique=\"x\"\neth0_mtu=\"8000\"\n"},
      {"9000, remap only", "9000", true, false, "unique=\"x\"\nMTUValue=\"8000\"\neth0_mtu=\"1500\"\n"},
      {"1500, both flags", "1500", true, true, "unique=\"x\"\neth0_mtu=\"1500\"\n"},
      {"4074, move only", "4074", false, true, "unique=\"x\"\neth0_mtu=\"4074\"\n"},
      {"7000 stays with remap only", "7000", true, false, "unique=\"x\"\nMTUValue=\"7000\"\neth0_mtu=\"1500\"\n"},
      {"no flag", "9000", false, false, "unique=\"x\"\nMTUValue=\"9000\"\neth0_mtu=\"1500\"\n"},
      {"no MTUValue", nullptr, true, true, "unique=\"x\"\neth0_mtu=\"1500\"\n"},
      {"empty MTUValue is removed", "", true, true, "unique=\"x\"\neth0_mtu=\"1500\"\n"},
  };
  // "9000, both flags" is remapped to "8000" and then moved, so eth0_mtu holds "8000" and MTUValue
  // is gone. "4074, move only" moves "4074" unchanged.
  for (const auto &row : rows) {
    Fresh();
    const std::string info = At("/etc/orvainfo.conf");
    std::string text = "unique=\"x\"\n";
    if (row.mtu != nullptr) text += std::string("MTUValue=\"") + row.mtu + "\"\n";
    WriteFile(info, text + "eth0_mtu=\"1500\"\n");
    // The flags are int members; the bools give 1 or 0.
    Flags().fRemapMtuValue = row.remap;
    Flags().fMoveMtuToEth0 = row.move;
    EXPECT_EQ(updt::UPDTUpdateConfig(), 0) << row.name;
    EXPECT_EQ(ReadFile(info), row.after) << row.name;
  }
}

// "MTUValue" goes only once "eth0_mtu" holds it; and both steps write the
// file under its lock.
TEST_F(Migration, MtuSettingIsNeverLost) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  const std::string info = At("/etc/orvainfo.conf");
  const std::string before = "MTUValue=\"9000\"\neth0_mtu=\"1500\"\n";
  Flags().fRemapMtuValue = 1;
  Flags().fMoveMtuToEth0 = 1;

  WriteFile(info, before);
  // Every rename fails with EIO during the run. Both the remap and the move fail, the file stays
  // byte for byte, and the result is still 0 because MTU failures only log.
  int status = orva::test::RunWithFaults(orva::test::RenameCalls(), EIO, [] { return updt::UPDTUpdateConfig(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(info), before);
  EXPECT_TRUE(Logged(") Failed to update MTUValue in /etc/orvainfo.conf.")) << Messages();
  EXPECT_TRUE(Logged(") MTUValue is kept")) << Messages();

  // Forty digits do not fit the reader's 32-byte buffer, so MTUValue cannot be read and nothing is
  // written.
  const std::string tooLong = "MTUValue=\"" + std::string(40, '9') + "\"\neth0_mtu=\"1500\"\n";
  WriteFile(info, tooLong);
  EXPECT_EQ(updt::UPDTUpdateConfig(), 0);
  EXPECT_EQ(ReadFile(info), tooLong);
  EXPECT_TRUE(Logged(") MTUValue cannot be read (0x0100): it is kept")) << Messages();

  WriteFile(info, before);
  // While another holder keeps the lock, the migration leaves the file untouched, logs that it
  // cannot lock, and still returns 0.
  orva::test::LockHolder holder(FILE_LOCK_ORVAINFO);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(updt::UPDTUpdateConfig(), 0);
  EXPECT_EQ(ReadFile(info), before);
  EXPECT_TRUE(Logged(") cannot lock /etc/orvainfo.conf (0x0400)")) << Messages();
}

}  // namespace
