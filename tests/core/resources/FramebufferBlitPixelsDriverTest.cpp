// The pixels glBlitFramebuffer writes, on the simulated GPU through the
// loaded driver: a framebuffer object filled by draws is blitted, scaled
// and flipped, into the window, and the back buffer is read back. The
// expected pixels come from GL's blit rule: the centre of destination
// pixel x reads the source at srcX0 + (x + 0.5 - dstX0) * (srcX1 - srcX0) /
// (dstX1 - dstX0), the texel under it for GL_NEAREST, the bilinear mix of
// the four around it (edges clamped) for GL_LINEAR. A multisampled source
// is resolved: a pixel half covered takes the share of its samples the
// colour covered.
#include "tests/platform/gpu/PixelScene.h"

#include <cmath>

namespace qa::test {
namespace {

constexpr int kBlitPixelsSize = 64;

/// The source rectangle and the flipped, scaled destination: x 8..56 onto
/// 48..16 (scale -1.5) and y 0..48 onto 0..32 (scale 1.5), chosen so that
/// no destination centre falls on a texel edge.
constexpr GLint kBlitSrc[4] = {8, 0, 56, 48};
constexpr GLint kBlitDst[4] = {48, 0, 16, 32};

/// Where the centre of destination pixel \p d reads the source, in texels.
double blitSourceAt(int d, GLint src0, GLint src1, GLint dst0, GLint dst1) {
  return src0 + (d + 0.5 - dst0) * double(src1 - src0) / double(dst1 - dst0);
}

bool insideBlitDestination(int x, int y) {
  return x >= kBlitDst[2] && x < kBlitDst[0] && y >= kBlitDst[1] && y < kBlitDst[3];
}

class FramebufferBlitPixelsTest : public PixelScene {
protected:
  /// A framebuffer object of one RGBA8 renderbuffer of the window's size
  /// with \p samples samples, bound for drawing.
  GLuint sourceFramebuffer(GLsizei samples) {
    GLuint framebuffer = 0, renderbuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_RGBA8), GLsizei(Size),
       GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return framebuffer;
  }

  /// A framebuffer object of an RGBA8 and a packed depth-stencil
  /// renderbuffer of the window's size with \p samples samples, bound.
  GLuint stencilFramebuffer(GLsizei samples) {
    const GLuint framebuffer = sourceFramebuffer(samples);
    GLuint renderbuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_DEPTH24_STENCIL8),
       GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
       GLenum(GL_RENDERBUFFER), renderbuffer);
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return framebuffer;
  }

  static void blitStencil(GLuint read, GLuint draw) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), read);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), draw);
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), GLbitfield(GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
  }

  /// Blits \p framebuffer's colour into the window and reads the window.
  void blitIntoWindow(GLuint framebuffer, const GLint (&src)[4], const GLint (&dst)[4], GLenum filter,
                      SurfaceImage& image) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", src[0], src[1], src[2], src[3], dst[0], dst[1], dst[2], dst[3],
       GLbitfield(GL_COLOR_BUFFER_BIT), filter);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(readBack(image));
    EXPECT_EQ(unrenderedWork(), std::vector<std::string>{});
  }
};

// Eight blocks, 16 pixels wide and 32 high, each its own colour: red the
// column, green the row. GL_NEAREST copies the block under each centre.
TEST_P(FramebufferBlitPixelsTest, NearestCopiesTheTexelUnderEachScaledFlippedCentre) {
  fill(0, 0, 0, 1);
  const GLuint source = sourceFramebuffer(0);
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 2; ++row)
      rectangle(16.0f * column, 32.0f * row, 16.0f * (column + 1), 32.0f * (row + 1), 0, column / 3.0f, float(row),
                0.5f, 1);
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(source, kBlitSrc, kBlitDst, GL_NEAREST, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x) {
      float red = 0, green = 0, blue = 0;
      if (insideBlitDestination(x, y)) {
        const int u = int(std::floor(blitSourceAt(x, kBlitSrc[0], kBlitSrc[2], kBlitDst[0], kBlitDst[2])));
        const int v = int(std::floor(blitSourceAt(y, kBlitSrc[1], kBlitSrc[3], kBlitDst[1], kBlitDst[3])));
        red = unorm8((u / 16) / 3.0f);
        green = float(v / 32);
        blue = unorm8(0.5f);
      }
      const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
      ASSERT_NEAR(t.f(0), red, 0.5 / 255) << x << ", " << y;
      ASSERT_NEAR(t.f(1), green, 0.5 / 255) << x << ", " << y;
      ASSERT_NEAR(t.f(2), blue, 0.5 / 255) << x << ", " << y;
    }
}

