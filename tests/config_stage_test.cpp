// End-to-end runs around the flash stage: the MTU of eth0 during the run,
// the database start and the configuration migration after the flash, each
// run updater as its own process on an orva-sim appliance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::Record;
using orva::test::WriteFile;

// A "/bin/dd" that notes the live MTU and the recorded "eth0_mtu" each time
// the run copies a partition (backup and restores), then does its work.
void WatchMtuAtEveryCopy(const Box &box) {
  WriteFile(box.At("/bin/dd"),
            "#!/bin/sh\nroot=\"${0%/bin/dd}\"\n"
            "{ grep '^eth0.mtu=' \"$root/sys/orva-sim.conf\"; grep '^eth0_mtu=' \"$root/etc/orvainfo.conf\"; } "
            ">> \"$root/mtu.log\"\n"
            "ORVA_ROOT=\"$root\" exec $ORVA_EMULATOR '" ORVA_SIM_BIN "' tool /bin/dd \"$@\"\n");
}

void SetInfo(const Box &box, const std::string &key, const std::string &value) {
  std::string text = ReadFile(box.At("/etc/orvainfo.conf"));
  std::string::size_type at = text.find(key + "=");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  WriteFile(box.At("/etc/orvainfo.conf"), text + key + "=\"" + value + "\"\n");
}

// The user's jumbo MTU: lowered to 1500 on the live interface while the
// flash is copied and written, set back at the end on every path that
// lowered it, and never written into "eth0_mtu", which a cut-short run
// would leave behind.
TEST(ConfigStage, JumboMtuIsLoweredForTheFlashWorkOnlyOnTheLiveInterface) {
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> state;
    const char *supportMtu;
    const char *saved;  // "eth0_mtu"
    int result;
    const char *during;  // eth0.mtu at every copy
    long long after;
    const char *slept;  // seconds of link settling
  } rows[] = {
      {"gigabit link", {{"eth0.mtu", "9000"}}, "yes", "9000", 0, "1500", 9000, "10"},
      {"gigabit link, failed flash", {{"eth0.mtu", "9000"}, {"fault.erase.mtd1", "3"}}, "yes", "9000", 20, "1500",
       9000, "10"},
      {"gigabit link, driver buffer refused", {{"eth0.mtu", "9000"}, {"syscall405.errno", "12"}}, "yes", "9000", 23,
       nullptr, 9000, "10"},
      {"100 Mb/s link carries no jumbo MTU", {{"eth0.speed", "100"}}, "yes", "9000", 0, "1500", 1500, ""},
      {"no MTU support", {{"eth0.mtu", "9000"}}, "no", "9000", 0, "9000", 9000, ""},
      {"standard MTU", {}, "yes", "1500", 0, "1500", 1500, ""},
      {"not an MTU", {{"eth0.mtu", "9000"}}, "yes", "9k", 0, "9000", 9000, ""},
  };
  for (const auto &row : rows) {
    Box box({"--supportmtu", row.supportMtu});
    for (const auto &[key, value] : row.state) box.SetState(key, value);
    SetInfo(box, "eth0_mtu", row.saved);
    WatchMtuAtEveryCopy(box);
    std::string folder = box.Package({"--image", "zImage=0x150000"});
    auto run = box.Update(folder);
    EXPECT_EQ(run.exitStatus, row.result) << row.name << "\n" << box.Messages();
    std::string log = ReadFile(box.At("/mtu.log"));
    if (row.during != nullptr) {
      EXPECT_GE(log.size(), 8u * 2) << row.name << ": a line per copy";
      std::string each = std::string("eth0.mtu=") + row.during + "\neth0_mtu=\"" + row.saved + "\"\n";
      for (size_t at = 0; at < log.size(); at += each.size()) {
        ASSERT_EQ(log.substr(at, each.size()), each) << row.name << "\n" << log;
      }
    }
    EXPECT_EQ(box.StateValue("eth0.mtu"), std::to_string(row.after)) << row.name;
    EXPECT_EQ(box.StateValue("sleep.seconds"), row.slept) << row.name;
    EXPECT_TRUE(Contains(ReadFile(box.At("/etc/orvainfo.conf")), std::string("eth0_mtu=\"") + row.saved + "\"\n"))
        << row.name;
  }
}

