// The CPU mipmap generator on its own: which source texels each
// destination texel of every level shape is made of (seen through
// recording callbacks), and the texel functions of the formats against
// values worked out from the formats' definitions.
#include "core/pixel/MipLevelLoop.h"
#include "core/pixel/MipTexels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

// --- Filter geometry --------------------------------------------------------

/// What the recording callbacks saw: the source texel offsets fetched for
/// each destination texel, keyed by the destination offset.
struct MipFetchLog {
  const uint8_t* sourceBase = nullptr;
  std::vector<int64_t> pending;
  std::vector<std::pair<int64_t, std::vector<int64_t>>> stores;
};
MipFetchLog* gMipFetchLog = nullptr;
uint8_t* gMipStoreBase = nullptr;

void recordMipFetch(GlContext*, const void* texel, TexelQuad* out) {
  gMipFetchLog->pending.push_back(static_cast<const uint8_t*>(texel) - gMipFetchLog->sourceBase);
  *out = {0, 0, 0, 0};
}
void recordMipFilter(TexelQuad* out, const TexelQuad*, MipLevelKind) { *out = {0, 0, 0, 0}; }
void recordMipStore(GlContext*, const TexelQuad*, void* texel) {
  gMipFetchLog->stores.push_back({static_cast<uint8_t*>(texel) - gMipStoreBase, gMipFetchLog->pending});
  gMipFetchLog->pending.clear();
}

TEST(MipLevelLoopTest, EachDestinationTexelFetchesTheTexelsAtTwiceItsPosition) {
  // One-byte texels: a source texel (x, y, z) is at offset
  // z * slicePitch + y * width + x of level 0.
  struct Texel {
    int x, y, z;
  };
  struct Case {
    const char* what;
    MipLevelKind kind;
    int width, height, depth;
    /// Destination texel (by its linear offset in level 1) and its sources.
    std::vector<std::pair<int64_t, std::vector<Texel>>> expected;
  };
  const Case cases[] = {
      {"5 x 3 gives 2 x 1 from columns 0-3, rows 0-1", kMipKind2D, 5, 3, 1,
       {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, {1, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {3, 1, 0}}}}},
      {"1 x 8 repeats its column", kMipKind2D, 1, 8, 1,
       {{0, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}}},
        {1, {{0, 2, 0}, {0, 2, 0}, {0, 3, 0}, {0, 3, 0}}},
        {2, {{0, 4, 0}, {0, 4, 0}, {0, 5, 0}, {0, 5, 0}}},
        {3, {{0, 6, 0}, {0, 6, 0}, {0, 7, 0}, {0, 7, 0}}}}},
      {"1D 4 wide", kMipKind1D, 4, 1, 1, {{0, {{0, 0, 0}, {1, 0, 0}}}, {1, {{2, 0, 0}, {3, 0, 0}}}}},
      {"3D depth 3 gives depth 1 from slices 0 and 1", kMipKind3D, 2, 2, 3,
       {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}}}},
      {"3D depth 1 averages its slice with itself", kMipKind3D, 2, 2, 1,
       {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}}},
      {"2D array of 3 layers keeps its layers", kMipKind2DArray, 2, 2, 3,
       {{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {1, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}},
        {2, {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}}}},
      {"1D array of 2 layers", kMipKind1DArray, 2, 1, 2, {{0, {{0, 0, 0}, {1, 0, 0}}}, {1, {{0, 0, 1}, {1, 0, 1}}}}},
      {"1 x 1 fetches its one texel", kMipKind2D, 1, 1, 1, {{0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t height = c.kind == kMipKind1D || c.kind == kMipKind1DArray ? 1 : c.height;
    const int64_t slicePitch = c.width * height;
    std::vector<uint8_t> level0(size_t(slicePitch * c.depth)), level1(level0.size());
    const MipLevelView views[2] = {{level0.data(), c.width, slicePitch},
                                   {level1.data(), std::max(1, c.width / 2),
                                    std::max<int64_t>(1, c.width / 2) * std::max<int64_t>(1, height / 2)}};
    MipFetchLog log;
    log.sourceBase = level0.data();
    gMipFetchLog = &log;
    gMipStoreBase = level1.data();
    const MipTexelFunctions recording{recordMipFetch, recordMipStore, recordMipFilter};
    generateMipLevelsCpu(nullptr, MipChainShape{c.kind, c.width, c.height, c.depth, 1}, views, 2, recording);
    std::vector<std::pair<int64_t, std::vector<int64_t>>> expected;
    for (const auto& [destination, texels] : c.expected) {
      std::vector<int64_t> offsets;
      for (const Texel& t : texels)
        offsets.push_back(t.z * slicePitch + t.y * c.width + t.x);
      expected.push_back({destination, offsets});
    }
    EXPECT_EQ(log.stores, expected);
  }
}

TEST(MipLevelLoopTest, OneLevelTouchesNoTexel) {
  MipFetchLog log;
  gMipFetchLog = &log;
  uint8_t texel = 0;
  const MipLevelView view{&texel, 1, 1};
  generateMipLevelsCpu(nullptr, MipChainShape{kMipKind2D, 1, 1, 1, 1}, &view, 1,
                       MipTexelFunctions{recordMipFetch, recordMipStore, recordMipFilter});
  EXPECT_TRUE(log.stores.empty());
}

// --- Row filters --------------------------------------------------------------

/// A whole chain of \p shape from random level-0 bytes (a fixed sequence),
/// through \p functions.
std::vector<uint8_t> randomMipChain(const MipChainShape& shape, const MipTexelFunctions& functions) {
  std::vector<MipLevelView> views;
  std::vector<int64_t> offsets;
  int64_t total = 0;
  for (uint32_t k = 0;; ++k) {
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, k, width, height, depth);
    const int64_t row = int64_t(width) * shape.texelBytes, slice = row * height;
    views.push_back({nullptr, row, slice});
    offsets.push_back(total);
    total += slice * depth;
    if (width == 1 && height == 1 && (depth == 1 || shape.kind != kMipKind3D)) break;
  }
  // Bytes of levels 1 on start as a pattern, so bytes a filter must leave
  // alone (a stored component the format ignores) compare too.
  std::vector<uint8_t> bytes(size_t(total), 0x5C);
  uint32_t seed = 0x2545F491u;
  for (int64_t i = 0; i < views[0].slicePitch * std::max(shape.depth, 1); ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[size_t(i)] = uint8_t(seed >> 24);
  }
  for (size_t k = 0; k < views.size(); ++k)
    views[k].data = bytes.data() + offsets[k];
  generateMipLevelsCpu(nullptr, shape, views.data(), uint32_t(views.size()), functions);
  return bytes;
}

