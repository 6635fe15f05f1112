/*
 * Checks which values ShellQuote() leaves bare and which it quotes. Runs hostile values through
 * /bin/sh to printf and expects the same bytes back. Checks that Command resolves programs and
 * paths held in the test root, keeps host tools as given, and appends Raw text unquoted.
 */
#include "sys/shell.h"

#include <gtest/gtest.h>

#include "support/test_root.h"

namespace {

TEST(ShellQuote, SafeValuesStayBareOthersAreQuoted) {
  const std::pair<const char *, const char *> cases[] = {
      {"/volume1/upd@te/b@ckup", "/volume1/upd@te/b@ckup"},
      {"if=/dev/mtd0", "if=/dev/mtd0"},
      {"mtd_RedBoot Config", "'mtd_RedBoot Config'"},
      {"", "''"},
      {"a'b", "'a'\\''b'"},
      {"$(reboot)", "'$(reboot)'"},
      {"`id`;x", "'`id`;x'"},
      {"a\"b", "'a\"b'"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(orva::sys::ShellQuote(in), want) << in;
}

// Whatever a value holds, the shell hands it over as one unchanged argument.
TEST(ShellQuote, HostileValuesReachTheProgramUnchanged) {
  orva::test::TempDir dir;
  // Left unquoted, each of these would be split, expanded, globbed or run as a command by the
  // shell.
  const char *values[] = {"a b", "$HOME", "x;touch pwned", "`touch pwned`", "it's", "\"q\"", "*", "new\nline"};
  for (const char *value : values) {
    orva::sys::Command cmd("/usr/bin/printf");
    // "%s" makes printf print the value as it is, without treating its % or backslashes as format.
    cmd.Arg("%s").Arg(value);
    auto result = orva::test::Run({"/bin/sh", "-c", cmd.str()}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, value) << cmd.str();
  }
  // The absence of this file shows that neither the command substitution nor the ";" was run.
  EXPECT_FALSE(orva::test::FileExists(dir.path() + "/pwned"));
}

TEST(ShellCommand, AppliancePathsAndProgramsResolveThroughTheRoot) {
  orva::test::TestRoot root;
  orva::test::WriteFile(root.At("/sbin/sfdisk"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(root.At("/sbin/sfdisk").c_str(), 0755), 0);
  orva::sys::Command held("/sbin/sfdisk");
  held.Path("/dev/hda");
  EXPECT_EQ(held.str(), root.At("/sbin/sfdisk") + " " + root.At("/dev/hda"));
  orva::test::WriteFile(root.At("/bin/mount"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(root.At("/bin/mount").c_str(), 0755), 0);
  EXPECT_EQ(orva::sys::Command("mount").str(), root.At("/bin/mount"));
  EXPECT_EQ(orva::sys::Command("touch").str(), "touch");  // not in the root: the host's
  orva::sys::Command host("/bin/rm");
  // Raw text is appended unquoted, so the shell still sees the redirection as a redirection.
  host.Arg("-rf").Raw("2>/dev/null");
  EXPECT_EQ(host.str(), "/bin/rm -rf 2>/dev/null");
}

}  // namespace
