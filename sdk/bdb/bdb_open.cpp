// Opening and closing a record store. Stores live at fixed names in shared
// folders ("/tmp/.db.user") and hold password hashes, so the file is opened
// without following links and Berkeley DB is pointed at exactly the file
// that was checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bdb/store.h"
#include "orva/bdb.h"
#include "orva/err.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/private_folder.h"
#include "sys/unique_fd.h"

namespace {

constexpr const char *kOpenModule = "bdb_open";
constexpr const char *kCloseModule = "bdb_close";
constexpr mode_t kStoreMode = 0600;

using orva::sys::LogError;
using orva::sys::LogNotice;

int OpenCode(int error) {
  switch (error) {
    case EINVAL: return ERR_DB_INVALID;
    case EACCES:
    case ELOOP: return ERR_ACCESS_DENIED;  // ELOOP: the path is a symbolic link
    case ENOSPC: return ERR_NO_SPACE;
    case ENOENT: return ERR_NO_SUCH_FILE;
    default: return ERR_OPEN_FAILED;
  }
}

// Records and logs a failed open; errno still holds its cause.
DB *OpenFailed(int line) {
  int error = errno;
  LogNotice("%s:%d errno=%d/%m, dbopen failed.", kOpenModule, line, error);
  VRELErrSet(OpenCode(error), kOpenModule, line);
  return nullptr;
}

DB *Refused(const char *path, int line) {
  LogNotice("%s:%d [%s] is not a regular file of this user, refused.", kOpenModule, line, path);
  VRELErrSet(ERR_ACCESS_DENIED, kOpenModule, line);
  return nullptr;
}

// A store that someone else could swap or read is no store for root.
bool Trusted(const struct stat &st) {
  return S_ISREG(st.st_mode) && (geteuid() != 0 || st.st_uid == 0);
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

DB *OpenStore(const char *path, int flags, const void *settings, orva::sys::UniqueFd &fd);

// A store that does not exist yet. Berkeley DB makes a new file under a
// fixed name beside it ("__db.<name>"), which in a shared folder anyone can
// take first: it is made in a private folder beside path instead, written
// out, and renamed to path unless something took that name meanwhile. Then
// path is opened like any existing store, through the same checks.
DB *Create(const char *path, int flags, const void *settings, orva::sys::UniqueFd &fd) {
  std::string_view full(path);
  size_t slash = full.rfind('/');
  bool bare = slash == std::string_view::npos;
  std::string folder(bare ? std::string_view(".") : slash == 0 ? std::string_view("/") : full.substr(0, slash));
  std::string leaf(bare ? full : full.substr(slash + 1));
  std::string prefix = leaf + ".new.";
  orva::sys::RemoveLeftovers(folder, prefix, kOpenModule);
  {
    orva::sys::PrivateFolder building(folder, prefix);
    if (!building.ok()) return OpenFailed(__LINE__);
    std::string inside = building.path() + "/" + leaf;
    DB *db = dbopen(inside.c_str(), O_RDWR | O_CREAT, kStoreMode, DB_BTREE, settings);
    if (db == nullptr) return OpenFailed(__LINE__);
    if (db->close(db) != 0) return OpenFailed(__LINE__);
    if (renameat2(AT_FDCWD, inside.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) != 0 && errno != EEXIST) {
      return OpenFailed(__LINE__);
    }
  }
  return OpenStore(path, flags & ~O_CREAT, settings, fd);
}

DB *OpenStore(const char *path, int flags, const void *settings, orva::sys::UniqueFd &fd) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the open.
  fd.Reset(open(path, (flags & O_ACCMODE) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT && (flags & O_CREAT) != 0) return Create(path, flags, settings, fd);
    return OpenFailed(__LINE__);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return OpenFailed(__LINE__);
  if (!Trusted(st)) return Refused(path, __LINE__);
  // Through the descriptor's own name Berkeley DB opens this very file,
  // whatever happens to path meanwhile.
  std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  DB *db = dbopen(self.c_str(), flags, kStoreMode, DB_BTREE, settings);
  if (db == nullptr) return OpenFailed(__LINE__);
  return db;
}

}  // namespace

namespace orva::bdb {

bool HoldsFile(const ORVABDb &db, const struct stat &st) {
  struct stat held {};
  int fd = db.db->fd(db.db);
  return fd >= 0 && fstat(fd, &held) == 0 && SameFile(held, st);
}

}  // namespace orva::bdb

extern "C" {

ORVABDb *ORVABDbOpen(const char *path, int flags, int duplicates) {
  return orva::sys::CEntry(kOpenModule, static_cast<ORVABDb *>(nullptr), [&]() -> ORVABDb * {
    if (path == nullptr || path[0] == '\0') {
      VRELErrSet(ERR_BAD_PARAMETERS, kOpenModule, __LINE__);
      return nullptr;
    }
    auto handle = std::make_unique<ORVABDb>();
    BTREEINFO duplicateKeys{};
    duplicateKeys.flags = R_DUP;
    handle->db = OpenStore(path, flags, duplicates == 1 ? &duplicateKeys : nullptr, handle->named);
    if (handle->db == nullptr) return nullptr;
    if (geteuid() == 0 && fchmod(handle->db->fd(handle->db), kStoreMode) != 0) {
      LogError("%s:%d errno=%d/%m, chmod failed.", kOpenModule, __LINE__, errno);
    }
    handle->cursorType = BDB_CURSOR_NEXT;
    return handle.release();
  });
}

int ORVABDbClose(ORVABDb *db) {
  return orva::sys::CEntry(kCloseModule, -1, [&] {
    if (db == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kCloseModule, __LINE__);
      return -1;
    }
    std::unique_ptr<ORVABDb> handle(db);
    if (handle->db->close(handle->db) == 0) return 0;
    // Closing writes the cached pages: a failure here is a lost write.
    int error = errno;
    LogError("%s:%d errno=%d/%m, db->close failed.", kCloseModule, __LINE__, error);
    int code = ERR_WRITE_FAILED;
    switch (error) {
      case EIO: code = ERR_IO; break;
      case EINTR: code = ERR_INTERRUPTED; break;
      case ENOSPC: code = ERR_NO_SPACE; break;
      case EROFS: code = ERR_READ_ONLY_FS; break;
      default: break;
    }
    VRELErrSet(code, kCloseModule, __LINE__);
    return -1;
  });
}

}  // extern "C"
