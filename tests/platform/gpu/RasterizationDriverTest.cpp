// Pixels of triangles drawn through the loaded driver, read back from the
// window's back buffer: which pixels a triangle covers (pixel centres,
// shared edges drawn once, the top-left rule), colours interpolated
// perspective-correctly, and flat inputs from the provoking vertex. Every
// expected value is computed here from GL's rules.
#include "tests/platform/gpu/PixelScene.h"

#include <array>
#include <functional>

namespace qa::test {
namespace {

struct Point {
  float X, Y;
};

/// GL's coverage of a pixel centre by a triangle in window coordinates (y
/// up): inside all three edges, or on an edge that is a top edge (the
/// triangle below it) or a left edge (the triangle to its right).
bool covers(const std::array<Point, 3> &T, float Px, float Py) {
  std::array<Point, 3> V = T;
  const double Area = double(V[1].X - V[0].X) * (V[2].Y - V[0].Y) - double(V[2].X - V[0].X) * (V[1].Y - V[0].Y);
  if (Area == 0)
    return false;
  if (Area < 0)
    std::swap(V[1], V[2]); // counter-clockwise from here on
  for (int I = 0; I < 3; ++I) {
    const Point A = V[I], B = V[(I + 1) % 3];
    const double E = double(B.X - A.X) * (Py - A.Y) - double(B.Y - A.Y) * (Px - A.X);
    if (E < 0)
      return false;
    if (E == 0) {
      const bool Top = A.Y == B.Y && B.X < A.X;
      const bool Left = B.Y < A.Y;
      if (!Top && !Left)
        return false;
    }
  }
  return true;
}

class RasterizationDriverTest : public PixelScene {};

TEST_P(RasterizationDriverTest, ConstantColourTrianglesCoverThePixelsWhoseCentresGlRulesCover) {
  struct Case {
    const char *What;
    std::array<Point, 3> Triangle;
  };
  const Case Cases[] = {
      {"a large counter-clockwise triangle", {{{3, 2}, {60, 9}, {20, 58}}}},
      {"a clockwise one", {{{3, 2}, {20, 58}, {60, 9}}}},
      {"edges through pixel centres: a top and a left edge", {{{8.5f, 40.5f}, {8.5f, 8.5f}, {40.5f, 40.5f}}}},
      {"edges through pixel centres: a bottom and a right edge", {{{40.5f, 8.5f}, {40.5f, 40.5f}, {8.5f, 8.5f}}}},
      {"a thin sliver between centres", {{{10, 10.2f}, {50, 10.6f}, {10, 10.9f}}}},
      {"a triangle partly outside the window", {{{-20, -10}, {70, 30}, {30, 80}}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    fill(0, 0, 0, 1);
    use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(1.0, 0.5, 0.25, 1.0); }\n");
    std::vector<float> V;
    for (const Point &P : C.Triangle)
      for (float F : clip(P.X, P.Y))
        V.push_back(F);
    vertices(V);
    draw(GL_TRIANGLES, 3);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool Expected = covers(C.Triangle, X + 0.5f, Y + 0.5f);
        const gpu::Texel &T = Image.window(X, Y);
        const bool Drawn = T.f(0) == 1.0f && T.f(1) == unorm8(0.5f) && T.f(2) == unorm8(0.25f);
        const bool Background = T.f(0) == 0.0f && T.f(1) == 0.0f && T.f(2) == 0.0f;
        if (Drawn != Expected || (!Drawn && !Background))
          if (Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") " << (Expected ? "not drawn" : "drawn")
                          << " colour " << T.f(0) << " " << T.f(1) << " " << T.f(2);
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(RasterizationDriverTest, TheTwoTrianglesOfAQuadDrawTheirSharedEdgeOnce) {
  // Added colours show a pixel drawn twice.
  fill(0, 0, 0, 1);
  use(kPositionOnly, "out vec4 result;\nvoid main() { result = vec4(0.25, 0.25, 0.25, 1.0); }\n");
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE));
  // A diagonal through pixel centres, and a vertical shared edge.
  const std::array<Point, 3> Tris[] = {{{{4.5f, 4.5f}, {50.5f, 4.5f}, {50.5f, 50.5f}}},
                                       {{{4.5f, 4.5f}, {50.5f, 50.5f}, {4.5f, 50.5f}}},
                                       {{{50.5f, 4.5f}, {60.5f, 4.5f}, {50.5f, 50.5f}}}};
  std::vector<float> V;
  for (const auto &T : Tris)
    for (const Point &P : T)
      for (float F : clip(P.X, P.Y))
        V.push_back(F);
  vertices(V);
  draw(GL_TRIANGLES, 9);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      int Times = 0;
      for (const auto &T : Tris)
        Times += covers(T, X + 0.5f, Y + 0.5f);
      ASSERT_LE(Times, 1) << "the rule itself draws a pixel twice";
      const float Expected = unorm8(0.25f * float(Times));
      if (Image.window(X, Y).f(0) != Expected && Wrong++ < 8)
        ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(0) << ", expected " << Expected;
    }
  EXPECT_EQ(Wrong, 0);
}

/// Screen-space barycentric weights of a window position.
std::array<double, 3> barycentric(const std::array<Point, 3> &T, double Px, double Py) {
  const double Area = double(T[1].X - T[0].X) * (T[2].Y - T[0].Y) - double(T[2].X - T[0].X) * (T[1].Y - T[0].Y);
  std::array<double, 3> L;
  for (int I = 0; I < 3; ++I) {
    const Point A = T[(I + 1) % 3], B = T[(I + 2) % 3];
    L[I] = ((B.X - A.X) * (Py - A.Y) - (B.Y - A.Y) * (Px - A.X)) / Area;
  }
  return L;
}

TEST_P(RasterizationDriverTest, VertexColoursAreInterpolatedPerspectiveCorrectlyAtPixelCentres) {
  fill(0, 0, 0, 1);
  use(kPositionAndColour, kShade);
  const std::array<Point, 3> T = {{{2, 3}, {61, 12}, {14, 60}}};
  const float Ws[3] = {1.0f, 3.0f, 0.5f};
  const float Colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}};
  std::vector<float> V;
  for (int I = 0; I < 3; ++I) {
    for (float F : clip(T[I].X, T[I].Y, 0.0f, Ws[I]))
      V.push_back(F);
    for (float F : Colours[I])
      V.push_back(F);
  }
  vertices(V, 4, 4);
  draw(GL_TRIANGLES, 3);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Checked = 0, Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      if (!covers(T, X + 0.5f, Y + 0.5f))
        continue;
      // a = sum(l_i a_i / w_i) / sum(l_i / w_i) with screen-space weights l.
      const std::array<double, 3> L = barycentric(T, X + 0.5, Y + 0.5);
      double Den = 0;
      for (int I = 0; I < 3; ++I)
        Den += L[I] / Ws[I];
      for (int C = 0; C < 4; ++C) {
        double Num = 0;
        for (int I = 0; I < 3; ++I)
          Num += L[I] * Colours[I][C] / Ws[I];
        const double Expected = Num / Den;
        ++Checked;
        if (std::fabs(Image.window(X, Y).f(C) - Expected) > 1.0 / 255 + 1e-6 && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                        << ", expected " << Expected;
      }
    }
  EXPECT_GT(Checked, 4000);
  EXPECT_EQ(Wrong, 0);
}

// A noperspective input is interpolated linearly in window space,
// a = sum(l_i a_i), beside a smooth one taking the perspective-correct
// value, in one program: once over the whole triangle, and once with a
// vertex past the left edge of the view volume, whose clipped corners
// keep both rules (GL clips the noperspective input so that the window-
// space interpolation of the unclipped triangle holds).
TEST_P(RasterizationDriverTest, NoperspectiveInputsAreInterpolatedLinearlyInWindowSpace) {
  if (gles())
    GTEST_SKIP() << "GLES has no noperspective qualifier";
  struct Case {
    const char *What;
    std::array<Point, 3> Triangle;
  };
  const Case Cases[] = {
      {"inside the view volume", {{{2, 3}, {61, 12}, {14, 60}}}},
      {"a vertex left of the view volume", {{{-30, 20}, {60, 4}, {50, 62}}}},
  };
  const float Ws[3] = {1.0f, 4.0f, 0.5f};
  const float Values[3][2] = {{1, 0}, {0, 1}, {0, 0}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    fill(0, 0, 0, 1);
    use("layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 colour;\n"
        "noperspective out vec2 window;\nout vec2 smoothed;\n"
        "void main() { gl_Position = position; window = colour.xy; smoothed = colour.xy; }\n",
        "noperspective in vec2 window;\nin vec2 smoothed;\nout vec4 result;\n"
        "void main() { result = vec4(window, smoothed); }\n");
    std::vector<float> V;
    for (int I = 0; I < 3; ++I) {
      for (float F : clip(C.Triangle[I].X, C.Triangle[I].Y, 0.0f, Ws[I]))
        V.push_back(F);
      for (float F : {Values[I][0], Values[I][1], 0.0f, 1.0f})
        V.push_back(F);
    }
    vertices(V, 4, 4);
    draw(GL_TRIANGLES, 3);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Checked = 0, Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        if (!covers(C.Triangle, X + 0.5f, Y + 0.5f))
          continue;
        const std::array<double, 3> L = barycentric(C.Triangle, X + 0.5, Y + 0.5);
        double Den = 0;
        for (int I = 0; I < 3; ++I)
          Den += L[I] / Ws[I];
        for (int Ch = 0; Ch < 2; ++Ch) {
          double Linear = 0, Perspective = 0;
          for (int I = 0; I < 3; ++I) {
            Linear += L[I] * Values[I][Ch];
            Perspective += L[I] * Values[I][Ch] / Ws[I];
          }
          const double Expected[2] = {Linear, Perspective / Den};
          for (int Rule = 0; Rule < 2; ++Rule) {
            const float Got = Image.window(X, Y).f(Ch + 2 * Rule);
            ++Checked;
            if (std::fabs(Got - Expected[Rule]) > 1.0 / 255 + 1e-6 && Wrong++ < 8)
              ADD_FAILURE() << "pixel (" << X << ", " << Y << ") " << (Rule ? "smooth" : "noperspective")
                            << " component " << Ch << ": " << Got << ", expected " << Expected[Rule];
          }
        }
      }
    EXPECT_GT(Checked, 4000);
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(RasterizationDriverTest, FlatInputsTakeTheProvokingVertexOfEitherConvention) {
  use("layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 colour;\nflat out vec4 shade;\n"
      "void main() { gl_Position = position; shade = colour; }\n",
      "flat in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n");
  // A strip of two triangles: with the first-vertex convention triangle i
  // takes vertex i, with the last-vertex convention vertex i + 2.
  const Point P[4] = {{4, 4}, {60, 4}, {4, 60}, {60, 60}};
  const float Colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
  std::vector<float> V;
  for (int I = 0; I < 4; ++I) {
    for (float F : clip(P[I].X, P[I].Y))
      V.push_back(F);
    for (float F : Colours[I])
      V.push_back(F);
  }
  const std::array<Point, 3> Tri[2] = {{{P[0], P[1], P[2]}}, {{P[1], P[2], P[3]}}};
  // GLES has the last-vertex convention only.
  const std::vector<GLenum> Conventions =
      gles() ? std::vector<GLenum>{GL_LAST_VERTEX_CONVENTION}
             : std::vector<GLenum>{GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION};
  for (GLenum Convention : Conventions) {
    SCOPED_TRACE(Convention == GL_FIRST_VERTEX_CONVENTION ? "first vertex" : "last vertex");
    if (!gles())
      gl("glProvokingVertex", Convention);
    vertices(V, 4, 4);
    draw(GL_TRIANGLE_STRIP, 4);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int I = 0; I < 2; ++I) {
          if (!covers(Tri[I], X + 0.5f, Y + 0.5f))
            continue;
          const float *Expected = Colours[Convention == GL_FIRST_VERTEX_CONVENTION ? I : I + 2];
          for (int C = 0; C < 4; ++C)
            if (Image.window(X, Y).f(C) != Expected[C] && Wrong++ < 8)
              ADD_FAILURE() << "pixel (" << X << ", " << Y << ") of triangle " << I << " channel " << C << ": "
                            << Image.window(X, Y).f(C);
        }
    EXPECT_EQ(Wrong, 0);
  }
}

// A line's smooth input at a fragment takes t, where the fragment's centre
// projects onto the segment, perspective-correctly:
// ((1 - t) a / wa + t b / wb) / ((1 - t) / wa + t / wb); a flat input is
// the provoking vertex's. Each row is one line, x-major or y-major, its
// ends at different w.
TEST_P(RasterizationDriverTest, LineInputsAreInterpolatedAlongTheSegment) {
  struct Row {
    const char *What;
    Point A, B;
    float Wa, Wb;
  };
  const Row Rows[] = {
      {"x-major, rising", {3.5f, 10.2f}, {60.5f, 30.7f}, 1.0f, 3.0f},
      {"x-major, leftwards", {58.3f, 50.5f}, {6.1f, 41.5f}, 0.5f, 2.0f},
      {"y-major", {40.3f, 3.5f}, {20.1f, 61.5f}, 2.0f, 0.5f},
  };
  // Red and green interpolated, blue flat; alpha marks the line's pixels.
  const float Colours[2][4] = {{1, 0, 0.2f, 1}, {0, 1, 0.8f, 1}};
  const char *LineVertex = "layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 colour;\n"
                           "out vec2 smoothed;\nflat out float flatShade;\n"
                           "void main() { gl_Position = position; smoothed = colour.rg; flatShade = colour.b; }\n";
  const char *LineFragment = "in vec2 smoothed;\nflat in float flatShade;\nout vec4 result;\n"
                             "void main() { result = vec4(smoothed, flatShade, 1.0); }\n";
  const std::vector<GLenum> Conventions =
      gles() ? std::vector<GLenum>{GL_LAST_VERTEX_CONVENTION}
             : std::vector<GLenum>{GL_FIRST_VERTEX_CONVENTION, GL_LAST_VERTEX_CONVENTION};
  for (const Row &R : Rows)
    for (GLenum Convention : Conventions) {
      SCOPED_TRACE(testing::Message() << R.What << (Convention == GL_FIRST_VERTEX_CONVENTION ? ", first" : ", last")
                                      << " vertex provokes");
      fill(0, 0, 0, 0);
      use(LineVertex, LineFragment);
      if (!gles())
        gl("glProvokingVertex", Convention);
      std::vector<float> V;
      const Point Ends[2] = {R.A, R.B};
      const float Ws[2] = {R.Wa, R.Wb};
      for (int I = 0; I < 2; ++I) {
        for (float F : clip(Ends[I].X, Ends[I].Y, 0.0f, Ws[I]))
          V.push_back(F);
        for (float F : Colours[I])
          V.push_back(F);
      }
      vertices(V, 4, 4);
      draw(GL_LINES, 2);
      SurfaceImage Image;
      ASSERT_TRUE(readBack(Image));
      const double Dx = double(R.B.X) - R.A.X, Dy = double(R.B.Y) - R.A.Y;
      const float FlatExpected = Colours[Convention == GL_FIRST_VERTEX_CONVENTION ? 0 : 1][2];
      int Lit = 0, Wrong = 0;
      for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
          if (Image.window(X, Y).f(3) < 0.5f)
            continue;
          ++Lit;
          const double T = ((X + 0.5 - R.A.X) * Dx + (Y + 0.5 - R.A.Y) * Dy) / (Dx * Dx + Dy * Dy);
          const double Den = (1 - T) / R.Wa + T / R.Wb;
          double Expected[3];
          for (int C = 0; C < 2; ++C)
            Expected[C] = ((1 - T) * Colours[0][C] / R.Wa + T * Colours[1][C] / R.Wb) / Den;
          Expected[2] = FlatExpected;
          for (int C = 0; C < 3; ++C)
            if (std::fabs(Image.window(X, Y).f(C) - Expected[C]) > 1.0 / 255 + 1e-6 && Wrong++ < 8)
              ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                            << ", expected " << Expected[C];
        }
      // A one-pixel line has a fragment for each pixel centre it crosses
      // along its major axis.
      const double Major = std::max(std::fabs(Dx), std::fabs(Dy));
      EXPECT_NEAR(Lit, Major, 1.0);
      EXPECT_EQ(Wrong, 0);
    }
}

