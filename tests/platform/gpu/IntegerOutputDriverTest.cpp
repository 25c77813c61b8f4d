//===- tests/platform/gpu/IntegerOutputDriverTest.cpp - Integer colours ---===//
//
// Fragment shaders writing unsigned and signed integer colours into
// integer renderbuffers, at every precision a shader may declare: the
// values land in the buffer as the shader wrote them. OpenGL ES keeps
// lower-precision integers in 16-bit registers; a value that fits 16 bits
// must still come out whole, zero- or sign-extended as its type says.
// Fetched values written through a constant offset table, and the
// anti-aliasing post-process's edge-detection pass, land as well.
//
//===----------------------------------------------------------------------===//

#include "core/context/CmaaShaderText.h"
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

struct FetchedOutputCase {
  const char *Name;
  const char *Body; ///< the end of main
  bool StoresImage; ///< the body copies the fetched texels to the image
};

// A pixel fetches itself and its right neighbour (clamped to the texture)
// from a texture whose red channel holds x and green y, through a
// constant array of offsets indexed by a loop counter, and writes red of
// both, green of itself and 9 as unsigned integers; the shader's other
// work (depth, an early return, image stores in a loop) does not change
// what lands, and the stores copy the texture into the image.
TEST_P(IntegerOutputDriverTest, FetchedValuesLandWhateverElseTheShaderDoes) {
  std::vector<uint8_t> Texels(size_t(Size * Size * 4));
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      uint8_t *T = &Texels[size_t((Y * Size + X) * 4)];
      T[0] = uint8_t(X);
      T[1] = uint8_t(Y);
      T[2] = 0;
      T[3] = 255;
    }
  GLuint Texture = 0, Image = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size), GLsizei(Size),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glGenTextures", GLsizei(1), &Image);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Image);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
  gl("glBindImageTexture", GLuint(1), Image, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
     GLenum(GL_RGBA8));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const FetchedOutputCase Cases[] = {
      {"fetches alone", "", false},
      {"with a depth", "  gl_FragDepth = 0.25;\n", false},
      {"with an early return", "  if (c[0].r > 2.0) return;\n", false},
      {"with image stores in a loop after an early return",
       "  if (c[0].r > 2.0) return;\n"
       "  for (int i = 0; i < 2; ++i) imageStore(img, origin + kOffsets[i], c[i]);\n",
       true},
  };
  for (const FetchedOutputCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    integerTarget(GL_RGBA8UI);
    if (HasFatalFailure())
      return;
    drawQuad(std::string("uniform highp sampler2D tex;\n"
                         "layout(binding = 1) writeonly uniform highp image2D img;\n"
                         "layout(location = 0) out highp uvec4 result;\n"
                         "const ivec2 kOffsets[2] = ivec2[2](ivec2(0, 0), ivec2(1, 0));\n"
                         "void main() {\n"
                         "  ivec2 origin = ivec2(gl_FragCoord.xy);\n"
                         "  ivec2 size = textureSize(tex, 0);\n"
                         "  vec4 c[2];\n"
                         "  for (int i = 0; i < 2; ++i)\n"
                         "    c[i] = texelFetch(tex, min(origin + kOffsets[i], size - 1), 0);\n"
                         "  result = uvec4(uvec2(vec2(c[0].r, c[1].r) * 255.0 + 0.5),\n"
                         "                 uint(c[0].g * 255.0 + 0.5), 9u);\n") +
             C.Body + "}\n");
    const std::vector<uint32_t> Pixels = readIntegers(GL_UNSIGNED_INT);
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const uint32_t Expected[4] = {uint32_t(X), uint32_t(X + 1 < Size ? X + 1 : X), uint32_t(Y), 9};
        for (int Ch = 0; Ch < 4; ++Ch) {
          const uint32_t Got = Pixels[size_t((Y * Size + X) * 4 + Ch)];
          if (Got != Expected[Ch] && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Got << ", want "
                          << Expected[Ch];
        }
      }
    EXPECT_EQ(Wrong, 0);
    if (C.StoresImage) {
      gl("glMemoryBarrier", GLbitfield(GL_FRAMEBUFFER_BARRIER_BIT));
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Image,
         GLint(0));
      std::vector<uint8_t> Stored(Texels.size(), 0xEE);
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void *>(Stored.data()));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      int WrongStores = 0;
      for (size_t B = 0; B < Stored.size(); ++B)
        if (Stored[B] != Texels[B] && WrongStores++ < 4)
          ADD_FAILURE() << "image texel " << B / 4 << " channel " << B % 4 << ": " << int(Stored[B]) << ", want "
                        << int(Texels[B]);
      EXPECT_EQ(WrongStores, 0);
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
    Framebuffer = Renderbuffer = 0;
  }
  gl("glDeleteTextures", GLsizei(1), &Texture);
  gl("glDeleteTextures", GLsizei(1), &Image);
}