/// The bytes of the texel at \p offset, in hexadecimal.
std::string mipTexelBytes(const std::vector<uint8_t>& bytes, size_t offset, const MipChainShape& shape) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = offset; i < offset + shape.texelBytes && i < bytes.size(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

/// The bytes of a float component of format \p id: 4 for single, 2 for
/// half floats, 0 for the other formats.
uint32_t mipFloatUnitBytes(uint32_t id) {
  if ((id >= 337 && id <= 343) || id == 357 || id == 359) return 4;
  if ((id >= 344 && id <= 349) || id == 356 || id == 358) return 2;
  return 0;
}

/// Whether two stored components are the same: the same bits, or two NaNs
/// (which NaN a sum of NaNs gives depends on the order the compiler puts
/// the operands of an addition in).
bool sameMipUnits(const uint8_t* a, const uint8_t* b, uint32_t floatBytes) {
  if (floatBytes == 0 || std::memcmp(a, b, floatBytes) == 0) return *a == *b;
  const auto isNaN = [floatBytes](const uint8_t* at) {
    uint32_t bits = 0;
    std::memcpy(&bits, at, floatBytes);
    return floatBytes == 4 ? (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x7FFFFFu) != 0
                           : (bits & 0x7C00u) == 0x7C00u && (bits & 0x3FFu) != 0;
  };
  return isNaN(a) && isNaN(b);
}

TEST(MipTexelsTest, RowFiltersMatchTheTexelCallbacksBitForBit) {
  // Every format with a row filter, and the byte path, gives the chain the
  // callbacks give texel by texel, from random bytes (float formats see
  // NaNs, infinities, denormals and signed zeros among them; NaN results
  // need only both be NaNs), for every level shape and for odd sizes whose
  // last row, column or slice drops.
  struct Shape {
    const char* what;
    MipLevelKind kind;
    int32_t width, height, depth;
  };
  const Shape shapes[] = {
      {"2D, odd sizes", kMipKind2D, 67, 45, 1},  {"2D, one row", kMipKind2D, 64, 1, 1},
      {"2D, one column", kMipKind2D, 1, 9, 1},   {"1D", kMipKind1D, 93, 1, 1},
      {"3D", kMipKind3D, 18, 14, 7},             {"2D array", kMipKind2DArray, 22, 10, 3},
      {"1D array", kMipKind1DArray, 31, 4, 4},   {"2D, large", kMipKind2D, 256, 192, 1},
  };
  struct Format {
    uint32_t id;
    const MipTexelFunctions* functions;
  };
  std::vector<Format> formats;
  for (uint32_t id = kFirstCpuMipFormat; id <= kLastCpuMipFormat; ++id)
    if (cpuMipTexelFunctions(id)->filterRow) formats.push_back({id, cpuMipTexelFunctions(id)});
  formats.push_back({0, &byteMeanTexelFunctions()});
  // The rows the benchmarked chains take: RGBA8 words, RGBA16F, the byte
  // path.
  for (const uint32_t id : {322u, 349u})
    EXPECT_NE(cpuMipTexelFunctions(id)->filterRow, nullptr) << id;
  for (const Format& format : formats) {
    MipTexelFunctions texelByTexel = *format.functions;
    texelByTexel.filterRow = nullptr;
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::string(s.what) + ", format " + std::to_string(format.id));
      const MipChainShape shape{s.kind, s.width, s.height, s.depth, format.functions->rowTexelBytes};
      const std::vector<uint8_t> rows = randomMipChain(shape, *format.functions);
      const std::vector<uint8_t> texels = randomMipChain(shape, texelByTexel);
      ASSERT_EQ(rows.size(), texels.size());
      const uint32_t unit = mipFloatUnitBytes(format.id), step = unit ? unit : 1;
      for (size_t at = 0; at < rows.size(); at += step)
        if (!sameMipUnits(&rows[at], &texels[at], unit)) {
          const size_t texel = at / shape.texelBytes * shape.texelBytes;
          ADD_FAILURE() << "first difference at byte " << at << ": the texel " << mipTexelBytes(rows, texel, shape)
                        << " by rows, " << mipTexelBytes(texels, texel, shape) << " texel by texel";
          break;
        }
    }
  }
}

