// The BPTC encoder. A block writer binds the fields of one block layout
// (its mode bits, the two ends of each channel, the index sets) and an
// encoder pairs a writer with the decoder model its palette comes from.
// The palette is modelled on the ends as stored, so each texel's index is
// chosen against what a decoder will produce.
#include "core/pixel/codecs/BptcEncoder.h"

#include "core/resources/ClearValue.h"

#include <cmath>
#include <cstring>

namespace qa::pixel {
namespace {

constexpr uint32_t kBptcSlots = 16;
constexpr uint32_t kChannels = 4;
constexpr uint32_t kAlphaChannel = 3;

/// Bits first..last of a block: written and read from the lowest bit up.
struct BitFieldRef {
  uint8_t* block;
  uint32_t first;
  uint32_t last;

  // A field spans at most three bytes of the block (at most ten bits).
  void write(uint32_t value) const {
    const uint32_t width = last - first + 1, shift = first % 8;
    const uint32_t mask = ((1u << width) - 1) << shift;
    const uint32_t bytes = (shift + width + 7) / 8;
    uint32_t word = 0;
    for (uint32_t i = 0; i < bytes; ++i) word |= uint32_t(block[first / 8 + i]) << (8 * i);
    word = (word & ~mask) | ((value << shift) & mask);
    for (uint32_t i = 0; i < bytes; ++i) block[first / 8 + i] = uint8_t(word >> (8 * i));
  }
  uint32_t read() const {
    const uint32_t width = last - first + 1, shift = first % 8;
    const uint32_t bytes = (shift + width + 7) / 8;
    uint32_t word = 0;
    for (uint32_t i = 0; i < bytes; ++i) word |= uint32_t(block[first / 8 + i]) << (8 * i);
    return (word >> shift) & ((1u << width) - 1);
  }
};

void swapFields(const BitFieldRef& a, const BitFieldRef& b) {
  const uint32_t va = a.read(), vb = b.read();
  a.write(vb);
  b.write(va);
}

/// One index set: where it starts, its bits per index, the channels whose
/// ends it flips.
struct IndexSet {
  uint32_t start;
  uint32_t bits;
  uint32_t firstChannel;
  uint32_t channelCount;
};

// The anchor (texel 0) is stored with one bit less: texel 0 at start to
// start + b - 2, texel i >= 1 at start + i b - 1 to start + (i + 1) b - 2.
BitFieldRef indexField(uint8_t* block, const IndexSet& set, uint32_t texel) {
  if (texel == 0) return {block, set.start, set.start + set.bits - 2};
  return {block, set.start + texel * set.bits - 1, set.start + (texel + 1) * set.bits - 2};
}

class BptcBlockWriter {
public:
  virtual ~BptcBlockWriter() = default;

  /// indices[set][texel]; a set whose anchor has its top bit set is stored
  /// flipped: its channels' ends trade places and every index i becomes
  /// (2^b - 1) - i.
  void writeIndices(const uint32_t (*indices)[kBptcSlots]) {
    for (uint32_t s = 0; s < setCount_; ++s) {
      const IndexSet& set = sets_[s];
      const uint32_t top = 1u << (set.bits - 1), all = (1u << set.bits) - 1;
      const bool flip = (indices[s][0] & top) != 0;
      if (flip)
        for (uint32_t ch = set.firstChannel; ch < set.firstChannel + set.channelCount; ++ch)
          swapFields(ends_[ch][0], ends_[ch][1]);
      for (uint32_t texel = 0; texel < kBptcSlots; ++texel)
        indexField(block_, set, texel).write(flip ? all - indices[s][texel] : indices[s][texel]);
    }
  }

  /// box[0] the minimum and box[1] the maximum of R, G, B, A: endpoint 0
  /// of each channel from the minimum, endpoint 1 from the maximum.
  virtual void writeEndpoints(const float (*box)[kChannels]) = 0;

  const BitFieldRef& end(uint32_t channel, uint32_t which) const { return ends_[channel][which]; }

protected:
  explicit BptcBlockWriter(uint8_t* block) : block_(block) {}

