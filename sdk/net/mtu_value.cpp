// Setting an interface's MTU: live on a gigabit link, and recorded in the
// system information file.
#include <string>

#include "file/named_lock.h"
#include "net/mtu.h"
#include "orva/err.h"
#include "orva/file.h"
#include "orva/lock.h"
#include "orva/net.h"
#include "platform/kernel.h"
#include "sys/c_entry.h"
#include "sys/log.h"
#include "sys/root.h"

namespace {

constexpr const char *kSetMtuValue = "net_set_mtu_value";
constexpr const char *kConfSetMtuValue = "net_conf_set_mtu_value";
// The speed is in Mb/s, as in ORVAETHINFO.speed.
constexpr int kGigabit = 1000;
constexpr unsigned kSettleSeconds = 5;
constexpr int kLockTimeoutSeconds = 5;

// Both arguments present and well formed (net/mtu.h).
bool ValidArguments(const char *module, int line, const char *value, const char *ifname) {
  // && checks the name first, so a bad name is the one reported and the value is then not checked.
  return orva::net::CheckIfName(module, line, ifname) && orva::net::CheckMtuValue(module, line, value);
}

}  // namespace

namespace orva::net {

LiveMtu SetLiveMtu(const char *value, const char *ifname) {
  // A driver without link settings reports none: no gigabit link then.
  ORVAETHINFO info{-1, -1, -1};
  bool failed = false;
  if (ORVANetGetEthInfo(&info, ifname) != 0) {
    orva::sys::LogError("%s:%d Can not get EthInfo(%X).", kSetMtuValue, __LINE__, VRELErrGet());
    // Treating the link as 100 Mb/s sends it down the non-gigabit path, so nothing is set live.
    info.speed = 100;
    failed = true;
  }
  // A link that is not gigabit is left as it is, but the result is still kFailed when its settings
  // could not be read.
  if (info.speed != kGigabit) return failed ? LiveMtu::kFailed : LiveMtu::kLeft;
  if (ORVANetSetMTUEth(value, ifname) != 0) {
    orva::sys::LogError("%s:%d Failed to ifconfig MTU Value(0x%04X)", kSetMtuValue, __LINE__, VRELErrGet());
    failed = true;
  }
  // The settling sleep happens even when setting the MTU failed.
  orva::platform::SleepSeconds(kSettleSeconds);
  return failed ? LiveMtu::kFailed : LiveMtu::kSet;
}

}  // namespace orva::net

extern "C" int ORVANetConfSetMTUValue(const char *value, const char *ifname) {
  return orva::sys::CEntry(kConfSetMtuValue, -1, [&]() -> int {
    if (!ValidArguments(kConfSetMtuValue, __LINE__, value, ifname)) return -1;
    orva::file::NamedLock lock;
    // The lock is exclusive and non-blocking, with kLockTimeoutSeconds passed to Take. On failure
    // nothing is written.
    if (lock.Take(FILE_LOCK_ORVAINFO | LOCK_EX | LOCK_NB, kLockTimeoutSeconds) != 0) {
      orva::sys::LogError("%s (%d) Failed to lock orvainfo(%X)", kConfSetMtuValue, __LINE__, VRELErrGet());
      return -1;
    }
    // Sized by the name: every accepted interface gets its own key.
    std::string key = std::string(ifname) + "_mtu";
    std::string path = orva::sys::RootPath(SZF_ORVA_INFO);
    bool failed = false;
    if (VRELFileSetKeyValue(path.c_str(), key.c_str(), value, "%s=\"%s\"\n") < 0) {
      orva::sys::LogError("%s (%d) Failed to set MTU value(%X)", kConfSetMtuValue, __LINE__, VRELErrGet());
      failed = true;
    }
    // The write's error stays the one reported.
    int code = VRELErrGet();
    const char *file = VRELErrFileGet();
    int line = VRELErrLineGet();
    if (lock.Release() != 0) {
      orva::sys::LogError("%s (%d) Failed to unlock orvainfo(%X)", kConfSetMtuValue, __LINE__, VRELErrGet());
      if (failed) VRELErrSet(code, file, line);
      failed = true;
    }
    return failed ? -1 : 0;
  });
}

extern "C" int ORVANetSetMTUValue(const char *value, const char *ifname) {
  return orva::sys::CEntry(kSetMtuValue, -1, [&]() -> int {
    if (!ValidArguments(kSetMtuValue, __LINE__, value, ifname)) return -1;
    // A failed live change does not stop the value being recorded; either failure makes the result
    // -1.
    bool failed = orva::net::SetLiveMtu(value, ifname) == orva::net::LiveMtu::kFailed;
    if (ORVANetConfSetMTUValue(value, ifname) != 0) {
      orva::sys::LogError("%s:%d Failed to ifconfig MTU Value(0x%04X)", kSetMtuValue, __LINE__, VRELErrGet());
      failed = true;
    }
    return failed ? -1 : 0;
  });
}
