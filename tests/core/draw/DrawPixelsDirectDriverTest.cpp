// Plain glDrawPixels of colour through the loaded driver: with no
// per-fragment operation, no zoom and one draw buffer the image is
// converted straight into the surface by the transfer's path, the CPU
// conversion loops for small images, the format converter otherwise
// (and always when the software path is forced), with GL's fragment
// colour clamp, clipped to the framebuffer and the scissor box. The path
// trace shows which ran; expected pixels are worked out here from the
// client image under GL's unpack rules.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kDdFixedOnly = 0x891D, kDdClampFragment = 0x891B, kDdRedBias = 0x0D15, kDdAlphaTest = 0x0BC0;
constexpr GLenum kDdDepthScale = 0x0D1E, kDdDepthBias = 0x0D1F, kDdRedScale = 0x0D14;

/// Texel (i, j) of a test image: every channel distinct.
std::array<uint8_t, 4> ddTexel(int i, int j) {
  return {uint8_t(7 + 23 * i), uint8_t(200 - 17 * j), uint8_t(31 * (i + j) % 256), uint8_t(250 - 9 * i)};
}

/// \p texel as one GL_UNSIGNED_INT_8_8_8_8 word: red in the top byte.
uint32_t ddPackedWord(const std::array<uint8_t, 4>& texel) {
  return uint32_t(texel[0]) << 24 | uint32_t(texel[1]) << 16 | uint32_t(texel[2]) << 8 | texel[3];
}

/// \p texel as the word whose bytes in memory are red, green, blue, alpha.
uint32_t ddBytesWord(const std::array<uint8_t, 4>& texel) {
  uint32_t w = 0;
  std::memcpy(&w, texel.data(), 4);
  return w;
}

const std::array<uint8_t, 4> kDdFill = {0, 0, 255, 255};

class DrawPixelsDirectDriver : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_cpuPixelOpsEnable", softwareOnly() ? "1" : "0"}};
  }
  virtual bool softwareOnly() const { return false; }

  /// A \p size x \p size framebuffer object with one colour renderbuffer
  /// of \p internalFormat, cleared to the fill, bound for drawing and
  /// reading.
  static void ddFramebuffer(GLenum internalFormat, GLsizei size) {
    GLuint fbo = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), internalFormat, size, size);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ddClear();
  }

  /// Out-of-range float colours drawn under every fragment clamp mode.
  static void ddCheckClampOverRoutes();

  static void ddClear() {
    gl("glClearColor", float(kDdFill[0]) / 255.0f, float(kDdFill[1]) / 255.0f, float(kDdFill[2]) / 255.0f,
       float(kDdFill[3]) / 255.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }

  /// glDrawPixels at window (x, y), returning what the path trace printed.
  static std::string ddDrawTraced(float x, float y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                  const void* pixels) {
    gl("glWindowPos2f", x, y);
    testing::internal::CaptureStdout();
    gl("glDrawPixels", width, height, format, type, pixels);
    return testing::internal::GetCapturedStdout();
  }

  /// The bound read framebuffer's \p width x \p height pixels as bytes.
  static std::vector<uint8_t> ddRead(GLsizei width, GLsizei height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), width, height, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(out.data()));
    return out;
  }
};

class DrawPixelsSoftwareDriver : public DrawPixelsDirectDriver {
protected:
  bool softwareOnly() const override { return true; }
};

bool ddTracedDraw(const std::string& trace, const char* label) {
  return trace.rfind(std::string(label) + "=WhichPxFuncToCall(DrawPx", 0) == 0;
}

/// One draw of a \p width x \p height image of texels ddTexel(i, j).
struct DdRouteCase {
  const char* what;
  GLenum internalFormat;
  GLsizei width, height;
  GLenum format, type;
  bool blend;
  const char* trace; // the trace's first word, null when nothing traces
  bool viaBuffer;    // the image in a pixel-unpack buffer, at byte 8
  float redBias;
  float zoomX = 1.0f, zoomY = 1.0f;
};

std::vector<uint8_t> ddClientImage(const DdRouteCase& c) {
  std::vector<uint8_t> image;
  for (int j = 0; j < c.height; ++j)
    for (int i = 0; i < c.width; ++i) {
      const std::array<uint8_t, 4> t = ddTexel(i, j);
      if (c.type == GL_UNSIGNED_SHORT) {
        // b × 257 is b / 255 exactly as a short.
        for (int k = 0; k < 3; ++k) {
          const uint16_t v = uint16_t(t[size_t(k)] * 257);
          image.insert(image.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 2);
        }
      } else {
        const uint32_t w = ddPackedWord(t);
        image.insert(image.end(), reinterpret_cast<const uint8_t*>(&w), reinterpret_cast<const uint8_t*>(&w) + 4);
      }
    }
  return image;
}

