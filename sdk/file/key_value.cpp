// Reading, setting and removing one key of a key=value file.
#include "orva/file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "orva/err.h"
#include "orva/str.h"
#include "sys/atomic_file.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kGetModule = "file_get_key_value";
constexpr const char *kSetModule = "file_set_key_value";
constexpr const char *kRemoveModule = "file_remove_key";
constexpr const char *kMatchModule = "file_line_key_match";

constexpr const char *kDefaultFormat = "%s=%s\n";
constexpr int kLastMatchWins = 0x1;

struct FileCloser {
  void operator()(FILE *f) const { (void)std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The lines of a stream, each with its "\n" when it has one.
class LineReader {
 public:
  explicit LineReader(FILE *in) : in_(in) {}
  ~LineReader() { std::free(buffer_); }
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  bool Next(std::string_view *line) {
    ssize_t length = getline(&buffer_, &capacity_, in_);
    if (length < 0) return false;
    *line = {buffer_, static_cast<size_t>(length)};
    return true;
  }
  // Once Next() has said no: whether reading stopped before the end.
  bool StoppedEarly() const { return std::feof(in_) == 0; }

 private:
  FILE *in_;
  char *buffer_ = nullptr;
  size_t capacity_ = 0;
};

std::string Trimmed(std::string_view text) {
  std::string trimmed(text);
  int length = VRELStrTrimSpace(trimmed.data(), nullptr);
  trimmed.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return trimmed;
}

// The key piece of a line: its first non-empty piece between "=" characters.
struct KeyPiece {
  size_t begin = 0;
  size_t end = 0;       // the "=" that closes the piece, or the line's end
  bool closed = false;  // an "=" closes it, so a value may follow
};

bool IsComment(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

bool MatchKey(std::string_view line, std::string_view key, KeyPiece *piece) {
  if (IsComment(line)) return false;
  size_t begin = line.find_first_not_of('=');
  if (begin == std::string_view::npos) return false;
  size_t end = line.find('=', begin);
  bool closed = end != std::string_view::npos;
  if (!closed) end = line.size();
  if (Trimmed(line.substr(begin, end - begin)) != key) return false;
  *piece = {begin, end, closed};
  return true;
}

// Nothing at all after the closing "=" is no value; anything else is one,
// even when trimming leaves it empty.
std::optional<std::string> ValueOf(std::string_view line, const KeyPiece &piece) {
  if (!piece.closed) return std::nullopt;
  std::string_view text = line.substr(piece.end + 1);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return Trimmed(text);
}

// What stands for the key when its line is rewritten: the text before the
// closing "=" as it stood; a line without "=" keeps all of it but its end.
std::string KeyText(std::string_view line, const KeyPiece &piece) {
  if (piece.closed) return std::string(line.substr(0, piece.end));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

bool WriteLine(FILE *out, std::string_view line) {
  return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

bool WriteKeyValue(FILE *out, const char *format, const char *key, const char *value) {
  return std::fprintf(out, format, key, value) >= 0;
}

// The line format goes to fprintf with the key and the value: anything but
// exactly two "%s" (and "%%") would read arguments that are not there.
bool TwoStringConversions(const char *format) {
  int strings = 0;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == 's') {
      ++strings;
    } else if (*p != '%') {
      return false;
    }
  }
  return strings == 2;
}

// The frame of set and remove. `edit(line, out)` writes what replaces one
// line and says whether writing worked; `finish(out, lastLineEnded)` returns
// 1 to commit, 0 to leave the file as it is, -1 when a write failed. Returns
// finish's 1 or 0 after committing or discarding, -1 after recording why.
template <class Edit, class Finish>
int Rewrite(const char *module, const char *path, FILE *in, Edit edit, Finish finish) {
  struct stat old {};
  if (fstat(fileno(in), &old) != 0) {
    VRELErrSet(ERR_STAT_FAILED, module, __LINE__);
    return -1;
  }
  if (S_ISDIR(old.st_mode)) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  orva::sys::AtomicFile copy;
  if (int code = copy.Open(path); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  LineReader reader(in);
  std::string_view line;
  bool lastLineEnded = true;
  while (reader.Next(&line)) {
    if (!edit(line, copy.stream())) {
      VRELErrSet(ERR_WRITE_FAILED, module, __LINE__);
      return -1;
    }
    lastLineEnded = line.back() == '\n';
  }
  // A copy of half the file must never replace the whole.
  if (reader.StoppedEarly()) {
    VRELErrSet(ERR_WRITE_FAILED, module, __LINE__);
    return -1;
  }
  int decision = finish(copy.stream(), lastLineEnded);
  if (decision < 0) {
    VRELErrSet(ERR_WRITE_FAILED, module, __LINE__);
    return -1;
  }
  if (decision == 0) return 0;
  if (int code = copy.Commit(&old); code != 0) {
    VRELErrSet(code, module, __LINE__);
    return -1;
  }
  return 1;
}

// A file that did not exist is made the same way, so that no reader ever
// sees it half written; it gets the permissions a plain create would give.
int CreateWithOneLine(const char *path, const char *key, const char *value, const char *format) {
  orva::sys::AtomicFile copy;
  if (int code = copy.Open(path); code != 0) {
    VRELErrSet(code, kSetModule, __LINE__);
    return -1;
  }
  if (!WriteKeyValue(copy.stream(), format, key, value)) {
    VRELErrSet(ERR_WRITE_FAILED, kSetModule, __LINE__);
    return -1;
  }
  mode_t mask = umask(0);
  (void)umask(mask);
  struct stat fresh {};
  fresh.st_uid = static_cast<uid_t>(-1);  // fchown leaves -1 as it is
  fresh.st_gid = static_cast<gid_t>(-1);
  fresh.st_mode = 0666 & ~mask;
  if (int code = copy.Commit(&fresh); code != 0) {
    VRELErrSet(code, kSetModule, __LINE__);
    return -1;
  }
  return 1;
}

int GetKeyValue(const char *path, const char *key, char *buf, int size, int flags) {
  File in(std::fopen(path, "re"));
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, kGetModule, __LINE__);
    return -1;
  }
  LineReader reader(in.get());
  std::string_view line;
  KeyPiece piece;
  std::optional<std::string> value;
  while (reader.Next(&line)) {
    if (!MatchKey(line, key, &piece)) continue;
    // With last-match-wins, a later line without a value makes the key absent.
    value = ValueOf(line, piece);
    if ((flags & kLastMatchWins) == 0) break;
  }
  if (!value) {
    VRELErrSet(ERR_NOT_FOUND, kGetModule, __LINE__);
    return 0;
  }
  int needed = static_cast<int>(value->size()) + 1;
  if (buf == nullptr) return needed;
  if (size < needed) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, kGetModule, __LINE__);
    return -1;
  }
  std::memcpy(buf, value->c_str(), static_cast<size_t>(needed));
  return needed;
}

int SetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  File in(std::fopen(path, "re"));
  if (!in) {
    // Only a file that is not there is made anew: one that cannot be read
    // would lose every other key.
    if (errno == ENOENT) return CreateWithOneLine(path, key, value, format);
    VRELErrSet(ERR_OPEN_FAILED, kSetModule, __LINE__);
    return -1;
  }
  bool replaced = false;
  auto edit = [&](std::string_view line, FILE *out) {
    KeyPiece piece;
    if (!MatchKey(line, key, &piece)) return WriteLine(out, line);
    if (replaced) return true;  // later lines of the key go
    replaced = true;
    return WriteKeyValue(out, format, KeyText(line, piece).c_str(), value);
  };
  auto finish = [&](FILE *out, bool lastLineEnded) {
    if (replaced) return 1;
    // Appended to an unfinished last line, the new line would change both keys.
    if (!lastLineEnded && std::fputc('\n', out) == EOF) return -1;
    return WriteKeyValue(out, format, key, value) ? 1 : -1;
  };
  return Rewrite(kSetModule, path, in.get(), edit, finish) < 0 ? -1 : 1;
}

int RemoveKey(const char *path, const char *key) {
  File in(std::fopen(path, "re"));
  if (!in) return -1;
  int removed = 0;
  auto edit = [&](std::string_view line, FILE *out) {
    KeyPiece piece;
    if (!MatchKey(line, key, &piece)) return WriteLine(out, line);
    ++removed;
    return true;
  };
  auto finish = [&](FILE *, bool) { return removed > 0 ? 1 : 0; };
  int result = Rewrite(kRemoveModule, path, in.get(), edit, finish);
  if (result < 0) return -1;
  if (result == 0) VRELErrSet(ERR_NOT_FOUND, kRemoveModule, __LINE__);
  return removed;
}

}  // namespace

extern "C" {

int VRELFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags) {
  if (path == nullptr || key == nullptr || flags < 0 || size < 0 || (buf == nullptr && size != 0)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kGetModule, -1, [&] { return GetKeyValue(path, key, buf, size, flags); });
}

int VRELFileSetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  if (path == nullptr || key == nullptr || value == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  if (format == nullptr) format = kDefaultFormat;
  if (!TwoStringConversions(format)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kSetModule, -1, [&] { return SetKeyValue(path, key, value, format); });
}

int VRELFileRemoveKey(const char *path, const char *key) {
  if (path == nullptr || key == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kRemoveModule, __LINE__);
    return -1;
  }
  return orva::sys::CEntry(kRemoveModule, -1, [&] { return RemoveKey(path, key); });
}

int VRELFileLineKeyMatch(const char *line, const char *key) {
  if (line == nullptr || key == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kMatchModule, __LINE__);
    return 0;
  }
  return orva::sys::CEntry(kMatchModule, 0, [&] {
    KeyPiece piece;
    return MatchKey(line, key, &piece) ? 1 : 0;
  });
}

void VRELFileUnlink(const char *path) {
  orva::sys::CEntry("file_unlink", [&] {
    if (path != nullptr) (void)unlink(path);
  });
}

}  // extern "C"
