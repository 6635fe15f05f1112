// Opening the user store, keeping it current, and rebuilding it.
#include <array>

#include "orva/err.h"
#include "orva/user.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_store.h"

namespace {

// These are the module names recorded with the errors of each entry point.
constexpr const char *kOpenModule = "user_db_open";
constexpr const char *kOpenFileModule = "user_db_open_file";
constexpr const char *kCheckModule = "user_db_check_and_rebuild";
constexpr const char *kRebuildModule = "user_db_rebuild";
constexpr const char *kCloseModule = "user_db_close";

using orva::account::StoreSpec;
using orva::account::TableSpec;

// OpenTables and CheckTables go through these in this order. The first four mirror the passwd,
// mail, shadow and SMB password files, which the check compares against. Only ".uid" is opened
// with duplicates, so one id can hold several name records.
constexpr TableSpec kTables[] = {
    {".name", 0, SZF_PASSWD}, {".mail", 0, SZF_MAIL}, {".shadow", 0, SZF_SHADOW},
    {".smb", 0, SZF_SMBPASSWD}, {".uid", 1, nullptr},
};
// The tables are renamed into place in table order, ".name" first.
constexpr size_t kRenameOrder[] = {0, 1, 2, 3, 4};

struct UserKind {
  using Handle = ORVAUSERDB;
  // The spec is built once, on first use, as a function-local static. With logRenameFailure true,
  // rename failures are logged.
  static const StoreSpec &Spec() {
    static const StoreSpec spec{
        SZF_USER_DB,
        kTables,
        kRenameOrder,
        kOpenFileModule,
        kCheckModule,
        kRebuildModule,
        "%s:%d ORVAUserDBRebuild failed, orvaerr=0x%04X",
        "%s:%d ORVAUserDBOpenFile() Error, VRELError=(0x%04X)",
        "%s:%d ORVAUserDBOpenFile(&pUserDbOld) Error, VRELError=(0x%04X)",
        true,
    };
    return spec;
  }
  // In the order of kTables.
  static std::array<ORVABDb **, 5> Slots(Handle *db) {
    // Entry i must be the slot of kTables[i], since the store code pairs spec entry i with slot i.
    return {&db->pPWDName, &db->pPWDMail, &db->pPWDShadow, &db->pPWDSMB, &db->pPWDUID};
  }
  static int Build(Handle *db) { return UserDBBuild(db); }
  static void Close(Handle *db) { ORVAUserDBClose(db); }
  // These go back through the C entry points, so the nested OpenFile, CheckAndRebuild and Rebuild
  // calls of the templates each pass through CEntry again.
  static int OpenFile(Handle **db, const char *base) { return ORVAUserDBOpenFile(db, base); }
  static int CheckAndRebuild(Handle **db) { return ORVAUserDBCheckAndRebuild(db); }
  static int Rebuild() { return ORVAUserDBRebuild(); }
};

}  // namespace

extern "C" {

ORVAUSERDB *ORVAUserDBOpen(void) {
  // A store that cannot be shown current could hold accounts the flat files
  // no longer have, or miss ones they have.
  return orva::sys::CEntry(kOpenModule, static_cast<ORVAUSERDB *>(nullptr), [&] {
    return orva::account::Open<UserKind>(kOpenModule, "%s:%d ORVAUserDBCheckAndRebuild failed, orvaerr=0x%04X");
  });
}

int ORVAUserDBOpenFile(ORVAUSERDB **db, const char *base) {
  return orva::sys::CEntry(kOpenFileModule, -1, [&] { return orva::account::OpenFile<UserKind>(db, base); });
}

// A null handle is accepted. The tables are closed before the calloc'd handle itself is freed.
void ORVAUserDBClose(ORVAUSERDB *db) {
  orva::sys::CEntry(kCloseModule, 0, [&] {
    if (db == nullptr) return 0;
    orva::account::CloseTables(UserKind::Slots(db));
    std::free(db);
    return 0;
  });
}

int ORVAUserDBCheckAndRebuild(ORVAUSERDB **db) {
  return orva::sys::CEntry(kCheckModule, -1, [&] { return orva::account::CheckAndRebuild<UserKind>(db); });
}

int ORVAUserDBRebuild(void) {
  return orva::sys::CEntry(kRebuildModule, -1, [&] { return orva::account::Rebuild<UserKind>(); });
}

}  // extern "C"
