// Finding, reading, replacing, deleting and inserting one line of a text
// file, and replacing a substring throughout it.
#include "file/line_edit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "file/line_file.h"
#include "file/line_match.h"
#include "orva/err.h"
#include "orva/file_line.h"
#include "sys/c_entry.h"

namespace orva::file {

namespace {

// Module names recorded with every error of the matching public function.
constexpr const char *kGetModule = "file_get_line";
constexpr const char *kSetModule = "file_set_line";
constexpr const char *kAddModule = "file_add_line";
constexpr const char *kReplaceModule = "file_replace_sub_str";

// The number (from 1) of the first line of in that passes test, or of the
// last with findLast, its text into *text when given; 0 when none; -1.
long FindLine(const char *module, FILE *in, const LineTest &test, bool findLast, std::string *text) {
  LineReader reader(in);
  std::string_view line;
  long number = 0;
  long found = 0;
  while (reader.Next(&line)) {
    ++number;
    // A negative answer ends the search at once with -1, and nothing is recorded here.
    int match = test(line);
    if (match < 0) return -1;
    if (match == 0) continue;
    found = number;
    // With findLast, each later match overwrites the text, so the last one stays.
    if (text != nullptr) text->assign(WithoutNewline(line));
    if (!findLast) return found;
  }
  // Tells a failed read from the end of the file; without it, a failure would pass as a short file
  // with no match or with an earlier last match.
  if (reader.StoppedEarly()) {
    VRELErrSet(ERR_READ_FAILED, module, __LINE__);
    return -1;
  }
  return found;
}

// Opens path for an edit that creates a missing file holding only newline.
// Returns the stream, or null with *result set: 1 when the file has been
// created, -1 after recording why.
File OpenOrCreate(const char *module, const char *path, const char *newline, int *result) {
  File in = OpenForReading(path);
  if (in) return in;
  // Only a file that is not there is made: an unreadable /etc/shadow must
  // never be replaced by one line.
  if (errno != ENOENT) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    *result = -1;
    return in;
  }
  // A null newline makes an empty file, and "a=1" makes "a=1\n". The stream stays null, so callers
  // return *result unchanged.
  std::string content = newline == nullptr ? std::string() : std::string(newline) + "\n";
  *result = CreateFile(module, path, kCreatedFileMode, content);
  return in;
}

// FindLine has read the stream up to a match or its end, and the rewrite must copy it from the
// first line.
bool Rewind(const char *module, FILE *in) {
  if (std::fseek(in, 0, SEEK_SET) == 0) return true;
  VRELErrSet(ERR_READ_FAILED, module, __LINE__);
  return false;
}

// A failed write of either the line or its end gives ERR_WRITE_FAILED.
int WriteNewLine(FILE *out, const char *newline) {
  return WriteText(out, newline) && WriteText(out, "\n") ? kGoOn : ERR_WRITE_FAILED;
}

}  // namespace

int GetLine(const char *module, const char *path, const LineTest &test, bool findLast, std::string *line) {
  File in = OpenForReading(path);
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  long found = FindLine(module, in.get(), test, findLast, line);
  if (found < 0) return -1;
  if (found == 0) {
    VRELErrSet(ERR_NOT_FOUND, module, __LINE__);
    return 0;
  }
  return 1;
}

// Works in two passes: FindLine fixes the target number, then the copy writes every other line as
// read and writes the target as newline, or drops it when newline is null. With lines a, b, c,
// target 2 and "x", the result is a, x, c. A file that had to be created is left holding newline,
// and its result is returned without testing any line.
int SetLine(const char *module, const char *path, const LineTest &test, bool findLast, const char *newline) {
  int created = 0;
  File in = OpenOrCreate(module, path, newline, &created);
  if (!in) return created;
  long target = FindLine(module, in.get(), test, findLast, nullptr);
  if (target < 0) return -1;
  if (target == 0) {
    VRELErrSet(ERR_NOT_FOUND, module, __LINE__);
    return 0;
  }
  if (!Rewind(module, in.get())) return -1;
  long number = 0;
  auto edit = [&](std::string_view line, FILE *out) {
    if (++number != target) return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
    return newline == nullptr ? kGoOn : WriteNewLine(out, newline);
  };
  auto finish = [](FILE *, bool) { return kGoOn; };
  return Rewrite(module, path, in.get(), ERR_READ_FAILED, edit, finish);
}

int AddLine(const char *module, const char *path, const LineTest &test, bool findLast, bool after,
            const char *newline) {
  int created = 0;
  File in = OpenOrCreate(module, path, newline, &created);
  if (!in) return created;
  // The number of the line the new one goes before; 0 for the end.
  long point = after ? 0 : 1;
  if (test) {
    long found = FindLine(module, in.get(), test, findLast, nullptr);
    if (found < 0) return -1;
    if (found == 0) {
      VRELErrSet(ERR_NOT_FOUND, module, __LINE__);
      return 0;
    }
    point = after ? found + 1 : found;
    if (!Rewind(module, in.get())) return -1;
  }
  long number = 0;
  bool added = false;
  auto edit = [&](std::string_view line, FILE *out) {
    if (++number == point) {
      // The new line is written before the line numbered point, followed by that line itself.
      if (int answer = WriteNewLine(out, newline); answer != kGoOn) return answer;
      added = true;
    }
    return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
  };
  auto finish = [&](FILE *out, bool lastLineEnded) {
    if (added) return kGoOn;
    // Glued to an unterminated last line, the two lines would become one.
    if (!lastLineEnded && !WriteText(out, "\n")) return ERR_WRITE_FAILED;
    return WriteNewLine(out, newline);
  };
  return Rewrite(module, path, in.get(), ERR_READ_FAILED, edit, finish);
}

