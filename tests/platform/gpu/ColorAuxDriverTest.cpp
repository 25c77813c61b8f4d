// Renderbuffers with a colour aux surface, through the loaded driver: a
// glClear is drawn as a fast clear (the pixel stage's fast-clear field, no
// pixel of the main surface written); a draw into the cleared buffer keeps
// the clear colour around what it draws; glReadPixels, which reads the
// main surface on the CPU, is preceded by a resolve; glBlitFramebuffer and
// glCopyTexSubImage2D read the cleared buffer through its aux surface, and
// the copied texture samples as the clear colour. A multisampled buffer is
// fast-cleared too and drawn through a render-target state that names its
// aux surface. The fast clear covers the whole buffer in aux units and
// binds a render target carrying the clear colour. Expected pixels are
// GL's 8-bit conversion of the clear colour: 0.25, 0.5, 0.75 give 64, 128,
// 191.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/GpuReadback.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <array>
#include <cmath>

namespace qa::test {
namespace {

constexpr std::array<uint8_t, 4> kClear = {64, 128, 191, 255}, kGreen = {0, 255, 0, 255};
constexpr int kCorner = 16;

class ColorAuxDriverTest : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    makeRenderbufferFramebuffer(0, Renderbuffer, Framebuffer);
  }

  size_t batchCount() const { return sim::simulatedKernel().submittedBatches().size(); }

  /// The bound framebuffer filled black by a draw (so the main surface
  /// holds a colour no clear gives), then cleared to (0.25, 0.5, 0.75,
  /// 1): one fast clear, nothing resolved.
  void fastClear() {
    fill(0.0f, 0.0f, 0.0f, 1.0f);
    gl("glFlush");
    const size_t before = batchCount();
    gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    const AuxOperations seen = auxOperationsSince(before);
    EXPECT_EQ(seen.fastClears, 1u);
    EXPECT_EQ(seen.resolves, 0u);
  }

  /// The read framebuffer's pixels as RGBA bytes, row 0 at the bottom.
  std::vector<uint8_t> readPixels() {
    std::vector<uint8_t> out(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(out.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return out;
  }

  /// Every pixel of \p got (RGBA rows from the bottom) inside
  /// [0, corner) x [0, corner) is \p inside, every other one \p outside.
  static void expectCornerOver(const std::vector<uint8_t> &got, int corner, const std::array<uint8_t, 4> &inside,
                               const std::array<uint8_t, 4> &outside) {
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const std::array<uint8_t, 4> &want = x < corner && y < corner ? inside : outside;
        for (int ch = 0; ch < 4; ++ch)
          if (got[size_t((y * Size + x) * 4 + ch)] != want[ch] && wrong++ < 4)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << ch << ": "
                          << int(got[size_t((y * Size + x) * 4 + ch)]) << ", want " << int(want[ch]);
      }
    EXPECT_EQ(wrong, 0);
  }

  /// A second single-sampled renderbuffer framebuffer with \p Framebuffer's
  /// pixels blitted into it, bound for reading.
  void blitIntoSecondBuffer(GLuint source) {
    GLuint renderbuffer = 0, framebuffer = 0;
    makeRenderbufferFramebuffer(0, renderbuffer, framebuffer);
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), source);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
    gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
       GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    Extra.push_back({renderbuffer, framebuffer});
  }

  /// A texture with the read framebuffer's pixels copied in, drawn over
  /// the whole window; the window's pixels as RGBA rows from the bottom.
  std::vector<uint8_t> copyIntoTextureAndSample() {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0),
       GLsizei(Size), GLsizei(Size));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    loadSampledTextureQuad();
    draw(GL_TRIANGLE_STRIP, 4);
    const std::vector<uint8_t> out = windowRgba8();
    gl("glDeleteTextures", GLsizei(1), &texture);
    return out;
  }

  GLuint Renderbuffer = 0, Framebuffer = 0;
  std::vector<std::pair<GLuint, GLuint>> Extra;
};