TEST_F(DrawPixelsDirectDriver, SmallPlainDrawsTakeTheCpuLoopsAndTheRestTheirOwnPaths) {
  // The conversion loops take images of at most 40,000 surface bytes into
  // the layouts they write (half floats among them, which hold every byte
  // of a unit value closely enough to read back as it); larger images go
  // to the converter after the GPU path the choice names, as do images in
  // an unpack buffer and those the pixel transfer changes; a blend sends
  // the draw to the fragment path, which the path choice does not see.
  const DdRouteCase cases[] = {
      {"RGB shorts", GL_RGBA16F, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, false, "NewSWP", false, 0.0f},
      {"packed RGBA words", GL_RGBA16F, 6, 3, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, false, "NewSWP", false, 0.0f},
      {"RGB shorts of 96,000 surface bytes", GL_RGBA16F, 120, 100, GL_RGB, GL_UNSIGNED_SHORT, false, "Simple", false, 0.0f},
      {"RGB shorts into bytes", GL_RGBA8, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, false, "Simple", false, 0.0f},
      {"RGB shorts under a blend", GL_RGBA8, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, true, nullptr, false, 0.0f},
      {"RGB shorts from an unpack buffer", GL_RGBA16F, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, false, "PBOSmp", true, 0.0f},
      {"RGB shorts under a red bias of 1", GL_RGBA16F, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, false, "UberSh", false, 1.0f},
      // A zoom is no transfer the path choice sees: small images take the
      // loops and are zoomed from what they wrote.
      {"RGB shorts zoomed 2 by 1.5", GL_RGBA16F, 5, 4, GL_RGB, GL_UNSIGNED_SHORT, false, "NewSWP", false, 0.0f, 2.0f,
       1.5f},
      {"packed RGBA words zoomed -2 by -3", GL_RGBA16F, 6, 3, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, false, "NewSWP", false,
       0.0f, -2.0f, -3.0f},
      {"RGB shorts of 96,000 surface bytes zoomed 0.5", GL_RGBA16F, 120, 100, GL_RGB, GL_UNSIGNED_SHORT, false, "Simple",
       false, 0.0f, 0.5f, 0.5f},
  };
  constexpr GLsizei kSize = 128;
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const DdRouteCase& c : cases) {
    ddFramebuffer(c.internalFormat, kSize);
    if (c.blend) {
      gl("glEnable", GLenum(GL_BLEND));
      gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
    }
    const std::vector<uint8_t> image = ddClientImage(c);
    GLuint buffer = 0;
    const void* pixels = image.data();
    if (c.viaBuffer) {
      std::vector<uint8_t> bytes(8, 0xAB);
      bytes.insert(bytes.end(), image.begin(), image.end());
      gl("glGenBuffers", GLsizei(1), &buffer);
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
      gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
         GLenum(GL_STATIC_DRAW));
      pixels = reinterpret_cast<const void*>(uintptr_t(8));
    }
    gl("glPixelTransferf", kDdRedBias, c.redBias);
    gl("glPixelZoom", c.zoomX, c.zoomY);
    const float rasterX = c.zoomX < 0.0f ? 20.0f : 3.0f, rasterY = c.zoomY < 0.0f ? 20.0f : 2.0f;
    const std::string trace = ddDrawTraced(rasterX, rasterY, c.width, c.height, c.format, c.type, pixels);
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glPixelTransferf", kDdRedBias, 0.0f);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    gl("glDisable", GLenum(GL_BLEND));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    if (c.trace)
      EXPECT_TRUE(trace.find(std::string(c.trace)) == 0 && trace.find("DrawPx") != std::string::npos)
          << c.what << ": " << trace;
    else
      EXPECT_EQ(trace.find("DrawPx"), std::string::npos) << c.what << ": " << trace;
    const std::vector<uint8_t> got = ddRead(kSize, kSize);
    size_t wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // The texel whose zoomed rectangle holds the pixel's centre.
        const int i = int(std::floor((x + 0.5 - rasterX) / c.zoomX)), j = int(std::floor((y + 0.5 - rasterY) / c.zoomY));
        std::array<uint8_t, 4> want = kDdFill;
        if (i >= 0 && j >= 0 && i < c.width && j < c.height) {
          want = ddTexel(i, j);
          if (c.format == GL_RGB)
            want[3] = 255;
          if (c.redBias >= 1.0f)
            want[0] = 255;
        }
        for (size_t k = 0; k < 4; ++k)
          if (got[(size_t(y) * kSize + size_t(x)) * 4 + k] != want[k] && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " channel " << k << " is "
                          << int(got[(size_t(y) * kSize + size_t(x)) * 4 + k]) << ", not " << int(want[k]);
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

/// A draw of a 5 x 4 image at window (x, y) with the unpack skips and row
/// length given, the scissor box {sx, sy, sw, sh} when sw > 0.
struct DdClipCase {
  const char* what;
  bool window;
  float x, y;
  GLint skipPixels, skipRows, rowLength;
  GLint scissor[4];
};

TEST_F(DrawPixelsDirectDriver, PlainDrawsClipToTheFramebufferAndTheScissorBoxUnderTheUnpackRecord) {
  constexpr int kW = 5, kH = 4;
  const DdClipCase cases[] = {
      {"inside", false, 2.0f, 3.0f, 0, 0, 0, {0, 0, 0, 0}},
      {"a raster position rounded to the covered centres", false, 2.6f, 3.4f, 0, 0, 0, {0, 0, 0, 0}},
      {"past the right and top edges", false, 13.7f, 14.2f, 1, 2, 9, {0, 0, 0, 0}},
      {"past the left and bottom edges", false, -2.0f, -1.0f, 0, 0, 0, {0, 0, 0, 0}},
      {"within a scissor box", false, 1.0f, 1.0f, 2, 1, 8, {3, 2, 2, 2}},
      {"entirely left of the scissor box", false, 1.0f, 1.0f, 0, 0, 0, {9, 0, 4, 16}},
      {"a window's back rows", true, 60.0f, 1.0f, 1, 0, 7, {0, 0, 0, 0}},
  };
  // The client image: rows of 9 texels at most, each texel its own
  // (column, row) of the whole image, as GL_UNSIGNED_INT_8_8_8_8 words.
  std::vector<uint32_t> words(size_t(9 * 8));
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 9; ++i)
      words[size_t(j * 9 + i)] = ddPackedWord(ddTexel(i, j));
  for (const DdClipCase& c : cases) {
    const GLsizei fw = c.window ? WindowWidth : 16, fh = c.window ? WindowHeight : 16;
    if (c.window) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      ddClear();
    } else {
      ddFramebuffer(GL_RGBA8, 16);
    }
    const GLint rowLength = c.rowLength ? c.rowLength : kW;
    std::vector<uint32_t> client(size_t(rowLength) * 8);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < rowLength; ++i)
        client[size_t(j * rowLength + i)] = words[size_t(j * 9 + i)];
    gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), c.rowLength);
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), c.skipPixels);
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_ROWS), c.skipRows);
    if (c.scissor[2] > 0) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
    }
    ddDrawTraced(c.x, c.y, kW, kH, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8), client.data());
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    GLint skipAfter = -1;
    gl("glGetIntegerv", GLenum(GL_UNPACK_SKIP_PIXELS), &skipAfter);
    EXPECT_EQ(skipAfter, c.skipPixels) << c.what;
    for (GLenum pname : {GLenum(GL_UNPACK_ROW_LENGTH), GLenum(GL_UNPACK_SKIP_PIXELS), GLenum(GL_UNPACK_SKIP_ROWS)})
      gl("glPixelStorei", pname, GLint(0));
    // The first window column and row whose centres the image covers.
    const int ox = int(std::ceil(double(c.x) - 0.5)), oy = int(std::ceil(double(c.y) - 0.5));
    const std::vector<uint8_t> got = ddRead(fw, fh);
    size_t wrong = 0;
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        const int i = x - ox, j = y - oy;
        const bool scissored = c.scissor[2] > 0 && (x < c.scissor[0] || x >= c.scissor[0] + c.scissor[2] ||
                                                    y < c.scissor[1] || y >= c.scissor[1] + c.scissor[3]);
        std::array<uint8_t, 4> want = kDdFill;
        if (i >= 0 && j >= 0 && i < kW && j < kH && !scissored)
          want = ddTexel(c.skipPixels + i, c.skipRows + j);
        for (size_t k = 0; k < 4; ++k)
          if (got[(size_t(y) * size_t(fw) + size_t(x)) * 4 + k] != want[k] && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " channel " << k << " is "
                          << int(got[(size_t(y) * size_t(fw) + size_t(x)) * 4 + k]) << ", not " << int(want[k]);
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

TEST_F(DrawPixelsDirectDriver, ImagesLargerThanOneBandLandWholeAndClipped) {
  // A draw whose visible rows hold more than one band of texels is
  // converted band by band: every band takes its own source rows, under the
  // application's skip rows, and lands at its own window rows, whether
  // the texels are converted (GL_UNSIGNED_INT_8_8_8_8 reverses the bytes)
  // or already hold the surface's bytes (the _REV words).
  struct LargeCase {
    const char* what;
    GLenum type;
    GLsizei width, height;
    GLint skipRows;
    float x, y;
  };
  const LargeCase cases[] = {
      {"two bands and a clipped top", GL_UNSIGNED_INT_8_8_8_8, 200, 250, 0, 30.0f, 10.0f},
      {"three bands under skipped rows", GL_UNSIGNED_INT_8_8_8_8, 150, 240, 7, 0.0f, 0.0f},
      {"clipped left and bottom", GL_UNSIGNED_INT_8_8_8_8, 256, 256, 3, -40.0f, -20.0f},
      {"the surface's own bytes, three bands", GL_UNSIGNED_INT_8_8_8_8_REV, 150, 240, 7, 2.0f, 1.0f},
      {"the surface's own bytes, clipped", GL_UNSIGNED_INT_8_8_8_8_REV, 256, 256, 3, -40.0f, -20.0f},
  };
  constexpr GLsizei kSide = 256;
  for (const LargeCase& c : cases) {
    ddFramebuffer(GL_RGBA8, kSide);
    std::vector<uint32_t> client(size_t(c.width) * size_t(c.height + c.skipRows));
    for (int j = 0; j < c.height + c.skipRows; ++j)
      for (int i = 0; i < c.width; ++i)
        client[size_t(j) * size_t(c.width) + size_t(i)] = c.type == GL_UNSIGNED_INT_8_8_8_8
                                                              ? ddPackedWord(ddTexel(i, j))
                                                              : ddBytesWord(ddTexel(i, j));
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_ROWS), c.skipRows);
    ddDrawTraced(c.x, c.y, c.width, c.height, GLenum(GL_RGBA), c.type, client.data());
    gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_ROWS), GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    const int ox = int(std::ceil(double(c.x) - 0.5)), oy = int(std::ceil(double(c.y) - 0.5));
    const std::vector<uint8_t> got = ddRead(kSide, kSide);
    size_t wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int i = x - ox, j = y - oy;
        std::array<uint8_t, 4> want = kDdFill;
        if (i >= 0 && j >= 0 && i < c.width && j < c.height)
          want = ddTexel(i, c.skipRows + j);
        for (size_t k = 0; k < 4; ++k)
          if (got[(size_t(y) * kSide + size_t(x)) * 4 + k] != want[k] && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " channel " << k << " is "
                          << int(got[(size_t(y) * kSide + size_t(x)) * 4 + k]) << ", not " << int(want[k]);
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

/// A depth image drawn where nothing but the depth write sees it.
struct DdDepthCase {
  const char* what;
  GLenum internalFormat;
  int bits; // 0: float depth
  bool stencil;
  float x, y, zoomX, zoomY, scale, bias;
};

TEST_F(DrawPixelsDirectDriver, DepthImagesWithNoFragmentOperationWriteTheDepthBufferAsStored) {
  // The depth test passes every fragment and no colour is written, so each
  // covered pixel holds its texel's depth under the depth scale and bias,
  // clamped to [0, 1] and stored at the buffer's precision; a combined
  // buffer keeps its stencil values.
  const DdDepthCase cases[] = {
      {"24-bit depth", GL_DEPTH_COMPONENT24, 24, false, 3.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.0f},
      {"16-bit depth, zoomed, scaled and biased", GL_DEPTH_COMPONENT16, 16, false, 1.0f, 4.0f, 2.0f, 3.0f, 0.5f,
       0.25f},
      {"depth and stencil, zoomed downwards", GL_DEPTH24_STENCIL8, 24, true, 6.0f, 20.25f, 1.5f, -2.0f, 1.0f, 0.0f},
      {"float depth clamped at both ends", GL_DEPTH_COMPONENT32F, 0, false, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, -0.5f},
  };
  constexpr int kW = 5, kH = 4, kSide = 32;
  constexpr GLint kStencil = 0x5A;
  std::vector<float> image;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i)
      image.push_back(float(i * kH + j + 1) / 23.0f);
  for (const DdDepthCase& c : cases) {
    ddFramebuffer(GL_RGBA8, kSide);
    GLuint depth = 0;
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, kSide, kSide);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER),
       GLenum(c.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER), depth);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearDepth", 1.0);
    gl("glClearStencil", kStencil);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));
    gl("glPixelZoom", c.zoomX, c.zoomY);
    gl("glPixelTransferf", kDdDepthScale, c.scale);
    gl("glPixelTransferf", kDdDepthBias, c.bias);
    ddDrawTraced(c.x, c.y, kW, kH, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), image.data());
    gl("glPixelTransferf", kDdDepthScale, 1.0f);
    gl("glPixelTransferf", kDdDepthBias, 0.0f);
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    std::vector<float> got(size_t(kSide) * kSide, -1.0f);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide), GLenum(GL_DEPTH_COMPONENT),
       GLenum(GL_FLOAT), static_cast<void*>(got.data()));
    std::vector<uint8_t> stencil(size_t(kSide) * kSide, 0);
    if (c.stencil) {
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide), GLenum(GL_STENCIL_INDEX),
         GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(stencil.data()));
    }
    const double full = c.bits ? std::ldexp(1.0, c.bits) - 1.0 : 0.0;
    size_t wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        // The texel whose zoomed rectangle holds the pixel's centre.
        const int i = int(std::floor((x + 0.5 - c.x) / c.zoomX)), j = int(std::floor((y + 0.5 - c.y) / c.zoomY));
        double want = 1.0;
        if (i >= 0 && i < kW && j >= 0 && j < kH) {
          want = std::min(1.0, std::max(0.0, double(image[size_t(j * kW + i)]) * c.scale + c.bias));
          if (c.bits)
            want = std::nearbyint(want * full) / full;
        }
        const double have = got[size_t(y * kSide + x)];
        if (std::fabs(have - want) > (c.bits ? 1e-6 : 0.0) && wrong++ < 4)
          ADD_FAILURE() << c.what << ": depth at " << x << ", " << y << " is " << have << ", not " << want;
        if (c.stencil && stencil[size_t(y * kSide + x)] != kStencil && wrong++ < 4)
          ADD_FAILURE() << c.what << ": stencil at " << x << ", " << y << " is "
                        << int(stencil[size_t(y * kSide + x)]);
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

