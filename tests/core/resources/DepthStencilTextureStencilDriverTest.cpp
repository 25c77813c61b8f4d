// Stencil drawn and cleared into a depth-stencil texture attached to a
// framebuffer, read back through the loaded driver on the simulated GPU:
// by glReadPixels(GL_STENCIL_INDEX) and glGetTexImage of a single-sampled
// texture, by a later stencil test into the framebuffer's colour
// attachment, by a stencil blit out of it and by stencil texturing
// (GL_DEPTH_STENCIL_TEXTURE_MODE GL_STENCIL_INDEX, an unsigned sampler);
// stencil the CPU wrote seen by the stencil test and stencil texturing.
// Depth drawn into it likewise: kept by a depth blit, read back by
// glReadPixels, glGetTexImage and depth texturing (also at level 1), and
// depth the CPU wrote seen by the depth test. Both carried by
// glCopyImageSubData into another texture, kept layer by layer in a
// multisample array texture, and written by blits into a multisample
// texture. Each image is 4 x 4; its stencil (depth) is cleared to one
// value and a draw writes another into its left half, so every check
// expects the drawn value in columns 0 and 1 and the cleared one in
// columns 2 and 3.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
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
};

constexpr StencilTextureFormat kStencilTextureFormats[] = {
    {"depth24 stencil8", GL_DEPTH24_STENCIL8, 0},
    {"depth32F stencil8", GL_DEPTH32F_STENCIL8, 0},
    {"depth24 stencil8, 4 samples", GL_DEPTH24_STENCIL8, 4},
    {"depth32F stencil8, 4 samples", GL_DEPTH32F_STENCIL8, 4},
};

class DepthStencilTextureStencilTest : public PixelScene {
protected:
  static GLenum targetOf(const StencilTextureFormat& f) {
    return f.samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  }

