// glDrawPixels and glCopyPixels through the loaded driver on a 64 x 64
// RGBA8 window with depth 24 and stencil 8: colour, depth and stencil
// images land at the raster position with the pixel zoom and the
// pixel-transfer state, read back with glReadPixels. Expected pixels are
// worked out here from GL's rule (a zoomed texel covers the pixels whose
// centres lie in its box) and the transfer equations.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// These are GL's own enumerant values, passed straight to the driver through gl(), so a digit
// changed here asks the driver for a different state or token rather than failing to compile.
constexpr GLenum kDpFeedback = 0x1C01, kDpSelect = 0x1C02, kDpRender = 0x1C00, kDp2d = 0x0600,
                 kDpDrawPixelToken = 0x0705, kDpCopyPixelToken = 0x0706, kDpMapColor = 0x0D10,
                 kDpRedScale = 0x0D14, kDpGreenBias = 0x0D19, kDpDepthScale = 0x0D1E, kDpDepthBias = 0x0D1F,
                 kDpMapRToR = 0x0C76, kDpMapGToG = 0x0C77, kDpMapBToB = 0x0C78, kDpMapAToA = 0x0C79, kDpColor = 0x1800, kDpDepth = 0x1801, kDpStencil = 0x1802;
constexpr GLenum kDpProjection = 0x1701, kDpModelview = 0x1700, kDpFog = 0x0B60, kDpFogMode = 0x0B65,
                 kDpFogStart = 0x0B63, kDpFogEnd = 0x0B64, kDpFogColour = 0x0B66;
constexpr GLenum kDpPolygonStipple = 0x0B42, kDpAlphaTest = 0x0BC0;
// The background each test compares untouched pixels with. The four bytes come back exactly from
// an RGBA8 buffer when set as v / 255, and doubling them gives 102, 204, 306 and 510, so additive
// blending shows both an unclamped and a clamped sum.
constexpr uint8_t kDpFill[4] = {51, 102, 153, 255};
// dpDraw passes these as the image's width and height, so dpImage must hold kDpW x kDpH x 4 = 48
// bytes.
constexpr int kDpW = 4, kDpH = 3;

/// Texel (i, j) of the test image: every channel distinct.
std::array<uint8_t, 4> dpTexel(int i, int j) {
  // Red depends on the column alone and green on the row alone, so a swapped axis or a flip
  // changes the result. Over the 4 x 3 image red runs 10, 50, 90, 130 and green 20, 80, 140; blue
  // stays within 150 to 200 and alpha within 240 to 255, so nothing wraps in uint8_t.
  return {uint8_t(10 + 40 * i), uint8_t(20 + 60 * j), uint8_t(200 - 10 * (i + j)), uint8_t(255 - 5 * i)};
}

// Rows are stored bottom row first, GL's order: row j = 0 lands at the raster position and later
// rows go up under a positive zoom. A row is 16 bytes, a multiple of 4, so the image is tightly
// packed under an unpack alignment of 4 as well as 1.
std::vector<uint8_t> dpImage() {
  std::vector<uint8_t> image;
  for (int j = 0; j < kDpH; ++j)
    for (int i = 0; i < kDpW; ++i)
      for (uint8_t c : dpTexel(i, j))
        image.push_back(c);
  return image;
}

/// The texel of \p count texels zoomed by \p zoom from \p origin whose box
/// holds the centre of pixel \p w, or -1: found by testing each box.
int dpCoveringTexel(int w, double origin, double zoom, int count) {
  // GL samples at pixel centres. With origin 10.5 and zoom 0.5, pixel 10 has its centre at 10.5
  // and takes texel 0, pixel 11 at 11.5 takes texel 2, and pixel 12 at 12.5 is past the last box:
  // a minified image drops texels 1 and 3.
  const double centre = w + 0.5;
  for (int i = 0; i < count; ++i) {
    // A negative zoom puts b below a, hence the fmin and fmax. From origin 30 with zoom -2, texel
    // 0 spans 28 to 30 and covers pixels 28 and 29. The box holds its lower edge and not its upper
    // one whatever the sign, so neighbouring texels never claim the same pixel.
    const double a = origin + zoom * i, b = origin + zoom * (i + 1);
    if (centre >= std::fmin(a, b) && centre < std::fmax(a, b))
      return i;
  }
  return -1;
}

// Fixture of the colour, depth and stencil tests. SetUp leaves the window at kDpFill with the
// fixed-function pipeline current; the helpers draw dpImage, read the window back and compare it
// with a per-pixel expectation. They are static and act on whatever GL state is current, so a test
// has to undo the transfer, framebuffer and read-buffer state that would alter the readback.
class DrawPixelsDriver : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the GL calls below would still run after a failed set-up.
    if (HasFatalFailure())
      return;
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kDpFill[0]), unit(kDpFill[1]), unit(kDpFill[2]), unit(kDpFill[3]));
    // Program 0 returns the context to fixed-function drawing, whatever program was current before
    // this call.
    gl("glUseProgram", GLuint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  // Reads the framebuffer bound for reading, bottom row first. The result is the window only while
  // framebuffer 0 is bound there, and glReadPixels applies the pixel-transfer scale, bias and
  // maps, so callers reset those first.
  static std::vector<uint8_t> dpWindow() {
    // 0xEE is 238, a value that no channel of the fill or of dpImage takes, so a read that writes
    // nothing cannot pass as either of them.
    std::vector<uint8_t> pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    return pixels;
  }

  /// A 16 x 16 framebuffer object with an RGBA8 colour renderbuffer and no
  /// depth or stencil, bound for drawing and reading.
  static GLuint dpColourOnlyFramebuffer() {
    GLuint fbo = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
    // GL_FRAMEBUFFER binds both the draw and the read target. Callers that copy between the window
    // and this object rebind one of the two to framebuffer 0 afterwards.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    return fbo;
  }

  // Draws at the current raster position with the current zoom and transfer state. The pointer is
  // read as client memory only with no GL_PIXEL_UNPACK_BUFFER bound; with one bound GL would take
  // it for an offset.
  static void dpDraw(const std::vector<uint8_t>& image) {
    gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(image.data()));
  }

  /// Every pixel is \p expected(x, y); reports the first few that differ.
  template <typename F> static void dpExpectWindow(F expected) {
    // The readback happens once, before any comparison. A GL error ends this helper but not the
    // calling test, since a fatal assertion returns only from the function it stands in.
    const std::vector<uint8_t> pixels = dpWindow();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Counts differing channels, not pixels. The increment sits behind the inequality, so matching
    // channels leave it alone; the first four mismatches print their position and the final check
    // reports the total.
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const std::array<uint8_t, 4> want = expected(x, y);
        for (int c = 0; c < 4; ++c)
          if (pixels[(size_t(y) * Size + x) * 4 + c] != want[c] && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": "
                          << int(pixels[(size_t(y) * Size + x) * 4 + c]) << ", not " << int(want[c]);
      }
    EXPECT_EQ(wrong, 0u);
  }

  /// The image zoomed at (rx, ry) over the fill, each texel through \p map.
  template <typename M> static void dpExpectImageAt(double rx, double ry, double zx, double zy, M map) {
    // Columns and rows are looked up separately because a zoomed texel is an axis-aligned box; a
    // pixel belongs to the image only when both lookups succeed. The lambda's return type is
    // deduced from two returns, so map has to return exactly std::array<uint8_t, 4>.
    dpExpectWindow([&](int x, int y) {
      const int i = dpCoveringTexel(x, rx, zx, kDpW), j = dpCoveringTexel(y, ry, zy, kDpH);
      if (i < 0 || j < 0)
        return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
      return map(dpTexel(i, j));
    });
  }
  static void dpExpectImageAt(double rx, double ry, double zx, double zy) {
    // Passes the texels through unchanged, for draws under the default transfer state.
    dpExpectImageAt(rx, ry, zx, zy, [](std::array<uint8_t, 4> t) { return t; });
  }
};

struct DpZoomCase {
  const char* name;
  // Raster position in window coordinates, then the zoom factors. The position may be fractional,
  // negative or far outside the window, and a negative zoom grows the image left or down from it.
  float rx, ry, zx, zy;
};

// Runs each placement twice, with red unscaled and with red halved, and compares the whole window
// both times, so pixels written outside the expected rectangle fail as well.
TEST_P(DrawPixelsDriver, TheImageLandsAtTheRasterPositionUnderEveryZoom) {
  // Two rows traced: the clipped case starts at (62, -1) with zoom 2 x 1, so texel column 0 covers
  // pixels 62 and 63, the other columns fall outside, row 0 lies at y = -1 and rows 1 and 2 show
  // at y = 0 and 1. With a zoom of 10^30 texel column 0 alone covers pixels 10 to 63.
  const DpZoomCase cases[] = {
      {"unzoomed", 10.0f, 20.0f, 1.0f, 1.0f},
      {"magnified", 5.0f, 6.0f, 2.0f, 3.0f},
      {"negative x walks left", 30.0f, 10.0f, -2.0f, 1.0f},
      {"negative y walks down", 40.0f, 50.0f, 1.0f, -3.0f},
      {"minified from a half pixel", 10.5f, 10.0f, 0.5f, 0.5f},
      {"clipped by the window's edge", 62.0f, -1.0f, 2.0f, 1.0f},
      {"a zoom of 10^30 fills the window from the raster position", 10.0f, 20.0f, 1.0e30f, 1.0f},
      {"a zoom of -10^30 fills the window up to it", 50.0f, 20.0f, -1.0e30f, 2.0f},
      {"a raster x of 10^20 is far outside", 1.0e20f, 20.0f, 1.0f, 1.0f},
      {"a vertical flip alone", 20.0f, 40.0f, 1.0f, -1.0f},
      {"taller than many rows at once", 3.0f, 2.0f, -3.0f, 20.0f},
  };
  const std::vector<uint8_t> image = dpImage();
  for (const DpZoomCase& c : cases)
    for (const bool halved : {false, true}) {
      // A red scale of 0.5 keeps the image off the 3D pipeline; the test
      // image's reds are even, so halving them is exact.
      SCOPED_TRACE(std::string(c.name) + (halved ? ", red halved" : ""));
      const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
      // The previous pass leaves its own zoom set, so each pass begins from 1 x 1.
      gl("glPixelZoom", 1.0f, 1.0f);
      // Clears the image of the previous pass away; its pixels would otherwise count as strays in
      // this one.
      fill(unit(kDpFill[0]), unit(kDpFill[1]), unit(kDpFill[2]), unit(kDpFill[3]));
      gl("glUseProgram", GLuint(0));
      // glWindowPos takes window coordinates directly, without matrices or clipping, so a position
      // such as (62, -1) or x = 10^20 stays valid and the image is clipped pixel by pixel.
      gl("glWindowPos2f", c.rx, c.ry);
      gl("glPixelZoom", c.zx, c.zy);
      gl("glPixelTransferf", kDpRedScale, halved ? 0.5f : 1.0f);
      dpDraw(image);
      // Back to 1 before the comparison, since glReadPixels would halve red a second time and
      // would halve the fill's red too.
      gl("glPixelTransferf", kDpRedScale, 1.0f);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
      // The reds 10, 50, 90 and 130 become 5, 25, 45 and 65 when halved, with no rounding
      // involved.
      dpExpectImageAt(c.rx, c.ry, c.zx, c.zy, [halved](std::array<uint8_t, 4> t) {
        if (halved)
          t[0] = uint8_t(t[0] / 2);
        return t;
      });
    }
}

