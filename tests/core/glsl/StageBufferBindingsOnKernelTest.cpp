// The per-draw buffer bindings of a stage on a context over the simulated
// kernel: uniform blocks, storage blocks and atomic-counter buffers reach
// the stage's surface entries from the numbered binding points they name;
// a range its buffer no longer holds leaves the stage not ready and its
// dirty byte set; the subroutine selections reach buffer slot 15 in the
// form the shader reads them, and a table that cannot be made is an
// out-of-memory error.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/ContextFlagWord.h"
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
#include "core/glsl/StageResourceBinding.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/resources/BufferObject.h"
#include "hw/BindingTables.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

/// The link places a stage's storage blocks from its storage entry 0 on.
constexpr uint32_t kOnlyStorageBlockEntry = 0;

constexpr const char* kStageBufferBindingsVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kBlockFragment = "#version 430\nlayout(std140) uniform Tint { vec4 tint; };\n"
                                       "out vec4 c;\nvoid main() { c = tint; }\n";
constexpr const char* kStorageFragment = "#version 430\nlayout(std430, binding = 2) buffer Data { vec4 d[]; };\n"
                                         "out vec4 c;\nvoid main() { c = d[1]; }\n";
constexpr const char* kSubroutineFragment =
    "#version 430\nsubroutine vec4 Pick();\n"
    "layout(index = 0) subroutine(Pick) vec4 red() { return vec4(1, 0, 0, 1); }\n"
    "layout(index = 1) subroutine(Pick) vec4 green() { return vec4(0, 1, 0, 1); }\n"
    "layout(index = 2) subroutine(Pick) vec4 blue() { return vec4(0, 0, 1, 1); }\n"
    "layout(location = 0) subroutine uniform Pick first;\n"
    "layout(location = 1) subroutine uniform Pick second;\n"
    "out vec4 c;\nvoid main() { c = first() + second(); }\n";

class StageBufferBindingsOnKernel : public test::ProgramContextOnKernel {
protected:
  void TearDown() override {
    if (ctx) {
      glUseProgram(0);
      for (GLuint name : programs)
        glDeleteProgram(name);
      for (GLuint name : buffers)
        glDeleteBuffers(1, &name);
    }
    test::ProgramContextOnKernel::TearDown();
  }

  GLuint use(const char* fragment) {
    const GLuint name = test::linkedProgram(kStageBufferBindingsVertex, fragment);
    if (name) {
      programs.push_back(name);
      glUseProgram(name);
    }
    return name;
  }
  GLuint buffer(GLenum target, GLsizeiptr bytes) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    std::vector<uint8_t> data(size_t(bytes), 0x5A);
    glBufferData(target, bytes, data.data(), GL_DYNAMIC_DRAW);
    buffers.push_back(name);
    return name;
  }
  BufferObject* bufferObject(GLuint name) {
    return static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
  }
  GpuResource* blockOf(GLuint name) {
    const BufferObject* object = bufferObject(name);
    return object && object->store.uploader ? object->store.uploader->resource : nullptr;
  }
  uint32_t dataOffsetOf(GLuint name) {
    const BufferObject* object = bufferObject(name);
    return object && object->store.uploader ? object->store.uploader->offset : 0;
  }
  ProgramObject* programObject(GLuint name) {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }
  HardwareProgram* fragment() { return ctx->programManager->boundStages[kFragmentStage]; }
  ShadowStateBlock& shadow() { return *gpu().hardware.shadow; }

  std::vector<GLuint> programs;
  std::vector<GLuint> buffers;
};

