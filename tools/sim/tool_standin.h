// Stand-ins for the ordinary tools the driver runs ("/bin/dd", "/bin/rm",
// "/bin/mkdir", "/bin/mv", "/bin/cp"), installed in a simulated root. Each
// is a small script that runs the host's program while the kernel state
// orders it no fault, else `orva-sim tool PROGRAM ARGS...`: the host's
// program does the work unless the fault fires, and a `dd`
// whose output is a "/dev/mtdN" of the root writes through the emulated
// kernel, so NOR rules, locks and write faults apply to it.
//
// Fault keys (counted, each run that fires one uses it up):
//   fault.exec.NAME=K  the next K runs of NAME (dd, rm, ...) do nothing and exit 1
//   fault.dd.short=K   the next K dd runs leave out the last byte of their input, exit 0
//   fault.dd.flip=K    the next K dd runs flip bit 0 of the first byte they write, exit 0
#pragma once

#include <string>
#include <vector>

namespace orva::sim {

// The tools that get a stand-in.
const std::vector<std::string> &ToolStandIns();

// Installs the stand-ins in root; simBinary is the orva-sim they run.
bool PutToolStandIns(const std::string &root, const std::string &simBinary);

// `orva-sim tool PROGRAM ARGS...` in the root that ORVA_ROOT names: the
// exit status of the tool.
int RunToolStandIn(const std::string &program, const std::vector<std::string> &args);

}  // namespace orva::sim