// The migration after a written flash, driven by the installed version:
// obsolete files go, the old "/writeable" configuration is saved on the
// volume, obsolete crontab lines go, the jumbo-frame MTU moves; the
// database server is started for the media database step.
TEST(ConfigStage, MigrationFollowsTheInstalledVersion) {
  const std::string crontab =
      "# system jobs\n"
      "0\t3\t*\t*\t*\troot\t/usr/orva/pgsql/bin/vacuumdb -a -z\n"
      "30\t2\t*\t*\t*\troot\t/bin/rm -f /var/log/*.html\n"
      "0\t1\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp -t 1\n";
  // Every row's build is old enough to move the USB backup job to the
  // local-backup task (before the flash).
  const std::string kept = "# system jobs\n0\t1\t*\t*\t1,3\troot\t/usr/orva/bin/orvalocalbkp -a \"MyBackupSet\"\n";
  const struct {
    const char *name;
    std::vector<std::string> create;
    const char *mtuValue;
    std::string infoAfter;  // the MTU keys
    std::vector<std::string> gone, stay;
  } rows[] = {
      {"3.300: remapped and moved", {"--phase", "3", "--build", "300"}, "4074", "eth0_mtu=\"4000\"\n",
       {"/usr/orva/etc/manutil.conf", "/usr/orva/etc/php.ini"}, {"/etc/profile", "/usr/orva/etc/papd.conf"}},
      {"2.600: remapped only", {"--phase", "2", "--build", "600"}, "9000",
       "eth0_mtu=\"1500\"\nMTUValue=\"8000\"\n", {"/usr/orva/etc/papd.conf"}, {"/etc/profile"}},
      {"3.300 with 1500: moved as it is", {"--phase", "3", "--build", "300"}, "1500", "eth0_mtu=\"1500\"\n", {}, {}},
      {"3.250: old layout", {"--phase", "3", "--build", "250"}, "9000", "eth0_mtu=\"8000\"\n",
       {"/etc/profile", "/usr/orva/etc/rc.d/S78JumboFrame.sh", "/etc/rc", "/etc/fstab"},
       {"/usr/orva/etc/papd.conf"}},
  };
  for (const auto &row : rows) {
    Box box(row.create);
    for (const char *path : {"/etc/profile", "/usr/orva/etc/papd.conf", "/usr/orva/etc/rc.d/S78JumboFrame.sh",
                             "/usr/orva/etc/manutil.conf", "/usr/orva/etc/php.ini", "/etc/rc", "/etc/fstab"}) {
      WriteFile(box.At(path), "old\n");
    }
    WriteFile(box.At("/writeable/configs/smb.conf"), "[global]\n");
    WriteFile(box.At("/writeable/logs/messages"), "old log\n");
    WriteFile(box.At("/etc/crontab"), crontab);
    SetInfo(box, "MTUValue", row.mtuValue);
    std::string folder = box.Package();
    auto run = box.Update(folder);
    ASSERT_EQ(run.exitStatus, 0) << row.name << "\n" << box.Messages();
    std::string info = ReadFile(box.At("/etc/orvainfo.conf"));
    EXPECT_EQ(info.substr(info.find("eth0_mtu=")), row.infoAfter) << row.name;
    for (const std::string &path : row.gone) EXPECT_FALSE(FileExists(box.At(path))) << row.name << ": " << path;
    for (const std::string &path : row.stay) EXPECT_TRUE(FileExists(box.At(path))) << row.name << ": " << path;
    EXPECT_EQ(ReadFile(box.At("/etc/crontab")), kept) << row.name;
    bool oldLayout = std::string(row.name).find("old layout") != std::string::npos;
    EXPECT_EQ(FileExists(box.At("/volume1/s@vedconfig/smb.conf")), oldLayout) << row.name;
    EXPECT_EQ(FileExists(box.At("/volume1/s@vedconfig/messages")), oldLayout) << row.name;
    // Installed builds up to 620 drop their media database: the server is
    // started first, with its one argument.
    EXPECT_TRUE(Contains(ReadFile(box.At("/var/log/commands.log")), "/usr/orva/etc/rc.d/S20pgsql.sh start\n"))
        << row.name;
  }
}

// The database start only logs its failure; a program that could not be
// started is such a failure (not exit status 255 read as success).
TEST(ConfigStage, DatabaseThatCannotBeStartedOnlyLogs) {
  const struct {
    const char *name;
    const char *exitStatus;  // of the stand-in; nullptr: the rc script is missing
    bool logged;
  } rows[] = {{"exit 3", "3", false}, {"missing", nullptr, true}};
  for (const auto &row : rows) {
    Box box({"--build", "600"});
    if (row.exitStatus != nullptr) {
      box.SetState("standin.S20pgsql.sh.exit", row.exitStatus);
    } else {
      orva::test::RemoveTree(box.At("/usr/orva/etc/rc.d/S20pgsql.sh"));
    }
    std::string folder = box.Package();
    auto run = box.Update(folder);
    EXPECT_EQ(run.exitStatus, 0) << row.name << "\n" << box.Messages();
    EXPECT_EQ(Contains(box.Messages(), ": failed to start postgre database."), row.logged) << row.name;
  }
}

