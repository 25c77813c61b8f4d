// glBitmap through the loaded driver on a 64 x 64 RGBA8 window: the set
// bits take the raster colour through the per-fragment operations, read
// back with glReadPixels from the window's back buffer; the raster
// position advances in every render mode and stays where it was after
// the checks that stop the call. Expected pixels are worked out here from
// the bitmap and GL's blend equation.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kBmCurrentRasterPosition = 0x0B07, kBmFeedback = 0x1C01, kBmSelect = 0x1C02, kBmRender = 0x1C00,
                 kBm2d = 0x0600, kBmBitmapToken = 0x0704, kBmZoomX = 0x0D16, kBmMapColor = 0x0D10;
constexpr uint8_t kBmFill[4] = {51, 102, 153, 255};

/// Two rows of 12 bits, the first byte of each row first, each row padded
/// to the default unpack alignment of 4: row 0 is 1010 0000 1111, row 1
/// is 0000 0001 0001.
constexpr uint8_t kBmRows[2][4] = {{0xA0, 0xF0, 0xFF, 0xFF}, {0x01, 0x10, 0xFF, 0xFF}};

bool bmBitSet(int i, int j) { return (kBmRows[j][i / 8] >> (7 - i % 8)) & 1; }

class BitmapDriver : public PixelScene {
protected:
  void SetUp() override {
    PixelScene::SetUp();
    if (HasFatalFailure())
      return;
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kBmFill[0]), unit(kBmFill[1]), unit(kBmFill[2]), unit(kBmFill[3]));
    gl("glUseProgram", GLuint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  static std::array<float, 4> rasterPosition() {
    std::array<float, 4> p{};
    gl("glGetFloatv", kBmCurrentRasterPosition, p.data());
    return p;
  }

  /// The window's RGBA bytes, bottom row first.
  static std::vector<uint8_t> windowPixels() {
    std::vector<uint8_t> pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    return pixels;
  }

  /// Every pixel is the fill but the bitmap's set bits at (x0, y0), which
  /// are \p mark.
  static void expectBitmapAt(int x0, int y0, const uint8_t mark[4]) {
    const std::vector<uint8_t> pixels = windowPixels();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const int i = x - x0, j = y - y0;
        const bool set = i >= 0 && i < 12 && j >= 0 && j < 2 && bmBitSet(i, j);
        for (int c = 0; c < 4; ++c)
          if (pixels[(size_t(y) * Size + x) * 4 + c] != (set ? mark[c] : kBmFill[c]) && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": "
                          << int(pixels[(size_t(y) * Size + x) * 4 + c]);
      }
    EXPECT_EQ(wrong, 0u);
  }
};

TEST_P(BitmapDriver, SetBitsTakeTheRasterColourAndThePositionAdvances) {
  gl("glColor4f", 1.0f, 0.0f, 1.0f, 1.0f);
  gl("glWindowPos2i", GLint(10), GLint(20));
  gl("glBitmap", GLsizei(12), GLsizei(2), 2.5f, -1.0f, 7.0f, 3.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::array<float, 4> moved = rasterPosition();
  EXPECT_EQ(moved[0], 17.0f);
  EXPECT_EQ(moved[1], 23.0f);
  // floor(10 - 2.5) = 7, floor(20 + 1) = 21.
  const uint8_t magenta[4] = {255, 0, 255, 255};
  expectBitmapAt(7, 21, magenta);
}

// Skip pixels 3 with LSB-first bytes is the pixel route: the same bits
// land in the raster colour, and the transfer state is as before.
TEST_P(BitmapDriver, AnyUnpackLayoutDrawsTheSameBits) {
  // Each byte bit-reversed, shifted on by three bits.
  std::vector<uint8_t> client(2 * 4, 0);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 12; ++i)
      if (bmBitSet(i, j)) {
        const int bit = i + 3;
        client[size_t(j) * 4 + bit / 8] |= uint8_t(1u << (bit % 8));
      }
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(3));
  gl("glPixelStorei", GLenum(GL_UNPACK_LSB_FIRST), GLint(1));
  gl("glPixelZoom", 2.0f, 3.0f);
  gl("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
  gl("glWindowPos2i", GLint(30), GLint(40));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 1.0f, 1.0f, client.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t green[4] = {0, 255, 0, 255};
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(0));
  gl("glPixelStorei", GLenum(GL_UNPACK_LSB_FIRST), GLint(0));
  expectBitmapAt(30, 40, green);
  GLfloat zoom = 0;
  gl("glGetFloatv", kBmZoomX, &zoom);
  EXPECT_EQ(zoom, 2.0f) << "a bitmap is never zoomed, and the zoom stays";
  GLint mapColour = -1;
  gl("glGetIntegerv", kBmMapColor, &mapColour);
  EXPECT_EQ(mapColour, 0);

  // That route beyond the texture size: GL_INVALID_VALUE, and still a move.
  GLint maxSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(3));
  gl("glWindowPos2i", GLint(1), GLint(1));
  std::vector<uint8_t> wide(size_t(maxSize + 1 + 7) / 8 + 1, 0);
  gl("glBitmap", GLsizei(maxSize + 1), GLsizei(1), 0.0f, 0.0f, 4.0f, 0.0f, wide.data());
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(rasterPosition()[0], 5.0f);
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(0));
}

