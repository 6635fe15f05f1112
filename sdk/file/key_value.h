// Setting one key in a file that the caller opened itself: the files at
// fixed names in shared folders ("/tmp/update.message"), which are opened
// through sys/safe_open.h and must never be followed through a link.
#pragma once

namespace orva::file {

// VRELFileSetKeyValue on the file open as fd (read from its start; the
// descriptor is taken and closed on every path), whose name is path: the
// new copy is made beside path and renamed over that very name. 1, or -1
// with the last error recorded as VRELFileSetKeyValue records it.
[[nodiscard]] int SetKeyValueInOpenFile(int fd, const char *path, const char *key, const char *value,
                                        const char *format);

}  // namespace orva::file
