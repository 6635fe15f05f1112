// The sections of the SMB configuration: their types, their names, and what
// each line of a section adds to it.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "orva/err.h"
#include "orva/share.h"
#include "share/smb_conf_lines.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "user/account_entry.h"

namespace {

constexpr const char *kNameModule = "share_parse_section_name";
constexpr const char *kAddLineModule = "share_db_build_add_line";

using namespace orva::share;
using orva::account::Entry;

int Push(VRELSzList **list, const std::string &line) { return VRELSzListPush(list, line.c_str()) < 0 ? -1 : 0; }

bool IsUserList(Key key) { return key == Key::kInvalidUsers || key == Key::kWriteList || key == Key::kReadList; }

// A user list as the server reads it, in the store's form: the entries
// joined by commas. An entry that holds a comma has no such form: -1
// (ERR_BAD_DATA, logged), so that the build stops rather than split it.
int StoredList(std::string_view value, const std::string &name, std::string *out) {
  out->clear();
  for (const std::string &entry : ListEntries(value)) {
    if (entry.find(',') != std::string::npos) {
      orva::sys::LogError("%s:%d an entry of [%s] holds a comma; the list cannot be kept", kAddLineModule, __LINE__,
                          name.c_str());
      VRELErrSet(ERR_BAD_DATA, kAddLineModule, __LINE__);
      return -1;
    }
    if (!out->empty()) *out += ',';
    *out += entry;
  }
  return 0;
}

// A line of a share section: a key the mirror models into the hash; one it
// derives itself dropped; everything else kept, as written, in its order.
int AddShareLine(VRELSzList **list, VRELSzHash **hash, const std::string &line) {
  if (line.empty()) return 0;
  size_t equals = line.find('=');
  if (IsCommentLine(line) || equals == std::string::npos) return Push(list, line);
  std::string name = Trimmed(std::string_view(line).substr(0, equals));
  Key key = name.empty() ? Key::kOther : ModelledKey(name);
  if (key == Key::kOther) return Push(list, line);
  if (key == Key::kValidUsers) return 0;
  std::string value = Trimmed(std::string_view(line).substr(equals + 1));
  // Its quotes group entries: the value as it stands, not trimmed of them.
  if (IsUserList(key) && StoredList(WithoutWhiteSpace(std::string_view(line).substr(equals + 1)), name, &value) != 0) {
    return -1;
  }
  if (key == Key::kReadOnly) {
    std::optional<bool> readOnly = ReadBool(value);
    if (readOnly) value = *readOnly ? "no" : "yes";
  }
  return VRELSzHashSetValue(hash, KeyName(key), value.c_str()) < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

int ShareSectionTypeGet(const char *name) {
  if (name == nullptr) return SHARE_SECTION_NONE;
  for (const char *reserved : {"global", "homes", "home", "printers"}) {
    if (strcasecmp(name, reserved) == 0) return SHARE_SECTION_RESERVED;
  }
  return SHARE_SECTION_SHARE;
}

int ShareParseSectionName(const char *line, char *name, int size) {
  return Entry(kNameModule, line == nullptr || name == nullptr || size <= 0, -1, [&] {
    std::string_view text = HeaderName(line);
    size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
    return 0;
  });
}

int ShareDBBuildAddLine(VRELSzList **list, VRELSzHash **hash, const char *line, int type) {
  return Entry(kAddLineModule, list == nullptr || hash == nullptr || line == nullptr, -1, [&] {
    // White space only: without its quotes a line could read as a header.
    std::string trimmed(WithoutWhiteSpace(line));
    switch (type) {
      case SHARE_SECTION_RESERVED: return Push(list, trimmed);
      case SHARE_SECTION_SHARE: return AddShareLine(list, hash, trimmed);
      default:
        VRELErrSet(ERR_SHARE_TYPE_UNKNOWN, kAddLineModule, __LINE__);
        orva::sys::LogError("%s:%d section type is unexpected! iSecType=%d", kAddLineModule, __LINE__, type);
        return -1;
    }
  });
}

}  // extern "C"
