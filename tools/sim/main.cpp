// orva-sim: makes simulated appliances and update packages, and watches an
// update's progress. Usage: tools/sim/README.md.
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appliance.h"
#include "args.h"
#include "crond.h"
#include "package.h"
#include "platform/sim_state.h"
#include "reboot.h"
#include "result_codes.h"
#include "tool_standin.h"
#include "watch.h"

namespace {

using orva::sim::Args;

// Usage prints this text to stderr and Help prints it to stdout; the tests look for its first
// words, "usage: orva-sim create DIR".
constexpr const char *kUsage =
    "usage: orva-sim create DIR [--force] [--junior] [--model ID] [--major N] [--minor N] [--phase TEXT]\n"
    "                           [--build N] [--rawflash] [--root-is-disk] [--uptime S]\n"
    "                           [--erasesize N] [--supportraid] [--supportmtu yes|no]\n"
    "                           [--system-sectors N]\n"
    "       orva-sim package DIR [--folder PATH] [--major N] [--minor N] [--phase TEXT] [--build N]\n"
    "                            [--model ID] [--extractsize KIB|--no-extractsize] [--no-version]\n"
    "                            [--image FILE=SIZE]... [--hda1 SIZE] [--updatelist] [--dependency]\n"
    "                            [--updater PATH]\n"
    "       orva-sim watch DIR [--pid PID] [--interval MS]\n"
    "       orva-sim reboot DIR\n"
    "       orva-sim crond DIR\n"
    "       orva-sim result CODE\n"
    "       orva-sim tool PROGRAM [ARG]...   (run by the tool stand-ins of an appliance)\n"
    "       orva-sim --help | --version\n";

// What the DIR of each command that takes one is.
constexpr struct {
  const char *command;
  // This phrase is put into the "needs DIR, ..." message when DIR is missing.
  const char *dir;
} kDirCommands[] = {
    {"create", "the folder to make the appliance in"},
    {"package", "the appliance to put the package on"},
    {"watch", "the appliance whose update to watch"},
    {"reboot", "the appliance to restart"},
    {"crond", "the appliance to run the cron daemon stand-in for"},
};

// Version fields hold what the updater reads of them: 4 digits of the
// major and minor version, 8 of the build number, 16 characters of the phase.
constexpr long long kMaxMajorMinor = 9999;
constexpr long long kMaxBuild = 99999999;
constexpr size_t kMaxPhase = 16;
// Images and the archive are made in memory.
constexpr long long kMaxImage = 0x10000000;
// 0x40000000 is 1073741824, the bound that --hda1 names in its refusal, and kMaxImage is 268435456
// for --image.
constexpr long long kMaxArchive = 0x40000000;

// Each refused command line goes through here and exits with 2, after the problem and then the
// usage text.
int Usage(const std::string &problem) {
  orva::sim::Complain(problem);
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("Options and the kernel state file: tools/sim/README.md, orva-sim(1).\n", stdout);
  return 0;
}

// This is the path of the running binary, recorded in the appliance as simBinary. When
// /proc/self/exe cannot be read, the bare name "orva-sim" is used instead.
std::string SelfBinary() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("orva-sim") : self.string();
}

// The version fields shared by create and package; false when name is
// none of them or its value is refused (printed).
bool VersionOption(const std::string &name, Args &args, orva::sim::VersionFields *v, bool *ok) {
  // Returns true for any version option, whether or not its value was accepted, and *ok carries
  // the verdict. A phase must first pass Text and then the length check: "a-very-long-phase-name"
  // has 22 characters and is refused.
  if (name == "--major") {
    *ok = args.Decimal(0, kMaxMajorMinor, &v->major);
  } else if (name == "--minor") {
    *ok = args.Decimal(0, kMaxMajorMinor, &v->minor);
  } else if (name == "--build") {
    *ok = args.Decimal(0, kMaxBuild, &v->build);
  } else if (name == "--phase") {
    *ok = args.Text(&v->phase) &&
          (v->phase.size() <= kMaxPhase ||
           orva::sim::Complain("--phase wants at most " + std::to_string(kMaxPhase) + " characters"));
  } else {
    // Returning false tells the caller that name is none of these, so it goes on to test its own
    // options.
    return false;
  }
  return true;
}

