// The pixel-transfer shader (blit shader 86) on the simulated GPU's kernel
// runtime: the module the driver builds, compiled as a pixel kernel and
// run on one pixel with the source as texture 0, the pixel maps as
// texture 1, constant buffer 15 holding the six variant numbers and the
// push constants as fillPixelTransferConstants lays them out. Each stage
// has a table of variants, the other five stages left at their identity
// variants; the expected colours are worked out from GL's pixel-transfer
// rules and the packed formats' definitions.
#include "core/shader_ir/ShaderIrModule.h"
#include "dri/BlitTemplateSource.h"
#include "hw/blit/BlitShaderTemplates.h"
#include "hw/blit/PixelTransferConstants.h"
#include "tests/platform/gpu/kernels/KernelModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

using test::bitsOf;
using test::floatOf;

// The slot of `access.buffers` where `run` places the six variant numbers. The pixel-transfer
// parameters take another way in, through the push constants, so a row that changes both a variant
// and a group changes two separate inputs of the kernel.
constexpr uint32_t kPtVariantBuffer = 15;
// Indices into `access.images`. `SetUp` stores the two images under these numbers, and the kernel
// looks its textures up by them, so they have to match the entries the shader module was built
// with.
constexpr uint32_t kPtSourceEntry = 16, kPtMapEntry = 17;
// The source must be wide enough for the three-texel reads: x = 5 reaches column 3 * 5 + 2 = 17 on
// level 0, and x = 3 reaches column 11, the last one of the 12-wide level 1. Sixteen map entries
// let an index mask of 0xF address the whole map.
constexpr uint32_t kPtSourceWidth = 24, kPtSourceHeight = 4, kPtMapWidth = 16;

/// An expected channel: float bits compared within a rounding step, or an
/// integer bit pattern compared exactly.
struct PtWord {
  // Held as a bit pattern even for a float, so that one array can mix both sorts of channel;
  // `real` decides how `expectColour` reads it.
  uint32_t bits;
  bool real;
};
// Marks the channel for the tolerant comparison. Integer 1 and float 1.0 have different bits
// (0x00000001 and 0x3F800000), so choosing between `ptF(1)` and `ptI(1)` for an alpha states which
// of the two the shader must write.
PtWord ptF(float v) { return {bitsOf(v), true}; }
// The 64-bit parameter accepts negative values and unsigned patterns such as 0xFFFFFFF3 alike. The
// cast then wraps modulo 2^32, so -127 becomes 0xFFFFFF81, the pattern a signed channel holds.
PtWord ptI(int64_t v) { return {uint32_t(v), false}; }

// Four raw channel words, in the form `source.write` takes them. The image does not record whether
// they are floats or integers; the variant under test decides how to read them.
struct PtTexel {
  uint32_t w[4];
};
PtTexel floats(float r, float g, float b, float a) { return {{bitsOf(r), bitsOf(g), bitsOf(b), bitsOf(a)}}; }
PtTexel words(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return {{r, g, b, a}}; }

/// The background of the source: channel c of texel (x, y) of layer z at
/// level l is x + 32 y + 256 z + 1024 l + c / 4, so a read says where it
/// was made.
float ptBackground(uint32_t x, uint32_t y, uint32_t z, uint32_t l, uint32_t c) {
  // The terms cannot run into each other: x + 32 y is at most 23 + 96 = 119, below the layer step
  // of 256, and the quarters stay below 1. Channel 2 of texel (5, 1) on layer 1, level 1 is 5 + 32
  // + 256 + 1024 + 0.5 = 1317.5, which a float holds exactly.
  return float(x + 32 * y + 256 * z + 1024 * l) + float(c) / 4.0f;
}

/// Entry i of map k: 100 + 10 i + k.
float ptMapEntry(uint32_t i, uint32_t k) { return float(100 + 10 * i + k); }

/// The identity chain: SampleSrc.Simple, Swizzle.RGBA twice,
/// PixelTransfer.NoOp, Clamp.NoOp, Pack.ShaderType1.
PixelTransferParams identityChain() {
  // Value initialization zeroes every group, so a row has to set each divisor, mask, shift or
  // multiplier its variant uses.
  PixelTransferParams p{};
  // Listed in slot order, which is also the order the stages run in: sample, source swizzle, pixel
  // transfer, clamp, destination swizzle, pack. The two swizzle slots have separate numbers for
  // the same operation, 14 and 29 both being RGBA.
  const uint32_t identity[kPixelTransferSlotCount] = {0, 14, 24, 26, 29, 39};
  std::memcpy(p.subroutine, identity, sizeof identity);
  return p;
}

// The record's groups are arrays of `uint32_t`, so floats are stored by their bits rather than
// converted. Taking the array by reference to exactly four elements makes a group of another size
// a compile error.
void setFloats(uint32_t (&group)[4], float a, float b, float c, float d) {
  group[0] = bitsOf(a);
  group[1] = bitsOf(b);
  group[2] = bitsOf(c);
  group[3] = bitsOf(d);
}
// Counterpart of `setFloats` for groups read as integers, such as shifts, masks and integer clamp
// limits. Which of the two is right depends on the variant: `mapSize` is filled with floats for
// the colour maps and with integers for the index maps.
void setWords(uint32_t (&group)[4], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  group[0] = a;
  group[1] = b;
  group[2] = c;
  group[3] = d;
}

/// Where the pixel is drawn and where its source coordinates point.
struct PtPixel {
  // Brace lists in the tables follow the member order: destination x and y, source x and y, layer,
  // level. The destination column matters to the three-component pack variants, which choose a
  // channel by it; the remaining rows leave it at 0.
  uint32_t dstX = 0, dstY = 0;
  uint32_t srcX = 3, srcY = 2, layer = 0, lod = 0;
};

/// One row of a stage's table.
struct PtCase {
  // Used in the failure trace, together with the variant number. Several rows may share a variant,
  // so the name also tells which edge of it is being tried.
  const char *name;
  uint32_t variant;
  /// Written over the background at the pixel's source texel.
  PtTexel texel;
  // Fills the groups the variant reads. It may be null, which leaves the groups zero, and
  // `runTable` calls it after the variant is stored.
  std::function<void(PixelTransferParams &)> set;
  PtWord expected[4];
  // Without a pixel of its own a row draws at (0, 0) from texel (3, 2) of layer 0, level 0.
  PtPixel pixel = PtPixel{};
};

// The kernel is compiled once for the suite and kept in function-local statics, while the images
// and bindings belong to each fixture object. `run` draws one pixel from them; `runTable` wraps it
// in a reset, a texel write and a comparison for each row.
class PixelTransferShader : public testing::Test {
protected:
  // Runs once before the suite's first test. Nothing is asserted here: a module that could not be
  // built leaves `built()` false, and a compile failure stays in `kernelStatus()`, so `SetUp`
  // reports either one in the tests themselves.
  static void SetUpTestSuite() {
    ShaderIrHandle *handle = buildPixelTransferShaderIr(nullptr);
    if (!handle)
      return;
    const ByteBuffer &bitcode = handle->module->bitcode();
    kernelStatus() = gpu::kernelFromBitcode(bitcode.data(), bitcode.size(), gpu::KernelStage::Pixel, nullptr, kernel());
    // The bitcode is taken by reference from the handle's module, so the handle must outlive the
    // compilation and is released only after it.
    destroyInternalShaderIr(handle);
    built() = true;
  }

