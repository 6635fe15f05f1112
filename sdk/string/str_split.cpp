// Splitting text into string lists at delimiter characters.
#include <cstring>
#include <new>
#include <string>

#include "orva/err.h"
#include "orva/list.h"
#include "orva/str.h"
#include "sys/c_entry.h"

namespace {

constexpr const char *kSepModule = "str_sep";
constexpr const char *kTokModule = "str_tok";
constexpr const char *kPairModule = "str_sep_pair";
constexpr const char *kSkipEmptyModule = "str_sep_skip_empty";

// Pushes the strsep() pieces of text (non-empty ones only when skipEmpty)
// onto the list: the number pushed, or -1 when a push failed (the push has
// recorded why; earlier pieces stay).
int PushPieces(const char *text, const char *delimiters, VRELSzList **list, bool skipEmpty) {
  std::string copy = text;  // split in place
  int pushed = 0;
  char *cursor = copy.data();
  while (char *piece = strsep(&cursor, delimiters)) {
    if (skipEmpty && *piece == '\0') continue;
    if (VRELSzListPush(list, piece) < 0) return -1;
    ++pushed;
  }
  return pushed;
}

bool ListArgumentBad(VRELSzList **list) { return list == nullptr || *list == nullptr; }

}  // namespace

extern "C" {

int VRELStrSep(const char *s, const char *delimiters, VRELSzList **list) {
  return orva::sys::CEntry(kSepModule, -1, [&]() -> int {
    if (s == nullptr || delimiters == nullptr || ListArgumentBad(list)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSepModule, __LINE__);
      return -1;
    }
    return PushPieces(s, delimiters, list, false);
  });
}

int VRELStrTok(const char *s, const char *delimiters, VRELSzList **list) {
  return orva::sys::CEntry(kTokModule, -1, [&]() -> int {
    if (s == nullptr || delimiters == nullptr || ListArgumentBad(list)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kTokModule, __LINE__);
      return -1;
    }
    return PushPieces(s, delimiters, list, true);
  });
}

int VRELStrSepPair(const char *s, VRELSzList **list) {
  return orva::sys::CEntry(kPairModule, -1, [&]() -> int {
    if (s == nullptr || ListArgumentBad(list)) {
      VRELErrSet(ERR_BAD_PARAMETERS, kPairModule, __LINE__);
      return -1;
    }
    std::string copy = s;
    char *value = copy.data();
    char *key = strsep(&value, "=");
    if (VRELStrTrimSpace(key, nullptr) <= 0) {
      VRELErrSet(ERR_BAD_PARAMETERS, kPairModule, __LINE__);
      return -1;
    }
    if (VRELSzListPush(list, key) < 0) return -1;
    if (value == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kPairModule, __LINE__);
      return -1;
    }
    (void)VRELStrTrimSpace(value, nullptr);
    return VRELSzListPush(list, value) < 0 ? -1 : 0;
  });
}

char *VRELStrSepSkipEmpty(char **cursor, const char *delimiters) {
  return orva::sys::CEntry(kSkipEmptyModule, static_cast<char *>(nullptr), [&]() -> char * {
    if (cursor == nullptr || delimiters == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kSkipEmptyModule, __LINE__);
      return nullptr;
    }
    // A NULL *cursor is the normal end of the walk, not an error.
    while (char *piece = strsep(cursor, delimiters)) {
      if (*piece != '\0') return piece;
    }
    return nullptr;
  });
}

}  // extern "C"
