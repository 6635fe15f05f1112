#include "sys/root.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "sys/staging.h"

namespace orva::sys {

std::string Root() {
  const char *given = std::getenv("ORVA_ROOT");
  if (given == nullptr || *given == '\0') return {};
  std::string value(given);
  if (value.front() != '/') {
    // Made absolute once, against the folder the process started in, and
    // published so that a later change of folder (the run moves into its
    // work folder) and the programs it starts keep the same root.
    std::vector<char> cwd(4096);
    // Without a known folder no path may fall back to the real appliance.
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return "/nonexistent-relative-ORVA_ROOT";
    value = std::string(cwd.data()) + "/" + value;
    (void)setenv("ORVA_ROOT", value.c_str(), 1);
  }
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

bool IsSimulatedRoot() { return !Root().empty(); }

std::string StoredPath(std::string_view appliancePath) {
  std::string root = Root();
  if (root.empty() || appliancePath.empty() || appliancePath.front() != '/') {
    return std::string(appliancePath);
  }
  return root + std::string(appliancePath);
}

std::string RootPath(std::string_view appliancePath) {
  std::string real = StoredPath(appliancePath);
  if (const Staging *staging = CurrentStaging(); staging != nullptr) {
    if (const std::string *copy = staging->StagedCopy(real); copy != nullptr) return *copy;
  }
  return real;
}

std::string RootProgram(std::string_view appliancePath) {
  // A bare name ("mount", "su") is looked up in the root's program folders.
  if (appliancePath.find('/') == std::string_view::npos && IsSimulatedRoot()) {
    for (const char *folder : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
      std::string inRoot = RootPath(std::string(folder) + std::string(appliancePath));
      if (access(inRoot.c_str(), X_OK) == 0) return inRoot;
    }
    return std::string(appliancePath);
  }
  std::string inRoot = RootPath(appliancePath);
  if (inRoot != appliancePath && access(inRoot.c_str(), X_OK) == 0) return inRoot;
  return std::string(appliancePath);
}

}  // namespace orva::sys
