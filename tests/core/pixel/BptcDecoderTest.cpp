// The BPTC block decoders against texels a published-format decoder of
// an image library (not a GL implementation) gives for the same blocks:
// two random blocks of every unorm mode, bit-exact, and a random block of
// every float mode, whose 8-bit rendering that library clamps and rounds
// on its own, so within one step; then float blocks whose exact half
// values follow by hand from the format's quantisation rules.
#include "core/pixel/codecs/BptcDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bptcHexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

struct BptcReferenceCase {
  int mode;
  const char* block;
  const char* texels;
};

// Unorm blocks: mode, block bytes, the reference's 16 RGBA8 texels.
const BptcReferenceCase kBptcUnormCases[] = {
    {0, "19a47e1e70bcc9515adfa480fc2f8bf3",
     "0000e7ffcbb6a5ff5a3929ff31d6a5ff0c27cdffe1cfbeff9c8272ffff4affff298c8cff866a5affe1cfbeff6bafbeff1851b2ff9c8272ffe1cfbeff889bcbff"},
    {0, "3bd0068397c7aea590ff28dc4992f4f3",
     "28ccc5ff63b860ff416ce2ff536adbff8cbd29ff6bce5aff7465cdff7465cdff28ccc5ff63b860ff7465cdff316fe9ff8cbd29ff538c6cff2071f0ff536adbff"},
    {1, "8668461acbac55e2222d2939821412e5",
     "925b71ff925b71ff925b71ff6fb83bff806544ff6f6240ff916848ff6f6240ff925b71ff9a457eff808b55ff808b55ff916848ff3a5a34ff4b5c38ff5e603cff"},
    {1, "1e25dd990495199fe9a67a8ee26bad6b",
     "a62284ffd15099ffb8358dffae2b88ffb8358dffa62284ffb8358dff9b1aa7ffc03e91ffc94795ff8051b5ff8646b3ffc03e91ff8646b3ff912fadff7b5bb8ff"},
    {2, "74288bc88fde9392165f3d8ccca3a7d7",
     "8fefc3ffa5efc6ff425218ff744d98ff8fefc3ff8c4ad6ff744d98ff18b594ff425218ff8c4ad6ffae9f51ff18b594ff425218ff61aa74ff61aa74ffae9f51ff"},
    {2, "7c9a04bbe975cdc6bf34a3c429e9ab7d",
     "787a3fff879d55ff003131ff496a3cff6bc610ff787a3fff94bd6bffdede52ff8ed91dffb3ec2cff879d55ff879d55ff8ed91dffd6ff39ffd6ff39ff787a3fff"},
    {3, "b83c43c0fa18e8c5e63a26960a9aeb70",
     "9ec672ff80af60ff9ec672ff9ec672ff80af60ff43813bff9ec672ff43813bff80af60ff80af60ff43813bffa3b850ff9ec672ffc8b555ffebb159ff80bc4cff"},
    {3, "e8516c3d931fa600ec7d3c9d714eaa14",
     "28fcf6ff5b0776ff6c0e77ff6c0e77ff5694a5ff6d617dff28fcf6ff6c0e77ff5b0776ff5694a5ff5694a5ff5694a5ff7b1579ff6c0e77ff6c0e77ff28fcf6ff"},
    {4, "f03a591c10938849ad4517d13ae91919",
     "9bbc3020afba2c1885bf302ad6b5240871c1303271c12c325ec4283ac2b72810c2b7281071c12c324ac62c4285bf242ac2b72810afba30185ec4283ad6b52808"},
    {4, "50941c7399eef002964994d0073216e4",
     "a5b9bd394cb9813421b963317aeb9f367a6a9f36a538bd39a5d2bd39a5ebbd3921b963314c518134a5ebbd39219f6331a5d2bd397aeb9f364cd28134a538bd39"},
    {5, "60d467af776e837d116fecad0e957150",
     "607acfa95f7ad7a2607acfa9607ad7a2607adb9f607ad3a6607adb9f5f7acfa9607ad7a2607ad3a65f7adb9f607adb9f607ad7a2607ad3a6607ad3a6607ad3a6"},
    {5, "a048d1352d0ab065bc296340c91a0059",
     "786c2ebb443402d3786c2ebb441902d3913444af78342ebb78512ebb5d6c18c7786c2ebb916c44af446c02d3916c44af915144af913444af5d5118c75d5118c7"},
    {6, "4089dbfa0983b8ff0cbde7ed12804c5b",
     "6f808ed525adc3b9c24e52f4ab5b63ec7b7986d9d14548fac24e52f4d14548fa3f9db1c330a6bbbd25adc3b986727ddeb7555bf05690a0cbab5b63ec618998d0"},
    {6, "c0621dceca1c5860ab76e9ff68e2f7be",
     "aab4277acb851a9fb1a92483b7a12289c4901d96e56111baeb590fc1eb590fc1be981f90b1a9248398cd2d67e56111bab7a12289eb590fc1e56111bad17d18a5"},
    {7, "80797a838c7341a372b38913d9dd1db9",
     "491869612000db491f3ec4727938a29a692e8f877938a29a1f3ec4722000db49692e8f877938a29a1cbe96c71f3ec4721cbe96c77938a29a59237c741d80ad9e"},
    {7, "801924578148f4160f14b58e1c9cbe89",
     "632f9a37248e14558200db288200db2873982843248e14558200db28632f9a37985b514e248e1455248e1455435f5546985b514e739828438200db28435f5546"},
};