// --- Texel functions --------------------------------------------------------

/// Two texels of format \p id filtered as a 1D pair, the stored result.
template <typename T> T filterMipPair(uint32_t id, T first, T second) {
  const MipTexelFunctions* f = cpuMipTexelFunctions(id);
  TexelQuad samples[2];
  f->fetch(nullptr, &first, &samples[0]);
  f->fetch(nullptr, &second, &samples[1]);
  TexelQuad mean;
  f->filter(&mean, samples, kMipKind1D);
  T out = second;
  f->store(nullptr, &mean, &out);
  return out;
}

/// One colour stored in format \p id over \p initial.
template <typename T> T storeMipColour(uint32_t id, TexelQuad colour, T initial) {
  cpuMipTexelFunctions(id)->store(nullptr, &colour, &initial);
  return initial;
}

float singleOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(MipTexelsTest, SrgbPairsAverageInLinearLight) {
  // Black and white average to half the light, 0.7354 encoded, 188 of 255
  // (a plain average would give 128).
  EXPECT_EQ(filterMipPair<uint32_t>(335, 0xFF000000u, 0xFF0000FFu) & 0xFFu, 188u);
  EXPECT_EQ(filterMipPair<uint8_t>(331, 0, 255), 188);
  EXPECT_EQ(filterMipPair<uint32_t>(322, 0xFF000000u, 0xFF0000FFu) & 0xFFu, 128u);
}

TEST(MipTexelsTest, HalfStoresTruncate) {
  EXPECT_EQ(filterMipPair<uint16_t>(344, 0x3C00, 0x3C01), 0x3C00);
  struct Case {
    uint32_t single;
    uint16_t half;
  };
  const Case cases[] = {
      {0x7F800000u, 0x7C00}, {0xFF800000u, 0xFC00}, {0x7FC00000u, 0x7C01},
      {0x3F800000u, 0x3C00},                        // 1.0
      {0x3F802000u, 0x3C01}, {0x3F801FFFu, 0x3C00}, // the dropped bits never round up
      {0x477FE000u, 0x7BFF},                        // 65504
      {0x38000000u, 0x0200},                        // 2^-15, a denormal
      {0x33800000u, 0x0001},                        // 2^-24
      {0x33000000u, 0x0000}, {0xB2800000u, 0x8000}, // 2^-25 and -2^-26: signed zeros
  };
  for (const Case& c : cases)
    EXPECT_EQ(floatToHalfTruncating(singleOf(c.single)), c.half) << std::hex << c.single;
}