  // Besides the call the test framework makes, the loops in the tests call this again before each
  // row. That restores the background wherever an earlier row wrote its texel, so rows do not
  // depend on their order.
  void SetUp() override {
    ASSERT_TRUE(built()) << "the pixel-transfer module does not build";
    ASSERT_TRUE(kernelStatus().ok) << kernelStatus().problem;
    // Both levels and both layers are filled, each to its own size, so that a read from the wrong
    // level or layer returns a recognizable value instead of zero.
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < source.height(l); ++y)
          for (uint32_t x = 0; x < source.width(l); ++x)
            source.set(l, x, y, z, ptBackground(x, y, z, l, 0), ptBackground(x, y, z, l, 1),
                       ptBackground(x, y, z, l, 2), ptBackground(x, y, z, l, 3));
    // The four maps share one image: map k is channel k. Entries step by 10 while k stays below 4,
    // so a value names both its index and its map; 152 is entry 5 of map 2.
    for (uint32_t i = 0; i < kPtMapWidth; ++i)
      maps.set(0, i, 0, 0, ptMapEntry(i, 0), ptMapEntry(i, 1), ptMapEntry(i, 2), ptMapEntry(i, 3));
    // The bindings are plain pointers to members of this fixture object, so they are valid just as
    // long as the object is.
    access.images[kPtSourceEntry] = &source;
    access.images[kPtMapEntry] = &maps;
  }

  // Function-local statics let the compiled kernel, its status and the built flag outlast the
  // fixture objects, which are made anew for each test. They are returned by reference, so
  // `SetUpTestSuite` can fill them.
  static gpu::Kernel &kernel() {
    static gpu::Kernel k;
    return k;
  }
  static gpu::RunStatus &kernelStatus() {
    static gpu::RunStatus s;
    return s;
  }
  static bool &built() {
    static bool b = false;
    return b;
  }

  /// The colour the shader writes for one pixel under \p params.
  std::vector<uint32_t> run(const PixelTransferParams &params, const PtPixel &pixel) {
    // Constant buffer 15: entry 0 the first four slots, entry 1 the last
    // two, the other fourteen entries zero.
    std::vector<uint32_t> table(kPixelTransferTableEntries * 4, 0);
    // Slots are consecutive words, so slots 0 to 3 fill entry 0 and slots 4 and 5 the first half
    // of entry 1. With the identity chain the table begins 0, 14, 24, 26, then 29, 39.
    for (uint32_t slot = 0; slot < kPixelTransferSlotCount; ++slot)
      table[slot] = params.subroutine[slot];
    access.buffers[kPtVariantBuffer] = table;
    uint8_t block[kPixelTransferBlockBytes] = {};
    uint32_t promotedOffset = 0, readLength = 0;
    // Zero figures mean no push registers counted and no promoted entries, so the block receives
    // just the fourteen groups in the shader's order. The variant numbers therefore reach the
    // kernel through the buffer table alone.
    fillPixelTransferConstants(params, PixelTransferProgramFigures{0, nullptr, 0, 0}, block, promotedOffset,
                               readLength);
    uint32_t push[kPixelTransferConstantBytes / 4];
    // The block is larger than what the shader reads as push constants; only its leading part is
    // handed over. The local array has to stay alive until `runPixelQuad` returns, because the
    // quad holds a pointer to it.
    std::memcpy(push, block, sizeof push);

    gpu::PixelQuad quad;
    // Covers the first pixel of the quad, the one whose inputs are filled in below and whose
    // colour is returned at the end.
    quad.coverage = 1;
    quad.x = pixel.dstX;
    quad.y = pixel.dstY;
    // The coordinates point at the texel's centre, so column 3 is passed as 3.5. This keeps the
    // conversion to a texel index half a texel away from either edge. Layer and level follow as
    // whole numbers, without the half.
    quad.inputs[0][0][0] = bitsOf(float(pixel.srcX) + 0.5f);
    quad.inputs[0][0][1] = bitsOf(float(pixel.srcY) + 0.5f);
    quad.inputs[0][0][2] = bitsOf(float(pixel.layer));
    quad.inputs[0][0][3] = bitsOf(float(pixel.lod));
    quad.pushConstants = push;
    quad.pushConstantWords = uint32_t(sizeof push / 4);
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel(), quad, access, result);
    // Non-fatal checks are needed here: the fatal ASSERT forms return without a value, which a
    // function returning a vector cannot do. After a failed run the caller still compares whatever
    // the result holds.
    EXPECT_TRUE(ran.ok) << ran.problem;
    // An exact comparison of the mask: colour target 0 must be written and no other target with
    // it.
    EXPECT_EQ(result.written, 1u) << "colour target 0";
    return {result.colour[0][0][0], result.colour[0][0][1], result.colour[0][0][2], result.colour[0][0][3]};
  }

  /// Runs each case with \p slot set to its variant.
  void runTable(uint32_t slot, const std::vector<PtCase> &cases) {
    for (const PtCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " (variant " << c.variant << ")");
      // Must come before the texel write, because it repaints the whole source and would otherwise
      // erase the row's texel.
      SetUp();
      const PtPixel &p = c.pixel;
      // The texel goes to the very place the pixel's coordinates name, level and layer included.
      // Its neighbours keep the background, so a read that misses the place yields a wrong colour.
      source.write(p.lod, p.srcX, p.srcY, p.layer, c.texel.w);
      // A fresh chain for each row, so that no group or variant carries over from the previous
      // one. Only the slot under test then leaves its identity variant.
      PixelTransferParams params = identityChain();
      params.subroutine[slot] = c.variant;
      if (c.set)
        c.set(params);
      expectColour(run(params, p), c.expected);
    }
  }

  static void expectColour(const std::vector<uint32_t> &got, const PtWord (&expected)[4]) {
    // Each channel picks its own comparison, since one colour may mix sorts, such as a packed
    // integer in red and a float 1.0 in alpha. The allowance is relative plus a small absolute
    // part: about 1.1e-6 around 1.0, and still 1e-7 where the expected value is 0.
    for (uint32_t k = 0; k < 4; ++k) {
      if (expected[k].real)
        EXPECT_NEAR(floatOf(got[k]), floatOf(expected[k].bits), 1e-6 * std::fabs(floatOf(expected[k].bits)) + 1e-7)
            << "channel " << k;
      else
        EXPECT_EQ(got[k], expected[k].bits) << "channel " << k << " as bits";
    }
  }

  // Two layers and two levels, matching the loops in `SetUp`. The multisample variants read this
  // same image.
  test::ArrayImage source{gpu::ImageShape{gpu::ImageKind::Image2D, kPtSourceWidth, kPtSourceHeight, 1, 2, 2}};
  test::ArrayImage maps{gpu::ImageShape{gpu::ImageKind::Image2D, kPtMapWidth, 1, 1, 1, 1}};
  test::ArrayAccess access;
};

/// The background texel's four channels as expected floats.
std::vector<float> ptBackgroundTexel(uint32_t x, uint32_t y, uint32_t z, uint32_t l) {
  return {ptBackground(x, y, z, l, 0), ptBackground(x, y, z, l, 1), ptBackground(x, y, z, l, 2),
          ptBackground(x, y, z, l, 3)};
}

