// GL state setters through the loaded driver, seen where the GPU sees
// them: after each step a draw goes out, and the depth-stencil, raster,
// clip and stream-output commands of the batches, with the blend,
// colour-calculator and viewport records the batches point at in the
// dynamic-state heap, hold the fields the step's GL state gives. The
// expected fields are written out from the command formats: compare
// codes NEVER 1, LESS 2, EQUAL 3, ALWAYS 0; stencil operations KEEP 0,
// INCR 3; blend factors ONE 0x01, SRC_ALPHA 0x03, ONE_MINUS_SRC_ALPHA
// 0x13, ZERO 0x11; cull modes FRONT_AND_BACK 0, none 1, BACK 3.
#include "tests/support/DynamicStateRecords.h"
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kFramebufferSize = 32;

uint32_t bits(uint32_t word, uint32_t low, uint32_t width) { return word >> low & ((1u << width) - 1); }

float asFloat(uint32_t word) {
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

/// What the GPU holds after the batches so far: the newest of each command
/// and of each record the batches pointed at.
struct SentState {
  std::vector<uint32_t> depthStencil, raster, clip, setup, attributeSetup, streamOutput;
  /// The blend record: the common dword, then two dwords per target.
  std::vector<uint32_t> blend;
  /// The colour-calculator record: dword 1 the alpha reference, 2-5 the
  /// blend colour.
  std::vector<uint32_t> colorCalc;
  /// Viewport 0's clip record (dword 2 Z scale, 5 Z offset) and its depth
  /// range (minimum, maximum).
  std::vector<uint32_t> clipViewport, depthRange;
  std::vector<uint32_t> lineStipple, sampleMask, polygonStipple;
  /// Viewport 0's scissor rectangle: x and y minimum, x and y maximum.
  std::vector<uint32_t> scissor;

  uint32_t blendEntry(uint32_t target, uint32_t dword) const { return blend[1 + 2 * target + dword]; }
};

class StateHooksBatchDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    framebufferWith(GL_RGBA8, true);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    if (Context) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glDeleteFramebuffers", GLsizei(framebuffers.size()), framebuffers.data());
      gl("glDeleteRenderbuffers", GLsizei(renderbuffers.size()), renderbuffers.data());
    }
    LoadedContext::TearDown();
  }

  GLuint renderbuffer(GLenum format, GLsizei samples = 0) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, GLsizei(kFramebufferSize),
       GLsizei(kFramebufferSize));
    renderbuffers.push_back(name);
    return name;
  }

  /// Binds a new framebuffer object with a colour renderbuffer of
  /// \p colorFormat and \p samples and, when \p depthStencil, a packed
  /// depth-stencil one.
  void framebufferWith(GLenum colorFormat, bool depthStencil, GLsizei samples = 0) {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    framebuffers.push_back(name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer(colorFormat, samples));
    if (depthStencil)
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), renderbuffer(GL_DEPTH24_STENCIL8));
  }

  /// Draws, flushes and answers what the GPU then holds.
  SentState drawAndRead() {
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFlush");
    reader.readNewBatches([this](const DecodedCommand& c, uint64_t heap) { readCommand(c, heap); });
    return sent;
  }

  /// One command: kept as it came, or the heap record its pointer names.
  void readCommand(const DecodedCommand& c, uint64_t heap) {
    const std::string name = c.name();
    if (name == "DEPTH_STENCIL") {
      sent.depthStencil = c.Dwords;
    } else if (name == "RASTER") {
      sent.raster = c.Dwords;
    } else if (name == "CLIP") {
      sent.clip = c.Dwords;
    } else if (name == "SETUP") {
      sent.setup = c.Dwords;
    } else if (name == "ATTRIBUTE_SETUP") {
      sent.attributeSetup = c.Dwords;
    } else if (name == "STREAM_OUTPUT") {
      sent.streamOutput = c.Dwords;
    } else if (name == "LINE_STIPPLE") {
      sent.lineStipple = c.Dwords;
    } else if (name == "POLYGON_STIPPLE_PATTERN") {
      sent.polygonStipple = c.Dwords;
    } else if (name == "SAMPLE_MASK") {
      sent.sampleMask = c.Dwords;
    } else if (name == "BLEND_STATE_POINTERS") {
      sent.blend = DynamicStateReader::record(heap, c.dword(1) & ~63u, 17);
    } else if (name == "COLOR_CALC_STATE_POINTERS") {
      sent.colorCalc = DynamicStateReader::record(heap, c.dword(1) & ~63u, 6);
    } else if (name == "CLIP_VIEWPORT_POINTERS") {
      sent.clipViewport = DynamicStateReader::record(heap, c.dword(1) & ~63u, 16);
    } else if (name == "SCISSOR_POINTERS") {
      sent.scissor = DynamicStateReader::record(heap, c.dword(1) & ~31u, 2);
    } else if (name == "DEPTH_RANGE_VIEWPORT_POINTERS") {
      sent.depthRange = DynamicStateReader::record(heap, c.dword(1) & ~31u, 2);
    }
  }

  /// One step: GL calls, then each field the next draw leaves on the GPU.
  struct Field {
    const char* what;
    std::function<uint32_t(const SentState&)> value;
    uint32_t expected;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<Field> fields;
  };

  void run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      step.change();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
      const SentState s = drawAndRead();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << step.what;
      ASSERT_FALSE(s.depthStencil.empty() || s.raster.empty() || s.clip.empty() || s.setup.empty() ||
                   s.attributeSetup.empty() || s.streamOutput.empty() ||
                   s.blend.empty() || s.colorCalc.empty() || s.clipViewport.empty() || s.depthRange.empty())
          << step.what << ": the first draw sends every image";
      for (const Field& f : step.fields)
        EXPECT_EQ(f.value(s), f.expected) << step.what << ": " << f.what;
    }
  }

  std::vector<GLuint> framebuffers, renderbuffers;
  DynamicStateReader reader;
  SentState sent;
};

// The depth-stencil command's dword 1: write 0, test 1, stencil write 2,
// stencil test 3, double-sided 4, depth function 5-7, front stencil
// function 8-10, front depth-fail operation 26-28, back function 20-22.
uint32_t depthTest(const SentState& s) { return bits(s.depthStencil[1], 1, 1); }
uint32_t depthWrites(const SentState& s) { return bits(s.depthStencil[1], 0, 1); }
uint32_t stencilWrites(const SentState& s) { return bits(s.depthStencil[1], 2, 1); }
uint32_t stencilTest(const SentState& s) { return bits(s.depthStencil[1], 3, 1); }
uint32_t doubleSided(const SentState& s) { return bits(s.depthStencil[1], 4, 1); }
uint32_t depthFunction(const SentState& s) { return bits(s.depthStencil[1], 5, 3); }
uint32_t frontStencilFunction(const SentState& s) { return bits(s.depthStencil[1], 8, 3); }
uint32_t backStencilFunction(const SentState& s) { return bits(s.depthStencil[1], 20, 3); }
uint32_t frontDepthFailOp(const SentState& s) { return bits(s.depthStencil[1], 26, 3); }
uint32_t frontReference(const SentState& s) { return bits(s.depthStencil[3], 8, 8); }

TEST_F(StateHooksBatchDriver, DepthAndStencilSettersReachTheDepthStencilCommand) {
  run({
      {"the defaults", [] {},
       {{"depth test", depthTest, 0}, {"depth writes", depthWrites, 0}, {"GL_LESS", depthFunction, 2},
        {"stencil test", stencilTest, 0}, {"stencil writes", stencilWrites, 0}}},
      {"glEnable(GL_DEPTH_TEST)", [] { gl("glEnable", GLenum(GL_DEPTH_TEST)); },
       {{"depth test", depthTest, 1}, {"depth writes", depthWrites, 1}}},
      {"glDepthFunc(GL_EQUAL)", [] { gl("glDepthFunc", GLenum(GL_EQUAL)); },
       {{"GL_EQUAL", depthFunction, 3}, {"no depth writes under GL_EQUAL", depthWrites, 0}}},
      {"glDepthFunc(GL_LESS)", [] { gl("glDepthFunc", GLenum(GL_LESS)); },
       {{"GL_LESS", depthFunction, 2}, {"depth writes again", depthWrites, 1}}},
      {"glDepthMask(GL_FALSE)", [] { gl("glDepthMask", GLboolean(GL_FALSE)); },
       {{"depth writes", depthWrites, 0}, {"depth test", depthTest, 1}}},
      {"glEnable(GL_STENCIL_TEST) with GL_ALWAYS and GL_KEEP", [] { gl("glEnable", GLenum(GL_STENCIL_TEST)); },
       {{"stencil test", stencilTest, 1}, {"nothing can change the stencil", stencilWrites, 0}}},
      {"GL_EQUAL with reference 300 and GL_INCR on depth fail",
       [] {
         gl("glStencilFunc", GLenum(GL_EQUAL), GLint(300), GLuint(0xFF));
         gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_INCR), GLenum(GL_KEEP));
       },
       {{"front function", frontStencilFunction, 3},
        {"the reference clamped to the 8 stencil bits", frontReference, 255},
        {"GL_INCR", frontDepthFailOp, 3},
        {"a failing depth test can change the stencil", stencilWrites, 1},
        {"both faces alike", doubleSided, 0}}},
      {"glDisable(GL_DEPTH_TEST)", [] { gl("glDisable", GLenum(GL_DEPTH_TEST)); },
       {{"the depth test cannot fail", stencilWrites, 0}, {"depth test", depthTest, 0}}},
      {"the back face made different",
       [] { gl("glStencilFuncSeparate", GLenum(GL_BACK), GLenum(GL_NEVER), GLint(0), GLuint(0xFF)); },
       {{"double-sided", doubleSided, 1}, {"back function", backStencilFunction, 1},
        {"front function", frontStencilFunction, 3}}},
      {"the back face made equal again",
       [] { gl("glStencilFuncSeparate", GLenum(GL_BACK), GLenum(GL_EQUAL), GLint(300), GLuint(0xFF)); },
       {{"double-sided", doubleSided, 0}}},
      {"glStencilFunc(GL_EQUAL, -5, 0xFF)", [] { gl("glStencilFunc", GLenum(GL_EQUAL), GLint(-5), GLuint(0xFF)); },
       {{"a negative reference stored as 0", frontReference, 0}}},
      {"glDisable(GL_STENCIL_TEST)", [] { gl("glDisable", GLenum(GL_STENCIL_TEST)); },
       {{"stencil test", stencilTest, 0}, {"stencil writes", stencilWrites, 0}}},
  });
}

