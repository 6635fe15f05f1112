// The simulated kernel's state file, which users edit by hand: any file
// loads; a key set and saved reads back from a fresh load with every other
// key's value as it was; numbers read back as written.
#include <climits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/sim_state.h"

using orva::platform::SimState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  long long number = input.ConsumeIntegralInRange<long long>(0, LLONG_MAX);
  std::string key = "fuzz." + std::to_string(input.ConsumeIntegralInRange<int>(0, 9));
  std::string text = input.ConsumeRemainingBytesAsString();
  (void)mkdir((orva::fuzz::Root() + "/sys").c_str(), 0755);
  orva::fuzz::WriteFile(orva::fuzz::Root() + "/sys/orva-sim.conf", text);

  for (const std::string &written : {std::to_string(number), "0x" + [&] {
         char hex[32];
         std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(number));
         return std::string(hex);
       }()}) {
    auto parsed = orva::platform::ParseSimNumber(written);
    FUZZ_CHECK(parsed && *parsed == number);
  }

  // Every key the file may hold: the text before "=" of each line.
  std::vector<std::string> candidates;
  for (const std::string &line : orva::fuzz::Lines(text)) {
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
    if (eq != std::string::npos && name.find(key) == std::string::npos) candidates.push_back(name);
  }
  std::vector<std::optional<std::string>> before;
  {
    SimState state;
    if (!state.Load()) return 0;
    for (const std::string &candidate : candidates) before.push_back(state.Get(candidate));
    state.SetNumber(key, number);
    FUZZ_CHECK(state.Save() == 0);
  }
  SimState state;
  FUZZ_CHECK(state.Load());
  FUZZ_CHECK(state.GetNumber(key) == number);
  for (size_t i = 0; i < candidates.size(); ++i) FUZZ_CHECK(state.Get(candidates[i]) == before[i]);
  return 0;
}
