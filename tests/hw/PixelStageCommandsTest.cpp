// The pixel-stage commands on a hardware half attached to the simulated
// device, for a constructed fragment variant: the barycentric modes and
// their move under sample shading, the clip command's non-perspective
// enable, the patches of the pixel-shader command's batch copy, its
// relocations, the stall on a thread-limit change and the extra command.
#include "hw/PixelStageCommands.h"

#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/Workarounds.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace {

// Marks pipeline steps dirty on a constructed hardware state, runs emitPixelStageCommands and
// decodes just the dwords it appended. The fixture supplies a fragment variant whose command is
// the array image; tests alter that array, the variant's pixel outputs or the shadowed commands
// before an emission. Dirty bits are cleared after each emission, while the shadowed commands and
// the last thread limit carry over to the next one in the same test, so the order of emissions
// matters.
constexpr uint32_t kScoreboardStall = 0x01000002;
// The three bits lead to PIXEL_DISPATCH_SETUP, PIXEL_SHADER and PIXEL_SHADER_EXTRA in that order.
// The clip command has its own bit, which tests add where they want it.
constexpr uint64_t kPixelSteps = kPipelineDirtyPixelDispatch | kPipelineDirtyBlendDerived | kPipelineDirtySampleShading;
constexpr uint32_t kKernelOffset = 0x40, kSecondKernel = 0x240, kScratchCode = 0x3;

class PixelStageCommandsTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    setWorkaround(Workaround::PixelKernelEntryOffset, false);
    std::memcpy(image, commandTemplate(TemplateId::PixelShaderCommand), sizeof image);
    image[1] = kKernelOffset;
    image[6] = (image[6] & ~7u) | 7u; // every dispatch width
    FragmentStageState& fs = hw().fragmentStage;
    fs.selected = StageVariantView{};
    fs.selected.backEndOutput = this;
    // The variant points at image rather than holding a copy, so a later write to image changes
    // what the next emission starts from.
    fs.selected.stageCommand = image;
    fs.selected.kernelBuffer = makeBuffer(4096);
    fs.pixel = PixelStageOutputs{};
    fs.extraCommand = nullptr;
    hw().fragmentSampleShading = false;
    hw().anyChannelWritable = 1;
    hw().dirty = HardwareDirtyBits{};
  }

  PixelStageOutputs& pixel() { return hw().fragmentStage.pixel; }

  /// The commands the pixel steps append with \p bits dirty, and the
  /// dword offset in the batch they start at.
  test::DecodedBatch emitted(uint64_t bits, uint32_t* startDword = nullptr) {
    BatchSegment& batch = *gpu.indirectState.currentSegment;
    // The segment is held by reference, so its length grows with the call and the difference from
    // this value is the appended part. That holds while the appends stay within one segment.
    const uint32_t before = batch.len;
    hw().dirty.pipelineDirty |= bits;
    emitPixelStageCommands(gpu);
    // Also clears whatever the emission itself left marked, so the next call sees just the bits it
    // is given.
    hw().dirty = HardwareDirtyBits{};
    // Both terms are byte counts divided by 4: the segment's offset in the batch and the length
    // before the call. The relocation test matches the sum against relocation offsets.
    if (startDword)
      *startDword = gpu.indirectState.batchOffsetOf(batch.buf) / 4 + before / 4;
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch.buf + before);
    return test::decodeBatch(std::vector<uint32_t>(at, at + (batch.len - before) / 4));
  }

  // Finds the first command of that name. The pointer leads into b, so b has to outlive it; null
  // means the command did not go out.
  static const test::DecodedCommand* named(const test::DecodedBatch& b, const std::string& name) {
    for (const test::DecodedCommand& c : b.Commands)
      if (name == c.name())
        return &c;
    return nullptr;
  }

  /// The command \p name the steps append with \p bits dirty; no dwords
  /// when none went out.
  test::DecodedCommand emittedCommand(uint64_t bits, const std::string& name) {
    const test::DecodedBatch b = emitted(bits);
    const test::DecodedCommand* c = named(b, name);
    return c ? *c : test::DecodedCommand{};
  }

  static std::vector<std::string> names(const test::DecodedBatch& b) {
    std::vector<std::string> out;
    for (const test::DecodedCommand& c : b.Commands)
      out.push_back(c.name());
    return out;
  }

  uint32_t image[12] = {};
  /// A variant's pixel-shader extra image; the hardware context points at
  /// it, so it lives as long as the fixture.
  uint32_t extraImage[2] = {0x784F0000, 0x80000000};
};

