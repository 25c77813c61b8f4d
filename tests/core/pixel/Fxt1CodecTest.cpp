// The FXT1 codecs against a reference decoder written here from the
// format's published definition (a 128-bit block read as two 64-bit words,
// interpolated values rounded to nearest in floating point), and the
// encoders' mode choices by the compression hint.
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/Fxt1Codec.h"
#include "core/pixel/codecs/detail/Fxt1Encoders.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace qa::pixel {
namespace {

constexpr FormatId kFxt1Rgb = 409;
constexpr FormatId kFxt1Rgba = 410;
constexpr uint32_t kFxt1Slots = 32;
constexpr uint32_t kWholeFxt1Block = 0xFFFFFFFFu;

using Fxt1Texels = std::array<std::array<int, 4>, kFxt1Slots>;

// The block as a little-endian 128-bit value.
struct Fxt1Bits {
  uint64_t lo = 0, hi = 0;

  explicit Fxt1Bits(const uint8_t* block) {
    std::memcpy(&lo, block, 8);
    std::memcpy(&hi, block + 8, 8);
  }
  uint32_t field(uint32_t first, uint32_t count) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t n = first + i;
      const uint64_t word = n < 64 ? lo : hi;
      v |= uint32_t(word >> (n % 64) & 1u) << i;
    }
    return v;
  }
};

int widen5(uint32_t x) { return int(x << 3 | x >> 2); }
int widen6(uint32_t x) { return int(x << 2 | x >> 4); }

std::array<int, 4> rgb555(uint32_t f, int alpha = 255) {
  return {widen5(f >> 10 & 31), widen5(f >> 5 & 31), widen5(f & 31), alpha};
}

std::array<int, 4> rgb565(uint32_t f, uint32_t greenLow) {
  return {widen5(f >> 10 & 31), widen6((f >> 5 & 31) << 1 | greenLow), widen5(f & 31), 255};
}

std::array<int, 4> mix(const std::array<int, 4>& a, const std::array<int, 4>& b, double t, int channels) {
  std::array<int, 4> out = a;
  for (int ch = 0; ch < channels; ++ch) out[ch] = int(std::lround(a[ch] * (1.0 - t) + b[ch] * t));
  return out;
}

constexpr std::array<int, 4> kClear = {0, 0, 0, 0};

// Texel (slot) of a decoded block, from the format's mode definitions.
Fxt1Texels referenceDecodeFxt1(const uint8_t* block) {
  const Fxt1Bits bits(block);
  Fxt1Texels out{};
  const bool mixed = bits.field(127, 1) != 0;
  const uint32_t mode = bits.field(125, 3);
  auto index2 = [&](uint32_t slot) { return bits.field(2 * slot, 2); };
  if (!mixed && (mode >> 1) == 0) { // CC_HI
    const auto c0 = rgb555(bits.field(96, 15)), c1 = rgb555(bits.field(111, 15));
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      const uint32_t t = bits.field(3 * s, 3);
      out[s] = t == 7 ? kClear : mix(c0, c1, t / 6.0, 3);
    }
  } else if (!mixed && mode == 2) { // CC_CHROMA
    for (uint32_t s = 0; s < kFxt1Slots; ++s) out[s] = rgb555(bits.field(64 + 15 * index2(s), 15));
  } else if (!mixed) { // CC_ALPHA
    const uint32_t alphas = bits.field(109, 15);
    std::array<int, 4> c[3];
    for (uint32_t i = 0; i < 3; ++i) c[i] = rgb555(bits.field(64 + 15 * i, 15), widen5(alphas >> (5 * i) & 31));
    const bool lerp = bits.field(124, 1) != 0;
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      const uint32_t t = index2(s);
      if (!lerp)
        out[s] = t == 3 ? kClear : c[t];
      else
        out[s] = mix(s < 16 ? c[0] : c[2], c[1], t / 3.0, 4);
    }
  } else { // CC_MIXED
    const bool alpha = bits.field(124, 1) != 0;
    const uint32_t g1 = bits.field(125, 1), g3 = bits.field(126, 1);
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      const bool right = s >= 16;
      const uint32_t f0 = bits.field(right ? 94 : 64, 15), f1 = bits.field(right ? 109 : 79, 15);
      const uint32_t gHigh = right ? g3 : g1;
      const uint32_t t = index2(s);
      if (alpha) {
        const auto a = rgb555(f0), b = rgb565(f1, gHigh);
        out[s] = t == 0 ? a : t == 1 ? mix(a, b, 0.5, 3) : t == 2 ? b : kClear;
      } else {
        const uint32_t firstIndexHigh = bits.field(right ? 33 : 1, 1);
        const auto a = rgb565(f0, gHigh ^ firstIndexHigh), b = rgb565(f1, gHigh);
        out[s] = mix(a, b, t / 3.0, 3);
      }
    }
  }
  return out;
}

