// The simulated GPU's texel formats and layouts: colours written into a
// surface are stored as GL's conversion rules give them (normalised
// integers rounded to nearest, halves and the small floats of
// R11G11B10F, sRGB encoding, packed 5-6-5 and 10-10-10-2), read back the
// back as the same values; and the tiled layouts give every texel of a
// surface its own bytes. Block-compressed surfaces decode each encoding
// and mode as its definition gives, and place levels and layers in rows
// of blocks.
#include "platform/gpu/surface/Surface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace qa::gpu {
namespace {

/// A one-texel linear 2D surface of the format over Bytes.
Surface oneTexel(uint32_t Format, std::vector<uint8_t> &Bytes, GpuMemory &Memory) {
  Bytes.assign(64, 0);
  Memory = GpuMemory({{0x10000, Bytes.size(), Bytes.data()}});
  Surface S;
  S.Base = 0x10000;
  S.Type = SurfaceType::S2D;
  S.FormatNumber = Format;
  S.Format = findSurfaceFormat(Format);
  S.Pitch = 64;
  return S;
}

uint64_t stored(const std::vector<uint8_t> &Bytes, unsigned N) {
  uint64_t V = 0;
  std::memcpy(&V, Bytes.data(), N);
  return V;
}

/// GL's sRGB encoding of a linear value.
double srgb(double L) { return L <= 0.0031308 ? 12.92 * L : 1.055 * std::pow(L, 1 / 2.4) - 0.055; }

TEST(SurfaceFormatsTest, WritesStoreGlsConversionsAndReadsInvertThem) {
  struct Case {
    const char *What;
    uint32_t Format;
    float In[4];
    uint64_t Bits;
    unsigned Bytes;
  };
  const auto u8 = [](double V) { return uint64_t(std::lround(V * 255)); };
  const Case Cases[] = {
      {"R8G8B8A8_UNORM", 199, {0.2f, 0.6f, 1.0f, 0.0f}, u8(0.2) | u8(0.6) << 8 | 255u << 16, 4},
      {"B8G8R8A8_UNORM keeps blue first", 192, {0.2f, 0.6f, 1.0f, 1.0f}, 255 | u8(0.6) << 8 | u8(0.2) << 16 | 255u << 24, 4},
      {"R8G8B8A8_UNORM_SRGB encodes colour, not alpha", 200, {0.5f, 0.0f, 1.0f, 0.5f},
       u8(srgb(0.5)) | 0 << 8 | 255u << 16 | u8(0.5) << 24, 4},
      {"R8G8B8A8_SNORM", 201, {-1.0f, 0.5f, 1.0f, -0.25f},
       uint64_t(0x81) | uint64_t(std::lround(0.5 * 127)) << 8 | uint64_t(127) << 16 |
           uint64_t(uint8_t(int8_t(std::lround(-0.25 * 127)))) << 24,
       4},
      {"B5G6R5_UNORM", 256, {1.0f, 0.2f, 0.6f, 1.0f},
       uint64_t(std::lround(0.6 * 31)) | uint64_t(std::lround(0.2 * 63)) << 5 | uint64_t(31) << 11, 2},
      {"R10G10B10A2_UNORM", 194, {1.0f, 0.25f, 0.0f, 1.0f / 3}, 1023 | uint64_t(std::lround(0.25 * 1023)) << 10 | 1ull << 30, 4},
      // Halves: 1.0 is 0x3C00, -2.0 0xC000, 65504 the largest, 2^-24 the
      // smallest denormal.
      {"R16G16B16A16_FLOAT", 132, {1.0f, -2.0f, 65504.0f, 5.9604645e-8f},
       0x3C00ull | 0xC000ull << 16 | 0x7BFFull << 32 | 0x0001ull << 48, 8},
      // Unsigned small floats, 5 exponent bits (bias 15): 1.0 is 15 << 6 in
      // 11 bits and 15 << 5 in 10; 0.5 is 14 << 6; negatives become 0.
      {"R11G11B10_FLOAT", 211, {1.0f, 0.5f, -3.0f, 1.0f}, (15ull << 6) | (14ull << 6) << 11 | 0ull << 22, 4},
      {"R16G16_UNORM", 204, {0.5f, 1.0f, 0.0f, 0.0f}, uint64_t(std::lround(0.5 * 65535)) | 65535ull << 16, 4},
      {"R32_FLOAT", 216, {-7.25f, 0.0f, 0.0f, 0.0f}, 0xC0E80000ull, 4},
      {"A8_UNORM stores alpha alone", 324, {1.0f, 0.0f, 1.0f, 0.6f}, u8(0.6), 1},
      {"L8A8_UNORM stores red as the luminance, then alpha", 276, {0.2f, 0.6f, 1.0f, 0.4f}, u8(0.2) | u8(0.4) << 8,
       2},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneTexel(C.Format, Bytes, Memory);
    ASSERT_NE(S.Format, nullptr);
    ASSERT_TRUE(S.write(Memory, 0, 0, 0, 0, 0, Texel::ofFloats(C.In[0], C.In[1], C.In[2], C.In[3])));
    EXPECT_EQ(stored(Bytes, C.Bytes), C.Bits) << std::hex << stored(Bytes, C.Bytes) << " vs " << C.Bits;
    // Reading decodes exactly what was stored: written back, the texel
    // stores the same bits.
    Texel Back;
    ASSERT_TRUE(S.read(Memory, 0, 0, 0, 0, 0, Back));
    const uint64_t First = stored(Bytes, C.Bytes);
    ASSERT_TRUE(S.write(Memory, 0, 0, 0, 0, 0, Back));
    EXPECT_EQ(stored(Bytes, C.Bytes), First) << "read and written again";
  }
}

TEST(SurfaceFormatsTest, ALuminanceTexelReadsIntoEveryColourChannel) {
  std::vector<uint8_t> Bytes;
  GpuMemory Memory;
  const Surface S = oneTexel(276, Bytes, Memory);
  ASSERT_NE(S.Format, nullptr);
  Bytes[0] = 51;  // luminance 0.2
  Bytes[1] = 204; // alpha 0.8
  Texel T;
  ASSERT_TRUE(S.read(Memory, 0, 0, 0, 0, 0, T));
  for (unsigned C = 0; C < 3; ++C)
    EXPECT_FLOAT_EQ(T.f(C), 0.2f) << "channel " << C;
  EXPECT_FLOAT_EQ(T.f(3), 0.8f);
}

TEST(SurfaceFormatsTest, IntegerChannelsClampToTheirRange) {
  struct Case {
    uint32_t Format;
    uint32_t In[4];
    uint64_t Bits;
    unsigned Bytes;
  };
  const Case Cases[] = {
      {203, {300, 7, 0, 255}, 255 | 7 << 8 | 0 << 16 | 255ull << 24, 4},         // R8G8B8A8_UINT
      {202, {uint32_t(-200), 100, uint32_t(-1), 0}, 0x80 | 100 << 8 | 0xFFull << 16, 4}, // R8G8B8A8_SINT
      {269, {70000, 0, 0, 0}, 0xFFFF, 2},                                             // R16_UINT
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Format);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneTexel(C.Format, Bytes, Memory);
    Texel T;
    std::memcpy(T.W, C.In, sizeof T.W);
    ASSERT_TRUE(S.write(Memory, 0, 0, 0, 0, 0, T));
    EXPECT_EQ(stored(Bytes, C.Bytes), C.Bits) << std::hex << stored(Bytes, C.Bytes);
  }
}

