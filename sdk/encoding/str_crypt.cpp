// The reversible scrambler of network-backup secrets: the rotor machine of
// the classic crypt(1) command, keyed by the settings named in
// orva/password.h rather than by constants in the code.
#include <crypt.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "conf/setting.h"
#include "orva/err.h"
#include "orva/password.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {

constexpr const char *kModule = "str_crypt";
constexpr const char *kFunction = "ORVAStrCrypt";
constexpr int kKeyLength = 13;  // a traditional DES crypt() result

// Three 256-entry tables: t1 is a permutation of the byte values, t2 is its inverse, and t3 pairs
// positions as Setup builds it.
struct Rotors {
  unsigned char t1[256];
  unsigned char t2[256];
  unsigned char t3[256];
};

// The salt alphabet of traditional crypt(); both salt characters must come from it.
bool SaltCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// The 13-character key and the initial seed: 0, or an error code.
int RotorKey(std::string *key, int32_t *seed) {
  // All three settings must exist, and the seed must parse whole as a signed 32-bit number, so
  // "12x" or an empty seed gives ERR_BAD_DATA.
  std::string text, salt, seedText;
  using orva::conf::Setting;
  if (!Setting("strcrypt_text", &text) || !Setting("strcrypt_salt", &salt) || !Setting("strcrypt_seed", &seedText)) {
    return ERR_NOT_FOUND;
  }
  const char *end = seedText.data() + seedText.size();
  auto [stop, error] = std::from_chars(seedText.data(), end, *seed);
  if (error != std::errc() || stop != end || salt.size() != 2 || !SaltCharacter(salt[0]) || !SaltCharacter(salt[1])) {
    return ERR_BAD_DATA;
  }
  // A result of any length other than 13, or one starting with '*', is a failed hash and is
  // refused as a key.
  const char *hashed = crypt(text.c_str(), salt.c_str());
  if (hashed == nullptr || std::strlen(hashed) != kKeyLength || hashed[0] == '*') return ERR_BAD_DATA;
  key->assign(hashed);
  return 0;
}

void Setup(const std::string &key, int32_t initialSeed, Rotors *r) {
  // 32-bit signed arithmetic that wraps, done unsigned.
  auto seed = static_cast<uint32_t>(initialSeed);
  // Folds each key byte into the seed, multiplying by the byte and adding its position.
  for (uint32_t i = 0; i < kKeyLength; ++i) seed = seed * static_cast<unsigned char>(key[i]) + i;
  for (int i = 0; i < 256; ++i) {
    r->t1[i] = static_cast<unsigned char>(i);
    r->t3[i] = 0;
  }
  // Shuffles t1 from the last slot down: the draw's low byte picks a slot j in 0..k to swap with
  // k. The high byte then picks k's partner in t3 among the lower slots, stepping upward past
  // slots already taken.
  for (int i = 0; i < 256; ++i) {
    seed = 5 * seed + static_cast<unsigned char>(key[static_cast<size_t>(i % kKeyLength)]);
    auto random = static_cast<uint16_t>(static_cast<int32_t>(seed) % 65521);
    int k = 255 - i;
    int j = (random & 0xFF) % (k + 1);
    random = static_cast<uint16_t>(random >> 8);
    std::swap(r->t1[k], r->t1[j]);
    // Every position is paired by the time k reaches 0.
    if (r->t3[k] != 0 || k == 0) continue;
    j = (random & 0xFF) % k;
    while (r->t3[j] != 0) j = (j + 1) % k;
    r->t3[k] = static_cast<unsigned char>(j);
    r->t3[j] = static_cast<unsigned char>(k);
  }
  // t2 undoes t1: if t1[7] is 200, then t2[200] is 7.
  for (int i = 0; i < 256; ++i) r->t2[r->t1[i]] = static_cast<unsigned char>(i);
}

}  // namespace

extern "C" int ORVAStrCrypt(const char *in, char *out, int size) {
  return orva::sys::CEntry(kModule, -1, [&] {
    if (in == nullptr || out == nullptr) {
      orva::sys::LogError("%s %s(%d): wrong parameters", kModule, kFunction, __LINE__);
      return -1;
    }
    size_t length = std::strlen(in);
    // The output needs one byte beyond the input, so a 5-character input needs a size of at least
    // 6. The zero fill leaves that terminator in place.
    if (size <= 0 || length >= static_cast<size_t>(size)) {
      orva::sys::LogError("%s %s(%d): iLen is not enough!!", kModule, kFunction, __LINE__);
      return -1;
    }
    std::memset(out, 0, static_cast<size_t>(size));
    std::string key;
    int32_t seed = 0;
    if (int code = RotorKey(&key, &seed)) {
      orva::sys::LogError("%s %s(%d): no usable rotor key in the settings", kModule, kFunction, __LINE__);
      VRELErrSet(code, kModule, __LINE__);
      return -1;
    }
    Rotors r;
    Setup(key, seed, &r);
    // n1 advances with each character and n2 with every 256 characters, so character 256 is
    // scrambled with n1 at 0 and n2 at 1.
    unsigned n1 = 0, n2 = 0;
    for (size_t i = 0; i < length; ++i) {
      unsigned c = static_cast<unsigned char>(in[i]);
      unsigned scrambled = r.t2[(r.t3[(r.t1[(c + n1) & 0xFF] + n2) & 0xFF] - n2) & 0xFF] - n1;
      out[i] = static_cast<char>(scrambled & 0xFF);
      if (++n1 == 256) {
        n1 = 0;
        n2 = (n2 + 1) & 0xFF;
      }
    }
    explicit_bzero(&r, sizeof r);
    return 0;
  });
}
