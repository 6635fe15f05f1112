// The pattern test of line editing.
#include "file/line_match.h"

#include <string>

#include "file/line_file.h"
#include "orva/err.h"
#include "orva/file_line.h"
#include "orva/unicode.h"
#include "sys/c_entry.h"

namespace orva::file {

namespace {

// Errors from the C entry point are recorded under this name.
constexpr const char *kMatchModule = "file_line_match";

// The UTF-8 upper-cased form of text; -1 after the upper-casing recorded why.
int Upper(std::string_view text, std::string *upper) {
  // The upper-casing call takes a NUL-terminated string, and a string_view need not end in one.
  std::string source(text);
  // Called with no buffer, it returns the length the upper-cased text needs.
  int length = VRELUnicodeUTF8StrUpper(source.c_str(), nullptr, 0);
  if (length < 0) return -1;
  // One extra byte leaves room for the NUL, which pop_back removes again.
  upper->resize(static_cast<size_t>(length) + 1);
  if (VRELUnicodeUTF8StrUpper(source.c_str(), upper->data(), length + 1) != length) return -1;
  upper->pop_back();
  return 0;
}

}  // namespace

int LineMatcher::Prepare(std::string_view pattern, int flags) {
  flags_ = flags;
  // The pattern is upper-cased once here, and each line in Match, so both sides are compared in
  // the same case.
  if ((flags & OP_MATCH_NOCASE) != 0) return Upper(pattern, &pattern_);
  pattern_.assign(pattern);
  return 0;
}

int LineMatcher::Match(std::string_view line) const {
  // A comment line never matches, even with an empty pattern.
  if (IsComment(line)) return 0;
  std::string upper;
  if ((flags_ & OP_MATCH_NOCASE) != 0) {
    if (Upper(line, &upper) != 0) return -1;
    line = upper;
  }
  // OP_MATCH_BEGIN is tested first, so when both position flags are set only BEGIN counts.
  if ((flags_ & OP_MATCH_BEGIN) != 0) return line.starts_with(pattern_) ? 1 : 0;
  // The end test ignores a final "\n"; the plain search below does not.
  if ((flags_ & OP_MATCH_END) != 0) return WithoutNewline(line).ends_with(pattern_) ? 1 : 0;
  return line.find(pattern_) != std::string_view::npos ? 1 : 0;
}

}  // namespace orva::file

// Bad arguments answer 0, "no match", after recording ERR_BAD_PARAMETERS; only a failed
// upper-casing answers -1.
extern "C" int VRELFileLineMatch(const char *line, const char *pattern, int flags) {
  if (line == nullptr || pattern == nullptr || flags < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, orva::file::kMatchModule, __LINE__);
    return 0;
  }
  return orva::sys::CEntry(orva::file::kMatchModule, -1, [&] {
    orva::file::LineMatcher matcher;
    if (matcher.Prepare(pattern, flags) != 0) return -1;
    return matcher.Match(line);
  });
}