TEST(MipTexelsTest, HalfFetchIsExactForEveryPattern) {
  const MipTexelFunctions* f = cpuMipTexelFunctions(344);
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const uint16_t half = uint16_t(h);
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    double expected;
    if (exponent == 31)
      expected = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else if (exponent == 0)
      expected = std::ldexp(double(mantissa), -24);
    else
      expected = std::ldexp(1.0 + mantissa / 1024.0, exponent - 15);
    if (sign) expected = -expected;
    TexelQuad out;
    f->fetch(nullptr, &half, &out);
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(out.r)) << std::hex << h;
    else
      ASSERT_EQ(out.r, expected) << std::hex << h;
    EXPECT_EQ(out.a, 1.0);
  }
}

TEST(MipTexelsTest, PackedFloatsReadDenormalsAsZeroAndStoreAsTabled) {
  TexelQuad read;
  const uint32_t denormalRed = 5;
  fetchR11G11B10FTexel(nullptr, &denormalRed, &read);
  EXPECT_EQ(read.r, 0.0);
  const uint32_t oneEverywhere = (15u << 6) | (15u << 17) | (15u << 27);
  fetchR11G11B10FTexel(nullptr, &oneEverywhere, &read);
  EXPECT_EQ(read.r, 1.0);
  EXPECT_EQ(read.g, 1.0);
  EXPECT_EQ(read.b, 1.0);

  struct Case {
    const char* what;
    double value;
    uint32_t red, blue;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0x7C1, 0x3E1},
      {"infinity", inf, 0x7C0, 0x3E0},
      {"negative infinity", -inf, 0, 0},
      {"negative", -2.0, 0, 0},
      {"too large", 1e10, 0x7BF, 0x3DF},
      {"one", 1.0, 15u << 6, 15u << 5},
      {"1.5 truncated mantissa", 1.5, (15u << 6) | 32, (15u << 5) | 16},
      {"2^-15 as a denormal", std::ldexp(1.0, -15), 0x20, 0x10},
      {"2^-20: the 11-bit denormal's last bit", std::ldexp(1.0, -20), 1, 0},
      {"2^-30 underflows", std::ldexp(1.0, -30), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TexelQuad colour{c.value, 0.0, c.value, 1.0};
    uint32_t word = 0;
    storeR11G11B10FTexel(nullptr, &colour, &word);
    EXPECT_EQ(word & 0x7FF, c.red);
    EXPECT_EQ(word >> 22, c.blue);
  }
}

TEST(MipTexelsTest, SharedExponentStoresPackTheWord) {
  struct Case {
    float r, g, b;
    uint32_t word;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0u},
      {1.0f, 1.0f, 1.0f, 256u | 256u << 9 | 256u << 18 | 16u << 27},
      {1.0f, 0.5f, 0.0f, 256u | 128u << 9 | 16u << 27},
      {1e9f, 1e9f, 1e9f, 0xFFFFFFFFu}, // clamped to 65408 = 511 x 2^7
      {-1.0f, 2.0f, 0.0f, 256u << 9 | 17u << 27},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packRgb9e5(c.b, c.g, c.r), c.word) << c.r << " " << c.g << " " << c.b;
    uint32_t stored = 0;
    const TexelQuad colour{c.r, c.g, c.b, 0.25};
    storeRgb9e5Texel(nullptr, &colour, &stored);
    EXPECT_EQ(stored, c.word);
  }
}

