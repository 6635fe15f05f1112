// Patch analysis: may the package unpacked in the work directory be
// installed on this appliance?
//
// Compares the package's "VERSION" (model id, major, minor, build phase,
// build number, "extractsize") with the installed system
// ("/etc.defaults/VERSION" and the factory information file), checks the
// room on the system volume, repairs "defaultfs" on old writable layouts,
// and sets the run flags that the later steps read: the migration flags,
// fMigrateWriteable, fRecoverFisDir, and the clearing of fMtdDriverBuffer.
// Runs from the work directory; the package files are named relative to it.
#pragma once

#include "run_state.h"

namespace updt {

// 0 when the package may be installed, else a result code (result_codes.h).
// An incremental patch ("UPDATELIST") is refused.
[[nodiscard]] int ErrUPDTIAnalyze(RunState &state);

// The analysis of a complete firmware package.
[[nodiscard]] int ErrUPDTIAnalyze_WholeSystem(RunState &state);

// Incremental patches are not supported: always kErrReadVersion.
[[nodiscard]] int ErrUPDTIAnalyze_SmallPatch();

// Sets (never clears) the flags that the installed version asks for; with
// forced == 1 the five flags of the forced case are set whatever the version.
void UPDTSetMigrationFlags(MigrationFlags &flags, int major, int minor, int phase, int build, int forced);

}  // namespace updt
