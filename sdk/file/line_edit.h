// Line editing inside the library: the operations of orva/file_line.h with
// the line to act on chosen by any test, so that other modules (the crontab)
// can pick lines by their own rule. Errors are recorded under module, as the
// public functions do.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orva::file {

// Whether line (as read, "\n" included) is one looked for: 1, 0, or -1
// after recording why.
using LineTest = std::function<int(std::string_view line)>;

// Files that these functions create are given this mode.
inline constexpr unsigned kCreatedFileMode = 0600;

// The first line that passes test (the last with findLast), without its
// "\n", into *line: 1; 0 when none (ERR_NOT_FOUND); -1.
int GetLine(const char *module, const char *path, const LineTest &test, bool findLast, std::string *line);

// Replaces the first (last) line that passes test with newline and "\n", or
// drops it when newline is NULL: 1; 0 when none (ERR_NOT_FOUND, the file
// untouched); -1. A missing file is created holding only newline.
int SetLine(const char *module, const char *path, const LineTest &test, bool findLast, const char *newline);

// Inserts newline before the first (last) line that passes test, or after it
// with after; without a test at the top, or at the end with after. 1; 0 when
// a test is given and no line passes (ERR_NOT_FOUND); -1. A missing file is
// created holding only newline.
int AddLine(const char *module, const char *path, const LineTest &test, bool findLast, bool after,
            const char *newline);

}  // namespace orva::file
