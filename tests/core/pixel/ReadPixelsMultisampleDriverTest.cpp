// Reads of a 4-sample window through the loaded driver: clears and draws
// in any order, then glReadPixels, which must see the window's samples
// resolved. Run with the shared multisample buffer (the default, on both
// places the window's buffers can live) and with colour buffers that are
// multisampled themselves ("OGL_enableNonSharedMSAADefaultFbo" 1).
#include "tests/support/LoadedWindowContext.h"
#include "tests/support/WindowBufferPaths.h"

#include <GL/glext.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr int kSize = 32;
using Rgba = std::array<int, 4>;

/// The colours the scenes use, each exact in 8 bits.
constexpr float kClearColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
constexpr Rgba kClearRgba = {51, 102, 153, 255};
constexpr float kDrawColour[4] = {1.0f, 0.8f, 0.0f, 0.4f};
constexpr Rgba kDrawRgba = {255, 204, 0, 102};
constexpr float kHalfColour[4] = {1.0f, 0.0f, 0.2f, 1.0f};

class MultisampleWindowRead : public LoadedWindowContext {
protected:
  void SetUp() override {
    LoadedWindowContext::SetUp();
    if (HasFatalFailure())
      return;
    WindowFormat format;
    format.Samples = 4;
    window_ = makeWindow(format, kSize, kSize);
    ASSERT_NE(window_.Drawable, nullptr) << "no 4-sample configuration";
    DriContextHandle* context = makeContext(window_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, window_));
  }

  float clip(int pixel) const { return 2.0f * float(pixel) / float(kSize) - 1.0f; }

  void quad(int x0, int y0, int x1, int y1, const float (&colour)[4]) {
    gl("glColor4f", colour[0], colour[1], colour[2], colour[3]);
    gl("glBegin", GLenum(GL_QUADS));
    gl("glVertex2f", clip(x0), clip(y0));
    gl("glVertex2f", clip(x1), clip(y0));
    gl("glVertex2f", clip(x1), clip(y1));
    gl("glVertex2f", clip(x0), clip(y1));
    gl("glEnd");
  }

  void clear(const float (&colour)[4]) {
    gl("glClearColor", colour[0], colour[1], colour[2], colour[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }

  Rgba pixel(int x, int y) {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    gl("glReadPixels", GLint(x), GLint(y), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes));
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
  }

  /// Clears and draws in several orders; each read must show the last
  /// write that covered the pixel, a rectangle in two of four samples as
  /// the mean of its two colours.
  void expectReadsSeeEveryWrite();

  LoaderDrawable window_;
};

void MultisampleWindowRead::expectReadsSeeEveryWrite() {
  // The mean of two samples of kHalfColour and two of kClearColour.
  constexpr Rgba kHalfOverClear = {153, 51, 102, 255};
  enum class Step { Clear, ClearBuffer, DrawWhole, DrawCorner, DrawHalfSamples, Read };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Rgba far, corner;
  };
  const Case cases[] = {
      {"a clear alone", {Step::Clear}, kClearRgba, kClearRgba},
      {"a clear read, then a draw in the corner", {Step::Clear, Step::Read, Step::DrawCorner}, kClearRgba, kDrawRgba},
      {"a clear, then a draw in the corner", {Step::Clear, Step::DrawCorner}, kClearRgba, kDrawRgba},
      {"a draw over the window, then a clear", {Step::DrawWhole, Step::Clear}, kClearRgba, kClearRgba},
      {"a draw, a clear, a draw in the corner", {Step::DrawWhole, Step::Clear, Step::DrawCorner}, kClearRgba,
       kDrawRgba},
      {"glClearBufferfv after a draw, then a draw in the corner",
       {Step::DrawWhole, Step::ClearBuffer, Step::DrawCorner},
       kClearRgba,
       kDrawRgba},
      {"a clear, then two of four samples drawn in the corner", {Step::Clear, Step::DrawHalfSamples}, kClearRgba,
       kHalfOverClear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a window drawn black, whatever the last one
    // left.
    constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    quad(0, 0, kSize, kSize, kBlack);
    for (Step step : c.steps) {
      switch (step) {
      case Step::Clear:
        clear(kClearColour);
        break;
      case Step::ClearBuffer:
        gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), kClearColour);
        break;
      case Step::DrawWhole:
        quad(0, 0, kSize, kSize, kDrawColour);
        break;
      case Step::DrawCorner:
        quad(0, 0, 4, 4, kDrawColour);
        break;
      case Step::DrawHalfSamples:
        gl("glSampleMaski", GLuint(0), GLbitfield(0x3));
        gl("glEnable", GLenum(GL_SAMPLE_MASK));
        quad(0, 0, 4, 4, kHalfColour);
        gl("glDisable", GLenum(GL_SAMPLE_MASK));
        break;
      case Step::Read:
        EXPECT_EQ(pixel(20, 20), kClearRgba) << "the read between the steps";
        break;
      }
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(pixel(20, 20), c.far) << "far from the corner";
    EXPECT_EQ(pixel(1, 1), c.corner) << "in the corner";
  }
}

