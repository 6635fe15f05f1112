// Reading, setting and removing one key of a key=value file.
#include "orva/file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "file/key_value.h"
#include "file/line_file.h"
#include "orva/err.h"
#include "orva/str.h"
#include "string/trim.h"
#include "string/two_string_format.h"
#include "sys/c_entry.h"

namespace {

using namespace orva::file;

constexpr const char *kGetModule = "file_get_key_value";
constexpr const char *kSetModule = "file_set_key_value";
constexpr const char *kRemoveModule = "file_remove_key";
constexpr const char *kMatchModule = "file_line_key_match";

constexpr const char *kDefaultFormat = "%s=%s\n";
constexpr int kLastMatchWins = 0x1;

using orva::str::Trimmed;

// The key piece of a line: its first non-empty piece between "=" characters.
struct KeyPiece {
  size_t begin = 0;
  size_t end = 0;       // the "=" that closes the piece, or the line's end
  bool closed = false;  // an "=" closes it, so a value may follow
};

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
  return std::string(Trimmed(text));
}

// What stands for the key when its line is rewritten: the text before the
// closing "=" as it stood; a line without "=" keeps all of it but its end.
std::string KeyText(std::string_view line, const KeyPiece &piece) {
  if (piece.closed) return std::string(line.substr(0, piece.end));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

bool WriteKeyValue(FILE *out, const char *format, const char *key, const char *value) {
  return std::fprintf(out, format, key, value) >= 0;
}

bool FormatKeyValue(const char *format, const char *key, const char *value, std::string *text) {
  int length = std::snprintf(nullptr, 0, format, key, value);
  if (length < 0) return false;
  text->resize(static_cast<size_t>(length) + 1);
  (void)std::snprintf(text->data(), text->size(), format, key, value);
  text->pop_back();
  return true;
}

// A file that did not exist is made complete before it appears, with the
// permissions a plain create would give.
int CreateWithOneLine(const char *path, const char *key, const char *value, const char *format) {
  std::string line;
  if (!FormatKeyValue(format, key, value, &line)) {
    VRELErrSet(ERR_WRITE_FAILED, kSetModule, __LINE__);
    return -1;
  }
  mode_t mask = umask(0);
  (void)umask(mask);
  return CreateFile(kSetModule, path, 0666 & ~mask, line);
}

int GetKeyValue(const char *path, const char *key, char *buf, int size, int flags) {
  File in = OpenForReading(path);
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

int SetKeyValueIn(FILE *in, const char *path, const char *key, const char *value, const char *format,
                  orva::sys::Links links) {
  bool replaced = false;
  auto edit = [&](std::string_view line, FILE *out) {
    KeyPiece piece;
    if (!MatchKey(line, key, &piece)) return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
    if (replaced) return kGoOn;  // later lines of the key go
    replaced = true;
    return WriteKeyValue(out, format, KeyText(line, piece).c_str(), value) ? kGoOn : ERR_WRITE_FAILED;
  };
  auto finish = [&](FILE *out, bool lastLineEnded) {
    if (replaced) return kGoOn;
    // Appended to an unfinished last line, the new line would change both keys.
    if (!lastLineEnded && std::fputc('\n', out) == EOF) return ERR_WRITE_FAILED;
    return WriteKeyValue(out, format, key, value) ? kGoOn : ERR_WRITE_FAILED;
  };
  return Rewrite(kSetModule, path, in, ERR_WRITE_FAILED, edit, finish, links) < 0 ? -1 : 1;
}

int SetKeyValue(const char *path, const char *key, const char *value, const char *format) {
  File in = OpenForReading(path);
  if (!in) {
    // Only a file that is not there is made anew: one that cannot be read
    // would lose every other key.
    if (errno == ENOENT) return CreateWithOneLine(path, key, value, format);
    VRELErrSet(ERR_OPEN_FAILED, kSetModule, __LINE__);
    return -1;
  }
  return SetKeyValueIn(in.get(), path, key, value, format, orva::sys::Links::kUpdateTarget);
}

// NULL arguments and formats other than two "%s" are ERR_BAD_PARAMETERS.
bool CheckSetArguments(const char *path, const char *key, const char *value, const char *format) {
  if (path == nullptr || key == nullptr || value == nullptr || !orva::str::TakesTwoStrings(format)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return false;
  }
  return true;
}

int RemoveKey(const char *path, const char *key) {
  File in = OpenForReading(path);
  if (!in) return -1;
  int removed = 0;
  auto edit = [&](std::string_view line, FILE *out) {
    KeyPiece piece;
    if (!MatchKey(line, key, &piece)) return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
    ++removed;
    return kGoOn;
  };
  auto finish = [&](FILE *, bool) { return removed > 0 ? kGoOn : kKeepFile; };
  int result = Rewrite(kRemoveModule, path, in.get(), ERR_WRITE_FAILED, edit, finish);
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
  if (format == nullptr) format = kDefaultFormat;
  if (!CheckSetArguments(path, key, value, format)) return -1;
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

namespace orva::file {

int SetKeyValueInOpenFile(int fd, const char *path, const char *key, const char *value, const char *format) {
  File in(fdopen(fd, "r"));
  if (!in) {
    if (fd >= 0) (void)close(fd);
    VRELErrSet(ERR_OPEN_FAILED, kSetModule, __LINE__);
    return -1;
  }
  if (format == nullptr) format = kDefaultFormat;
  if (!CheckSetArguments(path, key, value, format)) return -1;
  return orva::sys::CEntry(kSetModule, -1, [&] {
    return SetKeyValueIn(in.get(), path, key, value, format, orva::sys::Links::kReplaceName);
  });
}

}  // namespace orva::file
