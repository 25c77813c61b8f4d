// Vertex array objects and the attribute-array calls on a whole context
// made current, where a test can see what GL cannot: slot and binding
// fields, the masks, the flag word and the buffers' lives.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayElements.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/VertexElementEntries.h"
#include "core/resources/VertexFetchFormat.h"
#include "hw/HardwareDirtyBits.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// Bits of the context's flag word, as the tests see them change: 33 goes up when a vertex buffer
// binding changes, 38 when an element format does, 20 when an array is enabled or disabled, and 30
// when a texture-coordinate array is. Tests clear the bits they watch first, since the setup calls
// raise them too.
constexpr uint64_t kBit20 = 1ull << 20, kBit30 = 1ull << 30, kBit33 = 1ull << 33, kBit38 = 1ull << 38;

/// Counts the buffers its objects end, then ends them as buffers end.
class CountingBufferFactory final : public ObjectFactoryOps {
public:
  // Creates nothing: the factory is put on a buffer object that exists already, to watch its end.
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override { return nullptr; }
  // Passes the object on to the real buffer factory, so its memory goes as usual. Once the count
  // has risen, a test must not read through its pointer to that buffer any more.
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    ++destroyed;
    getBufferFactoryOps()->destroy(ctx, object);
  }
  int destroyed = 0;
};

class VertexArraysTest : public CurrentContextTest {
protected:
  // Allocation faults go off before the base class takes the contexts down, so that a test which
  // left them armed does not make its own teardown fail.
  void TearDown() override {
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }

  GlContext* makeContext(int32_t profile = ProfileCompatibility) {
    GlContext* ctx = make({4, 4, profile});
    return ctx;
  }
  // Read this again after each bind or delete: it is the context's own pointer, and those calls
  // replace it.
  static VertexArrayObject* current(GlContext* ctx) { return ctx->vertexArrayBindings.current; }
  // The lookup takes no reference, so the counts read through it cover the real holders alone. The
  // cast is right only for a name of the buffer table, and a name without an object gives null.
  static BufferObject* bufferOf(GlContext* ctx, GLuint name) {
    return static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
  }
  // Generating reserves the name; binding makes the object. The buffer stays bound to
  // GL_ARRAY_BUFFER, so a pointer call that follows takes its address argument as an offset into
  // it. Tests that want a client array set its pointer first, or bind zero again.
  static GLuint newBuffer() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    return name;
  }
  // As with buffers, the object exists only once the name is bound. It also becomes the current
  // object, on which the calls without a name argument act.
  static GLuint newBoundVertexArray() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    glBindVertexArray(name);
    return name;
  }
};

TEST_F(VertexArraysTest, EveryObjectStartsWithTheDefaultsOfItsSlots) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // One row covers the slots first to last, both included. The stride belongs to the binding of
  // the same number and the other values to the slot.
  struct Row {
    uint32_t first, last;
    int32_t size;
    GLenum type;
    bool normalized;
    uint32_t elementBytes;
    uint16_t format;
    int32_t stride;
  };
  // Slots 0 to 15 are the generic attributes, then come position (16), normal (17), colour (18),
  // secondary colour (19), fog coordinate (20), eight texture units (21 to 28), edge flag (29) and
  // colour index (30). The tight stride is size times type, as 3 floats give 12. The edge flag
  // shows that elementBytes is a value of its own: 4 there, against a stride of 1.
  const Row rows[] = {
      {0, 15, 4, GL_FLOAT, false, 16, 0x000, 16},  {16, 16, 4, GL_FLOAT, false, 16, 0x000, 16},
      {17, 17, 3, GL_FLOAT, true, 12, 0x040, 12},  {18, 18, 4, GL_FLOAT, true, 16, 0x000, 16},
      {19, 19, 3, GL_FLOAT, true, 12, 0x040, 12},  {20, 20, 1, GL_FLOAT, false, 4, 0x0D8, 4},
      {21, 28, 4, GL_FLOAT, false, 16, 0x000, 16}, {29, 29, 1, GL_UNSIGNED_BYTE, false, 4, 0x14A, 1},
      {30, 30, 1, GL_FLOAT, false, 4, 0x0D8, 4},
  };
  // A second object made by binding, so the loop checks both the context's default object and one
  // of a generated name.
  const GLuint name = newBoundVertexArray();
  for (VertexArrayObject* vao : {ctx->defaultVertexArray, current(ctx)}) {
    ASSERT_NE(vao, nullptr);
    for (const Row& row : rows)
      for (uint32_t i = row.first; i <= row.last; ++i) {
        const VertexAttribSlot& slot = vao->attribs[i];
        EXPECT_EQ(slot.size, row.size) << i;
        EXPECT_EQ(slot.type, row.type) << i;
        EXPECT_EQ(bool(slot.normalized), row.normalized) << i;
        EXPECT_EQ(slot.elementBytes, row.elementBytes) << i;
        EXPECT_EQ(slot.fetchFormat.format, row.format) << i;
        EXPECT_EQ(slot.componentOrder, GLenum(GL_RGBA)) << i;
        // A fresh slot reads from the binding of its own number, which is why that binding's
        // attribMask holds the one bit i.
        EXPECT_EQ(slot.bindingIndex, i);
        EXPECT_EQ(vao->bindings[i].stride, row.stride) << i;
        EXPECT_EQ(vao->bindings[i].attribMask, 1u << i);
        // A binding without a buffer points to the context's default buffer object, not to null.
        // Code that asks whether a buffer is attached has to compare with that object.
        EXPECT_EQ(vao->bindings[i].buffer, ctx->defaultBufferObject) << i;
      }
    // The OR is zero only if all three masks are, so one check covers them.
    EXPECT_EQ(vao->enabledMask | vao->bufferBackedMask | vao->enabledBufferBackedMask, 0u);
  }
  EXPECT_NE(name, 0u);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, DeletingTheBoundObjectRebindsTheDefaultAndMarksBothObjectsSlots) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  glEnableClientState(0x8074); // GL_VERTEX_ARRAY, on the default object
  const GLuint name = newBoundVertexArray();
  glEnableVertexAttribArray(3);
  // The client active unit is still 0, so this enables slot 21. The named object now has slots 3
  // and 21 enabled, and the default object has slot 16.
  glEnableClientState(0x8078); // GL_TEXTURE_COORD_ARRAY of unit 0
  // The calls above raised these bits and marked slots. Clearing both leaves just the marks of the
  // deletion to be seen.
  ctx->flags &= ~(kBit20 | kBit30 | kBit33 | kBit38);
  ctx->vertexArrayBindings.arrayDirtyMask = 0;
  glDeleteVertexArrays(1, &name);
  EXPECT_EQ(current(ctx), ctx->defaultVertexArray);
  EXPECT_EQ(ctx->flags & (kBit20 | kBit30 | kBit33 | kBit38), kBit20 | kBit30 | kBit33 | kBit38);
  // Both sides of the switch count: slot 16 is enabled in the default object that comes back,
  // slots 3 and 21 in the one that goes. Leaving out the old object's slots would keep arrays in
  // use that are no longer enabled.
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, (1u << 16) | (1u << 3) | (1u << 21));
  EXPECT_EQ(findObject(ctx->vertexArrayTable, name), nullptr);
  EXPECT_EQ(glIsVertexArray(name), GL_FALSE);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, AttachingTheSameBufferAgainMarksSlotsButNotTheBufferBit) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  newBoundVertexArray();
  GLuint buffer = newBuffer();
  glBindVertexBuffer(2, buffer, 64, 16);
  glEnableVertexAttribArray(2);
  // The attach and the enable raised the bit and marked the slot. From here each check sees the
  // effect of one call.
  ctx->flags &= ~kBit33;
  ctx->vertexArrayBindings.arrayDirtyMask = 0;
  glBindVertexBuffer(2, buffer, 64, 16);
  // The slot is marked although buffer, offset and stride are the same. The mask records that the
  // binding was written, and the flag bit that its values changed.
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 1u << 2);
  EXPECT_EQ(ctx->flags & kBit33, 0u);
  glBindVertexBuffer(2, buffer, 128, 16);
  EXPECT_EQ(ctx->flags & kBit33, kBit33) << "a new offset is a change";
  EXPECT_EQ(current(ctx)->enabledBufferBackedMask, 1u << 2);
  // Detaching leaves slot 2 enabled. It still drops out of enabledBufferBackedMask, which holds
  // the slots that are both enabled and backed by a buffer.
  glBindVertexBuffer(2, 0, 0, 16);
  EXPECT_EQ(current(ctx)->bufferBackedMask & (1u << 2), 0u);
  EXPECT_EQ(current(ctx)->enabledBufferBackedMask, 0u);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// A binding keeps the display-list execution record current when it was
