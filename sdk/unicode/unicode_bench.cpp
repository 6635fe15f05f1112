// Upper-casing and case-insensitive comparison of account names, the work
// that user lookups and case-insensitively sorted lists repeat.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <vector>

#include "orva/unicode.h"

namespace {

const std::vector<const char *> &AsciiNames() {
  static const std::vector<const char *> names = {"admin", "guest", "backup_operator", "Marketing",
                                                  "jsmith", "svc-media", "user0042", "Alice"};
  return names;
}

const std::vector<const char *> &AccentedNames() {
  static const std::vector<const char *> names = {
      "J\xC3\xBCrgen", "stra\xC3\x9F" "e", "Fran\xC3\xA7ois", "\xC3\x89lodie",
      "\xE5\xB1\xB1\xE7\x94\xB0", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "Bj\xC3\xB6rk", "Zo\xC3\xAB"};
  return names;
}

void BM_UpperAscii(benchmark::State &state) {
  char out[64];
  for (auto _ : state) {
    for (const char *name : AsciiNames()) benchmark::DoNotOptimize(VRELUnicodeUTF8StrUpper(name, out, sizeof out));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(AsciiNames().size()));
}
BENCHMARK(BM_UpperAscii);

void BM_UpperAccented(benchmark::State &state) {
  char out[64];
  for (auto _ : state) {
    for (const char *name : AccentedNames()) benchmark::DoNotOptimize(VRELUnicodeUTF8StrUpper(name, out, sizeof out));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(AccentedNames().size()));
}
BENCHMARK(BM_UpperAccented);

// The names of AsciiNames() cased the other way.
const std::vector<const char *> &OtherCased() {
  static const std::vector<const char *> names = {"ADMIN", "GUEST", "BACKUP_OPERATOR", "marketing",
                                                  "JSMITH", "SVC-MEDIA", "USER0042", "aLICE"};
  return names;
}

// Each name against a differently cased copy of itself and against its
// neighbour: the equal and the unequal outcome of a lookup.
void BM_CaseCmpAscii(benchmark::State &state) {
  const auto &upper = OtherCased();
  const auto &names = AsciiNames();
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      benchmark::DoNotOptimize(VRELUnicodeUTF8StrCaseCmp(names[i], upper[i]));
      benchmark::DoNotOptimize(VRELUnicodeUTF8StrCaseCmp(names[i], names[(i + 1) % names.size()]));
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_CaseCmpAscii);

void BM_CaseCmpAccented(benchmark::State &state) {
  const auto &names = AccentedNames();
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      benchmark::DoNotOptimize(VRELUnicodeUTF8StrCaseCmp(names[i], names[i]));
      benchmark::DoNotOptimize(VRELUnicodeUTF8StrCaseCmp(names[i], names[(i + 1) % names.size()]));
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_CaseCmpAccented);

// The byte-only comparison the system cannot use for names, as a yardstick:
// the same pairs as BM_CaseCmpAscii.
void BM_StrCaseCmpBaseline(benchmark::State &state) {
  const auto &upper = OtherCased();
  const auto &names = AsciiNames();
  for (auto _ : state) {
    for (size_t i = 0; i < names.size(); ++i) {
      benchmark::DoNotOptimize(strcasecmp(names[i], upper[i]));
      benchmark::DoNotOptimize(strcasecmp(names[i], names[(i + 1) % names.size()]));
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_StrCaseCmpBaseline);

}  // namespace
