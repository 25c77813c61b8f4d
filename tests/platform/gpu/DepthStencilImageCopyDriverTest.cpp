// glCopyImageSubData between two depth, stencil or packed depth-stencil
// renderbuffers of one sample count, through the loaded driver. The
// source's depth is cleared to 0.25 (a clear its HiZ buffer keeps pending)
// and its left half then drawn to 0.5; its stencil is cleared to 0x5A and
// its left half replaced by 0x33. The destination is cleared to depth 0.75
// and stencil 0x11. A 32 x 16 rectangle across the source's halves is
// copied to another place: inside it the destination holds the source's
// values, around it (every sample) its own clear values. Depth- and
// stencil-tested draws show them on every sample count; single-sampled
// destinations are also read back with glReadPixels. The same copy runs
// between depth textures and renderbuffers.
#include "tests/platform/gpu/PixelScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr float kSourceClearDepth = 0.25f, kSourceDrawnDepth = 0.5f, kDestinationDepth = 0.75f;
constexpr uint8_t kSourceClearStencil = 0x5A, kSourceDrawnStencil = 0x33, kDestinationStencil = 0x11;
/// The copied rectangle: from (16, 8) of the source to (24, 40) of the
/// destination, 32 x 16; the source's halves of its 64 pixels meet at
/// kSourceHalf.
constexpr int kSourceHalf = 32, kSourceX = 16, kSourceY = 8, kDestinationX = 24, kDestinationY = 40, kWidth = 32, kHeight = 16;

float storedIn24Bits(float V) { return float(std::nearbyint(double(V) * 16777215.0) / 16777215.0); }

struct CopyCase {
  const char *name;
  GLenum internalFormat;
  GLenum attachment;
  bool depth, stencil;
  GLsizei samples;
};

constexpr CopyCase kImageCopyCases[] = {
    {"depth", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, true, false, 0},
    {"stencil", GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT, false, true, 0},
    {"packed", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, true, true, 0},
    {"depth x4", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, true, false, 4},
    {"stencil x4", GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT, false, true, 4},
    {"packed x4", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, true, true, 4},
};

/// Where a destination pixel's value comes from.
enum class Origin { Destination, SourceDrawn, SourceCleared };

Origin originOf(int x, int y) {
  if (x < kDestinationX || x >= kDestinationX + kWidth || y < kDestinationY || y >= kDestinationY + kHeight)
    return Origin::Destination;
  return x - kDestinationX + kSourceX < kSourceHalf ? Origin::SourceDrawn : Origin::SourceCleared;
}

class DepthStencilImageCopyDriverTest : public PixelScene {
protected:
  struct Target {
    GLuint colour = 0, image = 0, framebuffer = 0;
    GLenum kind = GL_RENDERBUFFER;
  };

  void TearDown() override {
    for (Target *t : {&Source, &Destination, &Resolved})
      release(*t);
    PixelScene::TearDown();
  }