// Each way of reading the fast-cleared buffer gives the clear colour, with
// a draw's corner over it when one was drawn; only the CPU read asks for a
// resolve.
TEST_P(ColorAuxDriverTest, AFastClearedBufferReadsAsItsClearColour) {
  enum class Read { Pixels, Blit, CopyAndSample };
  struct Case {
    const char *what;
    Read read;
    bool drawCorner;
    bool resolves;
  };
  const Case cases[] = {
      {"glReadPixels", Read::Pixels, false, true},
      {"a draw, then glReadPixels", Read::Pixels, true, true},
      {"glBlitFramebuffer into another renderbuffer", Read::Blit, false, false},
      {"a draw, then glBlitFramebuffer", Read::Blit, true, false},
      {"glCopyTexSubImage2D, then the texture sampled", Read::CopyAndSample, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    fastClear();
    if (c.drawCorner) {
      rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
      gl("glFlush");
    }
    const size_t before = batchCount();
    std::vector<uint8_t> got;
    switch (c.read) {
    case Read::Pixels:
      got = readPixels();
      break;
    case Read::Blit:
      blitIntoSecondBuffer(Framebuffer);
      got = readPixels();
      break;
    case Read::CopyAndSample:
      got = copyIntoTextureAndSample();
      break;
    }
    if (c.resolves) {
      EXPECT_GE(auxOperationsSince(before).resolves, 1u) << "the CPU reads the main surface";
    }
    expectCornerOver(got, c.drawCorner ? kCorner : 0, kGreen, kClear);
  }
  for (const auto &[renderbuffer, framebuffer] : Extra) {
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
  }
}

// A 4-sample buffer: the clear is a fast clear, the draw that follows binds
// a render target naming the aux surface, and a blit resolves the samples
// into a single-sampled buffer: the corner over the clear colour.
TEST_P(ColorAuxDriverTest, AMultisampleBufferIsFastClearedAndDrawnThroughItsAux) {
  GLuint multisample = 0, multisampleFramebuffer = 0;
  makeRenderbufferFramebuffer(4, multisample, multisampleFramebuffer);
  fastClear();
  rectangle(0, 0, kCorner, kCorner, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  gl("glFlush");
  gpu::Surface target;
  ASSERT_TRUE(fragmentTableSurface(48, target));
  EXPECT_EQ(target.Samples, 4u);
  EXPECT_NE(target.AuxBase, 0u) << "the draw's render target names the aux surface";
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), multisampleFramebuffer);
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Framebuffer);
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
     GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  expectCornerOver(readPixels(), kCorner, kGreen, kClear);
  gl("glDeleteFramebuffers", GLsizei(1), &multisampleFramebuffer);
  gl("glDeleteRenderbuffers", GLsizei(1), &multisample);
}

// A glClear of a whole buffer is one fast clear over the buffer in aux
// units: a 4 x 4 single-sampled buffer in tall tiles of 32-bit pixels over
// {0, 2, 0, 2} (twice the 128-pixel, 64-row units, rounded up), a 4-sample
// 100 x 100 one over {0, 13, 0, 50} (ceil(100 / 8), ceil(100 / 2)). The
// render target it binds carries the clear colour, and the buffer reads
// back as that colour (through a resolve, or a blit of the samples).
TEST_P(ColorAuxDriverTest, AFastClearCoversTheWholeBufferInAuxUnits) {
  struct Case {
    const char *what;
    GLsizei size, samples;
    float x1, y1;
  };
  const Case cases[] = {
      {"4 x 4", 4, 0, 2, 2},
      {"4 samples, 100 x 100", 100, 4, 13, 50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GLuint renderbuffers[2] = {}, framebuffers[2] = {};
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    gl("glGenFramebuffers", GLsizei(2), framebuffers);
    for (int i = 0; i < 2; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), i == 0 ? c.samples : GLsizei(0),
         GLenum(GL_RGBA8), c.size, c.size);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         renderbuffers[i]);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[0]);
    gl("glFlush");
    const size_t before = batchCount();
    gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    EXPECT_EQ(auxOperationsSince(before).fastClears, 1u);
    FastClearDrawn drawn;
    ASSERT_TRUE(fastClearDrawnSince(before, drawn));
    EXPECT_EQ(drawn.vertices, (std::vector<float>{c.x1, c.y1, 1, 1, 0, c.y1, 1, 1, 0, 0, 1, 1}));
    const DecodedSurfaceState target = decodeSurfaceState(drawn.renderTarget);
    EXPECT_NE(target.auxMode, 0u) << "the operation works on the aux";
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(floatOf(target.clear[i]), colour[i]) << "component " << i;
    if (c.samples > 1) {
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffers[0]);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffers[1]);
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(c.size), GLint(c.size), GLint(0), GLint(0), GLint(c.size),
         GLint(c.size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[1]);
    }
    std::vector<uint8_t> got(size_t(c.size * c.size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), c.size, c.size, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(got.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    int wrong = 0;
    for (size_t p = 0; p < got.size(); ++p)
      wrong += got[p] != kClear[p % 4] ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
    gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  }
}