TEST_F(DrawPixelsDirectDriver, SwappedDepthValuesAreReadInTheirOwnByteOrder) {
  // GL_UNPACK_SWAP_BYTES reverses each depth value's bytes before it is
  // converted, whether the depth buffer is written straight (GL_ALWAYS)
  // or through the depth test (GL_LESS against the cleared 1.0).
  struct SwapCase {
    const char* what;
    GLenum type, func;
  };
  const SwapCase cases[] = {
      {"shorts written straight", GL_UNSIGNED_SHORT, GL_ALWAYS},
      {"shorts through the depth test", GL_UNSIGNED_SHORT, GL_LESS},
      {"words written straight", GL_UNSIGNED_INT, GL_ALWAYS},
      {"words through the depth test", GL_UNSIGNED_INT, GL_LESS},
  };
  // The values 0x1234, 0x0040 and 0x807F of shorts, or 0x12345678,
  // 0x00000040 and 0x807F0000 of words, stored with their bytes reversed.
  const uint16_t shortValues[] = {0x1234, 0x0040, 0x807F};
  const uint32_t wordValues[] = {0x12345678u, 0x00000040u, 0x807F0000u};
  uint16_t shorts[3];
  uint32_t words[3];
  for (int i = 0; i < 3; ++i) {
    shorts[i] = uint16_t(shortValues[i] << 8 | shortValues[i] >> 8);
    words[i] = (wordValues[i] >> 24) | (wordValues[i] >> 8 & 0xFF00u) | (wordValues[i] << 8 & 0xFF0000u) |
               (wordValues[i] << 24);
  }
  for (const SwapCase& c : cases) {
    ddFramebuffer(GL_RGBA8, 8);
    GLuint depth = 0;
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT32F), GLsizei(8), GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
    gl("glClearDepth", 1.0);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", c.func);
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));
    gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(1));
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    const void* image = c.type == GL_UNSIGNED_SHORT ? static_cast<const void*>(shorts) : words;
    ddDrawTraced(1.0f, 2.0f, 3, 1, GLenum(GL_DEPTH_COMPONENT), c.type, image);
    gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(0));
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    float got[3] = {-1.0f, -1.0f, -1.0f};
    gl("glReadPixels", GLint(1), GLint(2), GLsizei(3), GLsizei(1), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(got));
    for (int i = 0; i < 3; ++i) {
      const double want = c.type == GL_UNSIGNED_SHORT ? shortValues[i] / 65535.0 : wordValues[i] / 4294967295.0;
      EXPECT_NEAR(got[i], want, 1e-6) << c.what << ", texel " << i;
    }
  }
}

TEST_F(DrawPixelsDirectDriver, ALongDepthRowMinifiedKeepsOneTexelInTen) {
  // 100,000 depth texels at a horizontal zoom of 0.1 span 10,000 window
  // columns; the visible ones show texel floor((x + 0.5 - rx) / 0.1), and
  // nothing the draw makes grows with the source's width times the zoom.
  // Written straight (GL_ALWAYS) and through the depth test (GL_LESS).
  constexpr int kTexels = 100000, kSide = 32;
  constexpr float kRx = -7.3f, kZoom = 0.1f;
  std::vector<float> row(kTexels);
  for (int i = 0; i < kTexels; ++i)
    row[size_t(i)] = float(i % 4096) / 4096.0f;
  for (GLenum func : {GLenum(GL_ALWAYS), GLenum(GL_LESS)}) {
    ddFramebuffer(GL_RGBA8, kSide);
    GLuint depth = 0;
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT32F), GLsizei(kSide), GLsizei(kSide));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
    gl("glClearDepth", 1.0);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", func);
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));
    gl("glPixelZoom", kZoom, 1.0f);
    ddDrawTraced(kRx, 3.0f, kTexels, 1, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), row.data());
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << func;
    std::vector<float> got(size_t(kSide), -1.0f);
    gl("glReadPixels", GLint(0), GLint(3), GLsizei(kSide), GLsizei(1), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(got.data()));
    for (int x = 0; x < kSide; ++x) {
      const int i = int(std::floor((double(x) + 0.5 - double(kRx)) / double(kZoom)));
      EXPECT_EQ(got[size_t(x)], row[size_t(i)]) << "function " << func << ", column " << x << ", texel " << i;
    }
  }
}

