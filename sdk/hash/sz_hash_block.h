// Reading the slots of a string hash block, shared by its modules.
#pragma once

#include <cstdint>

#include "orva/hash.h"

namespace orva::hash {

inline const char *StringAt(const VRELSzHash *hash, uint32_t offset) {
  return reinterpret_cast<const char *>(hash) + offset;
}

inline bool IsLive(const VRELSzHashSlot &slot) { return slot.key != 0; }

}  // namespace orva::hash