Fxt1Texels decodeWithDriver(const uint8_t* block) {
  uint8_t rgba[4 * kFxt1Slots];
  std::memset(rgba, 0xCD, sizeof rgba);
  decodeFxt1Block(rgba, block, kFxt1Rgb);
  Fxt1Texels out{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s)
    for (int ch = 0; ch < 4; ++ch) out[s][ch] = rgba[4 * s + ch];
  return out;
}

void expectWithinOneStep(const Fxt1Texels& got, const Fxt1Texels& want, const char* what) {
  for (uint32_t s = 0; s < kFxt1Slots; ++s)
    for (int ch = 0; ch < 4; ++ch)
      ASSERT_LE(std::abs(got[s][ch] - want[s][ch]), 1) << what << ", slot " << s << ", channel " << ch;
}

// Writes fields into a block the way the format lays them out.
struct Fxt1Builder {
  uint8_t bytes[16] = {};
  Fxt1Builder& put(uint32_t first, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i)
      if (value >> i & 1u) bytes[(first + i) / 8] |= uint8_t(1u << ((first + i) % 8));
    return *this;
  }
};

TEST(Fxt1Decoder, HandMadeBlocksOfEveryModeMatchTheReference) {
  struct Case {
    const char* what;
    Fxt1Builder block;
  };
  auto indices2 = [](Fxt1Builder b) {
    for (uint32_t s = 0; s < kFxt1Slots; ++s) b.put(2 * s, 2, s % 4);
    return b;
  };
  Fxt1Builder hi;
  for (uint32_t s = 0; s < kFxt1Slots; ++s) hi.put(3 * s, 3, s % 8);
  hi.put(96, 15, 0x001F).put(111, 15, 0x7C00);
  const Case cases[] = {
      {"CC_HI, blue to red, every index", hi},
      {"CC_CHROMA, four colours", indices2(Fxt1Builder{}.put(64, 15, 0x7FFF).put(79, 15, 0x03E0).put(94, 15, 0x1234).put(109, 15, 0x4567).put(125, 3, 2))},
      {"CC_MIXED opaque, green low bits set", indices2(Fxt1Builder{}.put(64, 15, 0x0210).put(79, 15, 0x7FE0).put(94, 15, 0x2D6B).put(109, 15, 0x0421).put(125, 2, 3).put(127, 1, 1))},
      {"CC_MIXED opaque, green low bits clear", indices2(Fxt1Builder{}.put(64, 15, 0x5555).put(79, 15, 0x2AAA).put(94, 15, 0x7C1F).put(109, 15, 0x03FF).put(127, 1, 1))},
      {"CC_MIXED with transparency", indices2(Fxt1Builder{}.put(64, 15, 0x1111).put(79, 15, 0x6666).put(94, 15, 0x7FFF).put(109, 15, 0).put(124, 1, 1).put(126, 1, 1).put(127, 1, 1))},
      {"CC_ALPHA interpolated", indices2(Fxt1Builder{}.put(64, 15, 0x7C00).put(79, 15, 0x03E0).put(94, 15, 0x001F).put(109, 15, 31 | 16 << 5 | 3 << 10).put(124, 4, 7))},
      {"CC_ALPHA not interpolated", indices2(Fxt1Builder{}.put(64, 15, 0x7C00).put(79, 15, 0x03E0).put(94, 15, 0x001F).put(109, 15, 31 | 16 << 5 | 3 << 10).put(125, 2, 3))},
  };
  for (const Case& c : cases) expectWithinOneStep(decodeWithDriver(c.block.bytes), referenceDecodeFxt1(c.block.bytes), c.what);

  // What the format fixes exactly: the transparent indices and the ends.
  const Fxt1Texels hiTexels = decodeWithDriver(cases[0].block.bytes);
  EXPECT_EQ(hiTexels[7], kClear);
  EXPECT_EQ(hiTexels[0], (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(hiTexels[6], (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(decodeWithDriver(cases[4].block.bytes)[3], kClear);
  const Fxt1Texels alpha = decodeWithDriver(cases[6].block.bytes);
  EXPECT_EQ(alpha[3], kClear);
  EXPECT_EQ(alpha[0], (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(alpha[2], (std::array<int, 4>{0, 0, 255, 24}));
}

TEST(Fxt1Decoder, RandomBlocksMatchTheReference) {
  std::mt19937 random(409);
  uint32_t modes[4] = {};
  for (int i = 0; i < 4000; ++i) {
    uint8_t block[16];
    for (uint8_t& b : block) b = uint8_t(random());
    const uint32_t top = block[15] >> 5;
    ++modes[top >= 4 ? 3 : top >> 1 == 0 ? 0 : top - 1]; // HI, CHROMA, ALPHA, MIXED
    expectWithinOneStep(decodeWithDriver(block), referenceDecodeFxt1(block), "random block");
    if (HasFatalFailure()) return;
  }
  for (uint32_t m : modes) EXPECT_GT(m, 100u);
}

struct Fxt1Image {
  BlockTexel texels[kFxt1Slots];
  uint8_t alpha[kFxt1Slots];
};

Fxt1Image uniformImage(float r, float g, float b, uint8_t a = 255) {
  Fxt1Image image{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    image.texels[s] = {r, g, b, a / 255.0f};
    image.alpha[s] = a;
  }
  return image;
}

uint32_t modeBits(const uint8_t* block) { return block[15] >> 4; }
constexpr uint32_t kChromaBits = 0x4, kAlphaLerpBits = 0x7, kAlphaClusterBits = 0x6;
bool isMixed(const uint8_t* block) { return (block[15] & 0x80) != 0; }
bool isHi(const uint8_t* block) { return (block[15] & 0xC0) == 0; }

std::array<int, 4> eightBit(const BlockTexel& t, uint8_t alpha) {
  return {int(std::lround(t.r * 255)), int(std::lround(t.g * 255)), int(std::lround(t.b * 255)), alpha};
}

// Colours on the grids both stored forms hold exactly decode unchanged.
TEST(Fxt1Encoder, AUniformBlockIsChromaUnderTheNicestHintAndMixedOtherwise) {
  const float kFive = 165.0f / 255.0f; // 5-bit 20: red has five bits in every form
  const BlockTexel colours[] = {{1, 0, 0, 1}, {0, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}, {kFive, 0, 1, 1}};
  for (const BlockTexel& colour : colours) {
    SCOPED_TRACE(testing::Message() << colour.r << ", " << colour.g << ", " << colour.b);
    const Fxt1Image image = uniformImage(colour.r, colour.g, colour.b);
    for (bool nicest : {true, false}) {
      uint8_t block[16];
      encodeFxt1Rgb(block, image.texels, kWholeFxt1Block, nicest);
      if (nicest)
        EXPECT_EQ(modeBits(block) >> 1, kChromaBits >> 1) << "CC_CHROMA";
      else
        EXPECT_TRUE(isMixed(block));
      const Fxt1Texels decoded = referenceDecodeFxt1(block);
      for (uint32_t s = 0; s < kFxt1Slots; ++s) ASSERT_EQ(decoded[s], eightBit(colour, 255)) << "slot " << s;
    }
  }
}

TEST(Fxt1Encoder, FourColoursOffALineAreStoredExactlyAsChroma) {
  const std::array<int, 3> grid[4] = {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {10, 20, 30}};
  Fxt1Image image{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    const auto& c = grid[(s * 7 + s / 5) % 4];
    image.texels[s] = {widen5(uint32_t(c[0])) / 255.0f, widen5(uint32_t(c[1])) / 255.0f, widen5(uint32_t(c[2])) / 255.0f, 1};
  }
  uint8_t block[16];
  encodeFxt1Rgb(block, image.texels, kWholeFxt1Block, true);
  EXPECT_EQ(modeBits(block) >> 1, kChromaBits >> 1);
  const Fxt1Texels decoded = referenceDecodeFxt1(block);
  for (uint32_t s = 0; s < kFxt1Slots; ++s) EXPECT_EQ(decoded[s], eightBit(image.texels[s], 255)) << "slot " << s;
}

TEST(Fxt1Encoder, RgbaBlocksAreInterpolatedAlphaUnlessTheNicestClusteringIsBetter) {
  // Without the hint: always the interpolated form.
  Fxt1Image ramp{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    const float t = float(s % 16) / 15.0f;
    ramp.texels[s] = {t, 1 - t, 0.5f, 1};
    ramp.alpha[s] = uint8_t(std::lround(t * 255));
  }
  uint8_t block[16];
  encodeFxt1Rgba(block, ramp.texels, ramp.alpha, kWholeFxt1Block, false);
  EXPECT_EQ(modeBits(block), kAlphaLerpBits);

  // Three opaque colours and transparent black, which no interpolation
  // holds: under the hint the clustering stores them, the transparent ones
  // at the transparent index.
  Fxt1Image cutOut{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    const uint32_t k = (s * 5 + s / 3 + 1) % 4;
    const float channel[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cutOut.texels[s] = {channel[k][0], channel[k][1], channel[k][2], k ? 1.0f : 0.0f};
    cutOut.alpha[s] = k ? 255 : 0;
  }
  encodeFxt1Rgba(block, cutOut.texels, cutOut.alpha, kWholeFxt1Block, true);
  EXPECT_EQ(modeBits(block), kAlphaClusterBits);
  const Fxt1Texels decoded = referenceDecodeFxt1(block);
  for (uint32_t s = 0; s < kFxt1Slots; ++s) EXPECT_EQ(decoded[s], eightBit(cutOut.texels[s], cutOut.alpha[s])) << "slot " << s;
  encodeFxt1Rgba(block, cutOut.texels, cutOut.alpha, kWholeFxt1Block, false);
  EXPECT_EQ(modeBits(block), kAlphaLerpBits);
}

// Two 5:6:5 colours per half, in any order and with any green low bits:
// CC_MIXED keeps colour 0's low green bit only through its first index, so
// the ends must trade places whenever that index says otherwise.
TEST(Fxt1Encoder, TwoColoursPerHalfDecodeExactlyWhateverTheirGreenLowBits) {
  struct Case {
    uint32_t green[4]; // 6-bit greens of the left pair, then the right pair
    bool firstIsSecondColour;
  };
  const Case cases[] = {
      {{41, 20, 7, 62}, false}, {{41, 20, 7, 62}, true}, {{20, 41, 62, 7}, false},
      {{20, 40, 63, 1}, true},  {{21, 43, 2, 4}, false},  {{21, 43, 2, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.green[0] << " " << c.green[1] << " " << c.green[2] << " " << c.green[3]
                                    << (c.firstIsSecondColour ? ", slot 0 the second" : ""));
    std::array<int, 4> colours[4];
    for (uint32_t i = 0; i < 4; ++i)
      colours[i] = {widen5(3 + 9 * i), widen6(c.green[i]), widen5(30 - 7 * i), 255};
    Fxt1Image image{};
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      const bool second = ((s * 3 + s / 4) % 2 == 1) != c.firstIsSecondColour;
      const auto& v = colours[(s < 16 ? 0 : 2) + (second ? 1 : 0)];
      image.texels[s] = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, 1};
    }
    uint8_t block[16];
    encodeFxt1Rgb(block, image.texels, kWholeFxt1Block, false);
    ASSERT_TRUE(isMixed(block));
    const Fxt1Texels decoded = referenceDecodeFxt1(block);
    for (uint32_t s = 0; s < kFxt1Slots; ++s) ASSERT_EQ(decoded[s], eightBit(image.texels[s], 255)) << "slot " << s;
  }
}

// An image four texels wide fills only the left half of its blocks.
TEST(Fxt1Encoder, AFourWideImageLeavesTheRightHalfEmpty) {
  Fxt1Image image{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    const float t = float(s % 16) / 15.0f;
    image.texels[s] = {t, t * 0.5f, 1 - t, 1};
    image.alpha[s] = uint8_t(255 - s % 16 * 10);
  }
  constexpr uint32_t kLeftOnly = 0x0000FFFFu;
  uint8_t block[16];
  encodeFxt1Rgb(block, image.texels, kLeftOnly, false);
  ASSERT_TRUE(isMixed(block));
  const Fxt1Bits mixed(block);
  EXPECT_EQ(mixed.field(94, 30), 0u) << "colours 2 and 3";
  EXPECT_EQ(mixed.field(32, 32), 0u) << "right-half indices";
  EXPECT_EQ(mixed.field(126, 1), 0u) << "colour 3's green low bit";

  encodeFxt1Rgba(block, image.texels, image.alpha, kLeftOnly, false);
  ASSERT_EQ(modeBits(block), kAlphaLerpBits);
  const Fxt1Bits alpha(block);
  EXPECT_EQ(alpha.field(94, 15), 0u) << "colour 2";
  EXPECT_EQ(alpha.field(119, 5), 0u) << "colour 2's alpha";
  EXPECT_EQ(alpha.field(32, 32), 0xFFFFFFFFu) << "right-half indices, inverted";
}

// A block whose halves each run the whole line from dark to light: seven
// levels over the block fit better than four per half or four clusters.
TEST(Fxt1Encoder, SevenLevelsLeaveTheSlotsOutsideTheImageTransparent) {
  Fxt1Image image{};
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    const float t = float(s % 16) / 15.0f;
    image.texels[s] = {t, t, t, 1};
  }
  // A 6 x 3 image: left columns 0-3 and right columns 4-5 of rows 0-2.
  uint32_t mask = 0x0FFFu;
  for (uint32_t r = 0; r < 3; ++r) mask |= 3u << (16 + 4 * r);
  uint8_t block[16];
  encodeFxt1Rgb(block, image.texels, mask, true);
  ASSERT_TRUE(isHi(block));
  const Fxt1Bits bits(block);
  const Fxt1Texels decoded = referenceDecodeFxt1(block);
  for (uint32_t s = 0; s < kFxt1Slots; ++s) {
    if (mask >> s & 1u) {
      EXPECT_NE(bits.field(3 * s, 3), 7u) << "slot " << s;
      EXPECT_LE(std::abs(decoded[s][0] - eightBit(image.texels[s], 255)[0]), 24) << "slot " << s;
    } else {
      EXPECT_EQ(bits.field(3 * s, 3), 7u) << "slot " << s;
      EXPECT_EQ(decoded[s], kClear) << "slot " << s;
    }
  }
}

// Smooth ramps with a little noise, as a photograph's blocks are.
TEST(Fxt1Encoder, NaturalBlocksRoundTripWithinABoundedError) {
  std::mt19937 random(410);
  std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
  for (int trial = 0; trial < 200; ++trial) {
    Fxt1Image image{};
    const float r0 = float(trial % 7) / 7.0f, g0 = float(trial % 5) / 5.0f, dx = 0.05f, dy = 0.08f;
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      const float x = float(s % 4 + (s >= 16 ? 4 : 0)), y = float(s % 16 / 4);
      auto unit = [](float v) { return std::fmin(1.0f, std::fmax(0.0f, v)); };
      image.texels[s] = {unit(r0 + dx * x + noise(random)), unit(g0 + dy * y + noise(random)),
                         unit(0.5f + noise(random)), 1};
      image.alpha[s] = uint8_t(std::lround(unit(0.3f + 0.08f * x) * 255));
    }
    for (bool nicest : {false, true}) {
      for (FormatId id : {kFxt1Rgb, kFxt1Rgba}) {
        uint8_t block[16];
        if (id == kFxt1Rgb)
          encodeFxt1Rgb(block, image.texels, kWholeFxt1Block, nicest);
        else
          encodeFxt1Rgba(block, image.texels, image.alpha, kWholeFxt1Block, nicest);
        const Fxt1Texels decoded = referenceDecodeFxt1(block);
        double sum = 0;
        int worst = 0;
        for (uint32_t s = 0; s < kFxt1Slots; ++s) {
          const auto want = eightBit(image.texels[s], image.alpha[s]);
          for (int ch = 0; ch < (id == kFxt1Rgb ? 3 : 4); ++ch) {
            const int e = std::abs(decoded[s][ch] - want[ch]);
            sum += e * e;
            worst = std::max(worst, e);
          }
        }
        const double rms = std::sqrt(sum / (kFxt1Slots * (id == kFxt1Rgb ? 3 : 4)));
        // One line per half through RGBA cannot follow green down the rows
        // and red and alpha across them at once: the alpha form errs more.
        EXPECT_LT(rms, id == kFxt1Rgb ? 12.0 : 16.0) << "trial " << trial << ", format " << id << ", nicest " << nicest;
        EXPECT_LT(worst, 48) << "trial " << trial << ", format " << id << ", nicest " << nicest;
      }
    }
  }
}

// Slots outside the image hold nothing defined: the encoders never read
// them, and the table's entries without a context take the fast searches.
TEST(Fxt1Encoder, BlocksDependOnlyOnTheirValidSlotsAndANullContextIsNotNicest) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  for (int trial = 0; trial < 100; ++trial) {
    const uint32_t width = 1 + uint32_t(trial % 8), height = 1 + uint32_t(trial / 8 % 4);
    uint32_t mask = 0;
    for (uint32_t r = 0; r < height; ++r)
      for (uint32_t c = 0; c < width; ++c) mask |= 1u << (c < 4 ? 4 * r + c : 16 + 4 * r + c - 4);
    Fxt1Image a{}, b{};
    for (uint32_t s = 0; s < kFxt1Slots; ++s) {
      a.texels[s] = {unit(random), unit(random), unit(random), 1};
      a.alpha[s] = uint8_t(random());
      b.texels[s] = (mask >> s & 1u) ? a.texels[s] : BlockTexel{kNan, kInf, -kInf, kNan};
      b.alpha[s] = (mask >> s & 1u) ? a.alpha[s] : uint8_t(~a.alpha[s]);
    }
    for (bool nicest : {false, true}) {
      uint8_t first[16], second[16];
      encodeFxt1Rgb(first, a.texels, mask, nicest);
      encodeFxt1Rgb(second, b.texels, mask, nicest);
      EXPECT_EQ(std::memcmp(first, second, 16), 0) << "RGB, " << width << " x " << height;
      encodeFxt1Rgba(first, a.texels, a.alpha, mask, nicest);
      encodeFxt1Rgba(second, b.texels, b.alpha, mask, nicest);
      EXPECT_EQ(std::memcmp(first, second, 16), 0) << "RGBA, " << width << " x " << height;
    }
    for (FormatId id : {kFxt1Rgb, kFxt1Rgba}) {
      uint8_t viaTable[16], direct[16];
      lookupBlockCodec(id)->encode(nullptr, viaTable, a.texels, a.alpha, mask, id);
      if (id == kFxt1Rgb)
        encodeFxt1Rgb(direct, a.texels, mask, false);
      else
        encodeFxt1Rgba(direct, a.texels, a.alpha, mask, false);
      EXPECT_EQ(std::memcmp(viaTable, direct, 16), 0) << id;
    }
  }
}

// Out-of-range and non-finite texels still give a whole, decodable block.
TEST(Fxt1Encoder, NonFiniteTexelsStillGiveABlock) {
  const float kNan = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  const float values[] = {kNan, kInf, -kInf, 2.0f, -1.0f};
  for (float v : values) {
    Fxt1Image image = uniformImage(0.5f, 0.5f, 0.5f);
    for (uint32_t s = 0; s < kFxt1Slots; s += 3) image.texels[s] = {v, 0.25f, v, v};
    for (bool nicest : {false, true}) {
      uint8_t block[16];
      encodeFxt1Rgb(block, image.texels, kWholeFxt1Block, nicest);
      expectWithinOneStep(decodeWithDriver(block), referenceDecodeFxt1(block), "RGB");
      encodeFxt1Rgba(block, image.texels, image.alpha, kWholeFxt1Block, nicest);
      expectWithinOneStep(decodeWithDriver(block), referenceDecodeFxt1(block), "RGBA");
    }
  }
}

} // namespace
} // namespace qa::pixel