// Float blocks (unsigned): mode bits, block bytes, the reference's 16 RGB8
// texels (values clamped to [0, 1]).
const BptcReferenceCase kBptcFloatCases[] = {
    {0x00, "c07fc84adc47a049834c1b7558421124",
     "ff24ffff24ffff22ffff24ffff25ffff26ffff1dffff24ffff24ffff26ffff1effff23ffff24ffff26ffff24ffff24ff"},
    {0x01, "25a760e0bb4911a5b5bd37b410ff66b7",
     "67ffff40ffff7affff2bffffe8a6ffff04ffff11ffff51ffff24ff36ffffff24ffff24ff21ffff21ffff2bffff2bffff"},
    {0x02, "6204d2931d8a1a4f96505506890b09d9",
     "00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff00ffff"},
    {0x06, "e612fbb592996c5e9d1a115d42d90876",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
    {0x0A, "2a72166c7214371727021666cd8616e4",
     "74ffff74ffff73ffff74ffff77ffff73ffff74ffff73ffff77ffff77ffff78ffff73ffff77ffff77ffff77ffff77ffff"},
    {0x0E, "4e9af195255ff08d98c09a7fe17902de",
     "39ff2538ff263fff1f3fff1f3aff2438ff263cff223fff1f5dff2f3fff1f38ff2638ff265dff2f45ff1c3fff1f3eff1f"},
    {0x12, "5288cf1d66dae96c05baa08100de73cd",
     "02ff0002ff0001ff0002ff0003ff0002ff0002ff0002ff0005ff0001ff0000ff0001ff0001ff0001ff0002ff0001ff00"},
    {0x16, "b69e09c061a3e3ddf06da4993e681ce0",
     "ff00ffff00ffff00ffff00ff3400ff0000ffff00ffff00ff3400ff0000ffff00ffff00ffff00ffff00ffff00ffff00ff"},
    {0x1A, "5a30b47de40ded659b6eb0eaf3a34f86",
     "ff3401ff4302ff5603ff1a00ff6703ff4302ff2504ff2907ff3901ff3d01ff2907ff1c01ff3d01ff2504ff1700ff1a00"},
    {0x1E, "be743642f1b02fd8c9e6826be34f6290",
     "ffffffffffe2000000c5eb25ffffffffffff130705000000e2ffffffffff130705ffffe2ffffffffffffffffffc5eb25"},
    {0x03, "039d1ded0f9e75fb9f31ac7a3fa75083",
     "ffffffffffff02ffff18ffffffffffffffffffffffffffffffffff18ffffffffffffffff01ffffa3ffff18ffffffffff"},
    {0x07, "a7cf9a84d9d31fcefc0c7f0640085593",
     "ff0000ff0300ff0100ff0000ff0300ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff0000ff0000"},
    {0x0B, "2b767a39b5310dc49e110621bd1c71d1",
     "ff00ffff00fff600fff600ffff00fff200fff600fffa00ffff00ffff00ffff00fff600fff600ffff00fff600ffff00ff"},
    {0x0F, "8fe7830c9b2975f654c564b4e084f185",
     "ff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14daff14da"},
};

TEST(BptcDecoder, EveryUnormModeDecodesAsThePublishedFormatDoes) {
  for (const BptcReferenceCase& c : kBptcUnormCases) {
    SCOPED_TRACE(c.block);
    const std::vector<uint8_t> block = bptcHexBytes(c.block);
    const std::vector<uint8_t> expected = bptcHexBytes(c.texels);
    for (qa::FormatId format : {qa::FormatId(415), qa::FormatId(416)}) {
      uint8_t rgba[64];
      qa::pixel::decodeBptcBlock(rgba, block.data(), format);
      for (int i = 0; i < 64; ++i)
        EXPECT_EQ(int(rgba[i]), int(expected[size_t(i)])) << "mode " << c.mode << " byte " << i << " format " << format;
    }
  }
}

TEST(BptcDecoder, EveryFloatModeDecodesWithinAStepOfThePublishedFormat) {
  for (const BptcReferenceCase& c : kBptcFloatCases) {
    SCOPED_TRACE(c.block);
    const std::vector<uint8_t> block = bptcHexBytes(c.block);
    const std::vector<uint8_t> expected = bptcHexBytes(c.texels);
    float rgba[64];
    qa::pixel::decodeBptcFloatBlock(rgba, block.data(), 418);
    for (int t = 0; t < 16; ++t) {
      for (int k = 0; k < 3; ++k) {
        const float v = std::fmin(std::fmax(rgba[4 * t + k], 0.0f), 1.0f);
        EXPECT_NEAR(v * 255.0f, float(expected[size_t(3 * t + k)]), 1.2f)
            << "mode 0x" << std::hex << c.mode << std::dec << " texel " << t << " channel " << k;
      }
      EXPECT_EQ(rgba[4 * t + 3], 1.0f);
    }
  }
}

/// A block of the one-region direct mode (mode bits 00011): 10-bit
/// endpoints R0, G0, B0, R1, G1, B1 from bit 5, then 4-bit indices, the
/// first texel's 3 bits.
std::vector<uint8_t> bptcDirectBlock(uint32_t first, uint32_t second, uint32_t firstIndex, uint32_t otherIndex) {
  std::vector<uint8_t> block(16, 0);
  uint32_t at = 0;
  const auto put = [&](uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++at)
      if (value >> i & 1u)
        block[at / 8] = uint8_t(block[at / 8] | 1u << (at % 8));
  };
  put(0x03, 5);
  for (uint32_t c = 0; c < 3; ++c)
    put(first, 10);
  for (uint32_t c = 0; c < 3; ++c)
    put(second, 10);
  put(firstIndex, 3);
  for (int t = 1; t < 16; ++t)
    put(otherIndex, 4);
  return block;
}

