// The one seam through which the library reaches the kernel's network
// interfaces: an interface's MTU and its link settings.
//
// On the appliance these are ioctls on an IPv4 datagram socket: SIOCGIFMTU,
// SIOCSIFMTU and SIOCETHTOOL with ETHTOOL_GSET. In a simulated root the
// emulated kernel answers from the state file instead (keys "<ifname>.mtu",
// "<ifname>.speed", "<ifname>.duplex"; platform/SIM_KEYS.md). A name that
// does not fit the kernel's 16-byte interface name with its terminator can
// name no interface: ENODEV, without a request that would cut it. Results
// follow the kernel: 0, or -1 with errno set.
#pragma once

#include <cstdint>

#include "sys/unique_fd.h"

namespace orva::platform {

// What ETHTOOL_GSET reports of a link.
struct LinkSettings {
  uint32_t speed = 0;    // Mb/s
  uint8_t duplex = 0;    // 0 half, 1 full, anything else unknown
};

// Longest interface name the kernel takes (IFNAMSIZ - 1).
constexpr unsigned kMaxKernelIfName = 15;

class NetSocket {
 public:
  // socket(AF_INET, SOCK_DGRAM); a simulated root needs none.
  [[nodiscard]] int Open();

  int GetMtu(const char *ifname, int *mtu);
  int SetMtu(const char *ifname, int mtu);
  // EOPNOTSUPP from a driver without link settings.
  int GetLinkSettings(const char *ifname, LinkSettings *link);

 private:
  sys::UniqueFd fd_;
  bool emulated_ = false;
};

namespace emulation {

int GetMtu(const char *ifname, int *mtu);
int SetMtu(const char *ifname, int mtu);
int GetLinkSettings(const char *ifname, LinkSettings *link);

}  // namespace emulation

}  // namespace orva::platform
