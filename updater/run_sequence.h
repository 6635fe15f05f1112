// The run of one update, step by step. UpdaterMain() is the whole program;
// the steps are separate so that tests can drive them one at a time. Steps
// that can end the run return a result code (0 = go on).
#pragma once

#include "run_lock.h"
#include "run_state.h"

namespace updt {

// The process: returns the exit status (the result code; -1 for an option
// error, 0 after -h). While another updater runs, or when the run lock
// cannot be taken, it returns 14 at once, having written only the message
// for the user, a log line and the line on standard error. Every refused or
// failed run writes that line (SayWhy, reporting.h).
[[nodiscard]] int UpdaterMain(RunState &state, int argc, char **argv);

// 0 once lock is held for this run; else 14 after the log line and the
// message for the user, which say whether another run holds it or what
// keeps the lock from being taken; state.reason says the same.
[[nodiscard]] int TakeRunLock(RunState &state, RunLock &lock);

enum class Options { kRun, kHelpShown, kInvalid };
// "hgv:": -g group update, -v data volume, -h banner and usage. A volume
// longer than the run state holds is refused, never cut. kInvalid after
// the log line, with state.reason set.
Options ParseOptions(RunState &state, int argc, char **argv);

// Six-partition layout on a junior model, else eight; "/initrd" presence.
void ChooseLayout(RunState &state);
void DetectInitrd(RunState &state);

// Opens "." to return to at the end (result 1 on failure), then changes into
// the work directory: the folder of argv0, or "<volume>/upd@te" when argv0 has
// no "/", and takes its real name from getcwd (result 3 when either fails).
[[nodiscard]] int OpenStartDir(RunState &state);
[[nodiscard]] int EnterWorkDir(RunState &state, const char *argv0);

// MTU reset and driver buffer (23), or the reboot demand (24).
[[nodiscard]] int CheckRunConditions(RunState &state);

// The MTU reset and the driver buffer before flash work, once per run:
// 0, or 23 when the buffer cannot be had.
[[nodiscard]] int ReserveFlashBuffer(RunState &state);

// Fix-ups the migration flags ask for before the flash is touched (20, 21).
[[nodiscard]] int PreFlashFixups(RunState &state);

// Directory read, plan, backup and write (phase 'P'), then the configuration
// stage (phase 'C') and the finish (phase 'R'), with the roll-back exit for
// a failed write (20), a failed migration (17) and media databases that
// could not be saved (21, with a message for the user once undone).
[[nodiscard]] int FlashAndConfigure(RunState &state);

// The finish shared by both flash kinds: "hda1.tgz" of the package moved to
// "<volume>/OrvaUpgrade.tar.gz" (a failure is only logged), and the backup
// folder removed.
void MoveArchiveToVolume(const RunState &state);
void RemoveBackup(const RunState &state);

// The end of every run after the start folder was opened: releases the
// driver buffer, returns to the start folder (result 2 on failure), then
// FinishRun().
[[nodiscard]] int EndRun(RunState &state);
// Logs a failure, restores the MTU, writes the final progress record (phase,
// -result) and, for a failure, the line on standard error; returns the
// result.
[[nodiscard]] int FinishRun(RunState &state);

}  // namespace updt