// written; a new record alone is a change of the binding.
TEST_F(VertexArraysTest, ABindingKeepsTheExecutionRecordItWasWrittenUnder) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  newBoundVertexArray();
  const GLuint buffer = newBuffer();
  glEnableVertexAttribArray(2);
  // Just the address of this integer is used, as a record that differs from null.
  const int listRecord = 0;
  // The rows depend on their order, because each is compared with what the row before left in the
  // binding. Buffer, offset and stride stay the same throughout, so after the first attach the
  // record alone decides whether the bit goes up.
  struct Case {
    const char* what;
    const void* execution;
    GLuint buffer;
    uint64_t bits;
  } cases[] = {
      {"first attach outside a list", nullptr, buffer, kBit33},
      {"the same values outside a list", nullptr, buffer, 0},
      {"the same values inside a list", &listRecord, buffer, kBit33},
      {"again inside the same list", &listRecord, buffer, 0},
      {"back outside", nullptr, buffer, kBit33},
  };
  for (const Case& c : cases) {
    ctx->displayListExecution = c.execution;
    ctx->flags &= ~kBit33;
    glBindVertexBuffer(2, c.buffer, 64, 16);
    // The stamp is checked in the rows without a change too: it has to equal the current record
    // whether or not the bit was raised.
    EXPECT_EQ(current(ctx)->bindings[2].executionStamp, c.execution) << c.what;
    EXPECT_EQ(ctx->flags & kBit33, c.bits) << c.what;
  }
  // A pointer call attaching another buffer stores the record too.
  ctx->displayListExecution = &listRecord;
  // The new buffer is now the array buffer, so the pointer call below attaches it to binding 3,
  // which had none.
  const GLuint other = newBuffer();
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  EXPECT_EQ(current(ctx)->bindings[3].executionStamp, &listRecord);
  // The record is an integer on this function's stack, so the context lets go of it before the
  // function returns.
  ctx->displayListExecution = nullptr;
  glDeleteBuffers(1, &other);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, TheDrawTimeCommitFoldsTheFlagBitsIntoTheHardwareBits) {
  // The hardware half's first dirty word: bit 22 the vertex elements, bit
  // 24 the vertex buffers.
  constexpr uint64_t kElements = 1ull << 22, kBuffers = 1ull << 24, kUnrelated = 1ull << 31;
  struct Case {
    const char* what;
    uint64_t flags;
    bool clientArrayEnabled;
    uint64_t hardware;
    // 0xEE is a mark put there before the commit. A row that expects it says that the commit left
    // the field alone.
    uint8_t allBufferBacked;
  };
  // The summary is worked out anew only when the buffer bit is up. In the row with elements alone
  // a client array is enabled, yet the old value stays.
  const Case cases[] = {
      {"nothing dirty", 0, true, 0, 0xEE},
      {"buffers, all in buffers", kBit33, false, kBuffers, 1},
      {"buffers, one client array", kBit33, true, kBuffers, 0},
      {"elements alone", kBit38, true, kElements, 0xEE},
      {"both", kBit33 | kBit38, false, kBuffers | kElements, 1},
  };
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // Attribute 0 reads from this buffer and attribute 1, set after the unbind, from client memory.
  // Switching attribute 1 on or off therefore decides whether all enabled arrays are in buffers.
  newBuffer();
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  float data[4] = {};
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.clientArrayEnabled)
      glEnableVertexAttribArray(1);
    else
      glDisableVertexAttribArray(1);
    // Set by hand after the enable or disable above, which marks bits itself; otherwise the row's
    // own flags would not be what the commit sees.
    ctx->flags = (ctx->flags & ~(kBit33 | kBit38)) | c.flags;
    ctx->vertexArrayBindings.allArraysBufferBacked = 0xEE;
    // The unrelated bit has to come through, which shows that the commit adds to the hardware word
    // and does not overwrite it.
    HardwareDirtyBits hardware = {kUnrelated, 0, 0};
    commitVertexArrayChanges(ctx, &hardware);
    EXPECT_EQ(hardware.pipelineDirty, kUnrelated | c.hardware);
    EXPECT_EQ(hardware.fixedFunctionDirty, 0u);
    // The commit uses the bits up: left set, they would make the next draw commit the same changes
    // again.
    EXPECT_EQ(ctx->flags & (kBit33 | kBit38), 0u);
    EXPECT_EQ(ctx->vertexArrayBindings.allArraysBufferBacked, c.allBufferBacked);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, FlushingPendingVerticesCommitsTheArrays) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  float data[4] = {};
  // No buffer is bound in this context, so the address is a client array.
  glVertexPointer(4, GL_FLOAT, 0, data);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The elements are dirty, the buffers clean and vertices pending. With this start, the flush and
  // the call that causes it leave different bits behind and can be told apart.
  ctx->flags = (ctx->flags & ~kBit33) | kBit38 | kContextFlagPendingVertices;
  // This is untrue while the client array is enabled, so the 0 expected below shows that the field
  // was written during the call.
  ctx->vertexArrayBindings.allArraysBufferBacked = 1;
  // The normal slot has three floats by default, so the call changes its address but not its
  // format. Bit 38 stays down once the flush has cleared it.
  glNormalPointer(GL_FLOAT, 0, data);
  EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
  EXPECT_EQ(ctx->flags & kBit38, 0u) << "the flush committed the elements before the call";
  EXPECT_EQ(ctx->flags & kBit33, kBit33) << "the call marks the buffers after the flush";
  EXPECT_EQ(ctx->vertexArrayBindings.allArraysBufferBacked, 0) << "a client array is enabled";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, ABindingHoldingTheLastReferenceEndsTheBufferWithTheObject) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  GLuint vao = newBoundVertexArray();
  GLuint name = newBuffer();
  // The pointer is kept because the name no longer leads to the object after glDeleteBuffers. It
  // stays good for as long as the vertex array's binding holds its reference.
  BufferObject* buffer = bufferOf(ctx, name);
  ASSERT_NE(buffer, nullptr);
  CountingBufferFactory counting;
  // The factory lives on this function's stack, so the buffer has to end before the function
  // returns, as it does with the vertex array below.
  buffer->factory = &counting;
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Deleting unbinds the buffer from the current object only.
  glBindVertexArray(0);
  // This drops the name table's reference. The array-buffer binding was emptied before and the
  // vertex array is no longer current, so its binding 0 is the one holder left and the count is 1.
  glDeleteBuffers(1, &name);
  EXPECT_EQ(counting.destroyed, 0) << "the object's binding still holds it";
  EXPECT_EQ(buffer->refCount.load(), 1);
  glDeleteVertexArrays(1, &vao);
  // The vertex array's end released its binding, which took the buffer's count from 1 to 0. The
  // buffer pointer dangles from here on.
  EXPECT_EQ(counting.destroyed, 1);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, ASlotRoutedToABindingWithoutBufferIsNotBufferBacked) {
  GlContext* ctx = makeContext(ProfileCore);
  ASSERT_NE(ctx, nullptr);
  newBoundVertexArray();
  newBuffer();
  // A pointer call also routes its slot to the binding of the same number, so slot 4 and binding 4
  // belong together until the call below parts them.
  glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(4);
  VertexArrayObject* vao = current(ctx);
  EXPECT_EQ(vao->enabledBufferBackedMask, 1u << 4);
  // Binding 7 has no buffer. Being buffer-backed depends on the binding a slot reads from, so this
  // call has to work the slot's mask bits out again, even though no buffer was attached or
  // detached.
  glVertexAttribBinding(4, 7);
  EXPECT_EQ(vao->attribs[4].bindingIndex, 7u);
  EXPECT_EQ(vao->bindings[4].attribMask & (1u << 4), 0u) << "the slot left its former binding";
  // Slot 7 still reads from its own binding: several slots may share one, and routing adds a bit
  // without removing those already there.
  EXPECT_EQ(vao->bindings[7].attribMask, (1u << 7) | (1u << 4));
  EXPECT_EQ(vao->bufferBackedMask & (1u << 4), 0u);
  EXPECT_EQ(vao->enabledBufferBackedMask, 0u);
  // A buffer on the new binding makes the slot buffer-backed again.
  glBindVertexBuffer(7, ctx->vertexArrayBindings.buffers[0]->name, 0, 16);
  EXPECT_EQ(vao->enabledBufferBackedMask, 1u << 4);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, PointerCallsStoreTheirStridesAndElementSizes) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  VertexArrayObject* vao = current(ctx);
  int data[64] = {};
  glVertexAttribPointer(5, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, 0, nullptr);
  // Here elementBytes is not the distance between elements: the packed word takes 4 bytes in
  // memory, which the stride shows, while the slot records 16 for its four components.
  EXPECT_EQ(vao->attribs[5].elementBytes, 16u);
  EXPECT_EQ(vao->bindings[5].stride, 4);
  glVertexAttribPointer(1, 3, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_FALSE, 0, nullptr);
  // Three components share one 32-bit word, so the tight stride is 4 and not a multiple of 3.
  EXPECT_EQ(vao->bindings[1].stride, 4);
  EXPECT_EQ(vao->attribs[1].fetchFormat.format, 0x0D3);
  glVertexPointer(3, GL_FLOAT, 0, data);
  EXPECT_EQ(vao->bindings[16].stride, 12);
  EXPECT_EQ(vao->attribs[16].fetchFormat.format, 0x040);
  // From here the position array keeps size, type and stride and gets a new address alone. That
  // must not cost a rebuild of the vertex elements, hence no bit 38.
  ctx->flags &= ~(kBit33 | kBit38);
  glVertexPointer(3, GL_FLOAT, 0, data + 4);
  // data holds ints, so the new address is 16 bytes further on. For a client array, the slot's
  // pointer and the binding's offset both hold the address itself.
  EXPECT_EQ(vao->attribs[16].pointer, uint64_t(reinterpret_cast<uintptr_t>(data + 4)));
  EXPECT_EQ(vao->bindings[16].offset, uint64_t(reinterpret_cast<uintptr_t>(data + 4)));
  EXPECT_EQ(ctx->flags & (kBit33 | kBit38), kBit33) << "only the buffers are marked";
  // GL_BGRA is passed in place of the size. It means four components, so the slot stores 4 as its
  // size and keeps the order in componentOrder.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, data);
  EXPECT_EQ(vao->attribs[18].size, 4);
  EXPECT_EQ(vao->attribs[18].componentOrder, GLenum(GL_BGRA));
  EXPECT_EQ(vao->bindings[18].stride, 4);
  EXPECT_EQ(vao->attribs[18].fetchFormat.format, 0x0C0);
  // The same type and stride in RGBA order must not keep the BGRA order.
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, data);
  // The repeat has the arguments of the call just made, and must leave the order and format which
  // that one stored.
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, data);
  EXPECT_EQ(vao->attribs[18].componentOrder, GLenum(GL_RGBA));
  EXPECT_EQ(vao->attribs[18].fetchFormat.format, 0x0C7);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, OnlyTheLongCallsStillWorkOnALostContext) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  newBoundVertexArray();
  newBuffer();
  VertexArrayObject* vao = current(ctx);
  const void* offset = reinterpret_cast<const void*>(uintptr_t(32));
  // Setting the field by hand puts the context in the lost state without a real reset.
  ctx->contextLost = 1;
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, offset);
  // Reading the error also clears it, so the check after the two long calls speaks for those calls
  // alone.
  EXPECT_EQ(error(ctx), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(vao->attribs[2].pointer, 0u);
  // The long calls store their state even now: two doubles give a tight stride of 16, and the
  // offset of 32 is kept as the slot's pointer.
  glVertexAttribLPointer(3, 2, GL_DOUBLE, 0, offset);
  glVertexAttribLFormat(4, 3, GL_DOUBLE, 8);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  ctx->contextLost = 0;
  EXPECT_EQ(vao->attribs[3].pointer, 32u);
  EXPECT_EQ(vao->attribs[3].isLong, 1u);
  EXPECT_EQ(vao->bindings[3].stride, 16);
  EXPECT_EQ(vao->attribs[4].size, 3);
  EXPECT_EQ(vao->attribs[4].relativeOffset, 8u);
  EXPECT_EQ(vao->attribs[4].isLong, 1u);
}

