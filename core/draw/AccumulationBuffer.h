// The accumulation buffer's value conversions: a stored signed 16-bit s
// stands for s / 32767.
#pragma once

#include <cstdint>

namespace qa {

/// max(-1, s / 32767), in double precision, rounded to single.
float accumValueToFloat(int16_t s);
/// The low 16 bits of ((v x 65535) - 1) x 0.5 rounded half to even, in
/// single precision and without clamping: 1 gives 32767, -1 -32768.
int16_t accumValueFromFloat(float v);

} // namespace qa
