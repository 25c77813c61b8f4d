// Multisampled rendering through the loaded driver: on a framebuffer
// object with a 4-sample colour attachment, a triangle writes exactly the
// samples whose positions (the standard four-sample pattern) GL's
// coverage rule puts inside it, so a pixel an edge crosses holds the
// triangle's colour in some samples and what was there in the others.
#include "tests/platform/gpu/PixelScene.h"

#include <array>

namespace qa::test {
namespace {

struct Point {
  float X, Y;
};

/// GL's coverage of the point (Px, Py) by a triangle in window
/// coordinates: inside all three edges, or on a top or left edge.
bool covers(std::array<Point, 3> V, float Px, float Py) {
  const double Area = double(V[1].X - V[0].X) * (V[2].Y - V[0].Y) - double(V[2].X - V[0].X) * (V[1].Y - V[0].Y);
  if (Area == 0)
    return false;
  if (Area < 0)
    std::swap(V[1], V[2]);
  for (int I = 0; I < 3; ++I) {
    const Point A = V[I], B = V[(I + 1) % 3];
    const double E = double(B.X - A.X) * (Py - A.Y) - double(B.Y - A.Y) * (Px - A.X);
    if (E < 0 || (E == 0 && !((A.Y == B.Y && B.X < A.X) || B.Y < A.Y)))
      return false;
  }
  return true;
}

class MultisampleDriverTest : public PixelScene {};

TEST_P(MultisampleDriverTest, ATriangleWritesTheSamplesItCovers) {
  constexpr GLsizei Samples = 4;
  GLuint Colour = 0, Framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &Colour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), Samples, GLenum(GL_RGBA8), GLsizei(Size),
     GLsizei(Size));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     Colour);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The standard positions of four samples, in pixels from the corner.
  const float Position[Samples][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
  fill(0, 0, 1, 1);
  const std::array<Point, 3> Triangle = {{{2.3f, 3.1f}, {60.7f, 10.2f}, {20.1f, 57.9f}}};
  use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(1.0, 1.0, 0.0, 1.0); }\n");
  std::vector<float> V;
  for (const Point &P : Triangle)
    for (float F : clip(P.X, P.Y))
      V.push_back(F);
  vertices(V);
  draw(GL_TRIANGLES, 3);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  gpu::Surface S;
  ASSERT_TRUE(fragmentTableSurface(48, S));
  ASSERT_EQ(S.Samples, uint32_t(Samples));
  int Wrong = 0, Partial = 0;
  for (uint32_t Sample = 0; Sample < uint32_t(Samples); ++Sample) {
    SurfaceImage Image;
    ASSERT_TRUE(readSurface(S, Image, 0, 0, Sample));
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool In = covers(Triangle, X + Position[Sample][0], Y + Position[Sample][1]);
        if (In != covers(Triangle, X + 0.5f, Y + 0.5f))
          ++Partial;
        const float Red = In ? 1.0f : 0.0f, Blue = In ? 0.0f : 1.0f;
        if ((Image.at(X, Y).f(0) != Red || Image.at(X, Y).f(2) != Blue) && Wrong++ < 8)
          ADD_FAILURE() << "sample " << Sample << " of pixel (" << X << ", " << Y << "): red "
                        << Image.at(X, Y).f(0) << ", expected " << Red;
      }
  }
  EXPECT_EQ(Wrong, 0);
  EXPECT_GT(Partial, 0) << "the edges cross pixels whose samples they split from their centres";
}

QA_ON_EVERY_API(MultisampleDriverTest);

} // namespace
} // namespace qa::test
