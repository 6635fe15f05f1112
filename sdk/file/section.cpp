// Reading, appending, replacing and removing «[name]» sections.
#include "orva/file_section.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "file/line_file.h"
#include "orva/err.h"
#include "orva/list.h"
#include "orva/str.h"
#include "sys/c_entry.h"

namespace {

using namespace orva::file;
using orva::sys::CEntry;

// Each module name tags the errors and the CEntry wrapper of one public entry point, so an error
// can be traced back to the call that raised it.
constexpr const char *kIsHeaderModule = "file_is_section_line";
constexpr const char *kMatchModule = "file_match_section";
constexpr const char *kGetModule = "file_get_section";
constexpr const char *kAddModule = "file_add_section";
constexpr const char *kSetModule = "file_set_section";
constexpr const char *kModifyModule = "file_modify_section";

// Bit of ModifySection's mode. When it is clear, a matching section is removed, header included.
// When it is set, the header is written again together with the hash's entries.
constexpr int kWriteContents = 0x1;

// The cast to unsigned char is needed because std::isspace has undefined behaviour for negative
// char values other than EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Strips every trailing blank, "\r" and "\n" included, so a header still counts with CRLF endings
// or trailing spaces.
std::string_view TrimEnd(std::string_view line) {
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

// A header is any line whose first byte is '[' and whose last non-blank byte is ']'. So " [a]" is
// not a header, while "[a]b]" and "[]" are.
bool IsHeader(std::string_view line) {
  line = TrimEnd(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The size check keeps both indexes in range. For name "glob" and line "[global]\n", the substring
// matches "glob", but the byte after it is 'a', not ']', so the result is false. "[ global ]"
// never names "global".
bool Names(std::string_view line, std::string_view name) {
  if (line.size() < name.size() + 2 || line[0] != '[' || line.substr(1, name.size()) != name) return false;
  return line[name.size() + 1] == ']' && TrimEnd(line.substr(name.size() + 2)).empty();
}

// A name that would put a line or a header of its own into the file.
bool BadName(const char *name) { return name != nullptr && std::strpbrk(name, "\n\r]") != nullptr; }

// The work list of the splitter, which may move it.
class WorkList {
 public:
  // The allocation can fail, and ok() reports that before any use.
  WorkList() : list_(PslVRELSzListAlloc(512)) {}
  ~WorkList() { VRELSzListFree(list_); }
  WorkList(const WorkList &) = delete;
  WorkList &operator=(const WorkList &) = delete;
  // Hands out the pointer's address so the splitter can replace the list. The destructor then
  // frees whichever list the pointer finally holds.
  VRELSzList **get() { return &list_; }
  bool ok() const { return list_ != nullptr; }

 private:
  VRELSzList *list_;
};

// Reads only the first section named `name`, and only up to the next header. It merges each
// key=value pair into *hash, with later lines overwriting earlier ones. The result is the hash's
// whole entry count, entries from before the call included. A missing section just returns that
// count and sets no error.
int GetSection(const char *path, const char *name, VRELSzHash **hash) {
  WorkList pair;
  if (!pair.ok()) return -1;
  File in = OpenForReading(path);
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, kGetModule, __LINE__);
    return -1;
  }
  LineReader reader(in.get());
  std::string_view line;
  // Only a line that IsHeader accepts ends the section. A line such as "[x] y" is read as part of
  // the body.
  bool inside = false;
  bool ended = false;  // by the next header
  while (!ended && reader.Next(&line)) {
    if (!inside) {
      inside = Names(line, name);
    } else if (IsHeader(line)) {
      ended = true;
    } else if (line.find('=') != std::string_view::npos) {  // no "=", no entry
      // Resetting before each split keeps list indexes 0 and 1 pointing at this line's key and
      // value.
      VRELSzListReset(*pair.get());
      // The reader's lines end with a NUL.
      if (VRELStrSepPair(line.data(), pair.get()) != 0) continue;
      // A line the splitter refuses, such as "=1" with its empty key, is skipped rather than
      // failing the read.
      const char *key = SzVRELSzListGet(*pair.get(), 0);
      // The hash is passed by address because setting a value may replace it. On failure, the
      // entries already added stay in the hash.
      if (VRELSzHashSetValue(hash, key, SzVRELSzListGet(*pair.get(), 1)) < 0) return -1;
    }
  }
  // A section read in part must not pass for the whole.
  if (!ended && reader.StoppedEarly()) {
    // A path to a directory ends up here: it opens, but reading it fails.
    VRELErrSet(ERR_READ_FAILED, kGetModule, __LINE__);
    return -1;
  }
  return (*hash)->used;
}

// Copies the file through Rewrite and appends the section only when no header already names it. It
// returns 1 when the section was written and 0 when the file was left untouched.
int AddSection(const char *path, const char *name, VRELSzHash *hash, const char *format) {
  File in = OpenForReading(path);
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, kAddModule, __LINE__);
    return -1;
  }
  bool exists = false;
  bool empty = true;
  auto edit = [&](std::string_view line, FILE *out) {
    empty = false;
    // Names is exact, so a line such as "[new] x" does not count as the section.
    exists = exists || Names(line, name);
    return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
  };
  auto finish = [&](FILE *out, bool lastLineEnded) {
    if (exists) return kKeepFile;
    // An empty file or an unterminated last line first gets a newline. For example, "[a]\nx=1"
    // becomes "[a]\nx=1\n[new]...", and "" becomes "\n[new]...".
    if ((empty || !lastLineEnded) && !WriteText(out, "\n")) return ERR_WRITE_FAILED;
    return VRELSzHashToFile(out, name, hash, format) == 0 ? kGoOn : kRecorded;
  };
  int result = Rewrite(kAddModule, path, in.get(), ERR_READ_FAILED, edit, finish);
  // Every negative result is folded into -1.
  return result < 0 ? -1 : result;
}

