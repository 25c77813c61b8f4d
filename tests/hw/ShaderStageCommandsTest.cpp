// The vertex block and the stage commands on a hardware half attached to
// the simulated device: the vertex block's tiers and publishing through
// scripted shader-compiler operations, the limits a variant must keep, and
// the stage commands of constructed variants with their relocations,
// workaround flushes, registrations and gather images.
#include "hw/ShaderStageCommands.h"

#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawValidation.h"
#include "hw/GpuResource.h"
#include "hw/VertexStageVariants.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kVertexStageHeader = 0x78100007;
// The two flush values differ in bit 4 alone. countFlushes compares the whole dword, so a geometry
// switch is never counted as a plain stalling flush, nor the other way round.
constexpr uint32_t kGeometrySwitchFlush = 0x01100012;
constexpr uint32_t kStallingFlush = 0x01100002;

/// The shader compiler's side as a test scripts it: what each call
/// answers, and how often each was made.
struct ScriptedCompiler {
  // Holds a usable view only while haveLast is true. A successful selection replaces it, so a
  // later fetch answers with the variant selected last.
  StageVariantView last{};
  bool haveLast = false;
  StageVariantView next{};
  bool selectSucceeds = true;
  bool compiles = false;
  uint32_t fetches = 0;
  uint32_t selections = 0;
  int32_t defaultBindingSlot = -1;
};
// The operations are free functions, so their script and the cache words they hand out are
// globals, which SetUp resets before each test.
ScriptedCompiler gCompiler;
// The cache words the publishing step writes (atomic, as a shared cache's are).
std::atomic<uint32_t> gGatherBindingMask{0};
std::atomic<uint8_t> gNonDefaultBinding{0};

bool scriptedFetch(void*, const void*, StageVariantView& out) {
  ++gCompiler.fetches;
  if (gCompiler.haveLast)
    out = gCompiler.last;
  return gCompiler.haveLast;
}

// The compile flag is set before the outcome is known, so a caller sees it on failure too. A
// failed selection leaves out and the last variant as they were.
bool scriptedSelect(void*, const void*, StageVariantView& out, bool& newlyCompiled) {
  ++gCompiler.selections;
  newlyCompiled = gCompiler.compiles;
  if (!gCompiler.selectSucceeds)
    return false;
  out = gCompiler.next;
  gCompiler.last = out;
  gCompiler.haveLast = true;
  return true;
}

VertexCacheFields scriptedFields(const void*) {
  return VertexCacheFields{&gGatherBindingMask, gCompiler.defaultBindingSlot, &gNonDefaultBinding};
}

/// Bit n of the dirty words.
bool shaderStageCommandsDirtyBit(const HardwareDirtyBits& d, uint32_t n) {
  // Bits 0-63 lie in the pipeline word, 64-127 in the fixed-function word and 128-191 in the
  // stream-out word, so n must stay below 192. Bit 81, for example, is bit 17 of the
  // fixed-function word.
  const uint64_t words[3] = {d.pipelineDirty, d.fixedFunctionDirty, d.streamOutDirty};
  return (words[n / 64] >> (n % 64)) & 1;
}

/// A variant record of one stage: its images, URB needs, kernel
/// description and gather table, which the views point into.
struct ConstructedVariant {
  uint32_t stageCommand[11] = {};
  uint32_t secondCommand[5] = {};
  uint64_t urbNeeds[4] = {};
  uint8_t kernelInfo[8] = {};
  uint8_t output[8] = {};
  std::vector<uint8_t> gather;
  StageVariantView view{};

