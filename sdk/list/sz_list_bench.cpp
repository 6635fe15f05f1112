// Building sorted lists of account names, as the user and group code does
// when it lists names in byte order or case-insensitively.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orva/list.h"

namespace {

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back((i % 2 ? "User" : "user") + std::to_string(i * 7919 % count));
  return names;
}

void BuildSorted(benchmark::State &state, int sortMode) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VRELSzList *list = PslVRELSzListAlloc(0);
    list->sortMode = sortMode;
    for (const std::string &name : names) VRELSzListPush(&list, name.c_str());
    benchmark::DoNotOptimize(list->count);
    VRELSzListFree(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortedListBytes(benchmark::State &state) { BuildSorted(state, VRELSZLIST_SORTED); }
BENCHMARK(BM_SortedListBytes)->Arg(100)->Arg(1000);

void BM_SortedListNoCase(benchmark::State &state) { BuildSorted(state, VRELSZLIST_SORTED_NOCASE); }
BENCHMARK(BM_SortedListNoCase)->Arg(100)->Arg(1000);

}  // namespace
