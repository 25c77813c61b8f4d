// Assembly program constants on a compatibility context over the simulated
// kernel: where the constants live (push constants up to 64 slots, else a
// constant buffer, with the performance line at level 2), the push upload's
// word compares and dirty bits, the ring of constant blocks (size, advance,
// the discard map of a full ring and its busy retry after a submission),
// and the draw-time binding of a fragment program's texture units.
#include "tests/core/arb/ArbTokenStream.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"
#include "tests/support/StandInBackEnd.h"

#include "core/arb/ArbConstantMode.h"
#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/arb/ProgramStateGroup.h"
#include "core/context/CompilerServices.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/VertexStageOps.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/HardwareDirtyBits.h"
#include "hw/KernelPort.h"
#include "platform/kernel/SimulatedKernel.h"

#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
/// The lines the driver wrote to syslog (the test links with
/// --wrap=syslog).
std::vector<std::string> gArbUploadSyslogLines;
} // namespace

extern "C" void __wrap_syslog(int, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  gArbUploadSyslogLines.push_back(line);
}

namespace qa {
namespace {

using test::arbAttrib;
using test::arbOutput;
using test::arbParam;
using test::arbSrc;
using test::ArbStreamWriter;

constexpr uint32_t kArbUploadColourOutput = 11;
constexpr uint32_t kArbUploadPositionOutput = 19;

/// A port that forwards to the context's own, records the flags of every
/// map and answers the first discard map "busy" when asked to.
class ArbUploadRecordingPort final : public KernelPort {
public:
  explicit ArbUploadRecordingPort(KernelPort& inner) : inner(inner) {}

  CommandBuffer& commandBuffer() override { return inner.commandBuffer(); }
  bool submitCommandBuffer(uint32_t next) override { return inner.submitCommandBuffer(next); }
  void discardBatch() override { inner.discardBatch(); }
  uint8_t* allocateSurfaceStateBuffer(uint32_t bytes) override { return inner.allocateSurfaceStateBuffer(bytes); }
  KernelBuffer* createPersistentBuffer(uint64_t bytes, uint32_t usage, PersistentBufferRole role,
                                       uint32_t flags) override {
    return inner.createPersistentBuffer(bytes, usage, role, flags);
  }
  void* mapBuffer(KernelBuffer*& buffer, uint32_t flags, int32_t* result) override {
    mapFlags.push_back(flags);
    submittedAtMap.push_back(sim::simulatedKernel().submittedBatches().size());
    if (answerBusyOnce && (flags & MapDiscard)) {
      answerBusyOnce = false;
      if (result)
        *result = 2;
      return nullptr;
    }
    return inner.mapBuffer(buffer, flags, result);
  }
  int32_t unmapBuffer(KernelBuffer* buffer) override { return inner.unmapBuffer(buffer); }
  bool bufferLayout(KernelBuffer* buffer, KernelBufferLayout& layout) override {
    return inner.bufferLayout(buffer, layout);
  }
  void destroyBuffer(KernelBuffer* buffer) override { inner.destroyBuffer(buffer); }
  bool relocate(uint32_t at, KernelBuffer* target, uint32_t delta, bool write) override {
    return inner.relocate(at, target, delta, write);
  }
  bool relocateSurfaceState(uint32_t at, KernelBuffer* target, uint32_t delta, bool write) override {
    return inner.relocateSurfaceState(at, target, delta, write);
  }
  void noopBufferHook() override { inner.noopBufferHook(); }
  void markShared(KernelBuffer* buffer) override { inner.markShared(buffer); }

