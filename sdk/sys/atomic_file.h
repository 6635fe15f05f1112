// Replacing a file so that a reader, or a power cut, sees either the old or
// the new content, never a mix.
//
// Protocol: Open() makes "<target>.XXXXXX" beside the target (mkstemp, so
// O_EXCL, mode 0600); write the complete new content to stream(); Commit()
// flushes it, gives it the owner, group and mode of `like` (the old file's
// status, when there is one), fsyncs it, renames it over the target and
// fsyncs the folder so that the rename itself is durable. A file that is not
// committed is closed and unlinked by the destructor; the old file is then
// untouched. Results are the library's error codes (0 on success) so that
// each caller records them under its own module name.
//
// A target that is a symbolic link is updated where it points: the link is
// resolved (up to kMaxLinkDepth links, relative ones from the link's own
// folder) before the temporary file is made, so the copy lies beside the
// real file and the rename keeps the link. Files at fixed names in folders
// others may write to (sys/safe_open.h) are opened without following links
// and replace the name itself.
//
// While a file set holding the target is open on this thread
// (sys/staging.h), Place() and CommitNew() hand the synced copy to the set,
// which renames it together with the rest of the set.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace orva::sys {

// What Open() does with a target that is a symbolic link.
enum class Links { kUpdateTarget, kReplaceName };
constexpr int kMaxLinkDepth = 8;

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // 0, or ERR_OPEN_FAILED when the temporary file cannot be made (or the
  // links lead on past kMaxLinkDepth).
  [[nodiscard]] int Open(const std::string &target, Links links = Links::kUpdateTarget);
  // The file that Commit() replaces: the target, its links resolved.
  const std::string &target() const { return target_; }
  FILE *stream() const { return stream_; }
  const std::string &tempPath() const { return tempPath_; }

  // 0, ERR_WRITE_FAILED (flush, sync, owner, mode, close) or
  // ERR_RENAME_FAILED. After a failure the temporary file is gone.
  [[nodiscard]] int Commit(const struct stat *like);

  // Commit() in two halves, for files that replace their targets together
  // (all made complete before any is renamed). Seal(): flushed, given the
  // owner, group and mode of `like`, synced and closed; with `sealed`, the
  // copy's own status (its modification time is the target's after Place).
  // Place(): renamed over the target, folder synced. Same results as
  // Commit(); a sealed copy that is never placed is removed by the
  // destructor.
  [[nodiscard]] int Seal(const struct stat *like, struct stat *sealed = nullptr);
  [[nodiscard]] int Place();

  // For files that only a killed process could lose, never a power cut (a
  // simulator's own state): Commit() skips both syncs; the rename alone
  // keeps every reader from seeing half a file.
  void SkipSyncs() { sync_ = false; }

  // For a target that does not exist yet: the file gets mode, is synced and
  // linked into place only while the target is still absent (ERR_OPEN_FAILED
  // when it has appeared meanwhile), then the folder is synced. Same results
  // as Commit() otherwise.
  [[nodiscard]] int CommitNew(mode_t mode);

 private:
  void Discard();

  std::string target_;
  std::string tempPath_;
  FILE *stream_ = nullptr;
  bool sealed_ = false;
  bool sync_ = true;
};

// Replaces target with content in one step, keeping the old file's owner,
// group and mode when it exists. Same results as AtomicFile::Commit().
enum class Syncs { kMade, kSkipped };
[[nodiscard]] int ReplaceFile(const std::string &target, std::string_view content, Syncs syncs = Syncs::kMade);

// The file a path names once its symbolic links are followed (it need not
// exist: a dangling link names its target); false after kMaxLinkDepth links.
[[nodiscard]] bool ResolveLinks(const std::string &path, std::string *resolved);

// fsyncs the folder that holds path; 0 or -1.
int SyncParentDir(const std::string &path);

}  // namespace orva::sys
