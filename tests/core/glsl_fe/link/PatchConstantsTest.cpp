// Patch constants between the tessellation stages: the control stage's
// manager packs its patch outputs and publishes them in the program's patch
// list, and the evaluation stage's manager gives each of its patch inputs
// the slots of the entry it reads, whatever order it declares them in.
// Hand-made records stand for what the allocation pass requests, so that
// every rule is reached without the checks in front of it.
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl_fe/link/inc/VaryingPacker.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using test::floatType;

struct PatchVarying {
  const char *name;
  __GLSLvariableType type;
};

const PatchVarying kInner{"gl_TessLevelInner", floatType(1, 2)};
const PatchVarying kOuter{"gl_TessLevelOuter", floatType(1, 4)};

/// The patch list between a control and an evaluation stage of one program.
class PatchConstants : public ::testing::Test {
protected:
  /// Packs \p outputs as the control stage's patch outputs into the list.
  int32_t packControl(const std::vector<PatchVarying> &outputs) {
    RegManagerSetup setup;
    setup.stageMask = 0x17;
    setup.patchOutputList = &list;
    setup.packer = &packer;
    setup.infoLog = &infoLog;
    control = test::makeRegManager(1, setup);
    for (const PatchVarying &output : outputs) {
      RegisterId id = 0;
      EXPECT_EQ(control->requestPatchVarying(output.name, output.type, id, true, 0), kRegOk) << output.name;
    }
    return control->packTessPatchOutputs();
  }

  /// Matches \p inputs as the evaluation stage's patch inputs against the
  /// list; \p firstSeparable makes the stage the first of a separable
  /// program.
  int32_t matchEvaluation(const std::vector<PatchVarying> &inputs, bool firstSeparable = false) {
    RegManagerSetup setup;
    setup.stageMask = firstSeparable ? 0x4 : 0x17;
    setup.patchInputList = &list;
    setup.firstSeparableStage = firstSeparable;
    setup.separable = firstSeparable;
    setup.infoLog = &infoLog;
    evaluation = test::makeRegManager(2, setup);
    for (const PatchVarying &input : inputs) {
      RegisterId id = 0;
      EXPECT_EQ(evaluation->requestPatchVarying(input.name, input.type, id, false, 0), kRegOk) << input.name;
    }
    return evaluation->matchTessPatchInputs();
  }

  static const VaryingRecord *named(const std::vector<VaryingRecord> &records, const std::string &name) {
    for (const VaryingRecord &record : records)
      if (record.name == name)
        return &record;
    return nullptr;
  }

  std::string log() const { return infoLog.getText(); }

  __GLshaderVaryingList list;
  VaryingPacker packer;
  ObjectInfoLog infoLog;
  std::unique_ptr<GlslRegManager> control, evaluation;
};

TEST_F(PatchConstants, EachPatchInputReadsTheSlotsItsControlOutputWasWrittenTo) {
  ASSERT_EQ(packControl({{"pa", floatType(4)}, {"pb", floatType(1)}, {"pc", floatType(2)}, kOuter, kInner}), kRegOk)
      << log();
  // No two control outputs share a cell of the patch slots.
  std::set<uint32_t> cells;
  for (const VaryingRecord &output : control->patchOutputs) {
    ASSERT_TRUE(output.veiAssigned) << output.name;
    uint32_t width = output.variableType.rows;
    for (uint32_t vei : output.veis)
      for (uint32_t c = 0; c < width; ++c)
        EXPECT_TRUE(cells.insert(getVeiSlot(vei) * 4 + getVeiComponent(vei) + c).second) << output.name;
  }

  // The evaluation stage declares three of them, in another order.
  ASSERT_EQ(matchEvaluation({{"pc", floatType(2)}, kOuter, {"pa", floatType(4)}}), kRegOk) << log();
  for (const char *name : {"pc", "gl_TessLevelOuter", "pa"}) {
    SCOPED_TRACE(name);
    const VaryingRecord *input = named(evaluation->patchInputs, name);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->veis, named(control->patchOutputs, name)->veis);
  }
  // What it does not declare still becomes one of its patch inputs, with
  // the slots and the usage of the control stage's output.
  ASSERT_EQ(evaluation->patchInputs.size(), 5u);
  for (const auto &[name, usage] : {std::pair<const char *, uint8_t>{"pb", 1}, {"gl_TessLevelInner", 23}}) {
    SCOPED_TRACE(name);
    const VaryingRecord *input = named(evaluation->patchInputs, name);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->usage, usage);
    EXPECT_EQ(input->category, uint8_t(RegisterCategory::PatchInput));
    EXPECT_EQ(input->veis, named(control->patchOutputs, name)->veis);
  }
}

