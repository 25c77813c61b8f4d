// Pipeline stage assignment on a bare context with hand-laid separable
// programs: which stages a program fills, the stage executables and shape
// the pipeline takes from it, the sampler records counted and copied once
// per program, the tessellation-control stage a lone evaluation stage
// brings, the serial of a relink, registration once per program, the
// driver-made stage hidden from the query, a deletion whose name
// cannot be released leaving the pipeline whole, the block flags merged
// from the stage programs, the metadata block of each hardware stage and
// the float parameter query.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl/BareGlslContextFixture.h"

#include "core/context/Extensions.h"
#include "core/context/GlConstants.h"
#include "core/context/GlError.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

class PipelineStages : public BareGlslContext {
protected:
  void SetUp() override {
    BareGlslContext::SetUp();
    if (HasFatalFailure())
      return;
    ctx->pipelineManager = createPipelineManager(0, ctx);
    ASSERT_TRUE(ctx->pipelineManager && ctx->pipelineManager->pipelineNames);
  }

  void TearDown() override {
    disarmAllocationFaults();
    destroyPipelineManager(ctx, ctx->pipelineManager);
    ctx->pipelineManager = nullptr;
    BareGlslContext::TearDown();
  }

  /// A linked separable program with code and stage metadata for
  /// \p stages and \p samplers sampler element records (units 100, 101...).
  ProgramObject& program(std::initializer_list<uint32_t> stages, uint32_t samplers = 0) {
    const uint32_t name = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
    ProgramObject& made = *objectOf(name);
    made.linked = 1;
    made.uniformStorageReady = 1;
    made.linkSerial = takeLinkSerial();
    made.metadata = ProgramMetadata::create();
    made.metadata->separable = 1;
    for (uint32_t stage : stages) {
      made.stages[stage] = new HardwareProgram();
      made.metadata->setShaderMetadata(stage, new ShaderMetadataImpl(uint8_t(stage)));
    }
    made.samplerElementCount = samplers;
    made.samplerElements =
        static_cast<ProgramSamplerElement*>(std::calloc(samplers ? samplers : 1, sizeof(ProgramSamplerElement)));
    for (uint32_t i = 0; i < samplers; ++i)
      made.samplerElements[i].samplerType = 100 + i;
    return made;
  }

  ProgramPipelineObject& pipeline(uint32_t& name) {
    PipelineManager::generate(ctx, 1, &name);
    ProgramPipelineObject* made = ctx->pipelineManager->lookupOrCreate(ctx, name);
    EXPECT_NE(made, nullptr);
    return *made;
  }

  static std::vector<uint32_t> units(const ProgramPipelineObject& pipeline) {
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < pipeline.samplerElementCount; ++i)
      found.push_back(pipeline.samplerElements[i].samplerType);
    return found;
  }

  void useStages(uint32_t pipelineName, uint32_t bits, const ProgramObject* program) {
    PipelineManager::useProgramStages(ctx, pipelineName, bits, program ? program->name : 0);
  }
};

// Every bit puts the program into all six stages, each with a reference of
// its own, while only its two stages have executables: no geometry entry
// and shape 0.
TEST_F(PipelineStages, AllBitsFillEveryStageButOnlyTheProgramsExecutables) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  const int32_t before = vf.refCount.load();
  useStages(name, kAllBits, &vf);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t s = 0; s < kProgramStages; ++s) {
    EXPECT_EQ(p.stagePrograms[s], &vf) << s;
    EXPECT_EQ(p.stages[s], vf.stages[s]) << s;
  }
  EXPECT_EQ(p.stages[kGeometryStage], nullptr);
  EXPECT_EQ(p.pipelineShape, 0u);
  EXPECT_TRUE(p.hasPrograms());
  EXPECT_EQ(vf.refCount.load(), before + 6);
  EXPECT_EQ(vf.pipelines.count(&p), 1u);
  GLint answer = -1;
  ASSERT_TRUE(p.answerParameter(GL_GEOMETRY_SHADER, answer));
  EXPECT_EQ(answer, GLint(vf.name));
  // Emptying every stage lets go of each reference and of the link.
  useStages(name, kAllBits, nullptr);
  EXPECT_EQ(vf.refCount.load(), before);
  EXPECT_EQ(vf.pipelines.count(&p), 0u);
  EXPECT_FALSE(p.hasPrograms());
}

