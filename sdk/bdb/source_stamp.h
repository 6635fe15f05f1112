// Which file a store table was last built from or written to: device,
// inode, size and modification time to the nanosecond. A writer that
// replaces a flat file within the same second as the last build (the
// whole-second sync time cannot tell those apart) still leaves a file that
// differs in one of them.
#pragma once

#include <sys/stat.h>

#include "orva/bdb.h"

namespace orva::bdb {

// Records st on db, beside the sync time (its whole seconds). 0, or -1.
[[nodiscard]] int StampSource(ORVABDb *db, const struct stat &st);

// 1 when the file st describes is not the one last recorded on db, 0 when
// it is, -1 when the sync time or the record cannot be read (ERR_NOT_FOUND:
// none yet).
[[nodiscard]] int SourceChanged(ORVABDb *db, const struct stat &st);

}  // namespace orva::bdb
