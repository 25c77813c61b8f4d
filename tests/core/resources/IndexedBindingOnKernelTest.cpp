// The numbered buffer binding points against a linked program, on a GL
// context over the simulated kernel with the entry points called directly:
// what a bind tells the draw path (the flag-word bits and the stages marked
// for re-emission, only when the current program reads blocks of the kind)
// and the surface records a draw sets up for the blocks the program reads.
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/resources/BindingSurface.h"
#include "core/resources/BufferObject.h"
#include "core/resources/IndexedBindingTable.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t indexedBindingBit(unsigned n) { return uint64_t(1) << n; }
constexpr uint64_t kUniformBits = indexedBindingBit(44) | indexedBindingBit(54);
constexpr uint64_t kAtomicBits = indexedBindingBit(47) | indexedBindingBit(57);
constexpr uint64_t kStorageBits = indexedBindingBit(48) | indexedBindingBit(58);
constexpr uint64_t kBlockBits = kUniformBits | kAtomicBits | kStorageBits;

constexpr const char* kVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";

// Fragment shaders reading one kind of block each (or none): a uniform
// block at binding 2, a storage block at binding 3, an atomic counter
// buffer at binding 1.
constexpr const char* kUniformBlockFragment =
    "#version 430\nlayout(std140, binding = 2) uniform Tint { vec4 tint; };\nout vec4 c;\n"
    "void main() { c = tint; }\n";
constexpr const char* kStorageBlockFragment =
    "#version 430\nlayout(std430, binding = 3) buffer Data { vec4 v; };\nout vec4 c;\n"
    "void main() { c = v; }\n";
constexpr const char* kAtomicCounterFragment =
    "#version 430\nlayout(binding = 1, offset = 0) uniform atomic_uint n;\nout vec4 c;\n"
    "void main() { c = vec4(float(atomicCounterIncrement(n))); }\n";
constexpr const char* kNoBlockFragment =
    "#version 430\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";
constexpr const char* kEveryBlockFragment =
    "#version 430\nlayout(std140, binding = 2) uniform Tint { vec4 tint; };\n"
    "layout(std430, binding = 3) buffer Data { vec4 v; };\n"
    "layout(binding = 1, offset = 0) uniform atomic_uint n;\nout vec4 c;\n"
    "void main() { c = tint + v + vec4(float(atomicCounterIncrement(n))); }\n";

constexpr uint32_t kFragmentHardwareStage = 2;

class IndexedBindingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    test::installProgramOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::CurrentContextOnKernel::TearDown();
  }

  GLuint linked(const char* fragment) { return test::linkedProgram(kVertex, fragment); }

  ProgramObject* objectOf(GLuint name) {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  /// A buffer of size bytes, left bound to GL_ARRAY_BUFFER.
  GLuint buffer(GLsizeiptr size) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    std::vector<uint8_t> bytes(size_t(size), 0x5A);
    glBufferData(GL_ARRAY_BUFFER, size, bytes.data(), GL_DYNAMIC_DRAW);
    return name;
  }

  const BindingSurfaceRecord& record(uint32_t table, uint32_t index) {
    return *ctx->indexedBufferBindings[table]->getBinding(index)->getSurfaceRecord();
  }
};

uint32_t bitsOf(uint32_t word, uint32_t low, uint32_t width) { return (word >> low) & ((1u << width) - 1u); }