// The image's fragments go through the polygon stipple like a polygon's:
// rows of 0xAA keep the even columns.
TEST_P(DrawPixelsDriver, ThePolygonStippleStipplesTheImage) {
  // The stipple is 32 x 32 bits, four bytes a row. 0xAA is 10101010 with the leftmost pixel in the
  // highest bit, which sets columns 0, 2, 4 and so on.
  std::vector<GLubyte> pattern(32 * 4, 0xAA);
  gl("glPolygonStipple", static_cast<const GLubyte*>(pattern.data()));
  gl("glEnable", kDpPolygonStipple);
  gl("glWindowPos2i", GLint(4), GLint(5));
  gl("glPixelZoom", 2.0f, 2.0f);
  dpDraw(dpImage());
  gl("glDisable", kDpPolygonStipple);
  gl("glPixelZoom", 1.0f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The stipple is anchored to the window and not to the image, so the test is on x itself. Texel
  // 0 is magnified over columns 4 and 5, and only column 4 is drawn.
  dpExpectWindow([](int x, int y) {
    const int i = dpCoveringTexel(x, 4, 2, kDpW), j = dpCoveringTexel(y, 5, 2, kDpH);
    if (i < 0 || j < 0 || x % 2 != 0)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, j);
  });
}

// After the image the draws sample what their own state names again: a
// rectangle in the current colour right after it is that colour.
TEST_P(DrawPixelsDriver, TheNextDrawTakesItsOwnColourAgain) {
  gl("glWindowPos2i", GLint(2), GLint(2));
  dpDraw(dpImage());
  // The current colour is set after the image, so the rectangle can only match if the draw takes
  // its colour from the context and not from the image drawn before it.
  gl("glColor4ub", GLubyte(200), GLubyte(10), GLubyte(20), GLubyte(255));
  gl("glMatrixMode", kDpProjection);
  gl("glLoadIdentity");
  gl("glMatrixMode", kDpModelview);
  gl("glLoadIdentity");
  // With both matrices at identity, (0, 0) to (1, 1) in clip space is the upper right quarter of
  // the window: pixels 32 to 63 on both axes. The image at (2, 2) ends at column 5 and row 4, well
  // clear of it.
  gl("glRectf", 0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const int half = Size / 2;
  dpExpectWindow([half](int x, int y) {
    if (x >= half && y >= half)
      return std::array<uint8_t, 4>{200, 10, 20, 255};
    const int i = dpCoveringTexel(x, 2, 1, kDpW), j = dpCoveringTexel(y, 2, 1, kDpH);
    if (i < 0 || j < 0)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, j);
  });
}

TEST_P(DrawPixelsDriver, ScaleBiasAndTheColourMapApplyToEveryTexel) {
  const std::vector<uint8_t> image = dpImage();
  gl("glPixelTransferf", kDpRedScale, 0.5f);
  gl("glPixelTransferf", kDpGreenBias, 0.25f);
  // The raster position is set once for both draws of this test: glDrawPixels does not move it, so
  // the mapped image below lands on the same pixels and replaces the scaled one.
  gl("glWindowPos2i", GLint(8), GLint(9));
  dpDraw(image);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // glReadPixels applies the transfer too: the window is read under the
  // default state.
  gl("glPixelTransferf", kDpRedScale, 1.0f);
  // The bias stays 0 for the rest of the test, so the second draw scales red and sends green
  // through its map alone.
  gl("glPixelTransferf", kDpGreenBias, 0.0f);
  dpExpectImageAt(8, 9, 1, 1, [](std::array<uint8_t, 4> t) {
    // Works in floating point and rounds once at the end, as a conversion to 8 bits does. A green
    // of 20 gives 20 / 255 + 0.25 = 0.328, or 83.75 of 255, stored as 84.
    const double r = t[0] / 255.0 * 0.5, g = std::fmin(1.0, t[1] / 255.0 + 0.25);
    return std::array<uint8_t, 4>{uint8_t(std::nearbyint(r * 255.0)), uint8_t(std::nearbyint(g * 255.0)), t[2], t[3]};
  });

  // A two-entry red map after the scale: red below one half (scaled) reads
  // entry 0, the rest entry 1. Green, blue and alpha go through maps of
  // 256 entries k / 255, which give back every byte.
  gl("glPixelTransferf", kDpRedScale, 0.5f);
  // The scaled reds reach at most 130 / 255 x 0.5 = 0.255, whose nearest index is 0, so each texel
  // of this image reads the entry 1.0 and lands with red 255.
  const GLfloat redMap[2] = {1.0f, 0.0f};
  gl("glPixelMapfv", kDpMapRToR, GLsizei(2), redMap);
  std::vector<GLfloat> identity(256);
  for (int k = 0; k < 256; ++k)
    identity[size_t(k)] = float(k) / 255.0f;
  // Turning GL_MAP_COLOR on sends all four channels through their maps. GL's initial maps have one
  // entry holding 0, so without these identities green, blue and alpha would come out as 0.
  for (GLenum map : {kDpMapGToG, kDpMapBToB, kDpMapAToA})
    gl("glPixelMapfv", map, GLsizei(256), static_cast<const GLfloat*>(identity.data()));
  gl("glPixelTransferi", kDpMapColor, GLint(1));
  dpDraw(image);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Both the mapping and the scale go back to their defaults before the readback, which would
  // otherwise map the window's colours again.
  gl("glPixelTransferi", kDpMapColor, GLint(0));
  gl("glPixelTransferf", kDpRedScale, 1.0f);
  dpExpectImageAt(8, 9, 1, 1, [](std::array<uint8_t, 4> t) {
    const double r = t[0] / 255.0 * 0.5;
    // Index round(r x (size - 1)) of the map.
    return std::array<uint8_t, 4>{uint8_t(std::nearbyint(r) == 0.0 ? 255 : 0), t[1], t[2], t[3]};
  });
}

// The CPU route seen in the window's back buffer itself, read through its
// kernel object: a 4 x 4 image drawn with GL_MAP_COLOR on (red inverted by
// a 256-entry map, the other channels through the identity), then copied
// with the maps still on, which inverts red back. Memory rows run down
// from the window's top row.
TEST_P(DrawPixelsDriver, TheBackBufferHoldsTheMappedImageAndItsCopy) {
  constexpr int kSide = 4;
  std::vector<uint8_t> image;
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i)
      for (uint8_t c : dpTexel(i, j % kDpH))
        image.push_back(c);
  std::vector<GLfloat> identity(256), inverted(256);
  for (int k = 0; k < 256; ++k) {
    identity[size_t(k)] = float(k) / 255.0f;
    // Entry k holds 255 - k, its own inverse: a red of 10 is drawn as 245, and the copy, mapped
    // again, turns 245 back into 10. A copy that skipped the map would leave 245.
    inverted[size_t(k)] = float(255 - k) / 255.0f;
  }
  gl("glPixelMapfv", kDpMapRToR, GLsizei(256), static_cast<const GLfloat*>(inverted.data()));
  for (GLenum map : {kDpMapGToG, kDpMapBToB, kDpMapAToA})
    gl("glPixelMapfv", map, GLsizei(256), static_cast<const GLfloat*>(identity.data()));
  gl("glPixelTransferi", kDpMapColor, GLint(1));
  gl("glWindowPos2i", GLint(6), GLint(40));
  gl("glDrawPixels", GLsizei(kSide), GLsizei(kSide), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(image.data()));
  gl("glWindowPos2i", GLint(30), GLint(10));
  // The source rectangle is the image just drawn at (6, 40). The maps are still on here, and the
  // default zoom gives a 4 x 4 destination at (30, 10).
  gl("glCopyPixels", GLint(6), GLint(40), GLsizei(kSide), GLsizei(kSide), kDpColor);
  gl("glPixelTransferi", kDpMapColor, GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage back;
  ASSERT_TRUE(readBack(back));
  const auto expectAt = [&](int x0, int y0, bool redInverted) {
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        SCOPED_TRACE(::testing::Message() << "texel " << i << ", " << j << " at " << x0 << ", " << y0);
        const std::array<uint8_t, 4> t = dpTexel(i, j % kDpH);
        // GL counts rows from the bottom and the buffer from the top, so y = 40 is memory row 64 -
        // 1 - 40 = 23. Forgetting the flip would read the mirrored row.
        const uint32_t row = uint32_t(Size - 1 - (y0 + j));
        // The drawn image is expected with red inverted once and the copy with red inverted twice,
        // that is, as the source had it.
        const int red = redInverted ? 255 - t[0] : t[0];
        EXPECT_EQ(std::lround(back.channel(uint32_t(x0 + i), row, 0) * 255.0f), red);
        for (unsigned c = 1; c < 4; ++c)
          EXPECT_EQ(std::lround(back.channel(uint32_t(x0 + i), row, c) * 255.0f), t[c]) << "channel " << c;
      }
  };
  // Both places are checked after both operations, so a copy that damaged its own source would
  // show up here.
  expectAt(6, 40, true);
  expectAt(30, 10, false);
}

// The image's fragments take the raster position's fog: GL_LINEAR from 0
// to 10 at eye distance 2.5 keeps 0.75 of each colour and adds 0.25 of the
// fog colour; alpha is not fogged.
TEST_P(DrawPixelsDriver, TheImageIsFoggedAtTheRasterDistance) {
  gl("glMatrixMode", GLenum(kDpProjection));
  gl("glLoadIdentity");
  // An orthographic volume of depth 0 to 10 keeps the eye z of -2.5 used below inside the clip
  // volume; a clipped raster position is invalid, and nothing would be drawn.
  gl("glOrtho", -1.0, 1.0, -1.0, 1.0, 0.0, 10.0);
  gl("glMatrixMode", GLenum(kDpModelview));
  gl("glEnable", GLenum(kDpFog));
  gl("glFogi", GLenum(kDpFogMode), GLint(0x2601));
  gl("glFogf", GLenum(kDpFogStart), 0.0f);
  gl("glFogf", GLenum(kDpFogEnd), 10.0f);
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl("glFogfv", GLenum(kDpFogColour), white);
  // Goes after the matrices, because glRasterPos transforms the point and stores the eye distance
  // with it. The point (0, 0) projects to the window's centre, pixel (32, 32), which the index
  // below starts from.
  gl("glRasterPos3f", 0.0f, 0.0f, -2.5f);
  dpDraw(dpImage());
  gl("glDisable", GLenum(kDpFog));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = dpWindow();
  for (int j = 0; j < kDpH; ++j)
    for (int i = 0; i < kDpW; ++i) {
      const std::array<uint8_t, 4> t = dpTexel(i, j);
      for (int c = 0; c < 4; ++c) {
        // A red of 10 becomes 0.75 x 10 + 0.25 x 255 = 71.25. The tolerance of one step leaves
        // room for rounding in the fog arithmetic.
        const double want = c == 3 ? t[3] : (0.75 * t[c] / 255.0 + 0.25) * 255.0;
        EXPECT_NEAR(pixels[(size_t(32 + j) * Size + 32 + i) * 4 + c], want, 1.0) << i << ", " << j << " channel " << c;
      }
    }
}

