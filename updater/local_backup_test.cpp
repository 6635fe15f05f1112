#include "local_backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "orva/err.h"
#include "orva/localbkp.h"
#include "support/hostile_names.h"
#include "support/share_root.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

constexpr const char *kSmbConf =
    "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"
    "[public]\n\tpath=/volume1/public\n"
    "[Finance]\n\tpath=/volume1/finance\n"
    "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n"
    "[satashare]\n\tpath=/volumeSATA1/satashare\n";
constexpr const char *kOldInfo =
    "unique=\"test\"\ncodepage=437\nusbbkpshares=\"public,Finance\"\nusbbkpid=\"20080115123045-1\"\n"
    "usbbkpresult=\"success\"\neth0_mtu=\"1500\"\n";
constexpr const char *kInfoAfter = "unique=\"test\"\ncodepage=437\neth0_mtu=\"1500\"\n";
constexpr const char *kOldCrontab =
    "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
    "30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp\n"
    "30\t1\t*\t*\t*\troot\t/usr/orva/bin/orvalogset1 -rotate\n";
constexpr const char *kCrontabAfter =
    "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
    "30\t1\t*\t*\t*\troot\t/usr/orva/bin/orvalogset1 -rotate\n"
    "30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"\n";

// The task file holding one task of the migration (its keys in the order
// of the string hash that carries them).
std::string TaskFile(const std::string &before, const std::string &shares, const std::string &id,
                     const std::string &time, const std::string &result) {
  return before + (before.empty() ? "\n" : "") + "[MyBackupSet]\n\tlast_bkp_time=\"" + time + "\"\n\tdest_id=\"" + id +
         "\"\n\tdest_share=\"usbbackup\"\n\tlast_bkp_result=\"" + result + "\"\n\tbkp_shares=\"" + shares +
         "\"\n\tdest_type=\"usbbkp\"\n";
}

// An appliance of old firmware with its USB backup job: shares (two
// ordinary, one USB, one eSATA), the three keys, the crontab line.
class LocalBackup : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    root_.reset();
    root_ = std::make_unique<orva::test::ShareRoot>(kSmbConf);
    Put("/etc.defaults/orvainfo.conf", "unique=\"test\"\nmaxshares=\"256\"\n");
    Put("/etc/orvainfo.conf", kOldInfo);
    Put("/etc/crontab", kOldCrontab);
  }
  void Put(const std::string &path, const std::string &content) const { root_->Put(path, content); }
  std::string Get(const std::string &path) const { return root_->Get(path); }
  bool Has(const std::string &path) const { return root_->Has(path); }
  std::string Messages() const { return root_->Messages(); }

  std::unique_ptr<orva::test::ShareRoot> root_;
};

// What the migration writes: the task, every file it touches byte for
// byte, the task file created 0644.
TEST_F(LocalBackup, OldJobBecomesTheTaskWithItsSchedule) {
  const struct {
    const char *name;
    std::string info;     // "/etc/orvainfo.conf" before
    std::string crontab;  // "/etc/crontab" before
    std::string tasks;    // "/etc/orvalocalbkp.conf" before; "-" none
    std::string expected;
    std::string crontabAfter;
  } rows[] = {
      {"listed shares, a time stamp, a schedule", kOldInfo, kOldCrontab, "-",
       TaskFile("", "public,Finance", "20080115123045-1", "2008/01/15 12:30", "success"), kCrontabAfter},
      {"every ordinary share, no identifier",
       "unique=\"test\"\ncodepage=437\nusbbkpshares=\"\"\nusbbkpresult=\"never\"\neth0_mtu=\"1500\"\n", kOldCrontab,
       "-", TaskFile("", "Finance,public", "", "", "never"), kCrontabAfter},
      {"an identifier without a time stamp, no crontab line",
       "unique=\"test\"\ncodepage=437\nusbbkpshares=\"public\"\nusbbkpid=\"usbdisk-1\"\neth0_mtu=\"1500\"\n",
       "30\t1\t*\t*\t*\troot\t/bin/true\n", "-", TaskFile("", "public", "usbdisk-1", "0000/00/00 00:00", ""),
       "30\t1\t*\t*\t*\troot\t/bin/true\n"},
      {"a task file with another task", kOldInfo, kOldCrontab, "[Weekly]\n\tdest_type=\"usb\"\n",
       TaskFile("[Weekly]\n\tdest_type=\"usb\"\n", "public,Finance", "20080115123045-1", "2008/01/15 12:30",
                "success"),
       kCrontabAfter},
      {"an empty task file", kOldInfo, kOldCrontab, "",
       TaskFile("", "public,Finance", "20080115123045-1", "2008/01/15 12:30", "success"), kCrontabAfter},
  };
  for (const auto &row : rows) {
    Fresh();
    Put("/etc/orvainfo.conf", row.info);
    Put("/etc/crontab", row.crontab);
    if (row.tasks != "-") Put(SZF_LOCALBKP_CONF, row.tasks);
    updt::UpdateLocalBackupConf();
    EXPECT_EQ(Get(SZF_LOCALBKP_CONF), row.expected) << row.name << "\n" << Messages();
    EXPECT_EQ(Get("/etc/orvainfo.conf"), kInfoAfter) << row.name;
    EXPECT_EQ(Get("/etc/crontab"), row.crontabAfter) << row.name;
    if (row.tasks == "-") {
      EXPECT_EQ(orva::test::AccountRoot::Mode(root_->At(SZF_LOCALBKP_CONF)), 0644u) << row.name;
    }
  }
}