// The block's binding point holds a range of a buffer: the draw writes
// that range at the block's buffer slot of the fragment stage; a block at
// a point without a buffer binds nothing and stays drawable.
TEST_F(StageBufferBindingsOnKernel, AUniformBlockReachesItsBufferSlotFromItsBindingPoint) {
  const GLuint program = use(kBlockFragment);
  ASSERT_NE(program, 0u);
  const GLuint index = glGetUniformBlockIndex(program, "Tint");
  ASSERT_NE(index, GL_INVALID_INDEX);
  glUniformBlockBinding(program, index, 3);
  const GLuint data = buffer(GL_UNIFORM_BUFFER, 1024);
  glBindBufferRange(GL_UNIFORM_BUFFER, 3, data, 256, 64);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));

  draw::validateDerivedState(ctx);
  const RuntimeUniformBlock* block = programObject(program)->uniformStorage->uniformBlocks[index].get();
  ASSERT_NE(block, nullptr);
  const int32_t slot = block->stageSlots[kFragmentStage];
  ASSERT_GE(slot, 0);
  const SurfaceCacheEntry& entry = shadow().surfaceCache[fragment()->hardwareStage][slot];
  EXPECT_EQ(entry.resource, blockOf(data));
  EXPECT_EQ(entry.offset, 256 + dataOffsetOf(data));
  EXPECT_EQ(entry.sizeOrAuxMode, 64u);
  EXPECT_EQ(ctx->programManager->stageReady[kFragmentStage], 1);

  // The point emptied: the slot keeps nothing new and the stage draws.
  glUniformBlockBinding(program, index, 5);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(ctx->programManager->stageReady[kFragmentStage], 1);
}

// Points 84 and above lie outside the table: a block whose binding says so
// is never bound, whatever the point of the same number modulo the table.
TEST_F(StageBufferBindingsOnKernel, ABlockAtBindingPoint84IsNeverBound) {
  const GLuint program = use(kBlockFragment);
  ASSERT_NE(program, 0u);
  const GLuint data = buffer(GL_UNIFORM_BUFFER, 256);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, data);
  RuntimeUniformBlock* block = programObject(program)->uniformStorage->uniformBlocks[0].get();
  ASSERT_NE(block, nullptr);
  const int32_t slot = block->stageSlots[kFragmentStage];
  ASSERT_GE(slot, 0);
  // glUniformBlockBinding refuses 84; a stored binding can still say so.
  block->binding = kUniformBlockBindingPoints;
  ctx->flags |= kFlagWordStageResources;
  draw::validateDerivedState(ctx);
  EXPECT_EQ(shadow().surfaceCache[fragment()->hardwareStage][slot].resource, nullptr);
  EXPECT_EQ(ctx->programManager->stageReady[kFragmentStage], 1);
}

// A storage block reads its point's buffer through the stage's storage
// entries after the atomic-counter ones. A bound range that passes the end
// of the buffer's block is refused: the stage is not ready and keeps its
// dirty byte until a range that fits is bound.
TEST_F(StageBufferBindingsOnKernel, AStorageBlockIsBoundAndARefusedRangeKeepsItsDirtyByte) {
  const GLuint program = use(kStorageFragment);
  ASSERT_NE(program, 0u);
  const GLuint data = buffer(GL_SHADER_STORAGE_BUFFER, 1024);
  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, data, 128, 1 << 20);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  draw::validateDerivedState(ctx);
  HardwareProgram* stage = fragment();
  ASSERT_NE(stage, nullptr);
  const SurfaceCacheEntry& entry = shadow().storageSurfaces[stage->hardwareStage][kOnlyStorageBlockEntry];
  EXPECT_EQ(ctx->programManager->stageReady[kFragmentStage], 0);
  const StageDrawState& state = ctx->programManager->stageDrawState[kFragmentStage];
  EXPECT_EQ(state.storageBuffersDirty, 1) << "the next draw binds again";
  EXPECT_EQ(entry.resource, nullptr);

  glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, data, 128, 512);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(ctx->programManager->stageReady[kFragmentStage], 1);
  EXPECT_EQ(state.storageBuffersDirty, 0);
  EXPECT_EQ(state.boundStorageBufferCount(), 1u);
  EXPECT_EQ(entry.resource, blockOf(data));
  EXPECT_EQ(entry.offset, 128 + dataOffsetOf(data));
}

