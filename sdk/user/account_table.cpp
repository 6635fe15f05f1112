/*
 * Upper-cased name keys and seven-byte "%06d" id keys, both stored with their NUL, are the keys
 * every call here hands to ORVABDb, and stored values come back as text up to their first NUL.
 * Read, Write, WriteId, RemoveId and Remove wrap the table calls with these lengths, and the
 * removals count a missing record as success. NameExists and FreeId build on Read. Walk steps a
 * table's cursor in one direction and frees the buffers the cursor handed back when it is
 * destroyed.
 */
#include "user/account_table.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "orva/err.h"
#include "orva/unicode.h"

namespace orva::account {

// The first call, with no buffer, only measures the upper-cased length. The second writes into the
// string's own storage with room for length + 1, so the converter's NUL lands in the terminator
// slot. A different length the second time counts as failure.
int UpperKey(const char *name, std::string *key) {
  int length = VRELUnicodeUTF8StrUpper(name, nullptr, 0);
  if (length < 0) return -1;
  key->assign(static_cast<size_t>(length), '\0');
  if (VRELUnicodeUTF8StrUpper(name, key->data(), length + 1) != length) return -1;
  return 0;
}

// Copies give each side a NUL for UpperKey. If either name cannot be keyed, the result is false,
// even for two identical names.
bool SameName(std::string_view a, std::string_view b) {
  std::string left(a), right(b), leftKey, rightKey;
  return UpperKey(left.c_str(), &leftKey) == 0 && UpperKey(right.c_str(), &rightKey) == 0 && leftKey == rightKey;
}

// For example, 42 gives "000042" and -5 gives "-00005". Both are six characters, and the NUL makes
// kIdKeyLength.
std::string IdKey(int id) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%06d", id);
  return std::string(text, static_cast<size_t>(length));
}

// For example, "a,,b" gives "a", "", "b", and "a," ends with an empty field. An empty line still
// yields one empty field.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t end = line.find(separator);
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return fields;
    line.remove_prefix(end + 1);
  }
}

std::optional<int> LeadingNumber(std::string_view text) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Rejects "", a lone sign, and a sign not followed by a digit. For example, "+12abc" gives 12,
  // while "x1" gives nothing.
  if (start == text.size() || text[start] < '0' || text[start] > '9') return std::nullopt;
  int value = 0;
  // from_chars takes "-" but not "+".
  const char *first = text.data() + (text[0] == '+' ? 1 : 0);
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// With no NUL in the size bytes, all of them are taken.
std::string TextOf(const void *data, int size) {
  if (data == nullptr || size <= 0) return {};
  const char *text = static_cast<const char *>(data);
  const void *nul = std::memchr(text, '\0', static_cast<size_t>(size));
  return std::string(text, nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - text)
                                          : static_cast<size_t>(size));
}

// buf is freed on every path; on failure *value is left as it was.
int Read(ORVABDb *table, const char *key, int keylen, std::string *value) {
  void *buf = nullptr;
  int size = 0;
  int result = ORVABDbGet(table, key, keylen, &buf, &size);
  if (result == 0) *value = TextOf(buf, size);
  ORVABDbFree(buf);
  return result;
}

int Write(ORVABDb *table, const std::string &key, const std::string &value) {
  return ORVABDbSet(table, key.c_str(), KeyLength(key), value.c_str(), KeyLength(value));
}

int WriteId(ORVABDb *table, int id, const std::string &nameKey) {
  return ORVABDbSet(table, IdKey(id).c_str(), kIdKeyLength, nameKey.c_str(), KeyLength(nameKey));
}

int RemoveId(ORVABDb *table, int id, const std::string &nameKey) {
  if (ORVABDbDeleteRecord(table, IdKey(id).c_str(), kIdKeyLength, nameKey.c_str(), KeyLength(nameKey)) == 0) return 0;
  return VRELErrGet() == ERR_NOT_FOUND ? 0 : -1;
}

int Remove(ORVABDb *table, const std::string &key) {
  if (ORVABDbDelete(table, key.c_str(), KeyLength(key)) == 0) return 0;
  return VRELErrGet() == ERR_NOT_FOUND ? 0 : -1;
}

// keylen + 1 adds the NUL that stored name keys carry. notFound replaces only ERR_NOT_FOUND; any
// other read failure keeps the store's code and still returns 0.
int NameExists(ORVABDb *names, const char *key, int keylen, char *name, int size, int notFound, const char *module) {
  std::string value;
  if (Read(names, key, keylen + 1, &value) != 0) {
    if (VRELErrGet() == ERR_NOT_FOUND) VRELErrSet(notFound, module, __LINE__);
    return 0;
  }
  if (name == nullptr) return 1;
  size_t colon = value.find(':');
  if (colon == std::string::npos) {
    name[0] = '\0';
    VRELErrSet(ERR_BAD_DATA, module, __LINE__);
    return 0;
  }
  // The colon's offset must be below size to leave room for the NUL. For example, "alice:..." has
  // its colon at 5, so size 6 is enough.
  if (colon >= static_cast<size_t>(size)) {
    VRELErrSet(ERR_BUFFER_TOO_SMALL, module, __LINE__);
    return 0;
  }
  std::memcpy(name, value.data(), colon);
  name[colon] = '\0';
  return 1;
}

int FreeId(ORVABDb *ids, int first, int last, int noneFree, const char *module) {
  std::string key, value;
  {
    Walk highest(ids, BDB_CURSOR_LAST);
    if (!highest.Next(&key, &value)) return -1;
  }
  // A last key that does not begin with a number counts as 0.
  int top = LeadingNumber(key).value_or(0);
  // For example, with first 1026, last 2000 and top 1030, probing starts at 1031. A top of 2000,
  // or one below 1025, starts at first. Probing wraps from last back to first until it returns to
  // the start.
  int candidate = top >= first - 1 && top < last ? top + 1 : first;
  int start = candidate;
  do {
    int found = Read(ids, IdKey(candidate).c_str(), kIdKeyLength, &value);
    if (found != 0) return VRELErrGet() == ERR_NOT_FOUND ? candidate : -1;
    candidate = candidate >= last ? first : candidate + 1;
  } while (candidate != start);
  VRELErrSet(noneFree, module, __LINE__);
  return -1;
}

Walk::~Walk() {
  ORVABDbFree(key_);
  ORVABDbFree(value_);
}

bool Walk::Next(std::string *key, std::string *value) {
  if (ORVABDbCursorSetType(table_, type_) != 0) return false;
  if (ORVABDbCursorGet(table_, 1, &key_, &keySize_, &value_, &valueSize_) != 0) return false;
  // After the first record, a walk begun at LAST keeps moving PREV and any other keeps moving
  // NEXT.
  type_ = type_ == BDB_CURSOR_LAST || type_ == BDB_CURSOR_PREV ? BDB_CURSOR_PREV : BDB_CURSOR_NEXT;
  *key = TextOf(key_, keySize_);
  *value = TextOf(value_, valueSize_);
  return true;
}

// It reads the last recorded code, so it only means something right after Next() returned false.
bool Walk::Ended() { return VRELErrGet() == ERR_DB_NO_MORE; }

}  // namespace orva::account
