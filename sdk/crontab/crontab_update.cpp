// Writing, replacing and removing a job's crontab line, then telling the
// cron daemon.
#include <signal.h>

#include <cctype>
#include <string>
#include <string_view>

#include "crontab/crontab_job.h"
#include "file/line_file.h"
#include "orva/crontab.h"
#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/pid_file.h"
#include "sys/root.h"

namespace orva::crontab {

namespace {

constexpr const char *kUpdateModule = "crontab_update";
// The modules of the line operations the update stands for.
constexpr const char *kGetLineModule = "file_get_line";
// Reported as the module of the line call that fails, not as the update's own module.
constexpr const char *kSetLineModule = "file_set_line";
constexpr const char *kAddLineModule = "file_add_line";

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Sends SIGHUP to the pid in the cron daemon's pid file; a missing pid or a failed kill is only
// logged, so the update still returns 0.
void SignalDaemon() {
  pid_t pid = sys::PidFromFile(sys::RootPath(SZF_CROND_PID));
  if (pid <= 0 || kill(pid, SIGHUP) != 0) sys::LogError("%s (%d) Failed to hup crond", __FILE_NAME__, __LINE__);
}

// With a line, the job's line is replaced when GetLine finds one and appended when it finds none.
// With null, SetLine is given no text for the job's line, and only a negative result fails. The
// daemon is signalled only after the file call succeeded.
int Update(const char *command, const char *line) {
  std::string crontab = sys::RootPath(SZF_CRONTAB);
  file::LineTest job = JobLine(command);
  if (line != nullptr) {
    std::string current;
    int found = file::GetLine(kGetLineModule, crontab.c_str(), job, false, &current);
    if (found < 0) {
      sys::LogError("%s (%d) Failed to get line in crontab (0x%x)", __FILE_NAME__, __LINE__, VRELErrGet());
      return -1;
    }
    // found is 0 here, so the line is appended; AddLine must return a positive count.
    if (found == 0 && file::AddLine(kAddLineModule, crontab.c_str(), {}, false, true, line) <= 0) {
      sys::LogError("%s (%d) Failed to add line in crontab (0x%x)", __FILE_NAME__, __LINE__, VRELErrGet());
      return -1;
    }
    if (found == 1 && file::SetLine(kSetLineModule, crontab.c_str(), job, false, line) <= 0) {
      sys::LogError("%s (%d) Failed to set line in crontab (0x%x)", __FILE_NAME__, __LINE__, VRELErrGet());
      return -1;
    }
  } else if (file::SetLine(kSetLineModule, crontab.c_str(), job, false, nullptr) < 0) {
    sys::LogError("%s (%d) Failed to remove line in crontab (0x%x)", __FILE_NAME__, __LINE__, VRELErrGet());
    return -1;
  }
  SignalDaemon();
  return 0;
}

}  // namespace

// The command is copied into the closure so the test outlives the caller's view. Text before a
// match is not checked: "backup" matches "... backup --all" and "... /bin/backup", but not "...
// backup2".
file::LineTest JobLine(std::string_view command) {
  return [command = std::string(command)](std::string_view line) {
    if (file::IsComment(line)) return 0;
    // Every occurrence is tried, so an early "backup2" does not hide a later "backup".
    for (size_t at = line.find(command); at != std::string_view::npos; at = line.find(command, at + 1)) {
      size_t after = at + command.size();
      if (after == line.size() || IsSpace(line[after])) return 1;
    }
    return 0;
  };
}

bool NamesAJob(std::string_view command) {
  return !command.empty() && command.find_first_of("\n\r") == std::string_view::npos;
}

// '%' counts too, besides CR and LF.
bool SplitsForCron(std::string_view text) { return text.find_first_of("\n\r%") != std::string_view::npos; }

}  // namespace orva::crontab

extern "C" int ORVACrontabUpdate(const char *command, const char *line) {
  using namespace orva::crontab;
  // Checked before CEntry, so bad input sets ERR_BAD_PARAMETERS directly. A null line is allowed
  // and means removal.
  if (command == nullptr || !NamesAJob(command) || (line != nullptr && SplitsForCron(line))) {
    VRELErrSet(ERR_BAD_PARAMETERS, kUpdateModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kUpdateModule, -1, [&] { return Update(command, line); });
}
