// The pattern test of line editing, prepared once for a whole file.
#pragma once

#include <string>
#include <string_view>

namespace orva::file {

class LineMatcher {
 public:
  // 0, or -1 after recording why (the pattern could not be upper-cased).
  [[nodiscard]] int Prepare(std::string_view pattern, int flags);
  // 1 when line (as read) matches, 0 when not, -1 after recording why.
  int Match(std::string_view line) const;

 private:
  std::string pattern_;
  int flags_ = 0;
};

}  // namespace orva::file