// The shape follows the stages that have executables.
TEST_F(PipelineStages, TheShapeFollowsTheGeometryAndTessellationExecutables) {
  const struct {
    const char* what;
    std::initializer_list<uint32_t> stages;
    uint32_t shape;
  } cases[] = {
      {"vertex and fragment", {kVertexStage, kFragmentStage}, 0},
      {"geometry", {kVertexStage, kGeometryStage}, 1},
      {"tessellation evaluation", {kVertexStage, kTessEvaluationStage}, 2},
      {"tessellation control", {kTessControlStage}, 2},
      {"geometry and tessellation", {kTessControlStage, kTessEvaluationStage, kGeometryStage}, 3},
  };
  for (const auto& c : cases) {
    uint32_t name = 0;
    ProgramPipelineObject& p = pipeline(name);
    useStages(name, kAllBits, &program(c.stages));
    EXPECT_EQ(p.pipelineShape, c.shape) << c.what;
  }
}

// A program in two stages counts once in the sampler records and is copied
// once; another program's records follow.
TEST_F(PipelineStages, SamplerRecordsAreCountedAndCopiedOncePerProgram) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage}, 3);
  ProgramObject& geometry = program({kGeometryStage}, 2);
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, &vf);
  EXPECT_EQ(units(p), (std::vector<uint32_t>{100, 101, 102}));
  useStages(name, GL_GEOMETRY_SHADER_BIT, &geometry);
  EXPECT_EQ(units(p), (std::vector<uint32_t>{100, 101, 102, 100, 101}));
  EXPECT_TRUE(p.derivedStateValid);
}

// The merged image list keeps a record only for the stages its program
// occupies in the pipeline; a record no such stage uses is left out.
TEST_F(PipelineStages, ImageRecordsKeepOnlyTheStagesTheirProgramOccupies) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  RuntimeImageUniform both;
  both.stageIndices[kVertexStage] = 0;
  both.stageIndices[kFragmentStage] = 1;
  RuntimeImageUniform fragmentOnly;
  fragmentOnly.stageIndices[kFragmentStage] = 2;
  vf.uniformStorage->imageUniforms = {both, fragmentOnly};
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vf);
  const std::vector<RuntimeImageUniform>& merged = p.uniformStorage->imageUniforms;
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>(merged[0].stageIndices, merged[0].stageIndices + kProgramStages),
            (std::vector<int32_t>{0, -1, -1, -1, -1, -1}));
  useStages(name, GL_FRAGMENT_SHADER_BIT, &vf);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].stageIndices[kFragmentStage], 1);
  EXPECT_EQ(merged[1].stageIndices[kFragmentStage], 2);
}

// The vertex inputs and the geometry layout come from the program of
// their stage when it has code there, and the vertex inputs go with it.
TEST_F(PipelineStages, VertexInputsAndGeometryLayoutFollowTheirStage) {
  ProgramObject& geometry = program({kVertexStage, kGeometryStage});
  geometry.gsInputType = 4;
  geometry.gsOutputType = 5;
  geometry.gsVerticesOut = 12;
  geometry.gsInvocations = 3;
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT | GL_GEOMETRY_SHADER_BIT, &geometry);
  EXPECT_EQ(p.vertexInputMask, geometry.metadata->getVertexInputMask());
  EXPECT_EQ(p.gsInputType, 4);
  EXPECT_EQ(p.gsOutputType, 5);
  EXPECT_EQ(p.gsVerticesOut, 12);
  EXPECT_EQ(p.gsInvocations, 3);
  EXPECT_EQ(p.pipelineShape, 1u);
  p.vertexInputMask = 0x55;
  useStages(name, GL_VERTEX_SHADER_BIT, nullptr);
  EXPECT_EQ(p.vertexInputMask, 0u);
}