TEST_F(VertexArraysTest, ClientStateArraysFollowTheContextKind) {
  // The slot counts only in rows without an error. In the others the mask has to stay empty,
  // whatever slot the row names.
  struct Case {
    int32_t profile;
    GLenum array;
    GLenum error;
    uint32_t slot;
  };
  // The core table stubs the call out; its own refusal is what a caller
  // that reaches it in a core-profile context sees.
  const Case cases[] = {
      {ProfileCompatibility, 0x8077 /* GL_INDEX_ARRAY */, GL_NO_ERROR, 30},
      {ProfileCore, 0x8077, GL_INVALID_ENUM, 30},
      {ProfileCore, 0x8074 /* GL_VERTEX_ARRAY */, GL_NO_ERROR, 16},
      {ProfileCompatibility, 0x8B9C /* GL_POINT_SIZE_ARRAY_OES, ES 1 only */, GL_INVALID_ENUM, 1},
      {ProfileCompatibility, GL_TEXTURE_2D, GL_INVALID_ENUM, 0},
  };
  for (const Case& c : cases) {
    // A new context for each row starts with an empty enable mask, so the mask can be compared
    // whole.
    GlContext* ctx = makeContext(c.profile);
    ASSERT_NE(ctx, nullptr);
    glEnableClientState(c.array);
    EXPECT_EQ(error(ctx), c.error) << std::hex << c.array;
    const uint32_t expected = c.error == GL_NO_ERROR ? 1u << c.slot : 0u;
    EXPECT_EQ(current(ctx)->enabledMask, expected) << std::hex << c.array;
    glDisableClientState(c.array);
    EXPECT_EQ(current(ctx)->enabledMask, 0u);
    // Disabling a refused array is an error again. Reading it here throws it away.
    error(ctx);
  }
}

