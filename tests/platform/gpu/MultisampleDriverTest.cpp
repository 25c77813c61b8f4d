// Multisampled rendering through the loaded driver: glGetMultisamplefv
// answers the standard sample patterns of a framebuffer object's sample
// count, and on a framebuffer object with a multisampled colour
// attachment a triangle writes exactly the samples whose positions (as
// the query reports them) GL's coverage rule puts inside it, so a pixel an
// edge crosses holds the triangle's colour in some samples and what was
// there in the others. Each sample keeps its own depth (the triangle's
// at the sample's position) and stencil value, and the sample mask,
// sample coverage and alpha-to-coverage take samples out of what a draw
// writes. With GL_SAMPLE_SHADING each sample gets its own value (its
// inputs at its position, gl_SampleID, gl_SamplePosition); alpha-to-one
// stores full alpha after coverage has taken the alpha's share.
#include "tests/platform/gpu/PixelScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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
  /// RGBA8 renderbuffer of Samples samples (0 for a single-sampled one),
  /// with a depth-stencil renderbuffer of as many samples when asked.
  void bindFramebuffer(GLsizei Samples, bool DepthStencil = false) {
    GLuint Colour = 0, Framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), Samples, GLenum(GL_RGBA8), GLsizei(Size),
       GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Colour);
    if (DepthStencil) {
      GLuint Depth = 0;
      gl("glGenRenderbuffers", GLsizei(1), &Depth);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Depth);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), Samples, GLenum(GL_DEPTH24_STENCIL8),
         GLsizei(Size), GLsizei(Size));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), Depth);
    }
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

  /// The positions of the bound framebuffer's Samples samples.
  std::vector<MultisamplePoint> samplePositions(GLsizei Samples) {
    std::vector<MultisamplePoint> Position(size_t(Samples), MultisamplePoint{});
    for (GLsizei I = 0; I < Samples; ++I)
      EXPECT_EQ(samplePosition(GLuint(I), Position[size_t(I)]), GLenum(GL_NO_ERROR));
    return Position;
  }

  /// Flushes and reads which samples of each pixel of the colour
  /// attachment hold red (1, 0, 0) rather than the blue (0, 0, 1) under
  /// it: bit i of Red[Y * Size + X] for sample i.
  ::testing::AssertionResult redSamples(GLsizei Samples, std::vector<uint32_t> &Red) {
    gl("glFlush");
    gpu::Surface S;
    if (::testing::AssertionResult Found = fragmentTableSurface(48, S); !Found)
      return Found;
    if (S.Samples != uint32_t(Samples))
      return ::testing::AssertionFailure() << "the target has " << S.Samples << " samples";
    Red.assign(size_t(Size) * Size, 0);
    for (uint32_t Sample = 0; Sample < uint32_t(Samples); ++Sample) {
      SurfaceImage Image;
      if (::testing::AssertionResult Read = readSurface(S, Image, 0, 0, Sample); !Read)
        return Read;
      for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
          const gpu::Texel T = Image.at(X, Y);
          const bool IsRed = T.f(0) == 1.0f && T.f(2) == 0.0f, IsBlue = T.f(0) == 0.0f && T.f(2) == 1.0f;
          if (!IsRed && !IsBlue)
            return ::testing::AssertionFailure() << "sample " << Sample << " of (" << X << ", " << Y
                                                 << ") is neither red nor blue: red " << T.f(0);
          if (IsRed)
            Red[size_t(Y) * Size + size_t(X)] |= 1u << Sample;
        }
    }
    return ::testing::AssertionSuccess();
  }

  /// Fills the window blue, then draws a full-window red rectangle of
  /// alpha A with \p Enable's state on, and answers in \p Mask the samples
  /// the red one wrote, the same in every pixel.
  ::testing::AssertionResult redEverywhere(GLsizei Samples, float A, const std::function<void(bool)> &Enable,
                                           uint32_t &Mask) {
    fill(0, 0, 1, 1);
    Enable(true);
    fill(1, 0, 0, A);
    Enable(false);
    std::vector<uint32_t> Red;
    if (::testing::AssertionResult Read = redSamples(Samples, Red); !Read)
      return Read;
    Mask = Red[0];
    for (size_t I = 0; I < Red.size(); ++I)
      if (Red[I] != Mask)
        return ::testing::AssertionFailure() << "pixel " << I << " has samples " << Red[I] << ", pixel 0 " << Mask;
    return ::testing::AssertionSuccess();
  }
};

