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

} // namespace
} // namespace qa::test
