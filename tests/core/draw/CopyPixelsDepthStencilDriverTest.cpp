// glCopyPixels and glDrawPixels of depth and stencil through the loaded
// driver: rectangles that GL's fragments would store unchanged reach the
// kernel as region blits into the draw framebuffer's depth and stencil
// images; every state that a blit cannot honour keeps the CPU route. Each
// case's depth and stencil are read back whole and compared with what GL's
// per-fragment rules give, computed here from the images before the call.
#include "tests/support/BlitRecords.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace qa::test {
namespace {

constexpr GLsizei kCdsSize = 32;
constexpr GLenum kCdsDepth = 0x1801, kCdsStencil = 0x1802;
constexpr GLenum kCdsDepthScale = 0x0D1E, kCdsDepthBias = 0x0D1F, kCdsIndexOffset = 0x0D13;
/// The binding-table entry of an internal blit's render target.
constexpr uint32_t kCdsTargetEntry = 48;
/// The copied rectangle and where it lands.
constexpr int kCdsX = 4, kCdsY = 4, kCdsW = 8, kCdsH = 8, kCdsRx = 20, kCdsRy = 12;

/// Depth 0.25 left of x = 8 and 0.75 from there; stencil 7 below y = 8, 9
/// above.
double cdsDepthBefore(int x, int) { return x < 8 ? 0.25 : 0.75; }
int cdsStencilBefore(int, int y) { return y < 8 ? 7 : 9; }

/// Whether window pixel (x, y) lies in the rectangle a copy or draw lands on.
bool cdsInTarget(int x, int y) { return x >= kCdsRx && x < kCdsRx + kCdsW && y >= kCdsRy && y < kCdsRy + kCdsH; }

/// A pixel's expected depth and stencil.
struct CdsPixel {
  double depth;
  int stencil;
};

class CopyPixelsDepthStencilDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    LoadedContext::SetUp();
    gl("glGenFramebuffers", GLsizei(1), &fbo_);
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers_);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo_);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
    for (int i = 0; i < 2; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers_[i]);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), formats[i], kCdsSize, kCdsSize);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachments[i], GLenum(GL_RENDERBUFFER),
         renderbuffers_[i]);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void TearDown() override {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo_);
    gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers_);
    LoadedContext::TearDown();
  }

  /// The images before each copy; the depth test on with GL_ALWAYS and no
  /// colour written, the state every case starts from.
  static void cdsFill() {
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    gl("glDepthMask", GLboolean(GL_TRUE));
    gl("glStencilMask", GLuint(0xFF));
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    gl("glClearDepth", 0.25);
    gl("glClearStencil", GLint(7));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(8), GLint(0), kCdsSize - 8, kCdsSize);
    gl("glClearDepth", 0.75);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    gl("glScissor", GLint(0), GLint(8), kCdsSize, kCdsSize - 8);
    gl("glClearStencil", GLint(9));
    gl("glClear", GLbitfield(GL_STENCIL_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(0), GLint(0), kCdsSize, kCdsSize);
    gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
  }

  /// The depth blits (a null render target) and stencil blits (any other
  /// target) of the batches sent since \p first.
  static std::pair<size_t, size_t> cdsBlitsSince(size_t first) {
    gl("glFlush");
    size_t depth = 0, stencil = 0;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedBlit& blit : decodeBlits(batches[b])) {
        const auto target = blit.surfaces.find(kCdsTargetEntry);
        if (blit.auxOperation || target == blit.surfaces.end())
          continue;
        ++((target->second[0] >> 29) == 7 ? depth : stencil);
      }
    return {depth, stencil};
  }

  /// Reads the draw framebuffer's depth and stencil back whole and checks
  /// every pixel against \p want (the first few misses are reported).
  static void cdsExpectImages(const std::function<CdsPixel(int x, int y)>& want) {
    std::vector<float> depth(size_t(kCdsSize) * kCdsSize, -1.0f);
    std::vector<uint8_t> stencil(size_t(kCdsSize) * kCdsSize, 0);
    gl("glReadPixels", GLint(0), GLint(0), kCdsSize, kCdsSize, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(depth.data()));
    gl("glReadPixels", GLint(0), GLint(0), kCdsSize, kCdsSize, GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(stencil.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t wrong = 0;
    for (int y = 0; y < kCdsSize; ++y)
      for (int x = 0; x < kCdsSize; ++x) {
        const CdsPixel expected = want(x, y);
        const size_t k = size_t(y) * kCdsSize + size_t(x);
        if ((std::fabs(depth[k] - expected.depth) > 1.5 / 16777215.0 || stencil[k] != expected.stencil) &&
            wrong++ < 4)
          ADD_FAILURE() << "at " << x << ", " << y << ": depth " << depth[k] << " (want " << expected.depth
                        << "), stencil " << int(stencil[k]) << " (want " << expected.stencil << ")";
      }
    EXPECT_EQ(wrong, 0u);
  }

  GLuint fbo_ = 0, renderbuffers_[2] = {0, 0};
};

// Each case: the copy's type and state, the blits it sends, and what a
// fragment of source depth d and stencil s leaves on a destination pixel
// holding depth dd and stencil ss.
TEST_F(CopyPixelsDepthStencilDriver, PlainStoresAreBlittedAndEveryOtherStateKeepsGlsFragmentRules) {
  using DepthRule = std::function<double(double d, double dd)>;
  using StencilRule = std::function<int(int s, int ss)>;
  const DepthRule copied = [](double d, double) { return d; };
  const DepthRule kept = [](double, double dd) { return dd; };
  const StencilRule stencilCopied = [](int s, int) { return s; };
  const StencilRule stencilKept = [](int, int ss) { return ss; };
  const auto none = [] {};
  struct Case {
    const char* name;
    GLenum type;
    std::function<void()> set;
    size_t depthBlits, stencilBlits;
    DepthRule depth;
    StencilRule stencil;
  };
  const Case cases[] = {
      {"GL_DEPTH", kCdsDepth, none, 1, 0, copied, stencilKept},
      {"GL_STENCIL", kCdsStencil, none, 0, 1, kept, stencilCopied},
      {"GL_DEPTH_STENCIL", GL_DEPTH_STENCIL, none, 1, 1, copied, stencilCopied},
      // Without the depth test no depth is written; the stencil half is.
      {"GL_DEPTH_STENCIL, depth test off", GL_DEPTH_STENCIL, [] { gl("glDisable", GLenum(GL_DEPTH_TEST)); }, 0, 1,
       kept, stencilCopied},
      // Kept on the CPU route:
      {"GL_DEPTH under GL_GREATER", kCdsDepth, [] { gl("glDepthFunc", GLenum(GL_GREATER)); }, 0, 0,
       [](double d, double dd) { return d > dd ? d : dd; }, stencilKept},
      {"GL_DEPTH_STENCIL under GL_GREATER", GL_DEPTH_STENCIL, [] { gl("glDepthFunc", GLenum(GL_GREATER)); }, 0, 0,
       [](double d, double dd) { return d > dd ? d : dd; }, stencilCopied},
      {"GL_DEPTH with a depth scale and bias", kCdsDepth,
       [] {
         gl("glPixelTransferf", kCdsDepthScale, 0.5f);
         gl("glPixelTransferf", kCdsDepthBias, 0.125f);
       },
       0, 0, [](double d, double) { return d * 0.5 + 0.125; }, stencilKept},
      {"GL_STENCIL with index offset 1", kCdsStencil, [] { gl("glPixelTransferi", kCdsIndexOffset, GLint(1)); }, 0,
       0, kept, [](int s, int) { return s + 1; }},
      {"GL_STENCIL, write mask 1", kCdsStencil, [] { gl("glStencilMask", GLuint(1)); }, 0, 0, kept,
       [](int s, int ss) { return (ss & ~1) | (s & 1); }},
      {"GL_STENCIL under a stencil test that passes all", kCdsStencil,
       [] {
         gl("glEnable", GLenum(GL_STENCIL_TEST));
         gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0), GLuint(0xFF));
       },
       0, 0, kept, stencilCopied},
      {"GL_DEPTH under a scissor over everything", kCdsDepth, [] { gl("glEnable", GLenum(GL_SCISSOR_TEST)); }, 0, 0,
       copied, stencilKept},
      {"GL_DEPTH with colour written", kCdsDepth,
       [] { gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE)); }, 0,
       0, copied, stencilKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cdsFill();
    c.set();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glWindowPos2i", GLint(kCdsRx), GLint(kCdsRy));
    gl("glCopyPixels", GLint(kCdsX), GLint(kCdsY), GLsizei(kCdsW), GLsizei(kCdsH), c.type);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::pair<size_t, size_t> blits = cdsBlitsSince(start);
    EXPECT_EQ(blits.first, c.depthBlits) << "depth blits";
    EXPECT_EQ(blits.second, c.stencilBlits) << "stencil blits";
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glPixelTransferf", kCdsDepthScale, 1.0f);
    gl("glPixelTransferf", kCdsDepthBias, 0.0f);
    gl("glPixelTransferi", kCdsIndexOffset, GLint(0));
    cdsExpectImages([&](int x, int y) {
      if (!cdsInTarget(x, y))
        return CdsPixel{cdsDepthBefore(x, y), cdsStencilBefore(x, y)};
      const int sx = x - kCdsRx + kCdsX, sy = y - kCdsRy + kCdsY;
      return CdsPixel{c.depth(cdsDepthBefore(sx, sy), cdsDepthBefore(x, y)),
                      c.stencil(cdsStencilBefore(sx, sy), cdsStencilBefore(x, y))};
    });
  }
}

