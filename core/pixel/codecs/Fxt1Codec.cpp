// The FXT1 block codecs. Bit n of a block is bit n mod 8 of byte n / 8.
// CC_HI keeps 32 three-bit indices in bits 0-95 and its two 5:5:5 colours
// in bits 96-110 and 111-125; the other modes keep 32 two-bit indices in
// bits 0-63, four 15-bit fields at bits 64, 79, 94 and 109, and their
// mode in bits 124-127.
//
// The searches work on unquantised colours: every candidate's error is
// measured against the levels it would interpolate before its ends are
// rounded to the stored words.
#include "core/pixel/codecs/Fxt1Codec.h"

#include "core/context/GlContext.h"
#include "core/pixel/codecs/detail/Fxt1Encoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa::pixel {
namespace {

constexpr uint32_t kSlots = 32;
constexpr uint32_t kLeftHalf = 0x0000FFFFu;
constexpr uint32_t kRightHalf = 0xFFFF0000u;
constexpr uint32_t kRightFirstSlot = 16;
constexpr float kNoError = 1e30f;
constexpr float kGoodEnough = 0.001f;
constexpr uint32_t kMaxIterations = 32;
constexpr uint32_t kMaxStalledIterations = 5;
constexpr uint32_t kMaxCentroids = 8;

// The mode bits of byte 15 (block bits 124-127).
constexpr uint8_t kAlphaOrLerpBit = 0x10; // bit 124
constexpr uint8_t kBit125 = 0x20;
constexpr uint8_t kBit126 = 0x40;
constexpr uint8_t kMixedBit = 0x80; // bit 127

/// An RGBA value of the searches; the RGB searches leave A at 0.
struct Vec4 {
  float c[4];
};

bool inMask(uint32_t mask, uint32_t slot) { return (mask >> slot & 1u) != 0; }

float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

bool sameColour(const Vec4& a, const Vec4& b, uint32_t channels) {
  for (uint32_t ch = 0; ch < channels; ++ch)
    if (a.c[ch] != b.c[ch]) return false;
  return true;
}

// v x limit rounded to nearest with ties to even; below 0 gives 0, from 1
// on (and NaN) the limit.
uint32_t quantise(float v, uint32_t limit) {
  if (v < 0.0f) return 0;
  if (!(v < 1.0f)) return limit;
  return uint32_t(std::lrint(v * float(limit)));
}

uint32_t word555(const Vec4& v) { return quantise(v.c[0], 31) << 10 | quantise(v.c[1], 31) << 5 | quantise(v.c[2], 31); }

uint32_t word565(const Vec4& v) { return quantise(v.c[0], 31) << 11 | quantise(v.c[1], 63) << 5 | quantise(v.c[2], 31); }

// The stop rules every search shares, applied after each assignment: an
// error below 0.001, the fifth stalled iteration in a row (one not better
// than the last by 0.001), or the 32nd iteration.
class SearchProgress {
public:
  bool stopAfter(float error) {
    ++iterations_;
    if (error < kGoodEnough) return true;
    if (error < previousError_ - kGoodEnough)
      stalled_ = 0;
    else
      ++stalled_;
    previousError_ = error;
    return stalled_ >= kMaxStalledIterations || iterations_ >= kMaxIterations;
  }

private:
  float previousError_ = kNoError;
  uint32_t stalled_ = 0;
  uint32_t iterations_ = 0;
};

struct Assignment {
  Vec4 sums[kMaxCentroids];
  uint32_t counts[kMaxCentroids];
  uint32_t worstSlot;
  float error;
};

float squaredDistance(const Vec4& a, const Vec4& b, uint32_t channels) {
  float d = 0.0f;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    const float e = a.c[ch] - b.c[ch];
    d += e * e;
  }
  return d;
}

