// Renderbuffers of framebuffer objects through the loaded driver, seen in
// the pixels the simulated GPU leaves and in the kernel's live objects: a
// colour renderbuffer, alone or with a packed depth-stencil one, is
// cleared, drawn into and read back with glReadPixels; storage calls
// replace what they made, and deleting the renderbuffers gives all of it
// back. The expected pixels follow GL's clear, depth test and stencil
// test: a rectangle covers the pixels whose centres it contains.
#include "tests/platform/gpu/PixelScene.h"

#include "platform/kernel/SimulatedKernel.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

/// The rectangles the tests draw, in window pixels: a near one over the
/// left half and a far one over the right half, overlapping in 24..40.
constexpr int kNearX0 = 8, kNearX1 = 40, kFarX0 = 24, kFarX1 = 56, kRectY0 = 16, kRectY1 = 48;
constexpr float kRbClear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
constexpr float kRbNear[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kRbFar[4] = {0.0f, 1.0f, 0.0f, 1.0f};

/// One framebuffer object layout.
struct RenderbufferLayout {
  const char *Name;
  GLenum ColorFormat;
  /// A GL_DEPTH24_STENCIL8 renderbuffer at the depth-stencil attachment.
  bool DepthStencil;
};

constexpr RenderbufferLayout kRenderbufferLayouts[] = {
    {"ColourAlone", GL_RGBA8, false},
    {"ColourWithDepthStencil", GL_RGBA8, true},
};

class RenderbufferPixelsDriverTest : public PixelScene {
protected:
  static unsigned liveKernelObjects() { return sim::simulatedKernel().liveObjectCount(); }

  /// A framebuffer object of \p Layout's renderbuffers of the window's
  /// size, bound.
  void makeFramebuffer(const RenderbufferLayout &Layout) {
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glGenRenderbuffers", GLsizei(2), Renderbuffers);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), Layout.ColorFormat, GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Renderbuffers[0]);
    if (Layout.DepthStencil) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[1]);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), GLsizei(Size),
         GLsizei(Size));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), Renderbuffers[1]);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void deleteFramebuffer() {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), GLuint(0));
    gl("glDeleteRenderbuffers", GLsizei(2), Renderbuffers);
    gl("glFinish");
  }

  /// The bound framebuffer's pixels against \p Expected(x, y).
  void expectPixels(const std::function<const float *(int, int)> &Expected) {
    std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int Ch = 0; Ch < 4; ++Ch) {
          const uint8_t Want = uint8_t(std::lround(unorm8(Expected(X, Y)[Ch]) * 255.0f));
          const uint8_t Got = Pixels[size_t((Y * Size + X) * 4 + Ch)];
          if (Got != Want && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << int(Got) << ", want "
                          << int(Want);
        }
    EXPECT_EQ(Wrong, 0);
  }

  GLuint Framebuffer = 0;
  GLuint Renderbuffers[2] = {};
};

// glClear fills the colour renderbuffer; the near rectangle (window depth
// 0.25) is drawn, then the far one (0.75). With a depth buffer cleared to
// 0.5 under GL_LESS the far one fails everywhere; without one it is drawn
// over the near one.
TEST_P(RenderbufferPixelsDriverTest, ClearedThenDrawnRenderbuffersReadBackGlPixels) {
  for (const RenderbufferLayout &Layout : kRenderbufferLayouts) {
    SCOPED_TRACE(Layout.Name);
    ASSERT_NO_FATAL_FAILURE(makeFramebuffer(Layout));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    gl("glClearColor", kRbClear[0], kRbClear[1], kRbClear[2], kRbClear[3]);
    if (gles())
      gl("glClearDepthf", 0.5f);
    else
      gl("glClearDepth", 0.5);
    GLbitfield Mask = GL_COLOR_BUFFER_BIT;
    if (Layout.DepthStencil) {
      Mask |= GL_DEPTH_BUFFER_BIT;
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      gl("glDepthFunc", GLenum(GL_LESS));
    }
    gl("glClear", Mask);
    rectangle(kNearX0, kRectY0, kNearX1, kRectY1, -0.5f, kRbNear[0], kRbNear[1], kRbNear[2], kRbNear[3]);
    rectangle(kFarX0, kRectY0, kFarX1, kRectY1, 0.5f, kRbFar[0], kRbFar[1], kRbFar[2], kRbFar[3]);
    const bool Tested = Layout.DepthStencil;
    ASSERT_NO_FATAL_FAILURE(expectPixels([Tested](int X, int Y) -> const float * {
      const bool Rows = Y >= kRectY0 && Y < kRectY1;
      const bool InNear = Rows && X >= kNearX0 && X < kNearX1;
      const bool InFar = Rows && X >= kFarX0 && X < kFarX1;
      if (InFar && !Tested) return kRbFar;
      if (InNear) return kRbNear;
      return kRbClear;
    }));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    deleteFramebuffer();
  }
}

