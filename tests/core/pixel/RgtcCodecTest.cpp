// The RGTC codecs against a reference decoder written from the format's
// published definition: ends read as n / 255 (or, signed, n / 127 with -128
// as -1.0), the steps between them as exact sevenths or fifths, and the
// five-step mode's extra levels as the range's minimum and maximum. Stored
// values must come back exactly, interpolated ones within one 8-bit step.
// The encoders are checked by round trip through that reference.
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/RgtcCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using qa::pixel::BlockTexel;

// The tests loop over these four ids. The two helpers below split them by value: the even ids are
// signed, and 413 and up hold two channels of 8 bytes each.
constexpr uint32_t kRgtcFormatIds[] = {411, 412, 413, 414};

bool rgtcIsSigned(uint32_t id) { return id == 412 || id == 414; }
uint32_t rgtcChannels(uint32_t id) { return id >= 413 ? 2 : 1; }

// Signed bytes -127 and -128 both read as -1.0, because -128 / 127 is about -1.008 and is raised
// to -1. A comparison of unit values therefore can't tell the two bytes apart.
float rgtcUnitOfByte(uint8_t b, bool isSigned) {
  if (!isSigned) return b / 255.0f;
  return std::fmax(float(int8_t(b)) / 127.0f, -1.0f);
}

// One expected texel value. The exact flag marks values that the block stores or the mode fixes,
// which must match without tolerance; the others are interpolated.
struct RgtcReferenceValue {
  float value;
  bool exact;
};

// One channel part's 16 values.
std::array<RgtcReferenceValue, 16> rgtcReferenceChannel(const uint8_t* part, bool isSigned) {
  std::array<RgtcReferenceValue, 16> out{};
  // The ends are kept as integers beside their unit values because the mode depends on the byte
  // order. Signed ends -127 and -128 are equal as floats, yet -127 > -128 selects the eight-level
  // mode.
  int e0 = isSigned ? int8_t(part[0]) : part[0];
  int e1 = isSigned ? int8_t(part[1]) : part[1];
  float v0 = rgtcUnitOfByte(part[0], isSigned), v1 = rgtcUnitOfByte(part[1], isSigned);
  uint64_t bits = 0;
  // Reading from byte 7 down puts byte 0 in the lowest bits. The two ends then fill bits 0-15 and
  // the sixteen 3-bit codes follow, with slot 15 in bits 61-63.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | part[i];
  for (uint32_t s = 0; s < 16; ++s) {
    uint32_t code = bits >> (16 + 3 * s) & 7;
    RgtcReferenceValue& r = out[s];
    // Codes 0 and 1 name an end directly in both modes. Codes 6 and 7 are fixed levels only when
    // the first end is not greater than the second; otherwise they are interpolated like codes
    // 2-5.
    r.exact = code < 2 || (e0 <= e1 && code >= 6);
    // With ends 200 and 10, code 2 gives (6 * 200 + 1 * 10) / 7, about 172.9, and code 7 gives (1
    // * 200 + 6 * 10) / 7, about 37.1. With ends 10 and 200, code 5 gives (1 * 10 + 4 * 200) / 5 =
    // 162.
    if (code < 2)
      r.value = code == 0 ? v0 : v1;
    else if (e0 > e1)
      r.value = ((8 - code) * v0 + (code - 1) * v1) / 7;
    else if (code < 6)
      r.value = ((6 - code) * v0 + (code - 1) * v1) / 5;
    else
      r.value = code == 6 ? (isSigned ? -1.0f : 0.0f) : 1.0f;
  }
  return out;
}

// Runs the codec's own decoder, not the reference. The result is 16 texels of four bytes, so
// channel ch of slot s is at 4 * s + ch.
std::vector<uint8_t> rgtcDecode(const std::vector<uint8_t>& block, uint32_t id) {
  std::vector<uint8_t> rgba(64);
  qa::pixel::decodeRgtcBlock(rgba.data(), block.data(), qa::FormatId(id));
  return rgba;
}