  /// The texture, and a framebuffer with it as the depth-stencil
  /// attachment beside an RGBA8 renderbuffer of the same samples, left
  /// bound with a 4 x 4 viewport. A single-sampled texture attached at
  /// \p level has that many levels above a 4 x 4 one.
  void makeAttachment(const StencilTextureFormat& f, GLint level = 0, GLsizei width = kSide,
                      GLsizei height = kSide) {
    const GLenum target = targetOf(f);
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    if (f.samples)
      gl("glTexStorage2DMultisample", target, f.samples, f.internalFormat, width, height, GLboolean(GL_TRUE));
    else
      gl("glTexStorage2D", target, GLsizei(level + 1), f.internalFormat, width << level, height << level);
    makeColourFramebuffer(f.samples, width, height);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), target, texture,
       level);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), width, height);
  }

  /// An RGBA8 renderbuffer of \p samples (0: single-sampled) as colour
  /// attachment 0 of a new framebuffer, left bound.
  void makeColourFramebuffer(GLsizei samples, GLsizei width = kSide, GLsizei height = kSide) {
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_RGBA8), width, height);
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
  }

  /// An RGBA8 and a \p format depth-stencil renderbuffer of \p samples,
  /// \p width x \p height, attached to a new framebuffer left bound to
  /// \p binding.
  static void makeRenderbufferPair(GLenum binding, GLsizei samples, GLenum format, GLsizei width, GLsizei height,
                                   GLuint (&renderbuffers)[2], GLuint& pairFramebuffer) {
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[0]);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_RGBA8), width, height);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[1]);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, width, height);
    gl("glGenFramebuffers", GLsizei(1), &pairFramebuffer);
    gl("glBindFramebuffer", binding, pairFramebuffer);
    gl("glFramebufferRenderbuffer", binding, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), renderbuffers[0]);
    gl("glFramebufferRenderbuffer", binding, GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       renderbuffers[1]);
  }

  /// The window's framebuffer bound again, with its whole viewport.
  static void backToWindow() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
  }

  static void clearColourBlack() {
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), black);
  }

  /// Blits the read framebuffer's 4 x 4 colour into the window's corner.
  static void blitColourIntoWindow() {
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide,
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  }

  /// Draws red over the bound framebuffer with \p test enabled under
  /// the state the caller set up.
  void fillRedUnder(GLenum test) {
    gl("glEnable", test);
    fill(1.0f, 0.0f, 0.0f, 1.0f);
    gl("glDisable", test);
  }

  /// A stencil test that passes where the drawn stencil is and keeps it.
  static void passWhereStencilIsDrawn() {
    gl("glStencilFunc", GLenum(GL_EQUAL), kDrawnStencil, GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
  }

  /// Draws a rectangle over the window's \p width x \p height corner.
  void drawCorner(GLsizei width = kSide, GLsizei height = kSide) {
    clipVertices({{0.0f, 0.0f}, {float(width), 0.0f}, {0.0f, float(height)}, {float(width), float(height)}});
    draw(GL_TRIANGLE_STRIP, 4);
  }

  static void nearestFilters(GLenum target, GLint minFilter) {
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), minFilter);
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  }

  static bool floatDepthOf(GLenum internalFormat) { return internalFormat == GL_DEPTH32F_STENCIL8; }

  /// The type glTexSubImage and glGetTexImage take whole texels of the
  /// format in.
  static GLenum packedTypeOf(GLenum internalFormat) {
    return floatDepthOf(internalFormat) ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8;
  }

  /// \p count whole texels of the format: a float \p depth and a word
  /// with \p stencil in its low byte, or \p depth24 over \p stencil in
  /// one word.
  static std::vector<uint32_t> packedTexels(GLenum internalFormat, int count, float depth, uint32_t depth24,
                                            uint32_t stencil) {
    std::vector<uint32_t> words;
    for (int t = 0; t < count; ++t) {
      if (floatDepthOf(internalFormat)) {
        uint32_t bits = 0;
        std::memcpy(&bits, &depth, 4);
        words.push_back(bits);
        words.push_back(stencil);
      } else {
        words.push_back(depth24 << 8 | stencil);
      }
    }
    return words;
  }

  /// The CPU writes \p words into the texture's left half: by
  /// glTexSubImage2D of a single-sampled texture (a texel each), by
  /// glClearTexSubImage of a multisample one (one texel).
  void writeLeftHalfByCpu(const StencilTextureFormat& f, const std::vector<uint32_t>& words) {
    const GLenum type = packedTypeOf(f.internalFormat);
    if (f.samples) {
      gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kSide / 2), kSide,
         GLsizei(1), GLenum(GL_DEPTH_STENCIL), type, static_cast<const void*>(words.data()));
    } else {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSide / 2), kSide,
         GLenum(GL_DEPTH_STENCIL), type, static_cast<const void*>(words.data()));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// glReadPixels of the read framebuffer's depth as floats.
  static std::vector<float> readDepth(GLsizei width = kSide, GLsizei height = kSide) {
    std::vector<float> depth(size_t(width * height), -1.0f);
    gl("glReadPixels", GLint(0), GLint(0), width, height, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(depth.data()));
    return depth;
  }

  /// glReadPixels of the read framebuffer's stencil as bytes.
  static std::vector<int> readStencil(GLsizei width = kSide, GLsizei height = kSide) {
    std::vector<uint8_t> bytes(size_t(width * height), 0);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), width, height, GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    return std::vector<int>(bytes.begin(), bytes.end());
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

  /// Clears the attachment's depth to 1, then draws depth 0.25 into the
  /// left half (a rectangle at z -0.5 under an always-passing test).
  void writeDepth() {
    const GLfloat far = 1.0f;
    gl("glClearBufferfv", GLenum(GL_DEPTH), GLint(0), &far);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    rectangle(0, 0, Size / 2, Size, -0.5f, 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// Fetches the depth of every texel (of every sample) of \p level of
  /// the texture into the window's corner: its red channel in 8-bit steps.
  void expectTexturedDepth(const StencilTextureFormat& f, GLint level, const std::vector<int>& expected,
                           GLsizei width = kSide, GLsizei height = kSide) {
    backToWindow();
    const GLenum target = targetOf(f);
    gl("glBindTexture", target, texture);
    gl("glTexParameteri", target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_DEPTH_COMPONENT));
    if (!f.samples)
      nearestFilters(target, GL_NEAREST_MIPMAP_NEAREST);
    const std::string sampler = f.samples ? "sampler2DMS" : "sampler2D";
    for (GLint sample = 0; sample < std::max<GLint>(f.samples, 1); ++sample) {
      SCOPED_TRACE(testing::Message() << "sample " << sample);
      const std::string which = f.samples ? "which" : "level";
      const std::string fetch = "uniform highp " + sampler +
                                " image;\nuniform int which;\nuniform int level;\nout vec4 result;\n"
                                "void main() { result = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), " +
                                which + ").r, 0.0, 0.0, 1.0); }\n";
      const GLuint program = use(kPositionOnly, fetch);
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, which.c_str()), f.samples ? sample : level);
      drawCorner(width, height);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(cornerRed(width, height), expected);
      gl("glDeleteProgram", program);
    }
  }

  void release() {
    backToWindow();
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }

  /// The red channel of the window's corner (4 x 4 unless given) in 8-bit
  /// steps, row by row.
  std::vector<int> cornerRed(GLsizei width = kSide, GLsizei height = kSide) {
    SurfaceImage image;
    EXPECT_TRUE(readBack(image));
    std::vector<int> red;
    for (uint32_t y = 0; y < uint32_t(height); ++y)
      for (uint32_t x = 0; x < uint32_t(width); ++x)
        red.push_back(int(std::lround(image.window(x, y).f(0) * 255.0f)));
    return red;
  }

  /// A single-sampled framebuffer beside the texture's: RGBA8 colour
  /// cleared black and a depth-stencil renderbuffer of \p format, into
  /// which \p mask of the texture's framebuffer is blitted; left bound.
  void blitIntoSingleSampled(GLenum format, GLbitfield mask) {
    makeRenderbufferPair(GL_DRAW_FRAMEBUFFER, 0, format, kSide, kSide, singleRenderbuffers, singleFramebuffer);
    clearColourBlack();
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
    gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide, mask,
       GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), singleFramebuffer);
  }

  /// Draws red over the single-sampled framebuffer under the test \p
  /// test the caller set up, blits its colour into the window and gives
  /// the framebuffer back: the red of the window's corner.
  std::vector<int> drawRedThroughSingleSampled(GLenum test) {
    fillRedUnder(test);
    blitColourIntoWindow();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<int> red = cornerRed();
    gl("glDeleteFramebuffers", GLsizei(1), &singleFramebuffer);
    gl("glDeleteRenderbuffers", GLsizei(2), singleRenderbuffers);
    return red;
  }

  /// Depth values in steps of 1/256 (24-bit depth reads back 0.25 and 1
  /// to within a step of its own, far finer).
  static std::vector<int> depthIn256ths(const std::vector<float>& depth) {
    std::vector<int> steps;
    for (float d : depth)
      steps.push_back(int(std::lround(d * 256.0f)));
    return steps;
  }

  /// \p inside in the left half, \p outside in the right, row by row.
  static std::vector<int> halves(int inside, int outside) {
    std::vector<int> values;
    for (uint32_t y = 0; y < uint32_t(kSide); ++y)
      for (uint32_t x = 0; x < uint32_t(kSide); ++x)
        values.push_back(x < uint32_t(kSide / 2) ? inside : outside);
    return values;
  }

  /// Fetches every texel (of every sample) of the texture with stencil
  /// texturing into the window's corner and expects \p expected, by
  /// default the drawn stencil in the left half, the cleared one in the
  /// right.
  void expectTexturedStencil(const StencilTextureFormat& f,
                             const std::vector<int>& expected = halves(kDrawnStencil, kClearedStencil)) {
    backToWindow();
    const GLenum target = targetOf(f);
    gl("glBindTexture", target, texture);
    gl("glTexParameteri", target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE), GLint(GL_STENCIL_INDEX));
    if (!f.samples)
      nearestFilters(target, GL_NEAREST);
    const std::string sampler = f.samples ? "usampler2DMS" : "usampler2D";
    for (GLint sample = 0; sample < std::max<GLint>(f.samples, 1); ++sample) {
      SCOPED_TRACE(testing::Message() << "sample " << sample);
      const std::string fetch = "uniform highp " + sampler +
                                " image;\nuniform int which;\nout vec4 result;\n"
                                "void main() { result = vec4(float(texelFetch(image, ivec2(gl_FragCoord.xy), which).r)"
                                " / 255.0, 0.0, 0.0, 1.0); }\n";
      const GLuint program = use(kPositionOnly, fetch);
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
      drawCorner();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(cornerRed(), expected);
      gl("glDeleteProgram", program);
    }
  }

  GLuint texture = 0, colour = 0, framebuffer = 0;
  GLuint singleRenderbuffers[2] = {}, singleFramebuffer = 0;
};

