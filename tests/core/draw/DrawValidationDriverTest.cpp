// A draw whose validation records an error has no other effect: through
// the loaded driver on a 64 x 64 RGBA8 window of a compatibility context,
// the first fixed-function draw, whose generated fragment program cannot
// get GPU memory for its kernel (the simulated kernel refuses the next
// mapping), records GL_OUT_OF_MEMORY, sends no primitive and leaves the
// pixels; the same draw repeated then lands.
#include "tests/platform/gpu/PixelScene.h"

#include <array>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kDvPrimitiveKey = 0x7B000000u;

class DrawValidationDriver : public PixelScene {
protected:
  /// The primitive commands of the batches the kernel received from the
  /// \p start'th on, after a flush.
  static size_t dvPrimitivesSince(size_t start) {
    gl("glFlush");
    size_t n = 0;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b)
      for (const DecodedCommand &c : decodeBatch(batches[b].Dwords).Commands)
        n += c.Header.commandKey() == kDvPrimitiveKey;
    return n;
  }

  /// The window's pixels, bottom row first.
  static std::vector<uint8_t> dvWindow() {
    std::vector<uint8_t> pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(pixels.data()));
    return pixels;
  }

  /// Pixels of the window equal to \p rgba, counted.
  static size_t dvPixelsOf(const std::vector<uint8_t> &pixels, std::array<uint8_t, 4> rgba) {
    size_t n = 0;
    for (size_t p = 0; p < pixels.size(); p += 4)
      n += pixels[p] == rgba[0] && pixels[p + 1] == rgba[1] && pixels[p + 2] == rgba[2] && pixels[p + 3] == rgba[3];
    return n;
  }

  /// Draws a red full-window quad through the fixed-function pipeline,
  /// with \p pending (when not GL_NO_ERROR) recorded by an earlier call
  /// and the next mapping refused: the draw sends no primitive and leaves
  /// the blue window; glGetError gives \p pending, else GL_OUT_OF_MEMORY.
  /// The same draw then lands.
  void dvFailedDrawThenDraw(GLenum pending) {
    const std::array<uint8_t, 4> background = {0, 0, 255, 255}, red = {255, 0, 0, 255};
    fill(0.0f, 0.0f, 1.0f, 1.0f);
    gl("glUseProgram", GLuint(0));
    gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
    clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (pending != GL_NO_ERROR)
      gl("glEnable", GLenum(0xFFFF));
    const size_t start = kernel().submittedBatches().size();
    kernel().failMappings(1);
    draw(GL_TRIANGLE_STRIP, 4);
    kernel().failMappings(0);
    EXPECT_EQ(glError(), pending != GL_NO_ERROR ? pending : GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(dvPrimitivesSince(start), 0u);
    EXPECT_EQ(dvPixelsOf(dvWindow(), background), size_t(Size) * Size);
    const size_t again = kernel().submittedBatches().size();
    draw(GL_TRIANGLE_STRIP, 4);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(dvPrimitivesSince(again), 1u);
    EXPECT_EQ(dvPixelsOf(dvWindow(), red), size_t(Size) * Size);
  }
};

TEST_P(DrawValidationDriver, ADrawWhoseProgramFindsNoMemoryDrawsNothingAndTheNextDrawLands) {
  dvFailedDrawThenDraw(GL_NO_ERROR);
}

// An error still pending from an earlier call stays the one glGetError
// reads, and does not let the failed draw through.
TEST_P(DrawValidationDriver, AnEarlierErrorPendingStillStopsTheFailedDraw) { dvFailedDrawThenDraw(GL_INVALID_ENUM); }

INSTANTIATE_TEST_SUITE_P(Compat, DrawValidationDriver, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