TEST_F(StateHooksBatchDriver, DepthRangeAndClampReachTheViewportRecordsAndTheRasterCommand) {
  const auto zScale = [](const SentState& s) { return s.clipViewport[2]; };
  const auto zOffset = [](const SentState& s) { return s.clipViewport[5]; };
  const auto minimum = [](const SentState& s) { return s.depthRange[0]; };
  const auto maximum = [](const SentState& s) { return s.depthRange[1]; };
  const auto clipTests = [](const SentState& s) { return bits(s.raster[1], 0, 1) | bits(s.raster[1], 26, 1) << 1; };
  const auto word = [](float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
  };
  run({
      {"the defaults", [] {},
       {{"Z scale", zScale, word(0.5f)}, {"Z offset", zOffset, word(0.5f)}, {"minimum", minimum, word(0.0f)},
        {"maximum", maximum, word(1.0f)}, {"near and far clip tests", clipTests, 3}}},
      {"glDepthRangef(-1, 2): clamped", [] { gl("glDepthRangef", -1.0f, 2.0f); },
       {{"minimum", minimum, word(0.0f)}, {"maximum", maximum, word(1.0f)}, {"Z scale", zScale, word(0.5f)}}},
      {"glDepthRangef(NaN, 0.5): NaN is not below 1", [] { gl("glDepthRangef", std::nanf(""), 0.5f); },
       {{"minimum", minimum, word(0.5f)}, {"maximum", maximum, word(1.0f)}, {"a negative Z scale", zScale,
                                                                              word(-0.25f)},
        {"Z offset", zOffset, word(0.75f)}}},
      {"glDepthRange(1, 0)", [] { gl("glDepthRange", GLdouble(1), GLdouble(0)); },
       {{"a negative Z scale", zScale, word(-0.5f)}, {"Z offset", zOffset, word(0.5f)},
        {"the smaller end is the minimum", minimum, word(0.0f)}, {"maximum", maximum, word(1.0f)}}},
      {"glEnable(GL_DEPTH_CLAMP)", [] { gl("glEnable", GLenum(GL_DEPTH_CLAMP)); },
       {{"neither clip test", clipTests, 0}}},
      {"glDisable(GL_DEPTH_CLAMP)", [] { gl("glDisable", GLenum(GL_DEPTH_CLAMP)); },
       {{"both clip tests", clipTests, 3}}},
  });
}

// Viewport 0's record follows the indexed forms that name it and no other:
// with GL_NEGATIVE_ONE_TO_ONE the Z scale is (far - near) / 2 and the
// offset (near + far) / 2; values are clamped to [0, 1] first.
TEST_F(StateHooksBatchDriver, IndexedDepthRangesOfViewportZeroReachItsRecords) {
  const auto zScale = [](const SentState& s) { return s.clipViewport[2]; };
  const auto zOffset = [](const SentState& s) { return s.clipViewport[5]; };
  const auto minimum = [](const SentState& s) { return s.depthRange[0]; };
  const auto maximum = [](const SentState& s) { return s.depthRange[1]; };
  const auto word = [](float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
  };
  static const double kArray[4] = {0.5, 0.625, 0.0, 0.0};
  run({
      {"glDepthRangeIndexed(0, 0.25, 0.75)", [] { gl("glDepthRangeIndexed", GLuint(0), 0.25, 0.75); },
       {{"Z scale", zScale, word(0.25f)}, {"Z offset", zOffset, word(0.5f)}, {"minimum", minimum, word(0.25f)},
        {"maximum", maximum, word(0.75f)}}},
      {"glDepthRangeIndexed(1, 0, 0): another record", [] { gl("glDepthRangeIndexed", GLuint(1), 0.0, 0.0); },
       {{"minimum", minimum, word(0.25f)}, {"maximum", maximum, word(0.75f)}}},
      {"glDepthRangeArrayv(0, 2, ...)", [] { gl("glDepthRangeArrayv", GLuint(0), GLsizei(2), kArray); },
       {{"Z scale", zScale, word(0.0625f)}, {"Z offset", zOffset, word(0.5625f)}, {"minimum", minimum, word(0.5f)},
        {"maximum", maximum, word(0.625f)}}},
      {"glDepthRangeIndexed(0, -1, 2): clamped", [] { gl("glDepthRangeIndexed", GLuint(0), -1.0, 2.0); },
       {{"Z scale", zScale, word(0.5f)}, {"minimum", minimum, word(0.0f)}, {"maximum", maximum, word(1.0f)}}},
  });
}

TEST_F(StateHooksBatchDriver, CullingWindingAndDiscardReachTheRasterClipAndStreamOutputCommands) {
  const auto cullMode = [](const SentState& s) { return bits(s.raster[1], 16, 2); };
  const auto winding = [](const SentState& s) { return bits(s.raster[1], 21, 1); };
  const auto renderingDisabled = [](const SentState& s) { return bits(s.streamOutput[1], 30, 1); };
  const auto clipMode = [](const SentState& s) { return bits(s.clip[2], 13, 3); };
  run({
      // A framebuffer object is stored top row first, so GL_CCW is the
      // hardware's clockwise.
      {"the defaults", [] {},
       {{"no culling", cullMode, 1}, {"GL_CCW", winding, 0}, {"rendering", renderingDisabled, 0},
        {"normal clipping", clipMode, 0}}},
      {"glEnable(GL_CULL_FACE)", [] { gl("glEnable", GLenum(GL_CULL_FACE)); }, {{"GL_BACK", cullMode, 3}}},
      {"glCullFace(GL_FRONT_AND_BACK)", [] { gl("glCullFace", GLenum(GL_FRONT_AND_BACK)); },
       {{"both faces", cullMode, 0}}},
      {"glDisable(GL_CULL_FACE)", [] { gl("glDisable", GLenum(GL_CULL_FACE)); },
       {{"no culling whatever the face", cullMode, 1}}},
      {"glFrontFace(GL_CW)", [] { gl("glFrontFace", GLenum(GL_CW)); }, {{"GL_CW", winding, 1}}},
      {"the window's framebuffer", [] { gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0)); },
       {{"GL_CW on the flipped window buffers", winding, 0}}},
      {"glEnable(GL_RASTERIZER_DISCARD)", [] { gl("glEnable", GLenum(GL_RASTERIZER_DISCARD)); },
       {{"rendering off", renderingDisabled, 1}, {"every primitive rejected", clipMode, 3}}},
      {"glDisable(GL_RASTERIZER_DISCARD)", [] { gl("glDisable", GLenum(GL_RASTERIZER_DISCARD)); },
       {{"rendering", renderingDisabled, 0}, {"normal clipping", clipMode, 0}}},
  });
}