TEST(MipTexelsTest, StoresClampAndRoundToNearestEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unsigned and signed bytes.
  EXPECT_EQ(storeMipColour<uint8_t>(306, {0.5 / 255, 0, 0, 1}, 9), 0);
  EXPECT_EQ(storeMipColour<uint8_t>(306, {1.5 / 255, 0, 0, 1}, 9), 2);
  EXPECT_EQ(storeMipColour<uint8_t>(306, {1.5, 0, 0, 1}, 9), 255);
  EXPECT_EQ(storeMipColour<uint8_t>(306, {nan, 0, 0, 1}, 9), 255);
  EXPECT_EQ(storeMipColour<uint8_t>(306, {-0.1, 0, 0, 1}, 9), 0);
  EXPECT_EQ(storeMipColour<uint8_t>(388, {-1.5, 0, 0, 1}, 9), 0x81);
  EXPECT_EQ(storeMipColour<uint8_t>(388, {nan, 0, 0, 1}, 9), 127);
  // The largest unsigned 32-bit value reads above 1 and stores back as
  // 4294965000.
  const uint32_t largest = 0xFFFFFFFFu;
  TexelQuad read;
  cpuMipTexelFunctions(369)->fetch(nullptr, &largest, &read);
  EXPECT_GT(read.r, 1.0);
  EXPECT_EQ(storeMipColour<uint32_t>(369, read, 0), 4294965000u);
  // The top byte of the RGBX words takes the red value; the fourth byte
  // of the three-byte-in-four layouts is left alone.
  EXPECT_EQ(storeMipColour<uint32_t>(319, {1.0, 0.0, 0.0, 0.0}, 0), 0xFF0000FFu);
  EXPECT_EQ(storeMipColour<uint32_t>(320, {1.0, 0.0, 0.0, 0.0}, 0), 0xFFFF0000u);
  EXPECT_EQ(storeMipColour<uint32_t>(383, {1.0, 0.0, 0.0, 0.0}, 0x5A000000u), 0x5A0000FFu);
  EXPECT_EQ(storeMipColour<uint32_t>(396, {1.0, 0.0, 0.0, 0.0}, 0x5A000000u), 0x5A00007Fu);
  // The one-bit alpha of 5-5-5-1: a half stores 0, three quarters 1.
  EXPECT_EQ(storeMipColour<uint16_t>(318, {0, 0, 0, 0.5}, 0xFFFF), 0);
  EXPECT_EQ(storeMipColour<uint16_t>(318, {0, 0, 0, 0.75}, 0xFFFF), 1);
}

TEST(MipTexelsTest, TheBytePathRoundsItsMeansHalfUp) {
  // Each byte is (sum + n / 2) / n over the kind's n texels, computed here
  // in integers; 0, 0, 1, 1 gives 1 where a rounding to even gives 0.
  struct Case {
    MipLevelKind kind;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {kMipKind1D, {1, 2}},
      {kMipKind1D, {254, 255}},
      {kMipKind2D, {0, 0, 1, 1}},
      {kMipKind2D, {0, 0, 0, 1}},
      {kMipKind2D, {0, 1, 1, 1}},
      {kMipKind3D, {0, 0, 0, 0, 1, 1, 1, 1}},
      {kMipKind3D, {0, 0, 0, 0, 0, 1, 1, 1}},
      {kMipKind3D, {255, 255, 255, 255, 255, 255, 255, 255}},
  };
  const MipTexelFunctions& f = byteMeanTexelFunctions();
  for (const Case& c : cases) {
    const uint32_t n = uint32_t(c.bytes.size());
    TexelQuad samples[8];
    uint32_t sum[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < n; ++i) {
      // The four bytes of a texel differ, so a swapped channel shows.
      const uint8_t texel[4] = {c.bytes[i], uint8_t(c.bytes[i] / 2), uint8_t(255 - c.bytes[i]), uint8_t(i * 3)};
      f.fetch(nullptr, texel, &samples[i]);
      for (int k = 0; k < 4; ++k)
        sum[k] += texel[k];
    }
    TexelQuad mean;
    f.filter(&mean, samples, c.kind);
    uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    f.store(nullptr, &mean, out);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(int(out[k]), int((sum[k] + n / 2) / n)) << "kind " << c.kind << " texel " << int(c.bytes[0])
                                                         << " channel " << k;
  }
}

