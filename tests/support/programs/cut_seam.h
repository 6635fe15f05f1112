// The counted power cut of the account cut program (cut_seam.cpp).
#pragma once

namespace orva::test {

enum CutKind { kCutRename, kCutFsync, kCutWrite, kCutKinds };
extern const char *const kCutKindNames[kCutKinds];

// From now on calls count, and the one ORVA_CUT names kills the process.
void ArmCut();
// Stops counting; the calls of each kind so far into counts.
int DisarmCut(int counts[kCutKinds]);

}  // namespace orva::test
