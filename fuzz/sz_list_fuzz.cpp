// Packed string lists (the stored form in the record stores): a stored
// form from outside unpacks only when consistent, and then packs and
// unpacks to the same items; a list built from any strings packs and
// unpacks to itself.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/list.h"

namespace {

std::vector<std::string> Items(const VRELSzList *list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count; ++i) {
    const char *item = SzVRELSzListGet(list, i);
    FUZZ_CHECK(item != nullptr);
    items.emplace_back(item);
  }
  return items;
}

// Packs list and unpacks the result: the items must come back.
void CheckRoundTrip(const VRELSzList *list) {
  std::vector<std::string> items = Items(list);
  void *packed = ORVAListDBPack(list, list->size);
  FUZZ_CHECK(packed != nullptr);
  VRELSzList *again = ORVAListDBUnpack(packed, list->size);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(Items(again) == items && again->sortMode == list->sortMode);
  VRELSzListFree(again);
  std::free(packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    std::vector<unsigned char> record = input.ConsumeRemainingBytes<unsigned char>();
    VRELSzList *list = ORVAListDBUnpack(record.data(), static_cast<int>(record.size()));
    if (list != nullptr) {
      FUZZ_CHECK(list->count >= 0 && list->size >= VRELSZLIST_HEADER_SIZE);
      CheckRoundTrip(list);
      VRELSzListFree(list);
    }
    return 0;
  }
  VRELSzList *list = PslVRELSzListAlloc(input.ConsumeIntegralInRange<int>(0, 2048));
  FUZZ_CHECK(list != nullptr);
  if (input.ConsumeBool()) list->sortMode = VRELSZLIST_SORTED;
  std::vector<std::string> pushed;
  while (input.remaining_bytes() > 0) {
    std::string item = input.ConsumeRandomLengthString(64);
    FUZZ_CHECK(VRELSzListPush(&list, item.c_str()) >= 0);
    pushed.push_back(item.c_str());
  }
  std::vector<std::string> items = Items(list);
  if (list->sortMode == VRELSZLIST_UNSORTED) FUZZ_CHECK(items == pushed);
  for (const std::string &item : pushed) FUZZ_CHECK(VRELSzListFind(list, item.c_str()) >= 0);
  CheckRoundTrip(list);
  VRELSzListFree(list);
  return 0;
}
