// Internal pieces of the MTU service shared by its entry points and the
// update driver.
#pragma once

#include <optional>

namespace orva::net {

// ifname is present and has 1 to ORVA_NET_IFNAME_MAX characters; else
// false after ERR_BAD_PARAMETERS recorded under module (and, for a name,
// the log line "interface name is too long").
bool CheckIfName(const char *module, int line, const char *ifname);

// The MTU a value names: a positive decimal number within int, digits
// only; else nullopt after ERR_BAD_PARAMETERS under module and a log line.
std::optional<int> CheckMtuValue(const char *module, int line, const char *value);

// The same test, quietly.
std::optional<int> ParseMtu(const char *value);

// The live half of ORVANetSetMTUValue: when the link of ifname runs at
// 1000 Mb/s, sets its MTU and waits 5 seconds for the link to settle. A
// link at another speed (or one whose settings cannot be read) carries no
// jumbo MTU and is left alone. Arguments are checked by the caller.
enum class LiveMtu { kSet, kLeft, kFailed };
LiveMtu SetLiveMtu(const char *value, const char *ifname);

}  // namespace orva::net