// Storage calls make kernel objects; a second storage call gives back
// what the first made before it makes its own, and deleting the
// renderbuffers gives back everything. Freed objects stay with the
// driver's buffer cache, which hands them out again for the same shape:
// so neither a repeated storage call nor a delete-and-create cycle grows
// the kernel's live objects, unless an image is leaked.
TEST_P(RenderbufferPixelsDriverTest, StorageCallsAndDeletionGiveTheirImagesBack) {
  gl("glFinish");
  const unsigned Before = liveKernelObjects();
  ASSERT_NO_FATAL_FAILURE(makeFramebuffer(kRenderbufferLayouts[1]));
  const unsigned Made = liveKernelObjects();
  EXPECT_GT(Made, Before);
  for (int Round = 0; Round < 2; ++Round) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[1]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), GLsizei(Size),
       GLsizei(Size));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(liveKernelObjects(), Made) << "storage call " << Round + 2;
  }
  for (int Cycle = 0; Cycle < 2; ++Cycle) {
    deleteFramebuffer();
    ASSERT_NO_FATAL_FAILURE(makeFramebuffer(kRenderbufferLayouts[1]));
    EXPECT_EQ(liveKernelObjects(), Made) << "cycle " << Cycle;
  }
  deleteFramebuffer();
}

/// The 8-bit sRGB encoding of a linear value, as GL's conversion gives it.
int srgbEncoded(float Linear) {
  const double C = Linear <= 0.0031308f ? 12.92 * double(Linear) : 1.055 * std::pow(double(Linear), 1.0 / 2.4) - 0.055;
  return int(std::lround(C * 255.0));
}

/// Whether GL_FRAMEBUFFER_SRGB is on for a renderbuffer's clear and for
/// the rectangle drawn after it.
struct SrgbWriteCase {
  const char *Name;
  bool ClearEncoded, DrawEncoded;
};

// A GL_SRGB8_ALPHA8 renderbuffer stores what GL_FRAMEBUFFER_SRGB said at
// the time of each write: the clear and a rectangle drawn over its left
// half are encoded when it was on and stored as they are when it was off,
// whatever it says when the pixels are later read. The stored bytes are
// copied bit for bit into a texture of the same format and read back with
// glGetTexImage, which converts nothing; alpha is never encoded.
TEST_P(RenderbufferPixelsDriverTest, AnSrgbRenderbufferEncodesTheWritesMadeWithFramebufferSrgbOn) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has neither GL_FRAMEBUFFER_SRGB nor glCopyImageSubData";
  constexpr GLsizei kSide = 8;
  constexpr float kClear[4] = {0.25f, 0.5f, 0.0625f, 0.25f}, kDrawn[4] = {0.75f, 0.125f, 1.0f, 0.5f};
  const SrgbWriteCase Cases[] = {
      {"clear encoded", true, false}, {"drawn encoded", false, true}, {"both encoded", true, true},
      {"neither encoded", false, false}};
  for (const SrgbWriteCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), Renderbuffers);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[0]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_SRGB8_ALPHA8), kSide, kSide);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Renderbuffers[0]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), kSide, kSide);
    gl(C.ClearEncoded ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    gl("glClearColor", kClear[0], kClear[1], kClear[2], kClear[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl(C.DrawEncoded ? "glEnable" : "glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    rectangle(0, 0, Size / 2, Size, 0.0f, kDrawn[0], kDrawn[1], kDrawn[2], kDrawn[3]);
    // The opposite of the last write's setting while the pixels are read.
    gl(C.DrawEncoded ? "glDisable" : "glEnable", GLenum(GL_FRAMEBUFFER_SRGB));
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_SRGB8_ALPHA8), kSide, kSide);
    gl("glCopyImageSubData", Renderbuffers[0], GLenum(GL_RENDERBUFFER), GLint(0), GLint(0), GLint(0), GLint(0),
       Texture, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(1));
    std::vector<uint8_t> Texels(size_t(kSide * kSide * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Texels.data()));
    gl("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int Y = 0; Y < kSide; ++Y)
      for (int X = 0; X < kSide; ++X) {
        const bool Drawn = X < kSide / 2;
        const float *Value = Drawn ? kDrawn : kClear;
        const bool Encoded = Drawn ? C.DrawEncoded : C.ClearEncoded;
        for (int Ch = 0; Ch < 4; ++Ch) {
          const int Want = Encoded && Ch < 3 ? srgbEncoded(Value[Ch]) : int(std::lround(Value[Ch] * 255.0f));
          ASSERT_NEAR(int(Texels[size_t((Y * kSide + X) * 4 + Ch)]), Want, 1)
              << "pixel (" << X << ", " << Y << ") channel " << Ch;
        }
      }
    gl("glDeleteTextures", GLsizei(1), &Texture);
    deleteFramebuffer();
  }
}

QA_ON_EVERY_API(RenderbufferPixelsDriverTest);

} // namespace
} // namespace qa::test
