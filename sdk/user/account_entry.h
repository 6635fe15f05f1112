// The frame of the account families' C entry points: arguments checked,
// then the body run through the no-throw boundary.
#pragma once

#include <source_location>
#include <utility>

#include "err/last_code.h"
#include "orva/err.h"
#include "sys/c_entry.h"

namespace orva::account {

using err::LastCode;

// Bad arguments are refused with ERR_BAD_PARAMETERS recorded under module
// at the caller's line; otherwise body runs through sys::CEntry. failure
// is the function's failure value.
template <class Result, class Body>
Result Entry(const char *module, bool badArguments, Result failure, Body &&body,
             std::source_location where = std::source_location::current()) noexcept {
  if (badArguments) {
    VRELErrSet(ERR_BAD_PARAMETERS, module, static_cast<int>(where.line()));
    return failure;
  }
  return sys::CEntry(module, failure, std::forward<Body>(body), where);
}

}  // namespace orva::account
