// An update package, unpacked as the management software leaves it: a folder
// of the appliance holding "VERSION", the flash images, optionally
// "hda1.tgz", and the updater binary that is started from there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "appliance.h"

namespace orva::sim {

struct PackageOptions {
  std::string folder = "/volume1/upd@te";  // appliance path inside the root
  bool writeVersion = true;
  VersionFields version{"2", "0", "3", "720"};
  std::string model;               // default: the appliance's "unique"
  std::string extractSize = "65536";  // KiB; empty: key left out
  std::vector<std::pair<std::string, long long>> images;  // image file, bytes
  long long hda1Size = -1;  // "hda1.tgz" of that size; -1: none
  bool updateList = false;  // "UPDATELIST" (incremental patch marker)
  bool dependency = false;  // "DEPENDENCY"
  std::string updater;      // binary to copy; default: beside orva-sim
};

// Builds the package in <dir><folder>; prints the folder's real path. 0, or 1
// after printing why.
int BuildPackage(const std::string &dir, const PackageOptions &options);

}  // namespace orva::sim
