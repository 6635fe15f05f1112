#include "sys/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orva/err.h"
#include "sys/staging.h"

namespace orva::sys {

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  int saved = errno;
  if (stream_ != nullptr) {
    (void)std::fclose(stream_);
    stream_ = nullptr;
    (void)unlink(tempPath_.c_str());
  } else if (sealed_) {
    (void)unlink(tempPath_.c_str());
  }
  sealed_ = false;
  errno = saved;
}

bool ResolveLinks(const std::string &path, std::string *resolved) {
  std::string at = path;
  for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
    std::vector<char> link(4096);
    ssize_t length = readlink(at.c_str(), link.data(), link.size());
    if (length < 0) {
      // Not a link (or nothing there): this is the file.
      *resolved = at;
      return true;
    }
    if (length == 0 || static_cast<size_t>(length) >= link.size()) break;
    std::string to(link.data(), static_cast<size_t>(length));
    std::string::size_type slash = at.rfind('/');
    at = to.front() == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
  }
  errno = ELOOP;
  return false;
}

int AtomicFile::Open(const std::string &target, Links links) {
  Discard();
  target_ = target;
  if (links == Links::kUpdateTarget && !ResolveLinks(target, &target_)) return ERR_OPEN_FAILED;
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // keeps the NUL
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ERR_OPEN_FAILED;
  tempPath_.assign(name.data());
  stream_ = fdopen(fd, "w");
  if (stream_ == nullptr) {
    int saved = errno;
    (void)close(fd);
    (void)unlink(tempPath_.c_str());
    errno = saved;
    return ERR_OPEN_FAILED;
  }
  return 0;
}

int AtomicFile::Commit(const struct stat *like) {
  int code = Seal(like);
  return code != 0 ? code : Place();
}

int AtomicFile::Seal(const struct stat *like, struct stat *sealed) {
  if (stream_ == nullptr) return ERR_WRITE_FAILED;
  int fd = fileno(stream_);
  bool ok = std::fflush(stream_) == 0;
  // Owner and mode first, so that the one sync makes them durable with the
  // data: after a power cut the file is never there with the temporary
  // file's owner and 0600.
  if (ok && like != nullptr) {
    ok = fchown(fd, like->st_uid, like->st_gid) == 0 && fchmod(fd, like->st_mode & 07777) == 0;
  }
  ok = ok && (!sync_ || fsync(fd) == 0);
  if (ok && sealed != nullptr) ok = fstat(fd, sealed) == 0;
  if (!ok) {
    Discard();
    return ERR_WRITE_FAILED;
  }
  FILE *stream = stream_;
  stream_ = nullptr;
  sealed_ = true;
  if (std::fclose(stream) != 0) {
    Discard();
    return ERR_WRITE_FAILED;
  }
  return 0;
}

namespace {

// A file set open on this thread takes the copy and renames it with the
// rest of the set.
bool Staged(const std::string &copy, const std::string &target) {
  Staging *staging = CurrentStaging();
  return staging != nullptr && staging->Adopt(copy, target);
}

}  // namespace

int AtomicFile::Place() {
  if (!sealed_) return ERR_WRITE_FAILED;
  if (Staged(tempPath_, target_)) {
    sealed_ = false;
    return 0;
  }
  if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Discard();
    return ERR_RENAME_FAILED;
  }
  sealed_ = false;
  // The file is replaced; a folder that cannot be synced only weakens the
  // guarantee against a power cut, it does not undo the change.
  if (sync_) (void)SyncParentDir(target_);
  return 0;
}

int ReplaceFile(const std::string &target, std::string_view content, Syncs syncs) {
  struct stat old {};
  bool hadOld = stat(target.c_str(), &old) == 0;
  AtomicFile file;
  if (int rc = file.Open(target); rc != 0) return rc;
  if (syncs == Syncs::kSkipped) file.SkipSyncs();
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file.stream()) != content.size()) {
    return ERR_WRITE_FAILED;
  }
  return file.Commit(hadOld ? &old : nullptr);
}

int SyncParentDir(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fsync(fd);
  (void)close(fd);
  return rc == 0 ? 0 : -1;
}

int AtomicFile::CommitNew(mode_t mode) {
  if (stream_ == nullptr) return ERR_WRITE_FAILED;
  int fd = fileno(stream_);
  if (std::fflush(stream_) != 0 || fchmod(fd, mode & 07777) != 0 || fsync(fd) != 0) {
    Discard();
    return ERR_WRITE_FAILED;
  }
  FILE *stream = stream_;
  stream_ = nullptr;
  int closed = std::fclose(stream);
  if (closed == 0 && Staged(tempPath_, target_)) return 0;
  // link() never replaces: a file made meanwhile by someone else stays.
  int code = closed != 0 ? ERR_WRITE_FAILED : (link(tempPath_.c_str(), target_.c_str()) != 0 ? ERR_OPEN_FAILED : 0);
  int saved = errno;
  (void)unlink(tempPath_.c_str());
  errno = saved;
  if (code == 0) (void)SyncParentDir(target_);
  return code;
}

}  // namespace orva::sys
