// Rewriting the user lists of every share ("invalid users", "write list",
// "read list"), as renames of users and groups do.
#pragma once

#include <functional>
#include <string>

#include "orva/share.h"

namespace orva::share {

// The new text of one list into *out: 1 when it changes, 0 when it stays,
// -1 after recording why.
using ListRewrite = std::function<int(const std::string &list, std::string *out)>;

// Where a rewrite failed, for the caller's own log line.
enum class ListsStep { kNone, kRewrite, kWalk, kStore, kDump };

struct ListsOutcome {
  ListsStep failed = ListsStep::kNone;
  std::string share;  // the share it failed on (kRewrite, kStore)
};

// Reads every share of db first (its walk begun afresh) and works out its
// three new lists; only when all are known are the changed shares stored,
// and then, when the store holds any share, the SMB configuration written
// back. A failure before the stores changes nothing; one while storing
// leaves what was stored before it, and the configuration as it was.
ListsOutcome RewriteShareLists(ORVASHAREDB *db, const ListRewrite &rewrite);

}  // namespace orva::share
