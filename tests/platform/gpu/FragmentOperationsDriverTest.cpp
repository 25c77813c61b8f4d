// The per-fragment operations on pixels drawn through the loaded driver:
// the depth test keeps the nearer of two triangles in either order, the
// stencil test masks a draw to what an earlier draw marked, alpha blending
// mixes by GL's equation, and colour masks keep the masked channels.
// Buffers get known contents from full-window draws, since glClear only
// records its request today.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

class FragmentOperationsDriverTest : public PixelScene {
protected:
  static bool inside(int X, int Y, int X0, int Y0, int X1, int Y1) { return X >= X0 && X < X1 && Y >= Y0 && Y < Y1; }

  /// Stencil 0 everywhere, then 1 inside [16, 48) x [8, 32); a yellow
  /// full-window draw with the test for 1 lands only there. \p Between
  /// runs between the marking and the masked draw.
  void drawStencilMaskedScene(const std::function<void()> &Between = {}) {
    fill(0, 0, 0, 1);
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilMask", GLuint(0xFF));
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
    fill(0, 0, 0, 1);
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(1), GLuint(0xFF));
    rectangle(16, 8, 48, 32, 0, 0, 0, 1, 1);
    if (Between)
      Between();
    gl("glStencilFunc", GLenum(GL_EQUAL), GLint(1), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    fill(1, 1, 0, 1);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
  }

  /// Whether each pixel of \p Image (y up through \p at) is yellow inside
  /// the marked box and black outside it.
  template <typename At> void expectStencilMaskedScene(At at) {
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool Marked = inside(X, Y, 16, 8, 48, 32);
        const float E[3] = {Marked ? 1.0f : 0.0f, Marked ? 1.0f : 0.0f, 0.0f};
        for (int C = 0; C < 3; ++C)
          if (at(X, Y).f(C) != E[C] && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << at(X, Y).f(C);
      }
    EXPECT_EQ(Wrong, 0);
  }
};

TEST_P(FragmentOperationsDriverTest, DepthLessKeepsTheNearerTriangleInEitherOrder) {
  for (bool NearFirst : {true, false}) {
    SCOPED_TRACE(NearFirst ? "near drawn first" : "far drawn first");
    // Depth 1.0 everywhere, by a draw that always passes.
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 1.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
    // Near (z -0.5, red) over [8, 40) and far (z 0.5, green) over [24, 56).
    const auto Near = [&] { rectangle(8, 8, 40, 40, -0.5f, 1, 0, 0, 1); };
    const auto Far = [&] { rectangle(24, 24, 56, 56, 0.5f, 0, 1, 0, 1); };
    if (NearFirst) {
      Near();
      Far();
    } else {
      Far();
      Near();
    }
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool InNear = inside(X, Y, 8, 8, 40, 40), InFar = inside(X, Y, 24, 24, 56, 56);
        const float ER = InNear ? 1.0f : 0.0f, EG = !InNear && InFar ? 1.0f : 0.0f;
        if ((Image.window(X, Y).f(0) != ER || Image.window(X, Y).f(1) != EG) && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(0) << " "
                        << Image.window(X, Y).f(1);
      }
    EXPECT_EQ(Wrong, 0);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }
}

TEST_P(FragmentOperationsDriverTest, StencilWrittenByOneDrawMasksTheNext) {
  drawStencilMaskedScene();
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  expectStencilMaskedScene([&](int X, int Y) { return Image.window(X, Y); });
}

// The window's stencil buffer stays bound across batches: a scene drawn
// after a flush, and one whose marks were written in the batch before the
// masked draw, come out as in one batch.
TEST_P(FragmentOperationsDriverTest, StencilOfTheWindowReachesEveryBatch) {
  struct Case {
    const char *What;
    bool FlushBefore;
    bool FlushBetween;
  };
  const Case Cases[] = {
      {"the scene in a second batch", true, false},
      {"marked in one batch, tested in the next", false, true},
      {"a second frame after a swap", false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.FlushBefore)
      gl("glFlush");
    if (!C.FlushBefore && !C.FlushBetween) {
      drawStencilMaskedScene();
      ASSERT_TRUE(W.Window->swap(Contexts.back(), W.Drawable));
    }
    drawStencilMaskedScene([&] {
      if (C.FlushBetween)
        gl("glFlush");
    });
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    expectStencilMaskedScene([&](int X, int Y) { return Image.window(X, Y); });
  }
}

