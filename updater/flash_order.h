// The order in which partitions change place on the flash.
//
// A balanced plan grows, shrinks and shifts neighbouring partitions. Written
// in table order, a partition that grows would erase the first block of a
// neighbour that has not moved away yet, and a power cut then would leave a
// directory whose entries overlap. Here each partition goes to its new range
// only once no other partition still lies there, so that every directory the
// boot loader can find after a cut describes partitions that do not
// overlap. The roll-back moves them back the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace updt {

struct FlashRange {
  uint32_t start = 0;
  uint32_t size = 0;
};

bool Overlap(const FlashRange &a, const FlashRange &b);

// Indexes of all entries (0 to from.size() - 1), in an order in which entry
// i can go from from[i] to to[i] without its new range touching the range
// any other entry holds at that moment; entries that keep their range stay
// in table order. nullopt when no such order exists.
std::optional<std::vector<int>> MoveOrder(const std::vector<FlashRange> &from, const std::vector<FlashRange> &to);

}  // namespace updt
