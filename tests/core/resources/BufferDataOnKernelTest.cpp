// Buffer objects' own state on a GL context over the simulated kernel: what
// the entry points leave in the object and the context that no GL query
// reaches yet (access flags, storage flags, the mapped count, the flag-word
// bits of the users a moved store concerns) and the resource-streamer fence
// after a staged write into a uniform buffer.
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StampingBlitEngine.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/IndexedBindingTable.h"
#include "device/KernelBuffer.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "memory/CachePolicy.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace qa {
namespace {

// The cases below are chosen against this length. It makes four 16-byte surface elements, and the
// mapped ranges, such as 16 bytes at 16, lie inside it.
constexpr GLsizeiptr kSize = 64;
// The shifted one must be 64 bits wide, because the flag numbers go up to 58 and a shift that far
// in a 32-bit int is undefined.
constexpr uint64_t bit(unsigned n) { return uint64_t(1) << n; }

/// The flag-word bits a moved store may set.
constexpr uint64_t kUserBits =
    bit(33) | bit(34) | bit(40) | bit(50) | bit(44) | bit(54) | bit(47) | bit(57) | bit(48) | bit(58);

// Each test gets a current GL context over the simulated kernel and reads the driver's own
// structures through ctx. Buffers made by specified() stay bound to their target, and the tests
// rely on that when they name only the target in later calls.
class BufferDataOnKernel : public test::CurrentContextOnKernel {
protected:
  // Released objects go back to the kernel rather than to a cache, so a
  // replaced backing is a new object whose first mapping the kernel sees.
  void adjustSettings(SettingsValues& values) override {
    // The resource streamer has to stay enabled, because the fence test asserts that it is on
    // before it counts commands.
    values.OGL_disableResourceStreamer = 0;
    values.OGL_osklBoReuseStrategy = 0x1 | 0x2 | 0x4 | 0x8;
  }

  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    // A fatal assertion inside the base SetUp returns only from that function. Without this check
    // the set-up would carry on with a fixture that is not ready.
    if (HasFatalFailure())
      return;
    // Contexts made after this compile and link.
    test::installProgramOps();
    // The compatibility profile is needed for glVertexPointer, glEnableClientState and
    // glArrayElement, which the last test calls. Version 4.4 also covers the "#version 430"
    // shaders.
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  /// A new buffer bound to target with kSize bytes.
  BufferObject* specified(GLenum target) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The binding is left in place. A second call for the same target puts its new buffer there
    // instead, so tests that need two buffers at once use two different targets.
    glBindBuffer(target, name);
    std::vector<uint8_t> bytes(kSize, 0x42);
    glBufferData(target, kSize, bytes.data(), GL_DYNAMIC_DRAW);
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // pointer. Failures here are only recorded, and callers test the result for null themselves.
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    uint32_t index = 0;
    EXPECT_TRUE(bufferTargetIndex(ctx, target, index));
    return boundBuffer(ctx, index);
  }
};