TEST_F(DrawPixelsDirectDriver, ImagesOfMoreFragmentsThanABatchLandWhole) {
  // 2,500 fragments fill two batches of 1,023 and a third part-way: every
  // one reaches the buffer, blended (GL_ONE, GL_ZERO) or depth-tested.
  constexpr int kW = 50, kH = 50, kSide = 64;
  std::vector<uint32_t> colours;
  std::vector<float> depths;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      colours.push_back(ddPackedWord(ddTexel(i, j)));
      depths.push_back(float(j * kW + i) / 4096.0f);
    }
  for (const bool depthImage : {false, true}) {
    ddFramebuffer(GL_RGBA8, kSide);
    GLuint depth = 0;
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT32F), GLsizei(kSide), GLsizei(kSide));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
    gl("glClearDepth", 1.0);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    if (depthImage) {
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      ddDrawTraced(2.0f, 3.0f, kW, kH, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), depths.data());
      gl("glDisable", GLenum(GL_DEPTH_TEST));
    } else {
      gl("glEnable", GLenum(GL_BLEND));
      gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
      ddDrawTraced(2.0f, 3.0f, kW, kH, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8), colours.data());
      gl("glDisable", GLenum(GL_BLEND));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << depthImage;
    size_t wrong = 0;
    if (depthImage) {
      std::vector<float> got(size_t(kW) * kH, -1.0f);
      gl("glReadPixels", GLint(2), GLint(3), GLsizei(kW), GLsizei(kH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void*>(got.data()));
      for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != depths[k] && wrong++ < 4)
          ADD_FAILURE() << "depth fragment " << k << " is " << got[k] << ", not " << depths[k];
    } else {
      const std::vector<uint8_t> got = ddRead(kSide, kSide);
      for (int j = 0; j < kH; ++j)
        for (int i = 0; i < kW; ++i)
          for (size_t c = 0; c < 4; ++c)
            if (got[(size_t(j + 3) * kSide + size_t(i + 2)) * 4 + c] != ddTexel(i, j)[c] && wrong++ < 4)
              ADD_FAILURE() << "colour fragment " << i << ", " << j << " channel " << c;
    }
    EXPECT_EQ(wrong, 0u) << depthImage;
  }
}

TEST_F(DrawPixelsDirectDriver, DepthDrawnIntoATextureIsWhatTheTextureThenHolds) {
  // The CPU writes the depth of a texture attached to the framebuffer;
  // reading the texture back afterwards returns those values, written
  // straight (GL_ALWAYS) or through the depth test (GL_LESS).
  constexpr int kSide = 8, kW = 3, kH = 2;
  const float image[kW * kH] = {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f};
  for (GLenum func : {GLenum(GL_ALWAYS), GLenum(GL_LESS)}) {
    ddFramebuffer(GL_RGBA8, kSide);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH_COMPONENT32F), GLsizei(kSide), GLsizei(kSide),
       GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(nullptr));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearDepth", 1.0);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", func);
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));
    ddDrawTraced(2.0f, 1.0f, kW, kH, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), image);
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    std::vector<float> got(size_t(kSide) * kSide, -1.0f);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << func;
    size_t wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int i = x - 2, j = y - 1;
        const float want = i >= 0 && i < kW && j >= 0 && j < kH ? image[j * kW + i] : 1.0f;
        if (got[size_t(y * kSide + x)] != want && wrong++ < 4)
          ADD_FAILURE() << "function " << func << ": texel " << x << ", " << y << " is " << got[size_t(y * kSide + x)]
                        << ", not " << want;
      }
    EXPECT_EQ(wrong, 0u) << func;
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// The window's buffers on either path: tracked, without a storage
/// ("1"), or each on a storage of its own ("0").
class DrawPixelsWindowPathDriver : public DrawPixelsDirectDriver, public testing::WithParamInterface<const char*> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto overrides = DrawPixelsDirectDriver::settingOverrides();
    overrides.emplace_back("OGL_surfResPathDefaultFbo", GetParam());
    return overrides;
  }
};

