// Staging, committing and recovering the account file set.
#include "account/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "err/last_code.h"
#include "file/named_lock.h"
#include "orva/err.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"

namespace orva::account {

namespace {

// First line of every record; DecodeRecord refuses any other head, so a record in another format
// is never followed.
constexpr const char *kRecordHead = "account-set 1";
// Must be the record's last line; text after it, or a record without it, is refused.
constexpr const char *kRecordEnd = "end";
// One suffix is a dot plus this many alphanumerics, so ".Ab12Cd" takes 7 characters of a name.
constexpr size_t kSuffixLength = 6;  // mkstemp's XXXXXX
// Recover waits this long for the account locks before it gives up.
constexpr int kRecoveryLockSeconds = 5;

using sys::LogError;

// "/etc/passwd" gives "passwd"; a path without a slash is returned whole.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/etc/passwd" gives "/etc", "/passwd" gives "/", and "passwd" gives ".", so callers can always
// append "/" and a name.
std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Exact match against kSetFiles; DecodeRecord uses the -1 to refuse targets outside the set.
int SetFileIndex(std::string_view target) {
  for (size_t i = 0; i < std::size(kSetFiles); ++i) {
    if (target == kSetFiles[i]) return static_cast<int>(i);
  }
  return -1;
}

// The cast keeps isalnum defined for chars with the high bit set.
bool IsSuffixChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Renames each pair (real paths), then syncs each folder once. 0, or the
// errno of the first rename that failed (the rest are still tried: the set
// is decided).
int RenameAll(const std::vector<std::pair<std::string, std::string>> &renames) {
  int first = 0;
  // A set, so targets that share a folder cause one sync of it.
  std::set<std::string> folders;
  for (const auto &[copy, target] : renames) {
    if (rename(copy.c_str(), target.c_str()) != 0) {
      if (first == 0) first = errno;
      continue;
    }
    // Only a rename that succeeded has a folder entry to make durable.
    folders.insert(Folder(target));
  }
  // The "/." suffix makes the folder itself the parent handed to SyncParentDir.
  for (const std::string &folder : folders) (void)sys::SyncParentDir(folder + "/.");
  return first;
}

// The folders of the set files and of the record (real paths), each once.
std::set<std::string> SetFolders() {
  // The record's folder is included so its own half-written temporaries
  // ("account_set.commit.XXXXXX") are found too.
  std::set<std::string> folders{Folder(sys::StoredPath(kCommitRecord))};
  for (const char *file : kSetFiles) folders.insert(Folder(sys::StoredPath(file)));
  return folders;
}

// Every copy without a record in the set's folders (real paths).
std::vector<std::string> Leftovers() {
  std::vector<std::string> found;
  for (const std::string &folder : SetFolders()) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
    // A folder that cannot be opened is skipped, not treated as an error.
    if (!dir) continue;
    while (const dirent *entry = readdir(dir.get())) {
      std::string_view name(entry->d_name);
      bool copy = IsCopyName(name, BaseName(kCommitRecord));
      for (const char *file : kSetFiles) {
        // A set file's copy counts only in that file's own folder, so "passwd.Ab12Cd" under
        // /usr/orva/etc is left alone.
        copy = copy || (Folder(sys::StoredPath(file)) == folder && IsCopyName(name, BaseName(file)));
      }
      if (copy) found.push_back(folder + "/" + std::string(name));
    }
  }
  return found;
}

// Finishes the record at path (its text read), or refuses it. 0, or -1.
int RollForward(const std::string &path, const char *module) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // On a read failure the record is kept on disk and not unlinked, so a later Recover can try
  // again.
  if (!in.good() && !in.eof()) {
    LogError("%s:%d the commit record %s cannot be read. errno=%d", module, __LINE__, kCommitRecord, errno);
    VRELErrSet(ERR_READ_FAILED, module, __LINE__);
    return -1;
  }
  std::vector<StagedPair> pairs;
  // A refused record falls through to the unlink below: it is removed, never followed.
  if (!DecodeRecord(text.str(), &pairs)) {
    LogError("%s:%d the commit record %s is malformed or names files outside the account files: refused, removed",
             module, __LINE__, kCommitRecord);
  } else {
    std::vector<std::pair<std::string, std::string>> renames;
    for (const StagedPair &pair : pairs) {
      std::string target = sys::StoredPath(pair.target);
      // DecodeRecord has already checked that copy is "<target's name>.XXXXXX", so the path built
      // here cannot leave the target's folder.
      std::string copy = Folder(target) + "/" + pair.copy;
      struct stat st {};
      // Renamed before the cut: that part is done.
      if (lstat(copy.c_str(), &st) != 0) continue;
      renames.emplace_back(copy, target);
    }
    // Returning before the unlink keeps the record, so the next recovery retries the renames that
    // are still left.
    if (int error = RenameAll(renames); error != 0) {
      LogError("%s:%d the commit record %s cannot be finished. errno=%d", module, __LINE__, kCommitRecord, error);
      VRELErrSet(ERR_RENAME_FAILED, module, __LINE__);
      return -1;
    }
    sys::LogNotice("%s:%d an account change cut short was finished from %s", module, __LINE__, kCommitRecord);
  }
  if (unlink(path.c_str()) != 0) {
    VRELErrSet(ERR_REMOVE_FAILED, module, __LINE__);
    return -1;
  }
  (void)sys::SyncParentDir(path);
  return 0;
}

}  // namespace