  void release(Target &t) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    if (t.framebuffer)
      gl("glDeleteFramebuffers", GLsizei(1), &t.framebuffer);
    if (t.colour)
      gl("glDeleteRenderbuffers", GLsizei(1), &t.colour);
    if (t.image)
      gl(t.kind == GL_TEXTURE_2D ? "glDeleteTextures" : "glDeleteRenderbuffers", GLsizei(1), &t.image);
    t = Target{};
  }

  /// An RGBA8 renderbuffer and, unless \p format is 0, one of \p format
  /// at \p attachment, both of \p samples samples, left bound.
  void makeTarget(const CopyCase &c, GLenum format, Target &t) {
    makeRenderbufferFramebuffer(c.samples, t.colour, t.framebuffer);
    if (format) {
      gl("glGenRenderbuffers", GLsizei(1), &t.image);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), t.image);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), c.samples, format, GLsizei(Size),
         GLsizei(Size));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), c.attachment, GLenum(GL_RENDERBUFFER), t.image);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// An RGBA8 renderbuffer and a one-level GL_TEXTURE_2D of \p format at
  /// \p attachment, left bound.
  void makeTextureTarget(const CopyCase &c, Target &t) {
    makeRenderbufferFramebuffer(0, t.colour, t.framebuffer);
    t.kind = GL_TEXTURE_2D;
    gl("glGenTextures", GLsizei(1), &t.image);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), t.image);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(Size), GLsizei(Size));
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), c.attachment, GLenum(GL_TEXTURE_2D), t.image, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void clear(const CopyCase &c, float depth, uint8_t stencil) {
    gl("glClearDepth", double(depth));
    gl("glClearStencil", GLint(stencil));
    gl("glClear", GLbitfield((c.depth ? GL_DEPTH_BUFFER_BIT : 0) | (c.stencil ? GL_STENCIL_BUFFER_BIT : 0)));
  }

  /// The source's halves: its clear values on the right, the drawn ones
  /// on the left.
  void paintSource(const CopyCase &c) {
    clear(c, kSourceClearDepth, kSourceClearStencil);
    if (c.depth) {
      gl("glEnable", GLenum(GL_DEPTH_TEST));
      gl("glDepthFunc", GLenum(GL_ALWAYS));
    }
    if (c.stencil) {
      gl("glEnable", GLenum(GL_STENCIL_TEST));
      gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(kSourceDrawnStencil), GLuint(0xFF));
      gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
    }
    rectangle(0, 0, kSourceHalf, Size, 2.0f * kSourceDrawnDepth - 1.0f, 1, 1, 1, 1);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDisable", GLenum(GL_STENCIL_TEST));
  }

  /// The bound framebuffer's colour, through a single-sampled one when
  /// multisampled.
  std::vector<uint8_t> readColour(const CopyCase &c) {
    if (c.samples) {
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), Destination.framebuffer);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Resolved.framebuffer);
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
         GLint(Size), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Resolved.framebuffer);
    }
    std::vector<uint8_t> pixels(size_t(Size * Size * 4), 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(pixels.data()));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Destination.framebuffer);
    return pixels;
  }

  /// Black colour, then white drawn into each channel whose pass (given
  /// by \p pass) its tests let through.
  template <class Pass> std::vector<uint8_t> drawTested(const CopyCase &c, Pass pass) {
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    fill(0, 0, 0, 0);
    for (int channel = 0; channel < 3; ++channel) {
      gl("glColorMask", GLboolean(channel == 0), GLboolean(channel == 1), GLboolean(channel == 2), GLboolean(0));
      pass(channel);
    }
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    return readColour(c);
  }

  /// \p want(x, y) gives the expected red, green and blue as 0 or 1.
  template <class Want> void expectChannels(const std::vector<uint8_t> &pixels, Want want, const char *what) {
    int wrong = 0;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x) {
        const std::array<int, 3> expected = want(x, y);
        for (int ch = 0; ch < 3; ++ch)
          if (pixels[size_t((y * Size + x) * 4 + ch)] != (expected[size_t(ch)] ? 255 : 0) && wrong++ < 4)
            ADD_FAILURE() << what << " (" << x << ", " << y << ") channel " << ch << ": "
                          << int(pixels[size_t((y * Size + x) * 4 + ch)]);
      }
    EXPECT_EQ(wrong, 0) << what;
  }

  /// Copies the rectangle from Source into Destination and checks the
  /// destination's depth and stencil around and inside it.
  void copyAndCheck(const CopyCase &c) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Destination.framebuffer);
    gl("glCopyImageSubData", Source.image, Source.kind, GLint(0), GLint(kSourceX), GLint(kSourceY),
       GLint(0), Destination.image, Destination.kind, GLint(0), GLint(kDestinationX), GLint(kDestinationY),
       GLint(0), GLsizei(kWidth), GLsizei(kHeight), GLsizei(1));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glDepthMask", GLboolean(0));
    gl("glStencilMask", GLuint(0));

    if (c.depth) {
      // "Less" at 0.4 passes over 0.5 and 0.75 (red); at 0.6 over 0.75
      // alone (green).
      const std::vector<uint8_t> pixels = drawTested(c, [&](int channel) {
        if (channel == 2)
          return;
        gl("glEnable", GLenum(GL_DEPTH_TEST));
        gl("glDepthFunc", GLenum(GL_LESS));
        fill(1, 1, 1, 1, 2.0f * (channel == 0 ? 0.4f : 0.6f) - 1.0f);
      });
      expectChannels(pixels, [](int x, int y) {
        switch (originOf(x, y)) {
        case Origin::Destination: return std::array<int, 3>{1, 1, 0};
        case Origin::SourceDrawn: return std::array<int, 3>{1, 0, 0};
        default: return std::array<int, 3>{0, 0, 0};
        }
      }, "depth-tested draws");
    }
    if (c.stencil) {
      // "Equal" to the drawn source stencil (red), the cleared one
      // (green) and the destination's own (blue).
      const uint8_t refs[3] = {kSourceDrawnStencil, kSourceClearStencil, kDestinationStencil};
      const std::vector<uint8_t> pixels = drawTested(c, [&](int channel) {
        gl("glEnable", GLenum(GL_STENCIL_TEST));
        gl("glStencilFunc", GLenum(GL_EQUAL), GLint(refs[channel]), GLuint(0xFF));
        gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
        fill(1, 1, 1, 1);
      });
      expectChannels(pixels, [](int x, int y) {
        switch (originOf(x, y)) {
        case Origin::SourceDrawn: return std::array<int, 3>{1, 0, 0};
        case Origin::SourceCleared: return std::array<int, 3>{0, 1, 0};
        default: return std::array<int, 3>{0, 0, 1};
        }
      }, "stencil-tested draws");
    }

    if (c.samples == 0) {
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      int wrong = 0;
      if (c.depth) {
        std::vector<float> depth(size_t(Size * Size), -1.0f);
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT),
           GLenum(GL_FLOAT), static_cast<void *>(depth.data()));
        for (int y = 0; y < Size; ++y)
          for (int x = 0; x < Size; ++x) {
            const Origin o = originOf(x, y);
            const float want = storedIn24Bits(o == Origin::Destination  ? kDestinationDepth
                                       : o == Origin::SourceDrawn ? kSourceDrawnDepth
                                                                  : kSourceClearDepth);
            if (depth[size_t(y * Size + x)] != want && wrong++ < 4)
              ADD_FAILURE() << "depth (" << x << ", " << y << "): " << depth[size_t(y * Size + x)] << ", expected "
                            << want;
          }
      }
      if (c.stencil) {
        std::vector<uint8_t> stencil(size_t(Size * Size), 0);
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_STENCIL_INDEX),
           GLenum(GL_UNSIGNED_BYTE), static_cast<void *>(stencil.data()));
        for (int y = 0; y < Size; ++y)
          for (int x = 0; x < Size; ++x) {
            const Origin o = originOf(x, y);
            const uint8_t want = o == Origin::Destination  ? kDestinationStencil
                                 : o == Origin::SourceDrawn ? kSourceDrawnStencil
                                                            : kSourceClearStencil;
            if (stencil[size_t(y * Size + x)] != want && wrong++ < 8)
              ADD_FAILURE() << "stencil (" << x << ", " << y << "): " << int(stencil[size_t(y * Size + x)])
                            << ", expected " << int(want);
          }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
    gl("glDepthMask", GLboolean(1));
    gl("glStencilMask", GLuint(0xFF));
  }

  Target Source, Destination, Resolved;
};

