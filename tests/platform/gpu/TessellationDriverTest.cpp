// The tessellation stages through the loaded driver: the control stage
// runs per output control point and sets the levels, the primitive
// generator subdivides the domain by GL's rules, and the evaluation stage
// places each generated point. In point mode the lit pixels are exactly
// the points GL generates, computed here from its rules (for the inner
// rings of a triangle, from the construction GL describes, worked out in
// the plane); filled patches cover their whole domain once, without
// cracks, with the domain coordinates interpolated across it.
#include "tests/platform/gpu/PixelScene.h"

#include <iomanip>
#include <set>
#include <sstream>

namespace qa::test {
namespace {

class TessellationDriverTest : public PixelScene {
protected:
  /// Links and uses a program of the bodies (a geometry stage when one is
  /// given).
  void useTessellation(const std::string &Control, const std::string &Evaluation, const std::string &Fragment,
                       const std::string &Geometry = {}) {
    if (gles())
      VersionLine = "#version 320 es\nprecision highp float;\nprecision highp int;\n";
    const GLuint P = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", P, compile(GL_VERTEX_SHADER, kPositionOnly));
    gl("glAttachShader", P, compile(GL_TESS_CONTROL_SHADER, Control));
    gl("glAttachShader", P, compile(GL_TESS_EVALUATION_SHADER, Evaluation));
    if (!Geometry.empty())
      gl("glAttachShader", P, compile(GL_GEOMETRY_SHADER, Geometry));
    gl("glAttachShader", P, compile(GL_FRAGMENT_SHADER, Fragment));
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetProgramInfoLog", P, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      ADD_FAILURE() << "link failed: " << Log;
    }
    gl("glUseProgram", P);
  }

  /// A control stage passing its points through with the given levels.
  static std::string control(int Points, const float (&Outer)[4], const float (&Inner)[2]) {
    std::ostringstream S;
    S << std::fixed << std::setprecision(4) << "layout(vertices = " << Points
      << ") out;\npatch out vec4 constant;\nvoid main() {\n"
      << "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
      << "  constant = vec4(float(gl_PatchVerticesIn) / 8.0);\n";
    for (int I = 0; I < 4; ++I)
      S << "  gl_TessLevelOuter[" << I << "] = " << Outer[I] << ";\n";
    for (int I = 0; I < 2; ++I)
      S << "  gl_TessLevelInner[" << I << "] = " << Inner[I] << ";\n";
    S << "}\n";
    return S.str();
  }

  /// Draws one patch of \p Corners (window positions).
  void drawPatch(const std::vector<std::pair<float, float>> &Corners) {
    std::vector<float> V;
    for (const auto &C : Corners)
      for (float F : clip(C.first, C.second))
        V.push_back(F);
    vertices(V);
    gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(Corners.size()));
    draw(GL_PATCHES, GLsizei(Corners.size()));
  }

  /// The pixels that are lit (green above a half).
  std::set<std::pair<int, int>> litPixels(const SurfaceImage &Image) const {
    std::set<std::pair<int, int>> Lit;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        if (Image.window(X, Y).f(1) > 0.5f)
          Lit.insert({X, Y});
    return Lit;
  }
};

/// Equal spacing: a level rounds up to the next integer.
int equalSegments(float Level) { return int(std::ceil(std::max(Level, 1.0f))); }

/// Where the points of a domain land: quads and isolines on the square
/// (x0, y0) + 48 (u, v), triangles at u A + v B + w C.
constexpr double Origin = 8.37;
const double TriangleCorner[3][2] = {{Origin, Origin}, {Origin + 48, Origin}, {Origin, Origin + 48}};

std::pair<int, int> pixelOfSquarePoint(double U, double V) {
  return {int(std::floor(Origin + 48 * U)), int(std::floor(Origin + 48 * V))};
}

std::pair<int, int> pixelOfTrianglePoint(double U, double V, double W) {
  const double X = U * TriangleCorner[0][0] + V * TriangleCorner[1][0] + W * TriangleCorner[2][0];
  const double Y = U * TriangleCorner[0][1] + V * TriangleCorner[1][1] + W * TriangleCorner[2][1];
  return {int(std::floor(X)), int(std::floor(Y))};
}

