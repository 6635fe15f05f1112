// The LAN Manager and NT password hashes of Windows file sharing, through
// nettle's DES and MD4.
#include <nettle/des.h>
#include <nettle/md4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "orva/codepage.h"
#include "orva/err.h"
#include "orva/password.h"
#include "orva/unicode.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kLmModule = "smb_lm_hash";
constexpr const char *kNtModule = "smb_nt_hash";

constexpr int kHashBytes = 16;
constexpr int kWorkBytes = 128;    // upper-cased and converted password
constexpr int kLmPasswordBytes = 14;
constexpr int kNtUnits = 127;      // a longer password is cut here
constexpr uint8_t kLmMagic[DES_BLOCK_SIZE] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Clears a buffer that held password bytes when it goes.
template <typename T>
struct Wiped {
  T data{};
  ~Wiped() { explicit_bzero(&data, sizeof data); }
};

int CheckArguments(const char *module, const char *password, const unsigned char *out, int size) {
  if (password == nullptr || out == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, module, __LINE__);
    return -1;
  }
  if (size < kHashBytes) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, module, __LINE__);
    return -1;
  }
  return 0;
}

// 56 key bits, 7 to a byte in the high bits; the parity bit stays 0.
void DesKey(const uint8_t half[7], uint8_t key[DES_KEY_SIZE]) {
  uint64_t bits = 0;
  for (int i = 0; i < 7; ++i) bits = (bits << 8) | half[i];
  for (int i = 0; i < DES_KEY_SIZE; ++i) key[i] = static_cast<uint8_t>(((bits >> (49 - 7 * i)) & 0x7F) << 1);
}

void LmHalf(const uint8_t half[7], uint8_t out[DES_BLOCK_SIZE]) {
  Wiped<uint8_t[DES_KEY_SIZE]> key;
  DesKey(half, key.data);
  Wiped<des_ctx> des;
  // The empty password makes a weak key, which the hash uses all the same.
  (void)des_set_key(&des.data, key.data);
  des_encrypt(&des.data, DES_BLOCK_SIZE, out, kLmMagic);
}

// Runs one step that fills work; a text that did not fit is refused.
template <typename Step>
int Prepare(Step step, char (&work)[kWorkBytes], int *length) {
  *length = step(work);
  if (*length < 0) return -1;
  if (*length >= kWorkBytes) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, kLmModule, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int VRELSmbLMHash(const char *password, unsigned char *out, int size) {
  return orva::sys::CEntry(kLmModule, -1, [&] {
    if (CheckArguments(kLmModule, password, out, size) != 0) return -1;
    Wiped<char[kWorkBytes]> upper, converted;
    int length = 0;
    if (Prepare([&](char *work) { return VRELUnicodeUTF8StrUpper(password, work, kWorkBytes); }, upper.data,
                &length) != 0) {
      return -1;
    }
    int index = 0;
    if (ORVAConfGetCodePage(CODEPAGE_DEFAULT, &index) < 0) return -1;
    if (Prepare([&](char *work) { return VRELUnicodeStrUTF8ToCP(index, upper.data, work, kWorkBytes); },
                converted.data, &length) != 0) {
      return -1;
    }
    Wiped<uint8_t[kLmPasswordBytes]> padded;
    std::memcpy(padded.data, converted.data, static_cast<size_t>(std::min(length, kLmPasswordBytes)));
    LmHalf(padded.data, out);
    LmHalf(padded.data + 7, out + DES_BLOCK_SIZE);
    return 0;
  });
}

int VRELSmbNTHash(const char *password, unsigned char *out, int size) {
  return orva::sys::CEntry(kNtModule, -1, [&] {
    if (CheckArguments(kNtModule, password, out, size) != 0) return -1;
    Wiped<unsigned char[2 * (kNtUnits + 1)]> units;
    if (VRELUTF8ToUTF16LE(password, kNtUnits, units.data) < 0) return -1;
    size_t length = 0;
    while (length < kNtUnits && (units.data[2 * length] != 0 || units.data[2 * length + 1] != 0)) ++length;
    Wiped<md4_ctx> md4;
    md4_init(&md4.data);
    md4_update(&md4.data, 2 * length, units.data);
    md4_digest(&md4.data, kHashBytes, out);
    return 0;
  });
}

}  // extern "C"