TEST_P(DepthStencilImageCopyDriverTest, ACopiedRectangleHoldsTheSourcesValuesAndItsNeighboursAreKept) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glCopyImageSubData";
  for (const CopyCase &c : kImageCopyCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(makeTarget(c, c.internalFormat, Source));
    paintSource(c);
    ASSERT_NO_FATAL_FAILURE(makeTarget(c, c.internalFormat, Destination));
    clear(c, kDestinationDepth, kDestinationStencil);
    if (c.samples) {
      ASSERT_NO_FATAL_FAILURE(makeTarget(CopyCase{c.name, 0, 0, false, false, 0}, 0, Resolved));
    }
    copyAndCheck(c);
    for (Target *t : {&Source, &Destination, &Resolved})
      release(*t);
  }
}

// The same copy between a depth GL_TEXTURE_2D and a depth renderbuffer,
// both ways.
TEST_P(DepthStencilImageCopyDriverTest, ACopyBetweenADepthTextureAndARenderbufferHoldsTheSourcesValues) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glCopyImageSubData";
  const CopyCase &c = kImageCopyCases[0];
  for (const bool fromTexture : {true, false}) {
    SCOPED_TRACE(std::string(c.name) + (fromTexture ? " texture to renderbuffer" : " renderbuffer to texture"));
    if (fromTexture) {
      ASSERT_NO_FATAL_FAILURE(makeTextureTarget(c, Source));
    } else {
      ASSERT_NO_FATAL_FAILURE(makeTarget(c, c.internalFormat, Source));
    }
    paintSource(c);
    if (fromTexture) {
      ASSERT_NO_FATAL_FAILURE(makeTarget(c, c.internalFormat, Destination));
    } else {
      ASSERT_NO_FATAL_FAILURE(makeTextureTarget(c, Destination));
    }
    clear(c, kDestinationDepth, kDestinationStencil);
    copyAndCheck(c);
    for (Target *t : {&Source, &Destination})
      release(*t);
  }
}

QA_ON_EVERY_API(DepthStencilImageCopyDriverTest);

} // namespace
} // namespace qa::test