// Each case maps, checks the recorded state and unmaps again. The context's count must return to 0
// every time, which is why each iteration can expect exactly 1.
TEST_F(BufferDataOnKernel, MappingsKeepTheirAccessAndTheContextCountsThem) {
  BufferObject* buffer = specified(GL_ARRAY_BUFFER);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->storageFlags, uint32_t(GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT))
      << "glBufferData with buffer storage";
  // A mapping is recorded in two forms: the bitfield exactly as passed, and the older GL_READ_ONLY
  // style of enum derived from its read and write bits.
  struct MapCase {
    const char* what;
    GLintptr offset;
    GLsizeiptr length;
    GLbitfield access;
    GLenum accessEnum;
  } cases[] = {
      {"the whole-buffer write path", 0, kSize, 0x26, GL_WRITE_ONLY},
      {"write and invalidate, part of the buffer", 0, 32, 0x26, GL_WRITE_ONLY},
      {"read", 16, 16, GL_MAP_READ_BIT, GL_READ_ONLY},
      {"read and write", 8, 8, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT, GL_READ_WRITE},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because the write mappings of earlier cases have already raised
    // the count.
    const int32_t modifications = buffer->modificationCount;
    void* pointer = glMapBufferRange(GL_ARRAY_BUFFER, c.offset, c.length, c.access);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(buffer->accessFlags, uint32_t(c.access));
    EXPECT_EQ(buffer->access, c.accessEnum);
    EXPECT_EQ(buffer->mapped, 1);
    EXPECT_EQ(buffer->mapOffset, c.offset);
    EXPECT_EQ(buffer->mapLength, c.length);
    EXPECT_EQ(buffer->mapPointer, pointer);
    EXPECT_EQ(ctx->mappedBufferCount, 1u);
    // Only a mapping with the write bit counts as a modification. 0x26 contains GL_MAP_WRITE_BIT
    // (0x2) and adds one, while the plain read case adds nothing.
    EXPECT_EQ(buffer->modificationCount, modifications + ((c.access & GL_MAP_WRITE_BIT) ? 1 : 0));
    EXPECT_EQ(glUnmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    EXPECT_EQ(buffer->accessFlags, 0u);
    // An unmapped buffer reports GL_READ_WRITE, the initial value GL gives this state, although
    // its access flags are 0.
    EXPECT_EQ(buffer->access, GLenum(GL_READ_WRITE));
    EXPECT_EQ(ctx->mappedBufferCount, 0u);
  }
  // GL does not allow a read mapping to invalidate its range. The buffer is unmapped at this
  // point, so the error comes from the flags and not from a mapping still in place.
  EXPECT_EQ(glMapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(buffer->accessFlags, 0u) << "a refused map changes nothing";
  EXPECT_EQ(ctx->mappedBufferCount, 0u);
}

/// The GPU block behind a buffer's store.
const KernelBuffer& blockOf(const BufferObject& buffer) { return *buffer.store.uploader->resource->kernelBuffer; }

TEST_F(BufferDataOnKernel, EachTargetAllocatesWithItsUsage) {
  const ProductFamily family = ctx->kernelDevice->platform.eProductFamily;
  // Only the pixel pack and unpack expectations depend on the product family: 47 on these three,
  // 48 on the others.
  const bool widePixelFamily = family == PRODUCT_SOLMORE || family == PRODUCT_PALVINE || family == PRODUCT_COBRIK;
  struct UsageCase {
    GLenum target;
    uint32_t usage;
  } cases[] = {
      {GL_ARRAY_BUFFER, 60},
      {GL_ELEMENT_ARRAY_BUFFER, 41},
      {GL_PIXEL_PACK_BUFFER, widePixelFamily ? 47u : 48u},
      {GL_PIXEL_UNPACK_BUFFER, widePixelFamily ? 47u : 48u},
      {GL_TRANSFORM_FEEDBACK_BUFFER, 50},
      {GL_COPY_READ_BUFFER, 47},
      {GL_COPY_WRITE_BUFFER, 47},
      {GL_UNIFORM_BUFFER, 44},
      {GL_TEXTURE_BUFFER, 47},
      {GL_DRAW_INDIRECT_BUFFER, 60},
      {GL_ATOMIC_COUNTER_BUFFER, 47},
      {GL_SHADER_STORAGE_BUFFER, 47},
      {GL_DISPATCH_INDIRECT_BUFFER, 47},
      {GL_QUERY_BUFFER, 47},
      {0x80EE, 60},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.target);
    // A new buffer for every case, so that the block examined is one allocated through this
    // target.
    BufferObject* buffer = specified(c.target);
    ASSERT_NE(buffer, nullptr);
    // The usage is read from the resource info of the kernel block itself, so the check covers
    // what the allocation really received.
    EXPECT_EQ(uint32_t(getCachePolicyUsage(*blockOf(*buffer).resourceInfo)), c.usage);
  }
}

