/*
 * Lets the appliance's dd, rm, mkdir, mv and cp run the host's tools while the simulator can order
 * faults. PutToolStandIns installs one shell script per tool under the root. Each script execs the
 * host program directly, unless the state file is unreadable, holds a nonzero fault key for that
 * tool, or (dd only) an of= operand points into a /dev path. In those cases the script execs this
 * simulator's tool subcommand, which reaches RunToolStandIn. That function takes the faults from
 * the state, fails at once on an exec fault, copies in-process for dd when data faults or a flash
 * view need it, and otherwise replaces itself with the host tool.
 */
#include "tool_standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/device_node.h"
#include "platform/sim_state.h"
#include "sim_files.h"
#include "sys/root.h"
#include "sys/shell.h"
#include "sys/unique_fd.h"

namespace orva::sim {

namespace {

// Faults taken for one run: fail refuses the tool, shortCopy drops dd's last byte, and flip
// toggles bit 0 of dd's first byte.
struct Faults {
  bool fail = false;
  bool shortCopy = false;
  bool flip = false;
};

// Takes the faults ordered for this run of name from the kernel state.
Faults TakeFaults(const std::string &name) {
  Faults faults;
  orva::platform::SimState state;
  // Without a loadable state nothing is ordered, and nothing is saved.
  if (!state.Load()) return faults;
  faults.fail = state.ConsumeFault("fault.exec." + name);
  // dd's data faults are taken only when the run is not failed outright, so a failing run leaves
  // them for the next dd.
  if (!faults.fail && name == "dd") {
    faults.shortCopy = state.ConsumeFault("fault.dd.short");
    faults.flip = state.ConsumeFault("fault.dd.flip");
  }
  // Saving writes back what was consumed. If the save fails, the faults still apply to this run,
  // with a warning.
  if (state.Save() != 0) std::fprintf(stderr, "%s: cannot update the kernel state\n", name.c_str());
  return faults;
}

int RunHost(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  // execv returns only on failure; 127 follows the shell's code for a program it cannot run.
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
  return 127;
}

struct DdOperands {
  std::string in, out;
  size_t blockSize = 512;
  std::optional<size_t> count;  // blocks to copy; all when absent
};

bool ParseSize(const std::string &text, size_t *value) {
  // from_chars takes no sign or spaces and reports overflow. Requiring end to reach the text's end
  // also refuses "12k" and an empty text.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<DdOperands> ParseDd(const std::vector<std::string> &args) {
  DdOperands dd;
  for (const std::string &arg : args) {
    if (arg.starts_with("if=")) {
      dd.in = arg.substr(3);
    } else if (arg.starts_with("of=")) {
      dd.out = arg.substr(3);
    } else if (arg.starts_with("bs=")) {
      // A zero block size is refused because the copy reads and writes in blocks of bs bytes.
      if (!ParseSize(arg.substr(3), &dd.blockSize) || dd.blockSize == 0) return std::nullopt;
    } else if (arg.starts_with("count=")) {
      size_t blocks = 0;
      if (!ParseSize(arg.substr(6), &blocks)) return std::nullopt;
      dd.count = blocks;
    } else {
      // Any other operand, such as skip= or a bare word, makes the operands unusable here. A
      // repeated operand keeps its last value.
      return std::nullopt;
    }
  }
  return dd;
}

bool IsFlashView(const std::string &path) {
  std::string devices = orva::sys::RootPath("/dev/");
  // A path counts as a flash view only under a simulated root, and only for /dev/ paths that the
  // emulation classifies as mtd.
  return orva::sys::IsSimulatedRoot() && path.starts_with(devices) &&
         orva::platform::emulation::Classify(path).kind == orva::platform::emulation::Kind::kMtd;
}

// dd in-process: a flash view is written through the emulated kernel, a
// plain file is replaced; the ordered fault changes what is written.
int CopyLikeDd(const DdOperands &dd, const Faults &faults) {
  // With no if=, stdin is duplicated, so closing the UniqueFd leaves the caller's stdin open.
  orva::sys::UniqueFd in(dd.in.empty() ? dup(STDIN_FILENO) : open(dd.in.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    std::fprintf(stderr, "dd: failed to open '%s': %s\n", dd.in.c_str(), std::strerror(errno));
    return 1;
  }
  std::string data;
  std::string block(dd.blockSize, '\0');
  // count blocks cap the bytes read; bs=4096 with count=2 gives 8192, and a final read past that
  // is cut to fit.
  size_t limit = dd.count ? *dd.count * dd.blockSize : SIZE_MAX;
  for (ssize_t got; data.size() < limit && (got = read(in.get(), block.data(), block.size())) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "dd: error reading '%s': %s\n", dd.in.c_str(), std::strerror(errno));
      return 1;
    }
    data.append(block.data(), std::min(static_cast<size_t>(got), limit - data.size()));
  }
  if (faults.shortCopy && !data.empty()) data.pop_back();
  if (faults.flip && !data.empty()) data[0] = static_cast<char>(data[0] ^ 1);