  // The image may have at most 11 dwords. The view points into this object's own arrays, so a
  // copied variant still refers to the arrays of its source until its view is pointed at its own,
  // and the source must outlive any use of the view.
  ConstructedVariant(const uint32_t* image, uint32_t dwords) {
    std::memcpy(stageCommand, image, dwords * 4);
    view.backEndOutput = output;
    view.kernelInfo = kernelInfo;
    view.stageCommand = stageCommand;
    view.secondCommand = secondCommand;
    view.urbNeeds = urbNeeds;
  }
  // An entry takes two bytes. The low bits of the first cycle through 0, 1 and 2, and the second
  // counts up. The mask is stored as given and not derived from the entries, so a test can pair a
  // table with mask 0. Another call may move the bytes and so invalidate copies of the view.
  void setGather(uint32_t entries, uint16_t mask, uint32_t registers) {
    gather.assign(2 * size_t(entries), 0);
    for (uint32_t i = 0; i < entries; ++i) {
      gather[2 * i] = uint8_t(0x10 | (i % 3));
      gather[2 * i + 1] = uint8_t(i);
    }
    view.gatherEntries = gather.data();
    view.gatherEntryCount = entries;
    view.gatherBindingMask = mask;
    view.gatheredRegisterCount = registers;
  }
};

class StageCommandsTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    gCompiler = ScriptedCompiler{};
    gGatherBindingMask = 0;
    gNonDefaultBinding = 0;
    setVertexStageOps({scriptedFetch, scriptedSelect, scriptedFields});
    for (Workaround w : {Workaround::VertexUrbWorkaround, Workaround::HullInstancingFlush,
                         Workaround::SerialFlushBeforeState, Workaround::PlainFlushBeforeState,
                         Workaround::GeometryUrbShrinkFlush, Workaround::ComputePostSyncStall})
      setWorkaround(w, false);
    hw().dirty = HardwareDirtyBits{};
  }

  void TearDown() override {
    // Takes the scripted operations out again, so that tests of other fixtures do not run into
    // them.
    setVertexStageOps({});
    test::StageCommandsOnKernel::TearDown();
  }

  /// The byte offset of the open batch's dword \p dword from the batch
  /// buffer's start, as relocations count it.
  uint64_t batchByte(uint32_t dword) const {
    return uint64_t(gpu.indirectState.batchOffsetOf(gpu.indirectState.currentSegment->buf)) + 4ull * dword;
  }

  static uint32_t countFlushes(const test::DecodedBatch& b, uint32_t dword1) {
    uint32_t n = 0;
    // Matches the complete first dword of a PIPE_CONTROL and then its flags; adding the
    // comparison's result counts one for each match.
    for (const test::DecodedCommand& c : b.Commands)
      n += c.Header.Raw == 0x7A000004 && c.dword(1) == dword1;
    return n;
  }
};

//===-- The vertex block ---------------------------------------------------===//

TEST_F(StageCommandsTest, AnUnchangedKeyOnlyFetchesTheLastVariant) {
  ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
  gCompiler.last = v.view;
  gCompiler.haveLast = true;
  hw().vertexProgram = &gCompiler;
  // No key bit is dirty after SetUp, so the block asks for the last variant and does not select.
  // The view is stored, but without a publish the other vertex-stage fields keep their initial
  // values.
  ASSERT_TRUE(selectVertexVariant(gpu));
  EXPECT_EQ(gCompiler.fetches, 1u);
  EXPECT_EQ(gCompiler.selections, 0u);
  EXPECT_EQ(hw().vertexStage.selected.backEndOutput, v.view.backEndOutput) << "kept for the later blocks";
  EXPECT_EQ(hw().vertexStage.kernelInfo, nullptr) << "nothing is published";
  EXPECT_FALSE(shaderStageCommandsDirtyBit(hw().dirty, 25));
}