  uint8_t* block_;
  BitFieldRef ends_[kChannels][2] = {};
  IndexSet sets_[2] = {};
  uint32_t setCount_ = 0;
};

/// Mode 5: rotation 0; 7-bit colour and 8-bit alpha ends; colour indices
/// from bit 66 and alpha indices from bit 97, two bits each.
class BptcUnormBlockWriter final : public BptcBlockWriter {
public:
  explicit BptcUnormBlockWriter(uint8_t* block) : BptcBlockWriter(block) {
    BitFieldRef{block, 0, 5}.write(0x20);
    for (uint32_t ch = 0; ch < 3; ++ch)
      for (uint32_t e = 0; e < 2; ++e) ends_[ch][e] = {block, 8 + 14 * ch + 7 * e, 14 + 14 * ch + 7 * e};
    ends_[kAlphaChannel][0] = {block, 50, 57};
    ends_[kAlphaChannel][1] = {block, 58, 65};
    sets_[0] = {66, 2, 0, 3};
    sets_[1] = {97, 2, kAlphaChannel, 1};
    setCount_ = 2;
  }

  // v x 255 truncated and clamped; the colour ends keep its top 7 bits.
  void writeEndpoints(const float (*box)[kChannels]) override {
    for (uint32_t e = 0; e < 2; ++e)
      for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const float scaled = box[e][ch] * 255.0f;
        const uint32_t n = scaled > 0.0f ? (scaled < 255.0f ? uint32_t(scaled) : 255u) : 0u;
        ends_[ch][e].write(ch == kAlphaChannel ? n : n >> 1);
      }
  }
};

/// The one-region float mode with 10-bit ends stored directly (mode bits
/// 1, 1, 0, 0, 0) and 4-bit indices from bit 65.
class BptcFloatBlockWriter final : public BptcBlockWriter {
public:
  BptcFloatBlockWriter(uint8_t* block, bool isSigned) : BptcBlockWriter(block), signed_(isSigned) {
    BitFieldRef{block, 0, 4}.write(0x3);
    for (uint32_t e = 0; e < 2; ++e)
      for (uint32_t ch = 0; ch < 3; ++ch) ends_[ch][e] = {block, 5 + 30 * e + 10 * ch, 14 + 30 * e + 10 * ch};
    sets_[0] = {65, 4, 0, 3};
    setCount_ = 1;
  }

