// The internal pixel shaders' arithmetic, run per pixel on the CPU: each
// template is compiled by LLVM's JIT with the GPU intrinsics it calls
// bound to a small model (a texel grid, the multisample control word and
// samples, push constants and constant buffer 0, one pixel's inputs), and
// what it writes is compared with references written from the rules each
// shader follows.
#include "core/shader_ir/InternalShaderIr.h"
#include "dri/BlitTemplateSource.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/blit/BlitShaderTemplates.h"
#include "tests/support/HostEntryJit.h"

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/Mangling.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/TargetSelect.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

/// A template as the shader-IR layer parses it, built.
ShaderIrHandle* buildOracleTemplate(const InternalShaderTemplate& t) {
  // The caller owns the returned handle and releases it with destroyInternalShaderIr; a null
  // return means that the template did not build.
  return buildInternalShaderIr(nullptr, blitTemplateSource(t));
}

/// LLVM's <4 x float> as the host passes it.
typedef float Float4 __attribute__((vector_size(16)));

// Integers pass through the shaders' float channels as raw bits, so they are copied and never
// converted: 1.0f gives 0x3F800000. memcpy is used because reading a float through a uint32_t
// pointer breaks the aliasing rules.
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
// The inverse of bitsOf, used to put counters, flags and control words into float-typed returns.
// Many integers are NaN patterns (0xFFFFFFFF is one), so such a value must be compared by its
// bits.
float floatOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

/// What the shader sees of the GPU for one pixel, and what it did.
struct OracleModel {
  // Tests set these before run(); the meaning of each component depends on the template, such as
  // the pitch in component 2 for the grid remap.
  float inputs[4] = {};
  uint32_t sampleIndex = 0;
  uint32_t mcsLow = 0, mcsHigh = 0;
  Float4 samples[16] = {};
  /// Texel (x, y) of row 0..7, column 0..15; outside reads give zeros.
  Float4 texels[8][16] = {};
  float pushConstants[8] = {};

  // Results of a run start here. run() clears only this counter, so the fields below keep the
  // values of the previous run until the shader writes them again.
  uint32_t sampleLoads = 0;
  // Kept unsigned for both signed and unsigned address arithmetic; the signed test casts them back
  // before it compares.
  uint32_t lastLdX = 0, lastLdY = 0;
  /// The ldms calls' MCS high word.
  uint32_t ldmsHigh = 0;
  float colour[4] = {};
  float depth = 0.0f;
};

// The model is a global because the compiled shader calls plain functions that get no context
// pointer. Tests that share it cannot run at the same time in one process.
OracleModel gModel;

