/*
 * Lowers eth0's live MTU to 1500 before flash work and puts the old value back afterwards.
 * RunState keeps the value and whether it was changed, so RestoreMtu only acts after
 * LowerMtuForFlash changed the interface.
 */
#include "run_mtu.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/mtu.h"
#include "orva/file.h"
#include "sys/log.h"
#include "sys/root.h"

namespace updt {

namespace {

constexpr const char *kMain = "main";
constexpr const char *kFactoryInfo = "/etc.defaults/orvainfo.conf";
constexpr const char *kStandardMtu = "1500";
constexpr const char *kInterface = "eth0";

}  // namespace

void LowerMtuForFlash(RunState &state) {
  char support[8] = {};
  if (VRELFileGetKeyValue(orva::sys::RootPath(kFactoryInfo).c_str(), "supportMTU", support, sizeof support, 0) <= 0 ||
      strcasecmp(support, "yes") != 0) {
    return;
  }
  // Sized like the saved field, so a value read here always fits when it is copied there.
  char mtu[sizeof state.szSavedMtu] = {};
  if (VRELFileGetKeyValue(orva::sys::RootPath(SZF_ORVA_INFO).c_str(), "eth0_mtu", mtu, sizeof mtu, 0) <= 0 ||
      std::strcmp(mtu, kStandardMtu) == 0) {
    return;
  }
  // A value that could not be set back is never replaced.
  if (!orva::net::ParseMtu(mtu)) {
    orva::sys::LogError("%s(%d): eth0_mtu [%s] is not an MTU; %s is left as it is", kMain, __LINE__, mtu, kInterface);
    return;
  }
  // When the live change did not happen, nothing is remembered and RestoreMtu later does nothing.
  if (orva::net::SetLiveMtu(kStandardMtu, kInterface) != orva::net::LiveMtu::kSet) return;
  state.mtuChanged = 1;
  std::snprintf(state.szSavedMtu, sizeof state.szSavedMtu, "%s", mtu);
}

void RestoreMtu(RunState &state) {
  if (!state.mtuChanged) return;
  // Cleared before the attempt, so a second call is a no-op even if this one leaves the MTU at
  // 1500.
  state.mtuChanged = 0;
  if (orva::net::SetLiveMtu(state.szSavedMtu, kInterface) == orva::net::LiveMtu::kLeft) {
    orva::sys::LogError("%s(%d): %s no longer runs at 1000 Mb/s; its MTU stays %s", kMain, __LINE__, kInterface,
                        kStandardMtu);
  }
}

}  // namespace updt