// glReadPixels(GL_STENCIL_INDEX) of a single-sampled texture attachment,
// and glGetTexImage of its level, return the stencil the GPU cleared and
// drew. Before, both read the depth plane's texels, where the GPU never
// writes stencil, and returned 0.
TEST_P(DepthStencilTextureStencilTest, CpuReadsReturnTheStencilDrawnAndCleared) {
  if (gles())
    GTEST_SKIP() << "GLES reads no stencil with glReadPixels and has no glGetTexImage";
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (f.samples)
      continue;
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    const std::vector<int> read = readStencil();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(read, halves(kDrawnStencil, kClearedStencil));
    // The whole texels: the stencil in the low byte of a 24/8 word, in
    // the fifth byte of a float/8 pair.
    const bool floatDepth = floatDepthOf(f.internalFormat);
    std::vector<uint32_t> words(size_t(kSide * kSide * (floatDepth ? 2 : 1)), 0xFFFFFFFFu);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_STENCIL), packedTypeOf(f.internalFormat),
       static_cast<void*>(words.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<int> stencil;
    for (size_t t = 0; t < size_t(kSide * kSide); ++t)
      stencil.push_back(int(floatDepth ? words[2 * t + 1] & 0xFFu : words[t] & 0xFFu));
    EXPECT_EQ(stencil, halves(kDrawnStencil, kClearedStencil));
    release();
  }
}

// Stencil the CPU wrote into the left half of the texture (glTexSubImage2D
// of a single-sampled texture, glClearTexSubImage of a multisample one)
// after the GPU cleared the whole stencil reaches the stencil buffer the
// draws test against and stencil texturing: a GL_EQUAL test of the
// written value passes exactly on the written texels, and texturing
// fetches them beside the GPU-cleared ones. Before, the write stayed in
// the texels the draws' stencil buffer never reads.
TEST_P(DepthStencilTextureStencilTest, StencilWrittenByTheCpuIsSeenByTheStencilTestAndTexturing) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    // GLES 3.1 has no glClearTexSubImage.
    if (f.samples && gles())
      continue;
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    clearColourBlack();
    gl("glClearBufferiv", GLenum(GL_STENCIL), GLint(0), &kClearedStencil);
    // The left two columns: depth 0.5 with the drawn stencil value.
    ASSERT_NO_FATAL_FAILURE(writeLeftHalfByCpu(
        f, packedTexels(f.internalFormat, f.samples ? 1 : kSide * kSide / 2, 0.5f, 0x7FFFFFu, kDrawnStencil)));
    passWhereStencilIsDrawn();
    fillRedUnder(GL_STENCIL_TEST);
    blitColourIntoWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(cornerRed(), halves(255, 0));
    ASSERT_NO_FATAL_FAILURE(expectTexturedStencil(f));
    release();
  }
}

// A later stencil test against the written stencil passes exactly where
// the draw replaced it: a draw with GL_EQUAL and the drawn reference
// writes red there and leaves the cleared colour elsewhere; the colour
// is resolved into the window and read back. Before, a multisample
// texture's draws bound no stencil buffer and the test passed everywhere.
TEST_P(DepthStencilTextureStencilTest, ALaterStencilTestSeesTheWrittenStencil) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    clearColourBlack();
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    passWhereStencilIsDrawn();
    fillRedUnder(GL_STENCIL_TEST);
    blitColourIntoWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(cornerRed(), halves(255, 0));
    release();
  }
}