TEST_F(VertexArraysTest, OutOfMemoryLeavesNamesAndBindingsAsTheyWere) {
  GlContext* ctx = makeContext(ProfileCore);
  ASSERT_NE(ctx, nullptr);
  // The sevens are there to be overwritten: the zeros expected below show that the failed call
  // wrote to the array and did not just leave it.
  GLuint names[2] = {7, 7};
  {
    // The faults last to the end of this block, so the error check and the calls after it can
    // allocate again.
    ScopedAllocationFaults faults;
    glGenVertexArrays(2, names);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(names[0], 0u);
  EXPECT_EQ(names[1], 0u);
  glGenVertexArrays(1, names);
  // The first name handed out is 1, so the failed call for two names used none up.
  ASSERT_EQ(names[0], 1u);
  {
    ScopedAllocationFaults faults;
    glBindVertexArray(names[0]);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(current(ctx), ctx->defaultVertexArray) << "the binding is unchanged";
  EXPECT_TRUE(isNameGenerated(ctx->vertexArrayTable, names[0])) << "the name stays generated";
  // A generated name is not yet a vertex array. It becomes one when a bind makes its object, and
  // that is the step which failed.
  EXPECT_EQ(glIsVertexArray(names[0]), GL_FALSE);
  // The same bind succeeds once memory is there, so the failure left nothing behind that blocks a
  // second try.
  glBindVertexArray(names[0]);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(glIsVertexArray(names[0]), GL_TRUE);
}

TEST_F(VertexArraysTest, NullBuffersInABindVertexBuffersCallResetToStride16) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  newBoundVertexArray();
  const GLuint name = newBuffer();
  // The same buffer goes to two bindings, and each binding takes a reference of its own.
  const GLuint names[2] = {name, name};
  const GLintptr offsets[2] = {8, 32};
  const GLsizei strides[2] = {20, 24};
  glBindVertexBuffers(0, 2, names, offsets, strides);
  VertexArrayObject* vao = current(ctx);
  EXPECT_EQ(vao->bindings[1].offset, 32u);
  EXPECT_EQ(bufferOf(ctx, name)->refCount.load(), 4) << "table, array binding and two vertex bindings";
  // Without a names array, both bindings in the range are detached, and the offsets and strides
  // may be null as well. The stride goes back to 16, not to 0 and not to the 20 and 24 set before.
  glBindVertexBuffers(0, 2, nullptr, nullptr, nullptr);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(vao->bindings[i].buffer, ctx->defaultBufferObject);
    EXPECT_EQ(vao->bindings[i].offset, 0u);
    EXPECT_EQ(vao->bindings[i].stride, 16);
  }
  // The two vertex bindings gave their references back, which leaves the name table and the
  // array-buffer binding.
  EXPECT_EQ(bufferOf(ctx, name)->refCount.load(), 2);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// ---- Legacy client arrays ----

constexpr GLenum kEdgeFlagArrayEnum = 0x8079, kIndexArrayEnum = 0x8077, kTexCoordArrayEnum = 0x8078;

TEST_F(VertexArraysTest, InterleavedFormatsSetEveryArrayTheyNameAndDisableTheOthers) {
  // The formats' layouts, in GL_V2F order: texture, colour and normal
  // sizes (0 = absent), colour type, vertex size, offsets and the stride.
  struct Case {
    const char* name;
    int32_t tex, color, normal;
    // Zero where the format has no colour, and then not compared.
    GLenum colorType;
    int32_t vertex;
    // There is no offset for the texture coordinates because they come first, at 0, in each format
    // that has them.
    uint32_t colorOffset, normalOffset, vertexOffset;
    int32_t stride;
  };
  // Each part starts where the one before ends. In GL_T2F_C4F_N3F_V3F the texture pair takes bytes
  // 0 to 8, the colour 8 to 24, the normal 24 to 36 and the position 36 to 48, so the stride is
  // 48. Four colour bytes take 4 in all, which puts the position of GL_C4UB_V3F at 4 and its end
  // at 16.
  const Case cases[] = {
      {"GL_V2F", 0, 0, 0, 0, 2, 0, 0, 0, 8},
      {"GL_V3F", 0, 0, 0, 0, 3, 0, 0, 0, 12},
      {"GL_C4UB_V2F", 0, 4, 0, GL_UNSIGNED_BYTE, 2, 0, 0, 4, 12},
      {"GL_C4UB_V3F", 0, 4, 0, GL_UNSIGNED_BYTE, 3, 0, 0, 4, 16},
      {"GL_C3F_V3F", 0, 3, 0, GL_FLOAT, 3, 0, 0, 12, 24},
      {"GL_N3F_V3F", 0, 0, 3, 0, 3, 0, 0, 12, 24},
      {"GL_C4F_N3F_V3F", 0, 4, 3, GL_FLOAT, 3, 0, 16, 28, 40},
      {"GL_T2F_V3F", 2, 0, 0, 0, 3, 0, 0, 8, 20},
      {"GL_T4F_V4F", 4, 0, 0, 0, 4, 0, 0, 16, 32},
      {"GL_T2F_C4UB_V3F", 2, 4, 0, GL_UNSIGNED_BYTE, 3, 8, 0, 12, 24},
      {"GL_T2F_C3F_V3F", 2, 3, 0, GL_FLOAT, 3, 8, 0, 20, 32},
      {"GL_T2F_N3F_V3F", 2, 0, 3, 0, 3, 0, 8, 20, 32},
      {"GL_T2F_C4F_N3F_V3F", 2, 4, 3, GL_FLOAT, 3, 8, 24, 36, 48},
      {"GL_T4F_C4F_N3F_V4F", 4, 4, 3, GL_FLOAT, 4, 16, 32, 44, 60},
  };
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  VertexArrayObject* vao = current(ctx);
  alignas(8) static uint8_t data[256];
  const uint64_t base = uint64_t(reinterpret_cast<uintptr_t>(data));
  // The texture array of a format goes to the client active unit, here unit 2 and so slot 23.
  glClientActiveTexture(GL_TEXTURE2);
  const uint32_t texSlot = 21 + 2;
  // Zero asks for the format's own tight stride and 100 replaces it. The offsets inside a vertex
  // are the same in both passes.
  for (GLsizei explicitStride : {0, 100}) {
    // The formats' values follow one another in the order of the rows, so counting up from the
    // first keeps the two in step. A row put in out of order would shift all the later ones.
    GLenum format = 0x2A20; // GL_V2F
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " stride " << explicitStride);
      // Both are enabled again for each row, because the call under test has to switch them off.
      // Arrays that the row before enabled must go as well when this format lacks them.
      glEnableClientState(kEdgeFlagArrayEnum);
      glEnableClientState(kIndexArrayEnum);
      glEnableClientState(0x845E); // the secondary colour stays as it is
      glInterleavedArrays(format++, explicitStride, data);
      ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
      const int32_t stride = explicitStride ? explicitStride : c.stride;
      // The position is in all the formats. Bit 19, the secondary colour, is there because the
      // call does not touch that array.
      uint32_t expected = (1u << 16) | (1u << 19);
      expected |= c.tex ? 1u << texSlot : 0;
      expected |= c.color ? 1u << 18 : 0;
      expected |= c.normal ? 1u << 17 : 0;
      EXPECT_EQ(vao->enabledMask, expected);
      auto check = [&](uint32_t slot, int32_t size, GLenum type, uint32_t offset) {
        EXPECT_EQ(vao->attribs[slot].size, size) << slot;
        EXPECT_EQ(vao->attribs[slot].type, type) << slot;
        EXPECT_EQ(vao->attribs[slot].pointer, base + offset) << slot;
        EXPECT_EQ(vao->bindings[slot].stride, stride) << slot;
      };
      check(16, c.vertex, GL_FLOAT, c.vertexOffset);
      if (c.tex)
        check(texSlot, c.tex, GL_FLOAT, 0);
      if (c.color)
        check(18, c.color, c.colorType, c.colorOffset);
      if (c.normal)
        check(17, 3, GL_FLOAT, c.normalOffset);
    }
  }
}

TEST_F(VertexArraysTest, LegacyPointerCallsStoreTheirStridesFormatsAndEntries) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  VertexArrayObject* vao = current(ctx);
  static int32_t data[16];
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(data));
  glEdgeFlagPointer(0, data);
  EXPECT_EQ(vao->bindings[29].stride, 1) << "a tight edge-flag array is one byte per element";
  EXPECT_EQ(vao->attribs[29].elementBytes, 1u);
  EXPECT_EQ(vao->attribs[29].pointer, address);
  // A pointer call takes this large stride without an error, unlike
  // glVertexArrayBindVertexBufferEXT, which refuses 4096 in a later test.
  glEdgeFlagPointer(5000, data);
  EXPECT_EQ(vao->bindings[29].stride, 5000) << "stored after the warning";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));

  glFogCoordPointer(GL_DOUBLE, 0, data);
  EXPECT_EQ(vao->bindings[20].stride, 8);
  glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, data);
  EXPECT_EQ(vao->attribs[19].componentOrder, GLenum(GL_BGRA));
  EXPECT_EQ(vao->attribs[19].size, 4);
  EXPECT_EQ(vao->bindings[19].stride, 4);
  glSecondaryColorPointer(4, GL_UNSIGNED_INT_2_10_10_10_REV, 0, data);
  EXPECT_EQ(vao->bindings[19].stride, 4) << "packed arrays are four bytes per element";
  // Three shorts take 6 bytes, with no padding to a multiple of four. The type also shows that
  // integer secondary colours are stored as normalized.
  glSecondaryColorPointer(3, GL_SHORT, 0, data);
  EXPECT_EQ(vao->bindings[19].stride, 6);
  EXPECT_TRUE(vao->attribs[19].normalized);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));

  // Colour indices are read by the fixed-function path, never fetched.
  const VertexFetchFormat before = vao->attribs[30].fetchFormat;
  // The new type and stride would mark the elements for a fetched array. With the bit cleared
  // first, the check below shows that a colour-index array does not.
  ctx->flags &= ~kBit38;
  glIndexPointer(GL_SHORT, 0, data);
  EXPECT_EQ(vao->bindings[30].stride, 2);
  EXPECT_EQ(vao->attribs[30].type, GLenum(GL_SHORT));
  EXPECT_TRUE(vao->attribs[30].fetchFormat == before);
  EXPECT_EQ(ctx->flags & kBit38, 0u);
  // This type is refused before anything is stored, so the slot keeps the GL_SHORT of the call
  // before.
  glIndexPointer(GL_UNSIGNED_INT, 0, data);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(vao->attribs[30].type, GLenum(GL_SHORT)) << "nothing of a failing call is stored";
}

