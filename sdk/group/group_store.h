// What the group store's build and dump share.
#pragma once

#include <ctime>

#include "orva/group.h"

namespace orva::group {

// Records the modification times of "/etc/group" (on ".id" and ".name") and
// "/etc/group_desc" (on ".desc"): the times given, or those the files have
// when a time is null. 0, or -1.
[[nodiscard]] int StampTables(ORVAGROUPDB *db, const time_t *groupTime, const time_t *descTime);

}  // namespace orva::group