/// GL's fog factor of distance \p z, clamped to [0, 1]: (end - z) /
/// (end - start), e^-(density z) or e^-(density z)^2.
double dpFogFactor(GLenum mode, double z, double density, double start, double end) {
  // Any mode other than 0x2601 and 0x0800 is taken as the squared exponential. For a distance of
  // 2.5 with density 0.3, start 1 and end 9 the three factors are 6.5 / 8 = 0.8125, e^-0.75 =
  // 0.472 and e^-0.5625 = 0.570.
  const double f = mode == 0x2601 ? (end - z) / (end - start)
                   : mode == 0x0800 ? std::exp(-density * z)
                                    : std::exp(-(density * z) * (density * z));
  // The linear form leaves [0, 1] for distances before the start or beyond the end, so the clamp
  // matters there; for the exponentials with a non-negative product it changes nothing.
  return std::fmin(1.0, std::fmax(0.0, f));
}

// Every mode and both sources of the fog distance: a fogged image, a
// fogged copy from a framebuffer object's renderbuffer and a fogged copy
// within the window (through the temporary) land at the raster position
// with red, green and blue at f x colour + (1 - f) x fog colour, f GL's
// factor of the raster position's distance, alpha as it was. The raster
// position is at eye z -6 with fog coordinate 2.5, or at eye z -2.5 with
// fog coordinate 6, so that the distance shows which source was read.
TEST_P(DrawPixelsDriver, FoggedImagesAndCopiesTakeTheFogOfTheRasterDistance) {
  constexpr GLenum kDensity = 0x0B62, kCoordSource = 0x8450, kFogCoordinate = 0x8451, kFragmentDepth = 0x8452,
                   kLinear = 0x2601, kExp = 0x0800, kExp2 = 0x0801;
  constexpr double kStart = 1.0, kEnd = 9.0, kDensityValue = 0.3;
  // The fog's alpha of 0.2 is far from the image's alphas of 240 to 255, so an alpha that was
  // fogged by mistake would miss the expected value clearly.
  const GLfloat fogColour[4] = {0.9f, 0.1f, 0.5f, 0.2f};
  enum class Op { Draw, CopyFromFramebufferObject, CopyWithinTheWindow };
  const std::pair<Op, const char*> ops[] = {{Op::Draw, "glDrawPixels"},
                                            {Op::CopyFromFramebufferObject, "a copy from a framebuffer object"},
                                            {Op::CopyWithinTheWindow, "a copy within the window"}};
  const std::pair<GLenum, const char*> modes[] = {{kLinear, "GL_LINEAR"}, {kExp, "GL_EXP"}, {kExp2, "GL_EXP2"}};
  const std::pair<GLenum, const char*> sources[] = {{kFogCoordinate, "GL_FOG_COORD"},
                                                    {kFragmentDepth, "GL_FRAGMENT_DEPTH"}};
  const std::vector<uint8_t> image = dpImage();
  const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
  for (const auto& op : ops)
    for (const auto& mode : modes)
      for (const auto& source : sources) {
        SCOPED_TRACE(::testing::Message() << op.second << ", " << mode.second << ", " << source.second);
        fill(unit(kDpFill[0]), unit(kDpFill[1]), unit(kDpFill[2]), unit(kDpFill[3]));
        gl("glUseProgram", GLuint(0));
        gl("glMatrixMode", GLenum(kDpProjection));
        gl("glLoadIdentity");
        gl("glOrtho", -1.0, 1.0, -1.0, 1.0, 0.0, 10.0);
        gl("glMatrixMode", GLenum(kDpModelview));
        gl("glLoadIdentity");
        GLuint fbo = 0;
        // Both copy sources are drawn while fog is still disabled. Were they fogged, the copy
        // would apply fog to them a second time.
        if (op.first == Op::CopyFromFramebufferObject) {
          fbo = dpColourOnlyFramebuffer();
          gl("glWindowPos2i", GLint(0), GLint(0));
          dpDraw(image);
          // Only the draw target goes back to the window. The read target stays on the object,
          // which makes the glCopyPixels below read from its renderbuffer at (0, 0).
          gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
        } else if (op.first == Op::CopyWithinTheWindow) {
          // The source at (4, 4) spans columns 4 to 7 and rows 4 to 6, away from the destination
          // at (32, 32), so the two rectangles do not overlap.
          gl("glWindowPos2i", GLint(4), GLint(4));
          dpDraw(image);
        }
        gl("glFogi", GLenum(kDpFogMode), GLint(mode.first));
        gl("glFogf", GLenum(kDpFogStart), float(kStart));
        gl("glFogf", GLenum(kDpFogEnd), float(kEnd));
        gl("glFogf", kDensity, float(kDensityValue));
        gl("glFogfv", GLenum(kDpFogColour), fogColour);
        gl("glFogi", kCoordSource, GLint(source.first));
        const bool byCoordinate = source.first == kFogCoordinate;
        // The wanted distance is 2.5 with either source, and the other source holds 6. Reading the
        // wrong one would give a linear factor of 3 / 8 = 0.375 in place of 0.8125.
        gl("glFogCoordf", byCoordinate ? 2.5f : 6.0f);
        // glRasterPos captures the fog distance at the moment it is called, so the coordinate
        // source and the fog coordinate have to be set before it.
        gl("glRasterPos3f", 0.0f, 0.0f, byCoordinate ? -6.0f : -2.5f);
        gl("glEnable", GLenum(kDpFog));
        if (op.first == Op::Draw)
          dpDraw(image);
        else
          gl("glCopyPixels", GLint(op.first == Op::CopyWithinTheWindow ? 4 : 0),
             GLint(op.first == Op::CopyWithinTheWindow ? 4 : 0), GLsizei(kDpW), GLsizei(kDpH), kDpColor);
        gl("glDisable", GLenum(kDpFog));
        if (fbo) {
          // Both targets return to the window before the object is deleted and before dpWindow
          // reads, since dpWindow reads whichever framebuffer is bound.
          gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
          gl("glDeleteFramebuffers", GLsizei(1), &fbo);
        }
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        const double f = dpFogFactor(mode.first, 2.5, kDensityValue, kStart, kEnd);
        const std::vector<uint8_t> pixels = dpWindow();
        for (int j = 0; j < kDpH; ++j)
          for (int i = 0; i < kDpW; ++i) {
            const std::array<uint8_t, 4> t = dpTexel(i, j);
            for (int c = 0; c < 4; ++c) {
              // Traced for red 10 under GL_LINEAR: 0.8125 x 10 + 0.1875 x 0.9 x 255 = 51.2. The
              // texel is in bytes here and the fog colour in 0 to 1, hence the factor 255 on the
              // second term alone.
              const double want = c == 3 ? t[3] : f * t[c] + (1.0 - f) * fogColour[c] * 255.0;
              EXPECT_NEAR(pixels[(size_t(32 + j) * Size + 32 + i) * 4 + c], want, 1.0)
                  << i << ", " << j << " channel " << c;
            }
          }
      }
}

// Fog follows the colour sum: under GL_COLOR_SUM the raster position's
// secondary colour (0.25, 0, 0.1) is added to each texel first, then
// GL_LINEAR fog from 0 to 10 at eye distance 2.5 keeps 0.75 of the sum and
// adds 0.25 of the white fog colour. No sum reaches 1.
TEST_P(DrawPixelsDriver, FogFollowsTheColourSum) {
  constexpr GLenum kColourSum = 0x8458;
  const float secondary[3] = {0.25f, 0.0f, 0.1f};
  gl("glMatrixMode", GLenum(kDpProjection));
  gl("glLoadIdentity");
  gl("glOrtho", -1.0, 1.0, -1.0, 1.0, 0.0, 10.0);
  gl("glMatrixMode", GLenum(kDpModelview));
  gl("glFogi", GLenum(kDpFogMode), GLint(0x2601));
  gl("glFogf", GLenum(kDpFogStart), 0.0f);
  gl("glFogf", GLenum(kDpFogEnd), 10.0f);
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl("glFogfv", GLenum(kDpFogColour), white);
  // The secondary colour belongs to the raster position once glRasterPos runs, so it is set before
  // that call; changed afterwards it would not reach the image.
  gl("glSecondaryColor3f", secondary[0], secondary[1], secondary[2]);
  gl("glEnable", kColourSum);
  gl("glRasterPos3f", 0.0f, 0.0f, -2.5f);
  gl("glEnable", GLenum(kDpFog));
  dpDraw(dpImage());
  gl("glDisable", kColourSum);
  gl("glDisable", GLenum(kDpFog));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = dpWindow();
  for (int j = 0; j < kDpH; ++j)
    for (int i = 0; i < kDpW; ++i) {
      const std::array<uint8_t, 4> t = dpTexel(i, j);
      for (int c = 0; c < 4; ++c) {
        // Green's secondary part is 0, so green shows the fog alone, while red and blue show the
        // sum and the fog together.
        const double want = c == 3 ? t[3] : (0.75 * (t[c] / 255.0 + secondary[c]) + 0.25) * 255.0;
        EXPECT_NEAR(pixels[(size_t(32 + j) * Size + 32 + i) * 4 + c], want, 1.0) << i << ", " << j << " channel " << c;
      }
    }
}

// With GL_COLOR_SUM the raster position's secondary colour is added to
// red, green and blue, each sum at most 1; alpha is not summed. Without it
// the image lands as it is. The image is of floats, which the CPU route
// draws.
TEST_P(DrawPixelsDriver, TheImageTakesTheSecondaryColourUnderColourSum) {
  constexpr GLenum kColourSum = 0x8458;
  // Red gains 0.25 and stays below 1, green gains nothing, and blue gains 1.0 and is pushed to the
  // upper limit for each texel. One image thus covers the plain sum, the unchanged channel and the
  // clamp.
  const float secondary[3] = {0.25f, 0.0f, 1.0f};
  std::vector<float> image;
  for (int j = 0; j < kDpH; ++j)
    for (int i = 0; i < kDpW; ++i)
      for (uint8_t v : dpTexel(i, j))
        image.push_back(float(v) / 255.0f);
  gl("glSecondaryColor3f", secondary[0], secondary[1], secondary[2]);
  for (const bool sums : {true, false}) {
    SCOPED_TRACE(sums ? "GL_COLOR_SUM" : "no colour sum");
    if (sums)
      gl("glEnable", kColourSum);
    // Set again in each pass. Under the default matrices (0, 0) is the window's centre, and the
    // pass without the sum overwrites the pixels that the first pass brightened.
    gl("glRasterPos2f", 0.0f, 0.0f);
    gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<const void*>(image.data()));
    // Runs in both passes; disabling a capability that is already off has no effect and raises no
    // error.
    gl("glDisable", kColourSum);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = dpWindow();
    for (int j = 0; j < kDpH; ++j)
      for (int i = 0; i < kDpW; ++i) {
        const std::array<uint8_t, 4> t = dpTexel(i, j);
        for (int c = 0; c < 4; ++c) {
          const double added = sums && c < 3 ? secondary[c] : 0.0;
          // A red of 10 with the sum becomes 10 + 63.75 = 73.75, and a blue of 200 stops at 255.
          const double want = std::fmin(1.0, t[c] / 255.0 + added) * 255.0;
          EXPECT_NEAR(pixels[(size_t(32 + j) * Size + 32 + i) * 4 + c], want, 1.0)
              << i << ", " << j << " channel " << c;
        }
      }
  }
}