// The mask keeps any component number within the four inputs; the second argument has no effect on
// the value.
float modelInput(int32_t component, int32_t) { return gModel.inputs[component & 3]; }
// Only usage 9 has a value, the sample index as raw bits in a float; every other usage reads as 0.
float modelSystemValue(int32_t usage) { return usage == 9 ? floatOf(gModel.sampleIndex) : 0.0f; }
float modelPushConstant(int32_t n) { return gModel.pushConstants[n & 7]; }
// A NaN fails both comparisons and comes back unchanged.
float modelSaturate(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
Float4 modelLd(int32_t x, int32_t y, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  // The address is recorded before the range check, so a test can compare coordinates that lie
  // outside the small grid. The arguments after x and y do not affect the result.
  gModel.lastLdX = uint32_t(x);
  gModel.lastLdY = uint32_t(y);
  if (x < 0 || x >= 16 || y < 0 || y >= 8)
    return Float4{};
  // The row comes first: texel (3, 2) is texels[2][3].
  return gModel.texels[y][x];
}
Float4 modelLdmcs(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  // The two control words travel as raw bits in channels 0 and 1, with the other channels zero.
  return Float4{floatOf(gModel.mcsLow), floatOf(gModel.mcsHigh), 0.0f, 0.0f};
}
Float4 modelLdms(int32_t sample, int32_t, int32_t high, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t) {
  // Counting the loads lets a test tell a shader that skips the samples from one that reads them
  // and drops the result.
  ++gModel.sampleLoads;
  gModel.ldmsHigh = uint32_t(high);
  // The mask keeps the index within the 16 samples, so a wrong sample number shows up as a wrong
  // value and not as a read past the array.
  return gModel.samples[sample & 15];
}
// A filtered fetch whose channel 0 is the texel offset along u it was
// asked for, so that a shader's reads can be told apart.
Float4 modelSample(float u, float v, float, float, float, int32_t, int32_t, int32_t offsetU, int32_t, int32_t) {
  // Channels 1 and 2 return the coordinates unchanged and the vertical offset is ignored, so no
  // texel has to be set up for a filtered read.
  return Float4{float(offsetU), u, v, 0.0f};
}
void modelOutput(float r, float g, float b, float a, int32_t usage, int32_t) {
  // Usage 4 is the depth output and takes only the first value; any other usage is stored as the
  // colour. A depth shader therefore leaves the colour of an earlier run in place.
  if (usage == 4) {
    gModel.depth = r;
    return;
  }
  gModel.colour[0] = r;
  gModel.colour[1] = g;
  gModel.colour[2] = b;
  gModel.colour[3] = a;
}

/// A template compiled for the host with the model's intrinsics.
class OracleShader {
public:
  // A failure leaves its text in problem and entry null, which makes run() return false. Tests
  // check problem first, so that the reason is printed.
  explicit OracleShader(const InternalShaderTemplate& source) {
    // The module lives inside this context, so the context is created first and handed over
    // together with the module once parsing is done.
    auto context = std::make_unique<llvm::LLVMContext>();
    std::unique_ptr<llvm::Module> module = parse(source, *context);
    if (!module)
      return;
    // A generic lambda, since each model function has its own signature and the table needs them
    // all as one pointer type.
    auto host = [](auto* function) { return reinterpret_cast<const void*>(function); };
    // Each name must match the intrinsic as the template declares it, type suffix included, and
    // each function must match its argument list, because the pointer cast removes any type check.
    // An empty result means success.
    problem = test::compileEntryOnHost(std::move(module), std::move(context),
                                       {{"orvx.OrvISA.DCL.inputVec.f32", host(&modelInput)},
                                        {"orvx.OrvISA.DCL.SystemValue.f32", host(&modelSystemValue)},
                                        {"orvx.OrvISA.RuntimeValue", host(&modelPushConstant)},
                                        {"orvx.OrvISA.fsat.f32", host(&modelSaturate)},
                                        {"orvx.OrvISA.ld.v4f32", host(&modelLd)},
                                        {"orvx.OrvISA.ldmcs", host(&modelLdmcs)},
                                        {"orvx.OrvISA.ldms.v4f32", host(&modelLdms)},
                                        {"orvx.OrvISA.sample.v4f32.f32", host(&modelSample)},
                                        {"orvx.OrvISA.OUTPUT.f32", host(&modelOutput)}},
                                       jit, entry);
  }

  /// Runs the shader once on the model; false when it could not be made.
  bool run() {
    if (!entry)
      return false;
    // Only the counter starts afresh, so one compiled shader can run many times on inputs that the
    // test changes between runs.
    gModel.sampleLoads = 0;
    entry();
    return true;
  }

  // Empty while nothing has failed; otherwise the reason why there is no entry to run.
  std::string problem;

private:
  /// The module a builder hands the back end: built with its constants
  /// set, then read back from the bitcode.
  std::unique_ptr<llvm::Module> parse(const InternalShaderTemplate& source, llvm::LLVMContext& context) {
    // Going through the handle tests what the back end would receive, including the constants that
    // a builder sets in a bitcode template.
    ShaderIrHandle* handle = buildOracleTemplate(source);
    if (!handle) {
      problem = "the template did not build";
      return nullptr;
    }
    // This is a reference into the handle's module, and the buffer below only points at the same
    // bytes, so the handle must outlive the parse.
    const ByteBuffer& bytes = handle->module->bitcode();
    llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 "template");
    auto module = llvm::parseBitcodeFile(buffer, context);
    // parseBitcodeFile has read the whole module by now, so the bytes may go. Releasing the handle
    // before the error check covers the failure path as well.
    destroyInternalShaderIr(handle);
    if (!module) {
      // toString also consumes the error; LLVM aborts on an unhandled one in builds with its error
      // checks on.
      problem = llvm::toString(module.takeError());
      return nullptr;
    }
    return std::move(*module);
  }

  // Owns the machine code that entry points to, so entry is valid only as long as this object
  // lives.
  std::unique_ptr<llvm::orc::LLJIT> jit;
  void (*entry)() = nullptr;
};