// {"/etc/passwd", "passwd.Ab12Cd"} gives "account-set 1\n/etc/passwd passwd.Ab12Cd\nend\n";
// DecodeRecord splits each line at its first space.
std::string EncodeRecord(const std::vector<StagedPair> &pairs) {
  std::string text = std::string(kRecordHead) + "\n";
  for (const StagedPair &pair : pairs) text += pair.target + " " + pair.copy + "\n";
  return text + kRecordEnd + "\n";
}

bool DecodeRecord(std::string_view text, std::vector<StagedPair> *pairs) {
  // On false, pairs may hold the lines read so far; callers use it only on true.
  pairs->clear();
  const std::string head = std::string(kRecordHead) + "\n";
  if (text.substr(0, head.size()) != head) return false;
  text.remove_prefix(head.size());
  // The views point into text, which outlives the loop.
  std::set<std::string_view> seen;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // A last line without its newline is refused.
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // "account-set 1\nend\n" is refused because it lists nothing.
    if (line == kRecordEnd) return text.empty() && !pairs->empty();
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view target = line.substr(0, space), copy = line.substr(space + 1);
    // Each target must be a set file, its copy must sit beside it under its name, and no target
    // may appear twice.
    if (SetFileIndex(target) < 0 || !IsCopyName(copy, BaseName(target)) || !seen.insert(target).second) return false;
    pairs->push_back({std::string(target), std::string(copy)});
  }
  // The text ran out before the end line.
  return false;
}

// With base "passwd": "passwd.Ab12Cd" and "passwd.Ab12Cd.Xy34Zw" pass; "passwd", "passwd.tmp" and
// "passwd.Ab12" fail.
bool IsCopyName(std::string_view name, std::string_view base) {
  // Equal length means the name is the target itself, not a copy.
  if (name.substr(0, base.size()) != base || name.size() == base.size()) return false;
  std::string_view rest = name.substr(base.size());
  while (!rest.empty()) {
    if (rest.size() < kSuffixLength + 1 || rest[0] != '.') return false;
    for (size_t i = 1; i <= kSuffixLength; ++i) {
      if (!IsSuffixChar(rest[i])) return false;
    }
    rest.remove_prefix(kSuffixLength + 1);
  }
  return true;
}

// Installs itself as the thread's staging and remembers the previous one; real_ is resolved once
// so Adopt and StagedCopy compare real paths.
FileSet::FileSet() : outer_(sys::CurrentStaging()) {
  for (const char *file : kSetFiles) real_.push_back(sys::StoredPath(file));
  sys::SetCurrentStaging(this);
}

FileSet::~FileSet() {
  // Commit clears staged_ once renames start, so only copies of a set never committed, or one
  // whose record could not be written, are removed here.
  for (const Entry &entry : staged_) (void)unlink(entry.copy.c_str());
  Close();
}

void FileSet::Close() {
  // Restores the outer staging only while this set is still current, so calling it again after
  // Commit changes nothing.
  if (sys::CurrentStaging() == this) sys::SetCurrentStaging(outer_);
}

bool FileSet::Adopt(const std::string &copy, const std::string &target) {
  for (Entry &entry : staged_) {
    // Matching on the copy path too covers a writer that reopens the staged copy that RootPath
    // named; the old copy is replaced and errno is kept for the caller.
    if (entry.copy == target || real_[entry.file] == target) {
      int saved = errno;
      (void)unlink(entry.copy.c_str());
      errno = saved;
      entry.copy = copy;
      return true;
    }
  }
  for (size_t i = 0; i < real_.size(); ++i) {
    if (real_[i] == target) {
      // First write of this set file; any path outside the set falls through to false.
      staged_.push_back({i, copy});
      return true;
    }
  }
  return false;
}

