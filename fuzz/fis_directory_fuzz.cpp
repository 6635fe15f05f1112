// The boot loader's directory as read from flash: every 256-byte entry
// decodes and encodes back to the same bytes; and the patch plan that
// balances the partitions of a sound directory (apart, in flash order)
// keeps every image inside its partition, every partition on the flash it
// had and the fixed ones where they were, or refuses and leaves the plan
// untouched.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "orva/mtd.h"
#include "patch_plan.h"
#include "run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  (void)orva::fuzz::Root();
  FuzzedDataProvider input(data, size);
  constexpr uint32_t kErase = 0x10000;
  updt::State().gEraseBlockSize = kErase;

  std::vector<FIS_ENTRY> entries;
  std::vector<std::string> names;
  while (entries.size() < updt::kMaxPartitions && input.remaining_bytes() >= FIS_ENTRY_SIZE + 4) {
    std::vector<unsigned char> bytes = input.ConsumeBytes<unsigned char>(FIS_ENTRY_SIZE);
    FIS_ENTRY entry;
    ORVAFISEntryDecode(bytes.data(), &entry);
    unsigned char again[FIS_ENTRY_SIZE];
    ORVAFISEntryEncode(&entry, again);
    FUZZ_CHECK(std::memcmp(again, bytes.data(), FIS_ENTRY_SIZE) == 0);
    // Plans are made of sizes in whole blocks that fit the 32-bit flash.
    entry.size = std::max<uint32_t>(entry.size / kErase, 1) % 64 * kErase;
    // A sound directory: partitions apart, in flash order, gaps allowed.
    uint32_t gap = entry.flash_base % 4 * kErase;
    uint64_t base = entries.empty() ? 0xFF800000u : uint64_t{entries.back().flash_base} + entries.back().size + gap;
    if (base >= uint64_t{1} << 32 || base + entry.size > uint64_t{1} << 32) break;  // the flash ends at 4 GiB
    entry.flash_base = static_cast<uint32_t>(base);
    entry.data_length = input.ConsumeIntegralInRange<uint32_t>(0, 80 * kErase);
    entries.push_back(entry);
    names.push_back(updt::EntryName(entry));
  }

  std::vector<PATCH_INFO> plan(entries.size());
  uint64_t totalBefore = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    PATCH_INFO &info = plan[i];
    info.part = names[i].c_str();
    info.file = "";
    info.start = entries[i].flash_base;
    info.size = entries[i].size;
    info.datalen = entries[i].data_length;
    int64_t need = (int64_t{info.datalen} + kErase - 1) / kErase;
    info.balance = static_cast<int>(int64_t{info.size / kErase} - need);
    if (info.balance < 0 && updt::UPDTIsFixedPartition(info.part)) {
      info.datalen = info.size;  // the plan refuses a fixed partition that must grow
      info.balance = 0;
    }
    totalBefore += info.size;
  }
  std::vector<PATCH_INFO> before = plan;
  // The flash the plan covers.
  uint64_t low = UINT64_MAX, high = 0;
  for (const PATCH_INFO &info : plan) {
    low = std::min<uint64_t>(low, info.start);
    high = std::max<uint64_t>(high, uint64_t{info.start} + info.size);
  }
  const size_t count = plan.size();
  if (updt::ErrUPDTAdjustPartitionSize(plan.data(), static_cast<int>(count)) != 0) {
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(std::memcmp(&plan[i], &before[i], sizeof(PATCH_INFO)) == 0);
    return 0;
  }
  uint64_t totalAfter = 0;
  int deltas = 0;
  for (size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(plan[i].balance >= 0);
    FUZZ_CHECK(plan[i].size >= plan[i].datalen);
    FUZZ_CHECK(plan[i].start >= low && uint64_t{plan[i].start} + plan[i].size <= high);
    if (updt::UPDTIsFixedPartition(plan[i].part)) {
      FUZZ_CHECK(plan[i].start == before[i].start && plan[i].size == before[i].size);
    }
    for (size_t j = i + 1; j < count; ++j) {
      bool apart = uint64_t{plan[i].start} + plan[i].size <= plan[j].start ||
                   uint64_t{plan[j].start} + plan[j].size <= plan[i].start;
      FUZZ_CHECK(apart || plan[i].size == 0 || plan[j].size == 0);
    }
    totalAfter += plan[i].size;
    deltas += plan[i].delta;
  }
  FUZZ_CHECK(deltas == 0 && totalAfter == totalBefore);
  return 0;
}