// The anti-aliasing post-process's edge-detection pass over a black left
// half and a white right half: each pixel of the half-size output holds
// the four 2 x 2 block pixels' edge strengths (right in bits 0-3, upper in
// bits 4-7). Only the blocks whose right column meets the step see an
// edge: the weighted difference 1 less 1/13, times 15, plus 0.99, is 14,
// for block pixels 1 and 3, at the step's left; nothing else has an edge.
TEST_P(IntegerOutputDriverTest, EdgeDetectionPassWritesTheStepsStrengths) {
  if (GetParam().Api == LoaderApi::Core)
    GTEST_SKIP() << "the pass's desktop vertex shader is of the compatibility profile";
  std::vector<uint8_t> Texels(size_t(Size * Size * 4));
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      for (int C = 0; C < 4; ++C)
        Texels[size_t((Y * Size + X) * 4 + C)] = C == 3 || X >= Size / 2 ? 255 : 0;
  GLuint Textures[2] = {};
  gl("glGenTextures", GLsizei(2), Textures);
  for (GLuint T : Textures) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), T);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  }
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size), GLsizei(Size),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glBindImageTexture", GLuint(1), Textures[0], GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
     GLenum(GL_RGBA8));
  integerTarget(GL_RGBA8UI);
  const char *Strings[8] = {};
  cmaaFragmentStrings(gles(), 0, false, false, Strings);
  std::string Fragment;
  for (const char *Part : Strings)
    Fragment += Part;
  VersionLine = "\n";
  const std::string Vertex = gles() ? kCmaaVertexShaderEs : kCmaaVertexShaderDesktop;
  use(Vertex, Fragment, [&](GLuint P) {
    gl("glProgramUniform1i", P, gl<GLint>("glGetUniformLocation", P, "g_screenTexture"), GLint(0));
  });
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Textures[1]);
  clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
  draw(GL_TRIANGLE_STRIP, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint32_t> Pixels = readIntegers(GL_UNSIGNED_INT);
  int Wrong = 0;
  for (int Y = 0; Y < Size / 2; ++Y)
    for (int X = 0; X < Size / 2; ++X)
      for (int Ch = 0; Ch < 4; ++Ch) {
        const uint32_t Expected = X == Size / 4 - 1 && (Ch == 1 || Ch == 3) ? 14 : 0;
        const uint32_t Got = Pixels[size_t((Y * Size + X) * 4 + Ch)];
        if (Got != Expected && Wrong++ < 4)
          ADD_FAILURE() << "block (" << X << ", " << Y << ") pixel " << Ch << ": " << Got << ", want " << Expected;
      }
  EXPECT_EQ(Wrong, 0);
  gl("glDeleteTextures", GLsizei(2), Textures);
}

INSTANTIATE_TEST_SUITE_P(Apis, IntegerOutputDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core(), ContextRequest::gles()),
                         apiName);

} // namespace
} // namespace qa::test
