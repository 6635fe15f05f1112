// The rename propagation on handles the caller holds: the user operations
// open the share and group stores before they change any user, so that no
// rebuild in between reads lists against user files that already hold the
// new names (a build drops names it does not know).
#pragma once

#include <string>
#include <string_view>

#include "orva/group.h"
#include "orva/hash.h"
#include "orva/share.h"

namespace orva::account {

// The list with every entry the table renames replaced (empty entries
// dropped) into *out: 1; 0 when no entry is renamed; -1.
int RewriteUserList(std::string_view list, const VRELSzHash *renames, std::string *out);

// ORVAUserModifySmbConf() on db. 0, or -1.
int ModifySmbConf(ORVASHAREDB *db, const VRELSzHash *renames);

// ORVAUserModifyGroup() on db, whose walk has not begun. The members of
// "smmsp" whose old name is a network-backup account stay for the
// network-backup rule of the user operations when leaveToNetBackup. 0, or -1.
int ModifyGroup(ORVAGROUPDB *db, const VRELSzHash *renames, bool leaveToNetBackup);

}  // namespace orva::account
