// Building a string hash of 10,000 keys, against the standard library's
// unordered map doing the same inserts.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "orva/hash.h"

namespace {

// Number of key/value pairs inserted in every timed iteration of both benchmarks.
constexpr int kKeys = 10000;

// Built once per benchmark, before its timed loop, so string building is not timed. Key i is
// "user" followed by i, and its value contains that key and the number 1000 + i.
struct Entries {
  std::vector<std::string> keys;
  std::vector<std::string> values;
  Entries() {
    for (int i = 0; i < kKeys; ++i) {
      keys.push_back("user" + std::to_string(i));
      values.push_back("user" + std::to_string(i) + ":x:" + std::to_string(1000 + i) + ":100::/home:/bin/sh");
    }
  }
};

void BM_BuildSzHash(benchmark::State &state) {
  Entries entries;
  for (auto _ : state) {
    // Each iteration starts from an empty hash. The address of the pointer is passed on because
    // setting a value may move the hash to a new block.
    VRELSzHash *hash = VRELSzHashAlloc(0);
    for (int i = 0; i < kKeys; ++i) {
      if (VRELSzHashSetValue(&hash, entries.keys[i].c_str(), entries.values[i].c_str()) < 0) {
        state.SkipWithError("set failed");
      }
    }
    // Keeps the finished hash from being optimised away. Freeing happens inside the loop, so its
    // cost is part of the measured time.
    benchmark::DoNotOptimize(hash);
    VRELSzHashFree(hash);
  }
}
BENCHMARK(BM_BuildSzHash)->Unit(benchmark::kMillisecond);

void BM_BuildUnorderedMap(benchmark::State &state) {
  Entries entries;
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    // operator[] inserts a default value for each new key, and the assignment then copies the
    // value string into it.
    for (int i = 0; i < kKeys; ++i) map[entries.keys[i]] = entries.values[i];
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_BuildUnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
