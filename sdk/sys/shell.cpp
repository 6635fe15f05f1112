/*
 * Quotes values for /bin/sh and builds Command lines by appending space-separated words. Programs
 * and appliance paths are first resolved through the root, then quoted like any value.
 */
#include "sys/shell.h"

#include "sys/root.h"

namespace orva::sys {

namespace {

// The characters a value may hold and still be written without quotes.
bool IsSafe(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@': case '%': case '+': case '=': case ':': case ',':
    case '.': case '/': case '_': case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ShellQuote(std::string_view value) {
  // An empty value is never left bare, so it becomes '' and still counts as one argument.
  bool safe = !value.empty();
  for (char c : value) safe = safe && IsSafe(c);
  if (safe) return std::string(value);
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens: a'b becomes 'a'\''b'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

Command::Command(std::string_view program) : line_(ShellQuote(RootProgram(program))) {}

Command &Command::Arg(std::string_view value) {
  line_ += ' ';
  line_ += ShellQuote(value);
  return *this;
}

Command &Command::Path(std::string_view appliancePath) { return Arg(RootPath(appliancePath)); }

Command &Command::Entries(std::string_view applianceFolder) {
  Path(applianceFolder);
  line_ += "/*";
  return *this;
}

Command &Command::Raw(std::string_view text) {
  line_ += ' ';
  line_ += text;
  return *this;
}

}  // namespace orva::sys
