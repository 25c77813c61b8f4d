// What the validators read of the GL context, on an OpenGL ES 3.1 context
// over the simulated kernel: an active occlusion query reaches the
// hardware context, and each change of it has the next validation send
// the pixel-shader extra command again.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/draw/ValidationInputs.h"
#include "core/queries/QueryManager.h"
#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

class ValidationInputsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
    ASSERT_NE(ctx->queryManager, nullptr);
  }
  void TearDown() override {
    if (ctx && ctx->queryManager)
      ctx->queryManager->occlusionSlot = nullptr;
    test::CurrentContextOnKernel::TearDown();
  }
};

TEST_F(ValidationInputsOnKernel, AnActiveOcclusionQueryReachesTheExtraCommand) {
  QueryObject query{};
  struct Step {
    const char* what;
    QueryObject* active;
    uint8_t flag;
    bool resent;
  } const steps[] = {
      {"no query", nullptr, 0, false},
      {"a query begun", &query, 1, true},
      {"still active", &query, 1, false},
      {"the query ended", nullptr, 0, true},
  };
  HardwareContext& hw = gpu().hardware;
  for (const Step& step : steps) {
    ctx->queryManager->occlusionSlot = step.active;
    hw.dirty.pipelineDirty &= ~kPipelineDirtySampleShading;
    draw::noteValidationInputs(ctx, gpu());
    EXPECT_EQ(hw.occlusionQueryActive, step.flag) << step.what;
    EXPECT_EQ((hw.dirty.pipelineDirty & kPipelineDirtySampleShading) != 0, step.resent) << step.what;
  }
}

} // namespace
} // namespace qa