// glBlitFramebuffer of the written stencil into a single-sampled
// framebuffer keeps it: a GL_EQUAL test there passes exactly on the drawn
// half. Before, a multisample texture's stencil was copied from its
// depth-stencil texels read as 8-bit stencil.
TEST_P(DepthStencilTextureStencilTest, ABlitOfTheWrittenStencilKeepsIt) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    ASSERT_NO_FATAL_FAILURE(blitIntoSingleSampled(GL_DEPTH24_STENCIL8, GL_STENCIL_BUFFER_BIT));
    passWhereStencilIsDrawn();
    EXPECT_EQ(drawRedThroughSingleSampled(GL_STENCIL_TEST), halves(255, 0));
    release();
  }
}

// glBlitFramebuffer of the depth drawn into the texture's left half (0.25
// over a cleared 1.0) into a single-sampled framebuffer of the same
// format keeps it: a GL_LESS draw at 0.5 there fails on the left half and
// passes on the right. Before, a float depth with stencil had its depth
// drawn over its 8-byte texels.
TEST_P(DepthStencilTextureStencilTest, ABlitOfTheWrittenDepthKeepsIt) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeDepth());
    ASSERT_NO_FATAL_FAILURE(blitIntoSingleSampled(f.internalFormat, GL_DEPTH_BUFFER_BIT));
    gl("glDepthFunc", GLenum(GL_LESS));
    EXPECT_EQ(drawRedThroughSingleSampled(GL_DEPTH_TEST), halves(0, 255));
    release();
  }
}

// Stencil texturing of the texture after the writes fetches the written
// stencil of every texel (of every sample of a multisample texture).
// Before, a single-sampled texture read its stencil plane's 8-bit texels
// as packed depth-stencil texels, and a multisample one kept the stencil
// from before the writes: its draws bound no stencil buffer.
TEST_P(DepthStencilTextureStencilTest, StencilTexturingFetchesTheWrittenStencil) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    ASSERT_NO_FATAL_FAILURE(expectTexturedStencil(f));
    release();
  }
}

// Depth cleared and drawn into the attached level (0, or 1 of a two-level
// single-sampled texture) reads back where it was drawn: 0.25 in the left
// half and 1 in the right by glReadPixels(GL_DEPTH_COMPONENT) and
// glGetTexImage of a single-sampled texture, and by depth texturing of
// every texel and sample. Before, the depth buffer of a single-sampled
// float depth with stencil wrote 4-byte floats over its 8-byte texels:
// the reads found the drawn depth in the wrong texels.
TEST_P(DepthStencilTextureStencilTest, DrawnDepthReadsBackWhereItWasDrawn) {
  const int drawn = int(std::lround(0.25f * 255.0f));
  for (const StencilTextureFormat& f : kStencilTextureFormats)
    for (GLint level = 0; level < (f.samples ? 1 : 2); ++level) {
      SCOPED_TRACE(testing::Message() << f.what << ", level " << level);
      ASSERT_NO_FATAL_FAILURE(makeAttachment(f, level));
      ASSERT_NO_FATAL_FAILURE(writeDepth());
      if (!f.samples && !gles()) {
        std::vector<float> depth = readDepth();
        EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(depthIn256ths(depth), halves(64, 256)) << "glReadPixels";
        std::fill(depth.begin(), depth.end(), -1.0f);
        gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
        gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
           static_cast<void*>(depth.data()));
        EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(depthIn256ths(depth), halves(64, 256)) << "glGetTexImage";
      }
      ASSERT_NO_FATAL_FAILURE(expectTexturedDepth(f, level, halves(drawn, 255)));
      release();
    }
}

// glClear of depth and stencil reaches every texel of a 12-wide image,
// wider than the 8-byte texels of a float depth with stencil would
// reach if the depth buffer addressed them as 4-byte ones: depth 0.75
// and stencil 0x33 read back by glReadPixels (a multisample texture
// first blitted into a single-sampled renderbuffer of its format) and
// depth 0.75 fetched by depth texturing of every texel and sample.
// Reported on an earlier tree: columns 6 to 11 kept depth 0.
TEST_P(DepthStencilTextureStencilTest, AClearReachesEveryColumnOfAWideImage) {
  constexpr GLsizei wide = 12, high = 3;
  const int cleared = int(std::lround(0.75f * 255.0f));
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f, 0, wide, high));
    gl("glClearDepthf", 0.75f);
    gl("glClearStencil", GLint(0x33));
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glClearDepthf", 1.0f);
    gl("glClearStencil", GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (!gles()) {
      GLuint single[2] = {}, singleFbo = 0;
      if (f.samples) {
        makeRenderbufferPair(GL_DRAW_FRAMEBUFFER, 0, f.internalFormat, wide, high, single, singleFbo);
        gl("glBlitFramebuffer", GLint(0), GLint(0), wide, high, GLint(0), GLint(0), wide, high,
           GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), singleFbo);
      }
      const std::vector<float> depth = readDepth(wide, high);
      const std::vector<int> stencil = readStencil(wide, high);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(depthIn256ths(depth), std::vector<int>(size_t(wide * high), 192)) << "glReadPixels depth";
      EXPECT_EQ(stencil, std::vector<int>(size_t(wide * high), 0x33)) << "glReadPixels stencil";
      if (f.samples) {
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
        gl("glDeleteFramebuffers", GLsizei(1), &singleFbo);
        gl("glDeleteRenderbuffers", GLsizei(2), single);
      }
    }
    ASSERT_NO_FATAL_FAILURE(
        expectTexturedDepth(f, 0, std::vector<int>(size_t(wide * high), cleared), wide, high));
    release();
  }
}

