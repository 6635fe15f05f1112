// Big-endian codec for on-flash and stored records: the appliance's byte
// order whatever the host's, never a struct cast over bytes.
#pragma once

#include <cstdint>

namespace orva::be {

inline uint16_t Get16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void Put16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

inline uint32_t Get32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void Put32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace orva::be