TEST(SurfaceFormatsTest, EveryTexelOfATiledMipmappedArrayHasItsOwnBytes) {
  for (TileMode Tiling : {TileMode::Linear, TileMode::Wide, TileMode::Tall}) {
    SCOPED_TRACE(int(Tiling));
    Surface S;
    S.Type = SurfaceType::S2D;
    S.Tiling = Tiling;
    S.FormatNumber = 199;
    S.Format = findSurfaceFormat(199);
    S.Width = 100;
    S.Height = 37;
    S.Depth = 3;
    S.HorizontalAlign = 4;
    S.VerticalAlign = 4;
    // Rows a layer: 40 (level 0) + max(20, 12 + 4 + 4 + 4 + 4) = 68.
    S.ArrayPitchRows = 68;
    S.Pitch = 512;
    S.Base = 0x100000;
    std::set<uint64_t> Seen;
    for (uint32_t Layer = 0; Layer < 3; ++Layer)
      for (uint32_t Level = 0; Level < 7; ++Level)
        for (uint32_t Y = 0; Y < S.levelHeight(Level); ++Y)
          for (uint32_t X = 0; X < S.levelWidth(Level); ++X) {
            uint64_t A;
            ASSERT_TRUE(S.texelAddress(X, Y, Layer, Level, 0, A));
            ASSERT_TRUE(Seen.insert(A).second) << "texel (" << X << ", " << Y << ") of level " << Level
                                               << ", layer " << Layer << " shares bytes";
            // Three layers of 68 rows, rounded up to whole 32-row tiles.
            ASSERT_LE(A - S.Base + 4, uint64_t(224) * 512) << "outside the layers";
          }
  }
}

/// A 4 x 4 linear 2D surface of block format \p Format over \p Bytes.
Surface oneBlock(uint32_t Format, const std::vector<uint8_t> &Block, std::vector<uint8_t> &Bytes, GpuMemory &Memory) {
  Bytes = Block;
  Bytes.resize(64);
  Memory = GpuMemory({{0x10000, Bytes.size(), Bytes.data()}});
  Surface S;
  S.Base = 0x10000;
  S.Type = SurfaceType::S2D;
  S.FormatNumber = Format;
  S.Format = findSurfaceFormat(Format);
  S.Width = S.Height = 4;
  S.Pitch = 64;
  return S;
}

/// The low word of an ETC2 colour block giving texels (I, J) the 2-bit
/// pixel indices listed (others 0): pixel 4 I + J's high bit at
/// 16 + 4 I + J, its low bit at 4 I + J.
uint32_t etcTestIndices(const std::vector<std::array<unsigned, 3>> &Indices) {
  uint32_t Low = 0;
  for (const auto &T : Indices) {
    const unsigned Pixel = 4 * T[0] + T[1];
    Low |= (T[2] >> 1) << (16 + Pixel) | (T[2] & 1) << Pixel;
  }
  return Low;
}

/// An ETC2 colour block of its upper and lower 32 bits.
std::vector<uint8_t> etcTestBlock(uint32_t High, uint32_t Low) {
  const uint64_t V = uint64_t(High) << 32 | Low;
  std::vector<uint8_t> B(8);
  for (unsigned K = 0; K < 8; ++K)
    B[K] = uint8_t(V >> (56 - 8 * K));
  return B;
}

/// An EAC block of base, multiplier and table, every texel taking index
/// \p Index.
std::vector<uint8_t> eacTestBlock(uint8_t Base, unsigned Multiplier, unsigned Table, unsigned Index) {
  uint64_t V = uint64_t(Base) << 56 | uint64_t(Multiplier) << 52 | uint64_t(Table) << 48;
  for (unsigned Pixel = 0; Pixel < 16; ++Pixel)
    V |= uint64_t(Index) << (45 - 3 * Pixel);
  std::vector<uint8_t> B(8);
  for (unsigned K = 0; K < 8; ++K)
    B[K] = uint8_t(V >> (56 - 8 * K));
  return B;
}

// The four texels the ETC cases check, with pixel indices 0, 3, 2 and 1.
const unsigned kEtcTestTexels[4][2] = {{0, 0}, {3, 0}, {1, 2}, {2, 3}};

