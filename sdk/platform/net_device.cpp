/*
 * Carries each NetSocket request to one of two places: to the kernel as an ioctl on the datagram
 * socket that Open() made, or to the emulated kernel when Open() found a simulated root. Open()
 * must run first, because it sets the emulated flag that every other method reads. Each real
 * request starts from a zeroed ifreq that NameRequest fills.
 */
#include "platform/net_device.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/sim_state.h"

namespace orva::platform {

namespace {

// The request record for ifname; false (ENODEV) when the name cannot fit.
bool NameRequest(const char *ifname, struct ifreq *request) {
  size_t length = std::strlen(ifname);
  // A 15-character name plus its terminator fills the 16-byte ifr_name exactly, while a
  // 16-character name would not fit and gives ENODEV.
  if (length > kMaxKernelIfName) {
    errno = ENODEV;
    return false;
  }
  *request = ifreq{};
  // Copying length + 1 bytes carries the terminator, and the zeroing just before it clears every
  // other field of the record.
  std::memcpy(request->ifr_name, ifname, length + 1);
  return true;
}

}  // namespace

int NetSocket::Open() {
  emulated_ = SimActive();
  if (emulated_) return 0;
  // Reset closes any socket from an earlier Open before it takes the new descriptor, which is -1
  // when socket() fails.
  fd_.Reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  return fd_.get() < 0 ? -1 : 0;
}

int NetSocket::GetMtu(const char *ifname, int *mtu) {
  if (emulated_) return emulation::GetMtu(ifname, mtu);
  struct ifreq request;
  if (!NameRequest(ifname, &request) || ioctl(fd_.get(), SIOCGIFMTU, &request) != 0) return -1;
  *mtu = request.ifr_mtu;
  return 0;
}

int NetSocket::SetMtu(const char *ifname, int mtu) {
  if (emulated_) return emulation::SetMtu(ifname, mtu);
  struct ifreq request;
  if (!NameRequest(ifname, &request)) return -1;
  request.ifr_mtu = mtu;
  return ioctl(fd_.get(), SIOCSIFMTU, &request);
}

int NetSocket::GetLinkSettings(const char *ifname, LinkSettings *link) {
  if (emulated_) return emulation::GetLinkSettings(ifname, link);
  struct ifreq request;
  if (!NameRequest(ifname, &request)) return -1;
  struct ethtool_cmd settings {};
  settings.cmd = ETHTOOL_GSET;
  // ETHTOOL_GSET passes its record by pointer in ifr_data, so the kernel fills settings in place.
  request.ifr_data = reinterpret_cast<char *>(&settings);
  if (ioctl(fd_.get(), SIOCETHTOOL, &request) != 0) return -1;
  // ethtool_cmd_speed joins the record's two speed halves into one value.
  link->speed = ethtool_cmd_speed(&settings);
  link->duplex = settings.duplex;
  return 0;
}

}  // namespace orva::platform
