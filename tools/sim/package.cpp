/*
 * Builds an update package folder inside a simulated appliance. BuildPackage first checks for the
 * appliance's state file, then creates the folder and writes VERSION from the options, taking the
 * model from the appliance's orvainfo.conf when none is given. It adds the pattern-filled images
 * and hda1.tgz, the marker files, and last a copy of the updater binary, found beside orva-sim or
 * in its install's sbin when none is given. Each step runs only if the ones before it succeeded,
 * and a failure returns 1 with whatever was already written left in place.
 */
#include "package.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim_files.h"

namespace orva::sim {

namespace {

// The appliance's model id, from its factory information file.
std::string InstalledModel(const std::string &dir) {
  std::ifstream in(dir + "/etc.defaults/orvainfo.conf");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 is a prefix test, and the first unique= line wins. Quotes are stripped
    // only when they stand at both ends, so unique="x" gives x. A missing file or key gives an
    // empty model.
    if (line.rfind("unique=", 0) != 0) continue;
    std::string value = line.substr(7);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The updater of the build folder orva-sim runs from, or of its install
// (orva-sim in bin, updater in sbin).
std::string UpdaterBeside() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the running binary's path cannot be read, the bare name is used, relative to the current
  // folder.
  if (ec) return "updater";
  std::filesystem::path beside = self.parent_path() / "updater";
  std::filesystem::path installed = self.parent_path().parent_path() / "sbin" / "updater";
  // The updater beside orva-sim is preferred. The sbin one is used only when that is missing and
  // the sbin one exists; otherwise the missing path beside is returned, and CopyBinary reports it.
  return std::filesystem::exists(beside, ec) || !std::filesystem::exists(installed, ec) ? beside.string()
                                                                                        : installed.string();
}

bool CopyBinary(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "orva-sim: cannot read the updater binary %s\n", from.c_str());
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Mode 0755 lets the package start the copied updater.
  return PutFile(to, bytes.str(), 0755);
}

}  // namespace

int BuildPackage(const std::string &dir, const PackageOptions &o) {
  // A root counts as a simulated appliance only if this state file is present.
  if (access((dir + "/sys/orva-sim.conf").c_str(), F_OK) != 0) {
    std::fprintf(stderr, "orva-sim: %s is not a simulated appliance (run create first)\n", dir.c_str());
    return 1;
  }
  // o.folder starts with '/', so appending it keeps the path inside dir.
  std::string folder = dir + o.folder;
  bool ok = MakeFolder(folder);
  if (ok && o.writeVersion) {
    std::string model = o.model.empty() ? InstalledModel(dir) : o.model;
    std::string text = "unique=\"" + model + "\"\nmajorversion=\"" + o.version.major + "\"\nminorversion=\"" +
                       o.version.minor + "\"\nbuildphase=\"" + o.version.phase + "\"\nbuildnumber=\"" +
                       o.version.build + "\"\n";
    if (!o.extractSize.empty()) text += "extractsize=\"" + o.extractSize + "\"\n";
    ok = PutFile(folder + "/VERSION", text);
  }
  for (const auto &[name, size] : o.images) {
    ok = ok && PutFile(folder + "/" + name,
                       PatternImage(name + " new image\n", static_cast<size_t>(size), static_cast<size_t>(size)));
  }
  // The default hda1Size of -1 leaves the archive out.
  if (ok && o.hda1Size >= 0) {
    ok = PutFile(folder + "/hda1.tgz", PatternImage("hda1 archive\n", static_cast<size_t>(o.hda1Size),
                                                    static_cast<size_t>(o.hda1Size)));
  }
  if (ok && o.updateList) ok = PutFile(folder + "/UPDATELIST", "zImage\n");
  if (ok && o.dependency) ok = PutFile(folder + "/DEPENDENCY", "2.0.3.710\n");
  ok = ok && CopyBinary(o.updater.empty() ? UpdaterBeside() : o.updater, folder + "/updater");
  if (!ok) return 1;
  std::printf("%s\n", folder.c_str());
  return 0;
}

}  // namespace orva::sim
