// The entries the driver puts in front of a stage's own push constants,
// through the loaded driver and read back from the GPU: the enabled user
// clip planes of the stage that clips, the hull stage's default
// tessellation levels and the drawable height of a fragment stage that
// turns y upside down; no draw-parameter entry for a vertex program that
// reads none. The stand-in back end gives each
// variant room for one driver entry and no uniform entries, so a block
// holds the driver entries alone.
#include "platform/backend/Zivido.h"
#include "tests/hw/PushConstantBlocks.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Stages of the stand-in's configuration.
constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kHullStage = 1;
constexpr uint32_t kFragmentStage = 4;

/// The byte of a stage's back-end output holding its driver-entry count,
/// followed by its uniform-entry count; the stand-in fills the output from
/// byte 8 on with the stage's block.
constexpr uint32_t kDriverEntriesByte[5] = {56, 32, 32, 32, 64};
constexpr uint32_t kOutputBlockStart = 8;
constexpr uint32_t kEntryFloats = 8;

class DriverEntriesDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }

  void SetUp() override {
    ShaderCompileContext::SetUp();
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    for (uint32_t stage : {kVertexStage, kHullStage, kFragmentStage})
      giveOneDriverEntry(stage);
    gl("glGenVertexArrays", GLsizei(1), &vertexArray);
    gl("glBindVertexArray", vertexArray);
  }

  void TearDown() override {
    backEnd.reset();
    gl("glDeleteVertexArrays", GLsizei(1), &vertexArray);
    ShaderCompileContext::TearDown();
  }

  /// The stage's variants leave room for one driver entry and have no
  /// uniform entries of their own.
  void giveOneDriverEntry(uint32_t stage) {
    const uint32_t at = kDriverEntriesByte[stage] - kOutputBlockStart;
    const uint32_t counts[2] = {1, 0};
    std::memcpy(blocks[stage] + at, counts, sizeof counts);
    configs[stage].block = blocks[stage];
    configs[stage].blockSize = at + sizeof counts;
    backEnd.setStageConfig(stage, &configs[stage]);
  }

  GLuint useProgram(const std::vector<std::pair<GLenum, std::string>>& shaders) {
    const GLuint p = gl<GLuint>("glCreateProgram");
    for (const auto& [type, source] : shaders)
      gl("glAttachShader", p, compiled(type, source.c_str()));
    linkExpectingSuccess(p);
    gl("glUseProgram", p);
    return p;
  }

  /// The blocks of \p command that the calls of \p draws sent, flushed at
  /// once, each as its floats.
  template <typename Draws> std::vector<std::vector<float>> floatsOf(const std::string& command, Draws draws) {
    const size_t start = kernel().submittedBatches().size();
    draws();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    std::vector<std::vector<float>> out;
    for (const std::vector<uint8_t>& block : sentPushConstantBlocks(kernel(), start, command)) {
      std::vector<float> floats(block.size() / 4);
      std::memcpy(floats.data(), block.data(), floats.size() * 4);
      out.push_back(floats);
    }
    return out;
  }

  void drawArrays(GLenum mode, GLint first) { gl("glDrawArrays", mode, first, GLsizei(3)); }

  StandInBackEnd backEnd;
  ZividoStageConfig configs[5] = {};
  uint8_t blocks[5][64] = {};
  GLuint vertexArray = 0;
};

