// The pipeline checks on a bare context, over pipelines whose stage
// programs the tests lay by hand (which stages each program has code for,
// whether it is separable, where the pipeline holds it): the consistency
// check of a stage assignment and glValidateProgramPipeline's body, with
// the lines each leaves in the pipeline's log.
#include "core/context/ContextVersion.h"
#include "core/context/GlConstants.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/PipelineValidation.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kVS = 1u << kVertexStage;
constexpr uint32_t kTCS = 1u << kTessControlStage;
constexpr uint32_t kTES = 1u << kTessEvaluationStage;
constexpr uint32_t kGS = 1u << kGeometryStage;
constexpr uint32_t kFS = 1u << kFragmentStage;

constexpr const char* kNotActive = "Pipeline contains a program which is not active for all its stages.\n";
constexpr const char* kNotSeparable = "Pipeline contains a program which is not separable.\n";
constexpr const char* kNotSeparableAtValidation = "Pipeline contains a program which is not separable\n";
constexpr const char* kNoVertex = "Geometry shader object: no attached vertex shader object.\n";

/// One stage program of a case: the stages it has code for, whether it is
/// separable, whether its tessellation-control stage is the driver's, and
/// the pipeline stages it is put in.
struct StageProgram {
  uint32_t code;
  bool separable;
  uint32_t placedIn;
  bool driverTessControl = false;
};

class PipelineChecks : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(resolveContextVersion(ctx->version, 4, 4, ProfileCompatibility, false, false), VersionResolved);
    pipeline.reset(new ProgramPipelineObject());
  }

  void TearDown() override {
    pipeline.reset();
    // The stage programs point at the fixture's stage objects, which the
    // programs' release must not see.
    for (ProgramObject* program : programs)
      for (HardwareProgram*& stage : program->stages)
        stage = nullptr;
    programs.clear();
    BareGlslContext::TearDown();
    stageObjects.clear();
  }

  /// Lays the programs of \p layout and puts each in its stages.
  void lay(const std::vector<StageProgram>& layout) {
    for (const StageProgram& entry : layout) {
      ProgramObject* program = objectOf(createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb));
      ASSERT_NE(program, nullptr);
      program->linked = 1;
      ProgramMetadataImpl* metadata = ProgramMetadataImpl::create();
      ASSERT_NE(metadata, nullptr);
      ProgramMetadata::release(program->metadata);
      program->metadata = metadata;
      metadata->separable = entry.separable ? 1 : 0;
      metadata->hasDefaultTessControl = entry.driverTessControl ? 1 : 0;
      for (uint32_t s = 0; s < kProgramStages; ++s)
        if (entry.code & (1u << s))
          program->stages[s] = stageObject();
      for (uint32_t s = 0; s < kProgramStages; ++s) {
        if (!(entry.placedIn & (1u << s)))
          continue;
        pipeline->stagePrograms[s] = program;
        pipeline->stages[s] = program->stages[s];
      }
      programs.push_back(program);
    }
  }

  HardwareProgram* stageObject() {
    stageObjects.push_back(std::make_unique<HardwareProgram>());
    return stageObjects.back().get();
  }

  std::string log() const { return pipeline->infoLog.getText(); }

  std::unique_ptr<ProgramPipelineObject> pipeline;
  std::vector<ProgramObject*> programs;
  std::vector<std::unique_ptr<HardwareProgram>> stageObjects;
};

struct ConsistencyCase {
  const char* what;
  std::vector<StageProgram> layout;
  bool consistent;
  const char* log;
};

TEST_F(PipelineChecks, AnAssignmentChecksEachProgramOnceInStageOrder) {
  const ConsistencyCase cases[] = {
      {"vertex and fragment code in both stages", {{kVS | kFS, true, kVS | kFS}}, true, ""},
      {"vertex and fragment code in the vertex stage only", {{kVS | kFS, true, kVS}}, false, kNotActive},
      {"two programs, one stage each", {{kVS, true, kVS}, {kFS, true, kFS}}, true, ""},
      {"a program that is not separable", {{kVS, false, kVS}, {kFS, true, kFS}}, false, kNotSeparable},
      {"the first failing program ends the check",
       {{kVS | kFS, true, kVS}, {kGS, false, kGS}},
       false,
       kNotActive},
      {"a geometry program without vertex program", {{kGS, true, kGS}}, false, kNoVertex},
      {"the driver's tessellation-control stage is not asked for",
       {{kVS, true, kVS}, {kTCS | kTES, true, kTES, true}},
       true,
       ""},
      {"an own tessellation-control stage is", {{kVS, true, kVS}, {kTCS | kTES, true, kTES}}, false, kNotActive},
  };
  for (const ConsistencyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    lay(c.layout);
    EXPECT_EQ(checkPipelineStages(*pipeline, ctx), c.consistent);
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(PipelineChecks, ValidationNamesAProgramThatIsNotSeparableWithoutFullStop) {
  struct Case {
    const char* what;
    std::vector<StageProgram> layout;
    bool status;
    const char* log;
  };
  const Case cases[] = {
      {"separable programs", {{kVS, true, kVS}, {kFS, true, kFS}}, true, ""},
      {"one program not separable", {{kVS, true, kVS}, {kFS, false, kFS}}, false, kNotSeparableAtValidation},
      {"each program that is not separable is named",
       {{kVS, false, kVS}, {kFS, false, kFS}},
       false,
       "Pipeline contains a program which is not separable\nPipeline contains a program which is not separable\n"},
      {"a program in two stages is named once", {{kVS | kFS, false, kVS | kFS}}, false, kNotSeparableAtValidation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    lay(c.layout);
    pipeline->setStagesConsistent(false);
    validateProgramPipeline(*pipeline, ctx);
    EXPECT_EQ(pipeline->stagesConsistent(), c.status);
    EXPECT_EQ(log(), c.log);
    for (const ProgramObject* program : programs)
      EXPECT_EQ(std::string(program->infoLog.getText()), "") << "no sampler finding";
  }
}

} // namespace
} // namespace qa::test