// The reads that say where they were made: the plain load at (x, y) of
// layer z and level w; the three-texel forms at 3x, 3x + 1, 3x + 2 of row y
// on layer 0 (variant 1 at x = 5 reads texels 15-17).
TEST_F(PixelTransferShader, SampleSrcReadsWhereTheCoordinatesPoint) {
  // Describes where a variant should read rather than what it should return; the expected colour
  // is computed from the background formula in the loop below.
  struct Case {
    uint32_t variant;
    PtPixel pixel;
    uint32_t texelX[3]; // the texels whose channel 0 make r, g, b; all equal for one texel
    // Alpha is replaced by the integer 1, as variant 100 does, and not by the float 1.0 of
    // variants 108 and 1.
    bool integerAlpha;
    bool replaceAlpha;
  };
  const Case cases[] = {
      {0, {0, 0, 5, 1, 1, 1}, {5, 5, 5}, false, false},   {0, {0, 0, 7, 3, 1, 0}, {7, 7, 7}, false, false},
      {108, {0, 0, 6, 2, 1, 0}, {6, 6, 6}, false, true},  {100, {0, 0, 6, 1, 0, 1}, {6, 6, 6}, true, true},
      {1, {0, 0, 5, 1, 1, 0}, {15, 16, 17}, false, true}, {1, {0, 0, 3, 1, 0, 1}, {9, 10, 11}, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " at (" << c.pixel.srcX << ", " << c.pixel.srcY
                                    << ") layer " << c.pixel.layer << " lod " << c.pixel.lod);
    SetUp();
    PixelTransferParams params = identityChain();
    params.subroutine[kPixelTransferSampleSrc] = c.variant;
    const std::vector<uint32_t> got = run(params, c.pixel);
    // A row names a three-texel read by giving different columns for red and blue; a single-texel
    // read repeats one column.
    const bool triple = c.texelX[0] != c.texelX[2];
    // The three-texel reads stay on layer 0.
    const uint32_t layer = triple ? 0 : c.pixel.layer;
    PtWord expected[4];
    // A three-texel read takes channel 0 of three neighbours, a single read takes channels 0 to 2
    // of one texel. Variant 1 at x = 3, y = 1 on level 1 reads columns 9, 10 and 11 and expects
    // 1065, 1066 and 1067.
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t channel = triple ? 0 : k;
      expected[k] = ptF(ptBackground(c.texelX[k], c.pixel.srcY, layer, c.pixel.lod, channel));
    }
    // The integer test has to come first, because the row for variant 100 sets both flags. If
    // neither flag is set, alpha is the texel's own.
    expected[3] = c.integerAlpha   ? ptI(1)
                  : c.replaceAlpha ? ptF(1.0f)
                                   : ptF(ptBackground(c.texelX[0], c.pixel.srcY, layer, c.pixel.lod, 3));
    expectColour(got, expected);
  }
}

// The three-texel integer forms read like variant 1 and convert each texel.
TEST_F(PixelTransferShader, SampleSrcThreeTexelIntegersConvertEachTexel) {
  // Variant 6 treats the words as unsigned and variant 10 as signed. Each texel has its own
  // divisor, so exchanged texels or divisors show: 10 / 10, 20 / 20 and 30 / 60 give 1, 1 and 0.5.
  struct Case {
    uint32_t variant;
    uint32_t texels[3];
    float divisors[3];
    float expected[3];
  };
  const Case cases[] = {
      {6, {10, 20, 30}, {10.0f, 20.0f, 60.0f}, {1.0f, 1.0f, 0.5f}},
      {10, {uint32_t(-10), 20, uint32_t(-30)}, {10.0f, 40.0f, 60.0f}, {-1.0f, 0.5f, -0.5f}},
      {10, {uint32_t(-50), 50, 0}, {10.0f, 10.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}}, // clamped to [-1, 1]
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant);
    SetUp();
    PtPixel pixel;
    pixel.srcX = 2;
    pixel.srcY = 1;
    // At srcX = 2 the three texels are columns 6, 7 and 8 of row 1. Only channel 0 carries a
    // number.
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t texel[4] = {c.texels[k], 0, 0, 0};
      source.write(0, 3 * pixel.srcX + k, pixel.srcY, 0, texel);
    }
    PixelTransferParams params = identityChain();
    params.subroutine[kPixelTransferSampleSrc] = c.variant;
    setFloats(params.divisor, c.divisors[0], c.divisors[1], c.divisors[2], 1.0f);
    expectColour(run(params, pixel), {ptF(c.expected[0]), ptF(c.expected[1]), ptF(c.expected[2]), ptF(1.0f)});
  }
}

// Returns a closure for `PtCase::set`. It captures by value because the arguments are gone by the
// time `runTable` calls it.
auto ptDivisors(float a, float b, float c, float d) {
  return [=](PixelTransferParams &p) { setFloats(p.divisor, a, b, c, d); };
}
auto ptUnpack(uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
              float d) {
  // Masks come first, then right shifts: 0x1234 with mask 0xF00 and shift 8 gives 2. A divisor
  // argument of 0 stands for the 5-6-5 maxima 31, 63 and 31, and leaves the fourth divisor 0,
  // which is harmless as those rows expect a constant alpha.
  return [=](PixelTransferParams &p) {
    setWords(p.sourceMask, m0, m1, m2, m3);
    setWords(p.sourceShift, s0, s1, s2, s3);
    setFloats(p.divisor, d == 0.0f ? 31.0f : d, d == 0.0f ? 63.0f : d, d == 0.0f ? 31.0f : d, d);
  };
}

