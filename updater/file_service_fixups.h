// The fix-ups that fit the file services' settings to the new firmware
// before the flash is written: the FTP passive port range, the rsync
// daemon's configuration and secrets, and the mail-submission group.
#pragma once

namespace updt {

// A passive port range of more than 128 ports is cut to its first 128
// ("ftphighport" = "ftplowport" + 127). A range that is not two ports of
// 1-65535, low first, is left alone (logged). 0, or -1 when a key cannot be
// read or the new value cannot be written: the run then stops.
[[nodiscard]] int UpdateFTPPassivePortRange();

// "use chroot = no" after the "lock file =" line of "/etc/rsyncd.conf"
// when the file has no such line; the file then gets mode 0644. 0, or -1.
[[nodiscard]] int UpdateRsyncdConf();

// Every secret of "/etc/rsyncd.secrets" whose part after the first "|" is
// not base64 yet is re-encoded; every other line is kept as it was. The
// new file replaces the old one whole (owner 0, group 25, mode 0640) or
// not at all. 0 when replaced, -1 when not (logged, the file untouched).
[[nodiscard]] int CheckAndUpdateRsyncdSecrets();

// "admin" joins the members of the group "smmsp" in "/etc/group" (before
// a final "nobody"), unless it is one already; no member is lost. Failures
// are logged.
void CheckAndUpdateSmmspGroup();

}  // namespace updt
