// Get, set and remove of one key in a 200-line configuration file.
#include <benchmark/benchmark.h>

#include <string>

#include "orva/file.h"
#include "support/test_root.h"

namespace {

constexpr int kLines = 200;

class ConfigurationFile {
 public:
  ConfigurationFile() {
    std::string text;
    for (int i = 0; i < kLines; ++i) text += "key" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
    orva::test::WriteFile(path_, text);
  }
  const char *path() const { return path_.c_str(); }

 private:
  orva::test::TempDir dir_;
  std::string path_ = dir_.path() + "/orvainfo.conf";
};

// Keys from the start, the middle and the end of the file.
void KeyPositions(benchmark::internal::Benchmark *b) {
  for (int line : {0, kLines / 2, kLines - 1}) b->Arg(line);
}

void BM_GetKeyValue(benchmark::State &state) {
  ConfigurationFile file;
  std::string key = "key" + std::to_string(state.range(0));
  char value[64];
  for (auto _ : state) {
    if (VRELFileGetKeyValue(file.path(), key.c_str(), value, sizeof value, 0) <= 0) state.SkipWithError("get failed");
  }
}
BENCHMARK(BM_GetKeyValue)->Apply(KeyPositions);

void BM_SetKeyValue(benchmark::State &state) {
  ConfigurationFile file;
  std::string key = "key" + std::to_string(state.range(0));
  const char *values[] = {"one", "two"};
  int turn = 0;
  for (auto _ : state) {
    if (VRELFileSetKeyValue(file.path(), key.c_str(), values[turn ^= 1], "%s=\"%s\"\n") != 1) {
      state.SkipWithError("set failed");
    }
  }
}
BENCHMARK(BM_SetKeyValue)->Apply(KeyPositions);

// A removed key is put back, outside the measured time, for the next turn.
void BM_RemoveKey(benchmark::State &state) {
  ConfigurationFile file;
  std::string key = "key" + std::to_string(state.range(0));
  for (auto _ : state) {
    if (VRELFileRemoveKey(file.path(), key.c_str()) != 1) state.SkipWithError("remove failed");
    state.PauseTiming();
    if (VRELFileSetKeyValue(file.path(), key.c_str(), "back", "%s=\"%s\"\n") != 1) state.SkipWithError("set failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveKey)->Apply(KeyPositions);

// An absent key: the whole file is read and copied, and nothing is renamed.
void BM_RemoveAbsentKey(benchmark::State &state) {
  ConfigurationFile file;
  for (auto _ : state) {
    if (VRELFileRemoveKey(file.path(), "absent") != 0) state.SkipWithError("remove found a key");
  }
}
BENCHMARK(BM_RemoveAbsentKey);

}  // namespace
