// The BPTC encoder against reference decoders of the two modes it writes,
// written here from the format's published definition: unorm mode 5 (one
// subset, rotation, 7-bit colour and 8-bit alpha ends) and the float
// one-region mode with 10-bit ends, both with the format's rounding.
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/BptcEncoder.h"
#include "core/resources/ClearValue.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace qa::pixel {
namespace {

constexpr FormatId kBptcUnormId = 415, kBptcSrgbId = 416, kBptcSignedId = 417, kBptcUnsignedId = 418;
constexpr uint32_t kBptcTexels = 16;

// Reads the block as a stream from bit 0.
class BptcStream {
public:
  // Keeps only the pointer, so the block's sixteen bytes must outlive the stream.
  explicit BptcStream(const uint8_t* block) : block_(block) {}
  // Bits come least significant first: the first one taken becomes bit 0 of the result, and a
  // field may straddle bytes because position_ counts bits. Nothing stops a read past the block,
  // so a reader's field widths must add up to at most 128.
  uint32_t take(uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i, ++position_) v |= uint32_t(block_[position_ / 8] >> (position_ % 8) & 1u) << i;
    return v;
  }
  uint32_t position() const { return position_; }

private:
  const uint8_t* block_;
  uint32_t position_ = 0;
};

// Weights are in 64ths and mirror each other (21 + 43 = 64, 4 + 60 = 64). Exchanging the two ends
// and replacing index i by 3 - i, or by 15 - i in the longer table, therefore gives the same
// values, which is what lets an encoder flip a set.
constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Weight 0 returns e0 and weight 64 returns e1 exactly; the 32 rounds the rest to nearest. Ends 0
// and 255 at weight 21 give (5355 + 32) >> 6 = 84.
int lerp64(int e0, int e1, int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

// The fields as stored, before any widening or rotation: ends is indexed by channel, then by end,
// with channel 3 the separately indexed alpha.
struct Mode5Fields {
  int rotation;
  int ends[4][2]; // stored bits: 7 for colour, 8 for alpha
  int colourIndex[kBptcTexels];
  int alphaIndex[kBptcTexels];
};

// Each take moves the stream on, so the statements must keep the order of the fields in the block.
// The widths are 6 + 2 + 42 + 16 + 31 + 31 = 128 bits. The checks are EXPECT, not ASSERT, because
// a fatal assertion cannot be used in a function that returns a value.
Mode5Fields readMode5(const uint8_t* block) {
  BptcStream s(block);
  EXPECT_EQ(s.take(6), 0x20u) << "mode 5";
  Mode5Fields f{};
  f.rotation = int(s.take(2));
  // Both ends of one channel come before the next channel, unlike the float mode, which stores one
  // whole end and then the other.
  for (int ch = 0; ch < 3; ++ch)
    for (int e = 0; e < 2; ++e) f.ends[ch][e] = int(s.take(7));
  for (int e = 0; e < 2; ++e) f.ends[3][e] = int(s.take(8));
  // Texel 0 is the anchor: its top index bit is not stored and counts as 0, so it can only read
  // back as 0 or 1. Each of the two index sets has its own anchor.
  for (uint32_t t = 0; t < kBptcTexels; ++t) f.colourIndex[t] = int(s.take(t == 0 ? 1 : 2));
  for (uint32_t t = 0; t < kBptcTexels; ++t) f.alphaIndex[t] = int(s.take(t == 0 ? 1 : 2));
  EXPECT_EQ(s.position(), 128u);
  return f;
}

using BptcRgba8 = std::array<std::array<int, 4>, kBptcTexels>;

BptcRgba8 referenceDecodeMode5(const uint8_t* block) {
  const Mode5Fields f = readMode5(block);
  BptcRgba8 out{};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    for (int ch = 0; ch < 3; ++ch) {
      // Widens 7 bits to 8 by repeating the top bit at the bottom, so the full range is reached:
      // 31 becomes 62, 64 becomes 129 and 127 becomes 255.
      const int e0 = f.ends[ch][0] << 1 | f.ends[ch][0] >> 6, e1 = f.ends[ch][1] << 1 | f.ends[ch][1] >> 6;
      out[t][ch] = lerp64(e0, e1, kWeights2[f.colourIndex[t]]);
    }
    out[t][3] = lerp64(f.ends[3][0], f.ends[3][1], kWeights2[f.alphaIndex[t]]);
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It has to follow both
    // interpolations, since the exchanged channel was coded with the alpha ends and indices.
    if (f.rotation) std::swap(out[t][3], out[t][f.rotation - 1]);
  }
  return out;
}