int Create(const std::string &dir, Args &args) {
  orva::sim::ApplianceOptions o;
  o.simBinary = SelfBinary();
  // This one scratch value serves every Number option, and each branch narrows it into its own
  // field.
  long long number = 0;
  while (args.Next()) {
    std::string name = args.Name();
    bool ok = true;
    if (VersionOption(name, args, &o.version, &ok)) {
      if (!ok) return 2;
      continue;
    }
    if (name == "--force") {
      o.force = true;
    } else if (name == "--junior") {
      o.junior = true;
    } else if (name == "--rawflash") {
      o.rawFlash = true;
    } else if (name == "--root-is-disk") {
      o.rootIsDisk = true;
    } else if (name == "--supportraid") {
      o.supportRaid = true;
    } else if (name == "--model") {
      ok = args.Text(&o.model);
    } else if (name == "--supportmtu") {
      ok = args.YesNo(&o.supportMtu);
    } else if (name == "--uptime") {
      ok = args.Number(0, INT_MAX, &number);
      o.uptime = number;
    } else if (name == "--erasesize") {
      ok = args.Number(1, 0x10000, &number);
      o.eraseSize = static_cast<uint32_t>(number);
    } else if (name == "--system-sectors") {
      ok = args.Number(1, UINT_MAX, &number);
      o.systemSectors = number;
    } else {
      // An unknown option ends the command with 2 before CreateAppliance runs, so nothing is made.
      return Usage("create has no option " + name);
    }
    if (!ok) return 2;
  }
  // Only this call writes anything, and it runs only after every option has been read and checked.
  return orva::sim::CreateAppliance(dir, o);
}

// "--image FILE=SIZE": a file of the package folder, of SIZE bytes.
bool ImageOption(Args &args, orva::sim::PackageOptions *o) {
  std::string text;
  if (!args.Text(&text)) return false;
  // rfind splits at the last '=', so "a=b=10" gives the file "a=b" and size 10. eq == 0 refuses an
  // empty FILE, as in "=10".
  std::string::size_type eq = text.rfind('=');
  auto size = eq == std::string::npos ? std::nullopt : orva::platform::ParseSimNumber(text.substr(eq + 1));
  if (!size || *size < 0 || *size > kMaxImage || eq == 0) {
    return orva::sim::Complain("--image wants FILE=SIZE, SIZE from 0 to " + std::to_string(kMaxImage) + ", not " +
                               text);
  }
  std::string file = text.substr(0, eq);
  // Going by the tests, "../x", "/etc/passwd" and "a/../../x" are refused here, while "sub/x" and
  // "RedBoot Config" pass.
  if (!orva::sim::StaysInside(file)) {
    return orva::sim::Complain("--image wants a FILE inside the package folder, not " + file);
  }
  // Images keep the order of their options, and a FILE named twice is listed twice.
  o->images.emplace_back(file, *size);
  return true;
}

int Package(const std::string &dir, Args &args) {
  orva::sim::PackageOptions o;
  long long number = 0;
  while (args.Next()) {
    std::string name = args.Name();
    bool ok = true;
    if (VersionOption(name, args, &o.version, &ok)) {
      if (!ok) return 2;
      continue;
    }
    if (name == "--folder") {
      ok = args.Text(&o.folder);
    } else if (name == "--model") {
      ok = args.Text(&o.model);
    } else if (name == "--extractsize") {
      // The bound keeps the KiB value, multiplied by 1024, within a long long.
      ok = args.Decimal(0, LLONG_MAX / 1024, &o.extractSize);
    } else if (name == "--no-extractsize") {
      // With the value cleared, VERSION gets no extractsize key. Whichever of --extractsize and
      // --no-extractsize comes last wins.
      o.extractSize.clear();
    } else if (name == "--no-version") {
      o.writeVersion = false;
    } else if (name == "--updatelist") {
      o.updateList = true;
    } else if (name == "--dependency") {
      o.dependency = true;
    } else if (name == "--updater") {
      ok = args.Text(&o.updater);
    } else if (name == "--hda1") {
      ok = args.Number(0, kMaxArchive, &number);
      o.hda1Size = number;
    } else if (name == "--image") {
      ok = ImageOption(args, &o);
    } else {
      return Usage("package has no option " + name);
    }
    if (!ok) return 2;
  }
  // The folder is an appliance path: it may not leave the appliance.
  if (o.folder.size() < 2 || o.folder.front() != '/' || !orva::sim::StaysInside(o.folder.substr(1))) {
    return Usage("--folder wants an appliance path (\"/...\") inside the appliance, not " + o.folder);
  }
  return orva::sim::BuildPackage(dir, o);
}