// The pointer lives in staged_ and is invalidated by a later Adopt.
const std::string *FileSet::StagedCopy(const std::string &real) const {
  for (const Entry &entry : staged_) {
    if (real_[entry.file] == real) return &entry.copy;
  }
  return nullptr;
}

int FileSet::Commit(const char *module) {
  // Closed first, so writes from here on, including the record's, go to disk rather than into this
  // set.
  Close();
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<StagedPair> pairs;
  for (const Entry &entry : staged_) {
    renames.emplace_back(entry.copy, real_[entry.file]);
    pairs.push_back({kSetFiles[entry.file], std::string(BaseName(entry.copy))});
  }
  std::string record = sys::StoredPath(kCommitRecord);
  // With zero or one staged file no record is written: one rename is the whole change.
  if (pairs.size() > 1) {
    struct stat rootOnly {};
    rootOnly.st_uid = geteuid();
    rootOnly.st_gid = getegid();
    // Owner, group and mode for the record, handed to out.Commit.
    rootOnly.st_mode = 0600;
    sys::AtomicFile out;
    std::string text = EncodeRecord(pairs);
    int code = out.Open(record, sys::Links::kReplaceName);
    // A short write is reported as ERR_WRITE_FAILED.
    if (code == 0 && std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) code = ERR_WRITE_FAILED;
    if (code == 0) code = out.Commit(&rootOnly);
    if (code != 0) {
      LogError("%s:%d the commit record %s cannot be written. errno=%d/%m", module, __LINE__, kCommitRecord, errno);
      VRELErrSet(code, module, __LINE__);
      return -1;  // the destructor removes the copies: nothing changed
    }
  }
  int error = RenameAll(renames);
  // Cleared even when a rename failed: the durable record still names those copies, so the
  // destructor must not remove them.
  staged_.clear();
  if (error != 0) {
    LogError("%s:%d account files not renamed into place. errno=%d", module, __LINE__, error);
    VRELErrSet(ERR_RENAME_FAILED, module, __LINE__);
    return -1;  // the record stays: recovery finishes what it can
  }
  // A record left behind is only logged; the next Recover finds none of its copies and just
  // removes it.
  if (pairs.size() > 1 && unlink(record.c_str()) != 0) {
    LogError("%s:%d %s cannot be removed. errno=%d/%m", module, __LINE__, kCommitRecord, errno);
  }
  return 0;
}

int StageFile(const std::string &file, const std::string &real) {
  sys::Staging *staging = sys::CurrentStaging();
  std::string copy = real + ".XXXXXX";
  // mkostemp reserves a unique name beside real, so the later renames stay in one folder; with no
  // set open nothing is created.
  int fd = staging == nullptr ? -1 : mkostemp(copy.data(), O_CLOEXEC);
  if (fd < 0) {
    if (staging == nullptr) errno = ENOENT;
    return -1;
  }
  (void)close(fd);
  // Replaces the empty reserved file with the caller's content.
  if (rename(file.c_str(), copy.c_str()) != 0) {
    int error = errno;
    (void)unlink(copy.c_str());
    errno = error;
    return -1;
  }
  if (!staging->Adopt(copy, real)) {
    (void)rename(copy.c_str(), file.c_str());  // the caller's file back where it was
    errno = ENOENT;
    return -1;
  }
  return 0;
}

int Recover(const char *module) {
  std::string record = sys::StoredPath(kCommitRecord);
  struct stat st {};
  bool recorded = lstat(record.c_str(), &st) == 0;
  // Fast path: nothing on disk, so no locks are taken.
  if (!recorded && Leftovers().empty()) return 0;
  // Copies of an operation still running are its own until it lets go.
  file::NamedLock lock;
  if (lock.Take(kAccountLocks | LOCK_EX | LOCK_NB, kRecoveryLockSeconds) != 0) {
    // Busy locks with no record mean the copies belong to a running operation, which is left
    // alone.
    if (!recorded) return 0;
    LogError("%s:%d %s is on disk but the account locks cannot be taken. orvaerr=0x%04X", module, __LINE__,
             kCommitRecord, err::LastCode());
    VRELErrSet(ERR_LOCK_FAILED, module, __LINE__);
    return -1;
  }
  // Checked again under the lock, because another recovery may have finished the record in the
  // meantime.
  if (lstat(record.c_str(), &st) == 0 && RollForward(record, module) != 0) return -1;
  // Listed again after any roll forward, so copies a refused record named are removed as well.
  for (const std::string &copy : Leftovers()) {
    if (unlink(copy.c_str()) == 0) {
      sys::LogNotice("%s:%d %s left by an account change cut short is removed", module, __LINE__, copy.c_str());
    }
  }
  return lock.Release() == 0 ? 0 : -1;
}

}  // namespace orva::account