// A copy onto an overlapping rectangle of the same image reads the source
// as it was before the copy: the blit would read what it already wrote,
// so such copies keep the CPU route.
TEST_F(CopyPixelsDepthStencilDriver, AnOverlappingCopyOfOneImageReadsTheSourceAsItWas) {
  for (const GLenum type : {kCdsDepth, kCdsStencil}) {
    SCOPED_TRACE(type == kCdsDepth ? "GL_DEPTH" : "GL_STENCIL");
    cdsFill();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    // (4, 4, 8, 8) onto (6, 6): two columns and rows on.
    gl("glWindowPos2i", GLint(6), GLint(6));
    gl("glCopyPixels", GLint(4), GLint(4), GLsizei(8), GLsizei(8), type);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::pair<size_t, size_t> blits = cdsBlitsSince(start);
    EXPECT_EQ(blits.first + blits.second, 0u);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    cdsExpectImages([&](int x, int y) {
      const bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
      const int sx = inside ? x - 2 : x, sy = inside ? y - 2 : y;
      return CdsPixel{type == kCdsDepth ? cdsDepthBefore(sx, sy) : cdsDepthBefore(x, y),
                      type == kCdsStencil ? cdsStencilBefore(sx, sy) : cdsStencilBefore(x, y)};
    });
  }
}