TEST(BptcDecoder, FloatEndpointsQuantiseAndInterpolateToTheirExactHalves) {
  // Unsigned 10-bit 1023 widens to 0xFFFF; finished as 0xFFFF x 31 / 64
  // = 31743 = 0x7BFF, the largest half (65504). Index 7 of 15 weighs the
  // second endpoint 30 / 64: (34 x 65535 + 32) >> 6 = 34815, finished
  // (34815 x 31) >> 6 = 16863 = 0x41DF, 2 x (1 + 479 / 1024).
  // Signed 511 is the largest magnitude: 0x7FFF, finished x 31 / 32 =
  // 31743, the largest half; 0x201 is -511, its negation.
  const struct {
    const char* what;
    uint32_t first, second, firstIndex, otherIndex;
    bool isSigned;
    uint16_t texel0, others;
  } cases[] = {
      {"largest unsigned", 1023, 0, 0, 0, false, 0x7BFF, 0x7BFF},
      {"unsigned interpolated", 1023, 0, 7, 15, false, 0x41DF, 0x0000},
      {"zero", 0, 0, 0, 0, false, 0x0000, 0x0000},
      {"largest signed", 0x1FF, 0x201, 0, 15, true, 0x7BFF, 0xFBFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> block = bptcDirectBlock(c.first, c.second, c.firstIndex, c.otherIndex);
    uint16_t halves[16][3];
    qa::pixel::decodeBptcFloatBlockHalves(halves, block.data(), c.isSigned);
    for (int t = 0; t < 16; ++t)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(halves[t][k], t == 0 ? c.texel0 : c.others) << "texel " << t << " channel " << k;
  }
  float rgba[64];
  qa::pixel::decodeBptcFloatBlock(rgba, bptcDirectBlock(1023, 0, 7, 15).data(), 418);
  EXPECT_EQ(rgba[0], 2.0f * (1.0f + 479.0f / 1024.0f));
  EXPECT_EQ(rgba[4], 0.0f);
  qa::pixel::decodeBptcFloatBlock(rgba, bptcDirectBlock(0x1FF, 0x201, 0, 15).data(), 417);
  EXPECT_EQ(rgba[0], 65504.0f);
  EXPECT_EQ(rgba[4], -65504.0f);
}

TEST(BptcDecoder, SignedDeltasWrapAtTheEndpointPrecisionBeforeTheirSign) {
  // The transformed one-region mode with 11-bit ends and 9-bit deltas
  // (mode bits 00111): R0, G0, B0 low 10 bits, then per channel the delta
  // and the base's bit 10. Base 1023 plus delta 5 wraps to 1028 of 11 bits,
  // which is -1020 signed. Signed 11-bit 1023 is the largest magnitude:
  // 0x7FFF, finished 31743 (0x7BFF); -1020 widens to
  // ((1020 << 15) + 0x4000) >> 10 = 32656, finished (32656 x 31) >> 5 =
  // 31635 (0x7B93) with the sign bit.
  std::vector<uint8_t> block(16, 0);
  uint32_t at = 0;
  const auto put = [&](uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++at)
      if (value >> i & 1u)
        block[at / 8] = uint8_t(block[at / 8] | 1u << (at % 8));
  };
  put(0x07, 5);
  for (int c = 0; c < 3; ++c)
    put(0x3FF, 10);
  for (int c = 0; c < 3; ++c) {
    put(5, 9);
    put(0, 1);
  }
  put(0, 3);
  for (int t = 1; t < 16; ++t)
    put(15, 4);
  uint16_t halves[16][3];
  qa::pixel::decodeBptcFloatBlockHalves(halves, block.data(), true);
  for (int t = 0; t < 16; ++t)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(halves[t][k], t == 0 ? 0x7BFF : 0xFB93) << "texel " << t << " channel " << k;
}