  void writeEndpoints(const float (*box)[kChannels]) override {
    for (uint32_t e = 0; e < 2; ++e)
      for (uint32_t ch = 0; ch < 3; ++ch) ends_[ch][e].write(quantizeBptcFloatEndpoint(box[e][ch], signed_));
  }

private:
  bool signed_;
};

// The unsigned code of a non-negative half pattern h: 64 h / 31 as the
// decoder's 16-bit scale, then its top ten bits after the half-step bias.
uint32_t unsignedFloatCode(uint32_t h) {
  if (h == 0) return 0;
  if (h == 0xFFFF) return 1023;
  if (h & 0x8000) return 0;
  const int64_t u = int64_t(64) * h / 31;
  const int64_t q = (512 * u - 16384) / 32768;
  return q < 0 ? 0 : q > 1023 ? 1023 : uint32_t(q);
}

uint32_t signedMagnitudeCode(uint32_t h) {
  if (h == 0) return 0;
  if (h >= 0x7FFF) return 511;
  const int64_t u = int64_t(32) * h / 31;
  const int64_t q = (512 * u - 16384) / 32768;
  return q < 0 ? 0 : q > 511 ? 511 : uint32_t(q);
}

// The decoder's 16-bit value of a stored 10-bit end.
int32_t unquantizeFloatEnd(uint32_t field, bool isSigned) {
  if (!isSigned) {
    if (field == 0) return 0;
    if (field == 1023) return 0xFFFF;
    return int32_t(64 * field + 32);
  }
  const int32_t value = (field & 0x200) ? int32_t(field) - 1024 : int32_t(field);
  const int32_t magnitude = value < 0 ? -value : value;
  const int32_t u = magnitude == 0 ? 0 : magnitude >= 511 ? 0x7FFF : 64 * magnitude + 32;
  return value < 0 ? -u : u;
}

// v / 64 rounded towards minus infinity, as the decoder's shift of a signed
// sum is.
int64_t floorDiv64(int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

// The half pattern a decoder makes of an interpolated 16-bit value.
float finishFloat(int32_t t, bool isSigned) {
  if (!isSigned) return halfToFloat(uint16_t((t * 31) >> 6));
  if (t < 0) return halfToFloat(uint16_t(0x8000 | (((-t) * 31) >> 5)));
  return halfToFloat(uint16_t((t * 31) >> 5));
}

class BptcEncoder {
public:
  virtual ~BptcEncoder() = default;

  void encode() {
    BptcBlockWriter& writer = blockWriter();
    // A NaN texel leaves the box as it was; the sign of a zero end is lost
    // when the ends are quantised, so plain comparisons serve (the C
    // library's fmin and fmax are calls here).
    float box[2][kChannels];
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
      box[0][ch] = 1.0f;
      box[1][ch] = 0.0f;
      for (uint32_t t = 0; t < kBptcSlots; ++t) {
        const float v = texels_[t][ch];
        box[0][ch] = v < box[0][ch] ? v : box[0][ch];
        box[1][ch] = v > box[1][ch] ? v : box[1][ch];
      }
    }
    writer.writeEndpoints(box);
    computeIndices();
    writer.writeIndices(indices_);
  }

protected:
  BptcEncoder(const BlockTexel* texels, const uint8_t* alpha, bool alphaFromBytes) {
    for (uint32_t t = 0; t < kBptcSlots; ++t) {
      texels_[t][0] = texels[t].r;
      texels_[t][1] = texels[t].g;
      texels_[t][2] = texels[t].b;
      texels_[t][3] = !alphaFromBytes ? texels[t].a : alpha ? float(alpha[t]) / 255.0f : 1.0f;
    }
  }

  virtual BptcBlockWriter& blockWriter() = 0;
  virtual void computeIndices() = 0;
  /// The channel's decoded value at weights w0 and w1 (summing to 64) of
  /// the two ends as stored.
  virtual float interpolate(uint32_t channel, uint32_t w0, uint32_t w1) = 0;

  // The last palette entry that still came closer than the one before,
  // walking from entry 0 with best starting at limit; -1 when entry 0 is
  // already limit or farther away.
  template <typename Distance> static int32_t walkPalette(uint32_t entries, double limit, Distance distance) {
    double best = limit;
    uint32_t k = 0;
    while (k < entries) {
      const double d = distance(k);
      if (!(d < best)) break;
      best = d;
      ++k;
    }
    return int32_t(k) - 1;
  }

  float texels_[kBptcSlots][kChannels];
  uint32_t indices_[2][kBptcSlots] = {};
};

class BptcUnormEncoder final : public BptcEncoder {
public:
  BptcUnormEncoder(uint8_t* block, const BlockTexel* texels, const uint8_t* alpha)
      : BptcEncoder(texels, alpha, true), writer_(block) {}

private:
  static constexpr uint32_t kWeights[4] = {0, 21, 43, 64};

  BptcBlockWriter& blockWriter() override { return writer_; }

  // Colour ends count twice their 7-bit fields, alpha ends their 8 bits.
  float interpolate(uint32_t channel, uint32_t w0, uint32_t w1) override {
    const uint32_t e0 = stored_[channel][0], e1 = stored_[channel][1];
    return float((w0 * e0 + w1 * e1) >> 6) / 255.0f;
  }