TEST_F(StageCommandsTest, AChangedKeyPublishesOnlyANewKernelDescription) {
  ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
  v.view.driverEntryCount = 2;
  v.view.uniformRegisterCount = 3;
  gCompiler.next = v.view;
  hw().vertexProgram = &gCompiler;
  hw().dirty.pipelineDirty = kPipelineDirtyVertexProgramKey;
  ASSERT_TRUE(selectVertexVariant(gpu));
  EXPECT_EQ(gCompiler.selections, 1u);
  EXPECT_EQ(hw().vertexStage.kernelInfo, v.view.kernelInfo);
  EXPECT_EQ(hw().vertexStage.driverEntryCount, 2u);
  EXPECT_EQ(hw().vertexStage.stagingCount, 3u);
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 25)) << "the vertex-stage command";
  EXPECT_EQ(hw().stageUrbNeeds[0], v.urbNeeds);

  // The same description again (an equal key, or a set hit of the same
  // variant): no publishing.
  hw().dirty.pipelineDirty = kPipelineDirtyVertexProgramKey;
  // The dirty word was assigned just before, which removed bit 25 of the first publish. If the bit
  // is set after this call, the call itself has published again.
  ASSERT_TRUE(selectVertexVariant(gpu));
  EXPECT_FALSE(shaderStageCommandsDirtyBit(hw().dirty, 25));
  EXPECT_FALSE(shaderStageCommandsDirtyBit(hw().dirty, 16));

  // Two variants alternating republish every time.
  ConstructedVariant w(commandTemplate(TemplateId::VertexShaderCommand), 9);
  // A new description is compared with the one published last, not with all those seen before, so
  // going back to v counts as a change.
  for (const StageVariantView* next : {&w.view, &v.view, &w.view}) {
    gCompiler.next = *next;
    hw().dirty.pipelineDirty = kPipelineDirtyVertexProgramKey;
    ASSERT_TRUE(selectVertexVariant(gpu));
    EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 25));
    EXPECT_EQ(hw().vertexStage.kernelInfo, next->kernelInfo);
  }
}

TEST_F(StageCommandsTest, VariantsOutsideTheLaterBlocksLimitsAreRefused) {
  // A table of a variant that gathers must have an even number of entries, 256 at most; with a
  // gather mask of 0 its size does not matter. Staging takes up to 32 entries, and staging and
  // driver entries together must fit the 512 of the push-constant space: 32 + 480 fits, 32 + 481
  // does not.
  struct Case {
    const char* what;
    uint32_t gatherEntries;
    uint16_t gatherMask;
    uint32_t uniformRegisters;
    uint32_t driverEntries;
    bool accepted;
  };
  // Shape 0 gives the vertex stage 16 KiB of push constants: 512 entries.
  const Case cases[] = {
      {"256 gather entries fill the image", 256, 0x2, 0, 0, true},
      {"an odd gather table", 3, 0x2, 0, 0, false},
      {"258 gather entries", 258, 0x2, 0, 0, false},
      {"an odd table of a variant that gathers nothing", 3, 0, 0, 0, true},
      {"258 entries of a variant that gathers nothing", 258, 0, 0, 0, true},
      {"32 staging entries", 0, 0, 32, 0, true},
      {"33 staging entries", 0, 0, 33, 0, false},
      {"driver entries past the push-constant space", 0, 0, 32, 481, false},
      {"driver entries filling the push-constant space", 0, 0, 32, 480, true},
  };
  hw().pipelineShape = 0;
  for (const Case& c : cases) {
    ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
    v.setGather(c.gatherEntries, c.gatherMask, 0);
    v.view.uniformRegisterCount = c.uniformRegisters;
    v.view.driverEntryCount = c.driverEntries;
    EXPECT_EQ(vertexVariantWithinLimits(gpu, v.view), c.accepted) << c.what;
  }
}

TEST_F(StageCommandsTest, AVertexStageWithoutAVariantEndsTheValidationWithItsBitsSet) {
  ConstructedVariant odd(commandTemplate(TemplateId::VertexShaderCommand), 9);
  odd.setGather(3, 0x2, 1);
  struct Case {
    const char* what;
    bool selectSucceeds;
  };
  // The first case fails in the compiler. In the second the selection succeeds, but its table of
  // three entries is odd and the variant is turned down afterwards. Both must end the draw in the
  // same way.
  for (const Case& c : {Case{"the compile failed", false}, Case{"the variant breaks the limits", true}}) {
    gCompiler.selectSucceeds = c.selectSucceeds;
    gCompiler.next = odd.view;
    hw().vertexProgram = &gCompiler;
    markHardwareStateDirty(hw());
    hw().dirty.pipelineDirty |= kPipelineDirtyVertexProgramKey;
    // The snapshot is compared after the failed draw. Apart from the three bits sent before the
    // block, the pipeline word must be unchanged, so that the next validation sends the remaining
    // state.
    const HardwareDirtyBits before = hw().dirty;
    EXPECT_EQ(validateDraw(gpu, kTopologyTriangleList), 0u) << c.what;
    // The vertex inputs and the index buffer went out before the block.
    constexpr uint64_t kSentBefore = kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers |
                                     kPipelineDirtyIndexBufferChanged;
    EXPECT_EQ(hw().dirty.pipelineDirty, before.pipelineDirty & ~kSentBefore) << c.what << ": the dirty bits stay";
    EXPECT_EQ(hw().vertexStage.kernelInfo, nullptr) << c.what << ": nothing published";
  }
}