// A lone evaluation stage whose link made a tessellation-control stage
// brings that stage along, with a second reference; the query still hides
// the driver's stage.
TEST_F(PipelineStages, ALoneEvaluationStageBringsItsDriverMadeControlStage) {
  ProgramObject& tes = program({kTessControlStage, kTessEvaluationStage});
  tes.metadata->mShadersMetadata[kTessControlStage]->mPackedFlags |= PackedFlag::InternalStage;
  tes.metadata->hasDefaultTessControl = 1;
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  const int32_t before = tes.refCount.load();
  useStages(name, GL_TESS_EVALUATION_SHADER_BIT, &tes);
  EXPECT_EQ(p.stagePrograms[kTessEvaluationStage], &tes);
  EXPECT_EQ(p.stagePrograms[kTessControlStage], &tes);
  EXPECT_EQ(p.stages[kTessControlStage], tes.stages[kTessControlStage]);
  EXPECT_EQ(p.metadata->mShadersMetadata[kTessControlStage], tes.metadata->mShadersMetadata[kTessControlStage]);
  EXPECT_EQ(tes.refCount.load(), before + 2);
  GLint answer = -1;
  ASSERT_TRUE(p.answerParameter(GL_TESS_CONTROL_SHADER, answer));
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(p.answerParameter(GL_TESS_EVALUATION_SHADER, answer));
  EXPECT_EQ(answer, GLint(tes.name));

  // A control stage the application made is no passenger.
  ProgramObject& own = program({kTessControlStage, kTessEvaluationStage});
  uint32_t second = 0;
  ProgramPipelineObject& q = pipeline(second);
  useStages(second, GL_TESS_EVALUATION_SHADER_BIT, &own);
  EXPECT_EQ(q.stagePrograms[kTessControlStage], nullptr);
}

// Re-applying a relinked program empties and refills its stages: two
// steps of the pipeline's serial, the stages as before.
TEST_F(PipelineStages, ARelinkAddsTwoToTheSerial) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, &vf);
  const uint32_t serial = p.linkSerial;
  const int32_t references = vf.refCount.load();
  notifyPipelineOfProgramChange(&p, ctx, vf.name);
  EXPECT_EQ(p.linkSerial, serial + 2);
  EXPECT_EQ(p.stagePrograms[kVertexStage], &vf);
  EXPECT_EQ(p.stagePrograms[kFragmentStage], &vf);
  EXPECT_EQ(vf.refCount.load(), references);
  EXPECT_EQ(vf.pipelines.count(&p), 1u);
}

// The relink of a program flagged for deletion: the detach pass drops the
// pipeline's references, the attach pass still finds the program.
TEST_F(PipelineStages, ARelinkOfADeletedProgramKeepsItForTheAttachPass) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  const uint32_t programName = vf.name;
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vf);
  deleteShaderProgramObject(ctx->glslTableCell->table, ctx, programName);
  ASSERT_EQ(objectOf(programName), &vf) << "the stage keeps the deleted program";
  notifyPipelineOfProgramChange(&p, ctx, programName);
  EXPECT_EQ(p.stagePrograms[kVertexStage], &vf);
  useStages(name, GL_VERTEX_SHADER_BIT, nullptr);
  EXPECT_EQ(objectOf(programName), nullptr) << "the last stage reference ends it";
}

// The first stage of a program not seen here registers it; a second stage
// or pipeline finds it seen.
TEST_F(PipelineStages, AProgramIsRegisteredOnceForTheContext) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  ProgramManager& manager = *ctx->programManager;
  uint32_t first = 0, second = 0;
  pipeline(first);
  pipeline(second);
  EXPECT_FALSE(manager.isSeen(vf.name, vf.linkSerial));
  useStages(first, GL_VERTEX_SHADER_BIT, &vf);
  EXPECT_TRUE(manager.isSeen(vf.name, vf.linkSerial));
  const size_t seen = manager.seenCount();
  useStages(first, GL_FRAGMENT_SHADER_BIT, &vf);
  useStages(second, kAllBits, &vf);
  EXPECT_EQ(manager.seenCount(), seen);
  // A stage without executable registers nothing.
  ProgramObject& vertexOnly = program({kVertexStage});
  useStages(second, GL_FRAGMENT_SHADER_BIT, &vertexOnly);
  EXPECT_FALSE(manager.isSeen(vertexOnly.name, vertexOnly.linkSerial));
}