void expectRgtcDecodesAsReference(const std::vector<uint8_t>& block, uint32_t id) {
  bool isSigned = rgtcIsSigned(id);
  // One byte step in unit values. The tolerance below is widened by 1.0001 so that float rounding
  // doesn't fail a difference of exactly one step.
  float step = isSigned ? 1.0f / 127.0f : 1.0f / 255.0f;
  std::vector<uint8_t> got = rgtcDecode(block, id);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    // The expected values start at zero and stay so for a channel the format lacks. The second
    // channel of 411 and 412 is thus compared for equality with 0.
    std::array<RgtcReferenceValue, 16> want{};
    if (ch < rgtcChannels(id)) want = rgtcReferenceChannel(block.data() + 8 * ch, isSigned);
    for (uint32_t s = 0; s < 16; ++s) {
      float actual = rgtcUnitOfByte(got[4 * s + ch], isSigned);
      if (want[s].exact || ch >= rgtcChannels(id))
        EXPECT_EQ(actual, want[s].value) << "slot " << s << " channel " << ch;
      else
        EXPECT_LE(std::fabs(actual - want[s].value), step * 1.0001f) << "slot " << s << " channel " << ch;
    }
  }
  // Blue and alpha aren't in the block: the decoder must fill in 0 and 1.0, the latter being 127
  // in signed formats and 255 in unsigned ones.
  for (uint32_t s = 0; s < 16; ++s) {
    EXPECT_EQ(got[4 * s + 2], 0);
    EXPECT_EQ(got[4 * s + 3], isSigned ? 127 : 255);
  }
}

struct RgtcHandMadeBlock {
  const char* what;
  uint32_t formatId;
  std::vector<uint8_t> bytes;
};

// Codes 0-7 in slots 0-7 and 7-0 in slots 8-15.
#define RGTC_ALL_CODES 0x88, 0xC6, 0xFA, 0xF7, 0x8C, 0x05

// The worked-value test picks rows 0, 1 and 4 by position, so new rows belong at the end.
const RgtcHandMadeBlock kRgtcHandMadeBlocks[] = {
    {"unsigned, eight levels", 411, {200, 10, RGTC_ALL_CODES}},
    {"unsigned, six levels with 0 and 255", 411, {10, 200, RGTC_ALL_CODES}},
    {"unsigned, equal ends", 411, {77, 77, RGTC_ALL_CODES}},
    {"signed, eight levels across zero", 412, {0x64, 0x9C, RGTC_ALL_CODES}}, // 100, -100
    {"signed, six levels with -128 and 127", 412, {0xF6, 0x14, RGTC_ALL_CODES}}, // -10, 20
    {"signed, ends at -128 and 127", 412, {0x80, 0x7F, RGTC_ALL_CODES}},
    {"two channels, one in each mode", 413, {250, 5, RGTC_ALL_CODES, 5, 250, RGTC_ALL_CODES}},
    {"two signed channels, one in each mode", 414, {0x7F, 0x81, RGTC_ALL_CODES, 0x81, 0x7F, RGTC_ALL_CODES}},
};

TEST(RgtcDecoder, HandMadeBlocksOfEveryModeDecodeAsTheReference) {
  for (const RgtcHandMadeBlock& c : kRgtcHandMadeBlocks) {
    SCOPED_TRACE(c.what);
    expectRgtcDecodesAsReference(c.bytes, c.formatId);
  }
}

// Values worked out by hand from the format's definition.
TEST(RgtcDecoder, HandMadeBlocksGiveTheirWorkedValues) {
  auto eight = rgtcDecode(kRgtcHandMadeBlocks[0].bytes, 411);
  // Slot n holds code n in the first eight slots, so the red byte at 4 * 2 shows code 2. Here 172
  // and 173 are both accepted.
  EXPECT_NEAR(eight[4 * 2], (6 * 200 + 10) / 7.0, 1);
  EXPECT_NEAR(eight[4 * 7], (200 + 6 * 10) / 7.0, 1);
  auto six = rgtcDecode(kRgtcHandMadeBlocks[1].bytes, 411);
  EXPECT_EQ(six[4 * 6], 0);
  EXPECT_EQ(six[4 * 7], 255);
  EXPECT_NEAR(six[4 * 5], (10 + 4 * 200) / 5.0, 1);
  // The signed five-step mode's minimum is -128, which reads as -1.0.
  auto signedSix = rgtcDecode(kRgtcHandMadeBlocks[4].bytes, 412);
  // The raw byte is checked as well as its unit value, since 0x81 would also read as -1.0.
  EXPECT_EQ(signedSix[4 * 6], 0x80);
  EXPECT_EQ(rgtcUnitOfByte(signedSix[4 * 6], true), -1.0f);
  EXPECT_EQ(signedSix[4 * 7], 0x7F);
  EXPECT_EQ(signedSix[4 * 0 + 3], 127);
}