/// The corner of a triangle's inner ring beside corner A, for ring
/// offset t along the edges: in an equilateral triangle A, B, C the lines
/// perpendicular to AB and AC through the points t along them from A meet
/// there; the result in barycentric coordinates of A, B and C.
std::array<double, 3> innerCorner(double T) {
  const double Ax = 0, Ay = 0, Bx = 1, By = 0, Cx = 0.5, Cy = std::sqrt(3.0) / 2;
  // Perpendicular to AB through A + t (B - A): x = t. Perpendicular to AC
  // through A + t (C - A): (p - A) . (C - A) = t |C - A|^2.
  const double X = Ax + T * (Bx - Ax);
  const double Y = (T * ((Cx - Ax) * (Cx - Ax) + (Cy - Ay) * (Cy - Ay)) - (X - Ax) * (Cx - Ax)) / (Cy - Ay) + Ay;
  // Barycentric: p = a A + b B + c C.
  const double Den = (By - Cy) * (Ax - Cx) + (Cx - Bx) * (Ay - Cy);
  const double A = ((By - Cy) * (X - Cx) + (Cx - Bx) * (Y - Cy)) / Den;
  const double B = ((Cy - Ay) * (X - Cx) + (Ax - Cx) * (Y - Cy)) / Den;
  return {A, B, 1 - A - B};
}

struct PointCase {
  const char *Name;
  const char *Layout;
  float Outer[4];
  float Inner[2];
  /// The pixels of the points GL generates.
  std::function<std::set<std::pair<int, int>>()> Expected;
};

std::set<std::pair<int, int>> quadPoints(const float (&Outer)[4], const float (&Inner)[2]) {
  std::set<std::pair<int, int>> P;
  const int O[4] = {equalSegments(Outer[0]), equalSegments(Outer[1]), equalSegments(Outer[2]), equalSegments(Outer[3])};
  int N0 = equalSegments(Inner[0]), N1 = equalSegments(Inner[1]);
  // An inner level of 1 with outer levels above it counts as 1 + epsilon.
  N0 = N0 == 1 ? 2 : N0;
  N1 = N1 == 1 ? 2 : N1;
  for (int I = 0; I <= O[1]; ++I)
    P.insert(pixelOfSquarePoint(double(I) / O[1], 0));
  for (int J = 0; J <= O[2]; ++J)
    P.insert(pixelOfSquarePoint(1, double(J) / O[2]));
  for (int I = 0; I <= O[3]; ++I)
    P.insert(pixelOfSquarePoint(double(I) / O[3], 1));
  for (int J = 0; J <= O[0]; ++J)
    P.insert(pixelOfSquarePoint(0, double(J) / O[0]));
  for (int I = 1; I < N0; ++I)
    for (int J = 1; J < N1; ++J)
      P.insert(pixelOfSquarePoint(double(I) / N0, double(J) / N1));
  return P;
}

std::set<std::pair<int, int>> trianglePoints(const float (&Outer)[4], float Inner) {
  std::set<std::pair<int, int>> P;
  const int O[3] = {equalSegments(Outer[0]), equalSegments(Outer[1]), equalSegments(Outer[2])};
  int N = equalSegments(Inner);
  N = N == 1 ? 2 : N;
  // Edges u = 0 (level 0), v = 0 (level 1), w = 0 (level 2).
  for (int J = 0; J <= O[0]; ++J)
    P.insert(pixelOfTrianglePoint(0, 1 - double(J) / O[0], double(J) / O[0]));
  for (int J = 0; J <= O[1]; ++J)
    P.insert(pixelOfTrianglePoint(double(J) / O[1], 0, 1 - double(J) / O[1]));
  for (int J = 0; J <= O[2]; ++J)
    P.insert(pixelOfTrianglePoint(1 - double(J) / O[2], double(J) / O[2], 0));
  // Ring k has corners k / n in from each corner and n - 2k segments a
  // side; an even level ends in the centre.
  for (int K = 1; 2 * K <= N; ++K) {
    if (2 * K == N) {
      P.insert(pixelOfTrianglePoint(1.0 / 3, 1.0 / 3, 1.0 / 3));
      break;
    }
    const std::array<double, 3> A = innerCorner(double(K) / N);
    // The other corners by symmetry.
    const std::array<double, 3> Corner[3] = {{A[0], A[1], A[2]}, {A[1], A[0], A[2]}, {A[1], A[2], A[0]}};
    const int Segments = N - 2 * K;
    for (int S = 0; S < 3; ++S)
      for (int I = 0; I <= Segments; ++I) {
        const double T = double(I) / Segments;
        const std::array<double, 3> &From = Corner[S], &To = Corner[(S + 1) % 3];
        P.insert(pixelOfTrianglePoint(From[0] + T * (To[0] - From[0]), From[1] + T * (To[1] - From[1]),
                                      From[2] + T * (To[2] - From[2])));
      }
  }
  return P;
}

