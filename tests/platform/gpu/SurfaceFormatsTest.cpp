// The simulated GPU's texel formats and layouts: colours written into a
// surface are stored as GL's conversion rules give them (normalised
// integers rounded to nearest, halves and the small floats of
// R11G11B10F, sRGB encoding, packed 5-6-5 and 10-10-10-2), read back the
// back as the same values; and the tiled layouts give every texel of a
// surface its own bytes.
#include "platform/gpu/surface/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

} // namespace
} // namespace qa::gpu