// Rows whose variant ignores some channels put odd numbers there, such as 7 or 9, so that a read
// of the wrong channel changes the result.
TEST_F(PixelTransferShader, SampleSrcConvertsAndUnpacksTheTexel) {
  // The most negative integer. Over 127 it lies far below -1, so the signed conversion must clamp
  // it to -1.
  const uint32_t kMin = 0x80000000u;
  // Texel (4, 1) on layer 0, level 0, the only place the multisample variants look at, so the
  // row's texel has to be written there.
  const PtPixel msaa{0, 0, 4, 1, 0, 0};
  const std::vector<PtCase> cases = {
      // 5-6-5 red 31, green 0, blue 16 over 31, 63, 31.
      {"PackedfRGB", 2, words(0xF810, 0, 0, 0), ptUnpack(0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0, 0.0f),
       {ptF(1.0f), ptF(0.0f), ptF(16.0f / 31.0f), ptF(1.0f)}},
      {"PackedfRGBA", 3, words(0x1234, 0, 0, 0), ptUnpack(0xF000, 0xF00, 0xF0, 0xF, 12, 8, 4, 0, 15.0f),
       {ptF(1.0f / 15), ptF(2.0f / 15), ptF(3.0f / 15), ptF(4.0f / 15)}},
      {"PackediRGB", 12, words(0xF810, 0, 0, 0), ptUnpack(0xF800, 0x7E0, 0x1F, 0, 11, 5, 0, 0, 0.0f),
       {ptI(31), ptI(0), ptI(16), ptI(1)}},
      {"PackediRGBA", 13, words(0x1234, 0, 0, 0), ptUnpack(0xF000, 0xF00, 0xF0, 0xF, 12, 8, 4, 0, 15.0f),
       {ptI(1), ptI(2), ptI(3), ptI(4)}},
      {"UInt32R", 4, words(3000000000u, 7, 7, 7), ptDivisors(4294967295.0f, 1, 1, 1),
       {ptF(3000000000.0f / 4294967295.0f), ptF(0), ptF(0), ptF(1)}},
      {"UInt32RG", 5, words(65535, 0, 9, 9), ptDivisors(65535, 65535, 1, 1), {ptF(1), ptF(0), ptF(0), ptF(1)}},
      {"UInt32RGBA", 7, words(255, 0, 51, 102), ptDivisors(255, 255, 255, 255),
       {ptF(1), ptF(0), ptF(51.0f / 255), ptF(102.0f / 255)}},
      {"Int32R", 8, words(uint32_t(-32768), 5, 5, 5), ptDivisors(32767, 1, 1, 1), {ptF(-1), ptF(0), ptF(0), ptF(1)}},
      {"Int32RG", 9, words(uint32_t(-16384), 32767, 5, 5), ptDivisors(32767, 32767, 1, 1),
       {ptF(-16384.0f / 32767), ptF(1), ptF(0), ptF(1)}},
      {"Int32RGBA", 11, words(127, uint32_t(-127), kMin, 64), ptDivisors(127, 127, 127, 127),
       {ptF(1), ptF(-1), ptF(-1), ptF(64.0f / 127)}},
      {"FillInL", 66, floats(0.3f, 0.6f, 0.9f, 0.1f), nullptr, {ptF(0.3f), ptF(0.3f), ptF(0.3f), ptF(1)}},
      {"FillInLA", 67, floats(0.3f, 0.6f, 0.9f, 0.1f), nullptr, {ptF(0.3f), ptF(0.3f), ptF(0.3f), ptF(0.6f)}},
      {"JustL", 62, floats(0.3f, 0.6f, 0.9f, 0.1f), nullptr, {ptF(0.3f), ptF(0), ptF(0), ptF(1)}},
      {"JustLA", 63, floats(0.3f, 0.6f, 0.9f, 0.1f), nullptr, {ptF(0.3f), ptF(0), ptF(0), ptF(0.1f)}},
      {"UInt32_FillInL", 87, words(51, 9, 9, 9), ptDivisors(255, 1, 1, 1),
       {ptF(0.2f), ptF(0.2f), ptF(0.2f), ptF(1)}},
      {"Int32_FillInL", 86, words(uint32_t(-64), 9, 9, 9), ptDivisors(127, 1, 1, 1),
       {ptF(-64.0f / 127), ptF(-64.0f / 127), ptF(-64.0f / 127), ptF(1)}},
      {"UInt32_FillInLA", 88, words(51, 204, 9, 9), ptDivisors(255, 255, 1, 1),
       {ptF(0.2f), ptF(0.2f), ptF(0.2f), ptF(0.8f)}},
      {"Int32_FillInLA", 89, words(uint32_t(-127), 200, 9, 9), ptDivisors(127, 127, 1, 1),
       {ptF(-1), ptF(-1), ptF(-1), ptF(1)}},
      // (0x12 << 16) | (0x34 << 8) | 0x56 over the 24-bit maximum.
      {"PackedHighDepth", 58, words(0x99, 0x12, 0x34, 0x56),
       [](PixelTransferParams& p) {
         // Channels 1 to 3 supply the high, middle and low bytes; the 0x99 in channel 0 takes no
         // part. The combined depth is divided once and repeated in all four channels.
         setWords(p.sourceShift, 16, 8, 0, 0);
         setFloats(p.divisor, 16777215.0f, 1, 1, 1);
       },
       {ptF(float(0x123456) / 16777215.0f), ptF(float(0x123456) / 16777215.0f), ptF(float(0x123456) / 16777215.0f),
        ptF(float(0x123456) / 16777215.0f)}},
      // 0xFF << 24 is negative as a signed integer.
      {"PackedHighDepth signed", 58, words(0, 0xFF, 0, 0),
       [](PixelTransferParams& p) {
         // The joined word is 0xFF000000, which read as signed is -16777216. A divisor of 1 passes
         // it on unchanged, so the row shows the sign alone.
         setWords(p.sourceShift, 24, 8, 0, 0);
         setFloats(p.divisor, 1, 1, 1, 1);
       },
       {ptF(-16777216.0f), ptF(-16777216.0f), ptF(-16777216.0f), ptF(-16777216.0f)}},
      {"PackedLowStencil", 59, words(0xAB, 1, 2, 3), nullptr, {ptI(0xAB), ptI(0xAB), ptI(0xAB), ptI(0xAB)}},
      {"Stencil_Float", 69, floats(7.9f, 1, 2, 3), nullptr, {ptI(7), ptI(7), ptI(7), ptI(7)}},
      {"Stencil_Float negative", 69, floats(-3.5f, 1, 2, 3), nullptr, {ptI(-3), ptI(-3), ptI(-3), ptI(-3)}},
      // Unsigned: 0xC0000000 is three quarters of 2^32; signed it is -2^30.
      {"SimpleDepthMSAA_Int32R", 105, words(0xC0000000u, 5, 5, 5), ptDivisors(4294967295.0f, 1, 1, 1),
       {ptF(0.75f), ptF(0), ptF(0), ptF(1)}, msaa},
      {"SimpleDepthMSAA_UInt32R", 106, words(0xC0000000u, 5, 5, 5), ptDivisors(2147483647.0f, 1, 1, 1),
       {ptF(-0.5f), ptF(0), ptF(0), ptF(1)}, msaa},
      {"SimpleDepthMSAA_PackedHighDepth", 107, words(0, 0x01, 0x02, 0x03),
       [](PixelTransferParams& p) {
         // The bytes join to 0x010203 = 66051, and the divisor 2 makes that 33025.5. The fraction
         // shows that the division is done in floating point.
         setWords(p.sourceShift, 16, 8, 0, 0);
         setFloats(p.divisor, 2.0f, 1, 1, 1);
       },
       {ptF(float(0x010203) / 2), ptF(float(0x010203) / 2), ptF(float(0x010203) / 2), ptF(float(0x010203) / 2)}, msaa},
  };
  runTable(kPixelTransferSampleSrc, cases);
}

// Sample 0 of the multisample source at (x, y), whatever layer and level
// the coordinates name.
TEST_F(PixelTransferShader, SimpleDepthMsaaReadsSampleZeroOfThePixel) {
  PixelTransferParams params = identityChain();
  params.subroutine[kPixelTransferSampleSrc] = 104;
  // Layer 1 and level 1 are named on purpose. A read that ignores them finds 9 + 96 = 105 in
  // channel 0; one that added both offsets would find 1385.
  const PtPixel pixel{0, 0, 9, 3, 1, 1};
  const std::vector<float> bg = ptBackgroundTexel(9, 3, 0, 0);
  expectColour(run(params, pixel), {ptF(bg[0]), ptF(bg[1]), ptF(bg[2]), ptF(bg[3])});
}

// Swizzles of (r, g, b, a) = (0.125, 0.25, 0.375, 0.5), each in both
// slots (the source one leaves the destination one at RGBA and the other
// way round); RAGB exists only as a destination swizzle.
TEST_F(PixelTransferShader, EachSwizzleMovesTheChannelsItNames) {
  // Four different values that a float holds exactly, none of them 0 or 1, so each output channel
  // reveals whether it was moved from a given input or filled with a constant.
  const float r = 0.125f, g = 0.25f, b = 0.375f, a = 0.5f;
  struct Case {
    const char *name;
    // Zero can serve as the marker because variant 0 is a sampling variant, not a swizzle. The
    // single-letter rows name the place the value goes to: G puts the incoming red into green and
    // sets alpha to 1.
    uint32_t source, destination; // 0: not a variant of that slot
    float expected[4];
  };
  const Case cases[] = {
      {"RGBA", 14, 29, {r, g, b, a}}, {"R", 15, 30, {r, 0, 0, 1}},    {"G", 16, 31, {0, r, 0, 1}},
      {"B", 17, 32, {0, 0, r, 1}},    {"A", 18, 33, {0, 0, 0, r}},    {"BGR", 19, 34, {b, g, r, 1}},
      {"BGRA", 20, 35, {b, g, r, a}}, {"ABGR", 21, 36, {a, b, g, r}}, {"ARGB", 22, 37, {a, r, g, b}},
      {"GRAB", 23, 38, {g, r, a, b}}, {"RAGB", 0, 101, {r, a, g, b}},
  };
  for (const Case &c : cases)
    for (uint32_t slot : {kPixelTransferSwizzleSrc, kPixelTransferSwizzleDst}) {
      const uint32_t variant = slot == kPixelTransferSwizzleSrc ? c.source : c.destination;
      // Skips the one pairing that has no variant, RAGB in the source slot.
      if (!variant)
        continue;
      SCOPED_TRACE(testing::Message() << c.name << " in slot " << slot);
      SetUp();
      PtPixel pixel;
      const PtTexel t = floats(r, g, b, a);
      source.write(0, pixel.srcX, pixel.srcY, 0, t.w);
      PixelTransferParams params = identityChain();
      params.subroutine[slot] = variant;
      expectColour(run(params, pixel),
                   {ptF(c.expected[0]), ptF(c.expected[1]), ptF(c.expected[2]), ptF(c.expected[3])});
    }
}