// The set-up command: dword 1 the line width (bits 12-29, 7 fraction
// bits; a one-pixel line is width 0), dword 3 the point width (bits 0-10,
// 3 fraction bits), bit 11 the width taken from state, and the provoking
// vertex of triangles 29-30, lines 27-28 and fans 25-26; the clip
// command's dword 2 holds the same three at 4, 2 and 0.
TEST_F(StateHooksBatchDriver, PointLineAndProvokingVertexSettersReachTheSetupCommand) {
  const auto lineWidth = [](const SentState& s) { return bits(s.setup[1], 12, 18); };
  const auto pointWidth = [](const SentState& s) { return bits(s.setup[3], 0, 11); };
  const auto widthFromState = [](const SentState& s) { return bits(s.setup[3], 11, 1); };
  const auto setupProvoking = [](uint32_t low) { return [low](const SentState& s) { return bits(s.setup[3], low, 2); }; };
  const auto clipProvoking = [](uint32_t low) { return [low](const SentState& s) { return bits(s.clip[2], low, 2); }; };
  run({
      {"the defaults", [] {},
       {{"one-pixel lines", lineWidth, 0}, {"one-pixel points", pointWidth, 8}, {"width from state", widthFromState, 1},
        {"last vertex of triangles", setupProvoking(29), 2}, {"of lines", setupProvoking(27), 1},
        {"of fans", setupProvoking(25), 2}, {"clip: triangles", clipProvoking(4), 2},
        {"clip: lines", clipProvoking(2), 1}, {"clip: fans", clipProvoking(0), 2}}},
      {"glLineWidth(2)", [] { gl("glLineWidth", 2.0f); }, {{"2 x 128", lineWidth, 256}}},
      {"glPointSize(5)", [] { gl("glPointSize", 5.0f); }, {{"5 x 8", pointWidth, 40}}},
      {"glProvokingVertex(GL_FIRST_VERTEX_CONVENTION)",
       [] { gl("glProvokingVertex", GLenum(GL_FIRST_VERTEX_CONVENTION)); },
       {{"first vertex of triangles", setupProvoking(29), 0}, {"of lines", setupProvoking(27), 0},
        {"fans from their second", setupProvoking(25), 1}, {"clip: triangles", clipProvoking(4), 0},
        {"clip: fans", clipProvoking(0), 1}, {"the widths stay", lineWidth, 256}}},
      {"glLineWidth(1)", [] { gl("glLineWidth", 1.0f); },
       {{"one-pixel lines again", lineWidth, 0}, {"the points stay", pointWidth, 40}}},
  });
}

// The width drawn is the size divided by the square root of the constant
// distance attenuation, clamped to the size limits and rounded to whole
// pixels: 4 with a = 4 is 2. An infinite size under an infinite
// attenuation is NaN, which takes the lower limit (0, then the one-pixel
// minimum); a huge size takes the upper one, 255.
TEST_F(StateHooksBatchDriver, TheDrawnPointWidthIsTheAttenuatedAndClampedSize) {
  const auto pointWidth = [](const SentState& s) { return bits(s.setup[3], 0, 11); };
  constexpr GLenum kDistanceAttenuation = 0x8129;
  const auto attenuation = [](float a) {
    const float coefficients[3] = {a, 0, 0};
    gl("glPointParameterfv", kDistanceAttenuation, coefficients);
  };
  const float infinity = std::numeric_limits<float>::infinity();
  run({
      {"glPointSize(4), a = 4",
       [&] {
         gl("glPointSize", 4.0f);
         attenuation(4);
       },
       {{"2 x 8", pointWidth, 16}}},
      {"a = 1", [&] { attenuation(1); }, {{"4 x 8", pointWidth, 32}}},
      {"glPointSize(1e30)", [] { gl("glPointSize", 1e30f); }, {{"255 x 8", pointWidth, 2040}}},
      {"infinite size and attenuation",
       [&] {
         gl("glPointSize", infinity);
         attenuation(infinity);
       },
       {{"the one-pixel minimum", pointWidth, 8}}},
  });
}

// Smoothing: a smooth line is one pixel wider and antialiased (raster
// dword 1 bit 2); a smooth point is three quarters of a pixel wider, and
// both the set-up command (dword 3 bit 13) and the raster command (dword 1
// bit 13) mark it; point sprites are drawn aliased, smoothing or not.
TEST_F(StateHooksBatchDriver, SmoothingAndSpriteEnablesReachThePointAndLineWidths) {
  const auto lineWidth = [](const SentState& s) { return bits(s.setup[1], 12, 18); };
  const auto lineAntialias = [](const SentState& s) { return bits(s.raster[1], 2, 1); };
  const auto pointWidth = [](const SentState& s) { return bits(s.setup[3], 0, 11); };
  const auto smoothPoint = [](const SentState& s) { return bits(s.setup[3], 13, 1); };
  const auto rasterSmoothPoint = [](const SentState& s) { return bits(s.raster[1], 13, 1); };
  run({
      {"glLineWidth(2), glPointSize(4)",
       [] {
         gl("glLineWidth", 2.0f);
         gl("glPointSize", 4.0f);
       },
       {{"2 x 128", lineWidth, 256}, {"aliased", lineAntialias, 0}, {"4 x 8", pointWidth, 32},
        {"not smooth", smoothPoint, 0}}},
      {"glEnable(GL_LINE_SMOOTH)", [] { gl("glEnable", GLenum(GL_LINE_SMOOTH)); },
       {{"(2 + 1) x 128", lineWidth, 384}, {"antialiased", lineAntialias, 1}, {"points alone", pointWidth, 32}}},
      {"glEnable(GL_POINT_SMOOTH)", [] { gl("glEnable", GLenum(0x0B10)); },
       {{"(4 + 0.75) x 8", pointWidth, 38}, {"smooth", smoothPoint, 1}, {"in the raster command", rasterSmoothPoint, 1},
        {"lines alone", lineWidth, 384}}},
      {"glEnable(GL_POINT_SPRITE)", [] { gl("glEnable", GLenum(0x8861)); },
       {{"aliased sprites", pointWidth, 32}, {"not smooth", smoothPoint, 0}, {"nor in the raster command", rasterSmoothPoint, 0}}},
      {"glDisable(GL_POINT_SPRITE)", [] { gl("glDisable", GLenum(0x8861)); },
       {{"smooth points again", pointWidth, 38}, {"smooth", smoothPoint, 1}}},
      {"glDisable(GL_LINE_SMOOTH)", [] { gl("glDisable", GLenum(GL_LINE_SMOOTH)); },
       {{"aliased lines", lineWidth, 256}, {"not antialiased", lineAntialias, 0}, {"points stay smooth", pointWidth, 38}}},
      {"glDisable(GL_POINT_SMOOTH)", [] { gl("glDisable", GLenum(0x0B10)); },
       {{"aliased points", pointWidth, 32}, {"not smooth", smoothPoint, 0}}},
  });
}

// On a multisampled framebuffer, with GL_MULTISAMPLE on, lines and points
// are drawn multisampled: their width as given (a one-pixel line is no
// longer the hardware's thinnest line 0), lines without antialiasing,
// points with the hardware's smooth enable but no widening; back on a
// single-sampled framebuffer the smoothing enables hold again.
TEST_F(StateHooksBatchDriver, AMultisampledFramebufferDrawsMultisampledLinesAndPoints) {
  const auto lineWidth = [](const SentState& s) { return bits(s.setup[1], 12, 18); };
  const auto lineAntialias = [](const SentState& s) { return bits(s.raster[1], 2, 1); };
  const auto pointWidth = [](const SentState& s) { return bits(s.setup[3], 0, 11); };
  const auto smoothPoint = [](const SentState& s) { return bits(s.setup[3], 13, 1); };
  GLuint single = 0;
  run({
      {"smooth lines and points on the single-sampled framebuffer",
       [] {
         gl("glEnable", GLenum(GL_LINE_SMOOTH));
         gl("glEnable", GLenum(0x0B10));
       },
       {{"(1 + 1) x 128", lineWidth, 256}, {"antialiased", lineAntialias, 1}, {"(1 + 0.75) x 8", pointWidth, 14},
        {"smooth", smoothPoint, 1}}},
      {"a four-sample framebuffer",
       [this, &single] {
         single = framebuffers.back();
         framebufferWith(GL_RGBA8, false, 4);
       },
       {{"1 x 128", lineWidth, 128}, {"not antialiased", lineAntialias, 0}, {"1 x 8", pointWidth, 8},
        {"the smooth enable", smoothPoint, 1}}},
      {"glDisable(GL_MULTISAMPLE)", [] { gl("glDisable", GLenum(GL_MULTISAMPLE)); },
       {{"smooth lines again", lineWidth, 256}, {"antialiased", lineAntialias, 1}, {"smooth points", pointWidth, 14}}},
      {"glEnable(GL_MULTISAMPLE)", [] { gl("glEnable", GLenum(GL_MULTISAMPLE)); },
       {{"multisampled lines", lineWidth, 128}, {"multisampled points", pointWidth, 8}}},
      {"the single-sampled framebuffer again", [&single] { gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), single); },
       {{"smooth lines", lineWidth, 256}, {"smooth points", pointWidth, 14}}},
  });
}

