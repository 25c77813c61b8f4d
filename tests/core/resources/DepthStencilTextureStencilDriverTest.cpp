// Stencil drawn and cleared into a depth-stencil texture attached to a
// framebuffer, read back through the loaded driver on the simulated GPU:
// by a later stencil test into the framebuffer's colour attachment and by
// stencil texturing (GL_DEPTH_STENCIL_TEXTURE_MODE GL_STENCIL_INDEX, an
// unsigned sampler). Each texture is 4 x 4; its stencil is cleared to one
// value and a stencil-replacing draw writes another into its left half,
// so every check expects the drawn value in columns 0 and 1 and the
// cleared one in columns 2 and 3.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLsizei kSide = 4;
constexpr GLint kClearedStencil = 0x21;
constexpr GLint kDrawnStencil = 0x5A;

struct StencilTextureFormat {
  const char* what;
  GLenum internalFormat;
  /// 0: a single-sampled GL_TEXTURE_2D.
  GLsizei samples;
  /// Draws and clears reach the texture's stencil: a multisample
  /// depth-stencil texture has no separate stencil for a draw to bind yet.
  bool stencilRendered;
};

constexpr StencilTextureFormat kStencilTextureFormats[] = {
    {"depth24 stencil8", GL_DEPTH24_STENCIL8, 0, true},
    {"depth32F stencil8", GL_DEPTH32F_STENCIL8, 0, true},
    {"depth24 stencil8, 4 samples", GL_DEPTH24_STENCIL8, 4, false},
    {"depth32F stencil8, 4 samples", GL_DEPTH32F_STENCIL8, 4, false},
};

class DepthStencilTextureStencilTest : public PixelScene {
protected:
  static GLenum targetOf(const StencilTextureFormat& f) {
    return f.samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  }

  /// The texture, and a framebuffer with it as the depth-stencil
  /// attachment beside an RGBA8 renderbuffer of the same samples, left
  /// bound with a 4 x 4 viewport.
  void makeAttachment(const StencilTextureFormat& f) {
    const GLenum target = targetOf(f);
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    if (f.samples)
      gl("glTexStorage2DMultisample", target, f.samples, f.internalFormat, kSide, kSide, GLboolean(GL_TRUE));
    else
      gl("glTexStorage2D", target, GLsizei(1), f.internalFormat, kSide, kSide);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), f.samples, GLenum(GL_RGBA8), kSide, kSide);
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), target, texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), kSide, kSide);
  }

  /// Clears the attachment's stencil, then replaces it in the left half
  /// by a stencil-tested draw that always passes.
  void writeStencil() {
    gl("glClearBufferiv", GLenum(GL_STENCIL), GLint(0), &kClearedStencil);
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilFunc", GLenum(GL_ALWAYS), kDrawnStencil, GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
    rectangle(0, 0, Size / 2, Size, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  void release() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }

  /// The red channel of the window's 4 x 4 corner in 8-bit steps, row by
  /// row.
  std::vector<int> cornerRed() {
    SurfaceImage image;
    EXPECT_TRUE(readBack(image));
    std::vector<int> red;
    for (uint32_t y = 0; y < uint32_t(kSide); ++y)
      for (uint32_t x = 0; x < uint32_t(kSide); ++x)
        red.push_back(int(std::lround(image.window(x, y).f(0) * 255.0f)));
    return red;
  }

  /// \p inside in the left half, \p outside in the right, row by row.
  static std::vector<int> halves(int inside, int outside) {
    std::vector<int> values;
    for (uint32_t y = 0; y < uint32_t(kSide); ++y)
      for (uint32_t x = 0; x < uint32_t(kSide); ++x)
        values.push_back(x < uint32_t(kSide / 2) ? inside : outside);
    return values;
  }

  GLuint texture = 0, colour = 0, framebuffer = 0;
};

// A later stencil test against the written stencil passes exactly where
// the draw replaced it: a draw with GL_EQUAL and the drawn reference
// writes red there and leaves the cleared colour elsewhere; the colour
// is resolved into the window and read back.
TEST_P(DepthStencilTextureStencilTest, ALaterStencilTestSeesTheWrittenStencil) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (!f.stencilRendered)
      continue;
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), black);
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilFunc", GLenum(GL_EQUAL), kDrawnStencil, GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    fill(1.0f, 0.0f, 0.0f, 1.0f);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide,
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(cornerRed(), halves(255, 0));
    release();
  }
}

// Stencil texturing of the texture after the writes fetches the written
// stencil of every texel (of every sample of a multisample texture).
// Before, a single-sampled texture read its stencil plane's 8-bit texels
// as packed depth-stencil texels and returned nothing the draws wrote.
TEST_P(DepthStencilTextureStencilTest, StencilTexturingFetchesTheWrittenStencil) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (!f.stencilRendered)
      continue;
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    const GLenum target = targetOf(f);
    gl("glBindTexture", target, texture);
    gl("glTexParameteri", target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_STENCIL_INDEX));
    if (!f.samples) {
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    }
    const std::string sampler = f.samples ? "usampler2DMS" : "usampler2D";
    for (GLint sample = 0; sample < std::max<GLint>(f.samples, 1); ++sample) {
      SCOPED_TRACE(testing::Message() << "sample " << sample);
      const std::string fetch = "uniform " + sampler +
                                " image;\nuniform int which;\nout vec4 result;\n"
                                "void main() { result = vec4(float(texelFetch(image, ivec2(gl_FragCoord.xy), which).r)"
                                " / 255.0, 0.0, 0.0, 1.0); }\n";
      const GLuint program = use(kPositionOnly, fetch);
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
      clipVertices({{0.0f, 0.0f}, {float(kSide), 0.0f}, {0.0f, float(kSide)}, {float(kSide), float(kSide)}});
      draw(GL_TRIANGLE_STRIP, 4);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(cornerRed(), halves(kDrawnStencil, kClearedStencil));
      gl("glDeleteProgram", program);
    }
    release();
  }
}

// Desktop contexts: glTexStorage2DMultisample and stencil texturing of
// these formats.
INSTANTIATE_TEST_SUITE_P(Apis, DepthStencilTextureStencilTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), ::qa::test::apiName);

} // namespace
} // namespace qa::test
