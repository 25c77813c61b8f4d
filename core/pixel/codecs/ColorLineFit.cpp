// The colour-line fit: mean, principal axis by power iteration, the
// projected extent of the colours, and each colour's level on the line.
// Every float step is written out in the order the encoders' results
// depend on; the library builds this source without contraction.
#include "core/pixel/codecs/detail/ColorLineFit.h"

#include <cfloat>
#include <cmath>

namespace qa::pixel {
namespace {

// Reduces up to sixteen masked colours to two 5:6:5 end words and a level per slot. fitColorLine
// centres the colours on their mean, asks findPrincipalAxis for a unit direction, and projects the
// centred colours on it to get the two ends. The levels are then measured along the line between
// the clamped ends, not along the axis. Empty or uniform input passes through as a zero axis,
// which makes both ends equal and ends the fit early.
constexpr ColorVector kZeroVector = {0.0f, 0.0f, 0.0f};
constexpr uint32_t kMaxPowerSteps = 60;
constexpr float kAxisTolerance = 1e-4f;

bool inMask(uint32_t mask, uint32_t slot) { return (mask >> slot & 1u) != 0; }

float dot(ColorVector a, ColorVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

ColorVector add(ColorVector a, ColorVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

ColorVector subtract(ColorVector a, ColorVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

ColorVector scale(ColorVector v, float s) { return {v.x * s, v.y * s, v.z * s}; }

ColorVector divide(ColorVector v, float s) { return {v.x / s, v.y / s, v.z / s}; }

float largestMagnitude(ColorVector v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

// A NaN clamps to 0, so that no later conversion sees it.
float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

ColorVector clampUnit(ColorVector v) { return {clampUnit(v.x), clampUnit(v.y), clampUnit(v.z)}; }

ColorVector normalise(ColorVector v) {
  float lengthSquared = dot(v, v);
  // The negated test also catches NaN, and a squared length below FLT_MIN gives the zero vector
  // instead of a division by almost nothing.
  if (!(lengthSquared >= FLT_MIN)) return kZeroVector;
  return divide(v, std::sqrt(lengthSquared));
}

// v x scale rounded to the nearest integer, ties to even, v in [0, 1].
uint32_t quantiseUnit(float v, float steps) { return static_cast<uint32_t>(std::lrint(v * steps)); }

// Channels must already lie in [0, 1], or one field would spill into the next. (1, 0.5, 0) gives
// 31, 32 (31.5 ties to even) and 0, packed as 64512.
uint16_t packRgb565(ColorVector c) {
  return static_cast<uint16_t>(quantiseUnit(c.x, 31.0f) << 11 | quantiseUnit(c.y, 63.0f) << 5 |
                               quantiseUnit(c.z, 31.0f));
}

// The symmetric matrix of the colours' second moments.
struct MomentSums {
  float xx, yy, zz, xy, xz, yz;

  ColorVector times(ColorVector v) const {
    return {xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z};
  }
};

} // namespace

ColorVector findPrincipalAxis(const ColorVector* centred, uint32_t mask) {
  MomentSums sums = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ColorVector v = kZeroVector;
  float longest = -1.0f;
  for (uint32_t s = 0; s < 16; ++s) {
    if (!inMask(mask, s)) continue;
    ColorVector c = centred[s];
    sums.xx += c.x * c.x;
    sums.yy += c.y * c.y;
    sums.zz += c.z * c.z;
    sums.xy += c.x * c.y;
    sums.xz += c.x * c.z;
    sums.yz += c.y * c.z;
    float lengthSquared = dot(c, c);
    // Starting from the longest colour keeps the start from being perpendicular to all the
    // colours, which would make the first product zero. On a tie the lowest slot stays.
    if (lengthSquared > longest) {
      longest = lengthSquared;
      v = c;
    }
  }
  if (longest < 0.0f) return kZeroVector;
  for (uint32_t step = 0; step < kMaxPowerSteps; ++step) {
    ColorVector w = sums.times(v);
    float s = largestMagnitude(w);
    if (!(s > 0.0f)) return kZeroVector;
    // Scaling the largest component to magnitude 1 stops growth or decay over the steps and makes
    // successive vectors comparable.
    w = divide(w, s);
    float change = largestMagnitude(subtract(w, v));
    v = w;
    if (change <= kAxisTolerance) break;
  }
  return normalise(v);
}

// levelCount must be at least 1, since levelCount - 1 is unsigned.
ColorLineFit fitColorLine(const BlockTexel* texels, uint32_t mask, uint32_t levelCount) {
  ColorVector colors[16];
  ColorVector sum = kZeroVector;
  uint32_t count = 0;
  for (uint32_t s = 0; s < 16; ++s) {
    colors[s] = kZeroVector;
    if (!inMask(mask, s)) continue;
    colors[s] = {texels[s].r, texels[s].g, texels[s].b};
    sum = add(sum, colors[s]);
    ++count;
  }
  ColorVector mean = divide(sum, count ? static_cast<float>(count) : 1.0f);
  for (uint32_t s = 0; s < 16; ++s)
    if (inMask(mask, s)) colors[s] = subtract(colors[s], mean);

  ColorVector axis = findPrincipalAxis(colors, mask);
  float tMin = 100.0f;
  float tMax = -1.0f;
  for (uint32_t s = 0; s < 16; ++s) {
    if (!inMask(mask, s)) continue;
    float t = dot(colors[s], axis);
    tMin = std::fmin(tMin, t);
    tMax = std::fmax(tMax, t);
  }
  // The axis sign follows the colour farthest from the mean, so low can be the brighter end and
  // lowWord the larger word.
  ColorVector low = clampUnit(add(mean, scale(axis, tMin)));
  ColorVector high = clampUnit(add(mean, scale(axis, tMax)));

  ColorLineFit fit = {};
  fit.lowWord = packRgb565(low);
  fit.highWord = packRgb565(high);
  ColorVector d = subtract(high, low);
  float lengthSquared = dot(d, d);
  // With equal words the levels keep their initial values.
  if (fit.lowWord == fit.highWord || !(lengthSquared >= FLT_MIN)) return fit;

  float length = std::sqrt(lengthSquared);
  ColorVector direction = divide(d, length);
  float topLevel = static_cast<float>(levelCount - 1);
  for (uint32_t s = 0; s < 16; ++s) {
    if (!inMask(mask, s)) continue;
    // colors holds centred values, so the mean is added back before measuring from low.
    ColorVector p = subtract(add(colors[s], mean), low);
    // With 4 levels, length 0.5 and a projection of 0.2, this is 0.2 x 3 / 0.5 = 1.2, stored as
    // level 1.
    float level = dot(p, direction) * topLevel / length;
    level = level > 0.0f ? (level < topLevel ? level : topLevel) : 0.0f;
    fit.levels[s] = static_cast<uint8_t>(std::lrint(level));
  }
  return fit;
}

} // namespace qa::pixel