// A ramp in x: texel i holds red (i + 0.5) / 64. GL_LINEAR mixes the two
// texels around each scaled, flipped centre (the ramp is constant in y).
TEST_P(FramebufferBlitPixelsTest, LinearMixesTheTexelsAroundEachScaledFlippedCentre) {
  fill(0, 0, 0, 1);
  const GLuint source = sourceFramebuffer(0);
  use(kPositionAndColour, kShade);
  std::vector<float> v;
  for (const auto& p : {std::pair<float, float>{0, 0}, {64, 0}, {0, 64}, {64, 64}}) {
    for (float f : clip(p.first, p.second))
      v.push_back(f);
    for (float f : {p.first / 64.0f, 0.25f, 0.0f, 1.0f})
      v.push_back(f);
  }
  vertices(v, 4, 4);
  draw(GL_TRIANGLE_STRIP, 4);
  const auto texel = [](int i) { return unorm8((std::fmin(std::fmax(i, 0), 63) + 0.5f) / 64.0f); };
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(source, kBlitSrc, kBlitDst, GL_LINEAR, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x) {
      float red = 0, green = 0;
      if (insideBlitDestination(x, y)) {
        const double t = blitSourceAt(x, kBlitSrc[0], kBlitSrc[2], kBlitDst[0], kBlitDst[2]) - 0.5;
        const int i = int(std::floor(t));
        const double f = t - i;
        red = float(texel(i) * (1 - f) + texel(i + 1) * f);
        green = unorm8(0.25f);
      }
      const gpu::Texel& p = image.window(uint32_t(x), uint32_t(y));
      ASSERT_NEAR(p.f(0), red, 1.5 / 255) << x << ", " << y;
      ASSERT_NEAR(p.f(1), green, 0.5 / 255) << x << ", " << y;
    }
}

// With the scissor test on, a blit writes only the pixels inside the box;
// the copy inside is the 1:1 copy, the rest keeps the window's black.
TEST_P(FramebufferBlitPixelsTest, TheScissorBoxCutsTheBlit) {
  fill(0, 0, 0, 1);
  const GLuint source = sourceFramebuffer(0);
  fill(0.2f, 0.6f, 1.0f, 1);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(10), GLint(20), GLsizei(30), GLsizei(12));
  const GLint whole[4] = {0, 0, Size, Size};
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(source, whole, whole, GL_NEAREST, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x) {
      const bool inside = x >= 10 && x < 40 && y >= 20 && y < 32;
      const gpu::Texel& p = image.window(uint32_t(x), uint32_t(y));
      ASSERT_NEAR(p.f(0), inside ? unorm8(0.2f) : 0.0f, 0.5 / 255) << x << ", " << y;
      ASSERT_NEAR(p.f(1), inside ? unorm8(0.6f) : 0.0f, 0.5 / 255) << x << ", " << y;
    }
}

// Red over x < 32.5, blue beyond, in a 4-sample framebuffer object: the
// resolve gives whole pixels their colour and pixel 32 the share of its
// samples left of its centre (positions from glGetMultisamplefv).
TEST_P(FramebufferBlitPixelsTest, AResolveAveragesTheSamplesOfEachPixel) {
  fill(0, 0, 0, 1);
  const GLuint source = sourceFramebuffer(4);
  rectangle(0, 0, 64, 64, 0, 0, 0, 1, 1);
  rectangle(0, 0, 32.5f, 64, 0, 1, 0, 0, 1);
  int left = 0;
  for (GLuint s = 0; s < 4; ++s) {
    float position[2] = {};
    gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), s, position);
    left += position[0] < 0.5f;
  }
  const GLint whole[4] = {0, 0, Size, Size};
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(source, whole, whole, GL_NEAREST, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x) {
      const float red = x < 32 ? 1.0f : x == 32 ? left / 4.0f : 0.0f;
      const gpu::Texel& p = image.window(uint32_t(x), uint32_t(y));
      ASSERT_NEAR(p.f(0), red, 1.0 / 255) << x << ", " << y;
      ASSERT_NEAR(p.f(2), 1.0f - red, 1.0 / 255) << x << ", " << y;
    }
}

