/*
 * Orders moves of flash ranges so that none lands on another range's current place. Each pass
 * places every unplaced range whose target overlaps no other range's present position. Overlap
 * uses half-open ranges, ignores empty ones and sums in 64 bits.
 */
#include "flash_order.h"

namespace updt {

bool Overlap(const FlashRange &a, const FlashRange &b) {
  return a.size > 0 && b.size > 0 && uint64_t{a.start} < uint64_t{b.start} + b.size &&
         uint64_t{b.start} < uint64_t{a.start} + a.size;
}

std::optional<std::vector<int>> MoveOrder(const std::vector<FlashRange> &from, const std::vector<FlashRange> &to) {
  const size_t count = from.size();
  std::vector<FlashRange> now = from;
  std::vector<bool> placed(count, false);
  std::vector<int> order;
  while (order.size() < count) {
    bool progress = false;
    for (size_t i = 0; i < count; ++i) {
      if (placed[i]) continue;
      bool clear = true;
      for (size_t j = 0; j < count && clear; ++j) clear = j == i || !Overlap(to[i], now[j]);
      if (!clear) continue;
      now[i] = to[i];
      placed[i] = true;
      order.push_back(static_cast<int>(i));
      progress = true;
    }
    // A full pass with no move means the remaining ranges block each other, as when two ranges
    // swap places.
    if (!progress) return std::nullopt;
  }
  return order;
}

}  // namespace updt
