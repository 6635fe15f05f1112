/*
 * Drives ErrUPDTIAnalyze and UPDTSetMigrationFlags against a scratch appliance root. The fixture
 * writes the installed VERSION and factory information under that root and a package VERSION into
 * a work folder inside it, then changes into that folder, because the analysis names its package
 * files relative to the current directory. Most tests are tables whose rows share one fixture;
 * each row rewrites the files it depends on and first empties or removes the outputs it inspects,
 * so one row's output cannot satisfy the next row's checks. Results are compared as the plain
 * numbers of the result codes.
 */
#include "analysis.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "reporting.h"
#include "support/test_root.h"

namespace {

using orva::test::MakeDirs;
using orva::test::ReadFile;
using orva::test::WriteFile;

// The model that SetInstallationFlags compares for the recover flag; it is also one of the old
// "/writeable" models, but the default installed build 710 is past that layout's last build.
constexpr const char *kModel = "pelmora_powerpc_470q+_1hd";

// The four version keys of a VERSION file; a NULL value leaves its key out.
std::string Ver(const char *major, const char *minor, const char *phase, const char *build) {
  std::string text;
  auto add = [&text](const char *key, const char *value) {
    // Values are quoted: Ver("2", "0", "3", "710") gives four lines such as majorversion="2".
    if (value != nullptr) text += std::string(key) + "=\"" + value + "\"\n";
  };
  add("majorversion", major);
  add("minorversion", minor);
  add("buildphase", phase);
  add("buildnumber", build);
  return text;
}

std::string Model(const std::string &id) { return "unique=\"" + id + "\"\n"; }

// An appliance root with an installed system and an unpacked package folder
// that the test runs in. The system volume holds 1000000 KiB, on the disk
// and on the RAID array alike, so the room check passes the same way
// whichever the model says it is.
class Analysis : public ::testing::Test {
 protected:
  void SetUp() override {
    // The starting directory is kept as a descriptor so TearDown can return to it with fchdir,
    // whatever the test changed into.
    startFd_ = open(".", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(startFd_, 0);
    MakeDirs(root_.At("/tmp"));
    MakeDirs(pkg_);
    WriteFile(root_.At("/sys/orva-sim.conf"), "md.0.component_kib=1000000\n");
    WriteFile(root_.At("/dev/md0"), "");
    // The sfdisk script answers only when its third argument is -N1, with a first partition of
    // 2000000 sectors; at 512 bytes a sector that is the same 1000000 KiB as the RAID component
    // above.
    WriteFile(root_.At("/sbin/sfdisk"), "#!/bin/sh\n[ \"$3\" = -N1 ] && echo '/dev/hda1 63 2000062 2000000 83 Linux'\n");
    ASSERT_EQ(chmod(root_.At("/sbin/sfdisk").c_str(), 0755), 0);
    Installed(Model(kModel), Ver("2", "0", "3", "710"));
    // Comes last: the package folder must already exist, and from here on VERSION, UPDATELIST and
    // DEPENDENCY resolve inside it.
    ASSERT_EQ(chdir(pkg_.c_str()), 0);
  }
  void TearDown() override {
    (void)!fchdir(startFd_);
    close(startFd_);
  }

  void Installed(const std::string &info, const std::string &version) {
    WriteFile(root_.At("/etc.defaults/orvainfo.conf"), info);
    WriteFile(root_.At("/etc.defaults/VERSION"), version);
  }
  void Package(const std::string &version) { WriteFile(pkg_ + "/VERSION", version); }
  // A complete package VERSION of this model.
  void Package(const char *phase, const char *build, const char *extract = "65536") {
    // The default extractsize of 65536 KiB is far below the 1000000 KiB volume, so the room check
    // passes unless a test passes its own size.
    Package(Model(kModel) + Ver("2", "0", phase, build) + "extractsize=\"" + extract + "\"\n");
  }

  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  std::string UpdateLog() const { return ReadFile(root_.At(updt::kUpdateLogPath)); }

  orva::test::TestRoot root_;
  // The initializer calls root_, so root_ must stay declared above pkg_: members are built in
  // declaration order.
  std::string pkg_ = root_.At("/volume1/upd@te");
  int startFd_ = -1;
};

// The version rules, in the order the analysis applies them.
TEST_F(Analysis, VersionRules) {
  const std::string ok = Model(kModel) + Ver("2", "0", "3", "710");
  const std::string size = "extractsize=\"65536\"\n";
  const std::string newer = Model(kModel) + Ver("2", "0", "3", "720") + size;
  // "models equal in 32 characters" is accepted because the model id is cut to 32 characters when
  // read and compared in at most 32, and the two ids share their first 32.
  const struct {
    // Forced rows: an installed model starting with "fia" in any case, at major 1, with a package
    // at major 2, skips CompareVersions; CheckModel still applies from build 43, so "FIA_ppc_1hd"
    // at build 43 is refused against the package's model while build 40 passes.
    const char *name;
    // Becomes the factory information file; an empty text has no model id, so the analysis returns
    // 8 before it logs anything.
    std::string installedInfo;
    // "x710" has no leading number, so its build reads as 0 and the row is refused as an
    // unreadable installed version.
    std::string installedVersion;
    // "beta1" and "rc1" have no leading number, so both phases read as 0 and the pre-release
    // levels decide: beta (2) to rc (3) is accepted without a build check (700 against 710) and
    // returns before the update-log line is written.
    std::string package;
    // 10 is each kErrVersion refusal, 13 kErrPatch (a major other than 2), 12 kErrCompany, 6 and 7
    // an unreadable installed or package version, 8 and 9 a missing installed or package model.
    int result;
    const char *logged;   // a line the refusal or acceptance logs, or NULL
    const char *version;  // the update-log line of an acceptance, or NULL for none
  } rows[] = {
      {"newer build", Model(kModel), Ver("2", "0", "3", "710"), newer, 0, nullptr,
       "Upgrade from version 2.0.3.710 to version 2.0.3.720"},
      {"same version", Model(kModel), Ver("2", "0", "3", "710"), Model(kModel) + Ver("2", "0", "3", "710") + size, 10,
       "orgBuildNumber = 710, newBuildNumber=710", nullptr},
      {"model mismatch", Model(kModel), Ver("2", "0", "3", "710"),
       Model("tolvane_powerpc_1hd") + Ver("2", "0", "3", "720") + size, 12,
       "szOrgCompany = [pelmora_powerpc_470q+_1hd], szNewCompany=[tolvane_powerpc_1hd]", nullptr},
      {"model in other letter case", Model(kModel), Ver("2", "0", "3", "710"),
       Model("PELMORA_PowerPC_470Q+_1HD") + Ver("2", "0", "3", "720") + size, 0, nullptr, "to version 2.0.3.720"},
      {"models equal in 32 characters", Model("abcdefghijklmnopqrstuvwxyz012345-one"), Ver("2", "0", "3", "710"),
       Model("abcdefghijklmnopqrstuvwxyz012345-two") + Ver("2", "0", "3", "720") + size, 0, nullptr,
       "to version 2.0.3.720"},
      {"package major 3", Model(kModel), Ver("2", "0", "3", "710"), Model(kModel) + Ver("3", "0", "3", "720") + size,
       13, "orgMajorVersion=2, newMajorVersion=3", nullptr},
      {"installed major 1", Model(kModel), Ver("1", "0", "3", "710"), newer, 13,
       "orgMajorVersion=1, newMajorVersion=2", nullptr},
      {"other minor", Model(kModel), Ver("2", "0", "3", "710"), Model(kModel) + Ver("2", "1", "3", "720") + size, 10,
       "orgMinor=0, newMinor=1", nullptr},
      {"higher phase, lower build", Model(kModel), Ver("2", "0", "3", "710"),
       Model(kModel) + Ver("2", "0", "4", "500") + size, 0, nullptr, "Upgrade from version 2.0.3.710 to version 2.0.4.500"},
      {"lower phase, higher build", Model(kModel), Ver("2", "0", "4", "500"), newer, 10, nullptr, nullptr},
      {"beta1 to rc1", Model(kModel), Ver("2", "0", "beta1", "710"), Model(kModel) + Ver("2", "0", "rc1", "700") + size,
       0, nullptr, nullptr},
      {"BETA1 to Rc1", Model(kModel), Ver("2", "0", "BETA1", "710"),
       Model(kModel) + Ver("2", "0", "Rc1", "700") + size, 0, nullptr, nullptr},
      {"beta1 to rc1 of another model", Model(kModel), Ver("2", "0", "beta1", "710"),
       Model("tolvane_powerpc_1hd") + Ver("2", "0", "rc1", "700") + size, 12, "szOrgCompany = ", nullptr},
      {"rc1 to beta1", Model(kModel), Ver("2", "0", "rc1", "710"), Model(kModel) + Ver("2", "0", "beta1", "720") + size,
       10, "orgDevLvl = 3, newDevLvl=2", nullptr},
      {"release to release phase 0", Model(kModel), Ver("2", "0", "0", "710"),
       Model(kModel) + Ver("2", "0", "0", "720") + size, 10, "orgDevLvl = 0, newDevLvl=0", nullptr},
      {"alpha3 to alpha2", Model(kModel), Ver("2", "0", "alpha3", "710"),
       Model(kModel) + Ver("2", "0", "alpha2", "720") + size, 10, "orgSubLvl = 3, newSubLvl=2", nullptr},
      {"alpha2 to alpha3, same build", Model(kModel), Ver("2", "0", "alpha2", "710"),
       Model(kModel) + Ver("2", "0", "alpha3", "710") + size, 10, "orgBuildNumber = 710, newBuildNumber=710", nullptr},
      {"alpha2 to alpha3, newer build", Model(kModel), Ver("2", "0", "alpha2", "710"),
       Model(kModel) + Ver("2", "0", "alpha3", "711") + size, 0, nullptr,
       "Upgrade from version 2.0.alpha2.710 to version 2.0.alpha3.711"},
      // Version 1 of an "fia" model moves to 2 without the version order.
      {"forced, old build: no model rule", Model("fia_ppc_1hd"), Ver("1", "0", "0", "40"), newer, 0,
       "Skip OS build version checking...", "Upgrade from version 1.0.0.40 to version 2.0.3.720"},
      {"forced, build 43: model rule", Model("FIA_ppc_1hd"), Ver("1", "0", "0", "43"), newer, 12,
       "szOrgCompany = [FIA_ppc_1hd], szNewCompany=[pelmora_powerpc_470q+_1hd]", nullptr},
      {"no extractsize", Model(kModel), Ver("2", "0", "3", "710"), Model(kModel) + Ver("2", "0", "3", "720"), 7,
       "fail to get patch size", nullptr},
      {"installed model missing", "", Ver("2", "0", "3", "710"), newer, 8, nullptr, nullptr},
      {"installed major missing", Model(kModel), Ver(nullptr, "0", "3", "710"), newer, 6,
       "fail to read major version", nullptr},
      {"installed minor missing", Model(kModel), Ver("2", nullptr, "3", "710"), newer, 6,
       "fail to read minor version", nullptr},
      {"installed phase missing", Model(kModel), Ver("2", "0", nullptr, "710"), newer, 6, "fail to read buildphase",
       nullptr},
      {"installed build missing", Model(kModel), Ver("2", "0", "3", nullptr), newer, 6, "fail to read buildnumber",
       nullptr},
      {"installed build 0", Model(kModel), Ver("2", "0", "3", "x710"), newer, 6,
       "buildnumber or major version == 0", nullptr},
      {"package model missing", Model(kModel), Ver("2", "0", "3", "710"), Ver("2", "0", "3", "720") + size, 9, nullptr,
       nullptr},
      {"package major missing", Model(kModel), Ver("2", "0", "3", "710"),
       Model(kModel) + Ver(nullptr, "0", "3", "720") + size, 7, "fail to read new major version", nullptr},
      {"package minor missing", Model(kModel), Ver("2", "0", "3", "710"),
       Model(kModel) + Ver("2", nullptr, "3", "720") + size, 7, "fail to read new minor version", nullptr},
      {"package phase missing", Model(kModel), Ver("2", "0", "3", "710"),
       Model(kModel) + Ver("2", "0", nullptr, "720") + size, 7, "fail to read new build phase", nullptr},
      {"package build missing", Model(kModel), Ver("2", "0", "3", "710"),
       Model(kModel) + Ver("2", "0", "3", nullptr) + size, 7, "fail to read new build number", nullptr},
      {"package major 0", Model(kModel), Ver("2", "0", "3", "710"), Model(kModel) + Ver("0", "0", "3", "720") + size, 7,
       "buildnumber or major version == 0", nullptr},
      {"empty VERSION", Model(kModel), Ver("2", "0", "3", "710"), "", 7, "the file [VERSION]", nullptr},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Installed(row.installedInfo, row.installedVersion);
    Package(row.package);
    // Both logs are emptied per row, so a logged line can only come from this row's run.
    WriteFile(root_.At("/var/log/messages"), "");
    WriteFile(root_.At(updt::kUpdateLogPath), "");
    updt::RunState state;
    // A fresh RunState per row keeps flags set by an earlier row out of this one.
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), row.result);
    if (row.logged != nullptr) {
      EXPECT_NE(Messages().find(row.logged), std::string::npos) << Messages();
    }
    if (row.version != nullptr) {
      EXPECT_NE(UpdateLog().find(row.version), std::string::npos) << UpdateLog();
    } else {
      // Refusals write no update-log line, and neither do the pre-release acceptances, which
      // return before it.
      EXPECT_EQ(UpdateLog(), "");
    }
    // No row reaches the room refusal, so no row may leave a message.
    EXPECT_EQ(ReadFile(root_.At(updt::kMessagePath)), "");
  }
}