// For templates given as IR text; the fields that only bitcode templates use keep their defaults.
InternalShaderTemplate textTemplate(const char* text) {
  InternalShaderTemplate source;
  source.text = text;
  return source;
}

class BlitShaderOracle : public testing::Test {
protected:
  // Each test starts from a zeroed model, so one that sets only some inputs can rely on the others
  // being 0.
  void SetUp() override { gModel = OracleModel(); }

  /// Distinct samples: sample i is (i + 1, 2 (i + 1), 0.5 + i, 16 - i).
  static void fillSamples() {
    // Sample 0 is (1, 2, 0.5, 16) and sample 15 is (16, 32, 15.5, 1). The values are small
    // multiples of 0.5, so scaling by 1/2 to 1/16 and summing loses no precision.
    for (uint32_t i = 0; i < 16; ++i)
      gModel.samples[i] = Float4{float(i + 1), float(2 * (i + 1)), 0.5f + float(i), 16.0f - float(i)};
  }
  // Compares exactly, without a tolerance. A NaN would never match here; integer results go
  // through expectColourBits.
  static void expectColour(const float (&expected)[4]) {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(gModel.colour[c], expected[c]) << "channel " << c;
  }
  // Comparing as floats would fail for 0xFFFFFFFF, a NaN that is unequal to itself, and would
  // accept 0x80000000 for 0, since -0.0 equals 0.0.
  static void expectColourBits(const uint32_t (&expected)[4]) {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(bitsOf(gModel.colour[c]), expected[c]) << "channel " << c;
  }
};

/// The box average of N samples: each channel of each sample scaled by
/// 1/N, summed in sample order, in single precision.
void averageOf(uint32_t count, float (&out)[4]) {
  // With the values of fillSamples, channel 0 averages to (1 + 2) / 2 = 1.5 for two samples and to
  // 2.5 for four.
  const float scale = 1.0f / float(count);
  for (int c = 0; c < 4; ++c) {
    float sum = gModel.samples[0][c] * scale;
    for (uint32_t i = 1; i < count; ++i)
      sum = sum + gModel.samples[i][c] * scale;
    out[c] = sum;
  }
}