  KernelPort& inner;
  std::vector<uint32_t> mapFlags;
  /// The batches the kernel had received at each map.
  std::vector<size_t> submittedAtMap;
  bool answerBusyOnce = false;
};

class ArbConstantUploadOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(2, 1, ProfileCompatibility));
    gArbUploadSyslogLines.clear();
    // A context made in process runs without the resource streamer (its
    // setting's default), so constant promotion comes without gathering and
    // every program would take the buffer: the fixture turns promotion off
    // to reach push constants.
    uint32_t* delivery = gpu().indirectState.constantDelivery;
    savedPromotion = delivery[kCb2crEnabled];
    delivery[kCb2crEnabled] = 0;
  }
  void TearDown() override {
    for (ArbProgram* program : made)
      destroyArbProgram(ctx, program);
    if (ctx)
      gpu().indirectState.constantDelivery[kCb2crEnabled] = savedPromotion;
    test::CurrentContextOnKernel::TearDown();
  }

  /// A program of \p kind with \p tokens, \p stateBound state-bound slots
  /// and \p second second slots, with a parameter cache holding
  /// (slot, 1, 2, 3) in slot order.
  ArbProgram* programOf(uint32_t kind, const std::vector<uint32_t>& tokens, uint32_t stateBound,
                        uint32_t second = 0) {
    ArbProgram* program = createArbProgram(ctx, kind, 0, getArbProgramFactoryOps());
    if (!program)
      return nullptr;
    made.push_back(program);
    if (!tokens.empty()) {
      program->tokenStream = static_cast<uint32_t*>(std::malloc(tokens.size() * sizeof(uint32_t)));
      std::memcpy(program->tokenStream, tokens.data(), tokens.size() * sizeof(uint32_t));
    }
    program->slotWords[kArbSlotParameterCount] = stateBound;
    program->slotWords[kArbSlotSecondCount] = second;
    const uint32_t slots = stateBound + second;
    program->parameterCache =
        static_cast<ArbParameterCacheEntry*>(std::calloc(slots ? slots : 1, sizeof(ArbParameterCacheEntry)));
    for (uint32_t p = 0; p < slots; ++p)
      setSlot(*program, p, float(p));
    return program;
  }

  static void setSlot(ArbProgram& program, uint32_t slot, float x) {
    ArbParameterCacheEntry& entry = program.parameterCache[slot];
    const float value[4] = {x, 1.0f, 2.0f, 3.0f};
    std::memcpy(entry.value, value, sizeof value);
    entry.changed = 1;
  }

  /// The constant slot whose table entry names parameter slot \p slot.
  static int32_t constantSlotOf(ArbProgram& program, uint32_t slot) {
    const ArbProgramCompiler& compiler = *program.compiler();
    for (uint32_t j = 0; j < compiler.constantTableLength(); ++j)
      if (compiler.constantTable()[j].present && compiler.constantTable()[j].parameterSlot == int32_t(slot))
        return int32_t(j);
    return -1;
  }

  const float* pushVector(uint32_t stage, int32_t j) {
    return reinterpret_cast<const float*>(gpu().hardware.constantStaging[stage]) + 4 * j;
  }

  /// A vertex program reading every one of \p slots parameter slots.
  static std::vector<uint32_t> vertexReadingSlots(uint32_t slots) {
    ArbStreamWriter stream;
    stream.op(kArbOpMOV, {arbOutput(kArbUploadPositionOutput)}, {arbSrc(arbAttrib(0))});
    for (uint32_t p = 0; p < slots; ++p)
      stream.op(kArbOpMOV, {arbOutput(3)}, {arbSrc(arbParam(p))});
    return stream.finish();
  }

  /// A fragment program adding parameters 0 to \p slots - 1 into its colour.
  static std::vector<uint32_t> fragmentReadingSlots(uint32_t slots) {
    ArbStreamWriter stream;
    stream.op(kArbOpMOV, {test::arbTemp(0)}, {arbSrc(arbParam(0))});
    for (uint32_t p = 1; p < slots; ++p)
      stream.op(kArbOpADD, {test::arbTemp(0)}, {arbSrc(test::arbTemp(0)), arbSrc(arbParam(p))});
    stream.op(kArbOpMOV, {arbOutput(kArbUploadColourOutput)}, {arbSrc(test::arbTemp(0))});
    return stream.finish();
  }

  test::StandInBackEnd backEnd;
  std::vector<ArbProgram*> made;
  uint32_t savedPromotion = 0;
};

// Push constants take up to 64 slots: with one more the program uses the
// constant buffer, and at performance level 2 says so once per translation
// (level 1 says nothing). A position-invariant program counts its four
// matrix rows and one slot per enabled clip plane.
TEST_F(ArbConstantUploadOnKernel, SlotsPastSixtyFourMoveToTheBufferAndLevelTwoSaysSo) {
  test::SettingRestore level(settings().OGL_outputPerfDataLevel);
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t stateBound, second;
    uint32_t planes;
    int32_t level;
    uint32_t mode;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fragment, 64 slots", kArbFragmentKind, 62, 2, 0, 2, kArbPushConstants, {}},
      {"fragment, 65 slots", kArbFragmentKind, 63, 2, 0, 2, kArbConstantBuffer, {"PERF: FP: Use Constant Buffer\n"}},
      {"fragment, 65 slots at level 1", kArbFragmentKind, 65, 0, 0, 1, kArbConstantBuffer, {}},
      {"vertex, 58 + 4 + 2", kArbVertexKind, 58, 0, 0x5, 2, kArbPushConstants, {}},
      {"vertex, 58 + 4 + 3", kArbVertexKind, 58, 0, 0x7, 2, kArbConstantBuffer, {"PERF: VP: Use Constant Buffer\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_outputPerfDataLevel = c.level;
    ctx->raster.clipPlaneEnableMask = c.planes;
    ArbProgram* program = programOf(c.kind, {}, c.stateBound, c.second);
    ASSERT_NE(program, nullptr);
    if (c.kind == kArbVertexKind)
      program->optionWord = kArbPositionInvariantOption;
    gArbUploadSyslogLines.clear();
    uint32_t maxConstants = 0;
    const uint32_t mode = c.kind == kArbFragmentKind ? chooseFragmentConstantMode(program, ctx, maxConstants)
                                                     : chooseVertexConstantMode(program, ctx, maxConstants);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(gArbUploadSyslogLines, c.lines);
  }
  ctx->raster.clipPlaneEnableMask = 0;
}

// A hardware path that promotes constants without gathering them keeps
// even a small program's constants in the buffer.
TEST_F(ArbConstantUploadOnKernel, PromotionWithoutGatherTakesTheBuffer) {
  uint32_t* delivery = gpu().indirectState.constantDelivery;
  const uint32_t savedGather = delivery[kCb2crGather];
  struct Case {
    uint32_t promotion, gather;
    uint32_t mode;
  };
  const Case cases[] = {{1, 0, kArbConstantBuffer}, {1, 1, kArbPushConstants}, {0, 0, kArbPushConstants}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "promotion " << c.promotion << ", gather " << c.gather);
    delivery[kCb2crEnabled] = c.promotion;
    delivery[kCb2crGather] = c.gather;
    for (uint32_t kind : {kArbVertexKind, kArbFragmentKind}) {
      ArbProgram* program = programOf(kind, {}, 1);
      ASSERT_NE(program, nullptr);
      uint32_t maxConstants = 0;
      EXPECT_EQ(kind == kArbFragmentKind ? chooseFragmentConstantMode(program, ctx, maxConstants)
                                         : chooseVertexConstantMode(program, ctx, maxConstants),
                c.mode);
    }
  }
  delivery[kCb2crGather] = savedGather;
}

