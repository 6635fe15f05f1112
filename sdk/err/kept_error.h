// The last error of a failure, kept across clean-up work that may record
// errors of its own, so that the caller reads the failure's.
#pragma once

#include "orva/err.h"

namespace orva::err {

class KeptError {
 public:
  KeptError() : code_(VRELErrGet()), file_(VRELErrFileGet()), line_(VRELErrLineGet()) {}
  void Restore() const { VRELErrSet(code_, file_, line_); }

 private:
  int code_;
  const char *file_;
  int line_;
};

}  // namespace orva::err
