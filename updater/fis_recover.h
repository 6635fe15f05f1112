// Repair of the boot loader's partition directory that one firmware build
// (3.284 of the 470Q+ junior) shipped damaged: the whole directory device is
// rewritten with a known-good six-entry image before the flash stage.
#pragma once

#include <array>
#include <cstddef>

#include "orva/mtd.h"
#include "run_state.h"

namespace updt {

constexpr size_t kKnownGoodEntries = 6;
constexpr size_t kKnownGoodBytes = kKnownGoodEntries * FIS_ENTRY_SIZE;  // 1536

// The known-good directory as it lies on flash (big-endian entries).
std::array<unsigned char, kKnownGoodBytes> KnownGoodFisDirectory();

// Unlocks state.gszDevMtdPartition, saves it into the backup folder, then
// erases it, writes the known-good image and reads it back, up to three
// times; when every attempt fails the saved directory is written back (and
// kept in the backup folder if even that fails). The device is locked again
// on every path. 0, or -1 after a log line (open and write failures also
// record a last error).
[[nodiscard]] int RecoverFISDirTable_470QPlus_V284(const RunState &state);

}  // namespace updt
