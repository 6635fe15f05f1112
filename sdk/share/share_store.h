// What the share database's source files share.
#pragma once

#include <string>
#include <string_view>

#include "orva/group.h"
#include "orva/share.h"
#include "orva/user.h"

namespace orva::share {

// Seconds a share operation waits for FILE_LOCK_SMB.
inline constexpr int kLockTimeout = 5;

// The store key of a share name (upper-cased, stored with its NUL). 0, or -1
// (logged under module).
[[nodiscard]] int ShareKey(const char *module, const char *name, std::string *key);

// Whether the kept lines of a record could be written back without adding
// a section or swallowing the line after them.
bool KeptLinesAreSafe(std::string_view lines);

// ORVAShareDBSet() without the lock: for a store that no other process sees
// yet, and for the locked entry point. 0, or -1.
[[nodiscard]] int StoreShare(ORVASHAREDB *db, const char *oldName, const ORVASHARE *share);

// The user and group databases that make share lists canonical, opened at
// the first list that needs them. When they cannot be opened, lists are
// kept as written.
class ListResolver {
 public:
  ListResolver() = default;
  ~ListResolver();
  ListResolver(const ListResolver &) = delete;
  ListResolver &operator=(const ListResolver &) = delete;

  // The canonical form of list (names trimmed, "nobody" and empty ones
  // dropped), or the trimmed list itself when it cannot be resolved (logged
  // with index, 0 to 2).
  std::string Resolve(const std::string &list, int index);

 private:
  bool opened_ = false;
  ORVAUSERDB *users_ = nullptr;
  ORVAGROUPDB *groups_ = nullptr;
};

// ShareAllocFromConf() with the section's kept lines and a resolver.
ORVASHARE *AllocFromConf(const char *name, const VRELSzHash *hash, const char *keptLines, ListResolver *lists);

}  // namespace orva::share
