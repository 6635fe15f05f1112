// LM and NT hashes of one password through the library (Unicode
// upper-casing, the code-page setting read from the system information
// file, conversion, DES and MD4), against the floor of the same DES and MD4
// work on a password already prepared.
#include <benchmark/benchmark.h>
#include <nettle/des.h>
#include <nettle/md4.h>

#include <cstring>
#include <string>

#include "orva/password.h"
#include "support/test_root.h"

namespace {

const char *const kPassword = "M\xC3\xBCller-Stra\xC3\x9F" "e";

class Settings {
 public:
  Settings() { orva::test::WriteFile(root_.At("/etc/orvainfo.conf"), "codepage=437\n"); }

 private:
  orva::test::TestRoot root_;
};

// Each hash on its own.
void BM_Hash(benchmark::State &state, int (*hash)(const char *, unsigned char *, int)) {
  Settings settings;
  unsigned char out[16];
  for (auto _ : state) {
    if (hash(kPassword, out, sizeof out) != 0) state.SkipWithError("hash failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_Hash, LM, VRELSmbLMHash);
BENCHMARK_CAPTURE(BM_Hash, NT, VRELSmbNTHash);

void BM_LmAndNtHash(benchmark::State &state) {
  Settings settings;
  unsigned char lm[16], nt[16];
  for (auto _ : state) {
    if (VRELSmbLMHash(kPassword, lm, sizeof lm) != 0 || VRELSmbNTHash(kPassword, nt, sizeof nt) != 0) {
      state.SkipWithError("hash failed");
    }
    benchmark::DoNotOptimize(lm);
    benchmark::DoNotOptimize(nt);
  }
}
BENCHMARK(BM_LmAndNtHash);

// Two DES key set-ups and blocks and one MD4 of 13 UTF-16 units: what is
// left when the password needs no preparation.
void BM_DesAndMd4Floor(benchmark::State &state) {
  const uint8_t keys[2][8] = {{0x9A, 0x26, 0x92, 0x64, 0xA6, 0x92, 0x5A, 0x66},
                              {0x52, 0x94, 0xA6, 0x0A, 0x2A, 0x4E, 0x8A, 0x00}};
  const uint8_t magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  uint8_t units[26];
  std::memset(units, 'a', sizeof units);
  uint8_t lm[16], nt[16];
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      des_ctx des;
      (void)des_set_key(&des, keys[half]);
      des_encrypt(&des, 8, lm + 8 * half, magic);
    }
    md4_ctx md4;
    md4_init(&md4);
    md4_update(&md4, sizeof units, units);
    md4_digest(&md4, sizeof nt, nt);
    benchmark::DoNotOptimize(lm);
    benchmark::DoNotOptimize(nt);
  }
}
BENCHMARK(BM_DesAndMd4Floor);

}  // namespace