TEST_F(VertexArraysTest, APointerCallMarksItsSlotOnlyWhenEnabled) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static float data[16];
  // The fog array is still disabled, so its slot must stay out of the mask, while the changed
  // address raises the buffer bit all the same.
  ctx->vertexArrayBindings.arrayDirtyMask = 0;
  ctx->flags &= ~kBit33;
  glFogCoordPointer(GL_FLOAT, 0, data);
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 0u);
  EXPECT_EQ(ctx->flags & kBit33, kBit33);
  glEnableClientState(0x8457); // GL_FOG_COORD_ARRAY
  ctx->vertexArrayBindings.arrayDirtyMask = 0;
  // The slot is enabled now and the stride goes from the tight 4 to 8, so both the change and the
  // mark are seen.
  glFogCoordPointer(GL_FLOAT, 8, data);
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 1u << 20);
}

TEST_F(VertexArraysTest, IndexedClientStatesEnableTheNamedUnitWhateverTheActiveOne) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // Unit 1 would be slot 22. The index in the calls below has to win and give slot 26 for unit 5.
  glClientActiveTexture(GL_TEXTURE1);
  ctx->flags &= ~(kBit20 | kBit30 | kBit33);
  ctx->vertexArrayBindings.arrayDirtyMask = 0;
  glEnableClientStateIndexedEXT(kTexCoordArrayEnum, 5);
  EXPECT_EQ(current(ctx)->enabledMask, 1u << (21 + 5));
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 1u << (21 + 5));
  EXPECT_EQ(ctx->flags & (kBit20 | kBit30 | kBit33), kBit20 | kBit30 | kBit33);
  glDisableClientStateIndexedEXT(kTexCoordArrayEnum, 5);
  EXPECT_EQ(current(ctx)->enabledMask, 0u);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(VertexArraysTest, PrimitiveRestartIndexIsStoredAndRefusedInsideBeginEnd) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  glPrimitiveRestartIndex(0xFFFF);
  EXPECT_EQ(ctx->indexedDraw.primitiveRestartIndex, 0xFFFFu);
  // The flag is set directly in place of a glBegin, and taken away again before the error is read,
  // so that the read takes place outside the pair.
  ctx->flags |= kContextFlagInsideBeginEnd;
  glPrimitiveRestartIndex(7);
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ctx->indexedDraw.primitiveRestartIndex, 0xFFFFu);
}

/// The dispatch offset of the entry point of that name (without "gl").
uint32_t offsetOfEntry(const char* name) {
  // Compares names one by one, which is quick enough here and keeps the expected offsets tied to
  // the table's own order.
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (std::strcmp(kSlotNames[i], name) == 0)
      return uint32_t(slotByteOffset(i));
  // Zero also stands for "no entry" in the tables below, so a misspelt name could pass as a match.
  // The recorded failure prevents that.
  ADD_FAILURE() << "no entry point " << name;
  return 0;
}

TEST(VertexElementEntriesTest, EachRowRecordsTheOffsetOfItsEntryPoint) {
  struct Case {
    uint32_t slot;
    GLenum type;
    int32_t size;
    const char* entry; // null: none
  };
  // The size does not always appear in the entry's name. Secondary colours and packed normals of
  // size 4 lead to three-component entries, since those attributes have no fourth component to
  // submit. Slots from 21 up are texture units, so slot 24 is unit 3.
  const Case fixed[] = {
      {16, GL_SHORT, 2, "Vertex2sv"},
      {16, GL_INT, 3, "Vertex3iv"},
      {16, GL_FLOAT, 4, "Vertex4fv"},
      {16, GL_DOUBLE, 2, "Vertex2dv"},
      {16, GL_HALF_FLOAT, 3, "Vertex3hv"},
      {16, GL_BYTE, 4, "Vertex4bvOES"},
      {16, GL_INT_2_10_10_10_REV, 4, "VertexP4uivARB"},
      {17, GL_BYTE, 3, "Normal3bv"},
      {17, GL_HALF_FLOAT, 3, "Normal3hv"},
      {17, GL_UNSIGNED_INT_2_10_10_10_REV, 4, "NormalP3uivARB"},
      {18, GL_UNSIGNED_BYTE, 3, "Color3ubv"},
      {18, GL_UNSIGNED_SHORT, 4, "Color4usv"},
      {18, GL_UNSIGNED_INT, 4, "Color4uiv"},
      {18, GL_HALF_FLOAT, 3, "Color3hv"},
      {18, GL_INT_2_10_10_10_REV, 4, "ColorP4uivARB"},
      {19, GL_BYTE, 3, "SecondaryColor3bvEXT"},
      {19, GL_DOUBLE, 4, "SecondaryColor3dvEXT"},
      {19, GL_UNSIGNED_SHORT, 3, "SecondaryColor3usvEXT"},
      {19, GL_HALF_FLOAT, 3, "SecondaryColor3hv"},
      {19, GL_UNSIGNED_INT_2_10_10_10_REV, 4, "SecondaryColorP3uivARB"},
      {20, GL_FLOAT, 1, "FogCoordfvEXT"},
      {20, GL_DOUBLE, 1, "FogCoorddvEXT"},
      {20, GL_HALF_FLOAT, 1, "FogCoordhv"},
      {21, GL_SHORT, 1, "MultiTexCoord1svARB"},
      {24, GL_DOUBLE, 4, "MultiTexCoord4dvARB"},
      {22, GL_HALF_FLOAT, 2, "MultiTexCoord2hv"},
      {28, GL_BYTE, 3, "MultiTexCoord3bvOES"},
      {21, GL_INT_2_10_10_10_REV, 4, "MultiTexCoordP4uivARB"},
      {29, GL_UNSIGNED_BYTE, 1, "EdgeFlagv"},
      {30, GL_UNSIGNED_BYTE, 1, "Indexubv"},
      {30, GL_SHORT, 1, "Indexsv"},
      {30, GL_INT, 1, "Indexiv"},
      {30, GL_FLOAT, 1, "Indexfv"},
      {30, GL_DOUBLE, 1, "Indexdv"},
      {16, GL_FIXED, 3, nullptr},
      {18, GL_FIXED, 4, nullptr},
      {21, GL_FIXED, 2, nullptr},
      {1, GL_FLOAT, 1, nullptr},
      {1, GL_FIXED, 1, nullptr},
  };
  for (const Case& c : fixed)
    EXPECT_EQ(fixedFunctionElementEntry(c.slot, c.type, c.size), c.entry ? offsetOfEntry(c.entry) : 0u)
        << c.slot << " " << std::hex << c.type << " " << c.size;

  struct GenericCase {
    GLenum type;
    int32_t size;
    bool normalized, integer, isLong;
    const char* entry;
  };
  // The null rows matter as much as the others: integer arrays of fewer than four components, such
  // as three unsigned bytes, have no entry here. The emitter widens them to four, as the element
  // tests further down show.
  const GenericCase generic[] = {
      {GL_FLOAT, 1, false, false, false, "VertexAttrib1fvARB"},
      {GL_DOUBLE, 4, false, false, false, "VertexAttrib4dvARB"},
      {GL_HALF_FLOAT, 2, false, false, false, "VertexAttrib2hv"},
      {GL_DOUBLE, 3, false, false, true, "VertexAttribL3dv"},
      {GL_UNSIGNED_INT64_ARB, 1, false, false, true, "VertexAttribL1ui64vARB"},
      {GL_INT, 2, false, true, false, "VertexAttribI2iv"},
      {GL_UNSIGNED_INT, 4, false, true, false, "VertexAttribI4uiv"},
      {GL_SHORT, 3, false, false, false, "VertexAttrib3svARB"},
      {GL_BYTE, 4, true, false, false, "VertexAttrib4NbvARB"},
      {GL_UNSIGNED_INT, 4, true, false, false, "VertexAttrib4NuivARB"},
      {GL_UNSIGNED_BYTE, 4, false, true, false, "VertexAttribI4ubv"},
      {GL_UNSIGNED_SHORT, 4, false, false, false, "VertexAttrib4usvARB"},
      {GL_INT_2_10_10_10_REV, 4, true, false, false, "VertexAttribP4uivARB"},
      {GL_UNSIGNED_INT_10F_11F_11F_REV, 3, false, false, false, "VertexAttribP3uivARB"},
      {kGlInt10_10_10_2Oes, 1, true, false, false, "VertexAttribI1uiv"},
      {GL_UNSIGNED_BYTE, 3, true, false, false, nullptr},
      {GL_UNSIGNED_BYTE, 3, false, false, false, nullptr},
      {GL_SHORT, 2, false, true, false, nullptr},
      {GL_SHORT, 2, true, false, false, nullptr},
      {GL_FIXED, 4, false, false, false, nullptr},
  };
  for (const GenericCase& c : generic)
    EXPECT_EQ(genericElementEntry(c.type, c.size, c.normalized, c.integer, c.isLong),
              c.entry ? offsetOfEntry(c.entry) : 0u)
        << std::hex << c.type << " " << c.size;
}

