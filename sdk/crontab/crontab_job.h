// How the crontab functions recognise a job's line and a usable command.
#pragma once

#include <string_view>

#include "file/line_edit.h"

namespace orva::crontab {

// The line of command: not a comment, holding command followed by the end
// of the line or white space.
file::LineTest JobLine(std::string_view command);

// A command that can name a job: not empty, one line.
bool NamesAJob(std::string_view command);

// Text cron would cut into another line or into a job's standard input.
bool SplitsForCron(std::string_view text);

}  // namespace orva::crontab
