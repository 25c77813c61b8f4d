// What a vertex program bind decides about the vertex inputs: the inputs
// count as unchanged only when both input declarations may be compared
// field by field and describe the same inputs (count, slots in input
// order, the highest slot, the highest slot that is no system value, the
// system value count) and pair as many 64-bit slots; a first bind and an
// unbind count as changed. A change raises the context's vertex-buffer and
// vertex-element flags, which its next draw folds into the vertex-buffer
// and vertex-element bits; on a context over the simulated kernel, with
// the vertex caches of linked programs.
#include "tests/core/resources/LinkedProgramOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramObject.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>

namespace qa {
namespace {

/// A comparable declaration of two inputs at slots 0 and 3, one of them a
/// system value, and one pair of 64-bit slots.
ShaderDeclInfo twoInputs() {
  ShaderDeclInfo info;
  info.reset();
  info.flags0 |= 1u << 0;
  info.usedCount = 2;
  info.positionToSlot[0] = 0;
  info.positionToSlot[1] = 3;
  info.lastSlot = 3;
  info.lastPlainSlot = 0;
  info.systemCount = 1;
  info.slotPairCount = 1;
  return info;
}

TEST(VertexInputComparison, OnlyComparableDeclarationsOfTheSameInputsAreUnchanged) {
  const struct Case {
    const char* what;
    std::function<void(ShaderDeclInfo&)> change;
    bool changes;
  } cases[] = {
      {"the same inputs", [](ShaderDeclInfo&) {}, false},
      {"a field outside the description (the input hash)", [](ShaderDeclInfo& d) { d.inputHash = 99; }, false},
      {"a format outside the description", [](ShaderDeclInfo& d) { d.positionFormat[0] = 5; }, false},
      {"not comparable field by field", [](ShaderDeclInfo& d) { d.flags0 &= ~1u; }, true},
      {"another input count", [](ShaderDeclInfo& d) { d.usedCount = 1; }, true},
      {"another slot of an input", [](ShaderDeclInfo& d) { d.positionToSlot[1] = 4; }, true},
      {"another highest slot", [](ShaderDeclInfo& d) { d.lastSlot = 4; }, true},
      {"another highest plain slot", [](ShaderDeclInfo& d) { d.lastPlainSlot = 3; }, true},
      {"another system value count", [](ShaderDeclInfo& d) { d.systemCount = 0; }, true},
      {"another count of 64-bit pairs", [](ShaderDeclInfo& d) { d.slotPairCount = 2; }, true},
  };
  const ShaderDeclInfo outgoing = twoInputs();
  for (const Case& c : cases) {
    ShaderDeclInfo incoming = twoInputs();
    c.change(incoming);
    EXPECT_EQ(vertexInputsChange(&outgoing, &incoming), c.changes) << c.what;
    EXPECT_EQ(vertexInputsChange(&incoming, &outgoing), c.changes) << c.what << ", the other way";
  }
  EXPECT_TRUE(vertexInputsChange(nullptr, &outgoing)) << "a first bind";
  EXPECT_TRUE(vertexInputsChange(&outgoing, nullptr)) << "an unbind";
}

constexpr const char* kVertexBindInputsFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr uint64_t kVertexInputFlags = kContextFlagVertexBuffersDirty | kContextFlagVertexElementsDirty;

class VertexBindInputsOnKernel : public test::ProgramContextOnKernel {
protected:
  const ShaderVariantCache* vertexCacheOf(GLuint name) {
    auto* program = static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
    HardwareProgram* stage = program ? program->stages[kVertexStage] : nullptr;
    return stage ? stage->cache() : nullptr;
  }
};

TEST_F(VertexBindInputsOnKernel, ABindWhoseInputsChangeRaisesTheContextsVertexInputFlags) {
  const GLuint readsOne =
      test::linkedProgram("#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n", kVertexBindInputsFragment);
  const GLuint readsTwo = test::linkedProgram(
      "#version 330\nlayout(location = 0) in vec4 p;\nlayout(location = 1) in vec4 q;\n"
      "void main() { gl_Position = p + q; }\n",
      kVertexBindInputsFragment);
  const GLuint readsOneAgain =
      test::linkedProgram("#version 330\nin vec4 p;\nvoid main() { gl_Position = p * 2.0; }\n", kVertexBindInputsFragment);
  const ShaderVariantCache* one = vertexCacheOf(readsOne);
  const ShaderVariantCache* two = vertexCacheOf(readsTwo);
  const ShaderVariantCache* oneAgain = vertexCacheOf(readsOneAgain);
  ASSERT_TRUE(one && two && oneAgain);
  HardwareContext& hw = gpu().hardware;
  const struct Step {
    const char* what;
    const ShaderVariantCache* vertex;
    bool raises;
  } steps[] = {
      {"a first bind", one, true},
      {"the same program again", one, false},
      {"two inputs after one", two, true},
      {"one input after two", one, true},
      {"another program of the same input", oneAgain, false},
      {"an unbind", nullptr, true},
  };
  bindVertexProgram(hw, nullptr);
  for (const Step& step : steps) {
    ctx->flags &= ~kVertexInputFlags;
    bindVertexProgram(hw, step.vertex);
    EXPECT_EQ(ctx->flags & kVertexInputFlags, step.raises ? kVertexInputFlags : 0u) << step.what;
  }
}

} // namespace
} // namespace qa
