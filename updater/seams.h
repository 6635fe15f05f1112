// Steps of the run that other modules provide. Each is declared with the
// name and signature its module gives it; seams.cpp holds stand-ins until the
// module lands (see there: a simulated appliance's "seam.<name>" key orders
// their results). Driver steps live in namespace updt.
#pragma once

namespace updt {

// The system FTP accounts, repaired by the configuration migration.
[[nodiscard]] int AddFtpUserGroup();

}  // namespace updt
