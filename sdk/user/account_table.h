// What the user and group stores share about their tables: name keys and id
// keys, values read and written as text, lines cut into fields, and walks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orva/bdb.h"

namespace orva::account {

// The key of a name: upper-cased by the library's Unicode rule. Stored with
// its NUL (KeyLength). 0, or -1 (recorded by the converter).
[[nodiscard]] int UpperKey(const char *name, std::string *key);
inline int KeyLength(const std::string &key) { return static_cast<int>(key.size()) + 1; }
// One name but for letter case: the same key. A name that cannot be keyed
// is nobody's.
bool SameName(std::string_view a, std::string_view b);

// Ids whose "%06d" form fits the 7-byte id key.
inline bool IdFitsKey(long long id) { return id >= -99999 && id <= 999999; }
// The id key of id (which must fit), without its NUL; stored as 7 bytes.
std::string IdKey(int id);
inline constexpr int kIdKeyLength = 7;

// The pieces of line between separators, empty ones kept.
std::vector<std::string_view> Fields(std::string_view line, char separator);

// The decimal number that text begins with (a sign allowed), or nothing
// when it begins with no digit or the number does not fit an int.
std::optional<int> LeadingNumber(std::string_view text);

inline bool HasBackslash(std::string_view text) { return text.find('\\') != std::string_view::npos; }

// Reads key's value (keylen bytes with its NUL) as text, up to its NUL. 0,
// or -1 with the store's code (ERR_NOT_FOUND when absent).
[[nodiscard]] int Read(ORVABDb *table, const char *key, int keylen, std::string *value);
[[nodiscard]] inline int Read(ORVABDb *table, const std::string &key, std::string *value) {
  return Read(table, key.c_str(), KeyLength(key), value);
}
// Stores value with its NUL under key with its NUL. 0, or -1.
[[nodiscard]] int Write(ORVABDb *table, const std::string &key, const std::string &value);
// Stores nameKey under the id key of id. 0, or -1.
[[nodiscard]] int WriteId(ORVABDb *table, int id, const std::string &nameKey);
// Removes nameKey from the records of id, other names of id staying; absent
// is no failure. 0, or -1.
[[nodiscard]] int RemoveId(ORVABDb *table, int id, const std::string &nameKey);
// Removes key; absent is no failure. 0, or -1.
[[nodiscard]] int Remove(ORVABDb *table, const std::string &key);

// The existence test of a name key (keylen bytes without its NUL) in a
// table of lines that begin "name:": 1, copying the stored name into name
// (size bytes) when it is not NULL; else 0 with notFound recorded, or
// ERR_BAD_DATA (a value without ":"), ERR_BUFFER_TOO_SMALL.
int NameExists(ORVABDb *names, const char *key, int keylen, char *name, int size, int notFound, const char *module);

// A free id from first to last in an id table: the one after the highest
// id when that is in range, else the lowest free from first on. -1 when the
// table is empty (its code) or every id is taken (noneFree recorded).
int FreeId(ORVABDb *ids, int first, int last, int noneFree, const char *module);

// A walk over a table from its first or last record, marker records
// skipped. Next() is false at the end (ERR_DB_NO_MORE) or on a failure
// (recorded).
class Walk {
 public:
  Walk(ORVABDb *table, int firstType) : table_(table), type_(firstType) {}
  ~Walk();
  Walk(const Walk &) = delete;
  Walk &operator=(const Walk &) = delete;

  bool Next(std::string *key, std::string *value);
  // After Next() said no: whether the walk reached the end.
  static bool Ended();

 private:
  ORVABDb *table_;
  int type_;
  void *key_ = nullptr;
  int keySize_ = 0;
  void *value_ = nullptr;
  int valueSize_ = 0;
};

// The text of a stored item: its bytes up to the first NUL.
std::string TextOf(const void *data, int size);

}  // namespace orva::account
