// Access to the one-block layout of a string list, shared by the list
// operations and the stored-form codec.
#pragma once

#include <cstdint>
#include <cstring>

#include "orva/list.h"

namespace orva::list {

// Largest block a list may grow to: offsets and sizes stay well inside int.
constexpr int kMaxSize = 1 << 30;

inline char *Bytes(VRELSzList *list) { return reinterpret_cast<char *>(list); }
inline const char *Bytes(const VRELSzList *list) { return reinterpret_cast<const char *>(list); }

inline const char *Str(const VRELSzList *list, uint32_t offset) { return Bytes(list) + offset; }
inline char *Str(VRELSzList *list, uint32_t offset) { return Bytes(list) + offset; }

inline bool IsGap(const VRELSzList *list, int index) { return list->items[index] == list->emptyString; }

// Room left between the item array and the string area.
inline int FreeBytes(const VRELSzList *list, uint32_t stringArea, int count) {
  return static_cast<int>(stringArea) - VRELSZLIST_HEADER_SIZE - 4 * count;
}

}  // namespace orva::list
