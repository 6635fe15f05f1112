// A folder of this process's own inside a shared one ("/tmp"), where files
// are made that must never sit at a name another user could plant first:
// mkdtemp gives it a fresh name and mode 0700, so nothing in it can be
// planted, followed or taken. While it lives it holds an flock on itself,
// which tells the leftover of a killed process (no lock) from the work of a
// live one.
//
// Protocol: RemoveLeftovers(folder, prefix) first, then a PrivateFolder
// with the same prefix; make the files in it, rename what is finished out
// of it; the guard removes the folder and whatever is left in it.
#pragma once

#include <string>

#include "sys/unique_fd.h"

namespace orva::sys {

class PrivateFolder {
 public:
  // Makes "<folder>/<prefix>XXXXXX" (folder is a real path). ok() tells;
  // on failure errno says why.
  PrivateFolder(const std::string &folder, const std::string &prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;

  bool ok() const { return fd_.get() >= 0; }
  // Its real path, and its name in folder.
  const std::string &path() const { return path_; }
  std::string name() const { return path_.substr(path_.rfind('/') + 1); }

 private:
  std::string path_;
  UniqueFd fd_;
};

// Removes the folders "<folder>/<prefix>XXXXXX" that killed processes left:
// only folders of this user with mode 0700 that no live process holds, and
// in them only what is no folder; a link is never followed. Each removal is
// logged with who and the folder's path.
void RemoveLeftovers(const std::string &folder, const std::string &prefix, const char *who);

}  // namespace orva::sys
