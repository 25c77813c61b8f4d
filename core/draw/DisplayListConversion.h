// The double-to-float narrowing every display-list encoder that stores a
// double as a float uses.
#pragma once

#include <cfloat>
#include <cmath>

namespace qa {

/// The nearest float to value; beyond the float range an infinity of its
/// sign (a plain conversion of such a value is undefined).
inline float narrowDoubleToFloat(double value) {
  // Halfway between FLT_MAX and 2^128: the largest magnitude that still
  // rounds to FLT_MAX.
  constexpr double kOverflow = double(FLT_MAX) + 0x1p103;
  // Finite values in range come first: they are nearly all that arrive.
  if (std::fabs(value) <= double(FLT_MAX) || std::isnan(value))
    return float(value);
  if (std::fabs(value) < kOverflow)
    return std::signbit(value) ? -FLT_MAX : FLT_MAX;
  return std::signbit(value) ? -HUGE_VALF : HUGE_VALF;
}

} // namespace qa
