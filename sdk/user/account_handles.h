// Owners of the account families' records and store handles: whatever way a
// function leaves, what it holds is freed or closed.
#pragma once

#include <memory>

#include "hash/sz_hash_ptr.h"
#include "orva/group.h"
#include "orva/hash.h"
#include "orva/share.h"
#include "orva/user.h"

namespace orva::account {

struct UserFree {
  void operator()(ORVAUSER *user) const { ORVAUserFree(user); }
};
using User = std::unique_ptr<ORVAUSER, UserFree>;

struct GroupFree {
  void operator()(ORVAGROUP *group) const { ORVAGroupFree(group); }
};
using Group = std::unique_ptr<ORVAGROUP, GroupFree>;

using Hash = orva::hash::SzHashPtr;

struct GroupDbClose {
  void operator()(ORVAGROUPDB *db) const { ORVAGroupDBClose(db); }
};
using GroupDb = std::unique_ptr<ORVAGROUPDB, GroupDbClose>;

// A close that fails is not reported: use ORVAShareDBClose(release()) where
// it must be.
struct ShareDbClose {
  void operator()(ORVASHAREDB *db) const { (void)ORVAShareDBClose(db); }
};
using ShareDb = std::unique_ptr<ORVASHAREDB, ShareDbClose>;

}  // namespace orva::account
