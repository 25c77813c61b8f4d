// The last-vertex convention in triangle strips through the loaded driver,
// on the default simulated GPU, whose strips are provoked by their first
// vertex ("OGL_insertGSforTrailingProvokingVertexInTriStrip" on): a strip
// drawn with a program whose fragment kernel reads an input flat gets the
// driver's reordering geometry program (the batch sends an enabled
// geometry stage running its kernel), one per vertex-output count, compiled
// once; another draw takes it out again (the disabled geometry stage). A
// failed compile leaves the draw without it, records no error and is tried
// again at the next strip.
#include "platform/backend/Zivido.h"
#include "tests/hw/StageKernelAddress.h"
#include "tests/hw/StageProgramDriver.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 330 core\nlayout(location = 0) in vec4 p;\nflat out vec4 c;\n"
                                "void main() { c = p; gl_Position = p; }\n";
constexpr const char* kProvokingVertexFragment = "#version 330 core\nflat in vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
/// Two more outputs than kVertex.
constexpr const char* kWiderVertex = "#version 330 core\nlayout(location = 0) in vec4 p;\nflat out vec4 c;\n"
                                     "out vec4 d;\nout vec4 e;\nvoid main() { c = p; d = p; e = p; gl_Position = p; }\n";
constexpr const char* kWiderFragment = "#version 330 core\nflat in vec4 c;\nin vec4 d;\nin vec4 e;\nout vec4 o;\n"
                                       "void main() { o = c + d + e; }\n";

constexpr uint32_t kGeometryStage = 3;
constexpr uint32_t kProvokingVertexFragmentStage = 4;
/// Where the fragment kernel description tells which inputs it reads flat.
constexpr uint32_t kFsFlatInputMask = 860;
constexpr uint32_t kGeometryEnable = 1u << 0;

/// Whether each geometry-stage command sent enables the stage, in order.
std::vector<bool> geometryStages(const std::vector<SubmittedCommand>& commands) {
  std::vector<bool> enabled;
  for (const SubmittedCommand& c : commands)
    if (std::string(c.command.name()) == "GEOMETRY_STAGE")
      enabled.push_back((c.command.dword(7) & kGeometryEnable) != 0);
  return enabled;
}

/// No command enables the geometry stage (a context's first draw sends its
/// disabled form).
bool noneEnabled(const std::vector<bool>& stages) {
  for (bool enabled : stages)
    if (enabled)
      return false;
  return true;
}

class ProvokingVertexDriver : public StageProgramDriver {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }

  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_insertGSforTrailingProvokingVertexInTriStrip", "1"}};
  }

  void SetUp() override {
    StageProgramDriver::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    backEnd.reset();
    for (uint32_t i = 0; i < sizeof geometryCode; ++i)
      geometryCode[i] = uint8_t(0x5B ^ (i * 7));
    ZividoStageConfig geometry = {};
    geometry.kernels[0] = geometryCode;
    geometry.kernelSizes[0] = sizeof geometryCode;
    backEnd.setStageConfig(kGeometryStage, &geometry);
    readsFlat(true);
    bindVertexData();
  }

  void TearDown() override {
    backEnd.reset();
    StageProgramDriver::TearDown();
  }

  /// The fragment kernels compiled from now on read input 1 flat, or none.
  void readsFlat(bool flat) {
    flatMask = flat ? 0x2u : 0u;
    patch = {kFsFlatInputMask, sizeof flatMask, &flatMask};
    ZividoStageConfig fragment = {};
    fragment.patches = &patch;
    fragment.patchCount = 1;
    backEnd.setStageConfig(kProvokingVertexFragmentStage, &fragment);
  }

  GLuint use(const char* vertex, const char* fragment) {
    const GLuint p = program({compiled(GL_VERTEX_SHADER, vertex), compiled(GL_FRAGMENT_SHADER, fragment)});
    gl("glUseProgram", p);
    return p;
  }

  /// The geometry-stage commands \p draws sent, flushed.
  std::vector<bool> stagesOf(const std::function<void()>& draws) {
    const size_t start = kernel().submittedBatches().size();
    draws();
    gl("glFlush");
    return geometryStages(commandsSince(start));
  }

  static void strip() { gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(3)); }
  static void last() { gl("glProvokingVertex", GLenum(GL_LAST_VERTEX_CONVENTION)); }

  StandInBackEnd backEnd;
  uint8_t geometryCode[96];
  uint32_t flatMask = 0;
  ZividoPatch patch = {};
};