// Each valid texel goes to its nearest centroid (the first of equal
// distances); its slot's index byte names it. Slots outside the mask keep
// their index bytes. Returns the assignment's total squared distance.
float assignTexelsToCentroids(const Vec4* texels, uint32_t mask, const Vec4* centroids, uint32_t n,
                              uint32_t channels, uint8_t* indices, Assignment& out) {
  out = Assignment{};
  float worstDistance = -1.0f;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (!inMask(mask, slot)) continue;
    float best = kNoError;
    uint32_t chosen = 0;
    for (uint32_t k = 0; k < n; ++k) {
      const float d = squaredDistance(texels[slot], centroids[k], channels);
      if (d < best) {
        best = d;
        chosen = k;
      }
    }
    indices[slot] = uint8_t(chosen);
    ++out.counts[chosen];
    for (uint32_t ch = 0; ch < channels; ++ch) out.sums[chosen].c[ch] += texels[slot].c[ch];
    out.error += best;
    if (best > worstDistance) {
      worstDistance = best;
      out.worstSlot = slot;
    }
  }
  return out.error;
}

// The channel whose values spread most over the valid texels
// (count x sum of squares - sum squared; the later channel on a tie).
uint32_t widestChannel(const Vec4* texels, uint32_t mask, uint32_t channels) {
  uint32_t widest = 0;
  float widestSpread = -1.0f;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    float count = 0.0f, sum = 0.0f, squares = 0.0f;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
      if (!inMask(mask, slot)) continue;
      const float v = texels[slot].c[ch];
      count += 1.0f;
      sum += v;
      squares += v * v;
    }
    const float spread = count * squares - sum * sum;
    if (spread >= widestSpread) {
      widestSpread = spread;
      widest = ch;
    }
  }
  return widest;
}

uint32_t firstSlotOf(uint32_t mask) { return mask ? uint32_t(__builtin_ctz(mask)) : 0; }

struct Extremes {
  uint32_t least;
  uint32_t greatest;
};

// The first valid texels with the least and the greatest value of channel
// ch (the least starts at 100, the greatest at -1).
Extremes extremesOf(const Vec4* texels, uint32_t mask, uint32_t ch) {
  Extremes e{firstSlotOf(mask), firstSlotOf(mask)};
  float least = 100.0f, greatest = -1.0f;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    if (!inMask(mask, slot)) continue;
    const float v = texels[slot].c[ch];
    if (v < least) {
      least = v;
      e.least = slot;
    }
    if (v > greatest) {
      greatest = v;
      e.greatest = slot;
    }
  }
  return e;
}

Vec4 rgbOnly(const Vec4& v) { return {{v.c[0], v.c[1], v.c[2], 0.0f}}; }

struct LineFit {
  float error;
  Vec4 ends[2];
  /// Per valid slot, its level: 0 at ends[0] to n - 1 at ends[1].
  uint8_t levels[kSlots];
};

// The n-level RGB line through the valid texels: the ends start at the
// extremes of the widest channel and are refitted by least squares from
// the texels each level gathered.
LineFit fitFxt1Line(const Vec4* texels, uint32_t mask, uint32_t n) {
  LineFit fit{};
  const Extremes start = extremesOf(texels, mask, widestChannel(texels, mask, 3));
  Vec4 e0 = rgbOnly(texels[start.least]);
  Vec4 e1 = rgbOnly(texels[start.greatest]);
  const float steps = float(n - 1);
  SearchProgress progress;
  for (;;) {
    Vec4 levels[kMaxCentroids] = {};
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t ch = 0; ch < 3; ++ch)
        levels[k].c[ch] = (float(n - 1 - k) * e0.c[ch] + float(k) * e1.c[ch]) / steps;
    Assignment a;
    fit.error = assignTexelsToCentroids(texels, mask, levels, n, 3, fit.levels, a);
    fit.ends[0] = e0;
    fit.ends[1] = e1;
    if (progress.stopAfter(fit.error)) break;

    float aa = 0.0f, bb = 0.0f, cc = 0.0f;
    for (uint32_t k = 0; k < n; ++k) {
      const float count = float(a.counts[k]), far = float(n - 1 - k), near = float(k);
      aa += count * far * far;
      bb += count * near * far;
      cc += count * near * near;
    }
    const float det = aa * cc - bb * bb;
    if (det == 0.0f) break;
    Vec4 next0{}, next1{};
    for (uint32_t ch = 0; ch < 3; ++ch) {
      float r0 = 0.0f, r1 = 0.0f;
      for (uint32_t k = 0; k < n; ++k) {
        r0 += steps * float(n - 1 - k) * a.sums[k].c[ch];
        r1 += steps * float(k) * a.sums[k].c[ch];
      }
      next0.c[ch] = clampUnit((cc * r0 - bb * r1) / det);
      next1.c[ch] = clampUnit((aa * r1 - bb * r0) / det);
    }
    if (sameColour(next0, e0, 3) && sameColour(next1, e1, 3)) break;
    e0 = next0;
    e1 = next1;
  }
  return fit;
}

