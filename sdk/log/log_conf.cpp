/*
 * Holds the class log files with their setting keys, default paths and sizes, and maps a log class
 * to its entry. ORVALogSetLogConf writes these defaults as a new settings file through AtomicFile,
 * giving Commit the stat of the existing file or root-like values. Failures are recorded with
 * VRELErrSet under the module name and turn into -1.
 */
#include "log/log_conf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "orva/err.h"
#include "orva/event_log.h"
#include "sys/atomic_file.h"
#include "sys/c_entry.h"
#include "sys/root.h"

namespace orva::eventlog {

namespace {

constexpr const char *kSetLogConfModule = "orva_log_set_log_conf";

// In the order the settings file lists them.
constexpr LogFile kFiles[] = {
    {"syslogfile", "syslogfilesize_MAX", "/var/log/orvasys.log", 131072},
    {"manlogfile", "manlogfilesize_MAX", "/var/log/orvaman1.log", 65536},
    {"connlogfile", "connlogfilesize_MAX", "/var/log/orvaconn.log", 65536},
    {"bkplogfile", "bkplogfilesize_MAX", "/var/log/orvabackup.log", 65536},
    {"copylogfile", "copylogfilesize_MAX", "/var/log/orvacopy.log", 65536},
    {"netbkplogfile", "netbkplogfilesize_MAX", "/var/log/orvanetbkp.log", 65536},
    {"surlogfile", "surlogfilesize_MAX", "/var/log/orvasur.log", 65536},
};

std::string DefaultSettings() {
  std::string text;
  for (const LogFile &file : kFiles) {
    // Each entry yields two lines, for example syslogfile<TAB>=<TAB>"/var/log/orvasys.log" then
    // syslogfilesize_MAX<TAB>=<TAB>"131072".
    text += std::string(file.fileKey) + "\t=\t\"" + file.path + "\"\n";
    text += std::string(file.sizeKey) + "\t=\t\"" + std::to_string(file.size) + "\"\n";
  }
  return text;
}

int SetLogConf() {
  std::string path = sys::RootPath(SZF_ORVA_LOG_CONF);
  struct stat like {};
  // When the file exists, its own stat is what Commit is given for the replacement.
  if (stat(path.c_str(), &like) != 0) {
    // A new settings file is root's and readable by the web interface.
    like.st_uid = geteuid();
    like.st_gid = getegid();
    like.st_mode = S_IFREG | 0644;
  }
  sys::AtomicFile file;
  int code = file.Open(path);
  if (code == 0) {
    std::string text = DefaultSettings();
    // A short fwrite counts as a failure and the file is not committed.
    code = std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size() ? file.Commit(&like)
                                                                                   : ERR_WRITE_FAILED;
  }
  if (code != 0) {
    VRELErrSet(code, kSetLogConfModule, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace

const LogFile *FileOfClass(int logClass) {
  switch (logClass) {
    case 1:
    case 2:
    case 3:
      // Classes 1-3 map to entries 0-2.
      return &kFiles[logClass - 1];
    case 5:
    case 6:
    case 7:
    case 8:
      // Class 4 has no entry, so 5-8 map to 3-6; for example class 5 gives bkplogfile and class 8
      // gives surlogfile.
      return &kFiles[logClass - 2];
    default:
      return nullptr;
  }
}

}  // namespace orva::eventlog

extern "C" int ORVALogSetLogConf(void) {
  return orva::sys::CEntry(orva::eventlog::kSetLogConfModule, -1, [] { return orva::eventlog::SetLogConf(); });
}