// In push mode only changed slots are compared, word by word, with what the
// stage's push constants hold: a changed value is copied and marks the
// fragment constants dirty; an equal one marks nothing; -0 against +0 is a
// different word and is copied.
TEST_F(ArbConstantUploadOnKernel, PushUploadCopiesOnlyChangedWordsAndMarksTheStage) {
  ArbProgram* program = programOf(kArbFragmentKind, fragmentReadingSlots(64), 64);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  ASSERT_EQ(program->constantMode, kArbPushConstants);
  for (uint32_t p = 0; p < 64; ++p)
    setSlot(*program, p, float(p));
  uint64_t& dirty = gpu().hardware.dirty.pipelineDirty;
  ASSERT_EQ(program->uploadFragmentConstants(ctx), 0u);
  for (uint32_t p = 0; p < 64; ++p) {
    const int32_t j = constantSlotOf(*program, p);
    ASSERT_GE(j, 0) << p;
    EXPECT_EQ(pushVector(kVariantStageFragment, j)[0], float(p)) << p;
    EXPECT_FALSE(program->parameterCache[p].changed);
  }
  struct Case {
    const char* what;
    float previous, next;
    bool marks;
  };
  const Case cases[] = {
      {"a new value", 5.0f, 7.5f, true},
      {"the same value", 7.5f, 7.5f, false},
      {"negative zero after zero", 0.0f, -0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t p : {3u, 17u, 40u, 63u})
      setSlot(*program, p, c.previous);
    ASSERT_EQ(program->uploadFragmentConstants(ctx), 0u);
    dirty &= ~kPipelineDirtyFragmentConstants;
    for (uint32_t p : {3u, 17u, 40u, 63u})
      setSlot(*program, p, c.next);
    ASSERT_EQ(program->uploadFragmentConstants(ctx), 0u);
    EXPECT_EQ((dirty & kPipelineDirtyFragmentConstants) != 0, c.marks);
    const float* vector = pushVector(kVariantStageFragment, constantSlotOf(*program, 40));
    EXPECT_EQ(std::memcmp(vector, &c.next, sizeof c.next), 0) << "the word itself is copied";
    EXPECT_EQ(pushVector(kVariantStageFragment, constantSlotOf(*program, 41))[0], 41.0f) << "unchanged slot";
  }
}

// A vertex program of 200 slots writes 200 x 16 = 3,200-byte blocks into a
// ring of max(16 KiB, 3,200 x 16 rounded up to 4 KiB) = 53,248 bytes; each
// upload takes the next block, and the seventeenth, finding the ring full,
// maps it again with its backing discarded (flags 0xA) and starts at 0.
// Every block holds the slots at their constant slots.
TEST_F(ArbConstantUploadOnKernel, TheRingHoldsSixteenBlocksAndDiscardsWhenFull) {
  constexpr uint32_t kSlots = 200;
  ArbProgram* program = programOf(kArbVertexKind, vertexReadingSlots(kSlots), kSlots);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  ASSERT_EQ(program->constantMode, kArbConstantBuffer);
  ArbUploadRecordingPort port(*gpu().commandBuffer);
  KernelPort* const own = gpu().commandBuffer;
  gpu().commandBuffer = &port;
  std::vector<uint32_t> offsets;
  for (uint32_t upload = 0; upload < 17; ++upload) {
    setSlot(*program, 7, float(upload));
    ASSERT_EQ(program->uploadVertexConstants(ctx), 0u) << upload;
    offsets.push_back(program->blockOffset);
  }
  gpu().commandBuffer = own;
  EXPECT_EQ(program->bufferSize, 53248u);
  for (uint32_t upload = 0; upload < 16; ++upload)
    EXPECT_EQ(offsets[upload], upload * 3200u);
  EXPECT_EQ(offsets[16], 0u) << "a full ring starts over";
  uint32_t discards = 0;
  for (uint32_t flags : port.mapFlags)
    discards += flags == (MapWaitGpu | MapDiscard) ? 1 : 0;
  EXPECT_EQ(discards, 1u);

  GpuResource& buffer = *program->constantBuffer;
  const auto* bytes = static_cast<const float*>(buffer.lock(gpu(), kMapAccessRead, nullptr));
  ASSERT_NE(bytes, nullptr);
  for (uint32_t p : {0u, 7u, 199u}) {
    const int32_t j = constantSlotOf(*program, p);
    ASSERT_GE(j, 0);
    EXPECT_EQ(bytes[4 * j], p == 7 ? 16.0f : float(p)) << p;
    EXPECT_EQ(bytes[4 * j + 3], 3.0f) << p;
  }
  buffer.unlock(gpu().commandBuffer);
}

