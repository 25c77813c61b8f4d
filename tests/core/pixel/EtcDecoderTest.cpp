// The ETC1, ETC2 and EAC decoders against the reference decoder written from
// the published format definitions: hand-made blocks of every mode, the
// exact values the format rules give at the edges, random blocks and images
// of every size (under the sanitizers, so that any read past the blocks or
// write past the buffer fails).
#include "core/pixel/codecs/EtcDecoder.h"

#include "tests/core/pixel/EtcReferenceDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace qa::pixel {
namespace {

using etc_reference::ReferenceMode;
using etc_reference::ReferenceRgba;

// Texel buffers arrive as raw pointers and are given back with std::free, so the owning unique_ptr
// needs this deleter; the default one would call delete on them.
struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using EtcBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

/// What the format rules say about one of the eleven formats, independent
/// of the decoder: block bytes and the decoded texel's bytes.
enum class EtcTestKind { Rgb, Punchthrough, RgbaEac, R11, SignedR11, Rg11, SignedRg11 };

// One row of the format table. The sizes are written out here rather than asked of the decoder, so
// a wrong block or texel size in the decoder shows up as a mismatch.
struct EtcTestFormat {
  const char* name;
  uint32_t internalFormat;
  EtcTestKind kind;
  uint32_t blockBytes;
  uint32_t texelBytes;
};

// ETC1 has to stay first, because the one-texel test takes element 0 as the ETC1 format. Each sRGB
// row shares its kind with the linear row, so the expected bytes are the stored sRGB values with
// no conversion to linear. The one-channel signed format has 6-byte texels although its channel
// fills just 2 of them.
constexpr EtcTestFormat kEtcTestFormats[] = {
    {"ETC1", kGlEtc1Rgb8Oes, EtcTestKind::Rgb, 8, 3},
    {"RGB8_ETC2", GL_COMPRESSED_RGB8_ETC2, EtcTestKind::Rgb, 8, 3},
    {"SRGB8_ETC2", GL_COMPRESSED_SRGB8_ETC2, EtcTestKind::Rgb, 8, 3},
    {"R11", GL_COMPRESSED_R11_EAC, EtcTestKind::R11, 8, 2},
    {"SIGNED_R11", GL_COMPRESSED_SIGNED_R11_EAC, EtcTestKind::SignedR11, 8, 6},
    {"RG11", GL_COMPRESSED_RG11_EAC, EtcTestKind::Rg11, 16, 4},
    {"SIGNED_RG11", GL_COMPRESSED_SIGNED_RG11_EAC, EtcTestKind::SignedRg11, 16, 6},
    {"RGB8_PUNCHTHROUGH", GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, EtcTestKind::Punchthrough, 8, 4},
    {"SRGB8_PUNCHTHROUGH", GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, EtcTestKind::Punchthrough, 8, 4},
    {"RGBA8_ETC2_EAC", GL_COMPRESSED_RGBA8_ETC2_EAC, EtcTestKind::RgbaEac, 16, 4},
    {"SRGB8_ALPHA8_ETC2_EAC", GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, EtcTestKind::RgbaEac, 16, 4},
};

// Copies in the machine's own byte order, which is also how the tests read 16-bit channels back.
// There is no bounds check, so the texel must hold at least offset + 2 bytes.
void putU16(std::vector<uint8_t>& texel, uint32_t offset, uint16_t value) { std::memcpy(&texel[offset], &value, 2); }

/// The 16-bit forms of 11-bit values.
uint16_t widenUnsigned11(int32_t v) { return uint16_t((v << 5) | (v >> 6)); }
// Widens the magnitude and puts the sign back afterwards, so that v and -v give exact opposites;
// shifting a negative value right would round it away from zero. 1023 becomes 1023 x 32 + 31 =
// 32767 and -1023 becomes -32767, so -32768 does not arise from the range -1023 to 1023.
int16_t widenSigned11(int32_t v) {
  int32_t a = v < 0 ? -v : v;
  int32_t wide = a * 32 + (a >> 5);
  return int16_t(v < 0 ? -wide : wide);
}

/// The bytes the reference gives texel (x, y) of a block of the format.
std::vector<uint8_t> referenceTexel(const EtcTestFormat& format, const uint8_t* block, uint32_t x, uint32_t y) {
  // The zero fill is part of the expected result: the signed formats write just their first 2 or 4
  // bytes below, and the comparison covers all 6.
  std::vector<uint8_t> texel(format.texelBytes, 0);
  // The alpha flag must be false for 3-byte texels, where index 3 would lie past the end of the
  // vector. The EAC alpha format also passes false, because its alpha comes from a block of its
  // own.
  auto putRgba = [&](ReferenceRgba c, bool alpha) {
    texel[0] = uint8_t(c.r);
    texel[1] = uint8_t(c.g);
    texel[2] = uint8_t(c.b);
    if (alpha) texel[3] = uint8_t(c.a);
  };
  switch (format.kind) {
    case EtcTestKind::Rgb:
      putRgba(etc_reference::decodeRgbTexel(block, x, y), false);
      break;
    case EtcTestKind::Punchthrough:
      putRgba(etc_reference::decodePunchthroughTexel(block, x, y), true);
      break;
    case EtcTestKind::RgbaEac:
      // A 16-byte RGBA block holds the alpha half first and the colour half second, hence the
      // offset of 8 for colour and none for alpha.
      putRgba(etc_reference::decodeRgbTexel(block + 8, x, y), false);
      texel[3] = uint8_t(etc_reference::decodeEacAlphaTexel(block, x, y));
      break;
    case EtcTestKind::R11:
      putU16(texel, 0, widenUnsigned11(etc_reference::decodeEac11Texel(block, x, y, false)));
      break;
    case EtcTestKind::Rg11:
      putU16(texel, 0, widenUnsigned11(etc_reference::decodeEac11Texel(block, x, y, false)));
      putU16(texel, 2, widenUnsigned11(etc_reference::decodeEac11Texel(block + 8, x, y, false)));
      break;
    case EtcTestKind::SignedR11:
      // The cast to uint16_t keeps the two's complement bits, so the signed value can go through
      // the same byte writer.
      putU16(texel, 0, uint16_t(widenSigned11(etc_reference::decodeEac11Texel(block, x, y, true))));
      break;
    case EtcTestKind::SignedRg11:
      putU16(texel, 0, uint16_t(widenSigned11(etc_reference::decodeEac11Texel(block, x, y, true))));
      putU16(texel, 2, uint16_t(widenSigned11(etc_reference::decodeEac11Texel(block + 8, x, y, true))));
      break;
  }
  return texel;
}

// Owns the decoded texels along with the sizes the decoder reported. The zero defaults give the
// sizes a defined value even if the decoder returns without writing them. The unique_ptr makes the
// struct movable but not copyable.
struct DecodedEtcImage {
  EtcBuffer texels;
  uint64_t total = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Takes ownership of the returned buffer at once, so it is freed even when a later assertion
// leaves the test early. A null result is passed on as null texels for the caller to check.
DecodedEtcImage decodeImage(uint32_t width, uint32_t height, const uint8_t* data, uint32_t internalFormat) {
  DecodedEtcImage image;
  image.texels.reset(decodeEtcImage(width, height, data, internalFormat, &image.total, &image.width, &image.height));
  return image;
}

/// Decodes an image and compares every texel of the rounded-up image with
/// the reference; returns the number of differing texels.
uint32_t countReferenceMismatches(const EtcTestFormat& format, uint32_t width, uint32_t height,
                                  const std::vector<uint8_t>& data) {
  DecodedEtcImage image = decodeImage(width, height, data.data(), format.internalFormat);
  // Rounds up to whole blocks: a width of 5 gives 2 blocks, 4 gives 1 and 0 gives 0. The decoder
  // is expected to report and fill these rounded sizes, not the requested ones.
  uint32_t blocksWide = (width + 3) / 4;
  uint32_t blocksHigh = (height + 3) / 4;
  EXPECT_NE(image.texels, nullptr);
  // EXPECT_NE lets the function run on, so this return is what prevents reading through null. The
  // 1 makes the callers' comparison with 0 fail as well.
  if (image.texels == nullptr) return 1;
  EXPECT_EQ(image.width, blocksWide * 4);
  EXPECT_EQ(image.height, blocksHigh * 4);
  EXPECT_EQ(image.total, uint64_t(blocksWide) * blocksHigh * 16 * format.texelBytes);
  uint32_t mismatches = 0;
  for (uint32_t y = 0; y < blocksHigh * 4; ++y) {
    for (uint32_t x = 0; x < blocksWide * 4; ++x) {
      // Blocks lie row by row from the top left. In an image 8 texels wide, texel (5, 2) belongs
      // to block 1 and is texel (1, 2) inside it. The 64-bit cast comes before the multiplication
      // so that the offset is not computed in 32 bits.
      const uint8_t* block = data.data() + (uint64_t(y / 4) * blocksWide + x / 4) * format.blockBytes;
      std::vector<uint8_t> expected = referenceTexel(format, block, x % 4, y % 4);
      const uint8_t* actual = image.texels.get() + (uint64_t(y) * image.width + x) * format.texelBytes;
      if (std::memcmp(actual, expected.data(), format.texelBytes) != 0) {
        // Details are printed for the first mismatch alone, as a broken mode could otherwise flood
        // the log; the rest are just counted.
        if (mismatches == 0) {
          ADD_FAILURE() << format.name << " " << width << "x" << height << ": first mismatch at texel " << x << ","
                        << y;
        }
        ++mismatches;
      }
    }
  }
  return mismatches;
}

// ---- Hand-made ETC blocks, laid out as the published formats number bits.

struct EtcBlockBits {
  // The block as one 64-bit number in the numbering of the format: bit 63 is the top bit of the
  // first byte and bit 0 the lowest bit of the last.
  uint64_t value = 0;
  // Replaces bits high to low, both included, and leaves the others alone, so a test can build a
  // block and then overwrite a field. set(39, 37, 5) clears three bits and stores 101 there. Bits
  // of the value that don't fit are dropped. A field must be narrower than 64 bits, since a shift
  // by 64 is undefined.
  void set(uint32_t high, uint32_t low, uint64_t fieldValue) {
    uint64_t mask = ((uint64_t(1) << (high - low + 1)) - 1) << low;
    value = (value & ~mask) | ((fieldValue << low) & mask);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(8);
    // Writes the most significant byte first whatever the byte order of the machine: i = 0 shifts
    // by 56, i = 7 by 0.
    for (uint32_t i = 0; i < 8; ++i) out[i] = uint8_t(value >> (56 - 8 * i));
    return out;
  }
};

/// Index planes that give each sub-block all four pixel indices.
constexpr uint32_t kMixedIndexPlanes = 0x9C63'36C9;

// Two independent 4-bit colours, one per sub-block, interleaved by channel: red takes bits 63-60
// and 59-56, and green and blue follow 8 bits lower each. Bit 33 is cleared because that selects
// this mode. In the punchthrough formats the same bit means something else, so these blocks suit
// the plain RGB formats.
EtcBlockBits individualBlock(const uint32_t c1[3], const uint32_t c2[3], uint32_t cw1, uint32_t cw2, bool flip) {
  EtcBlockBits b;
  for (uint32_t c = 0; c < 3; ++c) {
    b.set(63 - 8 * c, 60 - 8 * c, c1[c]);
    b.set(59 - 8 * c, 56 - 8 * c, c2[c]);
  }
  b.set(39, 37, cw1);
  b.set(36, 34, cw2);
  b.set(33, 33, 0);
  b.set(32, 32, flip);
  b.set(31, 0, kMixedIndexPlanes);
  return b;
}

// A 5-bit base colour and a 3-bit two's complement delta per channel; -4 is stored as 4 (binary
// 100). Each base plus delta must stay within 0 to 31, since a sum outside it selects another
// mode. The diffBit argument is 1 for the RGB formats and the opaque flag for the punchthrough
// ones.
EtcBlockBits differentialBlock(const uint32_t base[3], const int32_t delta[3], uint32_t cw1, uint32_t cw2, bool flip,
                               uint32_t diffBit) {
  EtcBlockBits b;
  for (uint32_t c = 0; c < 3; ++c) {
    b.set(63 - 8 * c, 59 - 8 * c, base[c]);
    b.set(58 - 8 * c, 56 - 8 * c, uint64_t(delta[c] & 7));
  }
  b.set(39, 37, cw1);
  b.set(36, 34, cw2);
  b.set(33, 33, diffBit);
  b.set(32, 32, flip);
  b.set(31, 0, kMixedIndexPlanes);
  return b;
}

/// Sets the bits a mode leaves free so that the block's differential sums
/// select the mode (searched, as an encoder does).
void chooseFreeBits(EtcBlockBits& b, const std::vector<uint32_t>& freeBits, ReferenceMode mode, bool punchthrough) {
  // Bit i of combo goes to freeBits[i], so four free bits mean at most 16 tries, and the first
  // match is kept. With red 0xC in a T block, setting bit 58 alone is enough: the red base reads 3
  // and the delta -4, and the sum of -1 selects T. The free bits must carry none of the block's
  // data, because the search overwrites them.
  for (uint32_t combo = 0; combo < (1u << freeBits.size()); ++combo) {
    for (size_t i = 0; i < freeBits.size(); ++i) b.set(freeBits[i], freeBits[i], (combo >> i) & 1);
    if (etc_reference::rgbBlockMode(b.bytes().data(), punchthrough) == mode) return;
  }
  ADD_FAILURE() << "no free bits select the mode";
}

// The first colour's red is split around bit 58, which together with bits 63 to 61 is free to push
// the red sum out of range. The 3-bit distance index is split around bit 33: 5 (binary 101) puts
// 10 in bits 35-34 and 1 in bit 32. For the RGB formats diffBit must be 1, or the block reads as
// individual and the search fails.
EtcBlockBits tBlock(const uint32_t c1[3], const uint32_t c2[3], uint32_t distance, uint32_t diffBit, bool punch) {
  EtcBlockBits b;
  b.set(60, 59, c1[0] >> 2);
  b.set(57, 56, c1[0] & 3);
  b.set(55, 52, c1[1]);
  b.set(51, 48, c1[2]);
  b.set(47, 44, c2[0]);
  b.set(43, 40, c2[1]);
  b.set(39, 36, c2[2]);
  b.set(35, 34, distance >> 1);
  b.set(33, 33, diffBit);
  b.set(32, 32, distance & 1);
  b.set(31, 0, kMixedIndexPlanes);
  chooseFreeBits(b, {63, 62, 61, 58}, ReferenceMode::T, punch);
  return b;
}

// Two bits of the distance index are stored; the format takes the third, lowest one from comparing
// the two colours as numbers. Swapping the colours therefore changes the distance, which is why
// the cases try both orders and equal colours. The free bits have to keep the red sum in range
// while pushing the green one out.
EtcBlockBits hBlock(const uint32_t c1[3], const uint32_t c2[3], uint32_t storedDistance, uint32_t diffBit, bool punch) {
  EtcBlockBits b;
  b.set(62, 59, c1[0]);
  b.set(58, 56, c1[1] >> 1);
  b.set(52, 52, c1[1] & 1);
  b.set(51, 51, c1[2] >> 3);
  b.set(49, 47, c1[2] & 7);
  b.set(46, 43, c2[0]);
  b.set(42, 39, c2[1]);
  b.set(38, 35, c2[2]);
  b.set(34, 34, storedDistance >> 1);
  b.set(33, 33, diffBit);
  b.set(32, 32, storedDistance & 1);
  b.set(31, 0, kMixedIndexPlanes);
  chooseFreeBits(b, {63, 55, 54, 53, 50}, ReferenceMode::H, punch);
  return b;
}

// Three colours with 6 bits of red, 7 of green and 6 of blue. The first one is cut up around the
// free bits: a blue of 60 (binary 111100) stores 1 in bit 48, 11 in bits 44-43 and 100 in bits
// 41-39. The free bits must leave the red and green sums in range and push the blue one out.
EtcBlockBits planarBlock(const uint32_t o[3], const uint32_t h[3], const uint32_t v[3], uint32_t diffBit, bool punch) {
  EtcBlockBits b;
  b.set(62, 57, o[0]);
  b.set(56, 56, o[1] >> 6);
  b.set(54, 49, o[1] & 63);
  b.set(48, 48, o[2] >> 5);
  b.set(44, 43, (o[2] >> 3) & 3);
  b.set(41, 39, o[2] & 7);
  b.set(38, 34, h[0] >> 1);
  b.set(33, 33, diffBit);
  b.set(32, 32, h[0] & 1);
  b.set(31, 25, h[1]);
  b.set(24, 19, h[2]);
  b.set(18, 13, v[0]);
  b.set(12, 6, v[1]);
  b.set(5, 0, v[2]);
  chooseFreeBits(b, {63, 55, 47, 46, 45, 42}, ReferenceMode::Planar, punch);
  return b;
}

struct EtcModeCase {
  const char* name;
  EtcBlockBits block;
  ReferenceMode mode;
};

std::vector<EtcModeCase> rgbModeCases() {
  const uint32_t warm[3] = {0xC, 0x5, 0x1}, cool[3] = {0x2, 0x9, 0xE};
  // Together with the deltas below the sums are 16, 6 and 31, so the block stays differential
  // while blue sits right at the upper limit.
  const uint32_t base[3] = {20, 3, 29};
  const int32_t delta[3] = {-4, 3, 2};
  const uint32_t bright[3] = {0xF, 0xE, 0xF}, dark[3] = {0x1, 0x0, 0x2};
  const uint32_t o[3] = {5, 100, 60}, h[3] = {63, 3, 40}, v[3] = {0, 127, 17};
  return {
      {"individual", individualBlock(warm, cool, 1, 6, false), ReferenceMode::Individual},
      {"individual flipped", individualBlock(warm, cool, 7, 0, true), ReferenceMode::Individual},
      {"differential", differentialBlock(base, delta, 2, 5, false, 1), ReferenceMode::Differential},
      {"differential flipped", differentialBlock(base, delta, 4, 3, true, 1), ReferenceMode::Differential},
      {"T", tBlock(warm, cool, 5, 1, false), ReferenceMode::T},
      {"T clamped", tBlock(bright, dark, 7, 1, false), ReferenceMode::T},
      {"H colour 1 first", hBlock(bright, dark, 2, 1, false), ReferenceMode::H},
      {"H colour 2 first", hBlock(dark, bright, 2, 1, false), ReferenceMode::H},
      {"H equal colours", hBlock(warm, warm, 1, 1, false), ReferenceMode::H},
      {"planar", planarBlock(o, h, v, 1, false), ReferenceMode::Planar},
  };
}

std::vector<EtcModeCase> punchthroughModeCases() {
  const uint32_t warm[3] = {0xC, 0x5, 0x1}, cool[3] = {0x2, 0x9, 0xE};
  const uint32_t base[3] = {20, 3, 29};
  const int32_t delta[3] = {-4, 3, 2};
  const uint32_t o[3] = {5, 100, 60}, h[3] = {63, 3, 40}, v[3] = {0, 127, 17};
  std::vector<EtcModeCase> cases;
  // The loop value goes in as bit 33, which in these formats says whether the block is opaque
  // instead of choosing between individual and differential. That is why there is no individual
  // case here. The flip bit changes along with it, so both sub-block layouts are used.
  for (uint32_t opaque = 0; opaque < 2; ++opaque) {
    cases.push_back({opaque ? "differential opaque" : "differential transparent",
                     differentialBlock(base, delta, 2, 6, opaque == 0, opaque), ReferenceMode::Differential});
    cases.push_back({opaque ? "T opaque" : "T transparent", tBlock(warm, cool, 3, opaque, true), ReferenceMode::T});
    cases.push_back({opaque ? "H opaque" : "H transparent", hBlock(cool, warm, 1, opaque, true), ReferenceMode::H});
    cases.push_back({opaque ? "planar opaque" : "planar with the opaque bit clear", planarBlock(o, h, v, opaque, true),
                     ReferenceMode::Planar});
  }
  return cases;
}

TEST(EtcDecoderModes, EveryRgbModeMatchesTheReferenceInEveryRgbFormat) {
  for (const EtcModeCase& c : rgbModeCases()) {
    std::vector<uint8_t> block = c.block.bytes();
    // Checks the hand-made block before using it. If a builder produced some other mode, decoder
    // and reference could still agree and the intended mode would go untested.
    ASSERT_EQ(etc_reference::rgbBlockMode(block.data(), false), c.mode) << c.name;
    for (const EtcTestFormat& format : kEtcTestFormats) {
      std::vector<uint8_t> data;
      if (format.kind == EtcTestKind::Rgb) {
        data = block;
      } else if (format.kind == EtcTestKind::RgbaEac) {
        // The alpha half: base 200, then 0x3B for multiplier 3 and table row 11, then six bytes of
        // mixed indices. The colour block follows it, in the order the format stores them.
        data = {200, 0x3B, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        data.insert(data.end(), block.begin(), block.end());
      } else {
        continue;
      }
      EXPECT_EQ(countReferenceMismatches(format, 4, 4, data), 0u) << c.name << " in " << format.name;
    }
  }
}

TEST(EtcDecoderModes, PunchthroughBlocksWithTheOpaqueBitSetAndClearMatchTheReference) {
  for (const EtcModeCase& c : punchthroughModeCases()) {
    std::vector<uint8_t> block = c.block.bytes();
    // Passing true makes the reference ignore bit 33 when it picks the mode, so blocks with the
    // opaque bit clear are still recognised as T, H or planar.
    ASSERT_EQ(etc_reference::rgbBlockMode(block.data(), true), c.mode) << c.name;
    for (const EtcTestFormat& format : kEtcTestFormats) {
      if (format.kind == EtcTestKind::Punchthrough) {
        EXPECT_EQ(countReferenceMismatches(format, 4, 4, block), 0u) << c.name << " in " << format.name;
      }
    }
  }
}

/// Texels worked out by hand from the format rules, which also hold the
/// reference to them.
TEST(EtcDecoderModes, HandComputedTexelsOfEachMode) {
  const uint32_t c1[3] = {0xF, 0x0, 0x8}, c2[3] = {0x1, 0x2, 0x3};
  EtcBlockBits individual = individualBlock(c1, c2, 0, 7, false);
  // The upper 16 bits hold the high bit of each index and the lower 16 the low bit. Texels are
  // numbered down the columns, so bit 0 is texel (0,0) and bit 1 is texel (0,1).
  individual.set(31, 0, 0x0002'0001);  // texel (0,0): index 01; texel (0,1): 10; the rest 00.
  const uint32_t tColor1[3] = {0x1, 0x2, 0x3}, tColor2[3] = {0xF, 0x8, 0x0};
  EtcBlockBits t = tBlock(tColor1, tColor2, 7, 1, false);
  t.set(31, 0, 0x0000'0001);  // texel (0,0) paint 1; the rest paint 0.
  const uint32_t black[3] = {0, 0, 0}, ramp[3] = {63, 127, 0};
  EtcBlockBits planar = planarBlock(black, ramp, black, 1, false);
  struct Case {
    const char* name;
    EtcBlockBits block;
    uint32_t x, y;
    uint8_t rgb[3];
  };
  const Case cases[] = {
      // 0xF, 0x0, 0x8 expanded are 255, 0, 136; codeword 0's large positive is 8.
      {"individual large positive", individual, 0, 0, {255, 8, 144}},
      {"individual small negative", individual, 0, 1, {253, 0, 134}},
      // Sub-block 2 (x >= 2): 17, 34, 51 with codeword 7's small positive 47.
      {"individual second sub-block", individual, 2, 0, {64, 81, 98}},
      // Colour 2 (255, 136, 0) plus distance 64, clamped.
      {"T colour 2 plus distance", t, 0, 0, {255, 200, 64}},
      {"T colour 1", t, 1, 1, {17, 34, 51}},
      // Red and green ramp from 0 to 255 across x: round(x * 255 / 4).
      {"planar x 1", planar, 1, 2, {64, 64, 0}},
      {"planar x 3", planar, 3, 0, {191, 191, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = c.block.bytes();
    DecodedEtcImage image = decodeImage(4, 4, block.data(), GL_COMPRESSED_RGB8_ETC2);
    ASSERT_NE(image.texels, nullptr);
    const uint8_t* texel = image.texels.get() + (c.y * 4 + c.x) * 3;
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 3), std::vector<uint8_t>(c.rgb, c.rgb + 3)) << c.name;
    // The reference is held to the same numbers, because an error shared by it and the decoder
    // would pass all the comparisons between the two.
    ReferenceRgba r = etc_reference::decodeRgbTexel(block.data(), c.x, c.y);
    EXPECT_EQ((std::vector<int32_t>{r.r, r.g, r.b}), (std::vector<int32_t>{c.rgb[0], c.rgb[1], c.rgb[2]}))
        << "reference: " << c.name;
  }
}

TEST(EtcDecoderImages, OneTexelEtc1ImageFillsAWholeBlock) {
  const uint32_t grey[3] = {8, 8, 8};
  std::vector<uint8_t> block = individualBlock(grey, grey, 0, 0, false).bytes();
  DecodedEtcImage image = decodeImage(1, 1, block.data(), kGlEtc1Rgb8Oes);
  ASSERT_NE(image.texels, nullptr);
  EXPECT_EQ(image.total, 48u);
  EXPECT_EQ(image.width, 4u);
  EXPECT_EQ(image.height, 4u);
  EXPECT_EQ(countReferenceMismatches(kEtcTestFormats[0], 1, 1, block), 0u);
}

// The outputs start at 7 so that a total left alone can be told from one set to zero. The block is
// 16 bytes, enough for either block size.
TEST(EtcDecoderImages, UnknownFormatGivesNoBuffer) {
  uint8_t block[16] = {};
  for (uint32_t format : {uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), uint32_t(GL_RGBA8), 0x9269u, 0x927Au}) {
    uint64_t total = 7;
    uint32_t width = 7, height = 7;
    EXPECT_EQ(decodeEtcImage(4, 4, block, format, &total, &width, &height), nullptr) << std::hex << format;
    EXPECT_EQ(total, 7u);
  }
}

/// An 8-byte EAC block with one 3-bit index for all sixteen texels, or
/// texel i using index i % 8.
std::vector<uint8_t> eacBlock(uint8_t base, uint32_t multiplier, uint32_t row, int32_t sameIndex) {
  // Texel i takes bits 47 - 3i down to 45 - 3i, so the first index starts right below the table
  // row and the last one ends at bit 0. A negative sameIndex selects the cycling pattern, in which
  // each index appears twice. Signed bases are passed as their byte, such as 0x80 for -128.
  EtcBlockBits b;
  b.set(63, 56, base);
  b.set(55, 52, multiplier);
  b.set(51, 48, row);
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t high = 47 - 3 * i;
    b.set(high, high - 2, sameIndex >= 0 ? uint32_t(sameIndex) : i % 8);
  }
  return b.bytes();
}

// The expected numbers come from the format rules, not the reference. For the base of -128, read
// as -127: -127 x 8 - 3 = -1019, and 1019 x 32 + 31 gives -32639. For the high signed clamp: 127 x
// 8 + 14 x 15 x 8 = 2696, cut to 1023 and widened to 32767.
TEST(EtcDecoderEac, EdgeValuesOfElevenBitChannels) {
  struct Case {
    const char* name;
    uint32_t format;
    uint8_t base;
    uint32_t multiplier, row, index;
    int32_t expected;
  };
  // Row 0 is {-3, -6, -9, -15, 2, 5, 8, 14}; row 13 holds the 0 modifier.
  const Case cases[] = {
      {"unsigned clamps high to 65535", GL_COMPRESSED_R11_EAC, 255, 15, 0, 7, 65535},
      {"unsigned clamps low to 0", GL_COMPRESSED_R11_EAC, 0, 15, 0, 3, 0},
      // 100 x 8 + 4 - 3 = 801 -> 801 << 5 | 801 >> 6.
      {"unsigned multiplier 0 uses the modifier itself", GL_COMPRESSED_R11_EAC, 100, 0, 0, 0, (801 << 5) | (801 >> 6)},
      {"signed -128 reads as -127", GL_COMPRESSED_SIGNED_R11_EAC, 0x80, 0, 0, 0, -32639},
      {"signed clamps high to 32767", GL_COMPRESSED_SIGNED_R11_EAC, 127, 15, 0, 7, 32767},
      {"signed clamps low to -32767", GL_COMPRESSED_SIGNED_R11_EAC, 0x81, 15, 0, 3, -32767},
      {"signed zero", GL_COMPRESSED_SIGNED_R11_EAC, 0, 1, 13, 4, 0},
      // 5 x 8 + (-1 x 2 x 8) = 24 -> 24 x 32 + 0.
      {"signed small", GL_COMPRESSED_SIGNED_R11_EAC, 5, 2, 13, 0, 768},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = eacBlock(c.base, c.multiplier, c.row, int32_t(c.index));
    DecodedEtcImage image = decodeImage(4, 4, block.data(), c.format);
    ASSERT_NE(image.texels, nullptr) << c.name;
    uint32_t stride = c.format == GL_COMPRESSED_R11_EAC ? 2 : 6;
    for (uint32_t texel = 0; texel < 16; ++texel) {
      const uint8_t* p = image.texels.get() + texel * stride;
      // 32 bits hold both the unsigned maximum of 65535 and the negative signed values, so one
      // comparison serves both formats.
      int32_t value = 0;
      if (c.format == GL_COMPRESSED_R11_EAC) {
        uint16_t u;
        std::memcpy(&u, p, 2);
        value = u;
      } else {
        int16_t s;
        std::memcpy(&s, p, 2);
        value = s;
        EXPECT_EQ(std::vector<uint8_t>(p + 2, p + 6), std::vector<uint8_t>(4, 0)) << c.name << ": zero channels";
      }
      EXPECT_EQ(value, c.expected) << c.name << " texel " << texel;
    }
  }
}

// The cycling indices cover a whole table row in one block. The bases include 0x7F, 0x80 and 0x81,
// which are 127, -128 and -127 in the signed formats, and multiplier 0 is included because the
// 11-bit formats treat it specially.
TEST(EtcDecoderEac, EveryTableRowAndMultiplierMatchesTheReference) {
  for (const EtcTestFormat& format : kEtcTestFormats) {
    if (format.kind == EtcTestKind::Rgb || format.kind == EtcTestKind::Punchthrough) continue;
    for (uint32_t row = 0; row < 16; ++row) {
      for (uint32_t multiplier : {0u, 1u, 7u, 15u}) {
        const uint8_t bases[] = {0, 1, 0x7F, 0x80, 0x81, 200, 255};
        for (uint8_t base : bases) {
          std::vector<uint8_t> data = eacBlock(base, multiplier, row, -1);
          // The second channel gets mirrored parameters: base 200, multiplier 1, row 0 pairs with
          // 55, 14, 15. As the two halves differ, a decoder that read one half for both channels
          // would not match.
          std::vector<uint8_t> second = eacBlock(uint8_t(255 - base), 15 - multiplier, 15 - row, -1);
          // In the RGBA formats the second half is a colour block, so a plain individual block
          // takes its place.
          if (format.kind == EtcTestKind::RgbaEac) {
            const uint32_t c1[3] = {1, 2, 3}, c2[3] = {4, 5, 6};
            second = individualBlock(c1, c2, 0, 1, false).bytes();
          }
          if (format.blockBytes == 16) data.insert(data.end(), second.begin(), second.end());
          EXPECT_EQ(countReferenceMismatches(format, 4, 4, data), 0u)
              << format.name << " row " << row << " multiplier " << multiplier << " base " << int(base);
        }
      }
    }
  }
}

// The base colour is white, so any colour leaking into a transparent texel would be visible.
// Transparent here means all four channels are zero, not just alpha.
TEST(EtcDecoderEac, PunchthroughIndexTenIsTransparentBlack) {
  const uint32_t base[3] = {31, 31, 31};
  const int32_t delta[3] = {0, 0, 0};
  EtcBlockBits block = differentialBlock(base, delta, 7, 7, false, 0);
  block.set(31, 16, 0xFFFF);  // every MSB 1
  block.set(15, 0, 0x0000);   // every LSB 0
  std::vector<uint8_t> bytes = block.bytes();
  DecodedEtcImage image = decodeImage(4, 4, bytes.data(), GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2);
  ASSERT_NE(image.texels, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(image.texels.get(), image.texels.get() + 64), std::vector<uint8_t>(64, 0));
  // With the opaque bit set the same indices are the small negative modifier.
  block.set(33, 33, 1);
  bytes = block.bytes();
  image = decodeImage(4, 4, bytes.data(), GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2);
  ASSERT_NE(image.texels, nullptr);
  // Codeword 7's small modifier is 47, so white drops to 208 in each colour channel and alpha is
  // 255.
  const uint8_t opaque[4] = {255 - 47, 255 - 47, 255 - 47, 255};
  EXPECT_EQ(std::vector<uint8_t>(image.texels.get(), image.texels.get() + 4), std::vector<uint8_t>(opaque, opaque + 4));
}

TEST(EtcDecoderImages, RandomImagesOfEverySizeMatchTheReferenceAndReadOnlyTheirBlocks) {
  // The fixed seed gives the same images on each run, so a failure can be repeated.
  std::mt19937 random(0x5EED);
  for (const EtcTestFormat& format : kEtcTestFormats) {
    for (uint32_t trial = 0; trial < 40; ++trial) {
      // The first nine trials walk from 0x8 through 1x7 to 8x0, which guarantees sizes with no
      // blocks and sizes that are not multiples of 4. Later ones draw each side from 0 to 37, up
      // to 10 blocks.
      uint32_t width = trial < 9 ? trial : random() % 38;
      uint32_t height = trial < 9 ? 8 - trial : random() % 38;
      uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4);
      // Exactly the blocks the size needs, in a buffer of its own, so that
      // any read past them is a sanitizer error.
      std::vector<uint8_t> data(blocks * format.blockBytes);
      for (uint8_t& byte : data) byte = uint8_t(random());
      EXPECT_EQ(countReferenceMismatches(format, width, height, data), 0u)
          << format.name << " " << width << "x" << height;
    }
  }
}

// Null data is acceptable here as there is no block to read. The buffer must still be non-null,
// because null is how an unknown format is reported. Each side is rounded on its own, so a height
// of 5 gives 8 even though the width is 0.
TEST(EtcDecoderImages, ZeroSizedImagesAreEmptyButNotAFailure) {
  for (const EtcTestFormat& format : kEtcTestFormats) {
    DecodedEtcImage image = decodeImage(0, 5, nullptr, format.internalFormat);
    EXPECT_NE(image.texels, nullptr) << format.name;
    EXPECT_EQ(image.total, 0u);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 8u);
  }
}

}  // namespace
}  // namespace qa::pixel
