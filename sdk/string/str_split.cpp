// Splitting text into string lists at delimiter characters.
#include <cstring>
#include <new>
#include <string>

#include "orva/err.h"
#include "orva/list.h"
#include "orva/str.h"

namespace {

constexpr const char *kSepModule = "str_sep";
constexpr const char *kTokModule = "str_tok";
constexpr const char *kPairModule = "str_sep_pair";
constexpr const char *kSkipEmptyModule = "str_sep_skip_empty";

// Copies text to split it in place; false (recorded) when memory ran out.
bool CopyText(const char *text, std::string &copy, const char *module) {
  try {
    copy = text;
    return true;
  } catch (const std::bad_alloc &) {
    VRELErrSet(ERR_NO_MEMORY, module, __LINE__);
    return false;
  }
}

// Pushes the strsep() pieces of text (non-empty ones only when skipEmpty)
// onto the list: the number pushed, or -1 when a push failed (the push has
// recorded why; earlier pieces stay).
int PushPieces(const char *text, const char *delimiters, VRELSzList **list, bool skipEmpty, const char *module) {
  std::string copy;
  if (!CopyText(text, copy, module)) return -1;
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
  if (s == nullptr || delimiters == nullptr || ListArgumentBad(list)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSepModule, __LINE__);
    return -1;
  }
  return PushPieces(s, delimiters, list, false, kSepModule);
}

int VRELStrTok(const char *s, const char *delimiters, VRELSzList **list) {
  if (s == nullptr || delimiters == nullptr || ListArgumentBad(list)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kTokModule, __LINE__);
    return -1;
  }
  return PushPieces(s, delimiters, list, true, kTokModule);
}

int VRELStrSepPair(const char *s, VRELSzList **list) {
  if (s == nullptr || ListArgumentBad(list)) {
    VRELErrSet(ERR_BAD_PARAMETERS, kPairModule, __LINE__);
    return -1;
  }
  std::string copy;
  if (!CopyText(s, copy, kPairModule)) return -1;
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
}

char *VRELStrSepSkipEmpty(char **cursor, const char *delimiters) {
  if (cursor == nullptr || delimiters == nullptr) {
    VRELErrSet(ERR_BAD_PARAMETERS, kSkipEmptyModule, __LINE__);
    return nullptr;
  }
  // A NULL *cursor is the normal end of the walk, not an error.
  while (char *piece = strsep(cursor, delimiters)) {
    if (*piece != '\0') return piece;
  }
  return nullptr;
}

}  // extern "C"