// A deletion that must split a name range and cannot get the node records
// GL_OUT_OF_MEMORY and leaves the pipeline, its name and its stages whole.
TEST_F(PipelineStages, ADeletionWithoutARangeNodeLeavesThePipelineWhole) {
  ProgramObject& vf = program({kVertexStage, kFragmentStage});
  uint32_t names[3] = {};
  PipelineManager::generate(ctx, 3, names);
  ASSERT_EQ(names[1], 2u);
  ProgramPipelineObject* middle = ctx->pipelineManager->lookupOrCreate(ctx, 2);
  ASSERT_NE(middle, nullptr);
  useStages(2, GL_VERTEX_SHADER_BIT, &vf);
  const int32_t references = vf.refCount.load();
  failAllocationsAfter(0);
  PipelineManager::deletePipelines(ctx, 1, &names[1]);
  disarmAllocationFaults();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(ctx->pipelineManager->find(2), middle);
  EXPECT_EQ(middle->stagePrograms[kVertexStage], &vf);
  EXPECT_EQ(vf.refCount.load(), references);
  PipelineManager::deletePipelines(ctx, 1, &names[1]);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->pipelineManager->find(2), nullptr);
  EXPECT_EQ(vf.refCount.load(), references - 1);
}

// A reservation the table refuses, past the last name or without memory
// for its range, records GL_OUT_OF_MEMORY and hands out no names.
TEST_F(PipelineStages, ARefusedReservationGivesNoNames) {
  uint32_t names[2] = {7, 7};
  failAllocationsAfter(0);
  PipelineManager::generate(ctx, 2, names);
  disarmAllocationFaults();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(names[0], 7u);
  ASSERT_EQ(reserveNames(ctx->pipelineManager->pipelineNames, 0xFFFFFFFEu), 1u);
  PipelineManager::generate(ctx, 2, names);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(names[0], 7u);
  EXPECT_EQ(names[1], 7u);
  PipelineManager::generate(ctx, 1, names);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(names[0], 0xFFFFFFFFu) << "the last name is still free";
}