TEST_F(PixelStageCommandsTest, TheStepsGoOutInOrderWithTheStallAfterTheFirstThreadLimit) {
  const test::DecodedBatch b = emitted(kPixelSteps | kPipelineDirtyClip);
  EXPECT_EQ(names(b), (std::vector<std::string>{"PIXEL_DISPATCH_SETUP", "CLIP", "PIXEL_SHADER", "PIPE_CONTROL",
                                                "PIXEL_SHADER_EXTRA"}));
  ASSERT_EQ(b.Commands.size(), 5u);
  EXPECT_EQ(b.Commands[3].dword(1), kScoreboardStall);
  EXPECT_EQ(b.Commands[4].dword(1), 0x80000000u) << "the template's valid bit, colours writable";
  EXPECT_EQ(image[1], kKernelOffset) << "the variant's image is never patched";

  const test::DecodedBatch again = emitted(kPipelineDirtyBlendDerived);
  EXPECT_EQ(names(again), (std::vector<std::string>{"PIXEL_SHADER"})) << "the same thread limit: no stall";

  // The mask clears bits 31:23, where the thread limit sits, and 9 is put there. A limit different
  // from the last one sent is what brings the stall back.
  image[6] = (image[6] & 0x007FFFFFu) | 9u << 23;
  EXPECT_EQ(names(emitted(kPipelineDirtyBlendDerived)), (std::vector<std::string>{"PIXEL_SHADER", "PIPE_CONTROL"}));
  EXPECT_EQ(names(emitted(0)), std::vector<std::string>{}) << "nothing dirty sends nothing";
}

TEST_F(PixelStageCommandsTest, SampleShadingMovesThePixelCentreModesToTheSample) {
  // Entry i of modes is bit 11 + i of dword 1: 0 to 2 are perspective centre, centroid and sample,
  // 3 to 5 their non-perspective counterparts. In the fourth case entry 0 moves to 2 and entry 3
  // to 5 while entry 1 stays, giving 0x04 | 0x02 | 0x20 = 0x26. In the last case entry 0 lands on
  // a sample mode that is already set.
  struct Case {
    const char* what;
    uint32_t modes[6];
    bool shading;
    bool perSampleVariant;
    uint32_t dword1Bits; // bits 16:11
  } const cases[] = {
      {"perspective centre, shading off", {1, 0, 0, 0, 0, 0}, false, false, 0x01},
      {"perspective centre moves", {1, 0, 0, 0, 0, 0}, true, false, 0x04},
      {"a variant made per sample keeps its modes", {1, 0, 0, 0, 0, 0}, true, true, 0x01},
      {"both centres move, centroid stays", {1, 1, 0, 1, 0, 0}, true, false, 0x26},
      {"a set sample mode stays set", {1, 0, 1, 0, 0, 1}, true, false, 0x24},
  };
  for (const Case& c : cases) {
    std::memcpy(pixel().barycentrics, c.modes, sizeof c.modes);
    pixel().perSampleVariant = c.perSampleVariant;
    hw().fragmentSampleShading = c.shading;
    const test::DecodedCommand setup = emittedCommand(kPipelineDirtyPixelDispatch, "PIXEL_DISPATCH_SETUP");
    ASSERT_FALSE(setup.Dwords.empty()) << c.what;
    EXPECT_EQ(setup.dword(1) >> 11 & 0x3Fu, c.dword1Bits) << c.what;
  }
  // The other fields of the image stay, the Z/W and early-depth fields take
  // their low two bits.
  pixel() = PixelStageOutputs{};
  // Both values are too wide for their two-bit fields: 6 & 3 = 2 and 5 & 3 = 1.
  pixel().positionZwMode = 6;
  pixel().earlyDepthControl = 5;
  hw().shadow->pixelDispatch[1] |= 1u << 3 | 1u << 4;
  const uint32_t dword1 = emittedCommand(kPipelineDirtyPixelDispatch, "PIXEL_DISPATCH_SETUP").dword(1);
  EXPECT_EQ(dword1 >> 17 & 3u, 2u);
  EXPECT_EQ(dword1 >> 21 & 3u, 1u);
  EXPECT_EQ(dword1 & (1u << 3 | 1u << 4), 1u << 3 | 1u << 4) << "the stipple enables belong to the hooks";
}

