// The values assembly programs compute in the tests, and the toy sampler
// that the CPU runs of translated programs and the reference interpreter
// both sample with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qa {
namespace test {

using ArbVec4 = std::array<float, 4>;

/// Sampling forms of the toy sampler.
enum ArbToySampleForm : int32_t { kArbToyPlain = 0, kArbToyBias = 1, kArbToyCompare = 2, kArbToyBiasCompare = 3 };

/// The toy sampler both the test definitions and the reference
/// interpreter sample with: a function of the normalised coordinates, the
/// unit, the bias and the depth-comparison reference. A cube unit looks
/// up a direction, so it depends only on the direction's ratios.
inline ArbVec4 arbToyTexel(uint32_t unit, bool cube, bool compare, float s, float t, float r, float bias,
                           float reference) {
  if (cube) {
    const float m = std::max(std::fabs(s), std::max(std::fabs(t), std::fabs(r)));
    s /= m;
    t /= m;
    r /= m;
  }
  return {s + float(unit), t * 2.0f - bias, r * 0.5f, compare ? reference * 4.0f : 0.25f + bias};
}

} // namespace test
} // namespace qa
