/*
 * Opens an event-log file and takes its exclusive flock with bounded retries. It then either
 * appends a record through RingAppend over an FdRingFile, or rewrites the file with its newest
 * records through Compact and AtomicFile. A log found larger than its maximum is shrunk before the
 * append. The shrink locks its copy before renaming it into place, and a writer whose locked file
 * has lost the name opens the name again. The C entry points check their arguments, record errors
 * with VRELErrSet and return -1.
 */
#include "log/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "log/event_record.h"
#include "log/ring.h"
#include "orva/err.h"
#include "orva/event_log.h"
#include "platform/kernel.h"
#include "sys/atomic_file.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/unique_fd.h"
#include "sys/write_all.h"

namespace orva::eventlog {

namespace {

constexpr const char *kAppendModule = "log_file_append";
constexpr const char *kShrinkModule = "log_file_shrink";
constexpr const char *kWriteByteModule = "orva_log_write_byte";
// Ten attempts with a one-second sleep between them: up to nine seconds each for open and for
// flock.
constexpr int kAttempts = 10;
constexpr unsigned kRetryMicroseconds = 1000000;
constexpr mode_t kLogMode = 0600;

// Stays 65536 until SetCurrentMaxSize is called in this process.
int64_t gMaxSize = 65536;

// The one writer of log bytes: all count of them, or -1 after the line that
// says so.
template <typename Write>
int WriteBytes(Write &&write, const unsigned char *data, int count) {
  // A negative count is refused before it is cast to size_t.
  if (count < 0 || !sys::WriteAll(write, data, static_cast<size_t>(count))) {
    sys::LogError("ORVALogWriteByte(): write() error!, input count is [%d]", count);
    return -1;
  }
  return count;
}

class FdRingFile final : public RingFile {
 public:
  explicit FdRingFile(int fd) : fd_(fd) {}