TEST_F(PixelStageCommandsTest, NonPerspectiveModesResendTheClipCommandInTheSameValidation) {
  // Bit 8 starts out clear so that the first non-perspective mode is a real change; without the
  // clip bit, the clip command goes out only when this enable differs.
  hw().shadow->clipState[2] &= ~(1u << 8);
  pixel().barycentrics[4] = 1; // non-perspective centroid
  // Only the dispatch bit is given, so the CLIP seen here was raised by the dispatch step itself.
  // That works because the clip step runs after it.
  test::DecodedBatch b = emitted(kPipelineDirtyPixelDispatch);
  EXPECT_EQ(names(b), (std::vector<std::string>{"PIXEL_DISPATCH_SETUP", "CLIP"}));
  ASSERT_NE(named(b, "CLIP"), nullptr);
  EXPECT_EQ(named(b, "CLIP")->dword(2) >> 8 & 1u, 1u);

  EXPECT_EQ(names(emitted(kPipelineDirtyPixelDispatch)), (std::vector<std::string>{"PIXEL_DISPATCH_SETUP"}))
      << "the enable already matches";
  pixel().barycentrics[4] = 0;
  b = emitted(kPipelineDirtyPixelDispatch);
  ASSERT_NE(named(b, "CLIP"), nullptr);
  EXPECT_EQ(named(b, "CLIP")->dword(2) >> 8 & 1u, 0u);
}

TEST_F(PixelStageCommandsTest, DispatchWidthsFollowTheSampleCountAndPerSampleDispatch) {
  // With four samples and per-sample dispatch, 7 becomes 1. Enables of 6 lack the 8-pixel bit, so
  // the same restriction would leave no width at all, and 6 stays. At sixteen samples without
  // per-sample dispatch only bit 2 goes, and 7 becomes 3.
  struct Case {
    const char* what;
    uint32_t log2Samples;
    bool perSampleKernel;
    bool shading;
    bool exempt;
    uint32_t enables; // 8-pixel bit 0, 16 bit 1, 32 bit 2 before
    uint32_t expected;
  } const cases[] = {
      {"single sample, per-sample kernel keeps every width", 0, true, false, false, 7, 7},
      {"four samples, per-sample kernel: only 8 pixels", 2, true, false, false, 7, 1},
      {"four samples, sample shading: only 8 pixels", 2, false, true, false, 7, 1},
      {"per sample without the 8-pixel width keeps the rest", 2, true, false, false, 6, 6},
      {"sixteen samples without per-sample loses only 32 pixels", 4, false, false, false, 7, 3},
      {"an exempt program follows the plain rule", 4, true, false, true, 7, 3},
      {"eight samples without per-sample keeps every width", 3, false, false, false, 7, 7},
  };
  for (const Case& c : cases) {
    // Bits 3:1 hold the base-2 logarithm of the sample count, so 2 stands for four samples and 4
    // for sixteen.
    hw().shadow->multisample[1] = (hw().shadow->multisample[1] & ~0xEu) | c.log2Samples << 1;
    pixel().perSampleDispatch = c.perSampleKernel;
    pixel().perSampleExempt = c.exempt;
    hw().fragmentSampleShading = c.shading;
    image[6] = (image[6] & ~7u) | c.enables;
    const test::DecodedCommand ps = emittedCommand(kPipelineDirtyBlendDerived, "PIXEL_SHADER");
    ASSERT_FALSE(ps.Dwords.empty()) << c.what;
    EXPECT_EQ(ps.dword(6) & 7u, c.expected) << c.what;
  }
}