// A device that answers the discard map "busy" has the batch submitted
// first and is asked again with the default bit added (0x10A).
TEST_F(ArbConstantUploadOnKernel, ABusyDiscardMapIsAskedAgainAfterASubmission) {
  constexpr uint32_t kSlots = 200;
  ArbProgram* program = programOf(kArbVertexKind, vertexReadingSlots(kSlots), kSlots);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  for (uint32_t upload = 0; upload < 16; ++upload)
    ASSERT_EQ(program->uploadVertexConstants(ctx), 0u);
  ArbUploadRecordingPort port(*gpu().commandBuffer);
  KernelPort* const own = gpu().commandBuffer;
  gpu().commandBuffer = &port;
  port.answerBusyOnce = true;
  // Work in the open batch, so that a submission has something to send.
  hardwareContextOps().appendFenceNoop(ctx);
  EXPECT_EQ(program->uploadVertexConstants(ctx), 0u);
  gpu().commandBuffer = own;
  ASSERT_GE(port.mapFlags.size(), 2u);
  EXPECT_EQ(port.mapFlags[0], 0xAu);
  EXPECT_EQ(port.mapFlags[1], 0x10Au);
  EXPECT_EQ(port.submittedAtMap[1], port.submittedAtMap[0] + 1) << "one submission between the two maps";
  EXPECT_EQ(program->blockOffset, 0u);
}

// A rectangle texture of 640 x 480 gives its unit's scale pair 1/640 and
// 1/480: components x and y for an even scale slot, z and w for an odd one.
TEST_F(ArbConstantUploadOnKernel, RectangleUnitsStoreTheirReciprocalSizeBySlotParity) {
  TextureObject* rectangle = ctx->texture.defaultTexture[TextureTargetRectangle];
  ASSERT_NE(rectangle, nullptr);
  auto* base = const_cast<TextureImage*>(rectangle->baseImage(ctx));
  ASSERT_NE(base, nullptr);
  const int32_t saved[2] = {base->width, base->height};
  const uint8_t savedImmutable = rectangle->immutable;
  // Immutable storage needs no validation: the scales alone are looked at.
  rectangle->immutable = 1;
  base->width = 640;
  base->height = 480;
  struct Case {
    uint32_t scaleSlot;
    uint32_t first;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{2, 0}}) {
    SCOPED_TRACE(testing::Message() << "scale slot " << c.scaleSlot);
    ArbProgram* program = programOf(kArbFragmentKind, fragmentReadingSlots(1), 1, 2);
    ASSERT_NE(program, nullptr);
    auto* fragment = static_cast<ArbFragmentProgram*>(program);
    fragment->textureUnits[3] = {2, 1, 0, c.scaleSlot};
    ctx->texture.textureUnits[3].samplingTexture = rectangle;
    for (uint32_t p = 1; p < 3; ++p)
      std::memset(program->parameterCache[p].value, 0, sizeof program->parameterCache[p].value);
    program->bindFragmentProgramForDraw(ctx);
    const float* pair = program->parameterCache[1 + c.scaleSlot / 2].value + c.first;
    EXPECT_EQ(pair[0], 1.0f / 640.0f);
    EXPECT_EQ(pair[1], 1.0f / 480.0f);
    EXPECT_EQ(program->parameterCache[1 + c.scaleSlot / 2].value[2 - c.first], 0.0f) << "the other pair";
    EXPECT_TRUE(program->parameterCache[1 + c.scaleSlot / 2].changed);
  }
  ctx->texture.textureUnits[3].samplingTexture = nullptr;
  base->width = saved[0];
  base->height = saved[1];
  rectangle->immutable = savedImmutable;
}

bool failArbUploadStorage(GlContext*, TextureObject*, uint32_t) { return false; }

