// Zoomed glDrawPixels through the loaded driver when client memory runs
// out: the program defines malloc (HostAllocationFaults), so the driver's
// zoom maps (the source column of each visible column, the source row of
// each visible row) can be refused. A refused map records
// GL_OUT_OF_MEMORY once and leaves the target it was for untouched; a
// second draw buffer with its own map is still drawn; and the same draw,
// with memory, then lands as GL's rules give it, so nothing the failure
// left behind (chain maps, the unpack record, the raster position, the
// zoom) stands in its way. A colour-index map whose new entries cannot be
// had keeps its old entries, and glDrawPixels of indices still reads them.
// A wide minified source draws its visible columns with maps of those
// columns only: allocations the size of the whole zoomed row are refused.
#include "tests/core/pixel/HostAllocationFaults.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kZmRedScale = 0x0D14, kZmRasterPosition = 0x0B07, kZmZoomXName = 0x0D16, kZmZoomYName = 0x0D17;
/// The framebuffer: wide enough for the zoomed image and a margin.
constexpr int kZmW = 80, kZmH = 16;
/// The source image and where it lands: column x shows texel
/// (x - 1) / 23, row y texel row (y - 1) / 5.
constexpr int kZmSrcW = 3, kZmSrcH = 2, kZmX = 1, kZmY = 1, kZmZoomX = 23, kZmZoomY = 5;
constexpr int kZmVisibleW = kZmSrcW * kZmZoomX, kZmVisibleH = kZmSrcH * kZmZoomY;
/// The clear values every untouched pixel keeps.
constexpr uint8_t kZmClearColour[4] = {0, 0, 255, 255};
constexpr uint8_t kZmClearStencil = 0x5A;

/// Bytes of the map of one visible column each, and of the maps of the
/// visible columns and rows together.
constexpr size_t kZmColumnMapBytes = size_t(kZmVisibleW) * 4;
constexpr size_t kZmBothMapsBytes = size_t(kZmVisibleW + kZmVisibleH) * 4;
/// The direct depth draw keeps its column map in one block with its float
/// depth band, the band in the surface's layout and one converted source
/// row.
constexpr size_t kZmDepthBlockBytes =
    size_t(kZmVisibleW * kZmVisibleH) * 4 * 2 + size_t(kZmSrcW) * 4 + kZmColumnMapBytes;

/// Source texel k = i + 3j: red even so that GL_RED_SCALE 0.5 halves it
/// exactly, depth k/8 + 1/16, stencil index 10 (k + 1).
uint8_t zmRed(int k) { return uint8_t(40 * (k + 1)); }
float zmDepth(int k) { return float(k) / 8.0f + 1.0f / 16.0f; }
uint8_t zmStencil(int k) { return uint8_t(10 * (k + 1)); }

/// The source texel window pixel (x, y) shows, -1 outside the image.
int zmTexelAt(int x, int y) {
  if (x < kZmX || x >= kZmX + kZmVisibleW || y < kZmY || y >= kZmY + kZmVisibleH)
    return -1;
  return (x - kZmX) / kZmZoomX + kZmSrcW * ((y - kZmY) / kZmZoomY);
}

enum class ZmPlane { Colour, Depth, Stencil };
/// How the image reaches the surface: straight into it, or as fragments
/// through the per-fragment operations.
enum class ZmRoute { Direct, Fragments };

struct ZmCase {
  const char* what;
  ZmPlane plane;
  ZmRoute route;
  size_t refused;  // the size of the malloc refused once
  bool twoBuffers; // colour drawn into attachments 0 and 1
};

class DrawPixelsMemoryDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void TearDown() override {
    serveHostAllocations();
    LoadedContext::TearDown();
  }

  /// A framebuffer of two RGBA8 colour renderbuffers and a D24S8 one,
  /// cleared, bound for drawing and reading; \p twoBuffers draws into
  /// both colour buffers, otherwise into attachment 0.
  static void zmFramebuffer(bool twoBuffers) {
    GLuint fbo = 0, buffers[3] = {};
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glGenRenderbuffers", GLsizei(3), buffers);
    const GLenum formats[3] = {GL_RGBA8, GL_RGBA8, GL_DEPTH24_STENCIL8};
    const GLenum points[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_DEPTH_STENCIL_ATTACHMENT};
    for (int b = 0; b < 3; ++b) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), buffers[b]);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), formats[b], GLsizei(kZmW), GLsizei(kZmH));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), points[b], GLenum(GL_RENDERBUFFER), buffers[b]);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl("glDrawBuffers", GLsizei(2), both);
    gl("glClearColor", kZmClearColour[0] / 255.0f, kZmClearColour[1] / 255.0f, kZmClearColour[2] / 255.0f,
       kZmClearColour[3] / 255.0f);
    gl("glClearDepth", 1.0);
    gl("glClearStencil", GLint(kZmClearStencil));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glDrawBuffers", GLsizei(twoBuffers ? 2 : 1), both);
  }

  /// A vertex buffer of an enabled array, mapped: no draw reaches the 3D
  /// pipeline while it is.
  static void zmMapVertexBuffer() {
    gl("glGenBuffers", GLsizei(1), &zmVertexBuffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), zmVertexBuffer);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void*>(nullptr));
    gl("glEnableVertexAttribArray", GLuint(0));
    gl<void*>("glMapBuffer", GLenum(GL_ARRAY_BUFFER), GLenum(GL_WRITE_ONLY));
  }
  static void zmUnmapVertexBuffer() {
    if (!zmVertexBuffer)
      return;
    gl("glUnmapBuffer", GLenum(GL_ARRAY_BUFFER));
    gl("glDisableVertexAttribArray", GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &zmVertexBuffer);
    zmVertexBuffer = 0;
  }
  static inline GLuint zmVertexBuffer = 0;

  /// The per-fragment state and transfer of \p c's draw.
  static void zmSetUp(const ZmCase& c) {
    gl("glWindowPos2i", GLint(kZmX), GLint(kZmY));
    gl("glPixelZoom", float(kZmZoomX), float(kZmZoomY));
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    if (c.plane == ZmPlane::Colour) {
      gl("glPixelTransferf", kZmRedScale, 0.5f);
      // A scaled byte image would go through a float temporary; a mapped
      // vertex buffer of an enabled array closes the 3D pipeline to it, so
      // it takes the CPU route whose maps this test refuses.
      zmMapVertexBuffer();
      if (c.route == ZmRoute::Fragments) {
        gl("glEnable", GLenum(GL_BLEND));
        gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO));
      }
    } else if (c.plane == ZmPlane::Depth) {
      gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      gl("glDepthFunc", GLenum(c.route == ZmRoute::Direct ? GL_ALWAYS : GL_LESS));
    }
  }

  /// Undoes zmSetUp: the reads back take no transfer (glReadPixels
  /// applies the red scale too) and see every channel.
  static void zmReset() {
    gl("glPixelTransferf", kZmRedScale, 1.0f);
    zmUnmapVertexBuffer();
    gl("glDisable", GLenum(GL_BLEND));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    gl("glPixelZoom", 1.0f, 1.0f);
  }

  static void zmDraw(const ZmCase& c) {
    std::vector<uint8_t> colours, stencils;
    std::vector<float> depths;
    for (int k = 0; k < kZmSrcW * kZmSrcH; ++k) {
      const uint8_t texel[4] = {zmRed(k), uint8_t(7 * k), uint8_t(255 - 9 * k), 255};
      colours.insert(colours.end(), texel, texel + 4);
      depths.push_back(zmDepth(k));
      stencils.push_back(zmStencil(k));
    }
    const GLsizei w = kZmSrcW, h = kZmSrcH;
    if (c.plane == ZmPlane::Colour)
      gl("glDrawPixels", w, h, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(colours.data()));
    else if (c.plane == ZmPlane::Depth)
      gl("glDrawPixels", w, h, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(depths.data()));
    else
      gl("glDrawPixels", w, h, GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(stencils.data()));
  }

  /// Colour attachment \p b as GL_RGBA bytes.
  static std::vector<uint8_t> zmReadColour(int b) {
    std::vector<uint8_t> out(size_t(kZmW) * kZmH * 4, 0xEE);
    gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + b));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kZmW), GLsizei(kZmH), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(out.data()));
    return out;
  }

  static std::vector<float> zmReadDepth() {
    std::vector<float> out(size_t(kZmW) * kZmH, -1.0f);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kZmW), GLsizei(kZmH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(out.data()));
    return out;
  }

  static std::vector<uint8_t> zmReadStencil() {
    std::vector<uint8_t> out(size_t(kZmW) * kZmH, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kZmW), GLsizei(kZmH), GLenum(GL_STENCIL_INDEX),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(out.data()));
    return out;
  }

  /// Counts the pixels of \p c's plane (colour attachment \p b) that do
  /// not hold what they should: the drawn texel where \p drawn and the
  /// image covers them, the clear value elsewhere.
  static int zmWrongPixels(const ZmCase& c, int b, bool drawn) {
    int wrong = 0;
    if (c.plane == ZmPlane::Colour) {
      const std::vector<uint8_t> pixels = zmReadColour(b);
      for (int y = 0; y < kZmH; ++y)
        for (int x = 0; x < kZmW; ++x) {
          const int k = drawn ? zmTexelAt(x, y) : -1;
          uint8_t want[4] = {kZmClearColour[0], kZmClearColour[1], kZmClearColour[2], kZmClearColour[3]};
          if (k >= 0) {
            const uint8_t texel[4] = {uint8_t(zmRed(k) / 2), uint8_t(7 * k), uint8_t(255 - 9 * k), 255};
            std::memcpy(want, texel, 4);
          }
          wrong += std::memcmp(&pixels[size_t(y * kZmW + x) * 4], want, 4) != 0;
        }
    } else if (c.plane == ZmPlane::Depth) {
      const std::vector<float> depths = zmReadDepth();
      for (int y = 0; y < kZmH; ++y)
        for (int x = 0; x < kZmW; ++x) {
          const int k = drawn ? zmTexelAt(x, y) : -1;
          wrong += std::fabs(depths[size_t(y * kZmW + x)] - (k >= 0 ? zmDepth(k) : 1.0f)) > 1e-6f;
        }
    } else {
      const std::vector<uint8_t> stencils = zmReadStencil();
      for (int y = 0; y < kZmH; ++y)
        for (int x = 0; x < kZmW; ++x) {
          const int k = drawn ? zmTexelAt(x, y) : -1;
          wrong += stencils[size_t(y * kZmW + x)] != (k >= 0 ? zmStencil(k) : kZmClearStencil);
        }
    }
    return wrong;
  }
};