TEST_F(Analysis, PackageFilesMustBeReadableRegularFiles) {
  Package("3", "720");
  // Mode 0200 keeps the file regular and non-empty but clears the owner's read bit, which
  // IsUsablePackageFile requires.
  ASSERT_EQ(chmod((pkg_ + "/VERSION").c_str(), 0200), 0);
  updt::RunState state;
  EXPECT_EQ(updt::ErrUPDTIAnalyze(state), 7);
  EXPECT_NE(Messages().find("ErrUPDTIAnalyze_WholeSystem("), std::string::npos);
  EXPECT_NE(Messages().find("): the file [VERSION]"), std::string::npos) << Messages();

  ASSERT_EQ(unlink((pkg_ + "/VERSION").c_str()), 0);
  // A folder named VERSION fails the regular-file test in the same way.
  MakeDirs(pkg_ + "/VERSION");
  EXPECT_EQ(updt::ErrUPDTIAnalyze(state), 7);
}

// "UPDATELIST" marks an incremental patch: refused, incomplete or not.
TEST_F(Analysis, IncrementalPatchesAreRefused) {
  // An acceptable package, so that a row which falls through to the whole-system analysis passes.
  Package("3", "720");
  const struct {
    const char *updateList;
    const char *dependency;
    int result;
  } rows[] = {
      {"a", nullptr, 13},
      {"a", "d", 6},
      {"a", "", 13},   // an empty DEPENDENCY is no dependency list
      {"", "d", 0},    // nor is an empty UPDATELIST an incremental patch
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.updateList) + "/" + (row.dependency ? row.dependency : "none"));
    WriteFile(pkg_ + "/UPDATELIST", row.updateList);
    (void)unlink((pkg_ + "/DEPENDENCY").c_str());
    if (row.dependency != nullptr) WriteFile(pkg_ + "/DEPENDENCY", row.dependency);
    updt::RunState state;
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), row.result);
  }
}