// A window buffer that cannot be mapped: GL_OUT_OF_MEMORY and nothing
// drawn; the next draw maps it again and lands.
TEST_P(DrawPixelsDriver, AFailedMappingDrawsNothingAndTheNextDrawLands) {
  const std::vector<uint8_t> image = dpImage();
  // Finishes the work already queued, the fill included, before a failure is armed, so that the
  // one failed mapping falls to the draw below.
  gl("glFinish");
  gl("glWindowPos2i", GLint(30), GLint(31));
  // Arms a single failure. It has to come directly before the draw it is meant for, since the next
  // mapping of any kind would use it up.
  kernel().failMappings(1);
  dpDraw(image);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  // Copies fill pixels over fill pixels: it shows that the error did not stick, and it leaves the
  // window unchanged for the comparison that follows.
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
  dpDraw(image);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The raster position survives the failed draw, so the second attempt lands at (30, 31) without
  // setting it again.
  dpExpectImageAt(30, 31, 1, 1);
}

// Colour indices go through the index-to-RGBA maps.
TEST_P(DrawPixelsDriver, ColourIndicesTakeTheirMappedColours) {
  // Entry k of the four arrays is the colour of index k. Index 2, for example, becomes (0.2, 0.4,
  // 1.0, 1.0), stored as 51, 102, 255, 255.
  const GLfloat red[4] = {0.0f, 1.0f, 0.2f, 0.6f}, green[4] = {0.0f, 0.0f, 0.4f, 0.8f},
                blue[4] = {0.0f, 0.5f, 1.0f, 0.0f}, alpha[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The index maps need a size that is a power of two, here 4. GL uses them for colour indices
  // drawn in RGBA mode whether or not GL_MAP_COLOR is on, so this test does not enable it.
  gl("glPixelMapfv", GLenum(0x0C72), GLsizei(4), red);
  gl("glPixelMapfv", GLenum(0x0C73), GLsizei(4), green);
  gl("glPixelMapfv", GLenum(0x0C74), GLsizei(4), blue);
  gl("glPixelMapfv", GLenum(0x0C75), GLsizei(4), alpha);
  const uint8_t indices[4] = {0, 1, 2, 3};
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glWindowPos2i", GLint(4), GLint(4));
  gl("glDrawPixels", GLsizei(4), GLsizei(1), GLenum(0x1900), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(indices));
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = dpWindow();
  for (int i = 0; i < 4; ++i) {
    // Index 1 has a blue of 0.5, or 127.5 of 255; nearbyint rounds the tie to the even 128 under
    // the default rounding mode.
    const float want[4] = {red[i], green[i], blue[i], alpha[i]};
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(pixels[(size_t(4) * Size + 4 + i) * 4 + c], uint8_t(std::nearbyint(want[c] * 255.0f))) << i << " " << c;
  }
}

TEST_P(DrawPixelsDriver, DepthImagesReachTheDepthBufferThroughTheDepthTest) {
  // After the scale of 0.5 and the bias of 0.25 these values lie between 0.25 and 0.75. None
  // reaches the cleared depth of 1.0, so a pixel that was not written is told apart from each
  // texel.
  const float depths[kDpW * kDpH] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 0.3f, 0.6f, 0.9f, 0.2f, 0.4f, 0.8f};
  gl("glClearDepth", 1.0);
  gl("glClear", GLenum(GL_DEPTH_BUFFER_BIT));
  gl("glWindowPos2i", GLint(20), GLint(30));
  // With the depth test off the depth buffer is never updated.
  gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<const void*>(depths));
  // Depth writes happen only with the depth test enabled. GL_ALWAYS lets each fragment pass, so
  // the stored value depends on the image and not on what was there before.
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  gl("glPixelTransferf", kDpDepthScale, 0.5f);
  gl("glPixelTransferf", kDpDepthBias, 0.25f);
  // With zoom 2 x 1 the image covers columns 20 to 27 and rows 30 to 32.
  gl("glPixelZoom", 2.0f, 1.0f);
  gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<const void*>(depths));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPixelZoom", 1.0f, 1.0f);
  // The scale and bias also apply to depth read by glReadPixels, so they return to 1 and 0 before
  // the readback.
  gl("glPixelTransferf", kDpDepthScale, 1.0f);
  gl("glPixelTransferf", kDpDepthBias, 0.0f);
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  std::vector<float> read(size_t(Size) * Size, -1.0f);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const int i = dpCoveringTexel(x, 20, 2, kDpW), j = dpCoveringTexel(y, 30, 1, kDpH);
      const double want = i < 0 || j < 0 ? 1.0 : depths[j * kDpW + i] * 0.5 + 0.25;
      // One step of a 24-bit depth buffer is 1 / (2^24 - 1), the most that storing a value may
      // move it. A depth of 0.3 is expected as 0.3 x 0.5 + 0.25 = 0.4.
      if (std::fabs(read[size_t(y) * Size + x] - want) > 1.0 / 16777215.0 && wrong++ < 4)
        ADD_FAILURE() << "depth at " << x << ", " << y << ": " << read[size_t(y) * Size + x] << ", not " << want;
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(DrawPixelsDriver, StencilImagesWriteThroughTheWriteMask) {
  uint8_t stencils[kDpW * kDpH];
  // 17 k + 3 has the low nibble (k + 3) mod 16, which runs from 3 to 14 over the twelve texels:
  // the part that the write mask lets through is different for each texel.
  for (int k = 0; k < kDpW * kDpH; ++k)
    stencils[k] = uint8_t(17 * k + 3);
  gl("glClearStencil", GLint(0xA5));
  gl("glClear", GLenum(GL_STENCIL_BUFFER_BIT));
  // Set after the clear, because glClear obeys the stencil write mask too and would have cleared
  // only the low nibble.
  gl("glStencilMask", GLuint(0x0F));
  gl("glWindowPos2i", GLint(3), GLint(4));
  gl("glPixelZoom", 1.0f, 2.0f);
  gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(stencils));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPixelZoom", 1.0f, 1.0f);
  gl("glStencilMask", GLuint(0xFF));
  std::vector<uint8_t> read(size_t(Size) * Size, 0);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_STENCIL_INDEX),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const int i = dpCoveringTexel(x, 3, 1, kDpW), j = dpCoveringTexel(y, 4, 2, kDpH);
      // The high nibble keeps the clear value's 0xA and the low one comes from the image: texel 1
      // holds 20 = 0x14 and lands as 0xA4.
      const int want = i < 0 || j < 0 ? 0xA5 : (0xA0 | (stencils[j * kDpW + i] & 0x0F));
      if (read[size_t(y) * Size + x] != want && wrong++ < 4)
        ADD_FAILURE() << "stencil at " << x << ", " << y << ": " << int(read[size_t(y) * Size + x]) << ", not "
                      << want;
    }
  EXPECT_EQ(wrong, 0u);
}

constexpr GLenum kDpMapStencil = 0x0D11, kDpIndexShift = 0x0D12, kDpIndexOffset = 0x0D13, kDpMapSToS = 0x0C71;
// The stencil images are 5 x 3, so a row of bytes is not a multiple of 4 and the tests set the
// unpack alignment to 1.
constexpr int kDpSw = 5, kDpSh = 3;
constexpr uint8_t kDpStencilClear = 0xA5;

/// One stencil draw or copy: where, the zoom, the index transfer, the
/// write mask and the client type of the indices.
struct DpStencilCase {
  const char* name;
  int rx, ry;
  float zx, zy;
  // Applied to the index in this order, before the map. A negative shift moves right.
  int shift, offset;
  bool map;
  // Bits that are 0 here keep the old stencil value.
  GLuint mask;
  // The type of the client array for draws. Copies have no client data, so their test takes the
  // GL_UNSIGNED_BYTE cases alone.
  GLenum type;
};

/// Entry e of the S-to-S map the cases install.
uint32_t dpStencilMapEntry(uint32_t e) { return (e * 29 + 7) & 0xFF; }

/// The index a source value becomes under GL's index arithmetic: shifted
/// left for a positive shift, right for a negative one, offset, then
/// looked up in the 16-entry map, masked to the map's size.
uint32_t dpTransferredStencil(const DpStencilCase& c, uint32_t v) {
  // Computed in 32 bits without cutting to the stencil's width, so the map sees the shifted and
  // offset index; an unmapped result may exceed 255, and dpExpectStencil masks it. Shift 2 and
  // offset 5 turn 200 into 805, of which 0x25 is stored.
  uint32_t index = c.shift >= 0 ? v << c.shift : v >> -c.shift;
  index += uint32_t(c.offset);
  return c.map ? dpStencilMapEntry(index & 15) : index;
}

// Adds the index-transfer state and its expectation to the base fixture. The order within a pass
// is: clear and draw any source, dpSetStencilTransfer, the call under test,
// dpClearStencilTransfer, dpExpectStencil.
class DrawPixelsStencilDriver : public DrawPixelsDriver {
protected:
  static void dpSetStencilTransfer(const DpStencilCase& c) {
    // The map is loaded for each case, but takes effect only where GL_MAP_STENCIL is on. GL
    // requires its size to be a power of two, which is why the lookup can mask with 15.
    std::vector<GLuint> map(16);
    for (uint32_t e = 0; e < 16; ++e)
      map[e] = dpStencilMapEntry(e);
    gl("glPixelMapuiv", kDpMapSToS, GLsizei(16), static_cast<const GLuint*>(map.data()));
    gl("glPixelTransferi", kDpIndexShift, GLint(c.shift));
    gl("glPixelTransferi", kDpIndexOffset, GLint(c.offset));
    gl("glPixelTransferi", kDpMapStencil, GLint(c.map ? GL_TRUE : GL_FALSE));
    gl("glPixelZoom", c.zx, c.zy);
    // The write mask also restricts glClear, so a case's state may only be set once the stencil
    // has been cleared.
    gl("glStencilMask", c.mask);
  }
  // Undoes what dpSetStencilTransfer changed, except for the contents of the map, which have no
  // effect while mapping is off. It must run before the readback, as glReadPixels shifts and
  // offsets stencil indices too, and before the next case's clear.
  static void dpClearStencilTransfer() {
    gl("glPixelTransferi", kDpIndexShift, GLint(0));
    gl("glPixelTransferi", kDpIndexOffset, GLint(0));
    gl("glPixelTransferi", kDpMapStencil, GLint(GL_FALSE));
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glStencilMask", GLuint(0xFF));
  }
  /// The window's stencil is \p source (kDpSw x kDpSh values) drawn at the
  /// case's place under its zoom, transfer and mask over \p under(x, y).
  template <typename U>
  static void dpExpectStencil(const DpStencilCase& c, const std::vector<uint32_t>& source, U under) {
    std::vector<uint8_t> read(size_t(Size) * Size, 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_STENCIL_INDEX),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const int i = dpCoveringTexel(x, c.rx, c.zx, kDpSw), j = dpCoveringTexel(y, c.ry, c.zy, kDpSh);
        // What the pixel held before the draw or copy. It supplies the bits outside the write mask
        // as well as the pixels outside the image.
        const uint32_t old = under(x, y);
        // Traced for offset 300 with mask 0x3C over 0xA5: the source byte 161 becomes 461 = 0x1CD,
        // whose masked bits are 0x0C; the old value keeps 0x81, and 0x8D is stored. The final 0xFF
        // cuts the result to the 8 bits of the buffer.
        const uint32_t want =
            i < 0 || j < 0 ? old
                           : ((old & ~c.mask) | (dpTransferredStencil(c, source[size_t(j * kDpSw + i)]) & c.mask)) &
                                 0xFF;
        if (read[size_t(y) * Size + x] != want && wrong++ < 4)
          ADD_FAILURE() << c.name << ": stencil at " << x << ", " << y << ": " << int(read[size_t(y) * Size + x])
                        << ", not " << want;
      }
    EXPECT_EQ(wrong, 0u) << c.name;
  }
};