TEST_F(DrawPixelsMemoryDriver, ARefusedZoomMapDrawsNothingIntoItsTargetAndLeavesTheDrawWhole) {
  const ZmCase cases[] = {
      {"colour straight into the surface, column map", ZmPlane::Colour, ZmRoute::Direct, kZmColumnMapBytes, false},
      {"colour straight into the surface, column and row maps", ZmPlane::Colour, ZmRoute::Direct, kZmBothMapsBytes,
       false},
      {"colour into two draw buffers, the first one's column map", ZmPlane::Colour, ZmRoute::Direct,
       kZmColumnMapBytes, true},
      {"colour into two draw buffers, the first one's column and row maps", ZmPlane::Colour, ZmRoute::Direct,
       kZmBothMapsBytes, true},
      {"blended colour, column map", ZmPlane::Colour, ZmRoute::Fragments, kZmColumnMapBytes, false},
      {"blended colour, column and row maps", ZmPlane::Colour, ZmRoute::Fragments, kZmBothMapsBytes, false},
      {"depth straight into the surface, its block with the column map", ZmPlane::Depth, ZmRoute::Direct,
       kZmDepthBlockBytes, false},
      {"depth-tested depth, column map", ZmPlane::Depth, ZmRoute::Fragments, kZmColumnMapBytes, false},
      {"stencil, column map", ZmPlane::Stencil, ZmRoute::Fragments, kZmColumnMapBytes, false},
      {"stencil, column and row maps", ZmPlane::Stencil, ZmRoute::Fragments, kZmBothMapsBytes, false},
  };
  for (const ZmCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(zmFramebuffer(c.twoBuffers));
    zmSetUp(c);
    GLfloat rasterBefore[4] = {};
    gl("glGetFloatv", kZmRasterPosition, rasterBefore);
    {
      const HostAllocationRefusal refusal(c.refused, c.refused, 0, 1);
      zmDraw(c);
      EXPECT_EQ(refusedHostAllocations(), 1u);
    }
    EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    GLfloat rasterAfter[4] = {}, zoom[2] = {};
    gl("glGetFloatv", kZmRasterPosition, rasterAfter);
    gl("glGetFloatv", kZmZoomXName, &zoom[0]);
    gl("glGetFloatv", kZmZoomYName, &zoom[1]);
    EXPECT_EQ(std::memcmp(rasterBefore, rasterAfter, sizeof rasterBefore), 0);
    EXPECT_EQ(zoom[0], float(kZmZoomX));
    EXPECT_EQ(zoom[1], float(kZmZoomY));
    zmReset();
    // The refused map's target is untouched; a second draw buffer has a
    // map of its own and is drawn.
    EXPECT_EQ(zmWrongPixels(c, 0, false), 0);
    if (c.twoBuffers) {
      EXPECT_EQ(zmWrongPixels(c, 1, true), 0);
    }
    // With memory the same draw lands whole.
    zmSetUp(c);
    zmDraw(c);
    EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    zmReset();
    EXPECT_EQ(zmWrongPixels(c, 0, true), 0);
    if (c.twoBuffers) {
      EXPECT_EQ(zmWrongPixels(c, 1, true), 0);
    }
  }
}


