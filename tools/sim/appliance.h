// A simulated appliance: its files, its flash and its kernel state in one
// folder, for `updater` to run on with ORVA_ROOT pointing at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva::sim {

// One partition of the simulated NOR flash, in flash order.
struct SimPartition {
  const char *name;
  uint32_t size;
  uint32_t dataLength;  // bytes of the image the factory put there
};

// The eight- and six-partition flash of the two model variants. The last
// partition is the boot loader's directory.
const std::vector<SimPartition> &EightPartitionFlash();
const std::vector<SimPartition> &SixPartitionFlash();
constexpr uint32_t kEightFlashBase = 0xFF800000;
constexpr uint32_t kSixFlashBase = 0xFFC00000;
constexpr uint32_t kRawFlashUnit = 16384;
constexpr uint32_t kRawFlashUnits = 967;

// Installed version: the four "/etc.defaults/VERSION" texts.
struct VersionFields {
  std::string major = "2";
  std::string minor = "0";
  std::string phase = "3";
  std::string build = "710";
};

struct ApplianceOptions {
  bool force = false;  // make it in a folder that holds something else
  VersionFields version;
  std::string model;  // "unique"; default by variant
  bool junior = false;
  bool rawFlash = false;
  bool rootIsDisk = false;  // no "/initrd"
  bool supportRaid = false;
  std::string supportMtu = "no";
  long long uptime = 120;
  uint32_t eraseSize = 0x10000;
  long long systemSectors = 530082;  // "/dev/hda1"
  std::string simBinary;             // the orva-sim that the tool stand-ins run
};

// The model id a variant gets when none is chosen.
std::string DefaultModel(bool junior);

// Installs the stand-ins for the appliance programs (see the README) in
// the root dir; false after printing why.
bool PutProgramStandIns(const std::string &dir);

// Makes the appliance in dir; 0, or 1 after printing why. dir must be
// absent, empty or a simulated appliance already (it holds
// "sys/orva-sim.conf"): anything else may be a real system's root, whose
// files the appliance's would replace. options.force takes it all the same.
int CreateAppliance(const std::string &dir, const ApplianceOptions &options);

}  // namespace orva::sim
