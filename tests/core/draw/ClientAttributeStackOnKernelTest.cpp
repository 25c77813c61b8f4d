// The client attribute stack on a compatibility context over the simulated
// kernel: which vertex array object a pop binds, what becomes of the
// buffers the saved state pointed to, the reference counts the bindings
// hold, the default-state call, and a push whose vertex-array copy cannot
// be allocated.
#include "tests/core/context/AllocationFaults.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr GLbitfield kClientPixelStoreBit = 0x1;
constexpr GLbitfield kClientVertexArrayBit = 0x2;
constexpr GLenum kGlVertexArray = 0x8074;

class ClientAttributeStackOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility)); }

  /// A new buffer with 64 bytes of storage, behind attribute 0 of the
  /// bound object and enabled there.
  GLuint bufferBehindAttributeZero() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return name;
  }

  BufferObject* buffer(GLuint name) { return static_cast<BufferObject*>(findObject(ctx->bufferTable, name)); }

  VertexArrayObject* vertexArray(GLuint name) {
    return static_cast<VertexArrayObject*>(findObject(ctx->vertexArrayTable, name));
  }

  VertexArrayObject& bound() { return *ctx->vertexArrayBindings.current; }

  /// The buffer attribute 0's binding points to.
  BufferObject* attributeZeroBuffer() { return bound().bindings[bound().attribs[0].bindingIndex].buffer; }
};

TEST_F(ClientAttributeStackOnKernel, ADeletedBufferIsReplacedByTheNameZeroBufferAndDisabled) {
  const GLuint name = bufferBehindAttributeZero();
  BufferObject* made = buffer(name);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const int32_t before = made->refCount.load();
  glPushClientAttrib(kClientVertexArrayBit);
  EXPECT_EQ(made->refCount.load(), before + 1) << "the copy holds its own reference";
  glDeleteBuffers(1, &name);
  ASSERT_EQ(made->refCount.load(), 1) << "only the record keeps the deleted buffer";
  glPopClientAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attributeZeroBuffer(), ctx->defaultBufferObject);
  EXPECT_EQ(bound().enabledMask & 1u, 0u) << "attribute 0 disabled";
  EXPECT_EQ(bound().enabledBufferBackedMask & 1u, 0u);
  EXPECT_EQ(ctx->vertexArrayBindings.buffers[0], ctx->defaultBufferObject) << "no array buffer was bound";
}

TEST_F(ClientAttributeStackOnKernel, AVertexArrayDeletedSinceThePushLeavesTheDefaultObjectBound) {
  GLuint seven = 0;
  glGenVertexArrays(1, &seven);
  glBindVertexArray(seven);
  const GLuint name = bufferBehindAttributeZero();
  glPushClientAttrib(kClientVertexArrayBit);
  glDeleteVertexArrays(1, &seven);
  glDeleteBuffers(1, &name);
  glPopClientAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(&bound(), ctx->defaultVertexArray);
  EXPECT_EQ(bound().enabledMask, 0u) << "the default object's own state";
}

TEST_F(ClientAttributeStackOnKernel, TheSavedObjectIsBoundAgainWithItsState) {
  GLuint names[2] = {};
  glGenVertexArrays(2, names);
  glBindVertexArray(names[0]);
  const GLuint data = bufferBehindAttributeZero();
  glPushClientAttrib(kClientVertexArrayBit);
  glDisableVertexAttribArray(0);
  glBindVertexArray(names[1]);
  VertexArrayObject* other = vertexArray(names[1]);
  const int32_t otherWhileBound = other->refCount.load();
  draw::derivedState(ctx).textureUnitChangeMask = 0;
  glPopClientAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(&bound(), vertexArray(names[0]));
  EXPECT_EQ(bound().enabledMask & 1u, 1u) << "the saved enable";
  EXPECT_EQ(attributeZeroBuffer(), buffer(data));
  EXPECT_EQ(other->refCount.load(), otherWhileBound - 1) << "the other object lost its binding reference";
  EXPECT_EQ(draw::derivedState(ctx).textureUnitChangeMask, 1u) << "the slots either object enables";

  // The restored object holds one reference per named binding, as before:
  // unbinding and deleting the buffer leaves only the object's.
  BufferObject* made = buffer(data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(made->refCount.load(), 2) << "the table's and the object's binding";
}

TEST_F(ClientAttributeStackOnKernel, DefaultsResetTheChosenGroups) {
  ctx->pixelTransfer.unpack.alignment = 1;
  ctx->pixelTransfer.unpack.rowLength = 7;
  GLuint unpack = 0;
  glGenBuffers(1, &unpack);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
  bufferBehindAttributeZero();
  glEnableClientState(kGlVertexArray);
  glClientActiveTexture(GL_TEXTURE3);
  glEnable(GL_PRIMITIVE_RESTART);
  const uint32_t restart = draw::drawState(ctx).primitiveRestartMode;
  ASSERT_NE(restart, 0u);
  draw::derivedState(ctx).textureUnitChangeMask = 0;

  glClientAttribDefaultEXT(kClientPixelStoreBit | kClientVertexArrayBit);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->pixelTransfer.unpack.alignment, 4);
  EXPECT_EQ(ctx->pixelTransfer.unpack.rowLength, 0);
  EXPECT_EQ(ctx->vertexArrayBindings.buffers[3], ctx->defaultBufferObject) << "no unpack buffer";
  EXPECT_EQ(bound().enabledMask, 0u) << "every array disabled";
  EXPECT_EQ(attributeZeroBuffer(), ctx->defaultBufferObject);
  EXPECT_EQ(ctx->vertexArrayBindings.buffers[0], ctx->defaultBufferObject);
  EXPECT_EQ(ctx->vertexArrayBindings.clientActiveTexture, 0u);
  EXPECT_EQ(draw::drawState(ctx).primitiveRestartMode, restart) << "restart as it was";
  EXPECT_EQ(draw::derivedState(ctx).textureUnitChangeMask, 0x7FFFFFFFu) << "every slot changed";
}