struct ClusterFit {
  float error;
  /// The centroids of the last assignment; those never created are zero.
  Vec4 centroids[4];
  /// Per valid slot, its centroid.
  uint8_t clusters[kSlots];
};

// k-means over the valid texels, one centroid more each iteration up to
// four. Centroids below firstMoving stay where they are (the transparent
// centroid of CC_ALPHA); a centroid left without texels, the new one
// always among them, moves to the worst texel.
ClusterFit clusterTexels(const Vec4* texels, uint32_t mask, uint32_t channels, uint32_t firstMoving) {
  ClusterFit fit{};
  Vec4 centroids[4] = {};
  centroids[firstMoving] = texels[0];
  if (channels == 3) centroids[firstMoving].c[3] = 0.0f;
  uint32_t used = firstMoving + 1;
  SearchProgress progress;
  for (;;) {
    Assignment a;
    fit.error = assignTexelsToCentroids(texels, mask, centroids, used, channels, fit.clusters, a);
    std::memcpy(fit.centroids, centroids, sizeof centroids);
    if (progress.stopAfter(fit.error)) break;

    const uint32_t next = std::min(used + 1, 4u);
    Vec4 moved[4];
    std::memcpy(moved, centroids, sizeof centroids);
    bool refilled = false;
    for (uint32_t j = firstMoving; j < next; ++j) {
      if (j < used && a.counts[j] != 0) {
        for (uint32_t ch = 0; ch < channels; ++ch) moved[j].c[ch] = a.sums[j].c[ch] / float(a.counts[j]);
      } else {
        moved[j] = texels[a.worstSlot];
        if (channels == 3) moved[j].c[3] = 0.0f;
        refilled = true;
      }
    }
    bool unchanged = !refilled;
    for (uint32_t j = 0; unchanged && j < 4; ++j) unchanged = sameColour(moved[j], centroids[j], channels);
    if (unchanged) break;
    std::memcpy(centroids, moved, sizeof centroids);
    used = next;
  }
  return fit;
}

ClusterFit clusterFxt1Chroma(const Vec4* texels, uint32_t mask) { return clusterTexels(texels, mask, 3, 0); }

// Centroid 0 is the transparent (0, 0, 0, 0) and never moves.
ClusterFit clusterFxt1Alpha(const Vec4* texels, uint32_t mask) { return clusterTexels(texels, mask, 4, 1); }

struct AlphaLerpFit {
  float error;
  /// c0 (left end), c1 (shared by both halves), c2 (right end).
  Vec4 colours[3];
  /// Per valid slot: left slots 0-3 from c0, right slots 0-3 from c1.
  uint8_t levels[kSlots];
};

Vec4 mean(const Vec4& a, const Vec4& b) {
  Vec4 m;
  for (uint32_t ch = 0; ch < 4; ++ch) m.c[ch] = (a.c[ch] + b.c[ch]) / 2.0f;
  return m;
}

