// A job's schedule: read from its crontab line, written as one, removed.
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "crontab/crontab_job.h"
#include "orva/crontab.h"
#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

using orva::sys::LogError;

constexpr const char *kGetModule = "schedule_get";
constexpr const char *kSetModule = "schedule_set";
constexpr const char *kRemoveModule = "schedule_remove";
constexpr const char *kGetFunction = "ORVAScheduleGet";
constexpr const char *kSetFunction = "ORVAScheduleSet";
constexpr const char *kRemoveFunction = "ORVAScheduleRemove";
constexpr const char *kGetLineModule = "file_get_line";

// The hour and week-day fields as they may stand in the file.
constexpr size_t kFieldLimit = 19;
// Longest line and command that fit in ORVA_SCHEDULE_COMMAND_SIZE with a NUL.
constexpr size_t kLineLimit = ORVA_SCHEDULE_COMMAND_SIZE - 1;
constexpr int kDays = 7;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads a crontab line the way scanf reads "%d\t%s\t*\t*\t%s\troot\t%s": a
// tab stands for any run of white space, and no field may be longer than
// the room it has.
class Scanner {
 public:
  // The scanner only views text, so the text must outlive it.
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (!text_.empty() && IsSpace(text_.front())) text_.remove_prefix(1);
  }
  // "%d": a sign and digits after white space, within int.
  bool Int(int *value) {
    SkipSpace();
    // A sign is skipped before the digit search but stays in number, so "-3" and "+7" are read,
    // while "+" alone leaves no digits and fails.
    size_t digits = text_.find_first_not_of("0123456789", text_.starts_with('-') || text_.starts_with('+') ? 1 : 0);
    if (digits == std::string_view::npos) digits = text_.size();
    std::string_view number = text_.substr(0, digits);
    // from_chars accepts '-' but not '+', so the plus is dropped here, though digits still counts
    // it when text_ is consumed.
    if (number.starts_with('+')) number.remove_prefix(1);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), *value);
    // On overflow or with no digits, text_ is left as it was, which NumberOf relies on to read the
    // sign again.
    if (error != std::errc() || end != number.data() + number.size()) return false;
    text_.remove_prefix(digits);
    return true;
  }
  // "%s" after white space; false when there is none or it is too long.
  bool Word(std::string *word, bool *tooLong) {
    SkipSpace();
    size_t length = 0;
    while (length < text_.size() && !IsSpace(text_[length])) ++length;
    // tooLong stays set across calls, so ParseLine can tell a field that is too long from one that
    // is missing.
    if (length > kFieldLimit) *tooLong = true;
    if (length == 0 || *tooLong) return false;
    word->assign(text_.substr(0, length));
    text_.remove_prefix(length);
    return true;
  }
  // With spaceBefore false, the '-' and '/' of an hour range must sit right against their numbers.
  bool Literal(std::string_view literal, bool spaceBefore) {
    if (spaceBefore) SkipSpace();
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }
  bool AtDigit() const { return !text_.empty() && std::isdigit(static_cast<unsigned char>(text_.front())) != 0; }
  // The rest, without the white space around it.
  std::string_view Rest() {
    SkipSpace();
    std::string_view rest = text_;
    while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
    return rest;
  }

 private:
  std::string_view text_;
};

// atoi() without its overflow: out of range reads as the nearest int.
int NumberOf(std::string_view text) {
  Scanner scan(text);
  int value = 0;
  if (scan.Int(&value)) return value;
  scan.SkipSpace();
  // Only reached when Int failed: "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN, and
  // text with no digit, such as "x" or "-", gives 0.
  bool negative = scan.Literal("-", false);
  if (!negative) (void)scan.Literal("+", false);
  return !scan.AtDigit() ? 0 : (negative ? INT_MIN : INT_MAX);
}

int Fail(int code, const char *module, int line) {
  VRELErrSet(code, module, line);
  return -1;
}

// Bit d of weekDays stands for day d: "1,3,7" sets bits 1, 3 and 0, which is 11. Empty items are
// skipped, and an out-of-range day is logged and ignored instead of failing the read.
void ReadWeekDays(std::string_view field, ORVASCHEDULE *schedule) {
  schedule->weekDays = 0;
  if (field == "*") {
    schedule->weekDays = ORVA_SCHEDULE_EVERY_DAY;
    return;
  }
  while (!field.empty()) {
    size_t comma = field.find(',');
    std::string_view item = field.substr(0, comma);
    field.remove_prefix(comma == std::string_view::npos ? field.size() : comma + 1);
    if (item.empty()) continue;
    int day = NumberOf(item);
    // The unsigned cast also rejects negative days: -1 becomes a huge value.
    if (static_cast<unsigned>(day) > static_cast<unsigned>(kDays)) {
      LogError("%s(%d): wday field exceeded. : %d", kGetFunction, __LINE__, day);
      continue;
    }
    schedule->weekDays |= 1 << (day % kDays);  // 7 is Sunday too, as cron reads it
  }
}