TEST_F(ClientAttributeStackOnKernel, ThePushingDefaultFormSavesFirst) {
  ctx->pixelTransfer.pack.alignment = 8;
  glPushClientAttribDefaultEXT(kClientPixelStoreBit);
  EXPECT_EQ(ctx->pixelTransfer.pack.alignment, 4);
  glPopClientAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->pixelTransfer.pack.alignment, 8);
}

// The copy is the push's second allocation (the record the first). The
// pop restores what does not need the copy and leaves the bound object.
TEST_F(ClientAttributeStackOnKernel, APushWithoutItsVertexArrayCopyPopsCleanly) {
  GLuint names[2] = {};
  glGenVertexArrays(2, names);
  glBindVertexArray(names[0]);
  const GLuint data = bufferBehindAttributeZero();
  BufferObject* made = buffer(data);
  const int32_t references = made->refCount.load();
  glClientActiveTexture(GL_TEXTURE2);
  {
    ScopedAllocationFaults faults(1);
    glPushClientAttrib(kClientVertexArrayBit);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(made->refCount.load(), references) << "no reference for a copy not made";
  glClientActiveTexture(GL_TEXTURE5);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(names[1]);
  glPopClientAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(&bound(), vertexArray(names[1])) << "the bound object stays";
  EXPECT_EQ(ctx->vertexArrayBindings.clientActiveTexture, 2u);
  EXPECT_EQ(ctx->vertexArrayBindings.buffers[0], made) << "the array buffer comes back";
  EXPECT_EQ(made->refCount.load(), references);
}

// The server record is over-aligned and comes from the aligned allocator,
// which the faults do not reach: the lights copy is the first they do.
TEST_F(ClientAttributeStackOnKernel, AFailedLightsCopyRestoresTheLightingGroupWithoutTheLights) {
  constexpr GLenum kGlLight0 = 0x4000, kGlAmbient = 0x1200, kGlFlat = 0x1D00, kGlSmooth = 0x1D01;
  const GLfloat red[4] = {1, 0, 0, 1};
  glShadeModel(kGlSmooth);
  {
    ScopedAllocationFaults faults(0);
    glPushAttrib(0x40 /* lighting */);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  glShadeModel(kGlFlat);
  glLightfv(kGlLight0, kGlAmbient, red);
  glPopAttrib();
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the record was pushed";
  EXPECT_EQ(ctx->lighting.shadeModel, kGlSmooth);
  EXPECT_EQ(ctx->lighting.lights[0].ambient[0], 1.0f) << "the lights as they are";
}

TEST_F(ClientAttributeStackOnKernel, RecordsLeftOnTheStacksGoWithTheContext) {
  const GLuint data = bufferBehindAttributeZero();
  glPushClientAttrib(kClientVertexArrayBit | kClientPixelStoreBit);
  glPushAttrib(0x40 /* lighting */);
  glDeleteBuffers(1, &data);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Nothing else to see here: the leak check of the sanitizer run finds a
  // record, a lights copy or a buffer kept alive by a lost reference.
}

} // namespace
} // namespace qa