TEST_F(StageCommandsTest, PublishingSetsTheGatherFiguresAndTheCachesMask) {
  ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
  v.setGather(4, 0x7, 2);
  v.view.uniformRegisterCount = 5;
  gCompiler.next = v.view;
  gCompiler.compiles = true;
  hw().vertexProgram = &gCompiler;
  // The CPU gathers: its registers are staged behind the uniforms.
  gpu.indirectState.constantDelivery[kCb2crGather] = 0;
  // The staged registers are the 5 uniforms and the 2 gathered ones, 7 in all. The gathered ones
  // start behind the uniforms at 5 * 32 = 160 bytes.
  hw().dirty.pipelineDirty = kPipelineDirtyVertexProgramKey;
  ASSERT_TRUE(selectVertexVariant(gpu));
  EXPECT_EQ(gGatherBindingMask.load(), 0x7u) << "slots 0, 1 and 2 of the entries";
  EXPECT_EQ(hw().vertexStage.stagingCount, 7u);
  EXPECT_EQ(hw().vertexStage.gatheredOffset, 5u * 32);
  EXPECT_EQ(hw().vertexStage.gatheredCount, 2u);
  EXPECT_EQ(hw().vertexStage.gatheredBindingMask, 0x7u);
  // Four entries of two bytes fill 4 / 2 = 2 dwords, which follow three dwords of command header:
  // 5 dwords, or 20 bytes.
  EXPECT_EQ(hw().gatherImages[kGatherVertex].byteLength, 4u * (4 / 2 + 3));
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 5)) << "the vertex gather";
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 81)) << "its constant image";

  // The hardware gathers: nothing is staged for the table, and a table
  // beyond the default slot marks the cache.
  ConstructedVariant w(commandTemplate(TemplateId::VertexShaderCommand), 9);
  w.setGather(2, 0x6, 2);
  gCompiler.next = w.view;
  // Mask 0x6 names slots 1 and 2. Slot 1 is the default here, so slot 2 is the one that makes the
  // cache's flag go to 1.
  gCompiler.defaultBindingSlot = 1;
  gpu.indirectState.constantDelivery[kCb2crEnabled] = 1;
  gpu.indirectState.constantDelivery[kCb2crGather] = 1;
  hw().dirty.pipelineDirty = kPipelineDirtyVertexProgramKey;
  ASSERT_TRUE(selectVertexVariant(gpu));
  EXPECT_EQ(hw().vertexStage.gatheredCount, 0u);
  EXPECT_EQ(hw().vertexStage.gatheredOffset, 0u);
  EXPECT_EQ(gNonDefaultBinding.load(), 1u) << "slot 2 is not the default slot 1";
}

//===-- Stage commands -----------------------------------------------------===//

