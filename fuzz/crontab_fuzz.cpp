// Crontab lines, from a file other programs and users edit: a schedule
// written for a command reads back as written, a line that reads as a
// schedule writes back to the same schedule, and no line that does not
// name the command is lost or moved by a set or a removal.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/crontab.h"

namespace {

std::vector<std::string> LinesWithout(const std::string &text, const std::string &command) {
  std::vector<std::string> kept;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    if (line.find(command) == std::string::npos) kept.push_back(line);
  }
  return kept;
}

// A schedule read back after written: hours "start-end/interval" only when
// it runs more than once a day, else the start hour alone.
bool Same(const ORVASCHEDULE &read, const ORVASCHEDULE &written) {
  bool once = written.hourInterval == 0 || written.startHour == written.endHour;
  bool hours = once ? read.startHour == written.startHour && read.endHour == written.startHour && read.hourInterval == 0
                    : read.startHour == written.startHour && read.endHour == written.endHour &&
                          read.hourInterval == written.hourInterval;
  return hours && read.weekDays == written.weekDays && read.minute == written.minute &&
         std::strcmp(read.szCommand, written.szCommand) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string command = "/usr/orva/bin/job" + std::to_string(input.ConsumeIntegralInRange<int>(0, 3));
  ORVASCHEDULE wanted = {};
  wanted.weekDays = input.ConsumeIntegralInRange<int>(1, 127);
  wanted.startHour = input.ConsumeIntegralInRange<int>(0, 23);
  wanted.endHour = input.ConsumeIntegralInRange<int>(wanted.startHour, 23);
  wanted.hourInterval = input.ConsumeIntegralInRange<int>(0, 23);
  wanted.minute = input.ConsumeIntegralInRange<int>(0, 59);
  std::snprintf(wanted.szCommand, sizeof wanted.szCommand, "%s", command.c_str());
  std::string text = input.ConsumeRemainingBytesAsString();
  std::erase(text, '\0');
  std::string path = orva::fuzz::FuzzFile("etc/crontab", text);

  ORVASCHEDULE found = {};
  if (ORVAScheduleGet(command.c_str(), &found) == 1 && ORVAScheduleSet(&found) == 0) {
    ORVASCHEDULE again = {};
    FUZZ_CHECK(ORVAScheduleGet(command.c_str(), &again) == 1 && Same(again, found));
    FUZZ_CHECK(LinesWithout(orva::fuzz::ReadFile(path), command) == LinesWithout(text, command));
  }

  orva::fuzz::WriteFile(path, text);
  FUZZ_CHECK(ORVAScheduleSet(&wanted) == 0);
  ORVASCHEDULE read = {};
  FUZZ_CHECK(ORVAScheduleGet(command.c_str(), &read) == 1 && Same(read, wanted));
  FUZZ_CHECK(LinesWithout(orva::fuzz::ReadFile(path), command) == LinesWithout(text, command));
  FUZZ_CHECK(ORVAScheduleRemove(command.c_str()) == 0);
  FUZZ_CHECK(LinesWithout(orva::fuzz::ReadFile(path), command) == LinesWithout(text, command));
  return 0;
}
