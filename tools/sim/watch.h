// A live view of an update run through its appliance's progress file.
#pragma once

#include <sys/types.h>

#include <string>

namespace orva::sim {

struct Progress {
  char phase = '?';
  int value = 0;
  bool valid = false;
};

// The record "<phase>:<value>:" at the start of text.
Progress ParseProgress(const std::string &text);

// A run has ended with this record: finished ('R', 0) or failed (negative).
bool IsFinal(const Progress &p);

// The exit status of a watch that saw no final record of the run.
constexpr int kWatchNoResult = 125;

// Shows the records of the run it watches until one is final or pid (when
// > 0) has exited: a bar redrawn in place on a terminal, else one line per
// record after a first line that says what is watched. What the file holds
// when the watch starts may be an earlier run's final record, so only
// records written after that (or, with pid, after the process started) are
// the run's. Returns the run's result code from its final record (0 for a
// finished run), or kWatchNoResult.
int Watch(const std::string &dir, pid_t pid, unsigned intervalMs);

}  // namespace orva::sim
