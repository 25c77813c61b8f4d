// glCopyTexSubImage2D on a context over the simulated kernel: the layout
// of the read surface a copy records on its texture (three channels, four
// or neither), and a destination no draw can write, refused with the
// texture left as it was. The layout is seen by depth sampling only, and
// a format change forgets it, so no GL call shows it.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"
#include "hw/TextureSurfaceState.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

class CopySourceLayoutTest : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
  }

  /// A framebuffer whose read buffer is a 4 x 4 renderbuffer of
  /// \p format, bound for reading and drawing.
  void readFramebufferOf(GLenum format) {
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, format, 4, 4);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  const TextureObject* textureObject(GLuint name) const {
    return static_cast<const TextureObject*>(findObject(ctx->textureTable, name));
  }
};

TEST_F(CopySourceLayoutTest, ACopyRecordsItsReadSurfacesLayoutUnlessTheDestinationIsRefusedFirst) {
  struct Case {
    const char* what;
    GLenum readFormat, textureFormat;
    uint32_t layout;
  };
  const Case cases[] = {
      {"RGB into RGBA8", GL_RGB8, GL_RGBA8, GL_RGB},
      {"RGBA into RGBA8", GL_RGBA8, GL_RGBA8, GL_RGBA},
      {"RGB into a shared-exponent texture, which no draw writes", GL_RGB8, GL_RGB9_E5, kSwizzleClassOrdinary},
  };
  const std::vector<uint8_t> texels(4 * 4 * 16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(readFramebufferOf(c.readFormat));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(c.textureFormat), 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(textureObject(name)->copySourceLayout, kSwizzleClassOrdinary);
    // The levels stay in system memory, so every copy here falls back to
    // the CPU, whose read of the renderbuffer needs the framebuffer
    // mapping only a loaded driver installs: its error is no concern of
    // this test, which reads what the copy recorded before it fell back.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
    glGetError();
    EXPECT_EQ(textureObject(name)->copySourceLayout, c.layout);
  }
}

} // namespace
} // namespace qa