auto ptIndexShift(uint32_t shift, uint32_t offset, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3) {
  // Shift and offset sit in the first word of their groups and apply to all channels, while each
  // map has its own mask. The masks are stored as integers in the same group that the colour-map
  // rows fill with floats.
  return [=](PixelTransferParams &p) {
    setWords(p.indexShift, shift, 0, 0, 0);
    setWords(p.indexOffset, offset, 0, 0, 0);
    setWords(p.mapSize, m0, m1, m2, m3);
  };
}
// The value expected when channel k is looked up at entry i of its map.
PtWord ptM(uint32_t i, uint32_t k) { return ptF(ptMapEntry(i, k)); }

TEST_F(PixelTransferShader, PixelTransferScalesShiftsAndMaps) {
  // Each channel gets its own scale, and three of the biases are not zero, so exchanged channels
  // or a bias added before the scale change the result. Red 0.5 becomes 0.5 * 2 + 0.1 = 1.1, not
  // clamped by this stage.
  auto scaleBias = [](PixelTransferParams &p) {
    setFloats(p.scale, 2.0f, 0.5f, 0.25f, 4.0f);
    setFloats(p.bias, 0.1f, -0.5f, 1.0f, 0.0f);
  };
  // The multipliers are the last index of maps of 16, 8, 4 and 2 entries. Colour 0.5 in the first
  // map gives 0.5 * 15 + 0.5 = 8.
  auto sizes = [](PixelTransferParams &p) { setFloats(p.mapSize, 15.0f, 7.0f, 3.0f, 1.0f); };
  // Float indices are made whole in different ways. Plain maps round, so 26.6 becomes 27 and,
  // under masks 15, 7, 3 and 1, entries 11, 3, 3 and 1. The shifting maps truncate: 3.9 becomes 3,
  // then 3 * 4 + 1 = 13, giving 13, 13, 5 and 1 under masks 15, 15, 7 and 3. The offset is added
  // after the shift and the mask applied last.
  const std::vector<PtCase> cases = {
      {"NoOp", 24, floats(0.1f, 0.2f, 0.3f, 0.4f), nullptr, {ptF(0.1f), ptF(0.2f), ptF(0.3f), ptF(0.4f)}},
      {"ScaleAndBias",
       25,
       floats(0.5f, 1.0f, -2.0f, 0.25f),
       scaleBias,
       {ptF(0.5f * 2 + 0.1f), ptF(1.0f * 0.5f - 0.5f), ptF(-2.0f * 0.25f + 1.0f), ptF(1.0f)}},
      // i = integer part of (clamp01(c) size + 0.5): 8, 7 (1.5 clamped), 0 (negative clamped), 1.
      {"MapRgba2Rgba", 70, floats(0.5f, 1.5f, -0.2f, 0.6f), sizes, {ptM(8, 0), ptM(7, 1), ptM(0, 2), ptM(1, 3)}},
      // Scaled and biased first: (0.6, -0.2, 0.75, 0.8), then clamped: i = 9, 0, 2, 1.
      {"ScaleBiasAndMapRgba",
       79,
       floats(0.25f, 0.6f, -1.0f, 0.2f),
       [&](PixelTransferParams &p) {
         scaleBias(p);
         sizes(p);
       },
       {ptM(9, 0), ptM(0, 1), ptM(2, 2), ptM(1, 3)}},
      {"ShiftLeftAndOffset",
       75,
       words(1, 2, 3, 0xFFFFFFFF),
       ptIndexShift(4, 3, 0, 0, 0, 0),
       {ptI(19), ptI(35), ptI(51), ptI(0xFFFFFFF3)}},
      // The right shift is logical.
      {"ShiftRightAndOffset",
       77,
       words(0x123, 0x80000000u, 0, 0xFFFFFFFF),
       ptIndexShift(4, 3, 0, 0, 0, 0),
       {ptI(0x15), ptI(0x08000003), ptI(3), ptI(0x10000002)}},
      // j = truncate(r - 0.5 sign(r)): 5 -> 4, -5 -> -4, 2.7 -> 2.
      {"ShlAndOffsetFloat",
       76,
       floats(5.0f, 9, 9, 9),
       ptIndexShift(2, 1, 0, 0, 0, 0),
       {ptI(17), ptI(17), ptI(17), ptI(17)}},
      {"ShlAndOffsetFloat negative",
       76,
       floats(-5.0f, 9, 9, 9),
       ptIndexShift(2, 1, 0, 0, 0, 0),
       {ptI(-15), ptI(-15), ptI(-15), ptI(-15)}},
      {"ShlAndOffsetFloat fraction",
       76,
       floats(2.7f, 9, 9, 9),
       ptIndexShift(2, 1, 0, 0, 0, 0),
       {ptI(9), ptI(9), ptI(9), ptI(9)}},
      {"ShrAndOffsetFloat",
       78,
       floats(37.0f, 9, 9, 9),
       ptIndexShift(2, 1, 0, 0, 0, 0),
       {ptI(10), ptI(10), ptI(10), ptI(10)}},
      {"MapIndex2Index",
       71,
       words(0x25, 9, 9, 9),
       ptIndexShift(0, 0, 0xF, 0, 0, 0),
       {ptM(5, 0), ptF(0), ptF(0), ptF(1)}},
      {"MapIndex2Index mask 0",
       71,
       words(9, 9, 9, 9),
       ptIndexShift(0, 0, 0, 0, 0, 0),
       {ptM(0, 0), ptF(0), ptF(0), ptF(1)}},
      // nearest: 4.5 -> 5, -0.5 -> -1 (halves away from zero), masked to 15.
      {"FloatCIMap", 72, floats(4.5f, 9, 9, 9), ptIndexShift(0, 0, 0xF, 0, 0, 0), {ptM(5, 0), ptF(0), ptF(0), ptF(1)}},
      {"FloatCIMap negative half",
       72,
       floats(-0.5f, 9, 9, 9),
       ptIndexShift(0, 0, 0xF, 0, 0, 0),
       {ptM(15, 0), ptF(0), ptF(0), ptF(1)}},
      {"MapCi2Rgba",
       74,
       words(27, 9, 9, 9),
       ptIndexShift(0, 0, 0xF, 0x7, 0x3, 0x1),
       {ptM(11, 0), ptM(3, 1), ptM(3, 2), ptM(1, 3)}},
      {"MapCi2RgbaFloat",
       73,
       floats(26.6f, 9, 9, 9),
       ptIndexShift(0, 0, 0xF, 0x7, 0x3, 0x1),
       {ptM(11, 0), ptM(3, 1), ptM(3, 2), ptM(1, 3)}},
      {"ShLeftAndMapCi",
       80,
       words(3, 9, 9, 9),
       ptIndexShift(2, 1, 0xF, 0xF, 0x7, 0x3),
       {ptM(13, 0), ptM(13, 1), ptM(5, 2), ptM(1, 3)}},
      {"ShRightAndMapCi",
       81,
       words(53, 9, 9, 9),
       ptIndexShift(2, 1, 0xF, 0xF, 0x7, 0x3),
       {ptM(14, 0), ptM(14, 1), ptM(6, 2), ptM(2, 3)}},
      {"ShLeftAndMapCiFloat",
       82,
       floats(3.9f, 9, 9, 9),
       ptIndexShift(2, 1, 0xF, 0xF, 0x7, 0x3),
       {ptM(13, 0), ptM(13, 1), ptM(5, 2), ptM(1, 3)}},
      {"ShRightAndMapCiFloat",
       83,
       floats(53.7f, 9, 9, 9),
       ptIndexShift(2, 1, 0xF, 0xF, 0x7, 0x3),
       {ptM(14, 0), ptM(14, 1), ptM(6, 2), ptM(2, 3)}},
      {"ShLeftAndMapIndex",
       84,
       words(3, 9, 9, 9),
       ptIndexShift(2, 1, 0x7, 0xF, 0xF, 0xF),
       {ptM(5, 0), ptF(0), ptF(0), ptF(1)}},
      {"ShRightAndMapIndex",
       85,
       words(53, 9, 9, 9),
       ptIndexShift(2, 1, 0x7, 0xF, 0xF, 0xF),
       {ptM(6, 0), ptF(0), ptF(0), ptF(1)}},
  };
  runTable(kPixelTransferStage, cases);
}

