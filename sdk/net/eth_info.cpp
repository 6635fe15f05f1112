// The live side of an interface: its link settings and its MTU.
#include <cerrno>
#include <charconv>
#include <cstring>

#include "net/mtu.h"
#include "orva/err.h"
#include "orva/net.h"
#include "platform/net_device.h"
#include "sys/c_entry.h"
#include "sys/log.h"

namespace {

// Each name is used both as the CEntry label and as the module under which log lines and error
// records are written.
constexpr const char *kGetEthInfo = "net_get_eth_info";
constexpr const char *kGetMtuSetting = "net_get_mtu_setting";
constexpr const char *kSetMtuEth = "net_set_mtu_eth";

// The socket for a request, or false after recording why.
bool OpenSocket(orva::platform::NetSocket &socket, const char *module, int line) {
  if (socket.Open() == 0) return true;
  orva::sys::LogError("%s:%d cannot open a socket, errno=%d", module, line, errno);
  // A failed socket is both logged with errno and recorded as ERR_OPEN_FAILED, which VRELErrGet
  // then returns.
  VRELErrSet(ERR_OPEN_FAILED, module, line);
  return false;
}

void RequestFailed(const char *module, int line, const char *request, const char *ifname) {
  // Each refused kernel request is logged with the request's name, the interface and errno, and
  // recorded as ERR_IO.
  orva::sys::LogError("%s:%d %s of [%s] failed, errno=%d", module, line, request, ifname, errno);
  VRELErrSet(ERR_IO, module, line);
}

}  // namespace

namespace orva::net {

bool CheckIfName(const char *module, int line, const char *ifname) {
  if (ifname != nullptr) {
    // strnlen stops after ORVA_NET_IFNAME_MAX + 1 characters, which is enough to spot an overlong
    // name. An empty name fails the same test and gets the same log line.
    size_t length = strnlen(ifname, ORVA_NET_IFNAME_MAX + 1);
    if (length > 0 && length <= ORVA_NET_IFNAME_MAX) return true;
    orva::sys::LogError("%s:%d interface name is too long", module, line);
  }
  VRELErrSet(ERR_BAD_PARAMETERS, module, line);
  return false;
}

std::optional<int> CheckMtuValue(const char *module, int line, const char *value) {
  // A null value gives nullopt with no log line; only a present but malformed value is logged.
  std::optional<int> mtu = value != nullptr ? ParseMtu(value) : std::nullopt;
  if (!mtu) {
    if (value != nullptr) orva::sys::LogError("%s:%d [%s] is not an MTU", module, line, value);
    VRELErrSet(ERR_BAD_PARAMETERS, module, line);
  }
  return mtu;
}

std::optional<int> ParseMtu(const char *value) {
  const char *end = value + std::strlen(value);
  int mtu = 0;
  // The first character must be a digit, which refuses "-1", "+9000", " 9000" and the empty string
  // before from_chars runs.
  if (value == end || *value < '0' || *value > '9') return std::nullopt;  // no sign, no blank
  auto [stop, ec] = std::from_chars(value, end, mtu);
  // Trailing text fails because stop != end: "9k", "9000 ", and "0x2328", which parses 0 and stops
  // at 'x'. Overflow fails through ec and zero through mtu <= 0, while "9000" gives 9000.
  if (ec != std::errc() || stop != end || mtu <= 0) return std::nullopt;
  return mtu;
}

}  // namespace orva::net

extern "C" int ORVANetGetMTUSetting(const char *ifname) {
  return orva::sys::CEntry(kGetMtuSetting, -1, [&]() -> int {
    if (!orva::net::CheckIfName(kGetMtuSetting, __LINE__, ifname)) return -1;
    orva::platform::NetSocket socket;
    if (!OpenSocket(socket, kGetMtuSetting, __LINE__)) return -1;
    int mtu = 0;
    if (socket.GetMtu(ifname, &mtu) != 0) {
      RequestFailed(kGetMtuSetting, __LINE__, "SIOCGIFMTU", ifname);
      return -1;
    }
    return mtu;
  });
}

extern "C" int ORVANetGetEthInfo(ORVAETHINFO *info, const char *ifname) {
  return orva::sys::CEntry(kGetEthInfo, -1, [&]() -> int {
    if (info == nullptr) {
      VRELErrSet(ERR_BAD_PARAMETERS, kGetEthInfo, __LINE__);
      return -1;
    }
    if (!orva::net::CheckIfName(kGetEthInfo, __LINE__, ifname)) return -1;
    orva::platform::NetSocket socket;
    if (!OpenSocket(socket, kGetEthInfo, __LINE__)) return -1;
    orva::platform::LinkSettings link;
    if (socket.GetLinkSettings(ifname, &link) == 0) {
      // Speed is kept only when it is 10, 100 or 1000, and duplex only when it is at most 1;
      // anything else becomes -1, so 2500 Mb/s gives speed -1.
      info->speed = link.speed == 10 || link.speed == 100 || link.speed == 1000 ? static_cast<int>(link.speed) : -1;
      info->duplex = link.duplex <= 1 ? link.duplex : -1;
    } else if (errno != EOPNOTSUPP) {
      RequestFailed(kGetEthInfo, __LINE__, "ETHTOOL_GSET", ifname);
      return -1;
    }
    // The MTU comes from the entry point, which has already logged and recorded ERR_IO on failure.
    // In that case mtu becomes -1 and the result is -1, while speed and duplex stay as already
    // filled.
    int mtu = ORVANetGetMTUSetting(ifname);
    info->mtu = mtu > 0 ? mtu : -1;
    return mtu > 0 ? 0 : -1;
  });
}

extern "C" int ORVANetSetMTUEth(const char *value, const char *ifname) {
  return orva::sys::CEntry(kSetMtuEth, -1, [&]() -> int {
    if (!orva::net::CheckIfName(kSetMtuEth, __LINE__, ifname)) return -1;
    std::optional<int> mtu = orva::net::CheckMtuValue(kSetMtuEth, __LINE__, value);
    if (!mtu) return -1;
    orva::platform::NetSocket socket;
    if (!OpenSocket(socket, kSetMtuEth, __LINE__)) return -1;
    // The value has passed parsing but the kernel may still refuse it, for example one out of its
    // range.
    if (socket.SetMtu(ifname, *mtu) != 0) {
      RequestFailed(kSetMtuEth, __LINE__, "SIOCSIFMTU", ifname);
      return -1;
    }
    return 0;
  });
}
