// The on-flash image of a whole partition directory, for the simulator and
// tests that lay out a flash.
#pragma once

#include <cstddef>
#include <string>

#include "orva/mtd.h"

namespace orva::mtd {

// Each entry big-endian, in order, then erased flash (0xFF) up to size bytes;
// a size below the entries' own length adds nothing.
std::string EncodeDirectory(const FIS_ENTRY *entries, size_t count, size_t size);

}  // namespace orva::mtd