// Every section named `name` loses its non-comment body lines, blank lines included. Its header is
// either dropped or replaced by the hash's contents. Comments from the body are kept and land
// after the new entries. The result is 0 with ERR_NOT_FOUND when no section matched.
int ModifySection(const char *module, const char *path, const char *name, const char *newname, VRELSzHash *hash,
                  int mode, const char *format) {
  File in = OpenForReading(path);
  if (!in) {
    VRELErrSet(ERR_OPEN_FAILED, module, __LINE__);
    return -1;
  }
  const char *written = newname != nullptr ? newname : name;
  bool inside = false;
  bool seen = false;
  auto edit = [&](std::string_view line, FILE *out) {
    if (IsHeader(line)) {
      inside = Names(line, name);
      if (!inside) return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
      seen = true;
      // With the bit clear, the header is not written either, so the whole section disappears.
      if ((mode & kWriteContents) == 0) return kGoOn;
      return VRELSzHashToFile(out, written, hash, format) == 0 ? kGoOn : kRecorded;
    }
    if (inside && !IsComment(line)) return kGoOn;
    return WriteText(out, line) ? kGoOn : ERR_WRITE_FAILED;
  };
  // kKeepFile leaves the file as it was when no header matched.
  auto finish = [&](FILE *, bool) { return seen ? kGoOn : kKeepFile; };
  int result = Rewrite(module, path, in.get(), ERR_READ_FAILED, edit, finish);
  if (result == 0) VRELErrSet(ERR_NOT_FOUND, module, __LINE__);
  return result;
}

}  // namespace

extern "C" {

// A null line or a negative length gives 0 and sets no error. Only `length` bytes are looked at,
// so the line need not end with a NUL.
int VRELFileIsSectionLine(const char *line, int length) {
  if (line == nullptr || length < 0) return 0;
  return CEntry(kIsHeaderModule, 0, [&] { return IsHeader({line, static_cast<size_t>(length)}) ? 1 : 0; });
}

int VRELFileMatchSection(const char *line, int length, const char *name) {
  if (line == nullptr || name == nullptr || length < 0) {
    VRELErrSet(ERR_BAD_PARAMETERS, kMatchModule, __LINE__);
    return -1;
  }
  return CEntry(kMatchModule, -1, [&] { return Names({line, static_cast<size_t>(length)}, name) ? 1 : 0; });
}

int VRELFileGetSection(const char *path, const char *name, VRELSzHash **hash) {
  // *hash must already exist, because GetSection adds to it rather than creating it.
  if (path == nullptr || name == nullptr || hash == nullptr || *hash == nullptr || BadName(name)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kGetModule, __LINE__);
    return -1;
  }
  return CEntry(kGetModule, -1, [&] { return GetSection(path, name, hash); });
}

int ErrVRELFileAddSection(const char *path, const char *name, VRELSzHash *hash, const char *format) {
  if (path == nullptr || name == nullptr || hash == nullptr || BadName(name)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kAddModule, __LINE__);
    return -1;
  }
  return CEntry(kAddModule, -1, [&] { return AddSection(path, name, hash, format); });
}

int VRELFileModifySection(const char *path, const char *name, const char *newname, VRELSzHash *hash, int mode,
                          const char *format) {
  // hash may be null here. With the write bit set, a null hash writes the header alone.
  if (path == nullptr || name == nullptr || BadName(name) || BadName(newname)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kModifyModule, __LINE__);
    return -1;
  }
  return CEntry(kModifyModule, -1, [&] { return ModifySection(kModifyModule, path, name, newname, hash, mode, format); });
}

int ErrVRELFileSetSection(const char *path, const char *name, const char *newname, VRELSzHash *hash,
                          const char *format) {
  if (path == nullptr || name == nullptr || hash == nullptr || BadName(name) || BadName(newname)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSetModule, __LINE__);
    return -1;
  }
  // Set is ModifySection with the write bit set and a required hash; newname may be null to keep
  // the name.
  return CEntry(kSetModule, -1, [&] { return ModifySection(kSetModule, path, name, newname, hash, 1, format); });
}

}  // extern "C"
