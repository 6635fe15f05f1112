// The string hash: its block, lookups, sets with growth, removal and clear.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "hash/sz_hash_block.h"
#include "orva/err.h"
#include "orva/hash.h"
#include "sys/c_entry.h"

namespace {

using orva::hash::IsLive;
using orva::hash::StringAt;

constexpr const char *kAllocModule = "sz_hash_alloc";
constexpr const char *kCreateModule = "sz_hash_create";
constexpr const char *kSetModule = "sz_hash_set_value";
constexpr const char *kGetModule = "sz_hash_get_value";
constexpr const char *kRemoveModule = "sz_hash_remove";

constexpr VRELSzHash *kNoHash = nullptr;
constexpr const char *kNoString = nullptr;

constexpr int kFirstSlots = 31;
constexpr int kMinSpace = 512;
constexpr int kNone = -1;

constexpr uint32_t StringAreaStart(int slots) {
  return static_cast<uint32_t>(sizeof(VRELSzHash) + sizeof(VRELSzHashSlot) * static_cast<size_t>(slots));
}

char *MutableAt(VRELSzHash *hash, uint32_t offset) { return reinterpret_cast<char *>(hash) + offset; }

// NULL when the block would not fit the 32-bit offsets or memory ran out.
VRELSzHash *NewBlock(int slots, int space) {
  uint64_t size = StringAreaStart(slots) + static_cast<uint64_t>(space);
  if (size > INT32_MAX) return nullptr;
  auto *hash = static_cast<VRELSzHash *>(std::calloc(1, static_cast<size_t>(size)));
  if (hash == nullptr) return nullptr;
  hash->space = space;
  hash->freeBytes = space;
  hash->slots = slots;
  hash->cursor = StringAreaStart(slots);
  return hash;
}

uint32_t SlotOf(const char *key, int slots) {
  uint32_t sum = 0;
  auto *bytes = reinterpret_cast<const unsigned char *>(key);
  for (size_t length = std::strlen(key), at = 0; at < length; at += 4) {
    uint32_t group = 0;
    for (size_t i = 0; i < 4; ++i) group = group << 8 | (at + i < length ? bytes[at + i] : 0u);
    sum += group;
  }
  return sum % static_cast<uint32_t>(slots);
}

bool KeyIs(const VRELSzHash *hash, const VRELSzHashSlot &slot, const char *key) {
  return IsLive(slot) && std::strcmp(StringAt(hash, slot.key), key) == 0;
}

bool NeverUsed(const VRELSzHashSlot &slot) { return slot.key == 0 && slot.value == 0; }

// Calls visit(index) for h + 1, h + 2, ... around to just before h, while it
// says go on.
template <class Visit>
void ProbeAfter(const VRELSzHash *hash, int h, Visit visit) {
  for (int i = (h + 1) % hash->slots; i != h; i = (i + 1) % hash->slots) {
    if (!visit(i)) return;
  }
}

// The slot holding key, or kNone.
int FindKey(const VRELSzHash *hash, const char *key) {
  int h = static_cast<int>(SlotOf(key, hash->slots));
  if (NeverUsed(hash->slot[h])) return kNone;
  if (KeyIs(hash, hash->slot[h], key)) return h;
  int found = kNone;
  ProbeAfter(hash, h, [&](int i) {
    if (NeverUsed(hash->slot[i])) return false;
    if (KeyIs(hash, hash->slot[i], key)) found = i;
    return found == kNone;
  });
  return found;
}

// The slot a set of key uses: its own, or the first free one after its home
// slot (a tombstone at the home slot itself is never chosen); kNone when
// every other slot is live.
int FindSlotForSet(const VRELSzHash *hash, const char *key) {
  int h = static_cast<int>(SlotOf(key, hash->slots));
  if (NeverUsed(hash->slot[h]) || KeyIs(hash, hash->slot[h], key)) return h;
  int firstFree = kNone;
  int own = kNone;
  ProbeAfter(hash, h, [&](int i) {
    const VRELSzHashSlot &slot = hash->slot[i];
    if (KeyIs(hash, slot, key)) {
      own = i;
      return false;
    }
    if (!IsLive(slot) && firstFree == kNone) firstFree = i;
    return !NeverUsed(slot);
  });
  return own != kNone ? own : firstFree;
}

uint32_t StoreString(VRELSzHash *hash, const char *text, size_t bytes) {
  uint32_t offset = hash->cursor;
  std::memcpy(MutableAt(hash, offset), text, bytes);
  hash->cursor += static_cast<uint32_t>(bytes);
  hash->freeBytes -= static_cast<int>(bytes);
  return offset;
}

// Stores a new entry in slot; the room is there.
void StoreEntry(VRELSzHash *hash, int slot, const char *key, const char *value) {
  hash->slot[slot].key = StoreString(hash, key, std::strlen(key) + 1);
  hash->slot[slot].value = StoreString(hash, value, std::strlen(value) + 1);
  ++hash->used;
}

// Makes room for n more bytes (and a free slot when needSlot), rebuilding
// into a new block when the slots are more than three quarters live or the
// string area is short. The hash to use, or NULL (ERR_NO_MEMORY) with the
// old one untouched.
VRELSzHash *MakeRoom(VRELSzHash *hash, int64_t n, bool needSlot) {
  int slots = hash->slots;
  int space = hash->space;
  float freeShare = static_cast<float>(hash->slots - hash->used) / static_cast<float>(hash->slots);
  if (freeShare < 0.25f) slots = 4 * hash->slots - 5;
  if (hash->freeBytes <= n) {
    int64_t average = hash->used > 0 ? static_cast<int64_t>(static_cast<float>(hash->space) / static_cast<float>(hash->used)) : n;
    int64_t grown = hash->space + n + static_cast<int64_t>(hash->slots - hash->used) * average;
    if (grown > INT32_MAX) {
      VRELErrSet(ERR_NO_MEMORY, kSetModule, __LINE__);
      return nullptr;
    }
    space = static_cast<int>(grown);
  }
  // Without a free slot only a rebuild, which drops the tombstones, makes one.
  if (slots == hash->slots && space == hash->space && !needSlot) return hash;
  VRELSzHash *fresh = NewBlock(slots, space);
  if (fresh == nullptr) {
    VRELErrSet(ERR_NO_MEMORY, kSetModule, __LINE__);
    return nullptr;
  }
  for (int i = 0; i < hash->slots; ++i) {
    const VRELSzHashSlot &slot = hash->slot[i];
    if (!IsLive(slot)) continue;
    const char *key = StringAt(hash, slot.key);
    StoreEntry(fresh, FindSlotForSet(fresh, key), key, StringAt(hash, slot.value));
  }
  std::free(hash);
  return fresh;
}

bool Inside(const VRELSzHash *hash, const char *text) {
  auto *begin = reinterpret_cast<const char *>(hash);
  std::less<const char *> before;
  return !before(text, begin) && before(text, begin + StringAreaStart(hash->slots) + hash->space);
}

int SetValue(VRELSzHash **where, const char *key, const char *value) {
  VRELSzHash *hash = *where;
  // Strings of this very block would not survive a rebuild.
  std::optional<std::string> keyCopy, valueCopy;
  if (Inside(hash, key)) key = keyCopy.emplace(key).c_str();
  if (Inside(hash, value)) value = valueCopy.emplace(value).c_str();

  size_t valueBytes = std::strlen(value) + 1;
  int slot = FindSlotForSet(hash, key);
  bool exists = slot != kNone && IsLive(hash->slot[slot]);
  if (exists) {
    char *current = MutableAt(hash, hash->slot[slot].value);
    if (valueBytes <= std::strlen(current) + 1) {
      std::memmove(current, value, valueBytes);
      return slot;
    }
  }
  int64_t need = static_cast<int64_t>(valueBytes) + (exists ? 0 : static_cast<int64_t>(std::strlen(key) + 1));
  VRELSzHash *roomy = MakeRoom(hash, need, slot == kNone);
  if (roomy == nullptr) return -1;
  if (roomy != hash) {
    *where = hash = roomy;
    slot = FindSlotForSet(hash, key);
  }
  if (exists) {
    hash->slot[slot].value = StoreString(hash, value, valueBytes);
  } else {
    StoreEntry(hash, slot, key, value);
  }
  return slot;
}

}  // namespace

