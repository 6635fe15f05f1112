// The one seam for system-log lines: syslog (at priority error unless the
// name says otherwise), and in a
// simulated root also a line appended to <root>/var/log/messages so that
// tests can read what was logged.
#pragma once

namespace orva::sys {

void LogError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogNotice(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orva::sys
