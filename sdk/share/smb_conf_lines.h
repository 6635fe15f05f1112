// How the lines of the SMB configuration read: the rules of the SMB server
// itself, so that the mirror never files a line under another section or
// another key than the server does.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/line_file.h"

namespace orva::share {

// A header: the first character that is not blank is "[", and a "]"
// follows. «[name] anything» names "name"; «[name» is no header.
bool IsHeaderLine(std::string_view line);
// The text after the first "[" (or the whole line) up to the next "]".
std::string_view HeaderName(std::string_view line);

// The first character that is not blank is "#" or ";".
bool IsCommentLine(std::string_view line);

// A line that is no comment and ends in "\" goes on on the next line.
bool ContinuesOnNextLine(std::string_view line);

// yes/no, true/false, on/off, 1/0 in any case; nothing for anything else.
std::optional<bool> ReadBool(std::string_view value);

// The keys of a share section the mirror models, whatever the letter case
// and blanks of their names; synonyms are told apart where they mean the
// opposite.
enum class Key {
  kComment,
  kPath,
  kInvalidUsers,
  kWriteList,
  kReadList,
  kGuestOk,
  kWriteable,
  kReadOnly,  // "writeable" inverted
  kBrowseable,
  kFtpWriteOnly,
  kValidUsers,  // derived by the dump from the read and write lists
  kOther,
};
Key ModelledKey(std::string_view name);
// The name the store and the dump use for key ("guest ok", ...).
const char *KeyName(Key key);

// text without its outer white space (space, tab, "\n", "\r").
std::string_view WithoutWhiteSpace(std::string_view text);

// Text trimmed as VRELStrTrimSpace trims: outer white space, then one pair
// of enclosing double quotes.
std::string Trimmed(std::string_view text);

// The entries of a user list ("write list", "invalid users", ...) as the
// server reads them: separated by blanks, tabs, commas or semicolons outside
// double quotes; a quote only groups and is dropped («@"domain users"» is
// one entry).
std::vector<std::string> ListEntries(std::string_view value);

// How entry stands in a list for the server to read it back as that one
// entry: as it is, or in double quotes when it holds a separator. Nothing
// when no quoting keeps it whole (a double quote or a line break in it).
std::optional<std::string> ListEntryText(std::string_view entry);

// A list of the store (entries joined by commas, blanks around them not
// counted) as the configuration holds it: the entries as ListEntryText()
// gives them, joined by commas. Nothing when an entry cannot be written.
std::optional<std::string> ListText(std::string_view stored);

// One line as the server reads it: the physical lines joined where one
// ends in "\" (the "\" dropped), and the physical lines themselves.
struct LogicalLine {
  std::string text;
  std::vector<std::string> physical;  // without their "\n"
};

class LogicalLineReader {
 public:
  explicit LogicalLineReader(FILE *in) : reader_(in) {}
  bool Next(LogicalLine *line);
  bool StoppedEarly() const { return reader_.StoppedEarly(); }

 private:
  file::LineReader reader_;
};

}  // namespace orva::share
