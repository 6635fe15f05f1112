// Storing a string list as one record of a store.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orva/bdb.h"
#include "orva/err.h"
#include "orva/list.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {
// Module name given to CEntry and to every error and log line in this file.
constexpr const char *kModule = "list_db_set";
}

// Stores list as one record: ORVAListDBPack packs it into a single buffer, which ORVABDbSet writes
// under the key built below with list->size as its length. Returns 0, or -1 after the error has
// been set or logged.
extern "C" int ORVAListDBSet(ORVABDb *db, const char *name, VRELSzList *list) {
  return orva::sys::CEntry(kModule, -1, [&] {
    if (db == nullptr || name == nullptr || list == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kModule, __LINE__);
      return -1;
    }
    // "#", the name in ASCII upper case, and its NUL.
    std::string key = "#";
    for (const char *p = name; *p != '\0'; ++p) {
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    void *packed = ORVAListDBPack(list, list->size);
    if (packed == nullptr) {
      orva::sys::LogError("%s (%d): errno=%d, ORVAListDBPack() failed, section[%s]\n", kModule, __LINE__, VRELErrGet(),
                          name);
      return -1;
    }
    // The key length counts the NUL, so name "disks" gives key "#DISKS" with length 7.
    int result = ORVABDbSet(db, key.c_str(), static_cast<int>(key.size()) + 1, packed, list->size);
    // The buffer is freed before the result is checked, so both paths release it.
    std::free(packed);
    if (result != 0) {
      orva::sys::LogError("%s (%d): errno=%d, ORVABDbSet() failed, section[%s]\n", kModule, __LINE__, VRELErrGet(),
                          name);
      return -1;
    }
    return 0;
  });
}
