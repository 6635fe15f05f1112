// Putting the flash back after an update that stopped part-way.
//
// A run marks its backup, naming the partitions it may change, before it
// changes the first one, and removes the backup only once the update or
// its roll-back is complete. A marked backup found at the start of a run
// therefore means that the power went (or a roll-back failed) while the
// flash was changing: it may hold old and new partitions side by side,
// with blocks between them that no directory entry owns, and no plan made
// from that directory can be trusted. So before anything else, even before
// the package is checked, the run puts every partition the mark names back
// as the backup holds it: its old range, its bytes (erased, written with
// `dd`, read back, three attempts) and its directory entry, in an order
// that never lets one reach into another still in place (flash_order.h).
// Partitions the mark does not name are left alone, so that what the
// appliance wrote since (its settings partition) is kept. A cut during the
// restore leaves the mark: the next run starts it again, and what is
// already back is found equal and skipped.
#pragma once

#include <string>
#include <vector>

#include "run_state.h"

namespace updt {

// 0 when there was no marked backup, or when everything it names is back
// (the backup is then removed, the log and the message for the user say
// so); kErrFlashWrite after a log line and the message when something
// could not be put back (the backup stays, marked). On a raw flash the
// kernel's partition table is put back too (raw_flash.h).
[[nodiscard]] int UPDTFinishInterruptedUpdate(RunState &state);

// The main path's half: 0, or -1 after a log line.
[[nodiscard]] int UPDTRestoreInterruptedFlash(const std::vector<std::string> &partitions);

// The device reads as the whole copy, byte for byte (a probe: nothing is
// logged).
[[nodiscard]] bool DeviceHoldsCopy(const std::string &device, const std::string &copy);

}  // namespace updt
