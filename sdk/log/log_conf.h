// The log files of the classes, their keys in SZF_ORVA_LOG_CONF and their
// defaults.
#pragma once

#include <cstdint>

namespace orva::eventlog {

struct LogFile {
  const char *fileKey;
  const char *sizeKey;
  const char *path;  // an appliance path
  int64_t size;
};

// The file of logClass as ORVALogChangeSize names it (class 2 has a file
// of its own there); nullptr for 4 and classes outside 1-8.
const LogFile *FileOfClass(int logClass);

// The class whose file and size ORVALogWrite uses for events of logClass:
// classes 1 and 2 both write the system log.
inline int WrittenClass(int logClass) { return logClass == 2 ? 1 : logClass; }

}  // namespace orva::eventlog
