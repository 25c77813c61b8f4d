// What the pixel stage's kernels do, seen in the pixels of loaded draws:
// discard leaves the pixels it drops untouched; gl_FragCoord and dFdy
// count rows from the bottom both on the window, whose buffer holds its
// top row first, and on a framebuffer object, which holds its bottom row
// first.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

class PixelStageDriverTest : public PixelScene {
protected:
  enum class Target { Window, FramebufferObject };

  /// Makes a 64 x 64 RGBA8 texture the colour attachment of a new draw
  /// framebuffer.
  void bindFramebufferObject() {
    GLuint Texture = 0, Framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// Reads what the last draw rendered into \p T; pixel() then gives the
  /// pixel at GL window position (X, Y) of the image.
  ::testing::AssertionResult readTarget(Target T, SurfaceImage &Image) {
    if (T == Target::Window)
      return readBack(Image);
    gl("glFlush");
    gpu::Surface S;
    if (::testing::AssertionResult Found = fragmentTableSurface(kFirstRenderTargetEntry, S); !Found)
      return Found;
    return readSurface(S, Image);
  }

  /// The window stores its top row first, a framebuffer object its bottom
  /// row.
  static const gpu::Texel &pixel(Target T, const SurfaceImage &Image, int X, int Y) {
    return T == Target::Window ? Image.window(X, Y) : Image.at(X, Y);
  }

  static constexpr uint32_t kFirstRenderTargetEntry = 48;
  static constexpr Target kTargets[] = {Target::Window, Target::FramebufferObject};
};

TEST_P(PixelStageDriverTest, DiscardedPixelsKeepWhatTheBufferHeld) {
  fill(0, 0, 1, 1);
  // Drops every pixel whose column is odd.
  use(kPositionOnly, "out vec4 result;\n"
                     "void main() { if (mod(floor(gl_FragCoord.x), 2.0) == 1.0) discard;\n"
                     "  result = vec4(1.0, 1.0, 0.0, 1.0); }\n");
  clipVertices({{8, 8}, {56, 8}, {8, 56}, {56, 56}});
  draw(GL_TRIANGLE_STRIP, 4);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const bool Drawn = X >= 8 && X < 56 && Y >= 8 && Y < 56 && X % 2 == 0;
      const float E[3] = {Drawn ? 1.0f : 0.0f, Drawn ? 1.0f : 0.0f, Drawn ? 0.0f : 1.0f};
      for (int C = 0; C < 3; ++C)
        if (Image.window(X, Y).f(C) != E[C] && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(PixelStageDriverTest, FragCoordCountsRowsFromTheBottomOnEitherFramebuffer) {
  for (const Target T : kTargets) {
    SCOPED_TRACE(T == Target::Window ? "window" : "framebuffer object");
    if (T == Target::FramebufferObject)
      bindFramebufferObject();
    // Red and green are the pixel centre's x / 64 and y / 64.
    use(kPositionOnly, "out vec4 result;\n"
                       "void main() { result = vec4(gl_FragCoord.x / 64.0, gl_FragCoord.y / 64.0, 0.0, 1.0); }\n");
    clipVertices({{0, 0}, {64, 0}, {0, 64}, {64, 64}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readTarget(T, Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float E[2] = {unorm8((X + 0.5f) / 64), unorm8((Y + 0.5f) / 64)};
        for (int C = 0; C < 2; ++C)
          if (pixel(T, Image, X, Y).f(C) != E[C] && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": "
                          << pixel(T, Image, X, Y).f(C) << ", expected " << E[C];
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(PixelStageDriverTest, DerivativesOfALinearRampAreItsSlopesOnEitherFramebuffer) {
  for (const Target T : kTargets) {
    SCOPED_TRACE(T == Target::Window ? "window" : "framebuffer object");
    if (T == Target::FramebufferObject)
      bindFramebufferObject();
    // ramp = (x / 64, y / 32) in window coordinates: dFdx = (1/64, 0) and
    // dFdy = (0, 1/32) at every pixel, also on a triangle's edge, where
    // the quad's helper lanes supply the neighbours. The colour scales
    // them so 8-bit channels tell them apart: red 16 dFdx.x = 0.25, green
    // 16 dFdy.y = 0.5, blue 16 (|dFdx.y| + |dFdy.x|) = 0; a dFdy of the
    // wrong sign leaves green 0.
    use("layout(location = 0) in vec4 position;\nout vec2 ramp;\n"
        "void main() { gl_Position = position; ramp = vec2((position.x + 1.0) * 0.5, position.y + 1.0); }\n",
        "in vec2 ramp;\nout vec4 result;\n"
        "void main() { vec2 dx = dFdx(ramp), dy = dFdy(ramp);\n"
        "  result = vec4(16.0 * dx.x, 16.0 * dy.y, 16.0 * (abs(dx.y) + abs(dy.x)), 1.0); }\n");
    // A triangle whose slanted edge cuts through quads.
    clipVertices({{3, 3}, {61, 3}, {3, 61}});
    draw(GL_TRIANGLES, 3);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readTarget(T, Image));
    const float E[3] = {unorm8(16.0f / 64), unorm8(16.0f / 32), 0.0f};
    int Wrong = 0, Checked = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        // Pixel centres strictly inside the triangle.
        const float Cx = X + 0.5f, Cy = Y + 0.5f;
        if (!(Cx > 3 && Cy > 3 && Cx + Cy < 64))
          continue;
        ++Checked;
        for (int C = 0; C < 3; ++C)
          if (std::fabs(pixel(T, Image, X, Y).f(C) - E[C]) > 0.5f / 255 + 1e-6f && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": "
                          << pixel(T, Image, X, Y).f(C) << ", expected " << E[C];
      }
    EXPECT_GT(Checked, 1000);
    EXPECT_EQ(Wrong, 0);
  }
}

QA_ON_EVERY_API(PixelStageDriverTest);

} // namespace
} // namespace qa::test