// Accepts either "start-end/interval" or a single hour of at most two characters; "1-5" without
// '/' is too long and is bad data. Returns 0, or -1 with ERR_BAD_DATA.
int ReadHours(const std::string &field, ORVASCHEDULE *schedule) {
  if (field.find('-') != std::string::npos && field.find('/') != std::string::npos) {
    Scanner scan(field);
    if (!scan.Int(&schedule->startHour) || !scan.Literal("-", false) || !scan.Int(&schedule->endHour) ||
        !scan.Literal("/", false) || !scan.Int(&schedule->hourInterval)) {
      LogError("%s(%d): hour field format error. : %s", kGetFunction, __LINE__, field.c_str());
      return Fail(ERR_BAD_DATA, kGetModule, __LINE__);
    }
  } else if (field.size() > 2) {
    LogError("%s(%d): hour field format error. : %s", kGetFunction, __LINE__, field.c_str());
    return Fail(ERR_BAD_DATA, kGetModule, __LINE__);
  } else {
    // A single hour has no interval; "*" has no digit and reads as hour 0.
    schedule->startHour = schedule->endHour = NumberOf(field);
    schedule->hourInterval = 0;
  }
  // One range check covers both forms, and the unsigned cast rejects negative values.
  auto isHour = [](int hour) { return static_cast<unsigned>(hour) <= 23; };
  if (!isHour(schedule->startHour) || !isHour(schedule->endHour) || !isHour(schedule->hourInterval)) {
    LogError("%s(%d): hour field exceeded. : ", kGetFunction, __LINE__);
    return Fail(ERR_BAD_DATA, kGetModule, __LINE__);
  }
  return 0;
}

// Fields are read in crontab order, and a failed step leaves the later fields unread. Returns 1
// with schedule filled, or -1 with ERR_BAD_DATA.
int ParseLine(std::string_view line, ORVASCHEDULE *schedule) {
  Scanner scan(line);
  std::string hours, days;
  bool tooLong = false;
  bool scanned = scan.Int(&schedule->minute) && scan.Word(&hours, &tooLong) && scan.Literal("*", true) &&
                 scan.Literal("*", true) && scan.Word(&days, &tooLong) && scan.Literal("root", true);
  // The whole command, every word of it, so that writing the schedule back
  // keeps the job as it was.
  std::string_view command = scanned ? scan.Rest() : std::string_view();
  // command stays empty unless every fixed field matched, and szCommand is then left as the caller
  // gave it.
  if (command.size() > kLineLimit) tooLong = true;
  if (tooLong) {
    LogError("%s(%d): a field of the /etc/crontab line is too long", kGetFunction, __LINE__);
    return Fail(ERR_BAD_DATA, kGetModule, __LINE__);
  }
  if (!command.empty()) {
    std::memcpy(schedule->szCommand, command.data(), command.size());
    schedule->szCommand[command.size()] = '\0';
  }
  if (hours.empty() || days.empty()) {
    LogError("%s(%d): wday or hours field from /etc/crontab is empty ", kGetFunction, __LINE__);
    return Fail(ERR_BAD_DATA, kGetModule, __LINE__);
  }
  ReadWeekDays(days, schedule);
  if (ReadHours(hours, schedule) != 0) return -1;
  // For example, "6-18/4" gives (18 - 6) / 4 + 1 = 4 runs, at 6, 10, 14 and 18.
  schedule->runsPerDay =
      schedule->hourInterval == 0 ? 1 : (schedule->endHour - schedule->startHour) / schedule->hourInterval + 1;
  return 1;
}

// Returns 1 with schedule filled, 0 with ERR_NOT_FOUND when no line matches the command, or -1
// when the crontab cannot be read or the line is bad.
int GetSchedule(const char *command, ORVASCHEDULE *schedule) {
  std::string line;
  std::string crontab = orva::sys::RootPath(SZF_CRONTAB);
  int found = orva::file::GetLine(kGetLineModule, crontab.c_str(), orva::crontab::JobLine(command), false, &line);
  if (found < 0) {
    LogError("%s(%d): fail to get schedule line from /etc/crontab", kGetFunction, __LINE__);
    return -1;
  }
  if (found == 0) {
    VRELErrSet(ERR_NOT_FOUND, kGetModule, __LINE__);
    return 0;
  }
  return ParseLine(line, schedule);
}

