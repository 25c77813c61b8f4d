//===- tests/platform/gpu/IntegerOutputDriverTest.cpp - Integer colours ---===//
//
// Fragment shaders writing unsigned and signed integer colours into
// integer renderbuffers, at every precision a shader may declare: the
// values land in the buffer as the shader wrote them. OpenGL ES keeps
// lower-precision integers in 16-bit registers; a value that fits 16 bits
// must still come out whole, zero- or sign-extended as its type says.
//
//===----------------------------------------------------------------------===//

#include "tests/platform/gpu/PixelScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class IntegerOutputDriverTest : public PixelScene {
protected:
  /// Makes a framebuffer of one Size x Size renderbuffer of \p Format at
  /// colour attachment 0 and binds it.
  void integerTarget(GLenum Format) {
    gl("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), Format, GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// Draws a full-window quad with \p Fragment (after the fixture's
  /// header) into the bound framebuffer.
  void drawQuad(const std::string &Fragment) {
    use(kPositionOnly, Fragment);
    clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The four 32-bit channels of every pixel, read as \p Type (GL_INT or
  /// GL_UNSIGNED_INT, the pair both APIs read integer colour with).
  std::vector<uint32_t> readIntegers(GLenum Type) {
    std::vector<uint32_t> Pixels(size_t(Size * Size * 4), 0xEEEEEEEEu);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA_INTEGER), Type,
       static_cast<void *>(Pixels.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return Pixels;
  }

  GLuint Renderbuffer = 0, Framebuffer = 0;
};

struct IntegerOutputCase {
  const char *Name;
  GLenum Format;
  const char *Output;      ///< the output's declaration
  const char *Value;       ///< the constructor the shader writes
  GLenum ReadType;         ///< GL_UNSIGNED_INT or GL_INT
  uint32_t Expected[4];    ///< the channels read back (missing ones 0, alpha 1)
};

// Each precision of an unsigned or signed output writes its value whole;
// formats of fewer channels keep theirs and read back the rest as 0 and
// alpha 1.
TEST_P(IntegerOutputDriverTest, EveryPrecisionWritesTheValue) {
  const IntegerOutputCase Cases[] = {
      {"mediump uvec4, RGBA8UI", GL_RGBA8UI, "mediump uvec4", "uvec4(7u, 200u, 0u, 65u)", GL_UNSIGNED_INT,
       {7, 200, 0, 65}},
      {"lowp uvec4, RGBA8UI", GL_RGBA8UI, "lowp uvec4", "uvec4(1u, 2u, 254u, 255u)", GL_UNSIGNED_INT,
       {1, 2, 254, 255}},
      {"highp uvec4, RGBA8UI", GL_RGBA8UI, "highp uvec4", "uvec4(7u, 200u, 0u, 65u)", GL_UNSIGNED_INT,
       {7, 200, 0, 65}},
      {"mediump uvec4, R8UI", GL_R8UI, "mediump uvec4", "uvec4(131u, 9u, 9u, 9u)", GL_UNSIGNED_INT, {131, 0, 0, 1}},
      {"mediump uvec4, RGBA16UI", GL_RGBA16UI, "mediump uvec4", "uvec4(65535u, 32768u, 1u, 40000u)",
       GL_UNSIGNED_INT, {65535, 32768, 1, 40000}},
      {"mediump uint, R16UI, the bits of a signalling half NaN", GL_R16UI, "mediump uint", "31745u", GL_UNSIGNED_INT,
       {31745, 0, 0, 1}},
      {"mediump ivec4, RGBA16I", GL_RGBA16I, "mediump ivec4", "ivec4(-1, -32768, 32767, 5)", GL_INT,
       {0xFFFFFFFFu, 0xFFFF8000u, 32767, 5}},
      {"mediump ivec4, RGBA8I", GL_RGBA8I, "mediump ivec4", "ivec4(-128, 127, -2, 0)", GL_INT,
       {0xFFFFFF80u, 127, 0xFFFFFFFEu, 0}},
  };
  for (const IntegerOutputCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    integerTarget(C.Format);
    if (HasFatalFailure())
      return;
    drawQuad(std::string("layout(location = 0) out ") + C.Output + " result;\nvoid main() { result = " + C.Value +
             "; }\n");
    const std::vector<uint32_t> Pixels = readIntegers(C.ReadType);
    int Wrong = 0;
    for (size_t P = 0; P < Pixels.size(); ++P)
      if (Pixels[P] != C.Expected[P % 4] && Wrong++ < 4)
        ADD_FAILURE() << "pixel " << P / 4 << " channel " << P % 4 << ": " << Pixels[P] << ", want "
                      << C.Expected[P % 4];
    EXPECT_EQ(Wrong, 0);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
    Framebuffer = Renderbuffer = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, IntegerOutputDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core(), ContextRequest::gles()),
                         apiName);

} // namespace
} // namespace qa::test