int bitCount(uint32_t V) {
  int N = 0;
  for (; V; V &= V - 1)
    ++N;
  return N;
}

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

TEST_P(MultisampleDriverTest, TheSampleMaskKeepsTheSamplesOfItsBits) {
  struct Row {
    GLsizei Samples;
    bool Enabled;
    GLbitfield Mask;
  };
  const Row Rows[] = {{4, true, 0x0}, {4, true, 0x1}, {4, true, 0x6}, {4, true, 0xFFFFFFFF}, {4, false, 0x1},
                      {8, true, 0xA6}, {8, true, 0x80}, {8, false, 0x0}};
  for (const Row &R : Rows) {
    SCOPED_TRACE(testing::Message() << R.Samples << " samples, mask " << R.Mask << (R.Enabled ? "" : " (off)"));
    bindFramebuffer(R.Samples);
    if (HasFatalFailure())
      return;
    gl("glSampleMaski", GLuint(0), R.Mask);
    uint32_t Written = 0;
    ASSERT_TRUE(redEverywhere(R.Samples, 1.0f, [&](bool On) {
      if (R.Enabled)
        gl(On ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_MASK));
    }, Written));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const uint32_t All = (1u << R.Samples) - 1;
    EXPECT_EQ(Written, R.Enabled ? R.Mask & All : All);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

TEST_P(MultisampleDriverTest, SampleCoverageKeepsItsShareOfTheSamples) {
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)})
    for (const float Value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << Samples << " samples, coverage " << Value);
      bindFramebuffer(Samples);
      if (HasFatalFailure())
        return;
      uint32_t Kept[2] = {0, 0};
      for (const bool Invert : {false, true})
        ASSERT_TRUE(redEverywhere(Samples, 1.0f, [&](bool On) {
          gl("glSampleCoverage", Value, GLboolean(Invert));
          gl(On ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_COVERAGE));
        }, Kept[Invert]));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      // The share of the samples is the value's; the inverted mask is the
      // complement of the other.
      const uint32_t All = (1u << Samples) - 1;
      EXPECT_EQ(bitCount(Kept[0]), int(std::lround(Value * float(Samples))));
      EXPECT_EQ(Kept[0] & Kept[1], 0u);
      EXPECT_EQ(Kept[0] | Kept[1], All);
      // The sample mask narrows the coverage further.
      uint32_t Both = 0;
      ASSERT_TRUE(redEverywhere(Samples, 1.0f, [&](bool On) {
        gl("glSampleCoverage", Value, GLboolean(GL_FALSE));
        gl("glSampleMaski", GLuint(0), GLbitfield(0x5));
        gl(On ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_COVERAGE));
        gl(On ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_MASK));
      }, Both));
      EXPECT_EQ(Both, Kept[0] & 0x5u);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    }
}

TEST_P(MultisampleDriverTest, AlphaToCoverageKeepsTheAlphasShareOfTheSamples) {
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)})
    for (const float Alpha : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << Samples << " samples, alpha " << Alpha);
      bindFramebuffer(Samples);
      if (HasFatalFailure())
        return;
      uint32_t Kept = 0;
      ASSERT_TRUE(redEverywhere(Samples, Alpha, [&](bool On) {
        gl(On ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_ALPHA_TO_COVERAGE));
      }, Kept));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(bitCount(Kept), int(std::lround(Alpha * float(Samples))));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    }
}