// One buffer is specified three times in a row. On the array target each new store goes behind the
// previous one in the block, while the storage and dispatch-indirect targets start at offset 0
// every time.
TEST_F(BufferDataOnKernel, SpecificationsTakeTheirLengthAndThirtyTwoBytes) {
  struct PlacementCase {
    const char* what;
    GLenum target;
    // The two arrays run in parallel: offsets[i] is where the data must lie after the
    // specification with sizes[i].
    GLsizeiptr sizes[3];
    uint32_t offsets[3];
    /// The smallest block the first specification may get.
    uint64_t minimumBlock;
  } cases[] = {
      // 0 + 32 -> 32; 32 + 16 + 32 = 80; 80 + 0 + 32 = 112.
      {"appending", GL_ARRAY_BUFFER, {0, 16, 0}, {0, 32, 80}, 32768},
      {"storage restarts", GL_SHADER_STORAGE_BUFFER, {0, 16, 0}, {0, 0, 0}, 32},
      {"dispatch indirect restarts", GL_DISPATCH_INDIRECT_BUFFER, {16, 16, 8}, {0, 0, 0}, 48},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    // specified() is not used here because its 64 bytes would count as an earlier specification:
    // in the appending case the first offset would then be 64 + 32 = 96 instead of 0.
    glGenBuffers(1, &name);
    glBindBuffer(c.target, name);
    uint32_t index = 0;
    ASSERT_TRUE(bufferTargetIndex(ctx, c.target, index));
    BufferObject* buffer = boundBuffer(ctx, index);
    for (int i = 0; i < 3; ++i) {
      glBufferData(c.target, c.sizes[i], nullptr, GL_STATIC_DRAW);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
      EXPECT_EQ(buffer->store.uploader->offset, c.offsets[i]) << "specification " << i;
      EXPECT_EQ(buffer->size, c.sizes[i]);
    }
    // Checked after the last specification. The appending case ends at 80 + 0 + 32 = 112 bytes,
    // far below 32768, so all three stores fit in one block.
    EXPECT_GE(getTotalSize(*blockOf(*buffer).resourceInfo), c.minimumBlock);
  }
}