// With rasterizer discard on, a draw leaves every pixel as it was; off
// again, the same draw covers the window.
TEST_P(RasterizationDriverTest, RasterizerDiscardDropsEveryPrimitive) {
  fill(0, 1, 0, 1);
  gl("glEnable", GLenum(GL_RASTERIZER_DISCARD));
  fill(1, 0, 0, 1);
  gl("glDisable", GLenum(GL_RASTERIZER_DISCARD));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      if ((Image.window(X, Y).f(0) != 0.0f || Image.window(X, Y).f(1) != 1.0f) && Wrong++ < 8)
        ADD_FAILURE() << "pixel (" << X << ", " << Y << ") was drawn under rasterizer discard";
  EXPECT_EQ(Wrong, 0);
  fill(1, 0, 0, 1);
  ASSERT_TRUE(readBack(Image));
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      if (Image.window(X, Y).f(0) != 1.0f && Wrong++ < 8)
        ADD_FAILURE() << "pixel (" << X << ", " << Y << ") not drawn once discard is off";
  EXPECT_EQ(Wrong, 0);
}

struct AdjacencyCase {
  const char *Name;
  GLenum Mode;
  std::vector<Point> Vertices;
  /// The vertex whose flat colour pixel (x, y) takes under the first- and
  /// the last-vertex convention, or -1 where nothing is drawn.
  std::function<int(int, int, bool)> Expected;
};