// glDrawPixels of depth and depth-stencil images of 8 x 8 at (20, 12):
// texel (i, j) has depth (i + 8 j) / 64 and stencil 100 + i + 8 j. A depth
// image GL stores as it is goes through a temporary depth texture and one
// blit.
TEST_F(CopyPixelsDepthStencilDriver, DrawnDepthImagesAreBlittedFromATemporaryWhenTheyAreStoredAsTheyAre) {
  using DepthRule = std::function<double(double d, double dd)>;
  using StencilRule = std::function<int(int s, int ss)>;
  const DepthRule stored = [](double d, double) { return d; };
  const DepthRule kept = [](double, double dd) { return dd; };
  const StencilRule stencilStored = [](int s, int) { return s; };
  const StencilRule stencilKept = [](int, int ss) { return ss; };
  const auto none = [] {};
  struct Case {
    const char* name;
    GLenum format, type;
    bool unpackBuffer;
    std::function<void()> set;
    size_t depthBlits, stencilBlits;
    DepthRule depth;
    StencilRule stencil;
  };
  const Case cases[] = {
      {"GL_DEPTH_COMPONENT floats", GL_DEPTH_COMPONENT, GL_FLOAT, false, none, 1, 0, stored, stencilKept},
      {"GL_DEPTH_COMPONENT floats from an unpack buffer", GL_DEPTH_COMPONENT, GL_FLOAT, true, none, 1, 0, stored,
       stencilKept},
      // Kept on the CPU route: depth-stencil images (a packed temporary's
      // load leaves its split planes unfilled), and every state the gate
      // refuses.
      {"GL_DEPTH_STENCIL 24/8 words", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, none, 0, 0, stored,
       stencilStored},
      {"GL_DEPTH_STENCIL float and 24/8 pairs", GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, false, none, 0, 0,
       stored, stencilStored},
      {"GL_DEPTH_STENCIL, depth test off", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false,
       [] { gl("glDisable", GLenum(GL_DEPTH_TEST)); }, 0, 0, kept, stencilStored},
      {"GL_DEPTH_COMPONENT under GL_GREATER", GL_DEPTH_COMPONENT, GL_FLOAT, false,
       [] { gl("glDepthFunc", GLenum(GL_GREATER)); }, 0, 0, [](double d, double dd) { return d > dd ? d : dd; },
       stencilKept},
      {"GL_DEPTH_COMPONENT with colour written", GL_DEPTH_COMPONENT, GL_FLOAT, false,
       [] { gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE)); }, 0,
       0, stored, stencilKept},
      {"GL_DEPTH_COMPONENT with a depth scale", GL_DEPTH_COMPONENT, GL_FLOAT, false,
       [] { gl("glPixelTransferf", kCdsDepthScale, 0.5f); }, 0, 0, [](double d, double) { return d * 0.5; },
       stencilKept},
      {"GL_DEPTH_STENCIL, stencil write mask 0x0F", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false,
       [] { gl("glStencilMask", GLuint(0x0F)); }, 0, 0, stored, [](int s, int ss) { return (ss & 0xF0) | (s & 0x0F); }},
      {"GL_DEPTH_STENCIL under a zoom of 1 by -1", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false,
       [] { gl("glPixelZoom", 1.0f, -1.0f); }, 0, 0, stored, stencilStored},
  };
  const auto depthOf = [](int i, int j) { return double(i + 8 * j) / 64.0; };
  const auto stencilOf = [](int i, int j) { return 100 + i + 8 * j; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool flipped = std::strstr(c.name, "-1") != nullptr;
    std::vector<uint8_t> image;
    for (int j = 0; j < kCdsH; ++j)
      for (int i = 0; i < kCdsW; ++i) {
        const double d = depthOf(i, j);
        const uint32_t s8 = uint32_t(stencilOf(i, j));
        uint32_t words[2] = {0, 0};
        size_t bytes = 4;
        if (c.format == GL_DEPTH_COMPONENT) {
          const float f = float(d);
          std::memcpy(words, &f, 4);
        } else if (c.type == GL_UNSIGNED_INT_24_8) {
          words[0] = uint32_t(std::lround(d * 16777215.0)) << 8 | s8;
        } else {
          const float f = float(d);
          std::memcpy(words, &f, 4);
          words[1] = s8;
          bytes = 8;
        }
        const uint8_t* at = reinterpret_cast<const uint8_t*>(words);
        image.insert(image.end(), at, at + bytes);
      }
    cdsFill();
    c.set();
    GLuint buffer = 0;
    const void* pixels = image.data();
    if (c.unpackBuffer) {
      gl("glGenBuffers", GLsizei(1), &buffer);
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
      gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(image.size()), static_cast<const void*>(image.data()),
         GLenum(GL_STATIC_DRAW));
      pixels = nullptr;
    }
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glWindowPos2i", GLint(kCdsRx), GLint(flipped ? kCdsRy + kCdsH : kCdsRy));
    gl("glDrawPixels", GLsizei(kCdsW), GLsizei(kCdsH), c.format, c.type, pixels);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::pair<size_t, size_t> blits = cdsBlitsSince(start);
    EXPECT_EQ(blits.first, c.depthBlits) << "depth blits";
    EXPECT_EQ(blits.second, c.stencilBlits) << "stencil blits";
    if (buffer) {
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    }
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glPixelTransferf", kCdsDepthScale, 1.0f);
    gl("glPixelZoom", 1.0f, 1.0f);
    cdsExpectImages([&](int x, int y) {
      if (!cdsInTarget(x, y))
        return CdsPixel{cdsDepthBefore(x, y), cdsStencilBefore(x, y)};
      const int i = x - kCdsRx, j = flipped ? kCdsRy + kCdsH - 1 - y : y - kCdsRy;
      return CdsPixel{c.depth(depthOf(i, j), cdsDepthBefore(x, y)), c.stencil(stencilOf(i, j), cdsStencilBefore(x, y))};
    });
  }
}

