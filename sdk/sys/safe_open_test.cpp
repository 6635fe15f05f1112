/*
 * Checks that OpenFixedFile() refuses each hostile entry planted at a fixed name with that entry's
 * own errno, whatever the access mode, and that it leaves the entry as planted and logs a refusal
 * line. Also checks that a missing file is created only when a mode is given, gets exactly that
 * mode despite the umask, and comes back as a blocking, close-on-exec descriptor.
 */
#include "sys/safe_open.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/hostile_names.h"
#include "support/test_root.h"

namespace {

using orva::test::Hostile;

// What each hostile state gives the caller, for every way of opening.
TEST(SafeOpen, EachHostileStateHasItsErrorAndALogLine) {
  orva::test::HangGuard guard(60);
  const struct {
    Hostile state;
    int error;
  } rows[] = {{Hostile::kLink, ELOOP},   {Hostile::kDanglingLink, ELOOP}, {Hostile::kFifo, ENXIO},
              {Hostile::kFolder, EISDIR}, {Hostile::kOtherOwner, EPERM},  {Hostile::kHardLink, EMLINK}};
  for (const auto &row : rows) {
    for (int flags : {O_RDONLY, O_WRONLY | O_APPEND, O_RDWR}) {
      SCOPED_TRACE(testing::Message() << orva::test::HostileName(row.state) << ", flags " << flags);
      // A fresh root for each case, so an entry planted for one case cannot affect the next.
      orva::test::TestRoot root;
      orva::test::MakeDirs(root.At("/tmp"));
      orva::test::MakeDirs(root.At("/etc"));
      orva::test::PlantedName planted(row.state, root.At("/tmp/name"), root.At("/etc"));
      // Cleared first so that an errno left over from setup cannot pass the check below.
      errno = 0;
      // A create mode is given, so -1 can only come from the refusal and not from a missing file;
      // with no aside prefix, nothing is moved.
      EXPECT_EQ(orva::sys::OpenFixedFile("who", root.At("/tmp/name"), flags, 0644), -1);
      EXPECT_EQ(errno, row.error);
      planted.ExpectUntouched();
      std::string log = orva::test::ReadFile(root.At("/var/log/messages"));
      // The refusal line is "who: refused [<path>]: " followed by the reason.
      EXPECT_NE(log.find("who: refused [" + root.At("/tmp/name") + "]: "), std::string::npos) << log;
    }
  }
}

// A missing file is made with exactly the mode asked, whatever the umask;
// the descriptor blocks again once opened; no mode means no creation.
TEST(SafeOpen, MakesAMissingFileWithItsModeAndHandsOutABlockingDescriptor) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/name";
  errno = 0;
  EXPECT_EQ(orva::sys::OpenFixedFile("who", path, O_RDWR, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // A umask of 0077 would strip the group and other bits from 0644, so reading back 0644 shows
  // that the mode was set regardless of the umask.
  mode_t saved = umask(0077);
  int fd = orva::sys::OpenFixedFile("who", path, O_RDWR, 0644);
  umask(saved);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  // Opening again with mode 0 succeeds because the file now exists as the process's own regular
  // file with one link.
  fd = orva::sys::OpenFixedFile("who", path, O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  close(fd);
}

}  // namespace
