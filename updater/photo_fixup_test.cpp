#include "photo_fixup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/test_root.h"

namespace {

using orva::test::MakeDirs;
using orva::test::WriteFile;

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

void Make(const std::string &path, mode_t mode, bool folder) {
  if (folder) {
    MakeDirs(path);
  } else {
    WriteFile(path, "bytes");
  }
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The thumbnail folders and everything in them open up; nothing a link
// points at changes, whether the link stands where an "@eaDir" folder was
// or inside one, and nothing outside "@eaDir" folders changes.
TEST(PhotoFixUp, OpensTheThumbnailFoldersAndFollowsNoLink) {
  orva::test::TempDir dir;
  const std::string photo = dir.path() + "/photo";
  const std::string outside = dir.path() + "/outside";
  const struct {
    const char *path;  // under dir
    bool folder;
    mode_t before;
    mode_t after;
  } tree[] = {
      {"/photo/album", true, 0755, 0755},
      {"/photo/album/a.jpg", false, 0600, 0600},
      {"/photo/album/@eaDir", true, 0700, 0777},
      {"/photo/album/@eaDir/a.jpg", true, 0700, 0777},
      {"/photo/album/@eaDir/a.jpg/thumb_m.jpg", false, 0600, 0777},
      {"/photo/album/deep/er/@eaDir", true, 0700, 0777},
      {"/photo/album/deep/er/@eaDir/b", false, 0640, 0777},
      {"/photo/plain/@eaDir", false, 0600, 0600},  // a file of that name
      {"/outside/secret", true, 0700, 0700},
      {"/outside/secret/key", false, 0600, 0600},
      {"/outside/file", false, 0600, 0600},
  };
  for (const auto &node : tree) Make(dir.path() + node.path, node.before, node.folder);
  // A link where a folder was, and links inside a thumbnail folder.
  MakeDirs(photo + "/trap");
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (photo + "/trap/@eaDir").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/file").c_str(), (photo + "/album/@eaDir/escape").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (photo + "/album/@eaDir/a.jpg/up").c_str()), 0);
  // The top itself may be a link, as "/var/services/photo" is.
  ASSERT_EQ(symlink(photo.c_str(), (dir.path() + "/services").c_str()), 0);

  updt::FixPhotoEaDirMode(dir.path() + "/services/");
  for (const auto &node : tree) EXPECT_EQ(ModeOf(dir.path() + node.path), node.after) << node.path;
}

// A user may hard-link another user's private file (or a backup image)
// into a thumbnail folder: it is that file, so it keeps its mode, while the
// thumbnails beside it open up.
TEST(PhotoFixUp, AFileWithASecondNameKeepsItsMode) {
  orva::test::TempDir dir;
  const std::string eaDir = dir.path() + "/photo/album/@eaDir";
  const std::string secret = dir.path() + "/home/other/private.jpg";
  Make(secret, 0600, false);
  Make(eaDir + "/thumb.jpg", 0600, false);
  ASSERT_EQ(link(secret.c_str(), (eaDir + "/private.jpg").c_str()), 0);
  updt::FixPhotoEaDirMode(dir.path() + "/photo/");
  EXPECT_EQ(ModeOf(secret), 0600u);
  EXPECT_EQ(ModeOf(eaDir + "/thumb.jpg"), 0777u);
}

// A user swaps a thumbnail folder for a link to a folder outside, and back,
// as fast as it goes, while the fix-up runs again and again: the folder
// outside never changes, whatever moment the swap hits.
TEST(PhotoFixUp, AFolderSwappedForALinkDuringTheWalkChangesNothingOutside) {
  orva::test::TempDir dir;
  const std::string album = dir.path() + "/photo/album";
  const std::string secret = dir.path() + "/outside/secret";
  Make(secret, 0700, true);
  Make(album + "/@eaDir/a.jpg", 0600, false);
  ASSERT_EQ(symlink(secret.c_str(), (album + "/link").c_str()), 0);
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    const std::string name = album + "/@eaDir";
    while (!stop) {
      (void)rename(name.c_str(), (album + "/held").c_str());
      (void)rename((album + "/link").c_str(), name.c_str());
      (void)rename(name.c_str(), (album + "/link").c_str());
      (void)rename((album + "/held").c_str(), name.c_str());
    }
  });
  for (int i = 0; i < 500; ++i) updt::FixPhotoEaDirMode(dir.path() + "/photo/");
  stop = true;
  swapper.join();
  EXPECT_EQ(ModeOf(secret), 0700u);
}

TEST(PhotoFixUp, AMissingPhotoFolderChangesNothing) {
  orva::test::TempDir dir;
  updt::FixPhotoEaDirMode(dir.path() + "/none/");
  EXPECT_TRUE(orva::test::FolderEntries(dir.path()).empty());
}

}  // namespace
