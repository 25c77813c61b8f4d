// What binding and unbinding an optional stage's program marks, on a
// context over the simulated kernel with a geometry cache of no program
// (the binds compare cache pointers and read no declarations): a bind
// marks the stage's variant (its program key), its stage command and its
// constants; an unbind marks the stage command and the constants and
// leaves the program key clear, since no variant of an absent stage is
// selected.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareDirtyBits.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

class StageBindMarkingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
  }
  void TearDown() override {
    if (ctx)
      gpu().hardware.geometryProgram = nullptr;
    test::CurrentContextOnKernel::TearDown();
  }
  GeometryShaderVariantCache geometry;
};

TEST_F(StageBindMarkingOnKernel, AnUnbindLeavesTheProgramKeyClear) {
  HardwareContext& hw = gpu().hardware;
  const struct Step {
    const char* what;
    const ShaderVariantCache* program;
    bool key, stageCommand, constants;
  } steps[] = {
      {"a bind", &geometry, true, true, true},
      {"the unbind", nullptr, false, true, true},
      {"an unbind of the absent stage", nullptr, false, false, false},
  };
  for (const Step& step : steps) {
    hw.dirty = HardwareDirtyBits{};
    bindGeometryProgram(hw, step.program);
    const uint64_t dirty = hw.dirty.pipelineDirty;
    EXPECT_EQ((dirty & kPipelineDirtyGeometryProgramKey) != 0, step.key) << step.what;
    EXPECT_EQ((dirty & kPipelineDirtyGeometryStage) != 0, step.stageCommand) << step.what;
    EXPECT_EQ((dirty & kPipelineDirtyGeometryConstants) != 0, step.constants) << step.what;
    EXPECT_EQ(dirty & (kPipelineDirtyProgramKeys & ~kPipelineDirtyGeometryProgramKey), 0u) << step.what;
  }
}

} // namespace
} // namespace qa
