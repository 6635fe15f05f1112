// The life of an account store (the user store, the group store): its
// tables opened or created and built, the test that it is still current,
// and its rebuild beside the standard one and rename into place.
//
// A kind of store is described by a StoreSpec and a Kind type with:
//   using Handle = ...;                      // the public handle struct
//   static const StoreSpec &Spec();
//   static std::array<ORVABDb **, N> Slots(Handle *);  // in Spec().tables order
//   static int Build(Handle *);              // fills freshly created tables
//   static void Close(Handle *);
//   static int OpenFile(Handle **, const char *base);
//   static int CheckAndRebuild(Handle **);
//   static int Rebuild();
#pragma once

#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>

#include "err/last_code.h"
#include "orva/bdb.h"
#include "orva/err.h"
#include "sys/log.h"
#include "sys/private_folder.h"

namespace orva::account {

struct TableSpec {
  const char *suffix;
  int duplicates;
  const char *flatFile;  // the flat file the table mirrors, or null
};

struct StoreSpec {
  const char *base;  // "/tmp/.db.user"
  std::span<const TableSpec> tables;  // order of opening and checking
  std::span<const size_t> renameOrder;  // indexes into tables
  const char *openModule;
  const char *checkModule;
  const char *rebuildModule;
  const char *rebuildFailedFormat;  // "%s:%d ...Rebuild failed, orvaerr=0x%04X"
  const char *reopenFailedFormat;   // the same with its code, or null
  const char *oldOpenFailedFormat;  // "%s:%d ...(&pOld) Error, VRELError=(0x%04X)"
  bool logRenameFailure;
};

using Slots = std::span<ORVABDb **const>;

// Opens every table at base into slots, creating missing ones (their
// deprecated mark 0): the number created, or -1 (logged; what this call
// opened is closed again).
[[nodiscard]] int OpenTables(const StoreSpec &spec, const char *base, Slots slots);
// Closes the open tables.
void CloseTables(Slots slots);

// Whether the store of slots is current: sets *reopen (another process has
// replaced the files) and *rebuild (missing or short tables, or a flat file
// changed, or marks missing, which only a table never stamped lacks). 0, or
// -1 when the test itself failed.
[[nodiscard]] int CheckTables(const StoreSpec &spec, Slots slots, bool *reopen, bool *rebuild);
// Marks every table of slots replaced (deprecated 1). 0, or -1.
[[nodiscard]] int MarkReplaced(Slots slots);
// Removes the tables at base (each one removed is logged with why). 0, or
// -1.
[[nodiscard]] int RemoveTables(const StoreSpec &spec, const char *base, const char *why);
// Renames the tables at base (an appliance path) over the standard ones.
// 0, or -1.
[[nodiscard]] int RenameTables(const StoreSpec &spec, const std::string &base);
// Whether the standard store has its first table.
bool StoreExists(const StoreSpec &spec);

// Where a rebuild builds: a private folder beside the standard store
// (sys/private_folder.h), never a fixed name another user could plant.
class BuildFolder {
 public:
  explicit BuildFolder(const StoreSpec &spec);
  bool ok() const { return folder_.ok(); }
  // The base of the tables being built, as an appliance path.
  const std::string &base() const { return base_; }

