// What the group store's build and dump share.
#pragma once

#include <sys/stat.h>

#include "orva/group.h"

namespace orva::group {

// Records which files "/etc/group" (on ".id" and ".name") and
// "/etc/group_desc" (on ".desc") are: from the status given, or the files'
// own when a status is null. 0, or -1.
[[nodiscard]] int StampTables(ORVAGROUPDB *db, const struct stat *group, const struct stat *desc);

}  // namespace orva::group
