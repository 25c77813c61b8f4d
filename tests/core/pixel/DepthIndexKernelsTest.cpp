// The depth, byte-swap and colour-index kernels on exact buffers: values
// worked from the kernels' formulas by hand, the bits a word keeps, and the
// pixel-store placement of bitmap bits.
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/RouteTables.h"

#include "tests/core/pixel/ConverterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qa::pixel {
namespace {

/// One row of \p count texels of \p texelBytes in exactly sized storage.
struct KernelRow {
  // Storage starts as zeros and takes count * texelBytes bytes from initial when that is given, so
  // initial must point to at least that many. The image keeps a raw pointer into bytes: a copied
  // KernelRow would still point at the first one's storage, so pass rows by reference.
  KernelRow(int32_t count, int32_t texelBytes, const void* initial = nullptr)
      : bytes(size_t(count) * size_t(texelBytes)) {
    if (initial)
      std::memcpy(bytes.data(), initial, bytes.size());
    // One tight row: its stride is count * texelBytes and its pixel stride texelBytes, so
    // KernelRow(8, 4) gives width 8, height 1, row stride 32 and pixel stride 4. Tests that need
    // another width or stride change the image afterwards.
    image = {0, count, 1, count * texelBytes, texelBytes, 0, bytes.data()};
  }
  template <class T> T at(int32_t i) const {
    // The index counts elements of T, not texels: in a row of one 8-byte texel, at<uint32_t>(1) is
    // that texel's second word. Copying the bytes out avoids reading the byte buffer through a
    // pointer of another type.
    T v;
    std::memcpy(&v, bytes.data() + size_t(i) * sizeof(T), sizeof v);
    return v;
  }
  std::vector<uint8_t> bytes;
  PixelConvImage image;
};

// Runs a kernel over a single texel and returns what it left in the destination. The destination
// starts as initial, so bits the kernel should keep can be told from bits it writes. The
// descriptor is null, so this only suits kernels that need none; context is null unless given.
template <class In, class Out>
Out runOne(PixelConvKernel kernel, In value, Out initial = Out(), GlContext* context = nullptr, uint8_t clamp = 0) {
  KernelRow in(1, sizeof(In), &value), out(1, sizeof(Out), &initial);
  kernel(context, in.image, out.image, nullptr, clamp);
  return out.at<Out>(0);
}

// The kernels run while the table is being filled, and the loop below only compares. Signed bytes
// map as (2v + 1) / 255: 0 gives 16777215 / 255 = 65793, 127 gives full scale, and -1 gives a
// negative value that clamps to 0. A u16 widens by repeating its top byte, so 0x1234 becomes
// 0x123412.
TEST(DepthKernels, ClientValuesIntoTheDepthWordKeepTheStencilByte) {
  struct Case {
    const char* what;
    uint32_t got, want;
  };
  // Values no depth can hold must still give a defined word: NaN becomes depth 0, and the
  // infinities clamp to the ends, 0xFFFFFF and 0.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Placed in the destination's top byte before the kernel runs. A kernel that stored the whole
  // word instead of merging 24 bits would lose the 0xA5 and fail its case.
  const uint32_t stencil = 0xA5000000u;
  const Case cases[] = {
      {"s8 127", runOne<int8_t, uint32_t>(s8ToDepth24, 127, stencil), stencil | 16777215u},
      {"s8 0", runOne<int8_t, uint32_t>(s8ToDepth24, 0, stencil), stencil | 65793u},
      {"s8 -1", runOne<int8_t, uint32_t>(s8ToDepth24, -1, stencil), stencil},
      {"u8 255", runOne<uint8_t, uint32_t>(u8ToDepth24, 255, 0), 0xFFFFFFu},
      {"u16 0x1234", runOne<uint16_t, uint32_t>(u16ToDepth24, 0x1234, stencil), stencil | 0x123412u},
      {"s16 32767", runOne<int16_t, uint32_t>(s16ToDepth24, 32767, 0), 0xFFFFFFu},
      {"s16 -5", runOne<int16_t, uint32_t>(s16ToDepth24, -5, 0), 0u},
      {"u32 0xFFFFFFFF", runOne<uint32_t, uint32_t>(u32ToDepth24, 0xFFFFFFFFu, stencil), stencil | 0xFFFFFFu},
      {"s32 max", runOne<int32_t, uint32_t>(s32ToDepth24, 2147483647, 0), 0xFFFFFFu},
      {"s32 -1", runOne<int32_t, uint32_t>(s32ToDepth24, -1, stencil), stencil},
      {"float 0.5 (8388607.5 to even)", runOne<float, uint32_t>(floatToDepth24, 0.5f, stencil), stencil | 8388608u},
      {"float 2.0", runOne<float, uint32_t>(floatToDepth24, 2.0f, 0), 0xFFFFFFu},
      {"float NaN", runOne<float, uint32_t>(floatToDepth24, nan, stencil), stencil},
      {"float +infinity", runOne<float, uint32_t>(floatToDepth24, inf, 0), 0xFFFFFFu},
      {"float -infinity", runOne<float, uint32_t>(floatToDepth24, -inf, 0), 0u},
      {"half 1.0", runOne<uint16_t, uint32_t>(halfToDepth24, 0x3C00, 0), 0xFFFFFFu},
      {"half 0.5", runOne<uint16_t, uint32_t>(halfToDepth24, 0x3800, 0), 8388608u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
}

// Widening repeats the top depth byte below the value: 0x800000 becomes 0x80000080, and all ones
// fill all 32 bits. Narrowing keeps the top bits, so 0x123456 gives 0x1234 as u16. Signed results
// leave the sign bit clear, which makes full scale 0x7F, 0x7FFF or 0x7FFFFFFF.
TEST(DepthKernels, TheDepthWordIntoClientValues) {
  struct Case {
    const char* what;
    // Every result is widened to uint32_t for one common comparison. The signed 8- and 16-bit
    // outputs are therefore read as unsigned types, so that no sign extension enters into it.
    uint32_t got, want;
  };
  const Case cases[] = {
      {"u32 of all ones", runOne<uint32_t, uint32_t>(depth24ToU32, 0xFFFFFFu), 0xFFFFFFFFu},
      {"u32 of bit 23", runOne<uint32_t, uint32_t>(depth24ToU32, 0x800000u), 0x80000080u},
      {"u32 ignores the stencil", runOne<uint32_t, uint32_t>(depth24ToU32, 0xFF800000u), 0x80000080u},
      {"s32 of all ones", runOne<uint32_t, uint32_t>(depth24ToS32, 0xFFFFFFu), 0x7FFFFFFFu},
      {"u16", runOne<uint32_t, uint16_t>(depth24ToU16, 0xAB123456u), 0x1234u},
      {"s16", runOne<uint32_t, uint16_t>(depth24ToS16, 0xFFFFFFu), 0x7FFFu},
      {"u8", runOne<uint32_t, uint8_t>(depth24ToU8, 0x00AB0000u), 0xABu},
      {"s8", runOne<uint32_t, uint8_t>(depth24ToS8, 0xFFFFFFu), 0x7Fu},
      // Half by truncation: 1.0 exactly; 8388608 / 16777215 is 0.5 plus a
      // little, truncated to 0.5; 1 / 16777215 is the smallest subnormal.
      {"half of all ones", runOne<uint32_t, uint16_t>(depth24ToHalf, 0xFFFFFFu), 0x3C00u},
      {"half of bit 23", runOne<uint32_t, uint16_t>(depth24ToHalf, 0x800000u), 0x3800u},
      {"half of 1", runOne<uint32_t, uint16_t>(depth24ToHalf, 1u), 0x0001u},
      {"half of 0", runOne<uint32_t, uint16_t>(depth24ToHalf, 0u), 0u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ((runOne<uint32_t, float>(depth24ToFloat, 0xFFFFFFu)), 1.0f);
  EXPECT_EQ((runOne<uint32_t, float>(depth24ToFloat, 0x12000000u)), 0.0f) << "the stencil byte is not depth";
}

// The last kernel argument is the clamp flag. Without it 1.5 passes through unchanged; with it
// values are held to 0 to 1, so 1.5 becomes 1.0 and -0.5 becomes 0.0.
TEST(DepthKernels, FloatDepthCopiesClampOnlyOnTheFlag) {
  EXPECT_EQ((runOne<float, float>(copyFloatDepth, 1.5f, 0.0f, nullptr, 0)), 1.5f);
  EXPECT_EQ((runOne<float, float>(copyFloatDepth, 1.5f, 0.0f, nullptr, 1)), 1.0f);
  EXPECT_EQ((runOne<float, float>(copyFloatDepth, -0.5f, 0.0f, nullptr, 1)), 0.0f);
  // The second word read as a float would be a large negative number, which a clamp turns into 0.
  // Finding it unchanged shows that the clamp touches the depth word alone.
  const uint32_t in[2] = {0x3FC00000u /* 1.5 */, 0xDEADBEEFu};
  KernelRow from(1, 8, in), to(1, 8);
  copyDepthF32S8(nullptr, from.image, to.image, nullptr, 1);
  EXPECT_EQ(to.at<float>(0), 1.0f);
  EXPECT_EQ(to.at<uint32_t>(1), 0xDEADBEEFu) << "the stencil word is copied as it is";
}

TEST(DepthKernels, DepthStencilRotationsRoundTrip) {
  // The GL word carries depth in bits 8-31 and stencil in 0-7; the surface
  // word depth in 0-23 and stencil in 24-31.
  EXPECT_EQ((runOne<uint32_t, uint32_t>(depthStencil24_8ToSurface, 0xAABBCCDDu)), 0xDDAABBCCu);
  // Both directions are 8-bit rotations. Depth 0xAABBCC with stencil 0xDD is 0xAABBCCDD in the GL
  // word and 0xDDAABBCC in the surface word.
  EXPECT_EQ((runOne<uint32_t, uint32_t>(depthStencilSurfaceTo24_8, 0xDDAABBCCu)), 0xAABBCCDDu);
  std::vector<uint32_t> words;
  // A fixed multiply-and-add sequence that wraps modulo 2^32, so each run tests the same 4096
  // words and a failing index can be reproduced.
  for (uint32_t w = 0x01234567u, i = 0; i < 4096; ++i, w = w * 1664525u + 1013904223u)
    words.push_back(w);
  const int32_t n = int32_t(words.size());
  KernelRow gl(n, 4, words.data()), surface(n, 4), back(n, 4);
  depthStencil24_8ToSurface(nullptr, gl.image, surface.image, nullptr, 0);
  depthStencilSurfaceTo24_8(nullptr, surface.image, back.image, nullptr, 0);
  for (int32_t i = 0; i < n; ++i) {
    // The intermediate surface word is checked too, because a round trip alone would also pass if
    // both kernels merely copied their input.
    ASSERT_EQ(surface.at<uint32_t>(i) & 0xFFFFFFu, words[size_t(i)] >> 8) << i;
    ASSERT_EQ(back.at<uint32_t>(i), words[size_t(i)]) << i;
  }
}

/// Deterministic bytes: every pattern of a 4-byte value turns up in some
/// form (floats among them NaNs, infinities and denormals).
std::vector<uint8_t> patternBytes(size_t count, uint32_t seed) {
  // Each byte is the top byte of the sequence's state, since the low bits of such a power-of-two
  // generator repeat after very short periods. Equal seeds give equal bytes.
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

// A width of 37 is no multiple of 2, 4, 8 or 16, so a kernel that works in blocks has texels left
// over at each row's end. With 6 bytes of padding a tight row of 4-byte texels takes 154 bytes,
// which puts the second row at an offset that is not a multiple of 4.
constexpr int32_t kWalkWidth = 37, kWalkHeight = 3, kWalkSpare = 4, kWalkRowPadding = 6;
constexpr uint8_t kWalkUntouched = 0x3C;

/// The destination texels, row 0 first, of \p kernel run over the texels
/// of \p source (tight, kWalkWidth a row) laid out with \p spare bytes
/// after every texel of both images; the destination starts as \p initial.
/// Rows are padded and the padding and spare bytes must stay untouched.
std::vector<uint8_t> runLaidOut(PixelConvKernel kernel, uint8_t clamp, int32_t inBytes, int32_t outBytes,
                                const std::vector<uint8_t>& source, const std::vector<uint8_t>& initial,
                                int32_t spare) {
  // The spare bytes become part of the pixel stride. For 4 bytes in, 1 byte out and 4 spare, the
  // pixel strides are 8 and 5 and the row strides 37 * 8 + 6 = 302 and 37 * 5 + 6 = 191.
  const int32_t inPixel = inBytes + spare, outPixel = outBytes + spare;
  const int32_t inRow = kWalkWidth * inPixel + kWalkRowPadding, outRow = kWalkWidth * outPixel + kWalkRowPadding;
  std::vector<uint8_t> in(size_t(inRow) * kWalkHeight), out(size_t(outRow) * kWalkHeight, kWalkUntouched);
  // Spreads the tight source and initial texels over the padded layout. Texel 40 lands in row 1 at
  // x 3, while its source bytes start at 40 * inBytes.
  for (int32_t t = 0; t < kWalkWidth * kWalkHeight; ++t) {
    const size_t row = size_t(t / kWalkWidth), x = size_t(t % kWalkWidth);
    std::memcpy(&in[row * inRow + x * inPixel], &source[size_t(t) * inBytes], size_t(inBytes));
    std::memcpy(&out[row * outRow + x * outPixel], &initial[size_t(t) * outBytes], size_t(outBytes));
  }
  const PixelConvImage from{0, kWalkWidth, kWalkHeight, inRow, inPixel, 0, in.data()};
  PixelConvImage to{0, kWalkWidth, kWalkHeight, outRow, outPixel, 0, out.data()};
  kernel(nullptr, from, to, nullptr, clamp);
  // The destination texels are gathered tightly again, without spare bytes or padding, so that
  // runs with different strides can be compared byte for byte.
  std::vector<uint8_t> texels;
  for (int32_t row = 0; row < kWalkHeight; ++row)
    for (int32_t x = 0; x < kWalkWidth; ++x) {
      const uint8_t* texel = &out[size_t(row) * outRow + size_t(x) * outPixel];
      texels.insert(texels.end(), texel, texel + outBytes);
      for (int32_t k = outBytes; k < outPixel; ++k)
        EXPECT_EQ(texel[k], kWalkUntouched) << "a spare byte was written";
    }
  // Padding starts after the last texel's spare bytes, at kWalkWidth * outPixel. The last row is
  // checked as well, so a write past the end of the final texel is seen.
  for (int32_t row = 0; row < kWalkHeight; ++row)
    for (int32_t k = kWalkWidth * outPixel; k < outRow; ++k)
      EXPECT_EQ(out[size_t(row) * outRow + size_t(k)], kWalkUntouched) << "row padding was written";
  return texels;
}

// Each kernel runs twice on the same input, once with texels side by side and once with 4 spare
// bytes after each, and must give the same texels. This guards any separate handling of tight
// rows; it compares layouts with each other and says nothing about whether the values are right.
TEST(DepthKernels, TightRowsGiveTheBytesOfSpacedTexels) {
  struct Case {
    const char* what;
    PixelConvKernel kernel;
    // These must be the true texel sizes of the kernel, because runLaidOut sizes its buffers and
    // strides from them.
    int32_t inBytes, outBytes;
    uint8_t clamp;
  };
  const Case cases[] = {
      {"depth word to u8", depth24ToU8, 4, 1, 0},        {"depth word to s8", depth24ToS8, 4, 1, 0},
      {"depth word to u16", depth24ToU16, 4, 2, 0},      {"depth word to s16", depth24ToS16, 4, 2, 0},
      {"depth word to u32", depth24ToU32, 4, 4, 0},      {"depth word to s32", depth24ToS32, 4, 4, 0},
      {"depth word to float", depth24ToFloat, 4, 4, 0},  {"depth word to half", depth24ToHalf, 4, 2, 0},
      {"u8 into the depth word", u8ToDepth24, 1, 4, 0},  {"s8 into the depth word", s8ToDepth24, 1, 4, 0},
      {"u16 into the depth word", u16ToDepth24, 2, 4, 0}, {"s16 into the depth word", s16ToDepth24, 2, 4, 0},
      {"u32 into the depth word", u32ToDepth24, 4, 4, 0}, {"s32 into the depth word", s32ToDepth24, 4, 4, 0},
      {"float into the depth word", floatToDepth24, 4, 4, 0},
      {"half into the depth word", halfToDepth24, 2, 4, 0},
      {"float depth copied", copyFloatDepth, 4, 4, 0},   {"float depth copied and clamped", copyFloatDepth, 4, 4, 1},
      {"s8 to index", s8ToIndex32, 1, 4, 0},             {"float to index", floatToIndex32, 4, 4, 0},
      {"float to 8-bit index", floatToIndex8, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t texels = size_t(kWalkWidth) * kWalkHeight;
    // Source and initial destination use different seeds. For kernels that write the depth word,
    // the kept stencil bytes come from initial, so losing them in only one of the two layouts
    // shows as a difference.
    const std::vector<uint8_t> source = patternBytes(texels * size_t(c.inBytes), 11);
    const std::vector<uint8_t> initial = patternBytes(texels * size_t(c.outBytes), 29);
    EXPECT_EQ(runLaidOut(c.kernel, c.clamp, c.inBytes, c.outBytes, source, initial, 0),
              runLaidOut(c.kernel, c.clamp, c.inBytes, c.outBytes, source, initial, kWalkSpare));
  }
}

TEST(DepthKernels, DepthWordsRoundTripThroughFloatsAndFloatsRoundToNearestEven) {
  // Every 97th depth value and its neighbours, with a stencil byte above.
  std::vector<uint32_t> words;
  for (uint32_t depth = 0; depth <= 0xFFFFFFu; depth += 97)
    words.push_back(0x5A000000u | depth);
  // The loop's last step is 97 * 172960 = 16777120, short of full scale, so the largest depth is
  // added by hand.
  words.push_back(0x5AFFFFFFu);
  const int32_t n = int32_t(words.size());
  KernelRow depth(n, 4, words.data()), floats(n, 4), back(n, 4);
  // The source words carry stencil 0x5A and the destination 0xC3. A float has no room for a
  // stencil, so the byte found after the way back must be the destination's own.
  std::vector<uint32_t> stencil(size_t(n), 0xC3000000u);
  std::memcpy(back.bytes.data(), stencil.data(), back.bytes.size());
  depth24ToFloat(nullptr, depth.image, floats.image, nullptr, 0);
  floatToDepth24(nullptr, floats.image, back.image, nullptr, 0);
  for (int32_t i = 0; i < n; ++i) {
    const float f = floats.at<float>(i);
    const uint32_t d = words[size_t(i)] & 0xFFFFFFu;
    // The float is the one nearest d / 16777215 (its neighbours are
    // farther), computed apart from the kernel in long double.
    const long double exact = (long double)d / 16777215.0L;
    // The two nextafter targets lie outside 0 to 1, so a float exists on each side even when f is
    // exactly 0.0 or 1.0.
    ASSERT_LE(std::fabs((long double)f - exact), std::fabs((long double)std::nextafter(f, 2.0f) - exact)) << d;
    ASSERT_LE(std::fabs((long double)f - exact), std::fabs((long double)std::nextafter(f, -1.0f) - exact)) << d;
    // f × 16777215 is exact in double; it rounds back to d.
    ASSERT_EQ(uint32_t(std::nearbyint(double(f) * 16777215.0)), d);
    // The way back is exact because f is off by at most 2^-25 below 1.0. Multiplied by 16777215
    // that stays just under 0.5, so rounding to nearest returns d.
    ASSERT_EQ(back.at<uint32_t>(i), 0xC3000000u | d) << "the stencil byte stays, the depth comes back";
  }
}

TEST(DepthKernels, TheDepthTablesHoldAKernelForEveryDepthComponentType) {
  const KernelsByType* tables[] = {&depth24ToClientKernels,  &clientToDepth24Kernels,    &depth16ToClientKernels,
                                   &clientToDepth16Kernels,  &depthF32ToClientKernels,   &clientToDepthF32Kernels,
                                   &depthF32S8ToClientKernels, &clientToDepthF32S8Kernels};
  // Entries are read straight from the tables, not through depthKernelOf, which would put the
  // fallback kernel in place of an empty slot and hide it.
  for (const KernelsByType* table : tables)
    for (uint32_t t = 0; t <= 7; ++t)
      EXPECT_NE((*table)[t], nullptr) << t;
  EXPECT_EQ(depthKernelOf(depth24ToClientKernels, 9), unsupportedConversionKernel) << "an empty slot";
  EXPECT_EQ(depthKernelOf(depth24ToClientKernels, 99), unsupportedConversionKernel) << "out of range";
  // A 16-bit depth of all ones is 1.0 and back; float depth 1.0 is the
  // 4294965000 full scale of unsigned ints.
  EXPECT_EQ((runOne<uint16_t, float>(depth16ToClientKernels[7], 0xFFFF)), 1.0f);
  EXPECT_EQ((runOne<float, uint16_t>(clientToDepth16Kernels[7], 0.5f)), 32768u) << "32767.5 to even";
  // Full scale here is 2295 below 0xFFFFFFFF, unlike depth24ToU32, which turns a depth of all ones
  // into 0xFFFFFFFF.
  EXPECT_EQ((runOne<float, uint32_t>(depthF32ToClientKernels[5], 1.0f)), 4294965000u);
}

TEST(IndexKernels, EveryStencilAndIndexTypeConvertsAgainstTheIndexSurfaces) {
  // GL_BYTE to GL_FLOAT and GL_BITMAP; half floats are another family's.
  for (uint32_t t : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u})
    for (uint32_t surface : {329u, 330u}) {
      // The route tables' columns do not start at surface 0, so kFirstRouteColumn must be
      // subtracted before indexing. The checks only require a route other than the fallback in
      // both directions; converted values are tested elsewhere.
      const uint32_t column = surface - kFirstRouteColumn;
      EXPECT_NE(unpackRouteTable[t][column].kernel, unsupportedConversionKernel) << t << " into " << surface;
      EXPECT_NE(packRouteTable[t][column].kernel, unsupportedConversionKernel) << surface << " into " << t;
    }
}

// Swapping must reverse bytes inside each unit without exchanging units: as two 32-bit units 1 to
// 8 becomes 4 3 2 1 8 7 6 5, not 8 down to 1.
TEST(ByteSwapKernels, SwapUnitsWithinEachTexelAndNoFurther) {
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  KernelRow from(1, 8, eight), to(1, 8);
  swapBytes32x2(nullptr, from.image, to.image, nullptr, 0);
  EXPECT_EQ(to.bytes, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  KernelRow from16(2, 2, eight), to16(2, 2);
  swapBytes16(nullptr, from16.image, to16.image, nullptr, 0);
  EXPECT_EQ(to16.bytes, (std::vector<uint8_t>{2, 1, 4, 3}));
  // A four-float texel is four 32-bit units.
  uint8_t sixteen[16];
  for (int i = 0; i < 16; ++i)
    sixteen[i] = uint8_t(i);
  // The image is one texel wide but 16 bytes long, so the kernel has to take the number of 32-bit
  // units from the texel's size and not from the width.
  KernelRow from32(1, 16, sixteen), to32(1, 16);
  swapBytes32(nullptr, from32.image, to32.image, nullptr, 0);
  EXPECT_EQ(to32.bytes, (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}));
  struct Slot {
    uint32_t type;
    PixelConvKernel want;
  };
  // Null marks a type without a swap kernel. Code that looks a type up in this table has to test
  // for it before calling.
  for (const Slot& s : {Slot{TypeByte, nullptr}, Slot{TypeUnsignedByte, nullptr}, Slot{TypeShort, swapBytes16},
                        Slot{TypeHalfFloat, swapBytes16}, Slot{TypeUnsignedShort1555Rev, swapBytes16},
                        Slot{TypeFloat, swapBytes32}, Slot{TypeUnsignedInt248, swapBytes32},
                        Slot{TypeFloat32UnsignedInt248Rev, swapBytes32x2}, Slot{TypeBitmap, nullptr},
                        Slot{TypeUnsignedByte233Rev, nullptr}, Slot{TypeDepth24InWords, nullptr}})
    EXPECT_EQ(byteSwapKernels[s.type], s.want) << s.type;
}

TEST(IndexKernels, TypeConversionsAndTheFloatMends) {
  struct Case {
    const char* what;
    uint32_t got, want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Narrowing keeps low bits: 300 gives 300 - 256 = 44. Signed targets also drop the sign bit
  // instead of saturating, so 0x12348765 becomes 0x0765 and not 0x7FFF. Floats truncate toward
  // zero, -3.9 to -3. For NaN and 2^63 the destination starts as 7, which shows that the 0 is
  // really written.
  const Case cases[] = {
      {"s8 -1 sign-extends", runOne<int8_t, uint32_t>(s8ToIndex32, -1), 0xFFFFFFFFu},
      {"s16 -2 sign-extends", runOne<int16_t, uint32_t>(s16ToIndex32, -2), 0xFFFFFFFEu},
      {"u16 zero-extends", runOne<uint16_t, uint32_t>(u16ToIndex32, 0xFFFF), 0xFFFFu},
      {"float 3.9 truncates", runOne<float, uint32_t>(floatToIndex32, 3.9f), 3u},
      {"float -3.9 truncates", runOne<float, uint32_t>(floatToIndex32, -3.9f), 0xFFFFFFFDu},
      {"float 2^33 + 2^10 keeps the low 32 bits", runOne<float, uint32_t>(floatToIndex32, 8589935616.0f), 1024u},
      {"float NaN", runOne<float, uint32_t>(floatToIndex32, nan, 7u), 0u},
      {"float 2^63", runOne<float, uint32_t>(floatToIndex32, 9223372036854775808.0f, 7u), 0u},
      {"float to 8 bits: 300", runOne<float, uint8_t>(floatToIndex8, 300.0f), 44u},
      {"float to 8 bits: -1", runOne<float, uint8_t>(floatToIndex8, -1.0f), 255u},
      {"float to 8 bits: 2^31", runOne<float, uint8_t>(floatToIndex8, 2147483648.0f, uint8_t(7)), 0u},
      {"float to 8 bits: NaN", runOne<float, uint8_t>(floatToIndex8, nan, uint8_t(7)), 0u},
      {"32 to u8", runOne<uint32_t, uint8_t>(convertIndexToUnsignedByte, 0x12345678u), 0x78u},
      {"16 to 8", runOne<uint16_t, uint8_t>(index16ToIndex8, 0x1234), 0x34u},
      {"32 to u16", runOne<uint32_t, uint16_t>(convertIndexToUnsignedShort, 0x12345678u), 0x5678u},
      {"8 to u16", runOne<uint8_t, uint16_t>(index8ToU16, 0xFF), 0xFFu},
      {"8 to s8", runOne<uint8_t, uint8_t>(index8ToS8, 0xFF), 0x7Fu},
      {"32 to s8", runOne<uint32_t, uint8_t>(convertIndexToByte, 0x1FFu), 0x7Fu},
      {"32 to s16", runOne<uint32_t, uint16_t>(convertIndexToShort, 0x12348765u), 0x0765u},
      {"32 to s32", runOne<uint32_t, uint32_t>(convertIndexToInt, 0xFFFFFFFFu), 0x7FFFFFFFu},
      {"red and blue exchange", runOne<uint32_t, uint32_t>(swapRedBlue32, 0x11223344u), 0x11443322u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.want) << c.what;
  // The widths differ in sign: all ones in 32 bits reads as -1, while the 8-bit index 200 below
  // stays 200.
  EXPECT_EQ((runOne<uint32_t, float>(convertIndexToFloat, 4294967295u)), -1.0f) << "a 32-bit index is signed";
  EXPECT_EQ((runOne<uint8_t, float>(index8ToFloat, 200)), 200.0f);
}

TEST(IndexKernels, PackedByteIntegersIntoTheIntegerWord) {
  // RGB_INTEGER 3_3_2: red 7 (bits 5-7), green 7 (2-4), blue 3 (0-1) into
  // the 2_10_10_10_REV integer surface, red lowest and alpha 1.
  const PixelRouteEntry& cell = unpackRouteTable[152][390 - kFirstRouteColumn];
  // Fatal on a mismatch, because the calls below pass this cell's descriptor to its kernel and
  // their expected words hold for this kernel only.
  ASSERT_EQ(cell.kernel, repackPacked8x3ToPacked32x4);
  KernelRow in(1, 1), out(1, 4);
  in.bytes[0] = 0xFF;
  cell.kernel(nullptr, in.image, out.image, cell.descriptor, 0);
  // Integer components are moved, not rescaled: red 7 stays 7 and does not grow to 1023. Alpha has
  // no source bits and is filled with the integer 1.
  EXPECT_EQ(out.at<uint32_t>(0), 7u | 7u << 10 | 3u << 20 | 1u << 30);
  in.bytes[0] = 0x25; // red 1, green 1, blue 1
  cell.kernel(nullptr, in.image, out.image, cell.descriptor, 0);
  EXPECT_EQ(out.at<uint32_t>(0), 1u | 1u << 10 | 1u << 20 | 1u << 30);
}

class IndexMapKernels : public test::ConverterContext {};

TEST_F(IndexMapKernels, TheMapsSizeMasksTheIndexAndAnEmptyMapReadsNothing) {
  uint32_t entries[4] = {0x3F800000u /* 1.0 */, 2, 3, 4};
  PixelMap& red = ctx->pixelMaps.maps[2];
  // The test points the shared context at a local array, so both maps are saved here and put back
  // at the end. The checks in between are EXPECT, not ASSERT, since an early return would leave
  // the context holding a pointer to a dead array.
  const PixelMap saved = red;
  red.size = 4;
  red.heapEntries = entries;
  PixelMap& alpha = ctx->pixelMaps.maps[5];
  const PixelMap savedAlpha = alpha;
  alpha.size = 0;
  alpha.heapEntries = nullptr;
  // The index is masked with size - 1, which relies on a power-of-two size: 0x104 & 3 is 0 and,
  // further down, 7 & 3 is 3, which picks the entry holding 4.
  const uint32_t index = 0x104; // low two bits 0
  KernelRow in(1, 4, &index), out(1, 16);
  // A nonzero fill, so that the 0 expected from the size-0 map must have been written by the
  // kernel.
  std::memset(out.bytes.data(), 0xEE, 16);
  indexToRgbaByMaps(ctx, in.image, out.image, nullptr, 0);
  EXPECT_EQ(out.at<uint32_t>(0), 0x3F800000u) << "two bits of 0x104 pick entry 0";
  EXPECT_EQ(out.at<uint32_t>(3), 0u) << "a size-0 map gives 0";
  const uint32_t three = 7;
  KernelRow in3(1, 4, &three);
  indexToRgbaByMaps(ctx, in3.image, out.image, nullptr, 0);
  EXPECT_EQ(out.at<uint32_t>(0), 4u);
  // Index 0 would read the empty map, which has no entries.
  const uint32_t zero = 0;
  KernelRow in0(1, 4, &zero);
  indexToRgbaByMaps(ctx, in0.image, out.image, nullptr, 0);
  EXPECT_EQ(out.at<uint32_t>(3), 0u) << "an empty map is not read";
  red = saved;
  alpha = savedAlpha;
}

TEST_F(IndexMapKernels, BitmapBitsFollowSkipAndBitOrder) {
  // The bitmap kernels read bit order and skip from activePixelStore. It points at this local
  // copy, so the cases can change it without touching the context's own unpack state; the pointer
  // must be cleared before the copy goes out of scope.
  PixelStoreState store = ctx->pixelTransfer.unpack;
  ctx->pixelTransfer.activePixelStore = &store;
  struct Case {
    const char* what;
    uint8_t lsbFirst;
    int32_t skip;
    uint8_t bytes[2];
    uint32_t want[8];
  };
  // Most significant first, skip 3: pixels are bits 4, 3, ... of byte 0,
  // then bits 7, 6, 5 of byte 1. LSB first, skip 3: bits 3 up to 7, then
  // bits 0, 1, 2 of byte 1.
  const Case cases[] = {
      {"MSB first, skip 0", 0, 0, {0xA0, 0x00}, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"MSB first, skip 3", 0, 3, {0x12, 0xA0}, {1, 0, 0, 1, 0, 1, 0, 1}},
      {"LSB first, skip 3", 1, 3, {0x48, 0x05}, {1, 0, 0, 1, 0, 1, 0, 1}},
      {"skip 11 is skip 3 for the bits", 0, 11, {0x12, 0xA0}, {1, 0, 0, 1, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.lsbFirst = c.lsbFirst;
    store.skipPixels = c.skip;
    // Two bytes of storage hold the eight pixels, so the width is set to 8 below while the row
    // stride stays 2. With skip 3 the pixels take five bits of the first byte and three of the
    // second.
    KernelRow bits(2, 1, c.bytes);
    bits.image.width = 8;
    bits.image.pixelStride = 1;
    KernelRow indices(8, 4);
    bitmapToIndex32(ctx, bits.image, indices.image, nullptr, 0);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(indices.at<uint32_t>(i), c.want[i]) << i;
    // And back: the same bytes where the pixels land, the destination's
    // bits kept around them.
    KernelRow back(2, 1);
    for (int i = 0; i < 2; ++i)
      back.bytes[size_t(i)] = c.bytes[i];
    // These are the case's input bytes, saved before back is cleared. With back all zero, each set
    // bit found later was written by index32ToBitmap.
    const uint8_t untouched[2] = {back.bytes[0], back.bytes[1]};
    std::memset(back.bytes.data(), 0, 2);
    KernelRow source(8, 4);
    for (int i = 0; i < 8; ++i) {
      const uint32_t v = c.want[i] | 0x10u; // only the low bit counts
      std::memcpy(source.bytes.data() + 4 * i, &v, 4);
    }
    index32ToBitmap(ctx, source.image, back.image, nullptr, 0);
    // Only the skip within a byte matters to the kernels: 11 & 7 is 3. They start at byte 0 of the
    // image either way, so whole skipped bytes must already be in the data pointer.
    const int32_t s = c.skip & 7;
    if (s == 0) {
      EXPECT_EQ(back.bytes[0], untouched[0]);
    } else {
      // Pixels cover byte 0 after the skip and byte 1 up to the row end.
      const uint8_t firstMask = c.lsbFirst ? uint8_t(0xFF << s) : uint8_t(0xFF >> s);
      const uint8_t lastMask = c.lsbFirst ? uint8_t(0xFF >> (8 - s)) : uint8_t(0xFF << (8 - s));
      EXPECT_EQ(back.bytes[0], untouched[0] & firstMask);
      EXPECT_EQ(back.bytes[1], untouched[1] & lastMask);
    }
  }
  // The destination's bits outside the row stay as they were.
  store.lsbFirst = 0;
  store.skipPixels = 3;
  KernelRow ones(8, 4), kept(2, 1);
  // Eight zero indices are written over bytes of all ones. They clear the low five bits of byte 0
  // and the high three of byte 1, leaving 0xE0 and 0x1F.
  std::memset(ones.bytes.data(), 0, ones.bytes.size());
  kept.bytes = {0xFF, 0xFF};
  index32ToBitmap(ctx, ones.image, kept.image, nullptr, 0);
  EXPECT_EQ(kept.bytes[0], 0xE0) << "the three skipped bits stay set";
  EXPECT_EQ(kept.bytes[1], 0x1F) << "the bits after the row's end stay set";
  // The context is used beyond this test's locals, so it must not keep the address of store.
  ctx->pixelTransfer.activePixelStore = nullptr;
}

} // namespace
} // namespace qa::pixel