TEST_P(DrawPixelsWindowPathDriver, ImagesAndCopiesLandInTheWindowOnBothBufferPaths) {
  // A plain draw, a zoomed one and a copy of the plain one's pixels, each
  // checked against the image placed by GL's zoom rule: window pixel (x, y)
  // shows texel floor((x + 0.5 - rx) / zx), floor((y + 0.5 - ry) / zy). A
  // red scale of 2 (red min(255, 2r) exactly) keeps copies off the 3D
  // pipeline.
  struct WindowCase {
    const char* what;
    float x, y, zoomX, zoomY;
    bool copy;
  };
  const WindowCase cases[] = {
      {"plain", 3.0f, 2.0f, 1.0f, 1.0f, false},
      {"zoomed", 10.0f, 5.0f, 2.0f, 3.0f, false},
      {"zoomed backwards and clipped", 60.25f, 30.0f, -1.5f, -2.0f, false},
      {"copied", 40.0f, 12.0f, 1.0f, 1.0f, true},
      {"copied with a zoom", 20.0f, 1.0f, 2.0f, 2.0f, true},
  };
  constexpr int kW = 5, kH = 4, kSrcX = 3, kSrcY = 2;
  std::vector<uint32_t> words;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i)
      words.push_back(ddPackedWord(ddTexel(i, j)));
  for (const WindowCase& c : cases) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    ddClear();
    if (c.copy)
      ddDrawTraced(float(kSrcX), float(kSrcY), kW, kH, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8), words.data());
    gl("glPixelZoom", c.zoomX, c.zoomY);
    gl("glPixelTransferf", kDdRedScale, 2.0f);
    gl("glWindowPos2f", c.x, c.y);
    if (c.copy)
      gl("glCopyPixels", GLint(kSrcX), GLint(kSrcY), GLsizei(kW), GLsizei(kH), GLenum(GL_COLOR));
    else
      gl("glDrawPixels", GLsizei(kW), GLsizei(kH), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_INT_8_8_8_8),
         static_cast<const void*>(words.data()));
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glPixelTransferf", kDdRedScale, 1.0f);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    const std::vector<uint8_t> got = ddRead(WindowWidth, WindowHeight);
    size_t wrong = 0;
    for (int y = 0; y < WindowHeight; ++y)
      for (int x = 0; x < WindowWidth; ++x) {
        const int i = int(std::floor((x + 0.5 - c.x) / c.zoomX)), j = int(std::floor((y + 0.5 - c.y) / c.zoomY));
        std::array<uint8_t, 4> want = kDdFill;
        if (c.copy && x >= kSrcX && x < kSrcX + kW && y >= kSrcY && y < kSrcY + kH)
          want = ddTexel(x - kSrcX, y - kSrcY);
        if (i >= 0 && i < kW && j >= 0 && j < kH) {
          want = ddTexel(i, j);
          want[0] = uint8_t(std::min(255, 2 * want[0]));
        }
        for (size_t k = 0; k < 4; ++k)
          if (got[(size_t(y) * WindowWidth + size_t(x)) * 4 + k] != want[k] && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " channel " << k << " is "
                          << int(got[(size_t(y) * WindowWidth + size_t(x)) * 4 + k]) << ", not " << int(want[k]);
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(BufferPaths, DrawPixelsWindowPathDriver, testing::Values("1", "0"));

/// Float colours drawn into a colour buffer of \p internalFormat under the
/// fragment colour clamp \p clamp.
struct DdClampCase {
  const char* what;
  GLenum internalFormat, clamp;
  bool clamped;
};

TEST_F(DrawPixelsSoftwareDriver, TheConverterClampsFragmentColoursAsTheColourBufferAsks) {
  // A float buffer keeps its colours unless GL_TRUE; a fixed-point one
  // stores [0, 1] whatever the mode.
  const DdClampCase cases[] = {
      {"float buffer, GL_FALSE", GL_RGBA32F, GL_FALSE, false},
      {"float buffer, GL_FIXED_ONLY", GL_RGBA32F, kDdFixedOnly, false},
      {"byte buffer, GL_FALSE", GL_RGBA8, GL_FALSE, true},
      {"byte buffer, GL_FIXED_ONLY", GL_RGBA8, kDdFixedOnly, true},
  };
  const float colour[4] = {2.0f, -0.5f, 0.25f, 1.5f};
  std::vector<float> image;
  for (int t = 0; t < 6; ++t)
    image.insert(image.end(), colour, colour + 4);
  for (const DdClampCase& c : cases) {
    ddFramebuffer(c.internalFormat, 8);
    gl("glClampColor", kDdClampFragment, c.clamp);
    const std::string trace = ddDrawTraced(1.0f, 2.0f, 3, 2, GL_RGBA, GL_FLOAT, image.data());
    gl("glClampColor", kDdClampFragment, kDdFixedOnly);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_TRUE(ddTracedDraw(trace, "SWPath")) << c.what << ": " << trace;
    float got[4] = {-9, -9, -9, -9};
    gl("glReadPixels", GLint(2), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(got));
    for (int k = 0; k < 4; ++k) {
      const float want = c.clamped ? std::fmin(1.0f, std::fmax(0.0f, colour[k])) : colour[k];
      // A byte buffer holds the nearest of 255 steps.
      const float step = c.internalFormat == GL_RGBA8 ? float(std::nearbyint(want * 255.0f)) / 255.0f : want;
      EXPECT_EQ(got[k], step) << c.what << " channel " << k;
    }
  }
}

/// One draw of out-of-range float colours under a fragment clamp mode,
/// into a colour buffer of one kind, plain or through blending.
struct DdClampRouteCase {
  GLenum internalFormat, clamp;
  bool blend;
};

/// Draws (2.0, -0.5, 0.25, 1.5) under every clamp mode into float, half
/// and byte colour buffers, plain and (float and byte) with blending
/// GL_ONE / GL_ZERO (the per-fragment route), and reads the pixel back as
/// floats: GL_TRUE clamps every buffer, GL_FIXED_ONLY and GL_FALSE only
/// the fixed-point one (which stores [0, 1] whatever the mode).
void DrawPixelsDirectDriver::ddCheckClampOverRoutes() {
  const float colour[4] = {2.0f, -0.5f, 0.25f, 1.5f};
  std::vector<float> image;
  for (int t = 0; t < 6; ++t)
    image.insert(image.end(), colour, colour + 4);
  const GLenum formats[] = {GL_RGBA32F, GL_RGBA16F, GL_RGBA8};
  const GLenum modes[] = {GL_TRUE, GL_FALSE, kDdFixedOnly};
  for (const GLenum format : formats)
    for (const GLenum mode : modes)
      for (const bool blend : {false, true}) {
        const DdClampRouteCase c{format, mode, blend};
        const char* kind = format == GL_RGBA32F ? "RGBA32F" : format == GL_RGBA16F ? "RGBA16F" : "RGBA8";
        const char* named = mode == GL_TRUE ? " GL_TRUE" : mode == GL_FALSE ? " GL_FALSE" : " GL_FIXED_ONLY";
        const std::string what = std::string(kind) + named + (blend ? " blended" : " plain");
        ddFramebuffer(c.internalFormat, 8);
        gl("glClampColor", kDdClampFragment, c.clamp);
        if (c.blend) {
          gl("glEnable", GLenum(GL_BLEND));
          gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
        }
        gl("glWindowPos2f", 1.0f, 2.0f);
        gl("glDrawPixels", GLsizei(3), GLsizei(2), GLenum(GL_RGBA), GLenum(GL_FLOAT),
           static_cast<const void*>(image.data()));
        gl("glDisable", GLenum(GL_BLEND));
        gl("glClampColor", kDdClampFragment, kDdFixedOnly);
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << what;
        float got[4] = {-9, -9, -9, -9};
        gl("glReadPixels", GLint(2), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
           static_cast<void*>(got));
        const bool fixed = c.internalFormat == GL_RGBA8;
        const bool clamped = fixed || c.clamp == GL_TRUE;
        for (int k = 0; k < 4; ++k) {
          const float want = clamped ? std::fmin(1.0f, std::fmax(0.0f, colour[k])) : colour[k];
          // Every value here is exact in half floats; a byte buffer holds
          // the nearest of 255 steps.
          const float stored = fixed ? float(std::nearbyint(want * 255.0f)) / 255.0f : want;
          EXPECT_EQ(got[k], stored) << what << " channel " << k;
        }
      }
}

TEST_F(DrawPixelsSoftwareDriver, FragmentClampHoldsOnEveryRouteAndBufferKind) {
  ddCheckClampOverRoutes();
}

TEST_F(DrawPixelsDirectDriver, FragmentClampHoldsOnEveryRouteAndBufferKind) {
  ddCheckClampOverRoutes();
}

TEST_F(DrawPixelsSoftwareDriver, ClampedFragmentColoursTakeNanAsOneAndKeepNegativeZero) {
  // An alpha test that passes everything sends the image through the
  // per-fragment route, whose colours the fragment clamp limits before the
  // float buffer stores them unchanged: NaN becomes 1, -0 stays -0, the
  // infinities go to 1 and 0. A mapped vertex buffer of an enabled array
  // closes the 3D pipeline to the rectangle, so the CPU's fragments carry
  // the image.
  GLuint vertices = 0;
  gl("glGenBuffers", GLsizei(1), &vertices);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), vertices);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr), GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     static_cast<const void*>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  ASSERT_NE(gl<void*>("glMapBuffer", GLenum(GL_ARRAY_BUFFER), GLenum(GL_WRITE_ONLY)), nullptr);
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  const float texel[4] = {nan, -0.0f, inf, -inf};
  std::vector<float> image;
  for (int t = 0; t < 6; ++t)
    image.insert(image.end(), texel, texel + 4);
  ddFramebuffer(GL_RGBA32F, 8);
  gl("glClampColor", kDdClampFragment, GLenum(GL_TRUE));
  gl("glEnable", kDdAlphaTest);
  gl("glAlphaFunc", GLenum(GL_ALWAYS), 0.0f);
  gl("glWindowPos2f", 1.0f, 2.0f);
  gl("glDrawPixels", GLsizei(3), GLsizei(2), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image.data()));
  gl("glDisable", kDdAlphaTest);
  gl("glClampColor", kDdClampFragment, kDdFixedOnly);
  gl("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
  gl("glDisableVertexAttribArray", GLuint(0));
  gl("glDeleteBuffers", GLsizei(1), &vertices);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  float got[4] = {-9, -9, -9, -9};
  gl("glReadPixels", GLint(2), GLint(3), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
     static_cast<void*>(got));
  EXPECT_EQ(got[0], 1.0f) << "NaN";
  EXPECT_TRUE(got[1] == 0.0f && std::signbit(got[1])) << "-0 keeps its sign: " << got[1];
  EXPECT_EQ(got[2], 1.0f) << "+infinity";
  EXPECT_EQ(got[3], 0.0f) << "-infinity";
}

TEST_F(DrawPixelsSoftwareDriver, ColourScalesWithinTheIdentityDistanceAreNotApplied) {
  // A red scale of 1.0000001 is taken for the identity and leaves the
  // texel as it is; 1.0000002 (1 + 2^-22) is applied: 0.5 becomes
  // 0.5 + 2^-23, which a float buffer keeps.
  struct Case {
    float scale, red;
  } const cases[] = {{1.0000001f, 0.5f}, {1.0000002f, 0.5f + 0x1p-23f}};
  const float texel[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ddFramebuffer(GL_RGBA32F, 8);
    gl("glPixelTransferf", kDdRedScale, c.scale);
    gl("glWindowPos2f", 1.0f, 1.0f);
    gl("glDrawPixels", GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(texel));
    gl("glPixelTransferf", kDdRedScale, 1.0f);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    float got[4] = {-9, -9, -9, -9};
    gl("glReadPixels", GLint(1), GLint(1), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(got));
    EXPECT_EQ(got[0], c.red);
    EXPECT_EQ(got[1], texel[1]);
  }
}