TEST_F(PixelStageCommandsTest, VectorMaskAndPushConstantEnableFollowTheVariantAndTheConstants) {
  // Both enables are set in the image first, so the zeros expected below prove that the emission
  // clears them and does not merely leave them unset.
  image[3] |= 1u << 30;
  image[6] |= 1u << 11;
  // Dwords 1 and 2 hold the constant buffers' read lengths. With both zero nothing is read, and
  // the push-constant enable goes off.
  std::memset(hw().shadow->constantBuffer[4] + 1, 0, 2 * sizeof(uint32_t));
  test::DecodedCommand ps = emittedCommand(kPipelineDirtyBlendDerived, "PIXEL_SHADER");
  ASSERT_FALSE(ps.Dwords.empty());
  EXPECT_EQ(ps.dword(3) >> 30 & 1u, 0u) << "no vector mask";
  EXPECT_EQ(ps.dword(6) >> 11 & 1u, 0u) << "no constant buffer read";

  pixel().vectorMask = 1;
  hw().shadow->constantBuffer[4][2] = 3u << 16; // buffer 3's read length
  ps = emittedCommand(kPipelineDirtyBlendDerived, "PIXEL_SHADER");
  ASSERT_FALSE(ps.Dwords.empty());
  EXPECT_EQ(ps.dword(3) >> 30 & 1u, 1u);
  EXPECT_EQ(ps.dword(6) >> 11 & 1u, 1u);
}

TEST_F(PixelStageCommandsTest, KernelsAndScratchAreRelocatedOnlyWhereTheImageNamesThem) {
  KernelBuffer* kernel = hw().fragmentStage.selected.kernelBuffer;
  KernelBuffer* scratch = makeBuffer(8192);
  uint32_t first = 0, second = 0;
  emitted(kPipelineDirtyBlendDerived, &first); // no second or third kernel, no scratch
  // A non-zero dword 8 names a second kernel. Dword 10 stays zero, so no third kernel is
  // relocated.
  image[8] = kSecondKernel;
  image[4] = kScratchCode;
  hw().fragmentStage.selected.scratchBuffer = scratch;
  setWorkaround(Workaround::PixelKernelEntryOffset);
  pixel().kernelEntryOffset = 0x80;
  emitted(kPipelineDirtyBlendDerived, &second);
  // The workaround and the entry offset of 0x80 remain set, so the third emission shows that this
  // flag alone takes the offset away again.
  hw().conservativeBackCull = 1;
  uint32_t third = 0;
  emitted(kPipelineDirtyBlendDerived, &third);

  const std::vector<sim::SubmittedRelocation> relocations = submittedRelocations();
  // Relocation offsets are in bytes, hence the factor 4. Null stands for a dword without a
  // relocation, so absence can be tested as well as presence.
  auto at = [&](uint32_t dword) -> const sim::SubmittedRelocation* {
    for (const sim::SubmittedRelocation& r : relocations)
      if (r.Offset == uint64_t(dword) * 4)
        return &r;
    return nullptr;
  };
  ASSERT_NE(at(first + 1), nullptr);
  EXPECT_EQ(at(first + 1)->TargetHandle, objectHandle(kernel));
  EXPECT_EQ(at(first + 1)->Delta, kKernelOffset);
  // Kernel code is only read by the GPU, so its relocation names no write domain; scratch memory
  // is written by the shader, so the scratch relocation checked further down must name one.
  EXPECT_EQ(at(first + 1)->WriteDomain, 0u);
  EXPECT_EQ(at(first + 4), nullptr) << "no scratch buffer";
  EXPECT_EQ(at(first + 8), nullptr) << "dword 8 zero";
  EXPECT_EQ(at(first + 10), nullptr) << "dword 10 zero";

  ASSERT_NE(at(second + 1), nullptr);
  EXPECT_EQ(at(second + 1)->Delta, kKernelOffset + 0x80) << "the entry offset under the workaround";
  ASSERT_NE(at(second + 8), nullptr);
  // The same entry offset is added to both kernels: 0x40 + 0x80 = 0xC0 for the first and 0x240 +
  // 0x80 = 0x2C0 for the second.
  EXPECT_EQ(at(second + 8)->Delta, kSecondKernel + 0x80);
  EXPECT_EQ(at(second + 10), nullptr);
  ASSERT_NE(at(second + 4), nullptr);
  EXPECT_EQ(at(second + 4)->TargetHandle, objectHandle(scratch));
  EXPECT_EQ(at(second + 4)->Delta, kScratchCode) << "the size code stays in the low bits";
  EXPECT_NE(at(second + 4)->WriteDomain, 0u);

  ASSERT_NE(at(third + 1), nullptr);
  EXPECT_EQ(at(third + 1)->Delta, kKernelOffset) << "the conservative-raster kernel starts at 0";
}