TEST_F(BufferDataOnKernel, AFailedMapKeepsTheCountAndTheAccess) {
  BufferObject* source = specified(GL_COPY_READ_BUFFER);
  BufferObject* buffer = specified(GL_ARRAY_BUFFER);
  ASSERT_TRUE(source && buffer);
  // The copy keeps the GPU busy with the buffer, so invalidating it
  // replaces its backing, whose first mapping reaches the kernel.
  const test::StampingBlitEngine engine;
  // Set before the copy is issued, so that the copy is still pending when the buffer is mapped.
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_ARRAY_BUFFER, 0, 0, 8);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Submitted but not complete: the map itself starts no batch.
  glFlush();
  // Armed last, so that no mapping made for the copy or the flush can use up the single failure.
  kernel().failMappings(1);
  EXPECT_EQ(glMapBufferRange(GL_ARRAY_BUFFER, 0, kSize, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  // From here on the state must equal that of a buffer that was never mapped, including the
  // context's count, which a later unmap could not correct.
  EXPECT_EQ(buffer->mapped, 0);
  EXPECT_EQ(buffer->mapPointer, nullptr);
  EXPECT_EQ(buffer->accessFlags, 0u);
  EXPECT_EQ(buffer->access, GLenum(GL_READ_WRITE));
  EXPECT_EQ(buffer->mapLength, 0);
  EXPECT_EQ(ctx->mappedBufferCount, 0u);
}

// Each case binds a buffer to its users, clears the user bits, respecifies the store and compares
// the bits that were set. A small write in place then has to set none.
TEST_F(BufferDataOnKernel, AStoreThatMovedTellsTheUsersThatHoldTheBuffer) {
  // The block users are told through the current program, which reads a
  // block of each kind.
  const GLuint program = test::linkedProgram(
      "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
      "#version 430\nlayout(std140, binding = 2) uniform Tint { vec4 tint; };\n"
      "layout(std430, binding = 3) buffer Data { vec4 v; };\n"
      "layout(binding = 1, offset = 0) uniform atomic_uint n;\nout vec4 c;\n"
      "void main() { c = tint + v + vec4(float(atomicCounterIncrement(n))); }\n");
  ASSERT_NE(program, 0u);
  glUseProgram(program);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  struct UserCase {
    const char* what;
    /// Where the buffer is bound besides the target it is specified on.
    GLenum indexedTarget;
    GLenum target;
    /// Attribute 3 reads from the buffer; enabled or not.
    bool attribute;
    bool enabled;
    // The exact set expected within kUserBits, so an extra bit fails as well as a missing one. An
    // ordinary array binding alone expects none.
    uint64_t bits;
    /// The active unit's buffer texture takes its texels from the buffer.
    bool bufferTexture = false;
  } cases[] = {
      {"element array alone", GL_NONE, GL_ELEMENT_ARRAY_BUFFER, false, false, bit(34)},
      {"uniform generic point alone", GL_NONE, GL_UNIFORM_BUFFER, false, false, bit(44) | bit(54)},
      {"array alone", GL_NONE, GL_ARRAY_BUFFER, false, false, 0},
      {"texture buffer alone", GL_NONE, GL_TEXTURE_BUFFER, false, false, bit(40)},
      {"uniform point and array", GL_UNIFORM_BUFFER, GL_ARRAY_BUFFER, false, false, bit(44) | bit(54)},
      {"atomic-counter point and array", GL_ATOMIC_COUNTER_BUFFER, GL_ARRAY_BUFFER, false, false,
       bit(47) | bit(57)},
      {"storage point and array", GL_SHADER_STORAGE_BUFFER, GL_ARRAY_BUFFER, false, false, bit(48) | bit(58)},
      {"an enabled attribute", GL_NONE, GL_ARRAY_BUFFER, true, true, bit(33)},
      {"a disabled attribute", GL_NONE, GL_ARRAY_BUFFER, true, false, 0},
      {"storage point and array while a buffer texture reads it", GL_SHADER_STORAGE_BUFFER, GL_ARRAY_BUFFER,
       false, false, bit(48) | bit(58) | bit(40) | bit(50), true},
  };
  // These numbers must match the bindings in the fragment shader above: 2 for the uniform block, 3
  // for the storage block and 1 for the atomic counter.
  const auto readPoint = [](GLenum indexedTarget) -> GLuint {
    switch (indexedTarget) {
    case GL_UNIFORM_BUFFER:
      return 2;
    case GL_SHADER_STORAGE_BUFFER:
      return 3;
    default:
      return 1;
    }
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.what);
    BufferObject* buffer = specified(c.target);
    ASSERT_NE(buffer, nullptr);
    if (c.indexedTarget != GL_NONE) {
      // At the point the program's block of that kind reads, and drawn
      // with, so that the stage's surface entries name the buffer's block.
      glBindBufferBase(c.indexedTarget, readPoint(c.indexedTarget), buffer->name);
      // glBindBufferBase also binds the target's generic point. Clearing that leaves the indexed
      // point as the only user of this kind, so the bits can come only from there.
      glBindBuffer(c.indexedTarget, 0);
      glDrawArrays(GL_POINTS, 0, 1);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    }
    if (c.attribute) {
      // The attribute takes the buffer bound to GL_ARRAY_BUFFER at this moment, so the attribute
      // cases must specify their buffer on that target.
      glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
      if (c.enabled)
        glEnableVertexAttribArray(3);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    }
    GLuint texture = 0;
    if (c.bufferTexture) {
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_BUFFER, texture);
      glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer->name);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    }
    // Must follow the binds, the draw and the attribute calls, since they may set the same bits
    // themselves.
    ctx->flags &= ~kUserBits;
    const uint32_t generation = buffer->store.generation;
    glBufferData(c.target, kSize, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ASSERT_NE(buffer->store.generation, generation) << "a specification moves the data";
    EXPECT_EQ(buffer->seenGeneration, buffer->store.generation);
    EXPECT_EQ(ctx->flags & kUserBits, c.bits);
    // Cleared again, or the bits from glBufferData would be blamed on the write that follows.
    ctx->flags &= ~kUserBits;
    const uint8_t bytes[4] = {};
    glBufferSubData(c.target, 0, 4, bytes);
    EXPECT_EQ(ctx->flags & kUserBits, 0u) << "a write in place moves nothing";
    // The "disabled attribute" case comes after the enabled one and does not disable anything
    // itself. If attribute 3 stayed enabled, that case would see bit 33.
    if (c.attribute)
      glDisableVertexAttribArray(3);
    if (texture)
      glDeleteTextures(1, &texture);
  }
  // GL only marks a program for deletion while it is in use, so it is taken out of use first.
  glUseProgram(0);
  glDeleteProgram(program);
}

