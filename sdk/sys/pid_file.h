// The process id that a daemon's pid file names, read so that nothing in
// the file can widen what a signal reaches.
#pragma once

#include <sys/types.h>

#include <string>

namespace orva::sys {

// The pid path holds when it is a regular file holding one positive decimal
// number within int (surrounding white space aside), else 0: "-1" or "0"
// would signal whole groups of processes, and nothing in the file is ever
// run. path is a real path (already resolved against the root).
pid_t PidFromFile(const std::string &path);

}  // namespace orva::sys