// Needs at least one day bit of ORVA_SCHEDULE_EVERY_DAY, hours 0–23 with start not after end, an
// interval of 0–23, a minute of 0–59, and a one-line command without '%' that fits szCommand with
// its NUL.
bool Valid(const ORVASCHEDULE &s, std::string_view command) {
  auto isHour = [](int hour) { return hour >= 0 && hour <= 23; };
  return (s.weekDays & ORVA_SCHEDULE_EVERY_DAY) != 0 && isHour(s.startHour) && isHour(s.endHour) &&
         s.startHour <= s.endHour && isHour(s.hourInterval) && s.minute >= 0 && s.minute <= 59 &&
         command.size() < ORVA_SCHEDULE_COMMAND_SIZE && orva::crontab::NamesAJob(command) &&
         !orva::crontab::SplitsForCron(command);
}

// Builds the line ParseLine reads back. Minute 30, hours 6 to 18 every 4 hours, and days 1 and 5
// give "30\t6-18/4\t*\t*\t1,5\troot\tcmd". An interval whose start equals its end is written as
// the single hour.
std::string LineOf(const ORVASCHEDULE &s, std::string_view command) {
  std::string hours = std::to_string(s.startHour);
  if (s.hourInterval != 0 && s.startHour != s.endHour) {
    hours.append("-").append(std::to_string(s.endHour)).append("/").append(std::to_string(s.hourInterval));
  }
  std::string days;
  // Only the exact every-day mask is written as "*"; other bits above day 6 are not written.
  if (s.weekDays == ORVA_SCHEDULE_EVERY_DAY) {
    days = "*";
  } else {
    for (int day = 0; day < kDays; ++day) {
      if ((s.weekDays & (1 << day)) == 0) continue;
      if (!days.empty()) days.append(",");
      days.append(std::to_string(day));
    }
  }
  std::string line = std::to_string(s.minute);
  line.append("\t").append(hours).append("\t*\t*\t").append(days).append("\troot\t").append(command);
  return line;
}

int SetSchedule(const ORVASCHEDULE &s) {
  // strnlen keeps the measurement inside the array when szCommand has no NUL, and Valid then
  // rejects a command that fills it.
  std::string_view command(s.szCommand, strnlen(s.szCommand, sizeof s.szCommand));
  std::string line;
  if (Valid(s, command)) line = LineOf(s, command);
  // An empty line means Valid failed; the length limit keeps the whole line within what ParseLine
  // accepts for a command.
  if (line.empty() || line.size() > kLineLimit) {
    LogError("%s(%d): time or command error %d,%d,%d,%d,%.*s", kSetFunction, __LINE__, s.startHour, s.minute,
             s.hourInterval, s.endHour, static_cast<int>(command.size()), command.data());
    return Fail(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
  }
  // ORVACrontabUpdate finds the job's existing line by this command, then replaces that line or
  // appends a new one.
  if (ORVACrontabUpdate(std::string(command).c_str(), line.c_str()) < 0) {
    LogError("%s(%d): fail to set the schedule to /etc/crontab", kSetFunction, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int ORVAScheduleGet(const char *command, ORVASCHEDULE *schedule) {
  // Checked before CEntry, so bad input sets ERR_BAD_PARAMETERS without entering it.
  if (command == nullptr || schedule == nullptr || !orva::crontab::NamesAJob(command)) {
    return Fail(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
  }
  return orva::sys::CEntry(kGetModule, -1, [&] { return GetSchedule(command, schedule); });
}

int ORVAScheduleSet(const ORVASCHEDULE *schedule) {
  if (schedule == nullptr) {
    LogError("%s(%d): PORVASCHEDULE is NULL", kSetFunction, __LINE__);
    return Fail(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
  }
  return orva::sys::CEntry(kSetModule, -1, [&] { return SetSchedule(*schedule); });
}

// ORVACrontabUpdate checks command itself, so a null or multi-line command fails there with
// ERR_BAD_PARAMETERS.
int ORVAScheduleRemove(const char *command) {
  return orva::sys::CEntry(kRemoveModule, -1, [&] {
    if (ORVACrontabUpdate(command, nullptr) < 0) {
      LogError("%s(%d): fail to remove schedule to /etc/crontab", kRemoveFunction, __LINE__);
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
