// Conditional rendering through the loaded driver: an occlusion query over
// a rectangle hidden behind the depth buffer (0 samples) or in front of it
// decides whether the draws between glBeginConditionalRender and
// glEndConditionalRender land, as the simulated GPU's predicate decides;
// the batch carries the predicate loads and the predicated primitives; the
// refusals reach glGetError.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kCondPredicateKey = 0x06000000;
constexpr uint32_t kCondLoadRegisterMemKey = 0x14800000;
constexpr uint32_t kCondPrimitiveKey = 0x7B000000;
constexpr uint32_t kCondPipeControlKey = 0x7A000000;
constexpr uint32_t kCondPrimitivePredicateBit = 1u << 8;

/// The commands of the batches the kernel received from the \p start'th on.
std::vector<DecodedCommand> conditionalCommandsSince(size_t start) {
  std::vector<DecodedCommand> found;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = start; b < batches.size(); ++b)
    for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
      found.push_back(c);
  return found;
}

class ConditionalRenderPixels : public PixelScene {
protected:
  /// A black window whose depth is 0.5 everywhere, and a GL_SAMPLES_PASSED
  /// query over a 20 x 12 rectangle at depth \p z.
  GLuint occlusionQueryAt(float z) {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 0.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
    GLuint id = 0;
    gl("glGenQueries", GLsizei(1), &id);
    gl("glBeginQuery", GLenum(GL_SAMPLES_PASSED), id);
    rectangle(10, 8, 30, 20, z, 0, 0, 1, 1);
    gl("glEndQuery", GLenum(GL_SAMPLES_PASSED));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    return id;
  }
};

INSTANTIATE_TEST_SUITE_P(Apis, ConditionalRenderPixels,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), apiName);

TEST_P(ConditionalRenderPixels, TheQueryDecidesWhetherTheConditionedDrawsLand) {
  const struct {
    const char* what;
    GLenum mode;
    float queryDepth;
    bool lands;
  } cases[] = {
      {"wait, hidden", GL_QUERY_WAIT, 0.5f, false},
      {"wait, visible", GL_QUERY_WAIT, -0.5f, true},
      {"no wait, hidden", GL_QUERY_NO_WAIT, 0.5f, false},
      {"no wait, visible", GL_QUERY_NO_WAIT, -0.5f, true},
      {"by region wait, hidden", GL_QUERY_BY_REGION_WAIT, 0.5f, false},
      {"by region no wait, visible", GL_QUERY_BY_REGION_NO_WAIT, -0.5f, true},
  };
  for (const auto& c : cases) {
    const size_t firstResult = sim::simulatedKernel().gpuResults().size();
    const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
    const GLuint id = occlusionQueryAt(c.queryDepth);
    gl("glBeginConditionalRender", id, c.mode);
    rectangle(40, 40, 50, 50, 0.0f, 1, 0, 0, 1);
    rectangle(40, 52, 50, 60, 0.0f, 1, 0, 0, 1);
    gl("glEndConditionalRender");
    rectangle(0, 40, 10, 50, 0.0f, 0, 1, 0, 1);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    SurfaceImage image;
    ASSERT_TRUE(readBack(image)) << c.what;
    const float red = c.lands ? 1.0f : 0.0f;
    for (const auto& p : {std::pair<uint32_t, uint32_t>{45, 45}, {45, 55}}) {
      EXPECT_EQ(image.window(p.first, p.second).f(0), red) << c.what << " at " << p.first << ", " << p.second;
      EXPECT_EQ(image.window(p.first, p.second).f(1), 0.0f) << c.what;
    }
    EXPECT_EQ(image.window(5, 45).f(1), 1.0f) << c.what << ": the draw after the end lands";

    uint32_t run = 0, skipped = 0;
    const std::vector<sim::GpuBatchResult> results = sim::simulatedKernel().gpuResults();
    for (size_t r = firstResult; r < results.size(); ++r) {
      run += results[r].PredicatedRun;
      skipped += results[r].PredicatedSkipped;
    }
    EXPECT_EQ(run, c.lands ? 2u : 0u) << c.what;
    EXPECT_EQ(skipped, c.lands ? 0u : 2u) << c.what;

    // The commands: the record's end word into source 0, its begin word
    // into source 1, the predicate, then only the two conditioned
    // primitives carry the predicate bit.
    const std::vector<DecodedCommand> commands = conditionalCommandsSince(firstBatch);
    size_t predicateAt = commands.size();
    for (size_t i = 2; i < commands.size() && predicateAt == commands.size(); ++i)
      if (commands[i].Header.commandKey() == kCondPredicateKey)
        predicateAt = i;
    ASSERT_LT(predicateAt, commands.size()) << c.what;
    const DecodedCommand& predicate = commands[predicateAt];
    const DecodedCommand& source0 = commands[predicateAt - 2];
    const DecodedCommand& source1 = commands[predicateAt - 1];
    EXPECT_EQ(predicate.dword(0), 0x060000C2u) << c.what;
    ASSERT_EQ(source0.Header.commandKey(), kCondLoadRegisterMemKey) << c.what;
    ASSERT_EQ(source1.Header.commandKey(), kCondLoadRegisterMemKey) << c.what;
    EXPECT_EQ(source0.dword(1), 0x2400u) << c.what;
    EXPECT_EQ(source1.dword(1), 0x2408u) << c.what;
    EXPECT_EQ(source0.dword(2) - source1.dword(2), 8u) << c.what << ": the end word is 8 bytes past the begin word";
    EXPECT_EQ(source0.dword(0) & (1u << 21), 0u) << c.what << ": not asynchronous";

    // A wait mode writes a serial after the depth work before the loads.
    const bool waits = c.mode == GL_QUERY_WAIT || c.mode == GL_QUERY_BY_REGION_WAIT;
    bool serialBeforeLoads = false;
    for (size_t i = predicateAt - 2; i-- > 0 && commands[i].Header.commandKey() != kCondPrimitiveKey;) {
      const uint32_t dw1 = commands[i].dword(1);
      if (commands[i].Header.commandKey() == kCondPipeControlKey && (dw1 & 1u) && (dw1 >> 14 & 3u) == 1 &&
          (dw1 & (1u << 20)))
        serialBeforeLoads = true;
    }
    EXPECT_EQ(serialBeforeLoads, waits) << c.what;

    std::vector<bool> predicatedPrimitives;
    for (size_t i = predicateAt; i < commands.size(); ++i)
      if (commands[i].Header.commandKey() == kCondPrimitiveKey)
        predicatedPrimitives.push_back((commands[i].dword(0) & kCondPrimitivePredicateBit) != 0);
    EXPECT_EQ(predicatedPrimitives, (std::vector<bool>{true, true, false})) << c.what;
    gl("glDeleteQueries", GLsizei(1), &id);
  }
}

