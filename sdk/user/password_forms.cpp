/*
 * Sorts stored password forms by what they let in. Shadow hashes are sorted by their first
 * character and by whether crypt_r of the empty password gives them back. SMB hashes are compared
 * with the LM and NT hashes of "", and the SMB flags field is rewritten with or without "D".
 */
#include "user/password_forms.h"

#include <crypt.h>
#include <strings.h>

#include <cstring>
#include <memory>

namespace orva::account {

namespace {

// The standards' LM and NT hashes of the empty password.
constexpr std::string_view kEmptyLmHash = "AAD3B435B51404EEAAD3B435B51404EE";
constexpr std::string_view kEmptyNtHash = "31D6CFE0D16AE931B73C59D7E0C089C0";

bool SameHex(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool OpensWithEmptyPassword(const char *hash) {
  if (hash[0] == '\0') return true;
  // A method crypt(3) refuses answers NULL or a "*" token, never the hash.
  auto data = std::make_unique<crypt_data>();
  // With the stored hash as the setting, the result equals the hash only when "" is its password.
  const char *again = crypt_r("", hash, data.get());
  return again != nullptr && std::strcmp(again, hash) == 0;
}

StoredPassword Classify(const char *hash) {
  // "!" is tested first, so a locked hash is never run through crypt_r.
  if (hash[0] == '!') return StoredPassword::kLocked;
  if (hash[0] == '*' || OpensWithEmptyPassword(hash)) return StoredPassword::kNone;
  return StoredPassword::kSet;
}

bool AdmitsEmptyPassword(std::string_view smbHash) {
  return smbHash.empty() || SameHex(smbHash, kEmptyLmHash) || SameHex(smbHash, kEmptyNtHash);
}

// For example, "[U          ]" disabled becomes "[DU         ]": spaces and any "D" are dropped,
// "D" is put in front, and the letters are padded back to the inside width of 11.
std::string SmbFlagsWith(std::string_view flags, bool disabled) {
  if (flags.size() < 2 || flags.front() != '[' || flags.back() != ']') {
    return disabled ? std::string(kSmbFlagsDisabled) : std::string(flags);
  }
  std::string_view inside = flags.substr(1, flags.size() - 2);
  std::string letters = disabled ? "D" : "";
  for (char c : inside) {
    if (c != ' ' && c != 'D') letters.push_back(c);
  }
  if (letters.size() < inside.size()) letters.append(inside.size() - letters.size(), ' ');
  return "[" + letters + "]";
}

}  // namespace orva::account
