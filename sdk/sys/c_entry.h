// The boundary between the library's C callers and its C++ insides.
//
// Every extern "C" function runs its body through CEntry(): a C caller cannot
// handle an exception, so an allocation failure becomes ERR_NO_MEMORY and any
// other escaping exception ERR_BAD_DATA, each recorded under the function's
// module, and the function returns its own failure value. The last-error
// functions themselves pass no module: nothing is recorded for them.
#pragma once

#include <new>
#include <source_location>
#include <utility>

#include "orva/err.h"

namespace orva::sys {

template <class Result, class Body>
Result CEntry(const char *module, Result failure, Body &&body,
              std::source_location where = std::source_location::current()) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc &) {
    if (module != nullptr) VRELErrSet(ERR_NO_MEMORY, module, static_cast<int>(where.line()));
  } catch (...) {
    if (module != nullptr) VRELErrSet(ERR_BAD_DATA, module, static_cast<int>(where.line()));
  }
  return failure;
}

// The same for a function without a result.
template <class Body>
void CEntry(const char *module, Body &&body, std::source_location where = std::source_location::current()) noexcept {
  (void)CEntry(module, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  }, where);
}

}  // namespace orva::sys
