/*
 * Holds the out-of-line parts of the line-file helpers: the line reader's buffering, the start of
 * a rewrite and the creation of a new file. LineReader keeps one growing buffer: Fill appends
 * pieces read from the stream, and Next hands out views into it. BeginRewrite checks the open
 * stream and opens the AtomicFile copy before Rewrite feeds it lines. CreateFile writes the whole
 * content under a temporary name and commits it as new.
 */
#include "file/line_file.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace orva::file {

File OpenForReading(const char *path) { return File(std::fopen(path, "re")); }

namespace {

// Each Fill grows the buffer by this many bytes and reads at most that much.
constexpr size_t kReadPiece = 65536;

}  // namespace

// Bytes already handed out are dropped first, so the buffer holds only the unfinished line. A
// false result means end of file or a read error; StoppedEarly tells the two apart through feof.
bool LineReader::Fill() {
  buffer_.erase(0, begin_);
  begin_ = 0;
  const size_t had = buffer_.size();
  buffer_.resize(had + kReadPiece);
  const size_t got = std::fread(buffer_.data() + had, 1, kReadPiece, in_);
  buffer_.resize(had + got);
  return got > 0;
}

bool LineReader::Next(std::string_view *line) {
  // Zero can mean "no NUL placed" because end is at least 1 whenever a line is handed out.
  if (covered_ != 0) {
    buffer_[covered_] = coveredByte_;
    covered_ = 0;
  }
  size_t searched = begin_;
  size_t end = 0;
  for (;;) {
    const void *newline = std::memchr(buffer_.data() + searched, '\n', buffer_.size() - searched);
    if (newline != nullptr) {
      end = static_cast<size_t>(static_cast<const char *>(newline) - buffer_.data()) + 1;
      break;
    }
    // Fill shifts the buffer down by begin_, so this is the old end in new positions. For example,
    // with begin_ 100 and size 65536, scanning resumes at 65436 rather than at 0.
    searched = buffer_.size() - begin_;
    if (!Fill()) {
      // Once Fill has erased what was handed out, an empty buffer means nothing is left. Otherwise
      // the remaining bytes form a last line without "\n".
      if (buffer_.empty()) return false;
      end = buffer_.size();
      break;
    }
  }
  *line = {buffer_.data() + begin_, end - begin_};
  // A string ends in a NUL of its own; inside, the next line's first byte
  // gives way until the next call.
  if (end < buffer_.size()) {
    covered_ = end;
    coveredByte_ = buffer_[end];
    buffer_[end] = '\0';
  }
  begin_ = end;
  return true;
}

// fstat on the already-open stream checks the very file being read, not whatever path names now. A
// folder is refused before any copy exists.
int BeginRewrite(const char *module, const char *path, FILE *in, struct stat *old, sys::AtomicFile *copy,
                 sys::Links links) {
  if (fstat(fileno(in), old) != 0) {
    VRELErrSet(ERR_STAT_FAILED, module, __LINE__);
    return -1;
  }
  if (S_ISDIR(old->st_mode)) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  if (int code = copy->Open(path, links); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  return 0;
}

// Only positive answers are failure codes. kRecorded and the other negative answers leave the
// already recorded error in place.
void RecordStep(const char *module, int answer, int line) {
  if (answer > 0) VRELErrSet(answer, module, line);
}

// Returns 1 on success, matching the "committed" result of Rewrite, so callers can pass it
// straight through.
int CreateFile(const char *module, const char *path, mode_t mode, std::string_view content) {
  sys::AtomicFile fresh;
  if (int code = fresh.Open(path); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  if (!WriteText(fresh.stream(), content)) {
    VRELErrSet(ERR_WRITE_FAILED, module, __LINE__);
    return -1;
  }
  if (int code = fresh.CommitNew(mode); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  return 1;
}

}  // namespace orva::file