TEST(BptcDecoder, TexelsFollowTheirIndicesInRowMajorOrder) {
  // Mode 6 packed from bit 0 up: the mode bit, 7-bit ends of red, green,
  // blue and alpha, the two ends' p-bits, then texel t's index t (texel
  // 0's in 3 bits). Ends (r, g, b, a) = (100, 10, 60, 127) and (20, 120,
  // 60, 64) with p-bits 1 and 0 give 8-bit ends (201, 21, 121, 255) and
  // (40, 240, 120, 128); texel t lies at weight round(64 t / 15) between.
  const uint32_t ends[2][4] = {{100, 10, 60, 127}, {20, 120, 60, 64}};
  const uint32_t pBits[2] = {1, 0};
  uint8_t block[16] = {};
  uint32_t at = 0;
  const auto put = [&](uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++at)
      if (value >> i & 1u)
        block[at / 8] = uint8_t(block[at / 8] | 1u << (at % 8));
  };
  put(1u << 6, 7);
  for (uint32_t c = 0; c < 4; ++c)
    for (const auto& end : ends)
      put(end[c], 7);
  put(pBits[0], 1);
  put(pBits[1], 1);
  put(0, 3);
  for (uint32_t t = 1; t < 16; ++t)
    put(t, 4);
  ASSERT_EQ(at, 128u);
  for (qa::FormatId format : {qa::FormatId(415), qa::FormatId(416)}) {
    uint8_t rgba[64];
    qa::pixel::decodeBptcBlock(rgba, block, format);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int t = 4 * y + x;
        const int weight = int(std::lround(64.0 * t / 15.0));
        for (int c = 0; c < 4; ++c) {
          const int e0 = int(ends[0][c] << 1 | pBits[0]), e1 = int(ends[1][c] << 1 | pBits[1]);
          EXPECT_EQ(int(rgba[4 * t + c]), ((64 - weight) * e0 + weight * e1 + 32) >> 6)
              << "format " << format << " texel (" << x << ", " << y << ") channel " << c;
        }
      }
  }
}

TEST(BptcDecoder, ReservedModesDecodeToZeroTexels) {
  // A unorm block without a mode bit in its first byte, and the four
  // reserved float mode codes.
  const std::vector<uint8_t> unorm(16, 0);
  uint8_t rgba[64];
  qa::pixel::decodeBptcBlock(rgba, unorm.data(), 415);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(rgba[i], 0) << "byte " << i;
  for (uint8_t code : {0x13, 0x17, 0x1B, 0x1F}) {
    std::vector<uint8_t> block(16, 0xFF);
    block[0] = code;
    uint16_t halves[16][3];
    qa::pixel::decodeBptcFloatBlockHalves(halves, block.data(), false);
    for (int t = 0; t < 16; ++t)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(halves[t][k], 0) << "code " << int(code) << " texel " << t;
  }
}

} // namespace