// The starting colours: with an empty right half the left half's
// extremes; otherwise the closest pair of extremes across the halves meets
// in c1 and each half's other extreme becomes its end.
void startAlphaLerp(const Vec4* texels, uint32_t mask, Vec4* colours) {
  const uint32_t ch = widestChannel(texels, mask, 4);
  const Extremes left = extremesOf(texels, mask & kLeftHalf, ch);
  if ((mask & kRightHalf) == 0) {
    colours[0] = texels[left.least];
    colours[1] = texels[left.greatest];
    colours[2] = Vec4{};
    return;
  }
  const Extremes right = extremesOf(texels, mask & kRightHalf, ch);
  const float lg = texels[left.greatest].c[ch], ll = texels[left.least].c[ch];
  const float rg = texels[right.greatest].c[ch], rl = texels[right.least].c[ch];
  const float d1 = std::fabs(lg - rl), d2 = std::fabs(lg - rg), d3 = std::fabs(ll - rg), d4 = std::fabs(ll - rl);
  uint32_t leftMeets, rightMeets;
  if (d1 < std::min({d2, d3, d4})) {
    leftMeets = left.greatest;
    rightMeets = right.least;
  } else if (d2 < d4 && d3 >= d2) {
    leftMeets = left.greatest;
    rightMeets = right.greatest;
  } else if (d3 < std::min(d2, d4)) {
    leftMeets = left.least;
    rightMeets = right.greatest;
  } else {
    leftMeets = left.least;
    rightMeets = right.least;
  }
  colours[1] = mean(texels[leftMeets], texels[rightMeets]);
  colours[0] = texels[leftMeets == left.greatest ? left.least : left.greatest];
  colours[2] = texels[rightMeets == right.greatest ? right.least : right.greatest];
}

// The four levels from one end towards the other: a, (2a + b) / 3,
// (a + 2b) / 3, b.
void thirds(const Vec4& a, const Vec4& b, Vec4* levels) {
  for (uint32_t ch = 0; ch < 4; ++ch) {
    levels[0].c[ch] = a.c[ch];
    levels[1].c[ch] = (2.0f * a.c[ch] + b.c[ch]) / 3.0f;
    levels[2].c[ch] = (a.c[ch] + 2.0f * b.c[ch]) / 3.0f;
    levels[3].c[ch] = b.c[ch];
  }
}