struct FloatFields {
  // Raw bits even for the signed format; unquantizeReference gives them their sign.
  int ends[3][2]; // 10-bit fields
  int index[kBptcTexels];
};

// The widths are 5 + 60 + 3 + 15 x 4 = 128 bits. All three channels of the first end come before
// those of the second, and the anchor's index is one bit short, as in mode 5.
FloatFields readFloatMode(const uint8_t* block) {
  BptcStream s(block);
  EXPECT_EQ(s.take(5), 0x3u) << "one-region mode with 10-bit ends";
  FloatFields f{};
  for (int e = 0; e < 2; ++e)
    for (int ch = 0; ch < 3; ++ch) f.ends[ch][e] = int(s.take(10));
  for (uint32_t t = 0; t < kBptcTexels; ++t) f.index[t] = int(s.take(t == 0 ? 3 : 4));
  EXPECT_EQ(s.position(), 128u);
  return f;
}

// Widens a 10-bit end to the 16-bit scale on which the palette is interpolated. The lowest and
// highest codes are special cases so that they land exactly on 0 and on full scale; the others go
// to the middle of their step, as 494 does: 494 x 64 + 32 = 31648.
int unquantizeReference(int q, bool isSigned) {
  if (!isSigned) return q == 0 ? 0 : q == 1023 ? 0xFFFF : ((q << 16) + 0x8000) >> 10;
  // The signed field is two's complement in 10 bits: 777 means 777 - 1024 = -247.
  const int v = q >= 512 ? q - 1024 : q;
  const int m = std::abs(v);
  // Magnitudes 511 and 512 both become 0x7FFF, which keeps the range symmetric about zero.
  const int u = m == 0 ? 0 : m >= 511 ? 0x7FFF : ((m << 15) + 0x4000) >> 9;
  return v < 0 ? -u : u;
}

// Scales the interpolated value to a half's bit pattern. Full scale 0xFFFF becomes 0x7BFF, the
// largest finite half (65504), so no valid block decodes to infinity. The 31648 of field 494
// becomes 15329, about 0.985, which is why 1.0 does not come back exactly. Signed values span half
// the range, hence the shift by 5, and a negative one sets the half's sign bit.
float finishReference(int t, bool isSigned) {
  if (!isSigned) return halfToFloat(uint16_t((t * 31) >> 6));
  return t < 0 ? halfToFloat(uint16_t(0x8000 | ((-t * 31) >> 5))) : halfToFloat(uint16_t((t * 31) >> 5));
}

std::array<std::array<float, 3>, kBptcTexels> referenceDecodeFloat(const uint8_t* block, bool isSigned) {
  const FloatFields f = readFloatMode(block);
  std::array<std::array<float, 3>, kBptcTexels> out{};
  for (uint32_t t = 0; t < kBptcTexels; ++t)
    for (int ch = 0; ch < 3; ++ch) {
      const int u0 = unquantizeReference(f.ends[ch][0], isSigned), u1 = unquantizeReference(f.ends[ch][1], isSigned);
      const int w = kWeights4[f.index[t]];
      const int sum = (64 - w) * u0 + w * u1 + 32;
      // Rounds towards minus infinity for either sign without shifting a negative number: a sum of
      // -65 gives -((65 + 63) >> 6) = -2.
      out[t][ch] = finishReference(sum >= 0 ? sum >> 6 : -((-sum + 63) >> 6), isSigned);
    }
  return out;
}

// Texel t is column t % 4 of row t / 4. The tests compare decoded alpha with the alpha bytes, not
// with the fourth component of the texels.
struct BptcImage {
  BlockTexel texels[kBptcTexels];
  uint8_t alpha[kBptcTexels];
};

std::array<uint8_t, 16> encodeWithTable(const BptcImage& image, FormatId id, bool withAlpha = true) {
  std::array<uint8_t, 16> block;
  // A non-zero fill makes bytes the encoder fails to write show up as wrong fields instead of
  // passing for zeros.
  block.fill(0xA5);
  lookupBlockCodec(id)->encode(nullptr, block.data(), image.texels, withAlpha ? image.alpha : nullptr, 0x1u, id);
  return block;
}