TEST_P(TessellationDriverTest, PointModeLightsThePointsGlGenerates) {
  const std::vector<PointCase> Cases = {
      {"quads", "quads, equal_spacing, point_mode", {2, 3, 4, 5}, {4, 3},
       [] { return quadPoints({2, 3, 4, 5}, {4, 3}); }},
      {"quads with fractions", "quads, equal_spacing, point_mode", {1.5f, 2.2f, 1, 3}, {2.5f, 5}, [] {
         return quadPoints({1.5f, 2.2f, 1, 3}, {2.5f, 5});
       }},
      {"quads with an inner level of 1", "quads, equal_spacing, point_mode", {3, 2, 2, 2}, {1, 1},
       [] { return quadPoints({3, 2, 2, 2}, {1, 1}); }},
      {"triangles of an odd level", "triangles, equal_spacing, point_mode", {2, 3, 4, 1}, {5, 0},
       [] { return trianglePoints({2, 3, 4, 1}, 5); }},
      {"triangles of an even level", "triangles, equal_spacing, point_mode", {3, 3, 3, 1}, {4, 0},
       [] { return trianglePoints({3, 3, 3, 1}, 4); }},
      {"isolines", "isolines, equal_spacing, point_mode", {3, 4, 1, 1}, {1, 1}, [] {
         // Lines at v = j / 3, j < 3, each in four segments.
         std::set<std::pair<int, int>> P;
         for (int J = 0; J < 3; ++J)
           for (int I = 0; I <= 4; ++I)
             P.insert(pixelOfSquarePoint(I / 4.0, J / 3.0));
         return P;
       }},
  };
  for (const PointCase &K : Cases) {
    SCOPED_TRACE(K.Name);
    fill(0, 0, 0, 1);
    const bool Triangle = std::string(K.Layout).rfind("triangles", 0) == 0;
    useTessellation(control(Triangle ? 3 : 4, K.Outer, K.Inner),
                    std::string("layout(") + K.Layout + ") in;\nvoid main() {\n"
                        "  vec3 t = gl_TessCoord;\n" +
                        (Triangle ? "  gl_Position = t.x * gl_in[0].gl_Position + t.y * gl_in[1].gl_Position"
                                    " + t.z * gl_in[2].gl_Position;\n"
                                  : "  gl_Position = mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t.x),"
                                    " mix(gl_in[3].gl_Position, gl_in[2].gl_Position, t.x), t.y);\n") +
                        "}\n",
                    "out vec4 result;\nvoid main() { result = vec4(1.0); }\n");
    if (Triangle)
      drawPatch({{TriangleCorner[0][0], TriangleCorner[0][1]},
                 {TriangleCorner[1][0], TriangleCorner[1][1]},
                 {TriangleCorner[2][0], TriangleCorner[2][1]}});
    else
      drawPatch({{Origin, Origin}, {Origin + 48, Origin}, {Origin + 48, Origin + 48}, {Origin, Origin + 48}});
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const std::set<std::pair<int, int>> Lit = litPixels(Image), Expected = K.Expected();
    for (const auto &P : Expected)
      EXPECT_TRUE(Lit.count(P)) << "no point at pixel (" << P.first << ", " << P.second << ")";
    for (const auto &P : Lit)
      EXPECT_TRUE(Expected.count(P)) << "a point GL does not generate at pixel (" << P.first << ", " << P.second
                                     << ")";
  }
}

struct FillCase {
  const char *Name;
  const char *Layout;
  float Outer[4];
  float Inner[2];
  /// The triangles pass through a geometry stage, which sets blue to 1.
  bool Geometry;
};

