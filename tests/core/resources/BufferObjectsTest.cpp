// Buffer objects on a whole context made current, where a test can see
// what GL cannot: the uniform binding bits of a buffer, and allocations
// made to fail.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/IndexedBindingTable.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

class BufferObjectsTest : public CurrentContextTest {
protected:
  void TearDown() override {
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }

  static BufferObject* bufferOf(GlContext* ctx, uint32_t name) {
    return static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
  }
};

TEST_F(BufferObjectsTest, UniformBindingBitsFollowThePointsThatHoldTheBuffer) {
  GlContext* ctx = make({4, 4, ProfileCore});
  ASSERT_NE(ctx, nullptr);
  GLuint names[2] = {};
  glGenBuffers(2, names);
  glBindBufferRange(GL_UNIFORM_BUFFER, 3, names[0], 0, 16);
  glBindBufferRange(GL_UNIFORM_BUFFER, 5, names[0], 16, 16);
  glBindBufferBase(GL_UNIFORM_BUFFER, 70, names[0]);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  BufferObject* first = bufferOf(ctx, names[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->uniformBindingBits[0], (1ull << 3) | (1ull << 5));
  EXPECT_EQ(first->uniformBindingBits[1], 1ull << (70 - 64));
  // The table's reference, the generic point's and one per numbered point.
  EXPECT_EQ(first->refCount.load(), 5);

  glBindBufferBase(GL_UNIFORM_BUFFER, 3, names[1]);
  BufferObject* second = bufferOf(ctx, names[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->uniformBindingBits[0], 1ull << 5);
  EXPECT_EQ(second->uniformBindingBits[0], 1ull << 3);
  // Storage points keep no uniform bits.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, names[1]);
  EXPECT_EQ(second->uniformBindingBits[0], 1ull << 3);

  glBindBufferRange(GL_UNIFORM_BUFFER, 5, 0, 0, 0);
  glBindBufferBase(GL_UNIFORM_BUFFER, 70, 0);
  EXPECT_EQ(first->uniformBindingBits[0], 0u);
  EXPECT_EQ(first->uniformBindingBits[1], 0u);
  EXPECT_EQ(first->refCount.load(), 1) << "only the table holds it once every point let go";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(BufferObjectsTest, DeletionClearsTheBitsAndTheBoundSetKeepsTheIndex) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBufferBase(GL_UNIFORM_BUFFER, 9, name);
  BufferObject* buffer = bufferOf(ctx, name);
  ASSERT_NE(buffer, nullptr);
  retainObject(buffer);
  glDeleteBuffers(1, &name);
  IndexedBindingTable* uniform = ctx->indexedBufferBindings[kIndexedBindingTargetUniform];
  EXPECT_EQ(uniform->getBinding(9)->getBuffer(), nullptr);
  EXPECT_TRUE(uniform->isInBoundSet(9)) << "name unbinds leave the index in the set";
  EXPECT_EQ(buffer->uniformBindingBits[0], 0u);
  EXPECT_EQ(buffer->refCount.load(), 1) << "every binding let go";
  releaseObjectReference(ctx, buffer);
  uniform->unbindIndex(ctx, 9);
  EXPECT_FALSE(uniform->isInBoundSet(9));
}

// The generic point of the target: the single binds set it, the plural
// binds only for name 0.
TEST_F(BufferObjectsTest, WhichBindsMoveTheGenericPoint) {
  GlContext* ctx = make({4, 4, ProfileCore});
  ASSERT_NE(ctx, nullptr);
  GLuint names[2] = {};
  glGenBuffers(2, names);
  // The plural binds take only names that have objects already.
  glBindBuffer(GL_ARRAY_BUFFER, names[1]);
  constexpr uint32_t kUniformTarget = 7;
  auto generic = [&] {
    BufferObject* bound = boundBuffer(ctx, kUniformTarget);
    return bound ? bound->name : 0u;
  };
  struct Case {
    const char* what;
    void (*bind)(const GLuint* names);
    uint32_t genericAfter;
  } cases[] = {
      {"single base", [](const GLuint* n) { glBindBufferBase(GL_UNIFORM_BUFFER, 0, n[0]); }, 1},
      {"plural base, nonzero",
       [](const GLuint* n) { glBindBuffersBase(GL_UNIFORM_BUFFER, 1, 1, &n[1]); }, 1},
      {"plural range, nonzero",
       [](const GLuint* n) {
         GLintptr offset = 0;
         GLsizeiptr size = 16;
         glBindBuffersRange(GL_UNIFORM_BUFFER, 2, 1, &n[1], &offset, &size);
       },
       1},
      {"single range", [](const GLuint* n) { glBindBufferRange(GL_UNIFORM_BUFFER, 3, n[1], 0, 16); },
       2},
      {"plural base, zero",
       [](const GLuint*) {
         const GLuint zero = 0;
         glBindBuffersBase(GL_UNIFORM_BUFFER, 4, 1, &zero);
       },
       0},
  };
  for (const Case& c : cases) {
    c.bind(names);
    EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(generic(), c.genericAfter) << c.what;
  }
}

// Deleting a buffer unbinds it from the current vertex array object: its
// element array and the binding two slots share fall back to the name-0
// object, and the slots stop being buffer-backed. An object that is not
// current keeps its binding, and the buffer lives on in it.
TEST_F(BufferObjectsTest, DeletionUnbindsTheCurrentVertexArrayOnly) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  GLuint arrays[2] = {};
  glGenVertexArrays(2, arrays);

  glBindVertexArray(arrays[1]);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  VertexArrayObject* other = ctx->vertexArrayBindings.current;

  glBindVertexArray(arrays[0]);
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  glBindVertexBuffer(5, buffers[0], 0, 16);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  for (GLuint slot : {2u, 3u}) {
    glVertexAttribFormat(slot, 4, GL_FLOAT, GL_FALSE, 0);
    glVertexAttribBinding(slot, 5);
    glEnableVertexAttribArray(slot);
  }
  glEnableVertexAttribArray(1);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  constexpr uint32_t kShared = (1u << 2) | (1u << 3);
  ASSERT_EQ(vao->enabledBufferBackedMask, kShared | (1u << 1));
  ctx->vertexArrayBindings.mappedArrayMask = kShared | (1u << 1);
  BufferObject* deleted = bufferOf(ctx, buffers[0]);
  ASSERT_NE(deleted, nullptr);

  glDeleteBuffers(1, buffers);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(glIsBuffer(buffers[0]), GL_FALSE);
  EXPECT_EQ(boundBuffer(ctx, kElementArrayTargetIndex), ctx->defaultBufferObject);
  EXPECT_EQ(vao->bindings[5].buffer, ctx->defaultBufferObject);
  EXPECT_EQ(vao->bufferBackedMask & kShared, 0u) << "both slots of the shared binding";
  EXPECT_EQ(vao->enabledBufferBackedMask, 1u << 1) << "the other buffer's slot stays";
  EXPECT_EQ(ctx->vertexArrayBindings.mappedArrayMask, 1u << 1);

  EXPECT_EQ(other->bindings[0].buffer, deleted) << "an object that is not current keeps it";
  EXPECT_EQ(other->enabledBufferBackedMask, 1u);
  EXPECT_EQ(deleted->refCount.load(), 1) << "held by that binding alone";
  EXPECT_EQ(deleted->name, buffers[0]);
}

TEST_F(BufferObjectsTest, AllocationFailures) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // The first names of an empty table need a run node: without it, n
  // zeros and GL_OUT_OF_MEMORY.
  GLuint names[3] = {7, 7, 7};
  failAllocationsAfter(0);
  glGenBuffers(3, names);
  disarmAllocationFaults();
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(names[0], 0u);
  EXPECT_EQ(names[1], 0u);
  EXPECT_EQ(names[2], 0u);

  GLuint bound = 0;
  glGenBuffers(1, &bound);
  EXPECT_EQ(bound, 1u) << "the failed call reserved nothing";
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, bound);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  // A name whose object cannot be made leaves the point as it was.
  failAllocationsAfter(0);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, 500);
  disarmAllocationFaults();
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  const IndexedBufferBinding* point =
      ctx->indexedBufferBindings[kIndexedBindingTargetUniform]->getBinding(2);
  EXPECT_EQ(point->getBufferName(), bound);
  EXPECT_EQ(glIsBuffer(500), GL_FALSE);
}

} // namespace
} // namespace qa
