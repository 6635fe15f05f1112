/*
 * Loads the flat account files into BDb tables for the user and group stores, and holds small
 * helpers both stores share. LoadKeyedLines and LoadDomainNames read a file through
 * file::LineReader, upper-case each name with UpperKey to form the table key, and store the line
 * with Write. ReadIdLine parses one passwd- or group-style line and refuses a name whose key is
 * already in names. StampTables records each flat file's status on its tables. Failures are logged
 * under the caller's module; UpperKey and Write failures return -1 without recording a code here.
 */
#include "user/account_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bdb/source_stamp.h"
#include "err/last_code.h"
#include "file/line_file.h"
#include "orva/domain.h"
#include "orva/err.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "user/account_table.h"

namespace orva::account {

namespace {

using sys::LogError;

// "DOMAIN\account": one backslash with text on both sides.
bool IsDomainAccountName(std::string_view name) {
  size_t slash = name.find('\\');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < name.size() &&
         name.find('\\', slash + 1) == std::string_view::npos;
}

std::string Formatted(const char *format, const std::string &name) {
  int length = std::snprintf(nullptr, 0, format, name.c_str());
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, name.c_str());
  text.pop_back();
  return text;
}

}  // namespace

int RefuseNulByte(std::string_view line, const char *module, const char *path) {
  // The line is a string_view, so an embedded NUL is still visible to find; once copied into a C
  // string, the line would end there.
  if (line.find('\0') == std::string_view::npos) return 0;
  LogError("%s:%d a line of %s holds a NUL byte; the file is not loaded", module, __LINE__, path);
  VRELErrSet(ERR_BAD_DATA, module, __LINE__);
  return -1;
}

int LoadKeyedLines(ORVABDb *table, const char *path, char separator, const KeyedLoad &load) {
  file::File in = file::OpenForReading(sys::RootPath(path).c_str());
  if (!in) {
    LogError("%s:%d fopen(%s) failed. errno=%s", load.module, __LINE__, path, std::strerror(errno));
    VRELErrSet(ERR_OPEN_FAILED, load.module, __LINE__);
    return -1;
  }
  file::LineReader reader(in.get());
  std::string_view line;
  std::string key;
  while (reader.Next(&line)) {
    // Comment lines are skipped before the NUL check, so a NUL inside a "#" line does not refuse
    // the file.
    if (!line.empty() && line[0] == '#') continue;
    if (RefuseNulByte(line, load.module, path) != 0) return -1;
    // The stored value is the whole line without its newline, key text included, not only the part
    // after the separator.
    std::string text(file::WithoutNewline(line));
    size_t end = text.find(separator);
    // A line without the separator, an empty line included, is logged with formatErrorFormat and
    // skipped; loading goes on.
    if (end == std::string::npos) {
      LogError(load.formatErrorFormat, load.module, __LINE__, path, text.c_str());
      continue;
    }
    std::string name = text.substr(0, end);
    // key is reused from line to line; UpperKey overwrites it each time.
    if (UpperKey(name.c_str(), &key) != 0) {
      LogError("%s:%d VRELUnicodeUTF8StrUpper failed [%s]", load.module, __LINE__, name.c_str());
      return -1;
    }
    if (Write(table, key, text) != 0) {
      LogError("%s:%d ORVABDbSet() failed! orvaerr=0x%04X", load.module, __LINE__, orva::err::LastCode());
      return -1;
    }
  }
  // Next returns false both at the end of the file and on a read error. StoppedEarly tells them
  // apart, so a partly read file is not taken for a complete load.
  if (reader.StoppedEarly()) {
    LogError(load.readErrorFormat, load.module, __LINE__, errno);
    VRELErrSet(ERR_READ_FAILED, load.module, __LINE__);
    return -1;
  }
  return 0;
}

int ReadIdLine(std::string_view text, ORVABDb *names, const IdLineLoad &load, IdLine *line) {
  size_t nameEnd = text.find(':');
  // Each find starts after the previous colon, so a missing colon carries npos through to idEnd.
  // "root:x:0:0" gives 4, 6 and 8, and idField "0". "root:x" gives idEnd npos and is skipped with
  // 0. name is filled in both cases.
  size_t passwordEnd = nameEnd == std::string_view::npos ? nameEnd : text.find(':', nameEnd + 1);
  line->idEnd = passwordEnd == std::string_view::npos ? passwordEnd : text.find(':', passwordEnd + 1);
  line->name = std::string(text.substr(0, nameEnd));
  if (line->idEnd == std::string_view::npos) {
    LogError("%s:%d [%s] of %s has no %s field, skipped", load.module, __LINE__, line->name.c_str(), load.file,
             load.idName);
    return 0;
  }
  // The id is the text between the second and third colons.
  std::string_view idField = text.substr(passwordEnd + 1, line->idEnd - passwordEnd - 1);
  std::optional<int> id = LeadingNumber(idField);
  // Unlike a missing field, which is skipped, an id that does not parse, is negative or fails
  // IdFitsKey fails the whole load.
  if (!id || *id < 0 || !IdFitsKey(*id)) {
    LogError("%s:%d %s [%.*s] of [%s] is not a number from 0 to 999999", load.module, __LINE__, load.idName,
             static_cast<int>(idField.size()), idField.data(), line->name.c_str());
    VRELErrSet(ERR_BAD_DATA, load.module, __LINE__);
    return -1;
  }
  line->id = *id;
  if (UpperKey(line->name.c_str(), &line->key) != 0) {
    LogError("%s:%d VRELUnicodeUTF8StrUpper failed [%s]", load.module, __LINE__, line->name.c_str());
    return -1;
  }
  std::string earlier;
  // Read returning 0 means the key is already in names, so this name differs from an earlier one
  // only in letter case. The earlier name is its stored line up to the first ":".
  if (Read(names, line->key, &earlier) == 0) {
    LogError("%s:%d %s [%s] and [%s] of %s have one name but for letter case", load.module, __LINE__, load.entries,
             earlier.substr(0, earlier.find(':')).c_str(), line->name.c_str(), load.file);
    VRELErrSet(ERR_BAD_DATA, load.module, __LINE__);
    return -1;
  }
  // ReadIdLine never writes to names; on 1 the caller stores the line.
  return 1;
}

