// End-to-end runs against the run lock in "/tmp/lock": what another local
// user planted there is moved aside and the update runs; a lock that cannot
// be taken for another reason than a running update says what that reason
// is, in the log, in the message file and on standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/hostile_names.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::ReadFile;
using orva::test::Record;

constexpr uid_t kThirdUid = 65533;

std::vector<std::string> MovedAside(const Box &box) { return orva::test::MovedAside(box.root()); }

// The names and bytes of every file under folder but the crontab, whose
// database vacuum job every update removes.
std::string Snapshot(const std::string &folder) {
  std::string all;
  for (const std::string &name : orva::test::FolderEntries(folder)) {
    if (name == "crontab") continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    all += name + (S_ISDIR(st.st_mode) ? "/\n" + Snapshot(path) : ":" + ReadFile(path) + "\n");
  }
  return all;
}

// Each of these once stopped every update (and every account change) with
// 14 until a person removed it. Now the run moves it aside, says so, and
// updates; nothing it pointed at or held is touched.
TEST(RunLock, WhatAnotherUserPlantedInTheLockFolderIsMovedAsideAndTheUpdateRuns) {
  orva::test::HangGuard guard(300);
  const struct {
    const char *what;
    const char *path;  // what is moved aside
    std::function<void(const Box &)> plant;
    const char *logged;
  } rows[] = {
      {"a folder of another user, with a lock file of theirs", "/tmp/lock",
       [](const Box &box) {
         orva::test::ShareFolderOf(box.At("/tmp/lock"));
         ASSERT_TRUE(orva::test::AsOtherUser([&] {
           return mkdir(box.At("/tmp/lock").c_str(), 0755) == 0 &&
                  close(open(box.At("/tmp/lock/lock_update").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0;
         }));
       },
       "a folder owned by uid 65534, refused"},
      {"a link to the system's folder", "/tmp/lock",
       [](const Box &box) { ASSERT_EQ(symlink(box.At("/etc").c_str(), box.At("/tmp/lock").c_str()), 0); },
       "a symbolic link owned by uid 0, refused"},
      {"a FIFO", "/tmp/lock", [](const Box &box) { ASSERT_EQ(mkfifo(box.At("/tmp/lock").c_str(), 0666), 0); },
       "a FIFO owned by uid 0, refused"},
      {"another user's run lock file in a shared lock folder", "/tmp/lock/lock_update",
       [](const Box &box) {
         orva::test::MakeDirs(box.At("/tmp/lock"));
         orva::test::ShareFolderOf(box.At("/tmp/lock/lock_update"));
         ASSERT_TRUE(orva::test::AsOtherUser([&] {
           return close(open(box.At("/tmp/lock/lock_update").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)) == 0;
         }));
       },
       "a file owned by uid 65534, refused"},
      {"a link to the shadow file as a named lock", "/tmp/lock/lock_pw",
       [](const Box &box) {
         orva::test::MakeDirs(box.At("/tmp/lock"));
         ASSERT_EQ(symlink(box.At("/etc/shadow").c_str(), box.At("/tmp/lock/lock_pw").c_str()), 0);
       },
       "a symbolic link owned by uid 0, refused"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    Box box;
    std::string folder = box.Package({"--image", "zImage=0x150000"});
    orva::test::RemoveTree(box.At("/tmp/lock"));  // the one making the appliance left
    row.plant(box);
    const std::string etc = Snapshot(box.At("/etc"));
    auto run = box.Update(folder);

    EXPECT_EQ(run.exitStatus, 0) << run.output << box.Messages();
    EXPECT_EQ(Record(box.Progress()), "R:0");
    std::vector<std::string> moved = MovedAside(box);
    ASSERT_EQ(moved.size(), 1u) << box.Messages();
    EXPECT_TRUE(Contains(box.Messages(), "moved [" + box.At(row.path) + "] aside to [" + moved[0] + "]: " +
                                             row.logged))
        << box.Messages();
    // The system's files, behind a link or not, kept their names and bytes.
    EXPECT_EQ(Snapshot(box.At("/etc")), etc);
    struct stat st {};
    ASSERT_EQ(lstat(box.At("/tmp/lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
  }
}

// A run lock that cannot be taken for another reason than a running update
// ends the run with 14 as before, but no longer says that another update is
// running: the log, the message file (when /tmp takes it) and standard
// error say what keeps the lock from being taken.
TEST(RunLock, ALockThatCannotBeTakenSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the updater as another user and to mount";
  orva::test::HangGuard guard(120);
  const std::string wrong = "another update is running";

  // No such system root: nothing can be written there; the shell hears it.
  {
    Box box;
    std::string folder = box.Package();
    auto run = orva::test::Run(orva::test::Emulated({folder + "/updater"}), folder,
                               {"ORVA_ROOT=" + box.At("/missing")});
    EXPECT_EQ(run.exitStatus, 14);
    EXPECT_TRUE(Contains(run.output, "updater: error_update_unknown (14): the run lock cannot be taken: the system "
                                     "root " + box.At("/missing") + " (ORVA_ROOT) does not exist\n"))
        << run.output;
  }

  // Not root, in a shared /tmp whose lock folder a third user made: it may
  // not be moved aside by anyone but root.
  {
    Box box;
    std::string folder = box.Package();
    orva::test::ShareFolderOf(box.At("/tmp/lock"));
    orva::test::RemoveTree(box.At("/tmp/lock"));
    orva::test::MakeDirs(box.At("/tmp/lock"));
    ASSERT_EQ(lchown(box.At("/tmp/lock").c_str(), kThirdUid, kThirdUid), 0);
    orva::test::WriteFile(box.At("/var/log/messages"), "");
    ASSERT_EQ(chmod(box.At("/var/log/messages").c_str(), 0666), 0);
    auto run = box.Update(folder, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(run.exitStatus, 14);
    const std::string why =
        "updater runs as uid 65534, not as root, and may not make or open the lock folder /tmp/lock or its files";
    EXPECT_TRUE(Contains(run.output, "updater: error_update_unknown (14): the run lock cannot be taken: " + why + "\n"))
        << run.output;
    EXPECT_EQ(box.MessageFile(), "extramsg=\"The update cannot start: " + why + ".\"\n");
    EXPECT_TRUE(Contains(box.Messages(), "): cannot take the run lock [/tmp/lock/lock_update]: " + why +
                                             ", errno = 1\n"))
        << box.Messages();
    EXPECT_FALSE(Contains(box.Messages() + box.MessageFile() + run.output, wrong));
  }

  // A read-only /tmp: the log and the shell hear it.
  {
    Box box;
    std::string folder = box.Package();
    ASSERT_EQ(mount("tmpfs", box.At("/tmp").c_str(), "tmpfs", MS_RDONLY, nullptr), 0);
    auto run = box.Update(folder);
    (void)umount2(box.At("/tmp").c_str(), MNT_DETACH);
    EXPECT_EQ(run.exitStatus, 14);
    EXPECT_TRUE(Contains(run.output, "updater: error_update_unknown (14): the run lock cannot be taken: /tmp is on a "
                                     "read-only file system\n"))
        << run.output;
    EXPECT_TRUE(Contains(box.Messages(), "): cannot take the run lock [/tmp/lock/lock_update]: /tmp is on a "
                                         "read-only file system, errno = 30\n"))
        << box.Messages();
    EXPECT_FALSE(Contains(box.Messages() + run.output, wrong));
  }
}

}  // namespace