// Solves m x = r for one channel with the explicit inverse; false when m
// is singular.
bool solve3(const float m[3][3], const float r[3], float x[3]) {
  const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0.0f) return false;
  const float inv[3][3] = {
      {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
      {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
      {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
  };
  for (uint32_t i = 0; i < 3; ++i) x[i] = (inv[i][0] * r[0] + inv[i][1] * r[1] + inv[i][2] * r[2]) / det;
  return true;
}

// Interpolated CC_ALPHA: the left half runs from c0 to c1, the right half
// from c1 to c2, four levels each; the three colours are refitted together.
AlphaLerpFit fitFxt1AlphaLerp(const Vec4* texels, uint32_t mask) {
  AlphaLerpFit fit{};
  Vec4 colours[3];
  startAlphaLerp(texels, mask, colours);
  const bool rightEmpty = (mask & kRightHalf) == 0;
  SearchProgress progress;
  for (;;) {
    Vec4 leftLevels[4], rightLevels[4];
    thirds(colours[0], colours[1], leftLevels);
    thirds(colours[1], colours[2], rightLevels);
    Assignment left, right;
    fit.error = assignTexelsToCentroids(texels, mask & kLeftHalf, leftLevels, 4, 4, fit.levels, left) +
                assignTexelsToCentroids(texels, mask & kRightHalf, rightLevels, 4, 4, fit.levels, right);
    std::memcpy(fit.colours, colours, sizeof colours);
    if (progress.stopAfter(fit.error)) break;

    // Level k of a half weighs its start by (3 - k) / 3 and its end by k / 3.
    float m[3][3] = {};
    for (uint32_t k = 0; k < 4; ++k) {
      const float u = float(3 - k) / 3.0f, w = float(k) / 3.0f;
      const float cl = float(left.counts[k]), cr = float(right.counts[k]);
      m[0][0] += cl * u * u;
      m[0][1] += cl * u * w;
      m[1][1] += cl * w * w + cr * u * u;
      m[1][2] += cr * u * w;
      m[2][2] += cr * w * w;
    }
    m[1][0] = m[0][1];
    m[2][1] = m[1][2];
    if (rightEmpty) {
      m[1][2] = m[2][1] = 0.0f;
      m[2][2] = 1.0f;
    }
    Vec4 next[3];
    bool solved = true;
    for (uint32_t ch = 0; ch < 4; ++ch) {
      float r[3] = {};
      for (uint32_t k = 0; k < 4; ++k) {
        const float u = float(3 - k) / 3.0f, w = float(k) / 3.0f;
        r[0] += u * left.sums[k].c[ch];
        r[1] += w * left.sums[k].c[ch] + u * right.sums[k].c[ch];
        r[2] += w * right.sums[k].c[ch];
      }
      if (rightEmpty) r[2] = colours[2].c[ch];
      float x[3];
      if (!solve3(m, r, x)) {
        solved = false;
        break;
      }
      for (uint32_t i = 0; i < 3; ++i) next[i].c[ch] = clampUnit(x[i]);
    }
    if (!solved) break;
    if (sameColour(next[0], colours[0], 4) && sameColour(next[1], colours[1], 4) &&
        sameColour(next[2], colours[2], 4))
      break;
    std::memcpy(colours, next, sizeof colours);
  }
  return fit;
}

class BlockBits {
public:
  void set(uint32_t first, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i)
      if (value >> i & 1u) bytes_[(first + i) / 8] |= uint8_t(1u << ((first + i) % 8));
  }
  void store(uint8_t* destination) const { std::memcpy(destination, bytes_, sizeof bytes_); }

private:
  uint8_t bytes_[16] = {};
};

// count (at most 32) bits of the block from bit first, which the block's
// two little-endian 64-bit halves hold.
uint32_t readBits(const uint8_t* block, uint32_t first, uint32_t count) {
  uint64_t lo, hi;
  std::memcpy(&lo, block, 8);
  std::memcpy(&hi, block + 8, 8);
  uint64_t bits;
  if (first >= 64)
    bits = hi >> (first - 64);
  else if (first + count <= 64)
    bits = lo >> first;
  else
    bits = lo >> first | hi << (64 - first);
  return uint32_t(bits & ((uint64_t(1) << count) - 1));
}

enum class Fxt1Mode { Hi, Chroma, Mixed, Alpha };

// The 2-bit indices of the valid slots (others 0), a half marked for
// inversion stored as 3 - index, and the four 15-bit fields.
void packTwoBitBlock(BlockBits& bits, const uint8_t* indices, const uint32_t* words, uint32_t mask,
                     bool invertLeft, bool invertRight) {
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    uint32_t index = inMask(mask, slot) ? indices[slot] & 3u : 0u;
    if (slot < kRightFirstSlot ? invertLeft : invertRight) index = 3u - index;
    bits.set(2 * slot, 2, index);
  }
  for (uint32_t i = 0; i < 4; ++i) bits.set(64 + 15 * i, 15, words[i]);
}

// 5:6:5 to 5:5:5, dropping the green low bit.
uint32_t dropGreenLowBit(uint32_t w565) { return (w565 >> 11) << 10 | (w565 >> 6 & 31u) << 5 | (w565 & 31u); }