TEST_F(StageCommandsTest, TheVertexStageCommandMasksItsClipDistancesAndRelocatesItsBuffers) {
  ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
  v.stageCommand[8] |= 0xFFu << 8;
  v.stageCommand[4] = 0x5;
  v.view.kernelBuffer = makeBuffer(4096);
  hw().vertexStage.selected = v.view;
  // The command carries the distances that the variant writes and the context enables: 0xFF & 0x05
  // = 0x05. The variant's own image asks for all eight.
  hw().clipPlaneEnableMask = 0x05;
  setWorkaround(Workaround::VertexUrbWorkaround);
  uint32_t start = 0;
  bool flag = false;
  const test::DecodedBatch b = appended([&] { flag = emitVertexStageState(gpu); }, &start);
  ASSERT_EQ(b.Commands.size(), 1u);
  EXPECT_EQ(b.Commands[0].dword(0), kVertexStageHeader);
  EXPECT_EQ(b.Commands[0].dword(8) >> 8 & 0xFF, 0x05u);
  EXPECT_TRUE(flag) << "the platform's vertex-stage workaround";
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 76));

  // With a scratch buffer too: its write relocation carries the size code.
  ConstructedVariant s = v;
  // The view is set again and its command pointer moved to the copy's own array; the remaining
  // pointers still lead into v, which stays alive for the whole test.
  s.view = v.view;
  s.view.stageCommand = s.stageCommand;
  s.view.scratchBuffer = makeBuffer(8192);
  hw().vertexStage.selected = s.view;
  hw().clipPlaneEnableMask = 0;
  uint32_t second = 0;
  const test::DecodedBatch b2 = appended([&] { emitVertexStageState(gpu); }, &second);
  EXPECT_EQ(b2.Commands[0].dword(8) >> 8 & 0xFF, 0u) << "no plane enabled";

  // Dword 1 holds the kernel address and dword 4 the scratch address. The offsets are worked out
  // before the relocations are fetched, because batchByte reads the batch that is still open.
  const uint64_t firstKernel = batchByte(start + 1), firstScratch = batchByte(start + 4);
  const uint64_t secondKernel = batchByte(second + 1), secondScratch = batchByte(second + 4);
  const std::vector<sim::SubmittedRelocation> relocations = submittedRelocations();
  auto at = [&](uint64_t offset) -> const sim::SubmittedRelocation* {
    for (const sim::SubmittedRelocation& r : relocations)
      if (r.Offset == offset)
        return &r;
    return nullptr;
  };
  ASSERT_NE(at(firstKernel), nullptr);
  EXPECT_EQ(at(firstKernel)->TargetHandle, objectHandle(v.view.kernelBuffer));
  EXPECT_EQ(at(firstKernel)->WriteDomain, 0u);
  EXPECT_EQ(at(firstScratch), nullptr) << "no scratch: one read relocation only";
  ASSERT_NE(at(secondKernel), nullptr);
  ASSERT_NE(at(secondScratch), nullptr);
  EXPECT_EQ(at(secondScratch)->TargetHandle, objectHandle(s.view.scratchBuffer));
  // The size code 5 in the low bits of dword 4 travels as the relocation's delta, so it is still
  // there once the buffer's address has been added.
  EXPECT_EQ(at(secondScratch)->Delta, 0x5u);
  EXPECT_NE(at(secondScratch)->WriteDomain, 0u);
}

TEST_F(StageCommandsTest, ADomainKernelWithoutASecondKernelIsRelocatedTwiceAndCountedOnce) {
  ConstructedVariant v(commandTemplate(TemplateId::DomainShaderCommand), 11);
  std::memcpy(v.secondCommand, commandTemplate(TemplateId::TessellatorCommand), 16);
  v.view.kernelBuffer = makeBuffer(4096);
  v.stageCommand[8] |= 0x0Fu << 8;
  hw().clipPlaneEnableMask = 0x81;
  const uint64_t size = getTotalSize(*v.view.kernelBuffer->resourceInfo);
  const uint64_t bytesBefore = commands->batchApertureBytes;
  uint32_t start = 0;
  const test::DecodedBatch b = appended([&] { emitDomainStageState(gpu, &v.view); }, &start);
  ASSERT_EQ(b.Commands.size(), 2u);
  EXPECT_STREQ(b.Commands[0].name(), "TESSELLATOR");
  EXPECT_STREQ(b.Commands[1].name(), "DOMAIN_STAGE");
  EXPECT_EQ(b.Commands[1].dword(8) >> 8 & 0xFF, 0x01u) << "distances 0-3 written, planes 0 and 7 enabled";
  EXPECT_EQ(commands->batchApertureBytes - bytesBefore, size) << "one buffer, counted once";
  // The tessellator command takes the first 4 dwords, so the domain command starts at start + 4.
  // Its dwords 1 and 9 both point to the one kernel buffer, which adds its size to the batch's
  // aperture bytes a single time.
  const uint64_t first = batchByte(start + 4 + 1), second = batchByte(start + 4 + 9);
  uint32_t found = 0;
  for (const sim::SubmittedRelocation& r : submittedRelocations()) {
    if (r.Offset != first && r.Offset != second)
      continue;
    ++found;
    EXPECT_EQ(r.TargetHandle, objectHandle(v.view.kernelBuffer));
    EXPECT_EQ(r.Delta, 0u);
  }
  EXPECT_EQ(found, 2u) << "dword 9 is relocated without a second kernel";
}

