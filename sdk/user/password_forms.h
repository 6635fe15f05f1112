// What a stored password lets in. An account without a password is never
// stored with the hash of the empty password: its shadow hash is a form no
// password matches and its SMB line carries no hash, marked disabled.
#pragma once

#include <string>
#include <string_view>

namespace orva::account {

// The shadow hash of a user set without a password (NULL): locked.
inline constexpr const char *kLockedHash = "!";
// The shadow hash of a user set with the empty password: it has none.
inline constexpr const char *kNoPasswordHash = "*";
// The SMB password file's mark of a hash that is not known.
inline constexpr const char *kNoSmbHash = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
// SMB account flags: an ordinary user, and one no SMB login may open.
inline constexpr const char *kSmbFlags = "[U          ]";
inline constexpr const char *kSmbFlagsDisabled = "[DU         ]";

enum class StoredPassword {
  kLocked,  // "!...": locked
  kNone,    // "*...", the empty field, or a hash of the empty password
  kSet,     // anything else
};

// What the stored shadow hash is.
StoredPassword Classify(const char *hash);

// Whether the empty password opens an account of this shadow hash: an
// empty field, or a hash that crypt(3) of "" gives back (any method).
bool OpensWithEmptyPassword(const char *hash);

// Whether an SMB hash text (32 hex digits) admits the empty password: an
// empty text, or the LM or NT hash of "" in either letter case.
bool AdmitsEmptyPassword(std::string_view smbHash);

// The account flags field flags ("[U          ]") with "D" (disabled)
// added or taken out, its width kept; a field of another form is replaced
// by kSmbFlagsDisabled when disabling and kept otherwise.
std::string SmbFlagsWith(std::string_view flags, bool disabled);

}  // namespace orva::account
