// A store of 10,000 records of 200 bytes: puts (from an empty store to a
// closed file), gets and a cursor walk through the library, each against
// Berkeley DB's own 1.85 interface doing the same work in the same run.
#include <benchmark/benchmark.h>
#include <db_185.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orva/bdb.h"
#include "support/test_root.h"

namespace {

constexpr int kRecords = 10000;
constexpr size_t kValueBytes = 200;

// Built once on first call and shared by every benchmark, so both sides handle the same keys in
// the same order. Since 7919 and 10,000 share no factor, i*7919 mod 10,000 visits each number
// below 10,000 exactly once, so the keys are distinct but scattered: i=0 gives user00000, i=1
// user07919, i=2 user05838. Nine characters and the NUL fit the 16-byte buffer.
const std::vector<std::string> &Keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    char key[16];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(key, sizeof key, "user%05d", (i * 7919) % kRecords);  // not in key order
      k.emplace_back(key);
    }
    return k;
  }();
  return keys;
}

const std::string kValue(kValueBytes, 'v');

// Counts each iteration as 10,000 items, so the reported rates read per record and the two sides
// compare directly.
void Done(benchmark::State &state) { state.SetItemsProcessed(state.iterations() * kRecords); }

// A store file of all records, made once per benchmark.
class FilledStore {
 public:
  // Fills the store through the library itself, without duplicate keys, before any timed loop;
  // return values go unchecked here because the get benchmarks check every read and the walks
  // count the records.
  FilledStore() {
    ORVABDb *db = ORVABDbOpen(path_.c_str(), O_RDWR | O_CREAT, 0);
    for (const std::string &k : Keys()) {
      (void)ORVABDbSet(db, k.data(), static_cast<int>(k.size()), kValue.data(), static_cast<int>(kValue.size()));
    }
    (void)ORVABDbClose(db);
  }
  const char *path() const { return path_.c_str(); }

 private:
  // dir_ is declared before path_ so that it is already built when path_'s initializer asks for
  // its path; members are made in declaration order.
  orva::test::TempDir dir_;
  std::string path_ = dir_.path() + "/.db.user";
};

// Each iteration removes the previous run's file so every put lands in an empty store. The close
// is inside the timing because closing writes the cached pages.
void BM_StorePut(benchmark::State &state) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/.db.user";
  for (auto _ : state) {
    (void)std::remove(path.c_str());
    ORVABDb *db = ORVABDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    for (const std::string &k : Keys()) {
      if (ORVABDbSet(db, k.data(), static_cast<int>(k.size()), kValue.data(), static_cast<int>(kValue.size())) != 0) {
        state.SkipWithError("put failed");
      }
    }
    if (ORVABDbClose(db) != 0) state.SkipWithError("close failed");
  }
  Done(state);
}
BENCHMARK(BM_StorePut)->Unit(benchmark::kMillisecond);

// Same path, mode 0600 and B-tree as the library, and no BTREEINFO, so keys are not duplicated,
// matching the library store opened with duplicates 0.
void BM_BerkeleyDbPut(benchmark::State &state) {
  orva::test::TempDir dir;
  std::string path = dir.path() + "/.db.user";
  for (auto _ : state) {
    (void)std::remove(path.c_str());
    DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_BTREE, nullptr);
    for (const std::string &k : Keys()) {
      // DBT holds the data pointer, then the size. The cast drops const because the 1.85 struct
      // takes a plain pointer.
      DBT key{const_cast<char *>(k.data()), k.size()};
      DBT value{const_cast<char *>(kValue.data()), kValue.size()};
      if (db->put(db, &key, &value, 0) != 0) state.SkipWithError("put failed");
    }
    if (db->close(db) != 0) state.SkipWithError("close failed");
  }
  Done(state);
}
BENCHMARK(BM_BerkeleyDbPut)->Unit(benchmark::kMillisecond);

// The store is opened once, outside the loop. buf and size carry over from get to get, and every
// value is 200 bytes, so gets after the first find a buffer already of the value's size.
void BM_StoreGet(benchmark::State &state) {
  FilledStore store;
  ORVABDb *db = ORVABDbOpen(store.path(), O_RDWR, 0);
  void *buf = nullptr;
  int size = 0;
  for (auto _ : state) {
    for (const std::string &k : Keys()) {
      if (ORVABDbGet(db, k.data(), static_cast<int>(k.size()), &buf, &size) != 0) state.SkipWithError("get failed");
    }
  }
  ORVABDbFree(buf);
  (void)ORVABDbClose(db);
  Done(state);
}
BENCHMARK(BM_StoreGet)->Unit(benchmark::kMillisecond);

void BM_BerkeleyDbGet(benchmark::State &state) {
  FilledStore store;
  DB *db = dbopen(store.path(), O_RDWR, 0600, DB_BTREE, nullptr);
  // Berkeley DB's get hands back a pointer into its own pages. Copying each value into this
  // preallocated string matches the copy the library makes into the caller's buffer.
  std::string copy(kValueBytes, '\0');
  for (auto _ : state) {
    for (const std::string &k : Keys()) {
      DBT key{const_cast<char *>(k.data()), k.size()};
      DBT value{};
      if (db->get(db, &key, &value, 0) != 0) state.SkipWithError("get failed");
      std::memcpy(copy.data(), value.data, value.size);  // the library copies out too
    }
  }
  (void)db->close(db);
  Done(state);
}
BENCHMARK(BM_BerkeleyDbGet)->Unit(benchmark::kMillisecond);

// skip is 1, as in real walks, but this store holds no "#" records, so all 10,000 must still be
// seen.
void BM_StoreCursorWalk(benchmark::State &state) {
  FilledStore store;
  ORVABDb *db = ORVABDbOpen(store.path(), O_RDWR, 0);
  void *key = nullptr, *value = nullptr;
  int keySize = 0, valueSize = 0;
  for (auto _ : state) {
    int seen = 0;
    (void)ORVABDbCursorSetType(db, BDB_CURSOR_FIRST);
    while (ORVABDbCursorGet(db, 1, &key, &keySize, &value, &valueSize) == 0) {
      ++seen;
      (void)ORVABDbCursorSetType(db, BDB_CURSOR_NEXT);
    }
    if (seen != kRecords) state.SkipWithError("walk missed records");
  }
  ORVABDbFree(key);
  ORVABDbFree(value);
  (void)ORVABDbClose(db);
  Done(state);
}
BENCHMARK(BM_StoreCursorWalk)->Unit(benchmark::kMillisecond);

void BM_BerkeleyDbCursorWalk(benchmark::State &state) {
  FilledStore store;
  DB *db = dbopen(store.path(), O_RDWR, 0600, DB_BTREE, nullptr);
  // 64 bytes hold the nine-byte keys with room to spare.
  std::string keyCopy(64, '\0'), valueCopy(kValueBytes, '\0');
  for (auto _ : state) {
    int seen = 0;
    DBT key{}, value{};
    // seq returns 1 past the last record, which ends the loop. Both key and value are copied out,
    // as the library does for its caller.
    for (unsigned flag = R_FIRST; db->seq(db, &key, &value, flag) == 0; flag = R_NEXT) {
      std::memcpy(keyCopy.data(), key.data, key.size);
      std::memcpy(valueCopy.data(), value.data, value.size);
      ++seen;
    }
    if (seen != kRecords) state.SkipWithError("walk missed records");
  }
  (void)db->close(db);
  Done(state);
}
BENCHMARK(BM_BerkeleyDbCursorWalk)->Unit(benchmark::kMillisecond);

}  // namespace