TEST_F(StageCommandsTest, TheHullInstancingFlushComesOnceForARunOfInstancedHulls) {
  setWorkaround(Workaround::HullInstancingFlush);
  ConstructedVariant plain(commandTemplate(TemplateId::HullShaderCommand), 9);
  plain.stageCommand[2] = 1u << 31;
  // The copy's view still points at the plain image, so it is moved to its own before the instance
  // field is set; otherwise all three calls would send the plain hull.
  ConstructedVariant instanced = plain;
  instanced.view.stageCommand = instanced.stageCommand;
  instanced.stageCommand[2] = 1u << 31 | 2;
  const test::DecodedBatch b = appended([&] {
    emitHullStageState(gpu, &plain.view);
    emitHullStageState(gpu, &instanced.view);
    emitHullStageState(gpu, &instanced.view);
  });
  EXPECT_EQ(countFlushes(b, kStallingFlush), 1u);
  EXPECT_STREQ(b.Commands[1].name(), "PIPE_CONTROL") << "before the first instanced hull";
}

TEST_F(StageCommandsTest, EachChangeOfTheGeometryEnableRunsTheSwitch) {
  setWorkaround(Workaround::SerialFlushBeforeState);
  setWorkaround(Workaround::PlainFlushBeforeState);
  ConstructedVariant on(commandTemplate(TemplateId::GeometryShaderCommand), 10);
  on.stageCommand[7] |= 1;
  on.stageCommand[9] = 0xFFu << 8;
  hw().clipPlaneEnableMask = 0x3;
  struct Step {
    const StageVariantView* variant;
    uint32_t switches;
  };
  // The reset state counts as disabled, so the first step is already a change. The second repeats
  // the enable and runs no switch, the null variant turns the stage off, and the last step turns
  // it on again.
  const Step steps[] = {{&on.view, 1}, {&on.view, 0}, {nullptr, 1}, {&on.view, 1}};
  for (const Step& step : steps) {
    const test::DecodedBatch b = appended([&] { emitGeometryStageState(gpu, step.variant); });
    EXPECT_EQ(countFlushes(b, kGeometrySwitchFlush), step.switches);
    const test::DecodedCommand& command = b.Commands.back();
    EXPECT_STREQ(command.name(), "GEOMETRY_STAGE");
    EXPECT_EQ(command.dword(9) >> 8 & 0xFF, step.variant ? 0x3u : 0u);
    EXPECT_EQ(hw().stageCommands.lastGeometryEnable, step.variant ? 1u : 0u);
  }
}

TEST_F(StageCommandsTest, TheGeometryDispatchFlushFollowsFewEntriesInModeThree) {
  setWorkaround(Workaround::GeometryUrbShrinkFlush);
  ConstructedVariant v(commandTemplate(TemplateId::GeometryShaderCommand), 10);
  v.stageCommand[7] = 3u << 11;
  hw().pipelineShape = 1;
  struct Case {
    uint32_t entries;
    uint32_t flushes;
  };
  for (const Case& c : {Case{15, 1}, Case{16, 0}}) {
    // The entry count sits in the upper 32 bits of the geometry stage's URB needs. The limit lies
    // between the two cases: 15 entries bring the flush, 16 do not.
    v.urbNeeds[1] = uint64_t(c.entries) << 32 | 4;
    const test::DecodedBatch b = appended([&] { emitGeometryStageState(gpu, &v.view); });
    EXPECT_EQ(countFlushes(b, kStallingFlush), c.flushes) << c.entries << " entries";
  }
}

