// Program use on a context over the simulated kernel, with the entry points
// called directly: the stage caches the hardware context binds and this
// context's view of each, the per-draw readiness of the stages, the
// fragment stage's per-sample flag that the hardware context follows, a
// shared program relinked in a second context, then used in the first, the
// draw-time validation's call of the stage refresh, a deferred vertex stage
// compiled at the first attribute query, and a deferred program's stages
// compiled when its storage is made ready.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"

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
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramManager.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/draw/DerivedState.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

constexpr const char* kVertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + offset; }\n";
constexpr const char* kFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";

class ProgramUseOnKernel : public test::ProgramContextOnKernel {
protected:
  void TearDown() override {
    if (ctx)
      glUseProgram(0);
    test::ProgramContextOnKernel::TearDown();
  }

  /// A linked vertex and fragment program, or 0.
  static GLuint linked() { return test::linkedProgram(kVertex, kFragment); }

  ProgramObject* objectOf(GLuint name) {
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  HardwareContext& hw() { return gpu().hardware; }
  ProgramManager& manager() { return *ctx->programManager; }

  /// A second context sharing the current one's objects, or null.
  GlContext* sharingContext() {
    ContextVersion version{};
    if (resolveContextVersion(version, 4, 4, ProfileCompatibility, false, false) != 0)
      return nullptr;
    GlContextOwner owner{nullptr, nullptr, Device, {}};
    GlContext* other = createGlContext(owner, &version);
    if (other && shareObjectTables(ctx, other) != int32_t(ShareDone)) {
      destroyGlContext(other);
      return nullptr;
    }
    return other;
  }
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
    hw().fragmentMetadataBit5 = before;
    glUseProgram(second);
    EXPECT_EQ(hw().fragmentMetadataBit5 != 0, perSample);
  }
  glUseProgram(0);
  glDeleteProgram(first);
  glDeleteProgram(second);
}

// Program use carries the fragment stage's YUV render-target request into
// bit 18 of the fragment key and into bit 1 of the now bound stage's input
// declaration, whatever the previous program asked for.
TEST_F(ProgramUseOnKernel, TheBoundFragmentStagesYuvRequestReachesTheKeyAndItsInputs) {
  const GLuint names[2] = {linked(), linked()};
  ASSERT_NE(names[0], 0u);
  ASSERT_NE(names[1], 0u);
  constexpr uint64_t kYuvKeyBit = 1ull << 18;
  constexpr uint8_t kYuvDeclBit = 1u << 1;
  struct Case {
    uint32_t program;
    bool requested;
  };
  // Each row uses the other program, so every use binds a new stage.
  for (const Case c : {Case{0, true}, Case{1, true}, Case{0, false}, Case{1, false}}) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.requested);
    ShaderVariantCache* cache = objectOf(names[c.program])->stages[kFragmentStage]->cache();
    uint8_t& properties = cache->shaderMetadata->mStageProperties.bytes[0];
    properties = uint8_t(c.requested ? properties | 0x20u : properties & ~0x20u);
    glUseProgram(names[c.program]);
    ASSERT_EQ(hw().fragmentProgram, cache);
    EXPECT_EQ(currentFragmentKey(hw()).flags & kYuvKeyBit, c.requested ? kYuvKeyBit : 0u);
    EXPECT_EQ(ShaderMetadata::getInputDeclInfo(cache->shaderMetadata)->flags0 & kYuvDeclBit,
              c.requested ? kYuvDeclBit : 0u);
  }
  glUseProgram(0);
  glDeleteProgram(names[0]);
  glDeleteProgram(names[1]);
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
  GlContext* second = nullptr;
  ASSERT_NO_FATAL_FAILURE(createSharingContext(4, 4, ProfileCompatibility, second));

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

