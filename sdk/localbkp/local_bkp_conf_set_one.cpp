// One local-backup task written as its section of the task file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "err/last_code.h"
#include "file/line_file.h"
#include "hash/sz_hash_ptr.h"
#include "orva/err.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "orva/localbkp.h"
#include "sys/atomic_file.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

using orva::sys::LogError;

constexpr const char *kModule = "local_bkp_conf_set_one";
// Each key goes on its own line as a tab, the key, and the value in double quotes; for example,
// dest_share usbshare1 is written as a tab followed by dest_share="usbshare1".
constexpr const char *kFormat = "\t%s=\"%s\"\n";
constexpr int kHashSpace = 1024;
constexpr mode_t kFileMode = 0644;

const char *DestTypeName(int type) {
  static const char *const kNames[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};
  // A type outside 0..4, such as 7 or -1, maps to the empty string instead of failing, so
  // dest_type is written empty.
  return type >= 0 && type < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[type] : "";
}

// A null string counts as having no line break, so unset values pass here and SetKeys writes them
// empty.
bool HasLineBreak(const char *text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

bool BadTask(const ORVALOCALBKPCONF &conf) {
  // An empty name, or one holding ']', cannot head a section. A line break in the name or in any
  // value would start a new line in the file, so the loop below refuses those too.
  if (conf.szName == nullptr || conf.szName[0] == '\0' || std::strchr(conf.szName, ']') != nullptr) return true;
  for (const char *text : {conf.szName, conf.szDestId, conf.szDestShare, conf.szBkpShares, conf.szLastBkpTime,
                           conf.szLastBkpResult}) {
    if (HasLineBreak(text)) return true;
  }
  return false;
}

// 1 when the file has a section called name, 0 when it has none or does
// not exist, -1 when it cannot be read (recorded).
int HasSection(const std::string &path, const char *name) {
  orva::file::File file = orva::file::OpenForReading(path.c_str());
  if (!file) {
    if (errno == ENOENT) return 0;
    VRELErrSet(ERR_OPEN_FAILED, kModule, __LINE__);
    return -1;
  }
  orva::file::LineReader reader(file.get());
  std::string_view line;
  // The search stops at the first matching section line. StoppedEarly then separates a read error
  // from a normal end of file.
  while (reader.Next(&line)) {
    if (VRELFileMatchSection(line.data(), static_cast<int>(line.size()), name) == 1) return 1;
  }
  if (reader.StoppedEarly()) {
    VRELErrSet(ERR_READ_FAILED, kModule, __LINE__);
    return -1;
  }
  return 0;
}

// The task file, made empty (mode kFileMode) when it does not exist yet.
bool CreateIfMissing(const std::string &path) {
  struct stat st {};
  // An existing file is left as it is, which keeps its mode.
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT) {
    VRELErrSet(ERR_STAT_FAILED, kModule, __LINE__);
    return false;
  }
  orva::sys::AtomicFile file;
  if (file.Open(path) == 0 && file.CommitNew(kFileMode) == 0) return true;
  // errno is saved before the stat below can change it.
  int error = errno;
  if (stat(path.c_str(), &st) == 0) return true;  // made by someone else meanwhile
  LogError("%s:%d Failed to open file [%s], errno=[%d/%s]", kModule, __LINE__, SZF_LOCALBKP_CONF, error,
           std::strerror(error));
  VRELErrSet(ERR_OPEN_FAILED, kModule, __LINE__);
  return false;
}

bool SetKeys(orva::hash::SzHashPtr &hash, const ORVALOCALBKPCONF &conf) {
  const char *const pairs[][2] = {
      {"dest_type", DestTypeName(conf.destType)}, {"dest_share", conf.szDestShare},
      {"bkp_shares", conf.szBkpShares},           {"last_bkp_time", conf.szLastBkpTime},
      {"last_bkp_result", conf.szLastBkpResult},  {"dest_id", conf.szDestId},
  };
  for (const auto &[key, value] : pairs) {
    // The raw pointer is released for the call and taken back after it, because the set call gets
    // the hash's address. The reset comes before the failure check, so the hash is owned again on
    // every path.
    VRELSzHash *raw = hash.release();
    int set = VRELSzHashSetValue(&raw, key, value != nullptr ? value : "");
    hash.reset(raw);
    if (set < 0) return false;
  }
  return true;
}

int SetOne(const char *oldName, const ORVALOCALBKPCONF &conf) {
  const std::string path = orva::sys::RootPath(SZF_LOCALBKP_CONF);
  orva::hash::SzHashPtr hash(VRELSzHashAlloc(kHashSpace));
  if (!hash) {
    VRELErrSet(ERR_NO_MEMORY, kModule, __LINE__);
    return -1;
  }
  bool replacing = false;
  if (oldName != nullptr && oldName[0] != '\0') {
    // Only an old name whose section exists leads to a replace. An old name that names no section
    // falls through to adding a new task under conf.szName.
    int found = HasSection(path, oldName);
    if (found < 0) return -1;
    if (found == 1) {
      VRELSzHash *raw = hash.release();
      // The old section is loaded first so its other keys, such as retention, survive. SetKeys
      // then overwrites its own six keys.
      int read = VRELFileGetSection(path.c_str(), oldName, &raw);
      hash.reset(raw);
      if (read < 0) return -1;
      replacing = true;
    }
  }
  // Two sections of one name would be one task to the backup program.
  if (!replacing || std::strcmp(oldName, conf.szName) != 0) {
    int taken = HasSection(path, conf.szName);
    if (taken < 0) return -1;
    if (taken == 1) {
      LogError("%s:%d a task [%s] exists already in [%s]", kModule, __LINE__, conf.szName, SZF_LOCALBKP_CONF);
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
  }
  if (!SetKeys(hash, conf)) return -1;
  if (!replacing) {
    if (!CreateIfMissing(path)) return -1;
    int added = ErrVRELFileAddSection(path.c_str(), conf.szName, hash.get(), kFormat);
    if (added != 1) {
      if (added == 0) VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);  // appeared meanwhile
      LogError("%s:%d ErrVRELFileAddSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]", kModule,
               __LINE__, SZF_LOCALBKP_CONF, conf.szName, orva::err::LastCode());
      return -1;
    }
    return 0;
  }
  // Passing both names lets the same write rename the section.
  if (ErrVRELFileSetSection(path.c_str(), oldName, conf.szName, hash.get(), kFormat) < 0) {
    LogError("%s:%d ErrVRELFileSetSection() failed!! szFile=[%s], old_section=[%s], new_section=[%s], errno=[0x%04X]",
             kModule, __LINE__, SZF_LOCALBKP_CONF, oldName, conf.szName, orva::err::LastCode());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int ORVALocalBkpConfSetOne(const char *szOldName, const ORVALOCALBKPCONF *conf) {
  // These checks run before SetOne, so a refused record never touches the file.
  if (conf == nullptr || BadTask(*conf)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kModule, -1, [&] { return SetOne(szOldName, *conf); });
}

}  // extern "C"
