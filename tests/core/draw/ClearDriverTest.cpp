// The clear entry points and clear-value setters as an application reaches
// them: the driver loaded through the platform loader, a context of each
// kind current on a window, the errors read with glGetError. The clear
// engine is reached only by clears that pass their checks; none of these
// calls submits a batch.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace {

using namespace qa::test;

class ClearDriverTest : public ContextKindTest {};

constexpr GLbitfield kAccumBufferBit = 0x0200;

TEST_P(ClearDriverTest, ClearsRecordTheirErrors) {
  static const GLint ints[4] = {1, 2, 3, 4};
  static const GLuint uints[4] = {1, 2, 3, 4};
  static const GLfloat floats[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const EntryPointCase cases[] = {
      {"nothing to clear", AnyKind, call("glClear", GLbitfield(0)), GL_NO_ERROR},
      {"a bit no buffer has", AnyKind, call("glClear", GLbitfield(0x8000)), GL_INVALID_VALUE},
      {"colour, depth and stencil", AnyKind,
       call("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)), GL_NO_ERROR},
      // Compatibility only; a window without an accumulation buffer clears
      // nothing and says nothing.
      {"the accumulation buffer", Compat, call("glClear", kAccumBufferBit), GL_NO_ERROR},
      {"the accumulation buffer outside the compatibility profile", Core | Gles1 | Gles31,
       call("glClear", kAccumBufferBit), GL_INVALID_VALUE},
      {"stencil of draw buffer 1", Compat | Core | Gles31,
       call("glClearBufferiv", GLenum(GL_STENCIL), GLint(1), ints), GL_INVALID_VALUE},
      {"depth as integers", Compat | Core | Gles31, call("glClearBufferiv", GLenum(GL_DEPTH), GLint(0), ints),
       GL_INVALID_ENUM},
      {"stencil as an integer", Compat | Core | Gles31,
       call("glClearBufferiv", GLenum(GL_STENCIL), GLint(0), ints), GL_NO_ERROR},
      {"unsigned colour of draw buffer 7", Compat | Core | Gles31,
       call("glClearBufferuiv", GLenum(GL_COLOR), GLint(7), uints), GL_NO_ERROR},
      {"unsigned stencil", Compat | Core | Gles31, call("glClearBufferuiv", GLenum(GL_STENCIL), GLint(0), uints),
       GL_INVALID_ENUM},
      // The draw buffer is checked before the buffer is looked at.
      {"colour of draw buffer 8", Compat | Core | Gles31,
       call("glClearBufferfv", GLenum(GL_COLOR), GLint(8), floats), GL_INVALID_VALUE},
      {"a bad buffer of draw buffer 8", Compat | Core | Gles31,
       call("glClearBufferfv", GLenum(GL_STENCIL), GLint(8), floats), GL_INVALID_VALUE},
      {"colour of a negative draw buffer", Compat | Core | Gles31,
       call("glClearBufferfv", GLenum(GL_COLOR), GLint(-1), floats), GL_INVALID_VALUE},
      {"depth of draw buffer 1", Compat | Core | Gles31, call("glClearBufferfv", GLenum(GL_DEPTH), GLint(1), floats),
       GL_INVALID_VALUE},
      {"float colour", Compat | Core | Gles31, call("glClearBufferfv", GLenum(GL_COLOR), GLint(0), floats),
       GL_NO_ERROR},
      {"depth alone through the depth-stencil form", Compat | Core | Gles31,
       call("glClearBufferfi", GLenum(GL_DEPTH), GLint(0), 1.0f, GLint(0)), GL_INVALID_ENUM},
      {"depth-stencil of draw buffer 1", Compat | Core | Gles31,
       call("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(1), 1.0f, GLint(0)), GL_INVALID_VALUE},
      {"depth-stencil", Compat | Core | Gles31,
       call("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), 0.5f, GLint(3)), GL_NO_ERROR},
      {"clear colour", AnyKind, call("glClearColor", 2.0f, -1.0f, 0.5f, 0.0f), GL_NO_ERROR},
      {"clear depth as a double", Compat | Core, call("glClearDepth", -1.0), GL_NO_ERROR},
      {"clear depth as a float", AnyKind, call("glClearDepthf", 3.0f), GL_NO_ERROR},
      {"clear stencil", AnyKind, call("glClearStencil", GLint(-7)), GL_NO_ERROR},
      {"clear colour in fixed point", Gles1, call("glClearColorx", GLint(0x8000), GLint(0), GLint(0),
                                                  GLint(0x10000)), GL_NO_ERROR},
      {"clear depth in fixed point", Gles1, call("glClearDepthx", GLint(0x8000)), GL_NO_ERROR},
      {"accumulation clear values", Compat, call("glClearAccum", 0.5f, -2.0f, 1.0f, 0.0f), GL_NO_ERROR},
  };
  expectErrorsAndNoSubmission(cases);
}

INSTANTIATE_TEST_SUITE_P(Contexts, ClearDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

} // namespace
