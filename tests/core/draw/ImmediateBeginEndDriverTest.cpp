// glBegin and glEnd through the loaded driver: the refusals of each, the
// state between them (a state setter inside a primitive is refused, one
// after glEnd is not), a draw of arrays after a primitive without
// vertices, the primitive commands and vertex buffers an immediate-mode
// batch reaches the kernel with, the split draws of primitives that fill the
// store, and the program and colour-buffer checks of glBegin. A
// core-profile context refuses both calls.
#include "tests/core/draw/ImmediateDrawReadback.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kQuads = 0x0007;

/// One call and the error it records.
struct Step {
  enum Call { Begin, End, LineWidth, Restart, ProvokingLast } call;
  GLenum mode;
  GLenum error;
};

struct SequenceCase {
  const char* what;
  std::vector<Step> steps;
};

class ImmediateBeginEndDriver : public LoadedContext {
protected:
  void run(const Step& step) {
    switch (step.call) {
    case Step::Begin:
      gl("glBegin", step.mode);
      return;
    case Step::End:
      gl("glEnd");
      return;
    case Step::LineWidth:
      // A state setter: refused inside glBegin/glEnd only.
      gl("glLineWidth", 1.0f);
      return;
    case Step::Restart:
      gl("glPrimitiveRestartNV");
      return;
    case Step::ProvokingLast:
      // Taken at once, inside glBegin/glEnd too.
      gl("glProvokingVertex", GLenum(GL_LAST_VERTEX_CONVENTION));
      return;
    }
  }
};

TEST_F(ImmediateBeginEndDriver, EachCallRecordsItsErrorInTheOrderOfItsChecks) {
  const SequenceCase cases[] = {
      {"glEnd without glBegin", {{Step::End, 0, GL_INVALID_OPERATION}}},
      {"an accepted primitive without vertices",
       {{Step::Begin, GL_TRIANGLES, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_INVALID_OPERATION},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR}}},
      {"a mode past GL_PATCHES, then glEnd",
       {{Step::Begin, 15, GL_INVALID_ENUM}, {Step::End, 0, GL_NO_ERROR}, {Step::LineWidth, 0, GL_NO_ERROR}}},
      {"patches without a program",
       {{Step::Begin, GL_PATCHES, GL_INVALID_OPERATION}, {Step::End, 0, GL_NO_ERROR}}},
      // glEnd stays silent after a refused glBegin until one is accepted.
      {"glEnd after a refused glBegin, twice, then a pair",
       {{Step::End, 0, GL_NO_ERROR},
        {Step::Begin, GL_POINTS, GL_NO_ERROR},
        {Step::End, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
      {"glPrimitiveRestartNV outside glBegin/glEnd", {{Step::Restart, 0, GL_INVALID_OPERATION}}},
      {"glPrimitiveRestartNV inside keeps the primitive open",
       {{Step::Begin, GL_LINE_STRIP, GL_NO_ERROR},
        {Step::Restart, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_INVALID_OPERATION},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR}}},
      {"glProvokingVertex inside glBegin/glEnd",
       {{Step::Begin, GL_TRIANGLES, GL_NO_ERROR}, {Step::ProvokingLast, 0, GL_NO_ERROR}, {Step::End, 0, GL_NO_ERROR}}},
      {"glEnd twice",
       {{Step::Begin, GL_POINTS, GL_NO_ERROR}, {Step::End, 0, GL_NO_ERROR}, {Step::End, 0, GL_INVALID_OPERATION}}},
      {"a nested glBegin",
       {{Step::Begin, GL_LINES, GL_NO_ERROR},
        {Step::Begin, GL_POINTS, GL_INVALID_OPERATION},
        {Step::LineWidth, 0, GL_INVALID_OPERATION},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR}}},
      // The refused mode does not reject the primitive already open: its
      // glEnd closes it.
      {"a nested glBegin of a bad mode",
       {{Step::Begin, kQuads, GL_NO_ERROR},
        {Step::Begin, 15, GL_INVALID_ENUM},
        {Step::End, 0, GL_NO_ERROR},
        {Step::LineWidth, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
      {"an accepted glBegin after a refused one",
       {{Step::Begin, 15, GL_INVALID_ENUM},
        {Step::Begin, GL_TRIANGLE_STRIP, GL_NO_ERROR},
        {Step::End, 0, GL_NO_ERROR},
        {Step::End, 0, GL_INVALID_OPERATION}}},
  };
  // glGetError is itself refused between glBegin and glEnd, so the errors
  // of the steps inside a primitive are read after its glEnd: the first of
  // them is the one kept.
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    bool open = false;
    GLenum pending = GL_NO_ERROR;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      run(step);
      if (pending == GL_NO_ERROR)
        pending = step.error;
      if (step.call == Step::Begin && step.error == GL_NO_ERROR)
        open = true;
      else if (step.call == Step::End && open)
        open = false;
      if (open)
        continue;
      EXPECT_EQ(glError(), pending) << "step " << i;
      pending = GL_NO_ERROR;
    }
  }
}

TEST_F(ImmediateBeginEndDriver, ArraysDrawAfterAPrimitiveWithoutVertices) {
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t submitted = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GT(kernel().submittedBatches().size(), submitted);
}

class ImmediateDrawDriver : public ImmediateBeginEndDriver {
protected:
  /// The draws of the batches from the start'th on, after a glFlush.
  static std::vector<ImmediateDrawSeen> drawsSince(size_t start) {
    gl("glFlush");
    return immediateDrawsIn(kernel().submittedBatches(), start);
  }

  static std::vector<float> read(const ImmediateDrawSeen& draw, uint32_t k, uint32_t v, uint32_t n) {
    return readImmediateDraw(kernel(), draw, k, v, n);
  }
};

TEST_F(ImmediateDrawDriver, ATriangleReachesTheKernelWithItsPositionsAndColours) {
  const size_t start = kernel().submittedBatches().size();
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}};
  const float positions[3][3] = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.25f}};
  gl("glBegin", GLenum(GL_TRIANGLES));
  for (int v = 0; v < 3; ++v) {
    gl("glColor4fv", colours[v]);
    gl("glVertex3f", positions[v][0], positions[v][1], positions[v][2]);
  }
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<ImmediateDrawSeen> draws = drawsSince(start);
  ASSERT_EQ(draws.size(), 1u) << "drawn at the flush, once";
  EXPECT_EQ(draws[0].first, 0u);
  EXPECT_EQ(draws[0].count, 3u);
  // The fixed-function inputs in slot order: the position, then the colour.
  ASSERT_GE(draws[0].pitches.size(), 2u);
  EXPECT_EQ(draws[0].pitches[0], 16u);
  EXPECT_EQ(draws[0].pitches[1], 16u);
  EXPECT_EQ(read(draws[0], 0, 0, 12), (std::vector<float>{-0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1, 0, 0.5f, 0.25f, 1}));
  EXPECT_EQ(read(draws[0], 1, 0, 12), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f}));
  const std::vector<sim::GpuBatchResult> results = kernel().gpuResults();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().Draws, 1u);
  EXPECT_TRUE(results.back().Missing.empty()) << "the GPU fetched every element: " << results.back().Missing[0];
}