TEST(RgtcDecoder, RandomBlocksDecodeAsTheReference) {
  std::mt19937 random(4101);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t id : kRgtcFormatIds) {
    SCOPED_TRACE(id);
    for (int n = 0; n < 2000; ++n) {
      std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id));
      for (uint8_t& b : block)
        b = uint8_t(byte(random));
      expectRgtcDecodesAsReference(block, id);
      // The expectations inside the helper don't stop the test, so it ends at the first bad block
      // instead of reporting thousands.
      if (HasFailure()) return;
    }
  }
}

// --- Encoders ---------------------------------------------------------------

std::vector<uint8_t> rgtcEncode(uint32_t id, const BlockTexel* texels, uint32_t mask) {
  // The nonzero fill makes a byte that the encoder leaves unwritten show up in the result instead
  // of passing for a zero index.
  std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id), 0xA5);
  qa::pixel::encodeRgtcBlock(nullptr, block.data(), texels, nullptr, mask, qa::FormatId(id));
  return block;
}

// Bytes 2-7 of a channel part as a 48-bit number. The ends are left out, so the code of slot s is
// at bit 3 * s, without the offset of 16 used in the reference decoder.
uint64_t rgtcIndexBits(const std::vector<uint8_t>& block, uint32_t channel) {
  uint64_t bits = 0;
  for (int i = 7; i >= 2; --i)
    bits = bits << 8 | block[8 * channel + i];
  return bits;
}

// The expected ends are numeric values, so a signed end is written as -127 and not as its byte
// 0x81.
struct RgtcEndCase {
  const char* what;
  uint32_t formatId;
  std::vector<float> values; // the valid texels' red values, slot 0 on
  int end0;
  int end1;
};

// Ends are the limited value times 255 or 127, rounded to nearest: 0.75 * 255 = 191.25 gives 191,
// while 0.5 and 0.5015 give 127.5 and 127.88, both 128. Signed -1.0 is stored as -127, not -128.
const RgtcEndCase kRgtcEndCases[] = {
    {"equal values", 411, {0.4f, 0.4f, 0.4f, 0.4f}, 102, 102},
    {"one texel", 411, {0.75f}, 191, 191},
    {"all above 1: the minimum starts at 1.0", 411, {1.5f, 2.0f, 1.25f}, 255, 255},
    {"all below 0: the maximum starts at 0.0", 411, {-0.5f, -0.25f}, 0, 0},
    {"signed -1.0", 412, {-1.0f, -1.0f}, -127, -127},
    {"signed below -1", 412, {-3.0f, -1.5f}, -127, -127},
    {"signed above 1", 412, {2.0f, 1.0f}, 127, 127},
    {"0.5, 0.5002 and 0.5015 store the same end twice", 411, {0.5f, 0.5002f, 0.5015f, 0.5f}, 128, 128},
    {"signed, equal after rounding", 412, {0.5f, 0.502f}, 64, 64},
};

// Ends that store the same byte put the decoder in its five-step mode, in
// which only index 0 (or 1) gives the value back; every texel takes it.
TEST(RgtcEncoder, EndsAndIndicesOfBlocksThatStoreEqualEnds) {
  for (const RgtcEndCase& c : kRgtcEndCases) {
    SCOPED_TRACE(c.what);
    std::array<BlockTexel, 16> texels{};
    uint32_t mask = 0;
    for (size_t s = 0; s < c.values.size(); ++s) {
      texels[s] = {c.values[s], 0.0f, 0.0f, 1.0f};
      mask |= 1u << s;
    }
    auto block = rgtcEncode(c.formatId, texels.data(), mask);
    EXPECT_EQ(c.formatId == 412 ? int(int8_t(block[0])) : int(block[0]), c.end0);
    EXPECT_EQ(c.formatId == 412 ? int(int8_t(block[1])) : int(block[1]), c.end1);
    // This covers all 16 slots, including those outside the mask.
    EXPECT_EQ(rgtcIndexBits(block, 0), 0u);
    // Each value comes back as its range-limited self, within one step.
    auto decoded = rgtcReferenceChannel(block.data(), c.formatId == 412);
    float step = c.formatId == 412 ? 1.0f / 127 : 1.0f / 255;
    float least = c.formatId == 412 ? -1.0f : 0.0f;
    for (size_t s = 0; s < c.values.size(); ++s)
      EXPECT_LE(std::fabs(decoded[s].value - std::fmin(std::fmax(c.values[s], least), 1.0f)), step) << s;
  }
}