using SharedMultisampleWindowRead = OnWindowBufferPath<MultisampleWindowRead>;

TEST_P(SharedMultisampleWindowRead, ReadsSeeEveryClearAndDraw) { expectReadsSeeEveryWrite(); }

QA_ON_BOTH_WINDOW_BUFFER_PATHS(SharedMultisampleWindowRead);

/// Every colour buffer multisampled itself: a read resolves the rectangle
/// it reads.
class NonSharedMultisampleWindowRead : public MultisampleWindowRead {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableNonSharedMSAADefaultFbo", "1"}};
  }
};

TEST_F(NonSharedMultisampleWindowRead, ReadsSeeEveryClearAndDraw) { expectReadsSeeEveryWrite(); }

// The pixel-transfer operations act on the resolved colour as on any
// read: red x 2, green + 0.2, blue x 0, alpha x 0.2 turn the clear colour
// (0.2, 0.4, 0.6, 1) into (0.4, 0.6, 0, 0.2), exact in 8 and 16 bits. The
// 16-bit read with its bytes swapped shows a swap made once.
TEST_F(NonSharedMultisampleWindowRead, TransferOperationsActOnTheResolvedColour) {
  // The compatibility profile's transfer names, absent from the core
  // header.
  constexpr GLenum GL_RED_SCALE = 0x0D14, GL_GREEN_BIAS = 0x0D19, GL_BLUE_SCALE = 0x0D1A, GL_ALPHA_SCALE = 0x0D1C;
  clear(kClearColour);
  gl("glPixelTransferf", GLenum(GL_RED_SCALE), 2.0f);
  gl("glPixelTransferf", GLenum(GL_GREEN_BIAS), 0.2f);
  gl("glPixelTransferf", GLenum(GL_BLUE_SCALE), 0.0f);
  gl("glPixelTransferf", GLenum(GL_ALPHA_SCALE), 0.2f);
  constexpr int kWant8[4] = {102, 153, 0, 51};
  EXPECT_EQ(pixel(20, 20), (Rgba{kWant8[0], kWant8[1], kWant8[2], kWant8[3]}));
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "16 bits, bytes swapped" : "16 bits");
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(swap));
    uint16_t got[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    gl("glReadPixels", GLint(5), GLint(9), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT),
       static_cast<void*>(got));
    for (int k = 0; k < 4; ++k) {
      // v / 255 of the 8-bit step in 16 bits is v x 257.
      const uint16_t want = uint16_t(kWant8[k] * 257);
      EXPECT_EQ(got[k], swap ? uint16_t(want >> 8 | want << 8) : want) << "component " << k;
    }
  }
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  gl("glPixelTransferf", GLenum(GL_RED_SCALE), 1.0f);
  gl("glPixelTransferf", GLenum(GL_GREEN_BIAS), 0.0f);
  gl("glPixelTransferf", GLenum(GL_BLUE_SCALE), 1.0f);
  gl("glPixelTransferf", GLenum(GL_ALPHA_SCALE), 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