 private:
  sys::PrivateFolder folder_;
  std::string base_;
};

// Removes the build folders of rebuilds that were killed.
void RemoveBuildLeftovers(const StoreSpec &spec);

template <class Kind>
int OpenFile(typename Kind::Handle **handle, const char *base) {
  using Handle = typename Kind::Handle;
  const StoreSpec &spec = Kind::Spec();
  if (handle == nullptr || base == nullptr || base[0] == '\0') {
    VRELErrSet(ERR_BAD_PARAMETERS, spec.openModule, __LINE__);
    return -1;
  }
  auto *fresh = static_cast<Handle *>(std::calloc(1, sizeof(Handle)));
  if (fresh == nullptr) {
    sys::LogError("%s:%d errno=%d/%m, malloc failed", spec.openModule, __LINE__, errno);
    VRELErrSet(ERR_NO_MEMORY, spec.openModule, __LINE__);
    return -1;
  }
  int created = OpenTables(spec, base, Kind::Slots(fresh));
  if (created > 0 && created < static_cast<int>(spec.tables.size())) {
    // Built into the tables that are left, the store would hold their old
    // records beside the new ones (every id record twice): it is made anew.
    CloseTables(Kind::Slots(fresh));
    created = RemoveTables(spec, base, "the rest of a store that lost a table") != 0
                  ? -1
                  : OpenTables(spec, base, Kind::Slots(fresh));
  }
  if (created < 0) {
    std::free(fresh);
    return -1;
  }
  if (created > 0 && Kind::Build(fresh) != 0) {
    Kind::Close(fresh);
    return -1;
  }
  Kind::Close(*handle);
  *handle = fresh;
  return created > 0 ? 1 : 0;
}

// Opens the standard store (built when missing) and makes it current; a
// store that cannot be shown current is not used. Null on failure.
template <class Kind>
typename Kind::Handle *Open(const char *module, const char *checkFailedFormat) {
  typename Kind::Handle *db = nullptr;
  int opened = Kind::OpenFile(&db, Kind::Spec().base);
  if (opened < 0) return nullptr;
  if (opened == 0 && Kind::CheckAndRebuild(&db) < 0) {
    sys::LogError(checkFailedFormat, module, __LINE__, orva::err::LastCode());
    Kind::Close(db);
    return nullptr;
  }
  return db;
}

template <class Kind>
int CheckAndRebuild(typename Kind::Handle **handle) {
  const StoreSpec &spec = Kind::Spec();
  if (handle == nullptr || *handle == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, spec.checkModule, __LINE__);
    return -1;
  }
  bool reopen = false, rebuild = false;
  if (CheckTables(spec, Kind::Slots(*handle), &reopen, &rebuild) != 0) return -1;
  if (rebuild) {
    if (Kind::Rebuild() != 0) {
      sys::LogError(spec.rebuildFailedFormat, spec.checkModule, __LINE__, orva::err::LastCode());
      return -1;
    }
    // The files this handle holds are the replaced ones.
    if (MarkReplaced(Kind::Slots(*handle)) != 0) return -1;
    reopen = true;
  }
  if (reopen && Kind::OpenFile(handle, spec.base) < 0) {
    if (spec.reopenFailedFormat != nullptr) {
      sys::LogError(spec.reopenFailedFormat, spec.checkModule, __LINE__, orva::err::LastCode());
    }
    return -1;
  }
  return reopen ? 1 : 0;
}

template <class Kind>
int Rebuild() {
  using Handle = typename Kind::Handle;
  const StoreSpec &spec = Kind::Spec();
  RemoveBuildLeftovers(spec);
  BuildFolder folder(spec);
  if (!folder.ok()) {
    sys::LogError("%s:%d no folder to build %s in, errno=%d/%m", spec.rebuildModule, __LINE__, spec.base, errno);
    VRELErrSet(ERR_OPEN_FAILED, spec.rebuildModule, __LINE__);
    return -1;
  }
  Handle *fresh = nullptr;
  int built = Kind::OpenFile(&fresh, folder.base().c_str());
  if (built != 1) {
    Kind::Close(fresh);
    // A build that failed has said why (bad data in a flat file, ...).
    if (built == 0) VRELErrSet(ERR_OPEN_FAILED, spec.rebuildModule, __LINE__);
    return -1;
  }
  // Written out completely before it takes the standard name.
  Kind::Close(fresh);
  Handle *old = nullptr;
  if (StoreExists(spec) && Kind::OpenFile(&old, spec.base) < 0) {
    sys::LogError(spec.oldOpenFailedFormat, spec.rebuildModule, __LINE__, orva::err::LastCode());
    return -1;
  }
  int result = RenameTables(spec, folder.base());
  // Processes still holding the replaced files see the mark at their next
  // check and reopen.
  if (result == 0 && old != nullptr) result = ORVABDbDeprecatedSet(*Kind::Slots(old)[0], 1);
  Kind::Close(old);
  return result;
}

}  // namespace orva::account