TEST_P(BitmapDriver, TheBitsGoThroughTheFragmentOperations) {
  gl("glColor4f", 1.0f, 1.0f, 0.0f, 0.5f);
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  gl("glWindowPos2i", GLint(40), GLint(5));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // s x 0.5 + d x 0.5 for each channel, d the fill's byte / 255, in exact
  // arithmetic: the stored byte is the nearest one, either neighbour when
  // the value lies on a tie (GL leaves the rounding of ties open).
  {
    const std::vector<uint8_t> pixels = windowPixels();
    const double source[4] = {1.0, 1.0, 0.0, 0.5};
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const int i = x - 40, j = y - 5;
        const bool set = i >= 0 && i < 12 && j >= 0 && j < 2 && bmBitSet(i, j);
        for (int c = 0; c < 4; ++c) {
          const double exact = (source[c] * 0.5 + double(kBmFill[c]) / 255.0 * 0.5) * 255.0;
          const int got = pixels[(size_t(y) * Size + x) * 4 + c];
          const bool ok = set ? std::fabs(got - exact) <= 0.5 + 1e-6 : got == kBmFill[c];
          if (!ok && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << got;
        }
      }
    EXPECT_EQ(wrong, 0u);
  }

  // An alpha test that passes nothing writes nothing.
  gl("glDisable", GLenum(GL_BLEND));
  gl("glEnable", GLenum(0x0BC0));
  gl("glAlphaFunc", GLenum(GL_NEVER), 0.0f);
  gl("glWindowPos2i", GLint(2), GLint(50));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  // So does a depth test that passes nothing, against the window's
  // depth buffer.
  gl("glDisable", GLenum(0x0BC0));
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_NEVER));
  gl("glWindowPos2i", GLint(2), GLint(52));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  const std::vector<uint8_t> pixels = windowPixels();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(pixels[(size_t(50) * Size + 2 + i) * 4], kBmFill[0]) << i;
    EXPECT_EQ(pixels[(size_t(52) * Size + 2 + i) * 4], kBmFill[0]) << i;
  }
  // GL_ALWAYS draws them.
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  EXPECT_EQ(windowPixels()[(size_t(52) * Size + 2) * 4], 255);
}