TEST(BptcEncoder, FloatEndsQuantiseFromTheirHalfPatterns) {
  struct Case {
    float value;
    bool isSigned;
    uint32_t field;
  };
  const float kInf = std::numeric_limits<float>::infinity();
  // One octave is 1024 half patterns, about 33 fields, as 461, 494 and 528 show for 0.5, 1 and 2.
  // The value 5e-7 is not zero as a half, only about 8 patterns up, but too small to reach field
  // 1. Unsigned ends clamp negatives to 0, and infinity takes the same field as 65504.
  const Case cases[] = {
      {1.0f, false, 494},     {0.5f, false, 461},  {2.0f, false, 528}, {65504.0f, false, 1023},
      {0.0f, false, 0},       {5e-7f, false, 0},   {-1.0f, false, 0},  {kInf, false, 1023},
      {1.0f, true, 247},      {65504.0f, true, 511}, {0.0f, true, 0},  {-1.0f, true, 1024 - 247},
      {-65504.0f, true, 1024 - 511},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quantizeBptcFloatEndpoint(c.value, c.isSigned), c.field) << c.value << (c.isSigned ? " signed" : "");
}

TEST(BptcEncoder, UniformUnormTexelsGiveEqualEndsAndIndexZero) {
  BptcImage image{};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    image.texels[t] = {0.25f, 0.5f, 0.75f, 1.0f};
    image.alpha[t] = 255;
  }
  // The sRGB id must give the same fields as the unorm one: the ends hold the texel values as
  // given, with no transfer curve applied.
  for (FormatId id : {kBptcUnormId, kBptcSrgbId}) {
    const auto block = encodeWithTable(image, id);
    const Mode5Fields f = readMode5(block.data());
    EXPECT_EQ(f.rotation, 0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(f.ends[ch][0], f.ends[ch][1]) << "channel " << ch;
    EXPECT_EQ(f.ends[0][0], 31) << "0.25 x 255 = 63, stored >> 1";
    EXPECT_EQ(f.ends[3][0], 255);
    for (uint32_t t = 0; t < kBptcTexels; ++t) {
      EXPECT_EQ(f.colourIndex[t], 0) << t;
      EXPECT_EQ(f.alphaIndex[t], 0) << t;
    }
  }
}

TEST(BptcEncoder, AlphaEndsComeFromTheAlphaBytesOrAreOpaque) {
  BptcImage image{};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    image.texels[t] = {0.5f, 0.5f, 0.5f, 1.0f};
    image.alpha[t] = t % 3 == 0 ? 255 : 0; // texel 0 opaque
  }
  Mode5Fields f = readMode5(encodeWithTable(image, kBptcUnormId).data());
  // The opaque anchor would take index 3: the alpha set flips.
  EXPECT_EQ(f.ends[3][0], 255);
  EXPECT_EQ(f.ends[3][1], 0);
  // Indices 0 and 3 have weights 0 and 64, so the two alpha values come back exactly and the
  // decoded bytes below can be compared without a tolerance.
  for (uint32_t t = 0; t < kBptcTexels; ++t) EXPECT_EQ(f.alphaIndex[t], t % 3 == 0 ? 0 : 3) << t;
  const BptcRgba8 decoded = referenceDecodeMode5(encodeWithTable(image, kBptcUnormId).data());
  for (uint32_t t = 0; t < kBptcTexels; ++t) EXPECT_EQ(decoded[t][3], image.alpha[t]) << t;

  f = readMode5(encodeWithTable(image, kBptcUnormId, false).data());
  EXPECT_EQ(f.ends[3][0], 255);
  EXPECT_EQ(f.ends[3][1], 255);
}

TEST(BptcEncoder, FloatBlocksKeepTheMinimumAtOneAndFarTexelsTakeTheLastIndex) {
  BptcImage image{};
  image.texels[0] = {1.0f, 1.0f, 1.0f, 1.0f};
  for (uint32_t t = 1; t < kBptcTexels; ++t) image.texels[t] = {1000.0f, 1000.0f, 1000.0f, 1.0f};
  FloatFields f = readFloatMode(encodeWithTable(image, kBptcUnsignedId).data());
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(f.ends[ch][0], 494) << ch;
  EXPECT_EQ(f.index[0], 0);
  for (uint32_t t = 1; t < kBptcTexels; ++t) EXPECT_EQ(f.index[t], 15) << t;

  // Values all above 1.0: the box's minimum stays 1.0.
  for (uint32_t t = 0; t < kBptcTexels; ++t) image.texels[t] = {2.0f + 0.05f * float(t), 2.5f, 3.0f, 1.0f};
  f = readFloatMode(encodeWithTable(image, kBptcUnsignedId).data());
  // The smaller of the two ends is taken because a flip may have put the minimum in second place.
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(std::min(f.ends[ch][0], f.ends[ch][1]), 494) << ch;
}

