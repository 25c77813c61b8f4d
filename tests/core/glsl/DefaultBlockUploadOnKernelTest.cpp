// The upload of a stage's default uniform block at draw time, on a context
// over the simulated kernel: nothing without the uniform-value flag bits or
// without a block in memory, the shadow written at the pool's write
// position when it changed or when the pool moved to another buffer, an
// unchanged block not written again, and a pool that cannot take the block
// recording GL_OUT_OF_MEMORY with the block left dirty for the next draw.
// A uniform set through GL reaches the uploaded block, bound for the stage.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl/UniformStore.h"
#include "device/CommandBuffer.h"
#include "hw/BindingTables.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"
#include "hw/GpuResourcePool.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t kValueFlags = kFlagWordStageConstants | kFlagWordComputeStageConstants;

constexpr const char* kDefaultBlockUploadFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";
constexpr const char* kBigArrayVertex = "#version 330\nin vec4 p;\nuniform vec4 big[64];\n"
                                        "void main() { gl_Position = p + big[5] + big[40]; }\n";
constexpr const char* kBigArrayFragment = "#version 330\nuniform vec4 fbig[64];\nuniform int k;\nout vec4 c;\n"
                                          "void main() { c = fbig[k]; }\n";
/// The flag-word bits that run a draw's upload of the default block (their
/// compute twins wait for a dispatch).
constexpr uint64_t kUploadFlags = kFlagWordStageResources | kFlagWordStageConstants;

class DefaultBlockUploadOnKernel : public test::ProgramContextOnKernel {
protected:
  void SetUp() override {
    test::ProgramContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    stage.stage = kVertexStage;
    stage.memorySlotBytes = kBlockBytes;
    stage.defaultBlockShadow = reinterpret_cast<uint8_t*>(shadow);
    for (uint32_t i = 0; i < kBlockWords; ++i)
      shadow[i] = 0xB000 + i;
  }
  void TearDown() override {
    stage.defaultBlockShadow = nullptr;
    test::ProgramContextOnKernel::TearDown();
  }

  GpuResourcePool& pool() { return *gpu().hardware.pools[kVertexStage]; }
  HardwareContext& hw() { return gpu().hardware; }

  /// The words of the pool's current buffer from the stage's upload on.
  std::vector<uint32_t> uploaded() {
    const uint32_t* mapped = static_cast<const uint32_t*>(pool().current->mappedAddress);
    return std::vector<uint32_t>(mapped + state.ringOffset / 4, mapped + state.ringOffset / 4 + kBlockWords);
  }
  std::vector<uint32_t> shadowWords() const { return std::vector<uint32_t>(shadow, shadow + kBlockWords); }

  static constexpr uint32_t kBlockBytes = 80;
  static constexpr uint32_t kBlockWords = kBlockBytes / 4;
  /// What the context's draws keep of the bound vertex stage.
  StageDrawState& vertexState() { return ctx->programManager->stageDrawState[kVertexStage]; }

  alignas(64) uint32_t shadow[kBlockWords] = {};
  HardwareProgram stage;
  StageDrawState state;
};

