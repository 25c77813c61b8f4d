// The colour aux of a multisampled window through the loaded driver: the
// window's multisample buffer keeps a compression surface, so a glClear of
// the whole window is one fast clear that writes no sample, and the swap
// that presents the frame resolves the samples, cleared and drawn, into
// the back buffer the window system shows. Each frame is presented with
// its own clear colour and its own drawing. Expected pixels are GL's 8-bit
// conversion of the colours: 1.0 gives 255, 0.0 gives 0.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/platform/gpu/PixelScene.h"

#include <array>
#include <string>

namespace qa::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

class MultisampledWindowColorAuxDriverTest : public PixelScene {
protected:
  WindowFormat windowFormat() const override {
    WindowFormat format;
    format.Samples = 4;
    return format;
  }

  static size_t batchCount() { return sim::simulatedKernel().submittedBatches().size(); }

  /// The presented back buffer's pixels that differ from \p inside within
  /// the lower-left corner of side \p corner, and from \p outside elsewhere.
  size_t wrongPresentedPixels(int corner, const Rgba &inside, const Rgba &outside) {
    const std::vector<uint8_t> pixels = windowRgba8();
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const Rgba &want = x < corner && y < corner ? inside : outside;
        for (unsigned ch = 0; ch < 4; ++ch)
          wrong += pixels[size_t((y * Size + x) * 4 + ch)] != want[ch];
      }
    return wrong;
  }
};

TEST_P(MultisampledWindowColorAuxDriverTest, EachFrameIsPresentedWithItsFastClearAndItsDrawing) {
  struct Frame {
    const char *what;
    float clear[4];
    int corner;
    float draw[4];
    Rgba inside, outside;
  };
  const Frame frames[] = {
      {"magenta, a green corner", {1, 0, 1, 1}, 16, {0, 1, 0, 1}, {0, 255, 0, 255}, {255, 0, 255, 255}},
      {"black, nothing drawn", {0, 0, 0, 1}, 0, {}, {}, {0, 0, 0, 255}},
      {"white, a blue corner", {1, 1, 1, 1}, 40, {0, 0, 1, 1}, {0, 0, 255, 255}, {255, 255, 255, 255}},
  };
  for (const Frame &f : frames) {
    SCOPED_TRACE(f.what);
    const size_t beforeClear = batchCount();
    gl("glClearColor", f.clear[0], f.clear[1], f.clear[2], f.clear[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const AuxOperations cleared = auxOperationsSince(beforeClear);
    EXPECT_EQ(cleared.fastClears, 1u) << "the whole window is fast-cleared";
    EXPECT_EQ(cleared.others, 0u) << "no sample is written by the clear";
    if (f.corner)
      rectangle(0, 0, float(f.corner), float(f.corner), 0.0f, f.draw[0], f.draw[1], f.draw[2], f.draw[3]);
    gl("glFlush");
    const size_t beforeSwap = batchCount();
    ASSERT_TRUE(W.Window->swap(Contexts.back(), W.Drawable));
    EXPECT_GE(auxOperationsSince(beforeSwap).others, 1u) << "the swap resolves the samples";
    EXPECT_EQ(wrongPresentedPixels(f.corner, f.inside, f.outside), 0u);
  }
}

QA_ON_EVERY_API(MultisampledWindowColorAuxDriverTest);

} // namespace
} // namespace qa::test