// The stage bits glUseProgramStages takes: every stage bit with ES 3.1 or
// the ARB extension, only the vertex and fragment bits with the EXT
// extension alone, and always GL_ALL_SHADER_BITS.
TEST_F(PipelineStages, TheAcceptedStageBitsFollowTheContext) {
  enum Offer { EsThreeOne, Arb, ExtOnly, Neither };
  const struct {
    const char* what;
    Offer offer;
    uint32_t bits;
    bool accepted;
  } cases[] = {
      {"ES 3.1, geometry", EsThreeOne, GL_GEOMETRY_SHADER_BIT, true},
      {"ES 3.1, all six", EsThreeOne, 0x3F, true},
      {"ES 3.1, bit 0x40", EsThreeOne, 0x40, false},
      {"ARB, compute", Arb, GL_COMPUTE_SHADER_BIT, true},
      {"ARB, bit 0x80000000", Arb, 0x80000000u, false},
      {"EXT, vertex and fragment", ExtOnly, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, true},
      {"EXT, geometry", ExtOnly, GL_GEOMETRY_SHADER_BIT, false},
      {"EXT, all bits", ExtOnly, kAllBits, true},
      {"EXT, none", ExtOnly, 0, true},
      {"neither, vertex", Neither, GL_VERTEX_SHADER_BIT, false},
      {"neither, all bits", Neither, kAllBits, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->version.gles31OrLater = c.offer == EsThreeOne;
    ctx->info.extensions.enabled[Ext_GL_ARB_separate_shader_objects] = c.offer == Arb;
    ctx->info.extensions.enabled[Ext_GL_EXT_separate_shader_objects] = c.offer == ExtOnly;
    EXPECT_EQ(acceptsStageBits(ctx, c.bits), c.accepted);
  }
}

// The transform-feedback program of a pipeline: the last vertex-processing
// stage that holds a program; its snapshot names each stage.
TEST_F(PipelineStages, TheCaptureProgramIsTheLastVertexProcessingStage) {
  ProgramObject& vertex = program({kVertexStage});
  ProgramObject& geometry = program({kGeometryStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  EXPECT_EQ(p.transformFeedbackProgramName(ctx), 0u);
  useStages(name, GL_VERTEX_SHADER_BIT, &vertex);
  EXPECT_EQ(p.transformFeedbackProgramName(ctx), vertex.name);
  useStages(name, GL_GEOMETRY_SHADER_BIT, &geometry);
  EXPECT_EQ(p.transformFeedbackProgramName(ctx), geometry.name);
  uint32_t snapshot[kProgramStages] = {};
  EXPECT_EQ(p.snapshotStageNames(snapshot), 24u);
  EXPECT_EQ(std::vector<uint32_t>(snapshot, snapshot + kProgramStages),
            (std::vector<uint32_t>{vertex.name, 0, 0, geometry.name, 0, 0}));
  EXPECT_FALSE(p.stageNamesDiffer(snapshot));
  snapshot[kFragmentStage] = vertex.name;
  EXPECT_TRUE(p.stageNamesDiffer(snapshot));
}

// The pipeline's own block flags are the OR over its stage programs, follow
// every change of the stages, and are what its use raises: the uniform
// block bits 0x40100000000000, the storage block bits 0x401000000000000.
TEST_F(PipelineStages, BlockFlagsAreTheOrOverTheStagePrograms) {
  constexpr uint64_t kUniformBlockBits = 0x40100000000000ull;
  constexpr uint64_t kStorageBlockBits = 0x401000000000000ull;
  ProgramObject& plain = program({kVertexStage});
  ProgramObject& storage = program({kVertexStage});
  storage.metadata->usesStorageBlocks = 1;
  ProgramObject& uniform = program({kFragmentStage});
  uniform.metadata->usesUniformBlocks = 1;
  ProgramObject& both = program({kGeometryStage});
  both.metadata->usesStorageBlocks = 1;
  both.metadata->usesUniformBlocks = 1;
  const struct {
    const char* what;
    uint32_t bits;
    ProgramObject* program;
    uint8_t storageBlocks, uniformBlocks;
    uint64_t useFlags;
  } steps[] = {
      {"a program without blocks", GL_VERTEX_SHADER_BIT, &plain, 0, 0, 0},
      {"storage blocks in the vertex stage", GL_VERTEX_SHADER_BIT, &storage, 1, 0, kStorageBlockBits},
      {"uniform blocks added in the fragment stage", GL_FRAGMENT_SHADER_BIT, &uniform, 1, 1,
       kStorageBlockBits | kUniformBlockBits},
      {"the vertex stage emptied", GL_VERTEX_SHADER_BIT, nullptr, 0, 1, kUniformBlockBits},
      {"both kinds in the geometry stage", GL_GEOMETRY_SHADER_BIT, &both, 1, 1,
       kStorageBlockBits | kUniformBlockBits},
      {"every stage emptied", kAllBits, nullptr, 0, 0, 0},
  };
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  ASSERT_NE(p.metadata, nullptr);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    useStages(name, step.bits, step.program);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(p.metadata->usesStorageBlocks, step.storageBlocks);
    EXPECT_EQ(p.metadata->usesUniformBlocks, step.uniformBlocks);
    EXPECT_EQ(pipelineUseFlags(p) & (kUniformBlockBits | kStorageBlockBits), step.useFlags);
  }
}

// Binding the pipeline raises its block bits in the flag word, as the use
// of a program with blocks does.
TEST_F(PipelineStages, BindingThePipelineRaisesItsBlockBits) {
  constexpr uint64_t kBlockBits = 0x40100000000000ull | 0x401000000000000ull;
  ProgramObject& vertex = program({kVertexStage});
  vertex.metadata->usesStorageBlocks = 1;
  ProgramObject& fragment = program({kFragmentStage});
  fragment.metadata->usesUniformBlocks = 1;
  uint32_t name = 0;
  pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vertex);
  useStages(name, GL_FRAGMENT_SHADER_BIT, &fragment);
  ctx->flags &= ~kBlockBits;
  PipelineManager::bind(ctx, name);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->flags & kBlockBits, kBlockBits);
  PipelineManager::bind(ctx, 0);
}

