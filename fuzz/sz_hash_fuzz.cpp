// The string hash: any sequence of sets and removes leaves it holding what
// a map given the same operations holds (set-then-get returns the value),
// and its key list names exactly the keys present.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/hash.h"
#include "orva/list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Both constructors are exercised with fuzzed arguments. All later checks must hold whichever
  // one built the table.
  VRELSzHash *hash = input.ConsumeBool() ? VRELSzHashAlloc(input.ConsumeIntegralInRange<int>(0, 1024))
                                         : VRELSzHashCreate(input.ConsumeIntegralInRange<int>(2, 40),
                                                            input.ConsumeIntegralInRange<int>(0, 256));
  FUZZ_CHECK(hash != nullptr);
  // The std::map is the reference the hash is compared with. The keys vector keeps every key
  // drawn, even ones removed since, so later steps can set or remove them again.
  std::map<std::string, std::string> model;
  std::vector<std::string> keys;
  while (input.remaining_bytes() > 0) {
    bool reuse = !keys.empty() && input.ConsumeBool();
    std::string key = reuse ? keys[input.ConsumeIntegralInRange<size_t>(0, keys.size() - 1)]
                            : std::string(input.ConsumeRandomLengthString(24).c_str());
    // Cutting at NUL can leave an empty key, which is replaced by "k". That key may then enter
    // keys more than once, which only makes it likelier to be reused.
    if (key.empty()) key = "k";
    if (!reuse) keys.push_back(key);
    // One step in four, a draw of 0 from 0 to 3, is a remove. The rest are sets.
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
      const char *removed = SzVRELSzHashRemove(hash, key.c_str());
      auto it = model.find(key);
      // A remove returns a value exactly when the model held the key, and that value must equal
      // the model's. The comparison runs before the model entry is erased.
      FUZZ_CHECK((removed != nullptr) == (it != model.end()));
      if (removed != nullptr) FUZZ_CHECK(it->second == removed);
      if (it != model.end()) model.erase(it);
    } else {
      std::string value = input.ConsumeRandomLengthString(48).c_str();
      FUZZ_CHECK(VRELSzHashSetValue(&hash, key.c_str(), value.c_str()) >= 0);
      model[key] = value;
    }
    // After every step, a lookup of the key just touched must agree with the model, present or
    // absent.
    const char *value = SzVRELSzHashGetValue(hash, key.c_str());
    auto it = model.find(key);
    FUZZ_CHECK((value != nullptr) == (it != model.end()));
    if (value != nullptr) FUZZ_CHECK(it->second == value);
  }
  for (const auto &[key, value] : model) {
    const char *stored = SzVRELSzHashGetValue(hash, key.c_str());
    FUZZ_CHECK(stored != nullptr && value == stored);
  }
  VRELSzList *list = PslVRELSzListAlloc(0);
  FUZZ_CHECK(list != nullptr && VRELSzHashKeyList(hash, &list) >= 0);
  std::vector<std::string> listed;
  for (int i = 0; i < list->count; ++i) listed.emplace_back(SzVRELSzListGet(list, i));
  // Sorting puts the listed keys in the model's std::map order. Equality then also rules out
  // duplicate or extra keys in the list.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> present;
  for (const auto &entry : model) present.push_back(entry.first);
  FUZZ_CHECK(listed == present);
  VRELSzListFree(list);
  VRELSzHashFree(hash);
  return 0;
}
