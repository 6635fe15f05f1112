// Opening, checking and rebuilding the share store, which is built from the
// SMB configuration.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file/line_file.h"
#include "orva/err.h"
#include "orva/share.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"
#include "user/account_store.h"

namespace {

// Module names passed to CEntry and to the log and error calls, so a failure names the entry point
// it came from.
constexpr const char *kOpenModule = "share_db_open";
constexpr const char *kOpenDefaultModule = "share_db_open_default";
constexpr const char *kCheckModule = "share_db_check_and_rebuild";
constexpr const char *kRebuildModule = "share_db_rebuild";
constexpr const char *kCloseModule = "share_db_close";

using namespace orva::account;
using orva::sys::LogError;

// The store has one source table, read from SZF_SMB_CONF; kRenameOrder holds its single index into
// kTables.
constexpr TableSpec kTables[] = {{"", 0, SZF_SMB_CONF}};
constexpr size_t kRenameOrder[] = {0};

// Accepts a null handle and a null pShareDb. The store's close result is dropped and the handle is
// freed either way, unlike ORVAShareDBClose, which returns that result.
void CloseHandle(ORVASHAREDB *db) {
  if (db == nullptr) return;
  if (db->pShareDb != nullptr) (void)ORVABDbClose(db->pShareDb);
  std::free(db);
}

// A freshly created store, filled from the SMB configuration.
int Build(ORVASHAREDB *db) {
  // The configuration path is resolved under the current root, so tests and benches that move the
  // root build from their own file.
  orva::file::File in = orva::file::OpenForReading(orva::sys::RootPath(SZF_SMB_CONF).c_str());
  if (!in) {
    LogError("%s:%d fopen(%s) failed. errno=%d/%m", kOpenModule, __LINE__, SZF_SMB_CONF, errno);
    VRELErrSet(ERR_OPEN_FAILED, kOpenModule, __LINE__);
    return -1;
  }
  // Any negative result from ShareDBBuild becomes -1; its error code stays as ShareDBBuild left
  // it.
  return ShareDBBuild(in.get(), db) < 0 ? -1 : 0;
}

// The hooks that the generic orva::account store code calls for the share store: its spec, its one
// database slot, how to build, close and reopen it, and how to check and rebuild it. Several hooks
// lead back to this file's own C entry points.
struct ShareKind {
  using Handle = ORVASHAREDB;
  static const StoreSpec &Spec() {
    static const StoreSpec spec{
        SZF_SHARE_DB,
        kTables,
        kRenameOrder,
        kOpenModule,
        kCheckModule,
        kRebuildModule,
        "%s:%d ShareDB rebuild failed, orvaerr=0x%04X",
        "%s:%d ORVAShareDBOpen [" SZF_SHARE_DB "] failed, orvaerr=0x%04X",
        "%s:%d ORVAShareDBOpen(&pShareDbOld) Error, VRELError=(0x%04X)",
        true,
    };
    return spec;
  }
  // The handle's single database pointer, which the generic code fills when it opens the store.
  static std::array<ORVABDb **, 1> Slots(Handle *db) { return {&db->pShareDb}; }
  static int Build(Handle *db) { return ::Build(db); }
  static void Close(Handle *db) { CloseHandle(db); }
  static int OpenFile(Handle **db, const char *base) { return ORVAShareDBOpen(db, base); }
  static int CheckAndRebuild(Handle **db) { return ShareDBCheckAndRebuild(db); }
  static int Rebuild() { return orva::account::Rebuild<ShareKind>(); }
};

}  // namespace

extern "C" {

int ORVAShareDBOpen(ORVASHAREDB **db, const char *path) {
  return orva::sys::CEntry(kOpenModule, -1, [&] { return OpenFile<ShareKind>(db, path); });
}

ORVASHAREDB *ORVAShareDBOpenDefault(void) {
  return orva::sys::CEntry(kOpenDefaultModule, static_cast<ORVASHAREDB *>(nullptr), [&] {
    return Open<ShareKind>(kOpenDefaultModule, "%s:%d ShareDBCheckAndRebuild failed, orvaerr=0x%04X");
  });
}

int ShareDBCheckAndRebuild(ORVASHAREDB **db) {
  return orva::sys::CEntry(kCheckModule, -1, [&] { return CheckAndRebuild<ShareKind>(db); });
}

int ORVAShareDBClose(ORVASHAREDB *db) {
  return orva::sys::CEntry(kCloseModule, -1, [&] {
    // A null handle sets ERR_BAD_PARAMETERS and returns -1.
    if (db == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kCloseModule, __LINE__);
      return -1;
    }
    // The handle is freed even when closing the store fails; the close result is what the caller
    // gets.
    int closed = db->pShareDb != nullptr ? ORVABDbClose(db->pShareDb) : 0;
    std::free(db);
    return closed;
  });
}

}  // extern "C"
