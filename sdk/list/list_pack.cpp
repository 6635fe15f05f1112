// The stored form of a string list: the block as it lies in memory, with
// the header words and item offsets as 32-bit big-endian numbers.
#include <cstdlib>
#include <cstring>

#include "base/big_endian.h"
#include "list/sz_list_block.h"
#include "orva/err.h"
#include "orva/list.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kPackModule = "list_db_pack";
constexpr const char *kUnpackModule = "list_db_unpack";

constexpr int kHeaderWords = VRELSZLIST_HEADER_SIZE / 4;

uint32_t Word(const unsigned char *record, int index) { return orva::be::Get32(record + 4 * index); }

// Whether a decoded list can be used without reading outside its block.
bool Consistent(const VRELSzList *list, int length) {
  if (list->size <= VRELSZLIST_HEADER_SIZE || list->size > length || list->count < 0) return false;
  long long itemsEnd = VRELSZLIST_HEADER_SIZE + 4LL * list->count;
  uint32_t size = static_cast<uint32_t>(list->size);
  if (itemsEnd > list->stringArea || list->stringArea > size) return false;
  if (list->emptyString != size - 1 || orva::list::Bytes(list)[size - 1] != '\0') return false;
  if (list->freeBytes != orva::list::FreeBytes(list, list->stringArea, list->count)) return false;
  // The block's last byte is 0, so every string inside the area ends inside the block.
  for (int i = 0; i < list->count; ++i) {
    uint32_t offset = list->items[i];
    if (offset != list->emptyString && (offset < list->stringArea || offset >= size)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

void *ORVAListDBPack(const VRELSzList *list, int size) {
  return orva::sys::CEntry(kPackModule, static_cast<void *>(nullptr), [&]() -> void * {
    if (list == nullptr || size <= 0 || size < list->size) {
      VRELErrSet(ERR_BAD_PARAMETERS, kPackModule, __LINE__);
      return nullptr;
    }
    auto *record = static_cast<unsigned char *>(std::calloc(1, static_cast<size_t>(size)));
    if (record == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, kPackModule, __LINE__);
      return nullptr;
    }
    std::memcpy(record, list, static_cast<size_t>(list->size));
    const uint32_t header[kHeaderWords] = {
        static_cast<uint32_t>(list->size),     static_cast<uint32_t>(list->count),
        static_cast<uint32_t>(list->freeBytes), static_cast<uint32_t>(list->sortMode),
        list->stringArea,                       list->emptyString,
    };
    for (int i = 0; i < kHeaderWords; ++i) orva::be::Put32(record + 4 * i, header[i]);
    for (int i = 0; i < list->count; ++i) orva::be::Put32(record + VRELSZLIST_HEADER_SIZE + 4 * i, list->items[i]);
    return record;
  });
}

VRELSzList *ORVAListDBUnpack(const void *record, int length) {
  return orva::sys::CEntry(kUnpackModule, static_cast<VRELSzList *>(nullptr), [&]() -> VRELSzList * {
    if (record == nullptr || length <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kUnpackModule, __LINE__);
      return nullptr;
    }
    const auto *bytes = static_cast<const unsigned char *>(record);
    if (length <= VRELSZLIST_HEADER_SIZE ||
        VRELSZLIST_HEADER_SIZE + 4LL * static_cast<int32_t>(Word(bytes, 1)) > length) {
      VRELErrSet(ERR_BAD_DATA, kUnpackModule, __LINE__);
      return nullptr;
    }
    auto *list = static_cast<VRELSzList *>(std::malloc(static_cast<size_t>(length)));
    if (list == nullptr) {
      VRELErrSet(ERR_NO_MEMORY, kUnpackModule, __LINE__);
      return nullptr;
    }
    std::memcpy(list, record, static_cast<size_t>(length));
    list->size = static_cast<int32_t>(Word(bytes, 0));
    list->count = static_cast<int32_t>(Word(bytes, 1));
    list->freeBytes = static_cast<int32_t>(Word(bytes, 2));
    list->sortMode = static_cast<int32_t>(Word(bytes, 3));
    list->stringArea = Word(bytes, 4);
    list->emptyString = Word(bytes, 5);
    for (int i = 0; i < list->count; ++i) list->items[i] = Word(bytes, kHeaderWords + i);
    if (!Consistent(list, length)) {
      std::free(list);
      VRELErrSet(ERR_BAD_DATA, kUnpackModule, __LINE__);
      return nullptr;
    }
    return list;
  });
}

}  // extern "C"