// CC_MIXED stores colour 0's (and 2's) green low bit as the XOR of colour
// 1's (3's) with the high bit of the half's first index: when that does not
// hold, the half's colours trade places and its indices are inverted.
void packMixedBlock(uint8_t* destination, uint8_t* indices, const uint32_t* words565, uint32_t mask) {
  uint32_t words[4];
  uint32_t greenLow[4];
  for (uint32_t i = 0; i < 4; ++i) {
    words[i] = dropGreenLowBit(words565[i]);
    greenLow[i] = words565[i] >> 5 & 1u;
  }
  bool invert[2] = {false, false};
  for (uint32_t half = 0; half < 2; ++half) {
    const uint32_t first = 2 * half, firstSlot = half * kRightFirstSlot;
    const uint32_t highIndexBit = inMask(mask, firstSlot) ? (indices[firstSlot] >> 1 & 1u) : 0u;
    if ((greenLow[first] ^ greenLow[first + 1]) != highIndexBit) {
      std::swap(words[first], words[first + 1]);
      greenLow[first + 1] = greenLow[first];
      invert[half] = true;
    }
  }
  BlockBits bits;
  packTwoBitBlock(bits, indices, words, mask, invert[0], invert[1]);
  bits.set(125, 1, greenLow[1]);
  bits.set(126, 1, greenLow[3]);
  bits.set(127, 1, 1);
  bits.store(destination);
}

void packHiBlock(uint8_t* destination, const LineFit& fit, uint32_t mask) {
  BlockBits bits;
  for (uint32_t slot = 0; slot < kSlots; ++slot) bits.set(3 * slot, 3, inMask(mask, slot) ? fit.levels[slot] : 7u);
  bits.set(96, 15, word555(fit.ends[0]));
  bits.set(111, 15, word555(fit.ends[1]));
  bits.store(destination);
}

void packChromaBlock(uint8_t* destination, const ClusterFit& fit, uint32_t mask) {
  uint32_t words[4];
  for (uint32_t i = 0; i < 4; ++i) words[i] = word555(fit.centroids[i]);
  BlockBits bits;
  packTwoBitBlock(bits, fit.clusters, words, mask, false, false);
  bits.set(125, 3, 2);
  bits.store(destination);
}

uint32_t alphaField(const Vec4& first, const Vec4& second, const Vec4& third) {
  return quantise(first.c[3], 31) | quantise(second.c[3], 31) << 5 | quantise(third.c[3], 31) << 10;
}

void packAlphaLerpBlock(uint8_t* destination, const AlphaLerpFit& fit, uint32_t mask) {
  const uint32_t words[4] = {word555(fit.colours[0]), word555(fit.colours[1]), word555(fit.colours[2]),
                             alphaField(fit.colours[0], fit.colours[1], fit.colours[2])};
  BlockBits bits;
  packTwoBitBlock(bits, fit.levels, words, mask, false, true);
  bits.set(124, 4, 0x7);
  bits.store(destination);
}

// Centroid k is stored as colour 3 - k, so the transparent centroid 0
// becomes index 3; inverting both halves turns cluster k into index 3 - k.
void packAlphaClusterBlock(uint8_t* destination, const ClusterFit& fit, uint32_t mask) {
  const Vec4* c = fit.centroids;
  const uint32_t words[4] = {word555(c[3]), word555(c[2]), word555(c[1]), alphaField(c[3], c[2], c[1])};
  BlockBits bits;
  packTwoBitBlock(bits, fit.clusters, words, mask, true, true);
  bits.set(125, 2, 3);
  bits.store(destination);
}

bool compressionHintIsNicest(const GlContext* context) {
  return context && context->hints.hints[kTextureCompressionHintSlot] == GL_NICEST;
}

// Decoding.

struct Rgba8 {
  uint32_t c[4];
};

uint32_t expand5(uint32_t x) { return (x * 33) >> 2; }
uint32_t expand6(uint32_t x) { return (x * 65) >> 4; }

// A 15-bit field; greenLow < 0 keeps its green at 5 bits, otherwise it is
// the low bit of a 6-bit green.
Rgba8 colourOf(uint32_t field, int32_t greenLow, uint32_t alpha = 255) {
  const uint32_t g5 = field >> 5 & 31u;
  const uint32_t g = greenLow < 0 ? expand5(g5) : expand6(g5 << 1 | uint32_t(greenLow));
  return {{expand5(field >> 10 & 31u), g, expand5(field & 31u), alpha}};
}