TEST_P(BitmapDriver, AnEmptyBitmapMovesThePositionInEveryRenderMode) {
  gl("glWindowPos2i", GLint(1), GLint(2));
  gl("glBitmap", GLsizei(0), GLsizei(0), 0.0f, 0.0f, 10.0f, 5.0f, static_cast<const GLubyte*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rasterPosition()[0], 11.0f);
  EXPECT_EQ(rasterPosition()[1], 7.0f);

  std::vector<GLfloat> feedback(16, -1.0f);
  gl("glFeedbackBuffer", GLsizei(feedback.size()), kBm2d, feedback.data());
  gl("glRenderMode", kBmFeedback);
  gl("glBitmap", GLsizei(0), GLsizei(0), 0.0f, 0.0f, 10.0f, 5.0f, static_cast<const GLubyte*>(nullptr));
  EXPECT_EQ(rasterPosition()[0], 21.0f);
  EXPECT_EQ(gl<GLint>("glRenderMode", kBmRender), 3) << "the token and the position";
  EXPECT_EQ(feedback[0], float(kBmBitmapToken));
  EXPECT_EQ(feedback[1], 11.0f);
  EXPECT_EQ(feedback[2], 7.0f);

  std::vector<GLuint> hits(8, 0);
  gl("glSelectBuffer", GLsizei(hits.size()), hits.data());
  gl("glRenderMode", kBmSelect);
  gl("glBitmap", GLsizei(0), GLsizei(0), 0.0f, 0.0f, 10.0f, 5.0f, static_cast<const GLubyte*>(nullptr));
  gl("glRenderMode", kBmRender);
  EXPECT_EQ(rasterPosition()[0], 31.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(BitmapDriver, CallsThatStopEarlyLeaveThePosition) {
  gl("glWindowPos2i", GLint(4), GLint(4));
  gl("glBitmap", GLsizei(-1), GLsizei(2), 0.0f, 0.0f, 10.0f, 5.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(rasterPosition()[0], 4.0f);
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 10.0f, 5.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rasterPosition()[0], 4.0f);
  gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
  // A position outside the view volume is invalid.
  gl("glRasterPos4f", 0.0f, 0.0f, 2.0f, 1.0f);
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 10.0f, 5.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint valid = 1;
  gl("glGetIntegerv", GLenum(0x0B08), &valid);
  EXPECT_EQ(valid, 0);
  gl("glBegin", GLenum(GL_POINTS));
  gl("glBitmap", GLsizei(0), GLsizei(0), 0.0f, 0.0f, 1.0f, 1.0f, static_cast<const GLubyte*>(nullptr));
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "inside glBegin/glEnd";
}

INSTANTIATE_TEST_SUITE_P(Apis, BitmapDriver, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// A user framebuffer whose draw buffer is a GL_RGBA32F renderbuffer gets
// the float family: the raster colour is stored exactly, not in 8 bits.
TEST_P(BitmapDriver, AFloatRenderbufferStoresTheRasterColourExactly) {
  GLuint framebuffer = 0, renderbuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA32F), GLsizei(16), GLsizei(8));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glColor4f", 0.25f, 0.75f, 0.125f, 0.3f);
  gl("glWindowPos2i", GLint(2), GLint(3));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<float> pixels(16 * 8 * 4, -1.0f);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(16), GLsizei(8), GLenum(GL_RGBA), GLenum(GL_FLOAT),
     static_cast<void*>(pixels.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const float colour[4] = {0.25f, 0.75f, 0.125f, 0.3f};
  // Bit 0 of row 0 is set, bit 1 is not.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(pixels[(size_t(3) * 16 + 2) * 4 + c], colour[c]) << c;
    EXPECT_EQ(pixels[(size_t(3) * 16 + 3) * 4 + c], 0.0f) << c;
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// The colour mask keeps the window's other channels: red alone is written
// in the window's own pixel layout.
TEST_P(BitmapDriver, TheColourMaskKeepsTheMaskedChannels) {
  gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
  gl("glColor4f", 1.0f, 1.0f, 1.0f, 0.0f);
  gl("glWindowPos2i", GLint(5), GLint(9));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t redOnly[4] = {255, kBmFill[1], kBmFill[2], kBmFill[3]};
  expectBitmapAt(5, 9, redOnly);
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// 64 x 17 set bits are 1,088 fragments: one full batch of 1,023 and a
// second of 65, every one drawn.
TEST_P(BitmapDriver, FragmentsBeyondOneBatchAreAllDrawn) {
  const std::vector<uint8_t> ones(8 * 17, 0xFF);
  gl("glColor4f", 0.0f, 0.0f, 0.0f, 1.0f);
  gl("glWindowPos2i", GLint(0), GLint(10));
  gl("glBitmap", GLsizei(64), GLsizei(17), 0.0f, 0.0f, 0.0f, 0.0f, ones.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = windowPixels();
  size_t black = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const uint8_t* p = &pixels[(size_t(y) * Size + x) * 4];
      const bool inside = y >= 10 && y < 27;
      if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        ++black;
      else
        EXPECT_FALSE(inside) << x << ", " << y;
    }
  EXPECT_EQ(black, size_t(64 * 17));
}

// GL_FOG blends the raster colour (with the secondary colour added first
// under the colour sum) towards the fog colour by the factor of the raster
// position's fog distance: here the fog coordinate glWindowPos takes,
// under GL_LINEAR from 0 to 4.
TEST_P(BitmapDriver, FogAppliesTheRasterDistancesFactor) {
  constexpr GLenum kFog = 0x0B60, kFogMode = 0x0B65, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66,
                   kFogCoordSource = 0x8450, kFogCoord = 0x8451, kLinear = 0x2601;
  const float fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl("glFogi", kFogMode, GLint(kLinear));
  gl("glFogf", kFogStart, 0.0f);
  gl("glFogf", kFogEnd, 4.0f);
  gl("glFogfv", kFogColor, fogColour);
  gl("glFogi", kFogCoordSource, GLint(kFogCoord));
  gl("glEnable", kFog);
  constexpr GLenum kColorSum = 0x8458;
  struct Case {
    float coordinate;
    bool colourSum;
    uint8_t expected[3];
  };
  // f = (4 - c) / 4; colour f x (primary + secondary when summed) +
  // (1 - f) x 1, the primary black and the secondary (0, 0.25, 0).
  const Case cases[] = {
      {0.0f, false, {0, 0, 0}},
      {1.0f, false, {64, 64, 64}},
      {2.0f, false, {128, 128, 128}},
      {4.0f, false, {255, 255, 255}},
      {2.0f, true, {128, 159, 128}},
      {0.0f, true, {0, 64, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coordinate << (c.colourSum ? " summed" : ""));
    if (c.colourSum)
      gl("glEnable", kColorSum);
    gl("glFogCoordf", c.coordinate);
    gl("glColor4f", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glSecondaryColor3f", 0.0f, 0.25f, 0.0f);
    gl("glWindowPos2i", GLint(20), GLint(30));
    gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
    gl("glDisable", kColorSum);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = windowPixels();
    const uint8_t* p = &pixels[(size_t(30) * Size + 20) * 4];
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(p[ch], c.expected[ch], 1) << "channel " << ch;
  }
  gl("glDisable", kFog);
}

// With texturing on, the set bits take the texel at the raster texture
// coordinates, modulated by the raster colour; with the colour sum on, the
// raster secondary colour is added.
TEST_P(BitmapDriver, TexturingAndTheColourSumUseTheRasterAttributes) {
  constexpr GLenum kTexture2d = GL_TEXTURE_2D, kColorSum = 0x8458;
  const uint8_t texels[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", kTexture2d, texture);
  gl("glTexParameteri", kTexture2d, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", kTexture2d, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glTexImage2D", kTexture2d, GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(1), GLint(0), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
  struct Case {
    const char* what;
    float s;
    bool texture, colourSum;
    uint8_t expected[4];
  };
  const Case cases[] = {
      {"the left texel", 0.25f, true, false, {128, 0, 0, 255}},
      {"the right texel", 0.75f, true, false, {0, 0, 128, 255}},
      {"the colour sum", 0.25f, false, true, {128, 191, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.texture)
      gl("glEnable", kTexture2d);
    if (c.colourSum)
      gl("glEnable", kColorSum);
    gl("glColor4f", 0.5f, 0.5f, 0.5f, 1.0f);
    gl("glSecondaryColor3f", 0.0f, 0.25f, 0.0f);
    gl("glTexCoord2f", c.s, 0.5f);
    gl("glWindowPos2i", GLint(20), GLint(30));
    gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
    gl("glDisable", kTexture2d);
    gl("glDisable", kColorSum);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = windowPixels();
    const uint8_t* p = &pixels[(size_t(30) * Size + 20) * 4];
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(p[ch], c.expected[ch], 1) << "channel " << ch;
  }
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// An enabled assembly fragment program runs for the bitmap's fragments:
// the raster colour and texture coordinates are its fragment.color and
// fragment.texcoord inputs. It replaces GL's fog: under GL_FOG a program
// without a fog option leaves the colour as it is, and one with
// ARB_fog_linear fogs it with GL_FOG off, by the raster position's fog
// coordinate 2 under the fog range 0 to 4 (f = 1 / 2, the fog colour
// white).
TEST_P(BitmapDriver, AnAssemblyFragmentProgramShadesTheBits) {
  constexpr GLenum kFragmentProgram = 0x8804, kAsciiFormat = 0x8875, kFog = 0x0B60, kFogMode = 0x0B65,
                   kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66, kFogCoordSource = 0x8450,
                   kFogCoord = 0x8451, kLinear = 0x2601;
  struct Case {
    const char* what;
    const char* text;
    uint8_t expected[4];
    bool glFog = false;
  };
  const Case cases[] = {
      {"the colour swizzled", "!!ARBfp1.0\nMOV result.color, fragment.color.bgra;\nEND\n", {0, 128, 255, 255}},
      {"texture coordinate 1", "!!ARBfp1.0\nMOV result.color, fragment.texcoord[1];\nEND\n", {64, 191, 0, 255}},
      {"a constant", "!!ARBfp1.0\nMOV result.color, {0.0, 0.0, 1.0, 1.0};\nEND\n", {0, 0, 255, 255}},
      {"GL_FOG on, no fog option", "!!ARBfp1.0\nMOV result.color, fragment.color.bgra;\nEND\n", {0, 128, 255, 255},
       true},
      {"the linear fog option, GL_FOG off",
       "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color.bgra;\nEND\n", {128, 191, 255, 255}},
  };
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  gl("glFogi", kFogMode, GLint(kLinear));
  gl("glFogf", kFogStart, 0.0f);
  gl("glFogf", kFogEnd, 4.0f);
  gl("glFogfv", kFogColor, white);
  gl("glFogi", kFogCoordSource, GLint(kFogCoord));
  gl("glFogCoordf", 2.0f);
  GLuint program = 0;
  gl("glGenProgramsARB", GLsizei(1), &program);
  gl("glBindProgramARB", kFragmentProgram, program);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glProgramStringARB", kFragmentProgram, kAsciiFormat, GLsizei(std::strlen(c.text)),
       static_cast<const void*>(c.text));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glEnable", kFragmentProgram);
    if (c.glFog)
      gl("glEnable", kFog);
    gl("glColor4f", 1.0f, 0.5f, 0.0f, 1.0f);
    gl("glMultiTexCoord4f", GLenum(GL_TEXTURE1), 0.25f, 0.75f, 0.0f, 1.0f);
    gl("glWindowPos2i", GLint(6), GLint(8));
    gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
    gl("glDisable", kFog);
    gl("glDisable", kFragmentProgram);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectBitmapAt(6, 8, c.expected);
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kBmFill[0]), unit(kBmFill[1]), unit(kBmFill[2]), unit(kBmFill[3]));
    gl("glUseProgram", GLuint(0));
  }
  gl("glDeleteProgramsARB", GLsizei(1), &program);
}

// A bitmap reads no vertex array: a mapped buffer behind an enabled array
// refuses draws, not glBitmap.
TEST_P(BitmapDriver, AMappedVertexArrayBufferDoesNotStopABitmap) {
  constexpr GLenum kVertexArray = 0x8074;
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
  gl("glEnableClientState", kVertexArray);
  ASSERT_NE(gl<void*>("glMapBuffer", GLenum(GL_ARRAY_BUFFER), GLenum(GL_WRITE_ONLY)), nullptr);
  gl("glColor4f", 0.0f, 1.0f, 1.0f, 1.0f);
  gl("glWindowPos2i", GLint(3), GLint(4));
  gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  gl("glDisableClientState", kVertexArray);
  gl("glDeleteBuffers", GLsizei(1), &buffer);
  const uint8_t cyan[4] = {0, 255, 255, 255};
  expectBitmapAt(3, 4, cyan);
}

// glWindowPos places the raster position anywhere a float reaches: a
// bitmap there draws nothing and leaves no error.
TEST_P(BitmapDriver, ARasterPositionFarOutsideTheWindowDrawsNothing) {
  const float positions[][2] = {{1e20f, 5.0f}, {-1e20f, -1e30f}, {5.0f, 3e38f}, {-2147483648.0f, 2147483648.0f}};
  const std::vector<uint8_t> ones(8 * 40, 0xFF);
  for (const auto& p : positions) {
    SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
    gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
    gl("glWindowPos2f", p[0], p[1]);
    gl("glBitmap", GLsizei(40), GLsizei(40), 0.0f, 0.0f, 0.0f, 0.0f, ones.data());
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = windowPixels();
    size_t drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
      drawn += pixels[i] != kBmFill[0];
    EXPECT_EQ(drawn, 0u);
  }
}

// A 45 x 40 bitmap (two columns and two rows of tiles) drawn partly
// outside the window, with and without a scissor box: the set bits inside
// the window and the box take the raster colour, every other pixel keeps
// the fill.
TEST_P(BitmapDriver, TilesAreClippedToTheWindowAndTheScissorBox) {
  constexpr int kW = 45, kH = 40, kStride = 8;
  std::vector<uint8_t> bits(size_t(kStride) * kH);
  for (int j = 0; j < kH; ++j)
    for (int b = 0; b < kStride; ++b)
      bits[size_t(j) * kStride + b] = uint8_t(0x5B * (j + 1) + 0x31 * b);
  const auto bitAt = [&](int i, int j) { return (bits[size_t(j) * kStride + i / 8] >> (7 - i % 8)) & 1; };
  struct Case {
    const char* what;
    int x, y;
    bool scissor;
    int box[4];
  };
  const Case cases[] = {
      {"inside the window", 3, 6, false, {0, 0, 0, 0}},
      {"past the top and right edges", 30, 40, false, {0, 0, 0, 0}},
      {"left of and below the window", -20, -25, false, {0, 0, 0, 0}},
      {"within a scissor box", 3, 6, true, {10, 20, 25, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scissor) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(c.box[0]), GLint(c.box[1]), GLsizei(c.box[2]), GLsizei(c.box[3]));
    }
    gl("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
    gl("glWindowPos2i", GLint(c.x), GLint(c.y));
    gl("glBitmap", GLsizei(kW), GLsizei(kH), 0.0f, 0.0f, 0.0f, 0.0f, bits.data());
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = windowPixels();
    size_t wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const int i = x - c.x, j = y - c.y;
        const bool inBox = !c.scissor || (x >= c.box[0] && x < c.box[0] + c.box[2] && y >= c.box[1] &&
                                          y < c.box[1] + c.box[3]);
        const bool set = inBox && i >= 0 && i < kW && j >= 0 && j < kH && bitAt(i, j);
        const uint8_t green[4] = {0, 255, 0, 255};
        for (int ch = 0; ch < 4; ++ch)
          if (pixels[(size_t(y) * Size + x) * 4 + ch] != (set ? green[ch] : kBmFill[ch]) && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch;
      }
    EXPECT_EQ(wrong, 0u);
    const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
    fill(unit(kBmFill[0]), unit(kBmFill[1]), unit(kBmFill[2]), unit(kBmFill[3]));
    gl("glUseProgram", GLuint(0));
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// A GLSL program shades the bitmap's fragments with the raster position's
// attributes: the colour (1, 0.5, 0, 1), the secondary colour
// (0, 0.25, 0.75), texture coordinate set 1 (0.25, 0.75, 0, 1) and the fog
// coordinate 2 reach gl_Color, gl_SecondaryColor, gl_TexCoord[1] and
// gl_FogFragCoord wherever the link placed them: packed behind the
// vertex stage's outputs when the program has one, in the fixed layout of
// the fixed-function vertex path when it has none. GL's fog does not apply
// to a GLSL program's colour.
TEST_P(BitmapDriver, AGlslProgramShadesTheBitsWithTheRasterAttributes) {
  constexpr GLenum kFog = 0x0B60, kFogMode = 0x0B65, kFogStart = 0x0B63, kFogEnd = 0x0B64, kFogColor = 0x0B66,
                   kFogCoordSource = 0x8450, kFogCoord = 0x8451, kLinear = 0x2601;
  const char* vertexStage = "void main() {\n"
                            "  gl_Position = gl_Vertex;\n"
                            "  gl_FrontColor = gl_Color;\n"
                            "  gl_FrontSecondaryColor = gl_SecondaryColor;\n"
                            "  gl_TexCoord[1] = gl_MultiTexCoord1;\n"
                            "  gl_FogFragCoord = gl_FogCoord;\n"
                            "}\n";
  struct Case {
    const char* what;
    const char* body;
    uint8_t expected[4];
    bool glFog = false;
  };
  const Case cases[] = {
      {"gl_Color", "gl_FragColor = gl_Color.bgra;", {0, 128, 255, 255}},
      {"gl_SecondaryColor", "gl_FragColor = vec4(gl_SecondaryColor.rgb, 1.0);", {0, 64, 191, 255}},
      {"gl_TexCoord[1]", "gl_FragColor = gl_TexCoord[1];", {64, 191, 0, 255}},
      {"gl_FogFragCoord", "gl_FragColor = vec4(gl_FogFragCoord / 4.0, 0.0, 0.0, 1.0);", {128, 0, 0, 255}},
      {"all four, each its own channel",
       "gl_FragColor = vec4(gl_Color.g, gl_TexCoord[1].t, gl_SecondaryColor.b, gl_FogFragCoord / 4.0);",
       {128, 191, 191, 128}},
      {"a constant under GL_FOG", "gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);", {0, 0, 255, 255}, true},
  };
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl("glFogi", kFogMode, GLint(kLinear));
  gl("glFogf", kFogStart, 0.0f);
  gl("glFogf", kFogEnd, 4.0f);
  gl("glFogfv", kFogColor, black);
  gl("glFogi", kFogCoordSource, GLint(kFogCoord));
  for (const bool withVertexStage : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (withVertexStage ? ", with a vertex stage" : ", fragment only"));
      const std::string fragment = std::string("void main() { ") + c.body + " }\n";
      const GLuint program = gl<GLuint>("glCreateProgram");
      // The fixture's own fill program keeps its version.
      VersionLine = "#version 120\n";
      if (withVertexStage)
        gl("glAttachShader", program, compile(GL_VERTEX_SHADER, vertexStage));
      gl("glAttachShader", program, compile(GL_FRAGMENT_SHADER, fragment));
      VersionLine.clear();
      gl("glLinkProgram", program);
      GLint linked = 0;
      gl("glGetProgramiv", program, GLenum(GL_LINK_STATUS), &linked);
      ASSERT_EQ(linked, GL_TRUE);
      gl("glUseProgram", program);
      if (c.glFog)
        gl("glEnable", kFog);
      gl("glFogCoordf", 2.0f);
      gl("glColor4f", 1.0f, 0.5f, 0.0f, 1.0f);
      gl("glSecondaryColor3f", 0.0f, 0.25f, 0.75f);
      gl("glMultiTexCoord4f", GLenum(GL_TEXTURE1), 0.25f, 0.75f, 0.0f, 1.0f);
      gl("glWindowPos2i", GLint(6), GLint(8));
      gl("glBitmap", GLsizei(12), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, &kBmRows[0][0]);
      gl("glDisable", kFog);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      expectBitmapAt(6, 8, c.expected);
      gl("glDeleteProgram", program);
      const auto unit = [](uint8_t v) { return float(v) / 255.0f; };
      fill(unit(kBmFill[0]), unit(kBmFill[1]), unit(kBmFill[2]), unit(kBmFill[3]));
      gl("glUseProgram", GLuint(0));
    }
}

} // namespace
} // namespace qa::test
