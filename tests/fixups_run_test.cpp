// End to end: the fix-ups of the file services and the local-backup
// migration, each chosen by the installed build, on an orva-sim appliance
// with the old firmware's settings; every file they touch, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::WriteFile;

// What the old firmware left, added to the factory files.
constexpr const char *kOldSettings =
    "ftplowport=\"55536\"\nftphighport=\"60000\"\nusbbkpshares=\"\"\nusbbkpid=\"20080115123045-1\"\n"
    "usbbkpresult=\"success\"\n";
// The USB backup job the old firmware left in the crontab; the local-backup migration replaces it
// with kLocalJob, which keeps the schedule and names the "MyBackupSet" task.
constexpr const char *kUsbJob = "30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp\n";
constexpr const char *kLocalJob = "30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"\n";
// Between kOldSecrets and kNewSecrets only the admin line differs, in its part after "|"; the root
// and legacy lines must come through byte for byte.
constexpr const char *kOldSecrets = "root:kq0f2AoPBTv.E|0sasoZU=\nadmin:Qx7Yk1Aa|ab:c\nlegacy:nobar\n";
constexpr const char *kNewSecrets = "root:kq0f2AoPBTv.E|0sasoZU=\nadmin:Qx7Yk1Aa|YWI6YwA=\nlegacy:nobar\n";
// The task file the migration must write; its dest_id and last_bkp_result carry the usbbkpid and
// usbbkpresult values of kOldSettings.
constexpr const char *kTasks =
    "\n[MyBackupSet]\n\tlast_bkp_time=\"2008/01/15 12:30\"\n\tdest_id=\"20080115123045-1\"\n"
    "\tdest_share=\"usbbackup\"\n\tlast_bkp_result=\"success\"\n\tbkp_shares=\"public\"\n\tdest_type=\"usbbkp\"\n";

// Removes the first copy of line, or returns text unchanged when it is absent.
std::string Without(std::string text, const std::string &line) {
  std::string::size_type at = text.find(line);
  if (at != std::string::npos) text.erase(at, line.size());
  return text;
}

// Inserts line just after the first copy of after, which must be present in text.
std::string With(std::string text, const std::string &after, const std::string &line) {
  return text.insert(text.find(after) + after.size(), line);
}

