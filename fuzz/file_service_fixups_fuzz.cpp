// The fix-ups of the file services before the flash, over settings files
// that hands and other programs wrote: the passive port range is cut only
// when it is a range of more than 128 ports, and then only its high port;
// "use chroot = no" goes in after the first "lock file =" line when no line
// has it; every secret ends up base64 that decodes to the secret, the lines
// not to be encoded as they were, and a second run changes nothing; "admin"
// joins the mail group with no member lost. No other line changes, and a
// step that fails leaves its file as it was.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "file_service_fixups.h"
#include "fuzz_support.h"
#include "orva/base64.h"
#include "orva/file.h"
#include "orva/file_line.h"

namespace {

using orva::fuzz::LinesWithEnds;

// Each appliance path is placed under the fuzz root, and every check below writes and reads its
// file there.
std::string At(const char *appliancePath) { return orva::fuzz::Root() + appliancePath; }

// Only a first character of '#' or ';' marks a comment, so "  #x" counts as an ordinary line.
bool IsComment(const std::string &line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

std::string Text(FuzzedDataProvider &input) {
  std::string text = input.ConsumeRandomLengthString(1024);
  std::erase(text, '\0');
  return text;
}

// Settings text with the two port keys among other lines.
std::string PortSettings(FuzzedDataProvider &input) {
  // Bare keys, quoted values, a commented key and a value with blanks around it let the key
  // matching and the value parsing meet each shape.
  static const char *const kLines[] = {"ftplowport", "ftphighport", "ftplowport=\"55536\"", "ftphighport=\"55664\"",
                                       "codepage=437",   "#ftphighport=1", "ftphighport = 65535 "};
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 6); n > 0; --n) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        text += kLines[input.ConsumeIntegralInRange<size_t>(0, std::size(kLines) - 1)];
        break;
      case 1:
        text += std::string(input.ConsumeBool() ? "ftplowport=" : "ftphighport=") +
                orva::fuzz::Word(input, "0123456789 -+\"x", 0, 7);
        break;
      default:
        text += input.ConsumeRandomLengthString(40);
    }
    // Every line but the last gets a newline, and the last one gets one only some of the time, so
    // files that end mid-line are tried too.
    if (!input.ConsumeBool() || n > 1) text += "\n";
  }
  std::erase(text, '\0');
  return text;
}

