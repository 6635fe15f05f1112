// The system accounts of the anonymous FTP service: the group "ftp" and the
// users "ftp" and "anonymous", all of id 21. An ordinary account (id above
// 1024) that carries one of these names is renamed out of the way to the
// first free "<name><n>" (its files, shares and memberships follow it), so
// that the system account can be added.
#pragma once

namespace updt {

// Renames an ordinary user called name to the first free "<name><n>" (n 1
// to 127), keeping its ids, password and hashes. 0 when there was no such
// user or it was renamed; -1 when it could not be (logged, nothing changed).
[[nodiscard]] int RenameConflictingUser(const char *name);

// Moves ordinary accounts out of the way (the group to a free "ftp<n>", n
// 1 to 63, keeping its gid and members), then adds the missing system
// lines at the top of "/etc/group", "/etc/shadow" and "/etc/passwd" (the
// locked shadow line before the passwd line). 0, or -1 at the first
// failure (logged; what was done stays).
[[nodiscard]] int AddFtpUserGroup();

}  // namespace updt