TEST_P(MultisampleDriverTest, EachSampleKeepsTheDepthAtItsPosition) {
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)}) {
    SCOPED_TRACE(testing::Message() << Samples << " samples");
    bindFramebuffer(Samples, true);
    if (HasFatalFailure())
      return;
    const std::vector<MultisamplePoint> Position = samplePositions(Samples);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    // A blue ramp whose window depth is x / 64: normalised depth -1 at the
    // left edge, +1 at the right.
    use(kPositionAndColour, kShade);
    std::vector<float> V;
    const float Side = float(Size);
    for (const auto &P : {std::pair<float, float>{0, 0}, {Side, 0}, {0, Side}, {Side, Side}}) {
      for (float F : clip(P.first, P.second, 2.0f * P.first / Size - 1.0f))
        V.push_back(F);
      for (float F : {0.0f, 0.0f, 1.0f, 1.0f})
        V.push_back(F);
    }
    vertices(V, 4, 4);
    draw(GL_TRIANGLE_STRIP, 4);
    // Red at the depth of x = 20.2 passes GL_LESS where the ramp lies
    // behind it: at the samples right of that line.
    constexpr float Edge = 20.2f;
    gl("glDepthFunc", GLenum(GL_LESS));
    rectangle(0, 0, Size, Size, 2.0f * Edge / Size - 1.0f, 1, 0, 0, 1);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> Red;
    ASSERT_TRUE(redSamples(Samples, Red));
    int Wrong = 0, Split = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        uint32_t Expected = 0;
        for (GLsizei I = 0; I < Samples; ++I)
          if (float(X) + Position[size_t(I)].X > Edge)
            Expected |= 1u << I;
        Split += Expected != 0 && Expected != (1u << Samples) - 1;
        if (Red[size_t(Y) * Size + size_t(X)] != Expected && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): samples " << Red[size_t(Y) * Size + size_t(X)]
                        << ", expected " << Expected;
      }
    EXPECT_EQ(Wrong, 0);
    EXPECT_GT(Split, 0) << "the line splits the samples of a column of pixels";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

TEST_P(MultisampleDriverTest, EachSampleKeepsItsOwnStencil) {
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)}) {
    SCOPED_TRACE(testing::Message() << Samples << " samples");
    bindFramebuffer(Samples, true);
    if (HasFatalFailure())
      return;
    const std::vector<MultisamplePoint> Position = samplePositions(Samples);
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_REPLACE));
    // Stencil 0 everywhere, then 1 at the samples a triangle covers.
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0), GLuint(0xFF));
    fill(0, 0, 1, 1);
    const std::array<MultisamplePoint, 3> Triangle = {
        {{2.3125f, 3.109375f}, {60.703125f, 10.1953125f}, {20.1015625f, 57.8984375f}}};
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(1), GLuint(0xFF));
    use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    std::vector<float> V;
    for (const MultisamplePoint &P : Triangle)
      for (float F : clip(P.X, P.Y))
        V.push_back(F);
    vertices(V);
    draw(GL_TRIANGLES, 3);
    // Red only where the stencil holds 1.
    gl("glStencilFunc", GLenum(GL_EQUAL), GLint(1), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    fill(1, 0, 0, 1);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> Red;
    ASSERT_TRUE(redSamples(Samples, Red));
    int Wrong = 0, Split = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        uint32_t Expected = 0;
        for (GLsizei I = 0; I < Samples; ++I)
          if (multisampleCovers(Triangle, X + Position[size_t(I)].X, Y + Position[size_t(I)].Y))
            Expected |= 1u << I;
        Split += Expected != 0 && Expected != (1u << Samples) - 1;
        if (Red[size_t(Y) * Size + size_t(X)] != Expected && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): samples " << Red[size_t(Y) * Size + size_t(X)]
                        << ", expected " << Expected;
      }
    EXPECT_EQ(Wrong, 0);
    EXPECT_GT(Split, 0) << "the edges split the samples of some pixels";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

/// What a per-sample shading row expects of sample I of pixel X (red and
/// green), from the sample's position P.
using SampleShadingExpectation = std::function<std::array<float, 2>(int X, int I, MultisamplePoint P)>;

struct SampleShadingRow {
  const char *Name;
  float MinSampleShading; ///< 0: GL_SAMPLE_SHADING off
  const char *Fragment;
  SampleShadingExpectation Expected;
};