TEST_F(StageCommandsTest, GatherImagesHoldTheTableUpToTheirFullRoom) {
  ConstructedVariant v(commandTemplate(TemplateId::VertexShaderCommand), 9);
  v.setGather(256, 0xA5, 9);
  setGatherCommand(hw(), kGatherHull, &v.view);
  const GatherCommandImages& images = hw().gatherImages[kGatherHull];
  EXPECT_EQ(images.full[0] >> 16, 0x7836u) << "the hull gather type";
  // 256 entries take 512 bytes or 128 dwords, and 3 header dwords make 131. The length field holds
  // two less, 129, while byteLength holds all of it: 131 * 4 = 524.
  EXPECT_EQ(images.full[0] & 0xFF, 129u);
  EXPECT_EQ(images.byteLength, 524u);
  EXPECT_EQ(images.gatheredRegisterCount, 9u);
  EXPECT_EQ(images.full[1] >> 16, 0xA5u);
  EXPECT_EQ(std::memcmp(images.full + 3, v.gather.data(), 512), 0);
  EXPECT_EQ(images.shortForm[1] >> 12, images.full[1] >> 12);
  EXPECT_EQ(images.shortForm[2] & 0x8, 0x8u);
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 7));
  EXPECT_TRUE(shaderStageCommandsDirtyBit(hw().dirty, 82));

  // Without a table the images go back to the template.
  v.view.gatherBindingMask = 0;
  // The mask alone decides here, as the view still carries its 256 entries. The images reference
  // sees the rewrite, and dword 3 shows that the old entries are wiped as well.
  setGatherCommand(hw(), kGatherHull, &v.view);
  EXPECT_EQ(images.full[0], 0x78360001u);
  EXPECT_EQ(images.full[1], 0u);
  EXPECT_EQ(images.full[3], 0u);
  EXPECT_EQ(images.byteLength, 12u);
  EXPECT_EQ(images.gatheredRegisterCount, 0u);
}

//===-- Batch registration -------------------------------------------------===//

TEST_F(StageCommandsTest, ASlotIndexAboveSixteenGetsItsOwnBlock) {
  KernelBuffer* buffer = makeBuffer(4096);
  // Index 20 lies past the inline slots and falls in the first extra block, which covers 16 to 31,
  // at position 20 - 16 = 4.
  gpu.indirectState.hardwareContextIndex = 20;
  gpu.indirectState.recordBufferUseInBatch(buffer, false);
  const ContextSlot* block = buffer->contextSlots.blocks[0].load();
  ASSERT_NE(block, nullptr) << "the block of indexes 16 to 31";
  EXPECT_EQ(block[4].firstMark, commands->BatchSerial + 1);
  EXPECT_EQ(buffer->contextSlots.inlineSlots[4].firstMark, 0u) << "index 4's own slot is untouched";
}

TEST_F(StageCommandsTest, ABufferWithoutSlotStorageStampsNoOtherContextAndStaysInUse) {
  KernelBuffer* buffer = makeBuffer(4096);
  const uint64_t size = getTotalSize(*buffer->resourceInfo);
  // Puts the buffer in the state where the extra slot block could not be had, so index 20 has
  // nowhere to record its uses.
  buffer->contextSlots.outOfMemory.store(1);
  gpu.indirectState.hardwareContextIndex = 20;
  const uint64_t before = commands->batchApertureBytes;
  gpu.indirectState.recordBufferUseInBatch(buffer, true);
  gpu.indirectState.recordBufferUseInBatch(buffer, false);
  for (const ContextSlot& slot : buffer->contextSlots.inlineSlots)
    EXPECT_EQ(slot.firstMark | slot.lastBatchSerial, 0u) << "the inline slots belong to other contexts";
  // Without a stamp the second use cannot be recognised as a repeat within the batch, so the size
  // is added again. The total comes out too high rather than too low.
  EXPECT_EQ(commands->batchApertureBytes - before, 2 * size) << "counted at each use";
  // With no record of its uses the buffer has to count as busy, since treating it as idle could
  // let the CPU touch it while the batch still needs it.
  EXPECT_TRUE(isBufferBusy(gpu, *buffer, false)) << "its uses were never stamped";
  gpu.indirectState.hardwareContextIndex = 0;
}

} // namespace
} // namespace qa