QA_ON_EVERY_API(ColorAuxDriverTest);

// glDrawPixels written by the CPU into a renderbuffer whose aux surface
// keeps compressed data (the screen's first configuration, as in the
// driver's own benchmark): the first write resolves the surface, and so
// does a write after the GPU changed it again (a clear or a draw), but a
// write that follows another write finds the main surface up to date.
class CpuDrawAuxDriverTest : public LoadedContext {
protected:
  static constexpr GLsizei Side = 64;

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), Side, Side);
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), Side, Side);
    gl("glWindowPos2i", GLint(0), GLint(0));
  }

  void TearDown() override {
    if (Framebuffer)
      gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    if (Renderbuffer)
      gl("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
    LoadedContext::TearDown();
  }

  /// The resolves the batches from the \p first'th on ran.
  static uint32_t resolvesSince(size_t first) { return auxOperationsSince(first).resolves; }

  GLuint Renderbuffer = 0, Framebuffer = 0;
};

TEST_F(CpuDrawAuxDriverTest, AWriteResolvesOnlyWhatTheGpuChangedSinceTheLastOne) {
  enum class Before { Nothing, Clear, Draw };
  struct Step {
    const char *what;
    Before before;
    uint32_t resolves;
  };
  const Step steps[] = {
      {"the first write after the attachment", Before::Nothing, 1},
      {"a write after a write", Before::Nothing, 0},
      {"a third write", Before::Nothing, 0},
      {"a write after a glClear", Before::Clear, 1},
      {"a write after that write", Before::Nothing, 0},
      {"a write after a drawn rectangle", Before::Draw, 1},
      {"a write after that write", Before::Nothing, 0},
  };
  // Each write its own colour (GL_UNSIGNED_INT_8_8_8_8_REV: red in the low
  // byte), so the last one read back is the last one written.
  uint32_t colour = 0;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step &step = steps[i];
    SCOPED_TRACE(step.what);
    if (step.before == Before::Clear) {
      gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    } else if (step.before == Before::Draw) {
      gl("glColor4f", 1.0f, 0.0f, 1.0f, 1.0f);
      gl("glRecti", GLint(-1), GLint(-1), GLint(1), GLint(1));
    }
    gl("glFlush");
    colour = 0xFF000000u | uint32_t(0x20 * (i + 1)) << 8 | uint32_t(0x11 * (i + 1));
    const std::vector<uint32_t> image(size_t(Side) * Side, colour);
    const size_t before = sim::simulatedKernel().submittedBatches().size();
    gl("glDrawPixels", Side, Side, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8_REV),
       static_cast<const void *>(image.data()));
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(resolvesSince(before), step.resolves);
  }
  std::vector<uint32_t> got(size_t(Side) * Side, 0xEEEEEEEEu);
  gl("glReadPixels", GLint(0), GLint(0), Side, Side, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8_REV),
     static_cast<void *>(got.data()));
  int wrong = 0;
  for (uint32_t texel : got)
    wrong += texel != colour ? 1 : 0;
  EXPECT_EQ(wrong, 0) << "the last write is what the buffer holds";
}

} // namespace
} // namespace qa::test
