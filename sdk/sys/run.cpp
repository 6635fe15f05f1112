/*
 * Thin wrappers over system(3) and popen/pclose.
 */
#include "sys/run.h"

#include <cstdlib>

namespace orva::sys {

int RunShell(const std::string &line) { return std::system(line.c_str()); }

void PipeCloser::operator()(FILE *pipe) const { (void)pclose(pipe); }

// The "e" mode makes the pipe close-on-exec.
CommandOutput ReadOutput(const Command &command) { return CommandOutput(popen(command.c_str(), "re")); }

}  // namespace orva::sys
