// The share store over SMB configurations of 50, 500 and 5,000 shares:
// building the store, one share set followed by a dump, and a listing of
// every share; each beside a baseline doing comparable work in the same run
// (parsing the same file into maps, the fsync-bound floor of writing the
// same file, and a bare cursor walk over the same store). Every benchmark
// sets up the appliance it needs, so any of them runs alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "orva/bdb.h"
#include "orva/share.h"
#include "support/share_root.h"
#include "sys/atomic_file.h"
#include "sys/root.h"

namespace {

std::string SharesConf(int shares) {
  std::string conf = "[global]\n\tworkgroup = WORKGROUP\n\tserver string = Orva NAS\n\tsecurity = user\n"
                     "[homes]\n\tbrowseable = no\n\twriteable = yes\n";
  const char *lists[][3] = {{"", "alice", "Bob"}, {"carol", "@staff", "alice,Bob"}, {"", "@users", ""}};
  for (int i = 0; i < shares; ++i) {
    const char **l = lists[i % 3];
    auto wrap = [](const char *list) { return std::string("nobody,") + list + (*list ? "," : "") + "nobody"; };
    conf += "[share" + std::to_string(i) + "]\n\tinvalid users=" + wrap(l[0]) + "\n\tvalid users=nobody,nobody\n" +
            "\tcomment=\"Share number " + std::to_string(i) + "\"\n\tpath=/volume1/share " + std::to_string(i) +
            "\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n\tread list=" + wrap(l[2]) +
            "\n\twrite list=" + wrap(l[1]) + "\n\twriteable=no\n" + (i % 10 == 0 ? "\thosts deny = 10.0.0.0/8\n" : "");
  }
  return conf;
}

// The share count of a benchmark's run.
int Shares(const benchmark::State &state) { return static_cast<int>(state.range(0)); }

// One appliance per share count, made by the first benchmark that needs
// it; the library works in the root that ORVA_ROOT names.
orva::test::ShareRoot &Root(const benchmark::State &state) {
  static std::map<int, std::unique_ptr<orva::test::ShareRoot>> roots;
  auto &root = roots[Shares(state)];
  if (!root) root = std::make_unique<orva::test::ShareRoot>(SharesConf(Shares(state)));
  (void)setenv("ORVA_ROOT", root->At("").c_str(), 1);
  return *root;
}

void BM_BuildStore(benchmark::State &state) {
  const std::string store = Root(state).At(SZF_SHARE_DB);
  for (auto _ : state) {
    state.PauseTiming();
    (void)unlink(store.c_str());
    state.ResumeTiming();
    ORVASHAREDB *db = nullptr;
    if (ORVAShareDBOpen(&db, SZF_SHARE_DB) != 1) state.SkipWithError("build failed");
    (void)ORVAShareDBClose(db);
  }
}
BENCHMARK(BM_BuildStore)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same file read line by line into a map of sections of keys.
void BM_ParseSameFileIntoMaps(benchmark::State &state) {
  std::string path = Root(state).At(SZF_SMB_CONF);
  for (auto _ : state) {
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
      size_t begin = line.find_first_not_of(" \t");
      if (begin == std::string::npos) continue;
      if (line[begin] == '[') {
        section = line.substr(begin + 1, line.find(']') - begin - 1);
        continue;
      }
      size_t equals = line.find('=');
      if (equals != std::string::npos) sections[section][line.substr(begin, equals - begin)] = line.substr(equals + 1);
    }
    benchmark::DoNotOptimize(sections);
  }
}
BENCHMARK(BM_ParseSameFileIntoMaps)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetOneShareThenDump(benchmark::State &state) {
  Root(state);
  orva::test::ShareDb db(ORVAShareDBOpenDefault());
  if (!db) state.SkipWithError("open failed");
  int n = 0;
  for (auto _ : state) {
    if (!db) break;
    std::string comment = "changed " + std::to_string(++n);
    ORVASHARE share = orva::test::ShareOf("share25", "/volume1/share 25", comment.c_str(), "", "alice", "Bob");
    if (ORVAShareDBSet(db.get(), "share25", &share) != 0 || ORVAShareDBDump(db.get()) != 0) {
      state.SkipWithError("set or dump failed");
    }
  }
}
BENCHMARK(BM_SetOneShareThenDump)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the fsync-bound floor of writing the same file (a complete
// copy, synced, renamed over it, the folder synced).
void BM_ReplaceSameFileFloor(benchmark::State &state) {
  std::string path = Root(state).At(SZF_SMB_CONF);
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    if (orva::sys::ReplaceFile(path, content) != 0) state.SkipWithError("replace failed");
  }
  state.counters["bytes"] = static_cast<double>(content.size());
}
BENCHMARK(BM_ReplaceSameFileFloor)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnumerateShares(benchmark::State &state) {
  Root(state);
  (void)orva::test::ShareDb(ORVAShareDBOpenDefault());
  for (auto _ : state) {
    VRELSzList *list = PslVRELSzListAlloc(0);
    if (ORVAShareEnum(&list, 7) != Shares(state)) state.SkipWithError("listing failed");
    VRELSzListFree(list);
  }
}
BENCHMARK(BM_EnumerateShares)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same store opened and walked with the bare cursor, no lock,
// no check, no record unpacked.
void BM_BareCursorWalkOfSameStore(benchmark::State &state) {
  Root(state);
  (void)orva::test::ShareDb(ORVAShareDBOpenDefault());
  std::string path = orva::sys::RootPath(SZF_SHARE_DB);
  for (auto _ : state) {
    ORVABDb *db = ORVABDbOpen(path.c_str(), O_RDWR, 0);
    void *key = nullptr, *value = nullptr;
    int keySize = 0, valueSize = 0, count = 0;
    (void)ORVABDbCursorSetType(db, BDB_CURSOR_FIRST);
    while (ORVABDbCursorGet(db, 1, &key, &keySize, &value, &valueSize) == 0) {
      (void)ORVABDbCursorSetType(db, BDB_CURSOR_NEXT);
      ++count;
    }
    ORVABDbFree(key);
    ORVABDbFree(value);
    (void)ORVABDbClose(db);
    if (count != Shares(state)) state.SkipWithError("walk failed");
  }
}
BENCHMARK(BM_BareCursorWalkOfSameStore)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
