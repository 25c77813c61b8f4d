// Multisampled rendering through the loaded driver: glGetMultisamplefv
// answers the standard sample patterns of a framebuffer object's sample
// count, and on a framebuffer object with a multisampled colour
// attachment a triangle writes exactly the samples whose positions (as
// the query reports them) GL's coverage rule puts inside it, so a pixel an
// edge crosses holds the triangle's colour in some samples and what was
// there in the others.
#include "tests/platform/gpu/PixelScene.h"

#include <array>
#include <vector>

namespace qa::test {
namespace {

struct MultisamplePoint {
  float X, Y;
};

/// GL's coverage of the point (Px, Py) by a triangle in window
/// coordinates: inside all three edges, or on a top or left edge.
bool multisampleCovers(std::array<MultisamplePoint, 3> V, float Px, float Py) {
  const double Area = double(V[1].X - V[0].X) * (V[2].Y - V[0].Y) - double(V[2].X - V[0].X) * (V[1].Y - V[0].Y);
  if (Area == 0)
    return false;
  if (Area < 0)
    std::swap(V[1], V[2]);
  for (int I = 0; I < 3; ++I) {
    const MultisamplePoint A = V[I], B = V[(I + 1) % 3];
    const double E = double(B.X - A.X) * (Py - A.Y) - double(B.Y - A.Y) * (Px - A.X);
    if (E < 0 || (E == 0 && !((A.Y == B.Y && B.X < A.X) || B.Y < A.Y)))
      return false;
  }
  return true;
}

class MultisampleDriverTest : public PixelScene {
protected:
  /// Binds a complete framebuffer object whose colour attachment is an
  /// RGBA8 renderbuffer of Samples samples (0 for a single-sampled one).
  void bindFramebuffer(GLsizei Samples) {
    GLuint Colour = 0, Framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), Samples, GLenum(GL_RGBA8), GLsizei(Size),
       GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Colour);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// glGetMultisamplefv(GL_SAMPLE_POSITION, Index) with its error.
  GLenum samplePosition(GLuint Index, MultisamplePoint &Out) {
    GLfloat Value[2] = {-1.0f, -1.0f};
    gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), Index, Value);
    Out = {Value[0], Value[1]};
    return glError();
  }
};

struct SamplePattern {
  GLsizei Samples;
  std::vector<MultisamplePoint> Positions;
};

TEST_P(MultisampleDriverTest, TheSamplePositionsAreTheStandardPatterns) {
  // The standard patterns, in pixels from the corner, in sample order.
  const SamplePattern Patterns[] = {
      {4, {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}}},
      {8,
       {{0.5625f, 0.3125f},
        {0.4375f, 0.6875f},
        {0.8125f, 0.5625f},
        {0.3125f, 0.1875f},
        {0.1875f, 0.8125f},
        {0.0625f, 0.4375f},
        {0.6875f, 0.9375f},
        {0.9375f, 0.0625f}}},
  };
  for (const SamplePattern &Pattern : Patterns) {
    SCOPED_TRACE(testing::Message() << Pattern.Samples << " samples");
    bindFramebuffer(Pattern.Samples);
    if (HasFatalFailure())
      return;
    for (size_t I = 0; I < Pattern.Positions.size(); ++I) {
      MultisamplePoint P{};
      ASSERT_EQ(samplePosition(GLuint(I), P), GLenum(GL_NO_ERROR)) << "sample " << I;
      EXPECT_EQ(P.X, Pattern.Positions[I].X) << "sample " << I;
      EXPECT_EQ(P.Y, Pattern.Positions[I].Y) << "sample " << I;
    }
    MultisamplePoint Past{};
    EXPECT_EQ(samplePosition(GLuint(Pattern.Samples), Past), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(Past.X, -1.0f) << "an error writes nothing";
    // A null destination on a valid index is no error.
    gl("glGetMultisamplefv", GLenum(GL_SAMPLE_POSITION), GLuint(0), static_cast<GLfloat *>(nullptr));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_P(MultisampleDriverTest, AQueryTheFramebufferCannotAnswerIsAnError) {
  MultisamplePoint P{};
  // The window's framebuffer has one sample.
  EXPECT_EQ(samplePosition(0, P), GLenum(GL_INVALID_VALUE));
  bindFramebuffer(0);
  if (HasFatalFailure())
    return;
  EXPECT_EQ(samplePosition(0, P), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(P.X, -1.0f);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  bindFramebuffer(4);
  if (HasFatalFailure())
    return;
  GLfloat Value[2] = {-1.0f, -1.0f};
  gl("glGetMultisamplefv", GLenum(GL_SAMPLES), GLuint(0), Value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(Value[0], -1.0f);
  // An attachment that leaves the framebuffer incomplete: a second colour
  // attachment with another sample count.
  GLuint Other = 0;
  gl("glGenRenderbuffers", GLsizei(1), &Other);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Other);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(0), GLenum(GL_RGBA8), GLsizei(Size),
     GLsizei(Size));
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1), GLenum(GL_RENDERBUFFER),
     Other);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(samplePosition(0, P), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  EXPECT_EQ(P.X, -1.0f);
}

TEST_P(MultisampleDriverTest, ATriangleWritesTheSamplesItCovers) {
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)}) {
    SCOPED_TRACE(testing::Message() << Samples << " samples");
    bindFramebuffer(Samples);
    if (HasFatalFailure())
      return;
    std::vector<MultisamplePoint> Position(size_t(Samples), MultisamplePoint{});
    for (GLsizei I = 0; I < Samples; ++I)
      ASSERT_EQ(samplePosition(GLuint(I), Position[size_t(I)]), GLenum(GL_NO_ERROR));
    fill(0, 0, 1, 1);
    // Corners on the 1/256-pixel grid, so that the window positions the
    // GPU snaps them to are these exactly and a sample on an edge falls to
    // the same side of it here as there.
    const std::array<MultisamplePoint, 3> Triangle = {
        {{2.3125f, 3.109375f}, {60.703125f, 10.1953125f}, {20.1015625f, 57.8984375f}}};
    use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(1.0, 1.0, 0.0, 1.0); }\n");
    std::vector<float> V;
    for (const MultisamplePoint &P : Triangle)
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
          const bool In = multisampleCovers(Triangle, X + Position[Sample].X, Y + Position[Sample].Y);
          if (In != multisampleCovers(Triangle, X + 0.5f, Y + 0.5f))
            ++Partial;
          const float Red = In ? 1.0f : 0.0f, Blue = In ? 0.0f : 1.0f;
          if ((Image.at(X, Y).f(0) != Red || Image.at(X, Y).f(2) != Blue) && Wrong++ < 8)
            ADD_FAILURE() << "sample " << Sample << " of pixel (" << X << ", " << Y << "): red "
                          << Image.at(X, Y).f(0) << ", expected " << Red;
        }
    }
    EXPECT_EQ(Wrong, 0);
    EXPECT_GT(Partial, 0) << "the edges cross pixels whose samples they split from their centres";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

QA_ON_EVERY_API(MultisampleDriverTest);

} // namespace
} // namespace qa::test