TEST_F(BlitShaderOracle, TheMcsResolveTellsFastClearsUniformPixelsAndMixedOnesApart) {
  struct Case {
    uint32_t count;
    uint32_t low, high;
    enum { Clear, SampleZero, Average } expect;
  } cases[] = {
      // Every defined bit set: the clear colour, whatever the other bits.
      {2, 0x3, 0, Case::Clear},
      {2, 0xFFFFFFF3, 0, Case::Clear},
      {4, 0xFF, 0, Case::Clear},
      {8, 0xFFFFFF, 0, Case::Clear},
      {16, 0xFFFFFFFF, 0xFFFFFFFF, Case::Clear},
      // No bit set: sample 0 unchanged. Two samples look at two bits only.
      {2, 0, 0, Case::SampleZero},
      {2, 0xFFFFFFFC, 0, Case::SampleZero},
      {4, 0, 0, Case::SampleZero},
      {8, 0, 0, Case::SampleZero},
      {8, 0xFF000000, 0, Case::SampleZero},
      {16, 0, 0, Case::SampleZero},
      // Anything else: the average. Sixteen samples read both words.
      {2, 0x1, 0, Case::Average},
      {4, 0x2A, 0, Case::Average},
      {8, 0x123456, 0, Case::Average},
      {16, 0xFFFFFFFF, 0, Case::Average},
      {16, 0, 1, Case::Average},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " samples, MCS " << std::hex << c.high << ":" << c.low);
    // The sample count selects the template, so each case compiles its own shader.
    OracleShader shader(textTemplate(mcsResolveTemplate(c.count)));
    ASSERT_EQ(shader.problem, "");
    // Clears the colour and the high word left by the previous case. It must come before
    // fillSamples and the settings below, which it would otherwise erase.
    gModel = OracleModel();
    fillSamples();
    gModel.mcsLow = c.low;
    gModel.mcsHigh = c.high;
    // These four constants are the clear colour. They differ from sample 0 and from every average,
    // so the colour alone shows which path ran.
    gModel.pushConstants[0] = 0.25f;
    gModel.pushConstants[1] = 0.5f;
    gModel.pushConstants[2] = 0.75f;
    gModel.pushConstants[3] = 1.0f;
    ASSERT_TRUE(shader.run());
    float expected[4];
    switch (c.expect) {
    case Case::Clear:
      expectColour({0.25f, 0.5f, 0.75f, 1.0f});
      EXPECT_EQ(gModel.sampleLoads, 0u) << "a fast-cleared pixel reads no sample";
      break;
    case Case::SampleZero:
      expectColour({1.0f, 2.0f, 0.5f, 16.0f});
      EXPECT_EQ(gModel.sampleLoads, 1u);
      break;
    // The case 0:1 with 16 samples has a bit in the high word only; a shader that tested just the
    // low word would return sample 0 here.
    case Case::Average:
      averageOf(c.count, expected);
      expectColour(expected);
      EXPECT_EQ(gModel.sampleLoads, c.count);
      EXPECT_EQ(gModel.ldmsHigh, c.count == 16 ? c.high : 0u) << "the high word goes only to 16-sample loads";
      break;
    }
  }
}

TEST_F(BlitShaderOracle, TheAverageResolveScalesThenSumsInSampleOrder) {
  for (uint32_t count : {2u, 4u, 8u, 16u}) {
    SCOPED_TRACE(count);
    // The false selector asks for the average; true gives the template that resolves from sample
    // 0.
    OracleShader shader(textTemplate(averageResolveTemplate(count, false)));
    ASSERT_EQ(shader.problem, "");
    fillSamples();
    ASSERT_TRUE(shader.run());
    float expected[4];
    averageOf(count, expected);
    expectColour(expected);
    EXPECT_EQ(gModel.sampleLoads, count);
  }
}

/// The texel the single-sample view of pixel (x, y) reads, with pitch p.
void gridRemapReference(uint32_t count, int32_t x, int32_t y, int32_t p, int32_t& xSrc, int32_t& ySrc) {
  // Worked for 4 samples, pixel (17, 5) and pitch 2: tileX = 17 / 16 = 1, tile = 2 + 1 + 2 * 2 =
  // 7, so xSrc = 2 * (7 % 2) + 1 = 3 and ySrc = 2 * (7 / 2) + 0 = 6.
  const int32_t tileX = count == 2 ? x / 8 : x / 16;
  int32_t tile = 0;
  // Two samples use 8-pixel columns and fold pairs of them into two tile rows: pixel (9, 2) with
  // pitch 3 gives tileX 1, tile (2 + 1) * 3 = 9 and texel (1, 6).
  switch (count) {
  case 2: tile = (2 * (y / 2) + tileX % 2) * p + y % 2 + 2 * (tileX / 2); break;
  case 4: tile = 2 * tileX + y % 2 + (y / 2) * p; break;
  case 8: tile = (y / 2) * p + tileX; break;
  default: tile = (y / 4) * p + tileX; break;
  }
  xSrc = 2 * (tile % p) + x % 2;
  // The low bit of the source row comes from bit 1 of x, not from y. With 16 samples y counts only
  // as y / 4, so four neighbouring rows read the same texel.
  ySrc = 2 * (tile / p) + ((x / 2) & 1);
}