// Stencil 0x5A drawn left of x = 24 in a 4-sample framebuffer, blitted
// into a single-sampled one: a draw there that passes only where the
// stencil is 0x5A colours the left 24 columns and nothing else.
TEST_P(FramebufferBlitPixelsTest, StencilBlittedOutOfAMultisampledFramebufferKeepsItsPixels) {
  fill(0, 0, 0, 1);
  const GLuint multisampled = stencilFramebuffer(4);
  gl("glClearStencil", GLint(0));
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  gl("glEnable", GLenum(GL_STENCIL_TEST));
  gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0x5A), GLuint(0xFF));
  gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
  rectangle(0, 0, 24, 64, 0, 0, 0, 0, 1);
  gl("glDisable", GLenum(GL_STENCIL_TEST));
  const GLuint single = stencilFramebuffer(0);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  blitStencil(multisampled, single);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), single);
  gl("glEnable", GLenum(GL_STENCIL_TEST));
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(0x5A), GLuint(0xFF));
  gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
  rectangle(0, 0, 64, 64, 0, 1, 0, 0, 1);
  gl("glDisable", GLenum(GL_STENCIL_TEST));
  const GLint whole[4] = {0, 0, Size, Size};
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(single, whole, whole, GL_NEAREST, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x)
      ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0), x < 24 ? 1.0f : 0.0f, 0.5 / 255) << x << ", " << y;
}

// A depth or stencil blit into a single-sampled framebuffer reads a
// packed depth-stencil renderbuffer and the planes of a packed
// depth-stencil texture alike, both from the texture's attached level. The
// source's left 24 columns are drawn to stencil 0x5A and depth 0.25, the
// rest cleared to stencil 0 and depth 1; after the blit a draw tested
// against the destination shows which columns came across: red where the
// test passes (stencil equal to 0x5A; depth 0.5 "greater" than what is
// there), green elsewhere.
TEST_P(FramebufferBlitPixelsTest, ADepthOrStencilBlitReadsARenderbufferOrATexturesPlanes) {
  struct Case {
    const char *what;
    bool texture;
    GLint level;
    GLbitfield plane;
  };
  const Case cases[] = {
      {"stencil of a renderbuffer", false, 0, GL_STENCIL_BUFFER_BIT},
      {"stencil of a texture", true, 0, GL_STENCIL_BUFFER_BIT},
      {"depth of a renderbuffer", false, 0, GL_DEPTH_BUFFER_BIT},
      {"depth of a texture", true, 0, GL_DEPTH_BUFFER_BIT},
      {"depth of a texture's level 1", true, 1, GL_DEPTH_BUFFER_BIT},
      {"stencil of a texture's level 1", true, 1, GL_STENCIL_BUFFER_BIT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fill(0, 0, 0, 1);
    GLuint source = 0, image = 0;
    if (c.texture) {
      source = sourceFramebuffer(0);
      gl("glGenTextures", GLsizei(1), &image);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), image);
      for (GLint level = 0; level <= c.level; ++level)
        gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_DEPTH24_STENCIL8), GLsizei(Size << c.level >> level),
           GLsizei(Size << c.level >> level), GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8),
           static_cast<const void *>(nullptr));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), c.level);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
         image, c.level);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    } else {
      source = stencilFramebuffer(0);
    }
    gl("glClearStencil", GLint(0));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0x5A), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
    rectangle(0, 0, 24, 64, -0.5f, 0, 0, 0, 1);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    const GLuint single = stencilFramebuffer(0);
    gl("glClearStencil", GLint(0x21));
    gl("glClearDepthf", 0.75f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glClearDepthf", 1.0f);
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), source);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), single);
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), c.plane, GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), single);
    if (c.plane == GL_STENCIL_BUFFER_BIT) {
      gl("glEnable", GLenum(GL_STENCIL_TEST));
      gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
      gl("glStencilFunc", GLenum(GL_EQUAL), GLint(0x5A), GLuint(0xFF));
      rectangle(0, 0, 64, 64, 0, 1, 0, 0, 1);
      gl("glStencilFunc", GLenum(GL_EQUAL), GLint(0), GLuint(0xFF));
      rectangle(0, 0, 64, 64, 0, 0, 1, 0, 1);
      gl("glDisable", GLenum(GL_STENCIL_TEST));
    } else {
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      gl("glDepthMask", GLboolean(GL_FALSE));
      gl("glDepthFunc", GLenum(GL_GREATER));
      rectangle(0, 0, 64, 64, 0, 1, 0, 0, 1);
      gl("glDepthFunc", GLenum(GL_LESS));
      rectangle(0, 0, 64, 64, 0, 0, 1, 0, 1);
      gl("glDepthMask", GLboolean(GL_TRUE));
      gl("glDisable", GLenum(GL_DEPTH_TEST));
    }
    const GLint whole[4] = {0, 0, Size, Size};
    SurfaceImage shown;
    ASSERT_NO_FATAL_FAILURE(blitIntoWindow(single, whole, whole, GL_NEAREST, shown));
    int wrong = 0;
    for (int y = 0; y < kBlitPixelsSize; ++y)
      for (int x = 0; x < kBlitPixelsSize; ++x) {
        const gpu::Texel &t = shown.window(uint32_t(x), uint32_t(y));
        const bool red = t.f(0) > 0.5f && t.f(1) < 0.5f, green = t.f(1) > 0.5f && t.f(0) < 0.5f;
        if (!(x < 24 ? red : green) && wrong++ < 3)
          ADD_FAILURE() << "(" << x << ", " << y << "): " << t.f(0) << ", " << t.f(1);
      }
    EXPECT_EQ(wrong, 0);
    if (image)
      gl("glDeleteTextures", GLsizei(1), &image);
  }
}