/// A float colour buffer and the channels it stores, from red on.
struct DdFloatBufferCase {
  const char* what;
  GLenum internalFormat;
  int channels;
};

TEST_F(DrawPixelsDirectDriver, BlendedAndAlphaTestedDrawsReachEveryFloatColourBuffer) {
  // Texel 0 blends over the cleared colour with GL_SRC_ALPHA /
  // GL_ONE_MINUS_SRC_ALPHA; texel 1 fails the alpha test and leaves its
  // pixel cleared. Every value is exact in halves. A buffer without green,
  // blue or alpha reads those back as 0, 0 and 1, and blends with a
  // destination alpha of 1.
  const DdFloatBufferCase cases[] = {
      {"GL_R16F", GL_R16F, 1},     {"GL_RG16F", GL_RG16F, 2},   {"GL_RGB16F", GL_RGB16F, 3},
      {"GL_RGBA16F", GL_RGBA16F, 4}, {"GL_R32F", GL_R32F, 1},   {"GL_RG32F", GL_RG32F, 2},
      {"GL_RGB32F", GL_RGB32F, 3}, {"GL_RGBA32F", GL_RGBA32F, 4},
  };
  const float cleared[4] = {0.25f, 1.0f, 0.5f, 0.25f};
  // Alphas 0.75 and 0.125 lie on either side of the reference however
  // finely the test quantises them.
  const float image[2][4] = {{0.75f, 0.5f, 0.25f, 0.75f}, {1.0f, 1.0f, 1.0f, 0.125f}};
  for (const DdFloatBufferCase& c : cases) {
    ddFramebuffer(c.internalFormat, 8);
    gl("glClearColor", cleared[0], cleared[1], cleared[2], cleared[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glEnable", GLenum(GL_BLEND));
    gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    gl("glEnable", kDdAlphaTest);
    gl("glAlphaFunc", GLenum(GL_GREATER), 0.25f);
    gl("glWindowPos2f", 3.0f, 4.0f);
    gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image));
    gl("glDisable", kDdAlphaTest);
    gl("glDisable", GLenum(GL_BLEND));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    float got[2][4];
    gl("glReadPixels", GLint(3), GLint(4), GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(got));
    const float a = image[0][3];
    for (int k = 0; k < 4; ++k) {
      const bool stored = k < c.channels;
      const float before = stored ? cleared[k] : k == 3 ? 1.0f : 0.0f;
      const float blended = image[0][k] * a + before * (1.0f - a);
      EXPECT_EQ(got[0][k], stored ? blended : before) << c.what << ": blended pixel, channel " << k;
      EXPECT_EQ(got[1][k], before) << c.what << ": alpha-tested pixel, channel " << k;
    }
  }
}

/// A colour buffer of a layout the blended draws must write in its own
/// layout; bits 0 for a float channel, -1 for a channel it lacks.
struct DdOwnLayoutCase {
  const char* what;
  GLenum internalFormat;
  int bits[4];
};

/// Channel \p k of the blended texel: GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA
/// over the stored \p before, quantised to \p bits as GL's conversion to
/// fixed point rounds; a float channel within 1/1024 of it (the values
/// are exact in halves and in the small floats of 5 or 6 mantissa bits).
void ddExpectBlended(const char* what, int bits, float got, float source, float alpha, float before, int k) {
  const float blended = source * alpha + before * (1.0f - alpha);
  if (bits > 0) {
    const double maximum = double((1u << bits) - 1);
    EXPECT_EQ(std::lround(double(got) * maximum), std::lround(double(blended) * maximum))
        << what << ": channel " << k << " is " << got << ", not " << blended;
  } else {
    EXPECT_NEAR(got, blended, std::fabs(blended) / 1024.0f) << what << ": channel " << k;
  }
}

TEST_F(DrawPixelsDirectDriver, BlendedDrawsWriteEachColourBufferInItsOwnLayout) {
  // Each buffer alone as draw buffer 0, then as draw buffer 1 beside an
  // RGBA8 draw buffer 0: texel 0 blends over the cleared colour, texel 1
  // fails the alpha test. Every buffer, the RGBA8 one too, must hold the
  // blend in its own precision and keep the cleared colour under texel 1.
  const DdOwnLayoutCase cases[] = {
      {"GL_RGB10_A2", GL_RGB10_A2, {10, 10, 10, 2}},
      {"GL_RGBA16", GL_RGBA16, {16, 16, 16, 16}},
      {"GL_RGBA16F", GL_RGBA16F, {0, 0, 0, 0}},
      {"GL_RGB565", GL_RGB565, {5, 6, 5, -1}},
      {"GL_R11F_G11F_B10F", GL_R11F_G11F_B10F, {0, 0, 0, -1}},
      {"GL_RGBA8", GL_RGBA8, {8, 8, 8, 8}},
  };
  const DdOwnLayoutCase byteBuffer = {"beside it, GL_RGBA8", GL_RGBA8, {8, 8, 8, 8}};
  const float cleared[4] = {0.25f, 1.0f, 0.5f, 0.25f};
  const float image[2][4] = {{0.75f, 0.5f, 0.25f, 0.75f}, {1.0f, 1.0f, 1.0f, 0.125f}};
  constexpr GLsizei kSize = 8;
  for (const DdOwnLayoutCase& c : cases)
    for (int beside = 0; beside < 2; ++beside) {
      const std::string what = std::string(c.what) + (beside ? " as draw buffer 1" : " alone");
      GLuint colour = 0;
      if (beside) {
        ddFramebuffer(GL_RGBA8, kSize);
        gl("glGenRenderbuffers", GLsizei(1), &colour);
        gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
        gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, kSize, kSize);
        gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1),
           GLenum(GL_RENDERBUFFER), colour);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        gl("glDrawBuffers", GLsizei(2), buffers);
        ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      } else {
        ddFramebuffer(c.internalFormat, kSize);
      }
      gl("glClearColor", cleared[0], cleared[1], cleared[2], cleared[3]);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
      const int buffers = beside ? 2 : 1;
      float before[2][4];
      for (int b = 0; b < buffers; ++b) {
        gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + b));
        gl("glReadPixels", GLint(3), GLint(4), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
           static_cast<void*>(before[b]));
      }
      gl("glEnable", GLenum(GL_BLEND));
      gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
      gl("glEnable", kDdAlphaTest);
      gl("glAlphaFunc", GLenum(GL_GREATER), 0.25f);
      gl("glWindowPos2f", 3.0f, 4.0f);
      gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image));
      gl("glDisable", kDdAlphaTest);
      gl("glDisable", GLenum(GL_BLEND));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << what;
      for (int b = 0; b < buffers; ++b) {
        const DdOwnLayoutCase& buffer = beside && b == 0 ? byteBuffer : c;
        const std::string where = what + ", buffer " + buffer.what;
        float got[2][4];
        gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + b));
        gl("glReadPixels", GLint(3), GLint(4), GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
           static_cast<void*>(got));
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(got[1][k], before[b][k]) << where << ": alpha-tested pixel, channel " << k;
          if (buffer.bits[k] < 0)
            EXPECT_EQ(got[0][k], 1.0f) << where << ": channel " << k;
          else
            ddExpectBlended(where.c_str(), buffer.bits[k], got[0][k], image[0][k], image[0][3], before[b][k], k);
        }
      }
      if (colour)
        gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    }
}