TEST_F(BlitShaderOracle, TheSampleGridRemapReadsTheTexelOfItsTile) {
  // Each entry is x, y and pitch. Some results lie outside the model's grid, such as row 13 for
  // (23, 6) with pitch 5 and 2 samples; that does no harm, since only the recorded address is
  // compared.
  const int32_t pixels[][3] = {{0, 0, 4}, {1, 1, 4}, {7, 3, 4}, {9, 2, 3}, {17, 5, 2}, {23, 6, 5}, {35, 7, 4}};
  for (uint32_t count : {2u, 4u, 8u, 16u}) {
    OracleShader shader(textTemplate(sampleGridRemapTemplate(count)));
    ASSERT_EQ(shader.problem, "") << count;
    for (const auto& pixel : pixels) {
      SCOPED_TRACE(testing::Message() << count << " samples at " << pixel[0] << ", " << pixel[1] << " pitch "
                                      << pixel[2]);
      // The position is given at the pixel's centre, while the reference works with the whole
      // pixel number.
      gModel.inputs[0] = float(pixel[0]) + 0.5f;
      gModel.inputs[1] = float(pixel[1]) + 0.5f;
      gModel.inputs[2] = float(pixel[2]);
      ASSERT_TRUE(shader.run());
      int32_t xSrc = 0, ySrc = 0;
      gridRemapReference(count, pixel[0], pixel[1], pixel[2], xSrc, ySrc);
      EXPECT_EQ(int32_t(gModel.lastLdX), xSrc);
      EXPECT_EQ(int32_t(gModel.lastLdY), ySrc);
    }
  }
}

/// The texel of the sample-layout read, all unsigned.
void sampleLayoutReference(uint32_t count, uint32_t x, uint32_t y, uint32_t p, uint32_t q, uint32_t& xSrc,
                           uint32_t& ySrc) {
  // Worked for 4 samples at (5, 3) with p 4 and q 8: tileX = 1, tile = 4 + 2 + 1 = 7, row 0 and r
  // 7. That is in the upper half, so r becomes 3, and the texel is ((4 + 0 + 8) >> 2, 0 + 1) = (3,
  // 1).
  const uint32_t tileX = count == 2 ? x / 8 : x / 4;
  const uint32_t tile = count == 16 ? (y / 4) * p + tileX : count == 8 ? (y / 2) * p + tileX
                                                                        : (y / 2) * p + 2 * tileX + y % 2;
  // q is a divisor here and must not be 0.
  const uint32_t row = tile / q;
  uint32_t r = tile % q;
  const uint32_t half = q >> 1;
  const uint32_t upper = r >= half ? 1 : 0;
  r -= upper ? half : 0;
  // The terms are four times the texel offset: an odd tile adds 1 texel, the upper half 2, and
  // each full group of four in r adds 4.
  xSrc = (4 * (tile & 1) + 16 * (r / 4) + 8 * upper) >> 2;
  ySrc = 2 * row + ((r / 2) & 1);
}

TEST_F(BlitShaderOracle, TheSampleLayoutReadFollowsItsCountConstants) {
  // Each entry is x, y, P and Q, passed as whole numbers in inputs 0 to 3 without the half-pixel
  // offset of the grid remap.
  const uint32_t pixels[][4] = {{0, 0, 4, 8}, {5, 3, 4, 8}, {9, 6, 3, 6}, {13, 7, 2, 4}, {30, 11, 5, 10}};
  for (uint32_t count : {2u, 4u, 8u, 16u}) {
    InternalShaderTemplate source;
    ASSERT_TRUE(sampleLayoutTemplate(count, source));
    OracleShader shader(source);
    ASSERT_EQ(shader.problem, "") << count;
    for (const auto& pixel : pixels) {
      SCOPED_TRACE(testing::Message() << count << " samples at " << pixel[0] << ", " << pixel[1] << " P "
                                      << pixel[2] << " Q " << pixel[3]);
      for (int i = 0; i < 4; ++i)
        gModel.inputs[i] = float(pixel[i]);
      ASSERT_TRUE(shader.run());
      uint32_t xSrc = 0, ySrc = 0;
      sampleLayoutReference(count, pixel[0], pixel[1], pixel[2], pixel[3], xSrc, ySrc);
      EXPECT_EQ(gModel.lastLdX, xSrc);
      EXPECT_EQ(gModel.lastLdY, ySrc);
    }
  }
}

