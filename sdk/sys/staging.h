// Where replaced files go while a set of them is open on this thread: the
// seam between sys::AtomicFile and the file-set writer above it
// (account/file_set.h).
//
// While a set is open, AtomicFile hands the synced copy of a target the set
// holds to Adopt() instead of renaming it, and RootPath() answers with the
// staged copy of such a target, so that whatever the same operation reads
// next sees what it wrote. Other files are replaced as always.
#pragma once

#include <string>

namespace orva::sys {

class Staging {
 public:
  virtual ~Staging() = default;
  // Keeps copy, synced and complete, as the new content of target (a real
  // path, or a copy this set already keeps): true. False when the set does
  // not hold target; the caller then puts the copy in place itself.
  [[nodiscard]] virtual bool Adopt(const std::string &copy, const std::string &target) = 0;
  // The copy staged for the real path, or null.
  virtual const std::string *StagedCopy(const std::string &real) const = 0;
};

// The set open on this thread, or null.
Staging *CurrentStaging();
void SetCurrentStaging(Staging *staging);

}  // namespace orva::sys
