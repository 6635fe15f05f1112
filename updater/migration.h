// The configuration migration after a written flash: files the new
// firmware regenerates are deleted, the system FTP accounts repaired, the
// configuration of an old "/writeable" layout saved on the data volume, two
// obsolete kinds of crontab line removed and the jumbo-frame MTU moved to
// "eth0_mtu". The migration flags (set by the analysis) choose the steps;
// every chosen step runs whatever the earlier ones did.
#pragma once

namespace updt {

// 0, or -1 when a step that counts failed (a deletion other than
// "php.ini", the FTP account repair, the saving of "/writeable"): the run
// then restores the old flash. The crontab and MTU steps only log.
[[nodiscard]] int UPDTUpdateConfig();

}  // namespace updt