// glClear tests the query on the CPU, waiting for it in a wait mode; a
// failed test leaves the immediate-mode store dropping the vertices that
// fill it instead of drawing them, and drops the clear itself. Counted
// here, apart: the vertices of the application's point primitives and the
// rectangle-list primitives the clear draws.
class ConditionalRenderImmediate : public ConditionalRenderPixels {};

INSTANTIATE_TEST_SUITE_P(Apis, ConditionalRenderImmediate, ::testing::Values(ContextRequest::compat()), apiName);

TEST_P(ConditionalRenderImmediate, AFailedCpuTestMakesAFullImmediateStoreDropItsVertices) {
  constexpr uint32_t kVertices = 3000;
  constexpr uint32_t kPointList = 1, kRectangleList = 15;
  for (const bool visible : {false, true}) {
    const GLuint id = occlusionQueryAt(visible ? -0.5f : 0.5f);
    gl("glFlush");
    const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
    gl("glBeginConditionalRender", id, GLenum(GL_QUERY_WAIT));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glBegin", GLenum(GL_POINTS));
    for (uint32_t v = 0; v < kVertices; ++v)
      gl("glVertex2f", 0.0f, 0.0f);
    gl("glEnd");
    gl("glEndConditionalRender");
    gl("glFlush");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    uint64_t pointsDrawn = 0;
    uint32_t clearRectangles = 0;
    uint32_t topology = 0;
    for (const DecodedCommand& c : conditionalCommandsSince(firstBatch)) {
      if (std::string(c.name()) == "PRIMITIVE_TOPOLOGY")
        topology = c.dword(1) & 0x3F;
      else if (c.Header.commandKey() == kCondPrimitiveKey && topology == kPointList)
        pointsDrawn += c.dword(2);
      else if (c.Header.commandKey() == kCondPrimitiveKey && topology == kRectangleList)
        ++clearRectangles;
    }
    if (visible) {
      EXPECT_EQ(pointsDrawn, kVertices) << "a passing test draws every vertex";
      EXPECT_EQ(clearRectangles, 1u) << "a passing test clears";
    } else {
      EXPECT_LT(pointsDrawn, kVertices) << "a failed test drops what filled the store";
      EXPECT_EQ(clearRectangles, 0u) << "a failed test drops the clear";
    }
    gl("glDeleteQueries", GLsizei(1), &id);
  }
}

