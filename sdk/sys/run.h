// The one way the library and the driver start a program: a command line
// made by the quoting builder (sys/shell.h), run through the shell. Where a
// command's exit status matters, the caller applies its own rules to the
// wait status returned here (the driver's are UPDTExecute's).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sys/shell.h"

namespace orva::sys {

// Runs line through "/bin/sh -c" and waits for it: the wait status, as
// system(3) returns it (-1 when no shell could be started).
int RunShell(const std::string &line);
inline int RunShell(const Command &command) { return RunShell(command.str()); }

// The standard output of a command, to read while it runs; closing waits
// for it. Null when it cannot be started.
struct PipeCloser {
  void operator()(FILE *pipe) const;
};
using CommandOutput = std::unique_ptr<FILE, PipeCloser>;
CommandOutput ReadOutput(const Command &command);

}  // namespace orva::sys