// A bound range reaches the shaders through the point's surface record:
// set up at draw time within the buffer's GPU block, reset by the unbind.
TEST_F(BufferDataOnKernel, ABoundRangeSetsUpItsSurfaceWithinTheBlock) {
  BufferObject* buffer = specified(GL_UNIFORM_BUFFER);
  ASSERT_NE(buffer, nullptr);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, buffer->name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const IndexedBufferBinding* point = ctx->indexedBufferBindings[kIndexedBindingTargetUniform]->getBinding(2);
  ASSERT_NE(point, nullptr);
  BindingSurfaceRecord* record = point->getSurfaceRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->stage, 6u) << "no stage holds a fresh binding";
  EXPECT_EQ(record->size, 0);
  EXPECT_EQ(record->targetIndex, 7u);

  const resources::BufferStore& store = buffer->store;
  ASSERT_NE(store.uploader, nullptr);
  // The ranges below are tested against the size of the whole block, which may be larger than the
  // 64 bytes of the buffer.
  const uint64_t block = getTotalSize(*store.uploader->resource->kernelBuffer->resourceInfo);
  ASSERT_GE(block, uint64_t(kSize));
  const uint32_t dataOffset = store.uploader->offset;

  // The base bind's size 0 is the store's length: 64 bytes, four 16-byte
  // elements.
  ASSERT_TRUE(setupBufferBindingSurface(*record, ctx, store, 2, 3, point->getOffset(), point->getSize()));
  EXPECT_EQ(record->size, kSize);
  EXPECT_EQ(record->stage, 2u);
  EXPECT_EQ(record->slot, 3u);
  EXPECT_EQ(record->gpuOffset, dataOffset);
  EXPECT_EQ(record->generation, store.generation);
  // 64 / 16 = 4 elements, stored as 3 in the low seven bits of this word.
  EXPECT_EQ(record->surfaceState[2] & 0x7F, 3u) << "width holds elements - 1";

  // The wrapping case matters because 0xFFFFFFF0 + 32 is 16 in 32-bit arithmetic, which would look
  // like a small range inside the block. The two cases around the block's end differ by one byte:
  // block - 16 + 17 is refused and block - 16 + 16 is accepted.
  struct RangeCase {
    const char* what;
    uint32_t offset;
    uint32_t size;
    bool accepted;
  } ranges[] = {
      {"16 bytes at 16", 16, 16, true},
      {"offset 2^31", 1u << 31, 16, false},
      {"offset 2^32 - 16, which wraps in 32 bits", 0xFFFFFFF0u, 32, false},
      {"one byte past the block", 0, uint32_t(block + 1), false},
      {"ending one byte past the block", uint32_t(block - 16), 17, false},
      {"ending at the block's end", uint32_t(block - 16), 16, true},
  };
  for (const RangeCase& r : ranges) {
    SCOPED_TRACE(r.what);
    // The record still holds the last accepted set-up, so a full copy is needed to show that a
    // refusal leaves every byte as it was.
    const BindingSurfaceRecord before = *record;
    EXPECT_EQ(setupBufferBindingSurface(*record, ctx, store, 0, 5, r.offset, r.size), r.accepted);
    if (!r.accepted) {
      EXPECT_EQ(std::memcmp(&before, record, sizeof(before)), 0) << "a refused range writes nothing";
      continue;
    }
    EXPECT_EQ(record->size, int32_t(r.size));
    EXPECT_EQ(record->gpuOffset, dataOffset + r.offset);
    // The size is rounded up to whole elements before one is subtracted: 16 bytes give (16 + 15) /
    // 16 - 1 = 0.
    EXPECT_EQ(record->surfaceState[2] & 0x7F, (r.size + 15) / 16 - 1);
  }

  // A store without data or block resolves to no bytes at all.
  GLuint empty = 0;
  glGenBuffers(1, &empty);
  glBindBuffer(GL_COPY_READ_BUFFER, empty);
  // Index 5 is used directly for GL_COPY_READ_BUFFER. The name check below proves that this slot
  // holds the buffer just bound.
  BufferObject* unspecified = boundBuffer(ctx, 5);
  ASSERT_NE(unspecified, nullptr);
  ASSERT_EQ(unspecified->name, empty);
  EXPECT_FALSE(setupBufferBindingSurface(*record, ctx, unspecified->store, 0, 5, 0, 0));

  // The last accepted range left stage 0 in the record, so finding 6 afterwards shows that the
  // unbind really reset it.
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, 0);
  EXPECT_EQ(record->stage, 6u) << "the unbind resets the surface";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BufferDataOnKernel, AStagedWriteIntoAUniformBufferFencesTheResourceStreamer) {
  // A precondition: with the streamer off, the counts below would say nothing about its fence.
  ASSERT_TRUE(gpu().indirectState.resourceStreamer);
  BufferObject* source = specified(GL_COPY_READ_BUFFER);
  BufferObject* buffer = specified(GL_UNIFORM_BUFFER);
  ASSERT_TRUE(source && buffer);
  // The copy is GPU work on the uniform buffer: the next partial write is
  // staged.
  const test::StampingBlitEngine engine;
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_UNIFORM_BUFFER, 0, 0, 8);
  // Walks the current batch segment four bytes at a time and counts the dwords equal to the start
  // command. The segment may already contain some, so only the difference between two counts is
  // meaningful, and both must be taken on the same segment.
  auto startCommands = [this] {
    const BatchSegment& segment = *gpu().indirectState.currentSegment;
    uint32_t found = 0;
    for (uint32_t at = 0; at + 4 <= segment.len; at += 4) {
      uint32_t dword;
      std::memcpy(&dword, segment.buf + at, 4);
      found += dword == 0x03000001u;
    }
    return found;
  };
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t before = startCommands();
  glBufferSubData(GL_UNIFORM_BUFFER, 16, 8, bytes);
  EXPECT_EQ(startCommands(), before) << "no uniform binding point holds the buffer";
  // Makes the buffer busy again, so that the second write is staged like the first and the uniform
  // binding point is the only intended difference.
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_UNIFORM_BUFFER, 0, 0, 8);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, buffer->name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Counted again after the copy and the bind, so that only commands added by the write itself
  // make up the difference.
  before = startCommands();
  glBufferSubData(GL_UNIFORM_BUFFER, 16, 8, bytes);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(startCommands(), before + 1);
}