TEST_F(Analysis, RoomCheckWritesTheMessageAndRefuses) {
  // 1000000 KiB on the volume: the package plus the 10240 KiB margin must fit.
  const struct {
    const char *extract;
    // 989760 + 10240 = 1000000 is the largest size that fits, and one KiB more refuses; "-20000"
    // is read as a negative size and passes; twenty nines overflow strtoll, LeadingNumber
    // saturates them to LLONG_MAX, and the room check refuses with 16.
    int result;
  } rows[] = {{"989760", 0}, {"989761", 16}, {"-20000", 0}, {"99999999999999999999", 16}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.extract);
    (void)unlink(root_.At(updt::kMessagePath).c_str());
    Package("3", "720", row.extract);
    updt::RunState state;
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), row.result);
    if (row.result == 16) {
      // The refusal stores its text under "extramsg" as one key="value" line.
      EXPECT_EQ(ReadFile(root_.At(updt::kMessagePath)),
                "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files and "
                "restore to factory default.\"\n");
      EXPECT_EQ(state.migration.fLimitFtpPortRange, 0);
    } else {
      EXPECT_FALSE(orva::test::FileExists(root_.At(updt::kMessagePath)));
    }
  }
}

// Flags that the installation decides, and the version table only on a
// system volume that is the running root.
TEST_F(Analysis, InstallationFlags) {
  const struct {
    const char *name;
    const char *model;
    const char *phase;
    const char *build;
    int junior;
    int noInitrd;
    int recover;
    // 1 is a fresh RunState's value, cleared only for phase 2 or lower or phase 3 up to build 350:
    // 3.350 gives 0 and 3.351 gives 1.
    int driverBuffer;
    // Comes from the version table, which asks for it up to build 659; with fNoInitrd the table is
    // skipped, so build 284 leaves it 0.
    int limitFtp;
  } rows[] = {
      {"damaged directory build", kModel, "3", "284", 1, 0, 1, 0, 1},
      {"disk root: no migration flags", kModel, "3", "284", 1, 1, 1, 0, 0},
      {"not junior", kModel, "3", "284", 0, 0, 0, 0, 1},
      {"build 283", kModel, "3", "283", 1, 0, 0, 0, 1},
      {"build 285", kModel, "3", "285", 1, 0, 0, 0, 1},
      {"other model", "pelmora_powerpc_470q+_2hd", "3", "284", 1, 0, 0, 0, 1},
      {"model in capitals", "PELMORA_POWERPC_470Q+_1HD", "3", "284", 1, 0, 1, 0, 1},
      {"buffer: 3.350", kModel, "3", "350", 0, 0, 0, 0, 1},
      {"buffer: 3.351", kModel, "3", "351", 0, 0, 0, 1, 1},
      {"buffer: phase 2", kModel, "2", "900", 0, 0, 0, 0, 0},
      {"newest", kModel, "3", "710", 0, 0, 0, 1, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Installed(Model(row.model), Ver("2", "0", row.phase, row.build));
    // Phase 4 is above every installed phase used here, so each row is accepted on phase alone and
    // only the flags differ.
    Package(Model(row.model) + Ver("2", "0", "4", "999") + "extractsize=\"1\"\n");
    updt::RunState state;
    state.fJunior = row.junior;
    state.fNoInitrd = row.noInitrd;
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), 0);
    EXPECT_EQ(state.migration.fRecoverFisDir, row.recover);
    EXPECT_EQ(state.fMtdDriverBuffer, row.driverBuffer);
    EXPECT_EQ(state.migration.fLimitFtpPortRange, row.limitFtp);
    if (row.noInitrd) {
      EXPECT_EQ(state.migration.fRemoveProfile, 0);
    }
  }
}