// Two placements traced: at (-2, 62) unzoomed, columns 0 to 2 show texels 2 to 4 and rows 62 and
// 63 show rows 0 and 1. At (20, 50) with zoom 0.5 x -2, columns 20 and 21 show texels 1 and 3, and
// the rows run down from 49 to 44. No case touches the lower left 5 x 3 pixels, where the copy
// test keeps its source.
const DpStencilCase kDpStencilCases[] = {
    {"shift 2, offset 5, zoom 2 x 3", 6, 7, 2.0f, 3.0f, 2, 5, false, 0xFF, GL_UNSIGNED_BYTE},
    {"shift -1 of 16-bit indices, the map, zoom -2 x 1", 40, 10, -2.0f, 1.0f, -1, 0, true, 0xFF, GL_UNSIGNED_SHORT},
    {"offset 300, mask 0x3C, zoom 0.5 x -2", 20, 50, 0.5f, -2.0f, 0, 300, false, 0x3C, GL_UNSIGNED_BYTE},
    {"a vertical flip alone, shift 1", 30, 30, 1.0f, -1.0f, 1, 0, false, 0xFF, GL_UNSIGNED_BYTE},
    {"unzoomed, clipped at the left and top, shift 3, mask 0xF0", -2, 62, 1.0f, 1.0f, 3, 1, false, 0xF0,
     GL_UNSIGNED_BYTE},
    {"zoom 1 x 2 with the map and mask 0x0F", 50, 20, 1.0f, 2.0f, 0, 3, true, 0x0F, GL_UNSIGNED_SHORT},
    {"zoom 3 x 1 clipped at the right", 58, 2, 3.0f, 1.0f, 0, 0, false, 0xFF, GL_UNSIGNED_BYTE},
};

TEST_P(DrawPixelsStencilDriver, StencilDrawsTakeTheIndexTransferTheZoomAndTheWriteMask) {
  std::vector<uint32_t> source(kDpSw * kDpSh);
  // Sixteen-bit values with both bytes in use: k = 0 gives 11 x 131 = 1441 = 0x05A1. The
  // multiplication binds tighter than the &, so the mask cuts the finished product.
  for (size_t k = 0; k < source.size(); ++k)
    source[k] = uint32_t(37 * k + 11) * 131u & 0xFFFF;
  // Tight rows: five bytes or five shorts a row.
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const DpStencilCase& c : kDpStencilCases) {
    // Runs with the full write mask, since the previous case ended in dpClearStencilTransfer; each
    // case therefore starts from 0xA5 in the whole window.
    gl("glClearStencil", GLint(kDpStencilClear));
    gl("glClear", GLenum(GL_STENCIL_BUFFER_BIT));
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> shorts;
    for (uint32_t v : source) {
      bytes.push_back(uint8_t(v));
      shorts.push_back(uint16_t(v));
    }
    // The expectation has to start from what the client array really holds. For bytes 1441 is cut
    // to 161 before the shift and the offset; for shorts it stays whole.
    std::vector<uint32_t> values = source;
    if (c.type == GL_UNSIGNED_BYTE)
      for (uint32_t& v : values)
        v &= 0xFF;
    // Both arrays live until the end of the pass, so the pointer stays valid through the draw,
    // whichever type the case has.
    const void* pixels = c.type == GL_UNSIGNED_BYTE ? static_cast<const void*>(bytes.data())
                                                    : static_cast<const void*>(shorts.data());
    gl("glWindowPos2i", GLint(c.rx), GLint(c.ry));
    dpSetStencilTransfer(c);
    gl("glDrawPixels", GLsizei(kDpSw), GLsizei(kDpSh), GLenum(GL_STENCIL_INDEX), c.type, pixels);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.name;
    dpClearStencilTransfer();
    // The window held nothing but the clear value before the draw.
    dpExpectStencil(c, values, [](int, int) { return uint32_t(kDpStencilClear); });
  }
}

TEST_P(DrawPixelsStencilDriver, StencilCopiesApplyTheTransferZoomAndMaskOnce) {
  // The source: stencil (x * 7 + y * 19) & 0xFF at (x, y) of the lower left
  // 5 x 3 pixels, drawn untransferred; the copies land at each case's place.
  std::vector<uint8_t> first(kDpSw * kDpSh);
  // The same numbers as in first, widened to the type that dpExpectStencil takes.
  std::vector<uint32_t> values(kDpSw * kDpSh);
  // Each value is 200 + 7 i + 19 j cut to a byte. Only the last texel (4, 2) wraps, from 266 to
  // 10. The right-hand assignment runs first, so values receives the byte that was stored in
  // first.
  for (int j = 0; j < kDpSh; ++j)
    for (int i = 0; i < kDpSw; ++i)
      values[size_t(j * kDpSw + i)] = first[size_t(j * kDpSw + i)] = uint8_t(i * 7 + j * 19 + 200);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const DpStencilCase& c : kDpStencilCases) {
    if (c.type != GL_UNSIGNED_BYTE)
      continue;
    gl("glClearStencil", GLint(kDpStencilClear));
    gl("glClear", GLenum(GL_STENCIL_BUFFER_BIT));
    gl("glWindowPos2i", GLint(0), GLint(0));
    // Draws the source under default transfer, zoom and mask, which is why dpSetStencilTransfer
    // comes after it; otherwise the source itself would already be transformed.
    gl("glDrawPixels", GLsizei(kDpSw), GLsizei(kDpSh), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(first.data()));
    gl("glWindowPos2i", GLint(c.rx), GLint(c.ry));
    dpSetStencilTransfer(c);
    // A transfer applied on both the read and the write side would show: 200 under shift 2 and
    // offset 5 is 0x25 = 37 after one pass, but 37 x 4 + 5 = 153 after two.
    gl("glCopyPixels", GLint(0), GLint(0), GLsizei(kDpSw), GLsizei(kDpSh), kDpStencil);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.name;
    dpClearStencilTransfer();
    // The source still stands in the lower left 5 x 3 pixels and the rest holds the clear value;
    // both must come through the copy unchanged outside its destination.
    dpExpectStencil(c, values, [&](int x, int y) {
      return x < kDpSw && y < kDpSh ? uint32_t(first[size_t(y * kDpSw + x)]) : uint32_t(kDpStencilClear);
    });
  }
}

TEST_P(DrawPixelsStencilDriver, DepthCopiesApplyTheScaleAndBiasOnce) {
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  // A uniform source is enough here, as the question is the value and not the placement: 0.25
  // becomes 0.375 after one scale and bias, and 0.4375 after two.
  gl("glClearDepth", 0.25);
  gl("glClear", GLenum(GL_DEPTH_BUFFER_BIT));
  gl("glPixelTransferf", kDpDepthScale, 0.5f);
  gl("glPixelTransferf", kDpDepthBias, 0.25f);
  gl("glWindowPos2i", GLint(30), GLint(30));
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(8), GLsizei(8), kDpDepth);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Reset before the readback, which would otherwise scale and bias the depths once more.
  gl("glPixelTransferf", kDpDepthScale, 1.0f);
  gl("glPixelTransferf", kDpDepthBias, 0.0f);
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  std::vector<float> depth(size_t(Size) * Size, -1.0f);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<void*>(depth.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const bool copied = x >= 30 && x < 38 && y >= 30 && y < 38;
      const double want = copied ? 0.25 * 0.5 + 0.25 : 0.25;
      if (std::fabs(depth[size_t(y) * Size + x] - want) > 1.0 / 16777215.0 && wrong++ < 4)
        ADD_FAILURE() << "depth at " << x << ", " << y << ": " << depth[size_t(y) * Size + x] << ", not " << want;
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(DrawPixelsDriver, CopiesReadTheSourceAsItWasAndClipToTheReadFramebuffer) {
  const std::vector<uint8_t> image = dpImage();
  gl("glWindowPos2i", GLint(10), GLint(10));
  dpDraw(image);
  // Onto itself, one column right and one row up: the overlap reads the
  // image as drawn, not as the copy rewrites it.
  gl("glWindowPos2i", GLint(11), GLint(11));
  gl("glCopyPixels", GLint(10), GLint(10), GLsizei(kDpW), GLsizei(kDpH), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The copy lies over the original, so its rectangle at (11, 11) is looked up first. What remains
  // of the original is its left column and its bottom row.
  dpExpectWindow([](int x, int y) {
    int i = dpCoveringTexel(x, 11, 1, kDpW), j = dpCoveringTexel(y, 11, 1, kDpH);
    if (i < 0 || j < 0)
      i = dpCoveringTexel(x, 10, 1, kDpW), j = dpCoveringTexel(y, 10, 1, kDpH);
    if (i < 0 || j < 0)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, j);
  });

  // (-5, 0, 10, 10) of a window whose columns 0 to 4 hold a copy of the
  // image: the 5 columns that exist land 5 x zoom to the right.
  const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
  // The second half needs a window without the first two images.
  fill(unit(kDpFill[0]), unit(kDpFill[1]), unit(kDpFill[2]), unit(kDpFill[3]));
  gl("glUseProgram", GLuint(0));
  gl("glWindowPos2i", GLint(0), GLint(0));
  dpDraw(image);
  gl("glWindowPos2i", GLint(20), GLint(30));
  gl("glPixelZoom", 2.0f, 1.0f);
  // The five columns left of the window do not exist and are skipped, but they still advance the
  // destination: 20 + 5 x 2 = 30. The visible part then covers columns 30 to 39 and rows 30 to 39.
  gl("glCopyPixels", GLint(-5), GLint(0), GLsizei(10), GLsizei(10), kDpColor);
  gl("glPixelZoom", 1.0f, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int x, int y) {
    // The copy: source column s (0 to 4) and row t at 30 + 2 s.. and 30 + t.
    const int s = dpCoveringTexel(x, 30, 2, 5), t = dpCoveringTexel(y, 30, 1, 10);
    int i = -1, j = -1;
    if (s >= 0 && t >= 0)
      i = s, j = t;
    else
      i = dpCoveringTexel(x, 0, 1, 5), j = dpCoveringTexel(y, 0, 1, 10);
    // Source column 4 and rows 3 to 9 hold the fill, so the copy carries fill colour there.
    // Cutting (i, j) to the image's size covers that case for the copy and the original alike.
    if (i < 0 || j < 0 || i >= kDpW || j >= kDpH)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, j);
  });
}

