// What the appliance's own account files say, as the C library's getpwnam
// and getgrnam read them: "/etc/passwd" and "/etc/group" of the system
// root (comment lines and lines of fewer than four fields skipped). The
// host's accounts never answer for the appliance's.
#pragma once

#include <optional>

namespace updt {

// The id of the first user / group called name, or nothing (also when the
// file cannot be read).
std::optional<long> FlatUserId(const char *name);
std::optional<long> FlatGroupId(const char *name);

}  // namespace updt