// The depth image a layer past the first of an array texture, the stencil
// a renderbuffer beside it: with the depth test on (always passing), the
// stencil written and tested is the renderbuffer's, and every fragment
// reaches the depth layer.
TEST_P(FragmentOperationsDriverTest, DepthAndStencilTestsRunOnALayerOfADepthArray) {
  if (gles())
    GTEST_SKIP() << "GLES takes depth and stencil from one image";
  GLuint Textures[2] = {0, 0}, Stencil = 0, Framebuffer = 0;
  gl("glGenTextures", GLsizei(2), Textures);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Textures[0]);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Textures[1]);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_DEPTH_COMPONENT24), GLsizei(Size),
     GLsizei(Size), GLsizei(3));
  gl("glGenRenderbuffers", GLsizei(1), &Stencil);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Stencil);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_STENCIL_INDEX8), GLsizei(Size), GLsizei(Size));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
     Textures[0], GLint(0));
  gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), Textures[1], GLint(0),
     GLint(2));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_STENCIL_ATTACHMENT), GLenum(GL_RENDERBUFFER),
     Stencil);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  drawStencilMaskedScene();
  gl("glDisable", GLenum(GL_DEPTH_TEST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  gpu::Surface S;
  ASSERT_TRUE(fragmentTableSurface(48, S));
  SurfaceImage Image;
  ASSERT_TRUE(readSurface(S, Image));
  expectStencilMaskedScene([&](int X, int Y) { return Image.at(X, Y); });
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(1), &Stencil);
  gl("glDeleteTextures", GLsizei(2), Textures);
}

TEST_P(FragmentOperationsDriverTest, AlphaBlendingMixesSourceAndDestinationByTheSourceAlpha) {
  const float Dst[4] = {0.2f, 0.8f, 0.4f, 1.0f};
  const float Src[4] = {1.0f, 0.0f, 0.6f, 0.25f};
  fill(Dst[0], Dst[1], Dst[2], Dst[3]);
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  rectangle(10, 10, 30, 50, 0, Src[0], Src[1], Src[2], Src[3]);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      for (int C = 0; C < 4; ++C) {
        // The destination as the buffer stores it, then GL's equation.
        const float D = unorm8(Dst[C]);
        const float Expected = inside(X, Y, 10, 10, 30, 50) ? Src[C] * Src[3] + D * (1 - Src[3]) : D;
        if (std::fabs(Image.window(X, Y).f(C) - Expected) > 0.5f / 255 + 1e-6f && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                        << ", expected " << Expected;
      }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(FragmentOperationsDriverTest, ColourMasksKeepTheMaskedChannels) {
  struct Case {
    GLboolean R, G, B, A;
  };
  for (const Case &M : {Case{GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}, Case{GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE},
                        Case{GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE}}) {
    SCOPED_TRACE(::testing::Message() << "mask " << int(M.R) << int(M.G) << int(M.B) << int(M.A));
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    fill(0.2f, 0.4f, 0.6f, 0.8f);
    gl("glColorMask", M.R, M.G, M.B, M.A);
    fill(1, 1, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const GLboolean Writes[4] = {M.R, M.G, M.B, M.A};
    const float Before[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int C = 0; C < 4; ++C) {
          const float Expected = Writes[C] ? 1.0f : unorm8(Before[C]);
          if (Image.window(X, Y).f(C) != Expected && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
        }
    EXPECT_EQ(Wrong, 0);
  }
  gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
}

// A draw into a framebuffer object and then one into the window, in one
// batch: the second draw's render target is the window's buffer again, not
// the first's texture.
TEST_P(FragmentOperationsDriverTest, ADrawAfterAFramebufferChangeWritesTheNewTarget) {
  fill(0, 0, 1, 1);
  gl("glFlush");
  GLuint Texture = 0, Framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Texture,
     GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  fill(1, 0, 0, 1);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  fill(0, 1, 0, 1);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      for (int C = 0; C < 4; ++C) {
        const float Expected = C == 1 || C == 3 ? 1.0f : 0.0f;
        if (Image.window(X, Y).f(C) != Expected && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
      }
  EXPECT_EQ(Wrong, 0);
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

QA_ON_EVERY_API(FragmentOperationsDriverTest);

} // namespace
} // namespace qa::test
