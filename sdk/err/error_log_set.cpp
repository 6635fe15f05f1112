// The log files of the library's callers: appending a line and forcing it
// to disk, and emptying one. Both open only a regular file of ours at the
// path (sys/safe_open.h): log folders may be shared with other users.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/safe_open.h"
#include "sys/write_all.h"

namespace {

constexpr mode_t kLogFileMode = 0644;

}  // namespace

extern "C" {

int VRELErrLogSet(const char *path, const char *text) {
  constexpr const char *kModule = "error_log_set";
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (path == nullptr || text == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, 33);
      return -1;
    }
    int fd = orva::sys::OpenFixedFile(kModule, path, O_WRONLY | O_APPEND, kLogFileMode);
    if (fd < 0) {
      VRELErrSet(ERR_OPEN_FAILED, kModule, 38);
      return -1;
    }
    // One write for the line and its newline: lines of two writers never mix.
    if (!orva::sys::WriteAll(fd, std::string(text) + "\n")) {
      VRELErrSet(ERR_WRITE_FAILED, kModule, 52);
      (void)close(fd);
      return -1;
    }
    (void)fsync(fd);
    (void)close(fd);
    return 0;
  });
}

int VRELErrLogClear(const char *path) {
  constexpr const char *kModule = "error_log_clear";
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (path == nullptr) return 0;
    // Emptied only once it is known to be a log file of ours.
    int fd = orva::sys::OpenFixedFile(kModule, path, O_WRONLY, kLogFileMode);
    if (fd < 0) return 0;
    bool emptied = ftruncate(fd, 0) == 0;
    (void)fsync(fd);
    return close(fd) == 0 && emptied ? 0 : -1;
  });
}

}  // extern "C"
