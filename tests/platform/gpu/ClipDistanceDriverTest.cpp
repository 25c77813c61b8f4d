// User clip distances through the loaded driver: a triangle, a line or a
// point keeps the part where every enabled gl_ClipDistance is at least 0,
// the distances interpolated linearly between the vertices, and a distance
// whose plane is not enabled clips nothing. The desktop APIs only: GLES 3.1 has no
// gl_ClipDistance. In the compatibility profile the planes of glClipPlane
// clip at their distances from gl_ClipVertex.
#include "tests/platform/gpu/PixelScene.h"

namespace qa::test {
namespace {

class ClipDistanceDriverTest : public PixelScene {};

TEST_P(ClipDistanceDriverTest, EnabledDistancesClipWherePrimitivesGoBelowZero) {
  // A window-filling rectangle; distance 0 is x_clip - 0.25 (at least 0
  // right of window x = 40), distance 1 is 0.5 - y_clip (below y = 48),
  // distance 2 is negative everywhere but is never enabled.
  const std::string Vertex = "layout(location = 0) in vec4 position;\n"
                             "out float gl_ClipDistance[3];\n"
                             "void main() { gl_Position = position;\n"
                             "  gl_ClipDistance[0] = position.x - 0.25;\n"
                             "  gl_ClipDistance[1] = 0.5 - position.y;\n"
                             "  gl_ClipDistance[2] = -1.0; }\n";
  struct Case {
    const char *What;
    uint32_t Enabled;
    int X0, Y1;
  };
  const Case Cases[] = {
      {"no plane enabled", 0, 0, 64},
      {"distance 0", 1u << 0, 40, 64},
      {"distance 1", 1u << 1, 0, 48},
      {"distances 0 and 1", 1u << 0 | 1u << 1, 40, 48},
  };
  std::vector<float> V;
  for (const auto &C : {std::pair<float, float>{0, 0}, {64, 0}, {0, 64}, {64, 64}})
    for (float F : clip(C.first, C.second))
      V.push_back(F);
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    fill(0, 0, 0, 1);
    use(Vertex, "out vec4 result;\nvoid main() { result = vec4(1.0, 1.0, 0.0, 1.0); }\n");
    vertices(V);
    for (uint32_t Plane = 0; Plane < 3; ++Plane)
      gl((K.Enabled >> Plane & 1u) ? "glEnable" : "glDisable", GLenum(GL_CLIP_DISTANCE0 + Plane));
    draw(GL_TRIANGLE_STRIP, 4);
    for (uint32_t Plane = 0; Plane < 3; ++Plane)
      gl("glDisable", GLenum(GL_CLIP_DISTANCE0 + Plane));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float E = X >= K.X0 && Y < K.Y1 ? 1.0f : 0.0f;
        if (Image.window(X, Y).f(0) != E && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(0) << ", expected " << E;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(ClipDistanceDriverTest, AClippedTriangleKeepsItsInterpolatedColours) {
  // The colour ramps with x_clip, the clip distance cuts it at window
  // x = 32: what is left keeps the colours of the unclipped ramp, which a
  // clipped vertex with a wrongly mixed output would not.
  fill(0, 0, 0, 1);
  use("layout(location = 0) in vec4 position;\nout float gl_ClipDistance[1];\nout float ramp;\n"
      "void main() { gl_Position = position; gl_ClipDistance[0] = position.x; ramp = (position.x + 1.0) * 0.5; }\n",
      "in float ramp;\nout vec4 result;\nvoid main() { result = vec4(ramp, 0.0, 1.0, 1.0); }\n");
  clipVertices({{0, 0}, {64, 0}, {0, 64}, {64, 64}});
  gl("glEnable", GLenum(GL_CLIP_DISTANCE0));
  draw(GL_TRIANGLE_STRIP, 4);
  gl("glDisable", GLenum(GL_CLIP_DISTANCE0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const bool Kept = X >= 32;
      const float Red = Kept ? (X + 0.5f) / 64 : 0.0f, Blue = Kept ? 1.0f : 0.0f;
      if ((std::fabs(Image.window(X, Y).f(0) - Red) > 1.0f / 255 || Image.window(X, Y).f(2) != Blue) &&
          Wrong++ < 8)
        ADD_FAILURE() << "pixel (" << X << ", " << Y << "): red " << Image.window(X, Y).f(0) << ", expected "
                      << Red << "; blue " << Image.window(X, Y).f(2) << ", expected " << Blue;
    }
  EXPECT_EQ(Wrong, 0);
}

TEST_P(ClipDistanceDriverTest, PointsAndLinesKeepWhatLiesOnThePositiveSide) {
  // Distance x_clip - 0.25 is at least 0 from window x = 40 on.
  fill(0, 0, 0, 1);
  use("layout(location = 0) in vec4 position;\nout float gl_ClipDistance[1];\n"
      "void main() { gl_Position = position; gl_ClipDistance[0] = position.x - 0.25; }\n",
      "out vec4 result;\nvoid main() { result = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  // One point at every pixel centre of row 10, a line across row 20.
  std::vector<float> V;
  for (int X = 0; X < Size; ++X)
    for (float F : clip(X + 0.5f, 10.5f))
      V.push_back(F);
  for (float X : {0.0f, 64.0f})
    for (float F : clip(X, 20.5f))
      V.push_back(F);
  vertices(V);
  gl("glEnable", GLenum(GL_CLIP_DISTANCE0));
  draw(GL_POINTS, Size);
  draw(GL_LINES, 2, Size);
  gl("glDisable", GLenum(GL_CLIP_DISTANCE0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const float E = (Y == 10 || Y == 20) && X >= 40 ? 1.0f : 0.0f;
      if (Image.window(X, Y).f(1) != E && Wrong++ < 8)
        ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(1) << ", expected " << E;
    }
  EXPECT_EQ(Wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Apis, ClipDistanceDriverTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), apiName);

/// The compatibility profile's first clip plane and modelview stack.
constexpr GLenum kClipVertexPlane0 = 0x3000, kClipVertexModelview = 0x1700;

/// gl_ClipVertex and glClipPlane: the compatibility profile only.
class ClipVertexDriverTest : public PixelScene {};

TEST_P(ClipVertexDriverTest, EnabledPlanesClipAtTheirEyeSpaceEquations) {
  // gl_ClipVertex is the position itself; the modelview at glClipPlane
  // time takes the plane to eye space (plane times the inverse modelview).
  VersionLine = "#version 440 compatibility\n";
  struct Plane {
    GLenum Name;
    GLdouble Equation[4];
    float ShiftX; // modelview translation along x while the plane is given
  };
  struct Case {
    const char *What;
    std::vector<Plane> Planes;
    std::vector<GLenum> Disabled; // given but not enabled
    int X0, Y1;
  };
  const Plane RightOfQuarter{kClipVertexPlane0 + 0, {1, 0, 0, -0.25}, 0};
  const Plane BelowHalf{kClipVertexPlane0 + 2, {0, -1, 0, 0.5}, 0};
  const Plane ShiftedRightOfZero{kClipVertexPlane0 + 5, {1, 0, 0, 0}, 0.5f};
  const Plane Everything{kClipVertexPlane0 + 1, {0, 0, 0, -1}, 0};
  const Case Cases[] = {
      {"no plane", {}, {}, 0, 64},
      {"plane 0", {RightOfQuarter}, {}, 40, 64},
      {"plane 2 alone", {BelowHalf}, {}, 0, 48},
      {"planes 0 and 2", {RightOfQuarter, BelowHalf}, {}, 40, 48},
      {"plane 5 given under a translation", {ShiftedRightOfZero}, {}, 48, 64},
      {"plane 2 with a clip-everything plane 1 not enabled", {BelowHalf}, {GLenum(kClipVertexPlane0 + 1)}, 0, 48},
  };
  std::vector<float> V;
  for (const auto &C : {std::pair<float, float>{0, 0}, {64, 0}, {0, 64}, {64, 64}})
    for (float F : clip(C.first, C.second))
      V.push_back(F);
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.What);
    fill(0, 0, 0, 1);
    // The colour is a uniform of the vertex stage, whose constants hold the
    // plane equations as well.
    const GLuint Program = use("layout(location = 0) in vec4 position;\nuniform vec4 tint;\nout vec4 shade;\n"
                               "void main() { gl_Position = position; gl_ClipVertex = position; shade = tint; }\n",
                               kShade);
    gl("glUniform4f", gl<GLint>("glGetUniformLocation", Program, "tint"), 1.0f, 1.0f, 0.0f, 1.0f);
    vertices(V);
    gl("glMatrixMode", kClipVertexModelview);
    for (const Plane &P : K.Planes) {
      gl("glLoadIdentity");
      gl("glTranslatef", P.ShiftX, 0.0f, 0.0f);
      gl("glClipPlane", P.Name, P.Equation);
      gl("glEnable", P.Name);
    }
    gl("glLoadIdentity");
    for (GLenum Name : K.Disabled) {
      gl("glClipPlane", Name, Everything.Equation);
      gl("glDisable", Name);
    }
    draw(GL_TRIANGLE_STRIP, 4);
    for (const Plane &P : K.Planes)
      gl("glDisable", P.Name);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float E = X >= K.X0 && Y < K.Y1 ? 1.0f : 0.0f;
        if (Image.window(X, Y).f(0) != E && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(0) << ", expected " << E;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, ClipVertexDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
