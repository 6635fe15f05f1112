// orva-sim pointed at the wrong folder or given wrong values: it refuses,
// says what is wrong, and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::FolderEntries;
using orva::test::ReadFile;
using orva::test::WriteFile;

// Runs the orva-sim binary under test with the given arguments, putting its path first.
orva::test::ProcessResult Sim(std::vector<std::string> args) {
  args.insert(args.begin(), ORVA_SIM_BIN);
  return orva::test::Run(args);
}

bool Contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

// A folder that holds a system's files is never rewritten: not a real "/",
// not a backup of one. An empty folder or an earlier appliance is made
// (again); --force writes over anything.
TEST(SimCreate, RefusesAFolderThatHoldsFilesAndIsNoAppliance) {
  orva::test::TempDir dir;
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/bash\n";
  WriteFile(dir.path() + "/etc/passwd", passwd);
  // The options are valid, so the refusal is about the folder alone, and it exits with 1, not with
  // 2 as for a wrong command line.
  auto refused = Sim({"create", dir.path(), "--build", "229"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(Contains(refused.output, "orva-sim: " + dir.path() +
                                           " holds files and is not a simulated appliance (it has no "
                                           "sys/orva-sim.conf): nothing was written"))
      << refused.output;
  EXPECT_EQ(ReadFile(dir.path() + "/etc/passwd"), passwd);
  // Nothing was added, not even "sys": the folder still holds only etc/passwd.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"etc"});
  EXPECT_EQ(FolderEntries(dir.path() + "/etc"), std::vector<std::string>{"passwd"});

  // A file is no folder for an appliance, --force or not.
  WriteFile(dir.path() + "/file", "x");
  // A path that is a file fails even with --force, and the file keeps its content.
  EXPECT_EQ(Sim({"create", dir.path() + "/file", "--force"}).exitStatus, 1);
  EXPECT_EQ(ReadFile(dir.path() + "/file"), "x");

  // An appliance made before is made again; so is the folder with --force.
  orva::test::TempDir box;
  ASSERT_EQ(Sim({"create", box.path()}).exitStatus, 0);
  // Making an earlier appliance again with a new build rewrites its VERSION to that build.
  EXPECT_EQ(Sim({"create", box.path(), "--build", "300"}).exitStatus, 0);
  EXPECT_TRUE(Contains(ReadFile(box.path() + "/etc.defaults/VERSION"), "buildnumber=\"300\""));
  EXPECT_EQ(Sim({"create", dir.path(), "--force"}).exitStatus, 0);
  EXPECT_TRUE(FileExists(dir.path() + "/sys/orva-sim.conf"));
}

// Every value is checked before anything is written; the line names the
// option and what it wants.
TEST(SimOptions, WrongValuesAreRefusedByName) {
  const struct {
    std::vector<std::string> args;  // after the command and DIR
    const char *command;
    const char *said;
  } rows[] = {
      {{"--build", "12x"}, "create", "--build wants a decimal number from 0 to 99999999, not 12x"},
      {{"--build", "0x10"}, "create", "--build wants a decimal number from 0 to 99999999, not 0x10"},
      {{"--major", "-1"}, "create", "--major wants a decimal number from 0 to 9999, not -1"},
      {{"--minor", "123456"}, "package", "--minor wants a decimal number from 0 to 9999, not 123456"},
      {{"--phase", "beta1\"x"}, "create", "--phase wants a text without line breaks or double quotes"},
      {{"--phase", "a-very-long-phase-name"}, "package", "--phase wants at most 16 characters"},
      {{"--model", "a\nb"}, "create", "--model wants a text without line breaks or double quotes"},
      {{"--supportmtu", "maybe"}, "create", "--supportmtu wants yes or no, not maybe"},
      {{"--supportmtu", "YES"}, "create", "--supportmtu wants yes or no, not YES"},
      {{"--uptime", "-5"}, "create", "--uptime wants a number from 0 to 2147483647, not -5"},
      {{"--uptime", "soon"}, "create", "--uptime wants a number from 0 to 2147483647, not soon"},
      {{"--erasesize", "0"}, "create", "--erasesize wants a number from 1 to 65536, not 0"},
      {{"--system-sectors", "0"}, "create", "--system-sectors wants a number from 1 to 4294967295, not 0"},
      {{"--extractsize", "big"}, "package", "--extractsize wants a decimal number from 0 to"},
      {{"--hda1", "-1"}, "package", "--hda1 wants a number from 0 to 1073741824, not -1"},
      {{"--image", "zImage=-1"}, "package", "--image wants FILE=SIZE, SIZE from 0 to 268435456, not zImage=-1"},
      {{"--image", "../x=10"}, "package", "--image wants a FILE inside the package folder, not ../x"},
      {{"--image", "/etc/passwd=10"}, "package", "--image wants a FILE inside the package folder, not /etc/passwd"},
      {{"--image", "a/../../x=10"}, "package", "--image wants a FILE inside the package folder, not a/../../x"},
      {{"--folder", "/volume1/../../x"}, "package", "--folder wants an appliance path (\"/...\") inside the appliance"},
      {{"--folder", "volume1"}, "package", "--folder wants an appliance path (\"/...\") inside the appliance"},
      {{"--pid", "0"}, "watch", "--pid wants a number from 1 to 2147483647, not 0"},
      {{"--interval", "fast"}, "watch", "--interval wants a number from 1 to 60000, not fast"},
      {{"--build"}, "create", "--build needs a value"},
      {{"--bogus"}, "create", "create has no option --bogus"},
      {{"now"}, "reboot", "reboot takes no options, not now"},
  };
  // One appliance is made first, so the package, watch and reboot rows have a real DIR; the create
  // rows aim at "new", which must never appear.
  orva::test::TempDir parent;
  const std::string box = parent.path() + "/box";
  ASSERT_EQ(Sim({"create", box}).exitStatus, 0);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.args.front());
    // A create row must not write to the existing box, so it gets a folder that does not exist
    // yet.
    const std::string dir = std::string(row.command) == "create" ? parent.path() + "/new" : box;
    std::vector<std::string> args = {row.command, dir};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto result = Sim(args);
    // Every row is a wrong command line, so each one exits with 2.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(Contains(result.output, std::string("orva-sim: ") + row.said)) << result.output;
    EXPECT_FALSE(FileExists(parent.path() + "/new"));
    // No row may leave the default package folder behind, even when the option that fails comes
    // after others that were accepted.
    EXPECT_FALSE(FileExists(box + "/volume1/upd@te"));
    // "x" beside the box is where "/volume1/../../x" would lead from inside the box.
    EXPECT_FALSE(FileExists(parent.path() + "/x"));
  }
  // A name with a blank, or in a sub-folder of the package, stays inside.
  EXPECT_EQ(Sim({"package", box, "--image", "RedBoot Config=100", "--image", "sub/x=10"}).exitStatus, 0);
  // The sub-folder is made for the image, and the file holds exactly the 10 bytes asked for.
  EXPECT_EQ(ReadFile(box + "/volume1/upd@te/sub/x").size(), 10u);
}