TEST_F(ProvokingVertexDriver, ALastVertexStripRunsTheInternalGeometryProgramCompiledOnce) {
  use(kVertex, kProvokingVertexFragment);
  last();
  const uint32_t compiles = backEnd.compileRequests();
  const size_t start = kernel().submittedBatches().size();
  EXPECT_EQ(stagesOf([] {
              strip();
              strip();
            }),
            std::vector<bool>{true})
      << "the second strip changed nothing of the geometry stage";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "the program is compiled for the first strip only";

  const std::vector<SubmittedCommand> sent = commandsSince(start);
  for (const SubmittedCommand& c : sent) {
    if (std::string(c.command.name()) == "GEOMETRY_STAGE") {
      EXPECT_TRUE(addressesKernel(kernel().submittedBatches()[c.batch], c.command, 1, geometryCode,
                                  sizeof geometryCode));
    }
  }

  EXPECT_EQ(stagesOf([] { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }),
            std::vector<bool>{false})
      << "a list takes the program out";
  EXPECT_EQ(stagesOf(strip), std::vector<bool>{true});
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "the kept program is bound again";
}

TEST_F(ProvokingVertexDriver, DrawsThatDoNotShowTheProvokingVertexRunNoGeometryStage) {
  struct Case {
    const char* what;
    GLenum convention, mode;
    bool flat;
  } cases[] = {{"the first-vertex convention", GL_FIRST_VERTEX_CONVENTION, GL_TRIANGLE_STRIP, true},
               {"a triangle list", GL_LAST_VERTEX_CONVENTION, GL_TRIANGLES, true},
               {"a triangle fan", GL_LAST_VERTEX_CONVENTION, GL_TRIANGLE_FAN, true},
               {"no flat input", GL_LAST_VERTEX_CONVENTION, GL_TRIANGLE_STRIP, false}};
  for (const Case& c : cases) {
    readsFlat(c.flat);
    const GLuint p = use(kVertex, kProvokingVertexFragment);
    gl("glProvokingVertex", c.convention);
    EXPECT_TRUE(noneEnabled(stagesOf([&] { gl("glDrawArrays", c.mode, GLint(0), GLsizei(3)); }))) << c.what;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    gl("glUseProgram", GLuint(0));
    gl("glDeleteProgram", p);
  }
}

TEST_F(ProvokingVertexDriver, EachVertexOutputCountHasItsOwnProgram) {
  last();
  const GLuint narrow = use(kVertex, kProvokingVertexFragment);
  const GLuint wide = program({compiled(GL_VERTEX_SHADER, kWiderVertex), compiled(GL_FRAGMENT_SHADER, kWiderFragment)});
  EXPECT_EQ(stagesOf(strip), std::vector<bool>{true});
  const uint32_t compiles = backEnd.compileRequests();
  gl("glUseProgram", wide);
  EXPECT_EQ(stagesOf(strip), std::vector<bool>{true});
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "more outputs need a program of their own";
  gl("glUseProgram", narrow);
  EXPECT_EQ(stagesOf(strip), std::vector<bool>{true});
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "the first count's program is kept";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProvokingVertexDriver, AFailedCompileLeavesTheStripWithoutTheProgramUntilTheNextOne) {
  use(kVertex, kProvokingVertexFragment);
  last();
  backEnd.setFaults(ZIVIDO_FAIL_COMPILE);
  EXPECT_TRUE(noneEnabled(stagesOf(strip))) << "the strip is drawn without it";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "no error is recorded";
  backEnd.setFaults(0);
  const uint32_t compiles = backEnd.compileRequests();
  EXPECT_EQ(stagesOf(strip), std::vector<bool>{true});
  EXPECT_EQ(backEnd.compileRequests(), compiles + 1) << "the next strip builds it";
}

// A GPU whose workaround table does not ask for the program draws strips
// as they come.
class ProvokingVertexWithoutWorkaround : public ProvokingVertexDriver {
protected:
  sim::SimulatedGpu simulatedGpu() const override { return bindlessTextureGpu(); }
};

TEST_F(ProvokingVertexWithoutWorkaround, ALastVertexStripRunsNoGeometryStage) {
  use(kVertex, kProvokingVertexFragment);
  last();
  EXPECT_TRUE(noneEnabled(stagesOf(strip)));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Without the setting the driver leaves strips as the hardware draws them.
class ProvokingVertexSettingOff : public ProvokingVertexDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_F(ProvokingVertexSettingOff, ALastVertexStripRunsNoGeometryStage) {
  use(kVertex, kProvokingVertexFragment);
  last();
  EXPECT_TRUE(noneEnabled(stagesOf(strip)));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
