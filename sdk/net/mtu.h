// Internal pieces of the MTU service shared by its entry points and the
// update driver.
#pragma once

#include <optional>

namespace orva::net {

// 1 to ORVA_NET_IFNAME_MAX characters.
bool IsIfName(const char *ifname);

// The MTU a value names: a positive decimal number within int, digits only.
std::optional<int> ParseMtu(const char *value);

// The live half of ORVANetSetMTUValue: when the link of ifname runs at
// 1000 Mb/s, sets its MTU and waits 5 seconds for the link to settle. A
// link at another speed (or one whose settings cannot be read) carries no
// jumbo MTU and is left alone. Arguments are checked by the caller.
enum class LiveMtu { kSet, kLeft, kFailed };
LiveMtu SetLiveMtu(const char *value, const char *ifname);

}  // namespace orva::net
