// The dynamic-state steps on a hardware half attached to the simulated
// device: each record at its alignment in the heap, only the viewport
// count copied, the pointer granules, the pixel blend summary derived from
// the blend state and "OGL_cullAtCC".
#include "hw/DynamicStateRecords.h"

#include "core/context/Settings.h"
#include "hw/GpuContextState.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Each test changes the shadow block in place, marks dirty bits, runs emitDynamicState and
// compares the decoded batch and the heap bytes with the shadow. The heap position carries over
// from one emission to the next within a test, so tests read it before a step and expect offsets
// relative to it. The constants are complete first dwords of commands, matched whole.
constexpr uint32_t kClipViewport = 0x78210000, kDepthRange = 0x78230000, kScissor = 0x780F0000,
                   kColorCalc = 0x780E0000, kBlend = 0x78240000, kPixelBlend = 0x784D0000,
                   kDepthStencil = 0x784E0002;

class DynamicStateRecordsTest : public test::StageCommandsOnKernel {
protected:
  // The base set-up may leave bits dirty; clearing them lets a test see just the commands it asks
  // for.
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    hw().dirty = HardwareDirtyBits{};
  }
  void TearDown() override {
    settings().OGL_cullAtCC = 0;
    test::StageCommandsOnKernel::TearDown();
  }

  ShadowStateBlock& shadow() { return *hw().shadow; }
  IndirectStateBuffer& heap() { return gpu.indirectState.dynamicState; }
  // The heap copy starts at blendState[2] with one common dword, then eight entries of two dwords
  // each, so entry 5 is at index 13. The pointer goes into the shadow itself: a write here is what
  // the next blend step copies.
  uint32_t* blendEntry(uint32_t i) { return shadow().blendState + 3 + 2 * i; }

  // Aligns the CPU address, not the offset: with a mapping that ends in 0x10, offset 0 aligned to
  // 64 gives 48.
  uint32_t aligned(uint32_t from, uint32_t align) {
    uint32_t at = from;
    while (reinterpret_cast<uintptr_t>(heap().mapping + at) % align)
      ++at;
    return at;
  }

  // Assigns both masks instead of adding to them, so bits of an earlier call cannot leak into this
  // one.
  test::DecodedBatch steps(uint64_t pipeline, uint64_t fixedFunction = 0) {
    hw().dirty.pipelineDirty = pipeline;
    hw().dirty.fixedFunctionDirty = fixedFunction;
    return appended([&] { emitDynamicState(gpu); });
  }

  // First command with this header, or null. The pointer goes into the batch, which must outlive
  // it.
  static const test::DecodedCommand* command(const test::DecodedBatch& b, uint32_t header) {
    for (const test::DecodedCommand& c : b.Commands)
      if (c.dword(0) == header)
        return &c;
    return nullptr;
  }
};

TEST_F(DynamicStateRecordsTest, EachRecordTakesItsAlignmentAndOnlyTheViewportCount) {
  struct Step {
    uint64_t bit;
    uint32_t header;
    uint32_t align;
    uint32_t oneViewport;
    uint32_t sixteenViewports;
    const uint32_t* data;
  };
  // Viewport-dependent records grow by 64 or 8 bytes a viewport (16 * 64 = 1024); the last two
  // keep their size. The data pointers skip the two dwords in front of each record.
  const Step stepsTable[] = {
      {kPipelineDirtyClipViewport, kClipViewport, 64, 64, 1024, shadow().clipViewport + 2},
      {kPipelineDirtyDepthRangeViewport, kDepthRange, 32, 8, 128, shadow().depthRangeViewport + 2},
      {kPipelineDirtyScissor, kScissor, 32, 8, 128, shadow().scissor + 2},
      {kPipelineDirtyColorCalc, kColorCalc, 64, 24, 24, shadow().colorCalc + 2},
      {kPipelineDirtyBlend, kBlend, 128, 68, 68, shadow().blendState + 2},
  };
  for (uint32_t viewports : {1u, 16u}) {
    shadow().viewportCount = viewports;
    for (const Step& s : stepsTable) {
      // Starting 4 bytes past a 128-byte boundary forces a gap at every alignment: 28 bytes for
      // 32, 60 for 64 and 124 for 128.
      heap().used = aligned(heap().used, 128) + 4;
      const uint32_t from = heap().used;
      const uint32_t at = aligned(from, s.align);
      const test::DecodedBatch b = steps(s.bit);
      const uint32_t size = viewports == 1 ? s.oneViewport : s.sixteenViewports;
      EXPECT_EQ(heap().used, at + size) << std::hex << s.header << std::dec << ", " << viewports << " viewports";
      EXPECT_EQ(std::memcmp(heap().mapping + at, s.data, size), 0);
      ASSERT_NE(command(b, s.header), nullptr);
      // Blend state is placed at 128 bytes, yet its pointer is compared in 64-byte granules like
      // the other non-32 records.
      const uint32_t granuleBits = s.align == 32 ? 31 : 63;
      EXPECT_EQ(command(b, s.header)->dword(1) & ~granuleBits, at & ~granuleBits);
      const bool valid = s.header == kColorCalc || s.header == kBlend;
      EXPECT_EQ(command(b, s.header)->dword(1) & 1u, valid ? 1u : 0u) << "the pointer's own low bits stay";
    }
  }
  shadow().viewportCount = 1;
  heap().used = aligned(heap().used, 64);
  const uint32_t before = heap().used;
  steps(kPipelineDirtyClipViewport);
  EXPECT_EQ(heap().used, before + 64) << "an aligned position gets no gap";
}