TEST_F(DrawPixelsDirectDriver, BlendedHalfFloatDrawsStoreWhatPlainDrawsStore) {
  // Values that halves cannot hold exactly, drawn plainly and through a
  // GL_ONE / GL_ZERO blend, must read back alike.
  const float image[2][4] = {{1.0f / 3.0f, 0.1f, 2049.0f, -0.7f}, {65519.0f, 1e-6f, 3.14159f, 0.999f}};
  float read[2][2][4];
  for (int blended = 0; blended < 2; ++blended) {
    ddFramebuffer(GL_RGBA16F, 8);
    gl("glClampColor", kDdClampFragment, GLenum(GL_FALSE));
    if (blended) {
      gl("glEnable", GLenum(GL_BLEND));
      gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
    }
    gl("glWindowPos2f", 1.0f, 1.0f);
    gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image));
    gl("glDisable", GLenum(GL_BLEND));
    gl("glClampColor", kDdClampFragment, kDdFixedOnly);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glReadPixels", GLint(1), GLint(1), GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<void*>(read[blended]));
  }
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(read[1][i][k], read[0][i][k]) << "texel " << i << " channel " << k;
      EXPECT_NEAR(read[1][i][k], image[i][k], std::fabs(image[i][k]) / 1024.0f + 6e-8f) << "texel " << i;
    }
}

TEST_F(DrawPixelsDirectDriver, EveryDrawBufferReceivesTheSameVisibleRectangle) {
  // Two attachments of different layouts, the image clipped at the right
  // edge and skipped into by the unpack record: each buffer gets its own
  // conversion of the same visible texels.
  constexpr GLsizei kSize = 16;
  constexpr int kW = 5, kH = 3;
  ddFramebuffer(GL_RGBA8, kSize);
  GLuint second = 0;
  gl("glGenRenderbuffers", GLsizei(1), &second);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), second);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA16F), kSize, kSize);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1), GLenum(GL_RENDERBUFFER),
     second);
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl("glDrawBuffers", GLsizei(2), buffers);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ddClear();
  std::vector<uint32_t> client(size_t(7 * kH));
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < 7; ++i)
      client[size_t(j * 7 + i)] = ddPackedWord(ddTexel(i, j));
  gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), GLint(7));
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(2));
  const std::string trace = ddDrawTraced(13.0f, 4.0f, kW, kH, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, client.data());
  gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), GLint(0));
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  size_t draws = 0;
  for (size_t at = trace.find("(DrawPx"); at != std::string::npos; at = trace.find("(DrawPx", at + 1))
    ++draws;
  EXPECT_EQ(draws, 2u) << trace;
  for (GLenum attachment : buffers) {
    gl("glReadBuffer", attachment);
    const std::vector<uint8_t> got = ddRead(kSize, kSize);
    size_t wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int i = x - 13, j = y - 4;
        const std::array<uint8_t, 4> want = i >= 0 && j >= 0 && i < kW && j < kH ? ddTexel(2 + i, j) : kDdFill;
        for (size_t k = 0; k < 4; ++k)
          if (got[(size_t(y) * kSize + size_t(x)) * 4 + k] != want[k] && wrong++ < 4)
            ADD_FAILURE() << "attachment " << attachment - GL_COLOR_ATTACHMENT0 << ": pixel " << x << ", " << y
                          << " channel " << k << " is " << int(got[(size_t(y) * kSize + size_t(x)) * 4 + k])
                          << ", not " << int(want[k]);
      }
    EXPECT_EQ(wrong, 0u) << "attachment " << attachment - GL_COLOR_ATTACHMENT0;
  }
}

/// The sRGB encoding of a unit value as a byte.
uint8_t ddSrgbByte(double linear) {
  const double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return uint8_t(std::nearbyint(std::fmin(1.0, std::fmax(0.0, s)) * 255.0));
}

/// A draw into an sRGB colour buffer with and without sRGB writes.
struct DdSrgbCase {
  const char* what;
  bool texture; // a texture level of \p internalFormat, else a renderbuffer
  GLenum internalFormat;
  bool srgbWrite;
};

TEST_F(DrawPixelsDirectDriver, SrgbColourBuffersAreEncodedWhenSrgbWritesAreOn) {
  // Formats with and without alpha are both encoded; alpha never is. The
  // stored bytes are read through glGetTexImage or, for the renderbuffer,
  // copied into a texture of the same format first.
  const DdSrgbCase cases[] = {
      {"RGBA renderbuffer, writes on", false, GL_SRGB8_ALPHA8, true},
      {"RGBA renderbuffer, writes off", false, GL_SRGB8_ALPHA8, false},
      {"RGBA texture, writes on", true, GL_SRGB8_ALPHA8, true},
      {"RGB texture, writes on", true, GL_SRGB8, true},
  };
  constexpr GLsizei kSize = 8;
  constexpr int kW = 4, kH = 2;
  std::vector<uint16_t> image;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i)
      for (uint8_t c : ddTexel(i, j))
        image.push_back(uint16_t(c * 257));
  for (const DdSrgbCase& c : cases) {
    GLuint fbo = 0, storage = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    if (c.texture) {
      gl("glGenTextures", GLsizei(1), &storage);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), storage);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, kSize, kSize);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         storage, GLint(0));
    } else {
      gl("glGenRenderbuffers", GLsizei(1), &storage);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), storage);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, kSize, kSize);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         storage);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE))
        << c.what;
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (c.srgbWrite)
      gl("glEnable", GLenum(GL_FRAMEBUFFER_SRGB));
    const std::string trace = ddDrawTraced(0.0f, 0.0f, kW, kH, GL_RGBA, GL_UNSIGNED_SHORT, image.data());
    gl("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_NE(trace.find("(DrawPx"), std::string::npos) << c.what << ": " << trace;
    GLuint readTexture = storage;
    if (!c.texture) {
      gl("glGenTextures", GLsizei(1), &readTexture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), readTexture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, kSize, kSize);
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), kSize, kSize);
    }
    const bool alpha = c.internalFormat == GL_SRGB8_ALPHA8;
    std::vector<uint8_t> got(size_t(kSize * kSize * 4), 0xEE);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), readTexture);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i) {
        const std::array<uint8_t, 4> t = ddTexel(i, j);
        for (size_t k = 0; k < 4; ++k) {
          uint8_t want = t[k];
          if (k < 3 && c.srgbWrite)
            want = ddSrgbByte(t[k] / 255.0);
          if (k == 3 && !alpha)
            want = 255;
          const int g = got[(size_t(j) * kSize + size_t(i)) * 4 + k];
          // The encoding may land on either neighbour of the exact value.
          EXPECT_LE(std::abs(g - int(want)), 1) << c.what << ": texel " << i << ", " << j << " channel " << k
                                                << " is " << g << ", not " << int(want);
        }
      }
  }
}

/// A zoomed draw of a width x height image into an sRGB texture level.
struct DdZoomedSrgbCase {
  const char* what;
  GLenum internalFormat;
  GLsizei width, height;
};