// The RGBX words of 319, 320, 333 and 334 store red once more in their
// top byte, whatever alpha is and whatever the byte held.
TEST(MipTexelsTest, RgbxWordsCopyRedIntoTheirTopByte) {
  for (const uint32_t id : {319u, 320u, 333u, 334u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(storeMipColour<uint32_t>(id, {1.0, 0.0, 0.0, 0.0}, 0x5A000000u) >> 24, 0xFFu);
    EXPECT_EQ(storeMipColour<uint32_t>(id, {0.0, 1.0, 1.0, 1.0}, 0x5A000000u) >> 24, 0x00u);
  }
}

// The largest unsigned 32-bit value fetches as 4294967295 / 4294965000,
// the scale the stores use.
TEST(MipTexelsTest, TheLargestUnsigned32BitValueFetchesAboveOne) {
  const uint32_t largest = 0xFFFFFFFFu;
  TexelQuad read{};
  cpuMipTexelFunctions(369)->fetch(nullptr, &largest, &read);
  EXPECT_DOUBLE_EQ(read.r, 4294967295.0 / 4294965000.0);
}

// Each level kind averages its own number of samples: 2 for 1D, 4 for 2D,
// 8 for 3D, 2 for 1D arrays, 4 for 2D arrays. Sample i holds 2^i in red,
// so the mean shows which samples were taken.
TEST(MipTexelsTest, EachLevelKindAveragesItsSamples) {
  const std::pair<MipLevelKind, int> kinds[] = {
      {kMipKind1D, 2}, {kMipKind2D, 4}, {kMipKind3D, 8}, {kMipKind1DArray, 2}, {kMipKind2DArray, 4}};
  TexelQuad samples[8];
  for (int i = 0; i < 8; ++i)
    samples[i] = {double(1 << i), 1.0, -double(i), 0.5};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.first);
    const int n = kind.second;
    TexelQuad mean{};
    averageTexelQuads(&mean, samples, kind.first);
    EXPECT_DOUBLE_EQ(mean.r, double((1 << n) - 1) / n);
    EXPECT_DOUBLE_EQ(mean.g, 1.0);
    EXPECT_DOUBLE_EQ(mean.b, -double(n - 1) / 2);
    EXPECT_DOUBLE_EQ(mean.a, 0.5);
  }
}

// --- Round trips ------------------------------------------------------------

/// How finely one stored component resolves its value: the step between
/// two neighbouring stored values, or 0 for a float kept as a float.
constexpr double kU8Step = 1.0 / 255, kU16Step = 1.0 / 65535, kU32Step = 1.0 / 4294965000.0;
constexpr double kS8Step = 1.0 / 127, kS16Step = 1.0 / 32767, kS32Step = 1.0 / 2147483647.0;
constexpr double kFloatKept = 0.0;
constexpr double bitsStep(int width) { return 1.0 / double((1u << width) - 1); }
constexpr double kAbsent = -1.0;

/// The components each format stores (R, G, B, A; kAbsent where the format
/// has none or leaves the slot untouched), as the formats are defined.
struct MipRoundTripRow {
  std::vector<uint32_t> ids;
  double step[4];
  bool isSigned;
};

const std::vector<MipRoundTripRow>& mipRoundTripRows() {
  const double x = kAbsent;
  static const std::vector<MipRoundTripRow> rows = {
      {{306, 307, 331, 352, 389}, {kU8Step, x, x, x}, false},
      {{308}, {x, x, x, kU8Step}, false},
      {{309, 332}, {kU8Step, x, x, kU8Step}, false},
      {{310, 311, 354, 379}, {kU16Step, x, x, x}, false},
      {{312}, {x, x, x, kU16Step}, false},
      {{313}, {kU16Step, x, x, kU16Step}, false},
      {{314}, {bitsStep(5), bitsStep(6), bitsStep(5), x}, false},
      {{315, 316}, {bitsStep(4), bitsStep(4), bitsStep(4), bitsStep(4)}, false},
      {{317, 318}, {bitsStep(5), bitsStep(5), bitsStep(5), bitsStep(1)}, false},
      {{319, 320, 333, 334, 321, 383, 385}, {kU8Step, kU8Step, kU8Step, x}, false},
      {{322, 335, 323, 336, 381}, {kU8Step, kU8Step, kU8Step, kU8Step}, false},
      {{324, 373, 375}, {kU16Step, kU16Step, kU16Step, x}, false},
      {{325, 371}, {kU16Step, kU16Step, kU16Step, kU16Step}, false},
      {{326, 390, 327}, {bitsStep(10), bitsStep(10), bitsStep(10), bitsStep(2)}, false},
      {{337, 338, 357}, {kFloatKept, x, x, x}, true},
      {{339}, {x, x, x, kFloatKept}, true},
      {{340}, {kFloatKept, x, x, kFloatKept}, true},
      {{341, 342}, {kFloatKept, kFloatKept, kFloatKept, x}, true},
      {{343}, {kFloatKept, kFloatKept, kFloatKept, kFloatKept}, true},
      {{353, 387}, {kU8Step, kU8Step, x, x}, false},
      {{355, 377}, {kU16Step, kU16Step, x, x}, false},
      {{359}, {kFloatKept, kFloatKept, x, x}, true},
      {{360}, {kS32Step, kS32Step, kS32Step, kS32Step}, true},
      {{361}, {kU32Step, kU32Step, kU32Step, kU32Step}, false},
      {{362, 364}, {kS32Step, kS32Step, kS32Step, x}, true},
      {{363, 365}, {kU32Step, kU32Step, kU32Step, x}, false},
      {{366}, {kS32Step, kS32Step, x, x}, true},
      {{367}, {kU32Step, kU32Step, x, x}, false},
      {{368}, {kS32Step, x, x, x}, true},
      {{369}, {kU32Step, x, x, x}, false},
      {{370, 391}, {kS16Step, kS16Step, kS16Step, kS16Step}, true},
      {{372, 374, 392}, {kS16Step, kS16Step, kS16Step, x}, true},
      {{376, 393}, {kS16Step, kS16Step, x, x}, true},
      {{378, 394}, {kS16Step, x, x, x}, true},
      {{380, 395}, {kS8Step, kS8Step, kS8Step, kS8Step}, true},
      {{382, 396, 384, 397}, {kS8Step, kS8Step, kS8Step, x}, true},
      {{386, 398}, {kS8Step, kS8Step, x, x}, true},
      {{388, 399}, {kS8Step, x, x, x}, true},
  };
  return rows;
}

