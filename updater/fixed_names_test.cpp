// The files the updater keeps at fixed names in shared folders: the
// progress file, the message file, the update log and the run lock. Each
// hostile state another user may leave there is refused with a log line, or
// for the run lock moved aside so that no one can stop every update; none
// is followed, waited on or written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "orva/err.h"
#include "reporting.h"
#include "run_lock.h"
#include "support/hostile_names.h"
#include "support/test_root.h"
#include "sys/root.h"

namespace {

using orva::test::Hostile;
using orva::test::ReadFile;

struct FixedName {
  const char *path;
  std::function<bool()> refused;  // the writer, true when it reported failure
};

const FixedName kNames[] = {
    {updt::kProgressPath, [] { return updt::UPDTSetProgress('P', 42) == -1; }},
    {updt::kMessagePath, [] { return updt::UPDTSetMessage("extramsg", "text") == -1; }},
    // The log writers report nothing; a trim of a refused log keeps it.
    {updt::kUpdateLogPath,
     [] {
       updt::UPDTLogWrite("a line");
       return VRELErrLogSet(orva::sys::RootPath(updt::kUpdateLogPath).c_str(), "x") == -1 &&
              VRELErrLogClear(orva::sys::RootPath(updt::kUpdateLogPath).c_str()) == 0;
     }},
};

TEST(FixedNames, EveryHostileStateIsRefusedWithoutWritingThrough) {
  orva::test::HangGuard guard(120);
  for (const FixedName &name : kNames) {
    for (Hostile state : orva::test::kHostileStates) {
      SCOPED_TRACE(std::string(name.path) + ": " + orva::test::HostileName(state));
      orva::test::TestRoot root;
      orva::test::MakeDirs(root.At("/tmp/lock"));
      orva::test::MakeDirs(root.At("/etc"));
      orva::test::PlantedName planted(state, root.At(name.path), root.At("/etc"));
      EXPECT_TRUE(name.refused());
      planted.ExpectUntouched();
      std::string log = ReadFile(root.At("/var/log/messages"));
      EXPECT_NE(log.find(": refused [" + root.At(name.path) + "]: "), std::string::npos) << log;
    }
  }
}

// The run lock: what was planted is moved aside, never opened, and the
// run takes a lock file of its own.
TEST(FixedNames, EveryHostileStateOfTheRunLockIsMovedAside) {
  orva::test::HangGuard guard(120);
  for (Hostile state : orva::test::kHostileStates) {
    SCOPED_TRACE(orva::test::HostileName(state));
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp/lock"));
    orva::test::MakeDirs(root.At("/etc"));
    orva::test::PlantedName planted(state, root.At(updt::kRunLockPath), root.At("/etc"));
    updt::RunLock lock;
    EXPECT_EQ(lock.Take(), updt::RunLock::Outcome::kHeld);
    std::vector<std::string> moved = orva::test::MovedAside(root.path());
    ASSERT_EQ(moved.size(), 1u);
    planted.ExpectUntouchedAt(moved[0]);
    std::string log = ReadFile(root.At("/var/log/messages"));
    EXPECT_NE(log.find("updater: moved [" + root.At(updt::kRunLockPath) + "] aside to [" + moved[0] + "]: "),
              std::string::npos)
        << log;
  }
}

// With nothing there, each is made by root with its fixed mode, whatever
// the umask.
TEST(FixedNames, AMissingFileIsMadeWithItsFixedMode) {
  mode_t saved = umask(077);
  for (const FixedName &name : kNames) {
    SCOPED_TRACE(name.path);
    orva::test::TestRoot root;
    orva::test::MakeDirs(root.At("/tmp"));
    EXPECT_FALSE(name.refused());
    struct stat st {};
    ASSERT_EQ(lstat(root.At(name.path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
  // The run lock in its lock folder: made 0644 and 0755.
  orva::test::TestRoot root;
  orva::test::MakeDirs(root.At("/tmp"));
  updt::RunLock lock;
  ASSERT_EQ(lock.Take(), updt::RunLock::Outcome::kHeld);
  umask(saved);
  struct stat st {};
  ASSERT_EQ(lstat(root.At("/tmp/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(lstat(root.At(updt::kRunLockPath).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
}

}  // namespace
