// Indexed draw set-up: the index source each draw chooses, the index-state
// dirty bit, misaligned offsets read through the CPU, the restart index,
// the draw parameters, and the draws that draw nothing. The draw front end
// does not call it yet, so the tests call it directly and read what the
// stand-in tail was handed.
#include "CurrentContextFixture.h"

#include "core/context/BindingServices.h"
#include "core/context/IndexedDraw.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BufferStore.h"

#include <cstring>
#include <vector>

namespace qa {
namespace {

/// A store backed by a heap block of exactly its size, so that any read
/// past its end is caught by the address sanitizer.
struct TestStore {
  // The initializer moves the parameter into the member of the same name, so the body must say
  // this->bytes: a plain bytes would name the parameter, already emptied. The store record points
  // into the member's heap block without owning it, so a TestStore has to outlive the draws that
  // use it, and a copied one would still point at the original's block.
  explicit TestStore(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {
    store.systemData = this->bytes.data();
    store.cpuPointer = this->bytes.data();
    store.length = uint32_t(this->bytes.size());
  }
  std::vector<uint8_t> bytes;
  resources::BufferStore store{};
};

// Byte i holds 0x10 + i, so in a block of up to 256 bytes a value tells which offset it was read
// from: 0x13 came from offset 3.
std::vector<uint8_t> sequence(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = uint8_t(0x10 + i);
  return bytes;
}

// With an index buffer as source, GL passes the byte offset in the pointer argument; this makes
// such a pointer out of a number.
const void* offset(uintptr_t value) { return reinterpret_cast<const void*>(value); }

// Draws run on one compatibility context. elements is the last buffer made by bindElements; its
// store record borrows memory from a TestStore that is local to the test body.
class IndexedDrawTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  void TearDown() override {
    // The test's TestStore is already gone at this point, so the record holds pointers to freed
    // memory that the buffer never owned. It is emptied before the base tear-down runs.
    if (elements)
      elements->store = resources::BufferStore{};
    CurrentContextTest::TearDown();
  }

  /// Binds a new element buffer whose store is a copy of store's record
  /// (an empty store for null).
  BufferObject* bindElements(const resources::BufferStore* store) {
    // A fresh name for each call gives a buffer object of its own, so a test can go from one index
    // source to another without reusing a record.
    uint32_t name = reserveNames(ctx->bufferTable, 1);
    bindBufferCore(ctx, kElementArrayTargetIndex, name);
    // The earlier buffer must give up its borrowed record before elements moves on, because
    // TearDown empties only the last one.
    if (elements)
      elements->store = resources::BufferStore{};
    elements = boundBuffer(ctx, kElementArrayTargetIndex);
    EXPECT_NE(elements, nullptr);
    if (elements)
      elements->store = store ? *store : resources::BufferStore{};
    return elements;
  }

  // Fixes the arguments that belong to 16-bit indices: 2 bytes each, format 1, fixed restart index
  // 0xFFFF. The count is passed twice and ends up in both elementCount and drawCount.
  void drawShorts(GLsizei count, const void* indices, GLint baseVertex = 0) {
    drawElementsCore(ctx, GL_TRIANGLES, count, GL_UNSIGNED_SHORT, 2, 1, 0xFFFF, count, indices,
                     baseVertex);
  }

  bool indexStateDirty() const { return (ctx->flags & kContextFlagIndexStateDirty) != 0; }
  void clearIndexStateDirty() { ctx->flags &= ~kContextFlagIndexStateDirty; }
  // A running total that no test here resets, so tests compare it before and after a draw instead
  // of expecting an absolute value.
  uint64_t draws() const { return lastSubmittedIndexedDraw().drawsSubmitted; }

