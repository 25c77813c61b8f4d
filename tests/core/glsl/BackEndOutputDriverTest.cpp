// The back end's stage outputs through the loaded driver: what each compile
// request of a link carries from its stage's module, how long the output
// the back end answered with lives (as long as the program's link: a
// relink or glDeleteProgram hands it back through the family's release
// slot), and the serialisation test of "OGL_testGlslSerialization", under
// which every output is replaced at the link by a copy read back from its
// own record, so the back end gets each output back at once and the draw
// runs the kernels of the copy.
#include "platform/backend/Zivido.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 0.5; gl_Position = p; }\n";
constexpr const char* kFragment = "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v + vec4(0.25); }\n";

/// The stages' compile and release slots of the simulated GPU's family.
constexpr uint32_t kCompileBase = 10, kReleaseBase = 28;
constexpr uint32_t kVertexStage = 0, kOutputFragmentStage = 4;

template <typename T> T readAt(const uint8_t* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

/// A context whose driver compiles with the stand-in the test watches.
class BackEndOutputContext : public ShaderCompileContext {
protected:
  void SetUp() override {
    ShaderCompileContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    liveOutputs = reinterpret_cast<uint32_t (*)()>(dlsym(backEnd.handle, "zividoLiveOutputs"));
    setLinkConfig = reinterpret_cast<void (*)(const ZividoLinkConfig*)>(dlsym(backEnd.handle, "zividoSetLinkConfig"));
    ASSERT_TRUE(liveOutputs && setLinkConfig) << dlerror();
    backEnd.reset();
  }

  void TearDown() override {
    if (backEnd.ready()) {
      const ZividoLinkConfig none = {};
      setLinkConfig(&none);
      backEnd.reset();
    }
    ShaderCompileContext::TearDown();
  }

  /// The release calls of each stage since the last reset.
  std::vector<uint32_t> releasesByStage() const {
    std::vector<uint32_t> calls;
    for (uint32_t stage = 0; stage < ZIVIDO_STAGE_COUNT; ++stage)
      calls.push_back(backEnd.callsOf(kReleaseBase + stage));
    return calls;
  }

  StandInBackEnd backEnd;
  uint32_t (*liveOutputs)() = nullptr;
  void (*setLinkConfig)(const ZividoLinkConfig*) = nullptr;
};

class CompileRequests : public BackEndOutputContext {};

// The link slot rewrites each module's stage-flag word and first flag byte,
// so the compile requests that follow show words the module holds, not
// ones the request path could make up.
TEST_F(CompileRequests, EachStageCarriesItsModulesWordsAndItsVerifiedBitcode) {
  ZividoLinkConfig config = {};
  config.rewriteFlags[kVertexStage] = config.rewriteFlags[kOutputFragmentStage] = 1;
  config.stageFlags[kVertexStage] = 0xA5000000u;
  config.stageFlags[kOutputFragmentStage] = 0x5A000000u;
  config.thirdMaskByte[kVertexStage] = 0x3C;
  config.thirdMaskByte[kOutputFragmentStage] = 0xC3;
  setLinkConfig(&config);

  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  ASSERT_EQ(backEnd.compileSlots(), (std::vector<uint32_t>{kCompileBase + kVertexStage, kCompileBase + kOutputFragmentStage}));
  ASSERT_EQ(backEnd.compileRequests(), 2u) << "one request per stage";
  const uint32_t stages[] = {kVertexStage, kOutputFragmentStage};
  for (uint32_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(r == 0 ? "vertex" : "fragment");
    uint8_t request[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(backEnd.request(r, request), 1) << "the bitcode verified";
    EXPECT_NE(readAt<uint64_t>(request, 0), 0u) << "the bitcode pointer";
    EXPECT_EQ(readAt<uint64_t>(request, 8), backEnd.bitcode(r, nullptr, 0));
    EXPECT_EQ(readAt<uint32_t>(request, 16), config.stageFlags[stages[r]]);
    EXPECT_EQ(request[20], config.thirdMaskByte[stages[r]]);
    for (size_t i = 21; i < 48; ++i) {
      if (i != 24) {
        EXPECT_EQ(request[i], 0u) << "byte " << i;
      }
    }
    EXPECT_EQ(readAt<uint64_t>(request, 48), 0u) << "no stage sets the module's 64-bit value";
  }
  gl("glDeleteProgram", program);
}

class OutputLifetime : public BackEndOutputContext {};

TEST_F(OutputLifetime, OutputsLiveUntilTheRelinkOrTheDeletionOfTheirProgram) {
  const uint32_t before = liveOutputs();
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  EXPECT_EQ(liveOutputs(), before + 2) << "the link's first variants keep their outputs";
  EXPECT_EQ(releasesByStage(), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));

  gl("glLinkProgram", program);
  EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << programInfoLog(program);
  EXPECT_EQ(liveOutputs(), before + 2) << "a relink hands the earlier outputs back";
  EXPECT_EQ(releasesByStage(), (std::vector<uint32_t>{1, 0, 0, 0, 1, 0}));

  gl("glDeleteProgram", program);
  EXPECT_EQ(liveOutputs(), before) << "no back-end output outlives its program";
  EXPECT_EQ(releasesByStage(), (std::vector<uint32_t>{2, 0, 0, 0, 2, 0}));
}

class SerialisedOutputs : public BackEndOutputContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_testGlslSerialization", "1"}};
  }
};