int LoadDomainNames(ORVABDb *table, const DomainLoad &load) {
  file::File in = file::OpenForReading(sys::RootPath(load.path).c_str());
  if (!in) {
    LogError("%s:%d fopen(%s) failed. errno=%s", load.module, __LINE__, load.path, std::strerror(errno));
    VRELErrSet(ERR_OPEN_FAILED, load.module, __LINE__);
    return -1;
  }
  file::LineReader reader(in.get());
  std::string_view line;
  std::string key;
  int loaded = 0;
  while (reader.Next(&line)) {
    // The last colon is used, so a name that holds ":" stays whole. A line without any colon is
    // skipped silently. This loader has no "#" or NUL check.
    size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    if (!IsDomainAccountName(name)) {
      LogError("%s:%d [%s] of %s is not DOMAIN\\name, skipped", load.module, __LINE__, name.c_str(), load.path);
      continue;
    }
    if (UpperKey(name.c_str(), &key) != 0) {
      LogError("%s:%d VRELUnicodeUTF8StrUpper failed [%s]", load.module, __LINE__, name.c_str());
      return -1;
    }
    // The value is built from the name as written, not from the key, so its letter case is kept.
    if (Write(table, key, Formatted(load.valueFormat, name)) != 0) {
      LogError("%s:%d ORVABDbSet() failed! orvaerr=0x%04X", load.module, __LINE__, orva::err::LastCode());
      return -1;
    }
    ++loaded;
  }
  if (reader.StoppedEarly()) {
    LogError("%s:%d feof failed. errno=%d/%m", load.module, __LINE__, errno);
    VRELErrSet(ERR_READ_FAILED, load.module, __LINE__);
    return -1;
  }
  // An empty list is only logged. The refresh time is still recorded, and that call's result is
  // returned.
  if (loaded == 0) LogError(load.emptyFormat, load.module, __LINE__);
  return ORVABDbDomainExpireTimeSet(table);
}

int StampTables(std::span<const FileStamp> stamps, int statCode, const char *module) {
  for (const FileStamp &stamp : stamps) {
    struct stat st {};
    // A known status is used in place of stat, so a caller that has just written a file can pass
    // its status directly.
    if (stamp.known != nullptr) {
      st = *stamp.known;
    } else if (stat(sys::RootPath(stamp.path).c_str(), &st) != 0) {
      LogError("%s:%d stat [%s] failed!! errno=%d/%m", module, __LINE__, stamp.path, errno);
      VRELErrSet(statCode, module, __LINE__);
      return -1;
    }
    for (ORVABDb *table : stamp.tables) {
      // Null table slots are skipped. The loop stops at the first failure, and tables stamped
      // before it stay stamped.
      if (table != nullptr && bdb::StampSource(table, st) != 0) {
        LogError("%s:%d ORVABDbConfSyncTimeSet() failed!! orvaerr=0x%04X", module, __LINE__,
                 orva::err::LastCode());
        return -1;
      }
    }
  }
  return 0;
}

bool DomainAccountsWanted() {
  char name[1024];
  int member = 0;
  // When the probe succeeds, only member == 1 counts. When it fails, a join test returning 0 means
  // the accounts are wanted.
  if (ORVADomainInfoGet(name, sizeof name, &member) == 0) return member == 1;
  return ORVADomainTestJoin(IsSecurityADS()) == 0;
}

void ReportBuildEvent() {
  sys::Command event("/usr/orva/bin/orvalogset1");
  event.Arg("sys").Arg("err").Arg("0x1180050A");
  (void)sys::RunShell(event);
}

// Any stat failure, not only a missing file, falls back to the process's effective uid and gid
// with the given mode.
struct stat StatusToKeep(const std::string &real, mode_t mode) {
  struct stat st {};
  if (stat(real.c_str(), &st) == 0) return st;
  st.st_uid = geteuid();
  st.st_gid = getegid();
  st.st_mode = mode;
  return st;
}

int FlushCode(int error) { return error == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED; }

}  // namespace orva::account