// Installations up to 2.0 build 261 of four models kept their settings on
// "/writeable"; the system information file must then name its file system.
TEST_F(Analysis, OldWriteableLayoutRepairsDefaultFs) {
  // One of the four models of the old "/writeable" layout.
  const std::string model = "tolvane_powerpc_1hd";
  const struct {
    const char *name;
    const char *build;
    bool writeable;
    std::string info;     // /etc/orvainfo.conf, "" for none
    std::string factory;  // extra lines of the factory file
    int result;
    int migrate;
    // "present" keeps the file as it was; "from the factory file" has the factory's value
    // appended, quoted, after the existing line; "nowhere" falls back to reiserfs.
    std::string infoAfter;
    std::vector<std::string> logged;
  } rows[] = {
      {"present", "261", true, "defaultfs=ext3\n", "", 0, 1, "defaultfs=ext3\n", {}},
      {"from the factory file", "261", true, "eth0_mtu=\"1500\"\n", "defaultfs=\"ext2\"\n", 0, 1,
       "eth0_mtu=\"1500\"\ndefaultfs=\"ext2\"\n", {"can not get [defaultfs] in [/etc/orvainfo.conf]"}},
      {"nowhere", "100", true, "", "", 0, 1, "defaultfs=\"reiserfs\"\n",
       {"can not get [defaultfs] in [/etc/orvainfo.conf]", "can not get [defaultfs] in [/etc.defaults/orvainfo.conf]"}},
      {"build 262", "262", true, "", "", 0, 0, "", {}},
      {"no /writeable", "261", false, "", "", 0, 0, "", {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // "/writeable" and the system information file are reset every row, so one row's repair cannot
    // satisfy the next.
    orva::test::RemoveTree(root_.At("/writeable"));
    (void)unlink(root_.At("/etc/orvainfo.conf").c_str());
    if (row.writeable) MakeDirs(root_.At("/writeable"));
    if (!row.info.empty()) WriteFile(root_.At("/etc/orvainfo.conf"), row.info);
    // The "build 262" row is past the old layout's last build, and the "no /writeable" row has no
    // folder to open: in both PrepareWriteable returns before marking the migration or touching
    // the file.
    Installed(Model(model) + row.factory, Ver("2", "0", "3", row.build));
    Package(Model(model) + Ver("2", "0", "3", "720") + "extractsize=\"1\"\n");
    WriteFile(root_.At("/var/log/messages"), "");
    updt::RunState state;
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), row.result);
    EXPECT_EQ(state.migration.fMigrateWriteable, row.migrate);
    EXPECT_EQ(ReadFile(root_.At("/etc/orvainfo.conf")), row.infoAfter);
    for (const std::string &line : row.logged) EXPECT_NE(Messages().find(line), std::string::npos) << Messages();
    if (row.logged.empty()) {
      // Rows that expect no log line expect no failure line of any kind.
      EXPECT_EQ(Messages().find("can not"), std::string::npos) << Messages();
    }
  }
}

