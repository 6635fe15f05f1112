/*
 * Manages the BDb tables that make up one account store as a StoreSpec describes them. It opens
 * them, creating any that are absent, checks their health and freshness, marks them replaced, and
 * builds a new set in a private folder before renaming it into place. Paths are appliance paths
 * mapped through sys::RootPath before each system call. CheckTables chooses between reopen, for
 * handles whose files were replaced, and rebuild, for tables that are missing, short, unmarked or
 * behind their flat file. A build writes under a BuildFolder's base, RenameTables moves the tables
 * over spec.base, and MarkReplaced sets mark 1, which CheckTable treats as a request to reopen.
 */
#include "user/account_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bdb/source_stamp.h"
#include "bdb/store.h"
#include "sys/root.h"
#include "sys/safe_open.h"

namespace orva::account {

namespace {

// A table shorter than this has never been completely written.
constexpr off_t kSmallestTable = 8192;

using sys::LogError;

std::string TablePath(const char *base, const TableSpec &table) { return std::string(base) + table.suffix; }

// "/tmp" and ".db.user" of "/tmp/.db.user".
std::string Folder(const std::string &base) { return base.substr(0, base.rfind('/')); }
// Neither Folder nor Leaf guards against a missing "/": both then return the whole string.
// "/tmp/.db.user" gives "/tmp", ".db.user" and the prefix ".db.user.rebuild.".
std::string Leaf(const std::string &base) { return base.substr(base.rfind('/') + 1); }
std::string BuildPrefix(const std::string &base) { return Leaf(base) + ".rebuild."; }

// Used only for a flat file's stat, so ENOENT means the rebuild has no source.
int StatCode(int error) {
  switch (error) {
    case EACCES: return ERR_ACCESS_DENIED;
    case ENOMEM: return ERR_NO_MEMORY;
    case ENOENT: return ERR_REBUILD_SOURCE_MISSING;
    default: return ERR_STAT_FAILED;
  }
}

// The presence, size and deprecated-mark test of one table.
int CheckTable(const StoreSpec &spec, const TableSpec &table, ORVABDb *db, bool *reopen, bool *rebuild) {
  std::string path = TablePath(spec.base, table);
  struct stat st {};
  // A table that cannot be stat-ed, for any reason, asks for both reopen and rebuild rather than
  // failing.
  if (stat(sys::RootPath(path).c_str(), &st) != 0) {
    LogError("%s:%d stat(%s) failed, so rebuild db. (errno=%s)", spec.checkModule, __LINE__, path.c_str(),
             std::strerror(errno));
    *reopen = *rebuild = true;
    return 0;
  }
  if (st.st_size < kSmallestTable) {
    LogError("%s:%d st_size(%s)=%llu, so rebuild db.", spec.checkModule, __LINE__, path.c_str(),
             static_cast<unsigned long long>(st.st_size));
    *reopen = *rebuild = true;
    return 0;
  }
  // Replaced by another process's rebuild: its mark may sit in a page this
  // handle read before, so the file itself tells.
  if (!bdb::HoldsFile(*db, st)) {
    *reopen = true;
    return 0;
  }
  // Mark 1 means reopen; 0 means the table is current; -1 with ERR_NOT_FOUND means no mark, so
  // rebuild; -1 with any other code is an error.
  int mark = ORVABDbDeprecatedGet(db);
  if (mark == 1) *reopen = true;
  if (mark != -1) return 0;
  if (VRELErrGet() != ERR_NOT_FOUND) return -1;
  LogError("%s:%d %s has no deprecated mark, so rebuild db.", spec.checkModule, __LINE__, path.c_str());
  *rebuild = true;
  return 0;
}

// Whether the table still mirrors its flat file.
int CompareWithFlatFile(const StoreSpec &spec, const TableSpec &table, ORVABDb *db, bool *rebuild) {
  struct stat st {};
  if (stat(sys::RootPath(table.flatFile).c_str(), &st) != 0) {
    int error = errno;
    LogError("%s:%d stat [%s] failed!! errno=%d/%m", spec.checkModule, __LINE__, table.flatFile, error);
    VRELErrSet(StatCode(error), spec.checkModule, __LINE__);
    return -1;
  }
  // Not the whole-second sync time: a writer within the same second as the
  // last build would go unseen.
  int differs = bdb::SourceChanged(db, st);
  if (differs == 1) *rebuild = true;
  if (differs != -1) return 0;
  if (VRELErrGet() != ERR_NOT_FOUND) return -1;
  // Only a build that never finished leaves a table without its time.
  LogError("%s:%d %s%s has no synchronisation time, so rebuild db.", spec.checkModule, __LINE__, spec.base,
           table.suffix);
  *rebuild = true;
  return 0;
}

}  // namespace

int OpenTables(const StoreSpec &spec, const char *base, Slots slots) {
  int created = 0;
  for (size_t i = 0; i < spec.tables.size(); ++i) {
    const TableSpec &table = spec.tables[i];
    std::string path = TablePath(base, table);
    std::string real = sys::RootPath(path);
    auto open = [&] {
      // The table is opened without O_CREAT first, so only a missing table is created. A new table
      // gets mark 0, so it reads as current rather than as replaced or unmarked, and each one adds
      // to the count returned.
      ORVABDb *db = ORVABDbOpen(real.c_str(), O_RDWR, table.duplicates);
      if (db != nullptr) return db;
      db = ORVABDbOpen(real.c_str(), O_RDWR | O_CREAT, table.duplicates);
      if (db != nullptr && ORVABDbDeprecatedSet(db, 0) != 0) {
        (void)ORVABDbClose(db);
        db = nullptr;
      }
      if (db != nullptr) ++created;
      return db;
    };
    ORVABDb *db = open();
    // What another user left at a store's name in the shared folder must
    // not stop every account operation: a store is rebuilt from its flat
    // files, so the entry is moved aside and the store made anew.
    if (db == nullptr && geteuid() == 0 && sys::MoveAsideUnlessOwn(spec.openModule, real, real + ".refused.")) {
      db = open();
    }
    if (db == nullptr) {
      LogError("%s:%d ORVABDbOpen [%s] failed. orvaerr=0x%04X", spec.openModule, __LINE__, path.c_str(),
               orva::err::LastCode());
      // On failure every slot is closed and nulled, including tables opened earlier in this call,
      // so slots not yet reached must be null or hold open handles.
      CloseTables(slots);
      return -1;
    }
    *slots[i] = db;
  }
  return created;
}

void CloseTables(Slots slots) {
  for (ORVABDb **slot : slots) {
    if (*slot != nullptr) (void)ORVABDbClose(*slot);
    *slot = nullptr;
  }
}

int CheckTables(const StoreSpec &spec, Slots slots, bool *reopen, bool *rebuild) {
  // The loops only set flags and never clear them, so the caller must start them false. All cheap
  // file checks run before any flat-file comparison, and both loops stop once either flag is set.
  for (size_t i = 0; i < spec.tables.size() && !*reopen && !*rebuild; ++i) {
    if (CheckTable(spec, spec.tables[i], *slots[i], reopen, rebuild) != 0) return -1;
  }
  for (size_t i = 0; i < spec.tables.size() && !*reopen && !*rebuild; ++i) {
    if (spec.tables[i].flatFile == nullptr) continue;
    if (CompareWithFlatFile(spec, spec.tables[i], *slots[i], rebuild) != 0) return -1;
  }
  return 0;
}

int MarkReplaced(Slots slots) {
  for (ORVABDb **slot : slots) {
    // The loop stops at the first failure; tables before it keep mark 1.
    if (ORVABDbDeprecatedSet(*slot, 1) != 0) return -1;
  }
  return 0;
}

int RemoveTables(const StoreSpec &spec, const char *base, const char *why) {
  for (const TableSpec &table : spec.tables) {
    std::string path = TablePath(base, table);
    // A table that is already gone (ENOENT) is not an error, so an incomplete set can still be
    // removed.
    if (unlink(sys::RootPath(path).c_str()) == 0) {
      LogError("%s:%d removed %s, %s", spec.rebuildModule, __LINE__, path.c_str(), why);
    } else if (errno != ENOENT) {
      LogError("%s:%d unlink(%s) failed, errno=%d/%m", spec.rebuildModule, __LINE__, path.c_str(), errno);
      VRELErrSet(ERR_REMOVE_FAILED, spec.rebuildModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

int RenameTables(const StoreSpec &spec, const std::string &base) {
  // Only the tables listed in renameOrder are moved, in that order. The loop stops at the first
  // failure, and tables already renamed stay in place.
  for (size_t index : spec.renameOrder) {
    const TableSpec &table = spec.tables[index];
    std::string from = TablePath(base.c_str(), table);
    std::string to = TablePath(spec.base, table);
    int result = rename(sys::RootPath(from).c_str(), sys::RootPath(to).c_str());
    if (result == 0) continue;
    int error = errno;
    if (spec.logRenameFailure) {
      LogError("%s:%d rename(%s, %s) = (%d)/%m", spec.rebuildModule, __LINE__, from.c_str(), to.c_str(), result);
    }
    VRELErrSet(error == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED, spec.rebuildModule, __LINE__);
    return -1;
  }
  return 0;
}

bool StoreExists(const StoreSpec &spec) {
  // Only the first table is checked.
  return access(sys::RootPath(TablePath(spec.base, spec.tables[0])).c_str(), F_OK) == 0;
}

// The build folder is made next to the store's real folder, with the build prefix. base_ keeps the
// store's leaf inside it, so TablePath(base_, table) names each build copy.
BuildFolder::BuildFolder(const StoreSpec &spec)
    : folder_(sys::RootPath(Folder(spec.base)), BuildPrefix(spec.base)),
      base_(Folder(spec.base) + "/" + folder_.name() + "/" + Leaf(spec.base)) {}

void RemoveBuildLeftovers(const StoreSpec &spec) {
  // Removes entries carrying the build prefix from the store's folder.
  sys::RemoveLeftovers(sys::RootPath(Folder(spec.base)), BuildPrefix(spec.base), spec.rebuildModule);
}

}  // namespace orva::account
