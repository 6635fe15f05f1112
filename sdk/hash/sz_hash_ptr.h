// Ownership of a string hash inside the library: freed with the hash's own
// function on every way out. Calls that may move the hash (SetValue,
// VRELFileGetSection) take the raw pointer and hand it back:
//   VRELSzHash *raw = hash.release(); int r = VRELSzHashSetValue(&raw, ...); hash.reset(raw);
#pragma once

#include <memory>

#include "orva/hash.h"

namespace orva::hash {

struct SzHashFree {
  void operator()(VRELSzHash *hash) const { VRELSzHashFree(hash); }
};
using SzHashPtr = std::unique_ptr<VRELSzHash, SzHashFree>;

}  // namespace orva::hash