  GlContext* ctx = nullptr;
  BufferObject* elements = nullptr;
};

TEST_F(IndexedDrawTest, SameTypeAndBufferMarkTheIndexStateOnce) {
  TestStore data(sequence(64));
  bindElements(&data.store);
  // Starts from a clear bit, so that only the draw, and not the context's creation or the bind,
  // can satisfy the next check.
  clearIndexStateDirty();
  drawShorts(6, offset(0));
  EXPECT_TRUE(indexStateDirty()) << "the first draw";
  clearIndexStateDirty();
  // Count and offset both differ from the first draw, yet the bit stays clear: neither belongs to
  // the state that is compared.
  drawShorts(3, offset(8));
  EXPECT_FALSE(indexStateDirty()) << "same type, same buffer";
  drawElementsCore(ctx, GL_TRIANGLES, 3, GL_UNSIGNED_INT, 4, 2, 0xFFFFFFFF, 3, offset(8), 0);
  EXPECT_TRUE(indexStateDirty()) << "a new type";
  EXPECT_EQ(ctx->indexedDraw.indexType, GLenum(GL_UNSIGNED_INT));
  EXPECT_EQ(ctx->indexedDraw.indexFormat, 2u);
  clearIndexStateDirty();
  const uint32_t client[3] = {0, 1, 2};
  // With name 0 bound, the last draw argument is a real address instead of an offset. The type is
  // the same as in the draw before, so only the changed source can set the bit.
  bindBufferCore(ctx, kElementArrayTargetIndex, 0);
  drawElementsCore(ctx, GL_TRIANGLES, 3, GL_UNSIGNED_INT, 4, 2, 0xFFFFFFFF, 3, client, 0);
  EXPECT_TRUE(indexStateDirty()) << "a new source";
}

TEST_F(IndexedDrawTest, BufferSourcesAndTheirOffsets) {
  TestStore data(sequence(64));
  bindElements(&data.store);
  drawShorts(4, offset(6));
  const SubmittedIndexedDraw& draw = lastSubmittedIndexedDraw();
  EXPECT_EQ(draw.context, ctx);
  EXPECT_EQ(draw.mode, GLenum(GL_TRIANGLES));
  EXPECT_EQ(draw.count, 4);
  // The source is the record inside the buffer object, not data.store, since bindElements copied
  // the record.
  EXPECT_EQ(draw.source, &elements->store);
  // Mode 1 goes with a source addressed by an offset into a store; a client source reports mode 0
  // and offset 0.
  EXPECT_EQ(draw.offsetMode, 1);
  EXPECT_EQ(draw.offset, 6u);
  EXPECT_EQ(draw.indexByteCount, 8u);
  EXPECT_EQ(draw.clientIndexByteCount, 0u) << "the tail reads no buffer indices on the CPU";
  EXPECT_EQ(ctx->indexedDraw.elementCount, 4);
  EXPECT_EQ(ctx->indexedDraw.drawCount, 4);
  EXPECT_EQ(ctx->indexedDraw.inProgress, 0) << "the tail ends the draw";
}

TEST_F(IndexedDrawTest, MisalignedOffsetIsReadThroughTheCpu) {
  TestStore data(sequence(16));
  bindElements(&data.store);
  // Offset 3 is no multiple of the 2-byte index size, so the draw turns into a client-memory draw:
  // the pointer becomes the store's CPU address plus 3, and the offset handed on is 0.
  drawShorts(4, offset(3));
  const SubmittedIndexedDraw& draw = lastSubmittedIndexedDraw();
  EXPECT_EQ(draw.source, &ctx->indexedDraw.clientIndices) << "a client source";
  EXPECT_EQ(draw.offsetMode, 0);
  EXPECT_EQ(draw.offset, 0u);
  EXPECT_EQ(ctx->indexedDraw.clientIndices.current, data.bytes.data() + 3);
  EXPECT_EQ(ctx->indexedDraw.clientIndices.length, 8u);
  ASSERT_EQ(draw.clientIndexByteCount, 8u);
  // The four indices cover store bytes 3 to 10, which hold 0x13 to 0x1A.
  EXPECT_EQ(std::vector<uint8_t>(draw.clientIndexBytes, draw.clientIndexBytes + 8),
            std::vector<uint8_t>(data.bytes.begin() + 3, data.bytes.begin() + 11));
}

// A draw fits when offset + 2 * count is at most 8. Offset 1 with 3 indices ends at 7 and is
// drawn; offset 3 with 3 ends at 9 and is not; offset 6 with 1 ends exactly at 8 and is drawn. Cut
// to 32 bits, (1 << 32) + 2 would become 2, and its two indices would wrongly seem to fit.
TEST_F(IndexedDrawTest, RangesMustLieInsideTheStore) {
  struct Case {
    uintptr_t offset;
    GLsizei count;
    bool drawn;
  };
  // An 8-byte store; GL_UNSIGNED_SHORT indices, misaligned and aligned.
  // Offsets past 2^32 are the application's own 64-bit values: none of
  // them may come back inside the store as its low 32 bits.
  const Case cases[] = {
      {1, 3, true},  {3, 2, true},  {5, 1, true},          {3, 3, false},
      {7, 1, false}, {9, 1, false}, {(1ull << 40) + 1, 1, false},
      {0, 4, true},  {6, 1, true},  {4, 3, false},         {8, 1, false},
      {1ull << 32, 1, false},       {(1ull << 32) + 2, 2, false},
  };
  TestStore data(sequence(8));
  bindElements(&data.store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    uint64_t before = draws();
    drawShorts(c.count, offset(c.offset));
    // A range outside the store raises no GL error; the draw is dropped silently.
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(draws() - before, c.drawn ? 1u : 0u);
    // A misaligned draw reports offset 0 because its offset went into the client pointer, so only
    // even offsets can be compared here.
    if (c.drawn && c.offset % 2 == 0) {
      EXPECT_EQ(lastSubmittedIndexedDraw().offset, uint64_t(c.offset));
    }
  }
}

TEST_F(IndexedDrawTest, FailedMappingIsOutOfMemory) {
  // The store has a length but no memory behind it. Two indices at offset 1 end at byte 5 of 16,
  // so the range check passes and the failure comes from asking for a CPU address.
  resources::BufferStore unmappable{};
  unmappable.length = 16;
  bindElements(&unmappable);
  uint64_t before = draws();
  drawShorts(2, offset(1));
  // Reading the error must also clear it, or the check after the aligned draw would still see
  // GL_OUT_OF_MEMORY.
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(draws(), before);
  drawShorts(2, offset(2));
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << "aligned offsets need no mapping";
  EXPECT_EQ(draws(), before + 1);
}

TEST_F(IndexedDrawTest, MappedElementBufferNeedsAPersistentMapping) {
  TestStore data(sequence(16));
  BufferObject* buffer = bindElements(&data.store);
  struct Case {
    uint8_t mapped, persistent;
    GLenum error;
  };
  const Case cases[] = {{1, 0, GL_INVALID_OPERATION}, {1, 1, GL_NO_ERROR}, {0, 0, GL_NO_ERROR},
                        {0, 1, GL_NO_ERROR}};
  for (const Case& c : cases) {
    // The trace number packs both flags: mapped without persistent shows as 2, mapped with
    // persistent as 3.
    SCOPED_TRACE(int(c.mapped) * 2 + c.persistent);
    buffer->mapped = c.mapped;
    buffer->accessFlags = c.persistent ? GL_MAP_PERSISTENT_BIT : 0;
    uint64_t before = draws();
    drawShorts(3, offset(0));
    EXPECT_EQ(error(ctx), c.error);
    EXPECT_EQ(draws() - before, c.error == GL_NO_ERROR ? 1u : 0u);
  }
  buffer->mapped = 1;
  // A nonzero access flag is not enough, it has to be the persistent bit. A count of 0 normally
  // returns without an error, so the error here shows that the mapping is tested first.
  buffer->accessFlags = GL_MAP_WRITE_BIT;
  drawShorts(0, offset(0));
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION)) << "checked before the count";
}

