// The progress record that a running update writes and orva-sim watch
// reads: whatever the record file holds, a record read as valid says again
// what it says when written back; every record the driver writes reads
// back as written.
#include <climits>
#include <string>

#include "fuzz_support.h"
#include "reporting.h"
#include "watch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  char phase = static_cast<char>(input.ConsumeIntegralInRange<int>('A', 'Z'));
  int value = input.ConsumeIntegralInRange<int>(-255, 100);
  std::string text = input.ConsumeRemainingBytesAsString();

  orva::sim::Progress read = orva::sim::ParseProgress(text);
  if (read.valid) {
    FUZZ_CHECK(text.size() >= 4 && text[0] == read.phase && text[1] == ':' && read.value != INT_MIN);
    std::string again = std::string(1, read.phase) + ":" + std::to_string(read.value) + ":";
    orva::sim::Progress reread = orva::sim::ParseProgress(again);
    FUZZ_CHECK(reread.valid && reread.phase == read.phase && reread.value == read.value);
  }

  FUZZ_CHECK(updt::UPDTSetProgress(phase, value) == 0);
  orva::sim::Progress written = orva::sim::ParseProgress(orva::fuzz::ReadFile(orva::fuzz::Root() + "/tmp/update.progress"));
  FUZZ_CHECK(written.valid && written.phase == phase && written.value == value);
  FUZZ_CHECK(orva::sim::IsFinal(written) == (value < 0 || (phase == 'R' && value == 0)));
  return 0;
}