// The polygon-stipple command holds one row a dword, its first byte the
// most significant, a framebuffer object's rows top down (row r in dword
// r + 1); the
// line-stipple command holds the pattern, the repeat count and its
// inverse in unsigned 1.16 (65536 / 3 truncated is 21845); the raster
// command the depth-offset constant (the units) and scale (the factor);
// the sample mask of a four-sample framebuffer the coverage table's entry
// for 0.5 x 20 = 10, 3893, or its complement.
TEST_F(StateHooksBatchDriver, StippleOffsetAndCoverageSettersReachTheirCommands) {
  const auto word = [](std::vector<uint32_t> SentState::*command, uint32_t dword, uint32_t low, uint32_t width) {
    return [=](const SentState& s) {
      const std::vector<uint32_t>& c = s.*command;
      return c.size() > dword ? bits(c[dword], low, width) : 0xDEADu;
    };
  };
  const auto pattern = word(&SentState::lineStipple, 1, 0, 16);
  const auto repeat = word(&SentState::lineStipple, 2, 0, 9);
  const auto inverse = word(&SentState::lineStipple, 2, 15, 17);
  const auto offsetConstant = [](const SentState& s) { return s.raster[2]; };
  const auto offsetScale = [](const SentState& s) { return s.raster[3]; };
  const auto mask = word(&SentState::sampleMask, 1, 0, 16);
  const auto stippleRow = [](uint32_t dword) {
    return [=](const SentState& s) { return s.polygonStipple.size() > dword ? s.polygonStipple[dword] : 0xDEADu; };
  };
  std::array<uint8_t, 128> stipple{};
  for (uint32_t row = 0; row < 32; ++row) {
    stipple[4 * row] = uint8_t(row);
    stipple[4 * row + 1] = uint8_t(0x80 | row);
    stipple[4 * row + 2] = 0x40;
    stipple[4 * row + 3] = 0x01;
  }
  uint32_t one, two;
  const float f1 = 1.0f, f2 = 2.0f;
  std::memcpy(&one, &f1, sizeof one);
  std::memcpy(&two, &f2, sizeof two);
  run({
      {"glLineStipple(3, 0xAAAA)", [] { gl("glLineStipple", GLint(3), GLushort(0xAAAA)); },
       {{"pattern", pattern, 0xAAAA}, {"repeat", repeat, 3}, {"inverse", inverse, 21845}}},
      {"glLineStipple(256, 0xAAAA)", [] { gl("glLineStipple", GLint(256), GLushort(0xAAAA)); },
       {{"repeat", repeat, 256}, {"inverse", inverse, 256}}},
      {"glPolygonOffset(1, 2)", [] { gl("glPolygonOffset", 1.0f, 2.0f); },
       {{"constant", offsetConstant, two}, {"scale", offsetScale, one}}},
      {"glPolygonStipple, after the first draw", [&] { gl("glPolygonStipple", stipple.data()); },
       {{"row 0", stippleRow(1), 0x00804001u}, {"row 1", stippleRow(2), 0x01814001u},
        {"row 31", stippleRow(32), 0x1F9F4001u}}},
      {"a four-sample framebuffer", [this] { framebufferWith(GL_RGBA8, false, 4); }, {{"every sample", mask, 0xFFFF}}},
      {"coverage 0.5",
       [] {
         gl("glEnable", GLenum(GL_SAMPLE_COVERAGE));
         gl("glSampleCoverage", 0.5f, GLboolean(GL_FALSE));
       },
       {{"entry 10", mask, 3893}}},
      {"inverted", [] { gl("glSampleCoverage", 0.5f, GLboolean(GL_TRUE)); }, {{"complement", mask, 0xF0CA}}},
  });
}

// The raster command's fill modes (dword 1: front 5-6, back 3-4; solid 0,
// wireframe 1, points 2); the sample mask of a four-sample framebuffer,
// whose coverage is clamped to 1 and masked by the sample-mask word; the
// scissor box of viewport 0, stored while the test is off and programmed
// when it goes on, which an indexed box of another viewport leaves alone.
TEST_F(StateHooksBatchDriver, FillModesSampleMasksAndScissorBoxesReachTheirCommands) {
  const auto frontFill = [](const SentState& s) { return bits(s.raster[1], 5, 2); };
  const auto backFill = [](const SentState& s) { return bits(s.raster[1], 3, 2); };
  const auto mask = [](const SentState& s) { return s.sampleMask.size() > 1 ? bits(s.sampleMask[1], 0, 16) : 0xDEADu; };
  const auto xMin = [](const SentState& s) { return bits(s.scissor[0], 0, 16); };
  const auto yMax = [](const SentState& s) { return bits(s.scissor[1], 16, 16); };
  run({
      {"the defaults", [] {}, {{"solid front", frontFill, 0}, {"solid back", backFill, 0}}},
      {"glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)",
       [] { gl("glPolygonMode", GLenum(GL_FRONT_AND_BACK), GLenum(GL_LINE)); },
       {{"wireframe front", frontFill, 1}, {"wireframe back", backFill, 1}}},
      {"glPolygonMode(GL_FRONT, GL_POINT)", [] { gl("glPolygonMode", GLenum(GL_FRONT), GLenum(GL_POINT)); },
       {{"front points", frontFill, 2}, {"the back stays", backFill, 1}}},
      {"glScissor(5, 6, 7, 8) with the test off", [] { gl("glScissor", GLint(5), GLint(6), GLsizei(7), GLsizei(8)); },
       {{"the framebuffer's box", xMin, 0}, {"", yMax, 31}}},
      {"glEnable(GL_SCISSOR_TEST)", [] { gl("glEnable", GLenum(GL_SCISSOR_TEST)); },
       {{"x from 5", xMin, 5}, {"y to 6 + 8 - 1", yMax, 13}}},
      {"glScissorIndexed(5, 1, 1, 2, 2)",
       [] { gl("glScissorIndexed", GLuint(5), GLint(1), GLint(1), GLsizei(2), GLsizei(2)); },
       {{"viewport 0's box stays", xMin, 5}, {"", yMax, 13}}},
      {"glScissorIndexed(0, 2, 2, 2, 2)",
       [] { gl("glScissorIndexed", GLuint(0), GLint(2), GLint(2), GLsizei(2), GLsizei(2)); },
       {{"x from 2", xMin, 2}, {"y to 3", yMax, 3}}},
      {"a four-sample framebuffer with coverage 1.5",
       [this] {
         framebufferWith(GL_RGBA8, false, 4);
         gl("glEnable", GLenum(GL_SAMPLE_COVERAGE));
         gl("glSampleCoverage", 1.5f, GLboolean(GL_FALSE));
       },
       {{"every sample", mask, 0xFFFF}}},
      {"glSampleMaski(0, 0x5) with GL_SAMPLE_MASK",
       [] {
         gl("glEnable", GLenum(GL_SAMPLE_MASK));
         gl("glSampleMaski", GLuint(0), GLbitfield(0x5));
       },
       {{"samples 0 and 2", mask, 0x5}}},
  });
  gl("glSampleMaski", GLuint(1), GLbitfield(0xF));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  run({{"after the refused word 1", [] {}, {{"samples 0 and 2 still", mask, 0x5}}}});
}

