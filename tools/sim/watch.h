// A live progress bar over an appliance's progress file.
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

// Redraws the bar until the record is final or pid (when > 0) has exited;
// prints the last record. Returns 0, or 1 when the bar never had a record.
int Watch(const std::string &dir, pid_t pid, unsigned intervalMs);

}  // namespace orva::sim