TEST_P(RasterizationDriverTest, AdjacencyPrimitivesWithoutAGeometryStageDrawTheirMainVertices) {
  // Without a geometry stage the adjacent vertices take no part: a line
  // joins the middle two of each four (a strip's lines vertices i + 1 and
  // i + 2), a triangle takes vertices 0, 2 and 4 of each six (a strip's
  // triangle i vertices 2i, 2i + 2, 2i + 4). The adjacent vertices lie
  // where they would light other pixels. Flat colours name the provoking
  // vertex, GL's first or last of those that remain.
  if (gles())
    GTEST_SKIP() << "GLES draws primitives with adjacency only with a geometry stage";
  const Point Far{62.2f, 61.7f};
  const std::array<Point, 3> Lower = {{{8.3f, 8.3f}, {56.3f, 8.3f}, {8.3f, 56.3f}}};
  const std::array<Point, 3> Upper = {{{56.3f, 8.3f}, {8.3f, 56.3f}, {56.3f, 56.3f}}};
  // A horizontal line through the centres of row 20 lights the pixels whose
  // diamonds it leaves: columns from floor(x0) to ceil(x1) - 1.
  auto onRow = [](int X, int Y, float X0, float X1) { return Y == 20 && X >= int(X0) && X + 1 <= X1; };
  const AdjacencyCase Cases[] = {
      {"lines", GL_LINES_ADJACENCY, {{4.3f, 40.5f}, {4.3f, 20.5f}, {60.3f, 20.5f}, {60.3f, 40.5f}},
       [&](int X, int Y, bool First) { return onRow(X, Y, 4.3f, 60.3f) ? (First ? 1 : 2) : -1; }},
      {"line strip", GL_LINE_STRIP_ADJACENCY,
       {{4.3f, 40.5f}, {4.3f, 20.5f}, {30.3f, 20.5f}, {60.3f, 20.5f}, {60.3f, 40.5f}},
       [&](int X, int Y, bool First) {
         if (onRow(X, Y, 4.3f, 30.3f))
           return First ? 1 : 2;
         return onRow(X, Y, 30.3f, 60.3f) ? (First ? 2 : 3) : -1;
       }},
      {"triangles", GL_TRIANGLES_ADJACENCY, {Lower[0], Far, Lower[1], Far, Lower[2], Far},
       [&](int X, int Y, bool First) { return covers(Lower, X + 0.5f, Y + 0.5f) ? (First ? 0 : 4) : -1; }},
      {"triangle strip", GL_TRIANGLE_STRIP_ADJACENCY,
       {Lower[0], Far, Lower[1], Far, Lower[2], Far, Upper[2], Far},
       [&](int X, int Y, bool First) {
         if (covers(Lower, X + 0.5f, Y + 0.5f))
           return First ? 0 : 4;
         return covers(Upper, X + 0.5f, Y + 0.5f) ? (First ? 2 : 6) : -1;
       }},
  };
  for (const AdjacencyCase &K : Cases)
    for (const bool First : {true, false}) {
      SCOPED_TRACE(std::string(K.Name) + (First ? ", first vertex" : ", last vertex"));
      fill(0, 0, 0, 1);
      use("layout(location = 0) in vec4 position;\nflat out vec4 shade;\n"
          "void main() { gl_Position = position; shade = vec4(float(gl_VertexID + 1) / 8.0, 0.0, 0.0, 1.0); }\n",
          "flat in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n");
      std::vector<float> V;
      for (const Point &P : K.Vertices)
        for (float F : clip(P.X, P.Y))
          V.push_back(F);
      vertices(V);
      gl("glProvokingVertex", GLenum(First ? GL_FIRST_VERTEX_CONVENTION : GL_LAST_VERTEX_CONVENTION));
      draw(K.Mode, GLsizei(K.Vertices.size()));
      gl("glProvokingVertex", GLenum(GL_LAST_VERTEX_CONVENTION));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      SurfaceImage Image;
      ASSERT_TRUE(readBack(Image));
      int Wrong = 0;
      for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) {
          const int Vertex = K.Expected(X, Y, First);
          const float Red = Vertex < 0 ? 0.0f : unorm8(float(Vertex + 1) / 8.0f);
          if (Image.window(X, Y).f(0) != Red && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << "): " << Image.window(X, Y).f(0) << ", expected " << Red;
        }
      EXPECT_EQ(Wrong, 0);
    }
}

