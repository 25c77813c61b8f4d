// Evaluators and glRect through the loaded driver, both of which make
// their vertices through the immediate-mode entry points: the refusals of
// glMap, glMapGrid and glEvalMesh, and the vertices, normals and current
// values that evaluated maps and rectangles leave in the immediate-mode
// draws the kernel receives, against values worked out here.
#include "tests/core/draw/ImmediateDrawReadback.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kEvMap1Color4 = 0x0D90, kEvMap1Vertex3 = 0x0D97, kEvMap1Vertex4 = 0x0D98;
constexpr GLenum kEvMap2Vertex3 = 0x0DB7;
constexpr GLenum kEvAutoNormal = 0x0D80, kEvLighting = 0x0B50, kEvCurrentColor = 0x0B00;
constexpr GLenum kEvPoint = 0x1B00, kEvLine = 0x1B01, kEvFill = 0x1B02;

class EvaluatorsDriver : public LoadedContext {
protected:
  static std::vector<ImmediateDrawSeen> drawsOf(const std::function<void()>& calls) {
    const size_t start = kernel().submittedBatches().size();
    calls();
    gl("glFlush");
    return immediateDrawsIn(kernel().submittedBatches(), start);
  }
  /// The positions of a draw's vertices (entry 0, four floats each).
  static std::vector<float> positions(const ImmediateDrawSeen& draw) {
    return readImmediateDraw(kernel(), draw, 0, draw.first, 4 * draw.count);
  }
  /// A linear map from (0, 0, 0) at u = 0 to (2, 4, 6) at u = 1.
  static void linearMap1() {
    const GLfloat points[6] = {0, 0, 0, 2, 4, 6};
    gl("glMap1f", kEvMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), points);
    gl("glEnable", kEvMap1Vertex3);
  }
};

TEST_F(EvaluatorsDriver, RefusalsReachGlGetError) {
  const GLfloat points[4 * 33] = {};
  checkErrors({
      {"order 33", [&] { gl("glMap1f", kEvMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(33), points); }, GL_INVALID_VALUE},
      {"stride 2 for three components", [&] { gl("glMap1f", kEvMap1Vertex3, 0.0f, 1.0f, GLint(2), GLint(2), points); },
       GL_INVALID_VALUE},
      {"u1 == u2", [&] { gl("glMap1f", kEvMap1Vertex3, 0.5f, 0.5f, GLint(3), GLint(2), points); }, GL_INVALID_VALUE},
      {"a two-dimensional target", [&] { gl("glMap1f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), points); },
       GL_INVALID_ENUM},
      {"glMap2f vorder 0",
       [&] { gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(0), points); },
       GL_INVALID_VALUE},
      {"a grid of 0", [] { gl("glMapGrid1f", GLint(0), 0.0f, 1.0f); }, GL_INVALID_VALUE},
      {"a 2D grid of 0 rows", [] { gl("glMapGrid2f", GLint(1), 0.0f, 1.0f, GLint(0), 0.0f, 1.0f); }, GL_INVALID_VALUE},
      {"glEvalMesh1 GL_FILL", [] { gl("glEvalMesh1", kEvFill, GLint(0), GLint(4)); }, GL_INVALID_ENUM},
      {"glEvalMesh1 with i2 < i1", [] { gl("glEvalMesh1", kEvLine, GLint(5), GLint(2)); }, GL_NO_ERROR},
      {"glEvalMesh2 of an unknown mode", [] { gl("glEvalMesh2", GLenum(0x1B03), 0, 1, 0, 1); }, GL_INVALID_ENUM},
      {"texture unit 1", [&] {
         gl("glActiveTexture", GLenum(GL_TEXTURE1));
         gl("glMap1f", kEvMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), points);
         gl("glActiveTexture", GLenum(GL_TEXTURE0));
       }, GL_INVALID_OPERATION},
  });
  checkErrorsInsideBeginEnd({
      {"glMap1f", [&] { gl("glMap1f", kEvMap1Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), points); },
       GL_INVALID_OPERATION},
      {"glMapGrid1f", [] { gl("glMapGrid1f", GLint(2), 0.0f, 1.0f); }, GL_INVALID_OPERATION},
      {"glEvalMesh1", [] { gl("glEvalMesh1", kEvPoint, GLint(0), GLint(1)); }, GL_INVALID_OPERATION},
  });
}