// glCopyTexSubImage2D of the depth and stencil of a framebuffer with a
// depth-stencil texture attachment into a 2D or rectangle texture: the
// whole image (or glCopyTexImage2D defining it), then its column 0 again
// into column 3, so the copy holds
// the drawn value in columns 0, 1 and 3 and the cleared one in column 2,
// read back by glGetTexImage and (2D) by depth and stencil texturing.
// Into a texture of the same format the copy is drawn by the GPU (one
// blit for depth, one for stencil, each call); into another format it is
// left to the CPU, which converts, as is a level the copy itself defines
// (not yet in GPU memory).
TEST_P(DepthStencilTextureStencilTest, CopiesIntoADepthStencilTextureAreDrawnWhenTheFormatsMatch) {
  if (gles())
    GTEST_SKIP() << "GLES copies no depth or stencil into textures";
  struct CopyCase {
    const char* what;
    GLenum source, destination, target;
    /// The first copy by glCopyTexImage2D, which defines the image.
    bool defines;
    size_t draws;
  };
  const CopyCase cases[] = {
      {"depth24 stencil8 into its own format", GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_TEXTURE_2D, false, 4},
      {"depth32F stencil8 into its own format", GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, GL_TEXTURE_2D, false, 4},
      {"depth24 stencil8 defined by the copy", GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_TEXTURE_2D, true, 0},
      {"depth32F stencil8 defined by the copy", GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, GL_TEXTURE_2D, true, 0},
      {"depth24 stencil8 into a rectangle", GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_TEXTURE_RECTANGLE, false,
       4},
      {"depth32F stencil8 into a rectangle", GL_DEPTH32F_STENCIL8, GL_DEPTH32F_STENCIL8, GL_TEXTURE_RECTANGLE, false,
       4},
      {"depth24 stencil8 into depth32F stencil8", GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8, GL_TEXTURE_2D, false, 0},
  };
  const int drawnDepth = int(std::lround(0.25f * 255.0f));
  std::vector<int> depth, depth256, stencil;
  for (uint32_t y = 0; y < uint32_t(kSide); ++y)
    for (uint32_t x = 0; x < uint32_t(kSide); ++x) {
      depth.push_back(x == 2 ? 255 : drawnDepth);
      depth256.push_back(x == 2 ? 256 : 64);
      stencil.push_back(x == 2 ? kClearedStencil : kDrawnStencil);
    }
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const StencilTextureFormat source{c.what, c.source, 0};
    ASSERT_NO_FATAL_FAILURE(makeAttachment(source));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    ASSERT_NO_FATAL_FAILURE(writeDepth());
    GLuint copy = 0;
    gl("glGenTextures", GLsizei(1), &copy);
    gl("glBindTexture", c.target, copy);
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAX_LEVEL), GLint(0));
    if (!c.defines)
      gl("glTexStorage2D", c.target, GLsizei(1), c.destination, kSide, kSide);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    if (c.defines)
      gl("glCopyTexImage2D", c.target, GLint(0), c.destination, GLint(0), GLint(0), kSide, kSide, GLint(0));
    else
      gl("glCopyTexSubImage2D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide);
    gl("glCopyTexSubImage2D", c.target, GLint(0), GLint(3), GLint(0), GLint(0), GLint(0), GLsizei(1), kSide);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(rectangleDrawsSince(first), c.draws);
    // Whole texels: a 24/8 word, or a float and a word with the stencil
    // in its low byte.
    const bool floatDepth = floatDepthOf(c.destination);
    std::vector<uint32_t> words(size_t(kSide * kSide * (floatDepth ? 2 : 1)), 0xEEEEEEEEu);
    gl("glGetTexImage", c.target, GLint(0), GLenum(GL_DEPTH_STENCIL), packedTypeOf(c.destination),
       static_cast<void*>(words.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<float> readDepth;
    std::vector<int> readStencil;
    for (size_t t = 0; t < size_t(kSide * kSide); ++t) {
      float d = 0.0f;
      if (floatDepth)
        std::memcpy(&d, &words[2 * t], 4);
      else
        d = float(words[t] >> 8) / float(0xFFFFFF);
      readDepth.push_back(d);
      readStencil.push_back(int((floatDepth ? words[2 * t + 1] : words[t]) & 0xFFu));
    }
    EXPECT_EQ(depthIn256ths(readDepth), depth256) << "glGetTexImage depth";
    EXPECT_EQ(readStencil, stencil) << "glGetTexImage stencil";
    if (c.target == GL_TEXTURE_2D) {
      std::swap(texture, copy);
      const StencilTextureFormat destination{c.what, c.destination, 0};
      ASSERT_NO_FATAL_FAILURE(expectTexturedDepth(destination, 0, depth));
      ASSERT_NO_FATAL_FAILURE(expectTexturedStencil(destination, stencil));
      std::swap(texture, copy);
    }
    gl("glDeleteTextures", GLsizei(1), &copy);
    release();
  }
}

// Copies into layer 1 of a 2D array and into the +Y face of a cube map of
// the read attachment's own format are drawn too (a depth and a stencil
// blit each) and land in that layer or face only: the neighbouring layers
// and faces, written before by glTexSubImage*, keep their values.
TEST_P(DepthStencilTextureStencilTest, CopiesIntoArrayLayersAndCubeFacesAreDrawn) {
  if (gles())
    GTEST_SKIP() << "GLES copies no depth or stencil into textures";
  struct CopyCase {
    const char* what;
    GLenum format, target;
  };
  const CopyCase cases[] = {
      {"depth24 stencil8 array", GL_DEPTH24_STENCIL8, GL_TEXTURE_2D_ARRAY},
      {"depth32F stencil8 array", GL_DEPTH32F_STENCIL8, GL_TEXTURE_2D_ARRAY},
      {"depth24 stencil8 cube map", GL_DEPTH24_STENCIL8, GL_TEXTURE_CUBE_MAP},
      {"depth32F stencil8 cube map", GL_DEPTH32F_STENCIL8, GL_TEXTURE_CUBE_MAP},
  };
  constexpr GLint kLayer = 1;
  // The cleared value of every other layer and face: depth 0.5 over
  // stencil 0x33, as one 24/8 word.
  const uint32_t cleared24 = uint32_t(0.5 * double(0xFFFFFF) + 0.5) << 8 | 0x33u;
  std::vector<int> depth256, stencil;
  for (uint32_t y = 0; y < uint32_t(kSide); ++y)
    for (uint32_t x = 0; x < uint32_t(kSide); ++x) {
      depth256.push_back(x < uint32_t(kSide / 2) ? 64 : 256);
      stencil.push_back(x < uint32_t(kSide / 2) ? kDrawnStencil : kClearedStencil);
    }
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const StencilTextureFormat source{c.what, c.format, 0};
    ASSERT_NO_FATAL_FAILURE(makeAttachment(source));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    ASSERT_NO_FATAL_FAILURE(writeDepth());
    const bool array = c.target == GL_TEXTURE_2D_ARRAY;
    GLuint copy = 0;
    gl("glGenTextures", GLsizei(1), &copy);
    gl("glBindTexture", c.target, copy);
    if (array)
      gl("glTexStorage3D", c.target, GLsizei(1), c.format, kSide, kSide, GLsizei(3));
    else
      gl("glTexStorage2D", c.target, GLsizei(1), c.format, kSide, kSide);
    const bool floatDepth = c.format == GL_DEPTH32F_STENCIL8;
    const GLenum type = floatDepth ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8;
    uint32_t clearTexel[2] = {cleared24, 0};
    if (floatDepth) {
      const float half = 0.5f;
      std::memcpy(&clearTexel[0], &half, 4);
      clearTexel[1] = 0x33u;
    }
    const size_t layers = array ? 3 : 1;
    std::vector<uint32_t> fill;
    for (size_t t = 0; t < size_t(kSide * kSide) * layers; ++t)
      fill.insert(fill.end(), clearTexel, clearTexel + (floatDepth ? 2 : 1));
    if (array) {
      gl("glTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(3),
         GLenum(GL_DEPTH_STENCIL), type, static_cast<const void*>(fill.data()));
    } else {
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
        gl("glTexSubImage2D", face, GLint(0), GLint(0), GLint(0), kSide, kSide, GLenum(GL_DEPTH_STENCIL), type,
           static_cast<const void*>(fill.data()));
    }
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    if (array)
      gl("glCopyTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), kLayer, GLint(0), GLint(0), kSide, kSide);
    else
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0), GLint(0), GLint(0), GLint(0),
         GLint(0), kSide, kSide);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(rectangleDrawsSince(first), size_t(2));
    // Array layers 0 to 2, or cube faces +X to -Z: the copied one (layer 1,
    // face +Y) holds the drawn depth and stencil, its neighbours the
    // cleared values.
    const size_t plane = size_t(kSide * kSide), words = floatDepth ? 2 : 1;
    std::vector<uint32_t> texels(plane * words * (array ? 3 : 1), 0xEEEEEEEEu);
    const auto readImage = [&](GLenum target) {
      std::fill(texels.begin(), texels.end(), 0xEEEEEEEEu);
      gl("glGetTexImage", target, GLint(0), GLenum(GL_DEPTH_STENCIL), type, static_cast<void*>(texels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    };
    const auto planeOf = [&](size_t index, std::vector<int>& depthOut, std::vector<int>& stencilOut) {
      std::vector<float> d;
      for (size_t t = index * plane; t < (index + 1) * plane; ++t) {
        float value = 0.0f;
        if (floatDepth)
          std::memcpy(&value, &texels[2 * t], 4);
        else
          value = float(texels[t] >> 8) / float(0xFFFFFF);
        d.push_back(value);
        stencilOut.push_back(int((floatDepth ? texels[2 * t + 1] : texels[t]) & 0xFFu));
      }
      depthOut = depthIn256ths(d);
    };
    const std::vector<int> clearedDepth(plane, 128), clearedStencil(plane, 0x33);
    for (int index = 0; index < 3; ++index) {
      SCOPED_TRACE(testing::Message() << "layer or face " << index << " from the copied one");
      if (!array || index == 0) {
        ASSERT_NO_FATAL_FAILURE(readImage(array ? c.target : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y + index - 1)));
      }
      std::vector<int> readDepth, readStencil;
      planeOf(array ? size_t(index) : 0, readDepth, readStencil);
      const bool copied = index == 1;
      EXPECT_EQ(readDepth, copied ? depth256 : clearedDepth) << "glGetTexImage depth";
      EXPECT_EQ(readStencil, copied ? stencil : clearedStencil) << "glGetTexImage stencil";
    }
    gl("glDeleteTextures", GLsizei(1), &copy);
    release();
  }
}