TEST_F(DrawPixelsMemoryDriver, AColourIndexMapThatCannotBeAllocatedLeavesTheOldMapInUse) {
  constexpr GLenum kMapColor = 0x0D10, kIndexToRed = 0x0C72, kIndexToRedSize = 0x0CB2, kColourIndex = 0x1900;
  // The old map: two entries, so index i reads entry i & 1.
  const GLfloat oldMap[2] = {0.0f, 1.0f};
  gl("glPixelMapfv", kIndexToRed, GLsizei(2), oldMap);
  std::vector<GLfloat> newMap(256, 0.5f);
  {
    const HostAllocationRefusal refusal(newMap.size() * 4, newMap.size() * 4, 0, 1);
    gl("glPixelMapfv", kIndexToRed, GLsizei(newMap.size()), static_cast<const GLfloat*>(newMap.data()));
    EXPECT_EQ(refusedHostAllocations(), 1u);
  }
  EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_OUT_OF_MEMORY));
  GLint size = 0;
  gl("glGetIntegerv", kIndexToRedSize, &size);
  EXPECT_EQ(size, 2);
  GLfloat kept[2] = {-1.0f, -1.0f};
  gl("glGetPixelMapfv", kIndexToRed, kept);
  EXPECT_EQ(kept[0], 0.0f);
  EXPECT_EQ(kept[1], 1.0f);
  // Indices drawn under GL_MAP_COLOR take their red from the old map; the
  // other maps hold their one entry, 0.
  ASSERT_NO_FATAL_FAILURE(zmFramebuffer(false));
  gl("glPixelTransferi", kMapColor, GLint(GL_TRUE));
  const uint8_t indices[4] = {0, 1, 2, 3};
  gl("glWindowPos2i", GLint(0), GLint(0));
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glDrawPixels", GLsizei(4), GLsizei(1), kColourIndex, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(indices));
  gl("glPixelTransferi", kMapColor, GLint(GL_FALSE));
  EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = zmReadColour(0);
  for (int x = 0; x < 4; ++x) {
    const uint8_t want[4] = {uint8_t(x & 1 ? 255 : 0), 0, 0, 0};
    EXPECT_EQ(std::memcmp(&pixels[size_t(x) * 4], want, 4), 0) << "index " << x;
  }
}

