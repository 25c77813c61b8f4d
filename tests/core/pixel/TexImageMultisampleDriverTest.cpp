// Multisample texture images through the loaded driver: the sample count
// an image gets from a request, with and without the setting that turns
// multisampling off, and the empty image a proxy reports for arguments it
// cannot take.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

// Calls go through gl() with the function's name as a string, so there is no prototype to convert
// the arguments. The casts at each call give them their GL types and should be kept when calls are
// added.
class TexImageMultisampleDriverTest : public LoadedContext {
protected:
  // Starts at -1, which no test expects, so a query that fails without writing cannot pass for a
  // real 0. Level 0 is the one level a multisample texture has.
  static GLint multisampleLevelParameter(GLenum target, GLenum pname) {
    GLint value = -1;
    gl("glGetTexLevelParameteriv", target, GLint(0), pname, &value);
    return value;
  }

  // Leaves the texture bound, and later calls reach it through the target. Each use needs a new
  // name because a texture keeps the target it was first bound to.
  static void bindNewMultisampleTexture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
  }
};

TEST_F(TexImageMultisampleDriverTest, ARequestIsRoundedUpToASupportedCount) {
  GLint maxSamples = 0;
  // GL_SAMPLES lists the supported counts in descending order, so asking for a single value yields
  // the largest.
  gl("glGetInternalformativ", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLenum(GL_RGBA8), GLenum(GL_SAMPLES), GLsizei(1),
     &maxSamples);
  // The cases store up to 4 samples, so a smaller maximum would make their expectations
  // meaningless.
  ASSERT_GE(maxSamples, 4);
  struct Case {
    const char* what;
    GLenum target;
    // The depth is used only by the array case; the 2D call has no such argument.
    GLsizei requested, depth;
    GLint stored;
  };
  const Case cases[] = {
      {"1 sample becomes 2", GL_TEXTURE_2D_MULTISAMPLE, 1, 1, 2},
      {"3 samples become 4", GL_TEXTURE_2D_MULTISAMPLE, 3, 1, 4},
      {"4 samples stay", GL_TEXTURE_2D_MULTISAMPLE, 4, 1, 4},
      {"an array of 3 layers, 3 samples", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 3, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewMultisampleTexture(c.target);
    if (c.target == GL_TEXTURE_2D_MULTISAMPLE)
      gl("glTexImage2DMultisample", c.target, c.requested, GLenum(GL_RGBA8), GLsizei(16), GLsizei(8),
         GLboolean(GL_TRUE));
    else
      gl("glTexImage3DMultisample", c.target, c.requested, GLenum(GL_RGBA8), GLsizei(16), GLsizei(8), c.depth,
         GLboolean(GL_TRUE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The stored count is read back, not the requested one: a request for 3 must report 4. Width
    // and height differ, 16 by 8, so swapped sizes would show in the next two checks.
    EXPECT_EQ(multisampleLevelParameter(c.target, GL_TEXTURE_SAMPLES), c.stored);
    EXPECT_EQ(multisampleLevelParameter(c.target, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(multisampleLevelParameter(c.target, GL_TEXTURE_HEIGHT), 8);
  }
}

// A real target records an error for bad arguments, while the proxy records none and shows the
// refusal through its level's width.
TEST_F(TexImageMultisampleDriverTest, RefusedArgumentsRecordTheirErrorsButAProxyReportsAnEmptyImage) {
  bindNewMultisampleTexture(GL_TEXTURE_2D_MULTISAMPLE);
  checkErrors({
      {"a 2D target", [] {
         gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8),
            GLboolean(GL_TRUE));
       },
       GL_INVALID_ENUM},
      {"no samples", [] {
         gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(0), GLenum(GL_RGBA8), GLsizei(8),
            GLsizei(8), GLboolean(GL_TRUE));
       },
       GL_INVALID_VALUE},
      {"a negative width", [] {
         gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(-1),
            GLsizei(8), GLboolean(GL_TRUE));
       },
       GL_INVALID_VALUE},
      {"more layers than an array holds", [] {
         gl("glTexImage3DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE_ARRAY), GLsizei(4), GLenum(GL_RGBA8),
            GLsizei(8), GLsizei(8), GLsizei(1 << 20), GLboolean(GL_TRUE));
       },
       GL_INVALID_VALUE},
      {"the proxy with a negative width", [] {
         gl("glTexImage2DMultisample", GLenum(GL_PROXY_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8),
            GLsizei(-1), GLsizei(8), GLboolean(GL_TRUE));
       },
       GL_NO_ERROR},
  });
  // A valid proxy request comes first and must report width 8. Without it, the 0 expected at the
  // end could be the proxy's initial state rather than the result of the refused call.
  gl("glTexImage2DMultisample", GLenum(GL_PROXY_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8), GLboolean(GL_TRUE));
  ASSERT_EQ(multisampleLevelParameter(GL_PROXY_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_WIDTH), 8);
  gl("glTexImage2DMultisample", GLenum(GL_PROXY_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(-1),
     GLsizei(8), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(multisampleLevelParameter(GL_PROXY_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_WIDTH), 0);
}

// Reuses the helpers under a different setting. Deriving from the fixture does not run its tests
// again, since each TEST_F belongs to the fixture it names.
class TexImageMultisampleOffDriverTest : public TexImageMultisampleDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableMSAA", "1"}};
  }
};

// Requests 3 samples, which the same call without the setting stores as 4, so the reported count
// reflects the setting and not the request.
TEST_F(TexImageMultisampleOffDriverTest, ImagesGetOneSampleWhileMultisamplingIsOff) {
  bindNewMultisampleTexture(GL_TEXTURE_2D_MULTISAMPLE);
  gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8), GLboolean(GL_TRUE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A single-sample image reports no samples.
  EXPECT_EQ(multisampleLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_SAMPLES), 0);
  // Tells a single-sample image apart from a missing one: both would report 0 samples, but only a
  // defined level has width 8.
  EXPECT_EQ(multisampleLevelParameter(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_WIDTH), 8);
}

} // namespace
} // namespace qa::test