// The help is asked for, so it goes to standard output with 0; a missing
// argument is named.
TEST(SimOptions, HelpVersionAndMissingArguments) {
  // Help is given with or without a command, with -h or --help after it, and always exits with 0.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"create", "--help"}, {"watch", "-h"}}) {
    auto help = Sim(args);
    EXPECT_EQ(help.exitStatus, 0) << args.front();
    EXPECT_EQ(help.output.rfind("usage: orva-sim create DIR", 0), 0u) << help.output;
  }
  auto version = Sim({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output.rfind("orva-sim ", 0), 0u) << version.output;
  // The version output is a single line: its only line break is the last character.
  EXPECT_EQ(version.output.find('\n'), version.output.size() - 1) << version.output;

  const struct {
    std::vector<std::string> args;
    const char *said;
  } rows[] = {
      {{}, "orva-sim: missing the command: create, package, watch, reboot, crond, result or tool\n"},
      {{"create"}, "orva-sim: create needs DIR, the folder to make the appliance in, before its options\n"},
      {{"create", "--junior"},
       "orva-sim: create needs DIR, the folder to make the appliance in, before its options (got --junior)\n"},
      {{"package"}, "orva-sim: package needs DIR, the appliance to put the package on, before its options\n"},
      {{"watch"}, "orva-sim: watch needs DIR, the appliance whose update to watch, before its options\n"},
      {{"reboot"}, "orva-sim: reboot needs DIR, the appliance to restart, before its options\n"},
      {{"crond"}, "orva-sim: crond needs DIR, the appliance to run the cron daemon stand-in for, before its options\n"},
      {{"result"}, "orva-sim: result needs CODE, an exit status of updater\n"},
      {{"tool"}, "orva-sim: tool needs PROGRAM, the appliance program it stands in for\n"},
      {{"make", "x"}, "orva-sim: unknown command make\n"},
  };
  // In each case the message comes first, naming what is missing or unknown, and the usage text
  // follows it.
  for (const auto &row : rows) {
    auto result = Sim(row.args);
    EXPECT_EQ(result.exitStatus, 2) << row.said;
    // rfind with position 0 returns 0 only when the output starts with the expected message.
    EXPECT_EQ(result.output.rfind(row.said, 0), 0u) << result.output;
    EXPECT_TRUE(Contains(result.output, "usage: orva-sim create DIR")) << result.output;
  }
}

}  // namespace