// Every call that tests the query on the CPU drops its whole work when the
// query counted nothing: no pixel changes and no draw reaches the GPU,
// where the predicate would have hidden a draw the CPU test let through
// (the second check is what tells the CPU test from the predicate). With
// samples, each call paints a 16 x 16 red square at (40, 40); glAccum,
// without an accumulation buffer here, is refused only when it runs.
struct CpuTestedCall {
  const char* what;
  void (*prepare)();
  void (*call)();
  bool paints;
  GLenum errorWhenRun;
};

constexpr GLenum kCondMap2Vertex3 = 0x0DB7;
constexpr GLenum kCondAccum = 0x0100;
constexpr float kCondRed[4] = {1, 0, 0, 1};

class ConditionalRenderCpuTest : public ConditionalRenderPixels {
protected:
  /// A 16 x 16 framebuffer object cleared red, bound for reading; the
  /// window stays the draw framebuffer.
  static void condRedReadFramebuffer() {
    GLuint framebuffer = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_RENDERBUFFER), colour);
    gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), kCondRed);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
  }

  /// glDrawPixels of a red 16 x 16 image at the raster position.
  static void condDrawRedImage() {
    std::vector<uint8_t> image(16 * 16 * 4, 0);
    for (size_t i = 0; i < image.size(); i += 4)
      image[i] = image[i + 3] = 0xFF;
    gl("glDrawPixels", GLsizei(16), GLsizei(16), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(image.data()));
  }

  /// A red 16 x 16 square at (0, 40) of the window, for glCopyPixels.
  static void condRedSourceSquare() {
    gl("glWindowPos2i", GLint(0), GLint(40));
    condDrawRedImage();
    gl("glWindowPos2i", GLint(40), GLint(40));
  }

  /// A bilinear patch over window x and y 40..56 (clip 0.25..0.75), red.
  static void condRedPatch() {
    const float points[] = {0.25f, 0.25f, 0, 0.75f, 0.25f, 0, 0.25f, 0.75f, 0, 0.75f, 0.75f, 0};
    gl("glMap2f", kCondMap2Vertex3, 0.0f, 1.0f, GLint(3), GLint(2), 0.0f, 1.0f, GLint(6), GLint(2),
       static_cast<const float*>(points));
    gl("glEnable", kCondMap2Vertex3);
    gl("glMapGrid2f", GLint(1), 0.0f, 1.0f, GLint(1), 0.0f, 1.0f);
    gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
  }
};

INSTANTIATE_TEST_SUITE_P(Apis, ConditionalRenderCpuTest, ::testing::Values(ContextRequest::compat()), apiName);

/// The draws, dispatches and depth-buffer operations the batches from the
/// \p start'th on hold.
uint32_t condGpuWorkSince(size_t start) {
  uint32_t work = 0;
  for (const DecodedCommand& c : conditionalCommandsSince(start)) {
    const std::string name = c.name();
    work += name == "PRIMITIVE" || name == "COMPUTE_WALKER" || name == "WM_HZ_OP";
  }
  return work;
}