// A fresh record holds no range: no stage, zero offsets and size, and a
// surface state for size 0 built for its binding type: a null buffer
// surface whose format and pitch say how the type's blocks are read
// (uniform blocks in 16-byte four-float elements, counters and storage
// raw, byte-addressed). A type without buffer surfaces keeps a zero state.
TEST(BindingSurfaceRecordInit, TheStateFollowsTheBindingType) {
  constexpr uint32_t kNullSurface = 7;
  constexpr uint32_t kFourFloats = 0;
  constexpr uint32_t kRaw = 0x1FF;
  struct Case {
    uint32_t type;
    bool hasSurface;
    uint32_t format;
    uint32_t pitch;
    void (*builder)(uint32_t (&)[kSurfaceStateDwords], uint32_t);
  } cases[] = {
      {7, true, kFourFloats, 15, fillUniformBufferSurfaceState},
      {10, true, kRaw, 0, fillRawBufferSurfaceState},
      {11, true, kRaw, 0, fillRawBufferSurfaceStateWide},
      {8, false, 0, 0, nullptr},
      {0, false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    BindingSurfaceRecord record;
    std::memset(&record, 0xA5, sizeof record);
    initBindingSurfaceRecord(record, c.type);
    EXPECT_EQ(record.targetIndex, c.type);
    EXPECT_EQ(record.stage, kNoBindingSurfaceStage);
    EXPECT_EQ(record.generation, 0u);
    EXPECT_EQ(record.slot, 0u);
    EXPECT_EQ(record.gpuOffset, 0u);
    EXPECT_EQ(record.size, 0);
    EXPECT_EQ(record.resource, nullptr);
    if (!c.hasSurface) {
      for (uint32_t word : record.surfaceState)
        EXPECT_EQ(word, 0u);
      continue;
    }
    EXPECT_EQ(bitsOf(record.surfaceState[0], 29, 3), kNullSurface);
    EXPECT_EQ(bitsOf(record.surfaceState[0], 18, 10), c.format);
    EXPECT_EQ(bitsOf(record.surfaceState[3], 0, 18), c.pitch);
    // The whole state is the one the type's builder gives for size 0.
    uint32_t expected[kSurfaceStateDwords] = {};
    c.builder(expected, 0);
    EXPECT_EQ(std::memcmp(record.surfaceState, expected, sizeof expected), 0);
  }
}

// Each bind notifies by its target; a program that reads no block of that
// kind raises nothing, and only the stages that read the kind are marked.
TEST_F(IndexedBindingOnKernel, ABindTellsTheCurrentProgramOnlyOfTheBlocksItReads) {
  struct ProgramCase {
    const char* what;
    const char* fragment;
    /// Bits after a bind to the uniform, atomic-counter and storage points.
    uint64_t uniform;
    uint64_t atomic;
    uint64_t storage;
  } programs[] = {
      {"uniform block", kUniformBlockFragment, kUniformBits, 0, 0},
      {"storage block", kStorageBlockFragment, 0, 0, kStorageBits},
      {"atomic counter", kAtomicCounterFragment, 0, kAtomicBits, 0},
      {"no block", kNoBlockFragment, 0, 0, 0},
  };
  const GLuint data = buffer(64);
  for (const ProgramCase& p : programs) {
    SCOPED_TRACE(p.what);
    const GLuint name = linked(p.fragment);
    ASSERT_NE(name, 0u);
    glUseProgram(name);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ProgramObject& program = *objectOf(name);
    HardwareProgram* vertex = program.stages[kVertexStage];
    HardwareProgram* fragment = program.stages[kFragmentStage];
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    struct TargetCase {
      GLenum target;
      uint64_t bits;
    } targets[] = {
        {GL_UNIFORM_BUFFER, p.uniform},
        {GL_ATOMIC_COUNTER_BUFFER, p.atomic},
        {GL_SHADER_STORAGE_BUFFER, p.storage},
    };
    for (const TargetCase& t : targets) {
      SCOPED_TRACE(t.target);
      ctx->flags &= ~kBlockBits;
      vertex->atomicCountersDirty = fragment->atomicCountersDirty = 0;
      vertex->storageBuffersDirty = fragment->storageBuffersDirty = 0;
      glBindBufferBase(t.target, 1, data);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
      EXPECT_EQ(ctx->flags & kBlockBits, t.bits);
      EXPECT_EQ(fragment->atomicCountersDirty, t.bits == kAtomicBits ? 1 : 0);
      EXPECT_EQ(fragment->storageBuffersDirty, t.bits == kStorageBits ? 1 : 0);
      EXPECT_EQ(vertex->atomicCountersDirty, 0) << "the vertex stage reads no counter";
      EXPECT_EQ(vertex->storageBuffersDirty, 0) << "the vertex stage reads no storage block";
      glBindBufferBase(t.target, 1, 0);
    }
    glUseProgram(0);
    glDeleteProgram(name);
  }
  // Without a current program nothing is raised.
  ctx->flags &= ~kBlockBits;
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, data);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, data);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, data);
  EXPECT_EQ(ctx->flags & kBlockBits, 0u);
}