// (a (parts - d) + b d + round) / parts per channel.
Rgba8 blend(const Rgba8& a, const Rgba8& b, uint32_t d, uint32_t parts, uint32_t round, uint32_t channels) {
  Rgba8 out = a;
  for (uint32_t ch = 0; ch < channels; ++ch) out.c[ch] = (a.c[ch] * (parts - d) + b.c[ch] * d + round) / parts;
  return out;
}

constexpr Rgba8 kTransparent = {{0, 0, 0, 0}};

void writeTexel(uint8_t* rgba8, uint32_t slot, const Rgba8& v) {
  for (uint32_t ch = 0; ch < 4; ++ch) rgba8[4 * slot + ch] = uint8_t(v.c[ch]);
}

uint32_t twoBitIndex(const uint8_t* block, uint32_t slot) { return readBits(block, 2 * slot, 2); }

void decodeHi(uint8_t* rgba8, const uint8_t* block) {
  const Rgba8 c0 = colourOf(readBits(block, 96, 15), -1), c1 = colourOf(readBits(block, 111, 15), -1);
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const uint32_t index = readBits(block, 3 * slot, 3);
    writeTexel(rgba8, slot, index == 7 ? kTransparent : blend(c0, c1, index, 6, 3, 3));
  }
}

void decodeChroma(uint8_t* rgba8, const uint8_t* block) {
  Rgba8 colours[4];
  for (uint32_t i = 0; i < 4; ++i) colours[i] = colourOf(readBits(block, 64 + 15 * i, 15), -1);
  for (uint32_t slot = 0; slot < kSlots; ++slot) writeTexel(rgba8, slot, colours[twoBitIndex(block, slot)]);
}

void decodeMixed(uint8_t* rgba8, const uint8_t* block) {
  const bool transparent = (block[15] & kAlphaOrLerpBit) != 0;
  const int32_t green1 = int32_t(readBits(block, 125, 1)), green3 = int32_t(readBits(block, 126, 1));
  const int32_t green0 = transparent ? -1 : green1 ^ int32_t(readBits(block, 1, 1));
  const int32_t green2 = transparent ? -1 : green3 ^ int32_t(readBits(block, 33, 1));
  const int32_t greens[4] = {green0, green1, green2, green3};
  Rgba8 colours[4];
  for (uint32_t i = 0; i < 4; ++i) colours[i] = colourOf(readBits(block, 64 + 15 * i, 15), greens[i]);
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const Rgba8& a = colours[slot < kRightFirstSlot ? 0 : 2];
    const Rgba8& b = colours[slot < kRightFirstSlot ? 1 : 3];
    const uint32_t index = twoBitIndex(block, slot);
    Rgba8 v;
    if (transparent)
      v = index == 0 ? a : index == 1 ? blend(a, b, 1, 2, 1, 3) : index == 2 ? b : kTransparent;
    else
      v = index == 0 ? a : index == 3 ? b : blend(a, b, index, 3, 1, 3);
    writeTexel(rgba8, slot, v);
  }
}

void decodeAlpha(uint8_t* rgba8, const uint8_t* block) {
  const uint32_t alphas = readBits(block, 109, 15);
  Rgba8 colours[3];
  for (uint32_t i = 0; i < 3; ++i)
    colours[i] = colourOf(readBits(block, 64 + 15 * i, 15), -1, expand5(alphas >> (5 * i) & 31u));
  const bool lerp = (block[15] & kAlphaOrLerpBit) != 0;
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    const uint32_t index = twoBitIndex(block, slot);
    Rgba8 v;
    if (!lerp) {
      v = index == 3 ? kTransparent : colours[index];
    } else {
      const Rgba8& from = colours[slot < kRightFirstSlot ? 0 : 2];
      v = index == 0 ? from : index == 3 ? colours[1] : blend(from, colours[1], index, 3, 1, 4);
    }
    writeTexel(rgba8, slot, v);
  }
}

