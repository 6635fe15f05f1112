// The options of an orva-sim command, checked as they are read: a number is
// a number within its range, a yes/no value is "yes" or "no", a text value
// holds no line break, NUL or double quote (it lands in key="value" files),
// and a name inside a folder cannot leave it. Each problem is printed once,
// naming the option; the command then stops.
#pragma once

#include <string>
#include <string_view>

namespace orva::sim {

class Args {
 public:
  // The arguments from argv[first] on.
  Args(int argc, char **argv, int first) : argc_(argc), argv_(argv), i_(first - 1) {}

  // Moves to the next argument; false at the end.
  bool Next() { return ++i_ < argc_; }
  std::string Name() const { return argv_[i_]; }

  // The value of the current option, checked; false after printing why.
  bool Text(std::string *out);
  bool Number(long long low, long long high, long long *out);
  // Decimal digits only, kept as written (a version field).
  bool Decimal(long long low, long long high, std::string *out);
  bool YesNo(std::string *out);

 private:
  const char *Value();
  bool Bad(const std::string &problem);

  int argc_;
  char **argv_;
  int i_;
};

// A text that may stand between the double quotes of key="value".
bool IsPlainText(std::string_view text);

// A path relative to a folder that stays inside it: not empty, not
// absolute, no "." or ".." component, no empty component.
bool StaysInside(std::string_view relative);

// Prints "orva-sim: <problem>" on standard error; returns false.
bool Complain(const std::string &problem);

}  // namespace orva::sim