// ---- Direct-state members ----

TEST_F(VertexArraysTest, ADirectStateCallMakesTheObjectOfAGeneratedNameWithItsDefaults) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  // The name is generated but was never bound, so this call has to make the object itself before
  // it can route slot 2 to binding 5.
  glVertexArrayVertexAttribBindingEXT(name, 2, 5);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  auto* vao = static_cast<VertexArrayObject*>(findObject(ctx->vertexArrayTable, name));
  ASSERT_NE(vao, nullptr);
  EXPECT_NE(vao, current(ctx)) << "the call does not bind it";
  // The name table holds the one reference left. A second would keep the object alive after its
  // name is deleted.
  EXPECT_EQ(vao->refCount.load(), 1) << "the lookup's reference was dropped";
  EXPECT_EQ(vao->attribs[2].bindingIndex, 5u);
  EXPECT_EQ(vao->attribs[16].size, 4);
  EXPECT_EQ(vao->attribs[17].size, 3);
  EXPECT_EQ(vao->attribs[29].type, GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(vao->bindings[29].stride, 1);
  EXPECT_EQ(vao->bindings[20].stride, 4);
  EXPECT_EQ(vao->enabledMask, 0u);
}

TEST_F(VertexArraysTest, DirectStateCallsMarkDirtyStateOnlyForTheCurrentObject) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  GLuint names[2] = {};
  glGenVertexArrays(2, names);
  GLuint buffer = newBuffer();
  glBindVertexArray(names[0]);
  // The first call also makes the second object, whose name was never bound. Both objects then
  // have the position slot enabled, so the same calls below can be compared on each.
  glEnableVertexArrayEXT(names[1], 0x8074);
  glEnableVertexArrayEXT(names[0], 0x8074);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  auto* other = static_cast<VertexArrayObject*>(findObject(ctx->vertexArrayTable, names[1]));
  ASSERT_NE(other, nullptr);
  // Bit 30 is left out: it belongs to the texture-coordinate arrays, which this test does not
  // touch.
  constexpr uint64_t kMarks = kBit20 | kBit33 | kBit38;
  for (bool isCurrent : {false, true}) {
    SCOPED_TRACE(isCurrent ? "current" : "not current");
    VertexArrayObject* vao = isCurrent ? current(ctx) : other;
    const GLuint vaobj = isCurrent ? names[0] : names[1];
    ctx->flags &= ~kMarks;
    ctx->vertexArrayBindings.arrayDirtyMask = 0;
    // Two shorts make a tight stride of 4 at offset 64. The slot held four floats before, so the
    // format changes along with the buffer, and for the current object both bit 33 and bit 38 are
    // due.
    glVertexArrayVertexOffsetEXT(vaobj, buffer, 2, GL_SHORT, 0, 64);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(vao->attribs[16].pointer, 64u);
    EXPECT_EQ(vao->attribs[16].type, GLenum(GL_SHORT));
    EXPECT_EQ(vao->bindings[16].stride, 4);
    EXPECT_EQ(vao->bindings[16].buffer, bufferOf(ctx, buffer));
    EXPECT_EQ(vao->enabledBufferBackedMask, 1u << 16);
    // The mask speaks of the current object's arrays. Marks made for another object would have the
    // next draw look at slots that did not change.
    EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, isCurrent ? 1u << 16 : 0u);
    EXPECT_EQ(ctx->flags & kMarks, isCurrent ? kBit33 | kBit38 : 0u);
    ctx->flags &= ~kMarks;
    // Enabling changes no format, so bit 38 stays down, while the current object gets bits 20 and
    // 33.
    glEnableVertexArrayAttribEXT(vaobj, 3);
    EXPECT_EQ(vao->enabledMask & (1u << 3), 1u << 3);
    EXPECT_EQ(ctx->flags & kMarks, isCurrent ? kBit20 | kBit33 : 0u);
  }
  // The lookups' references are gone: the table, the array-buffer binding
  // and the two objects' position bindings hold the buffer.
  EXPECT_EQ(bufferOf(ctx, buffer)->refCount.load(), 4);
}

TEST_F(VertexArraysTest, DirectStateEnablesNameTheirUnitAndTheRestartState) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  glGenVertexArrays(1, &name);
  // Unit 6 is slot 27 and differs from the unit named below, so the two ways of choosing a unit
  // lead to different slots.
  glClientActiveTexture(GL_TEXTURE6);
  ctx->flags &= ~kBit30;
  glEnableVertexArrayEXT(name, GL_TEXTURE3);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  auto* vao = static_cast<VertexArrayObject*>(findObject(ctx->vertexArrayTable, name));
  ASSERT_NE(vao, nullptr);
  EXPECT_EQ(vao->enabledMask, 1u << 24) << "GL_TEXTURE3 is slot 24 whatever the client active unit";
  EXPECT_EQ(ctx->flags & kBit30, kBit30) << "texture-coordinate forms mark even a non-current object";
  glEnableVertexArrayEXT(name, kTexCoordArrayEnum);
  EXPECT_EQ(vao->enabledMask, (1u << 24) | (1u << 27)) << "GL_TEXTURE_COORD_ARRAY follows the active unit";
  glEnableVertexArrayEXT(name, 0x8558); // GL_PRIMITIVE_RESTART_NV
  // Whether the enum is accepted depends on the extension being on in this context. In either case
  // the object's mask stays as it was.
  EXPECT_EQ(error(ctx), ctx->info.extensions.enabled[Ext_GL_NV_primitive_restart] ? GLenum(GL_NO_ERROR)
                                                                                 : GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(vao->enabledMask, (1u << 24) | (1u << 27)) << "the restart state is the context's";
}

TEST_F(VertexArraysTest, BindingBufferZeroDetachesInEveryDesktopProfile) {
  for (int32_t profile : {int32_t(ProfileCompatibility), int32_t(ProfileCore)}) {
    GlContext* ctx = makeContext(profile);
    ASSERT_NE(ctx, nullptr);
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    const GLuint buffer = newBuffer();
    glVertexArrayBindVertexBufferEXT(name, 0, buffer, 32, 20);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << profile;
    auto* vao = static_cast<VertexArrayObject*>(findObject(ctx->vertexArrayTable, name));
    ASSERT_NE(vao, nullptr);
    EXPECT_EQ(vao->bindings[0].buffer, bufferOf(ctx, buffer));
    // Buffer 0 is accepted in both profiles and puts the default buffer object back, with the
    // stride given here.
    glVertexArrayBindVertexBufferEXT(name, 0, 0, 0, 16);
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << profile;
    EXPECT_EQ(vao->bindings[0].buffer, ctx->defaultBufferObject) << profile;
    EXPECT_EQ(vao->bufferBackedMask, 0u) << profile;
    // The buffer name is valid, so the error comes from the stride alone.
    glVertexArrayBindVertexBufferEXT(name, 0, buffer, 0, 4096);
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE)) << profile;
    EXPECT_EQ(vao->bindings[0].stride, 16) << "a refused stride is never stored";
  }
}

// ---- The element emitter through a recording dispatch table ----

/// One call the emitter made: the entry point, its index or unit argument
/// (-1 when it has none), its type argument (0 when none) and the values
/// it was handed, read at the time of the call.
struct RecordedCall {
  std::string entry;
  // Wide enough for any GLuint index and for -1 beside them, so a missing index is never taken for
  // a real one.
  int64_t index;
  GLenum type;
  // Doubles hold each of the submitted types exactly, from bytes to floats and 32-bit packed
  // words. Values can therefore be compared with ==, as long as an expected float is written as a
  // float first, like double(0.4f).
  std::vector<double> values;
  bool operator==(const RecordedCall& other) const {
    return entry == other.entry && index == other.index && type == other.type && values == other.values;
  }
};

std::ostream& operator<<(std::ostream& out, const RecordedCall& call) {
  out << call.entry << "(" << call.index << ", 0x" << std::hex << call.type << std::dec;
  for (double value : call.values)
    out << ", " << value;
  return out << ")";
}

// The entries of a dispatch table are plain functions with no place for a user pointer, so what
// they record goes to a global.
std::vector<RecordedCall> gRecorded;