// A unit whose texture storage cannot be validated fails the binding with 7
// once, leaving the program invalid and the default fragment program bound;
// the next binding with the same sampler state fails with 8 at once, with
// both default programs bound.
TEST_F(ArbConstantUploadOnKernel, AUnitWhoseStorageFailedReturnsSevenThenEight) {
  ArbProgram* program = programOf(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  program->valid = 1;
  TextureObject* texture = ctx->texture.defaultTexture[TextureTarget2D];
  auto* fragment = static_cast<ArbFragmentProgram*>(program);
  fragment->textureUnits[0] = {1, 1, 0, 0};
  ctx->texture.textureUnits[0].samplingTexture = texture;
  const uint8_t savedImmutable = texture->immutable;
  const uint32_t savedStamp = texture->samplerCheckStamp;
  texture->immutable = 0;
  const TextureStorageValidator previous = setTextureStorageValidator(failArbUploadStorage);
  EXPECT_EQ(program->bindFragmentProgramForDraw(ctx), 7u);
  EXPECT_EQ(program->valid, 0);
  const HardwareContext& hw = gpu().hardware;
  EXPECT_EQ(hw.fragmentProgram, hw.defaultFragmentProgram);
  bindVertexProgram(gpu().hardware, nullptr);
  EXPECT_EQ(program->bindFragmentProgramForDraw(ctx), 8u);
  EXPECT_EQ(hw.fragmentProgram, hw.defaultFragmentProgram);
  EXPECT_EQ(hw.vertexProgram, hw.defaultVertexProgram) << "both default programs";
  setTextureStorageValidator(previous);
  texture->storageValidationFailed = 0;
  texture->samplerCheckStamp = savedStamp;
  texture->immutable = savedImmutable;
  ctx->texture.textureUnits[0].samplingTexture = nullptr;
}

// The generated fixed-function fragment program's texture whose storage
// cannot be validated fails that draw alone: the default fragment program
// draws it and the texture is remembered as unusable with that sampler
// state and those contents (the next draw fails at once, with no second
// storage attempt), but the program stays valid and the texture keeps no
// lasting failure. Once the texture's contents change and its storage can
// be validated, the program draws again.
uint32_t gStorageAttempts = 0;
bool failCountedStorage(GlContext*, TextureObject*, uint32_t) {
  ++gStorageAttempts;
  return false;
}
bool passCountedStorage(GlContext*, TextureObject*, uint32_t) {
  ++gStorageAttempts;
  return true;
}

TEST_F(ArbConstantUploadOnKernel, AGeneratedProgramsUnusableTextureFailsOnlyTheDrawsThatSampleIt) {
  ArbProgram* program = programOf(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  program->valid = 1;
  ArbProgram*& generated = draw::derivedState(ctx).fixedFunctionFragmentProgram;
  ArbProgram* const savedGenerated = generated;
  generated = program;
  TextureObject* texture = ctx->texture.defaultTexture[TextureTarget2D];
  static_cast<ArbFragmentProgram*>(program)->textureUnits[0] = {1, 1, 0, 0};
  ctx->texture.textureUnits[0].samplingTexture = texture;
  const uint8_t savedImmutable = texture->immutable;
  texture->immutable = 0;
  const HardwareContext& hw = gpu().hardware;
  const struct {
    const char* what;
    TextureStorageValidator validator;
    bool contentsChange;
    uint32_t result;
    uint32_t attempts;
    bool drawsWithProgram;
  } steps[] = {
      {"the storage fails", failCountedStorage, false, 7, 1, false},
      {"the same state again", passCountedStorage, false, 8, 0, false},
      {"new contents that validate", passCountedStorage, true, 0, 1, true},
  };
  const TextureStorageValidator previous = setTextureStorageValidator(failCountedStorage);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    setTextureStorageValidator(step.validator);
    if (step.contentsChange)
      texture->changeCount += 1;
    gStorageAttempts = 0;
    EXPECT_EQ(program->bindFragmentProgramForDraw(ctx), step.result);
    EXPECT_EQ(gStorageAttempts, step.attempts);
    EXPECT_EQ(program->valid, 1) << "the program serves later draws";
    EXPECT_EQ(texture->storageValidationFailed, 0);
    if (step.drawsWithProgram)
      EXPECT_EQ(hw.fragmentProgram, program->compiler()->compiledStageProgram());
    else
      EXPECT_EQ(hw.fragmentProgram, hw.defaultFragmentProgram);
  }
  setTextureStorageValidator(previous);
  texture->immutable = savedImmutable;
  ctx->texture.textureUnits[0].samplingTexture = nullptr;
  generated = savedGenerated;
}

/// The per-draw routines with test programs made effective: each test
/// puts its programs in place and the fixture gives the context's own back
/// at the end.
class ArbDrawUpdateOnKernel : public ArbConstantUploadOnKernel {
protected:
  void SetUp() override {
    ArbConstantUploadOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind)
      savedEffective[kind] = ctx->arbPrograms.effectivePrograms[kind];
    draw::derivedState(ctx).programEnableWord |= draw::kVertexProgramArbEnabled | draw::kFragmentProgramArbEnabled;
  }
  void TearDown() override {
    if (ctx) {
      for (uint32_t kind = 0; kind < kArbProgramKindCount; ++kind)
        ctx->arbPrograms.effectivePrograms[kind] = savedEffective[kind];
      draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
      binding.hasProgram = 0;
      binding.stageMask = 0;
    }
    ArbConstantUploadOnKernel::TearDown();
  }

  /// A compiled, valid program of \p kind made the effective one.
  ArbProgram* effectiveProgram(uint32_t kind, const std::vector<uint32_t>& tokens, uint32_t stateBound) {
    ArbProgram* program = programOf(kind, tokens, stateBound);
    if (!program || program->compile(ctx) != kArbCompileOk)
      return nullptr;
    program->valid = 1;
    ctx->arbPrograms.effectivePrograms[kind] = program;
    return program;
  }

  uint32_t takeError() {
    const uint32_t error = ctx->errorCode;
    ctx->errorCode = GL_NO_ERROR;
    return error;
  }

  ArbProgram* savedEffective[kArbProgramKindCount] = {};
};