  bool Read(int64_t offset, unsigned char *data, size_t length) override {
    while (length > 0) {
      // Loops over short reads and EINTR; a zero return (end of file) is a failure, so reading
      // past the end fails.
      ssize_t got = pread(fd_, data, length, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data += got;
      offset += got;
      length -= static_cast<size_t>(got);
    }
    return true;
  }
  bool Write(int64_t offset, const unsigned char *data, size_t length) override {
    auto put = [&](const unsigned char *bytes, size_t count) {
      ssize_t written = pwrite(fd_, bytes, count, offset);
      // Advancing offset makes a further call write after the bytes the last call wrote.
      if (written > 0) offset += written;
      return written;
    };
    return WriteBytes(put, data, static_cast<int>(length)) >= 0;
  }
  bool Sync() override { return fsync(fd_) == 0; }
  bool Truncate(int64_t size) override { return ftruncate(fd_, size) == 0; }
  int64_t Size() override {
    struct stat st {};
    // Gives -1 when fstat fails, and the ring code treats a negative size as a read failure.
    return fstat(fd_, &st) == 0 ? st.st_size : -1;
  }

 private:
  int fd_;
};

// Open failures that waiting may cure; others are final at once.
bool MayPass(int error) {
  // Other errors, such as EACCES or ENOENT without O_CREAT, end the open at once.
  return error == EINTR || error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM ||
         error == EBUSY || error == ETXTBSY;
}

struct LockedLog {
  sys::UniqueFd fd;
  struct stat status {};
};

enum class Refusal { kNone, kOpen, kNotRegular, kLock };

// Opens path (O_CREAT in flags makes it 0600) and takes its exclusive flock,
// each tried once a second, kAttempts times. A file that a shrink replaced
// while this one waited for it is let go and the name opened again.
Refusal OpenLocked(const std::string &path, int flags, LockedLog *log) {
  for (int opened = 0; opened < kAttempts; ++opened) {
    int fd = -1;
    for (int attempt = 1;; ++attempt) {
      // O_NONBLOCK keeps open from blocking on a non-regular file, which the S_ISREG check then
      // refuses; the 0600 mode applies only when the file is created.
      fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kLogMode);
      if (fd >= 0 || !MayPass(errno) || attempt == kAttempts) break;
      platform::SleepMicroseconds(kRetryMicroseconds);
    }
    if (fd < 0) return Refusal::kOpen;
    // From here log->fd owns the descriptor, including on the early returns, and a reopening
    // replaces it.
    log->fd.Reset(fd);
    if (fstat(fd, &log->status) != 0) return Refusal::kOpen;
    if (!S_ISREG(log->status.st_mode)) return Refusal::kNotRegular;
    // LOCK_NB makes each try return at once; only EWOULDBLOCK and EINTR are worth retrying.
    for (int attempt = 1; flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || attempt == kAttempts) return Refusal::kLock;
      platform::SleepMicroseconds(kRetryMicroseconds);
    }
    struct stat named {};
    // A name that no longer leads to the locked file, or no longer exists, means a shrink replaced
    // it while this writer waited, so the loop opens the name again.
    if (stat(path.c_str(), &named) == 0 && named.st_dev == log->status.st_dev &&
        named.st_ino == log->status.st_ino) {
      // The status is taken again because the size may have changed while the lock was awaited.
      return fstat(fd, &log->status) == 0 ? Refusal::kNone : Refusal::kOpen;
    }
  }
  // Losing the name on all ten openings counts as a lock failure.
  return Refusal::kLock;
}

// Logs why the log at path could not be had, and records it; -1.
int Refused(Refusal refusal, const char *module, const std::string &path, const char *lost) {
  // errno is saved before logging can change it.
  int error = errno;
  switch (refusal) {
    case Refusal::kOpen:
      // A pointer comparison: only the append module gets this wording.
      if (module == kAppendModule) {
        sys::LogError("logfile %s open error while writing!", path.c_str());
      } else {
        sys::LogError("%s:%d logfile %s cannot be opened, errno=%d", module, __LINE__, path.c_str(), error);
      }
      VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
      break;
    case Refusal::kNotRegular:
      sys::LogError("%s:%d logfile %s is not a regular file: %s", module, __LINE__, path.c_str(), lost);
      VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
      break;
    default:
      sys::LogError("%s:%d logfile %s stays locked by another writer: %s", module, __LINE__, path.c_str(), lost);
      VRELErrSet(ERR_LOCK_FAILED, module, __LINE__);
      break;
  }
  return -1;
}

// Replaces the locked log with its newest records that fit in target
// bytes: a complete copy, locked before it is renamed into place so that
// no writer gets at it first, given mode 0600. The old file stays locked
// until the rename; writers waiting on it then find the name moved on. 0,
// or an error code after a log line.
int ShrinkLocked(LockedLog *log, const std::string &path, int64_t target) {
  // The whole file, at its size when locked, is read into memory.
  std::string bytes(static_cast<size_t>(log->status.st_size), '\0');
  if (!FdRingFile(log->fd.get()).Read(0, reinterpret_cast<unsigned char *>(bytes.data()), bytes.size())) {
    sys::LogError("%s:%d logfile %s cannot be read, errno=%d", kShrinkModule, __LINE__, path.c_str(), errno);
    return ERR_READ_FAILED;
  }
  CompactRing compact = Compact(bytes, target, path.c_str());

  sys::AtomicFile copy;
  // The copy replaces path only at Commit; until then the locked original stays in place.
  if (int code = copy.Open(path); code != 0) {
    sys::LogError("%s:%d no copy of logfile %s can be made, errno=%d", kShrinkModule, __LINE__, path.c_str(), errno);
    return code;
  }
  const int copyFd = fileno(copy.stream());
  auto put = [copyFd](const unsigned char *data, size_t count) { return write(copyFd, data, count); };
  if (WriteBytes(put, reinterpret_cast<const unsigned char *>(compact.bytes.data()),
                 static_cast<int>(compact.bytes.size())) < 0) {
    if (compact.wasWrapped) {
      sys::LogError("sdk/orvalog1 : line 533");
    } else {
      sys::LogError("sdk/orvalog1 : line %d", 162);
    }
    return ERR_WRITE_FAILED;
  }
  // The lock is taken on a duplicate before Commit, so the lock outlives the AtomicFile's stream
  // and the renamed file is already held when other writers can reach it.
  sys::UniqueFd held(fcntl(copyFd, F_DUPFD_CLOEXEC, 0));
  if (held.get() < 0 || flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
    sys::LogError("%s:%d the copy of logfile %s cannot be locked, errno=%d", kShrinkModule, __LINE__, path.c_str(),
                  errno);
    return ERR_LOCK_FAILED;
  }
  struct stat like = log->status;
  // Owner and group come from the old file, but the mode is forced to 0600.
  like.st_mode = S_IFREG | kLogMode;
  if (int code = copy.Commit(&like); code != 0) {
    sys::LogError("%s:%d the copy of logfile %s cannot replace it, errno=%d", kShrinkModule, __LINE__, path.c_str(),
                  errno);
    return code;
  }
  // log now holds the new, locked file.
  log->fd.Reset(held.Release());
  return fstat(log->fd.get(), &log->status) == 0 ? 0 : ERR_STAT_FAILED;
}

}  // namespace