// A moved store notifies the program through the tables that hold the
// buffer once a draw has put its block into the stage's entries; with no
// program current the block bits stay clear.
TEST_F(IndexedBindingOnKernel, AMovedStoreNotifiesOnlyAProgramThatReadsTheBlocks) {
  const GLuint data = buffer(64);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, data);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  struct MoveCase {
    const char* what;
    const char* fragment;
    uint64_t bits;
  } cases[] = {
      {"no program", nullptr, 0},
      {"a program reading a storage block", kStorageBlockFragment, kStorageBits},
      {"a program reading only a uniform block", kUniformBlockFragment, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    if (c.fragment) {
      name = linked(c.fragment);
      ASSERT_NE(name, 0u);
    }
    glUseProgram(name);
    if (name)
      glDrawArrays(GL_POINTS, 0, 1);
    ctx->flags &= ~kBlockBits;
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->flags & kBlockBits, c.bits);
    glUseProgram(0);
    if (name)
      glDeleteProgram(name);
  }
}

// A draw sets up the record of every point a block of the program reads:
// the fragment stage, the uniform block's binding-table slot of the stage,
// the storage block's and counter buffer's storage entries, the store's
// length for a base bind; a range past the buffer's block leaves
// its record as it was.
TEST_F(IndexedBindingOnKernel, ADrawSetsUpTheSurfacesOfTheBlocksTheProgramReads) {
  const GLuint name = linked(kEveryBlockFragment);
  ASSERT_NE(name, 0u);
  const GLuint uniforms = buffer(64);
  const GLuint storage = buffer(48);
  const GLuint counters = buffer(16);
  glBindBufferRange(GL_UNIFORM_BUFFER, 2, uniforms, 16, 32);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, storage);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, counters);
  // A point no block reads stays as it was.
  glBindBufferBase(GL_UNIFORM_BUFFER, 5, uniforms);
  glUseProgram(name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const ProgramObject& program = *objectOf(name);
  ASSERT_NE(program.uniformStorage, nullptr);
  ASSERT_EQ(program.uniformStorage->uniformBlockCount, 1u);
  const int32_t uniformSlot = program.uniformStorage->uniformBlocks[0]->stageSlots[kFragmentStage];
  ASSERT_GE(uniformSlot, 0);

  glDrawArrays(GL_POINTS, 0, 1);

  struct PointCase {
    const char* what;
    uint32_t table;
    uint32_t index;
    GLuint buffer;
    uint32_t stage;
    uint32_t slot;
    int32_t size;
    uint32_t offset;
  } points[] = {
      {"uniform range", kIndexedBindingTargetUniform, 2, uniforms, kFragmentHardwareStage, uint32_t(uniformSlot), 32,
       16},
      // The stage's storage entries hold its storage blocks from 0, then
      // its counter buffers: a record names the entry by the block's or
      // buffer's position in its list, not by the point, the counter's
      // after the one storage block.
      {"storage base", kIndexedBindingTargetShaderStorage, 3, storage, kFragmentHardwareStage, 0, 48, 0},
      {"counter base", kIndexedBindingTargetAtomicCounter, 1, counters, kFragmentHardwareStage, 1, 16, 0},
      {"unread uniform point", kIndexedBindingTargetUniform, 5, uniforms, kNoBindingSurfaceStage, 0, 0, 0},
  };
  for (const PointCase& p : points) {
    SCOPED_TRACE(p.what);
    const BindingSurfaceRecord& r = record(p.table, p.index);
    EXPECT_EQ(r.stage, p.stage);
    EXPECT_EQ(r.size, p.size);
    if (p.stage == kNoBindingSurfaceStage)
      continue;
    const BufferObject* object = static_cast<const BufferObject*>(findObject(ctx->bufferTable, p.buffer));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->store.uploader, nullptr);
    EXPECT_EQ(r.slot, p.slot);
    EXPECT_EQ(r.gpuOffset, p.offset + object->store.uploader->offset);
    EXPECT_EQ(r.generation, object->store.generation);
  }

  // A range that ends past the block: the record keeps the last set-up;
  // an unbind resets it.
  const BufferObject* uniformObject = static_cast<const BufferObject*>(findObject(ctx->bufferTable, uniforms));
  const uint32_t keptOffset = 16 + uniformObject->store.uploader->offset;
  glBindBufferRange(GL_UNIFORM_BUFFER, 2, uniforms, 0, GLsizeiptr(1) << 30);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glDrawArrays(GL_POINTS, 0, 1);
  const BindingSurfaceRecord& kept = record(kIndexedBindingTargetUniform, 2);
  EXPECT_EQ(kept.size, 32);
  EXPECT_EQ(kept.gpuOffset, keptOffset);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, 0);
  EXPECT_EQ(record(kIndexedBindingTargetUniform, 2).stage, kNoBindingSurfaceStage);
  glUseProgram(0);
  glDeleteProgram(name);
}