// Under a GLSL program the image and its copy keep their own colours (the
// program's fragment stage is not run for them), and the next draw runs the
// program again.
TEST_P(DrawPixelsDriver, UnderAGlslProgramImagesKeepTheirColoursAndTheNextDrawRunsTheProgram) {
  const std::vector<uint8_t> image = dpImage();
  // The program writes magenta, a colour that neither the image nor the fill contains, so one
  // image pixel run through the fragment stage would be noticed.
  use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(1.0, 0.0, 1.0, 1.0); }\n");
  gl("glWindowPos2i", GLint(10), GLint(10));
  dpDraw(image);
  gl("glWindowPos2i", GLint(30), GLint(20));
  gl("glCopyPixels", GLint(10), GLint(10), GLsizei(kDpW), GLsizei(kDpH), kDpColor);
  // The strip covers the square from (40, 40) to the window's upper right corner. The images at
  // (10, 10) and (30, 20) end before column 40, so neither is painted over.
  clipVertices({{40, 40}, {64, 40}, {40, 64}, {64, 64}});
  draw(GL_TRIANGLE_STRIP, 4);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int x, int y) {
    if (x >= 40 && y >= 40)
      return std::array<uint8_t, 4>{255, 0, 255, 255};
    for (const auto& at : {std::pair<int, int>{10, 10}, {30, 20}}) {
      const int i = dpCoveringTexel(x, at.first, 1, kDpW), j = dpCoveringTexel(y, at.second, 1, kDpH);
      if (i >= 0 && j >= 0)
        return dpTexel(i, j);
    }
    return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
  });
}

// A copy onto itself at the same place changes nothing and may be
// skipped, but not under blending: GL_ONE, GL_ONE doubles every channel.
TEST_P(DrawPixelsDriver, ACopyOntoItselfStillBlends) {
  // The raster position equals the source's corner, which makes source and destination the same
  // pixels.
  gl("glWindowPos2i", GLint(10), GLint(12));
  gl("glCopyPixels", GLint(10), GLint(12), GLsizei(4), GLsizei(5), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE));
  gl("glCopyPixels", GLint(10), GLint(12), GLsizei(4), GLsizei(5), kDpColor);
  gl("glDisable", GLenum(GL_BLEND));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int x, int y) {
    // The rectangle is 4 wide and 5 high: columns 10 to 13 and rows 12 to 16. There the fill 51,
    // 102, 153, 255 turns into 102, 204, 255, 255, the last two held at the maximum.
    const bool copied = x >= 10 && x < 14 && y >= 12 && y < 17;
    std::array<uint8_t, 4> want{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    if (copied)
      for (uint8_t& c : want)
        c = uint8_t(std::min(255, 2 * int(c)));
    return want;
  });
}

TEST_P(DrawPixelsDriver, CopiesOfColourApplyTheTransferOnce) {
  const std::vector<uint8_t> image = dpImage();
  gl("glWindowPos2i", GLint(0), GLint(0));
  dpDraw(image);
  // Set after the source is drawn, so the image in the window still has its full reds and the
  // scale belongs to the copy alone.
  gl("glPixelTransferf", kDpRedScale, 0.5f);
  gl("glWindowPos2i", GLint(40), GLint(40));
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(kDpW), GLsizei(kDpH), kDpColor);
  gl("glPixelTransferf", kDpRedScale, 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int x, int y) {
    int i = dpCoveringTexel(x, 40, 1, kDpW), j = dpCoveringTexel(y, 40, 1, kDpH);
    if (i >= 0 && j >= 0) {
      std::array<uint8_t, 4> t = dpTexel(i, j);
      // The red 130 is expected as 65; scaled on both the read and the write it would be about 32.
      t[0] = uint8_t(std::nearbyint(t[0] / 255.0 * 0.5 * 255.0));
      return t;
    }
    i = dpCoveringTexel(x, 0, 1, kDpW), j = dpCoveringTexel(y, 0, 1, kDpH);
    if (i < 0 || j < 0)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, j);
  });
}

TEST_P(DrawPixelsDriver, CopiesOfDepthAndStencilMoveTheirPlanes) {
  // Depth 0.25 left of x = 8, 0.75 from there; stencil 7 below y = 8, 9 above.
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  // Depth copies write through the depth test, which must be on for the buffer to change;
  // GL_ALWAYS keeps the old depth from deciding.
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  gl("glClearDepth", 0.25);
  gl("glClearStencil", GLint(7));
  gl("glClear", GLenum(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  // glClear obeys the scissor, so the second clear of each plane overwrites just the part from
  // column 8, or from row 8, upwards.
  gl("glScissor", GLint(8), GLint(0), GLsizei(Size - 8), GLsizei(Size));
  gl("glClearDepth", 0.75);
  gl("glClear", GLenum(GL_DEPTH_BUFFER_BIT));
  gl("glScissor", GLint(0), GLint(8), GLsizei(Size), GLsizei(Size - 8));
  gl("glClearStencil", GLint(9));
  gl("glClear", GLenum(GL_STENCIL_BUFFER_BIT));
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  // (4, 4, 8, 8) onto (30, 40).
  gl("glWindowPos2i", GLint(30), GLint(40));
  // The source rectangle from 4 to 11 straddles both borders, so its four 4 x 4 quarters hold the
  // four combinations of depth and stencil. Copying one plane must leave the other as it was until
  // its own copy comes.
  gl("glCopyPixels", GLint(4), GLint(4), GLsizei(8), GLsizei(8), kDpDepth);
  gl("glCopyPixels", GLint(4), GLint(4), GLsizei(8), GLsizei(8), kDpStencil);
  // Both planes at once onto (50, 10).
  gl("glWindowPos2i", GLint(50), GLint(10));
  gl("glCopyPixels", GLint(4), GLint(4), GLsizei(8), GLsizei(8), GLenum(GL_DEPTH_STENCIL));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  std::vector<float> depth(size_t(Size) * Size, -1.0f);
  std::vector<uint8_t> stencil(size_t(Size) * Size, 0);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<void*>(depth.data()));
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_STENCIL_INDEX),
     GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(stencil.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t wrong = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      // Maps a destination pixel back to the pixel it was copied from, while others stand for
      // themselves. Pixel (34, 43) comes from (8, 7) and is expected with depth 0.75 and stencil
      // 7.
      int sx = x, sy = y;
      if (x >= 30 && x < 38 && y >= 40 && y < 48)
        sx = x - 30 + 4, sy = y - 40 + 4;
      if (x >= 50 && x < 58 && y >= 10 && y < 18)
        sx = x - 50 + 4, sy = y - 10 + 4;
      const double wantDepth = sx < 8 ? 0.25 : 0.75;
      const int wantStencil = sy < 8 ? 7 : 9;
      const size_t k = size_t(y) * Size + x;
      if ((std::fabs(depth[k] - wantDepth) > 1.0 / 16777215.0 || stencil[k] != wantStencil) && wrong++ < 4)
        ADD_FAILURE() << "at " << x << ", " << y << ": depth " << depth[k] << " stencil " << int(stencil[k]);
    }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(DrawPixelsDriver, ErrorsAndSilentReturns) {
  // Holds 64 RGBA texels, enough for the 8 x 8 draw below. It is black with alpha 0, so an image
  // drawn by mistake would differ from the fill.
  const std::vector<uint8_t> image(size_t(64) * 4, 0);
  const void* data = image.data();
  // The calls are plain function pointers, which lambdas without captures convert to; the pixel
  // pointer therefore arrives as a parameter.
  struct Case {
    const char* name;
    void (*call)(const void* data);
    GLenum error;
  };
  // The first row has two errors at once and expects the one for the format, which fixes the order
  // of the checks. The clipped copy starts at column 64, where no source pixel exists, and counts
  // as a valid call that draws nothing.
  const Case cases[] = {
      {"width -1 with a bad format reports the format",
       [](const void* d) { gl("glDrawPixels", GLsizei(-1), GLsizei(1), GLenum(0x1234), GLenum(GL_UNSIGNED_BYTE), d); },
       GL_INVALID_ENUM},
      {"width -1", [](const void* d) { gl("glDrawPixels", GLsizei(-1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), d); },
       GL_INVALID_VALUE},
      {"width 0", [](const void* d) { gl("glDrawPixels", GLsizei(0), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), d); },
       GL_NO_ERROR},
      {"an integer format",
       [](const void* d) { gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA_INTEGER), GLenum(GL_UNSIGNED_BYTE), d); },
       GL_INVALID_OPERATION},
      {"copy type GL_RGBA", [](const void*) { gl("glCopyPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGBA)); },
       GL_INVALID_ENUM},
      {"copy height -1", [](const void*) { gl("glCopyPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(-1), kDpColor); },
       GL_INVALID_VALUE},
      {"copy clipped away", [](const void*) { gl("glCopyPixels", GLint(Size), GLint(0), GLsizei(4), GLsizei(4), kDpColor); },
       GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glWindowPos2i", GLint(0), GLint(0));
    c.call(data);
    EXPECT_EQ(glError(), c.error);
  }
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });

  // The temporary image of a colour draw is bounded by the texture size.
  GLint maxSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  // One texel wider than the largest texture, with the memory for it really allocated, so the
  // width is the single thing that can be refused.
  const std::vector<uint8_t> wide(size_t(maxSize + 1) * 4, 0);
  gl("glDrawPixels", GLsizei(maxSize + 1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(wide.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));

  // Zoom (0, 1) draws nothing; inside glBegin/glEnd is an error.
  gl("glPixelZoom", 0.0f, 1.0f);
  gl("glDrawPixels", GLsizei(8), GLsizei(8), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(8), GLsizei(8), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPixelZoom", 1.0f, 1.0f);
  gl("glBegin", GLenum(GL_POINTS));
  gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), data);
  // The error is read after glEnd, because glGetError is itself not allowed between glBegin and
  // glEnd.
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));

  // Rasterizer discard and an invalid raster position draw nothing, with
  // no error.
  const std::vector<uint8_t> picture = dpImage();
  gl("glWindowPos2i", GLint(2), GLint(2));
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  dpDraw(picture);
  gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
  // Under the default matrices z = 5 is outside the clip volume, so the raster position becomes
  // invalid and stays so until it is set again.
  gl("glRasterPos3f", 0.0f, 0.0f, 5.0f);
  dpDraw(picture);
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(8), GLsizei(8), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });

  // The read buffer GL_NONE has no colour to copy; an invalid raster
  // position returns before that check.
  gl("glReadBuffer", GLenum(GL_NONE));
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // glWindowPos makes the position valid again; the same copy now gets as far as the read buffer
  // and reports the error.
  gl("glWindowPos2i", GLint(0), GLint(0));
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The comparison reads the window through the read buffer, so it has to name the back buffer
  // again first.
  gl("glReadBuffer", GLenum(GL_BACK));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
}