  void computeIndices() override {
    for (uint32_t ch = 0; ch < kChannels; ++ch)
      for (uint32_t e = 0; e < 2; ++e) stored_[ch][e] = (ch == kAlphaChannel ? 1 : 2) * writer_.end(ch, e).read();
    float palette[4][kChannels];
    for (uint32_t k = 0; k < 4; ++k)
      for (uint32_t ch = 0; ch < kChannels; ++ch) palette[k][ch] = interpolate(ch, 64 - kWeights[k], kWeights[k]);
    for (uint32_t t = 0; t < kBptcSlots; ++t) {
      const float* texel = texels_[t];
      const int32_t colour = walkPalette(4, 4.0, [&](uint32_t k) {
        return double(std::fabs(texel[0] - palette[k][0])) + double(std::fabs(texel[1] - palette[k][1])) +
               double(std::fabs(texel[2] - palette[k][2]));
      });
      const int32_t alpha = walkPalette(4, 1.0, [&](uint32_t k) {
        return double(std::fabs(texel[kAlphaChannel] - palette[k][kAlphaChannel]));
      });
      indices_[0][t] = colour < 0 ? 3u : uint32_t(colour);
      indices_[1][t] = alpha < 0 ? 3u : uint32_t(alpha);
    }
  }

  BptcUnormBlockWriter writer_;
  uint32_t stored_[kChannels][2] = {};
};

class BptcFloatEncoder final : public BptcEncoder {
public:
  BptcFloatEncoder(uint8_t* block, const BlockTexel* texels, bool isSigned)
      : BptcEncoder(texels, nullptr, false), writer_(block, isSigned), signed_(isSigned) {}

private:
  static constexpr uint32_t kWeights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

  BptcBlockWriter& blockWriter() override { return writer_; }

  float interpolate(uint32_t channel, uint32_t w0, uint32_t w1) override {
    const int32_t u0 = stored_[channel][0], u1 = stored_[channel][1];
    return finishFloat(int32_t(floorDiv64(int64_t(w0) * u0 + int64_t(w1) * u1)), signed_);
  }

  void computeIndices() override {
    for (uint32_t ch = 0; ch < 3; ++ch)
      for (uint32_t e = 0; e < 2; ++e) stored_[ch][e] = unquantizeFloatEnd(writer_.end(ch, e).read(), signed_);
    float palette[16][3];
    for (uint32_t k = 0; k < 16; ++k)
      for (uint32_t ch = 0; ch < 3; ++ch) palette[k][ch] = interpolate(ch, 64 - kWeights[k], kWeights[k]);
    for (uint32_t t = 0; t < kBptcSlots; ++t) {
      const float* texel = texels_[t];
      const int32_t index = walkPalette(16, 4.0, [&](uint32_t k) {
        return double(std::fabs(texel[0] - palette[k][0])) + double(std::fabs(texel[1] - palette[k][1])) +
               double(std::fabs(texel[2] - palette[k][2]));
      });
      indices_[0][t] = index < 0 ? 15u : uint32_t(index);
    }
  }

  BptcFloatBlockWriter writer_;
  bool signed_;
  /// The decoder's 16-bit values of the stored ends.
  int32_t stored_[3][2] = {};
};

constexpr FormatId kBptcUnorm = 415, kBptcSrgbUnorm = 416, kBptcSignedFloat = 417, kBptcUnsignedFloat = 418;

} // namespace

uint32_t quantizeBptcFloatEndpoint(float v, bool isSigned) {
  const uint32_t h = floatToHalf(v);
  if (!isSigned) return unsignedFloatCode(h);
  const uint32_t magnitude = signedMagnitudeCode(h & 0x7FFF);
  return (h & 0x8000) ? (1024 - magnitude) & 0x3FF : magnitude;
}

void encodeBptcBlock(GlContext*, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha, uint32_t,
                     FormatId formatId) {
  std::memset(destination, 0, 16);
  switch (formatId) {
  case kBptcUnorm:
  case kBptcSrgbUnorm: BptcUnormEncoder(destination, texels, alpha).encode(); break;
  case kBptcSignedFloat: BptcFloatEncoder(destination, texels, true).encode(); break;
  case kBptcUnsignedFloat: BptcFloatEncoder(destination, texels, false).encode(); break;
  default: break;
  }
}

} // namespace qa::pixel
