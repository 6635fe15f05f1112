/*
 * Reads an account's id straight from the passwd or group file under the system root. Both public
 * lookups share one line-by-line scan, which returns the third colon field of the first line whose
 * first field is the name.
 */
#include "flat_accounts.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sys/root.h"
#include "user/account_table.h"

namespace updt {

namespace {

std::optional<long> IdIn(const char *file, const char *name) {
  std::ifstream in(orva::sys::RootPath(file));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields = orva::account::Fields(line, ':');
    if (fields.size() < 4 || fields[0] != name) continue;
    long id = 0;
    auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), id);
    // An id that is not wholly digits, such as "21x", fails the end check, and the scan goes on to
    // later lines of the same name.
    if (error == std::errc() && end == fields[2].data() + fields[2].size()) return id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<long> FlatUserId(const char *name) { return IdIn("/etc/passwd", name); }
std::optional<long> FlatGroupId(const char *name) { return IdIn("/etc/group", name); }

}  // namespace updt
