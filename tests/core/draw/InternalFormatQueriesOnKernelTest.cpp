// The internal-format and level-parameter queries on contexts over the
// simulated kernel, for extension sets no GL context offers: a desktop
// context without multisample textures or without
// GL_ARB_internalformat_query2, and an OpenGL ES context with it.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

class InternalFormatOnKernel : public test::CurrentContextOnKernel {
protected:
  void withContext(int32_t major, int32_t minor, ContextProfile profile) {
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(major, minor, profile));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    ctx->debugOutput.debugOutputEnabled = 1;
  }

  void setExtension(ExtensionIndex index, bool on) { ctx->info.extensions.enabled[index] = on; }

  /// The text of the newest message of the debug log, which is emptied.
  static std::string newestMessage() {
    std::string last;
    for (;;) {
      std::vector<GLchar> text(4096);
      if (glGetDebugMessageLog(1, GLsizei(text.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
                               text.data()) == 0)
        return last;
      last = text.data();
    }
  }

  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

// A multisample target the context lacks is refused with its message; with
// GL_ARB_internalformat_query2 the query still writes 0.
TEST_F(InternalFormatOnKernel, AMissingMultisampleTargetIsRefusedWithItsMessage) {
  ASSERT_NO_FATAL_FAILURE(withContext(4, 4, ProfileCompatibility));
  setExtension(Ext_GL_ARB_texture_storage_multisample, false);
  newestMessage();
  GLint value = -7;
  glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_MAX_WIDTH, 1, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(endsWith(newestMessage(), ") <target> 37120 is not supported."));

  setExtension(Ext_GL_ARB_internalformat_query2, false);
  value = -7;
  glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8, GL_SAMPLES, 1, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(value, -7) << "nothing is written without the extension";

  // The level queries refuse the target with the same message.
  glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_TRUE(endsWith(newestMessage(), ") <target> 37120 is not supported."));
  EXPECT_EQ(value, -7);
}

// Without GL_ARB_internalformat_query2 a desktop context passes only the
// sample counts; an unsupported target is an error, not an answer of 0.
TEST_F(InternalFormatOnKernel, WithoutTheExtensionOnlySampleCountsPass) {
  ASSERT_NO_FATAL_FAILURE(withContext(4, 4, ProfileCompatibility));
  setExtension(Ext_GL_ARB_internalformat_query2, false);
  GLint value = -7;
  glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_SUPPORTED, 1, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  setExtension(Ext_GL_EXT_texture_rectangle, false);
  glGetInternalformativ(GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(value, -7);
  glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &value);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(value, 5);
}

// With the extension in an OpenGL ES context, a target ES lacks answers 0
// for every pname, an unknown one included, without an error.
TEST_F(InternalFormatOnKernel, AnEsContextWithTheExtensionAnswersZeroForDesktopTargets) {
  ASSERT_NO_FATAL_FAILURE(withContext(3, 1, ProfileGles2));
  setExtension(Ext_GL_ARB_internalformat_query2, true);
  for (GLenum pname : {GLenum(GL_INTERNALFORMAT_SUPPORTED), GLenum(GL_MAX_WIDTH), GLenum(GL_SAMPLES),
                       GLenum(0x82AB)}) {
    GLint value = -7;
    glGetInternalformativ(GL_TEXTURE_1D, GL_RGBA8, pname, 1, &value);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << std::hex << pname;
    EXPECT_EQ(value, 0) << std::hex << pname;
  }
}

} // namespace
} // namespace qa