TEST_F(ImmediateDrawDriver, ARefusedPrimitiveIsNeverDrawnAndRefusedCallsReachGlGetError) {
  const size_t start = kernel().submittedBatches().size();
  gl("glBegin", GLenum(15));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  for (int v = 0; v < 3; ++v)
    gl("glVertex2f", float(v), 0.0f);
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(drawsSince(start).empty());
  checkErrors({
      {"generic index 16", [] { gl("glVertexAttrib4f", GLuint(16), 1.0f, 2.0f, 3.0f, 4.0f); }, GL_INVALID_VALUE},
      {"generic index 15", [] { gl("glVertexAttrib4f", GLuint(15), 1.0f, 2.0f, 3.0f, 4.0f); }, GL_NO_ERROR},
      {"a packed vertex of another type", [] { gl("glVertexP2ui", GLenum(GL_FLOAT), GLuint(0)); }, GL_INVALID_ENUM},
      {"10F_11F_11F on four components",
       [] {
         gl("glVertexAttribP4ui", GLuint(1), GLenum(GL_UNSIGNED_INT_10F_11F_11F_REV), GLboolean(GL_FALSE), GLuint(0));
       },
       GL_INVALID_ENUM},
  });
}

TEST_F(ImmediateDrawDriver, PrimitivesThatFillTheStoreAreDrawnInSplitsThatJoinUp) {
  struct Check {
    uint32_t draw, slot;
    float x;
  };
  struct Case {
    const char* what;
    GLenum mode;
    uint32_t stray, vertices;
    std::vector<uint32_t> firsts, counts;
    std::vector<Check> checks;
  };
  // Vertex i of the primitive has x = i; a stray vertex before it x = -1.
  // The store holds 1200 vertices. A fan keeps its centre and last vertex,
  // a strip its last two, a loop its first and last, closing on a copy of
  // its first vertex; adjacency primitives start afresh after a split.
  const Case cases[] = {
      {"a fan of 3000: 2998 triangles", GL_TRIANGLE_FAN, 0, 3000, {0, 0, 0}, {1200, 1200, 604},
       {{1, 0, 0}, {1, 1, 1199}, {2, 0, 0}, {2, 1, 2397}}},
      // Drawn as line strips: 1199 + 1198 + 103 segments, each once.
      {"a loop of 2500", GL_LINE_LOOP, 0, 2500, {0, 1, 1}, {1200, 1199, 104},
       {{1, 0, 0}, {1, 1, 1199}, {2, 1, 2397}, {2, 103, 2499}, {2, 104, 0}}},
      {"a strip of 2500: even splits", GL_TRIANGLE_STRIP, 0, 2500, {0, 0, 0}, {1200, 1200, 104},
       {{1, 0, 1198}, {1, 1, 1199}, {2, 0, 2396}}},
      {"lines with adjacency after a stray vertex", GL_LINES_ADJACENCY, 1, 2000, {1, 0}, {1199, 801},
       {{0, 1, 0}, {1, 0, 1199}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t start = kernel().submittedBatches().size();
    for (uint32_t v = 0; v < c.stray; ++v)
      gl("glVertex2f", -1.0f, 0.0f);
    gl("glBegin", c.mode);
    for (uint32_t v = 0; v < c.vertices; ++v)
      gl("glVertex2f", float(v), 1.0f);
    gl("glEnd");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ImmediateDrawSeen> draws = drawsSince(start);
    ASSERT_EQ(draws.size(), c.counts.size());
    // Each flush appends the store's vertices to the upload streams of the
    // last one and keeps the commands, so that a draw's first vertex counts
    // the vertices the earlier flushes uploaded; commands written afresh
    // (a stream that started over) count from 0.
    std::vector<uint32_t> base(draws.size());
    for (size_t i = 0; i < draws.size(); ++i) {
      ASSERT_GE(draws[i].first, c.firsts[i]) << "draw " << i;
      base[i] = draws[i].first - c.firsts[i];
      if (i > 0 && base[i] != 0) {
        EXPECT_EQ(base[i], base[i - 1] + c.firsts[i - 1] + c.counts[i - 1]) << "draw " << i;
      }
      EXPECT_EQ(draws[i].count, c.counts[i]) << "draw " << i;
    }
    for (const Check& check : c.checks)
      EXPECT_EQ(read(draws[check.draw], 0, base[check.draw] + check.slot, 1)[0], check.x)
          << "draw " << check.draw << " slot " << check.slot;
  }
}

TEST_F(ImmediateDrawDriver, PrimitiveRestartClosesTheStripAndOpensAnother) {
  const size_t start = kernel().submittedBatches().size();
  gl("glBegin", GLenum(GL_LINE_STRIP));
  for (int v = 0; v < 3; ++v)
    gl("glVertex2f", float(v), 0.0f);
  gl("glPrimitiveRestartNV");
  for (int v = 3; v < 5; ++v)
    gl("glVertex2f", float(v), 0.0f);
  gl("glEnd");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<ImmediateDrawSeen> draws = drawsSince(start);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].first, 0u);
  EXPECT_EQ(draws[0].count, 3u);
  EXPECT_EQ(draws[1].first, 3u);
  EXPECT_EQ(draws[1].count, 2u);
}

