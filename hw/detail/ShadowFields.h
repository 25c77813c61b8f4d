//===- hw/detail/ShadowFields.h - Bit-fields of packed command images -----===//
//
// The few helpers the state hooks share to read and rewrite bit-fields of
// the shadow block's dwords and the floats stored in them.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/context/BitCast.h"

#include <cstdint>
#include <cstring>

namespace qa::shadow {

inline uint32_t field(uint32_t word, uint32_t shift, uint32_t bits) {
  return (word >> shift) & ((1u << bits) - 1);
}

inline uint32_t withField(uint32_t word, uint32_t shift, uint32_t bits, uint32_t value) {
  const uint32_t mask = ((1u << bits) - 1) << shift;
  return (word & ~mask) | ((value << shift) & mask);
}

inline uint32_t withBit(uint32_t word, uint32_t bit, bool on) {
  return on ? word | (1u << bit) : word & ~(1u << bit);
}

/// A float compare in which a NaN always counts as different.
inline bool floatsDiffer(float a, float b) { return !(a == b); }

inline float asFloat(uint32_t bits) { return floatFromBits(bits); }

inline uint32_t asBits(float value) { return floatBits(value); }

} // namespace qa::shadow