// The anchor is stored without its top bit: a set whose anchor needs it
// flips, and the block still decodes to the texels it was given.
TEST(BptcEncoder, AnAnchorAtTheFarEndFlipsItsSet) {
  BptcImage image{};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    // Texel 0 is at the bright end of a range from 0 to 1, so unflipped it would need index 3,
    // which its single stored bit cannot hold.
    const float v = t == 0 ? 1.0f : float(t % 4) / 3.0f;
    image.texels[t] = {v, v, v, 1.0f};
    image.alpha[t] = 255;
  }
  const auto unorm = encodeWithTable(image, kBptcUnormId);
  const Mode5Fields f = readMode5(unorm.data());
  EXPECT_GT(f.ends[0][0], f.ends[0][1]) << "colour ends exchanged";
  EXPECT_EQ(f.colourIndex[0], 0);
  const BptcRgba8 decoded = referenceDecodeMode5(unorm.data());
  for (uint32_t t = 0; t < kBptcTexels; ++t)
    EXPECT_NEAR(decoded[t][0], image.texels[t].r * 255.0f, 3.0f) << t;

  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    const float v = t == 0 ? 2.0f : 1.0f + float(t % 4) / 3.0f;
    // At v = 1 all three channels are 1.0 and at v = 2 they are 2, 1.5 and 1.25, so they rise
    // together from the box's fixed minimum.
    image.texels[t] = {v, 0.5f + v * 0.5f, 0.75f + v * 0.25f, 1.0f};
  }
  const auto floats = encodeWithTable(image, kBptcUnsignedId);
  const FloatFields ff = readFloatMode(floats.data());
  EXPECT_LT(ff.index[0], 8);
  const auto values = referenceDecodeFloat(floats.data(), false);
  for (uint32_t t = 0; t < kBptcTexels; ++t)
    EXPECT_NEAR(values[t][0], image.texels[t].r, 0.1f) << t;
}

// Smooth ramps with noise, as a photograph's blocks are, whose channels
// rise together (the block's box runs from its darkest to its brightest
// corner); the float blocks span a few units of light.
TEST(BptcEncoder, NaturalBlocksRoundTripWithinABoundedError) {
  // A fixed seed repeats the same blocks on each run with a given standard library, so a failing
  // trial number can be run again.
  std::mt19937 random(415);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  for (int trial = 0; trial < 300; ++trial) {
    BptcImage image{};
    const float base = float(trial % 11) / 11.0f;
    for (uint32_t t = 0; t < kBptcTexels; ++t) {
      const float x = float(t % 4) / 3.0f, y = float(t / 4) / 3.0f;
      auto unit = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
      const float ramp = unit(base * 0.5f + 0.4f * x + 0.1f * y + noise(random));
      // Green and blue are computed from the clamped red, which keeps the texels close to one line
      // in colour space; alpha follows the row alone and relies on its own index set.
      image.texels[t] = {ramp, unit(ramp * 0.8f + 0.1f), unit(0.3f + 0.5f * ramp), 1.0f};
      image.alpha[t] = uint8_t(std::lround(unit(0.2f + 0.6f * y) * 255));
    }
    const BptcRgba8 decoded = referenceDecodeMode5(encodeWithTable(image, kBptcUnormId).data());
    for (uint32_t t = 0; t < kBptcTexels; ++t) {
      const float want[4] = {image.texels[t].r, image.texels[t].g, image.texels[t].b, image.alpha[t] / 255.0f};
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_NEAR(decoded[t][ch] / 255.0f, want[ch], 0.1f) << "trial " << trial << ", texel " << t << ", " << ch;
    }

    // Float ends interpolate their half patterns, which is close to linear
    // only within an octave or two, and a texel 4.0 or more (summed over
    // its channels) from the first entry takes the last: the light stays
    // between 1 and 2.5.
    BptcImage light = image;
    for (uint32_t t = 0; t < kBptcTexels; ++t) {
      // The three channels can move by at most 1.5 + 1 + 0.5 = 3 in sum, which stays under the 4.0
      // limit.
      light.texels[t].r = 1.0f + 1.5f * light.texels[t].r;
      light.texels[t].g = 1.0f + light.texels[t].g;
      light.texels[t].b = 1.0f + 0.5f * light.texels[t].b;
    }
    for (FormatId id : {kBptcUnsignedId, kBptcSignedId}) {
      const auto values = referenceDecodeFloat(encodeWithTable(light, id).data(), id == kBptcSignedId);
      for (uint32_t t = 0; t < kBptcTexels; ++t) {
        const float want[3] = {light.texels[t].r, light.texels[t].g, light.texels[t].b};
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(values[t][ch], want[ch], 0.2f)
              << "trial " << trial << ", format " << id << ", texel " << t << ", " << ch;
      }
    }
  }
}