TEST_F(DrawPixelsMemoryDriver, AWideMinifiedSourceDrawsItsColumnsWithMapsOfTheVisibleColumnsOnly) {
  // 100,000 texels in one row at a zoom of 0.1 cover 10,000 window
  // columns, of which the framebuffer shows 78 from the raster position
  // 2.05: window column x shows the texel under its centre,
  // floor((x + 0.5 - 2.05) / 0.1) = 10 (x - 2) + 4, half a texel from
  // either edge. Maps for the whole destination (40 KB) would be refused
  // here; the visible columns' maps (312 bytes) and the converted source
  // row (400,000 bytes) are outside the refused sizes.
  constexpr int kWide = 100000;
  constexpr float kRasterX = 2.05f;
  constexpr int kRow = 3;
  const auto texelAt = [](int x) { return x >= 2 ? 10 * (x - 2) + 4 : -1; };
  std::vector<float> depths(kWide);
  std::vector<uint8_t> stencils(kWide);
  for (int i = 0; i < kWide; ++i) {
    depths[size_t(i)] = float(i) / float(kWide);
    stencils[size_t(i)] = uint8_t(i % 251);
  }
  const ZmCase cases[] = {
      {"depth straight into the surface", ZmPlane::Depth, ZmRoute::Direct, 0, false},
      {"depth-tested depth", ZmPlane::Depth, ZmRoute::Fragments, 0, false},
      {"stencil", ZmPlane::Stencil, ZmRoute::Fragments, 0, false},
  };
  for (const ZmCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(zmFramebuffer(false));
    zmSetUp(c);
    gl("glPixelZoom", 0.1f, 1.0f);
    gl("glWindowPos2f", kRasterX, float(kRow));
    {
      const HostAllocationRefusal refusal(16 * 1024, 390000);
      if (c.plane == ZmPlane::Depth)
        gl("glDrawPixels", GLsizei(kWide), GLsizei(1), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
           static_cast<const void*>(depths.data()));
      else
        gl("glDrawPixels", GLsizei(kWide), GLsizei(1), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
           static_cast<const void*>(stencils.data()));
      EXPECT_EQ(refusedHostAllocations(), 0u);
    }
    EXPECT_EQ(gl<GLenum>("glGetError"), GLenum(GL_NO_ERROR));
    zmReset();
    int wrong = 0;
    if (c.plane == ZmPlane::Depth) {
      const std::vector<float> got = zmReadDepth();
      for (int y = 0; y < kZmH; ++y)
        for (int x = 0; x < kZmW; ++x) {
          const int i = y == kRow ? texelAt(x) : -1;
          wrong += std::fabs(got[size_t(y * kZmW + x)] - (i >= 0 ? depths[size_t(i)] : 1.0f)) > 1e-6f;
        }
    } else {
      const std::vector<uint8_t> got = zmReadStencil();
      for (int y = 0; y < kZmH; ++y)
        for (int x = 0; x < kZmW; ++x) {
          const int i = y == kRow ? texelAt(x) : -1;
          wrong += got[size_t(y * kZmW + x)] != (i >= 0 ? stencils[size_t(i)] : kZmClearStencil);
        }
    }
    EXPECT_EQ(wrong, 0);
  }
}

} // namespace
} // namespace qa::test