TEST_F(PatchConstants, FailuresOfThePackingAndTheMatching) {
  struct Case {
    const char *what;
    std::vector<PatchVarying> outputs;
    std::vector<PatchVarying> inputs;
    int32_t packed;
    int32_t matched;
    const char *log;
  };
  const Case cases[] = {
      {"an array of 40 vec4 patch outputs", {{"big", floatType(4, 40)}}, {}, kRegLinkError, kRegOk,
       "Not enough space for defined patch constants.\n"},
      {"an input reading a control output with another type",
       {{"pv", floatType(4)}, {"pf", floatType(1)}},
       {{"pv", floatType(3)}, {"pf", floatType(1)}},
       kRegOk,
       kRegLinkError,
       "Type mismatch: Type of pv different between shaders.\n"},
      {"two such inputs, both reported",
       {{"pv", floatType(4)}, {"pf", floatType(1)}},
       {{"pv", floatType(3)}, {"pf", floatType(2)}},
       kRegOk,
       kRegLinkError,
       "Type mismatch: Type of pv different between shaders.\nType mismatch: Type of pf different between shaders.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    infoLog.reset();
    list.clear();
    ASSERT_EQ(packControl(c.outputs), c.packed);
    if (c.packed == kRegOk) {
      EXPECT_EQ(matchEvaluation(c.inputs), c.matched);
    }
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(PatchConstants, TheFirstStageOfASeparableProgramLaysOutBothTessellationLevels) {
  // It reads only the outer levels; another program's control stage writes
  // both, so both are laid out.
  ASSERT_EQ(matchEvaluation({kOuter, {"pa", floatType(4)}}, true), kRegOk) << log();
  const __GLshaderVarying *inner = list.findByUsage(23, nullptr, false);
  const __GLshaderVarying *outer = list.findByUsage(24, nullptr, false);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(inner->registerIds.size(), 2u);
  EXPECT_EQ(outer->registerIds.size(), 4u);
  EXPECT_EQ(named(evaluation->patchInputs, "gl_TessLevelOuter")->veis, outer->registerIds);
  // The synthesized inner levels are an input of the stage too.
  const VaryingRecord *innerInput = named(evaluation->patchInputs, "gl_TessLevelInner");
  ASSERT_NE(innerInput, nullptr);
  EXPECT_EQ(innerInput->veis, inner->registerIds);
}

/// Whole links over the front end's compiles.
class PatchConstantLink : public ProgramLinkFixture {};

TEST_F(PatchConstantLink, ASeparableEvaluationStageReadingTheOuterLevelsPublishesBoth) {
  ASSERT_EQ(link({{kTessEvaluation, "#version 440\nlayout(triangles) in;\n"
                                    "in gl_PerVertex { vec4 gl_Position; } gl_in[];\nout gl_PerVertex { vec4 gl_Position; };\n"
                                    "void main() { gl_Position = vec4(gl_TessLevelOuter[1]); }\n"}},
                 {}, 1),
            1)
      << log();
  ASSERT_NE(program->mPatchConstants, nullptr);
  const __GLshaderVarying *inner = program->mPatchConstants->findByUsage(23, nullptr, false);
  const __GLshaderVarying *outer = program->mPatchConstants->findByUsage(24, nullptr, false);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(inner->registerIds.size(), 2u);
  EXPECT_EQ(outer->registerIds.size(), 4u);
}

TEST_F(PatchConstantLink, TheControlStagePublishesEveryPatchOutputItWrites) {
  ASSERT_EQ(link({{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {kTessControl, "#version 440\nlayout(vertices = 3) out;\npatch out vec4 pa;\npatch out float pb;\n"
                                 "void main() { pa = vec4(1.0); pb = 2.0; gl_TessLevelOuter[0] = 1.0;\n"
                                 "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n"},
                  {kTessEvaluation, "#version 440\nlayout(triangles) in;\npatch in float pb;\npatch in vec4 pa;\n"
                                    "void main() { gl_Position = pa * pb; }\n"},
                  {kFragment, "#version 440\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n"}}),
            1)
      << log();
  ASSERT_NE(program->mPatchConstants, nullptr);
  const __GLshaderVaryingList &patch = *program->mPatchConstants;
  const __GLshaderVarying *pa = patch.findByName("pa", nullptr);
  const __GLshaderVarying *pb = patch.findByName("pb", nullptr);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(pa->registerIds.size(), 1u);
  ASSERT_EQ(pb->registerIds.size(), 1u);
  EXPECT_NE(getVeiSlot(pa->registerIds[0]) * 4 + getVeiComponent(pa->registerIds[0]),
            getVeiSlot(pb->registerIds[0]) * 4 + getVeiComponent(pb->registerIds[0]));
}

} // namespace
} // namespace qa