constexpr const char* kPlainVertex = "#version 440 core\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kFragment = "#version 440 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// Draw parameters need GL_ARB_shader_draw_parameters, which the simulated
// device's platform does not offer; a program without them leaves the
// vertex stage's room unused.
TEST_F(DriverEntriesDriver, AProgramThatReadsNoDrawParameterGetsNoEntry) {
  useProgram({{GL_VERTEX_SHADER, kPlainVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  EXPECT_TRUE(floatsOf("PUSH_CONSTANTS_VS", [&] { drawArrays(GL_TRIANGLES, 5); }).empty());
}

TEST_F(DriverEntriesDriver, TheHullStageReadsTheDefaultLevelsBehindTwoZeros) {
  useProgram({{GL_VERTEX_SHADER, kPlainVertex},
              {GL_TESS_CONTROL_SHADER, "#version 440 core\nlayout(vertices = 3) out;\n"
                                       "void main() { gl_TessLevelOuter[0] = 1.0; }\n"},
              {GL_TESS_EVALUATION_SHADER, "#version 440 core\nlayout(triangles) in;\n"
                                          "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n"},
              {GL_FRAGMENT_SHADER, kFragment}});
  gl("glPatchParameteri", GLenum(GL_PATCH_VERTICES), GLint(3));
  const std::vector<std::vector<float>> sent = floatsOf("PUSH_CONSTANTS_HS", [&] {
    drawArrays(GL_PATCHES, 0);
    const GLfloat inner[2] = {2.0f, 3.0f};
    const GLfloat outer[4] = {4.0f, 5.0f, 6.0f, 7.0f};
    gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_INNER_LEVEL), inner);
    gl("glPatchParameterfv", GLenum(GL_PATCH_DEFAULT_OUTER_LEVEL), outer);
    drawArrays(GL_PATCHES, 0);
    drawArrays(GL_PATCHES, 0);
  });
  // The starting levels are 1.0; then inner 1, inner 0, outer 3 to 0.
  ASSERT_EQ(sent.size(), 2u) << "the last draw changed no level";
  EXPECT_EQ(sent[0], (std::vector<float>{0, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(sent[1], (std::vector<float>{0, 0, 3, 2, 7, 6, 5, 4}));
}

TEST_F(DriverEntriesDriver, AFragmentProgramThatFlipsYReadsTheDrawFramebuffersHeightLessOne) {
  struct Case {
    const char* what;
    const char* fragment;
    bool wantsHeight;
  } cases[] = {
      {"a y derivative", "#version 440 core\nin vec4 v;\nout vec4 c;\nvoid main() { c = dFdy(v); }\n", true},
      {"neither", kFragment, false},
  };
  GLuint renderbuffers[2] = {};
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  GLuint framebuffers[2] = {};
  gl("glGenFramebuffers", GLsizei(2), framebuffers);
  const GLsizei heights[2] = {37, 100};
  for (int i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), heights[i]);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffers[i]);
    gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_DRAW_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint program = useProgram({{GL_VERTEX_SHADER, "#version 440 core\nout vec4 v;\n"
                                                          "void main() { v = vec4(1.0); gl_Position = v; }\n"},
                                       {GL_FRAGMENT_SHADER, c.fragment}});
    const std::vector<std::vector<float>> sent = floatsOf("PUSH_CONSTANTS_PS", [&] {
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffers[0]);
      drawArrays(GL_TRIANGLES, 0);
      drawArrays(GL_TRIANGLES, 0);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffers[1]);
      drawArrays(GL_TRIANGLES, 0);
    });
    if (!c.wantsHeight) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 2u) << "the second draw on the same framebuffer sends no block";
      EXPECT_EQ(sent[0], (std::vector<float>{36, 0, 0, 0, 0, 0, 0, 0}));
      EXPECT_EQ(sent[1], (std::vector<float>{99, 0, 0, 0, 0, 0, 0, 0}));
    }
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", program);
  }
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
}

// User clip planes reach the stage that clips: in a compatibility context
// glClipPlane stores each plane (through the inverse of the identity
// modelview, so as given), and the enabled ones are packed in plane
// order, two to an entry. The stand-in's vertex variant has room for two
// entries here.
/// GL_CLIP_PLANE0 of the compatibility profile, the value of
/// GL_CLIP_DISTANCE0.
constexpr GLenum kClipPlane0 = GL_CLIP_DISTANCE0;

class ClipPlaneEntriesDriver : public DriverEntriesDriver {
protected:
  ContextRequest request() const override { return ContextRequest::compat(); }
};

