//===- tests/core/glsl_fe/driver/SamplerPrecisionDriverTest.cpp -----------===//
//
// Integer textures fetched through samplers of every precision an OpenGL ES
// shader may give them (on a precision of its own or by a precision
// statement), written unchanged into an integer colour buffer: the texels
// the application uploaded come back whole. A reduced-precision fetch
// keeps 16 bits, enough for the 8- and 16-bit formats it reads here.
//
//===----------------------------------------------------------------------===//

#include "tests/platform/gpu/PixelScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class SamplerPrecisionDriverTest : public PixelScene {
protected:
  /// Deletes the case's texture and framebuffer, leaving the window bound.
  void release() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
    gl("glDeleteTextures", GLsizei(1), &Texture);
    Framebuffer = Renderbuffer = Texture = 0;
  }

  /// A Size x Size framebuffer of one \p Format renderbuffer, left bound.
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

  /// A Size x Size texture of \p Format at unit 0 holding \p Texels (four
  /// channels a texel, each uploaded in its low \p Bytes bytes: 1, 2 or 4,
  /// the only widths OpenGL ES takes for a sized integer format), sampled
  /// nearest.
  void integerTexture(GLenum Format, bool Signed, int Bytes, const std::vector<uint32_t> &Texels) {
    std::vector<uint8_t> Data(Texels.size() * size_t(Bytes));
    for (size_t I = 0; I < Texels.size(); ++I)
      for (int B = 0; B < Bytes; ++B)
        Data[I * size_t(Bytes) + size_t(B)] = uint8_t(Texels[I] >> (8 * B));
    const GLenum Types[2][3] = {{GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}, {GL_BYTE, GL_SHORT, GL_INT}};
    const GLenum Type = Types[Signed][Bytes == 1 ? 0 : Bytes == 2 ? 1 : 2];
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glActiveTexture", GLenum(GL_TEXTURE0));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), Format, GLsizei(Size), GLsizei(Size));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(Size), GLsizei(Size),
       GLenum(GL_RGBA_INTEGER), Type, static_cast<const void *>(Data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  std::vector<uint32_t> readIntegers(GLenum Type) {
    std::vector<uint32_t> Pixels(size_t(Size * Size * 4), 0xEEEEEEEEu);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA_INTEGER), Type,
       static_cast<void *>(Pixels.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return Pixels;
  }

  GLuint Renderbuffer = 0, Framebuffer = 0, Texture = 0;
};

struct FetchCase {
  const char *Name;
  const char *Declarations; ///< the sampler's declaration (and a precision statement)
  const char *Output;       ///< the output's type
  GLenum Format;
  bool Signed;
  int Bytes;    ///< of a channel
  uint32_t Top; ///< channel values run up to this
};

// Each pixel fetches its own texel, whose channels are functions of its
// position spread up to the format's largest value, and writes it as it
// came: the read-back buffer holds the uploaded texels.
TEST_P(SamplerPrecisionDriverTest, AnIntegerFetchOfEveryPrecisionReturnsTheUploadedTexels) {
  const FetchCase Cases[] = {
      {"highp usampler2D", "uniform highp usampler2D s;\n", "uvec4", GL_RGBA32UI, false, 4, 0xFFFFFFFFu},
      {"usampler2D under a highp statement", "precision highp usampler2D;\nuniform usampler2D s;\n", "uvec4",
       GL_RGBA32UI, false, 4, 0xFFFFFFFFu},
      {"mediump usampler2D", "uniform mediump usampler2D s;\n", "uvec4", GL_RGBA16UI, false, 2, 0xFFFFu},
      {"lowp usampler2D", "uniform lowp usampler2D s;\n", "uvec4", GL_RGBA8UI, false, 1, 0xFFu},
      {"highp isampler2D", "uniform highp isampler2D s;\n", "ivec4", GL_RGBA32I, true, 4, 0xFFFFFFFFu},
      {"mediump isampler2D", "uniform mediump isampler2D s;\n", "ivec4", GL_RGBA16I, true, 2, 0xFFFFu},
      {"lowp isampler2D", "uniform lowp isampler2D s;\n", "ivec4", GL_RGBA8I, true, 1, 0xFFu},
  };
  for (const FetchCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint32_t> Texels(size_t(Size * Size * 4));
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        uint32_t *T = &Texels[size_t((Y * Size + X) * 4)];
        T[0] = uint32_t(uint64_t(C.Top) * uint32_t(X) / (Size - 1));
        T[1] = uint32_t(uint64_t(C.Top) * uint32_t(Y) / (Size - 1));
        T[2] = C.Top - uint32_t(uint64_t(X * Size + Y) % (uint64_t(C.Top) + 1));
        T[3] = uint32_t(X ^ Y) + 1;
      }
    integerTexture(C.Format, C.Signed, C.Bytes, Texels);
    integerTarget(C.Format);
    if (HasFatalFailure())
      return;
    use(kPositionOnly, std::string(C.Declarations) + "layout(location = 0) out highp " + C.Output +
                           " result;\nvoid main() { result = texelFetch(s, ivec2(gl_FragCoord.xy), 0); }\n");
    clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint32_t> Pixels = readIntegers(C.Signed ? GL_INT : GL_UNSIGNED_INT);
    int Wrong = 0;
    const int Unused = 32 - 8 * C.Bytes;
    for (size_t P = 0; P < Pixels.size(); ++P) {
      // A signed channel narrower than 32 bits reads back sign-extended.
      const uint32_t Want = C.Signed ? uint32_t(int32_t(Texels[P] << Unused) >> Unused) : Texels[P];
      if (Pixels[P] != Want && Wrong++ < 4)
        ADD_FAILURE() << "pixel " << P / 4 << " channel " << P % 4 << ": " << Pixels[P] << ", want " << Want;
    }
    EXPECT_EQ(Wrong, 0);
    release();
  }
}

QA_ON_EVERY_API(SamplerPrecisionDriverTest);

} // namespace
} // namespace qa::test
