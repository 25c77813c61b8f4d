// Selection and feedback through the loaded driver: the entry points'
// errors, the name stack, glPassThrough and the hits of raster positions,
// and captured draws: the simulated kernel fills the capture's
// stream-output buffer with the clip-space outputs a test gives, and the
// records the application reads are checked against window coordinates
// worked out here (the window is 64 x 32, the depth range [0, 1]).
#include "tests/support/LoadedContext.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <vector>

namespace qa::test {
namespace {

// Drives glRenderMode's selection and feedback modes through the driver's GL entry points, while
// setStreamOutputFill supplies the vertices a capture reads back. A test hands the kernel
// clip-space floats, gives GL a result buffer, enters a capturing mode and draws; the coordinates
// passed to the draw play no part in the expected records. Returning to GL_RENDER yields the
// count, and the buffer is then compared word by word. The order matters: the buffer has to be
// given before the mode is entered, and the fill set before the draw that should deliver it. Tests
// that look at the hardware side scan the commands submitted after a recorded batch count.
constexpr GLenum kSfRender = 0x1C00, kSfFeedback = 0x1C01, kSfSelect = 0x1C02;
constexpr GLenum kSf2D = 0x0600, kSf3DColor = 0x0602;
constexpr GLenum kSfVertexArray = 0x8074, kSfFlat = 0x1D00;
// The word a hit record is expected to hold for window depth 1; depth 0 is expected as plain 0. It
// is not 0xFFFFFFFF, so a change to the depth scaling shows up in the selection tests that compare
// it.
constexpr GLuint kSfDepthMax = 0xFFFFF708u;
// Feedback tokens are the GL enum values stored as floats among the coordinates, for example
// 0x0703 as 1795.0, which is why they are floats here and not GLenum.
constexpr float kSfPolygonToken = 1795.0f, kSfPassThroughToken = 1792.0f, kSfPointToken = 1793.0f;

class SelectionFeedbackDriver : public LoadedContext {
protected:
  // The fill belongs to the kernel and not to the context, so it is emptied here, before the base
  // class starts its own teardown.
  void TearDown() override {
    kernel().setStreamOutputFill({});
    LoadedContext::TearDown();
  }
  // The result speaks for the mode being left, not the one entered: the number of values after
  // feedback, the number of hit records after selection, -1 if the buffer was too small, and 0
  // when leaving GL_RENDER.
  static GLint renderMode(GLenum mode) { return gl<GLint>("glRenderMode", mode); }
  /// One glDrawArrays of three client-memory vertices (their values do
  /// not matter: the capture delivers what the kernel is given).
  static void drawTriangle() {
    // Static because glVertexPointer keeps the address and not the data: the array state still
    // points here after the function has returned.
    static const GLfloat vertices[9] = {};
    gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(vertices));
    gl("glEnableClientState", kSfVertexArray);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  }
};

TEST_F(SelectionFeedbackDriver, EntryPointErrors) {
  GLfloat feedback[8];
  GLuint select[8];
  // These two calls have to come before any buffer is given. Each is refused with the mode left at
  // GL_RENDER, so the result is 0.
  EXPECT_EQ(renderMode(kSfFeedback), 0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "feedback without a buffer";
  EXPECT_EQ(renderMode(kSfSelect), 0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "selection without a buffer";
  // The rows are one sequence, each starting in the mode the last one left. 0x1C03 and 0x605 lie
  // just past the last valid mode and type. A refused size gives no buffer; the valid feedback
  // buffer is what lets "enter feedback" succeed. The selection buffer can be set in feedback
  // mode, since only the mode that uses a buffer locks it, and selection is then entered straight
  // from feedback.
  checkErrors({
      {"an unknown mode", [] { renderMode(0x1C03); }, GL_INVALID_ENUM},
      {"feedback type 0x605", [&] { gl("glFeedbackBuffer", GLsizei(8), GLenum(0x605), feedback); }, GL_INVALID_ENUM},
      {"feedback size -1", [&] { gl("glFeedbackBuffer", GLsizei(-1), kSf2D, feedback); }, GL_INVALID_VALUE},
      {"selection size -1", [&] { gl("glSelectBuffer", GLsizei(-1), select); }, GL_INVALID_VALUE},
      {"feedback buffer", [&] { gl("glFeedbackBuffer", GLsizei(8), kSf2D, feedback); }, GL_NO_ERROR},
      {"enter feedback", [] { renderMode(kSfFeedback); }, GL_NO_ERROR},
      {"feedback buffer in feedback mode", [&] { gl("glFeedbackBuffer", GLsizei(8), kSf2D, feedback); },
       GL_INVALID_OPERATION},
      {"selection buffer", [&] { gl("glSelectBuffer", GLsizei(8), select); }, GL_NO_ERROR},
      {"enter selection", [] { renderMode(kSfSelect); }, GL_NO_ERROR},
      {"selection buffer in selection mode", [&] { gl("glSelectBuffer", GLsizei(8), select); }, GL_INVALID_OPERATION},
      {"back to render", [] { renderMode(kSfRender); }, GL_NO_ERROR},
  });
  // Both buffers have been accepted by now and the arguments are valid, so being between glBegin
  // and glEnd is the only ground left for an error.
  checkErrorsInsideBeginEnd({
      {"glRenderMode", [] { renderMode(kSfRender); }, GL_INVALID_OPERATION},
      {"glSelectBuffer", [&] { gl("glSelectBuffer", GLsizei(8), select); }, GL_INVALID_OPERATION},
      {"glFeedbackBuffer", [&] { gl("glFeedbackBuffer", GLsizei(8), kSf2D, feedback); }, GL_INVALID_OPERATION},
      {"glPushName", [] { gl("glPushName", GLuint(1)); }, GL_INVALID_OPERATION},
      {"glPassThrough", [] { gl("glPassThrough", 1.0f); }, GL_INVALID_OPERATION},
  });
}

TEST_F(SelectionFeedbackDriver, NameStackChecksOnlyInSelectionMode) {
  GLuint select[4];
  // Outside selection mode the name calls are ignored, so popping or loading on an empty stack
  // gives no error here, while the same calls fail further down in GL_SELECT.
  checkErrors({
      {"pop in render mode", [] { gl("glPopName"); }, GL_NO_ERROR},
      {"load in render mode", [] { gl("glLoadName", GLuint(1)); }, GL_NO_ERROR},
  });
  gl("glSelectBuffer", GLsizei(4), select);
  renderMode(kSfSelect);
  // Names 0 to 127 fill the stack exactly. One glError after the loop is enough, because GL holds
  // a recorded error until it is read. The next push is the first that does not fit.
  for (GLuint i = 0; i < 128; ++i)
    gl("glPushName", i);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "128 names fit";
  checkErrors({
      {"the 129th name", [] { gl("glPushName", GLuint(128)); }, GL_STACK_OVERFLOW},
      {"init empties the stack", [] { gl("glInitNames"); }, GL_NO_ERROR},
      {"pop on empty", [] { gl("glPopName"); }, GL_STACK_UNDERFLOW},
      {"load on empty", [] { gl("glLoadName", GLuint(3)); }, GL_INVALID_OPERATION},
  });
  // Only names were changed and nothing was drawn, so no record is formed and the count is 0.
  EXPECT_EQ(renderMode(kSfRender), 0) << "no hit";
}

TEST_F(SelectionFeedbackDriver, PassThroughWritesItsTokenInFeedbackModeOnly) {
  // The -1 values mark words the driver has not written: the last two must survive.
  GLfloat buffer[4] = {-1, -1, -1, -1};
  gl("glFeedbackBuffer", GLsizei(4), kSf2D, buffer);
  // Called in GL_RENDER, this must leave no trace. Only the 5.0 sent in feedback mode is recorded,
  // as a token and its value, hence the count of 2.
  gl("glPassThrough", 4.0f);
  renderMode(kSfFeedback);
  gl("glPassThrough", 5.0f);
  EXPECT_EQ(renderMode(kSfRender), 2);
  EXPECT_EQ(std::vector<GLfloat>(buffer, buffer + 4), (std::vector<GLfloat>{kSfPassThroughToken, 5, -1, -1}));
}

// Raster positions at window depths 0 and 1 give the extremes of the
// depth scaling whatever the depth buffer's bits.
TEST_F(SelectionFeedbackDriver, RasterPositionHitsFormRecords) {
  // The first result is a count of records, not words: {2, 0, max, 7, 9} has two names and spans
  // both depths, and {1, max, max, 7} follows after the pop, 9 words in all. With room for two
  // words the first record is cut off after {2, 0} and the result is -1.
  struct Case {
    const char* what;
    GLsizei size;
    GLint result;
    std::vector<GLuint> words;
  } const cases[] = {
      {"one record for two positions", 16, 2, {2, 0, kSfDepthMax, 7, 9, 1, kSfDepthMax, kSfDepthMax, 7}},
      {"a buffer of two words", 2, -1, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLuint> buffer(16, 0xAAAAAAAAu);
    gl("glSelectBuffer", c.size, buffer.data());
    // The first case ends with 7 still on the stack, yet the second expects a record with two
    // names, so a change of render mode has to empty the name stack.
    renderMode(kSfSelect);
    gl("glPushName", GLuint(7));
    gl("glPushName", GLuint(9));
    gl("glWindowPos3f", 1.0f, 1.0f, 0.0f);
    gl("glWindowPos3f", 1.0f, 1.0f, 1.0f);
    // Changing the stack closes the record collected so far, with the names it had before the pop:
    // 7 and 9.
    gl("glPopName");
    // With the matrices at identity this is clip z = 5 against w = 1. If it counted as a hit, it
    // would alter the second record.
    gl("glRasterPos3f", 0.0f, 0.0f, 5.0f); // outside: no hit
    gl("glWindowPos3f", 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(renderMode(kSfRender), c.result);
    buffer.resize(c.words.size());
    EXPECT_EQ(buffer, c.words);
  }
}

TEST_F(SelectionFeedbackDriver, AnImmediateTriangleBecomesAPolygonRecord) {
  // The second vertex has w = 2 to prove the division: (1, -1) / 2 is (0.5, -0.5), which the 64 x
  // 32 window maps to ((0.5 + 1) * 32, (-0.5 + 1) * 16) = (48, 8).
  kernel().setStreamOutputFill({-0.5f, -0.5f, 0, 1, 1, -1, 0, 2, 0, 0.5f, 0, 1});
  std::vector<GLfloat> buffer(16, -1);
  gl("glFeedbackBuffer", GLsizei(buffer.size()), kSf2D, buffer.data());
  renderMode(kSfFeedback);
  gl("glBegin", GLenum(GL_TRIANGLES));
  // All three positions are zero on purpose: a record built from them instead of the capture would
  // not match the one expected below.
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glEnd");
  // 8 values: the token, the vertex count 3 and three x, y pairs.
  EXPECT_EQ(renderMode(kSfRender), 8);
  buffer.resize(8);
  EXPECT_EQ(buffer, (std::vector<GLfloat>{kSfPolygonToken, 3, 16, 8, 48, 8, 32, 24}));
}

// Flat shading gives every vertex of a record the colour of its first.
TEST_F(SelectionFeedbackDriver, ColourFeedbackOfAPointDrawAndTheTypeAfterwards) {
  // One vertex with two outputs, the clip position and then the colour. The origin lands at (32,
  // 16) with depth 0.5, so the record is a token, three coordinates and four colour components: 8
  // values.
  kernel().setStreamOutputFill({0, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1});
  std::vector<GLfloat> buffer(16, -1);
  gl("glFeedbackBuffer", GLsizei(buffer.size()), kSf3DColor, buffer.data());
  gl("glShadeModel", kSfFlat);
  renderMode(kSfFeedback);
  gl("glBegin", GLenum(GL_POINTS));
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glEnd");
  EXPECT_EQ(renderMode(kSfRender), 8);
  // Shrinking a vector does not move its storage, so the address given to glFeedbackBuffer stays
  // valid for the second pass below, which sets no new buffer and writes 3 values: the token, x
  // and y.
  buffer.resize(8);
  EXPECT_EQ(buffer, (std::vector<GLfloat>{kSfPointToken, 32, 16, 0.5f, 0.25f, 0.5f, 0.75f, 1}));
  // The type went back to GL_2D when feedback mode was left.
  renderMode(kSfFeedback);
  gl("glBegin", GLenum(GL_POINTS));
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glEnd");
  EXPECT_EQ(renderMode(kSfRender), 3);
}

// A GL_3D_COLOR triangle of three colours in each polygon mode and shading:
// window positions (16, 8), (48, 8), (32, 24) at depth 0.5.
TEST_F(SelectionFeedbackDriver, PolygonModesAndShadingShapeTheTriangleRecords) {
  constexpr GLenum kPoint = 0x1B00, kLine = 0x1B01, kFill = 0x1B02, kSmooth = 0x1D01;
  constexpr float kLineToken = 1794.0f, kLineResetToken = 1799.0f;
  const float window[3][3] = {{16, 8, 0.5f}, {48, 8, 0.5f}, {32, 24, 0.5f}};
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
  std::vector<float> fill;
  // Each vertex goes into the fill as its clip position followed by its colour, 8 floats, so the
  // triangle takes 24.
  const float clip[3][4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
  for (int v = 0; v < 3; ++v) {
    fill.insert(fill.end(), clip[v], clip[v] + 4);
    fill.insert(fill.end(), colours[v], colours[v] + 4);
  }
  kernel().setStreamOutputFill(fill);
  // Vertex v with the colour of vertex c.
  auto vertex = [&](int v, int c) {
    std::vector<float> words(window[v], window[v] + 3);
    words.insert(words.end(), colours[c], colours[c] + 4);
    return words;
  };
  // A braced part such as {kLineResetToken} becomes a vector holding that one value, not a vector
  // of that length, because list initialisation prefers the initializer_list constructor.
  auto record = [&](std::initializer_list<std::vector<float>> parts) {
    std::vector<float> words;
    for (const std::vector<float>& part : parts)
      words.insert(words.end(), part.begin(), part.end());
    return words;
  };
  // Names for the table's bool column. Flat rows take colour 0 for each vertex, as in vertex(1,
  // 0), while the positions stay their own.
  const bool flat = true, smooth = false;
  struct Case {
    const char* what;
    GLenum polygonMode;
    bool flat;
    std::vector<float> words;
  } const cases[] = {
      {"fill, smooth", kFill, smooth, record({{kSfPolygonToken, 3}, vertex(0, 0), vertex(1, 1), vertex(2, 2)})},
      {"fill, flat", kFill, flat, record({{kSfPolygonToken, 3}, vertex(0, 0), vertex(1, 0), vertex(2, 0)})},
      {"line, smooth", kLine, smooth,
       record({{kLineResetToken}, vertex(0, 0), vertex(1, 1), {kLineToken}, vertex(1, 1), vertex(2, 2), {kLineToken},
               vertex(2, 2), vertex(0, 0)})},
      {"line, flat", kLine, flat,
       record({{kLineResetToken}, vertex(0, 0), vertex(1, 0), {kLineToken}, vertex(1, 0), vertex(2, 0), {kLineToken},
               vertex(2, 0), vertex(0, 0)})},
      {"point, flat", kPoint, flat,
       record({{kSfPointToken}, vertex(0, 0), {kSfPointToken}, vertex(1, 0), {kSfPointToken}, vertex(2, 0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 64 floats hold the longest record, the line form: three edges of a token and two 7-float
    // vertices, 45 in all. In that form the first edge carries the reset token, and the last edge
    // closes the triangle from vertex 2 to vertex 0.
    std::vector<GLfloat> buffer(64, -1);
    // Needed in each round, not just for the new buffer: leaving feedback mode puts the type back
    // to GL_2D, which would drop the depth and colour.
    gl("glFeedbackBuffer", GLsizei(buffer.size()), kSf3DColor, buffer.data());
    gl("glPolygonMode", GLenum(GL_FRONT_AND_BACK), c.polygonMode);
    gl("glShadeModel", c.flat ? kSfFlat : kSmooth);
    renderMode(kSfFeedback);
    drawTriangle();
    EXPECT_EQ(renderMode(kSfRender), GLint(c.words.size()));
    buffer.resize(c.words.size());
    EXPECT_EQ(buffer, c.words);
  }
}

// Each glBegin flushes what is pending while capturing, so the point's
// record reads the capture of its own draw, not what the strip left.
TEST_F(SelectionFeedbackDriver, AStripThenPointsGiveTheirOwnRecords) {
  // The strip's two triangles expanded: (v0, v1, v2), (v2, v1, v3).
  kernel().setStreamOutputFill({-0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1, -0.5f, 0.5f, 0, 1,
                                -0.5f, 0.5f, 0, 1, 0.5f, -0.5f, 0, 1, 0.5f, 0.5f, 0, 1});
  std::vector<GLfloat> buffer(32, -1);
  gl("glFeedbackBuffer", GLsizei(buffer.size()), kSf2D, buffer.data());
  renderMode(kSfFeedback);
  gl("glBegin", GLenum(GL_TRIANGLE_STRIP));
  for (int i = 0; i < 4; ++i)
    gl("glVertex2f", 0.0f, 0.0f);
  gl("glEnd");
  gl("glBegin", GLenum(GL_POINTS));
  gl("glVertex2f", 0.0f, 0.0f);
  gl("glEnd");
  // Two polygon records of 8 values and one point record of 3. The kernel hands the point draw the
  // same fill from its start, so the point appears at the strip's first vertex, (16, 8).
  EXPECT_EQ(renderMode(kSfRender), 19);
  buffer.resize(19);
  EXPECT_EQ(buffer, (std::vector<GLfloat>{kSfPolygonToken, 3, 16, 8, 48, 8, 16, 24, kSfPolygonToken, 3, 16, 24, 48, 8,
                                          48, 24, kSfPointToken, 16, 8}));
}

TEST_F(SelectionFeedbackDriver, ArrayDrawsWithNamesGiveHitRecords) {
  // Depths -1 and 1 map to window depths 0 and 1.
  kernel().setStreamOutputFill({-0.5f, -0.5f, -1, 1, 0.5f, -0.5f, 0, 1, 0, 0.5f, 1, 1});
  std::vector<GLuint> buffer(16, 0xAAAAAAAAu);
  gl("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
  renderMode(kSfSelect);
  gl("glPushName", GLuint(5));
  // Depths are merged over all vertices and over both draws with name 5, giving 0 to the maximum.
  // glLoadName then closes that record, and the third draw opens one for name 6.
  drawTriangle();
  drawTriangle();
  gl("glLoadName", GLuint(6));
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(renderMode(kSfRender), 2) << "two draws without a name change make one record";
  buffer.resize(8);
  EXPECT_EQ(buffer, (std::vector<GLuint>{1, 0, kSfDepthMax, 5, 1, 0, kSfDepthMax, 6}));
}

// A user clip plane is given in eye space; the captured positions are in
// clip space, here twice the eye x. The plane keeps eye x <= 0.2.
TEST_F(SelectionFeedbackDriver, UserClipPlanesCutInEyeSpace) {
  constexpr GLenum kClipPlane0 = 0x3000, kProjection = 0x1701, kModelview = 0x1700;
  // The plane keeps points where -x + 0.2 >= 0. The modelview matrix is still identity when it is
  // set, so its eye-space form is the same.
  const GLdouble plane[4] = {-1, 0, 0, 0.2};
  gl("glClipPlane", kClipPlane0, plane);
  gl("glEnable", kClipPlane0);
  gl("glMatrixMode", kProjection);
  // Eye x 0.15 becomes clip x 0.3. Testing the plane against clip x directly would give -0.3 + 0.2
  // < 0 and wrongly cut the first case, which is what tells the two spaces apart.
  gl("glScalef", 2.0f, 1.0f, 1.0f);
  gl("glMatrixMode", kModelview);
  struct Case {
    const char* what;
    float clipX;
    GLint hits;
  } const cases[] = {
      {"eye x 0.15: kept", 0.3f, 1},
      {"eye x 0.25: cut", 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel().setStreamOutputFill({c.clipX, 0, 0, 1});
    std::vector<GLuint> buffer(8, 0);
    gl("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
    renderMode(kSfSelect);
    gl("glPushName", GLuint(1));
    gl("glBegin", GLenum(GL_POINTS));
    gl("glVertex2f", 0.0f, 0.0f);
    gl("glEnd");
    EXPECT_EQ(renderMode(kSfRender), c.hits);
  }
}

// The face test decides by the winding in the window. The first triangle
// winds counter-clockwise there, though its third vertex (w 0.5) makes
// the undivided clip-space x and y wind the other way.
TEST_F(SelectionFeedbackDriver, CullingDropsTheHitsOfCulledTriangles) {
  constexpr GLenum kCullFace = 0x0B44;
  // Divided, the third vertex is (0.5, 0.9): the edges (0.4, 0) and (0, 0.4) have cross product
  // 0.16, counter-clockwise. Undivided, the second edge is (-0.25, -0.05) and the product is
  // -0.02, clockwise. The other list swaps the last two vertices.
  const std::vector<float> counterClockwise = {0.5f, 0.5f, 0, 1, 0.9f, 0.5f, 0, 1, 0.25f, 0.45f, 0, 0.5f};
  const std::vector<float> clockwise = {0.5f, 0.5f, 0, 1, 0.25f, 0.45f, 0, 0.5f, 0.9f, 0.5f, 0, 1};
  struct Case {
    const char* what;
    const std::vector<float>& fill;
    GLenum cull;
    GLint hits;
  } const cases[] = {
      {"front-facing, back culled", counterClockwise, GL_BACK, 1},
      {"back-facing, back culled", clockwise, GL_BACK, 0},
      {"back-facing, front culled", clockwise, GL_FRONT, 1},
      {"front-facing, both culled", counterClockwise, GL_FRONT_AND_BACK, 0},
  };
  gl("glEnable", kCullFace);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel().setStreamOutputFill(c.fill);
    gl("glCullFace", c.cull);
    std::vector<GLuint> buffer(8, 0);
    gl("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
    renderMode(kSfSelect);
    gl("glPushName", GLuint(1));
    drawTriangle();
    EXPECT_EQ(renderMode(kSfRender), c.hits);
  }
}

// A context destroyed in a capturing mode lets its capture go with it.
TEST_F(SelectionFeedbackDriver, AContextMayBeDestroyedWhileCapturing) {
  kernel().setStreamOutputFill({0, 0, 0, 1});
  GLuint buffer[8];
  gl("glSelectBuffer", GLsizei(8), buffer);
  // The test never goes back to GL_RENDER, so the context reaches teardown in selection mode with
  // a captured draw behind it.
  renderMode(kSfSelect);
  drawTriangle();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The stream-output state command: bit 31 enables stream output, bit 30
// discards rasterisation.
TEST_F(SelectionFeedbackDriver, TheCaptureProgramsStreamOutputAndDiscardsRasterisation) {
  constexpr uint32_t kStreamOutputState = 0x781E0000u;
  auto lastState = [](size_t start) {
    // Commands still waiting in the current batch are not among the submitted ones, so they are
    // flushed out before the scan.
    gl("glFlush");
    uint32_t word = 0;
    // Keeps "no such command" apart from a command with both bits clear: each would return 0, the
    // value expected after GL_RENDER.
    bool seen = false;
    for (const SubmittedCommand& c : commandsSince(start))
      if (c.command.Header.commandKey() == kStreamOutputState) {
        word = c.command.dword(1);
        seen = true;
      }
    EXPECT_TRUE(seen);
    // Moves the two flags into the low bits: 3 is both set, 2 stream output alone, 0 neither.
    return word >> 30;
  };
  GLuint buffer[8];
  gl("glSelectBuffer", GLsizei(8), buffer);
  size_t start = kernel().submittedBatches().size();
  renderMode(kSfSelect);
  drawTriangle();
  EXPECT_EQ(lastState(start), 3u) << "enabled, rasterisation discarded";
  // Taken anew so that the state commands of the selection draw cannot satisfy the checks for the
  // GL_RENDER draw.
  start = kernel().submittedBatches().size();
  renderMode(kSfRender);
  drawTriangle();
  EXPECT_EQ(lastState(start), 0u) << "neither after GL_RENDER";
  EXPECT_GT(primitivesFlushedSince(start), 0u);
}

// 30 000 000 vertices at 144 bytes each pass what one capture buffer can
// hold: the draw is refused with GL_OUT_OF_MEMORY and records nothing,
// where a 32-bit size would have wrapped into a small buffer.
TEST_F(SelectionFeedbackDriver, ACaptureTooLargeForItsBufferIsRefused) {
  kernel().setStreamOutputFill({0, 0, 0, 1});
  GLuint vertices = 0;
  const GLfloat point[4] = {0, 0, 0, 1};
  gl("glGenBuffers", GLsizei(1), &vertices);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), vertices);
  // One 16-byte vertex is enough however large the draw below is, as the refusal has to come
  // before anything is drawn.
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof point), static_cast<const void*>(point),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexPointer", GLint(4), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
  gl("glEnableClientState", kSfVertexArray);
  std::vector<GLuint> buffer(8, 0xAAAAAAAAu);
  gl("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
  renderMode(kSfSelect);
  gl("glPushName", GLuint(9));
  // Sends off earlier work, so that primitives counted from the next line on can only come from
  // the large draw.
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  // 30 000 000 * 144 = 4 320 000 000, which is 25 032 704 more than 2^32: a 32-bit size would come
  // out as about 25 MB and seem to fit.
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(30000000));
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(primitivesFlushedSince(start), 0u) << "nothing is drawn";
  EXPECT_EQ(renderMode(kSfRender), 0) << "no hit";
  // The hit count alone would not show a partly written record, so the whole buffer is checked for
  // its original words.
  EXPECT_EQ(buffer, std::vector<GLuint>(8, 0xAAAAAAAAu));
  gl("glDeleteBuffers", GLsizei(1), &vertices);
}

class SelectionUnderTransformFeedbackDriver : public ShaderCompileContext {};

// Transform feedback owns the stream output while it captures: in
// GL_SELECT the draws keep rendering into it, rasterisation is not
// discarded, and no hit is recorded.
TEST_F(SelectionUnderTransformFeedbackDriver, DrawsKeepRenderingAndGiveNoHits) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program,
     compiled(GL_VERTEX_SHADER, "#version 410\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n"));
  gl("glAttachShader", program,
     compiled(GL_FRAGMENT_SHADER, "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
  const GLchar* captured = "v";
  // Varyings take effect at the next link, so they are named before linkExpectingSuccess.
  gl("glTransformFeedbackVaryings", program, GLsizei(1), &captured, GLenum(GL_INTERLEAVED_ATTRIBS));
  linkExpectingSuccess(program);
  gl("glUseProgram", program);
  GLuint capture = 0;
  gl("glGenBuffers", GLsizei(1), &capture);
  gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), capture);
  gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  gl("glBindBufferBase", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), capture);
  static const float points[12] = {};
  // With no array buffer bound, the pointer passed below is a client-memory address and not an
  // offset into a buffer.
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
     static_cast<const void*>(points));
  gl("glBeginTransformFeedback", GLenum(GL_POINTS));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // This point lies inside the view volume, so a selection capture that took the draw would report
  // a hit. That gives the expected count of 0 its meaning.
  kernel().setStreamOutputFill({0, 0, 0, 1});
  std::vector<GLuint> buffer(8, 0xAAAAAAAAu);
  gl("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  EXPECT_EQ(gl<GLint>("glRenderMode", kSfSelect), 0);
  gl("glPushName", GLuint(3));
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  constexpr uint32_t kStreamOutputState = 0x781E0000u;
  // No flag for a missing command is needed here: if none were sent, state would stay 0 and fail
  // the comparison with 2.
  uint32_t state = 0;
  for (const SubmittedCommand& c : commandsSince(start))
    if (c.command.Header.commandKey() == kStreamOutputState)
      state = c.command.dword(1) >> 30;
  EXPECT_EQ(state, 2u) << "stream output on, rasterisation not discarded";
  // The count is of draws, not points: the three points of one glDrawArrays make 1.
  EXPECT_EQ(primitivesFlushedSince(start), 1u) << "the draw is rendered";
  EXPECT_EQ(gl<GLint>("glRenderMode", kSfRender), 0) << "no hits";
  EXPECT_EQ(buffer, std::vector<GLuint>(8, 0xAAAAAAAAu));
  gl("glEndTransformFeedback");
  // This fixture has no TearDown of its own to empty the fill, so the test does it.
  kernel().setStreamOutputFill({});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
