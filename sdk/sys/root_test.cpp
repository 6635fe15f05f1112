#include "sys/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_root.h"

namespace {

// Sets ORVA_ROOT (or unsets it) for one test and puts it back after.
class RootVariable {
 public:
  explicit RootVariable(const char *value) {
    if (const char *old = std::getenv("ORVA_ROOT")) saved_ = old;
    had_ = std::getenv("ORVA_ROOT") != nullptr;
    if (value == nullptr) {
      unsetenv("ORVA_ROOT");
    } else {
      setenv("ORVA_ROOT", value, 1);
    }
  }
  ~RootVariable() {
    if (had_) {
      setenv("ORVA_ROOT", saved_.c_str(), 1);
    } else {
      unsetenv("ORVA_ROOT");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(SystemRoot, UnsetEmptyAndSlashMeanTheRealAppliance) {
  for (const char *value : {static_cast<const char *>(nullptr), "", "/", "///"}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    RootVariable root(value);
    EXPECT_EQ(orva::sys::Root(), "");
    EXPECT_FALSE(orva::sys::IsSimulatedRoot());
    EXPECT_EQ(orva::sys::RootPath("/etc/orvainfo.conf"), "/etc/orvainfo.conf");
    EXPECT_EQ(orva::sys::RootProgram("/bin/dd"), "/bin/dd");
    EXPECT_EQ(orva::sys::RootProgram("mount"), "mount");
  }
}

TEST(SystemRoot, TrailingSlashesGoAndOnlyAppliancePathsMove) {
  RootVariable root("/srv/box//");
  EXPECT_EQ(orva::sys::Root(), "/srv/box");
  EXPECT_EQ(orva::sys::RootPath("/dev/mtd3"), "/srv/box/dev/mtd3");
  EXPECT_EQ(orva::sys::RootPath("relative/file"), "relative/file");
  EXPECT_EQ(orva::sys::RootPath(""), "");
}

// A relative root is made absolute at its first use: changing folder later,
// as the run does, must not move it, and programs started later see it too.
TEST(SystemRoot, RelativeRootIsMadeAbsoluteOnce) {
  orva::test::TempDir dir;
  orva::test::MakeDirs(dir.path() + "/box/etc");
  orva::test::MakeDirs(dir.path() + "/elsewhere");
  char start[4096];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    RootVariable root("box");
    const std::string absolute = dir.path() + "/box";
    EXPECT_EQ(orva::sys::Root(), absolute);
    EXPECT_EQ(std::string(std::getenv("ORVA_ROOT")), absolute);
    ASSERT_EQ(chdir("elsewhere"), 0);
    EXPECT_EQ(orva::sys::RootPath("/etc/orvainfo.conf"), absolute + "/etc/orvainfo.conf");
  }
  ASSERT_EQ(chdir(start), 0);
}

// Bare program names are looked up in the root's program folders; a
// program the root does not hold is the host's.
TEST(SystemRoot, ProgramsComeFromTheRootWhenItHoldsThem) {
  orva::test::TestRoot root;
  orva::test::WriteFile(root.At("/sbin/sfdisk"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(root.At("/sbin/sfdisk").c_str(), 0755), 0);
  orva::test::WriteFile(root.At("/bin/mount"), "not executable\n");
  EXPECT_EQ(orva::sys::RootProgram("sfdisk"), root.At("/sbin/sfdisk"));
  EXPECT_EQ(orva::sys::RootProgram("/sbin/sfdisk"), root.At("/sbin/sfdisk"));
  EXPECT_EQ(orva::sys::RootProgram("mount"), "mount");
  EXPECT_EQ(orva::sys::RootProgram("/bin/cat"), "/bin/cat");
}

}  // namespace