TEST(RgtcEncoder, ConstantBlocksComeBackExactly) {
  std::mt19937 random(4102);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint32_t id : kRgtcFormatIds) {
    SCOPED_TRACE(id);
    bool isSigned = rgtcIsSigned(id);
    for (int n = 0; n < 300; ++n) {
      float red = isSigned ? 2 * unit(random) - 1 : unit(random);
      float green = isSigned ? 2 * unit(random) - 1 : unit(random);
      std::array<BlockTexel, 16> texels;
      texels.fill(BlockTexel{red, green, 0.0f, 1.0f});
      auto block = rgtcEncode(id, texels.data(), 0xFFFF);
      auto decoded = rgtcDecode(block, id);
      float scale = isSigned ? 127.0f : 255.0f;
      for (uint32_t s = 0; s < 16; ++s) {
        int r = isSigned ? int8_t(decoded[4 * s]) : decoded[4 * s];
        int g = isSigned ? int8_t(decoded[4 * s + 1]) : decoded[4 * s + 1];
        // A constant block stores the same byte at both ends, so no interpolation is involved and
        // the result must equal the rounded input, with no tolerance.
        ASSERT_EQ(r, std::lround(red * scale));
        // The encoder is given a green value even for one-channel formats, where it must not reach
        // the decoded texel.
        ASSERT_EQ(g, rgtcChannels(id) == 2 ? std::lround(green * scale) : 0);
      }
    }
  }
}

// Random values inside a random sub-range: each comes back within half the
// eight levels' spacing plus half a step for the quantised ends.
TEST(RgtcEncoder, ValuesComeBackWithinHalfTheLevelSpacing) {
  std::mt19937 random(4103);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint32_t id : kRgtcFormatIds) {
    SCOPED_TRACE(id);
    bool isSigned = rgtcIsSigned(id);
    float step = isSigned ? 1.0f / 127 : 1.0f / 255;
    for (int n = 0; n < 500; ++n) {
      auto draw = [&] { return isSigned ? 2 * unit(random) - 1 : unit(random); };
      float a = draw(), b = draw();
      std::array<BlockTexel, 16> texels;
      // The starting bounds lie outside any drawn value, so the first texel replaces both.
      float low[2] = {2, 2}, high[2] = {-2, -2};
      for (auto& t : texels) {
        // Red runs from a towards b and green from b towards a, so both stay in the same sub-range
        // but differ from each other.
        float v[2] = {a + unit(random) * (b - a), b + unit(random) * (a - b)};
        for (int ch = 0; ch < 2; ++ch) {
          low[ch] = std::fmin(low[ch], v[ch]);
          high[ch] = std::fmax(high[ch], v[ch]);
        }
        t = {v[0], v[1], 0.0f, 1.0f};
      }
      auto block = rgtcEncode(id, texels.data(), 0xFFFF);
      for (uint32_t ch = 0; ch < rgtcChannels(id); ++ch) {
        // Decoding with the reference keeps an encoder error from being cancelled by a matching
        // error in the codec's decoder.
        auto decoded = rgtcReferenceChannel(block.data() + 8 * ch, isSigned);
        for (uint32_t s = 0; s < 16; ++s) {
          float input = ch ? texels[s].g : texels[s].r;
          // Eight levels span seven gaps, so half a gap is the range / 14. For unsigned values
          // from 0.2 to 0.9 that is 0.05, plus about 0.002 for the ends; 1e-5 allows for float
          // rounding.
          float bound = (high[ch] - low[ch]) / 14 + step / 2 + 1e-5f;
          ASSERT_LE(std::fabs(decoded[s].value - input), bound) << "block " << n << " slot " << s;
        }
      }
    }
  }
}