/// Texel x of row 0 holds a 64-bit counter as (low, high).
void setCounter(uint32_t x, uint64_t value) {
  // The value 0x100000100 is stored as low word 0x100 and high word 1, each as raw bits.
  gModel.texels[0][x] = Float4{floatOf(uint32_t(value)), floatOf(uint32_t(value >> 32)), 0.0f, 0.0f};
}

TEST_F(BlitShaderOracle, TheQueryResultFollowsItsFlags) {
  namespace F = QueryResultFlag;
  constexpr uint64_t kFactor = 80;
  // Results too large for their type clamp to its maximum and do not wrap: 0x100000064 - 100 is
  // 0x100000000, which gives 0xFFFFFFFF unsigned and 0x7FFFFFFF signed. 0x80000000 fits unsigned
  // but clamps when signed.
  struct Case {
    const char* what;
    uint32_t flags;
    uint64_t begin, end;
    uint32_t low, high;
  } cases[] = {
      {"availability", F::Status, 7, 9, 1, 0},
      {"availability as 32 bits", F::Status | F::ResultIs32Bit, 7, 9, 1, 0},
      {"a difference", F::Difference, 0x100, 0x100000100ull, 0, 1},
      {"above 32 bits, unsigned", F::Difference | F::ResultIs32Bit, 100, 0x100000064ull, 0xFFFFFFFF, 0},
      {"above 32 bits, signed", F::Difference | F::ResultIs32Bit | F::ResultIsSigned, 100, 0x100000064ull,
       0x7FFFFFFF, 0},
      {"0x80000000, unsigned", F::Difference | F::ResultIs32Bit, 0, 0x80000000ull, 0x80000000, 0},
      {"0x80000000, signed", F::Difference | F::ResultIs32Bit | F::ResultIsSigned, 0, 0x80000000ull, 0x7FFFFFFF, 0},
      {"a signed 64-bit overflow", F::Difference | F::ResultIsSigned, 0, 0x8000000000000005ull, 0xFFFFFFFF,
       0x7FFFFFFF},
      {"any samples passed", F::Difference | F::DifferenceAny, 3, 10, 1, 0},
      {"no sample passed", F::Difference | F::DifferenceAny, 10, 10, 0, 0},
      // A timestamp is the end converted to nanoseconds.
      {"a timestamp", F::Timestamp, 0, 1000, 80000, 0},
      // Elapsed time wraps at 36 bits before it is scaled.
      {"elapsed time", F::TimeElapsed, 1000, 1500, 40000, 0},
      {"elapsed time across the wrap", F::TimeElapsed, 0xFFFFFFFF0ull, 0x10ull, 0x20 * 80, 0},
  };
  InternalShaderTemplate source;
  // The factor is built into the module while the flags arrive as a push constant, so one compiled
  // shader serves every case.
  queryResultTemplate(kFactor, source);
  OracleShader shader(source);
  ASSERT_EQ(shader.problem, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The begin counter is texel 0 and the end counter texel 1. Across the wrap, 0x10 -
    // 0xFFFFFFFF0 is 0x20 in 36 bits, and 32 * 80 gives 2560.
    setCounter(0, c.begin);
    setCounter(1, c.end);
    gModel.pushConstants[0] = floatOf(c.flags);
    ASSERT_TRUE(shader.run());
    expectColourBits({c.low, c.high, 0, 0});
  }
}

TEST_F(BlitShaderOracle, TheTransformFeedbackCountDividesByTheStride) {
  // A stride of 0 gives 0 rather than a division by zero, and the signed division truncates
  // towards zero: (10 - 40) / 12 is -2, not -3.
  struct Case {
    int32_t end, start, stride, count;
  } cases[] = {{100, 40, 12, 5}, {100, 40, 0, 0}, {10, 40, 12, -2}, {48, 0, 16, 3}};
  OracleShader shader(textTemplate(xfbVertexCountTemplate()));
  ASSERT_EQ(shader.problem, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.end << " - " << c.start << " by " << c.stride);
    gModel.texels[0][0] = Float4{floatOf(uint32_t(c.end)), floatOf(uint32_t(c.start)), floatOf(uint32_t(c.stride)),
                                 0.0f};
    ASSERT_TRUE(shader.run());
    // The shader passes its three inputs through and adds the count in the last channel, where -2
    // is compared as 0xFFFFFFFE.
    expectColourBits({uint32_t(c.end), uint32_t(c.start), uint32_t(c.stride), uint32_t(c.count)});
  }
}