TEST_F(Analysis, DefaultFsThatCannotBeStoredRefuses) {
  const std::string model = "pelmora_ixp420_1hd";
  MakeDirs(root_.At("/writeable"));
  // With a folder in place of the file, no value is read from it, the factory file has none, and
  // storing the reiserfs fallback fails, so the analysis refuses with 22.
  MakeDirs(root_.At("/etc/orvainfo.conf"));  // unreadable and unwritable as a file
  // Build 200 is at or before the old layout's last build, and this model is one of the listed
  // ones.
  Installed(Model(model), Ver("2", "0", "3", "200"));
  Package(Model(model) + Ver("2", "0", "3", "720") + "extractsize=\"1\"\n");
  updt::RunState state;
  EXPECT_EQ(updt::ErrUPDTIAnalyze(state), 22);
  EXPECT_NE(Messages().find("(ErrUPDTIAnalyze_WholeSystem): can not set [defaultfs=reiserfs] to /etc/orvainfo.conf"),
            std::string::npos)
      << Messages();
}

// Version 1 of an "fia" model: forced onto the old layout and the five
// flags of the forced case, whatever its build.
TEST_F(Analysis, ForcedMoveFromVersionOne) {
  const std::string model = "pelmora_ixp420_1hd";
  MakeDirs(root_.At("/writeable"));
  WriteFile(root_.At("/etc/orvainfo.conf"), "defaultfs=\"ext3\"\n");
  // Installed major 1 of an "fia" model with a major-2 package is forced; the model rule is
  // skipped for major 1 up to build 42, so the package's different model passes.
  Installed(Model("fia_ixp420"), Ver("1", "0", "9", "30"));
  Package(Model(model) + Ver("2", "0", "3", "720") + "extractsize=\"1\"\n");
  updt::RunState state;
  EXPECT_EQ(updt::ErrUPDTIAnalyze(state), 0);
  // PrepareWriteable treats the forced move as an old layout; the package's model is listed,
  // "/writeable" opens and defaultfs is present, so the migration is marked without a repair.
  EXPECT_EQ(state.migration.fMigrateWriteable, 1);
  EXPECT_EQ(state.migration.fRemoveAtalkRc, 1);
  EXPECT_EQ(state.migration.fRemoveJumboFrameRc, 1);
  // The forced case sets five table flags only; remap has no forced term, and major 1 is not 2.0.
  EXPECT_EQ(state.migration.fRemapMtuValue, 0);
  // SetInstallationFlags clears the buffer only for 2.0 installations, so major 1 keeps the fresh
  // value.
  EXPECT_EQ(state.fMtdDriverBuffer, 1);
}