// The first four arguments are the minima in channel order, the last four the maxima. They are
// passed as bit patterns; whether a limit counts as signed depends on the variant.
auto ptClampRange(uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3, uint32_t h0, uint32_t h1, uint32_t h2,
                  uint32_t h3) {
  return [=](PixelTransferParams &p) {
    setWords(p.clampMin, l0, l1, l2, l3);
    setWords(p.clampMax, h0, h1, h2, h3);
  };
}

TEST_F(PixelTransferShader, ClampKeepsEachChannelInItsRange) {
  // One pattern with two meanings: as an unsigned maximum it is the largest value and limits
  // nothing, as a signed minimum it is -1.
  const uint32_t kMinus = uint32_t(-1);
  // Limits differ from channel to channel, so most integer rows try several edges at once. In the
  // signed-to-unsigned row 0x90000000 is negative, rises to -1, and as 0xFFFFFFFF is then cut to
  // 0x7FFFFFFF. The stencil row sets only the first mask word, yet all four channels are masked
  // with 0xFF.
  const std::vector<PtCase> cases = {
      {"NoOp", 26, floats(-2.0f, 0.5f, 3.0f, 1.0f), nullptr, {ptF(-2.0f), ptF(0.5f), ptF(3.0f), ptF(1.0f)}},
      {"ZeroToOne", 27, floats(-0.5f, 0.5f, 1.5f, 1.0f), nullptr, {ptF(0), ptF(0.5f), ptF(1), ptF(1)}},
      {"NegativeOneToPositiveOne",
       28,
       floats(-1.5f, -0.5f, 2.0f, 0.25f),
       nullptr,
       {ptF(-1), ptF(-0.5f), ptF(1), ptF(0.25f)}},
      {"IntegerFormat_UIntToUInt",
       96,
       words(5, 0xFFFFFFFF, 100, 0),
       ptClampRange(10, 0, 0, 1, 255, 0xFFFF, 50, kMinus),
       {ptI(10), ptI(0xFFFF), ptI(50), ptI(1)}},
      // The minimum is signed, the maximum unsigned: -5 rises to 0; a value
      // raised to -1 is then above any unsigned maximum below it.
      {"IntegerFormat_IntToUInt",
       97,
       words(uint32_t(-5), 300, 0x90000000u, 7),
       ptClampRange(0, 0, kMinus, 0, 255, 255, 0x7FFFFFFF, 255),
       {ptI(0), ptI(255), ptI(0x7FFFFFFF), ptI(7)}},
      // An unsigned 0x80000000 is held at 0x7FFFFFFF before the signed
      // clamp, so it stays the largest value rather than turning negative.
      {"IntegerFormat_UIntToInt",
       98,
       words(0x80000000u, 0xFFFFFFFF, 5, 200),
       ptClampRange(0, 0, 10, uint32_t(-128), 0x7FFFFFFF, 100, 127, 127),
       {ptI(0x7FFFFFFF), ptI(100), ptI(10), ptI(127)}},
      {"IntegerFormat_IntToInt",
       99,
       words(uint32_t(-200), 200, uint32_t(-5), 5),
       ptClampRange(uint32_t(-128), uint32_t(-128), uint32_t(-128), uint32_t(-128), 127, 127, 127, 127),
       {ptI(-128), ptI(127), ptI(-5), ptI(5)}},
      {"Stencil",
       68,
       words(0x1FF, 0xAB, 0x100, 0xFFFFFFFF),
       [](PixelTransferParams &p) { setWords(p.stencilMask, 0xFF, 0, 0, 0); },
       {ptI(0xFF), ptI(0xAB), ptI(0), ptI(0xFF)}},
  };
  runTable(kPixelTransferClamp, cases);
}

auto ptPack(float m0, float m1, float m2, float m3, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
  // Leaves `packMask` zero, so it suits variants that multiply and shift without masking. Those
  // that mask after the shift need their masks set as well.
  return [=](PixelTransferParams &p) {
    setFloats(p.packMultiplier, m0, m1, m2, m3);
    setWords(p.packShift, s0, s1, s2, s3);
  };
}
auto ptPackMasks(uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                 float mult) {
  // Only the first channel's multiplier can be chosen, as the depth variants scale a single value.
  // The masks and shifts then cut that one result into four fields.
  return [=](PixelTransferParams &p) {
    setFloats(p.packMultiplier, mult, 1, 1, 1);
    setWords(p.packMask, m0, m1, m2, m3);
    setWords(p.packShift, s0, s1, s2, s3);
  };
}
// Moves only the destination; the source stays at the default texel, so the rows for neighbouring
// columns differ just in the channel picked.
PtPixel ptAtColumn(uint32_t x) {
  PtPixel p;
  p.dstX = x;
  return p;
}