TEST_F(ClipPlaneEntriesDriver, TheEnabledPlanesArePackedInPlaneOrderForTheStageThatClips) {
  const uint32_t at = kDriverEntriesByte[kVertexStage] - kOutputBlockStart;
  const uint32_t counts[2] = {2, 0};
  std::memcpy(blocks[kVertexStage] + at, counts, sizeof counts);
  backEnd.setStageConfig(kVertexStage, &configs[kVertexStage]);
  const double planes[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  for (GLenum i = 0; i < 3; ++i)
    gl("glClipPlane", GLenum(kClipPlane0 + i), planes[i]);
  const GLuint clipping =
      useProgram({{GL_VERTEX_SHADER, "#version 440 compatibility\n"
                                     "void main() { gl_Position = vec4(0.0); gl_ClipDistance[0] = 1.0; }\n"},
                  {GL_FRAGMENT_SHADER, "#version 440 compatibility\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});

  struct Case {
    const char* what;
    std::vector<GLenum> enabled;
    /// The floats of the planes, in their order in the block.
    std::vector<float> packed;
  } cases[] = {
      {"planes 0 and 2 share an entry", {0, 2}, {1, 2, 3, 4, 9, 10, 11, 12}},
      {"three planes take two entries", {0, 1, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"plane 1 alone", {1}, {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (GLenum i = 0; i < 3; ++i)
      gl("glDisable", GLenum(kClipPlane0 + i));
    for (GLenum i : c.enabled)
      gl("glEnable", GLenum(kClipPlane0 + i));
    const std::vector<std::vector<float>> sent = floatsOf("PUSH_CONSTANTS_VS", [&] { drawArrays(GL_TRIANGLES, 0); });
    ASSERT_EQ(sent.size(), 1u);
    const size_t entries = (c.enabled.size() + 1) / 2;
    ASSERT_EQ(sent[0].size(), entries * kEntryFloats);
    EXPECT_EQ(std::vector<float>(sent[0].begin(), sent[0].begin() + long(c.packed.size())), c.packed);
  }

  // A new equation for an enabled plane reaches the next draw.
  const double moved[4] = {-1, -2, -3, -4};
  const std::vector<std::vector<float>> sent = floatsOf("PUSH_CONSTANTS_VS", [&] {
    gl("glClipPlane", GLenum(kClipPlane0 + 1), moved);
    drawArrays(GL_TRIANGLES, 0);
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::vector<float>(sent[0].begin(), sent[0].begin() + 4), (std::vector<float>{-1, -2, -3, -4}));

  // The program that writes a clip distance, used again after one that
  // writes none drew with the plane enabled anew (the next draw changing
  // nothing), clips against the planes enabled.
  const std::vector<std::vector<float>> afterSwitch = floatsOf("PUSH_CONSTANTS_VS", [&] {
    useProgram({{GL_VERTEX_SHADER, "#version 440 compatibility\nvoid main() { gl_Position = vec4(0.0); }\n"},
                {GL_FRAGMENT_SHADER, "#version 440 compatibility\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}});
    gl("glDisable", GLenum(kClipPlane0 + 1));
    drawArrays(GL_TRIANGLES, 0);
    gl("glEnable", GLenum(kClipPlane0 + 1));
    drawArrays(GL_TRIANGLES, 0);
    drawArrays(GL_TRIANGLES, 0);
    gl("glUseProgram", clipping);
    drawArrays(GL_TRIANGLES, 0);
  });
  ASSERT_FALSE(afterSwitch.empty());
  ASSERT_GE(afterSwitch.back().size(), 4u);
  EXPECT_EQ(std::vector<float>(afterSwitch.back().begin(), afterSwitch.back().begin() + 4),
            (std::vector<float>{-1, -2, -3, -4}));

  // With every plane disabled the stage sends no plane entry.
  gl("glDisable", GLenum(kClipPlane0 + 1));
  EXPECT_TRUE(floatsOf("PUSH_CONSTANTS_VS", [&] { drawArrays(GL_TRIANGLES, 0); }).empty());
}

} // namespace
} // namespace qa::test