// A "/writeable" with at most 1 MiB free refuses the package; needs the
// test jail, where the suite may mount.
TEST_F(Analysis, FullWriteableVolumeRefuses) {
  const std::string model = "pelmora_ixp420_1hd";
  const std::string writeable = root_.At("/writeable");
  MakeDirs(writeable);
  WriteFile(root_.At("/etc/orvainfo.conf"), "defaultfs=\"ext3\"\n");
  Installed(Model(model), Ver("2", "0", "3", "200"));
  Package(Model(model) + Ver("2", "0", "3", "720") + "extractsize=\"1\"\n");
  // Mount only in the jail's private mount namespace, never on the host.
  const char *jailed = std::getenv("ORVA_IN_JAIL");
  if (jailed == nullptr || std::string(jailed) != "1") GTEST_SKIP() << "mounts only inside the test jail";
  // A 1 MiB tmpfs leaves 1 MiB or less free and is refused with 16; 4 MiB passes.
  for (const auto &[options, result] : {std::pair{"size=1m", 16}, std::pair{"size=4m", 0}}) {
    if (mount("tmpfs", writeable.c_str(), "tmpfs", 0, options) != 0) GTEST_SKIP() << "cannot mount here";
    updt::RunState state;
    EXPECT_EQ(updt::ErrUPDTIAnalyze(state), result) << options;
    // The migration is marked before the free space is checked, so it is set even on refusal.
    EXPECT_EQ(state.migration.fMigrateWriteable, 1);
    // Detached after each run, so the next mount starts empty and the folder is plain again
    // afterwards.
    ASSERT_EQ(umount2(writeable.c_str(), MNT_DETACH), 0);
  }
  // The messages are not emptied between the two mounts; only the 1 MiB run logs this line.
  EXPECT_NE(Messages().find("[/writeable] has 1 MiB free"), std::string::npos) << Messages();
}