// The draw-time validation refreshes the bound stages only when a flag bit
// of the refresh is set.
TEST_F(ProgramUseOnKernel, TheDrawTimeValidationRefreshesTheStagesOnTheirFlags) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  glUseProgram(name);
  constexpr uint8_t kUntouched = 7;
  struct Case {
    const char* what;
    uint64_t flags;
    uint8_t vertexReady;
  } cases[] = {
      {"no refresh bit", 0, kUntouched},
      {"program binding", kFlagWordStageResources, 1},
      {"fog", kFlagWordFog, 1},
      {"uniform values", kFlagWordStageConstants, 1},
      {"image-unit binding", kFlagWordImageBindings, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->flags &= ~kStageResourceDirtyFlags;
    ctx->flags |= c.flags;
    for (uint8_t& ready : manager().stageReady)
      ready = kUntouched;
    draw::validateDerivedState(ctx);
    EXPECT_EQ(manager().stageReady[kVertexStage], c.vertexReady);
    EXPECT_EQ(manager().stageReady[kGeometryStage], c.vertexReady == 1 ? 0 : kUntouched);
  }
  glUseProgram(0);
  glDeleteProgram(name);
}

// A vertex stage whose link deferred its variant resolves the current
// state's variant at the first attribute query, in the context that asks,
// which here never used the program; the next query resolves nothing.
TEST_F(ProgramUseOnKernel, ADeferredVertexStageResolvesAtTheFirstAttributeQueryOnly) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  GlContext* const first = ctx;
  GlContext* second = sharingContext();
  ASSERT_NE(second, nullptr);
  ProgramObject& program = *objectOf(name);
  HardwareProgram& stage = *program.stages[kVertexStage];
  auto* vertex = static_cast<VertexShaderVariantCache*>(stage.cache());
  ASSERT_NE(vertex, nullptr);
  // As a link that deferred the stage's compile leaves it.
  stage.deferredCompile = 1;
  const size_t variants = vertex->variantMap.size();

  setCurrentGlContext(second);
  ctx = second;
  EXPECT_EQ(vertex->perContext.count(second), 0u);
  EXPECT_EQ(glGetAttribLocation(name, "p"), 0);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(stage.deferredCompile, 0);
  ASSERT_EQ(vertex->perContext.count(second), 1u);
  auto& entry = vertex->perContext.at(second);
  EXPECT_NE(entry.lastUsed, entry.variants.end()) << "the current state's variant was resolved";
  EXPECT_EQ(vertex->variantMap.size(), variants) << "the link compiled this state's variant already";
  entry.lastUsed = entry.variants.end();
  EXPECT_EQ(glGetAttribLocation(name, "p"), 0);
  EXPECT_EQ(entry.lastUsed, entry.variants.end()) << "a second query resolves nothing";

  kernel().completeAllBatches();
  setCurrentGlContext(first);
  ctx = first;
  glDeleteProgram(name);
  destroyGlContext(second);
}

// A program whose link deferred its stages compiles them when its storage is
// first made ready: each stage resolves the current state's variant and has
// its built-in slots gathered, as a link that compiles at once leaves it.
TEST_F(ProgramUseOnKernel, ADeferredProgramCompilesItsStagesWhenItsStorageIsMadeReady) {
  const GLuint name = linked();
  ASSERT_NE(name, 0u);
  ProgramObject& program = *objectOf(name);
  const uint32_t stages[] = {kVertexStage, kFragmentStage};
  for (uint32_t stage : stages) {
    ASSERT_NE(program.stages[stage], nullptr);
    program.stages[stage]->deferredCompile = 1;
    program.stages[stage]->gatheringApplied = 0;
  }
  program.variantsDeferred = 1;
  program.uniformStorageReady = 0;
  ensureUniformStorage(program, ctx);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(program.variantsDeferred, 0);
  EXPECT_EQ(program.uniformStorageReady, 1);
  for (uint32_t stage : stages) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(program.stages[stage]->deferredCompile, 0);
    EXPECT_EQ(program.stages[stage]->gatheringApplied, 1);
  }
  glDeleteProgram(name);
}

} // namespace
} // namespace qa
