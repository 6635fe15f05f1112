#include "sys/root.h"

#include <unistd.h>

#include <cstdlib>

namespace orva::sys {

std::string Root() {
  const char *root = std::getenv("ORVA_ROOT");
  if (root == nullptr) return {};
  std::string value(root);
  while (!value.empty() && value.back() == '/') value.pop_back();
  return value;
}

bool IsSimulatedRoot() { return !Root().empty(); }

std::string RootPath(std::string_view appliancePath) {
  std::string root = Root();
  if (root.empty() || appliancePath.empty() || appliancePath.front() != '/') {
    return std::string(appliancePath);
  }
  return root + std::string(appliancePath);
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