// Every stage's output goes through the round trip: the back end's output
// is released during the link, and the copy, the driver's own, is freed
// without it.
TEST_F(SerialisedOutputs, EveryStagesOutputIsReplacedByItsReloadedCopyAtTheLink) {
  struct Case {
    const char* what;
    std::vector<StageSource> stages;
    std::vector<uint32_t> releases;
  };
  const Case cases[] = {
      {"five stages",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\n"
                                 "void main() { gl_TessLevelOuter[0] = 2.0;\n"
                                 "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\n"
                                    "void main() { gl_Position = gl_in[0].gl_Position; }\n"},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
                             "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
       {1, 1, 1, 1, 1, 0}},
      {"compute",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\nshared float s[8];\n"
                            "void main() { s[gl_LocalInvocationIndex] = 1.0; }\n"}},
       {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    const uint32_t before = liveOutputs();
    const GLuint program = linkedOf(c.stages);
    EXPECT_EQ(backEnd.compileRequests(), uint32_t(c.stages.size()));
    EXPECT_EQ(releasesByStage(), c.releases) << "each back-end output was released when its copy replaced it";
    EXPECT_EQ(liveOutputs(), before);
    const uint32_t callsBefore = backEnd.callCount();
    gl("glDeleteProgram", program);
    EXPECT_EQ(backEnd.callCount(), callsBefore) << "the copies are the driver's to free";
    EXPECT_EQ(liveOutputs(), before);
  }
}

// A stage the back end refuses fails the link, and the log names the
// stage: a failed link never leaves an empty log. A link that fails sets
// its status and records no GL error, so nothing is left for a later call
// to find.
TEST_F(BackEndOutputContext, ARefusedStageFailsTheLinkWithALogLine) {
  backEnd.setFaults(ZIVIDO_FAIL_COMPILE);
  std::string log;
  EXPECT_EQ(link({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, log), 0);
  EXPECT_NE(log.find(" shader could not be compiled for the hardware."), std::string::npos) << log;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.setFaults(0);
  EXPECT_EQ(link({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, log), 1) << log;
  EXPECT_EQ(log, "");
}

class SerialisedEsOutputs : public SerialisedOutputs {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

// The copies keep the back end's kernels: the draw runs them.
TEST_F(SerialisedEsOutputs, TheDrawRunsTheKernelsOfTheCopies) {
  uint8_t vertexCode[48], fragmentCode[80];
  for (uint32_t i = 0; i < sizeof vertexCode; ++i)
    vertexCode[i] = uint8_t(0x11 * i + 3);
  for (uint32_t i = 0; i < sizeof fragmentCode; ++i)
    fragmentCode[i] = uint8_t(0xC0 ^ (i * 7));
  // The fragment record's enable word of the kernel its first blob holds.
  constexpr uint32_t kFirstFragmentKernelEnable = 724;
  const uint32_t enabled = 1;
  const ZividoPatch fragmentPatch = {kFirstFragmentKernelEnable, sizeof enabled, &enabled};

  ZividoStageConfig vertexConfig = {}, fragmentConfig = {};
  vertexConfig.kernels[0] = vertexCode;
  vertexConfig.kernelSizes[0] = sizeof vertexCode;
  fragmentConfig.kernels[0] = fragmentCode;
  fragmentConfig.kernelSizes[0] = sizeof fragmentCode;
  fragmentConfig.patches = &fragmentPatch;
  fragmentConfig.patchCount = 1;
  backEnd.setStageConfig(kVertexStage, &vertexConfig);
  backEnd.setStageConfig(kOutputFragmentStage, &fragmentConfig);

  const GLuint program =
      linkedOf({{GL_VERTEX_SHADER, "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n"},
                {GL_FRAGMENT_SHADER, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                                     "void main() { c = vec4(1.0); }\n"}});
  EXPECT_EQ(releasesByStage(), (std::vector<uint32_t>{1, 0, 0, 0, 1, 0}));
  gl("glUseProgram", program);
  const size_t start = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  EXPECT_TRUE(drawRunsKernels(commandsSince(start), kernel().submittedBatches(), vertexCode, sizeof vertexCode,
                              fragmentCode, sizeof fragmentCode));
  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
