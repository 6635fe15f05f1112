// What another local user (or a careless one) may leave at a fixed name in
// a shared folder before a root process gets there, and the check that
// nothing was written through it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace orva::test {

enum class Hostile {
  kLink,          // a symbolic link to a file of the system's
  kDanglingLink,  // a symbolic link to a name that does not exist yet
  kFifo,          // a FIFO, which blocks a plain open
  kFolder,        // a folder
  kOtherOwner,    // a regular file made by another user (a real uid switch)
  kHardLink,      // a second name of a file of the system's
};
constexpr Hostile kHostileStates[] = {Hostile::kLink,       Hostile::kDanglingLink, Hostile::kFifo,
                                      Hostile::kFolder,     Hostile::kOtherOwner,   Hostile::kHardLink};
const char *HostileName(Hostile state);

// The unprivileged user of the tests that need another owner.
constexpr uid_t kOtherUid = 65534;

// Runs body in a forked child as kOtherUid (group too, no supplementary
// groups); true when it returned true. The folders on the way must let
// that user through.
bool AsOtherUser(const std::function<bool()> &body);

// Opens path's folder and its parents to everyone's search, and the folder
// itself to everyone's writing with the sticky bit, as "/tmp" is.
void ShareFolderOf(const std::string &path);

// Plants state at path. The files it points at live in victimDir.
class PlantedName {
 public:
  PlantedName(Hostile state, const std::string &path, const std::string &victimDir);
  // The name is still what was planted and no file behind it changed: a
  // link still points where it did and its target kept its bytes, a
  // dangling link's target was not made, a FIFO or folder is still one
  // (the folder empty), the other user's file kept its bytes and owner.
  void ExpectUntouched() const;

 private:
  Hostile state_;
  std::string path_;
  std::string victim_;
};

// Kills the test (SIGALRM) if the scope lasts longer than seconds: a test
// that would hang on a FIFO fails instead.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds);
  ~HangGuard();
};

}  // namespace orva::test
