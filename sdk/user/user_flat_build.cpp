// Building the user store from the flat files, and stamping its tables with
// the flat files' modification times.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "file/line_file.h"
#include "orva/err.h"
#include "orva/user.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_files.h"
#include "user/account_table.h"

namespace {

// One module name for each exported function below, given to Entry and put before that function's
// log lines and error records.
constexpr const char *kBuildModule = "user_db_build";
constexpr const char *kPasswdModule = "user_db_passwd_build";
constexpr const char *kLineModule = "user_db_get_line_build";
constexpr const char *kDomainModule = "user_db_domain_build";
constexpr const char *kStampModule = "user_db_conf_sync_time_set";

using namespace orva::account;
using orva::sys::LogError;

// One line of /etc/passwd into ".name" and ".uid": 0 loaded or skipped, -1.
int LoadPasswdLine(ORVABDb *names, ORVABDb *uids, std::string_view text) {
  // No one logs in as "": the dump writes no such account, so a store of
  // only such lines must not count as one with accounts.
  if (!text.empty() && text.front() == ':') {
    // Returning 0 lets the rest of the file load; the line never reaches the store, so a dump does
    // not write it back.
    LogError("%s:%d a line of %s has no user name, skipped", kPasswdModule, __LINE__, SZF_PASSWD);
    return 0;
  }
  IdLine line;
  // Splits out the name and uid; a result of 0 or less ends this line here: 0 goes on to the next
  // line, below 0 fails the file.
  int read = ReadIdLine(text, names, {kPasswdModule, SZF_PASSWD, "uid", "users"}, &line);
  if (read <= 0) return read;
  // Only logged: the line is stored as it is, so a short line such as "ann:x:1030:100" still loads
  // under ANN and the dump writes it back unchanged.
  if (Fields(text, ':').size() != 7) {
    LogError("%s:%d [%s] of %s has not 7 fields; kept as it is", kPasswdModule, __LINE__, line.name.c_str(),
             SZF_PASSWD);
  }
  // Logged and still loaded; ReportUnmatchedLines does not look for a shadow line for such a name.
  if (HasBackslash(line.name)) {
    LogError("%s:%d [%s] of %s holds a backslash and reads as a domain account", kPasswdModule, __LINE__,
             line.name.c_str(), SZF_PASSWD);
  }
  // The whole line goes into names under the name key, and that key into uids under the id; the
  // dump walks uids to find users, so a line missing from uids would never be written back.
  if (Write(names, line.key, std::string(text)) != 0 || WriteId(uids, line.id, line.key) != 0) {
    LogError("%s:%d ORVABDbSet() failed! orvaerr=0x%04X", kPasswdModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

// Reads /etc/passwd under the root path line by line; any failure stops the load at once with -1,
// and the only per-line recovery is the skips inside LoadPasswdLine.
int PasswdBuild(ORVABDb *names, ORVABDb *uids) {
  orva::file::File in = orva::file::OpenForReading(orva::sys::RootPath(SZF_PASSWD).c_str());
  if (!in) {
    LogError("%s:%d fopen(%s) failed. errno=%s", kPasswdModule, __LINE__, SZF_PASSWD, std::strerror(errno));
    VRELErrSet(ERR_OPEN_FAILED, kPasswdModule, __LINE__);
    return -1;
  }
  orva::file::LineReader reader(in.get());
  std::string_view line;
  while (reader.Next(&line)) {
    // Comment lines are not stored, so a dump does not write them back.
    if (!line.empty() && line[0] == '#') continue;
    // Checked on the raw line before its newline is cut off; one such line fails the whole file,
    // because a stored line would end at the NUL.
    if (RefuseNulByte(line, kPasswdModule, SZF_PASSWD) != 0) return -1;
    if (LoadPasswdLine(names, uids, orva::file::WithoutNewline(line)) != 0) return -1;
  }
  // Next returns false both at end of file and on a read error; this tells the two apart, so a
  // partly read file fails the build.
  if (reader.StoppedEarly()) {
    LogError("%s:%d feof failed. errno=%d/%m", kPasswdModule, __LINE__, errno);
    VRELErrSet(ERR_READ_FAILED, kPasswdModule, __LINE__);
    return -1;
  }
  return 0;
}

// Loads one keyed file (shadow or smbpasswd split at ':', mail at '=') into table; the strings are
// the log formats for a malformed line and for a read that stops before end of file.
int GetLineBuild(ORVABDb *table, const char *path, char separator) {
  KeyedLoad load{kLineModule, "%s:%d %s format error, user name = %s",
                 "%s:%d Fail to read the end of the file. errno=%d/%m"};
  return LoadKeyedLines(table, path, separator, load);
}

int DomainBuild(ORVABDb *names) {
  // Without domain membership nothing is loaded and the build goes on.
  if (!DomainAccountsWanted()) return 0;
  // Each domain name gets a line from this format: DOM\alice becomes "DOM\alice:x:-1:-1:::".
  DomainLoad load{kDomainModule, SZF_DOMAIN_USER, "%s:x:-1:-1:::", "%s:%d domain user build nothing"};
  return LoadDomainNames(names, load);
}

// Tells, in the log, of lines that the next dump leaves out or writes alone:
// the dump follows the accounts of /etc/passwd.
int ReportUnmatchedLines(ORVAUSERDB *db) {
  struct Pair {
    ORVABDb *table;
    const char *file;
  } others[] = {{db->pPWDShadow, SZF_SHADOW}, {db->pPWDSMB, SZF_SMBPASSWD}, {db->pPWDMail, SZF_MAIL}};
  std::string key, value, unused;
  // First, each key of shadow, smbpasswd and mail with no entry in names is logged, since the dump
  // walks only passwd users and drops it. A lookup that fails for any reason but not-found ends
  // the report with -1.
  for (const Pair &other : others) {
    Walk walk(other.table, BDB_CURSOR_FIRST);
    while (walk.Next(&key, &value)) {
      if (Read(db->pPWDName, key, &unused) == 0) continue;
      if (VRELErrGet() != ERR_NOT_FOUND) return -1;
      LogError("%s:%d [%s] of %s has no line in %s; the next dump leaves it out", kBuildModule, __LINE__,
               key.c_str(), other.file, SZF_PASSWD);
    }
    // Ended is false when the cursor stopped on an error rather than after the last record.
    if (!Walk::Ended()) return -1;
  }
  // Then each passwd name without a shadow line is logged; names holding a backslash are not
  // checked.
  Walk names(db->pPWDName, BDB_CURSOR_FIRST);
  while (names.Next(&key, &value)) {
    if (HasBackslash(key) || Read(db->pPWDShadow, key, &unused) == 0) continue;
    if (VRELErrGet() != ERR_NOT_FOUND) return -1;
    LogError("%s:%d user [%s] of %s has no line in %s", kBuildModule, __LINE__, key.c_str(), SZF_PASSWD, SZF_SHADOW);
  }
  return Walk::Ended() ? 0 : -1;
}

int Build(ORVAUSERDB *db) {
  // Passwd goes first, since ReportUnmatchedLines later checks the other tables against it; a
  // failure here fails the whole build.
  if (UserDBPasswdBuild(db->pPWDName, db->pPWDUID) != 0) {
    LogError("%s:%d UserDBPasswdBuild() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
    return -1;
  }
  // A failed domain build is logged and reported as an event but does not fail the build; the
  // local accounts are still loaded.
  if (UserDBDomainBuild(db->pPWDName) != 0) {
    LogError("%s:%d UserDBDomainBuild() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
    ReportBuildEvent();
  }
  struct Load {
    ORVABDb *table;
    const char *path;
    char separator;
  } loads[] = {{db->pPWDShadow, SZF_SHADOW, ':'}, {db->pPWDMail, SZF_MAIL, '='}, {db->pPWDSMB, SZF_SMBPASSWD, ':'}};
  for (const Load &load : loads) {
    // Any of the three keyed files failing fails the build.
    if (UserDBGetLineBuild(load.table, load.path, load.separator) != 0) {
      LogError("%s:%d UserDBGetLineBuild() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
      return -1;
    }
  }
  if (ReportUnmatchedLines(db) != 0) return -1;
  // Stamped last, so a build that fails earlier leaves its tables without a time and the next open
  // builds them again.
  if (UserDbConfSyncTimeSet(db) != 0) {
    LogError("%s:%d UserDbConfSyncTimeSet() failed! orvaerr=0x%04X", kBuildModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

int Stamp(ORVAUSERDB *db) {
  // Each flat file's modification time goes onto the tables built from it; passwd stamps both
  // names and uids.
  const FileStamp stamps[] = {{SZF_PASSWD, nullptr, {db->pPWDName, db->pPWDUID}},
                              {SZF_SHADOW, nullptr, {db->pPWDShadow, nullptr}},
                              {SZF_MAIL, nullptr, {db->pPWDMail, nullptr}},
                              {SZF_SMBPASSWD, nullptr, {db->pPWDSMB, nullptr}}};
  return StampTables(stamps, ERR_STAT_FAILED, kStampModule);
}

}  // namespace

extern "C" {

// The C entry points hand Entry their module name, a null-argument test and -1 along with the work
// to run.
int UserDBBuild(ORVAUSERDB *db) { return Entry(kBuildModule, db == nullptr, -1, [&] { return Build(db); }); }

int UserDBPasswdBuild(ORVABDb *name, ORVABDb *uid) {
  return Entry(kPasswdModule, name == nullptr || uid == nullptr, -1, [&] { return PasswdBuild(name, uid); });
}

int UserDBGetLineBuild(ORVABDb *table, const char *path, char separator) {
  return Entry(kLineModule, table == nullptr || path == nullptr, -1,
               [&] { return GetLineBuild(table, path, separator); });
}

int UserDBDomainBuild(ORVABDb *name) {
  return Entry(kDomainModule, name == nullptr, -1, [&] { return DomainBuild(name); });
}

int UserDbConfSyncTimeSet(ORVAUSERDB *db) { return Entry(kStampModule, db == nullptr, -1, [&] { return Stamp(db); }); }

}  // extern "C"