TEST_F(DefaultBlockUploadOnKernel, NothingGoesOutWithoutTheValueBitsOrWithoutABlockInMemory) {
  struct Case {
    const char* what;
    uint64_t flags;
    uint32_t blockBytes;
    uint8_t dirtyAfter;
  } cases[] = {
      {"no uniform-value bit", kFlagWordStageResources, kBlockBytes, 1},
      {"every uniform in registers", kFlagWordStageConstants, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->flags = (ctx->flags & ~(kValueFlags | kFlagWordStageResources)) | c.flags;
    stage.memorySlotBytes = c.blockBytes;
    stage.defaultBlockDirty = 1;
    EXPECT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
    EXPECT_EQ(pool().current, nullptr);
    EXPECT_EQ(stage.defaultBlockDirty, c.dirtyAfter);
  }
}

TEST_F(DefaultBlockUploadOnKernel, AChangedShadowIsWrittenOnceAndAgainAfterThePoolMovesOn) {
  ctx->flags |= kFlagWordStageConstants;
  stage.defaultBlockDirty = 1;
  ASSERT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
  ASSERT_NE(pool().current, nullptr);
  EXPECT_EQ(stage.defaultBlockDirty, 0);
  EXPECT_EQ(state.ring, &pool());
  EXPECT_EQ(uploaded(), shadowWords());
  const uint32_t firstOffset = state.ringOffset;
  EXPECT_EQ(pool().cursor, firstOffset + 128) << "80 bytes take two 64-byte granules";

  // Unchanged: no second write.
  ASSERT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
  EXPECT_EQ(pool().cursor, firstOffset + 128);

  // A setter changed the shadow.
  shadow[3] = 0xC0FFEE;
  stage.defaultBlockDirty = 1;
  ASSERT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
  EXPECT_EQ(state.ringOffset, firstOffset + 128);
  EXPECT_EQ(uploaded(), shadowWords());

  // The pool moved to another buffer for another stage's block: the
  // unchanged shadow goes into the new one.
  const uint32_t generation = pool().generation;
  ASSERT_EQ(pool().reserve(gpu(), pool().capacity), 0u);
  ASSERT_NE(pool().generation, generation);
  ASSERT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
  EXPECT_EQ(state.ringGeneration, pool().generation);
  EXPECT_EQ(uploaded(), shadowWords());
}

TEST_F(DefaultBlockUploadOnKernel, APoolWithoutRoomRecordsOutOfMemoryAndTheNextDrawUploads) {
  struct Case {
    const char* what;
    int32_t cb2cr;
    bool answer;
  } cases[] = {{"constant promotion on", 1, true}, {"constant promotion off", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->resolvedSettings.cb2cr = c.cb2cr;
    pool().releaseAll(*gpu().commandBuffer);
    // Every buffer made and none handed out: nothing can be taken.
    pool().inUse = GpuResourcePool::kResourceCount;
    ctx->flags = (ctx->flags & ~kValueFlags) | kFlagWordStageConstants;
    stage.defaultBlockDirty = 1;
    EXPECT_EQ(stage.uploadDefaultUniformBlock(ctx, state), c.answer);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(stage.defaultBlockDirty, 1);
    EXPECT_EQ(ctx->flags & kValueFlags, kValueFlags) << "the next draw tries again";

    pool().inUse = 0;
    EXPECT_TRUE(stage.uploadDefaultUniformBlock(ctx, state));
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(stage.defaultBlockDirty, 0);
    EXPECT_EQ(uploaded(), shadowWords());
  }
}

// With constant promotion on, an array too large for the registers lives
// in the vertex stage's default block: glUniform4f writes its element into
// the shadow, and the draw-time validation uploads the block and binds it
// at the block's buffer slot of the vertex stage.
TEST_F(DefaultBlockUploadOnKernel, AUniformSetThroughGlReachesTheUploadedAndBoundBlock) {
  ctx->resolvedSettings.cb2cr = 1;
  const GLuint name = test::linkedProgram(kBigArrayVertex, kDefaultBlockUploadFragment);
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  HardwareProgram* vertex = ctx->programManager->boundStages[kVertexStage];
  ASSERT_NE(vertex, nullptr);
  ASSERT_GT(vertex->memorySlotBytes, 0u) << "the array lives in memory";
  const GLint five = glGetUniformLocation(name, "big[5]");
  ASSERT_GE(five, 0);
  glUniform4f(five, 0.25f, -3.5f, 7.0f, 1024.0f);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(vertex->defaultBlockDirty, 1);

  draw::validateDerivedState(ctx);
  ASSERT_NE(pool().current, nullptr);
  EXPECT_EQ(vertexState().ring, &pool());
  EXPECT_EQ(vertex->defaultBlockDirty, 0);
  EXPECT_EQ(ctx->programManager->stageReady[kVertexStage], 1);
  const float expected[4] = {0.25f, -3.5f, 7.0f, 1024.0f};
  const uint8_t* mapped = static_cast<const uint8_t*>(pool().current->mappedAddress);
  // The element's slot in the stage, as the setter's binding recorded it.
  auto* program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  const UniformSlot* slot = program->uniformStorage->entryAt(uint32_t(five))->valueSlots[0].stageSlot;
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(slot->residence, kSlotInMemory);
  EXPECT_EQ(std::memcmp(mapped + vertexState().ringOffset + slot->offset * 4, expected, sizeof expected), 0)
      << "the element at its place in the uploaded block";
  // The range is bound at the block's buffer slot of the vertex stage.
  ASSERT_NE(vertex->uniformStore, nullptr);
  const int32_t bufferSlot = vertex->uniformStore->getDefaultBlockStageSlot(kVertexStage);
  ASSERT_GE(bufferSlot, 0);
  const SurfaceCacheEntry& bound = hw().shadow->surfaceCache[vertex->hardwareStage][bufferSlot];
  EXPECT_EQ(bound.resource, pool().current);
  EXPECT_EQ(bound.offset, vertexState().ringOffset);
  EXPECT_EQ(std::memcmp(bound.surfaceState, pool().surfaceImage, 64), 0);

  // Nothing changed: the next draw writes no second copy.
  const uint32_t cursor = pool().cursor;
  draw::validateDerivedState(ctx);
  EXPECT_EQ(pool().cursor, cursor);
  glUseProgram(0);
  glDeleteProgram(name);
}

// After a draw the upload bits are clear, so the next draw of an unchanged
// program writes no copy and binds nothing; a value that did not change
// and a change in another stage's block leave the stage alone too, and a
// new value is written and bound at its new place.
TEST_F(DefaultBlockUploadOnKernel, OnlyAChangedBlockIsWrittenAndBoundAgain) {
  ctx->resolvedSettings.cb2cr = 1;
  const GLuint name = test::linkedProgram(kBigArrayVertex, kBigArrayFragment);
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  HardwareProgram* vertex = ctx->programManager->boundStages[kVertexStage];
  HardwareProgram* fragment = ctx->programManager->boundStages[kFragmentStage];
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(fragment, nullptr);
  ASSERT_GT(vertex->memorySlotBytes, 0u);
  ASSERT_GT(fragment->memorySlotBytes, 0u);
  const GLint five = glGetUniformLocation(name, "big[5]");
  const GLint fragmentElement = glGetUniformLocation(name, "fbig[3]");
  ASSERT_GE(five, 0);
  ASSERT_GE(fragmentElement, 0);
  glUniform4f(five, 1.0f, 2.0f, 3.0f, 4.0f);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(ctx->flags & kUploadFlags, 0u) << "a draw leaves no upload bit behind";
  const int32_t slot = vertex->uniformStore->getDefaultBlockStageSlot(kVertexStage);
  ASSERT_GE(slot, 0);
  const SurfaceCacheEntry& bound = hw().shadow->surfaceCache[vertex->hardwareStage][slot];
  const uint64_t vertexSurfaces = stageSurfacesDirtyBit(vertex->hardwareStage);

  struct Case {
    const char* what;
    GLint location;
    float x;
    bool vertexWritten;
  } cases[] = {
      {"nothing set", -1, 0.0f, false},
      {"the same value again", five, 1.0f, false},
      {"a value of the fragment stage's block", fragmentElement, 9.0f, false},
      {"a new value", five, 5.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.location >= 0)
      glUniform4f(c.location, c.x, 2.0f, 3.0f, 4.0f);
    const uint32_t cursor = pool().cursor;
    const uint32_t offset = vertexState().ringOffset;
    hw().dirty.pipelineDirty &= ~vertexSurfaces;
    const uint64_t submitted = gpu().commandBuffer->commandBuffer().lastSubmittedSerial.load();
    draw::validateDerivedState(ctx);
    EXPECT_EQ(pool().cursor != cursor, c.vertexWritten);
    // Writing a block the open batch reads submits that batch first, and
    // the next one binds every stage's blocks again.
    const bool batchSubmitted = gpu().commandBuffer->commandBuffer().lastSubmittedSerial.load() != submitted;
    EXPECT_EQ((hw().dirty.pipelineDirty & vertexSurfaces) != 0, c.vertexWritten || batchSubmitted)
        << "the vertex block bound again";
    EXPECT_EQ(vertexState().ringOffset != offset, c.vertexWritten);
    EXPECT_EQ(bound.resource, pool().current);
    EXPECT_EQ(bound.offset, vertexState().ringOffset) << "the binding follows the last copy";
    const UniformSlot* element = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name))
                                     ->uniformStorage->entryAt(uint32_t(five))
                                     ->valueSlots[0]
                                     .stageSlot;
    ASSERT_NE(element, nullptr);
    float uploaded[4] = {};
    std::memcpy(uploaded, static_cast<const uint8_t*>(pool().current->mappedAddress) + vertexState().ringOffset +
                              element->offset * 4,
                sizeof uploaded);
    EXPECT_EQ(uploaded[0], c.vertexWritten ? 5.0f : 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->flags & kUploadFlags, 0u);
  }
  glUseProgram(0);
  glDeleteProgram(name);
}

} // namespace
} // namespace qa
