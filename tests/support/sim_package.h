// A simulated appliance made by orva-sim with one package on it, for the
// benchmarks (no test framework: ok says whether both were made).
#pragma once

#include <string>
#include <vector>

#include "support/test_root.h"

namespace orva::test {

struct SimPackage {
  TempDir box;
  std::string folder;
  bool ok = false;

  SimPackage(const std::vector<std::string> &createOptions, const std::vector<std::string> &packageOptions) {
    std::vector<std::string> create = {ORVA_SIM_BIN, "create", box.path()};
    create.insert(create.end(), createOptions.begin(), createOptions.end());
    std::vector<std::string> package = {ORVA_SIM_BIN, "package", box.path()};
    package.insert(package.end(), packageOptions.begin(), packageOptions.end());
    auto made = Run(create);
    auto built = Run(package);
    folder = built.output.substr(0, built.output.find('\n'));
    ok = made.exitStatus == 0 && built.exitStatus == 0;
  }
};

}  // namespace orva::test