// In a single-sampled array texture the depth drawn into the attached
// layer 1 stays in it and the depth the CPU wrote into both layers before
// (0.5 everywhere) stays in layer 0: depth texturing of each layer and
// glGetTexImage of both find them there. Before, a float depth with
// stencil had its depth drawn over its 8-byte texels.
TEST_P(DepthStencilTextureStencilTest, EachArrayLayerKeepsItsOwnDepth) {
  const int drawn = int(std::lround(0.25f * 255.0f)), uploaded = int(std::lround(0.5f * 255.0f));
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (f.samples)
      continue;
    SCOPED_TRACE(f.what);
    const GLenum target = GL_TEXTURE_2D_ARRAY;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    gl("glTexStorage3D", target, GLsizei(1), f.internalFormat, kSide, kSide, GLsizei(2));
    const std::vector<uint32_t> words = packedTexels(f.internalFormat, kSide * kSide * 2, 0.5f, 0x800000u, 0u);
    gl("glTexSubImage3D", target, GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(2),
       GLenum(GL_DEPTH_STENCIL), packedTypeOf(f.internalFormat), static_cast<const void*>(words.data()));
    makeColourFramebuffer(0);
    gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), texture, GLint(0),
       GLint(1));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), kSide, kSide);
    ASSERT_NO_FATAL_FAILURE(writeDepth());
    if (!gles()) {
      std::vector<float> depth(size_t(kSide * kSide * 2), -1.0f);
      gl("glBindTexture", target, texture);
      gl("glGetTexImage", target, GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void*>(depth.data()));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      std::vector<int> expected(size_t(kSide * kSide), 128);
      const std::vector<int> drawnLayer = halves(64, 256);
      expected.insert(expected.end(), drawnLayer.begin(), drawnLayer.end());
      EXPECT_EQ(depthIn256ths(depth), expected) << "glGetTexImage";
    }
    backToWindow();
    gl("glBindTexture", target, texture);
    nearestFilters(target, GL_NEAREST);
    const GLuint program = use(kPositionOnly, "uniform highp sampler2DArray image;\nuniform int layer;\n"
                                              "out vec4 result;\nvoid main() { result = vec4(texelFetch(image, "
                                              "ivec3(ivec2(gl_FragCoord.xy), layer), 0).r, 0.0, 0.0, 1.0); }\n");
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    for (GLint layer = 0; layer < 2; ++layer) {
      SCOPED_TRACE(testing::Message() << "layer " << layer);
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "layer"), layer);
      drawCorner();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(cornerRed(), layer == 0 ? halves(uploaded, uploaded) : halves(drawn, 255));
    }
    gl("glDeleteProgram", program);
    release();
  }
}

