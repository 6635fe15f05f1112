// What the user and group stores share about their flat files: loading a
// file of keyed lines, loading a domain's account list, and the status a
// replaced flat file keeps.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

#include "orva/bdb.h"

namespace orva::account {

// A line of a flat file that holds a NUL byte: the stores keep C strings,
// so the line would be kept cut short and written back so at the next dump.
// Such a file is not loaded: -1 (logged, ERR_BAD_DATA), else 0.
[[nodiscard]] int RefuseNulByte(std::string_view line, const char *module, const char *path);

struct KeyedLoad {
  const char *module;
  const char *formatErrorFormat;  // "%s:%d %s format error, user name = %s"
  const char *readErrorFormat;    // "%s:%d ... errno=%d/%m"
};

// Puts each line of the flat file path (an appliance path) that does not
// begin with "#", its newline cut, into table under the upper-cased text
// before its first separator; a line without one is logged and skipped. 0,
// or -1 (ERR_OPEN_FAILED, ERR_READ_FAILED, ERR_BAD_DATA for a line with a
// NUL byte, or the store's code).
[[nodiscard]] int LoadKeyedLines(ORVABDb *table, const char *path, char separator, const KeyedLoad &load);

// A line of /etc/passwd or /etc/group: "name:password:id:...".
struct IdLine {
  std::string name;
  std::string key;   // the name's key
  int id = 0;
  size_t idEnd = 0;  // where the ":" after the id stands
};

struct IdLineLoad {
  const char *module;
  const char *file;     // "/etc/passwd"
  const char *idName;   // "uid"
  const char *entries;  // "users"
};

// Reads the name and id of a line being loaded into names: 1, 0 when the
// line has no id field (logged, skipped), or -1 (logged, recorded): an id
// that is no number from 0 to 999999 (ERR_BAD_DATA), a name that cannot be
// keyed, or one loaded before but for letter case (ERR_BAD_DATA: one key
// for both would lose one of them at the next dump).
[[nodiscard]] int ReadIdLine(std::string_view text, ORVABDb *names, const IdLineLoad &load, IdLine *line);

struct DomainLoad {
  const char *module;
  const char *path;          // the domain's account list
  const char *valueFormat;   // "%s:x:-1:-1:::" with the name
  const char *emptyFormat;   // "%s:%d domain user build nothing"
};

// Puts each account of the list (the text before a line's last ":") into
// table as valueFormat makes it, and records the domain's refresh time. A
// name that is not "DOMAIN\account" would take a local account's key: it is
// logged and skipped. 0, or -1.
[[nodiscard]] int LoadDomainNames(ORVABDb *table, const DomainLoad &load);

// Whether the appliance is a domain member, so that its accounts are
// mirrored: the probe's answer, or the join test when the probe fails.
bool DomainAccountsWanted();

struct FileStamp {
  const char *path;          // a flat file (an appliance path)
  const struct stat *known;  // its status when known, else null
  ORVABDb *tables[2];        // the tables it is recorded on, null for none
};

// Records which file each flat file is (bdb/source_stamp.h) on its tables,
// from the status given or the file's own. 0, or -1 (logged; statCode
// recorded when a file's status cannot be read).
[[nodiscard]] int StampTables(std::span<const FileStamp> stamps, int statCode, const char *module);

// Records a failed domain build in the system event log
// ("/usr/orva/bin/orvalogset1 sys err 0x1180050A"); its result is not
// examined.
void ReportBuildEvent();

// The status a new copy of real takes: the old file's, or root's with mode
// when there is no old file.
struct stat StatusToKeep(const std::string &real, mode_t mode);

// The code of a failed flush: ERR_NO_SPACE on a full device, else
// ERR_WRITE_FAILED.
int FlushCode(int error);

}  // namespace orva::account