namespace {

// Each line is searched left to right, and the search resumes after the replaced text. Matches
// therefore never overlap, and a replacement containing old is not searched again: "aaa" with "aa"
// replaced by "b" gives "ba" and a count of 1.
int ReplaceSubStr(const char *path, std::string_view old, std::string_view replacement) {
  File in = OpenForReading(path);
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, kReplaceModule, __LINE__);
    return -1;
  }
  int count = 0;
  auto edit = [&](std::string_view line, FILE *out) {
    for (size_t at = line.find(old); at != std::string_view::npos; at = line.find(old)) {
      if (!WriteText(out, line.substr(0, at)) || !WriteText(out, replacement)) return ERR_WRITE_FAILED;
      ++count;
      line.remove_prefix(at + old.size());
    }
    return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
  };
  // With no replacement the file is kept; Rewrite then returns 0, and a count of 0 is returned
  // with ERR_NOT_FOUND.
  auto finish = [&](FILE *, bool) { return count > 0 ? kGoOn : kKeepFile; };
  int result = Rewrite(kReplaceModule, path, in.get(), ERR_READ_FAILED, edit, finish);
  if (result < 0) return -1;
  if (result == 0) VRELErrSet(ERR_NOT_FOUND, kReplaceModule, __LINE__);
  return count;
}

// The pattern test of the public functions.
LineTest PatternTest(const LineMatcher &matcher) {
  // The test holds matcher by reference, so it must not outlive it; each public function keeps
  // both inside one lambda.
  return [&matcher](std::string_view line) { return matcher.Match(line); };
}

}  // namespace

}  // namespace orva::file

using orva::file::LineMatcher;
using orva::sys::CEntry;

extern "C" {

int VRELFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags) {
  using namespace orva::file;
  if (path == nullptr || pattern == nullptr || buf == nullptr || size <= 0 || flags < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
    return -1;
  }
  return CEntry(kGetModule, -1, [&] {
    LineMatcher matcher;
    if (matcher.Prepare(pattern, flags) != 0) return -1;
    std::string line;
    int found = GetLine(kGetModule, path, PatternTest(matcher), (flags & OP_FIND_LAST) != 0, &line);
    if (found <= 0) return found;
    // The buffer is zeroed before the size check, so a line that does not fit leaves it empty, and
    // one that fits gets its terminator from the zeroing: "abc" needs size 4 and returns 4.
    std::memset(buf, 0, static_cast<size_t>(size));
    if (line.size() >= static_cast<size_t>(size)) {
      VRELErrSet(ERR_BUFFER_TOO_SMALL, kGetModule, __LINE__);
      return -1;
    }
    std::memcpy(buf, line.data(), line.size());
    return static_cast<int>(line.size()) + 1;
  });
}

int VRELFileSetLine(const char *path, const char *pattern, const char *newline, int flags) {
  using namespace orva::file;
  // newline may be null here, and SetLine then deletes the matching line.
  if (path == nullptr || pattern == nullptr || flags < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  return CEntry(kSetModule, -1, [&] {
    LineMatcher matcher;
    if (matcher.Prepare(pattern, flags) != 0) return -1;
    return SetLine(kSetModule, path, PatternTest(matcher), (flags & OP_FIND_LAST) != 0, newline);
  });
}

int VRELFileAddLine(const char *path, const char *pattern, const char *newline, int flags) {
  using namespace orva::file;
  if (path == nullptr || newline == nullptr || flags < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, kAddModule, __LINE__);
    return -1;
  }
  return CEntry(kAddModule, -1, [&] {
    LineMatcher matcher;
    // A null pattern leaves test empty, so AddLine searches nothing and OP_FIND_PREFIX alone picks
    // the place: set puts the line at the end, clear puts it at the start.
    if (pattern != nullptr && matcher.Prepare(pattern, flags) != 0) return -1;
    LineTest test = pattern == nullptr ? LineTest() : PatternTest(matcher);
    return AddLine(kAddModule, path, test, (flags & OP_FIND_LAST) != 0, (flags & OP_FIND_PREFIX) != 0, newline);
  });
}

int VRELFileReplaceSubStr(const char *path, const char *old, const char *replacement) {
  using namespace orva::file;
  // An empty old would match at every position without using up any text, so the replace loop
  // would never end.
  if (path == nullptr || old == nullptr || replacement == nullptr || *old == '\0') {
    VRELErrSet(ERR_BAD_PARAMETERS, kReplaceModule, __LINE__);
    return -1;
  }
  return CEntry(kReplaceModule, -1, [&] { return ReplaceSubStr(path, old, replacement); });
}

}  // extern "C"