TEST(RgtcEncoder, SlotsOutsideTheImageKeepIndexZero) {
  std::array<BlockTexel, 16> texels;
  for (uint32_t s = 0; s < 16; ++s)
    texels[s] = {float(s) / 15, 1.0f - float(s) / 15, 0.0f, 1.0f};
  // Bits 0, 1, 4 and 5 are set, which are the first two texels of the first two rows.
  constexpr uint32_t mask = 0x0033; // two by two
  for (uint32_t id : kRgtcFormatIds) {
    auto block = rgtcEncode(id, texels.data(), mask);
    for (uint32_t ch = 0; ch < rgtcChannels(id); ++ch) {
      uint64_t bits = rgtcIndexBits(block, ch);
      // The four valid texels differ, so they can't all share index 0. Without this check, an
      // encoder that wrote no indices would pass the loop below.
      EXPECT_NE(bits, 0u) << id;
      for (uint32_t s = 0; s < 16; ++s)
        if (!(mask >> s & 1)) {
          EXPECT_EQ(bits >> (3 * s) & 7, 0u) << id << " slot " << s;
        }
    }
  }
}

// The block depends only on the texels inside the image, not on the
// slots outside it nor on what the destination held.
TEST(RgtcEncoder, BlocksDependOnlyOnTheTexelsInsideTheImage) {
  std::mt19937 random(4104);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (uint32_t id : kRgtcFormatIds) {
    for (int n = 0; n < 300; ++n) {
      uint32_t mask = uint32_t(random()) & 0xFFFF;
      BlockTexel texels[2][16];
      for (uint32_t s = 0; s < 16; ++s) {
        texels[0][s] = {unit(random), unit(random), unit(random), 1.0f};
        // Slots inside the mask are identical in both sets; those outside get unrelated colours
        // and a different alpha.
        texels[1][s] = mask >> s & 1 ? texels[0][s] : BlockTexel{unit(random), unit(random), 0.0f, 0.0f};
      }
      std::vector<uint8_t> blocks[2];
      for (int i = 0; i < 2; ++i) {
        // The two destinations start with opposite bits, so any bit the encoder left alone would
        // make the blocks differ.
        blocks[i].assign(qa::pixel::blockCodecBlockBytes(id), i ? 0x00 : 0xFF);
        qa::pixel::encodeRgtcBlock(nullptr, blocks[i].data(), texels[i], nullptr, mask, qa::FormatId(id));
      }
      ASSERT_EQ(blocks[0], blocks[1]) << id << " mask " << mask;
    }
  }
}

// No values are compared here. The buffers are heap vectors of exactly the needed size, so a stray
// access leaves its allocation, where a memory checker can report it.
TEST(RgtcCodecFuzz, AnyInputStaysInsideItsBlock) {
  std::mt19937 random(4105);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -200.0f, 300.0f, 1e30f, -0.0f};
  std::uniform_real_distribution<float> wide(-2.0f, 3.0f);
  std::uniform_int_distribution<uint32_t> pick(0, 9);
  for (uint32_t id : kRgtcFormatIds) {
    for (int n = 0; n < 500; ++n) {
      // Special values occur only in every third block, where each component has a 7 in 10 chance
      // of being one. The remaining blocks hold ordinary numbers, many of them out of range.
      auto value = [&] { uint32_t p = pick(random); return p < 7 && n % 3 == 0 ? specials[p] : wide(random); };
      std::vector<BlockTexel> texels(16);
      for (auto& t : texels)
        t = {value(), value(), value(), value()};
      std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id));
      // The mask is a full 32-bit draw, so bits above the 16 slots are set too.
      qa::pixel::encodeRgtcBlock(nullptr, block.data(), texels.data(), nullptr, uint32_t(random()), qa::FormatId(id));
      std::vector<uint8_t> rgba(64);
      qa::pixel::decodeRgtcBlock(rgba.data(), block.data(), qa::FormatId(id));
    }
  }
}

} // namespace
