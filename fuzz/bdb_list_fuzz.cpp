// The keyed record store's own records: a list stored under its name reads
// back as the same items; a list record that arrives damaged is refused or
// read as a consistent list; the markers hold their integer big-endian and
// read back as set.
#include <fcntl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "orva/bdb.h"
#include "orva/list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string path = orva::fuzz::Root() + "/store.db";
  (void)unlink(path.c_str());
  ORVABDb *db = ORVABDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
  FUZZ_CHECK(db != nullptr);

  int time = input.ConsumeIntegral<int>();
  FUZZ_CHECK(ORVABDbConfSyncTimeSet(db, time) == 0);
  void *raw = nullptr;
  int rawSize = 0;
  // The raw record under the sync-time key must be exactly four bytes; the length passed for the
  // key counts its terminating NUL.
  FUZZ_CHECK(ORVABDbGet(db, BDB_KEY_SYNC_TIME, 15, &raw, &rawSize) == 0 && rawSize == 4);
  const unsigned char *bytes = static_cast<const unsigned char *>(raw);
  // The four bytes are read big-endian: a time of 258 must be stored as 00 00 01 02, and a
  // negative time as its two's-complement bit pattern.
  FUZZ_CHECK((uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3]) ==
             static_cast<uint32_t>(time));
  ORVABDbFree(raw);
  void *held = nullptr;
  // The getter hands back the value already decoded, so it must equal the time that was set.
  FUZZ_CHECK(ORVABDbConfSyncTimeGet(db, &held) == 0 && *static_cast<int *>(held) == time);
  ORVABDbFree(held);
  // The store must not ask for a rebuild when it is given the very time it holds.
  FUZZ_CHECK(ORVABDbIsNeedToRebuild(db, time) == 0);

  // Taking c_str() cuts the string at its first NUL, so names and items hold only what a C string
  // keeps.
  std::string name = input.ConsumeRandomLengthString(20).c_str();
  // The list is looked up by hand as "#" plus the upper-cased name: the name "users" is stored
  // under "#USERS".
  std::string key = "#" + name;
  for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VRELSzList *list = PslVRELSzListAlloc(0);
  std::vector<std::string> items;
  for (int n = input.ConsumeIntegralInRange<int>(0, 12); n > 0; --n) {
    items.push_back(input.ConsumeRandomLengthString(32).c_str());
    FUZZ_CHECK(VRELSzListPush(&list, items.back().c_str()) >= 0);
  }
  FUZZ_CHECK(ORVAListDBSet(db, name.c_str(), list) == 0);
  VRELSzListFree(list);
  void *record = nullptr;
  int recordSize = 0;
  // The key length counts the terminating NUL, as every key passed to the store does.
  FUZZ_CHECK(ORVABDbGet(db, key.c_str(), static_cast<int>(key.size()) + 1, &record, &recordSize) == 0);
  VRELSzList *read = ORVAListDBUnpack(record, recordSize);
  FUZZ_CHECK(read != nullptr && read->count == static_cast<int>(items.size()));
  for (int i = 0; i < read->count; ++i) FUZZ_CHECK(items[static_cast<size_t>(i)] == SzVRELSzListGet(read, i));
  VRELSzListFree(read);

  // The record damaged on disk.
  std::vector<unsigned char> damaged(static_cast<unsigned char *>(record), static_cast<unsigned char *>(record) + recordSize);
  ORVABDbFree(record);
  record = nullptr;
  // Each pass overwrites one byte at a fuzzed offset until the input runs low; a record of zero
  // bytes is left as it is.
  while (input.remaining_bytes() >= 3 && !damaged.empty()) {
    size_t at = input.ConsumeIntegralInRange<size_t>(0, damaged.size() - 1);
    damaged[at] = input.ConsumeIntegral<unsigned char>();
  }
  FUZZ_CHECK(ORVABDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, damaged.data(),
                        static_cast<int>(damaged.size())) == 0);
  FUZZ_CHECK(ORVABDbGet(db, key.c_str(), static_cast<int>(key.size()) + 1, &record, &recordSize) == 0);
  // A damaged record may be refused with null, but when it is accepted, every index below its
  // count must give a string.
  if (VRELSzList *back = ORVAListDBUnpack(record, recordSize)) {
    for (int i = 0; i < back->count; ++i) FUZZ_CHECK(SzVRELSzListGet(back, i) != nullptr);
    VRELSzListFree(back);
  }
  ORVABDbFree(record);
  FUZZ_CHECK(ORVABDbClose(db) == 0);
  return 0;
}
