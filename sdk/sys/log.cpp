/*
 * Each public function gathers its printf-style arguments and hands them, with one syslog
 * priority, to Log, which formats the text once, sends it to syslog, and in a simulated root also
 * appends it to the root's /var/log/messages.
 */
#include "sys/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sys/root.h"

namespace orva::sys {

namespace {

void Log(int priority, const char *format, va_list args) {
  char stackBuf[1024];
  va_list copy;
  // vsnprintf consumes args, so a copy is kept for the second pass that a message longer than the
  // stack buffer needs.
  va_copy(copy, args);
  int length = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
  std::string text;
  if (length >= static_cast<int>(sizeof stackBuf)) {
    // One extra byte for the terminating NUL, cut off again below: a 1500-character message is
    // formatted into 1501 bytes, then resized to 1500.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, copy);
    text.resize(static_cast<size_t>(length));
  } else if (length >= 0) {
    text.assign(stackBuf, static_cast<size_t>(length));
  }
  va_end(copy);

  syslog(priority, "%s", text.c_str());
  if (!IsSimulatedRoot()) return;

  // One write per line under flock, so lines of concurrent processes never
  // interleave.
  std::string path = RootPath("/var/log/messages");
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Each write ends a line, so the next process's line starts fresh.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  (void)flock(fd, LOCK_EX);
  (void)!write(fd, text.data(), text.size());
  (void)close(fd);
}

}  // namespace

void LogError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Log(LOG_ERR, format, args);
  va_end(args);
}

void LogWarning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Log(LOG_WARNING, format, args);
  va_end(args);
}

void LogNotice(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Log(LOG_NOTICE, format, args);
  va_end(args);
}

void LogInfo(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Log(LOG_INFO, format, args);
  va_end(args);
}

void LogDebug(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Log(LOG_DEBUG, format, args);
  va_end(args);
}

}  // namespace orva::sys
