// Writing the group store back to "/etc/group" and "/etc/group_desc".
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "account/transaction.h"
#include "group/group_store.h"
#include "orva/err.h"
#include "orva/group.h"
#include "sys/atomic_file.h"
#include "user/account_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_files.h"
#include "user/account_table.h"

namespace {

// Module name used in every log line and error this file sets.
constexpr const char *kDumpModule = "group_db_dump";

using namespace orva::account;
using orva::sys::LogError;

// kGroup and kDesc index kPaths and every array in Copies alike; kFiles is their count.
enum : size_t { kGroup, kDesc, kFiles };
constexpr const char *kPaths[kFiles] = {SZF_GROUP, SZF_GROUP_DESC};

// Per file: the copy being written, the status to carry over from the current file (0644 as
// default), and the status after sealing, which the stamp needs.
struct Copies {
  std::array<orva::sys::AtomicFile, kFiles> file;
  std::array<struct stat, kFiles> keep{};
  std::array<struct stat, kFiles> sealed{};
};

int OpenCopies(Copies *copies) {
  for (size_t i = 0; i < kFiles; ++i) {
    std::string real = orva::sys::RootPath(kPaths[i]);
    // The status is taken before Open, while the real file is still the old one.
    copies->keep[i] = StatusToKeep(real, 0644);
    if (copies->file[i].Open(real) != 0) {
      LogError("%s:%d Fail to open file[%s]", kDumpModule, __LINE__, kPaths[i]);
      VRELErrSet(ERR_OPEN_FAILED, kDumpModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

// The header, then every group of ".id" in gid order with its description.
int WriteGroups(ORVAGROUPDB *db, Copies *copies) {
  // Called first because the header needs it. The callee sets the error, so none is set here.
  int freeGid = ORVAGroupGetFreeGid(db);
  if (freeGid < 0) {
    LogError("%s:%d Fail to get last gid", kDumpModule, __LINE__);
    return -1;
  }
  FILE *groups = copies->file[kGroup].stream();
  FILE *descs = copies->file[kDesc].stream();
  (void)std::fprintf(groups, GROUP_FILE_HEADER_FORMAT, GROUP_FILE_HEADER_TAG, freeGid);
  std::string gidKey, nameKey, line;
  // The walk over the gid index yields lines in gid order; each value is a name key, which selects
  // the line and the optional description.
  Walk walk(db->pGRPGID, BDB_CURSOR_FIRST);
  while (walk.Next(&gidKey, &nameKey)) {
    if (Read(db->pGRPName, nameKey, &line) != 0) {
      LogError("%s:%d SzVRELSzHashGetValue(%s) failed", kDumpModule, __LINE__, nameKey.c_str());
      VRELErrSet(ERR_NOT_FOUND, kDumpModule, __LINE__);
      return -1;
    }
    (void)std::fprintf(groups, "%s\n", line.c_str());
    if (Read(db->pGRPDesc, nameKey, &line) == 0) (void)std::fprintf(descs, "%s\n", line.c_str());
  }
  // Tells the cursor's normal end apart from a failure of the walk.
  if (!Walk::Ended()) {
    LogError("%s:%d ORVABDbCursorGet() failed! orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  return 0;
}

int SealCopies(Copies *copies) {
  for (size_t i = 0; i < kFiles; ++i) {
    FILE *out = copies->file[i].stream();
    // ferror catches failures of the earlier fprintf calls, whose results are ignored, before the
    // copy is sealed.
    if (std::ferror(out) != 0 || std::fflush(out) != 0) {
      int error = errno;
      LogError("%s:%d fflush() failed!! errno=%d/%m", kDumpModule, __LINE__, error);
      VRELErrSet(FlushCode(error), kDumpModule, __LINE__);
      return -1;
    }
    if (copies->file[i].Seal(&copies->keep[i], &copies->sealed[i]) != 0) {
      LogError("%s:%d fsync() failed!! errno=%d/%m", kDumpModule, __LINE__, errno);
      VRELErrSet(ERR_WRITE_FAILED, kDumpModule, __LINE__);
      return -1;
    }
  }
  return 0;
}

int RenameCopies(Copies *copies) {
  for (size_t i = 0; i < kFiles; ++i) {
    // Taken before Place so the log can still name the temporary path.
    std::string temporary = copies->file[i].tempPath();
    if (copies->file[i].Place() != 0) {
      int error = errno;
      LogError("%s:%d Rename [%s]->[%s] fail, errno=%d/%m", "group_i_rename_temp_files", __LINE__, temporary.c_str(),
               kPaths[i], error);
      VRELErrSet(ERR_RENAME_FAILED, "group_i_rename_temp_files", __LINE__);
      LogError("%s:%d GROUPIRenameTempFiles() failed!! errno=%d/%m", kDumpModule, __LINE__, error);
      return -1;
    }
  }
  return 0;
}

int Dump(ORVAGROUPDB *db) {
  // The lock is exclusive and does not wait: if another holder has it, the dump fails at once.
  Transaction transaction(kDumpModule, FILE_LOCK_GR | LOCK_EX | LOCK_NB);
  if (!transaction.held()) {
    LogError("%s:%d VRELFileLock failed. orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  Copies copies;
  // The order is open, write, seal, then rename, and each step runs only if the one before
  // succeeded.
  if (OpenCopies(&copies) != 0 || WriteGroups(db, &copies) != 0 || SealCopies(&copies) != 0 ||
      RenameCopies(&copies) != 0) {
    return -1;
  }
  // The stamp uses the sealed statuses of both files, so a later open sees the files match the
  // store and keeps it instead of rebuilding.
  if (orva::group::StampTables(db, &copies.sealed[kGroup], &copies.sealed[kDesc]) != 0) {
    LogError("%s:%d GroupDbConfSyncTimeSet() failed! orvaerr=0x%04X", kDumpModule, __LINE__, LastCode());
    return -1;
  }
  return transaction.Finish(0);
}

}  // namespace

extern "C" {

// A null db fails with -1 before any work.
int ORVAGroupDBDump(ORVAGROUPDB *db) { return Entry(kDumpModule, db == nullptr, -1, [&] { return Dump(db); }); }

}  // extern "C"