TEST_P(MultisampleDriverTest, PerSampleShadingGivesEachSampleItsOwnValue) {
  // A red ramp, 0 at the window's left edge and 1 at its right (w is 1, so
  // the perspective-correct value is linear in x); green is 0 across.
  const auto Ramp = [](float X) { return X / float(Size); };
  // Where sample 2 lies in its pixel, for the pattern being drawn.
  float SampleTwoX = 0.0f;
  const SampleShadingRow Rows[] = {
      {"one value a pixel", 0.0f, "in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n",
       [&](int X, int, MultisamplePoint) { return std::array<float, 2>{unorm8(Ramp(float(X) + 0.5f)), 0.0f}; }},
      {"the ramp at each sample", 1.0f, "in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n",
       [&](int X, int, MultisamplePoint P) { return std::array<float, 2>{unorm8(Ramp(float(X) + P.X)), 0.0f}; }},
      {"gl_SampleID", 1.0f,
       "out vec4 result;\nvoid main() { result = vec4(float(gl_SampleID + 1) / 16.0, 0.0, 0.0, 1.0); }\n",
       [](int, int I, MultisamplePoint) { return std::array<float, 2>{unorm8(float(I + 1) / 16.0f), 0.0f}; }},
      // A shader that reads gl_SampleID runs once a sample by itself.
      {"gl_SampleID without GL_SAMPLE_SHADING", 0.0f,
       "out vec4 result;\nvoid main() { result = vec4(float(gl_SampleID + 1) / 16.0, 0.0, 0.0, 1.0); }\n",
       [](int, int I, MultisamplePoint) { return std::array<float, 2>{unorm8(float(I + 1) / 16.0f), 0.0f}; }},
      {"gl_SamplePosition", 1.0f,
       "out vec4 result;\nvoid main() { result = vec4(gl_SamplePosition, 0.0, 1.0); }\n",
       [](int, int, MultisamplePoint P) { return std::array<float, 2>{unorm8(P.X), unorm8(P.Y)}; }},
      // Once a pixel, every sample takes the ramp where sample 2 lies.
      {"interpolateAtSample", 0.0f,
       "#ifdef GL_ES\n#extension GL_OES_shader_multisample_interpolation : require\n#endif\n"
       "in vec4 shade;\nout vec4 result;\nvoid main() { result = interpolateAtSample(shade, 2); }\n",
       [&](int X, int, MultisamplePoint) { return std::array<float, 2>{unorm8(Ramp(float(X) + SampleTwoX)), 0.0f}; }},
  };
  const std::string Extension = gles() ? "#extension GL_OES_sample_variables : require\n" : "";
  for (const GLsizei Samples : {GLsizei(4), GLsizei(8)})
    for (const SampleShadingRow &R : Rows) {
      SCOPED_TRACE(testing::Message() << Samples << " samples, " << R.Name);
      bindFramebuffer(Samples);
      if (HasFatalFailure())
        return;
      const std::vector<MultisamplePoint> Position = samplePositions(Samples);
      SampleTwoX = Position[2].X;
      gl(R.MinSampleShading > 0 ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_SHADING));
      gl("glMinSampleShading", R.MinSampleShading);
      use(kPositionAndColour, Extension + R.Fragment);
      std::vector<float> V;
      const float Side = float(Size);
      for (const auto &P : {std::pair<float, float>{0, 0}, {Side, 0}, {0, Side}, {Side, Side}}) {
        for (float F : clip(P.first, P.second))
          V.push_back(F);
        for (float F : {Ramp(P.first), 0.0f, 0.0f, 1.0f})
          V.push_back(F);
      }
      vertices(V, 4, 4);
      draw(GL_TRIANGLE_STRIP, 4);
      gl("glDisable", GLenum(GL_SAMPLE_SHADING));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      gl("glFlush");
      gpu::Surface S;
      ASSERT_TRUE(fragmentTableSurface(48, S));
      ASSERT_EQ(S.Samples, uint32_t(Samples));
      int Wrong = 0;
      for (uint32_t Sample = 0; Sample < uint32_t(Samples); ++Sample) {
        SurfaceImage Image;
        ASSERT_TRUE(readSurface(S, Image, 0, 0, Sample));
        for (int Y = 0; Y < Size; ++Y)
          for (int X = 0; X < Size; ++X) {
            const std::array<float, 2> Expected = R.Expected(X, int(Sample), Position[Sample]);
            const gpu::Texel T = Image.at(X, Y);
            if ((std::fabs(T.f(0) - Expected[0]) > 0.5f / 255.0f || std::fabs(T.f(1) - Expected[1]) > 0.5f / 255.0f) &&
                Wrong++ < 8)
              ADD_FAILURE() << "sample " << Sample << " of (" << X << ", " << Y << "): " << T.f(0) << ", " << T.f(1)
                            << ", expected " << Expected[0] << ", " << Expected[1];
          }
      }
      EXPECT_EQ(Wrong, 0);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    }
}