// A stencil blit of the whole image under a scissor, from a single-sampled
// framebuffer whose stencil is 0x5A into a 4-sample one cleared to 0x21,
// goes through single-sample companions and writes the scissor box alone,
// in every sample: stencil tests drawn in the multisampled framebuffer
// (red where a sample holds 0x5A, green where it holds 0x21) resolve to
// pure red inside the box (x 8..40, y 4..28) and pure green outside; a
// pixel whose samples differed would resolve to a mix. ES refuses a blit
// into a multisampled framebuffer: every pixel keeps 0x21.
TEST_P(FramebufferBlitPixelsTest, AScissoredStencilBlitIntoAMultisampledFramebufferWritesTheBoxAlone) {
  constexpr GLint kBox[4] = {8, 4, 32, 24};
  fill(0, 0, 0, 1);
  const GLuint source = stencilFramebuffer(0);
  gl("glClearStencil", GLint(0x5A));
  gl("glClear", GLbitfield(GL_STENCIL_BUFFER_BIT));
  const GLuint multisampled = stencilFramebuffer(4);
  gl("glClearStencil", GLint(0x21));
  gl("glClear", GLbitfield(GL_STENCIL_BUFFER_BIT));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", kBox[0], kBox[1], kBox[2], kBox[3]);
  blitStencil(source, multisampled);
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  ASSERT_EQ(glError(), gles() ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), multisampled);
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glEnable", GLenum(GL_STENCIL_TEST));
  gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(0x5A), GLuint(0xFF));
  rectangle(0, 0, 64, 64, 0, 1, 0, 0, 1);
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(0x21), GLuint(0xFF));
  rectangle(0, 0, 64, 64, 0, 0, 1, 0, 1);
  gl("glDisable", GLenum(GL_STENCIL_TEST));
  const GLint whole[4] = {0, 0, Size, Size};
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(multisampled, whole, whole, GL_NEAREST, image));
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x) {
      const bool inside =
          !gles() && x >= kBox[0] && x < kBox[0] + kBox[2] && y >= kBox[1] && y < kBox[1] + kBox[3];
      const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
      ASSERT_NEAR(t.f(0), inside ? 1.0f : 0.0f, 0.5 / 255) << x << ", " << y;
      ASSERT_NEAR(t.f(1), inside ? 0.0f : 1.0f, 0.5 / 255) << x << ", " << y;
    }
}

// One slice of a 3D texture as the read buffer: four slices filled with
// colours of their own, slice 2 blitted scaled with GL_LINEAR into the
// whole window gives its colour alone (GL_LINEAR mixes the slices unless
// the slice is read at its centre).
TEST_P(FramebufferBlitPixelsTest, ASliceOfA3DTextureIsReadAlone) {
  const auto sliceColour = [](int slice) { return std::vector<float>{slice / 5.0f, 1 - slice / 5.0f, 0.5f}; };
  fill(0, 0, 0, 1);
  GLuint texture = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), texture);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size), GLsizei(4));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  const auto attach = [&](int slice) {
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
       GLint(slice));
  };
  for (int slice = 0; slice < 4; ++slice) {
    attach(slice);
    const std::vector<float> colour = sliceColour(slice);
    fill(colour[0], colour[1], colour[2], 1);
  }
  attach(2);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const GLint half[4] = {0, 0, Size / 2, Size / 2};
  const GLint whole[4] = {0, 0, Size, Size};
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(blitIntoWindow(framebuffer, half, whole, GL_LINEAR, image));
  const std::vector<float> expected = sliceColour(2);
  for (int y = 0; y < kBlitPixelsSize; ++y)
    for (int x = 0; x < kBlitPixelsSize; ++x)
      for (unsigned channel = 0; channel < 3; ++channel)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel), unorm8(expected[channel]), 1.0 / 255)
            << x << ", " << y << " channel " << channel;
}

QA_ON_EVERY_API(FramebufferBlitPixelsTest);

} // namespace
} // namespace qa::test