TEST_F(PixelStageCommandsTest, TheExtraCommandShowsSampleShadingAndUnwritableColours) {
  // Sample shading sets bit 6 unless the program is exempt. Bit 30 is set when no channel is
  // writable, and it also stays when the image already has it, even with writable channels.
  struct Case {
    const char* what;
    bool shading;
    bool exempt;
    bool writable;
    uint32_t imageBits;
    uint32_t expected; // bits 6 and 30
  } const cases[] = {
      {"plain", false, false, true, 0, 0},
      {"sample shading", true, false, true, 0, 1u << 6},
      {"exempt from per-sample rules", true, true, true, 0, 0},
      {"every channel masked", false, false, false, 0, 1u << 30},
      {"the image's own bit stays", false, false, true, 1u << 30, 1u << 30},
  };
  uint32_t (&extra)[2] = extraImage;
  hw().fragmentStage.extraCommand = extra;
  for (const Case& c : cases) {
    hw().fragmentSampleShading = c.shading;
    pixel().perSampleExempt = c.exempt;
    hw().anyChannelWritable = c.writable;
    extra[1] = 0x80000000u | c.imageBits;
    const test::DecodedCommand e = emittedCommand(kPipelineDirtySampleShading, "PIXEL_SHADER_EXTRA");
    ASSERT_FALSE(e.Dwords.empty()) << c.what;
    EXPECT_EQ(e.dword(1) & (1u << 6 | 1u << 30), c.expected) << c.what;
    EXPECT_EQ(extra[1], 0x80000000u | c.imageBits) << c.what << ": the variant's image is not patched";
  }
}

TEST_F(PixelStageCommandsTest, AnOcclusionQueryKeepsAPixelKillingShadersTargetWriteWhereThePlatformWantsIt) {
  // Bit 30 is dropped only when the workaround, an active query and a pixel-killing shader come
  // together, and then even if the image sets it. The fourth to sixth cases each take away one of
  // the three conditions and expect the bit to stay.
  struct Case {
    const char* what;
    bool workaround;
    bool query;
    bool kills;
    bool writable;
    uint32_t imageBits;
    bool noTargetWrite; // bit 30
  } const cases[] = {
      {"masked channels alone", false, false, false, false, 0, true},
      {"the exception: flag, query and a killing shader", true, true, true, false, 0, false},
      {"the exception clears the image's own bit", true, true, true, true, 1u << 30, false},
      {"without the flag", false, true, true, false, 0, true},
      {"without a query", true, false, true, false, 0, true},
      {"a shader that kills nothing", true, true, false, false, 0, true},
      {"writable channels, no exception", true, false, false, true, 0, false},
  };
  uint32_t (&extra)[2] = extraImage;
  hw().fragmentStage.extraCommand = extra;
  for (const Case& c : cases) {
    setWorkaround(Workaround::OcclusionKillKeepsTargetWrite, c.workaround);
    hw().occlusionQueryActive = c.query;
    pixel().killsPixels = c.kills;
    hw().anyChannelWritable = c.writable;
    extra[1] = 0x80000000u | c.imageBits;
    const test::DecodedCommand e = emittedCommand(kPipelineDirtySampleShading, "PIXEL_SHADER_EXTRA");
    ASSERT_FALSE(e.Dwords.empty()) << c.what;
    EXPECT_EQ((e.dword(1) & 1u << 30) != 0, c.noTargetWrite) << c.what;
  }
}

TEST_F(PixelStageCommandsTest, WithoutAFragmentVariantOnlyTheClipCommandGoesOut) {
  // An empty view means that no fragment variant is selected. The three pixel steps are skipped
  // although they are dirty, while the clip command does not depend on a variant.
  hw().fragmentStage.selected = StageVariantView{};
  EXPECT_EQ(names(emitted(kPixelSteps | kPipelineDirtyClip)), (std::vector<std::string>{"CLIP"}));
}

} // namespace
} // namespace qa