// One pair of conditions and the error expected from it. A case of two conditions with GL_NO_ERROR
// expects the earlier check to return silently before the later one can raise its error.
struct DpPrologueCase {
  const char* name;
  /// Sets two conditions up; the earlier check of the two decides.
  void (*set)(GLuint framebuffer, GLuint query);
  // Undoes what set changed apart from the framebuffer binding, which the loop over the cases
  // resets itself.
  void (*reset)();
  GLenum error;
  // True where set leaves a glBegin open. State queries and glGetError are then put off until
  // reset has called glEnd.
  bool insideBegin = false;
};

// glBitmap, glDrawPixels and glCopyPixels share one prologue of checks in
// one order: each case holds two conditions, and only the first one
// decides. No case draws into the window, and none moves the raster
// position.
TEST_P(DrawPixelsDriver, ThePrologueChecksInItsOrder) {
  GLuint empty = 0, integer = 0, colour = 0, query = 0;
  // This framebuffer gets no attachment, which makes it incomplete; the second one is complete but
  // has an integer colour buffer.
  gl("glGenFramebuffers", GLsizei(1), &empty);
  gl("glGenFramebuffers", GLsizei(1), &integer);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8UI), GLsizei(8), GLsizei(8));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), integer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  // A query that counted no sample: a conditional render on it skips.
  gl("glGenQueries", GLsizei(1), &query);
  // Nothing is drawn between begin and end, so the sample count is 0. GL_QUERY_WAIT below waits
  // for that result, so the conditional render is certain to skip.
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const DpPrologueCase cases[] = {
      {"rasterizer discard before an incomplete framebuffer",
       [](GLuint fbo, GLuint) {
         gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
         gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
       },
       [] { gl("glDisable", GLenum(GL_RASTERIZER_DISCARD)); }, GL_NO_ERROR},
      {"a skipping conditional render before an incomplete framebuffer",
       [](GLuint fbo, GLuint q) {
         gl("glBeginConditionalRender", q, GLenum(GL_QUERY_WAIT));
         gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
       },
       [] { gl("glEndConditionalRender"); }, GL_NO_ERROR},
      {"an incomplete framebuffer before an invalid raster position",
       [](GLuint fbo, GLuint) {
         gl("glRasterPos3f", 0.0f, 0.0f, 5.0f);
         gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
       },
       [] {}, GL_INVALID_FRAMEBUFFER_OPERATION},
      {"inside glBegin/glEnd before an invalid raster position",
       [](GLuint, GLuint) {
         gl("glRasterPos3f", 0.0f, 0.0f, 5.0f);
         gl("glBegin", GLenum(GL_POINTS));
       },
       [] { gl("glEnd"); }, GL_INVALID_OPERATION, true},
  };
  const std::vector<uint8_t> image = dpImage();
  // One byte a row for a bitmap 4 wide and 3 high, which holds only with an unpack alignment of 1;
  // with 4, GL would step four bytes a row and read past the array.
  const GLubyte bits[3] = {0xF0, 0xF0, 0xF0};
  using Call = void (*)(const std::vector<uint8_t>&, const GLubyte*);
  const std::pair<const char*, Call> calls[] = {
      {"glBitmap", [](const std::vector<uint8_t>&, const GLubyte* b) {
         // The move of (6, 2) is what the raster position check looks for: a glBitmap that got
         // past the prologue would shift the position.
         gl("glBitmap", GLsizei(4), GLsizei(3), 0.0f, 0.0f, 6.0f, 2.0f, b);
       }},
      {"glDrawPixels", [](const std::vector<uint8_t>& i, const GLubyte*) { dpDraw(i); }},
      {"glCopyPixels", [](const std::vector<uint8_t>&, const GLubyte*) {
         gl("glCopyPixels", GLint(0), GLint(0), GLsizei(4), GLsizei(4), kDpColor);
       }},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  const auto rasterPosition = [] {
    std::array<float, 4> p{};
    gl("glGetFloatv", GLenum(0x0B07), p.data());
    return p;
  };
  const auto runCases = [&](const DpPrologueCase* first, size_t count, GLuint fbo) {
    for (size_t k = 0; k < count; ++k) {
      const DpPrologueCase& c = first[k];
      for (const auto& [name, call] : calls) {
        SCOPED_TRACE(std::string(c.name) + ", " + name);
        // Earlier cases leave the raster position invalid, so each call starts from a valid one
        // and set decides whether it stays valid.
        gl("glWindowPos2i", GLint(20), GLint(20));
        c.set(fbo, query);
        // No query may run inside glBegin/glEnd: there the position is
        // read after glEnd only.
        const std::array<float, 4> before = c.insideBegin ? std::array<float, 4>{} : rasterPosition();
        call(image, bits);
        // Comes before the error check, since in the glBegin case the error can be read only after
        // glEnd.
        c.reset();
        EXPECT_EQ(glError(), c.error);
        if (!c.insideBegin) {
          EXPECT_EQ(rasterPosition(), before) << "the raster position stays";
        }
        // Back to the window for the next call, whose set binds the framebuffer again if it wants
        // it.
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      }
    }
  };
  // These cases share the incomplete framebuffer; the integer ones below run through the same loop
  // with the other object.
  runCases(cases, std::size(cases), empty);
  // An integer draw buffer needs a fragment stage, checked after the
  // raster position.
  const DpPrologueCase integerCases[] = {
      {"an invalid raster position before an integer draw buffer",
       [](GLuint fbo, GLuint) {
         gl("glRasterPos3f", 0.0f, 0.0f, 5.0f);
         gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
       },
       [] {}, GL_NO_ERROR},
      {"an integer draw buffer without a fragment stage",
       [](GLuint fbo, GLuint) { gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo); }, [] {},
       GL_INVALID_OPERATION},
  };
  runCases(integerCases, std::size(integerCases), integer);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
}

TEST_P(DrawPixelsDriver, UnpackBufferOffsetsFollowTheElementSize) {
  GLuint pbo = 0;
  gl("glGenBuffers", GLsizei(1), &pbo);
  // While a buffer is bound here, the pointer argument of glDrawPixels is a byte offset into it.
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), pbo);
  std::vector<uint8_t> bytes(64, 0);
  const std::vector<uint8_t> image = dpImage();
  // The first image row, 16 bytes, starts at offset 1. That offset is fine for bytes but would be
  // misaligned for any larger element.
  std::memcpy(bytes.data() + 1, image.data(), 4 * 4);
  gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
     GLenum(GL_STATIC_DRAW));
  gl("glWindowPos2i", GLint(0), GLint(0));
  // The offset must be a multiple of the element's size: 2 is not a multiple of the 4 bytes of a
  // float.
  gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), reinterpret_cast<const void*>(2));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "floats at offset 2";
  // Offset 4 is aligned, so the size decides here: 4 x 4 texels of four floats are 256 bytes and
  // the buffer has 64.
  gl("glDrawPixels", GLsizei(4), GLsizei(4), GLenum(GL_RGBA), GLenum(GL_FLOAT), reinterpret_cast<const void*>(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "beyond the buffer";
  // 2^31 - 1 rows of 2^31 - 1 float texels span more than 2^64 bytes: the
  // extent must not wrap into one the buffer seems to hold.
  gl("glDrawPixels", GLsizei(0x7FFFFFFF), GLsizei(0x7FFFFFFF), GLenum(GL_RGBA), GLenum(GL_FLOAT),
     reinterpret_cast<const void*>(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an extent past 64 bits";
  // Bytes at offset 1: the first image row's four texels at (6, 7).
  gl("glWindowPos2i", GLint(6), GLint(7));
  gl("glDrawPixels", GLsizei(4), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), reinterpret_cast<const void*>(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
  dpExpectWindow([](int x, int y) {
    const int i = dpCoveringTexel(x, 6, 1, kDpW);
    // Only one row was drawn, so j is 0 for each covered pixel and the row test is a plain
    // comparison.
    if (i < 0 || y != 7)
      return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]};
    return dpTexel(i, 0);
  });
}

TEST_P(DrawPixelsDriver, FeedbackWritesTheTokensAndSelectionNothing) {
  const std::vector<uint8_t> image = dpImage();
  // Sixteen floats, more than the six expected, as an overflow would make glRenderMode return -1
  // instead of a count.
  std::vector<GLfloat> feedback(16, -1.0f);
  gl("glWindowPos2i", GLint(11), GLint(7));
  // GL wants the feedback buffer specified before feedback mode is entered. With the 2D type a
  // position is two floats, so each token takes three.
  gl("glFeedbackBuffer", GLsizei(feedback.size()), kDp2d, feedback.data());
  gl("glRenderMode", kDpFeedback);
  dpDraw(image);
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpColor);
  // Leaving feedback mode is what returns the number of floats written.
  EXPECT_EQ(gl<GLint>("glRenderMode", kDpRender), 6) << "two tokens, each with a position";
  EXPECT_EQ(feedback[0], float(kDpDrawPixelToken));
  EXPECT_EQ(feedback[1], 11.0f);
  EXPECT_EQ(feedback[2], 7.0f);
  EXPECT_EQ(feedback[3], float(kDpCopyPixelToken));
  std::vector<GLuint> hits(8, 0);
  gl("glSelectBuffer", GLsizei(hits.size()), hits.data());
  gl("glRenderMode", kDpSelect);
  gl("glInitNames");
  // A name is on the stack, so a primitive that hit would leave a record; pixel rectangles make
  // none, and the count stays 0.
  gl("glPushName", GLuint(1));
  dpDraw(image);
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpColor);
  EXPECT_EQ(gl<GLint>("glRenderMode", kDpRender), 0) << "no hit";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Neither feedback nor selection mode rasterizes, so the window still holds the fill.
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
}

// Describes one write state and which of the four calls should leave a token under it. The token
// shows that a call got past the early return, without any pixel having to change.
struct DpWriteModeCase {
  const char* name;
  /// Sets the state on top of glColorMask(all false).
  void (*set)();
  /// Whether a token is written by glDrawPixels of colour, of depth, and
  /// (when copies run) glCopyPixels of colour and of depth.
  bool colourDraw, depthDraw;
  // With copies false the two glCopyPixels calls are left out and the last two flags stay false.
  bool copies, colourCopy, depthCopy;
};