// The stage's atomic-counter list names binding points; an entry of -1
// names none and is neither bound nor counted, a point without a buffer
// is counted and binds nothing.
TEST_F(StageBufferBindingsOnKernel, AtomicCounterPointsOfMinusOneAreSkipped) {
  const GLuint data = buffer(GL_ATOMIC_COUNTER_BUFFER, 64);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 2, data);
  ProgramUniformStorage* storage = createProgramUniformStorage(ctx);
  ASSERT_NE(storage, nullptr);
  HardwareProgram stage;
  stage.stage = kFragmentStage;
  stage.hardwareStage = kHardwareStageFragment;
  // Counters are placed after the storage blocks of the stage's bound
  // program, which has none.
  ASSERT_EQ(ctx->programManager->boundStages[kFragmentStage], nullptr);
  ctx->programManager->boundStages[kFragmentStage] = &stage;
  StageDrawState state;

  struct Case {
    const char* what;
    std::vector<uint32_t> points;
    uint32_t bound;
    int32_t slotOfBuffer;
  } cases[] = {
      {"-1 first", {kNoAtomicCounterBinding, 2}, 1, 1},
      {"a point without buffer first", {4, 2}, 2, 1},
      {"only -1", {kNoAtomicCounterBinding}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (SurfaceCacheEntry& entry : shadow().storageSurfaces[kHardwareStageFragment])
      entry = SurfaceCacheEntry{};
    storage->stageAtomicBufferLists[kFragmentStage] = c.points;
    stage.atomicCountersDirty = 1;
    EXPECT_TRUE(stage.flushAtomicCounterBindings(ctx, *storage, state));
    EXPECT_EQ(state.atomicCountersDirty, 0);
    EXPECT_EQ(state.boundAtomicCounterBufferCount(), c.bound);
    for (uint32_t i = 0; i < kAtomicCounterSurfaceSlots; ++i) {
      const GpuResource* expected = int32_t(i) == c.slotOfBuffer ? blockOf(data) : nullptr;
      EXPECT_EQ(shadow().storageSurfaces[kHardwareStageFragment][i].resource, expected)
          << "slot " << i;
    }
  }
  ctx->programManager->boundStages[kFragmentStage] = nullptr;
  destroyProgramUniformStorage(storage);
}

// glUniformSubroutinesuiv selects a function per location; the draw hands
// the shader one word per location at buffer slot 15, each the position
// the uniform's own index map gives the selection.
TEST_F(StageBufferBindingsOnKernel, TheSubroutineTableHoldsTheTranslatedSelectionsAtSlot15) {
  const GLuint program = use(kSubroutineFragment);
  ASSERT_NE(program, 0u);
  const GLuint selection[2] = {2, 1};
  glUniformSubroutinesuiv(GL_FRAGMENT_SHADER, 2, selection);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // The shader's own numbering of the functions differs from GL's here.
  StageSubroutineTable& table = programObject(program)->uniformStorage->stageSubroutines[kFragmentStage];
  ASSERT_EQ(table.uniformSlots.size(), 2u);
  table.uniformSlots[0]->compatibleIndexes[2] = 7;
  table.uniformSlots[1]->compatibleIndexes[1] = 9;

  // A table buffer that cannot be made: the error is recorded and the slot
  // names no buffer; the next change goes out.
  kernel().failAllocations();
  kernel().failMappings(64);
  draw::validateDerivedState(ctx);
  kernel().clearFaults();
  kernel().failMappings(0);
  HardwareProgram* stage = fragment();
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(stage->subroutineTableBuffer, nullptr);
  glUniformSubroutinesuiv(GL_FRAGMENT_SHADER, 2, selection);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_NE(stage->subroutineTableBuffer, nullptr);
  const SurfaceCacheEntry& entry = shadow().surfaceCache[stage->hardwareStage][kSubroutineTableBufferSlot];
  EXPECT_EQ(entry.resource, stage->subroutineTableBuffer);
  EXPECT_EQ(entry.sizeOrAuxMode, 8u);
  const uint32_t* words =
      static_cast<const uint32_t*>(stage->subroutineTableBuffer->lock(gpu(), kMapAccessRead, nullptr));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[1], 9u);
  stage->subroutineTableBuffer->unlock(gpu().commandBuffer);

  // A new selection goes out in a new buffer at the same slot: the link's
  // own map gives function 0 position 0.
  const GLuint again[2] = {0, 0};
  glUniformSubroutinesuiv(GL_FRAGMENT_SHADER, 2, again);
  draw::validateDerivedState(ctx);
  ASSERT_NE(stage->subroutineTableBuffer, nullptr);
  EXPECT_EQ(entry.resource, stage->subroutineTableBuffer);
  EXPECT_EQ(entry.marker, int32_t(stage->subroutineTableExtra));
  words = static_cast<const uint32_t*>(stage->subroutineTableBuffer->lock(gpu(), kMapAccessRead, nullptr));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  stage->subroutineTableBuffer->unlock(gpu().commandBuffer);
}

} // namespace
} // namespace qa
