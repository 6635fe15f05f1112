#include "reporting.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "orva/err.h"
#include "platform/kernel.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"

namespace updt {

namespace {

constexpr int kLockRetries = 20;
constexpr unsigned kLockPauseMicroseconds = 337;

struct FileCloser {
  void operator()(FILE *f) const { (void)std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool TryLock(FILE *f) { return flock(fileno(f), LOCK_EX | LOCK_NB) == 0; }

}  // namespace

int UPDTWriteFileLocked(const char *path, const char *text, int wait) {
  FilePtr file(std::fopen(path, "r+e"));
  if (!file) file.reset(std::fopen(path, "we"));
  if (!file) return -1;

  bool locked = TryLock(file.get());
  for (int retry = 0; !locked && wait != 0 && retry < kLockRetries; ++retry) {
    orva::platform::SleepMicroseconds(kLockPauseMicroseconds);
    locked = TryLock(file.get());
  }
  if (!locked) {
    if (wait != 0) orva::platform::SleepMicroseconds(kLockPauseMicroseconds);
    return -2;
  }

  // Flushed while still locked, so a reader never sees half a record.
  bool written = std::fputs(text, file.get()) != EOF && std::fflush(file.get()) == 0;
  (void)flock(fileno(file.get()), LOCK_UN);
  return written ? 0 : -3;
}

int UPDTSetProgress(char phase, int value) {
  char record[64];
  std::snprintf(record, sizeof record, "%c:%d:      ", phase, value);
  return UPDTWriteFileLocked(orva::sys::RootPath(kProgressPath).c_str(), record, 1);
}

void UPDTLogTrim() {
  std::string path = orva::sys::RootPath(kUpdateLogPath);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (st.st_size > kUpdateLogLimit) (void)VRELErrLogClear(path.c_str());
}

void UPDTLogWrite(const char *message) {
  if (message == nullptr) return;
  char stamp[64] = {};
  std::time_t now = std::time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = stamp;
  line += '\t';
  line += message;
  (void)VRELErrLogSet(orva::sys::RootPath(kUpdateLogPath).c_str(), line.c_str());
}

int UPDTExecute(const char *command) {
  if (command == nullptr) return -1;
  int status = orva::sys::RunShell(command);
  int ret;
  if (status == -1) {
    ret = -1;
  } else if (WIFEXITED(status)) {
    ret = WEXITSTATUS(status);
    if (ret == 0) return 0;
  } else {
    // Reported as the shell reports a command ended by a signal.
    ret = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  orva::sys::LogError("%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, command, ret);
  return -1;
}

}  // namespace updt