int64_t CurrentMaxSize() { return gMaxSize; }
void SetCurrentMaxSize(int64_t max) { gMaxSize = max; }

int AppendRecord(const std::string &path, int64_t max, std::string_view record) {
  // A record too large for the ring is refused before the file is opened.
  if (static_cast<int64_t>(record.size()) > RecordRoom(max)) {
    sys::LogError("%s:%d an event of %zu bytes cannot fit logfile %s of %lld bytes: it is not written", kAppendModule,
                  __LINE__, record.size(), path.c_str(), static_cast<long long>(max));
    VRELErrSet(ERR_BAD_PARAMETERS, kAppendModule, __LINE__);
    return -1;
  }
  LockedLog log;
  if (Refusal refusal = OpenLocked(path, O_RDWR | O_CREAT, &log); refusal != Refusal::kNone) {
    return Refused(refusal, kAppendModule, path, "the event is not written");
  }
  // For example, a file of 100000 bytes whose max was lowered to 65536 is first cut to its newest
  // records within 65536.
  if (log.status.st_size > max) {
    if (int code = ShrinkLocked(&log, path, max); code != 0) {
      VRELErrSet(code, kAppendModule, __LINE__);
      return -1;
    }
  }
  FdRingFile file(log.fd.get());
  switch (RingAppend(file, max, record, path.c_str())) {
    case AppendStatus::kStored:
      break;
    case AppendStatus::kReadFailed:
      sys::LogError("%s:%d logfile %s cannot be read, errno=%d", kAppendModule, __LINE__, path.c_str(), errno);
      VRELErrSet(ERR_READ_FAILED, kAppendModule, __LINE__);
      return -1;
    case AppendStatus::kWriteFailed:
      VRELErrSet(ERR_WRITE_FAILED, kAppendModule, __LINE__);
      return -1;
  }
  // A successful append restores mode 0600; an fchmod failure is ignored.
  if ((log.status.st_mode & 07777) != kLogMode) (void)fchmod(log.fd.get(), kLogMode);
  return 0;
}

int ShrinkTo(const std::string &path, int64_t target) {
  LockedLog log;
  if (Refusal refusal = OpenLocked(path, O_RDWR, &log); refusal != Refusal::kNone) {
    return Refused(refusal, kShrinkModule, path, "it is not shrunk");
  }
  if (int code = ShrinkLocked(&log, path, target); code != 0) {
    VRELErrSet(code, kShrinkModule, __LINE__);
    return -1;
  }
  return 0;
}

}  // namespace orva::eventlog

extern "C" int LogFileAppend(const char *path, int level, unsigned int eventId, const char *arg1, const char *arg2,
                             const char *arg3, const char *arg4) {
  using namespace orva::eventlog;
  return orva::sys::CEntry(kAppendModule, -1, [&] {
    // The level must fit the record's 16-bit field.
    if (path == nullptr || !IsLevel(level)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kAppendModule, __LINE__);
      return -1;
    }
    std::string record = BuildEvent(static_cast<uint16_t>(level), eventId, {arg1, arg2, arg3, arg4});
    // Uses the maximum set by the last ORVALogWrite of this process, or 65536.
    return AppendRecord(path, CurrentMaxSize(), record);
  });
}

extern "C" int LogFileShrink(int bytes, const char *path) {
  using namespace orva::eventlog;
  return orva::sys::CEntry(kShrinkModule, -1, [&] {
    if (path == nullptr || bytes < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kShrinkModule, __LINE__);
      return -1;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
      VRELErrSet(ERR_STAT_FAILED, kShrinkModule, __LINE__);
      return -1;
    }
    // For example, a 70000-byte file with bytes 20000 gives a target of 50000. A bytes value
    // larger than the file gives a negative target, which leaves only the header.
    return ShrinkTo(path, st.st_size - bytes);
  });
}

extern "C" int ORVALogWriteByte(int fd, const void *bytes, int count) {
  using namespace orva::eventlog;
  return orva::sys::CEntry(kWriteByteModule, -1, [&] {
    // A null buffer is allowed only with count 0.
    if ((bytes == nullptr && count != 0) || count < 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kWriteByteModule, __LINE__);
      return -1;
    }
    auto put = [fd](const unsigned char *data, size_t length) { return write(fd, data, length); };
    int written = WriteBytes(put, static_cast<const unsigned char *>(bytes), count);
    // On success the full count is returned.
    if (written < 0) VRELErrSet(ERR_WRITE_FAILED, kWriteByteModule, __LINE__);
    return written;
  });
}