// Every flag of the version table, by name, as the test expects them.
std::string SetFlags(const updt::MigrationFlags &f) {
  // The order here is the order of names in the expected strings below.
  const std::pair<const char *, int> named[] = {
      {"atalk", f.fRemoveAtalkRc},
      {"papd", f.fRemovePapdConf},
      {"ftpacc", f.fFixFtpAccounts},
      {"profile", f.fRemoveProfile},
      {"jumbo", f.fRemoveJumboFrameRc},
      {"remap", f.fRemapMtuValue},
      {"ftpport", f.fLimitFtpPortRange},
      {"photo1", f.photoDbMask & updt::kPhotoDbAlter},
      {"photo2", f.photoDbMask & updt::kPhotoDbVideoTables},
      {"drop", f.fDropMediaServerDb},
      {"dump", f.fDumpPgsqlDbs},
      {"rsyncd", f.fUpdateRsyncdConf},
      {"movemtu", f.fMoveMtuToEth0},
      {"secrets", f.fUpdateRsyncdSecrets},
      {"smmsp", f.fUpdateSmmspGroup},
      {"localbkp", f.fMigrateLocalBackup},
      {"eadir", f.fFixPhotoEaDirMode},
      {"writeable", f.fMigrateWriteable},
      {"recover", f.fRecoverFisDir},
  };
  std::string set;
  for (const auto &[name, value] : named) {
    // Names are joined by single spaces; no set flag gives "".
    if (value != 0) set += (set.empty() ? "" : " ") + std::string(name);
  }
  return set;
}