TEST(BptcEncoder, TheTablesDecoderReadsEachTexelBackWhereItWasEncoded) {
  // Grey levels that follow the row and alpha that follows the column, four
  // even steps each: a block whose rows and columns were exchanged on the
  // way misses by a step (a third of the range) or more.
  BptcImage image{};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    const float level = 0.2f + 0.2f * float(t / 4);
    image.texels[t] = {level, level, level, 1.0f};
    // Alpha steps are 50 apart (40, 90, 140, 190), so the tolerance of 3 cannot hide a texel read
    // from the wrong column.
    image.alpha[t] = uint8_t(40 + 50 * (t % 4));
  }
  for (FormatId id : {kBptcUnormId, kBptcSrgbId}) {
    const auto block = encodeWithTable(image, id);
    uint8_t rgba[64];
    lookupBlockCodec(id)->decode(rgba, block.data(), id);
    for (uint32_t t = 0; t < kBptcTexels; ++t) {
      for (uint32_t ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(rgba[4 * t + ch] / 255.0f, image.texels[t].r, 0.02f) << "format " << id << ", texel " << t;
      EXPECT_NEAR(int(rgba[4 * t + 3]), int(image.alpha[t]), 3) << "format " << id << ", texel " << t;
    }
  }
  // The float palette is even in half patterns, not in values: over these
  // two octaves its entries lie up to 0.03 from the levels.
  for (FormatId id : {kBptcSignedId, kBptcUnsignedId}) {
    const auto block = encodeWithTable(image, id);
    float rgba[64];
    // Only colour is compared here, since the float formats carry no alpha.
    lookupBlockCodec(id)->decodeFloat(rgba, block.data(), id);
    for (uint32_t t = 0; t < kBptcTexels; ++t)
      for (uint32_t ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(rgba[4 * t + ch], image.texels[t].r, 0.05f) << "format " << id << ", texel " << t;
  }
}

TEST(BptcEncoder, EveryInputGivesAWholeBlockAndOtherIdsLeaveItZero) {
  const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  BptcImage image{};
  const float odd[] = {kNan, kInf, -kInf, -3.0f, 70000.0f, 1e-30f};
  for (uint32_t t = 0; t < kBptcTexels; ++t) {
    const float v = odd[t % 6];
    // Taking green one place further along the list puts two different odd values in each texel,
    // such as NaN beside infinity.
    image.texels[t] = {v, odd[(t + 1) % 6], 0.5f, v};
    image.alpha[t] = uint8_t(t * 17);
  }
  for (FormatId id : {kBptcUnormId, kBptcSignedId, kBptcUnsignedId}) {
    const auto block = encodeWithTable(image, id);
    // The decoded texels are dropped on purpose: what counts are the checks inside the readers, on
    // the mode bits and on the 128 bits consumed.
    if (id == kBptcUnormId)
      referenceDecodeMode5(block.data());
    else
      referenceDecodeFloat(block.data(), id == kBptcSignedId);
  }
  std::array<uint8_t, 16> block;
  block.fill(0xA5);
  // Calls the encoder directly with an id that is none of the four above. The block was filled
  // with 0xA5 first, so the zeros expected must have been written by the call.
  encodeBptcBlock(nullptr, block.data(), image.texels, image.alpha, 0xFFFF, 405);
  for (uint8_t b : block) EXPECT_EQ(b, 0);
}

} // namespace
} // namespace qa::pixel