TEST_P(ConditionalRenderCpuTest, EveryCpuTestedCallDropsItsWorkWhenTheQueryCountedNothing) {
  const CpuTestedCall calls[] = {
      {"glClear", [] { gl("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f); },
       [] { gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT)); }, true, GL_NO_ERROR},
      {"glClearBufferfv", [] {}, [] { gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), kCondRed); }, true,
       GL_NO_ERROR},
      {"glBlitFramebuffer", condRedReadFramebuffer,
       [] {
         gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(16), GLint(16), GLint(40), GLint(40), GLint(56), GLint(56),
            GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
       },
       true, GL_NO_ERROR},
      {"glDrawPixels", [] { gl("glWindowPos2i", GLint(40), GLint(40)); }, condDrawRedImage, true, GL_NO_ERROR},
      {"glCopyPixels", condRedSourceSquare,
       [] { gl("glCopyPixels", GLint(0), GLint(40), GLsizei(16), GLsizei(16), GLenum(GL_COLOR)); }, true,
       GL_NO_ERROR},
      {"glBitmap",
       [] {
         gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
         gl("glWindowPos2i", GLint(40), GLint(40));
       },
       [] {
         const std::vector<uint8_t> bits(16 * 4, 0xFF);
         gl("glBitmap", GLsizei(16), GLsizei(16), 0.0f, 0.0f, 0.0f, 0.0f, static_cast<const uint8_t*>(bits.data()));
       },
       true, GL_NO_ERROR},
      {"glEvalMesh2", condRedPatch, [] { gl("glEvalMesh2", GLenum(GL_FILL), GLint(0), GLint(1), GLint(0), GLint(1)); },
       true, GL_NO_ERROR},
      {"glAccum", [] {}, [] { gl("glAccum", kCondAccum, 1.0f); }, false, GL_INVALID_OPERATION},
  };
  for (const CpuTestedCall& c : calls)
    for (const bool visible : {false, true}) {
      const std::string what = std::string(c.what) + (visible ? ", samples" : ", no samples");
      const GLuint id = occlusionQueryAt(visible ? -0.5f : 0.5f);
      gl("glUseProgram", GLuint(0));
      c.prepare();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << what;
      gl("glFlush");
      const size_t firstBatch = sim::simulatedKernel().submittedBatches().size();
      gl("glBeginConditionalRender", id, GLenum(GL_QUERY_WAIT));
      c.call();
      EXPECT_EQ(glError(), visible ? c.errorWhenRun : GLenum(GL_NO_ERROR)) << what;
      gl("glEndConditionalRender");
      gl("glFlush");
      if (!visible) {
        EXPECT_EQ(condGpuWorkSince(firstBatch), 0u) << what << ": nothing reaches the GPU";
      }
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glDisable", kCondMap2Vertex3);
      SurfaceImage image;
      ASSERT_TRUE(readBack(image)) << what;
      const float red = visible && c.paints ? 1.0f : 0.0f;
      for (const auto& p : {std::pair<uint32_t, uint32_t>{41, 41}, {48, 48}, {54, 54}})
        EXPECT_EQ(image.window(p.first, p.second).f(0), red) << what << " at " << p.first << ", " << p.second;
      gl("glDeleteQueries", GLsizei(1), &id);
    }
}

TEST_P(ConditionalRenderPixels, RefusalsRecordTheirErrorsAndLeaveTheStateAsItWas) {
  const GLuint samples = occlusionQueryAt(-0.5f);
  GLuint names[2] = {};
  gl("glGenQueries", GLsizei(2), names);
  const GLuint elapsed = names[0], active = names[1];
  gl("glBeginQuery", GLenum(GL_TIME_ELAPSED), elapsed);
  gl("glEndQuery", GLenum(GL_TIME_ELAPSED));
  gl("glBeginQuery", GLenum(GL_ANY_SAMPLES_PASSED), active);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    const char* what;
    GLuint id;
    GLenum mode;
    GLenum error;
  } refused[] = {
      {"a mode past the four", samples, 0x8E17, GL_INVALID_ENUM},
      {"a mode before the four", samples, 0x8E12, GL_INVALID_ENUM},
      {"a name never begun", 777, GL_QUERY_WAIT, GL_INVALID_VALUE},
      {"a query still active", active, GL_QUERY_WAIT, GL_INVALID_OPERATION},
      {"a time-elapsed query", elapsed, GL_QUERY_NO_WAIT, GL_INVALID_OPERATION},
  };
  for (const auto& r : refused) {
    gl("glBeginConditionalRender", r.id, r.mode);
    EXPECT_EQ(glError(), r.error) << r.what;
    gl("glEndConditionalRender");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << r.what << ": nothing was begun";
  }
  gl("glEndQuery", GLenum(GL_ANY_SAMPLES_PASSED));

  gl("glBeginConditionalRender", samples, GLenum(GL_QUERY_WAIT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBeginConditionalRender", samples, GLenum(GL_QUERY_NO_WAIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "nested";
  if (GetParam().Api == LoaderApi::Compat) {
    gl("glBegin", GLenum(GL_POINTS));
    gl("glEndConditionalRender");
    gl("glEnd");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "inside glBegin/glEnd";
  }
  gl("glEndConditionalRender");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the first begin still stands";
  gl("glEndConditionalRender");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "a second end";
}

} // namespace
} // namespace qa::test