TEST_F(PixelTransferShader, PackWritesTheDestinationsLayout) {
  const PtTexel rgba = floats(0.25f, 0.5f, 0.75f, 0.125f);
  // Field 0 keeps the whole 24 bits and fields 1 to 3 its bytes from the lowest up. A depth of
  // 0x1235 gives 0x1235, 0x35, 0x12 and 0.
  auto depth = [&](float mult) { return ptPackMasks(0xFFFFFF, 0xFF, 0xFF00, 0xFF0000, 0, 0, 8, 16, mult); };
  // The three-component rows pick a channel by the column modulo 3: column 10 leaves 1, so green
  // 2.5 times 2 gives 5, and column 11 leaves 2, so blue gives 7. The signed conversions truncate
  // toward zero, turning -1.9 into -1. Alpha is checked as integer 1 or float 1.0, whichever the
  // variant writes.
  const std::vector<PtCase> cases = {
      {"ShaderType1", 39, rgba, nullptr, {ptF(0.25f), ptF(0.5f), ptF(0.75f), ptF(0.125f)}},
      {"IntegerRGBx", 103, rgba, nullptr, {ptF(0.25f), ptF(0.5f), ptF(0.75f), ptF(1.0f)}},
      // Pixels 3n, 3n + 1 and 3n + 2 of the three times wider row.
      {"ShaderType3 at 6", 40, rgba, nullptr, {ptF(0.25f), ptF(0), ptF(0), ptF(1)}, ptAtColumn(6)},
      {"ShaderType3 at 7", 40, rgba, nullptr, {ptF(0.5f), ptF(0), ptF(0), ptF(1)}, ptAtColumn(7)},
      {"ShaderType3 at 8", 40, rgba, nullptr, {ptF(0.75f), ptF(0), ptF(0), ptF(1)}, ptAtColumn(8)},
      // 5-6-5: red 31, green 31.5 + 0.5 -> 32, blue 0; red 2.0 clamps to 1.
      {"ShaderType5_3Component",
       41,
       floats(2.0f, 0.5f, 0.0f, 9.0f),
       ptPack(31, 63, 31, 0, 11, 5, 0, 0),
       {ptI(0xFC00), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType5_4Component",
       42,
       floats(1.0f, 0.2f, 0.4f, 0.6f),
       ptPack(15, 15, 15, 15, 12, 8, 4, 0),
       {ptI(0xF369), ptF(0), ptF(0), ptF(1)}},
      // Bits shifted past their mask are dropped: 0xFF << 11 keeps 0xF800.
      {"ShaderType6_3Component",
       43,
       words(0xFF, 0x3F, 0x1F, 0xFF),
       [](PixelTransferParams &p) {
         // These variants pack integers without a multiplier, so the row sets only shifts and
         // masks. The mask applies after the shift and is therefore given in the field's final
         // position.
         setWords(p.packShift, 11, 5, 0, 0);
         setWords(p.packMask, 0xF800, 0x7E0, 0x1F, 0xFFFFFFFF);
       },
       {ptI(0xFFFF), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType6_4Component",
       44,
       words(1, 2, 3, 4),
       [](PixelTransferParams &p) {
         // Each channel fills one byte, the first the lowest: 1, 2, 3 and 4 join to 0x04030201.
         setWords(p.packShift, 0, 8, 16, 24);
         setWords(p.packMask, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
       },
       {ptI(0x04030201), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType7_1UIntComponent",
       45,
       floats(0.5f, 0.25f, 9, 9),
       ptPack(510, 1000, 1, 1, 0, 0, 0, 0),
       {ptI(255), ptF(0), ptF(0), ptI(1)}},
      {"ShaderType7_2UIntComponent",
       46,
       floats(0.5f, 0.25f, 9, 9),
       ptPack(510, 1000, 1, 1, 0, 0, 0, 0),
       {ptI(255), ptI(250), ptF(0), ptI(1)}},
      {"ShaderType7_3UIntComponent at 10",
       47,
       floats(1.5f, 2.5f, 3.5f, 9),
       ptPack(2, 2, 2, 2, 0, 0, 0, 0),
       {ptI(5), ptF(0), ptF(0), ptI(1)},
       ptAtColumn(10)},
      {"ShaderType7_3UIntComponent at 11",
       47,
       floats(1.5f, 2.5f, 3.5f, 9),
       ptPack(2, 2, 2, 2, 0, 0, 0, 0),
       {ptI(7), ptF(0), ptF(0), ptI(1)},
       ptAtColumn(11)},
      {"ShaderType7_4UIntComponent",
       48,
       floats(1, 2, 3, 4),
       ptPack(1, 10, 100, 1000, 0, 0, 0, 0),
       {ptI(1), ptI(20), ptI(300), ptI(4000)}},
      {"ShaderType7_1IntComponent",
       49,
       floats(-0.5f, 9, 9, 9),
       ptPack(254, 1, 1, 1, 0, 0, 0, 0),
       {ptI(-127), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType7_2IntComponent",
       50,
       floats(-0.5f, 0.5f, 9, 9),
       ptPack(254, 254, 1, 1, 0, 0, 0, 0),
       {ptI(-127), ptI(127), ptF(0), ptF(1)}},
      {"ShaderType7_3IntComponent at 5",
       51,
       floats(-1, 2, -3, 9),
       ptPack(1, 1, 1, 1, 0, 0, 0, 0),
       {ptI(-3), ptF(0), ptF(0), ptF(1)},
       ptAtColumn(5)},
      {"ShaderType7_4IntComponent",
       52,
       floats(-1.9f, 2.9f, -3.0f, 4.5f),
       ptPack(1, 1, 1, 1, 0, 0, 0, 0),
       {ptI(-1), ptI(2), ptI(-3), ptI(4)}},
      {"ShaderType9_Intensity", 53, rgba, nullptr, {ptF(0.25f), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType9_SumIntoL",
       54,
       floats(0.2f, 0.3f, 0.1f, 0.5f),
       nullptr,
       {ptF((0.2f + 0.3f) + 0.1f), ptF(0), ptF(0), ptF(1)}},
      // r + g is clamped before b is added: 1.0 - 0.25, not 1.25 - 0.25.
      {"ShaderType9_SumIntoL inner clamp",
       54,
       floats(0.75f, 0.5f, -0.25f, 0.5f),
       nullptr,
       {ptF(0.75f), ptF(0), ptF(0), ptF(1)}},
      {"ShaderType9_SumIntoLA",
       55,
       floats(0.75f, 0.5f, 0.5f, 0.375f),
       nullptr,
       {ptF(1.0f), ptF(0.375f), ptF(0), ptF(1)}},
      {"JustL", 64, rgba, nullptr, {ptF(0.25f), ptF(0), ptF(0), ptF(1)}},
      {"JustLA", 65, rgba, nullptr, {ptF(0.25f), ptF(0.125f), ptF(0), ptF(1)}},
      {"UInt_SumIntoL",
       90,
       floats(0.5f, 0.25f, 0.0f, 0.5f),
       ptPack(100, 10, 1, 1, 0, 0, 0, 0),
       {ptI(75), ptF(0), ptF(0), ptI(1)}},
      // A negative multiplier tells the signed conversion from the unsigned.
      {"Int_SumIntoL",
       91,
       floats(0.5f, 0.25f, 0.0f, 0.5f),
       ptPack(-100, 10, 1, 1, 0, 0, 0, 0),
       {ptI(-75), ptF(0), ptF(0), ptI(1)}},
      {"UInt_SumIntoLA",
       92,
       floats(0.5f, 0.25f, 0.0f, 0.5f),
       ptPack(100, 10, 1, 1, 0, 0, 0, 0),
       {ptI(75), ptI(5), ptF(0), ptI(1)}},
      {"Int_SumIntoLA",
       93,
       floats(0.5f, 0.25f, 0.0f, 0.5f),
       ptPack(-100, -10, 1, 1, 0, 0, 0, 0),
       {ptI(-75), ptI(-5), ptF(0), ptI(1)}},
      {"UInt_JustLA", 94, floats(2.5f, 9, 9, 0.5f), ptPack(2, 10, 1, 1, 0, 0, 0, 0), {ptI(5), ptI(5), ptF(0), ptI(1)}},
      {"Int_JustLA",
       95,
       floats(-2.5f, 9, 9, 0.5f),
       ptPack(2, -10, 1, 1, 0, 0, 0, 0),
       {ptI(-5), ptI(-5), ptF(0), ptI(1)}},
      // 1.0 at the 24-bit maximum, and just above it, give 0xFFFFFF; the
      // fields are (d AND mask) >> shift.
      {"ShaderTypeD_X8_Depth24 at 1.0",
       56,
       floats(1.0f, 9, 9, 9),
       depth(16777215.0f),
       {ptI(0xFFFFFF), ptI(0xFF), ptI(0xFF), ptI(0xFF)}},
      {"ShaderTypeD_X8_Depth24 above 1.0",
       56,
       floats(std::nextafter(1.0f, 2.0f), 9, 9, 9),
       depth(16777215.0f),
       {ptI(0xFFFFFF), ptI(0xFF), ptI(0xFF), ptI(0xFF)}},
      // 8388607.5 has a fraction of one half and rounds up to 0x800000.
      {"ShaderTypeD_X8_Depth24 at 0.5",
       56,
       floats(0.5f, 9, 9, 9),
       depth(16777215.0f),
       {ptI(0x800000), ptI(0), ptI(0), ptI(0x80)}},
      {"ShaderTypeD_X8_Depth24 fraction below a half",
       56,
       floats(100.25f, 9, 9, 9),
       depth(1.0f),
       {ptI(100), ptI(100), ptI(0), ptI(0)}},
      {"ShaderTypeD_X8_Depth24 fraction above a half",
       56,
       floats(0x1234.c0p0f, 9, 9, 9),
       depth(1.0f),
       {ptI(0x1235), ptI(0x35), ptI(0x12), ptI(0)}},
      {"ShaderTypeD_Depth24_X8",
       61,
       floats(0x1234.c0p0f, 9, 9, 9),
       depth(1.0f),
       {ptI(0), ptI(0x1235), ptI(0x35), ptI(0x12)}},
      {"ShaderTypeD_Stencil8", 57, words(0xAB, 1, 2, 3), nullptr, {ptI(0xAB), ptI(0xAB), ptI(0xAB), ptI(0xAB)}},
      {"ShaderTypeD_Stencil8_Float",
       60,
       words(5, uint32_t(-3), 0, 255),
       nullptr,
       {ptF(5.0f), ptF(-3.0f), ptF(0.0f), ptF(255.0f)}},
  };
  runTable(kPixelTransferPack, cases);
}

/// RGB9_E5 as the shared-exponent format defines it: N = 9 mantissa bits,
/// B = 15 exponent bias, Emax = 31.
uint32_t sharedExponentReference(double red, double green, double blue) {
  // The largest value the format can hold: 511 / 512 * 65536 = 65408.
  const double kMax = (511.0 / 512.0) * std::pow(2.0, 31 - 15);
  // Negative components become 0, as does a NaN, because it fails the comparison with 0.
  auto clampComponent = [&](double c) { return c > 0.0 ? std::min(c, kMax) : 0.0; };
  const double r = clampComponent(red), g = clampComponent(green), b = clampComponent(blue);
  const double largest = std::max(r, std::max(g, b));
  // A zero colour has no finite logarithm, so the floor is given directly: -16 leads to exponent
  // 0, the smallest one. The bound in the next statement brings tiny colours to the same exponent.
  const int floorLog2 = largest > 0.0 ? int(std::floor(std::log2(largest))) : -16;
  int exponent = std::max(-15 - 1, floorLog2) + 1 + 15;
  // Tries the largest component at the exponent just found. Rounding can carry it to 512, which no
  // longer fits nine bits; the exponent then goes up by one and the mantissas halve. For 1.999 the
  // trial is 511.74, rounded to 512, so exponent 16 becomes 17 and the mantissa 256.
  const double maxMantissa = std::floor(largest / std::pow(2.0, exponent - 15 - 9) + 0.5);
  if (maxMantissa == 512.0)
    ++exponent;
  // Has to be applied after the exponent is final, because all three components are scaled by the
  // same one.
  auto mantissa = [&](double c) { return uint32_t(std::floor(c / std::pow(2.0, exponent - 15 - 9) + 0.5)); };
  // For (1, 0.5, 0.25) the exponent is 16 and the mantissas 256, 128 and 64, which pack to
  // 0x81010100.
  return mantissa(r) | mantissa(g) << 9 | mantissa(b) << 18 | uint32_t(exponent) << 27;
}

TEST_F(PixelTransferShader, PackSharedExponentFollowsTheFormatsRules) {
  struct Case {
    float r, g, b;
  };
  // The rows reach the format's edges: the largest value 65408, one above it beside a negative
  // component, the carry at 1.999, and values so small that they round to an all-zero word.
  const Case cases[] = {
      {1.0f, 0.5f, 0.25f},   {0.0f, 0.0f, 0.0f},      {65408.0f, 1.0f, 0.0f}, {100000.0f, -1.0f, 3.140625f},
      {0.0001f, 0.0f, 0.0f}, {1.999f, 0.75f, 0.001f}, {3.0f, 0.1f, 7.5f},     {1e-9f, 2e-9f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.r << ", " << c.g << ", " << c.b << ")");
    SetUp();
    PtPixel pixel;
    const PtTexel t = floats(c.r, c.g, c.b, 0.5f);
    source.write(0, pixel.srcX, pixel.srcY, 0, t.w);
    PixelTransferParams params = identityChain();
    params.subroutine[kPixelTransferPack] = 102;
    // The reference works in double precision on the very floats that were written, and the packed
    // word must match it bit for bit.
    expectColour(run(params, pixel), {ptI(sharedExponentReference(c.r, c.g, c.b)), ptF(0), ptF(0), ptI(1)});
  }
}

// The stages run in their order: a packed 4-4-4-4 texel unpacked, turned to
// BGRA, scaled, clamped, turned to ARGB and packed as 4-4-4-4 again.
TEST_F(PixelTransferShader, TheSixStagesRunInTheirOrder) {
  PtPixel pixel;
  const uint32_t texel[4] = {0x1234, 0, 0, 0};
  source.write(0, pixel.srcX, pixel.srcY, 0, texel);
  // Starts from zero rather than from the identity chain, since all six slots are replaced below.
  PixelTransferParams params{};
  const uint32_t chain[kPixelTransferSlotCount] = {3, 20, 25, 27, 37, 42};
  std::memcpy(params.subroutine, chain, sizeof chain);
  setWords(params.sourceMask, 0xF000, 0xF00, 0xF0, 0xF);
  setWords(params.sourceShift, 12, 8, 4, 0);
  setFloats(params.divisor, 15, 15, 15, 15);
  // Alpha's scale differs from the others so that the order shows. Scaling after the ARGB swizzle
  // would give (16, 12, 8, 2) / 15 instead of (8, 12, 8, 4) / 15. No scaled channel exceeds 12 /
  // 15, so the clamp to 0 to 1 changes nothing here.
  setFloats(params.scale, 4, 4, 4, 2);
  setFloats(params.bias, 0, 0, 0, 0);
  // Undoes the division by 15 from the first stage, bringing each channel back to a whole four-bit
  // number before it is shifted into place.
  setFloats(params.packMultiplier, 15, 15, 15, 15);
  setWords(params.packShift, 12, 8, 4, 0);
  // (1, 2, 3, 4) / 15 -> BGRA (3, 2, 1, 4) / 15 -> scaled (12, 8, 4, 8) / 15
  // -> ARGB (8, 12, 8, 4) / 15 -> 0x8C84.
  expectColour(run(params, pixel), {ptI(0x8C84), ptF(0), ptF(0), ptF(1)});
}

} // namespace
} // namespace qa