// Unbinding a point empties the stage entry its record last wrote, so the
// stage reads no buffer there, but only while that entry still names the
// point's range: after glUniformBlockBinding moved the block to another
// point, or another program put its own buffer in the entry, unbinding the
// old point leaves the entry to its new holder.
TEST_F(IndexedBindingOnKernel, UnbindingAPointEmptiesOnlyAnEntryThatStillNamesItsRange) {
  auto resourceOf = [&](GLuint buffer) {
    return static_cast<const BufferObject*>(findObject(ctx->bufferTable, buffer))->store.uploader->resource;
  };
  auto shadow = [&]() -> const ShadowStateBlock& { return *draw::gpuState(ctx)->hardware.shadow; };
  const GLuint first = buffer(64);
  const GLuint second = buffer(64);

  const GLuint blockReader = linked(kUniformBlockFragment);
  ASSERT_NE(blockReader, 0u);
  glUseProgram(blockReader);
  const int32_t slot = objectOf(blockReader)->uniformStorage->uniformBlocks[0]->stageSlots[kFragmentStage];
  ASSERT_GE(slot, 0);
  auto uniformEntry = [&]() -> const SurfaceCacheEntry& {
    return shadow().surfaceCache[kFragmentHardwareStage][slot];
  };
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, first);
  glBindBufferBase(GL_UNIFORM_BUFFER, 4, second);
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(uniformEntry().resource, resourceOf(first));
  glUniformBlockBinding(blockReader, 0, 4);
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(uniformEntry().resource, resourceOf(second));
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, 0);
  EXPECT_EQ(uniformEntry().resource, resourceOf(second)) << "the block reads point 4";
  glBindBufferBase(GL_UNIFORM_BUFFER, 4, 0);
  EXPECT_EQ(uniformEntry().resource, nullptr) << "the stage reads no buffer through the emptied entry";

  // A counter-only program puts its counter buffer in storage entry 0; a
  // program with a storage block puts the block there.
  const GLuint counterReader = linked(kAtomicCounterFragment);
  const GLuint storageReader = linked(kStorageBlockFragment);
  ASSERT_NE(counterReader, 0u);
  ASSERT_NE(storageReader, 0u);
  auto storageEntry = [&]() -> const SurfaceCacheEntry& { return shadow().storageSurfaces[kFragmentHardwareStage][0]; };
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, first);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, second);
  glUseProgram(counterReader);
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(storageEntry().resource, resourceOf(first));
  glUseProgram(storageReader);
  glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(storageEntry().resource, resourceOf(second));
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, 1, 0);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(storageEntry().resource, resourceOf(second)) << "the storage block's entry";
  glUseProgram(0);
  for (GLuint name : {blockReader, counterReader, storageReader})
    glDeleteProgram(name);
}

} // namespace
} // namespace qa
