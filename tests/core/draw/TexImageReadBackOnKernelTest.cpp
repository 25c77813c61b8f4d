// The read-back of a texture that a draw rendered into, on a context over
// the simulated kernel: the surfaces that rendered into the texture's
// storage are waiting in its resolve list, and glGetTexImage syncs every
// one of them before it reads, whatever submits the batch, including the
// surfaces of primitives still queued in immediate mode. The list and
// the storage's pending flag are read directly; through the loader only
// the read bytes can be seen, and those do not tell a synced surface from
// one that was left waiting.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

class TexImageReadBackOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// An 8 x 8 GL_DEPTH_COMPONENT24 texture bound to GL_TEXTURE_2D and
  /// attached as the depth buffer of a bound framebuffer, into which a
  /// quad is drawn in immediate mode with depth writes; the quad is sent
  /// on with glFlush when \p flushed, else it stays queued.
  TextureObject* renderedTexture(bool flushed) {
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, 8, 8);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glViewport(0, 0, 8, 8);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glEnd();
    if (flushed)
      glFlush();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
  }
};

// Each read that gets past the inside-begin/end test syncs the waiting
// surfaces, even one that then fails its own checks; a read refused
// before that leaves them waiting. A quad still queued in immediate mode
// is drawn before the syncs, so its surface is synced by the same read.
TEST_F(TexImageReadBackOnKernel, AReadSyncsTheSurfacesThatRenderedIntoTheTexture) {
  struct Case {
    const char* what;
    bool flushed;
    GLint level;
    GLsizei bufSize;
    GLenum error;
    bool synced;
  };
  const Case cases[] = {
      {"the read", true, 0, 256, GL_NO_ERROR, true},
      {"a read with too small a buffer", true, 0, 255, GL_INVALID_OPERATION, true},
      {"a level past the limit", true, 15, 256, GL_INVALID_VALUE, true},
      {"a negative bufSize", true, 0, -1, GL_INVALID_VALUE, false},
      {"the read of a quad still queued", false, 0, 256, GL_NO_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* texture = renderedTexture(c.flushed);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->storage, nullptr);
    TextureStorage& storage = *texture->storage;
    ASSERT_EQ(storage.flags[kStorageResolvePendingFlag], c.flushed ? 1 : 0) << "a sent draw lists its surface";
    std::vector<uint8_t> out(256, 0xEE);
    glGetnTexImageARB(GL_TEXTURE_2D, c.level, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, c.bufSize, out.data());
    EXPECT_EQ(takeGlError(ctx), c.error);
    EXPECT_EQ(storage.flags[kStorageResolvePendingFlag], c.synced ? 0 : 1);
    EXPECT_EQ(storage.resolveSurfaces == nullptr, c.synced);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
  }
}

} // namespace
} // namespace qa