// A rebuild alone recomputes the flags: a stage program's flags changed by
// a relink reach the pipeline when it rebuilds.
TEST_F(PipelineStages, ARebuildTakesTheStageProgramsFlagsAgain) {
  ProgramObject& vertex = program({kVertexStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vertex);
  EXPECT_EQ(p.metadata->usesStorageBlocks, 0);
  vertex.metadata->usesStorageBlocks = 1;
  rebuildDerivedState(p, ctx);
  EXPECT_EQ(p.metadata->usesStorageBlocks, 1);
  EXPECT_EQ(p.metadata->usesUniformBlocks, 0);
}

// The metadata block of a hardware stage (0 vertex, 1 geometry, 2 fragment,
// 3 tessellation control, 4 tessellation evaluation, 5 compute) is that of
// the program in the matching stage; an empty stage and an index above 5
// have none.
TEST_F(PipelineStages, MetadataBlocksFollowTheHardwareStageOrder) {
  ProgramObject& vertex = program({kVertexStage});
  ProgramObject& control = program({kTessControlStage});
  ProgramObject& evaluation = program({kTessEvaluationStage});
  ProgramObject& geometry = program({kGeometryStage});
  ProgramObject& fragment = program({kFragmentStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vertex);
  useStages(name, GL_TESS_CONTROL_SHADER_BIT, &control);
  useStages(name, GL_TESS_EVALUATION_SHADER_BIT, &evaluation);
  useStages(name, GL_GEOMETRY_SHADER_BIT, &geometry);
  useStages(name, GL_FRAGMENT_SHADER_BIT, &fragment);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const struct {
    uint32_t hardwareStage;
    const ProgramMetadataImpl* block;
  } cases[] = {
      {0, vertex.metadata},   {1, geometry.metadata}, {2, fragment.metadata}, {3, control.metadata},
      {4, evaluation.metadata}, {5, nullptr},         {6, nullptr},           {0xFFFFFFFFu, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.metadataBlock(c.hardwareStage), c.block) << c.hardwareStage;
  // A program without metadata gives none either.
  ProgramMetadata::release(fragment.metadata);
  fragment.metadata = nullptr;
  EXPECT_EQ(p.metadataBlock(2), nullptr);
}

// The float query answers what the integer one does, converted; a name the
// pipeline does not answer records GL_INVALID_ENUM and leaves the output.
TEST_F(PipelineStages, TheFloatQueryAnswersAsTheIntegerOne) {
  ProgramObject& vertex = program({kVertexStage});
  uint32_t name = 0;
  ProgramPipelineObject& p = pipeline(name);
  useStages(name, GL_VERTEX_SHADER_BIT, &vertex);
  p.activeProgram = &vertex;
  p.validateStatus = 1;
  const struct {
    GLenum parameter;
    GLfloat value;
  } cases[] = {
      {GL_VERTEX_SHADER, GLfloat(vertex.name)},
      {GL_FRAGMENT_SHADER, 0.0f},
      {GL_ACTIVE_PROGRAM, GLfloat(vertex.name)},
      {kGlObjectTypeArb, GLfloat(GL_PROGRAM_PIPELINE)},
      {GL_VALIDATE_STATUS, 1.0f},
      {GL_ATTACHED_SHADERS, 0.0f},
  };
  for (const auto& c : cases) {
    GLfloat out = -5.0f;
    p.getParameterfv(ctx, c.parameter, &out);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.parameter;
    EXPECT_EQ(out, c.value) << c.parameter;
  }
  GLfloat out = -5.0f;
  p.getParameterfv(ctx, GL_LINK_STATUS, &out);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(out, -5.0f);
  p.activeProgram = nullptr;
}

} // namespace
} // namespace qa::test