extern "C" {

VRELSzHash *VRELSzHashCreate(int slots, int space) {
  if (slots < 2 || space < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, kCreateModule, __LINE__);
    return nullptr;
  }
  return orva::sys::CEntry(kCreateModule, kNoHash, [&] {
    VRELSzHash *hash = NewBlock(slots, space);
    if (hash == nullptr) VRELErrSet(ERR_NO_MEMORY, kCreateModule, __LINE__);
    return hash;
  });
}

VRELSzHash *VRELSzHashAlloc(int space) {
  return orva::sys::CEntry(kAllocModule, kNoHash, [&] {
    VRELSzHash *hash = NewBlock(kFirstSlots, space > kMinSpace ? space : kMinSpace);
    if (hash == nullptr) VRELErrSet(ERR_NO_MEMORY, kAllocModule, __LINE__);
    return hash;
  });
}

void VRELSzHashFree(VRELSzHash *hash) { std::free(hash); }

char *SzVRELSzHashGetValue(const VRELSzHash *hash, const char *key) {
  if (hash == nullptr || key == nullptr) return nullptr;
  return const_cast<char *>(orva::sys::CEntry(kGetModule, kNoString, [&] {
    int slot = FindKey(hash, key);
    return slot == kNone ? nullptr : StringAt(hash, hash->slot[slot].value);
  }));
}

int VRELSzHashSetValue(VRELSzHash **hash, const char *key, const char *value) {
  if (hash == nullptr || *hash == nullptr || key == nullptr || value == nullptr) return -1;
  return orva::sys::CEntry(kSetModule, -1, [&] { return SetValue(hash, key, value); });
}

char *SzVRELSzHashRemove(VRELSzHash *hash, const char *key) {
  if (hash == nullptr || key == nullptr) return nullptr;
  return const_cast<char *>(orva::sys::CEntry(kRemoveModule, kNoString, [&] {
    int slot = FindKey(hash, key);
    if (slot == kNone) return kNoString;
    hash->slot[slot].key = 0;  // a tombstone: the value offset stays
    --hash->used;
    return StringAt(hash, hash->slot[slot].value);
  }));
}

void VRELSzHashClear(VRELSzHash *hash) {
  if (hash == nullptr) return;
  for (int i = 0; i < hash->slots; ++i) hash->slot[i].key = 0;
  hash->used = 0;
  hash->freeBytes = hash->space;
  hash->cursor = StringAreaStart(hash->slots);
}

}  // extern "C"