// Depth the CPU wrote into the left half of the texture (0.5 by
// glTexSubImage2D of a single-sampled texture, glClearTexSubImage of a
// multisample one) after the GPU cleared it to 1 is what a later depth
// test compares against: a GL_LESS draw at 0.75 fails on the written half
// and passes on the other. Before, a single-sampled float depth with
// stencil took the write in texels its depth buffer did not address.
TEST_P(DepthStencilTextureStencilTest, DepthWrittenByTheCpuIsSeenByTheDepthTest) {
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (f.samples && gles())
      continue;
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    clearColourBlack();
    const GLfloat far = 1.0f;
    gl("glClearBufferfv", GLenum(GL_DEPTH), GLint(0), &far);
    ASSERT_NO_FATAL_FAILURE(
        writeLeftHalfByCpu(f, packedTexels(f.internalFormat, f.samples ? 1 : kSide * kSide / 2, 0.5f, 0x800000u, 0u)));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    rectangle(0, 0, Size, Size, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    blitColourIntoWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(cornerRed(), halves(0, 255));
    release();
  }
}

// glCopyImageSubData of the texture after the writes into a second one
// of its format carries the drawn depth and stencil: texturing the copy
// fetches them where they were drawn (depth 0.25 and the drawn stencil on
// the left, 1 and the cleared stencil on the right). Before, the CPU copy
// moved the texels as they were before the draws, whose stencil and
// float depth lie beside them, and the copy's own stencil and float
// depth never took what was copied.
TEST_P(DepthStencilTextureStencilTest, ACopiedImageCarriesTheDrawnDepthAndStencil) {
  if (gles())
    GTEST_SKIP() << "GLES 3.1 has no glCopyImageSubData";
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    SCOPED_TRACE(f.what);
    ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
    ASSERT_NO_FATAL_FAILURE(writeStencil());
    ASSERT_NO_FATAL_FAILURE(writeDepth());
    const GLenum target = targetOf(f);
    GLuint copy = 0;
    gl("glGenTextures", GLsizei(1), &copy);
    gl("glBindTexture", target, copy);
    if (f.samples)
      gl("glTexStorage2DMultisample", target, f.samples, f.internalFormat, kSide, kSide, GLboolean(GL_TRUE));
    else
      gl("glTexStorage2D", target, GLsizei(1), f.internalFormat, kSide, kSide);
    gl("glCopyImageSubData", texture, target, GLint(0), GLint(0), GLint(0), GLint(0), copy, target, GLint(0),
       GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(1));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::swap(texture, copy);
    ASSERT_NO_FATAL_FAILURE(expectTexturedStencil(f));
    ASSERT_NO_FATAL_FAILURE(expectTexturedDepth(f, 0, halves(int(std::lround(0.25f * 255.0f)), 255)));
    std::swap(texture, copy);
    gl("glDeleteTextures", GLsizei(1), &copy);
    release();
  }
}