TEST_F(ImmediateDrawDriver, GlBeginChecksTheDrawFramebuffersColourBuffers) {
  struct Case {
    const char* what;
    GLenum format;
    GLenum error;
  };
  // Without a fragment program nothing can write an integer or
  // signed-normalised colour buffer; a framebuffer without attachments is
  // incomplete.
  const Case cases[] = {
      {"RGBA8", GL_RGBA8, GL_NO_ERROR},
      {"RGBA32I", GL_RGBA32I, GL_INVALID_OPERATION},
      {"RGBA16UI", GL_RGBA16UI, GL_INVALID_OPERATION},
      {"RGBA8_SNORM", GL_RGBA8_SNORM, GL_INVALID_OPERATION},
      {"no attachment", 0, GL_INVALID_FRAMEBUFFER_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint framebuffer = 0, texture = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    if (c.format) {
      gl("glGenTextures", GLsizei(1), &texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.format, GLsizei(8), GLsizei(8));
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         texture, GLint(0));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBegin", GLenum(GL_TRIANGLES));
    EXPECT_EQ(glError(), c.error);
    gl("glEnd");
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), 0u);
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    if (texture)
      gl("glDeleteTextures", GLsizei(1), &texture);
    glError();
  }
}

class DebugImmediateDrawDriver : public ImmediateDrawDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// A geometry stage without a vertex stage refuses glBegin, with the
// message that says why (its two blanks included).
TEST_F(DebugImmediateDrawDriver, AGeometryStageWithoutAVertexStageRefusesGlBegin) {
  const GLchar* source = "#version 410\n"
                         "layout(points) in;\n"
                         "layout(points, max_vertices = 1) out;\n"
                         "in gl_PerVertex { vec4 gl_Position; } gl_in[];\n"
                         "out gl_PerVertex { vec4 gl_Position; };\n"
                         "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
  const GLuint program = gl<GLuint>("glCreateShaderProgramv", GLenum(GL_GEOMETRY_SHADER), GLsizei(1),
                                    static_cast<const GLchar* const*>(&source));
  ASSERT_NE(program, 0u);
  gl("glUseProgram", program);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  gl("glBegin", GLenum(GL_POINTS));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(drainLog().find("When  geometry or tessellation shader is used, vertex shader is also required."),
            std::string::npos);
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the refused glBegin opened nothing to end";
  gl("glUseProgram", 0u);
  gl("glDeleteProgram", program);
}

class CoreBeginEndDriver : public ImmediateBeginEndDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
};

TEST_F(CoreBeginEndDriver, BothCallsAreRefusedAndOpenNothing) {
  gl("glBegin", GLenum(GL_TRIANGLES));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glLineWidth", 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "no primitive was opened";
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace qa::test
