// The order in which each stage's generation declares its inputs and
// outputs to the stage's IR module, read back from the modules of whole
// in-process links: the module numbers its locations in declaration order,
// so each table's declared locations show the order. Inputs of the usages a
// stage declares late come after all others, each group in slot order;
// outputs go in slot order; a tessellation stage's patch slots raise the
// module's highest patch slot.
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"
#include "tests/core/glsl_fe/link/TessellationVaryings.h"

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

struct Declared {
  uint32_t slot;
  uint8_t usage;
};

/// The used entries of \p table in the order they were declared.
std::vector<Declared> declarationOrder(const LocationEntry (&table)[kShaderIrLocationCount]) {
  std::vector<std::pair<uint8_t, Declared>> entries;
  for (uint32_t slot = 0; slot < kShaderIrLocationCount; ++slot)
    if (table[slot].declaredLocation != kUnusedLocation)
      entries.push_back({table[slot].declaredLocation, Declared{slot, table[slot].usage}});
  std::sort(entries.begin(), entries.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Declared> order;
  for (const auto &entry : entries)
    order.push_back(entry.second);
  return order;
}

/// IR usages each stage declares after its other inputs: gl_FragCoord and
/// the like (1), gl_PointSize (8) outside tessellation, gl_TessCoord (12),
/// gl_InvocationID (27) of the control and geometry stages, gl_PrimitiveID
/// (26) outside fragment, and the rest as their stages have them.
bool isLate(uint8_t usage, uint8_t stage) {
  const bool tessellation = stage == 1 || stage == 2;
  switch (usage) {
  case 12: case 45: case 46:
    return true;
  case 8:
    return !tessellation;
  case 27:
    return stage == 1 || stage == 3;
  case 1: case 21: case 28: case 30:
    return stage == 3 || stage == 4;
  case 26:
    return stage != 4;
  case 20:
    return stage == 0 || stage == 3 || stage == 5;
  default:
    return false;
  }
}

/// Early inputs then late ones, each group in slot order.
void expectInputOrder(const std::vector<Declared> &order, uint8_t stage) {
  bool lateSeen = false;
  int64_t previousSlot = -1;
  for (const Declared &entry : order) {
    const bool late = isLate(entry.usage, stage);
    SCOPED_TRACE("slot " + std::to_string(entry.slot) + " usage " + std::to_string(entry.usage));
    if (late && !lateSeen) {
      lateSeen = true;
      previousSlot = -1;
    }
    EXPECT_EQ(late, lateSeen) << "an early input after a late one";
    EXPECT_GT(int64_t(entry.slot), previousSlot) << "out of slot order";
    previousSlot = entry.slot;
  }
}

std::set<uint8_t> usagesOf(const std::vector<Declared> &order) {
  std::set<uint8_t> usages;
  for (const Declared &entry : order)
    usages.insert(entry.usage);
  return usages;
}

template <typename Base> class ModulesOf : public Base {
protected:
  using Base::Base;
  const ShaderIrModule *moduleOf(uint8_t stage) const {
    for (IntermediateShader *shader : this->outputs)
      if (shader && shader->getStage() == stage && shader->getHandle())
        return shader->getHandle()->module;
    return nullptr;
  }
};

class StageDeclarations : public ModulesOf<ProgramLinkFixture> {};

/// The demo's program is an OpenGL ES 3.0 one.
class DemoStageDeclarations : public ModulesOf<ProgramLinkFixture> {
protected:
  DemoStageDeclarations() : ModulesOf<ProgramLinkFixture>(12, ApiKind::Es) {}
};

TEST_F(DemoStageDeclarations, TheDemosStagesDeclareTheirPositionAndColourOutputs) {
  ASSERT_EQ(link({{kVertex, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {kFragment, "#version 300 es\nprecision mediump float;\nout vec4 c;\n"
                              "void main() { c = vec4(1.0); }\n"}}),
            1)
      << log();
  const ShaderIrModule *vertex = moduleOf(kVertex), *fragment = moduleOf(kFragment);
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(fragment, nullptr);
  // No inputs; the position (IR usage 1) and the colour (13), each at
  // slot 0 with every component.
  EXPECT_TRUE(declarationOrder(vertex->mInReg).empty());
  EXPECT_TRUE(declarationOrder(fragment->mInReg).empty());
  for (const auto &[module, usage] : {std::pair<const ShaderIrModule *, uint8_t>{vertex, 1}, {fragment, 13}}) {
    SCOPED_TRACE(int(usage));
    const std::vector<Declared> outputs = declarationOrder(module->mOutReg);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].slot, 0u);
    EXPECT_EQ(outputs[0].usage, usage);
    EXPECT_EQ(module->mOutReg[0].attribute2, 15);
  }
}