TEST_F(EvaluatorsDriver, ALinearMapGivesItsInterpolatedVertices) {
  linearMap1();
  const auto coord = drawsOf([] {
    gl("glBegin", GLenum(GL_POINTS));
    gl("glEvalCoord1f", 0.25f);
    gl("glEnd");
  });
  ASSERT_EQ(coord.size(), 1u);
  EXPECT_EQ(positions(coord[0]), (std::vector<float>{0.5f, 1, 1.5f, 1}));
  // The grid's last point is its end exactly; points beyond extrapolate.
  gl("glMapGrid1f", GLint(4), 0.0f, 1.0f);
  const auto mesh = drawsOf([] {
    gl("glEvalMesh1", kEvPoint, GLint(0), GLint(4));
    gl("glBegin", GLenum(GL_POINTS));
    gl("glEvalPoint1", GLint(6));
    gl("glEnd");
  });
  std::vector<float> seen;
  for (const ImmediateDrawSeen& draw : mesh) {
    const std::vector<float> p = positions(draw);
    seen.insert(seen.end(), p.begin(), p.end());
  }
  std::vector<float> want;
  for (float u : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f})
    want.insert(want.end(), {2 * u, 4 * u, 6 * u, 1});
  EXPECT_EQ(seen, want);
}

TEST_F(EvaluatorsDriver, WithoutAVertexMapNothingIsIssuedAndCurrentValuesStay) {
  gl("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glEnable", kEvMap1Color4);
  const auto none = drawsOf([] {
    gl("glBegin", GLenum(GL_POINTS));
    gl("glEvalCoord1f", 0.3f);
    gl("glEnd");
  });
  EXPECT_TRUE(none.empty()) << "a colour map alone issues nothing";
  // Default maps give their default points: a vertex (0, 0, 0, 1) coloured
  // white, and the colour from before afterwards.
  gl("glEnable", kEvMap1Vertex4);
  std::array<float, 4> colour{};
  const auto one = drawsOf([&] {
    gl("glBegin", GLenum(GL_POINTS));
    gl("glEvalCoord1f", 0.3f);
    gl("glEnd");
    gl("glGetFloatv", kEvCurrentColor, colour.data());
  });
  EXPECT_EQ(colour, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(positions(one[0]), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(readImmediateDraw(kernel(), one[0], 1, one[0].first, 4), (std::vector<float>{1, 1, 1, 1}));
}

// A bilinear patch (u, v, 0) over [0, 1] x [0, 1].
TEST_F(EvaluatorsDriver, FilledMeshesAreQuadStripsOfGridPoints) {
  const GLfloat points[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(2), points);
  gl("glEnable", kEvMap2Vertex3);
  gl("glMapGrid2f", GLint(2), 0.0f, 1.0f, GLint(1), 0.0f, 1.0f);
  const auto none = drawsOf([] { gl("glEvalMesh2", kEvFill, 0, 2, 0, 0); });
  EXPECT_TRUE(none.empty()) << "one row makes no strip";
  const auto strip = drawsOf([] { gl("glEvalMesh2", kEvFill, 0, 2, 0, 1); });
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_EQ(positions(strip[0]),
            (std::vector<float>{0, 0, 0, 1, 0, 1, 0, 1, 0.5f, 0, 0, 1, 0.5f, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}));
}

// A store large enough to hold a whole strip of 1025 columns undivided.
class EvaluatorsWideStoreDriver : public EvaluatorsDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_pipelineArrayInitialSize", "4000"},
            {"OGL_pipelineArrayMaxSize", "4000"},
            {"OGL_flushCountHi", "4000"}};
  }
};