Fxt1Mode modeOf(const uint8_t* block) {
  const uint8_t bits = block[15];
  if (bits & kMixedBit) return Fxt1Mode::Mixed;
  if (!(bits & kBit126)) return Fxt1Mode::Hi;
  return (bits & kBit125) ? Fxt1Mode::Alpha : Fxt1Mode::Chroma;
}

Vec4 searchTexel(const BlockTexel& t, float alpha) { return {{t.r, t.g, t.b, alpha}}; }

} // namespace

void encodeFxt1Rgb(uint8_t* destination, const BlockTexel* texels, uint32_t validMask, bool nicest) {
  Vec4 rgb[kSlots];
  for (uint32_t slot = 0; slot < kSlots; ++slot) rgb[slot] = searchTexel(texels[slot], 0.0f);
  float best = kNoError;
  Fxt1Mode mode = Fxt1Mode::Mixed;
  ClusterFit chroma{};
  LineFit hi{};
  if (nicest) {
    chroma = clusterFxt1Chroma(rgb, validMask);
    if (chroma.error < best) {
      best = chroma.error;
      mode = Fxt1Mode::Chroma;
    }
    hi = fitFxt1Line(rgb, validMask, 7);
    if (hi.error < best) {
      best = hi.error;
      mode = Fxt1Mode::Hi;
    }
  }
  const LineFit left = fitFxt1Line(rgb, validMask & kLeftHalf, 4);
  const bool hasRight = (validMask & kRightHalf) != 0;
  const LineFit right = hasRight ? fitFxt1Line(rgb, validMask & kRightHalf, 4) : LineFit{};
  if (best > left.error + right.error) mode = Fxt1Mode::Mixed;

  if (mode == Fxt1Mode::Chroma) return packChromaBlock(destination, chroma, validMask);
  if (mode == Fxt1Mode::Hi) return packHiBlock(destination, hi, validMask);
  uint8_t indices[kSlots];
  for (uint32_t slot = 0; slot < kSlots; ++slot)
    indices[slot] = slot < kRightFirstSlot ? left.levels[slot] : right.levels[slot];
  const uint32_t words565[4] = {word565(left.ends[0]), word565(left.ends[1]), hasRight ? word565(right.ends[0]) : 0u,
                                hasRight ? word565(right.ends[1]) : 0u};
  packMixedBlock(destination, indices, words565, validMask);
}

void encodeFxt1Rgba(uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha, uint32_t validMask,
                    bool nicest) {
  Vec4 rgba[kSlots];
  for (uint32_t slot = 0; slot < kSlots; ++slot)
    rgba[slot] = searchTexel(texels[slot], alpha ? float(alpha[slot]) / 255.0f : 1.0f);
  const AlphaLerpFit lerp = fitFxt1AlphaLerp(rgba, validMask);
  ClusterFit clusters{};
  float clusterError = kNoError;
  if (nicest) {
    clusters = clusterFxt1Alpha(rgba, validMask);
    clusterError = clusters.error;
  }
  if (lerp.error < clusterError)
    packAlphaLerpBlock(destination, lerp, validMask);
  else
    packAlphaClusterBlock(destination, clusters, validMask);
}

void encodeFxt1RgbBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t*,
                        uint32_t validMask, FormatId) {
  encodeFxt1Rgb(destination, texels, validMask, compressionHintIsNicest(context));
}

void encodeFxt1RgbaBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                         uint32_t validMask, FormatId) {
  encodeFxt1Rgba(destination, texels, alpha, validMask, compressionHintIsNicest(context));
}

void decodeFxt1Block(uint8_t* rgba8, const uint8_t* block, FormatId) {
  switch (modeOf(block)) {
  case Fxt1Mode::Hi: return decodeHi(rgba8, block);
  case Fxt1Mode::Chroma: return decodeChroma(rgba8, block);
  case Fxt1Mode::Mixed: return decodeMixed(rgba8, block);
  case Fxt1Mode::Alpha: return decodeAlpha(rgba8, block);
  }
}

} // namespace qa::pixel
