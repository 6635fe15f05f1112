// Steps of the run that other modules provide. Each is declared with the
// name and signature its module gives it; seams.cpp holds stand-ins until the
// module lands (see there: a simulated appliance's "seam.<name>" key orders
// their results). Library functions are C, driver steps live in
// namespace updt.
#pragma once

#include <cstdint>

extern "C" {

// Network MTU and commands.
[[nodiscard]] int ORVANetSetMTUEth(const char *value, const char *ifname);
[[nodiscard]] int VRELProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3, const char *arg4);

}  // extern "C"

namespace updt {

// Raw-flash variant.
[[nodiscard]] int UPDTIsRawFlash();
[[nodiscard]] int UPDTMSysUpdate(char *phase);

// Pre-flash fix-ups of the file services and the local backup.
[[nodiscard]] int UpdateFTPPassivePortRange();
[[nodiscard]] int UpdateRsyncdConf();
[[nodiscard]] int CheckAndUpdateRsyncdSecrets();
void CheckAndUpdateSmmspGroup();
void UpdateLocalBackupConf();

// Media database upgrade and configuration migration.
[[nodiscard]] int UpdateMediaDatabase();
[[nodiscard]] int UPDTUpdateConfig();

}  // namespace updt
