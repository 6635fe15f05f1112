// The migration steps that edit configuration files in place of a command
// of their own (migration.h runs them).
#pragma once

namespace updt {

// Removes from "/etc/crontab" every line holding pattern (grep's basic
// regular expression). The filtered copy is made beside the crontab and
// replaces it only when grep succeeded. Failures are logged with
// filterFailed or replaceFailed ("%s(%d)" formats: source file and line)
// and a line that says why; the crontab is then left as it was.
void DropCrontabLines(const char *pattern, const char *filterFailed, const char *replaceFailed);

// The jumbo-frame MTU of old firmware, under the lock of the system
// information file: with remap, "MTUValue" "4074" becomes "4000" and "9000"
// becomes "8000"; with move, "MTUValue" then moves to "eth0_mtu", the old
// key going only once the new one is written.
void MigrateMtuValue(bool remap, bool move);

}  // namespace updt
