// The calls that name their object, on a compatibility context over the
// simulated kernel, where what no GL query reaches can be read: the
// flag-word bits a named attach or an invalidating named map leaves,
// which follow only the bindings that hold the object, and the alignment
// query against the memory library's own layout of a one-byte linear
// buffer of each target's allocation kind; the reference count of a
// texture an image call found by its name.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/LinearBufferDesc.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "device/KernelDevice.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace qa {
namespace {

constexpr uint64_t directStateBit(unsigned n) { return uint64_t(1) << n; }
constexpr uint64_t kAttachBits = directStateBit(31) | directStateBit(32) | directStateBit(61);
constexpr uint64_t kInvalidateBits = directStateBit(33) | directStateBit(34);

class DirectStateOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  /// The bits of \p mask that \p call raises, after clearing them.
  uint64_t bitsRaisedBy(uint64_t mask, const std::function<void()>& call) {
    ctx->flags &= ~mask;
    call();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return ctx->flags & mask;
  }
};

TEST_F(DirectStateOnKernel, ANamedAttachMarksTheBindingsThatHoldTheFramebuffer) {
  GLuint framebuffers[2] = {};
  glGenFramebuffers(2, framebuffers);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glNamedRenderbufferStorageEXT(renderbuffer, GL_RGBA8, 8, 8);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
  const GLuint fb = framebuffers[0];
  const auto attachRenderbuffer = [&] {
    glNamedFramebufferRenderbufferEXT(fb, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  };
  const auto attachTexture = [&] {
    glNamedFramebufferTexture2DEXT(fb, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture, 0);
  };
  struct Case {
    const char* what;
    GLuint draw;
    GLuint read;
    uint64_t bits;
  } cases[] = {
      {"bound nowhere", framebuffers[1], framebuffers[1], 0},
      {"the draw framebuffer", fb, framebuffers[1], directStateBit(31) | directStateBit(61)},
      {"the read framebuffer", framebuffers[1], fb, directStateBit(32)},
      {"both", fb, fb, kAttachBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.read);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(bitsRaisedBy(kAttachBits, attachRenderbuffer), c.bits) << "a renderbuffer";
    EXPECT_EQ(bitsRaisedBy(kAttachBits, attachTexture), c.bits) << "a texture";
  }
}

TEST_F(DirectStateOnKernel, AnInvalidatingNamedMapMarksTheBindingsThatReadTheBuffer) {
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  for (GLuint b : buffers)
    glNamedBufferDataEXT(b, 64, nullptr, GL_DYNAMIC_DRAW);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  struct Case {
    const char* what;
    GLuint buffer;
    GLbitfield access;
    uint64_t bits;
  } cases[] = {
      {"the array buffer", buffers[0], GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, directStateBit(33)},
      {"the element buffer", buffers[1], GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, directStateBit(34)},
      {"a range only", buffers[0], GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitsRaisedBy(kInvalidateBits,
                           [&] { EXPECT_NE(glMapNamedBufferRangeEXT(c.buffer, 0, 16, c.access), nullptr); }),
              c.bits)
        << c.what;
    glUnmapNamedBufferEXT(c.buffer);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(bitsRaisedBy(kInvalidateBits,
                         [&] {
                           glMapNamedBufferRangeEXT(buffers[0], 0, 16,
                                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
                         }),
            0u)
      << "bound nowhere";
}

// The expected alignment is worked from the memory library: the layout of
// a one-byte linear buffer with each target's allocation kind.
TEST_F(DirectStateOnKernel, TheAlignmentIsThatOfAOneByteBufferOfTheTargetsKind) {
  struct Case {
    GLenum target;
    uint32_t usageKind;
  } cases[] = {
      {GL_ARRAY_BUFFER, 60},         {GL_PARAMETER_BUFFER_ARB, 60},   {GL_DRAW_INDIRECT_BUFFER, 60},
      {GL_ELEMENT_ARRAY_BUFFER, 41}, {GL_UNIFORM_BUFFER, 44},         {GL_TRANSFORM_FEEDBACK_BUFFER, 50},
      {GL_PIXEL_PACK_BUFFER, 47},    {GL_PIXEL_UNPACK_BUFFER, 47},    {GL_TEXTURE_BUFFER, 47},
      {GL_COPY_READ_BUFFER, 47},     {GL_COPY_WRITE_BUFFER, 47},      {GL_SHADER_STORAGE_BUFFER, 47},
      {GL_DISPATCH_INDIRECT_BUFFER, 47}, {GL_QUERY_BUFFER, 47},       {GL_ATOMIC_COUNTER_BUFFER, 47},
  };
  ASSERT_NE(ctx->kernelDevice, nullptr);
  const unsigned objects = kernel().liveObjectCount();
  for (const Case& c : cases) {
    HvqResourceDesc desc = test::linearDesc(1);
    desc.usage = c.usageKind;
    int status = -1;
    HvqResourceInfo* info = createResourceInfo(*ctx->kernelDevice, desc, status);
    ASSERT_NE(info, nullptr) << std::hex << c.target;
    const uint32_t expected = getBaseAlignment(*info);
    destroyResourceInfo(info);
    EXPECT_EQ(glCalculateBufferAlignmentZAREL(c.target, 1024), expected) << std::hex << c.target;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
  EXPECT_EQ(kernel().liveObjectCount(), objects) << "no buffer is allocated";
}

TEST_F(DirectStateOnKernel, ATextureImageCallByNameGivesBackItsLookupsReference) {
  // One texture bound nowhere, defined, updated and copied into by name;
  // names first used by an image call and by a storage call. Only the name table holds either
  // afterwards.
  GLuint named = 0;
  glGenTextures(1, &named);
  glBindTexture(GL_TEXTURE_2D, named);
  glBindTexture(GL_TEXTURE_2D, 0);
  const NamedObjectHeader* object = findObject(ctx->textureTable, named);
  ASSERT_NE(object, nullptr);
  const int32_t references = object->refCount.load();
  const uint8_t texels[4 * 4 * 4] = {};
  glTextureImage2DEXT(named, GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glTextureSubImage2DEXT(named, GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glCopyTextureSubImage2DEXT(named, GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(object->refCount.load(), references);

  const GLuint fresh = 4321;
  glTextureImage1DEXT(fresh, GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const GLuint stored = 4322;
  glTextureStorage2DEXT(stored, GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (const GLuint name : {fresh, stored}) {
    const NamedObjectHeader* created = findObject(ctx->textureTable, name);
    ASSERT_NE(created, nullptr) << name;
    EXPECT_EQ(created->refCount.load(), 1) << name;
  }
}

} // namespace
} // namespace qa