// Three silent ways to draw nothing: a count of 0, null indices with no element buffer bound, and
// a bound buffer whose store is empty. In the last one offset 0 is also a null pointer, but the
// buffer is the source.
TEST_F(IndexedDrawTest, DrawsThatDrawNothing) {
  const uint16_t client[3] = {0, 1, 2};
  uint64_t before = draws();
  drawShorts(0, client);
  drawShorts(3, nullptr);
  bindElements(nullptr);
  drawShorts(3, offset(0));
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(draws(), before);
}

TEST_F(IndexedDrawTest, ClientMemoryAndCapturedIndexBuffers) {
  const uint16_t client[3] = {7, 8, 9};
  drawShorts(3, client);
  // The reference stays valid through the test and shows the newest draw after each drawShorts, so
  // it is taken only once.
  const SubmittedIndexedDraw& draw = lastSubmittedIndexedDraw();
  EXPECT_EQ(draw.source, &ctx->indexedDraw.clientIndices);
  EXPECT_EQ(ctx->indexedDraw.clientIndices.data, client);
  ASSERT_EQ(draw.clientIndexByteCount, 6u);
  EXPECT_EQ(std::memcmp(draw.clientIndexBytes, client, 6), 0);

  TestStore captured(sequence(32));
  // The first field switches the capture on. While it is on and no element buffer is bound, the
  // indices argument is read as an offset into the captured store and not as a client address.
  ctx->indexedDraw.capturedIndexBuffer = {1, &captured.store};
  drawShorts(3, offset(4));
  EXPECT_EQ(draw.source, &captured.store);
  EXPECT_EQ(draw.offsetMode, 1);
  EXPECT_EQ(draw.offset, 4u);
  drawShorts(2, offset(5));
  EXPECT_EQ(draw.source, &ctx->indexedDraw.clientIndices) << "misaligned in the capture too";
  EXPECT_EQ(ctx->indexedDraw.clientIndices.current, captured.bytes.data() + 5);

  TestStore bound(sequence(32));
  bindElements(&bound.store);
  drawShorts(3, offset(4));
  EXPECT_EQ(draw.source, &elements->store) << "a bound element buffer comes first";
  // The store pointer stays set and only the flag goes to 0, so the flag alone has to decide. The
  // element buffer must be unbound as well, since it would win over a capture in either state.
  ctx->indexedDraw.capturedIndexBuffer = {0, &captured.store};
  bindBufferCore(ctx, kElementArrayTargetIndex, 0);
  drawShorts(3, client);
  EXPECT_EQ(draw.source, &ctx->indexedDraw.clientIndices) << "an inactive capture is ignored";
}