TEST_F(DynamicStateRecordsTest, TheSummarySaysWhetherAnyChannelOfAnyTargetIsWritable) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> entryDisables;
    bool writable;
  };
  const Case cases[] = {
      {"every channel disabled", {}, false},
      {"one channel of entry 5", {{5, 0xB}}, true},
      {"entry 0 fully writable", {{0, 0}}, true},
  };
  for (const Case& c : cases) {
    // A set bit disables a channel. All eight entries are disabled again because the previous case
    // may have left one writable; 0xB then clears bit 2 alone.
    for (uint32_t i = 0; i < 8; ++i)
      blendEntry(i)[0] |= 0xF;
    for (const auto& [entry, disables] : c.entryDisables)
      blendEntry(entry)[0] = (blendEntry(entry)[0] & ~0xFu) | disables;
    const test::DecodedBatch b = steps(kPipelineDirtyBlend);
    ASSERT_NE(command(b, kPixelBlend), nullptr);
    EXPECT_EQ((command(b, kPixelBlend)->dword(1) >> 30 & 1) != 0, c.writable) << c.what;
  }
}

TEST_F(DynamicStateRecordsTest, TheSummaryTakesTargetZerosFactorsAndTheCommonBits) {
  // Target 0: blend on, source colour 2, destination colour 3, function 1,
  // source alpha 4, destination alpha 5; target 1 has other factors.
  blendEntry(0)[0] = 1u << 31 | 2u << 26 | 3u << 21 | 1u << 18 | 4u << 13 | 5u << 8;
  // Target 1 has blending on with 9 for each factor, so a summary taken from the wrong target
  // would show 9s.
  blendEntry(1)[0] = 1u << 31 | 9u << 26 | 9u << 21 | 9u << 13 | 9u << 8 | 0xF;
  shadow().blendState[2] = 1u << 31 | 1u << 30 | 1u << 27;
  const test::DecodedBatch b = steps(kPipelineDirtyBlend);
  // The alpha factors 4 and 5 sit above the colour factors 2 and 3, the reverse of the blend
  // entry. Bit 30 is set because target 0 disables no channel. The masked constant comes to 0, so
  // the low seven bits must be clear.
  const uint32_t expected = 1u << 31 | 1u << 30 | 1u << 29 | 4u << 24 | 5u << 19 | 2u << 14 | 3u << 9 | 1u << 8 |
                            1u << 7 | (0x01084200u & 0x7F);
  ASSERT_NE(command(b, kPixelBlend), nullptr);
  EXPECT_EQ(command(b, kPixelBlend)->dword(1), expected);
}

TEST_F(DynamicStateRecordsTest, CullingAtTheColourCalculatorDisablesEveryChannel) {
  settings().OGL_cullAtCC = 1;
  // Every channel starts writable, so each 0xF found below was put there by the step.
  for (uint32_t i = 0; i < 8; ++i)
    blendEntry(i)[0] &= ~0xFu;
  const test::DecodedBatch b = steps(kPipelineDirtyBlend);
  const uint32_t at = command(b, kBlend)->dword(1) & ~63u;
  uint32_t placed[17];
  std::memcpy(placed, heap().mapping + at, sizeof(placed));
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(placed[1 + 2 * i] & 0xF, 0xFu) << "entry " << i << " in the heap";
    EXPECT_EQ(blendEntry(i)[0] & 0xF, 0xFu) << "entry " << i << " in the record";
  }
  // The summary must be derived from the masks after they were forced, or this bit would still be
  // set.
  EXPECT_EQ(command(b, kPixelBlend)->dword(1) >> 30 & 1, 0u);
}

TEST_F(DynamicStateRecordsTest, TheStepsRunInOrderUnderTheirBits) {
  const test::DecodedBatch all =
      steps(kPipelineDirtyClipViewport | kPipelineDirtyDepthRangeViewport | kPipelineDirtyScissor |
            kPipelineDirtyColorCalc | kPipelineDirtyBlend | kPipelineDirtyDepthStencil);
  std::vector<uint32_t> headers;
  for (const test::DecodedCommand& c : all.Commands)
    headers.push_back(c.dword(0));
  // Six bits give seven commands, as the blend bit emits both the blend pointer and the summary.
  EXPECT_EQ(headers, (std::vector<uint32_t>{kClipViewport, kDepthRange, kScissor, kColorCalc, kBlend, kPixelBlend,
                                            kDepthStencil}));
  // Depth-stencil state travels inside the batch: four dwords, header included, straight from the
  // shadow record.
  EXPECT_EQ(std::memcmp(all.Commands.back().Dwords.data(), shadow().depthStencil, 16), 0);

  const uint32_t before = heap().used;
  const test::DecodedBatch summary = steps(0, kFixedFunctionDirtyPixelBlendRecompute);
  ASSERT_EQ(summary.Commands.size(), 1u) << "the render-target count alone re-derives the summary";
  EXPECT_EQ(summary.Commands[0].dword(0), kPixelBlend);
  EXPECT_EQ(heap().used, before);
  EXPECT_TRUE(steps(0).Commands.empty());
}

} // namespace
} // namespace qa