template <typename T>
void record(Slot slot, int64_t index, GLenum type, const T* values, int count) {
  // The values are copied during the call, because the pointer may lead to temporary storage of
  // the emitter, such as a widened or reordered element.
  RecordedCall call{kSlotNames[uint32_t(slot)], index, type, {}};
  for (int i = 0; i < count; ++i)
    call.values.push_back(double(values[i]));
  gRecorded.push_back(call);
}

// Entry, type and count are template arguments, so each use becomes a function of its own that
// fits the table's field and still knows which entry it stands for.
template <Slot S, typename T, int N>
void APIENTRY recordValues(const T* v) { record(S, -1, 0, v, N); }
template <Slot S, typename T, int N>
void APIENTRY recordIndexed(GLuint index, const T* v) { record(S, index, 0, v, N); }
template <Slot S, typename T, int N>
void APIENTRY recordUnit(GLenum unit, const T* v) { record(S, unit, 0, v, N); }
// A packed element is recorded as its one raw word, with the type telling how it is laid out.
template <Slot S>
void APIENTRY recordPacked(GLenum type, const GLuint* v) { record(S, -1, type, v, 1); }
void APIENTRY recordRestart() { gRecorded.push_back({"PrimitiveRestartNV", -1, 0, {}}); }

/// A table whose element calls record what they are handed; every other
/// slot does nothing.
std::unique_ptr<DispatchTable> makeRecordingTable() {
  // Starting from the table that does nothing means no slot is left unset. It also means that an
  // entry not replaced below is lost in silence: a test that makes the emitter use a new one has
  // to add it here.
  auto table = std::make_unique<DispatchTable>(noopDispatch);
  table->Vertex2fv = recordValues<Slot::Vertex2fv, GLfloat, 2>;
  table->Vertex3fv = recordValues<Slot::Vertex3fv, GLfloat, 3>;
  table->Color3fv = recordValues<Slot::Color3fv, GLfloat, 3>;
  table->Color4ubv = recordValues<Slot::Color4ubv, GLubyte, 4>;
  table->ColorP4uivARB = recordPacked<Slot::ColorP4uivARB>;
  table->EdgeFlagv = recordValues<Slot::EdgeFlagv, GLboolean, 1>;
  table->FogCoordfvEXT = recordValues<Slot::FogCoordfvEXT, GLfloat, 1>;
  table->MultiTexCoord2fvARB = recordUnit<Slot::MultiTexCoord2fvARB, GLfloat, 2>;
  table->VertexAttrib1fvARB = recordIndexed<Slot::VertexAttrib1fvARB, GLfloat, 1>;
  table->VertexAttrib2fvARB = recordIndexed<Slot::VertexAttrib2fvARB, GLfloat, 2>;
  table->VertexAttrib4Nubv = recordIndexed<Slot::VertexAttrib4Nubv, GLubyte, 4>;
  table->VertexAttrib4ubv = recordIndexed<Slot::VertexAttrib4ubv, GLubyte, 4>;
  table->VertexAttribI4sv = recordIndexed<Slot::VertexAttribI4sv, GLshort, 4>;
  table->VertexAttrib4Nsv = recordIndexed<Slot::VertexAttrib4Nsv, GLshort, 4>;
  table->PrimitiveRestartNV = recordRestart;
  return table;
}

constexpr GLenum kVertexArrayEnum = 0x8074, kColorArrayEnum = 0x8076, kFogArrayEnum = 0x8457;

class ArrayElementTest : public VertexArraysTest {
protected:
  void SetUp() override {
    VertexArraysTest::SetUp();
    // The record is global and would otherwise carry over from one test to the next.
    gRecorded.clear();
    table = makeRecordingTable();
  }
  void TearDown() override {
    // The pointers lead to vectors local to the tests, and those are gone by now. They are taken
    // out before the contexts end, so that nothing uses or frees memory which is not the buffer's.
    for (BufferObject* buffer : fakedBuffers)
      buffer->cachedCpuPointer = nullptr;
    VertexArraysTest::TearDown();
  }
  std::vector<RecordedCall> emit(GlContext* ctx, int64_t index) {
    // Each call starts a fresh record, so a result holds one element and can be compared whole.
    gRecorded.clear();
    emitArrayElement(ctx, *table, index, 0);
    return gRecorded;
  }
  /// The array buffer's object with bytes a CPU mapping would show:
  /// exactly bytes long, so that a read past them is caught.
  BufferObject* bufferShowing(GlContext* ctx, std::vector<uint8_t>& bytes) {
    // The buffer stays bound as the array buffer, so the pointer call that follows attaches it.
    // The vector has to outlive the emits and must not grow, since the object keeps its raw
    // address.
    BufferObject* buffer = bufferOf(ctx, newBuffer());
    // The size is what elements are checked against, so it has to match the bytes behind the
    // pointer.
    buffer->size = int64_t(bytes.size());
    buffer->cachedCpuPointer = bytes.data();
    fakedBuffers.push_back(buffer);
    return buffer;
  }
  std::unique_ptr<DispatchTable> table;
  std::vector<BufferObject*> fakedBuffers;
};

TEST_F(ArrayElementTest, TheEdgeFlagGoesFirstAndTheProvokingSlotLast) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // Element 1 is what gets emitted: with two floats each and a tight stride that is {3, 4} here, 8
  // in the next array, the second colour triple, and GL_FALSE among the edge flags.
  static const GLfloat attrib0[] = {1, 2, 3, 4};
  static const GLfloat attrib3[] = {7, 8};
  static const GLfloat colors[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  static const GLfloat positions[] = {10, 11, 12, 13, 14, 15};
  static const GLboolean flags[] = {GL_TRUE, GL_FALSE};
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, attrib0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, 0, attrib3);
  glEnableVertexAttribArray(3);
  glColorPointer(3, GL_FLOAT, 0, colors);
  glEnableClientState(kColorArrayEnum);
  glEdgeFlagPointer(0, flags);
  glEnableClientState(kEdgeFlagArrayEnum);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // The slots do not go out in plain order: the edge flag, slot 29, comes first, and attribute 0
  // is held back to the end. Submitting it completes the vertex, so state sent after it would
  // belong to the next one.
  const std::vector<RecordedCall> withoutPosition = {
      {"EdgeFlagv", -1, 0, {0}},
      {"VertexAttrib1fvARB", 3, 0, {8}},
      {"Color3fv", -1, 0, {double(0.4f), double(0.5f), double(0.6f)}},
      {"VertexAttrib2fvARB", 0, 0, {3, 4}},
  };
  EXPECT_EQ(emit(ctx, 1), withoutPosition) << "attribute 0 provokes the vertex when there is no position";
  // With a position array enabled, slot 16 takes over as the one that completes the vertex.
  // Sending attribute 0 as well would make two vertices of one element.
  glVertexPointer(3, GL_FLOAT, 0, positions);
  glEnableClientState(kVertexArrayEnum);
  const std::vector<RecordedCall> withPosition = {
      {"EdgeFlagv", -1, 0, {0}},
      {"VertexAttrib1fvARB", 3, 0, {8}},
      {"Color3fv", -1, 0, {double(0.4f), double(0.5f), double(0.6f)}},
      {"Vertex3fv", -1, 0, {13, 14, 15}},
  };
  EXPECT_EQ(emit(ctx, 1), withPosition) << "only the position is submitted for slots 0 and 16";
}

TEST_F(ArrayElementTest, IntegerArraysWithoutEntryAreWidenedToFourComponents) {
  struct Case {
    const char* what;
    GLenum type;
    bool normalized, integer;
    RecordedCall expected;
  };
  // The added fourth component stands for one in the array's own terms: 255 for normalized bytes,
  // 32767 for normalized shorts, and plain 1 where values are not normalized.
  const Case cases[] = {
      {"normalized unsigned bytes", GL_UNSIGNED_BYTE, true, false, {"VertexAttrib4Nubv", 5, 0, {9, 8, 7, 255}}},
      {"unsigned bytes", GL_UNSIGNED_BYTE, false, false, {"VertexAttrib4ubv", 5, 0, {9, 8, 7, 1}}},
      {"normalized shorts", GL_SHORT, true, false, {"VertexAttrib4Nsv", 5, 0, {9, 8, 7, 32767}}},
      {"integer shorts", GL_SHORT, false, true, {"VertexAttribI4sv", 5, 0, {9, 8, 7, 1}}},
  };
  // Each element has three components and element 1 is emitted, which gives 9, 8, 7. The stride
  // stays that of three components, although four are submitted.
  static const GLubyte bytes[] = {1, 2, 3, 9, 8, 7};
  static const GLshort shorts[] = {1, 2, 3, 9, 8, 7};
  for (const Case& c : cases) {
    GlContext* ctx = makeContext();
    ASSERT_NE(ctx, nullptr);
    const void* data = c.type == GL_SHORT ? static_cast<const void*>(shorts) : static_cast<const void*>(bytes);
    if (c.integer)
      glVertexAttribIPointer(5, 3, c.type, 0, data);
    else
      glVertexAttribPointer(5, 3, c.type, c.normalized, 0, data);
    glEnableVertexAttribArray(5);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(emit(ctx, 1), std::vector<RecordedCall>{c.expected}) << c.what;
  }
}