// The raster command's depth-offset enables (dword 1 bits 7-9, solid,
// wireframe and point) follow GL_POLYGON_OFFSET_FILL alone: the line and
// point capabilities change nothing the GPU sees.
TEST_F(StateHooksBatchDriver, OnlyTheFillOffsetReachesTheDepthOffsetEnables) {
  const auto offsets = [](const SentState& s) { return bits(s.raster[1], 7, 3); };
  run({{"the defaults", [] {}, {{"no depth offset", offsets, 0}}}});
  const SentState before = drawAndRead();
  gl("glEnable", GLenum(GL_POLYGON_OFFSET_LINE));
  gl("glEnable", GLenum(GL_POLYGON_OFFSET_POINT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const SentState after = drawAndRead();
  EXPECT_EQ(after.raster, before.raster);
  EXPECT_EQ(after.setup, before.setup);
  EXPECT_EQ(after.clip, before.clip);
  run({
      {"glEnable(GL_POLYGON_OFFSET_FILL)", [] { gl("glEnable", GLenum(GL_POLYGON_OFFSET_FILL)); },
       {{"every primitive offset", offsets, 7}}},
      {"glDisable(GL_POLYGON_OFFSET_LINE)", [] { gl("glDisable", GLenum(GL_POLYGON_OFFSET_LINE)); },
       {{"still offset", offsets, 7}}},
      {"glDisable(GL_POLYGON_OFFSET_FILL)", [] { gl("glDisable", GLenum(GL_POLYGON_OFFSET_FILL)); },
       {{"no depth offset", offsets, 0}}},
  });
}

// Viewport 0's transform, as the clip-viewport record holds it (dwords 0
// m00, 1 m11, 3 m30, 4 m31, 8-11 the guard band) with A = width / 2 and
// E = height / 2: m00 = A, m30 = x + A; a framebuffer object keeps m11 = E
// and m31 = y + E, the window (64 x 32) flips them: -E and 32 - (y + E).
// Scissor rectangles are clipped to the framebuffer (32 x 32) and flipped
// on the window; one whose right or top edge is at or past the
// framebuffer's end is empty (from 1 to 0).
TEST_F(StateHooksBatchDriver, ViewportAndScissorSettersReachTheirRecords) {
  const auto m = [](uint32_t dword) { return [dword](const SentState& s) { return s.clipViewport[dword]; }; };
  const auto f = [](float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  const auto scissor = [](uint32_t dword, uint32_t low) {
    return [=](const SentState& s) { return s.scissor.size() > dword ? bits(s.scissor[dword], low, 16) : 0xDEADu; };
  };
  const auto xMin = scissor(0, 0), yMin = scissor(0, 16), xMax = scissor(1, 0), yMax = scissor(1, 16);
  run({
      {"glViewport(0, 0, 800, 600)", [] { gl("glViewport", GLint(0), GLint(0), GLsizei(800), GLsizei(600)); },
       {{"m00", m(0), f(400)}, {"m11", m(1), f(300)}, {"m30", m(3), f(400)}, {"m31", m(4), f(300)},
        {"guard x minimum", m(8), f((-16385.0f - 400.0f) / 400.0f)}}},
      {"glViewport(0, 0, 0, 600)", [] { gl("glViewport", GLint(0), GLint(0), GLsizei(0), GLsizei(600)); },
       {{"no guard band", m(8), 0}, {"", m(9), 0}, {"", m(10), 0}, {"", m(11), 0}}},
      {"glScissor(10, 20, 30, 40)",
       [] {
         gl("glEnable", GLenum(GL_SCISSOR_TEST));
         gl("glScissor", GLint(10), GLint(20), GLsizei(30), GLsizei(40));
       },
       {{"x from 10", xMin, 10}, {"to the width", xMax, 31}, {"y from 20", yMin, 20}, {"to the height", yMax, 31}}},
      {"glScissor(2, 3, 4, 5)", [] { gl("glScissor", GLint(2), GLint(3), GLsizei(4), GLsizei(5)); },
       {{"x from 2", xMin, 2}, {"to 5", xMax, 5}, {"y from 3", yMin, 3}, {"to 7", yMax, 7}}},
      {"x + width = 0", [] { gl("glScissor", GLint(-10), GLint(0), GLsizei(10), GLsizei(10)); },
       {{"x from 1", xMin, 1}, {"to 0", xMax, 0}}},
      {"glDisable(GL_SCISSOR_TEST)", [] { gl("glDisable", GLenum(GL_SCISSOR_TEST)); },
       {{"the framebuffer", xMin, 0}, {"", yMin, 0}, {"", xMax, 31}, {"", yMax, 31}}},
      {"the window (64 x 32)",
       [] {
         gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
         gl("glViewport", GLint(0), GLint(0), GLsizei(800), GLsizei(600));
       },
       {{"m11 flipped", m(1), f(-300)}, {"m30", m(3), f(400)}, {"m31 = 32 - 300", m(4), f(32 - 300)},
        {"the whole window", xMax, 63}, {"", yMax, 31}}},
      {"glScissor(10, 20, 30, 40) on the window",
       [] {
         gl("glEnable", GLenum(GL_SCISSOR_TEST));
         gl("glScissor", GLint(10), GLint(20), GLsizei(30), GLsizei(40));
       },
       {{"x from 10", xMin, 10}, {"to 39", xMax, 39}, {"y from 32 - 60, clamped", yMin, 0}, {"to 32 - 20 - 1", yMax, 11}}},
      {"a box above the window's top", [] { gl("glScissor", GLint(0), GLint(40), GLsizei(10), GLsizei(10)); },
       {{"empty: y from 1", yMin, 1}, {"to 0", yMax, 0}}},
  });
}

// The corner is clamped to [-32768, 32768] and the size to 16384 before
// the transform is made: m00 = width / 2, m30 = x + width / 2 (dwords 0
// and 3). Viewport 0's record follows its indexed setter too; the batch
// carries the other fifteen only for a program that writes the viewport
// index, so their records are shown in process.
TEST_F(StateHooksBatchDriver, ViewportRecordsFollowTheClampsAndTheIndexedSetters) {
  const auto m = [](uint32_t dword) { return [=](const SentState& s) { return s.clipViewport[dword]; }; };
  const auto f = [](float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  static const GLfloat kTwo[8] = {4, 6, 8, 10, 1, 2, 30, 40};
  run({
      {"glViewport(-40000, 50000, 20000, 20000)",
       [] { gl("glViewport", GLint(-40000), GLint(50000), GLsizei(20000), GLsizei(20000)); },
       {{"m00 of 16384", m(0), f(8192)}, {"m30 from -32768", m(3), f(-32768 + 8192)},
        {"m11 of 16384", m(1), f(8192)}, {"m31 from 32768", m(4), f(32768 + 8192)}}},
      {"glViewportIndexedf(5, 10, 20, 100, 50): another record",
       [] { gl("glViewportIndexedf", GLuint(5), 10.0f, 20.0f, 100.0f, 50.0f); },
       {{"viewport 0 kept", m(0), f(8192)}, {"its corner too", m(3), f(-32768 + 8192)}}},
      {"glViewportArrayv(0, 2, ...)", [] { gl("glViewportArrayv", GLuint(0), GLsizei(2), kTwo); },
       {{"viewport 0 m00", m(0), f(4)}, {"m30", m(3), f(8)}, {"m11", m(1), f(5)}, {"m31", m(4), f(11)}}},
  });
  const GLfloat negative[4] = {0, 0, -1, 1};
  gl("glViewportIndexedfv", GLuint(16), kTwo);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "record 16";
  gl("glViewportIndexedfv", GLuint(1), negative);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a negative width";
  gl("glViewportArrayv", GLuint(15), GLsizei(2), kTwo);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "past the last record";
}

// A framebuffer with an integer colour attachment draws smooth lines one
// pixel wider but without antialiasing; a framebuffer without one
// antialiases them again.
TEST_F(StateHooksBatchDriver, IntegerTargetsDrawSmoothLinesWithoutAntialiasing) {
  const auto lineWidth = [](const SentState& s) { return bits(s.setup[1], 12, 18); };
  const auto lineAntialias = [](const SentState& s) { return bits(s.raster[1], 2, 1); };
  run({
      {"smooth lines on the unsigned normalised framebuffer", [] { gl("glEnable", GLenum(GL_LINE_SMOOTH)); },
       {{"(1 + 1) x 128", lineWidth, 256}, {"antialiased", lineAntialias, 1}}},
      {"an integer framebuffer", [this] { framebufferWith(GL_RGBA8UI, false); },
       {{"still widened", lineWidth, 256}, {"not antialiased", lineAntialias, 0}}},
      {"an unsigned normalised framebuffer again", [this] { framebufferWith(GL_RGBA8, false); },
       {{"widened", lineWidth, 256}, {"antialiased again", lineAntialias, 1}}},
  });
}

// Alpha to coverage (blend common dword bit 31) works only with
// GL_MULTISAMPLE on a multisampled framebuffer: switching multisampling
// switches it as well.
TEST_F(StateHooksBatchDriver, MultisamplingSwitchesAlphaToCoverage) {
  const auto alphaToCoverage = [](const SentState& s) { return bits(s.blend[0], 31, 1); };
  run({
      {"a four-sample framebuffer without GL_MULTISAMPLE, then GL_SAMPLE_ALPHA_TO_COVERAGE",
       [this] {
         framebufferWith(GL_RGBA8, false, 4);
         gl("glDisable", GLenum(GL_MULTISAMPLE));
         gl("glEnable", GLenum(GL_SAMPLE_ALPHA_TO_COVERAGE));
       },
       {{"off", alphaToCoverage, 0}}},
      {"glEnable(GL_MULTISAMPLE)", [] { gl("glEnable", GLenum(GL_MULTISAMPLE)); }, {{"on", alphaToCoverage, 1}}},
      {"glDisable(GL_MULTISAMPLE)", [] { gl("glDisable", GLenum(GL_MULTISAMPLE)); }, {{"off", alphaToCoverage, 0}}},
  });
}

// The sprite texture-coordinate origin, attribute set-up dword 1 bit 20,
// counts from the GPU's own top row: GL_UPPER_LEFT on a framebuffer object
// is 0, GL_LOWER_LEFT 1, and the window system's flipped buffers turn both
// over.
TEST_F(StateHooksBatchDriver, TheSpriteOriginFollowsItsParameterAndTheFramebuffer) {
  const auto origin = [](const SentState& s) { return bits(s.attributeSetup[1], 20, 1); };
  const GLenum kOrigin = 0x8CA0, kLowerLeft = 0x8CA1;
  run({
      {"glEnable(GL_POINT_SPRITE), GL_UPPER_LEFT", [] { gl("glEnable", GLenum(0x8861)); },
       {{"the GPU's top row", origin, 0}}},
      {"GL_LOWER_LEFT", [=] { gl("glPointParameteri", kOrigin, GLint(kLowerLeft)); }, {{"the bottom row", origin, 1}}},
      {"GL_UPPER_LEFT, then 36001.4 rounded to GL_LOWER_LEFT",
       [=] {
         gl("glPointParameteri", kOrigin, GLint(0x8CA2));
         gl("glPointParameterf", kOrigin, 36001.4f);
       },
       {{"the bottom row", origin, 1}}},
      {"the window", [] { gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0)); },
       {{"flipped: the GPU's top row", origin, 0}}},
      {"GL_UPPER_LEFT on the window", [=] { gl("glPointParameteri", kOrigin, GLint(0x8CA2)); },
       {{"flipped: the bottom row", origin, 1}}},
  });
}

// A blend entry's dword 0: write disables 0-3 (blue, green, red, alpha),
// alpha function 5-7, destination and source alpha factors 8-12 and
// 13-17, colour function 18-20, destination and source colour factors
// 21-25 and 26-30, blend enable 31; dword 1: logic-op function 27-30, logic
// op enable 31. The common dword: alpha-test function 24-26, alpha test
// 27.
uint32_t blendEnable(const SentState& s) { return bits(s.blendEntry(0, 0), 31, 1); }
uint32_t srcColor(const SentState& s) { return bits(s.blendEntry(0, 0), 26, 5); }
uint32_t dstColor(const SentState& s) { return bits(s.blendEntry(0, 0), 21, 5); }
uint32_t srcAlpha(const SentState& s) { return bits(s.blendEntry(0, 0), 13, 5); }
uint32_t dstAlpha(const SentState& s) { return bits(s.blendEntry(0, 0), 8, 5); }
uint32_t colorFunction(const SentState& s) { return bits(s.blendEntry(0, 0), 18, 3); }
uint32_t writeDisables(const SentState& s) { return bits(s.blendEntry(0, 0), 0, 4); }
uint32_t logicOp(const SentState& s) { return bits(s.blendEntry(0, 1), 31, 1); }
std::function<uint32_t(const SentState&)> logicOpFunction(uint32_t target) {
  return [target](const SentState& s) { return bits(s.blendEntry(target, 1), 27, 4); };
}

TEST_F(StateHooksBatchDriver, BlendColourAndAlphaTestSettersReachTheBlendAndColourCalculatorRecords) {
  const auto blendColor = [](unsigned c) {
    return [c](const SentState& s) { return s.colorCalc[2 + c]; };
  };
  const auto alphaTest = [](const SentState& s) { return bits(s.blend[0], 27, 1); };
  const auto alphaFunction = [](const SentState& s) { return bits(s.blend[0], 24, 3); };
  const auto alphaReference = [](const SentState& s) { return uint32_t(asFloat(s.colorCalc[1]) * 1000); };
  run({
      {"glEnable(GL_BLEND) with GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA",
       [] {
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
       },
       {{"blends", blendEnable, 1}, {"source colour", srcColor, 0x03}, {"destination colour", dstColor, 0x13},
        {"source alpha", srcAlpha, 0x03}, {"destination alpha", dstAlpha, 0x13}, {"add", colorFunction, 0}}},
      {"glBlendEquation(GL_MIN)", [] { gl("glBlendEquation", GLenum(GL_MIN)); },
       {{"source one", srcColor, 0x01}, {"destination one", dstColor, 0x01}, {"min", colorFunction, 3}}},
      {"glBlendEquation(GL_FUNC_ADD)", [] { gl("glBlendEquation", GLenum(GL_FUNC_ADD)); },
       {{"the factors again", srcColor, 0x03}}},
      {"glEnable(GL_COLOR_LOGIC_OP)", [] { gl("glEnable", GLenum(GL_COLOR_LOGIC_OP)); },
       {{"logic op", logicOp, 1}, {"no blending under a logic op", blendEnable, 0},
        {"GL_COPY, index 3 with its bits reversed", logicOpFunction(0), 12}}},
      {"glLogicOp(GL_AND_REVERSE)", [] { gl("glLogicOp", GLenum(GL_AND_REVERSE)); },
       {{"index 2 reversed", logicOpFunction(0), 4}, {"in every target", logicOpFunction(7), 4}}},
      {"glDisable(GL_COLOR_LOGIC_OP)", [] { gl("glDisable", GLenum(GL_COLOR_LOGIC_OP)); },
       {{"logic op", logicOp, 0}, {"blending restored", blendEnable, 1}}},
      {"glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE)",
       [] { gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE)); },
       {{"red alone disabled", writeDisables, 4}}},
      {"glBlendColor(0.25, 0.5, 0.75, 1)", [] { gl("glBlendColor", 0.25f, 0.5f, 0.75f, 1.0f); },
       {{"red", blendColor(0), 0x3E800000}, {"green", blendColor(1), 0x3F000000},
        {"blue", blendColor(2), 0x3F400000}, {"alpha", blendColor(3), 0x3F800000}}},
      {"glBlendColor(2, -1, 0.5, 0.25)", [] { gl("glBlendColor", 2.0f, -1.0f, 0.5f, 0.25f); },
       {{"red unclamped", blendColor(0), 0x40000000}, {"green unclamped", blendColor(1), 0xBF800000},
        {"blue", blendColor(2), 0x3F000000}, {"alpha", blendColor(3), 0x3E800000}}},
      {"glAlphaFunc(GL_GREATER, 0.5) and glEnable(GL_ALPHA_TEST)",
       [] {
         gl("glAlphaFunc", GLenum(GL_GREATER), 0.5f);
         gl("glEnable", GLenum(0x0BC0));
       },
       {{"alpha test", alphaTest, 1}, {"GL_GREATER", alphaFunction, 5}, {"reference x 1000", alphaReference, 500}}},
  });
}

