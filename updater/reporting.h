// How a run tells the outside what it does: the one-record progress file,
// the update log, and the shell-command runner whose failure line is the only
// record of a command's outcome. Every writer here ignores or returns its
// error; a failure to report never stops an update.
#pragma once

namespace updt {

constexpr const char *kProgressPath = "/tmp/update.progress";
constexpr const char *kMessagePath = "/tmp/update.message";
constexpr const char *kUpdateLogPath = "/var/log/orvaupdate.log";
// The update log is emptied at the start of a run once it is larger.
constexpr long kUpdateLogLimit = 10000;

// Rewrites the progress record "<phase>:<value>:" (six blanks cover what is
// left of a longer earlier record) at offset 0, without truncating.
[[nodiscard]] int UPDTSetProgress(char phase, int value);

// Locked overwrite of path from offset 0: 0; -1 the file cannot be opened or
// created; -2 the lock cannot be had (with wait, after 20 retries 337 us
// apart); -3 the write failed. The path is used as given, opened as a
// file at a fixed name in a shared folder (sys/safe_open.h): a link, FIFO,
// folder or another user's file there is refused (-1), never written
// through or waited on; a missing file is created with mode 0644.
[[nodiscard]] int UPDTWriteFileLocked(const char *path, const char *text, int wait);

// Stores key="text" in the message file for the user, opened as the
// progress file is (a refused file is -1 and stays as it was); the new copy
// replaces the name "/tmp/update.message" itself. 0 or -1.
int UPDTSetMessage(const char *key, const char *text);

// Writes sentence as the message for the user and keeps it: every later
// message of the run begins with it, so that a refusal that follows does
// not hide what the run did before (it put the flash back).
void UPDTNoteForUser(const char *sentence);

// Empties the update log when it is larger than kUpdateLogLimit.
void UPDTLogTrim();

// Appends "<local time>\t<message>" to the update log and syncs it. The
// log is opened like the progress file (VRELErrLogSet): a link or a FIFO in
// its place loses the line, nothing else.
void UPDTLogWrite(const char *message);

// Runs command through the shell: 0 when it exited normally with status 0,
// else -1 after a log line. A command ended by a signal is a failure: a
// `dd` killed while saving a partition must not pass for a backup.
[[nodiscard]] int UPDTExecute(const char *command);

// Standard error, for a person at a shell (the web pages do not read it):
// NoteStandardError() records, before the run opens anything, whether it is
// open, since a descriptor opened later could take its number. SayWhy() then
// writes the one line "updater: <result name> (<code>): <reason>" of a
// refused or failed run there; code -1, an option error, shows as its exit
// status 255, "invalid option". A NULL reason is the code's own.
void NoteStandardError();
void SayWhy(int code, const char *reason);

}  // namespace updt