  orva::platform::DeviceNode out;
  // A flash view is opened without O_CREAT or O_TRUNC, so bytes beyond those written stay as they
  // were; a plain file is created or emptied.
  int flags = IsFlashView(dd.out) ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
  if (dd.out.empty() || out.Open(dd.out, flags, 0644) != 0) {
    std::fprintf(stderr, "dd: failed to open '%s': %s\n", dd.out.c_str(), std::strerror(errno));
    return 1;
  }
  // Writes in pieces of at most bs bytes, resuming after short writes and EINTR.
  for (size_t done = 0; done < data.size();) {
    size_t piece = std::min(dd.blockSize, data.size() - done);
    ssize_t put = out.Write(data.data() + done, piece);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that puts nothing is reported as a full device.
      if (put == 0) errno = ENOSPC;
      std::fprintf(stderr, "dd: error writing '%s': %s\n", dd.out.c_str(), std::strerror(errno));
      return 1;
    }
    done += static_cast<size_t>(put);
  }
  // A failed close counts as a failed copy.
  if (out.Close() != 0) {
    std::fprintf(stderr, "dd: closing '%s': %s\n", dd.out.c_str(), std::strerror(errno));
    return 1;
  }
  // Reports the count on stderr, so stdout carries nothing.
  std::fprintf(stderr, "%zu bytes copied\n", data.size());
  return 0;
}

}  // namespace

const std::vector<std::string> &ToolStandIns() {
  static const std::vector<std::string> tools = {"/bin/dd", "/bin/rm", "/bin/mkdir", "/bin/mv", "/bin/cp"};
  return tools;
}

bool PutToolStandIns(const std::string &root, const std::string &simBinary) {
  for (const std::string &program : ToolStandIns()) {
    const std::string name = std::filesystem::path(program).filename().string();
    // $ORVA_EMULATOR is left unquoted, so when it is empty or unset the simulator binary runs
    // directly. The binary path itself is shell-quoted.
    const std::string sim = "exec $ORVA_EMULATOR " + orva::sys::ShellQuote(simBinary) + " tool " + program + " \"$@\"\n";
    // The simulator starts only when it has something to do: a fault
    // ordered for the tool, or (dd) an output in the appliance's /dev.
    std::string faultKeys = "fault.exec." + name + (name == "dd" ? "|fault.dd.*" : "");
    // ORVA_ROOT is the script's own path with program cut off the end, so the state file and the
    // simulator find the appliance. A case pattern such as fault.exec.dd|fault.dd.* matches any dd
    // fault key.
    std::string script =
        "#!/bin/sh\n"
        "# orva-sim stand-in for " + program + ": the host's tool unless the kernel state orders a fault.\n"
        "ORVA_ROOT=\"${0%" + program + "}\"\n"
        "export ORVA_ROOT\n"
        "state=\"$ORVA_ROOT/sys/orva-sim.conf\"\n"
        "[ -r \"$state\" ] || " + sim +
        (name == "dd" ? "for a in \"$@\"; do case \"$a\" in of=*/dev/*) " + sim + " ;; esac; done\n" : "") +
        "while IFS='=' read -r key value; do\n"
        "  case \"$key\" in " + faultKeys + ") [ \"$value\" = 0 ] || " + sim + " ;; esac\n"
        "done < \"$state\"\n"
        "exec " + program + " \"$@\"\n";
    if (!PutFile(root + program, script, 0755)) return false;
  }
  return true;
}

int RunToolStandIn(const std::string &program, const std::vector<std::string> &args) {
  std::string name = std::filesystem::path(program).filename().string();
  Faults faults = TakeFaults(name);
  if (faults.fail) {
    std::fprintf(stderr, "%s: failure ordered by the simulator (fault.exec.%s)\n", name.c_str(), name.c_str());
    return 1;
  }
  if (name == "dd") {
    std::optional<DdOperands> dd = ParseDd(args);
    // dd stays in-process only when a data fault must change the bytes or the output is a flash
    // view. Otherwise even unparsable operands go to the host dd.
    bool inProcess = faults.shortCopy || faults.flip || (dd && IsFlashView(dd->out));
    if (inProcess) {
      // An in-process copy that is needed but has operands this parser does not take fails, rather
      // than reaching the host tool.
      if (!dd) {
        std::fprintf(stderr, "dd: the stand-in takes only if=, of=, bs= and count= here\n");
        return 1;
      }
      return CopyLikeDd(*dd, faults);
    }
  }
  // Reached for every tool but dd, and for dd when there is nothing to emulate; RunHost returns
  // only if exec fails.
  return RunHost(program, args);
}

}  // namespace orva::sim
