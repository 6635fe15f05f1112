/*
 * Reads the line syntax of an SMB configuration. It recognises section headers, comment lines and
 * lines that a trailing backslash continues, maps the spellings of a key onto one Key, reads
 * yes/no words, and splits, quotes and joins user lists. LogicalLineReader builds on the
 * continuation rule: it joins physical lines into one logical line and keeps the originals so they
 * can be written back unchanged.
 */
#include "share/smb_conf_lines.h"

#include <strings.h>

#include <array>
#include <cctype>

#include "orva/str.h"
#include "user/account_table.h"

namespace orva::share {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks; a CR or LF is left in place.
std::string_view SkipBlanks(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

// Lets a line read from a CRLF file still show its trailing backslash.
std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One spelling of a key, already folded, as ModelledKey folds what it looks up.
struct KeyNameEntry {
  const char *folded;  // lower case, no blanks
  Key key;
};

// Several spellings share one Key: "public" is kGuestOk, and "writable" and "write ok" are
// kWriteable.
constexpr std::array<KeyNameEntry, 15> kKeys{{
    {"comment", Key::kComment},
    {"path", Key::kPath},
    {"invalidusers", Key::kInvalidUsers},
    {"writelist", Key::kWriteList},
    {"readlist", Key::kReadList},
    {"guestok", Key::kGuestOk},
    {"public", Key::kGuestOk},
    {"writeable", Key::kWriteable},
    {"writable", Key::kWriteable},
    {"writeok", Key::kWriteable},
    {"readonly", Key::kReadOnly},
    {"browseable", Key::kBrowseable},
    {"browsable", Key::kBrowseable},
    {"ftpwriteonly", Key::kFtpWriteOnly},
    {"validusers", Key::kValidUsers},
}};

}  // namespace

// The first non-blank byte must be '[' and a ']' must follow somewhere; "[broken" fails.
bool IsHeaderLine(std::string_view line) {
  line = SkipBlanks(line);
  return !line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos;
}

// Without a ']', the name runs to the end of the line; without a '[', it starts at the line's
// beginning.
std::string_view HeaderName(std::string_view line) {
  size_t open = line.find('[');
  if (open != std::string_view::npos) line.remove_prefix(open + 1);
  return line.substr(0, line.find(']'));
}

bool IsCommentLine(std::string_view line) {
  line = SkipBlanks(line);
  return !line.empty() && (line.front() == '#' || line.front() == ';');
}

bool ContinuesOnNextLine(std::string_view line) {
  line = WithoutCarriageReturn(line);
  // A comment line ending in a backslash does not continue; a CR after the backslash is ignored.
  return !line.empty() && line.back() == '\\' && !IsCommentLine(line);
}

// Matches are case-insensitive ("YES" reads as true); any other text, including "", gives nullopt.
std::optional<bool> ReadBool(std::string_view value) {
  static constexpr const char *kTrue[] = {"yes", "true", "on", "1"};
  static constexpr const char *kFalse[] = {"no", "false", "off", "0"};
  std::string text(value);
  for (const char *word : kTrue) {
    if (strcasecmp(text.c_str(), word) == 0) return true;
  }
  for (const char *word : kFalse) {
    if (strcasecmp(text.c_str(), word) == 0) return false;
  }
  return std::nullopt;
}

// Folding drops blanks and lowers case, so "Write List" and "writelist" both become kWriteList.
Key ModelledKey(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (!IsBlank(c)) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const KeyNameEntry &entry : kKeys) {
    if (folded == entry.folded) return entry.key;
  }
  return Key::kOther;
}

// kWriteable and kReadOnly share the name "writeable"; kOther gives "".
const char *KeyName(Key key) {
  switch (key) {
    case Key::kComment: return "comment";
    case Key::kPath: return "path";
    case Key::kInvalidUsers: return "invalid users";
    case Key::kWriteList: return "write list";
    case Key::kReadList: return "read list";
    case Key::kGuestOk: return "guest ok";
    case Key::kWriteable:
    case Key::kReadOnly: return "writeable";
    case Key::kBrowseable: return "browseable";
    case Key::kFtpWriteOnly: return "ftp write only";
    case Key::kValidUsers: return "valid users";
    case Key::kOther: break;
  }
  return "";
}

std::string_view WithoutWhiteSpace(std::string_view text) {
  auto space = [](char c) { return IsBlank(c) || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A length of zero or less from VRELStrTrimSpace gives an empty string.
std::string Trimmed(std::string_view text) {
  std::string copy(text);
  int length = VRELStrTrimSpace(copy.data(), nullptr);
  copy.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return copy;
}

namespace {

constexpr std::string_view kListSeparators = " \t,;";

}  // namespace

// Splits on space, tab, ',' and ';' outside double quotes, and drops the quotes themselves: `"a
// b",c` gives "a b" and "c", and `""` alone gives one empty entry.
std::vector<std::string> ListEntries(std::string_view value) {
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false, begun = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
      begun = true;
    } else if (!quoted && kListSeparators.find(c) != std::string_view::npos) {
      if (begun) entries.push_back(std::move(entry));
      entry.clear();
      begun = false;
    } else {
      entry += c;
      begun = true;
    }
  }
  if (begun) entries.push_back(std::move(entry));
  return entries;
}

// An entry holding a quote, CR or LF cannot be written; an empty entry, or one holding a
// separator, is quoted ("a b" becomes "\"a b\"").
std::optional<std::string> ListEntryText(std::string_view entry) {
  if (entry.find_first_of("\"\r\n") != std::string_view::npos) return std::nullopt;
  if (entry.empty() || entry.find_first_of(kListSeparators) != std::string_view::npos) {
    return "\"" + std::string(entry) + "\"";
  }
  return std::string(entry);
}

// Fields are split on commas, trimmed of blanks, and blank ones skipped: "alice, , my group" gives
// alice,"my group"; one field that cannot be written makes the whole list nullopt.
std::optional<std::string> ListText(std::string_view stored) {
  std::string text;
  for (std::string_view field : account::Fields(stored, ',')) {
    size_t begin = field.find_first_not_of(" \t"), end = field.find_last_not_of(" \t");
    if (begin == std::string_view::npos) continue;
    std::optional<std::string> entry = ListEntryText(field.substr(begin, end + 1 - begin));
    if (!entry) return std::nullopt;
    if (!text.empty()) text += ',';
    text += *entry;
  }
  return text;
}

// Keeps the physical lines for writing back and the joined text for parsing; the backslash is cut
// before the next line is appended.
bool LogicalLineReader::Next(LogicalLine *line) {
  std::string_view raw;
  if (!reader_.Next(&raw)) return false;
  line->physical.assign(1, std::string(file::WithoutNewline(raw)));
  line->text = line->physical.back();
  while (ContinuesOnNextLine(line->text)) {
    // Removes the CR, if any, together with the backslash before it.
    line->text.resize(WithoutCarriageReturn(line->text).size() - 1);
    // At end of file, a line that still continues ends with its backslash already removed.
    if (!reader_.Next(&raw)) break;
    line->physical.emplace_back(file::WithoutNewline(raw));
    line->text += line->physical.back();
  }
  return true;
}

}  // namespace orva::share
