/*
 * Reports what a run is doing to the outside. Progress records and user messages go into shared
 * files under a non-blocking exclusive flock, and the update log is time-stamped and trimmed. A
 * refused run's reason goes to standard error, and a shell command's success is judged from its
 * wait status. UPDTSetProgress goes through UPDTWriteFileLocked, and UPDTSetMessage puts the note
 * stored by UPDTNoteForUser in the run state in front of the user message. SayWhy writes nothing
 * unless NoteStandardError has run first, since g_standardErrorOpen starts false.
 */
#include "reporting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "file/key_value.h"
#include "orva/err.h"
#include "platform/kernel.h"
#include "result_codes.h"
#include "run_state.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "sys/safe_open.h"
#include "sys/unique_fd.h"
#include "sys/write_all.h"

namespace updt {

namespace {

// With wait there is one first try and up to 20 retries, each after a pause, plus one more pause
// after the last failure: 21 pauses of 337 us, about 7.1 ms, before -2.
constexpr int kLockRetries = 20;
constexpr unsigned kLockPauseMicroseconds = 337;

// The page that shows the progress and the messages reads them as another user.
constexpr mode_t kReportFileMode = 0644;

// LOCK_NB makes flock fail at once while another open file holds the lock, so the caller decides
// how long to wait instead of blocking forever.
bool TryLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

int UPDTWriteFileLocked(const char *path, const char *text, int wait) {
  if (path == nullptr || text == nullptr) return -1;
  orva::sys::UniqueFd file(orva::sys::OpenFixedFile(__func__, path, O_RDWR, kReportFileMode));
  if (file.get() < 0) return -1;

  bool locked = TryLock(file.get());
  // With wait == 0 the loop never runs: a single attempt, then -2 without any pause.
  for (int retry = 0; !locked && wait != 0 && retry < kLockRetries; ++retry) {
    orva::platform::SleepMicroseconds(kLockPauseMicroseconds);
    locked = TryLock(file.get());
  }
  if (!locked) {
    if (wait != 0) orva::platform::SleepMicroseconds(kLockPauseMicroseconds);
    return -2;
  }

  // Written while still locked, so a reader never sees half a record.
  bool written = orva::sys::WriteAll(file.get(), text);
  (void)flock(file.get(), LOCK_UN);
  return written ? 0 : -3;
}

namespace {

constexpr const char *kUserMessageKey = "extramsg";

}  // namespace

int UPDTSetMessage(const char *key, const char *text) {
  std::string path = orva::sys::RootPath(kMessagePath);
  int fd = orva::sys::OpenFixedFile(__func__, path, O_RDONLY, kReportFileMode);
  if (fd < 0) return -1;
  std::string message = text != nullptr ? text : "";
  const std::string &note = State().userNote;
  // Only the user-message key gets the stored note in front, and not when the text already is the
  // note, so UPDTNoteForUser's own call writes it once.
  if (!note.empty() && key != nullptr && std::strcmp(key, kUserMessageKey) == 0 && message != note) {
    message = note + " " + message;
  }
  return orva::file::SetKeyValueInOpenFile(fd, path.c_str(), key, message.c_str(), "%s=\"%s\"\n") == 1 ? 0 : -1;
}

void UPDTNoteForUser(const char *sentence) {
  State().userNote = sentence;
  (void)UPDTSetMessage(kUserMessageKey, sentence);
}

int UPDTSetProgress(char phase, int value) {
  char record[64];
  std::snprintf(record, sizeof record, "%c:%d:      ", phase, value);
  // wait is 1, so a progress update rides out a reader that holds the lock briefly instead of
  // failing at the first try.
  return UPDTWriteFileLocked(orva::sys::RootPath(kProgressPath).c_str(), record, 1);
}

void UPDTLogTrim() {
  std::string path = orva::sys::RootPath(kUpdateLogPath);
  struct stat st {};
  // A missing log returns here; lstat reports the size of a link itself, not of what it points to.
  if (lstat(path.c_str(), &st) != 0) return;
  // Strictly greater: a log of exactly 10000 bytes is kept, one of 10001 bytes is emptied.
  if (st.st_size > kUpdateLogLimit) (void)VRELErrLogClear(path.c_str());
}

void UPDTLogWrite(const char *message) {
  if (message == nullptr) return;
  char stamp[64] = {};
  std::time_t now = std::time(nullptr);
  struct tm local {};
  // If localtime_r fails, stamp stays empty and the line starts with the tab.
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = stamp;
  line += '\t';
  line += message;
  (void)VRELErrLogSet(orva::sys::RootPath(kUpdateLogPath).c_str(), line.c_str());
}

namespace {

bool g_standardErrorOpen = false;

}  // namespace

// F_GETFD fails with -1 only when descriptor 2 is not open, so this records whether standard error
// existed before the run opened anything.
void NoteStandardError() { g_standardErrorOpen = fcntl(STDERR_FILENO, F_GETFD) != -1; }

void SayWhy(int code, const char *reason) {
  if (!g_standardErrorOpen) return;
  // Code -1 is not in the table: SayWhy(-1, nullptr) writes "updater: invalid option (255): the
  // update failed", because ResultReason(-1) is NULL.
  const char *name = code == -1 ? kInvalidOptionName : ResultName(code);
  if (reason == nullptr) reason = ResultReason(code);
  std::string line = std::string("updater: ") + (name != nullptr ? name : "?") + " (" +
                     std::to_string(code == -1 ? kExitInvalidOption : code) + "): " +
                     (reason != nullptr ? reason : "the update failed") + "\n";
  (void)orva::sys::WriteAll(STDERR_FILENO, line);
}

int UPDTExecute(const char *command) {
  if (command == nullptr) return -1;
  int status = orva::sys::RunShell(command);
  int ret;
  if (status == -1) {
    ret = -1;
  } else if (WIFEXITED(status)) {
    // Only the low 8 bits of the exit value survive: "exit 300" is logged as ret = 44.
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
