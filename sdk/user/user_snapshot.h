// The stored records of one user, taken before a rename so that the rename
// can be taken back exactly (hashes and all) when it cannot be carried
// into the share and group lists.
#pragma once

#include <optional>
#include <string>

#include "orva/user.h"

namespace orva::account {

struct UserSnapshot {
  std::string key;  // the name key
  int uid = 0;
  std::string passwd;
  std::optional<std::string> shadow, smb, mail;
};

// The records of the user of key. 0, or -1 (ERR_USER_NOT_FOUND).
[[nodiscard]] int TakeSnapshot(ORVAUSERDB *db, const std::string &key, UserSnapshot *snapshot);

// Puts the user of the snapshot back in place of the user now stored under
// currentKey (another key): the snapshot's records are written first, then
// the current user's removed. 0, or -1 (logged).
[[nodiscard]] int RestoreSnapshot(ORVAUSERDB *db, const UserSnapshot &snapshot, const std::string &currentKey);

}  // namespace orva::account