// Rows of up to 1024 columns go through the row cache, wider ones are
// evaluated point by point: both give the same strip. i1 > i2 draws
// nothing, and the widest range with no row to draw returns at once.
TEST_F(EvaluatorsWideStoreDriver, RowsWithAndWithoutTheCacheGiveTheSameStrip) {
  const GLfloat points[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(2), points);
  gl("glEnable", kEvMap2Vertex3);
  gl("glMapGrid2f", GLint(1024), 0.0f, 1.0f, GLint(1), 0.0f, 1.0f);
  struct Case {
    const char* what;
    GLint i2;
  } const cases[] = {{"1024 columns, cached", 1023}, {"1025 columns, point by point", 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto strip = drawsOf([&] { gl("glEvalMesh2", kEvFill, GLint(0), c.i2, GLint(0), GLint(1)); });
    ASSERT_EQ(strip.size(), 1u);
    // Column i lies at u = i / 1024: the lower row's point, then the upper's.
    std::vector<float> expected;
    for (GLint i = 0; i <= c.i2; ++i)
      for (float y : {0.0f, 1.0f})
        expected.insert(expected.end(), {float(i) / 1024.0f, y, 0.0f, 1.0f});
    EXPECT_EQ(positions(strip[0]), expected);
  }
  EXPECT_TRUE(drawsOf([] { gl("glEvalMesh2", kEvFill, GLint(5), GLint(2), GLint(0), GLint(1)); }).empty());
  EXPECT_TRUE(drawsOf([] {
                gl("glEvalMesh2", kEvFill, std::numeric_limits<GLint>::min(), std::numeric_limits<GLint>::max(),
                   GLint(0), GLint(0));
              }).empty());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A filled mesh issues, column by column, what glEvalPoint2 issues at the
// same grid points: a bicubic patch with automatic normals, beside a colour
// map of another order and range that is evaluated between its points,
// over columns 2 to 9 of the grid and rows 1 to 3 (quad strips, 0x0008).
TEST_F(EvaluatorsDriver, FilledMeshesIssueWhatTheirGridPointsEvaluateTo) {
  GLfloat patch[4][4][3];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      patch[i][j][0] = GLfloat(j) / 3.0f;
      patch[i][j][1] = GLfloat(i) / 3.0f + 0.1f * GLfloat(j);
      patch[i][j][2] = (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0f : 0.25f * GLfloat(i * j % 3);
    }
  const GLfloat colours[3][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 0, 1}},
                                    {{0, 1, 1, 1}, {1, 0, 1, 1}}};
  gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(4), 0.0f, 1.0f, GLint(12), GLint(4), &patch[0][0][0]);
  gl("glMap2f", GLenum(0x0DB0), -1.0f, 2.0f, GLint(4), GLint(3), 0.5f, 1.5f, GLint(12), GLint(2), &colours[0][0][0]);
  gl("glMapGrid2f", GLint(10), 0.0f, 1.0f, GLint(4), 0.0f, 1.0f);
  for (GLenum cap : {kEvMap2Vertex3, GLenum(0x0DB0), kEvAutoNormal, kEvLighting})
    gl("glEnable", cap);
  const auto mesh = drawsOf([] { gl("glEvalMesh2", kEvFill, GLint(2), GLint(9), GLint(1), GLint(3)); });
  const auto points = drawsOf([] {
    for (GLint j = 1; j < 3; ++j) {
      gl("glBegin", GLenum(0x0008));
      for (GLint i = 2; i <= 9; ++i) {
        gl("glEvalPoint2", i, j);
        gl("glEvalPoint2", i, j + 1);
      }
      gl("glEnd");
    }
  });
  ASSERT_EQ(mesh.size(), 2u);
  ASSERT_EQ(points.size(), 2u);
  for (size_t d = 0; d < mesh.size(); ++d) {
    SCOPED_TRACE(d);
    ASSERT_EQ(mesh[d].count, 16u);
    ASSERT_EQ(points[d].count, 16u);
    EXPECT_EQ(positions(mesh[d]), positions(points[d]));
    const auto normalsOf = [](const ImmediateDrawSeen& draw) {
      const auto entry = std::find(draw.pitches.begin(), draw.pitches.end(), 12u);
      return entry == draw.pitches.end()
                 ? std::vector<float>{}
                 : readImmediateDraw(kernel(), draw, uint32_t(entry - draw.pitches.begin()), draw.first, 3 * draw.count);
    };
    EXPECT_FALSE(normalsOf(mesh[d]).empty());
    EXPECT_EQ(normalsOf(mesh[d]), normalsOf(points[d]));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Lit, the generated program reads the normal: three floats a vertex.
TEST_F(EvaluatorsDriver, AutomaticNormalsOfAPlanarAndADegeneratePatch) {
  struct Case {
    const char* what;
    std::vector<GLfloat> points;
    std::vector<float> normal;
  } const cases[] = {
      {"planar, +x along u, +y along v", {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0}, {0, 0, 1}},
      {"degenerate", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0}},
  };
  gl("glEnable", kEvLighting);
  gl("glEnable", kEvAutoNormal);
  gl("glEnable", kEvMap2Vertex3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(2), c.points.data());
    const auto draws = drawsOf([] {
      gl("glBegin", GLenum(GL_POINTS));
      gl("glEvalCoord2f", 0.5f, 0.5f);
      gl("glEnd");
    });
    ASSERT_EQ(draws.size(), 1u);
    const auto normals = std::find(draws[0].pitches.begin(), draws[0].pitches.end(), 12u);
    ASSERT_NE(normals, draws[0].pitches.end());
    const auto entry = uint32_t(normals - draws[0].pitches.begin());
    EXPECT_EQ(readImmediateDraw(kernel(), draws[0], entry, draws[0].first, 3), c.normal);
  }
}

