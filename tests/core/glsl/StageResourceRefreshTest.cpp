// The per-draw refresh of a stage's resources on a bare context: a stage
// bound to the program manager whose program declares driver uniforms has
// its rectangle-size record (unit 2, key 302, kept in the default block's
// shadow) rewritten while a texture bit is set; a program without driver
// uniforms, or a draw without the bits, leaves the record alone. The
// readiness byte follows whether the stage has a program.
#include "core/context/ContextFlagWord.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/TextureObject.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace qa {

void useBuiltInStorage(GlContext* ctx, ProgramUniformStorage* storage);

namespace {

constexpr uint32_t kUnit = 2;
constexpr uint32_t kKey = 300 + kUnit;
constexpr uint32_t kTarget = 3;
constexpr uint32_t kFragment = 4;

uint32_t stageResourceRefreshBitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class StageResourceRefresh : public test::BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    program = objectOf(createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb));
    ASSERT_NE(program, nullptr);
    builtIns = createProgramUniformStorage(ctx);
    ASSERT_NE(builtIns, nullptr);
    initUniformStore(*builtIns, ctx);
    auto entry = std::make_unique<UniformLocationEntry>();
    entry->firstLocation = kKey;
    entry->rows = 4;
    entry->valueSlotCount = 1;
    builtIns->locations[kKey] = std::move(entry);
    builtIns->valueSlots.resize(1);
    builtIns->pointEntriesAtValueSlots();
    useBuiltInStorage(ctx, builtIns);
    program->uniformStorage->builtInUniformIds = {kKey};

    stage = new HardwareProgram();
    stage->hardwareStage = 2;
    stage->programMetadataImpl = &metadata;
    stage->builtInFirstSlot.assign(kKey + 1, kNoFirstSlot);
    stage->builtInFirstSlot[kKey] = 0;
    UniformSlot slot;
    slot.residence = kSlotInMemory;
    slot.destination = reinterpret_cast<uintptr_t>(shadow);
    stage->builtInSlots.push_back(slot);
    ASSERT_TRUE(stage->samplers.resize(1));
    auto* sampler = new StageSamplerEntry();
    sampler->unit = kUnit;
    sampler->targetIndex = kTarget;
    sampler->hasCorrelatedUniforms = 1;
    sampler->correlatedUniformIds = {kKey};
    stage->samplers.entries[0] = sampler;
    program->stages[kFragment] = stage;
    bindBuiltInUniformsToProgram(*builtIns, ctx, *program);
    program->stages[kFragment] = nullptr;

    ctx->programManager->currentProgram = program;
    ctx->programManager->boundStages[kFragment] = stage;
    texture.width = 16;
    texture.height = 4;
    TextureObject*& bound = ctx->texture.textureUnits[kUnit].boundTexture[kTarget];
    savedTexture = bound;
    bound = &texture;
  }

  void TearDown() override {
    ctx->texture.textureUnits[kUnit].boundTexture[kTarget] = savedTexture;
    ctx->programManager->boundStages[kFragment] = nullptr;
    ctx->programManager->currentProgram = nullptr;
    delete stage;
    useBuiltInStorage(ctx, nullptr);
    destroyProgramUniformStorage(builtIns);
    BareGlslContext::TearDown();
  }

  /// One draw's refresh with the flag word \p flags.
  void refresh(uint64_t flags) {
    ctx->flags = flags;
    stage->defaultBlockDirty = 0;
    ProgramManager::updateStageResources(ctx);
  }

  ProgramObject* program = nullptr;
  ProgramUniformStorage* builtIns = nullptr;
  HardwareProgram* stage = nullptr;
  ProgramMetadataImpl metadata;
  TextureObject texture{};
  TextureObject* savedTexture = nullptr;
  uint32_t shadow[4] = {};
};

TEST_F(StageResourceRefresh, TheTextureBitsRefreshAStageWithDriverUniforms) {
  struct Case {
    const char* what;
    uint8_t usesDriverUniforms;
    uint64_t flags;
    bool refreshed;
    uint8_t ready;
  };
  // The bare context has no upload pools: a draw that must upload the
  // default block (bit 43) finds the stage not ready, constant promotion
  // being off.
  const Case cases[] = {
      {"bit 40", 1, kFlagWordTextureState, true, 1},
      {"bit 50, the next dispatch's", 1, kFlagWordComputeTextureState, false, 1},
      {"no texture bit", 1, kFlagWordStageResources | kFlagWordStageConstants, false, 0},
      {"a program without driver uniforms", 0, kFlagWordTextureState, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(shadow, 0, sizeof shadow);
    metadata.usesDriverUniforms = c.usesDriverUniforms;
    refresh(c.flags);
    EXPECT_EQ(shadow[0], c.refreshed ? stageResourceRefreshBitsOf(0.0625f) : 0u);
    EXPECT_EQ(shadow[1], c.refreshed ? stageResourceRefreshBitsOf(0.25f) : 0u);
    EXPECT_EQ(stage->defaultBlockDirty, c.refreshed ? 1 : 0);
    EXPECT_EQ(ctx->programManager->stageReady[kFragment], c.ready);
    EXPECT_EQ(ctx->programManager->stageReady[0], 0) << "a stage without a program";
  }
}

} // namespace
} // namespace qa