TEST_P(MultisampleDriverTest, AFractionOfSampleShadingGivesAtLeastItsShareOfValues) {
  // GL asks for at least ceil(fraction x samples) values a pixel, each the
  // ramp somewhere inside the pixel.
  constexpr float Fraction = 0.5f;
  const GLsizei Samples = 8;
  bindFramebuffer(Samples);
  if (HasFatalFailure())
    return;
  gl("glEnable", GLenum(GL_SAMPLE_SHADING));
  gl("glMinSampleShading", Fraction);
  use(kPositionAndColour, kShade);
  std::vector<float> V;
  const float Side = float(Size);
  for (const auto &P : {std::pair<float, float>{0, 0}, {Side, 0}, {0, Side}, {Side, Side}}) {
    for (float F : clip(P.first, P.second))
      V.push_back(F);
    for (float F : {P.first / Side, 0.0f, 0.0f, 1.0f})
      V.push_back(F);
  }
  vertices(V, 4, 4);
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glDisable", GLenum(GL_SAMPLE_SHADING));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  gpu::Surface S;
  ASSERT_TRUE(fragmentTableSurface(48, S));
  std::vector<SurfaceImage> Images(static_cast<size_t>(Samples));
  for (uint32_t Sample = 0; Sample < uint32_t(Samples); ++Sample)
    ASSERT_TRUE(readSurface(S, Images[Sample], 0, 0, Sample));
  const size_t Least = size_t(std::ceil(Fraction * float(Samples)));
  int Wrong = 0;
  for (int X = 0; X < Size; X += 7) {
    std::vector<float> Values;
    for (const SurfaceImage &Image : Images) {
      const float Red = Image.at(X, 5).f(0);
      if (Red < unorm8(float(X) / Side) || Red > unorm8(float(X + 1) / Side))
        ADD_FAILURE() << "column " << X << ": red " << Red << " outside the pixel's ramp";
      if (std::find(Values.begin(), Values.end(), Red) == Values.end())
        Values.push_back(Red);
    }
    if (Values.size() < Least && Wrong++ < 8)
      ADD_FAILURE() << "column " << X << ": " << Values.size() << " values, at least " << Least << " expected";
  }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(MultisampleDriverTest, AlphaToOneStoresFullAlphaAfterCoverageAndBlending) {
  // Half-transparent red over blue: alpha-to-one replaces the alpha before
  // blending, so the blend with (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
  // keeps red alone and alpha 1 is stored; alpha-to-coverage still takes
  // the original alpha's share of the samples. Off, the blend mixes.
  struct Row {
    bool AlphaToOne, Coverage;
  };
  const GLsizei Samples = 4;
  constexpr float Alpha = 0.5f;
  for (const Row R : {Row{false, false}, Row{true, false}, Row{true, true}}) {
    SCOPED_TRACE(testing::Message() << (R.AlphaToOne ? "alpha-to-one" : "no alpha-to-one")
                                    << (R.Coverage ? " with alpha-to-coverage" : ""));
    bindFramebuffer(Samples);
    if (HasFatalFailure())
      return;
    fill(0, 0, 1, 1);
    gl("glEnable", GLenum(GL_BLEND));
    gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    gl(R.AlphaToOne ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_ALPHA_TO_ONE));
    gl(R.Coverage ? "glEnable" : "glDisable", GLenum(GL_SAMPLE_ALPHA_TO_COVERAGE));
    fill(1, 0, 0, Alpha);
    gl("glDisable", GLenum(GL_BLEND));
    gl("glDisable", GLenum(GL_SAMPLE_ALPHA_TO_ONE));
    gl("glDisable", GLenum(GL_SAMPLE_ALPHA_TO_COVERAGE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    gpu::Surface S;
    ASSERT_TRUE(fragmentTableSurface(48, S));
    const float Source = R.AlphaToOne ? 1.0f : Alpha;
    // Red and blue of a blended sample, and its alpha (blue's 1 blended).
    const std::array<float, 3> Blended = {unorm8(Source), unorm8(1.0f - Source),
                                          unorm8(Source * Source + (1.0f - Source) * 1.0f)};
    const std::array<float, 3> Blue = {0.0f, 1.0f, 1.0f};
    int Written = 0;
    for (uint32_t Sample = 0; Sample < uint32_t(Samples); ++Sample) {
      SurfaceImage Image;
      ASSERT_TRUE(readSurface(S, Image, 0, 0, Sample));
      const gpu::Texel T = Image.at(17, 23);
      const bool IsBlended = std::fabs(T.f(0) - Blended[0]) <= 0.5f / 255.0f;
      const std::array<float, 3> &Expected = IsBlended || !R.Coverage ? Blended : Blue;
      Written += IsBlended;
      EXPECT_NEAR(T.f(0), Expected[0], 0.5f / 255.0f) << "sample " << Sample;
      EXPECT_NEAR(T.f(2), Expected[1], 0.5f / 255.0f) << "sample " << Sample;
      EXPECT_NEAR(T.f(3), Expected[2], 0.5f / 255.0f) << "sample " << Sample;
    }
    EXPECT_EQ(Written, R.Coverage ? int(std::lround(Alpha * float(Samples))) : Samples);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  }
}

TEST_P(MultisampleDriverTest, AMultisampledDepthTextureReadsTheDepthOfEachSample) {
  // A depth ramp drawn into a multisampled depth texture keeps at each
  // sample the window depth at the sample's position, x / 64; texelFetch
  // of that sample reads it back into a float target. One sample is a
  // plain 2D texture, its sample at the pixel centre. A packed
  // depth-stencil image draws with stencil writes on as well: they must
  // leave its depth as drawn. A single-sampled image is also read after
  // its depth is blitted into a second texture of its format.
  struct Row {
    GLenum Format;
    GLenum Attachment;
    float Tolerance;
  };
  const Row Rows[] = {{GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, 2.0f / 16777215.0f},
                      {GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, 1e-6f},
                      {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, 2.0f / 16777215.0f}};
  for (const GLsizei Samples : {GLsizei(1), GLsizei(4), GLsizei(8)})
    for (const Row &R : Rows)
      for (const bool Blitted : {false, true}) {
        const bool Multisampled = Samples > 1;
        if (Blitted && Multisampled)
          continue;
        const GLenum Target = Multisampled ? GLenum(GL_TEXTURE_2D_MULTISAMPLE) : GLenum(GL_TEXTURE_2D);
        SCOPED_TRACE(testing::Message() << Samples << " samples, format " << std::hex << R.Format
                                        << (Blitted ? ", blitted" : ""));
        GLuint Textures[3] = {0, 0, 0}, Framebuffers[3] = {0, 0, 0};
        gl("glGenTextures", GLsizei(3), Textures);
        gl("glGenFramebuffers", GLsizei(3), Framebuffers);
        for (const GLuint Depth : {Textures[0], Textures[2]}) {
          gl("glBindTexture", Target, Depth);
          if (Multisampled)
            gl("glTexStorage2DMultisample", Target, Samples, R.Format, GLsizei(Size), GLsizei(Size),
               GLboolean(GL_TRUE));
          else
            gl("glTexStorage2D", Target, GLsizei(1), R.Format, GLsizei(Size), GLsizei(Size));
        }
        bindFramebuffer(Multisampled ? Samples : 0);
        if (HasFatalFailure())
          return;
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), R.Attachment, Target, Textures[0], GLint(0));
        ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const std::vector<MultisamplePoint> Position =
            Multisampled ? samplePositions(Samples) : std::vector<MultisamplePoint>{MultisamplePoint{0.5f, 0.5f}};
        gl("glEnable", GLenum(GL_DEPTH_TEST));
        gl("glDepthFunc", GLenum(GL_ALWAYS));
        const bool Stencil = R.Attachment == GL_DEPTH_STENCIL_ATTACHMENT;
        if (Stencil) {
          gl("glEnable", GLenum(GL_STENCIL_TEST));
          gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(0xA5), GLuint(0xFF));
          gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
        }
        use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(0.0, 0.0, 1.0, 1.0); }\n");
        std::vector<float> V;
        const float Side = float(Size);
        for (const auto &P : {std::pair<float, float>{0, 0}, {Side, 0}, {0, Side}, {Side, Side}})
          for (float F : clip(P.first, P.second, 2.0f * P.first / Side - 1.0f))
            V.push_back(F);
        vertices(V);
        draw(GL_TRIANGLE_STRIP, 4);
        gl("glDisable", GLenum(GL_DEPTH_TEST));
        gl("glDisable", GLenum(GL_STENCIL_TEST));
        if (Blitted) {
          gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), Framebuffers[2]);
          gl("glFramebufferTexture2D", GLenum(GL_DRAW_FRAMEBUFFER), R.Attachment, Target, Textures[2], GLint(0));
          ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_DRAW_FRAMEBUFFER)),
                    GLenum(GL_FRAMEBUFFER_COMPLETE));
          gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(Size), GLint(Size), GLint(0), GLint(0), GLint(Size),
             GLint(Size), GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
          ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        }
        // The reading pass, into a single-sampled R32F target, in the depth
        // pass's batch.
        gl("glBindTexture", GLenum(GL_TEXTURE_2D), Textures[1]);
        gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_R32F), GLsizei(Size), GLsizei(Size));
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffers[1]);
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
           Textures[1], GLint(0));
        ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
        gl("glActiveTexture", GLenum(GL_TEXTURE0));
        gl("glBindTexture", Target, Textures[Blitted ? 2 : 0]);
        // A 2D texture's third texelFetch argument is the level: 0 here.
        const std::string Reader =
            std::string("uniform highp ") + (Multisampled ? "sampler2DMS" : "sampler2D") +
            " depths;\nuniform int sampleIndex;\nout vec4 result;\n"
            "void main() {\n"
            "  result = vec4(texelFetch(depths, ivec2(gl_FragCoord.xy), sampleIndex).r, 0.0, 0.0, 1.0);\n"
            "}\n";
        const GLuint Program = use(kPositionOnly, Reader);
        gl("glUniform1i", gl<GLint>("glGetUniformLocation", Program, "depths"), GLint(0));
        for (GLsizei Sample = 0; Sample < Samples; ++Sample) {
          SCOPED_TRACE(testing::Message() << "sample " << Sample);
          gl("glUniform1i", gl<GLint>("glGetUniformLocation", Program, "sampleIndex"), GLint(Sample));
          clipVertices({{0, 0}, {Side, 0}, {0, Side}, {Side, Side}});
          draw(GL_TRIANGLE_STRIP, 4);
          ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
          gl("glFlush");
          gpu::Surface S;
          ASSERT_TRUE(fragmentTableSurface(48, S));
          SurfaceImage Image;
          ASSERT_TRUE(readSurface(S, Image));
          int Wrong = 0;
          for (int Y = 0; Y < Size; Y += 5)
            for (int X = 0; X < Size; ++X) {
              const float Expected = (float(X) + Position[size_t(Sample)].X) / Side;
              if (std::fabs(Image.at(X, Y).f(0) - Expected) > R.Tolerance && Wrong++ < 8)
                ADD_FAILURE() << "(" << X << ", " << Y << "): depth " << Image.at(X, Y).f(0) << ", expected "
                              << Expected;
            }
          EXPECT_EQ(Wrong, 0);
        }
        gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
        gl("glDeleteFramebuffers", GLsizei(3), Framebuffers);
        gl("glDeleteTextures", GLsizei(3), Textures);
      }
}

QA_ON_EVERY_API(MultisampleDriverTest);

} // namespace
} // namespace qa::test