// A port is taken only from a value that is all digits and lies in 1..65535; a read that returns a
// negative result sets *unreadable, and the fix-up must then refuse as well.
std::optional<long> Port(const std::string &path, const char *key, bool *unreadable) {
  char value[128] = {};
  int got = VRELFileGetKeyValue(path.c_str(), key, value, sizeof value, 0);
  if (got < 0) *unreadable = true;
  std::string digits(value);
  if (got <= 0 || digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // Leading zeros are stripped but one digit is kept: "00080" becomes "80", while "000" becomes
  // "0" and is then refused by the range test.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  // A value of more than five digits cannot be a port, and this test also keeps stol from
  // overflowing.
  if (digits.size() > 5) return std::nullopt;
  long port = std::stol(digits);
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// The lines that are not lines of key, in their order.
std::vector<std::string> OtherLines(const std::string &text, const char *key) {
  std::vector<std::string> kept;
  for (const std::string &line : LinesWithEnds(text)) {
    std::string bare = line.substr(0, line.find('\n'));
    // Each line is compared without its newline, so only the text and the order of the lines that
    // are not ftphighport lines must survive.
    if (VRELFileLineKeyMatch(bare.c_str(), key) != 1) kept.push_back(bare);
  }
  return kept;
}

void CheckPortRange(FuzzedDataProvider &input) {
  std::string path = At(SZF_ORVA_INFO);
  std::string text = PortSettings(input);
  orva::fuzz::WriteFile(path, text);
  bool unreadable = false;
  std::optional<long> low = Port(path, "ftplowport", &unreadable);
  std::optional<long> high = Port(path, "ftphighport", &unreadable);
  // Both ports are read before the fix-up runs, because it rewrites the file.
  int result = updt::UpdateFTPPassivePortRange();
  std::string after = orva::fuzz::ReadFile(path);
  if (unreadable) {
    FUZZ_CHECK(result == -1 && after == text);
    return;
  }
  FUZZ_CHECK(result == 0);
  // The file must stay byte for byte when either port is missing, high is below low, or the range
  // holds at most 128 ports; 55536 to 55664 holds 129, so it is cut.
  if (!low || !high || *high < *low || *high - *low + 1 <= 128) {
    FUZZ_CHECK(after == text);
    return;
  }
  char value[128] = {};
  FUZZ_CHECK(VRELFileGetKeyValue(path.c_str(), "ftphighport", value, sizeof value, 0) > 0);
  // The high port becomes low + 127, so the range holds exactly 128 ports: 55536 to 55663.
  FUZZ_CHECK(value == std::to_string(*low + 127));
  FUZZ_CHECK(Port(path, "ftplowport", &unreadable) == low);
  FUZZ_CHECK(OtherLines(after, "ftphighport") == OtherLines(text, "ftphighport"));
}

// What the rsync daemon's configuration must become.
std::optional<std::string> ChrootAdded(const std::string &text) {
  std::vector<std::string> lines = LinesWithEnds(text);
  for (const std::string &line : lines) {
    if (IsComment(line) || line.find("use chroot = no") == std::string::npos) continue;
    if (line.substr(0, line.find('\n')).size() >= 64) return std::nullopt;  // cannot be read: refused
    // Any line that is not a comment and contains "use chroot = no" leaves the text unchanged,
    // even when the line is indented or has text around it.
    return text;
  }
  std::string expected;
  bool added = false;
  for (std::string line : lines) {
    // Only the first non-comment line containing "lock file =" is an anchor. If that line has no
    // newline it gets one, so the added line starts its own line. Without an anchor, the text is
    // expected unchanged.
    bool anchor = !added && !IsComment(line) && line.find("lock file =") != std::string::npos;
    if (anchor && line.back() != '\n') line += '\n';
    expected += line;
    if (anchor) {
      expected += "use chroot = no\n";
      added = true;
    }
  }
  return expected;
}

void CheckRsyncdConf(FuzzedDataProvider &input) {
  static const char *const kLines[] = {"lock file = /var/run/rsyncd.lock", "use chroot = no", "#lock file = x",
                                       "  use chroot = no  ", "[NetBackup]", "\tpath = /volume1/NetBackup"};
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 6); n > 0; --n) {
    text += input.ConsumeBool() ? kLines[input.ConsumeIntegralInRange<size_t>(0, std::size(kLines) - 1)]
                                : input.ConsumeRandomLengthString(80);
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  std::erase(text, '\0');
  std::string path = At("/etc/rsyncd.conf");
  orva::fuzz::WriteFile(path, text);
  (void)chmod(path.c_str(), 0600);
  std::optional<std::string> expected = ChrootAdded(text);
  int result = updt::UpdateRsyncdConf();
  std::string after = orva::fuzz::ReadFile(path);
  if (!expected) {
    FUZZ_CHECK(result == -1 && after == text);
    return;
  }
  FUZZ_CHECK(result == 0 && after == *expected);
  struct stat st {};
  FUZZ_CHECK(stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644);
}

// The secret field as stored: already base64, or the clear text with its
// NUL in base64 (the NUL drops out where it would begin a group).
bool IsBase64(const std::string &field) {
  // The output buffer is one byte longer than the text, and decoded bytes never outnumber the
  // text's characters, so a valid field always fits; a result of 1 means the text is valid base64.
  std::vector<unsigned char> out(field.size() + 1);
  unsigned count = static_cast<unsigned>(out.size());
  return Base64Decode(field.c_str(), static_cast<int>(field.size()), out.data(), &count) == 1;
}

std::string Decoded(const std::string &field) {
  std::vector<unsigned char> out(field.size() + 1);
  unsigned count = static_cast<unsigned>(out.size());
  FUZZ_CHECK(Base64Decode(field.c_str(), static_cast<int>(field.size()), out.data(), &count) == 1);
  // Base64Decode sets count to the number of bytes it wrote, and only those are kept.
  return std::string(out.begin(), out.begin() + count);
}

std::string Trimmed(const std::string &line) {
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// A secrets line after the rewrite, checked: a line with a secret field
// comes out "head|base64\n" with the head as it was trimmed; any other line
// as it was.
void CheckSecretLine(const std::string &before, const std::string &after) {
  std::string line = Trimmed(before);
  size_t bar = line.find('|');
  // A line holding a NUL or no '|' must come back byte for byte, newline included.
  if (before.find('\0') != std::string::npos || bar == std::string::npos) {
    FUZZ_CHECK(after == before);
    return;
  }
  // The head keeps its '|': "  dave:gh|c2VjcmV0\t" trims to the head "dave:gh|" and the field
  // "c2VjcmV0".
  std::string head = line.substr(0, bar + 1), field = line.substr(bar + 1);
  if (IsBase64(field)) {
    // A field that is already base64 is not encoded again, but the line comes back trimmed, with
    // exactly one newline even if it had none.
    FUZZ_CHECK(after == line + "\n");
    return;
  }
  // A field whose length is not a multiple of three is encoded together with its NUL: "ab" takes
  // three bytes, "ab\0".
  size_t taken = field.size() % 3 == 0 ? field.size() : field.size() + 1;
  if (taken > BASE64_ONE_LINE_MAX_INPUT) {  // too long to encode: kept
    FUZZ_CHECK(after == before);
    return;
  }
  FUZZ_CHECK(after.size() > head.size() && after.compare(0, head.size(), head) == 0 && after.back() == '\n');
  std::string stored = after.substr(head.size(), after.size() - head.size() - 1);
  std::string secret = field + (field.size() % 3 == 0 ? "" : std::string(1, '\0'));
  FUZZ_CHECK(IsBase64(stored) && Decoded(stored) == secret);
}

void CheckSecrets(FuzzedDataProvider &input) {
  static const char *const kLines[] = {"alice:ab|YWJj", "bob:cd|clear:text", "carol:ef|", "no bar here",
                                       "  dave:gh|c2VjcmV0\t", "# comment", "", "eve:ij|a|b"};
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 8); n > 0; --n) {
    text += input.ConsumeBool() ? kLines[input.ConsumeIntegralInRange<size_t>(0, std::size(kLines) - 1)]
                                : input.ConsumeRandomLengthString(input.ConsumeBool() ? 64 : 2100);
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  std::string path = At("/etc/rsyncd.secrets");
  orva::fuzz::WriteFile(path, text);
  FUZZ_CHECK(updt::CheckAndUpdateRsyncdSecrets() == 0);
  std::string after = orva::fuzz::ReadFile(path);
  std::vector<std::string> before = LinesWithEnds(text), now = LinesWithEnds(after);
  // The two counts are printed before the check below fails, so the failing input can be read.
  if (before.size() != now.size()) {
    std::fprintf(stderr, "%zu lines became %zu\n", before.size(), now.size());
  }
  FUZZ_CHECK(before.size() == now.size());
  for (size_t i = 0; i < before.size(); ++i) CheckSecretLine(before[i], now[i]);
  struct stat st {};
  // The rewritten file must have mode 0640 and group id 25.
  FUZZ_CHECK(stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0640 && st.st_gid == 25);
  // A second run must leave the bytes unchanged, since every secret is then already base64.
  FUZZ_CHECK(updt::CheckAndUpdateRsyncdSecrets() == 0 && orva::fuzz::ReadFile(path) == after);
}

// The group file after "admin" joined the mail group, or nothing when it
// is left as it is.
std::optional<std::string> AdminJoined(const std::string &text) {
  std::vector<std::string> lines = LinesWithEnds(text);
  for (std::string &line : lines) {
    // rfind at position 0 is a prefix test; the first non-comment line that starts with "smmsp:"
    // is the only one considered.
    if (IsComment(line) || line.rfind("smmsp:", 0) != 0) continue;
    std::string bare = line.substr(0, line.find('\n'));
    // A line of 1024 characters or more, or one without exactly four fields, is expected to be
    // left as it is; "smmsp:x:25:a::b" has five fields.
    if (bare.size() >= 1024 || std::count(bare.begin(), bare.end(), ':') != 3) return std::nullopt;
    std::string list = bare.substr(bare.rfind(':') + 1);
    std::vector<std::string> members;
    // Members are split on commas with empty ones kept, so "a,,b" joins back to "a,,b"; an empty
    // list gives no members.
    for (size_t at = 0; !list.empty();) {
      size_t end = list.find(',', at);
      members.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (std::find(members.begin(), members.end(), "admin") != members.end()) return std::nullopt;
    // "admin" goes just before the last "nobody", or at the end when there is none:
    // "nobody,a,nobody,b" becomes "nobody,a,admin,nobody,b".
    auto nobody = std::find(members.rbegin(), members.rend(), "nobody");
    members.insert(nobody == members.rend() ? members.end() : std::prev(nobody.base()), "admin");
    line = bare.substr(0, bare.rfind(':') + 1);
    for (size_t i = 0; i < members.size(); ++i) line += (i == 0 ? "" : ",") + members[i];
    // The rewritten line always ends with a newline, even when it was the file's last line and had
    // none.
    line += "\n";
    std::string joined;
    for (const std::string &l : lines) joined += l;
    return joined;
  }
  return std::nullopt;
}

void CheckSmmsp(FuzzedDataProvider &input) {
  static const char *const kLines[] = {"smmsp:x:25:smmsp,nobody", "smmsp:x:25:", "smmsp:x:25:admin",
                                       "#smmsp:x:25:x", "users:x:100:admin", "smmsp:x:25:nobody,a,nobody,b",
                                       "smmsp:x:25:a::b"};
  std::string text;
  for (size_t n = input.ConsumeIntegralInRange<size_t>(0, 5); n > 0; --n) {
    if (input.ConsumeBool()) {
      text += kLines[input.ConsumeIntegralInRange<size_t>(0, std::size(kLines) - 1)];
    } else {
      text += "smmsp:x:25:" + orva::fuzz::Word(input, "admin,obdy:", 0, 24);
    }
    if (n > 1 || input.ConsumeBool()) text += "\n";
  }
  if (input.ConsumeBool()) text += Text(input);
  std::string path = At("/etc/group");
  orva::fuzz::WriteFile(path, text);
  std::optional<std::string> expected = AdminJoined(text);
  // The fix-up's return value is not checked; only the file's bytes are compared with the expected
  // text.
  updt::CheckAndUpdateSmmspGroup();
  std::string after = orva::fuzz::ReadFile(path);
  if (expected && after != *expected) {
    std::fprintf(stderr, "group file:\n%s\nbecame:\n%s\nexpected:\n%s\n", text.c_str(), after.c_str(),
                 expected->c_str());
  }
  FUZZ_CHECK(after == expected.value_or(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  orva::fuzz::ForgetLog();
  FuzzedDataProvider input(data, size);
  // One fix-up is checked per input, chosen by the first value the input gives.
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      CheckPortRange(input);
      break;
    case 1:
      CheckRsyncdConf(input);
      break;
    case 2:
      CheckSecrets(input);
      break;
    default:
      CheckSmmsp(input);
  }
  return 0;
}