TEST_P(RasterizationDriverTest, AnInputReadAtAnOffsetTakesItsValueThere) {
  // The input is the window position in pixels, so reading it at an
  // offset moves it by that offset (window axes, y up), whatever the
  // clipping of the large triangle: the output is 0.5 + offset.
  if (gles())
    GTEST_SKIP() << "GLES 3.1 has no interpolateAtOffset";
  const float Offsets[][2] = {{0.25f, -0.375f}, {-0.5f, 0.4375f}, {0.0f, 0.0f}, {0.125f, 0.25f}};
  for (const auto &O : Offsets) {
    SCOPED_TRACE(std::to_string(O[0]) + ", " + std::to_string(O[1]));
    fill(0, 0, 0, 1);
    use("layout(location = 0) in vec4 position;\nout vec4 shade;\n"
        "void main() { gl_Position = position; shade = vec4(position.xy * 32.0 + 32.0, 0.0, 0.0); }\n",
        "in vec4 shade;\nuniform vec2 offset;\nout vec4 result;\n"
        "void main() { result = vec4(interpolateAtOffset(shade, offset).xy - shade.xy + 0.5, 0.0, 1.0); }\n",
        [&](GLuint P) {
          gl("glUseProgram", P);
          gl("glUniform2f", gl<GLint>("glGetUniformLocation", P, "offset"), O[0], O[1]);
        });
    clipVertices({{-64, -64}, {192, -64}, {-64, 192}});
    draw(GL_TRIANGLES, 3);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int C = 0; C < 2; ++C)
          if (std::fabs(Image.window(X, Y).f(C) - (0.5f + O[C])) > 1.0f / 255 && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C);
    EXPECT_EQ(Wrong, 0);
  }
}

QA_ON_EVERY_API(RasterizationDriverTest);

} // namespace
} // namespace qa::test