int WatchCommand(const std::string &dir, Args &args) {
  // Without --pid, 0 is passed to Watch; without --interval, the interval is 100.
  long long pid = 0, interval = 100;
  while (args.Next()) {
    std::string name = args.Name();
    bool ok = true;
    if (name == "--pid") {
      ok = args.Number(1, INT_MAX, &pid);
    } else if (name == "--interval") {
      ok = args.Number(1, 60000, &interval);
    } else {
      return Usage("watch has no option " + name);
    }
    if (!ok) return 2;
  }
  // The option bounds keep pid at most INT_MAX and interval at most 60000, so both values fit
  // their types.
  return orva::sim::Watch(dir, static_cast<pid_t>(pid), static_cast<unsigned>(interval));
}

// "CODE NAME" of an update result (an exit status of updater).
int Result(const char *text) {
  auto code = orva::platform::ParseSimNumber(text);
  // Any number outside 0 to 255 cannot be an exit status, so it is treated like a text that is no
  // number.
  if (code && (*code < 0 || *code > 255)) code.reset();  // no exit status
  const char *name = code ? updt::ResultName(static_cast<int>(*code)) : nullptr;
  // kExitInvalidOption gets its own name here, taking the place of whatever ResultName gave.
  if (code && *code == updt::kExitInvalidOption) name = updt::kInvalidOptionName;
  // A non-number, an out-of-range number and a code with no name all end here with 2.
  if (name == nullptr) return Usage(std::string("no such result code: ") + text);
  std::printf("%lld %s\n", *code, name);
  return 0;
}

int NoOptions(const std::string &command, Args &args) {
  // Returns 0 when nothing follows DIR, and otherwise the 2 from Usage.
  return args.Next() ? Usage(command + " takes no options, not " + args.Name()) : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage("missing the command: create, package, watch, reboot, crond, result or tool");
  std::string command = argv[1];
  // These help forms are checked before anything else, so they work without a DIR.
  if (command == "--help" || command == "-h" || command == "help") return Help();
  if (command == "--version") {
    std::printf("orva-sim %s\n", ORVA_VERSION);
    return 0;
  }
  // tool and result take no DIR, so they are handled before the DIR checks below.
  if (command == "tool") {
    if (argc < 3) return Usage("tool needs PROGRAM, the appliance program it stands in for");
    return orva::sim::RunToolStandIn(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (command == "result") {
    if (argc < 3) return Usage("result needs CODE, an exit status of updater");
    if (argc > 3) return Usage("result takes one CODE");
    return Result(argv[2]);
  }
  const char *dirMeaning = nullptr;
  // Commands not in kDirCommands leave dirMeaning null and are refused as unknown.
  for (const auto &c : kDirCommands) {
    if (command == c.command) dirMeaning = c.dir;
  }
  if (dirMeaning == nullptr) return Usage("unknown command " + command);
  // "create --help" asks for help; it does not create an appliance in a folder named --help.
  if (argc >= 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) return Help();
  // DIR must come before the options. An empty argument or one that starts with '-' is refused,
  // and the message quotes it as "(got --junior)", or as "" when it is empty.
  if (argc < 3 || argv[2][0] == '-' || argv[2][0] == '\0') {
    std::string got = argc < 3 ? "" : std::string(" (got ") + (argv[2][0] == '\0' ? "\"\"" : argv[2]) + ")";
    return Usage(command + " needs DIR, " + dirMeaning + ", before its options" + got);
  }
  std::string dir = argv[2];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Option parsing starts at argv[3], after the command and DIR.
  Args args(argc, argv, 3);
  if (command == "create") return Create(dir, args);
  if (command == "package") return Package(dir, args);
  if (command == "watch") return WatchCommand(dir, args);
  // reboot and crond take no options, and any word after DIR is refused with 2.
  if (int refused = NoOptions(command, args); refused != 0) return refused;
  if (command == "reboot") return orva::sim::Reboot(dir);
  // Of the five DIR commands, only crond can still reach this line.
  return orva::sim::Crond(dir);
}