TEST_F(ArrayElementTest, InstancedArraysSubmitTheirFirstElementForEveryIndex) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static const GLfloat values[] = {5, 6, 7, 8};
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 0, values);
  // With a divisor of 2 the array moves on once in two instances and not by vertex. The element
  // index does not advance it, so all four indices submit the first value, 5.
  glVertexAttribDivisor(2, 2);
  glEnableVertexAttribArray(2);
  for (int64_t index = 0; index < 4; ++index)
    EXPECT_EQ(emit(ctx, index), (std::vector<RecordedCall>{{"VertexAttrib1fvARB", 2, 0, {5}}})) << index;
}

TEST_F(ArrayElementTest, BgraArraysAreSubmittedWithTheirFirstAndThirdComponentsExchanged) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static const GLubyte bytes[] = {10, 20, 30, 40};
  // Blue is stored first, so {10, 20, 30, 40} goes out as red 30, green 20, blue 10 and alpha 40.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, bytes);
  glEnableClientState(kColorArrayEnum);
  EXPECT_EQ(emit(ctx, 0), (std::vector<RecordedCall>{{"Color4ubv", -1, 0, {30, 20, 10, 40}}}));
  // The exchange has to take place in a copy, since the array belongs to the application and may
  // be read again.
  EXPECT_EQ(bytes[0], 10) << "the array itself is left alone";
  // x = 1, y = 2, z = 3, w = 1 in 10-10-10-2 fields.
  static const GLuint packed[] = {1u | (2u << 10) | (3u << 20) | (1u << 30)};
  glColorPointer(GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 0, packed);
  // In the packed word the lowest and the third field change places, so 1 and 3 swap, while the
  // middle field 2 and the two top bits stay.
  const double swapped = double(3u | (2u << 10) | (1u << 20) | (1u << 30));
  EXPECT_EQ(emit(ctx, 0),
            (std::vector<RecordedCall>{{"ColorP4uivARB", -1, GL_UNSIGNED_INT_2_10_10_10_REV, {swapped}}}));
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(ArrayElementTest, TheRestartIndexOnlyRestarts) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // Element 0xFFFF is read once the restart is off: the array holds it.
  std::vector<GLfloat> positions(3 * 0x10000, 0.0f);
  positions[0] = 1;
  positions[1] = 2;
  positions[2] = 3;
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  glEnableClientState(kVertexArrayEnum);
  glPrimitiveRestartIndex(0xFFFF);
  // Set directly, so the test does not depend on the extension being on.
  ctx->vertexArrayBindings.nvPrimitiveRestart = 1;
  // The restart replaces the element: no position follows it, although the array holds one at that
  // index.
  EXPECT_EQ(emit(ctx, 0xFFFF), (std::vector<RecordedCall>{{"PrimitiveRestartNV", -1, 0, {}}}));
  EXPECT_EQ(emit(ctx, 0), (std::vector<RecordedCall>{{"Vertex3fv", -1, 0, {1, 2, 3}}}));
  ctx->vertexArrayBindings.nvPrimitiveRestart = 0;
  EXPECT_EQ(emit(ctx, 0xFFFF).size(), 1u) << "without the client state the index is an element";
}

TEST_F(ArrayElementTest, AMappedMutableBufferStopsTheElement) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static const GLfloat colors[] = {0.5f, 0.5f, 0.5f};
  // The colour pointer comes before the buffer is bound, so this array stays in client memory
  // while the position goes into the buffer.
  glColorPointer(3, GL_FLOAT, 0, colors);
  glEnableClientState(kColorArrayEnum);
  std::vector<uint8_t> bytes(24);
  BufferObject* buffer = bufferShowing(ctx, bytes);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glEnableClientState(kVertexArrayEnum);
  // The object's flag and the context's count are set together, since a real mapping would change
  // both.
  buffer->mapped = 1;
  ctx->mappedBufferCount = 1;
  // Colour is sent before the position that completes the vertex, so an empty record shows that
  // the mapping was checked before the first array was submitted.
  EXPECT_TRUE(emit(ctx, 0).empty()) << "nothing of the element is submitted";
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  buffer->immutable = 1;
  EXPECT_EQ(emit(ctx, 0).size(), 2u) << "a persistent mapping of immutable storage may stay while drawing";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  buffer->immutable = 0;
  buffer->mapped = 0;
  ctx->mappedBufferCount = 0;
  // A context that shares its objects submits the same two calls.
  ctx->sharesObjects = 1;
  EXPECT_EQ(emit(ctx, 0).size(), 2u);
  ctx->sharesObjects = 0;
}

TEST_F(ArrayElementTest, BufferElementsAreReadOnlyInsideTheBuffersData) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  // Room for two elements of two floats. Element 1 takes bytes 8 to 16 and ends exactly at the
  // buffer's end, which is still inside.
  std::vector<uint8_t> bytes(16);
  const GLfloat values[4] = {1, 2, 3, 4};
  std::memcpy(bytes.data(), values, sizeof(values));
  bufferShowing(ctx, bytes);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glEnableClientState(kVertexArrayEnum);
  EXPECT_EQ(emit(ctx, 1), (std::vector<RecordedCall>{{"Vertex2fv", -1, 0, {3, 4}}}));
  EXPECT_TRUE(emit(ctx, 2).empty()) << "element 2 lies past the buffer's end";
  // 2^61 times the stride of 8 is 2^64, which wraps to offset 0. A range check made after the
  // multiplication alone would take this index for element 0 and submit it.
  EXPECT_TRUE(emit(ctx, int64_t(1) << 61).empty()) << "an offset that wraps";
  // An element outside the data is left out without an error.
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(ArrayElementTest, AStoreThatCannotBeMappedSubmitsNoVertex) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static const GLfloat fog[] = {0.25f};
  glFogCoordPointer(GL_FLOAT, 0, fog);
  glEnableClientState(kFogArrayEnum);
  // A buffer with a size but no store behind it: the read mapping fails.
  BufferObject* buffer = bufferOf(ctx, newBuffer());
  // Element 0 takes bytes 12 to 24, inside the 64 claimed here. The range check lets it through,
  // and it is the mapping that fails.
  buffer->size = 64;
  glVertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(uintptr_t(12)));
  glEnableClientState(kVertexArrayEnum);
  const std::vector<RecordedCall> calls = emit(ctx, 0);
  // The position is read last, so the fog coordinate is out before the mapping fails. Without the
  // position no vertex is completed.
  EXPECT_EQ(calls, (std::vector<RecordedCall>{{"FogCoordfvEXT", -1, 0, {0.25}}})) << "no vertex follows";
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
}

TEST_F(ArrayElementTest, TextureCoordinatesGoToTheirUnit) {
  GlContext* ctx = makeContext();
  ASSERT_NE(ctx, nullptr);
  static const GLfloat coords[] = {0.5f, 0.25f};
  glEnableClientStateIndexedEXT(kTexCoordArrayEnum, 3);
  // glTexCoordPointer acts on the client active unit, so this has to name the unit enabled by
  // index above.
  glClientActiveTexture(GL_TEXTURE3);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  EXPECT_EQ(emit(ctx, 0), (std::vector<RecordedCall>{{"MultiTexCoord2fvARB", GL_TEXTURE3, 0, {0.5, 0.25}}}));
}

TEST_F(ArrayElementTest, ACoreProfileRefusesTheDefaultObject) {
  GlContext* ctx = makeContext(ProfileCore);
  ASSERT_NE(ctx, nullptr);
  // No vertex array was bound, so the default object is current, and a core profile does not draw
  // from it.
  EXPECT_TRUE(emit(ctx, 0).empty());
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace qa