// With the bit set, the restart index is the all-ones value of the index type passed by the
// caller; with it clear, it is the application's own value, 77 here, whatever the type.
TEST_F(IndexedDrawTest, RestartIndexFollowsTheFixedIndexBit) {
  struct Case {
    GLenum type;
    uint32_t size, format, fixed;
    bool fixedBit;
    uint32_t expected;
  };
  const Case cases[] = {
      {GL_UNSIGNED_SHORT, 2, 1, 0xFFFF, true, 0xFFFF},
      {GL_UNSIGNED_SHORT, 2, 1, 0xFFFF, false, 77},
      {GL_UNSIGNED_BYTE, 1, 0, 0xFF, true, 0xFF},
      {GL_UNSIGNED_INT, 4, 2, 0xFFFFFFFF, true, 0xFFFFFFFF},
      {GL_UNSIGNED_INT, 4, 2, 0xFFFFFFFF, false, 77},
  };
  // Two 32-bit values are 8 bytes, enough for two indices of the widest type in the table.
  const uint32_t client[2] = {1, 2};
  ctx->indexedDraw.primitiveRestartIndex = 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    uint32_t& word = ctx->vertexArrayBindings.clientStateWord;
    // Changes one bit and keeps the others, because word refers to the context's own client state
    // and not to a copy.
    word = c.fixedBit ? (word | kClientStateFixedRestartIndex) : (word & ~kClientStateFixedRestartIndex);
    drawElementsCore(ctx, GL_POINTS, 2, c.type, c.size, c.format, c.fixed, 2, client, 0);
    EXPECT_EQ(lastSubmittedIndexedDraw().restartIndex, c.expected);
  }
}

TEST_F(IndexedDrawTest, ByteCountIsComputedInSixtyFourBits) {
  // The array has 64 bytes while the draw claims 0x7FFFFFFF * 4 = 0x1FFFFFFFC, so nothing on this
  // path may read the claimed length. In 32 bits the product would shrink to 0xFFFFFFFC.
  const uint32_t client[16] = {};
  drawElementsCore(ctx, GL_POINTS, 0x7FFFFFFF, GL_UNSIGNED_INT, 4, 2, 0xFFFFFFFF, 0x7FFFFFFF,
                   client, 0);
  EXPECT_EQ(ctx->indexedDraw.indexByteCount, 0x1FFFFFFFCull);
  EXPECT_EQ(ctx->indexedDraw.clientIndices.length, 0x1FFFFFFFCull);
}

TEST_F(IndexedDrawTest, DrawParametersFollowTheVertexProgram) {
  const uint16_t client[3] = {0, 1, 2};
  VertexDrawParameters& parameters = ctx->vertexDrawParameters;
  struct Step {
    const char* what;
    uint8_t programReads;
    GLint baseVertex;
    uint8_t secondByte;
    int32_t storedBaseVertex;
    bool dirty;
  };
  // The steps share one context and depend on their order. The third passes base vertex 9 while
  // the program does not read it, so the stored value stays 5; the fourth passes 9 again, now
  // differs from the stored 5, and marks it dirty.
  const Step steps[] = {
      {"program reads, new base vertex", 1, 5, 0, 5, true},
      {"program reads, same base vertex", 1, 5, 0, 5, false},
      {"program does not read", 0, 9, 1, 5, false},
      {"program reads again", 1, 9, 0, 9, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    parameters.programReadsDrawParameters = s.programReads;
    // Both bytes are set to 1 beforehand, so a 0 afterwards was written by the draw. Byte 0 is
    // cleared in all four steps, byte 1 only in those where the program reads the parameters.
    parameters.bytes[0] = parameters.bytes[1] = 1;
    parameters.dirty = 0;
    drawShorts(3, client, s.baseVertex);
    EXPECT_EQ(parameters.bytes[0], 0);
    EXPECT_EQ(parameters.bytes[1], s.secondByte);
    EXPECT_EQ(parameters.baseVertex, s.storedBaseVertex);
    EXPECT_EQ((parameters.dirty & kDrawParametersBaseVertexDirty) != 0, s.dirty);
    // The draw state takes the base vertex in all four steps, also in the one that leaves the
    // vertex parameters alone.
    EXPECT_EQ(ctx->indexedDraw.baseVertex, s.baseVertex);
  }
}

} // namespace
} // namespace qa