// Each layer of a multisample depth-stencil array texture keeps the depth
// and stencil cleared and drawn into it while attached: layer 0 takes
// stencil 0x21 cleared and 0x5A drawn with depth 0.25 over a cleared 1,
// layer 1 stencil 0x30 and 0x66 with depth 0.75; texturing then fetches
// each layer's values in every sample. Before, such a texture had no
// separate stencil or depth copy: its draws bound no stencil buffer and a
// float depth was drawn over its 8-byte texels.
TEST_P(DepthStencilTextureStencilTest, MultisampleArrayLayersKeepTheirDepthAndStencil) {
  if (gles())
    GTEST_SKIP() << "GLES 3.1 has no multisample array textures";
  struct LayerWrite {
    GLint cleared, drawn;
    float z;
    int depth;
  };
  const LayerWrite writes[] = {{0x21, 0x5A, -0.5f, 64}, {0x30, 0x66, 0.5f, 191}};
  for (const StencilTextureFormat& f : kStencilTextureFormats) {
    if (!f.samples)
      continue;
    SCOPED_TRACE(f.what);
    const GLenum target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    gl("glTexStorage3DMultisample", target, f.samples, f.internalFormat, kSide, kSide, GLsizei(2),
       GLboolean(GL_TRUE));
    makeColourFramebuffer(f.samples);
    gl("glViewport", GLint(0), GLint(0), kSide, kSide);
    for (GLint layer = 0; layer < 2; ++layer) {
      const LayerWrite& w = writes[layer];
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), texture, GLint(0),
         layer);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      const GLfloat far = 1.0f;
      gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), far, w.cleared);
      gl("glEnable", GLenum(GL_STENCIL_TEST));
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      gl("glDepthFunc", GLenum(GL_ALWAYS));
      gl("glStencilFunc", GLenum(GL_ALWAYS), w.drawn, GLuint(0xFF));
      gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
      rectangle(0, 0, Size / 2, Size, w.z, 0.0f, 0.0f, 0.0f, 1.0f);
      gl("glDisable", GLenum(GL_STENCIL_TEST));
      gl("glDisable", GLenum(GL_DEPTH_TEST));
      gl("glDepthFunc", GLenum(GL_LESS));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
    backToWindow();
    gl("glBindTexture", target, texture);
    for (const bool stencil : {true, false}) {
      gl("glTexParameteri", target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE),
         GLint(stencil ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT));
      const std::string fetch = std::string("uniform highp ") + (stencil ? "usampler2DMSArray" : "sampler2DMSArray") +
                                " image;\nuniform int layer;\nuniform int which;\nout vec4 result;\n"
                                "void main() { result = vec4(float(texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), "
                                "layer), which).r)" +
                                (stencil ? " / 255.0" : "") + ", 0.0, 0.0, 1.0); }\n";
      const GLuint program = use(kPositionOnly, fetch);
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
      for (GLint layer = 0; layer < 2; ++layer)
        for (GLint sample = 0; sample < f.samples; ++sample) {
          SCOPED_TRACE(testing::Message() << (stencil ? "stencil" : "depth") << ", layer " << layer << ", sample "
                                          << sample);
          gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "layer"), layer);
          gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
          drawCorner();
          ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
          const LayerWrite& w = writes[layer];
          EXPECT_EQ(cornerRed(), stencil ? halves(w.drawn, w.cleared) : halves(w.depth, 255));
        }
      gl("glDeleteProgram", program);
    }
    release();
  }
}

// glBlitFramebuffer of depth and of stencil into a multisample texture
// attachment, from a framebuffer of a single-sampled or a same-sampled
// depth-stencil renderbuffer of the texture's format whose stencil was
// cleared to 0x21 and drawn 0x5A on the left and whose depth was cleared
// to 1 and drawn 0.25 there, writes every sample where draws find it:
// texturing then fetches those values in each sample. Before, a stencil
// blit into the texture wrote its samples in a layout the texture's
// separate stencil does not have, and a depth blit into a float depth
// with stencil wrote its 8-byte texels, not the depth copy the texture
// is synced from.
TEST_P(DepthStencilTextureStencilTest, BlitsIntoAMultisampleTextureWriteEverySample) {
  if (gles())
    GTEST_SKIP() << "GLES blits into no multisample framebuffer";
  const int drawnDepth = int(std::lround(0.25f * 255.0f));
  for (const StencilTextureFormat& f : kStencilTextureFormats)
    for (const GLsizei sourceSamples : {GLsizei(0), f.samples}) {
      if (!f.samples)
        continue;
      SCOPED_TRACE(testing::Message() << f.what << ", source samples " << sourceSamples);
      ASSERT_NO_FATAL_FAILURE(makeAttachment(f));
      // The texture starts from other values than the source's.
      const GLfloat nearer = 0.5f;
      gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), nearer, GLint(0));
      GLuint source[2] = {}, sourceFramebuffer = 0;
      makeRenderbufferPair(GL_FRAMEBUFFER, sourceSamples, f.internalFormat, kSide, kSide, source, sourceFramebuffer);
      ASSERT_NO_FATAL_FAILURE(writeStencil());
      ASSERT_NO_FATAL_FAILURE(writeDepth());
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), sourceFramebuffer);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
      for (const GLbitfield mask : {GLbitfield(GL_STENCIL_BUFFER_BIT), GLbitfield(GL_DEPTH_BUFFER_BIT)})
        gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide, mask,
           GLenum(GL_NEAREST));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      ASSERT_NO_FATAL_FAILURE(expectTexturedStencil(f));
      ASSERT_NO_FATAL_FAILURE(expectTexturedDepth(f, 0, halves(drawnDepth, 255)));
      gl("glDeleteFramebuffers", GLsizei(1), &sourceFramebuffer);
      gl("glDeleteRenderbuffers", GLsizei(2), source);
      release();
    }
}

// Multisample textures and stencil texturing need GL 4.4 or GLES 3.1.
QA_ON_EVERY_API(DepthStencilTextureStencilTest);

} // namespace
} // namespace qa::test
