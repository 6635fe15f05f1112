// Building shell command lines that outside values cannot change.
//
// Every interpolated value goes through ShellQuote(): values made only of
// safe characters stay bare, so ordinary commands read exactly as logged on
// the appliance; anything else is single-quoted.
#pragma once

#include <string>
#include <string_view>

namespace orva::sys {

std::string ShellQuote(std::string_view value);

class Command {
 public:
  // An appliance program (resolved through the root when it holds one) or a
  // host tool such as "/bin/rm".
  explicit Command(std::string_view program);

  // A value, quoted when needed.
  Command &Arg(std::string_view value);
  // An appliance path: resolved against the root, then quoted when needed.
  Command &Path(std::string_view appliancePath);
  // Every entry of an appliance folder: the folder resolved and quoted,
  // then a "/*" that the shell expands.
  Command &Entries(std::string_view applianceFolder);
  // Fixed shell text of the caller's own (a redirection, "\;"); never a value.
  Command &Raw(std::string_view text);

  const std::string &str() const { return line_; }
  const char *c_str() const { return line_.c_str(); }

 private:
  std::string line_;
};

}  // namespace orva::sys