// What another user leaves where the share store is made
// ("/tmp/__db.<store>") neither stops the share list the migration needs
// nor is followed or changed.
TEST_F(LocalBackup, NamesPlantedBesideTheShareStoreDoNotStopTheMigration) {
  using orva::test::Hostile;
  for (Hostile kind : {Hostile::kOtherOwner, Hostile::kLink, Hostile::kFifo, Hostile::kFolder}) {
    SCOPED_TRACE(orva::test::HostileName(kind));
    if (kind == Hostile::kOtherOwner && geteuid() != 0) continue;  // needs a real uid switch
    Fresh();
    Put("/etc/orvainfo.conf",
        "unique=\"test\"\ncodepage=437\nusbbkpshares=\"\"\nusbbkpresult=\"never\"\neth0_mtu=\"1500\"\n");
    orva::test::TempDir victims;
    orva::test::PlantedName planted(kind, root_->At("/tmp/__db..db.orvashare"), victims.path());
    updt::UpdateLocalBackupConf();
    EXPECT_EQ(Get(SZF_LOCALBKP_CONF), TaskFile("", "Finance,public", "", "", "never")) << Messages();
    EXPECT_EQ(Get("/etc/crontab"), kCrontabAfter);
    planted.ExpectUntouched();
  }
}

// Every way the migration can stop leaves the old job whole: its keys, its
// crontab line and the task file as they were (one already holding the
// task means the migration is done).
TEST_F(LocalBackup, AMigrationThatCannotFinishLosesNothing) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  const struct {
    const char *name;
    void (*prepare)(const orva::test::ShareRoot &);
    const char *logged;
  } rows[] = {
      {"the task is there already",
       [](const orva::test::ShareRoot &t) { t.Put(SZF_LOCALBKP_CONF, TaskFile("", "public", "", "", "")); }, nullptr},
      {"the share list is longer than the old firmware allowed",
       [](const orva::test::ShareRoot &t) {
         t.Put("/etc.defaults/orvainfo.conf", "maxshares=\"1\"\n");
         t.Put("/etc/orvainfo.conf", "usbbkpshares=\"" + std::string(493, 's') + "\"\n");
       },
       "VRELFileGetKeyValue() failed!! szFile=[/etc/orvainfo.conf], szKey=[usbbkpshares], orvaerr=[0x0100]"},
      {"the share list cannot be built",
       [](const orva::test::ShareRoot &t) {
         t.Put("/etc/orvainfo.conf",
               "unique=\"test\"\ncodepage=437\nusbbkpshares=\"\"\nusbbkpid=\"20080115123045-1\"\n"
               "usbbkpresult=\"success\"\neth0_mtu=\"1500\"\n");
         t.Put(SZF_SMB_CONF, "[global\n\tpath=\n");
       },
       "the share list cannot be built: the old backup job is left as it is"},
      {"an identifier too long for the old firmware",
       [](const orva::test::ShareRoot &t) {
         t.Put("/etc/orvainfo.conf",
               "usbbkpshares=\"public\"\nusbbkpid=\"20080115123045-0123456789abcdef\"\nusbbkpresult=\"success\"\n");
       },
       "szKey=[usbbkpid], orvaerr=[0x0100]"},
      {"the task file cannot be read",
       [](const orva::test::ShareRoot &t) { orva::test::MakeDirs(t.At(SZF_LOCALBKP_CONF) + "/in-the-way"); },
       "cannot read [MyBackupSet] of [/etc/orvalocalbkp.conf], orvaerr=[0x0A00]"},
      {"the task file cannot be made", nullptr, "ORVALocalBkpConfSetOne() failed!!"},
  };
  for (const auto &row : rows) {
    Fresh();
    if (row.prepare != nullptr) row.prepare(*root_);
    std::string info = Get("/etc/orvainfo.conf");
    bool hadTasks = Has(SZF_LOCALBKP_CONF);
    std::string tasks = hadTasks ? Get(SZF_LOCALBKP_CONF) : "";
    if (row.prepare != nullptr) {
      updt::UpdateLocalBackupConf();
    } else {
      // Nothing can be put in place: the task file cannot be made.
      EXPECT_EQ(orva::test::RunWithFaults(orva::test::PlaceCalls(), EIO, [] {
                  updt::UpdateLocalBackupConf();
                  return 0;
                }),
                0);
    }
    EXPECT_EQ(Get("/etc/orvainfo.conf"), info) << row.name;
    EXPECT_EQ(Get("/etc/crontab"), kOldCrontab) << row.name;
    EXPECT_EQ(Has(SZF_LOCALBKP_CONF), hadTasks) << row.name;
    if (hadTasks) {
      EXPECT_EQ(Get(SZF_LOCALBKP_CONF), tasks) << row.name;
    }
    if (row.logged != nullptr) {
      EXPECT_NE(Messages().find(row.logged), std::string::npos) << row.name << "\n" << Messages();
    }
  }
}

// A schedule the new line cannot take (an hour range that runs backwards)
// keeps the old job's line: the task is written and the old keys go, as
// the job now lives in the task file.
TEST_F(LocalBackup, OldLineStaysWhenTheNewScheduleCannotBeSet) {
  const std::string crontab = "0\t22-2/2\t*\t*\t*\troot\t/usr/orva/bin/orvausbbkp\n";
  Put("/etc/crontab", crontab);
  updt::UpdateLocalBackupConf();
  EXPECT_EQ(Get("/etc/crontab"), crontab);
  EXPECT_NE(Messages().find("ORVAScheduleSet() failed!! szCmd=[/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"]"),
            std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("the job of [/usr/orva/bin/orvausbbkp] stays in /etc/crontab"), std::string::npos);
  EXPECT_EQ(Get(SZF_LOCALBKP_CONF), TaskFile("", "public,Finance", "20080115123045-1", "2008/01/15 12:30", "success"));
  EXPECT_EQ(Get("/etc/orvainfo.conf"), kInfoAfter);
}

}  // namespace