TEST_P(TessellationDriverTest, AFilledPatchCoversItsDomainOnceWithItsCoordinatesInterpolated) {
  // The square patch [8, 56)^2 maps (u, v) affinely to the window, the
  // triangle (8, 8), (56, 8), (8, 56) barycentrically: whatever the
  // triangles of the subdivision, each pixel centre of the domain is
  // covered once and reads the domain coordinates of its centre. Blue is
  // the control stage's patch output, gl_PatchVerticesIn / 8, or 1 where
  // a geometry stage passes the triangles on.
  const FillCase Cases[] = {
      {"quads", "quads, equal_spacing, ccw", {2, 3, 4, 5}, {4, 3}, false},
      {"quads, fractional odd", "quads, fractional_odd_spacing, cw", {2.5f, 1, 4.2f, 3}, {3.4f, 1.5f}, false},
      {"quads, fractional even", "quads, fractional_even_spacing, ccw", {2.5f, 5.5f, 4.2f, 3}, {3.4f, 7.1f}, false},
      {"triangles", "triangles, equal_spacing, ccw", {3, 1, 4, 1}, {5, 0}, false},
      {"triangles, inner level 1", "triangles, fractional_odd_spacing, cw", {2.5f, 2, 1, 1}, {1, 0}, false},
      {"quads through a geometry stage", "quads, equal_spacing, ccw", {3, 2, 2, 4}, {3, 2}, true},
  };
  const std::string PassThrough = "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                                  "in vec4 shade[];\nout vec4 colour;\n"
                                  "void main() {\n"
                                  "  for (int i = 0; i < 3; ++i) {\n"
                                  "    gl_Position = gl_in[i].gl_Position;\n"
                                  "    colour = vec4(shade[i].xy, 1.0, 1.0);\n"
                                  "    EmitVertex();\n"
                                  "  }\n"
                                  "}\n";
  for (const FillCase &K : Cases) {
    SCOPED_TRACE(K.Name);
    fill(0, 0, 0, 1);
    const bool Triangle = std::string(K.Layout).rfind("triangles", 0) == 0;
    useTessellation(control(Triangle ? 3 : 4, K.Outer, K.Inner),
                    std::string("layout(") + K.Layout + ") in;\npatch in vec4 constant;\nout vec4 shade;\n"
                        "void main() {\n  vec3 t = gl_TessCoord;\n" +
                        (Triangle ? "  gl_Position = t.x * gl_in[0].gl_Position + t.y * gl_in[1].gl_Position"
                                    " + t.z * gl_in[2].gl_Position;\n"
                                  : "  gl_Position = mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t.x),"
                                    " mix(gl_in[3].gl_Position, gl_in[2].gl_Position, t.x), t.y);\n") +
                        "  shade = vec4(t.x, t.y, constant.x, 1.0);\n}\n",
                    K.Geometry ? "in vec4 colour;\nout vec4 result;\nvoid main() { result = colour; }\n"
                               : "in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n",
                    K.Geometry ? PassThrough : std::string());
    if (Triangle)
      drawPatch({{8, 8}, {56, 8}, {8, 56}});
    else
      drawPatch({{8, 8}, {56, 8}, {56, 56}, {8, 56}});
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const float Blue = K.Geometry ? 1.0f : (Triangle ? 3.0f : 4.0f) / 8.0f;
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const double Cx = X + 0.5 - 8, Cy = Y + 0.5 - 8;
        if (Triangle && Cx + Cy == 48)
          continue; // on the long edge, which the fill rule gives to one side
        const bool Inside = Triangle ? Cx > 0 && Cy > 0 && Cx + Cy < 48 : Cx > 0 && Cy > 0 && Cx < 48 && Cy < 48;
        // Quads: u = x / 48, v = y / 48; triangles: p = 8 + 48 (v, w), so
        // u = 1 - (x + y) / 48, v = x / 48.
        const double U = Triangle ? 1 - (Cx + Cy) / 48 : Cx / 48, V = Triangle ? Cx / 48 : Cy / 48;
        const double Expected[3] = {Inside ? U : 0, Inside ? V : 0, Inside ? Blue : 0};
        for (int C = 0; C < 3; ++C)
          if (std::fabs(Image.window(X, Y).f(C) - Expected[C]) > 1.0 / 255 + 1e-6 && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                          << ", expected " << Expected[C];
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(TessellationDriverTest, IsolinesDrawLinesAtEachVAcrossThePatch) {
  // Three isolines (v = 0, 1/3, 2/3) of four segments each across the
  // patch at x from 8.37 to 56.37: each lights the pixels of its row whose
  // centres it passes, columns 8 to 55.
  fill(0, 0, 0, 1);
  const float Outer[4] = {3, 4, 1, 1}, Inner[2] = {1, 1};
  useTessellation(control(4, Outer, Inner),
                  "layout(isolines, equal_spacing) in;\nvoid main() {\n"
                  "  vec3 t = gl_TessCoord;\n"
                  "  gl_Position = mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t.x),"
                  " mix(gl_in[3].gl_Position, gl_in[2].gl_Position, t.x), t.y);\n}\n",
                  "out vec4 result;\nvoid main() { result = vec4(1.0); }\n");
  drawPatch({{Origin, Origin}, {Origin + 48, Origin}, {Origin + 48, Origin + 48}, {Origin, Origin + 48}});
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  std::set<std::pair<int, int>> Expected;
  for (int J = 0; J < 3; ++J)
    for (int X = 8; X < 56; ++X)
      Expected.insert({X, int(std::floor(Origin + 48.0 * J / 3))});
  EXPECT_EQ(litPixels(Image), Expected);
}

TEST_P(TessellationDriverTest, QuadTrianglesTakeTheWindingTheLayoutAsks) {
  // The square patch maps u to window x and v to window y: counter-
  // clockwise triangles in (u, v) face the front (GL_CCW), clockwise ones
  // are culled as back faces.
  const float Outer[4] = {2, 3, 2, 3}, Inner[2] = {3, 2};
  for (const bool Ccw : {true, false}) {
    SCOPED_TRACE(Ccw ? "ccw" : "cw");
    fill(0, 0, 0, 1);
    useTessellation(control(4, Outer, Inner),
                    std::string("layout(quads, equal_spacing, ") + (Ccw ? "ccw" : "cw") +
                        ") in;\nvoid main() {\n"
                        "  gl_Position = mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x),"
                        " mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x), gl_TessCoord.y);\n}\n",
                    "out vec4 result;\nvoid main() { result = vec4(1.0); }\n");
    gl("glEnable", GLenum(GL_CULL_FACE));
    gl("glCullFace", GLenum(GL_BACK));
    drawPatch({{8, 8}, {56, 8}, {56, 56}, {8, 56}});
    gl("glDisable", GLenum(GL_CULL_FACE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    EXPECT_EQ(litPixels(Image).size(), Ccw ? size_t(48 * 48) : size_t(0));
  }
}

TEST_P(TessellationDriverTest, EveryOutputControlPointOfTheControlStageRuns) {
  // Each control invocation tags its output point with its invocation
  // number plus one; the evaluation stage sums the N tags of the patch
  // (red: the sum over N (N + 1) / 2) and reads the last one (green: the
  // tag over N). Both are 1 over the square only when all N invocations
  // ran, past the sixteen a four-bit count could name too.
  for (const int Points : {4, 16, 17, 32}) {
    SCOPED_TRACE(Points);
    fill(0, 0, 0, 1);
    std::ostringstream Control, Evaluation;
    Control << "layout(vertices = " << Points << ") out;\nout float tag[];\nvoid main() {\n"
            << "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID % 4].gl_Position;\n"
            << "  tag[gl_InvocationID] = float(gl_InvocationID + 1);\n"
            << "  gl_TessLevelOuter[0] = 1.0;\n  gl_TessLevelOuter[1] = 1.0;\n"
            << "  gl_TessLevelOuter[2] = 1.0;\n  gl_TessLevelOuter[3] = 1.0;\n"
            << "  gl_TessLevelInner[0] = 1.0;\n  gl_TessLevelInner[1] = 1.0;\n}\n";
    Evaluation << "layout(quads, equal_spacing, ccw) in;\nin float tag[];\nout vec4 shade;\nvoid main() {\n"
               << "  vec3 t = gl_TessCoord;\n"
               << "  gl_Position = mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, t.x),"
               << " mix(gl_in[3].gl_Position, gl_in[2].gl_Position, t.x), t.y);\n  float sum = 0.0;\n";
    for (int I = 0; I < Points; ++I)
      Evaluation << "  sum += tag[" << I << "];\n";
    Evaluation << "  shade = vec4(sum / " << Points * (Points + 1) / 2 << ".0, tag[" << Points - 1 << "] / "
               << Points << ".0, 0.0, 1.0);\n}\n";
    useTessellation(Control.str(), Evaluation.str(), "in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n");
    drawPatch({{8, 8}, {56, 8}, {56, 56}, {8, 56}});
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float Expected = X >= 8 && X < 56 && Y >= 8 && Y < 56 ? 1.0f : 0.0f;
        for (int C = 0; C < 2; ++C)
          if (std::fabs(Image.window(X, Y).f(C) - Expected) > 1.0f / 255 && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << C << ": " << Image.window(X, Y).f(C)
                          << ", expected " << Expected;
      }
    EXPECT_EQ(Wrong, 0);
  }
}

QA_ON_EVERY_API(TessellationDriverTest);

} // namespace
} // namespace qa::test