TEST_F(DrawPixelsDirectDriver, ZoomedImagesIntoSrgbColourBuffersAreEncodedToo) {
  // A zoom of (2, 1) with sRGB writes on: each texel covers two columns,
  // both encoded, alpha not. The images are 16-bit, whose float temporary
  // the 3D pipeline cannot clamp as GL_CLAMP_FRAGMENT_COLOR GL_TRUE asks,
  // so the CPU draws them through the converter's draw chain (the
  // conversion loops, which do not encode, leave even a small one to it):
  // a small image, and one of three bands. Formats with and without
  // alpha, for both.
  const DdZoomedSrgbCase cases[] = {
      {"small RGBA", GL_SRGB8_ALPHA8, 4, 2},
      {"small RGB", GL_SRGB8, 4, 2},
      {"three bands RGBA", GL_SRGB8_ALPHA8, 120, 150},
      {"three bands RGB", GL_SRGB8, 120, 150},
  };
  gl("glClampColor", GLenum(kDdClampFragment), GLenum(GL_TRUE));
  gl("glPixelZoom", 2.0f, 1.0f);
  for (const DdZoomedSrgbCase& c : cases) {
    SCOPED_TRACE(c.what);
    const GLsizei side = 2 * c.width;
    std::vector<uint16_t> image;
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i)
        for (uint8_t v : ddTexel(i, j))
          image.push_back(uint16_t(v * 257));
    GLuint fbo = 0, texture = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, side, side);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glEnable", GLenum(GL_FRAMEBUFFER_SRGB));
    ddDrawTraced(0.0f, 0.0f, c.width, c.height, GL_RGBA, GL_UNSIGNED_SHORT, image.data());
    gl("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const bool alpha = c.internalFormat == GL_SRGB8_ALPHA8;
    std::vector<uint8_t> got(size_t(side) * size_t(side) * 4, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t wrong = 0;
    for (int j = 0; j < c.height; ++j)
      for (int x = 0; x < side; ++x) {
        const std::array<uint8_t, 4> t = ddTexel(x / 2, j);
        for (size_t k = 0; k < 4; ++k) {
          const int want = k < 3 ? ddSrgbByte(t[k] / 255.0) : alpha ? t[k] : 255;
          const int g = got[(size_t(j) * size_t(side) + size_t(x)) * 4 + k];
          // The encoding may land on either neighbour of the exact value.
          if (std::abs(g - want) > 1 && wrong++ < 4)
            ADD_FAILURE() << "pixel " << x << ", " << j << " channel " << k << " is " << g << ", not " << want;
        }
      }
    EXPECT_EQ(wrong, 0u);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
  gl("glPixelZoom", 1.0f, 1.0f);
  gl("glClampColor", GLenum(kDdClampFragment), GLenum(kDdFixedOnly));
}

/// What one fragment-operation draw into an sRGB texture level does.
enum class DdSrgbOperation { Blend, AlphaTestOnly, LogicOp };

/// A blended or tested draw (or, with \p copy, a glCopyPixels from a float
/// buffer) of two texels into an sRGB level, the sRGB write on or off;
/// with \p besideRgb565 the level is draw buffer 1 beside an RGB565 draw
/// buffer 0, whose layout then chooses how fragments are stored.
struct DdSrgbFragmentCase {
  const char* what;
  GLenum internalFormat;
  bool srgbWrite;
  DdSrgbOperation operation;
  bool copy;
  bool besideRgb565;
};

/// The linear value of a stored sRGB byte.
double ddSrgbLinear(uint8_t stored) {
  const double s = stored / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

TEST_F(DrawPixelsDirectDriver, FragmentOperationsOnSrgbColourBuffersDecodeAndEncode) {
  // Texel 0 passes the alpha test and, blended with GL_SRC_ALPHA /
  // GL_ONE_MINUS_SRC_ALPHA, mixes with the stored colour decoded to linear;
  // the sum is encoded again, alpha stays linear. Texel 1 fails the test
  // and leaves its pixel as cleared. With the sRGB write off the stored
  // bytes blend as they are. A logic op does not apply to an encoded
  // buffer: texel 0 is stored encoded. The float images stay on the CPU
  // (their fragment clamp is GL_TRUE), and so does the copy from a float
  // buffer.
  using Op = DdSrgbOperation;
  const DdSrgbFragmentCase cases[] = {
      {"blended RGBA", GL_SRGB8_ALPHA8, true, Op::Blend, false, false},
      {"blended RGB", GL_SRGB8, true, Op::Blend, false, false},
      {"alpha-tested RGBA", GL_SRGB8_ALPHA8, true, Op::AlphaTestOnly, false, false},
      {"XOR logic op RGBA", GL_SRGB8_ALPHA8, true, Op::LogicOp, false, false},
      {"blended RGBA, sRGB write off", GL_SRGB8_ALPHA8, false, Op::Blend, false, false},
      {"copied and blended RGBA", GL_SRGB8_ALPHA8, true, Op::Blend, true, false},
      {"copied and alpha-tested RGB", GL_SRGB8, true, Op::AlphaTestOnly, true, false},
      {"blended RGBA beside RGB565", GL_SRGB8_ALPHA8, true, Op::Blend, false, true},
      {"blended RGB beside RGB565, sRGB write off", GL_SRGB8, false, Op::Blend, false, true},
  };
  constexpr GLsizei kSize = 8;
  constexpr int kX = 3, kY = 4;
  const float image[2][4] = {{0.75f, 0.5f, 0.25f, 0.75f}, {1.0f, 1.0f, 1.0f, 0.125f}};
  gl("glClampColor", GLenum(kDdClampFragment), GLenum(GL_TRUE));
  for (const DdSrgbFragmentCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint source = 0, sourceColour = 0;
    if (c.copy) {
      // The texels at (0, 0) of an RGBA32F buffer, drawn with nothing on.
      ddFramebuffer(GL_RGBA32F, kSize);
      gl("glGetIntegerv", GLenum(GL_FRAMEBUFFER_BINDING), reinterpret_cast<GLint*>(&source));
      gl("glGetIntegerv", GLenum(GL_RENDERBUFFER_BINDING), reinterpret_cast<GLint*>(&sourceColour));
      gl("glWindowPos2f", 0.0f, 0.0f);
      gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image));
    }
    GLuint fbo = 0, texture = 0, rgb565 = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, kSize, kSize);
    const GLenum attachment = c.besideRgb565 ? GL_COLOR_ATTACHMENT1 : GL_COLOR_ATTACHMENT0;
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_TEXTURE_2D), texture, GLint(0));
    if (c.besideRgb565) {
      gl("glGenRenderbuffers", GLsizei(1), &rgb565);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), rgb565);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGB565), kSize, kSize);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         rgb565);
      const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
      gl("glDrawBuffers", GLsizei(2), buffers);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Cleared with the sRGB write off: bytes 64, 191, 128, 64 as stored.
    gl("glClearColor", 64.0f / 255.0f, 191.0f / 255.0f, 128.0f / 255.0f, 64.0f / 255.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    const bool alpha = c.internalFormat == GL_SRGB8_ALPHA8;
    const uint8_t cleared[4] = {64, 191, 128, uint8_t(alpha ? 64 : 255)};
    if (c.copy)
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), source);
    if (c.srgbWrite)
      gl("glEnable", GLenum(GL_FRAMEBUFFER_SRGB));
    gl("glEnable", kDdAlphaTest);
    gl("glAlphaFunc", GLenum(GL_GREATER), 0.25f);
    if (c.operation == Op::Blend) {
      gl("glEnable", GLenum(GL_BLEND));
      gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    } else if (c.operation == Op::LogicOp) {
      gl("glEnable", GLenum(GL_COLOR_LOGIC_OP));
      gl("glLogicOp", GLenum(GL_XOR));
    }
    gl("glWindowPos2f", float(kX), float(kY));
    if (c.copy)
      gl("glCopyPixels", GLint(0), GLint(0), GLsizei(2), GLsizei(1), GLenum(GL_COLOR));
    else
      gl("glDrawPixels", GLsizei(2), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(image));
    gl("glDisable", GLenum(GL_COLOR_LOGIC_OP));
    gl("glDisable", GLenum(GL_BLEND));
    gl("glDisable", kDdAlphaTest);
    gl("glDisable", GLenum(GL_FRAMEBUFFER_SRGB));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> got(size_t(kSize * kSize * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(got.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const double a = image[0][3];
    for (int texel = 0; texel < 2; ++texel)
      for (int k = 0; k < 4; ++k) {
        int want = cleared[k];
        if (texel == 0 && (k < 3 || alpha)) {
          const bool encoded = c.srgbWrite && k < 3;
          double value = image[0][k];
          if (c.operation == Op::Blend) {
            const double before = encoded ? ddSrgbLinear(cleared[k]) : cleared[k] / 255.0;
            value = value * a + before * (1.0 - a);
          }
          want = encoded ? ddSrgbByte(value) : int(std::lround(value * 255.0));
        }
        const int g = got[(size_t(kY) * kSize + size_t(kX + texel)) * 4 + size_t(k)];
        // The encoding may land on either neighbour of the exact value.
        EXPECT_LE(std::abs(g - want), 1) << "texel " << texel << " channel " << k << " is " << g << ", not " << want;
      }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteTextures", GLsizei(1), &texture);
    if (rgb565)
      gl("glDeleteRenderbuffers", GLsizei(1), &rgb565);
    if (c.copy) {
      gl("glDeleteFramebuffers", GLsizei(1), &source);
      gl("glDeleteRenderbuffers", GLsizei(1), &sourceColour);
    }
  }
  gl("glClampColor", GLenum(kDdClampFragment), GLenum(kDdFixedOnly));
}

} // namespace
} // namespace qa::test
