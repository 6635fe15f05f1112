// What the editors of text configuration files share: reading a file a line
// at a time, the rewrite through a complete copy beside the file, and the
// creation of a file that was not there.
//
// Rewrite protocol: the caller opens the file for reading; Rewrite() checks
// it (status, not a folder), makes the copy "<path>.XXXXXX" (path being the
// file a symbolic link leads to, so the link stays), hands every line
// to edit(line, out), then calls finish(out, lastLineEnded) and commits the
// copy through sys::AtomicFile (synced, old owner/group/mode, renamed, folder
// synced). Each step answers kGoOn, a failure code for the frame to record,
// kRecorded for a failure it recorded itself, or (finish only) kKeepFile to
// leave the file as it is. On every failure the copy is removed and the old
// file untouched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "orva/err.h"
#include "sys/atomic_file.h"

namespace orva::file {

struct FileCloser {
  void operator()(FILE *f) const { (void)std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// path opened for reading, close-on-exec; null with errno set.
File OpenForReading(const char *path);

// The lines of a stream, each with its "\n" when it has one, of any length;
// a NUL follows each line read. A line stays valid until the next call.
// The stream is read ahead in large pieces, so nothing else may read it
// while the reader is in use.
class LineReader {
 public:
  explicit LineReader(FILE *in) : in_(in) {}
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  bool Next(std::string_view *line);
  // Once Next() has said no: whether reading stopped before the end.
  bool StoppedEarly() const { return std::feof(in_) == 0; }

 private:
  bool Fill();

  FILE *in_;
  std::string buffer_;
  size_t begin_ = 0;      // the first byte not handed out yet
  size_t covered_ = 0;    // where the NUL after the last line stands
  char coveredByte_ = 0;  // the byte it stands in for
};

// Only the very first character makes a comment.
inline bool IsComment(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

inline bool EndsLine(std::string_view line) { return !line.empty() && line.back() == '\n'; }

inline std::string_view WithoutNewline(std::string_view line) {
  if (EndsLine(line)) line.remove_suffix(1);
  return line;
}

inline bool WriteText(FILE *out, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// Answers of the steps of a rewrite (failure codes are positive).
inline constexpr int kGoOn = 0;
inline constexpr int kRecorded = -1;
inline constexpr int kKeepFile = -2;

// Checks the file open for reading as `in` and makes the copy (beside the
// file path's links lead to, or beside path itself with Links::kReplaceName);
// 0, or -1 after recording why under module.
[[nodiscard]] int BeginRewrite(const char *module, const char *path, FILE *in, struct stat *old,
                               sys::AtomicFile *copy, sys::Links links);
// Records a step's failure answer under module (nothing for kRecorded).
void RecordStep(const char *module, int answer, int line);

// The whole frame. stoppedEarlyCode is recorded when reading ends before the
// end of the file. Returns 1 committed, 0 kept (kKeepFile), -1 failed.
template <class Edit, class Finish>
int Rewrite(const char *module, const char *path, FILE *in, int stoppedEarlyCode, Edit edit, Finish finish,
            sys::Links links = sys::Links::kUpdateTarget) {
  struct stat old {};
  sys::AtomicFile copy;
  if (BeginRewrite(module, path, in, &old, &copy, links) != 0) return -1;
  LineReader reader(in);
  std::string_view line;
  bool lastLineEnded = true;
  while (reader.Next(&line)) {
    if (int answer = edit(line, copy.stream()); answer != kGoOn) {
      RecordStep(module, answer, __LINE__);
      return -1;
    }
    lastLineEnded = EndsLine(line);
  }
  // A copy of half the file must never replace the whole.
  if (reader.StoppedEarly()) {
    RecordStep(module, stoppedEarlyCode, __LINE__);
    return -1;
  }
  int answer = finish(copy.stream(), lastLineEnded);
  if (answer == kKeepFile) return 0;
  if (answer != kGoOn) {
    RecordStep(module, answer, __LINE__);
    return -1;
  }
  if (int code = copy.Commit(&old); code != 0) {
    RecordStep(module, code, __LINE__);
    return -1;
  }
  return 1;
}

// Makes path, which did not exist, holding content with the given mode: the
// content is written and synced under a temporary name and linked into place
// only while path is still absent, so no reader sees it half written and a
// file made meanwhile is never overwritten (ERR_OPEN_FAILED). 1, or -1 after
// recording why under module.
int CreateFile(const char *module, const char *path, mode_t mode, std::string_view content);

}  // namespace orva::file