TEST(SurfaceFormatsTest, EtcColourBlocksDecodeInEveryMode) {
  struct Case {
    const char *What;
    uint32_t Format;
    uint32_t High, Low;
    // RGBA8 of texels (0, 0), (3, 0), (1, 2), (2, 3), worked out by hand.
    int Expected[4][4];
  };
  const uint32_t Indices = etcTestIndices({{0, 0, 0}, {3, 0, 3}, {1, 2, 2}, {2, 3, 1}});
  const Case Cases[] = {
      // Base colours 0xA, 0x5, 0x0 and 0x3, 0xC, 0xF; tables 0 and 7.
      {"individual, side by side", 426, 0xA35C0F1Cu, Indices,
       {{172, 87, 2, 255}, {0, 21, 72, 255}, {168, 83, 0, 255}, {234, 255, 255, 255}}},
      {"individual, flipped", 426, 0xA35C0F1Du, Indices,
       {{172, 87, 2, 255}, {162, 77, 0, 255}, {4, 157, 208, 255}, {234, 255, 255, 255}}},
      // (10, 20, 5) and (10 + 3, 20 - 4, 5); tables 1 and 2.
      {"differential", 426, 0x53A4282Au, Indices,
       {{87, 170, 46, 255}, {78, 103, 12, 255}, {77, 160, 36, 255}, {136, 161, 70, 255}}},
      {"ETC1 shares the layout", 425, 0x53A4282Au, Indices,
       {{87, 170, 46, 255}, {78, 103, 12, 255}, {77, 160, 36, 255}, {136, 161, 70, 255}}},
      // Red 30 + 3 overflows: colours (11, 4, 8) and (2, 9, 14), distance 5.
      {"T", 426, 0xF34829EBu, Indices,
       {{187, 68, 136, 255}, {2, 121, 206, 255}, {34, 153, 238, 255}, {66, 185, 255, 255}}},
      // Green 30 + 3 overflows: colours (3, 5, 6) and (12, 7, 9); the first
      // below the second, distance 4.
      {"H, first colour lower", 426, 0x1AF363CEu, Indices,
       {{74, 108, 125, 255}, {181, 96, 130, 255}, {227, 142, 176, 255}, {28, 62, 79, 255}}},
      // First colour (13, 5, 6) above the second: distance 5.
      {"H, first colour higher", 426, 0x6AF363CEu, Indices,
       {{253, 117, 134, 255}, {172, 87, 121, 255}, {236, 151, 185, 255}, {189, 53, 70, 255}}},
      // Blue 0 - 4 underflows: origin 0, horizontal red 63, vertical green
      // 127 (bits 12 to 6); no indices.
      {"planar", 426, 0x0000047Fu, 0x1FC0u, {{0, 0, 0, 255}, {191, 0, 0, 255}, {64, 128, 0, 255}, {128, 191, 0, 255}}},
      {"punch-through, opaque", 448, 0x53A4282Au, Indices,
       {{87, 170, 46, 255}, {78, 103, 12, 255}, {77, 160, 36, 255}, {136, 161, 70, 255}}},
      // Opaque bit clear: index 0 keeps the base, 2 is transparent black.
      {"punch-through, not opaque", 448, 0x53A42828u, Indices,
       {{82, 165, 41, 255}, {78, 103, 12, 255}, {0, 0, 0, 0}, {136, 161, 70, 255}}},
      {"punch-through T, not opaque", 448, 0xF34829E9u, Indices,
       {{187, 68, 136, 255}, {2, 121, 206, 255}, {0, 0, 0, 0}, {66, 185, 255, 255}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneBlock(C.Format, etcTestBlock(C.High, C.Low), Bytes, Memory);
    ASSERT_NE(S.Format, nullptr);
    for (unsigned T = 0; T < 4; ++T) {
      Texel Out;
      ASSERT_TRUE(S.read(Memory, kEtcTestTexels[T][0], kEtcTestTexels[T][1], 0, 0, 0, Out));
      for (unsigned K = 0; K < 4; ++K)
        EXPECT_NEAR(Out.f(K), C.Expected[T][K] / 255.0, 1e-6)
            << "texel (" << kEtcTestTexels[T][0] << ", " << kEtcTestTexels[T][1] << ") channel " << K;
    }
  }
}

TEST(SurfaceFormatsTest, EacAndInterpolatedChannelBlocksDecodeAtTheirPrecision) {
  struct Case {
    const char *What;
    uint32_t Format;
    std::vector<uint8_t> Block;
    unsigned Channel;
    double Expected;
  };
  // Interpolated blocks of two endpoints with every texel at index K.
  const auto channelBlock = [](uint8_t E0, uint8_t E1, unsigned K) {
    std::vector<uint8_t> B = {E0, E1, 0, 0, 0, 0, 0, 0};
    uint64_t Indices = 0;
    for (unsigned P = 0; P < 16; ++P)
      Indices |= uint64_t(K) << (3 * P);
    for (unsigned I = 0; I < 6; ++I)
      B[2 + I] = uint8_t(Indices >> (8 * I));
    return B;
  };
  const auto joined = [](std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  };
  const Case Cases[] = {
      {"R11: base 255, multiplier 15, +14 saturates", 427, eacTestBlock(255, 15, 0, 7), 0, 1.0},
      {"R11: 100 * 8 + 4 - 6 * 2 * 8", 427, eacTestBlock(100, 2, 3, 2), 0, 708 / 2047.0},
      {"R11: multiplier 0 adds the bare modifier", 427, eacTestBlock(100, 0, 0, 3), 0, 789 / 2047.0},
      {"R11: table 13, +0", 427, eacTestBlock(60, 4, 13, 4), 0, 484 / 2047.0},
      {"signed R11: -128 reads as -127, multiplier 0, -3", 429, eacTestBlock(0x80, 0, 0, 0), 0, -1019 / 1023.0},
      {"signed R11: 127 * 8 + 14 * 15 * 8 saturates", 429, eacTestBlock(127, 15, 0, 7), 0, 1.0},
      {"signed RG11: green of the second block", 430, joined(eacTestBlock(0, 1, 0, 0), eacTestBlock(0xF0, 3, 15, 6)),
       1, (-16 * 8 + 6 * 3 * 8) / 1023.0},
      {"RGBA8 EAC: alpha 100 - 6 * 2", 450, joined(eacTestBlock(100, 2, 3, 2), etcTestBlock(0x53A4282Au, 0)), 3,
       88 / 255.0},
      {"RGBA8 EAC: alpha clamps at 0", 450, joined(eacTestBlock(5, 15, 0, 3), etcTestBlock(0x53A4282Au, 0)), 3, 0.0},
      {"BC4: six interpolants, index 3", 393, channelBlock(200, 60, 3), 0, (5 * 200 + 2 * 60) / 7.0 / 255},
      {"BC4: four interpolants, index 4", 393, channelBlock(60, 200, 4), 0, (2 * 60 + 3 * 200) / 5.0 / 255},
      {"BC4: four interpolants, index 6 is 0", 393, channelBlock(60, 200, 6), 0, 0.0},
      {"BC4 signed: 127 and -127, index 2", 409, channelBlock(0x7F, 0x81, 2), 0, 5 / 7.0},
      {"BC4 signed: -64 and 64, index 6 is -1", 409, channelBlock(0xC0, 0x40, 6), 0, -1.0},
      {"BC4 signed: -64 and 64, index 2", 409, channelBlock(0xC0, 0x40, 2), 0, (4 * -64 + 64) / 5.0 / 127},
      {"BC4 signed: -128 reads as -1", 409, channelBlock(0x80, 0x81, 0), 0, -1.0},
      {"BC5 signed: green, index 7 is 1", 410, joined(channelBlock(0, 0, 0), channelBlock(0xC0, 0x40, 7)), 1, 1.0},
      {"BC2: explicit alpha 9 / 15", 391, joined({0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99},
                                                 {0x1F, 0x00, 0x00, 0xF8, 0, 0, 0, 0}), 3, 0.6},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneBlock(C.Format, C.Block, Bytes, Memory);
    ASSERT_NE(S.Format, nullptr);
    for (uint32_t Y = 0; Y < 4; ++Y)
      for (uint32_t X = 0; X < 4; ++X) {
        Texel Out;
        ASSERT_TRUE(S.read(Memory, X, Y, 0, 0, 0, Out));
        EXPECT_NEAR(Out.f(C.Channel), C.Expected, 1e-6) << "texel (" << X << ", " << Y << ")";
      }
  }
}

TEST(SurfaceFormatsTest, SrgbBlockFormatsDecodeColourButNotAlpha) {
  // A DXT1 block of one endpoint (16 / 31 red) and an RGBA8 EAC block of
  // alpha 100 over the same colour in both forms.
  const std::vector<uint8_t> Dxt1 = {0x00, 0x80, 0x00, 0x80, 0, 0, 0, 0};
  std::vector<uint8_t> Bytes;
  GpuMemory Memory;
  Texel Linear, Srgb;
  ASSERT_TRUE(oneBlock(390, Dxt1, Bytes, Memory).read(Memory, 1, 1, 0, 0, 0, Linear));
  ASSERT_TRUE(oneBlock(395, Dxt1, Bytes, Memory).read(Memory, 1, 1, 0, 0, 0, Srgb));
  EXPECT_NEAR(Linear.f(0), 16 / 31.0, 1e-6);
  const double C = 16 / 31.0;
  EXPECT_NEAR(Srgb.f(0), std::pow((C + 0.055) / 1.055, 2.4), 1e-5);
  std::vector<uint8_t> Rgba = eacTestBlock(100, 0, 13, 4);
  const std::vector<uint8_t> Colour = etcTestBlock(0x53A4282Au, 0);
  Rgba.insert(Rgba.end(), Colour.begin(), Colour.end());
  ASSERT_TRUE(oneBlock(451, Rgba, Bytes, Memory).read(Memory, 0, 0, 0, 0, 0, Srgb));
  EXPECT_NEAR(Srgb.f(3), 100 / 255.0, 1e-6);
  EXPECT_NEAR(Srgb.f(1), std::pow((170 / 255.0 + 0.055) / 1.055, 2.4), 1e-5);
}

/// Builds a 16-byte block from fields written from bit 0 up.
class BlockWriter {
public:
  BlockWriter &put(uint32_t Value, unsigned Bits) {
    for (unsigned K = 0; K < Bits; ++K, ++At)
      if (Value >> K & 1u)
        Block[At / 8] |= uint8_t(1u << (At % 8));
    return *this;
  }
  std::vector<uint8_t> bytes() const { return {Block.begin(), Block.end()}; }
  unsigned written() const { return At; }

private:
  std::array<uint8_t, 16> Block{};
  unsigned At = 0;
};

/// The published interpolation: weight round(64 i / (2^bits - 1)), then
/// ((64 - w) e0 + w e1 + 32) / 64 in integers.
int bptcInterpolate(int E0, int E1, unsigned Index, unsigned Bits) {
  const int W = int(std::lround(64.0 * Index / double((1u << Bits) - 1)));
  return ((64 - W) * E0 + W * E1 + 32) >> 6;
}

/// An endpoint of \p Bits bits (p-bit included) widened to 8 bits.
int bptcWiden(int V, unsigned Bits) { return (V << (8 - Bits)) | (V >> (2 * Bits - 8)); }

struct BptcTexel {
  unsigned I, J;
  int Rgba[4];
};

std::vector<uint8_t> modeSixBlock() {
  // Mode 6: one subset, 7-bit endpoints with a p-bit each, 4-bit indices;
  // texel t takes index t (texel 0, the anchor, index 5 in 3 bits).
  BlockWriter W;
  W.put(1u << 6, 7);
  const uint32_t E[2][4] = {{10, 100, 50, 127}, {120, 5, 64, 0}};
  for (unsigned C = 0; C < 4; ++C)
    W.put(E[0][C], 7).put(E[1][C], 7);
  W.put(1, 1).put(0, 1);
  W.put(5, 3);
  for (unsigned T = 1; T < 16; ++T)
    W.put(T, 4);
  return W.bytes();
}

std::vector<uint8_t> modeOneBlock() {
  // Mode 1: two subsets by partition 13 (the top two rows subset 0, the
  // bottom two subset 1, whose anchor is texel 15), 6-bit endpoints with a
  // p-bit shared by each subset, 3-bit indices: texel t index t % 8
  // (anchors in 2 bits: texel 0 index 0, texel 15 index 3).
  BlockWriter W;
  W.put(1u << 1, 2).put(13, 6);
  const uint32_t E[2][2][3] = {{{63, 0, 20}, {0, 63, 40}}, {{32, 16, 8}, {1, 2, 3}}};
  for (unsigned C = 0; C < 3; ++C)
    for (unsigned S = 0; S < 2; ++S)
      W.put(E[S][0][C], 6).put(E[S][1][C], 6);
  W.put(1, 1).put(0, 1);
  W.put(0, 2);
  for (unsigned T = 1; T < 15; ++T)
    W.put(T % 8, 3);
  W.put(3, 2);
  return W.bytes();
}

std::vector<uint8_t> modeFourBlock() {
  // Mode 4: rotation 1 (red and alpha swap), index selection 1 (colour
  // by the 3-bit indices, alpha by the 2-bit ones), 5-bit colour and
  // 6-bit alpha endpoints; 2-bit index t % 4 and 3-bit index t % 8
  // (texel 0's one bit shorter in each).
  BlockWriter W;
  W.put(1u << 4, 5).put(1, 2).put(1, 1);
  const uint32_t E[2][3] = {{31, 0, 10}, {0, 31, 20}};
  for (unsigned C = 0; C < 3; ++C)
    W.put(E[0][C], 5).put(E[1][C], 5);
  W.put(63, 6).put(0, 6);
  W.put(0, 1);
  for (unsigned T = 1; T < 16; ++T)
    W.put(T % 4, 2);
  W.put(0, 2);
  for (unsigned T = 1; T < 16; ++T)
    W.put(T % 8, 3);
  return W.bytes();
}

std::vector<uint8_t> modeZeroBlock() {
  // Mode 0: three subsets by partition 0 (rows 0011 0011 0221 2222,
  // anchors texel 3 and texel 15), 4-bit endpoints with a p-bit each,
  // 3-bit indices: texel t index t % 8, the anchors' in 2 bits (texel 0
  // index 0, texels 3 and 15 index 3).
  BlockWriter W;
  W.put(1, 1).put(0, 4);
  const uint32_t E[3][2][3] = {{{15, 0, 3}, {0, 15, 6}}, {{8, 8, 8}, {1, 2, 3}}, {{0, 0, 15}, {15, 15, 0}}};
  for (unsigned C = 0; C < 3; ++C)
    for (unsigned S = 0; S < 3; ++S)
      W.put(E[S][0][C], 4).put(E[S][1][C], 4);
  W.put(0b101101, 6); // p-bits: subset 0 (1, 0), subset 1 (1, 1), subset 2 (0, 1)
  for (unsigned T = 0; T < 16; ++T)
    W.put(T == 0 ? 0 : T == 3 || T == 15 ? 3 : T % 8, T == 0 || T == 3 || T == 15 ? 2 : 3);
  return W.bytes();
}

TEST(SurfaceFormatsTest, BptcUnormBlocksDecodeInTheirModes) {
  struct Case {
    const char *What;
    std::vector<uint8_t> Block;
    std::vector<BptcTexel> Texels;
  };
  // Mode 6 endpoints (7 bits and the p-bit): (21, 201, 101, 255) and
  // (240, 10, 128, 0).
  auto six = [](unsigned I, unsigned J) {
    const unsigned T = 4 * J + I, Index = T == 0 ? 5 : T;
    const int E0[4] = {21, 201, 101, 255}, E1[4] = {240, 10, 128, 0};
    BptcTexel Out{I, J, {}};
    for (unsigned C = 0; C < 4; ++C)
      Out.Rgba[C] = bptcInterpolate(E0[C], E1[C], Index, 4);
    return Out;
  };
  // Mode 1 endpoints with their shared p-bit, widened from 7 bits.
  auto one = [](unsigned I, unsigned J) {
    const unsigned T = 4 * J + I, S = J >= 2 ? 1 : 0;
    const unsigned Index = T == 0 ? 0 : T == 15 ? 3 : T % 8;
    const int Raw[2][2][3] = {{{63, 0, 20}, {0, 63, 40}}, {{32, 16, 8}, {1, 2, 3}}};
    const int PBit = S == 0 ? 1 : 0;
    BptcTexel Out{I, J, {0, 0, 0, 255}};
    for (unsigned C = 0; C < 3; ++C)
      Out.Rgba[C] = bptcInterpolate(bptcWiden(Raw[S][0][C] << 1 | PBit, 7), bptcWiden(Raw[S][1][C] << 1 | PBit, 7),
                                    Index, 3);
    return Out;
  };
  // Mode 4: colour (5 bits widened) by the 3-bit index, alpha (6 bits)
  // by the 2-bit one, then red and alpha swapped.
  auto four = [](unsigned I, unsigned J) {
    const unsigned T = 4 * J + I;
    const int E0[3] = {31, 0, 10}, E1[3] = {0, 31, 20};
    int Rgba[4];
    for (unsigned C = 0; C < 3; ++C)
      Rgba[C] = bptcInterpolate(bptcWiden(E0[C], 5), bptcWiden(E1[C], 5), T % 8, 3);
    Rgba[3] = bptcInterpolate(bptcWiden(63, 6), bptcWiden(0, 6), T % 4, 2);
    return BptcTexel{I, J, {Rgba[3], Rgba[1], Rgba[2], Rgba[0]}};
  };
  // Mode 0: subsets by rows 0011 0011 0221 2222.
  auto zero = [](unsigned I, unsigned J) {
    const unsigned Subsets[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2};
    const unsigned T = 4 * J + I, S = Subsets[T];
    const unsigned Index = T == 0 ? 0 : T == 3 || T == 15 ? 3 : T % 8;
    const int Raw[3][2][3] = {{{15, 0, 3}, {0, 15, 6}}, {{8, 8, 8}, {1, 2, 3}}, {{0, 0, 15}, {15, 15, 0}}};
    const int PBits[3][2] = {{1, 0}, {1, 1}, {0, 1}};
    BptcTexel Out{I, J, {0, 0, 0, 255}};
    for (unsigned C = 0; C < 3; ++C)
      Out.Rgba[C] = bptcInterpolate(bptcWiden(Raw[S][0][C] << 1 | PBits[S][0], 5),
                                    bptcWiden(Raw[S][1][C] << 1 | PBits[S][1], 5), Index, 3);
    return Out;
  };
  std::vector<Case> Cases = {{"mode 6", modeSixBlock(), {}},
                             {"mode 1", modeOneBlock(), {}},
                             {"mode 4, rotated, indices swapped", modeFourBlock(), {}},
                             {"mode 0", modeZeroBlock(), {}},
                             {"no mode bit", std::vector<uint8_t>(16, 0), {}}};
  for (unsigned J = 0; J < 4; ++J)
    for (unsigned I = 0; I < 4; ++I) {
      Cases[0].Texels.push_back(six(I, J));
      Cases[1].Texels.push_back(one(I, J));
      Cases[2].Texels.push_back(four(I, J));
      Cases[3].Texels.push_back(zero(I, J));
      Cases[4].Texels.push_back({I, J, {0, 0, 0, 0}});
    }
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneBlock(418, C.Block, Bytes, Memory);
    ASSERT_NE(S.Format, nullptr);
    for (const BptcTexel &T : C.Texels) {
      Texel Out;
      ASSERT_TRUE(S.read(Memory, T.I, T.J, 0, 0, 0, Out));
      for (unsigned K = 0; K < 4; ++K)
        EXPECT_NEAR(Out.f(K), T.Rgba[K] / 255.0, 1e-6) << "texel (" << T.I << ", " << T.J << ") channel " << K;
    }
  }
}

TEST(SurfaceFormatsTest, EveryBptcPartitionKeepsItsAnchorsInTheirSubsets) {
  // All index bits set: an anchor, one bit short, reads index 3 of 3 bits
  // (mode 1) or 1 of 2 bits (mode 2), every other texel the last index.
  // With subset 0 black and the others ramping from black, each subset
  // past the first shows exactly one texel at the anchor's weight, and
  // texel 0 (subset 0's anchor) is black.
  for (unsigned Subsets = 2; Subsets <= 3; ++Subsets)
    for (uint32_t Partition = 0; Partition < 64; ++Partition) {
      SCOPED_TRACE(::testing::Message() << Subsets << " subsets, partition " << Partition);
      BlockWriter W;
      const unsigned Mode = Subsets == 2 ? 1 : 2, Bits = Subsets == 2 ? 6 : 5, IndexBits = Subsets == 2 ? 3 : 2;
      W.put(1u << Mode, Mode + 1).put(Partition, 6);
      // Subset s > 0 ramps in channel s - 1 (red, then green).
      for (unsigned C = 0; C < 3; ++C)
        for (unsigned S = 0; S < Subsets; ++S)
          W.put(0, Bits).put(S > 0 && C == S - 1 ? (1u << Bits) - 1 : 0, Bits);
      if (Mode == 1)
        W.put(0, 2);
      while (W.written() < 128)
        W.put(1, 1);
      std::vector<uint8_t> Bytes;
      GpuMemory Memory;
      const Surface S = oneBlock(418, W.bytes(), Bytes, Memory);
      // The ramp's top: 6 bits and p-bit 0 (mode 1), or 5 bits (mode 2).
      const int Full = Mode == 1 ? bptcWiden(((1 << Bits) - 1) << 1, Bits + 1) : bptcWiden((1 << Bits) - 1, Bits);
      const int Anchor = bptcInterpolate(0, Full, (1u << (IndexBits - 1)) - 1, IndexBits);
      unsigned AnchorTexels[2] = {0, 0};
      for (unsigned T = 0; T < 16; ++T) {
        Texel Out;
        ASSERT_TRUE(S.read(Memory, T % 4, T / 4, 0, 0, 0, Out));
        for (unsigned C = 0; C + 1 < Subsets; ++C)
          if (std::lround(Out.f(C) * 255) == Anchor)
            ++AnchorTexels[C];
        if (T == 0) {
          EXPECT_EQ(Out.f(0) + Out.f(1) + Out.f(2), 0.0f) << "texel 0 lies outside subset 0";
        }
      }
      for (unsigned C = 0; C + 1 < Subsets; ++C)
        EXPECT_EQ(AnchorTexels[C], 1u) << "anchor texels of subset " << C + 1;
    }
}

/// A half float's value.
double halfValue(uint32_t H) {
  const int Exponent = int(H >> 10 & 31), Mantissa = int(H & 1023);
  const double Magnitude =
      Exponent == 0 ? Mantissa * std::pow(2.0, -24) : (1024 + Mantissa) * std::pow(2.0, Exponent - 25);
  return H & 0x8000 ? -Magnitude : Magnitude;
}

/// The BPTC float pipeline of one channel: endpoints of \p Bits bits
/// unquantised to 16 bits (unsigned) or 15 bits and a sign, interpolated
/// with weight round(64 i / (2^IndexBits - 1)), scaled by 31 / 64 (31 / 32
/// signed) into half-float bits.
double bptcFloat(int E0, int E1, unsigned Index, unsigned IndexBits, unsigned Bits, bool Signed) {
  auto unquantise = [&](int V) -> int {
    if (!Signed) {
      if (Bits >= 15 || V == 0)
        return V;
      if (V == (1 << Bits) - 1)
        return 0xFFFF;
      return int(((int64_t(V) << 16) + 0x8000) >> Bits);
    }
    if (Bits >= 16)
      return V;
    const int M = std::abs(V);
    const int Q = M == 0 ? 0 : M >= (1 << (Bits - 1)) - 1 ? 0x7FFF : int(((int64_t(M) << 15) + 0x4000) >> (Bits - 1));
    return V < 0 ? -Q : Q;
  };
  const int W = int(std::lround(64.0 * Index / double((1u << IndexBits) - 1)));
  const int V = (unquantise(E0) * (64 - W) + unquantise(E1) * W + 32) >> 6;
  if (!Signed)
    return halfValue(uint32_t(V * 31) >> 6);
  return V < 0 ? halfValue(0x8000u | uint32_t((-V * 31) >> 5)) : halfValue(uint32_t((V * 31) >> 5));
}

TEST(SurfaceFormatsTest, BptcFloatBlocksDecodeInTheirModes) {
  struct Case {
    const char *What;
    uint32_t Format;
    std::vector<uint8_t> Block;
    /// Channel C of texel t.
    std::function<double(unsigned, unsigned)> Expected;
  };
  // One region, endpoints as they stand (mode code 00011, 10 bits):
  // (1023, 512, 0) to (0, 256, 1023); texel t index t, texel 0's in 3 bits.
  BlockWriter Plain;
  Plain.put(0b00011, 5);
  const int PlainEnds[2][3] = {{1023, 512, 0}, {0, 256, 1023}};
  for (unsigned K = 0; K < 2; ++K)
    for (unsigned C = 0; C < 3; ++C)
      Plain.put(uint32_t(PlainEnds[K][C]), 10);
  Plain.put(0, 3);
  for (unsigned T = 1; T < 16; ++T)
    Plain.put(T, 4);
  // One region of 16-bit bases and 4-bit deltas (code 01111): each base's
  // bits 10 to 15 follow its channel's delta, highest first.
  BlockWriter Wide;
  Wide.put(0b01111, 5);
  const uint32_t Base[3] = {0xABCD, 0x1234, 0x0F0F};
  const int Delta[3] = {7, -8, -1};
  for (unsigned C = 0; C < 3; ++C)
    Wide.put(Base[C] & 0x3FF, 10);
  for (unsigned C = 0; C < 3; ++C) {
    Wide.put(uint32_t(Delta[C]) & 15u, 4);
    for (unsigned K = 0; K < 6; ++K)
      Wide.put(Base[C] >> (15 - K) & 1u, 1);
  }
  Wide.put(0, 3);
  for (unsigned T = 1; T < 16; ++T)
    Wide.put(15 - T, 4);
  // Two regions by partition 13 (top two rows, bottom two; anchor texel
  // 15), code 00: 10-bit bases and 5-bit deltas in the mode's order of
  // fields; signed.
  // w, x, y, z per channel r, g, b: the values.
  const int W10[3] = {300, -200, 5};
  const int X5[3] = {-16, 15, 3}, Y5[3] = {10, -3, -7}, Z5[3] = {1, 2, -9};
  auto field = [&](char F, unsigned C) -> uint32_t {
    switch (F) {
    case 'w':
      return uint32_t(W10[C]) & 1023u;
    case 'x':
      return uint32_t(X5[C]) & 31u;
    case 'y':
      return uint32_t(Y5[C]) & 31u;
    default:
      return uint32_t(Z5[C]) & 31u;
    }
  };
  BlockWriter Two;
  Two.put(0, 2);
  auto bits = [&](char F, unsigned C, unsigned High, unsigned Low) {
    for (unsigned K = Low; K <= High; ++K)
      Two.put(field(F, C) >> K & 1u, 1);
  };
  // The published order: gy4 by4 bz4, rw, gw, bw, rx, gz4, gy3:0, gx, bz0,
  // gz3:0, bx, bz1, by3:0, ry, bz2, rz, bz3, then the partition.
  bits('y', 1, 4, 4), bits('y', 2, 4, 4), bits('z', 2, 4, 4);
  bits('w', 0, 9, 0), bits('w', 1, 9, 0), bits('w', 2, 9, 0);
  bits('x', 0, 4, 0), bits('z', 1, 4, 4), bits('y', 1, 3, 0), bits('x', 1, 4, 0), bits('z', 2, 0, 0);
  bits('z', 1, 3, 0), bits('x', 2, 4, 0), bits('z', 2, 1, 1), bits('y', 2, 3, 0), bits('y', 0, 4, 0);
  bits('z', 2, 2, 2), bits('z', 0, 4, 0), bits('z', 2, 3, 3);
  Two.put(13, 5);
  EXPECT_EQ(Two.written(), 82u);
  for (unsigned T = 0; T < 16; ++T)
    Two.put(T % 8 & (T == 0 || T == 15 ? 3u : 7u), T == 0 || T == 15 ? 2 : 3);
  // The regions' endpoints: w, w + x; w + y, w + z, wrapped to 10 bits
  // and read as signed.
  auto signed10 = [](int V) {
    V &= 1023;
    return V >= 512 ? V - 1024 : V;
  };
  const std::vector<Case> Cases = {
      {"one region, untransformed, unsigned", 420, Plain.bytes(),
       [&](unsigned T, unsigned C) { return bptcFloat(PlainEnds[0][C], PlainEnds[1][C], T, 4, 10, false); }},
      {"one region, untransformed, signed", 417, Plain.bytes(),
       [&](unsigned T, unsigned C) {
         auto s = [](int V) { return V >= 512 ? V - 1024 : V; };
         return bptcFloat(s(PlainEnds[0][C]), s(PlainEnds[1][C]), T, 4, 10, true);
       }},
      {"one region of 16-bit bases, unsigned", 420, Wide.bytes(),
       [&](unsigned T, unsigned C) {
         const int E0 = int(Base[C]), E1 = int((Base[C] + uint32_t(Delta[C])) & 0xFFFF);
         return bptcFloat(E0, E1, T == 0 ? 0 : 15 - T, 4, 16, false);
       }},
      {"two regions, transformed, signed", 417, Two.bytes(),
       [&](unsigned T, unsigned C) {
         const bool Bottom = T >= 8;
         const int E0 = signed10(Bottom ? W10[C] + Y5[C] : W10[C]);
         const int E1 = signed10(W10[C] + (Bottom ? Z5[C] : X5[C]));
         const unsigned Index = T == 0 || T == 15 ? T % 8 & 3u : T % 8;
         return bptcFloat(E0, E1, Index, 3, 10, true);
       }},
      {"a reserved mode", 420, std::vector<uint8_t>{0b10011, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](unsigned, unsigned) { return 0.0; }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint8_t> Bytes;
    GpuMemory Memory;
    const Surface S = oneBlock(C.Format, C.Block, Bytes, Memory);
    ASSERT_NE(S.Format, nullptr);
    for (unsigned T = 0; T < 16; ++T) {
      Texel Out;
      ASSERT_TRUE(S.read(Memory, T % 4, T / 4, 0, 0, 0, Out));
      for (unsigned K = 0; K < 3; ++K)
        EXPECT_EQ(Out.f(K), float(C.Expected(T, K))) << "texel " << T << " channel " << K;
      EXPECT_EQ(Out.f(3), 1.0f);
    }
  }
}

/// A DXT1 block of one colour: red \p Red of 31.
std::array<uint8_t, 8> solidDxt1(unsigned Red) {
  const uint16_t C = uint16_t(Red << 11);
  return {uint8_t(C), uint8_t(C >> 8), uint8_t(C), uint8_t(C >> 8), 0, 0, 0, 0};
}

TEST(SurfaceFormatsTest, BlockSurfacesPlaceLevelsAndLayersInBlockRows) {
  // A 16 x 8 DXT1 array of two layers, four levels, 64-byte rows of blocks,
  // aligned to 4 blocks each way (a block format's alignments count
  // blocks, as the layout gives them). Level 0 is 4 x 2 blocks and spans 4
  // block rows; level 1 (2 x 1 blocks) starts 4 block rows down; level 2
  // to the right of level 1's 4 aligned blocks (32 bytes); level 3 4 block
  // rows below level 2. A layer is 12 rows of blocks.
  std::vector<uint8_t> Bytes(64 * 24, 0);
  GpuMemory Memory({{0x20000, Bytes.size(), Bytes.data()}});
  Surface S;
  S.Base = 0x20000;
  S.Type = SurfaceType::S2D;
  S.FormatNumber = 390;
  S.Format = findSurfaceFormat(390);
  S.Width = 16;
  S.Height = 8;
  S.Depth = 2;
  S.Pitch = 64;
  S.ArrayPitchRows = 12;
  S.HorizontalAlign = S.VerticalAlign = 4;
  struct Place {
    uint32_t X, Y, Layer, Lod;
    size_t Offset;
  };
  const Place Places[] = {{0, 0, 0, 0, 0},        {5, 3, 0, 0, 8},        {13, 7, 0, 0, 64 + 24},
                          {7, 3, 0, 1, 256 + 8},  {3, 1, 0, 2, 256 + 32}, {1, 0, 0, 3, 512 + 32},
                          {0, 0, 1, 0, 768},      {9, 5, 1, 0, 832 + 16}, {4, 0, 1, 1, 1024 + 8}};
  for (unsigned K = 0; K < std::size(Places); ++K) {
    const auto Block = solidDxt1(K + 1);
    std::memcpy(Bytes.data() + Places[K].Offset, Block.data(), Block.size());
  }
  for (unsigned K = 0; K < std::size(Places); ++K) {
    const Place &P = Places[K];
    SCOPED_TRACE(testing::Message() << "texel (" << P.X << ", " << P.Y << ") of layer " << P.Layer << ", level "
                                    << P.Lod);
    uint64_t Address;
    ASSERT_TRUE(S.texelAddress(P.X, P.Y, P.Layer, P.Lod, 0, Address));
    EXPECT_EQ(Address, S.Base + P.Offset);
    Texel Out;
    ASSERT_TRUE(S.read(Memory, P.X, P.Y, P.Layer, P.Lod, 0, Out));
    EXPECT_NEAR(Out.f(0), (K + 1) / 31.0, 1e-6);
  }
  // A filter footprint across the first two blocks of level 0's top row.
  const uint32_t X[2] = {3, 4}, Y[2] = {0, 1};
  Texel Four[4];
  ASSERT_TRUE(S.readFootprint(Memory, X, Y, 0, 0, Four));
  EXPECT_NEAR(Four[0].f(0), 1 / 31.0, 1e-6);
  EXPECT_NEAR(Four[1].f(0), 2 / 31.0, 1e-6);
  EXPECT_NEAR(Four[2].f(0), 1 / 31.0, 1e-6);
  EXPECT_NEAR(Four[3].f(0), 2 / 31.0, 1e-6);
  // Blocks are read, never written.
  EXPECT_FALSE(S.write(Memory, 0, 0, 0, 0, 0, Texel::ofFloats(1, 1, 1, 1)));
}

TEST(SurfaceFormatsTest, OneDimensionalSurfacesPackTheirLevelsInOneRow) {
  // A 1D RGBA8 array of 100 texels and two layers, the layout's 64-texel
  // level alignment: level 1 (50 texels) starts at texel 128, level 2 (25)
  // at 128 + 64, level 3 (12) at 192 + 64; a layer is 320 texels on. The
  // state's alignment fields (here 4) do not move 1D levels.
  Surface S;
  S.Base = 0x40000;
  S.Type = SurfaceType::S1D;
  S.FormatNumber = 199;
  S.Format = findSurfaceFormat(199);
  S.Width = 100;
  S.Height = 1;
  S.Depth = 2;
  S.Pitch = 1;
  S.ArrayPitchRows = 320;
  S.HorizontalAlign = S.VerticalAlign = 4;
  ASSERT_NE(S.Format, nullptr);
  struct Place {
    uint32_t X, Layer, Lod;
    uint64_t Texel;
  };
  const Place Places[] = {{0, 0, 0, 0},         {99, 0, 0, 99},        {0, 0, 1, 128},  {49, 0, 1, 177},
                          {0, 0, 2, 192},       {24, 0, 2, 216},       {11, 0, 3, 267}, {0, 1, 0, 320},
                          {3, 1, 2, 320 + 195}};
  for (const Place &P : Places) {
    SCOPED_TRACE(testing::Message() << "texel " << P.X << " of layer " << P.Layer << ", level " << P.Lod);
    uint64_t Address = 0;
    ASSERT_TRUE(S.texelAddress(P.X, 0, P.Layer, P.Lod, 0, Address));
    EXPECT_EQ(Address, S.Base + P.Texel * 4);
  }
  uint64_t Address = 0;
  EXPECT_FALSE(S.texelAddress(50, 0, 0, 1, 0, Address)) << "past level 1's 50 texels";
}

} // namespace
} // namespace qa::gpu