TEST_F(BlitShaderOracle, TheElementFillCyclesThroughThreeComponents) {
  OracleShader shader(textTemplate(rgbComponentFillTemplate()));
  ASSERT_EQ(shader.problem, "");
  gModel.pushConstants[0] = 10.0f;
  gModel.pushConstants[1] = 20.0f;
  gModel.pushConstants[2] = 30.0f;
  const float expected[] = {10.0f, 20.0f, 30.0f, 10.0f, 20.0f, 30.0f, 10.0f};
  for (int element = 0; element < 7; ++element) {
    // The element number arrives in input 2 with a half added, and its remainder by 3 picks the
    // constant: element 4 gives 4 % 3 = 1, so 20.
    gModel.inputs[2] = float(element) + 0.5f;
    ASSERT_TRUE(shader.run());
    const float value = expected[element];
    expectColour({value, value, value, value});
  }
}

TEST_F(BlitShaderOracle, RgbTakesItsChannelsFromTheLeftMiddleAndRightTexels) {
  // The model's filtered fetch returns its texel offset in channel 0, so the expected -1, 0 and 1
  // name the left, middle and right reads. BGR swaps the outer two, and alpha is 1 in both.
  struct Case {
    bool bgr;
    float expected[4];
  } cases[] = {{false, {-1.0f, 0.0f, 1.0f, 1.0f}}, {true, {1.0f, 0.0f, -1.0f, 1.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bgr ? "BGR" : "RGB");
    OracleShader shader(textTemplate(rgbFromRedTexelsTemplate(4, c.bgr)));
    ASSERT_EQ(shader.problem, "");
    ASSERT_TRUE(shader.run());
    expectColour(c.expected);
  }
}

TEST_F(BlitShaderOracle, ConstantFillsReadTheFirstFourPushConstants) {
  // One value below 0 and one above 1 make the saturated fill differ from the plain one: -0.5
  // becomes 0 and 1.5 becomes 1.
  gModel.pushConstants[0] = -0.5f;
  gModel.pushConstants[1] = 0.25f;
  gModel.pushConstants[2] = 1.5f;
  gModel.pushConstants[3] = 1.0f;
  OracleShader plain(textTemplate(constantColorTemplate(false)));
  OracleShader saturated(textTemplate(constantColorTemplate(true)));
  OracleShader depth(textTemplate(constantDepthTemplate()));
  ASSERT_TRUE(plain.run());
  expectColour({-0.5f, 0.25f, 1.5f, 1.0f});
  ASSERT_TRUE(saturated.run());
  expectColour({0.0f, 0.25f, 1.0f, 1.0f});
  ASSERT_TRUE(depth.run());
  // Depth takes the first constant as it is, without clamping it to 0..1.
  EXPECT_EQ(gModel.depth, -0.5f);
}

TEST_F(BlitShaderOracle, TheClampCopyZeroesIntegersNotAboveZero) {
  OracleShader shader(textTemplate(fetchCopyTemplate(4, false, true)));
  ASSERT_EQ(shader.problem, "");
  // The integers -7, 0, 5 and the lowest 32-bit value, as raw bits. Only 5 is above zero as a
  // signed number, so only it survives.
  gModel.texels[2][3] = Float4{floatOf(uint32_t(-7)), floatOf(0), floatOf(5), floatOf(0x80000000u)};
  // The centre of pixel (3, 2) must lead to the texel set in row 2, column 3; any other texel of
  // the grid is zero and would lose the 5.
  gModel.inputs[0] = 3.5f;
  gModel.inputs[1] = 2.5f;
  ASSERT_TRUE(shader.run());
  expectColourBits({0, 0, 5, 0});
}

} // namespace
} // namespace qa