// A GLSL program supplies only the stages it has: with a vertex stage alone
// the fragment program is still bound for the draw; with a fragment stage
// the fragment routine leaves the slot alone.
TEST_F(ArbDrawUpdateOnKernel, AGlslProgramTakesOverOnlyTheStagesItHas) {
  ArbProgram* fragment = effectiveProgram(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(fragment, nullptr);
  const void* compiled = fragment->compiler()->compiledStageProgram();
  struct Case {
    const char* what;
    uint32_t stages;
    bool bound;
  };
  const Case cases[] = {
      {"no GLSL program", 0, true},
      {"a GLSL vertex stage only", 0x1, true},
      {"GLSL vertex and fragment stages", 0x11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindFragmentProgram(gpu().hardware, nullptr);
    draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
    binding.hasProgram = c.stages != 0;
    binding.stageMask = c.stages;
    validateFragmentProgramForDraw(ctx);
    EXPECT_EQ(gpu().hardware.fragmentProgram == compiled, c.bound);
    EXPECT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  }
}

// The fog hook takes an enabled fragment program's fog option: the mode it
// names is the one GL_FOG_MODE of that name gives fixed-function fog,
// whether GL_FOG is on or not; a program without the option draws without
// fog even with GL_FOG on.
TEST_F(ArbDrawUpdateOnKernel, TheFogHookTakesTheFragmentProgramsFogOption) {
  constexpr GLenum kFogModes[3] = {GL_LINEAR, 0x0800 /* GL_EXP */, 0x0801 /* GL_EXP2 */};
  auto fogOn = [&] { return (gpu().hardware.stageKeys.fragment[FragmentKeyFog::FlagsByte] >> 6) & 1u; };
  auto fogMode = [&] { return (gpu().hardware.stageKeys.fragment[FragmentKeyFog::FieldsByte] >> 3) & 3u; };
  auto runFogHook = [&] { hardwareContextOps().updateHwState(ctx, HwStateUpdate::Fog, 0); };
  draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
  // Fixed-function fog of each mode, for the codes to compare with.
  uint32_t codes[3] = {};
  binding.fragmentProgramEnabled = 0;
  ctx->raster.enables |= CapFog;
  for (uint32_t m = 0; m < 3; ++m) {
    ctx->raster.fogMode = kFogModes[m];
    runFogHook();
    ASSERT_EQ(fogOn(), 1u);
    codes[m] = fogMode();
  }
  ASSERT_NE(codes[0], codes[2]);
  ArbProgram* program = effectiveProgram(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(program, nullptr);
  auto* fragment = static_cast<ArbFragmentProgram*>(program);
  binding.fragmentProgramEnabled = 1;
  struct Case {
    const char* what;
    bool option;
    int32_t programMode;
    bool glFog;
    GLenum glMode;
  };
  const Case cases[] = {
      {"linear option, GL_FOG off", true, 0, false, kFogModes[2]},
      {"exp2 option over GL_LINEAR", true, 2, true, kFogModes[0]},
      {"exp option", true, 1, true, kFogModes[0]},
      {"no option, GL_FOG on", false, 1, true, kFogModes[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fragment->fogEnabled = c.option ? 1 : 0;
    fragment->fogMode = c.programMode;
    ctx->raster.enables = c.glFog ? ctx->raster.enables | CapFog : ctx->raster.enables & ~uint64_t(CapFog);
    ctx->raster.fogMode = c.glMode;
    runFogHook();
    EXPECT_EQ(fogOn(), c.option ? 1u : 0u);
    if (c.option) {
      EXPECT_EQ(fogMode(), codes[c.programMode]);
    }
  }
  binding.fragmentProgramEnabled = 0;
  ctx->raster.enables &= ~uint64_t(CapFog);
}

// A unit whose bound texture cannot be sampled (the default 2D texture has
// no image) samples the dummy texture of its target.
TEST_F(ArbDrawUpdateOnKernel, AnUnusableTextureIsReplacedByTheDummyOfItsTarget) {
  ArbProgram* program = effectiveProgram(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(program, nullptr);
  static_cast<ArbFragmentProgram*>(program)->textureUnits[2] = {TextureTarget2D, 1, 0, 0};
  validateFragmentProgramForDraw(ctx);
  TextureObject* sampled = ctx->texture.textureUnits[2].samplingTexture;
  ASSERT_NE(sampled, nullptr);
  EXPECT_EQ(sampled, getDummyTexture(ctx, TextureTarget2D, false));
  EXPECT_NE(sampled, ctx->texture.textureUnits[2].boundTexture[TextureTarget2D]);
  EXPECT_EQ(ctx->texture.textureUnits[2].completeLevelMask[kTextureTargetSlots], 0u);
  ctx->texture.textureUnits[2].samplingTexture = nullptr;
}

// An invalid fragment program records GL_INVALID_OPERATION at every draw
// and leaves the default fragment program bound; an invalid vertex program
// is skipped without an error.
TEST_F(ArbDrawUpdateOnKernel, AnInvalidFragmentProgramFailsEveryDrawAndAVertexProgramIsSkipped) {
  ArbProgram* fragment = effectiveProgram(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ArbProgram* vertex = effectiveProgram(kArbVertexKind, vertexReadingSlots(1), 1);
  ASSERT_TRUE(fragment && vertex);
  fragment->valid = vertex->valid = 0;
  bindVertexProgram(gpu().hardware, nullptr);
  for (int draw = 0; draw < 2; ++draw) {
    SCOPED_TRACE(testing::Message() << "draw " << draw);
    validateFragmentProgramForDraw(ctx);
    EXPECT_EQ(takeError(), uint32_t(GL_INVALID_OPERATION));
    EXPECT_EQ(gpu().hardware.fragmentProgram, gpu().hardware.defaultFragmentProgram);
    validateVertexProgramForDraw(ctx);
    EXPECT_EQ(takeError(), uint32_t(GL_NO_ERROR));
    EXPECT_EQ(gpu().hardware.vertexProgram, nullptr) << "nothing bound for the invalid vertex program";
  }
}

// A fragment program compiled for one render target is compiled again, by
// one more back-end request, once the draw goes to two; the next draw with
// two compiles nothing.
TEST_F(ArbDrawUpdateOnKernel, AChangedDrawBufferCountRecompilesTheFragmentProgram) {
  ArbProgram* program = effectiveProgram(kArbFragmentKind, fragmentReadingSlots(1), 1);
  ASSERT_NE(program, nullptr);
  auto* fragment = static_cast<ArbFragmentProgram*>(program);
  uint32_t& targets = gpu().hardware.renderTargetCount;
  const uint32_t saved = targets;
  targets = fragment->recordedDrawBufferCount + 1;
  const uint32_t before = backEnd.compileRequests();
  validateFragmentProgramForDraw(ctx);
  EXPECT_EQ(backEnd.compileRequests(), before + 1);
  EXPECT_EQ(fragment->recordedDrawBufferCount, targets);
  EXPECT_EQ(gpu().hardware.fragmentProgram, program->compiler()->compiledStageProgram());
  validateFragmentProgramForDraw(ctx);
  EXPECT_EQ(backEnd.compileRequests(), before + 1) << "the count is unchanged now";
  targets = saved;
}

// A position-invariant program without state-bound parameters has
// constants of its own (the modelview-projection rows): they are uploaded
// after a change of the modelview, the product or the clip planes, and not
// after other state changes.
TEST_F(ArbDrawUpdateOnKernel, PositionInvariantConstantsFollowOnlyTheTransformGroups) {
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbOutput(3)}, {arbSrc(arbAttrib(3))});
  ArbProgram* program = programOf(kArbVertexKind, stream.finish(), 0);
  ASSERT_NE(program, nullptr);
  program->optionWord = kArbPositionInvariantOption;
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  program->valid = 1;
  ctx->arbPrograms.effectivePrograms[kArbVertexKind] = program;
  const int32_t row0 = constantSlotOf(*program, 0);
  ASSERT_GE(row0, 0) << "the first matrix row has a constant slot";
  float* vector = const_cast<float*>(pushVector(kVariantStageVertex, row0));
  const float* expected = ctx->matrixStacks.internal.top->matrices[2].m;
  struct Case {
    const char* what;
    uint32_t groups;
    bool uploads;
  };
  const Case cases[] = {
      {"modelview", ProgramStateGroup::Modelview, true},
      {"modelview-projection", ProgramStateGroup::ModelviewProjection, true},
      {"clip planes", ProgramStateGroup::ClipPlanes, true},
      {"projection alone", ProgramStateGroup::Projection, false},
      {"fog colour", ProgramStateGroup::FogColor, false},
      {"env parameters", ProgramStateGroup::EnvParameters, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float poison[4] = {-7, -7, -7, -7};
    std::memcpy(vector, poison, sizeof poison);
    ctx->raster.vertexProgramStateChanges = c.groups;
    updateVertexProgramParameters(ctx);
    EXPECT_EQ(std::memcmp(vector, expected, sizeof poison) == 0, c.uploads);
    EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0u) << "the mask is cleared either way";
  }
}

// A vertex program compiled for one set of enabled clip planes is compiled
// again when the draw finds another (one more back-end request), and then
// not again while the planes stay.
TEST_F(ArbDrawUpdateOnKernel, AnotherSetOfClipPlanesRecompilesTheVertexProgram) {
  ArbStreamWriter stream;
  stream.op(kArbOpMOV, {arbOutput(3)}, {arbSrc(arbAttrib(3))});
  ArbProgram* program = programOf(kArbVertexKind, stream.finish(), 0);
  ASSERT_NE(program, nullptr);
  program->optionWord = kArbPositionInvariantOption;
  ASSERT_EQ(program->compile(ctx), kArbCompileOk);
  program->valid = 1;
  ctx->arbPrograms.effectivePrograms[kArbVertexKind] = program;
  auto* vertex = static_cast<ArbVertexProgram*>(program);
  ASSERT_EQ(vertex->recordedClipPlaneMask, 0u);
  const uint32_t before = backEnd.compileRequests();
  ctx->raster.clipPlaneEnableMask = 0x2;
  validateVertexProgramForDraw(ctx);
  EXPECT_EQ(backEnd.compileRequests(), before + 1);
  EXPECT_EQ(vertex->recordedClipPlaneMask, 0x2u);
  EXPECT_EQ(program->valid, 1);
  EXPECT_EQ(gpu().hardware.vertexProgram, program->compiler()->compiledStageProgram());
  validateVertexProgramForDraw(ctx);
  EXPECT_EQ(backEnd.compileRequests(), before + 1) << "the planes stayed";
  ctx->raster.clipPlaneEnableMask = 0;
}

// A context sharing the program table recompiles a program this context
// drew with, which destroys the stage program this context's hardware
// still names. Before that stage is read again the slot forgets it
// (compared, never read): at the next draw, which binds the program's new
// stage, and when the binding moves away from the program.
TEST_F(ArbDrawUpdateOnKernel, AStageAnotherContextReplacedIsForgottenUnread) {
  const std::string texts[2] = {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n",
                                "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                "MOV result.color, program.local[0];\nEND\n"};
  auto load = [](GLuint name, const std::string& text) {
    glNamedProgramStringEXT(name, GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                            text.data());
  };
  constexpr GLuint kName = 7;
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, kName);
  load(kName, texts[0]);
  ASSERT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  ArbProgram* program = ctx->arbPrograms.boundPrograms[kArbVertexKind];
  ASSERT_NE(program->compiler(), nullptr);
  GlContext* const first = ctx;
  GlContext* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(createSharingContext(2, 1, ProfileCompatibility, second));
  const void*& slot = gpu().hardware.vertexProgram;
  const struct {
    const char* what;
    bool bindsAway;
  } cases[] = {{"the next draw", false}, {"a binding that moves away", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    validateVertexProgramForDraw(ctx);
    ASSERT_EQ(slot, program->compiler()->compiledStageProgram());
    setCurrentGlContext(second);
    load(kName, texts[1]);
    EXPECT_EQ(second->errorCode, uint32_t(GL_NO_ERROR));
    setCurrentGlContext(first);
    ctx->flags &= ~kFlagWordVertexProgram;
    if (c.bindsAway) {
      glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
      EXPECT_EQ(slot, nullptr);
    } else {
      { const ArbProgramDrawLock draw(ctx); }
      EXPECT_EQ(slot, nullptr);
      EXPECT_NE(ctx->flags & kFlagWordVertexProgram, 0u) << "the draw binds the program again";
      validateVertexProgramForDraw(ctx);
      EXPECT_EQ(slot, program->compiler()->compiledStageProgram());
    }
    EXPECT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  }
  kernel().completeAllBatches();
  destroyGlContext(second);
}

// The same through the draws that take the lock outside the array and
// element draws: the flush of immediate-mode primitives and a
// transform-feedback draw (one that fails its capture check after the
// validation) bind the program's new stage, never drawing with the
// destroyed one.
TEST_F(ArbDrawUpdateOnKernel, EveryDrawPathForgetsAStageAnotherContextReplaced) {
  std::string texts[2] = {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n",
                          "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                          "MOV result.color, program.local[0];\nEND\n"};
  auto load = [](GLuint name, const std::string& text) {
    glNamedProgramStringEXT(name, GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                            text.data());
  };
  constexpr GLuint kName = 8;
  // The draws run with the vertex program alone: the fixed-function
  // fragment stage draws behind it.
  draw::derivedState(ctx).programEnableWord &= ~draw::kFragmentProgramArbEnabled;
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, kName);
  load(kName, texts[0]);
  ASSERT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  ArbProgram* program = ctx->arbPrograms.boundPrograms[kArbVertexKind];
  GLuint feedback = 0;
  glGenTransformFeedbacks(1, &feedback);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
  ASSERT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  GlContext* const first = ctx;
  GlContext* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(createSharingContext(2, 1, ProfileCompatibility, second));
  const void*& slot = gpu().hardware.vertexProgram;
  const struct {
    const char* what;
    void (*draw)(GLuint feedback);
    uint32_t error;
  } cases[] = {
      {"an immediate-mode draw",
       [](GLuint) {
         glBegin(GL_TRIANGLES);
         glVertex4f(-1, -1, 0, 1);
         glVertex4f(1, -1, 0, 1);
         glVertex4f(-1, 1, 0, 1);
         glEnd();
         glFlush();
       },
       GL_NO_ERROR},
      {"a transform-feedback draw", [](GLuint name) { glDrawTransformFeedback(GL_TRIANGLES, name); },
       GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    validateVertexProgramForDraw(ctx);
    ASSERT_NE(program->compiler(), nullptr);
    const void* replaced = program->compiler()->compiledStageProgram();
    ASSERT_EQ(slot, replaced);
    setCurrentGlContext(second);
    load(kName, texts[1]);
    EXPECT_EQ(second->errorCode, uint32_t(GL_NO_ERROR));
    setCurrentGlContext(first);
    ctx->flags &= ~kFlagWordVertexProgram;
    c.draw(feedback);
    EXPECT_EQ(takeError(), c.error);
    EXPECT_NE(slot, replaced);
    EXPECT_EQ(slot, program->compiler()->compiledStageProgram()) << "the draw binds the program's new stage";
    std::swap(texts[0], texts[1]);
  }
  kernel().completeAllBatches();
  destroyGlContext(second);
}

// A context whose hardware still names the stage another context's load
// destroyed is torn down without drawing again: the teardown reads nothing
// of that stage (AddressSanitizer sees any read of it).
TEST_F(ArbDrawUpdateOnKernel, AContextTornDownAfterAnotherReplacedItsStageReadsNothingOfIt) {
  std::string texts[2] = {"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n",
                                "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                "MOV result.color, program.local[0];\nEND\n"};
  auto load = [](GLuint name, const std::string& text) {
    glNamedProgramStringEXT(name, GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                            text.data());
  };
  constexpr GLuint kName = 9;
  glBindProgramARB(GL_VERTEX_PROGRAM_ARB, kName);
  load(kName, texts[0]);
  ASSERT_EQ(takeError(), uint32_t(GL_NO_ERROR));
  ArbProgram* program = ctx->arbPrograms.boundPrograms[kArbVertexKind];
  GlContext* const first = ctx;
  GlContext* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(createSharingContext(2, 1, ProfileCompatibility, second));
  const struct {
    const char* what;
    bool enabled;
  } cases[] = {{"with the target enabled", true}, {"with the target disabled since", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!second) {
      ASSERT_NO_FATAL_FAILURE(createSharingContext(2, 1, ProfileCompatibility, second));
    }
    setCurrentGlContext(second);
    glBindProgramARB(GL_VERTEX_PROGRAM_ARB, kName);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    validateVertexProgramForDraw(second);
    ASSERT_NE(program->compiler(), nullptr);
    ASSERT_EQ(draw::gpuState(second)->hardware.vertexProgram, program->compiler()->compiledStageProgram());
    if (!c.enabled)
      glDisable(GL_VERTEX_PROGRAM_ARB);
    EXPECT_EQ(second->errorCode, uint32_t(GL_NO_ERROR));
    setCurrentGlContext(first);
    const void* named = draw::gpuState(second)->hardware.vertexProgram;
    load(kName, texts[1]);
    EXPECT_EQ(takeError(), uint32_t(GL_NO_ERROR));
    ASSERT_NE(program->compiler(), nullptr);
    // Compared, never read: the other context still names the stage the
    // load replaced.
    EXPECT_EQ(draw::gpuState(second)->hardware.vertexProgram, named);
    EXPECT_NE(program->compiler()->compiledStageProgram(), named);
    kernel().completeAllBatches();
    destroyGlContext(second);
    second = nullptr;
    std::swap(texts[0], texts[1]);
  }
  EXPECT_EQ(ctx->arbPrograms.boundPrograms[kArbVertexKind], program) << "the program outlives the other context";
}

} // namespace
} // namespace qa