// The flag must be 1 after a call that changes the data and 0 after one that fetches the pointer
// again. Starting from 1, the steps expect 0, 1, 0, 1, 0, so each has to flip what the one before
// left, and their order matters.
TEST_F(BufferDataOnKernel, TheCachedPointerStaysFreshUntilTheDataChanges) {
  BufferObject* buffer = specified(GL_ARRAY_BUFFER);
  ASSERT_NE(buffer, nullptr);
  // With a buffer bound, the null pointer means offset 0 inside it. This makes the glArrayElement
  // step read from the buffer.
  glVertexPointer(4, GL_FLOAT, 0, nullptr);
  glEnableClientState(GL_VERTEX_ARRAY);
  const std::vector<uint8_t> bytes(kSize, 0x17);
  // The flag is examined only after the unmap, so even a write mapping must leave it at 0 once it
  // has ended.
  auto mapAndUnmap = [](GLenum access) {
    glMapBuffer(GL_ARRAY_BUFFER, access);
    glUnmapBuffer(GL_ARRAY_BUFFER);
  };
  struct Step {
    const char* what;
    std::function<void()> call;
    uint8_t dataChanged;
  } steps[] = {
      {"a read mapping refreshes the pointer", [&] { mapAndUnmap(GL_READ_ONLY); }, 0},
      {"glBufferSubData", [&] { glBufferSubData(GL_ARRAY_BUFFER, 0, 16, bytes.data()); }, 1},
      {"a write mapping refreshes the pointer", [&] { mapAndUnmap(GL_WRITE_ONLY); }, 0},
      {"glBufferData", [&] { glBufferData(GL_ARRAY_BUFFER, kSize, bytes.data(), GL_STATIC_DRAW); }, 1},
      {"a buffer-backed glArrayElement refreshes the pointer", [] { glArrayElement(0); }, 0},
  };
  EXPECT_EQ(buffer->store.dataChanged, 1u) << "specified";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.call();
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(buffer->store.dataChanged, step.dataChanged);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace
} // namespace qa