std::function<uint32_t(const SentState&)> targetField(uint32_t target, uint32_t low, uint32_t width) {
  return [target, low, width](const SentState& s) { return bits(s.blendEntry(target, 0), low, width); };
}

// With two drawn buffers each blend entry carries its own target's state:
// the indexed setters change theirs alone, the plain ones both. Functions:
// add 0, subtract 1, reverse subtract 2, min 3, max 4.
TEST_F(StateHooksBatchDriver, IndexedBlendSettersReachTheirTargetsEntry) {
  const auto blends = [](uint32_t t) { return targetField(t, 31, 1); };
  const auto source = [](uint32_t t) { return targetField(t, 26, 5); };
  const auto destination = [](uint32_t t) { return targetField(t, 21, 5); };
  const auto function = [](uint32_t t) { return targetField(t, 18, 3); };
  const auto alphaSource = [](uint32_t t) { return targetField(t, 13, 5); };
  const auto alphaFunction = [](uint32_t t) { return targetField(t, 5, 3); };
  run({
      {"two drawn targets, blending on for the second",
       [this] {
         gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT1),
            GLenum(GL_RENDERBUFFER), renderbuffer(GL_RGBA8));
         const GLenum both[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
         gl("glDrawBuffers", GLsizei(2), both);
         gl("glEnablei", GLenum(GL_BLEND), GLuint(1));
       },
       {{"target 0 does not blend", blends(0), 0}, {"target 1 blends", blends(1), 1}}},
      {"glBlendFunci(1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
       [] { gl("glBlendFunci", GLuint(1), GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)); },
       {{"source", source(1), 0x03}, {"destination", destination(1), 0x13}, {"alpha source", alphaSource(1), 0x03}}},
      {"glBlendEquationi(1, GL_MAX)", [] { gl("glBlendEquationi", GLuint(1), GLenum(GL_MAX)); },
       {{"max", function(1), 4}, {"its factors one", source(1), 0x01}, {"and one", destination(1), 0x01}}},
      {"glBlendEquationSeparatei(1, GL_FUNC_SUBTRACT, GL_FUNC_ADD)",
       [] { gl("glBlendEquationSeparatei", GLuint(1), GLenum(GL_FUNC_SUBTRACT), GLenum(GL_FUNC_ADD)); },
       {{"subtract", function(1), 1}, {"alpha adds", alphaFunction(1), 0}, {"the factors again", source(1), 0x03}}},
      {"glEnable(GL_BLEND), then glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ZERO, GL_ONE)",
       [] {
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendFuncSeparatei", GLuint(0), GLenum(GL_ONE), GLenum(GL_ONE), GLenum(GL_ZERO), GLenum(GL_ONE));
       },
       {{"target 0 blends", blends(0), 1}, {"source one", source(0), 0x01}, {"destination one", destination(0), 0x01},
        {"alpha source zero", alphaSource(0), 0x11}, {"target 0 adds", function(0), 0},
        {"target 1 keeps its factors", source(1), 0x03}, {"and its function", function(1), 1}}},
      {"glDisablei(GL_BLEND, 0)", [] { gl("glDisablei", GLenum(GL_BLEND), GLuint(0)); },
       {{"target 0 off", blends(0), 0}, {"target 1 on", blends(1), 1}}},
      {"glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MIN)",
       [] { gl("glBlendEquationSeparate", GLenum(GL_FUNC_REVERSE_SUBTRACT), GLenum(GL_MIN)); },
       {{"target 1 reverse-subtracts", function(1), 2}, {"its alpha min", alphaFunction(1), 3}}},
      {"glBlendFunc(GL_ZERO, GL_SRC_ALPHA) after indexed factors",
       [] { gl("glBlendFunc", GLenum(GL_ZERO), GLenum(GL_SRC_ALPHA)); },
       {{"target 1 source zero", source(1), 0x11}, {"destination source alpha", destination(1), 0x03}}},
  });
  // An advanced equation blends in the fragment program, so with no
  // program declaring it and two drawn buffers the draw is refused. The
  // flag is the context's, so a basic equation for one target ends it for
  // all, though target 0 still holds the advanced one.
  gl("glEnable", GLenum(GL_BLEND));
  gl("glBlendEquation", GLenum(GL_MULTIPLY_KHR));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an advanced equation no program declares";
  run({
      {"glBlendEquationi(1, GL_FUNC_ADD)", [] { gl("glBlendEquationi", GLuint(1), GLenum(GL_FUNC_ADD)); },
       {{"target 0 blends again", blends(0), 1}, {"target 1 too", blends(1), 1}, {"and adds", function(1), 0},
        {"target 0's advanced equation fell back to an addition", function(0), 0},
        {"its alpha too", alphaFunction(0), 0}}},
  });
}