// The media database step of an installed build 530 (dumps for the new
// firmware, the old media server database dropped). Without the database
// tools there is nothing to carry over and the update goes on; a dump that
// fails undoes the whole update as a failed migration does, keeps the
// earlier dump and tells the user; dumps that are made let it go on.
TEST(ConfigStage, MediaDatabaseIsCarriedOverOrTheUpdateIsUndone) {
  const struct {
    const char *name;
    bool toolsRemoved;
    const char *pgDumpExit;  // standin.pg_dump.exit
    int result;
    const char *photoDump;  // "/volume1/@pgsql_upgrade/photo.sql" afterwards
  } rows[] = {
      {"no database tools", true, nullptr, 0, "-- an earlier dump\n"},
      {"dump fails", false, "1", 21, "-- an earlier dump\n"},
      {"dumps made", false, nullptr, 0, "-- dump of photo by the orva-sim stand-in\n"},
  };
  const std::string message =
      "extramsg=\"The photo and download databases could not be saved for the new firmware, so the update was "
      "undone and nothing was changed.\"\n";
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Box box({"--build", "530"});
    if (row.toolsRemoved) {
      for (const char *tool : {"psql", "pg_dump", "dropdb"}) {
        orva::test::RemoveTree(box.At(std::string("/usr/orva/pgsql/bin/") + tool));
      }
    }
    if (row.pgDumpExit != nullptr) box.SetState("standin.pg_dump.exit", row.pgDumpExit);
    WriteFile(box.At("/volume1/@pgsql_upgrade/photo.sql"), "-- an earlier dump\n");
    WriteFile(box.At("/usr/orva/etc/php.ini"), "old\n");
    const std::string zImage = ReadFile(box.At("/dev/mtd1"));
    std::string folder = box.Package({"--image", "zImage=0x150000", "--hda1", "64"});
    auto run = box.Update(folder);

    EXPECT_EQ(run.exitStatus, row.result) << box.Messages();
    EXPECT_EQ(ReadFile(box.At("/volume1/@pgsql_upgrade/photo.sql")), row.photoDump);
    std::string commands = ReadFile(box.At("/var/log/commands.log"));
    EXPECT_EQ(Contains(box.Messages(), "no media database to carry over"), row.toolsRemoved) << box.Messages();
    EXPECT_EQ(Contains(commands, "/usr/orva/pgsql/bin/pg_dump -C -o -U admin photo\n"), !row.toolsRemoved);
    EXPECT_FALSE(FileExists(folder + "/b@ckup"));
    if (row.result == 0) {
      EXPECT_EQ(Record(box.Progress()), "R:0");
      EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")).starts_with(ReadFile(folder + "/zImage")));
      EXPECT_FALSE(FileExists(box.At("/usr/orva/etc/php.ini"))) << "the migration ran to its end";
      EXPECT_EQ(box.MessageFile(), "");
      EXPECT_EQ(Contains(commands, "/dropdb mediaserver\n"), !row.toolsRemoved) << commands;
      EXPECT_FALSE(Contains(run.output, "updater: ")) << run.output;
      continue;
    }
    // Undone as for 17: the old flash, nothing of the migration, the
    // archive still in the package, and nothing dropped.
    EXPECT_EQ(Record(box.Progress()), "C:-21");
    EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == zImage);
    EXPECT_EQ(ReadFile(box.At("/usr/orva/etc/php.ini")), "old\n");
    EXPECT_TRUE(FileExists(folder + "/hda1.tgz"));
    EXPECT_FALSE(FileExists(box.At("/volume1/OrvaUpgrade.tar.gz")));
    EXPECT_FALSE(Contains(commands, "dropdb")) << commands;
    EXPECT_FALSE(Contains(commands, "orvaindex")) << commands;
    EXPECT_EQ(box.MessageFile(), message);
    EXPECT_TRUE(Contains(run.output,
                         "updater: error_update_unknown (21): the photo and download databases could not be saved "
                         "for the new firmware; the old firmware was put back\n"))
        << run.output;
  }
}

// A migration step that fails after the flash was written rolls it back
// (the flash test checks the bytes) and ends in phase 'C' with 17.
TEST(ConfigStage, FailedMigrationStepEndsWith17AfterTheRollBack) {
  Box box({"--phase", "3", "--build", "250"});
  WriteFile(box.At("/writeable/configs/smb.conf"), "[global]\n");
  WriteFile(box.At("/writeable/logs/messages"), "old log\n");
  WriteFile(box.At("/etc/rc"), "rc\n");
  box.SetState("fault.exec.cp", "1");
  std::string zImage = ReadFile(box.At("/dev/mtd1"));
  std::string folder = box.Package({"--image", "zImage=0x150000", "--hda1", "64"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 17) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "C:-17");
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == zImage);
  EXPECT_EQ(ReadFile(box.At("/etc/rc")), "rc\n") << "kept: the old configuration was not saved";
  EXPECT_TRUE(FileExists(folder + "/hda1.tgz"));
  EXPECT_FALSE(FileExists(box.At("/volume1/OrvaUpgrade.tar.gz")));
}

}  // namespace
