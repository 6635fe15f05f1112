// Writing one event to its class's log, with the file and size the settings
// give it, and keeping a class's file within a new size.
#include <errno.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <climits>
#include <map>
#include <string>
#include <string_view>

#include "log/event_record.h"
#include "log/log_conf.h"
#include "log/log_file.h"
#include "orva/err.h"
#include "orva/event_log.h"
#include "orva/file.h"
#include "sys/c_entry.h"
#include "sys/file_stamp.h"
#include "sys/log.h"
#include "sys/root.h"

namespace orva::eventlog {

namespace {

constexpr const char *kWriteModule = "orva_log_write";
constexpr const char *kChangeSizeModule = "orva_log_change_size";
// The buffers the settings are read into: a size of ten digits, a path of
// 31 bytes.
constexpr int kSizeBuffer = 11;
constexpr int kPathBuffer = 32;

// A size setting: a whole number from ORVA_LOG_MIN_SIZE up, else 0.
int64_t SizeOf(std::string_view text) {
  int64_t size = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size < ORVA_LOG_MIN_SIZE || size > INT_MAX) return 0;
  return size;
}

int ChangeSize(int64_t maxSize, int logClass) {
  const LogFile *file = FileOfClass(logClass);
  if (file == nullptr || maxSize < ORVA_LOG_MIN_SIZE) {
    VRELErrSet(ERR_BAD_PARAMETERS, kChangeSizeModule, __LINE__);
    return -1;
  }
  std::string path = sys::RootPath(file->path);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    sys::LogError("ORVALogChangeSize : logfile %s not existed", path.c_str());
    return 0;
  }
  return st.st_size > maxSize ? ShrinkTo(path, maxSize) : 0;
}

// The maximum size of the class whose settings are file's: the setting when
// it is one, else the default. A size read is also enforced on the class's
// file.
int64_t MaxSize(const std::string &settings, const LogFile &file, int logClass) {
  char text[kSizeBuffer] = {};
  int found = VRELFileGetKeyValue(settings.c_str(), file.sizeKey, text, sizeof text, 0);
  if (found == 0) return file.size;
  int64_t size = found > 0 ? SizeOf(text) : 0;
  if (size == 0) {
    sys::LogError("%s:%d %s of %s is not a size of %d bytes or more: %lld is used", kWriteModule, __LINE__,
                  file.sizeKey, SZF_ORVA_LOG_CONF, ORVA_LOG_MIN_SIZE, static_cast<long long>(file.size));
    size = file.size;
  }
  (void)ChangeSize(size, logClass);
  return size;
}

// The real path of the class's log: the setting when it is an absolute path,
// else the default.
std::string LogPath(const std::string &settings, const LogFile &file) {
  char path[kPathBuffer] = {};
  int found = VRELFileGetKeyValue(settings.c_str(), file.fileKey, path, sizeof path, 0);
  if (found > 1 && path[0] == '/') return sys::RootPath(path);
  if (found != 0) {
    sys::LogError("%s:%d %s of %s is not a path of at most %d bytes: %s is used", kWriteModule, __LINE__,
                  file.fileKey, SZF_ORVA_LOG_CONF, kPathBuffer - 1, file.path);
  }
  return sys::RootPath(file.path);
}

// What the settings give one class, as read under one stamp of the settings
// file: reading them takes two passes over it, so a process keeps them
// while the file stays the same.
struct ClassSettings {
  int64_t max;
  std::string path;
};
struct KnownSettings {
  std::string file;  // its real path (the system root may change)
  sys::FileStamp stamp;
  std::map<int, ClassSettings> classes;
};
KnownSettings gSettings;  // process-wide, like the last-error record

ClassSettings SettingsOf(const std::string &settings, const struct stat &st, const LogFile &file, int sizeClass) {
  const sys::FileStamp stamp = sys::FileStamp::Of(st);
  if (gSettings.file != settings || gSettings.stamp != stamp) gSettings = KnownSettings{settings, stamp, {}};
  auto known = gSettings.classes.find(sizeClass);
  if (known != gSettings.classes.end()) return known->second;
  ClassSettings read{MaxSize(settings, file, sizeClass), LogPath(settings, file)};
  if (sys::FileStamp::Settled(st)) gSettings.classes.emplace(sizeClass, read);
  return read;
}

int Write(int logClass, int level, unsigned int eventId, std::array<const char *, 4> arguments) {
  if (logClass < 1 || logClass > 8) {
    sys::LogError("logclass error!");
    VRELErrSet(ERR_BAD_PARAMETERS, kWriteModule, __LINE__);
    return -1;
  }
  const int sizeClass = WrittenClass(logClass);
  const LogFile *file = FileOfClass(sizeClass);
  if (file == nullptr || !IsLevel(level)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kWriteModule, __LINE__);
    return -1;
  }
  std::string settings = sys::RootPath(SZF_ORVA_LOG_CONF);
  int64_t max = file->size;
  std::string path;
  struct stat st {};
  if (stat(settings.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      if (ORVALogSetLogConf() != 0) return -1;
      (void)ChangeSize(max, sizeClass);
    } else {
      if (sizeClass != 1) sys::LogInfo("ORVA : log file %s opened", SZF_ORVA_LOG_CONF);
      max = MaxSize(settings, *file, sizeClass);
    }
    path = LogPath(settings, *file);
  } else {
    if (sizeClass != 1) sys::LogInfo("ORVA : log file %s opened", SZF_ORVA_LOG_CONF);
    ClassSettings known = SettingsOf(settings, st, *file, sizeClass);
    max = known.max;
    path = std::move(known.path);
  }
  SetCurrentMaxSize(max);
  for (const char *&argument : arguments) {
    if (argument == nullptr) {
      argument = "";
    } else if (*argument == '\0') {
      argument = " ";
    }
  }
  return AppendRecord(path, max, BuildEvent(static_cast<uint16_t>(level), eventId, arguments));
}

}  // namespace

}  // namespace orva::eventlog

extern "C" int ORVALogWrite(int logClass, int level, unsigned int eventId, const char *arg1, const char *arg2,
                            const char *arg3, const char *arg4) {
  using namespace orva::eventlog;
  return orva::sys::CEntry(kWriteModule, -1, [&] { return Write(logClass, level, eventId, {arg1, arg2, arg3, arg4}); });
}

extern "C" int ORVALogChangeSize(int maxSize, int logClass) {
  using namespace orva::eventlog;
  return orva::sys::CEntry(kChangeSizeModule, -1, [&] { return ChangeSize(maxSize, logClass); });
}