// Four drawn targets: glBlendFunci names the fourth alone, and the plain
// glBlendFunc after it writes every target again.
TEST_F(StateHooksBatchDriver, AnIndexedBlendFunctionChangesItsTargetAlone) {
  const auto source = [](uint32_t t) { return targetField(t, 26, 5); };
  const auto destination = [](uint32_t t) { return targetField(t, 21, 5); };
  run({
      {"four drawn targets blending",
       [this] {
         const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
         for (uint32_t i = 1; i < 4; ++i)
           gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + i),
              GLenum(GL_RENDERBUFFER), renderbuffer(GL_RGBA8));
         gl("glDrawBuffers", GLsizei(4), all);
         gl("glEnable", GLenum(GL_BLEND));
       },
       {{"target 3 source one", source(3), 0x01}, {"target 2 source one", source(2), 0x01}}},
      {"glBlendFunci(3, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)",
       [] { gl("glBlendFunci", GLuint(3), GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)); },
       {{"target 3 source", source(3), 0x03}, {"target 3 destination", destination(3), 0x13},
        {"target 0 unchanged", source(0), 0x01}, {"target 2 unchanged", destination(2), 0x11}}},
      {"glBlendFunc(GL_ONE, GL_ZERO): the same as target 0 holds, after an indexed call",
       [] { gl("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ZERO)); },
       {{"target 3 written again", source(3), 0x01}, {"its destination", destination(3), 0x11}}},
  });
}

// glEnablei(GL_BLEND, 3) blends the fourth target alone; the plain
// glEnable(GL_BLEND) after it blends all of them.
TEST_F(StateHooksBatchDriver, ThePlainBlendEnableFollowsAnIndexedOne) {
  const auto blends = [](uint32_t t) { return targetField(t, 31, 1); };
  run({
      {"four drawn targets, glEnablei(GL_BLEND, 3)",
       [this] {
         const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
         for (uint32_t i = 1; i < 4; ++i)
           gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + i),
              GLenum(GL_RENDERBUFFER), renderbuffer(GL_RGBA8));
         gl("glDrawBuffers", GLsizei(4), all);
         gl("glEnablei", GLenum(GL_BLEND), GLuint(3));
       },
       {{"target 0 does not blend", blends(0), 0}, {"target 2 does not", blends(2), 0}, {"target 3 does", blends(3), 1}}},
      {"glEnable(GL_BLEND)", [] { gl("glEnable", GLenum(GL_BLEND)); },
       {{"target 0 blends", blends(0), 1}, {"target 1", blends(1), 1}, {"target 2", blends(2), 1},
        {"target 3", blends(3), 1}}},
      {"glDisablei(GL_BLEND, 1), glEnable(GL_BLEND)",
       [] {
         gl("glDisablei", GLenum(GL_BLEND), GLuint(1));
         gl("glEnable", GLenum(GL_BLEND));
       },
       {{"target 1 blends again", blends(1), 1}}},
  });
}

TEST_F(StateHooksBatchDriver, ALogicOpOutsideTheSixteenIsRefused) {
  const size_t submitted = kernel().submittedBatches().size();
  for (GLenum opcode : {GLenum(GL_CLEAR - 1), GLenum(GL_SET + 1), GLenum(GL_ZERO)}) {
    gl("glLogicOp", opcode);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << std::hex << opcode;
  }
  for (GLenum opcode : {GLenum(GL_CLEAR), GLenum(GL_SET)}) {
    gl("glLogicOp", opcode);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << opcode;
  }
  EXPECT_EQ(kernel().submittedBatches().size(), submitted);
}

TEST_F(StateHooksBatchDriver, TheAttachmentsFormatReachesTheBlendRecordAfterAFramebufferChange) {
  run({
      {"GL_DST_ALPHA on an attachment with alpha",
       [] {
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendFunc", GLenum(GL_DST_ALPHA), GLenum(GL_ZERO));
       },
       {{"destination alpha", srcColor, 0x04}, {"blends", blendEnable, 1}}},
      {"an attachment without alpha", [this] { framebufferWith(GL_RGB8, false); },
       {{"the destination's alpha is one", srcColor, 0x01}, {"and for alpha", srcAlpha, 0x01},
        {"zero", dstColor, 0x11}}},
      {"an integer attachment", [this] { framebufferWith(GL_RGBA8UI, false); },
       {{"never blends", blendEnable, 0}}},
  });
}

// The write-disable bits (blue 0, green 1, red 2, alpha 3) follow the mask
// the application gave, channel by channel, whether or not the attachment
// has alpha bits: an attachment without alpha still gets its alpha
// disable bit from the alpha flag, and a mask of alpha alone, which lets
// no channel of such an attachment through, disables only the other three.
TEST_F(StateHooksBatchDriver, WriteDisablesFollowTheMaskWithAndWithoutAlphaBits) {
  const auto mask = [](GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    return [=] { gl("glColorMask", r, g, b, a); };
  };
  run({
      {"alpha masked, with alpha bits", mask(1, 1, 1, 0), {{"alpha disabled", writeDisables, 8}}},
      {"an attachment without alpha", [this] { framebufferWith(GL_RGB8, false); },
       {{"the mask kept", writeDisables, 8}}},
      {"alpha masked, without alpha bits", mask(1, 1, 1, 0), {{"alpha disabled", writeDisables, 8}}},
      {"alpha alone, without alpha bits", mask(0, 0, 0, 1), {{"red, green and blue disabled", writeDisables, 7}}},
      {"every channel, without alpha bits", mask(1, 1, 1, 1), {{"nothing disabled", writeDisables, 0}}},
      {"nothing, without alpha bits", mask(0, 0, 0, 0), {{"everything disabled", writeDisables, 15}}},
  });
}