// A draw that could change nothing returns before anything else: in
// GL_FEEDBACK it writes no token. A colour image could change nothing
// when no colour is written and neither the alpha, depth (with a depth
// buffer) or stencil (with a stencil buffer) test nor blending is on; a
// depth image when no colour is written, neither the alpha nor the
// stencil test is on, and depth is not both tested and written.
TEST_P(DrawPixelsDriver, DrawsThatCouldChangeNothingReturnAtOnce) {
  // In the row with depth writes off the depth test alone keeps the colour image alive, but it
  // does not help the depth image, which could change neither colour nor depth. Blending behaves
  // the same way, and the alpha and stencil tests keep both kinds of image alive.
  const DpWriteModeCase cases[] = {
      {"every channel masked", [] {}, false, false, true, false, false},
      {"the depth test writing depth", [] { gl("glEnable", GLenum(GL_DEPTH_TEST)); }, true, true, true, true, true},
      {"the depth test with depth writes off",
       [] {
         gl("glEnable", GLenum(GL_DEPTH_TEST));
         gl("glDepthMask", GLboolean(GL_FALSE));
       },
       true, false, true, true, false},
      {"blending", [] { gl("glEnable", GLenum(GL_BLEND)); }, true, false, true, true, false},
      {"the alpha test", [] { gl("glEnable", kDpAlphaTest); }, true, true, true, true, true},
      {"the stencil test", [] { gl("glEnable", GLenum(GL_STENCIL_TEST)); }, true, true, true, true, true},
      {"one channel writable", [] { gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(1), GLboolean(0)); },
       true, true, true, true, true},
      // No draw buffer: a copy has no destination at all.
      {"draw buffer GL_NONE",
       [] {
         // Lifts the colour mask again, so that the missing draw buffer and not the mask is what
         // leaves nothing to write.
         gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
         gl("glDrawBuffer", GLenum(GL_NONE));
       },
       false, false, false, false, false},
  };
  const std::vector<uint8_t> image = dpImage();
  const std::vector<GLfloat> depth(size_t(kDpW) * kDpH, 0.25f);
  for (const DpWriteModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Masks the colour before set runs, so a case can lift part of the mask.
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));
    c.set();
    gl("glWindowPos2i", GLint(3), GLint(4));
    std::vector<GLfloat> feedback(16, -1.0f);
    gl("glFeedbackBuffer", GLsizei(feedback.size()), kDp2d, feedback.data());
    gl("glRenderMode", kDpFeedback);
    dpDraw(image);
    gl("glDrawPixels", GLsizei(kDpW), GLsizei(kDpH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<const void*>(depth.data()));
    if (c.copies) {
      gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpColor);
      gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpDepth);
    }
    std::vector<float> expected;
    // The list follows the order of the calls above. With depth writes off it gives a draw token
    // and a copy token, each followed by 3 and 4, six floats in all.
    for (const auto& [written, token] : {std::pair{c.colourDraw, kDpDrawPixelToken}, {c.depthDraw, kDpDrawPixelToken},
                                         {c.colourCopy, kDpCopyPixelToken}, {c.depthCopy, kDpCopyPixelToken}})
      if (written)
        expected.insert(expected.end(), {float(token), 3.0f, 4.0f});
    const GLint count = gl<GLint>("glRenderMode", kDpRender);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Fatal on a mismatch, because the next line uses count as a length; a negative or larger one
    // must not reach the iterators.
    ASSERT_EQ(count, GLint(expected.size()));
    EXPECT_EQ(std::vector<float>(feedback.begin(), feedback.begin() + count), expected);
    // Returns what any of the cases may have switched on, whichever one ran. The colour mask is
    // set anew at the top of the loop and restored after it.
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDisable", GLenum(GL_BLEND));
    gl("glDisable", kDpAlphaTest);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glDepthMask", GLboolean(GL_TRUE));
    gl("glDrawBuffer", GLenum(GL_BACK));
  }
  gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
}

struct DpDepthStencilCase {
  const char* name;
  GLenum type;
  /// Two 32-bit words per texel; the second is unused by GL_UNSIGNED_INT_24_8.
  uint32_t words[4][2];
};

TEST_P(DrawPixelsDriver, DepthStencilValuesLandInTheirOwnPlanes) {
  const float half = 0.5f, quarter = 0.25f, one = 1.0f, zero = 0.0f;
  // Copies the float's bit pattern into a word, since the client array is built of 32-bit words
  // for both types.
  const auto bits = [](float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
  };
  const DpDepthStencilCase cases[] = {
      {"24_8 words", GL_UNSIGNED_INT_24_8,
       {{0xFFFFFF80u, 0}, {0x80000001u, 0}, {0x400000C8u, 0}, {0x0000004Du, 0}}},
      {"float and stencil byte", GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       {{bits(one), 0xABCDEF80u}, {bits(half), 0x00000101u}, {bits(quarter), 0xFFFFFFC8u}, {bits(zero), 0x4Du}}},
  };
  // The 24_8 type holds depth in its upper 24 bits and stencil in the low 8: 0x400000C8 is depth
  // 0x400000 / 0xFFFFFF and stencil 200.
  const double depths[4] = {1.0, double(0x800000) / 16777215.0, double(0x400000) / 16777215.0, 0.0};
  const double floatDepths[4] = {1.0, 0.5, 0.25, 0.0};
  const int stencils[4] = {128, 1, 200, 77};
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  for (const DpDepthStencilCase& c : cases) {
    SCOPED_TRACE(c.name);
    gl("glClearDepth", 0.75);
    gl("glClearStencil", GLint(9));
    gl("glClear", GLenum(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    std::vector<uint32_t> client;
    for (const auto& texel : c.words) {
      client.push_back(texel[0]);
      // The float type takes two words a texel, depth first. Only the low byte of the second word
      // is stencil: 0xABCDEF80 must be stored as 128, with the upper bits ignored.
      if (c.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV)
        client.push_back(texel[1]);
    }
    gl("glWindowPos2i", GLint(5), GLint(6));
    gl("glDrawPixels", GLsizei(2), GLsizei(2), GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(client.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // A 3 x 3 block is read for a 2 x 2 image, so the extra row and column show whether anything
    // spilled past it.
    float depth[9] = {};
    uint8_t stencil[9] = {};
    gl("glReadPixels", GLint(5), GLint(6), GLsizei(3), GLsizei(3), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(depth));
    // Three stencil bytes make a row. With the pack alignment of 4 the rows would be four bytes
    // apart and run past the nine-byte array.
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(5), GLint(6), GLsizei(3), GLsizei(3), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(stencil));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const bool inside = i < 2 && j < 2;
        const int k = j * 2 + i;
        // k is a valid index only inside the 2 x 2 image, and the conditional uses it only there;
        // outside, the clear value is expected.
        const double wantDepth = !inside ? 0.75 : c.type == GL_UNSIGNED_INT_24_8 ? depths[k] : floatDepths[k];
        EXPECT_NEAR(depth[j * 3 + i], wantDepth, 1.0 / 16777215.0) << i << ", " << j;
        EXPECT_EQ(int(stencil[j * 3 + i]), inside ? stencils[k] : 9) << i << ", " << j;
      }
  }
  gl("glDisable", GLenum(GL_DEPTH_TEST));
}

TEST_P(DrawPixelsDriver, AFramebufferObjectTakesWindowRowsInOrderAndRefusesMissingPlanes) {
  const std::vector<uint8_t> image = dpImage();
  gl("glWindowPos2i", GLint(10), GLint(20));
  dpDraw(image);
  const GLuint fbo = dpColourOnlyFramebuffer();
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const uint8_t stencils[4] = {1, 2, 3, 4};
  // The object bound by dpColourOnlyFramebuffer has colour only, so a stencil draw has no plane to
  // write and a depth copy has none to read.
  gl("glDrawPixels", GLsizei(2), GLsizei(2), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(stencils));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no stencil to draw into";
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpDepth);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no depth to copy";

  // The window's image, read bottom-up from the window-system framebuffer,
  // into the object at (2, 3).
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
  gl("glClear", GLenum(GL_COLOR_BUFFER_BIT));
  // Splits the targets: the copy reads the window and writes the object, whose rows may be stored
  // in the opposite order. The image must still arrive upright.
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0));
  gl("glWindowPos2i", GLint(2), GLint(3));
  gl("glCopyPixels", GLint(10), GLint(20), GLsizei(kDpW), GLsizei(kDpH), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The readback needs the object as the read framebuffer, where the copy had the window.
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), fbo);
  std::vector<uint8_t> read(16 * 16 * 4, 0xEE);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(16), GLsizei(16), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Without zoom a plain offset replaces the box lookup; (2, 3) is where the copy was placed.
      const int i = x - 2, j = y - 3;
      const std::array<uint8_t, 4> want =
          i >= 0 && i < kDpW && j >= 0 && j < kDpH ? dpTexel(i, j) : std::array<uint8_t, 4>{0, 0, 0, 0};
      for (int c = 0; c < 4; ++c)
        if (read[size_t(y * 16 + x) * 4 + c] != want[c] && wrong++ < 4)
          ADD_FAILURE() << "object pixel " << x << ", " << y << " channel " << c << ": "
                        << int(read[size_t(y * 16 + x) * 4 + c]);
    }
  EXPECT_EQ(wrong, 0u);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

// Without a fragment stage an integer colour buffer cannot be written:
// the three pixel rectangles refuse it, and glBitmap does not move.
TEST_P(DrawPixelsDriver, AnIntegerDrawBufferNeedsAFragmentStage) {
  GLuint fbo = 0, colour = 0;
  gl("glGenFramebuffers", GLsizei(1), &fbo);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8UI), GLsizei(16), GLsizei(16));
  // Only the draw target is the integer object. The read target stays on the window, so the copy
  // has an ordinary colour source and it is the destination that is refused.
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), fbo);
  gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_DRAW_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> image = dpImage();
  gl("glWindowPos2i", GLint(1), GLint(1));
  dpDraw(image);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "glDrawPixels";
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(2), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "glCopyPixels";
  // One row of eight bits, padded to the four bytes that the default unpack alignment steps by.
  const uint8_t bits[4] = {0xFF, 0, 0, 0};
  gl("glBitmap", GLsizei(8), GLsizei(1), 0.0f, 0.0f, 3.0f, 0.0f, static_cast<const GLubyte*>(bits));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "glBitmap";
  GLfloat position[4] = {};
  gl("glGetFloatv", GLenum(0x0B07), position);
  // A glBitmap that had been accepted would have moved the position from 1 to 4.
  EXPECT_EQ(position[0], 1.0f);
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
}

TEST_P(DrawPixelsDriver, AMultisampledReadFramebufferIsRefused) {
  GLuint fbo = 0, colour = 0;
  gl("glGenFramebuffers", GLsizei(1), &fbo);
  gl("glGenRenderbuffers", GLsizei(1), &colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(16),
     GLsizei(16));
  // Bound for reading alone, so the window remains the draw target and the refusal can only come
  // from the source's four samples.
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), fbo);
  gl("glFramebufferRenderbuffer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     colour);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glWindowPos2i", GLint(0), GLint(0));
  gl("glCopyPixels", GLint(0), GLint(0), GLsizei(4), GLsizei(4), kDpColor);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The comparison reads through this target, and glReadPixels refuses a multisampled framebuffer
  // as well.
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), GLuint(0));
  dpExpectWindow([](int, int) { return std::array<uint8_t, 4>{kDpFill[0], kDpFill[1], kDpFill[2], kDpFill[3]}; });
}

// Both suites run on a compatibility context, since glDrawPixels, the raster position and the
// pixel-transfer state do not exist in a core profile.
INSTANTIATE_TEST_SUITE_P(Apis, DrawPixelsDriver, ::testing::Values(ContextRequest::compat()), apiName);
INSTANTIATE_TEST_SUITE_P(Apis, DrawPixelsStencilDriver, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
