// orva-sim: makes simulated appliances and update packages, and watches an
// update's progress. Usage: tools/sim/README.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appliance.h"
#include "package.h"
#include "platform/sim_state.h"
#include "reboot.h"
#include "result_codes.h"
#include "tool_standin.h"
#include "watch.h"

namespace {

constexpr const char *kUsage =
    "usage: orva-sim create DIR [--junior] [--model ID] [--major N] [--minor N] [--phase TEXT]\n"
    "                           [--build N] [--rawflash] [--root-is-disk] [--uptime S]\n"
    "                           [--erasesize N] [--supportraid] [--supportmtu yes|no]\n"
    "                           [--system-sectors N]\n"
    "       orva-sim package DIR [--folder PATH] [--major N] [--minor N] [--phase TEXT] [--build N]\n"
    "                            [--model ID] [--extractsize KIB|--no-extractsize] [--no-version]\n"
    "                            [--image FILE=SIZE]... [--hda1 SIZE] [--updatelist] [--dependency]\n"
    "                            [--updater PATH]\n"
    "       orva-sim watch DIR [--pid PID] [--interval MS]\n"
    "       orva-sim reboot DIR\n"
    "       orva-sim result CODE\n"
    "       orva-sim tool PROGRAM [ARG]...   (run by the tool stand-ins of an appliance)\n";

int Usage(const char *problem) {
  if (problem != nullptr) std::fprintf(stderr, "orva-sim: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Walks the options after DIR; a handler returns false for an unknown one.
class Args {
 public:
  Args(int argc, char **argv) : argc_(argc), argv_(argv) {}
  bool Next() { return ++i_ < argc_; }
  std::string Name() const { return argv_[i_]; }
  // The value of the current option, or nullptr (reported) when missing.
  const char *Value() {
    if (i_ + 1 >= argc_) {
      std::fprintf(stderr, "orva-sim: %s needs a value\n", argv_[i_]);
      bad_ = true;
      return nullptr;
    }
    return argv_[++i_];
  }
  bool Number(long long *out) {
    const char *text = Value();
    auto value = text != nullptr ? orva::platform::ParseSimNumber(text) : std::nullopt;
    if (!value) {
      if (text != nullptr) std::fprintf(stderr, "orva-sim: %s is not a number\n", text);
      bad_ = true;
      return false;
    }
    *out = *value;
    return true;
  }
  bool Text(std::string *out) {
    const char *text = Value();
    if (text != nullptr) *out = text;
    return text != nullptr;
  }
  bool bad() const { return bad_; }

 private:
  int argc_;
  char **argv_;
  int i_ = 2;  // after the command and DIR
  bool bad_ = false;
};

std::string SelfBinary() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("orva-sim") : self.string();
}

int Create(const std::string &dir, Args &args) {
  orva::sim::ApplianceOptions o;
  o.simBinary = SelfBinary();
  long long number = 0;
  while (args.Next()) {
    std::string name = args.Name();
    if (name == "--junior") o.junior = true;
    else if (name == "--rawflash") o.rawFlash = true;
    else if (name == "--root-is-disk") o.rootIsDisk = true;
    else if (name == "--supportraid") o.supportRaid = true;
    else if (name == "--model") args.Text(&o.model);
    else if (name == "--major") args.Text(&o.version.major);
    else if (name == "--minor") args.Text(&o.version.minor);
    else if (name == "--phase") args.Text(&o.version.phase);
    else if (name == "--build") args.Text(&o.version.build);
    else if (name == "--supportmtu") args.Text(&o.supportMtu);
    else if (name == "--uptime") { if (args.Number(&number)) o.uptime = number; }
    else if (name == "--erasesize") { if (args.Number(&number)) o.eraseSize = static_cast<uint32_t>(number); }
    else if (name == "--system-sectors") { if (args.Number(&number)) o.systemSectors = number; }
    else return Usage(("unknown option " + name).c_str());
    if (args.bad()) return Usage(nullptr);
  }
  return orva::sim::CreateAppliance(dir, o);
}

int Package(const std::string &dir, Args &args) {
  orva::sim::PackageOptions o;
  long long number = 0;
  std::string text;
  while (args.Next()) {
    std::string name = args.Name();
    if (name == "--folder") args.Text(&o.folder);
    else if (name == "--major") args.Text(&o.version.major);
    else if (name == "--minor") args.Text(&o.version.minor);
    else if (name == "--phase") args.Text(&o.version.phase);
    else if (name == "--build") args.Text(&o.version.build);
    else if (name == "--model") args.Text(&o.model);
    else if (name == "--extractsize") args.Text(&o.extractSize);
    else if (name == "--no-extractsize") o.extractSize.clear();
    else if (name == "--no-version") o.writeVersion = false;
    else if (name == "--updatelist") o.updateList = true;
    else if (name == "--dependency") o.dependency = true;
    else if (name == "--updater") args.Text(&o.updater);
    else if (name == "--hda1") { if (args.Number(&number)) o.hda1Size = number; }
    else if (name == "--image") {
      if (!args.Text(&text)) return Usage(nullptr);
      std::string::size_type eq = text.rfind('=');
      auto size = eq == std::string::npos ? std::nullopt : orva::platform::ParseSimNumber(text.substr(eq + 1));
      if (!size || *size < 0 || eq == 0) return Usage("--image wants FILE=SIZE");
      o.images.emplace_back(text.substr(0, eq), *size);
    } else {
      return Usage(("unknown option " + name).c_str());
    }
    if (args.bad()) return Usage(nullptr);
  }
  if (o.folder.empty() || o.folder.front() != '/') return Usage("--folder wants an appliance path (\"/...\")");
  return orva::sim::BuildPackage(dir, o);
}

int WatchCommand(const std::string &dir, Args &args) {
  long long pid = 0, interval = 100;
  while (args.Next()) {
    std::string name = args.Name();
    if (name == "--pid") args.Number(&pid);
    else if (name == "--interval") args.Number(&interval);
    else return Usage(("unknown option " + name).c_str());
    if (args.bad()) return Usage(nullptr);
  }
  return orva::sim::Watch(dir, static_cast<pid_t>(pid), static_cast<unsigned>(interval));
}

// "CODE NAME" of an update result (an exit status of updater).
int Result(const char *text) {
  auto code = orva::platform::ParseSimNumber(text);
  if (code && (*code < 0 || *code > 255)) code.reset();  // no exit status
  const char *name = code ? updt::ResultName(static_cast<int>(*code)) : nullptr;
  if (code && *code == 255) name = "invalid option";  // updater's -1
  if (name == nullptr) return Usage("no such result code");
  std::printf("%lld %s\n", *code, name);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "result") == 0) return Result(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "tool") == 0) {
    return orva::sim::RunToolStandIn(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (argc < 3) return Usage(nullptr);
  std::string command = argv[1];
  std::string dir = argv[2];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  Args args(argc, argv);
  if (command == "create") return Create(dir, args);
  if (command == "package") return Package(dir, args);
  if (command == "watch") return WatchCommand(dir, args);
  if (command == "reboot" && argc == 3) return orva::sim::Reboot(dir);
  return Usage(("unknown command " + command).c_str());
}
