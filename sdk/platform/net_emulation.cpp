// The emulated kernel's network interfaces: interface NAME exists when the
// state holds "NAME.mtu"; "NAME.speed" and "NAME.duplex" are its link
// settings (no "NAME.speed": a driver without them).
#include <cerrno>
#include <string>

#include "platform/emulated_request.h"
#include "platform/net_device.h"

namespace orva::platform::emulation {

namespace {

// What the kernel accepts as an MTU (ETH_MIN_MTU up to the largest frame
// the simulated driver takes).
constexpr long long kMinMtu = 68;
constexpr long long kMaxMtu = 16110;
constexpr long long kUnknownDuplex = 0xFF;

std::string Key(const char *ifname, const char *field) { return std::string(ifname) + "." + field; }

// 0 when the interface exists, else ENODEV (a name that cannot fit too).
int Exists(const SimState &state, const char *ifname) {
  std::string name(ifname);
  if (name.empty() || name.size() > kMaxKernelIfName || !state.GetNumber(Key(ifname, "mtu"))) return ENODEV;
  return 0;
}

}  // namespace

int GetMtu(const char *ifname, int *mtu) {
  return EmulatedRequest("SIOCGIFMTU", [&](SimState &state) {
    if (int err = Exists(state, ifname)) return err;
    *mtu = static_cast<int>(state.GetNumber(Key(ifname, "mtu"), 0));
    return 0;
  });
}

int SetMtu(const char *ifname, int mtu) {
  return EmulatedRequest("SIOCSIFMTU", [&](SimState &state) {
    if (int err = Exists(state, ifname)) return err;
    if (mtu < kMinMtu || mtu > kMaxMtu) return EINVAL;
    state.SetNumber(Key(ifname, "mtu"), mtu);
    return 0;
  });
}

int GetLinkSettings(const char *ifname, LinkSettings *link) {
  return EmulatedRequest("ETHTOOL_GSET", [&](SimState &state) {
    if (int err = Exists(state, ifname)) return err;
    auto speed = state.GetNumber(Key(ifname, "speed"));
    if (!speed) return EOPNOTSUPP;
    link->speed = static_cast<uint32_t>(*speed);
    link->duplex = static_cast<uint8_t>(state.GetNumber(Key(ifname, "duplex"), kUnknownDuplex));
    return 0;
  });
}

}  // namespace orva::platform::emulation