// A copy and a draw on a window with depth and stencil, whose rows lie
// bottom-up in memory: the blits land where GL's window coordinates put
// them.
class CopyPixelsDepthStencilWindowDriver : public CopyPixelsDepthStencilDriver {
protected:
  void SetUp() override { LoadedContext::SetUp(); }
  void TearDown() override { LoadedContext::TearDown(); }

  /// A double-buffered RGBA8 configuration with 24 depth and 8 stencil bits.
  const DriConfigHandle* windowConfig() const override {
    enum : unsigned { Red = 3, Depth = 9, Stencil = 10, RenderType = 17, DoubleBuffer = 20 };
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle* config = screen_->configs()[i];
      if (attribute(config, RenderType) == 0x1 && attribute(config, DoubleBuffer) != 0 &&
          attribute(config, Red) == 8 && attribute(config, Depth) == 24 && attribute(config, Stencil) == 8)
        return config;
    }
    ADD_FAILURE() << "no double-buffered RGBA8 configuration with depth 24 and stencil 8";
    return screen_->configs()[0];
  }

  unsigned attribute(const DriConfigHandle* config, unsigned which) const {
    unsigned value = 0;
    return core_->getConfigAttrib(config, which, &value) == 1 ? value : 0;
  }
};

TEST_F(CopyPixelsDepthStencilWindowDriver, CopiesAndDrawsLandAtTheirWindowRows) {
  std::vector<float> image(size_t(kCdsW) * kCdsH);
  for (int j = 0; j < kCdsH; ++j)
    for (int i = 0; i < kCdsW; ++i)
      image[size_t(j * kCdsW + i)] = float(i + 8 * j) / 64.0f;
  for (const bool draw : {false, true}) {
    SCOPED_TRACE(draw ? "glDrawPixels of depth" : "glCopyPixels of depth and stencil");
    cdsFill();
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glWindowPos2i", GLint(kCdsRx), GLint(kCdsRy));
    if (draw)
      gl("glDrawPixels", GLsizei(kCdsW), GLsizei(kCdsH), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<const void*>(image.data()));
    else
      gl("glCopyPixels", GLint(kCdsX), GLint(kCdsY), GLsizei(kCdsW), GLsizei(kCdsH), GLenum(GL_DEPTH_STENCIL));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The window's images are written by blits of their own forms; the
    // CPU route would send none.
    const std::pair<size_t, size_t> blits = cdsBlitsSince(start);
    EXPECT_GE(blits.first + blits.second, 1u) << "blits";
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    cdsExpectImages([&](int x, int y) {
      if (!cdsInTarget(x, y))
        return CdsPixel{cdsDepthBefore(x, y), cdsStencilBefore(x, y)};
      const int i = x - kCdsRx, j = y - kCdsRy;
      if (draw)
        return CdsPixel{double(image[size_t(j * kCdsW + i)]), cdsStencilBefore(x, y)};
      return CdsPixel{cdsDepthBefore(i + kCdsX, j + kCdsY), cdsStencilBefore(i + kCdsX, j + kCdsY)};
    });
  }
}

} // namespace
} // namespace qa::test