// glClipControl: the clip command's depth mode (dword 2 bit 30) and the
// depth transform of viewport 0 ([0, 1] maps as z * (f - n) + n instead of
// z * (f - n) / 2 + (n + f) / 2); an upper-left origin turns a framebuffer
// object over, so the viewport's Y scale turns negative and GL_CCW becomes
// the hardware's counter-clockwise.
TEST_F(StateHooksBatchDriver, ClipControlReachesTheClipCommandTheViewportAndTheWinding) {
  const auto zeroToOne = [](const SentState& s) { return bits(s.clip[2], 30, 1); };
  const auto zScale = [](const SentState& s) { return s.clipViewport[2]; };
  const auto zOffset = [](const SentState& s) { return s.clipViewport[5]; };
  const auto yScaleNegative = [](const SentState& s) { return bits(s.clipViewport[1], 31, 1); };
  const auto winding = [](const SentState& s) { return bits(s.raster[1], 21, 1); };
  run({
      {"the defaults", [] {},
       {{"minus one to one", zeroToOne, 0}, {"Z scale", zScale, 0x3F000000}, {"Z offset", zOffset, 0x3F000000},
        {"upright", yScaleNegative, 0}, {"GL_CCW", winding, 0}}},
      {"glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE)",
       [] { gl("glClipControl", GLenum(GL_LOWER_LEFT), GLenum(GL_ZERO_TO_ONE)); },
       {{"zero to one", zeroToOne, 1}, {"Z scale 1", zScale, 0x3F800000}, {"Z offset 0", zOffset, 0},
        {"upright", yScaleNegative, 0}, {"GL_CCW", winding, 0}}},
      {"glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE)",
       [] { gl("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE)); },
       {{"zero to one", zeroToOne, 1}, {"turned over", yScaleNegative, 1}, {"GL_CCW turned over", winding, 1}}},
      {"the same values again", [] { gl("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE)); },
       {{"zero to one", zeroToOne, 1}, {"turned over", yScaleNegative, 1}, {"GL_CCW turned over", winding, 1}}},
      {"glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE)",
       [] { gl("glClipControl", GLenum(GL_LOWER_LEFT), GLenum(GL_NEGATIVE_ONE_TO_ONE)); },
       {{"minus one to one", zeroToOne, 0}, {"Z scale", zScale, 0x3F000000}, {"Z offset", zOffset, 0x3F000000},
        {"upright", yScaleNegative, 0}, {"GL_CCW", winding, 0}}},
  });
}

// glClampColor(GL_CLAMP_FRAGMENT_COLOR): a blend entry's dword 1 bit 4
// clamps the shader's colour, bits 2-3 give the range (0 [0, 1], 2 the
// format's). GL_FIXED_ONLY clamps for fixed-point targets only; an integer
// target is never clamped.
TEST_F(StateHooksBatchDriver, ClampColorReachesEachBlendEntry) {
  const auto clamps = [](const SentState& s) { return bits(s.blendEntry(0, 1), 4, 1); };
  const auto range = [](const SentState& s) { return bits(s.blendEntry(0, 1), 2, 2); };
  const auto clampColor = [](GLenum clamp) {
    return [clamp] { gl("glClampColor", GLenum(0x891B), clamp); };
  };
  run({
      {"GL_FIXED_ONLY on a fixed-point target", [] {}, {{"clamps", clamps, 1}, {"to [0, 1]", range, 0}}},
      {"GL_FALSE", clampColor(GL_FALSE), {{"no clamp", clamps, 0}, {"the format's range", range, 2}}},
      {"GL_TRUE", clampColor(GL_TRUE), {{"clamps", clamps, 1}, {"to [0, 1]", range, 0}}},
      {"GL_FIXED_ONLY on a float target",
       [this] {
         gl("glClampColor", GLenum(0x891B), GLenum(GL_FIXED_ONLY));
         framebufferWith(GL_RGBA32F, false);
       },
       {{"no clamp", clamps, 0}, {"the format's range", range, 2}}},
      {"GL_TRUE on a float target", clampColor(GL_TRUE), {{"clamps", clamps, 1}, {"to [0, 1]", range, 0}}},
      {"GL_TRUE on an integer target", [this] { framebufferWith(GL_RGBA8UI, false); },
       {{"no clamp", clamps, 0}, {"the format's range", range, 2}}},
  });
}

// The coarse-fragment parameters are stored for their queries only: the
// draw after them leaves every image on the GPU as it was.
TEST_F(StateHooksBatchDriver, CoarseFragmentParametersChangeNoImage) {
  const SentState before = drawAndRead();
  gl("glCoarseFragmentParameteriZAREL", GLenum(0x9504), GLint(0x950E));
  gl("glCoarseFragmentParameterfZAREL", GLenum(0x9505), 4.0f);
  gl("glCoarseFragmentParameterfZAREL", GLenum(0x950D), -1.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const SentState after = drawAndRead();
  EXPECT_EQ(after.depthStencil, before.depthStencil);
  EXPECT_EQ(after.raster, before.raster);
  EXPECT_EQ(after.clip, before.clip);
  EXPECT_EQ(after.streamOutput, before.streamOutput);
  EXPECT_EQ(after.blend, before.blend);
  EXPECT_EQ(after.colorCalc, before.colorCalc);
  EXPECT_EQ(after.clipViewport, before.clipViewport);
  EXPECT_EQ(after.depthRange, before.depthRange);
}

// Dithering, the blend record's common dword bit 23, reaches the GPU on
// a device that allows it: revision 3 of the default device. GL_DITHER
// starts enabled; glDisable and glEnable switch the bit, and a pop of the
// colour-buffer group puts back the enable saved with it. On revision 0 a
// workaround keeps the bit off whatever GL_DITHER says.
class DitheringBatchDriver : public StateHooksBatchDriver, public ::testing::WithParamInterface<uint16_t> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.RevisionId = GetParam();
    return gpu;
  }
  bool dithers() const { return GetParam() == kDitheringRevision; }
  static constexpr uint16_t kDitheringRevision = 3;
};

TEST_P(DitheringBatchDriver, TheDitherEnableReachesTheBlendRecordWhereTheDeviceAllowsIt) {
  const auto dither = [](const SentState& s) { return bits(s.blend[0], 23, 1); };
  const uint32_t on = dithers() ? 1 : 0;
  constexpr GLenum kGlDither = 0x0BD0;
  constexpr GLbitfield kGlColorBufferBit = 0x4000;
  run({
      {"at creation", [] {}, {{"GL_DITHER starts on", dither, on}}},
      {"glDisable(GL_DITHER)", [] { gl("glDisable", kGlDither); }, {{"off", dither, 0}}},
      {"glEnable(GL_DITHER)", [] { gl("glEnable", kGlDither); }, {{"on again", dither, on}}},
      {"the colour-buffer group pushed, GL_DITHER disabled and the group popped",
       [] {
         gl("glPushAttrib", kGlColorBufferBit);
         gl("glDisable", kGlDither);
         gl("glPopAttrib");
       },
       {{"the saved enable", dither, on}}},
  });
}

// State calls recorded between glNewList and glEndList change nothing the
// GPU sees until glCallList runs the list; the draw after it carries all
// three. Blend factors SRC_ALPHA 0x03 and ONE_MINUS_SRC_ALPHA 0x13 as above;
// line widths in 1/128 pixel (0 for one-pixel lines).
TEST_F(StateHooksBatchDriver, StateRecordedInADisplayListReachesTheBatchOnlyWhenTheListRuns) {
  const auto lineWidth = [](const SentState& s) { return bits(s.setup[1], 12, 18); };
  run({
      {"the list compiled",
       [] {
         gl("glNewList", GLuint(1), GLenum(0x1300)); // GL_COMPILE
         gl("glEnable", GLenum(GL_DEPTH_TEST));
         gl("glDepthFunc", GLenum(GL_EQUAL));
         gl("glLineWidth", 4.0f);
         gl("glEnable", GLenum(GL_BLEND));
         gl("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
         gl("glEndList");
       },
       {{"depth test still off", depthTest, 0}, {"still GL_LESS", depthFunction, 2},
        {"still one-pixel lines", lineWidth, 0}, {"blending still off", blendEnable, 0}}},
      {"glCallList(1)", [] { gl("glCallList", GLuint(1)); },
       {{"depth test", depthTest, 1}, {"GL_EQUAL", depthFunction, 3}, {"4 x 128", lineWidth, 512},
        {"blending", blendEnable, 1}, {"GL_SRC_ALPHA", srcColor, 0x03},
        {"GL_ONE_MINUS_SRC_ALPHA", dstColor, 0x13}}},
      {"list 2 compiled and executed",
       [] {
         gl("glNewList", GLuint(2), GLenum(0x1301)); // GL_COMPILE_AND_EXECUTE
         gl("glDepthFunc", GLenum(GL_LESS));
         gl("glLineWidth", 2.0f);
         gl("glEndList");
       },
       {{"GL_LESS at once", depthFunction, 2}, {"2 x 128 at once", lineWidth, 256}}},
      {"list 1 again", [] { gl("glCallList", GLuint(1)); }, {{"GL_EQUAL", depthFunction, 3}, {"4 x 128", lineWidth, 512}}},
      {"list 2 called", [] { gl("glCallList", GLuint(2)); },
       {{"GL_LESS again", depthFunction, 2}, {"2 x 128 again", lineWidth, 256}}},
  });
}

// OpenGL ES 1: points that take their sizes from the point-size array get
// them from the vertex stage, as attenuated points do; the set-up command
// then stops taking the width from state (dword 3 bit 11).
class PointSizeArrayBatchDriver : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }

  /// Bit 11 of the set-up command's dword 3 after a points draw: the
  /// batch's command, or the last one sent when the draw sent none.
  uint32_t widthFromStateOfAPointsDraw() {
    gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(3));
    gl("glFlush");
    sim::SubmittedBatch batch;
    EXPECT_TRUE(kernel().lastSubmittedBatch(batch));
    for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands)
      if (std::string(c.name()) == "SETUP")
        widthFromState = bits(c.dword(3), 11, 1);
    return widthFromState;
  }

  uint32_t widthFromState = 99;
};

constexpr GLenum kPsaVertexArray = 0x8074;
const GLfloat kPsaPositions[] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
const GLfloat kPsaSizes[] = {2.0f, 4.0f, 8.0f};

TEST_F(PointSizeArrayBatchDriver, PointsSizedByTheArrayTakeTheirWidthFromTheVertexStage) {
  constexpr GLenum kGlPointSizeArray = 0x8B9C, kGlDistanceAttenuation = 0x8129;
  gl("glVertexPointer", GLint(3), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(kPsaPositions));
  gl("glPointSizePointerOES", GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(kPsaSizes));
  gl("glEnableClientState", kPsaVertexArray);
  static const GLfloat linear[3] = {1, 0.5f, 0}, none[3] = {1, 0, 0};
  const struct {
    const char* what;
    void (*change)();
    uint32_t fromState;
  } steps[] = {
      {"neither the array nor attenuation", [] {}, 1},
      {"the size array", [] { gl("glEnableClientState", kGlPointSizeArray); }, 0},
      {"the size array off", [] { gl("glDisableClientState", kGlPointSizeArray); }, 1},
      {"linear attenuation", [] { gl("glPointParameterfv", kGlDistanceAttenuation, linear); }, 0},
      {"attenuation off", [] { gl("glPointParameterfv", kGlDistanceAttenuation, none); }, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(widthFromStateOfAPointsDraw(), step.fromState);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, DitheringBatchDriver, ::testing::Values(uint16_t(0), uint16_t(3)));

} // namespace
} // namespace qa::test
