// The system root: where the appliance's own absolute paths live.
//
// ORVA_ROOT unset, empty or "/" means the real appliance. A relative value
// is made absolute against the working folder at its first use, and
// ORVA_ROOT is set to that absolute form, so the root stays the same after a
// change of folder and for the programs the process starts. Every appliance
// path ("/etc/orvainfo.conf", "/dev/mtd3", "/tmp/lock/lock_pw") is written as
// on the appliance and passed through RootPath() at the moment of use; no
// other code joins roots. Paths that come from the running system (argv[0],
// getcwd, a path handed in by a caller) are real already and used as they are.
#pragma once

#include <string>
#include <string_view>

namespace orva::sys {

// The root folder, without a trailing "/" ("" for the real appliance).
std::string Root();

// True when ORVA_ROOT names a folder other than "/".
bool IsSimulatedRoot();

// The real location of an appliance path; while a file set is open on this
// thread (sys/staging.h), the copy it staged for that path.
std::string RootPath(std::string_view appliancePath);

// The real location of an appliance path, whatever is staged for it.
std::string StoredPath(std::string_view appliancePath);

// An appliance program: the root's copy when the root holds an executable
// one, else the path as written (the host's tool). A bare name is looked up
// in the root's /bin, /sbin, /usr/bin and /usr/sbin.
std::string RootProgram(std::string_view appliancePath);

}  // namespace orva::sys