TEST(MigrationFlags, EachRowAtItsBoundaries) {
  const struct {
    int major, minor, phase, build, forced;
    std::string flags;
  } rows[] = {
      {2, 0, 0, 800, 0, "atalk papd ftpacc remap"},
      {2, 0, 1, 107, 0, "atalk papd ftpacc profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp "
                        "localbkp eadir"},
      {2, 0, 1, 108, 0, "papd ftpacc profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 210, 0, "papd ftpacc profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 211, 0, "ftpacc profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 229, 0, "ftpacc profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 230, 0, "profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 250, 0, "profile jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 251, 0, "jumbo remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 252, 0, "remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 308, 0, "remap ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 4, 309, 0, "ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 400, 0, "ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 401, 0, "ftpport photo1 photo2 drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 424, 0, "ftpport photo1 photo2 drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 425, 0, "ftpport photo2 drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 481, 0, "ftpport photo2 drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 482, 0, "ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 483, 0, "ftpport drop dump rsyncd movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 484, 0, "ftpport drop dump movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 537, 0, "ftpport drop dump movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 538, 0, "ftpport drop movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 547, 0, "ftpport drop movemtu secrets smmsp localbkp eadir"},
      {2, 0, 3, 548, 0, "ftpport drop secrets smmsp localbkp eadir"},
      {2, 0, 3, 552, 0, "ftpport drop secrets smmsp localbkp eadir"},
      {2, 0, 3, 553, 0, "ftpport drop smmsp localbkp eadir"},
      {2, 0, 3, 555, 0, "ftpport drop smmsp localbkp eadir"},
      {2, 0, 3, 556, 0, "ftpport drop localbkp eadir"},
      {2, 0, 3, 620, 0, "ftpport drop localbkp eadir"},
      {2, 0, 3, 621, 0, "ftpport localbkp eadir"},
      {2, 0, 3, 659, 0, "ftpport localbkp eadir"},
      {2, 0, 3, 660, 0, "localbkp eadir"},
      {2, 0, 3, 681, 0, "localbkp eadir"},
      {2, 0, 3, 682, 0, "eadir"},
      {2, 0, 3, 702, 0, "eadir"},
      {2, 0, 3, 703, 0, ""},
      {2, 1, 0, 100, 0, ""},
      {1, 0, 0, 100, 0, ""},
      {1, 0, 0, 40, 1, "atalk papd ftpacc profile jumbo"},
      {2, 0, 3, 703, 1, "atalk papd ftpacc profile jumbo"},
  };
  for (const auto &row : rows) {
    updt::MigrationFlags flags;
    updt::UPDTSetMigrationFlags(flags, row.major, row.minor, row.phase, row.build, row.forced);
    EXPECT_EQ(SetFlags(flags), row.flags) << row.major << "." << row.minor << "." << row.phase << "." << row.build
                                          << " forced " << row.forced;
  }
}

TEST(MigrationFlags, OnlySetsNeverClears) {
  updt::MigrationFlags flags;
  flags.fRemoveAtalkRc = 1;
  flags.photoDbMask = updt::kPhotoDbAlter;
  updt::UPDTSetMigrationFlags(flags, 2, 0, 3, 481, 0);
  EXPECT_EQ(flags.fRemoveAtalkRc, 1);
  EXPECT_EQ(flags.photoDbMask, updt::kPhotoDbAlter | updt::kPhotoDbVideoTables);
}

}  // namespace
