// The string list: items and their strings in one heap block, strings packed
// downwards from the end of the block, item offsets upwards after the header.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "list/sz_list_block.h"
#include "orva/err.h"
#include "orva/list.h"
#include "orva/unicode.h"
#include "sys/c_entry.h"

namespace {

using orva::list::Bytes;
using orva::list::FreeBytes;
using orva::list::IsGap;
using orva::list::kMaxSize;
using orva::list::Str;

constexpr const char *kAllocModule = "sz_list_alloc";
constexpr const char *kInsertModule = "sz_list_insert";
constexpr const char *kGetModule = "sz_list_get";
constexpr const char *kRemoveModule = "sz_list_remove";
constexpr const char *kSetModule = "sz_list_set";
constexpr const char *kFindModule = "sz_list_find";
constexpr const char *kExpandModule = "sz_list_expand";

bool IsSorted(const VRELSzList *list) {
  return list->sortMode == VRELSZLIST_SORTED || list->sortMode == VRELSZLIST_SORTED_NOCASE;
}

// A new zeroed block, so that the free region stored with a list is
// deterministic.
VRELSzList *NewBlock(int size, int count, int sortMode) {
  auto *list = static_cast<VRELSzList *>(std::calloc(1, static_cast<size_t>(size)));
  if (list == nullptr) return nullptr;
  list->size = size;
  list->count = count;
  list->sortMode = sortMode;
  list->stringArea = static_cast<uint32_t>(size);
  list->emptyString = static_cast<uint32_t>(size - 1);
  list->freeBytes = FreeBytes(list, list->stringArea, count);
  return list;
}

// Bytes a string of length takes below the string area. An empty string
// placed while the area is empty would sit on the block's last byte, whose
// offset marks a gap, and read as no item: it goes one byte lower.
size_t StringBytes(const VRELSzList *list, size_t length) {
  return length + 1 + (length == 0 && list->stringArea > list->emptyString ? 1 : 0);
}

// Copies s with its NUL just below the string area; the caller has made room.
uint32_t PlaceString(VRELSzList *list, const char *s, size_t length) {
  list->stringArea -= static_cast<uint32_t>(StringBytes(list, length));
  std::memcpy(Str(list, list->stringArea), s, length + 1);
  return list->stringArea;
}

// Doubles the block until `needed` more bytes fit, repacking the strings in
// item order so that bytes of removed items disappear. The old block is
// freed only on success.
bool Expand(VRELSzList **slot, long long needed) {
  VRELSzList *old = *slot;
  long long strings = 1;  // an empty string placed first takes a byte more
  for (int i = 0; i < old->count; ++i) {
    if (!IsGap(old, i)) strings += static_cast<long long>(std::strlen(Str(old, old->items[i]))) + 1;
  }
  long long size = old->size;
  do {
    size *= 2;
  } while (size <= kMaxSize && size - VRELSZLIST_HEADER_SIZE - 4LL * old->count - strings < needed);
  VRELSzList *grown = size <= kMaxSize ? NewBlock(static_cast<int>(size), old->count, old->sortMode) : nullptr;
  if (grown == nullptr) {
    VRELErrSet(ERR_NO_MEMORY, kExpandModule, __LINE__);
    return false;
  }
  for (int i = 0; i < old->count; ++i) {
    if (IsGap(old, i)) {
      grown->items[i] = grown->emptyString;
    } else {
      const char *s = Str(old, old->items[i]);
      grown->items[i] = PlaceString(grown, s, std::strlen(s));
    }
  }
  grown->freeBytes = FreeBytes(grown, grown->stringArea, grown->count);
  std::free(old);
  *slot = grown;
  return true;
}

bool MakeRoom(VRELSzList **slot, long long needed) {
  return (*slot)->freeBytes >= needed || Expand(slot, needed);
}

// A string that lies inside the block would be freed by a growth before it
// is copied; such strings are copied out first.
const char *Detached(const VRELSzList *list, const char *s, std::string &copy) {
  auto at = reinterpret_cast<uintptr_t>(s), start = reinterpret_cast<uintptr_t>(list);
  if (at >= start && at < start + static_cast<uintptr_t>(list->size)) {
    copy = s;
    return copy.c_str();
  }
  return s;
}

// Sort-order comparison; -2 when a case-insensitive comparison failed.
int Compare(int sortMode, const char *a, const char *b) {
  if (sortMode == VRELSZLIST_SORTED_NOCASE) return VRELUnicodeUTF8StrCaseCmp(a, b);
  int c = std::strcmp(a, b);
  return (c > 0) - (c < 0);
}

// Index of an item equal to s, or the complement of the insertion point.
int BinarySearch(const VRELSzList *list, const char *s) {
  int low = 0, high = list->count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = Compare(list->sortMode, s, Str(list, list->items[mid]));
    if (c == -2) break;
    if (c < 0) {
      high = mid - 1;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      return mid;
    }
  }
  return ~low;
}

void Resort(VRELSzList *list) {
  // A failed case-insensitive comparison falls back to byte order; a merge
  // sort stays within bounds whatever the comparator answers.
  std::stable_sort(list->items, list->items + list->count, [list](uint32_t a, uint32_t b) {
    int c = Compare(list->sortMode, Str(list, a), Str(list, b));
    if (c == -2) c = std::strcmp(Str(list, a), Str(list, b));
    return c < 0;
  });
}

