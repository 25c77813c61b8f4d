// The integer a float parameter names where a setter stores integers:
// rounded half away from zero in double precision, saturating at the int32
// range, NaN giving 0 (a float can lie far outside what an integer holds).
#pragma once

#include <cstdint>

namespace qa {

inline int32_t roundedIntegerParameter(float value) {
  const double rounded = value < 0 ? double(value) - 0.5 : double(value) + 0.5;
  if (!(rounded == rounded))
    return 0;
  if (rounded >= 2147483647.0)
    return INT32_MAX;
  if (rounded <= -2147483648.0)
    return INT32_MIN;
  return int32_t(rounded);
}

} // namespace qa