TEST_F(StageDeclarations, AFragmentStageDeclaresItsLateInputsAfterAllOthers) {
  ASSERT_EQ(link({{kVertex, "#version 440\nout vec4 a;\nflat out int k;\nout vec2 b;\n"
                            "void main() { a = vec4(1.0); k = 1; b = vec2(1.0); gl_Position = vec4(0.0); }\n"},
                  {kFragment, "#version 440\nin vec4 a;\nflat in int k;\nin vec2 b;\nout vec4 o;\n"
                              "void main() { o = a + gl_FragCoord + vec4(float(k), b, 0.0)\n"
                              "  + vec4(gl_FrontFacing ? 1.0 : 0.0); }\n"}}),
            1)
      << log() << internalLogText();
  const ShaderIrModule *fragment = moduleOf(kFragment);
  ASSERT_NE(fragment, nullptr);
  const std::vector<Declared> order = declarationOrder(fragment->mInReg);
  const std::set<uint8_t> usages = usagesOf(order);
  // The late ones are there: gl_FragCoord (1) and gl_FrontFacing (21).
  EXPECT_EQ(usages.count(1), 1u);
  EXPECT_EQ(usages.count(21), 1u);
  EXPECT_EQ(order.size(), 5u);
  expectInputOrder(order, kFragment);
}

TEST_F(StageDeclarations, EachStageOfATessellationProgramDeclaresInTheStagesOrder) {
  ASSERT_EQ(link({{kVertex, test::kTessVertex},
                  {kTessControl, test::kTessControl},
                  {kTessEvaluation, test::kTessEvaluation},
                  {kFragment, test::kTessFragment}}),
            1)
      << log();
  for (uint8_t stage : {kVertex, kTessControl, kTessEvaluation, kFragment})
    ASSERT_NE(moduleOf(stage), nullptr) << int(stage);
  for (uint8_t stage : {kTessControl, kTessEvaluation, kFragment}) {
    SCOPED_TRACE(int(stage));
    expectInputOrder(declarationOrder(moduleOf(stage)->mInReg), stage);
  }
  // Outputs in slot order.
  for (uint8_t stage : {kVertex, kTessControl, kTessEvaluation}) {
    SCOPED_TRACE(int(stage));
    const std::vector<Declared> outputs = declarationOrder(moduleOf(stage)->mOutReg);
    EXPECT_FALSE(outputs.empty());
    for (size_t i = 1; i < outputs.size(); ++i)
      EXPECT_GT(outputs[i].slot, outputs[i - 1].slot);
  }
  // Both tessellation stages note the highest patch slot the patch list
  // holds.
  ASSERT_NE(program->mPatchConstants, nullptr);
  uint32_t highest = 0;
  for (const __GLshaderVarying &entry : program->mPatchConstants->varyings)
    for (uint32_t vei : entry.registerIds)
      highest = std::max(highest, getVeiSlot(vei));
  EXPECT_GT(highest, 0u);
  EXPECT_EQ(moduleOf(kTessControl)->highestPatchConstantEntry(), highest);
  EXPECT_EQ(moduleOf(kTessEvaluation)->highestPatchConstantEntry(), highest);
}

} // namespace
} // namespace qa
