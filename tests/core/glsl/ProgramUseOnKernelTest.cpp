// Program use on a context over the simulated kernel, with the entry points
// called directly: the stage caches the hardware context binds and this
// context's view of each, the per-draw readiness of the stages, the
// fragment stage's per-sample flag that the hardware context follows, and
// a shared program relinked in a second context, then used in the first.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/CompilerServices.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr const char* kVertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + offset; }\n";
constexpr const char* kFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";

class ProgramUseOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped())
      return;
    // What the driver's load installs for contexts that compile and link.
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
  }
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::CurrentContextOnKernel::TearDown();
  }

  static GLuint compiled(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }

  /// A linked vertex and fragment program, or 0.
  GLuint linked() {
    const GLuint program = glCreateProgram();
    glAttachShader(program, compiled(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, compiled(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status ? program : 0;
  }

  ProgramObject* objectOf(GLuint name) {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  HardwareContext& hw() { return gpu().hardware; }
  ProgramManager& manager() { return *ctx->programManager; }
};

TEST_F(ProgramUseOnKernel, EachStageBindsItsCacheWithThisContextsOwnView) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const ProgramObject& program = *objectOf(name);
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage)
    EXPECT_EQ(manager().boundStages[stage], program.stages[stage]) << stage;
  ASSERT_NE(program.stages[kVertexStage], nullptr);
  ASSERT_NE(program.stages[kFragmentStage], nullptr);

  auto* vertex = static_cast<VertexShaderVariantCache*>(program.stages[kVertexStage]->cache());
  auto* fragment = static_cast<FragmentShaderVariantCache*>(program.stages[kFragmentStage]->cache());
  EXPECT_EQ(hw().vertexProgram, vertex);
  EXPECT_EQ(hw().fragmentProgram, fragment);
  EXPECT_EQ(hw().geometryProgram, nullptr);
  const RememberedVariantEntry& vertexView = hw().rememberedVariants[kVertexStage];
  EXPECT_EQ(vertexView.cache, vertex);
  EXPECT_EQ(vertexView.innerMap, &vertex->perContext.at(ctx).variants);
  const RememberedVariantEntry& fragmentView = hw().rememberedVariants[kFragmentStage];
  EXPECT_EQ(fragmentView.cache, fragment);
  EXPECT_EQ(fragmentView.innerMap, &fragment->perContext.at(ctx).variants);

  glUseProgram(0);
  EXPECT_EQ(hw().vertexProgram, nullptr);
  EXPECT_EQ(hw().fragmentProgram, nullptr);
  for (HardwareProgram* bound : manager().boundStages)
    EXPECT_EQ(bound, nullptr);
  glDeleteProgram(name);
}

TEST_F(ProgramUseOnKernel, TheDrawTimeRefreshMarksTheBoundStagesReady) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  ProgramManager::updateStageResources(ctx);
  ProgramManager::updateComputeReady(ctx);
  const uint8_t expected[kBoundStageCount] = {1, 0, 0, 0, 1, 0};
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage)
    EXPECT_EQ(manager().stageReady[stage], expected[stage]) << stage;

  glUseProgram(0);
  ProgramManager::updateStageResources(ctx);
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage)
    EXPECT_EQ(manager().stageReady[stage], 0) << stage;
  glDeleteProgram(name);
}

// Whichever flag the hardware context had, a program's use leaves it with
// the bound fragment stage's.
TEST_F(ProgramUseOnKernel, ThePerSampleFlagFollowsTheBoundFragmentStage) {
  const GLuint first = linked();
  const GLuint second = linked();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const bool perSample = objectOf(second)->stages[kFragmentStage]->cache()->stageFlagBit5();
  for (uint8_t before : {0, 1}) {
    SCOPED_TRACE(int(before));
    glUseProgram(first);
    hw().fragmentBit5Flag = before;
    glUseProgram(second);
    EXPECT_EQ(hw().fragmentBit5Flag != 0, perSample);
  }
  glUseProgram(0);
  glDeleteProgram(first);
  glDeleteProgram(second);
}

// The case of a shared program relinked in one context and then used in
// another that used it before: the other context has no entry in the new
// stage caches until its use makes one, seeded with the link's variant;
// its hardware context then views that entry, never a neighbour's.
TEST_F(ProgramUseOnKernel, ARelinkElsewhereGivesThisContextItsOwnEntriesOnItsNextUse) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  GlContext* const first = ctx;
  ContextVersion version{};
  ASSERT_EQ(resolveContextVersion(version, 4, 4, ProfileCompatibility, false, false), 0);
  GlContextOwner owner{nullptr, nullptr, Device, {}};
  GlContext* second = createGlContext(owner, &version);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(shareObjectTables(first, second), int32_t(ShareDone));

  setCurrentGlContext(second);
  ctx = second;
  glUseProgram(name);
  glLinkProgram(name);
  ProgramObject& program = *objectOf(name);
  ASSERT_EQ(program.linked, 1);
  auto* vertex = static_cast<VertexShaderVariantCache*>(program.stages[kVertexStage]->cache());
  EXPECT_EQ(vertex->perContext.count(first), 0u) << "linked in the second context only";
  glUseProgram(0);

  kernel().completeAllBatches();
  setCurrentGlContext(first);
  ctx = first;
  EXPECT_FALSE(manager().isSeen(name, program.linkSerial));
  glUseProgram(name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(manager().isSeen(name, program.linkSerial));
  EXPECT_EQ(manager().boundStages[kVertexStage], program.stages[kVertexStage]);
  ASSERT_EQ(vertex->perContext.count(first), 1u);
  const auto& entry = vertex->perContext.at(first);
  EXPECT_EQ(entry.variants.size(), 1u) << "the link's variant";
  EXPECT_EQ(hw().vertexProgram, vertex);
  EXPECT_EQ(hw().rememberedVariants[kVertexStage].innerMap, &entry.variants);
  glUseProgram(0);
  glDeleteProgram(name);
  destroyGlContext(second);
}

} // namespace
} // namespace qa