// Rows run from the newest installed build to the oldest, and each older build expects every
// fix-up of the one above plus one more: 681 adds the local backup, 659 the ports, down to 229
// with the FTP accounts.
TEST(FixupsRun, EachInstalledBuildGetsItsFixups) {
  const struct {
    const char *build;
    bool ftpAccounts, rsyncdConf, secrets, mailGroup, ports, localBackup;
  } rows[] = {
      {"700", false, false, false, false, false, false}, {"681", false, false, false, false, false, true},
      {"659", false, false, false, false, true, true},   {"555", false, false, false, true, true, true},
      {"552", false, false, true, true, true, true},     {"483", false, true, true, true, true, true},
      {"229", true, true, true, true, true, true},
  };
  for (const auto &row : rows) {
    Box box({"--build", row.build});
    // The factory files are read before they are altered, so every expectation below is built from
    // them.
    const std::string info = ReadFile(box.At("/etc/orvainfo.conf"));
    const std::string crontab = ReadFile(box.At("/etc/crontab"));
    const std::string rsyncd = Without(ReadFile(box.At("/etc/rsyncd.conf")), "use chroot = no\n");
    const std::string group = ReadFile(box.At("/etc/group"));
    const std::string passwd = ReadFile(box.At("/etc/passwd"));
    const std::string shadow = ReadFile(box.At("/etc/shadow"));
    // The old group file has smmsp without admin and with nobody, inserted after the root line;
    // the mail-group fix-up must put admin back between smmsp and nobody.
    const std::string oldGroup = Without(group, "smmsp:x:25:smmsp,admin\n");
    WriteFile(box.At("/etc/orvainfo.conf"), info + kOldSettings);
    WriteFile(box.At("/etc/crontab"), crontab + kUsbJob);
    WriteFile(box.At("/etc/rsyncd.conf"), rsyncd);
    WriteFile(box.At("/etc/rsyncd.secrets"), kOldSecrets);
    WriteFile(box.At("/etc/group"), With(oldGroup, "root:x:0:\n", "smmsp:x:25:smmsp,nobody\n"));

    auto run = box.Update(box.Package());
    ASSERT_EQ(run.exitStatus, 0) << row.build << "\n" << box.Messages();
    // The three USB backup keys stay in orvainfo.conf only when the local-backup migration does
    // not run; the low port is always kept.
    const std::string keys = Without(Without(kOldSettings, "ftplowport=\"55536\"\n"), "ftphighport=\"60000\"\n");
    // With the ports fix-up the high port 60000 becomes 55663 while the low port stays 55536.
    std::string expectedInfo = info + "ftplowport=\"55536\"\nftphighport=\"" + (row.ports ? "55663" : "60000") +
                               "\"\n" + (row.localBackup ? "" : keys);
    EXPECT_EQ(ReadFile(box.At("/etc/orvainfo.conf")), expectedInfo) << row.build;
    // The database vacuum goes on every update.
    EXPECT_EQ(ReadFile(box.At("/etc/crontab")),
              Without(crontab, "0\t3\t*\t*\t*\troot\t/usr/orva/pgsql/bin/vacuumdb -a -z\n") +
                  (row.localBackup ? kLocalJob : kUsbJob))
        << row.build;
    // The task file exists exactly when the migration ran.
    EXPECT_EQ(FileExists(box.At("/etc/orvalocalbkp.conf")), row.localBackup) << row.build;
    if (row.localBackup) {
      EXPECT_EQ(ReadFile(box.At("/etc/orvalocalbkp.conf")), kTasks) << row.build;
    }
    // The rsyncd fix-up puts "use chroot = no" back right after the lock-file line.
    EXPECT_EQ(ReadFile(box.At("/etc/rsyncd.conf")),
              row.rsyncdConf ? With(rsyncd, "lock file = /var/lock/rsyncd.lock\n", "use chroot = no\n") : rsyncd)
        << row.build;
    EXPECT_EQ(ReadFile(box.At("/etc/rsyncd.secrets")), row.secrets ? kNewSecrets : kOldSecrets) << row.build;
    // Mode 0640 and gid 25, the smmsp group's number in the group file, are checked only where a
    // fix-up rewrote the secrets file.
    struct stat st {};
    ASSERT_EQ(stat(box.At("/etc/rsyncd.secrets").c_str(), &st), 0);
    if (row.rsyncdConf || row.secrets) {
      EXPECT_EQ(st.st_mode & 07777, 0640u) << row.build;
      EXPECT_EQ(st.st_gid, 25u) << row.build;
    }
    std::string expectedGroup =
        With(oldGroup, "root:x:0:\n", row.mailGroup ? "smmsp:x:25:smmsp,admin,nobody\n" : "smmsp:x:25:smmsp,nobody\n");
    // The FTP fix-up prepends its group line, and its passwd and shadow lines below, ahead of the
    // existing ones.
    if (row.ftpAccounts) expectedGroup = "ftp:x:21:nobody,ftp,nobody\n" + expectedGroup;
    EXPECT_EQ(ReadFile(box.At("/etc/group")), expectedGroup) << row.build;
    EXPECT_EQ(ReadFile(box.At("/etc/passwd")),
              (row.ftpAccounts ? "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                                 "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                               : "") +
                  passwd)
        << row.build;
    // The media step (and its index rebuild) only for builds that need it.
    EXPECT_EQ(ReadFile(box.At("/var/log/commands.log")).find("/usr/orva/bin/orvaindex -R all\n") != std::string::npos,
              std::stoi(row.build) <= 620)
        << row.build;
    EXPECT_EQ(ReadFile(box.At("/etc/shadow")),
              (row.ftpAccounts ? "ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n" : "") + shadow)
        << row.build;
  }
}

// A port range that cannot be read stops the update before the flash is
// touched (result 21, nothing to roll back); one that is no range is left
// alone and the update goes on.
TEST(FixupsRun, PortRangeDecidesWhetherTheUpdateGoesOn) {
  // A high port that is junk or missing is no range: it is left as written and the update still
  // ends with 0 and record R:0.
  const struct {
    const char *ports;
    int result;
    const char *record;
  } rows[] = {
      {"ftplowport=\"55536\"\nftphighport=\"junk\"\n", 0, "R:0"},
      {"ftplowport=\"55536\"\n", 0, "R:0"},
  };
  for (const auto &row : rows) {
    Box box({"--build", "659"});
    std::string info = ReadFile(box.At("/etc/orvainfo.conf")) + row.ports;
    WriteFile(box.At("/etc/orvainfo.conf"), info);
    std::string folder = box.Package({"--image", "zImage=0x150000"});
    auto run = box.Update(folder);
    EXPECT_EQ(run.exitStatus, row.result) << row.ports << box.Messages();
    EXPECT_EQ(orva::test::Record(box.Progress()), row.record);
    // The written port lines must still appear, unchanged, in orvainfo.conf.
    EXPECT_NE(ReadFile(box.At("/etc/orvainfo.conf")).find(row.ports), std::string::npos) << "left as written";
  }
  // A low port of 200 digits cannot be read: the run stops with 21 in phase A, before the flash is
  // written, so mtd1 must equal its bytes from before the run.
  Box box({"--build", "659"});
  std::string info = ReadFile(box.At("/etc/orvainfo.conf"));
  WriteFile(box.At("/etc/orvainfo.conf"), info + "ftplowport=\"" + std::string(200, '5') + "\"\n");
  std::string zImage = ReadFile(box.At("/dev/mtd1"));
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 21) << box.Messages();
  EXPECT_EQ(orva::test::Record(box.Progress()), "A:-21");
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == zImage) << "the flash is untouched";
}

}  // namespace