// Fetching what a store wrote gives back each stored component within
// half a step of its field (floats exactly, once narrowed), whatever
// value the component held inside the format's range.
TEST(MipTexelsTest, FetchingWhatAStoreWroteReturnsEachComponentWithinHalfAStep) {
  const TexelQuad unsignedValues[] = {
      {0.0, 1.0, 0.5, 0.25}, {0.2, 0.77, 0.999, 0.5}, {1.0, 0.0, 0.0123, 0.75}, {0.333, 0.666, 0.1, 1.0}};
  const TexelQuad signedValues[] = {
      {-1.0, 1.0, 0.0, -0.5}, {-0.45, 0.31, -0.999, 0.77}, {0.0123, -0.0123, 1.0, -1.0}, {0.6, -0.2, 0.5, 0.0}};
  const TexelQuad floatValues[] = {{-3.5, 0.1, 1.0e10, 7.25}, {0.0, -0.0, 1.0e-30, -65504.0}};
  for (const MipRoundTripRow& row : mipRoundTripRows()) {
    const bool isFloat = row.step[0] == kFloatKept || row.step[3] == kFloatKept;
    std::vector<TexelQuad> values;
    if (isFloat)
      values.assign(std::begin(floatValues), std::end(floatValues));
    else if (row.isSigned)
      values.assign(std::begin(signedValues), std::end(signedValues));
    else
      values.assign(std::begin(unsignedValues), std::end(unsignedValues));
    for (const uint32_t id : row.ids) {
      const MipTexelFunctions* functions = cpuMipTexelFunctions(id);
      ASSERT_NE(functions, nullptr) << id;
      for (const TexelQuad& value : values) {
        uint8_t texel[16];
        std::memset(texel, 0x5A, sizeof texel);
        functions->store(nullptr, &value, texel);
        TexelQuad read{};
        functions->fetch(nullptr, texel, &read);
        const double wrote[4] = {value.r, value.g, value.b, value.a};
        const double got[4] = {read.r, read.g, read.b, read.a};
        for (int k = 0; k < 4; ++k) {
          if (row.step[k] == kAbsent)
            continue;
          SCOPED_TRACE(::testing::Message() << "format " << id << " component " << k << " value " << wrote[k]);
          if (row.step[k] == kFloatKept)
            EXPECT_EQ(got[k], double(float(wrote[k])));
          else
            EXPECT_LE(std::fabs(got[k] - wrote[k]), 0.51 * row.step[k]);
        }
      }
    }
  }
}

TEST(MipTexelsTest, IntermediateFormatsAreLeftAlone) {
  for (const uint32_t id : {328u, 329u, 330u}) {
    uint32_t texel = 0x5A5A5A5Au;
    EXPECT_EQ(storeMipColour<uint32_t>(id, {1.0, 1.0, 1.0, 1.0}, texel), texel) << id;
  }
  EXPECT_EQ(cpuMipTexelFunctions(305), nullptr);
  EXPECT_EQ(cpuMipTexelFunctions(400), nullptr);
  EXPECT_EQ(cpuMipTexelFunctions(431), nullptr);
}

} // namespace
} // namespace qa