// glRect draws one quad through the immediate-mode entry points.
TEST_F(EvaluatorsDriver, RectanglesAreImmediateQuads) {
  const auto quads = drawsOf([] {
    gl("glRectf", 0.0f, 0.0f, 1.0f, 1.0f);
    const GLshort a[2] = {-2, 3}, b[2] = {4, -5};
    gl("glRectsv", a, b);
  });
  std::vector<float> seen;
  for (const ImmediateDrawSeen& draw : quads) {
    const std::vector<float> p = positions(draw);
    seen.insert(seen.end(), p.begin(), p.end());
  }
  EXPECT_EQ(seen, (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1,
                                      -2, 3, 0, 1, 4, 3, 0, 1, 4, -5, 0, 1, -2, -5, 0, 1}));
  const auto refused = drawsOf([] {
    gl("glBegin", GLenum(GL_POINTS));
    gl("glRectf", 0.0f, 0.0f, 1.0f, 1.0f);
    gl("glEnd");
  });
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(refused.empty()) << "no vertices inside glBegin/glEnd";
}

// GL_LINE meshes: a line strip per row, then one per column.
TEST_F(EvaluatorsDriver, LineMeshesAreStripsAlongRowsThenColumns) {
  const GLfloat points[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  gl("glMap2f", kEvMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(2), points);
  gl("glEnable", kEvMap2Vertex3);
  gl("glMapGrid2f", GLint(1), 0.0f, 1.0f, GLint(1), 0.0f, 1.0f);
  const auto strips = drawsOf([] { gl("glEvalMesh2", kEvLine, 0, 1, 0, 1); });
  std::vector<float> seen;
  for (const ImmediateDrawSeen& draw : strips) {
    const std::vector<float> p = positions(draw);
    seen.insert(seen.end(), p.begin(), p.end());
  }
  EXPECT_EQ(seen, (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1,
                                      0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1}));
}

// A conditional render that skips makes the meshes return before any
// check: nothing is drawn, and not even a bad mode is refused.
TEST_F(EvaluatorsDriver, ASkippingConditionalRenderSilencesTheMeshes) {
  linearMap1();
  GLuint query = 0;
  gl("glGenQueries", GLsizei(1), &query);
  gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), query);
  gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
  gl("glBeginConditionalRender", query, GLenum(GL_QUERY_WAIT));
  const auto none = drawsOf([] {
    gl("glEvalMesh1", kEvPoint, GLint(0), GLint(1));
    gl("glEvalMesh2", GLenum(0x1B03), 0, 1, 0, 1);
  });
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(none.empty());
  gl("glEndConditionalRender");
}

} // namespace
} // namespace qa::test