int Insert(VRELSzList **slot, int index, const char *s) {
  VRELSzList *list = *slot;
  if (IsSorted(list)) {
    int found = BinarySearch(list, s);
    index = found >= 0 ? found : ~found;
  }
  size_t length = std::strlen(s);
  long long needed = static_cast<long long>(StringBytes(list, length)) +
                     (index < list->count ? 4LL : 4LL * (static_cast<long long>(index) - list->count + 1));
  if (!MakeRoom(slot, needed)) return -1;
  list = *slot;
  uint32_t offset = PlaceString(list, s, length);
  if (index < list->count) {
    std::memmove(&list->items[index + 1], &list->items[index], sizeof(uint32_t) * static_cast<size_t>(list->count - index));
    ++list->count;
  } else {
    std::fill(list->items + list->count, list->items + index, list->emptyString);
    list->count = index + 1;
  }
  list->items[index] = offset;
  list->freeBytes = FreeBytes(list, list->stringArea, list->count);
  return index;
}

int Set(VRELSzList **slot, int index, const char *s) {
  VRELSzList *list = *slot;
  size_t length = std::strlen(s);
  char *old = Str(list, list->items[index]);
  if (length <= std::strlen(old)) {
    std::memmove(old, s, length + 1);
  } else {
    if (!MakeRoom(slot, static_cast<long long>(length) + 1)) return -1;
    list = *slot;
    list->items[index] = PlaceString(list, s, length);
    list->freeBytes = FreeBytes(list, list->stringArea, list->count);
  }
  if (!IsSorted(list)) return index;
  uint32_t offset = list->items[index];
  Resort(list);
  return static_cast<int>(std::find(list->items, list->items + list->count, offset) - list->items);
}

}  // namespace

extern "C" {

VRELSzList *PslVRELSzListAlloc(int size) {
  return orva::sys::CEntry(kAllocModule, static_cast<VRELSzList *>(nullptr), [&]() -> VRELSzList * {
    VRELSzList *list = NewBlock(std::clamp(size, VRELSZLIST_MIN_SIZE, kMaxSize), 0, VRELSZLIST_UNSORTED);
    if (list == nullptr) VRELErrSet(ERR_NO_MEMORY, kAllocModule, __LINE__);
    return list;
  });
}

void VRELSzListFree(VRELSzList *list) { std::free(list); }

void VRELSzListReset(VRELSzList *list) {
  orva::sys::CEntry("sz_list_reset", [&] {
    if (list == nullptr) return;
    list->count = 0;
    list->stringArea = static_cast<uint32_t>(list->size);
    list->freeBytes = FreeBytes(list, list->stringArea, 0);
  });
}

int VRELSzListInsert(VRELSzList **list, int index, const char *s) {
  return orva::sys::CEntry(kInsertModule, -1, [&]() -> int {
    if (list == nullptr || *list == nullptr || s == nullptr || index < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kInsertModule, __LINE__);
      return -1;
    }
    std::string copy;
    return Insert(list, index, Detached(*list, s, copy));
  });
}

int VRELSzListPush(VRELSzList **list, const char *s) {
  return orva::sys::CEntry(kInsertModule, -1, [&]() -> int {
    return VRELSzListInsert(list, list != nullptr && *list != nullptr ? (*list)->count : 0, s);
  });
}

int VRELSzListInsertFirst(VRELSzList **list, const char *s) { return VRELSzListInsert(list, 0, s); }

char *SzVRELSzListGet(const VRELSzList *list, int index) {
  return const_cast<char *>(orva::sys::CEntry(kGetModule, static_cast<const char *>(nullptr), [&]() -> const char * {
    if (list == nullptr || index < 0 || index >= list->count) {
      VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
      return nullptr;
    }
    return Str(list, list->items[index]);
  }));
}

char *SzVRELSzListRemove(VRELSzList *list, int index) {
  return const_cast<char *>(orva::sys::CEntry(kRemoveModule, static_cast<const char *>(nullptr), [&]() -> const char * {
    if (list == nullptr || index < 0 || index >= list->count) {
      VRELErrSet(ERR_BAD_PARAMETERS, kRemoveModule, __LINE__);
      return nullptr;
    }
    const char *removed = Str(list, list->items[index]);
    std::memmove(&list->items[index], &list->items[index + 1], sizeof(uint32_t) * static_cast<size_t>(list->count - index - 1));
    --list->count;
    list->freeBytes = FreeBytes(list, list->stringArea, list->count);
    return removed;
  }));
}

char *SzVRELSzListShift(VRELSzList *list) { return SzVRELSzListRemove(list, 0); }

char *SzVRELSzListPop(VRELSzList *list) {
  return orva::sys::CEntry(kRemoveModule, static_cast<char *>(nullptr), [&] {
    return SzVRELSzListRemove(list, list != nullptr ? list->count - 1 : -1);
  });
}

int VRELSzListSet(VRELSzList **list, int index, const char *s) {
  return orva::sys::CEntry(kSetModule, -1, [&]() -> int {
    if (list == nullptr || *list == nullptr || s == nullptr || index < 0 || index >= (*list)->count) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
      return -1;
    }
    std::string copy;
    return Set(list, index, Detached(*list, s, copy));
  });
}

int VRELSzListFind(const VRELSzList *list, const char *s) {
  return orva::sys::CEntry(kFindModule, -1, [&]() -> int {
    if (list == nullptr || s == nullptr || list->sortMode == VRELSZLIST_SORTED_NOCASE) {
      VRELErrSet(ERR_BAD_PARAMETERS, kFindModule, __LINE__);
      return -1;
    }
    if (list->sortMode == VRELSZLIST_SORTED) {
      int found = BinarySearch(list, s);
      return found >= 0 ? found : -1;
    }
    for (int i = 0; i < list->count; ++i) {
      if (!IsGap(list, i) && std::strcmp(Str(list, list->items[i]), s) == 0) return i;
    }
    return -1;
  });
}

}  // extern "C"
