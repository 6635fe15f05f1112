// Appending a line to a log file and forcing it to disk.
#include <unistd.h>

#include <cstdio>

#include "orva/err.h"
#include "sys/c_entry.h"

namespace {
constexpr const char *kModule = "error_log_set";
}

extern "C" int VRELErrLogSet(const char *path, const char *text) {
  return orva::sys::CEntry(kModule, -1, [&]() -> int {
    if (path == nullptr || text == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, 33);
      return -1;
    }
    FILE *f = std::fopen(path, "a+e");
    if (f == nullptr) {
      VRELErrSet(ERR_OPEN_FAILED, kModule, 38);
      return -1;
    }
    // The stream buffers the line: a full disk shows only when it is flushed.
    if (std::fputs(text, f) == EOF || std::fputc('\n', f) == EOF || std::fflush(f) != 0) {
      VRELErrSet(ERR_WRITE_FAILED, kModule, 52);
      (void)std::fclose(f);
      return -1;
    }
    (void)fsync(fileno(f));
    (void)std::fclose(f);
    return 0;
  });
}
