//===- core/glsl_fe/API_impl/link/glsl_fe_link.cpp - The program link entry ===//
//
// The link's steps in their order. The serialisation self-test of the
// linked stages and of the metadata ("OGL_testGlslSerialization") runs in
// the program layer's link, which owns what the linker hands back.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/link/inc/BuiltinStateUniforms.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/link/inc/StageCodeGenerator.h"
#include "core/glsl_fe/link/inc/UnconsumedOutputs.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"
#include "core/glsl_fe/llvm_codegen/DefaultShaders.h"
#include "core/glsl_fe/llvm_codegen/LinkedStageGenerator.h"
#include "core/glsl_fe/program_metadata/PatchState.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char kCategory[] = "PO Link";
constexpr const char kSourceFile[] = "core/glsl_fe/API_impl/link/glsl_fe_link";

constexpr uint32_t kVertexBit = 0x01;
constexpr uint32_t kTessBits = 0x02 | 0x04;
constexpr uint32_t kEvaluationBit = 0x04;
constexpr uint32_t kGeometryBit = 0x08;
constexpr uint32_t kFragmentBit = 0x10;
constexpr uint32_t kComputeBit = 0x20;
constexpr int32_t kFirstEsVersionCode = 11;

#define QA_LINK_MESSAGE(log, text) (log).appendLine(kCategory, kSourceFile, __LINE__, (text))

/// The link's own records: the stages, the per-shader link records and
/// the shader-set objects.
struct LinkState {
  LinkStageSet stages;
  std::vector<std::unique_ptr<ShaderMetadataImpl>> linkRecords;
  ShaderSetObject *shaderSets[kProgramStageCount] = {};
  /// The glBindAttribLocation bindings the vertex stage's allocation reads.
  LocationBindingMap attributeBindings;
  /// The glBindFragDataLocation(Indexed) bindings the fragment stage's
  /// allocation reads.
  FragOutputBindingMap fragDataBindings;
  /// What each stage's back-end generation left: its IR handle until an
  /// intermediate shader takes it, and its register manager.
  GenerationSlot slots[kProgramStageCount];

  ~LinkState() {
    for (uint32_t s = 0; s < kProgramStageCount; ++s) {
      releaseStage(s, nullptr);
      delete slots[s].regManager;
      if (ShaderIrHandle *handle = slots[s].irHandle) {
        ShaderIrHandle::release(handle);
        delete handle;
      }
    }
  }
  /// Releases the stage's shader-set object, which owns the stage's
  /// compile result from its creation on. The compile result goes to
  /// \p keeper, whose stage metadata points into its pool, or is destroyed
  /// without one.
  void releaseStage(uint32_t stage, ProgramMetadataImpl *keeper) {
    CompileResult *result = stages.stageResults[stage];
    if (ShaderSetObject *set = shaderSets[stage]) {
      // The link holds the set's only reference: its compile result is
      // taken back before the release would destroy it.
      shaderSets[stage] = nullptr;
      result = set->compileResult;
      set->compileResult = nullptr;
      set->release();
    }
    stages.stageResults[stage] = nullptr;
    if (keeper && result)
      keeper->stageResults[stage] = result;
    else
      destroyCompileResult(result);
  }
};

bool isEsContext(const ShaderCompilerContext *compiler) {
  return compiler && ownedCompilerContext(compiler)->records.environment.isEs;
}

bool appendSymbolClones(const PoolVector<VariableSymbol *> &from, std::vector<const Symbol *> &into) {
  for (const VariableSymbol *symbol : from) {
    Symbol *copy = symbol ? symbol->clone() : nullptr;
    if (!copy)
      return false;
    into.push_back(copy);
  }
  return true;
}

/// Step 4: sorts the shaders by stage and gives each its link record.
bool sortShaders(CompileResult *const *shaders, uint32_t count, ProgramMetadataImpl &program, LinkState &state) {
  for (uint32_t i = 0; i < count; ++i) {
    CompileResult *shader = shaders[i];
    if (!shader || shader->stage >= kProgramStageCount)
      continue;
    if (!program.createStageVaryingLists(shader->stage)) {
      QA_LINK_MESSAGE(program.internalLog, "Out of memory while creating resources for shader stage!");
      return false;
    }
    auto record = std::unique_ptr<ShaderMetadataImpl>(new (std::nothrow) ShaderMetadataImpl);
    if (!record || !fillLinkRecord(*shader, *record) ||
        !appendSymbolClones(shader->lists.outputs, record->outputSymbols) ||
        !appendSymbolClones(shader->lists.inputs, record->inputSymbols))
      return false;
    state.stages.shaders[shader->stage].push_back(shader);
    state.stages.linkRecords[shader->stage].push_back(record.get());
    state.linkRecords.push_back(std::move(record));
  }
  if (!program.createStageVaryingLists(0)) {
    QA_LINK_MESSAGE(program.internalLog, "Out of memory while creating resources for shader stage!");
    return false;
  }
  return true;
}

/// Step 5: the stage compile result and metadata of each stage with shaders.
bool createStages(ProgramMetadataImpl &program, LinkState &state) {
  for (uint8_t s = 0; s < kProgramStageCount; ++s) {
    if (state.stages.shaders[s].empty())
      continue;
    state.stages.stageResults[s] = createStageCompileResult();
    auto *metadata = new (std::nothrow) ShaderMetadataImpl;
    if (!state.stages.stageResults[s] || !metadata) {
      delete metadata;
      return false;
    }
    state.stages.stageResults[s]->stage = s;
    program.setShaderMetadata(s, metadata);
    state.stages.stageMetadata[s] = metadata;
  }
  return true;
}

/// Step 8: the stage combinations a program that is not separable needs.
const char *checkStageCombination(uint32_t mask, bool es) {
  if (es && !(mask & kComputeBit)) {
    if (!(mask & kVertexBit))
      return "Vertex shader object not attached.";
    if (!(mask & kFragmentBit))
      return "Fragment shader object not attached.";
    return nullptr;
  }
  if (!(mask & kVertexBit)) {
    if (mask & kGeometryBit)
      return "Geometry shader object: no attached vertex shader object.";
    if (mask & kTessBits)
      return "Tessellation shader object: no attached vertex shader object.";
  }
  if ((mask & kComputeBit) && (mask & ~kComputeBit))
    return "Program contains combination of compute and non-compute shaders.";
  return nullptr;
}

/// Step 9: the program's geometry parameters complete the geometry layout.
void takeGeometryParameters(const GeometryProgramParameters &geometry, ShaderMetadataImpl &metadata) {
  constexpr uint8_t kUnsetType = 255;
  metadata.geometryLayout.inputPrimitive = geometry.inputType == kUnsetType ? 0xffffffffu : geometry.inputType;
  metadata.geometryLayout.outputPrimitive = geometry.outputType == kUnsetType ? 0xffffffffu : geometry.outputType;
  metadata.geometryLayout.verticesOut = geometry.verticesOut;
  metadata.geometryLayout.invocations = geometry.invocations;
}

bool hasMemberNamed(const TypeList *members, const char *name) {
  if (members)
    for (const GlslType *member : *members)
      if (member && member->getFieldName() && member->getFieldName()->equals(name))
        return true;
  return false;
}

/// The members of the built-in gl_PerVertex block. A shader that does not
/// redeclare the block reaches them as built-in variables of their own.
constexpr const char *kPerVertexMembers[] = {"gl_Position", "gl_PointSize", "gl_ClipDistance", "gl_CullDistance",
                                             "gl_ClipVertex"};

bool isImplicitPerVertexMember(const VariableSymbol &variable) {
  if (variable.type.basicType == BasicType::Block || !variable.name)
    return false;
  for (const char *member : kPerVertexMembers)
    if (variable.name->equals(member))
      return true;
  return false;
}

/// A gl_PerVertex block the user did not redeclare, in a separable program.
bool reportImplicitPerVertex(const ShaderMetadataImpl &metadata, ProgramMetadataImpl &program) {
  if (metadata.versionCode >= kFirstEsVersionCode) {
    QA_LINK_MESSAGE(program.internalLog, "Warning: gl_PerVertex is not explicitly declared by user in separable "
                                         "program, this may lead to in/out inconsistency");
    return true;
  }
  QA_LINK_MESSAGE(program.infoLog, "gl_PerVertex block must be explicitly declared by user in separable program");
  return false;
}

/// Uniform arrays of arrays: every dimension after the outermost is sized.
bool checkInnerDimensions(const GlslType &type, ProgramMetadataImpl &program) {
  const auto *sizes = type.arraySizes.sizes;
  if (type.qualifiers.storageKeyword != uint8_t(StorageKeyword::Uniform) || !sizes)
    return true;
  for (uint32_t d = 1; d < sizes->size(); ++d)
    if ((*sizes)[d] <= 0) {
      QA_LINK_MESSAGE(program.infoLog, "Only the outermost array dimension can be unsized");
      return false;
    }
  return true;
}

/// A redeclared gl_PerVertex block keeps gl_ClipVertex apart from the
/// clip and cull distances.
bool checkRedeclaredPerVertex(const TypeList *members, ProgramMetadataImpl &program) {
  if (!hasMemberNamed(members, "gl_ClipVertex"))
    return true;
  bool passed = true;
  if (hasMemberNamed(members, "gl_ClipDistance")) {
    QA_LINK_MESSAGE(program.infoLog, "Both gl_ClipDistance and gl_ClipVertex are declared in gl_PerVertex block");
    passed = false;
  }
  if (hasMemberNamed(members, "gl_CullDistance")) {
    QA_LINK_MESSAGE(program.infoLog, "Both gl_CullDistance and gl_ClipVertex are declared in gl_PerVertex block");
    passed = false;
  }
  return passed;
}

/// Step 13.1: inner array dimensions of uniforms and the gl_PerVertex
/// rules. Every offending symbol is reported; false when any was an error.
bool checkStageGlobals(const ShaderMetadataImpl &metadata, bool separable, ProgramMetadataImpl &program) {
  bool passed = true;
  bool redeclaredPerVertex = false;
  bool implicitPerVertex = false;
  for (const Symbol *symbol : metadata.globalSymbols) {
    const VariableSymbol *variable = asVariableSymbol(symbol);
    if (!variable)
      continue;
    implicitPerVertex |= isImplicitPerVertexMember(*variable);
    if (variable->type.basicType != BasicType::Block) {
      passed &= checkInnerDimensions(variable->type, program);
    } else if (isGlPerVertexBlock(*variable)) {
      if (variable->isUserDeclared) {
        redeclaredPerVertex = true;
        passed &= checkRedeclaredPerVertex(variable->type.members, program);
      } else if (separable) {
        passed &= reportImplicitPerVertex(metadata, program);
      }
    }
  }
  if (separable && implicitPerVertex && !redeclaredPerVertex)
    passed &= reportImplicitPerVertex(metadata, program);
  return passed;
}

/// Step 13.2: the stage whose outputs feed \p stage, or -1.
int32_t previousStage(uint32_t stage, uint32_t mask) {
  if (stage == 5)
    return 5;
  for (int32_t s = int32_t(stage) - 1; s >= 0; --s)
    if (mask & (1u << s))
      return s;
  return -1;
}

uint32_t lowestBit(uint32_t mask) { return mask ? uint32_t(__builtin_ctz(mask)) : 0; }
uint32_t highestBit(uint32_t mask) { return mask ? 31u - uint32_t(__builtin_clz(mask)) : 0; }

/// Step 13: the per-stage rules and each stage's shader-set object.
bool prepareStages(ProgramMetadataImpl &program, LinkState &state, uint8_t separable) {
  uint32_t mask = program.getStageMask();
  for (uint32_t s = 0; s < kProgramStageCount; ++s) {
    ShaderMetadataImpl *metadata = program.mShadersMetadata[s];
    if (!metadata)
      continue;
    if (!checkStageGlobals(*metadata, separable != 0, program))
      return false;
    program.linkStageVaryingLists(s, separable != 0);
    auto *set = new (std::nothrow) ShaderSetObject;
    if (!set) {
      QA_LINK_MESSAGE(program.internalLog, "Failed to create SSO.");
      QA_LINK_MESSAGE(program.infoLog, "Out of resource error.");
      return false;
    }
    int32_t previous = previousStage(s, mask);
    set->infoLog = &program.infoLog;
    set->internalLog = &program.internalLog;
    set->stage = uint8_t(s);
    set->stageMask = mask;
    set->xfbVaryings = program.xfbVaryings;
    set->attributeBindings = &state.attributeBindings;
    set->fragDataBindings = &state.fragDataBindings;
    set->actualFragDataOutputs = &program.mActualFragDataOutputs;
    set->uniformStore = &program.uniforms();
    set->storageBlockManager = &program.mStorageBlocks;
    set->compileResult = state.stages.stageResults[s];
    set->metadata = metadata;
    set->previousStageOutputs = previous >= 0 && program.mShadersMetadata[previous]
                                    ? &program.mShadersMetadata[previous]->outputSymbols
                                    : nullptr;
    set->ownInputs = &metadata->inputSymbols;
    if (s == 5) {
      set->firstStage = 1;
    } else if (separable) {
      set->firstStage = s == lowestBit(mask);
      set->lastStage = s == highestBit(mask);
      set->separable = 1;
    }
    state.shaderSets[s] = set;
    if (s == 2 && program.mShadersMetadata[1])
      metadata->tessControlPair = program.mShadersMetadata[1]->tessControlPair;
  }
  return true;
}

/// The built-in inputs a vertex stage lists as attributes, in their order.
constexpr const char *kBuiltinAttributeNames[] = {"gl_VertexID", "gl_InstanceID", "gl_BaseInstanceARB",
                                                  "gl_BaseVertexARB", "gl_DrawIDARB"};

/// The built-in outputs a fragment stage lists after the user outputs: the
/// variable, the name its entry is listed under, its GL type and array size.
struct BuiltinFragmentOutputRow {
  const char *variable;
  const char *entry;
  uint32_t glType;
  uint32_t arraySize;
};
constexpr uint32_t kGlFloat = 0x1406;
constexpr uint32_t kGlInt = 0x1404;
constexpr BuiltinFragmentOutputRow kBuiltinFragmentOutputs[] = {
    {"gl_FragColor", "gl_FragColor", kGlFloat, 1},
    {"gl_FragDepth", "gl_FragDepth", kGlFloat, 1},
    {"gl_SampleMask", "gl_SampleMask[0]", kGlInt, 1},
    {"gl_FragData", "gl_FragData[0]", kGlFloat, 8},
};

bool declaresGlobal(const ShaderMetadataImpl &metadata, const char *name) {
  for (const Symbol *symbol : metadata.globalSymbols)
    if (symbol && symbol->getName() && symbol->getName()->equals(name))
      return true;
  return false;
}

/// Built-in varying usages the fragment stage's flags record.
constexpr uint8_t kTexCoordUsage = 3;
constexpr uint8_t kFogCoordUsage = 4;
constexpr uint8_t kSecondaryColourUsage = 6;
/// The fragment stage's second property byte: bit 2, it reads the fog
/// coordinate.
constexpr uint8_t kFragmentFogPropertyBit = 0x04;

/// Step 18.2: whether the fragment stage reads the fog coordinate and the
/// secondary colour (back colours counting as front ones), and which
/// texture coordinate sets: one flag per element of the coordinate array.
void recordFixedFunctionInputs(const __GLshaderVaryingList &varyings, ShaderMetadataImpl &metadata) {
  uint32_t index = 0;
  if (varyings.findByUsage(kFogCoordUsage, &index, true))
    metadata.mStageProperties.bytes[1] |= kFragmentFogPropertyBit;
  if (varyings.findByUsage(kSecondaryColourUsage, &index, true))
    metadata.mFragmentModeByte = 1;
  if (const __GLshaderVarying *texCoords = varyings.findByUsage(kTexCoordUsage, &index, false)) {
    uint32_t sets = uint32_t(texCoords->registerIds.size());
    for (uint32_t i = 0; i < sets && i < sizeof(metadata.mTexUnitUsage); ++i)
      metadata.mTexUnitUsage[i] = 1;
  }
}

/// Step 17: a copy of each built-in uniform's record under its built-in
/// id, which the program keeps for the state it reads at draw time. The
/// first stage declaring the id keeps its record.
void storeBuiltInUniforms(ProgramMetadataImpl &program, const LinkState &state) {
  for (uint32_t s = 0; s < kProgramStageCount; ++s) {
    const ShaderSetObject *set = state.shaderSets[s];
    const GlslRegManager *manager = state.slots[s].regManager;
    if (!set || !set->usesUniforms || !manager)
      continue;
    for (const GlslVariable &uniform : manager->uniforms)
      if (!uniform.locations.empty() && uniform.locations.front() < kBuiltinUniformIdLimit)
        program.mStoredBuiltInUniforms.emplace(uniform.locations.front(), uniform);
  }
}

/// Step 18: the built-in inputs and outputs the program interface lists,
/// and the driver-uniform byte of the program.
void recordBuiltinInterfaces(ProgramMetadataImpl &program, const LinkState &state) {
  for (uint32_t s = 0; s < kProgramStageCount; ++s) {
    const ShaderSetObject *set = state.shaderSets[s];
    if (!set)
      continue;
    ShaderMetadataImpl &metadata = *program.mShadersMetadata[s];
    if (s == LinkStage::Vertex) {
      for (const char *name : kBuiltinAttributeNames) {
        if (!declaresGlobal(metadata, name))
          continue;
        uint32_t location = metadata.attributeLocations.getEntryCount() + uint32_t(metadata.builtinAttributes.size());
        metadata.builtinAttributes.push_back({name, location});
        if (std::strcmp(name, "gl_InstanceID") == 0)
          metadata.readsInstanceId = 1;
      }
    } else if (s == LinkStage::Fragment) {
      if (const __GLshaderVaryingList *varyings = program.mOutVaryingList[LinkStage::Fragment])
        recordFixedFunctionInputs(*varyings, metadata);
      for (const BuiltinFragmentOutputRow &row : kBuiltinFragmentOutputs) {
        if (!declaresGlobal(metadata, row.variable))
          continue;
        uint32_t location =
            program.mActualFragDataOutputs.getEntryCount() + uint32_t(metadata.builtinFragmentOutputs.size());
        metadata.builtinFragmentOutputs.push_back({row.entry, location, row.glType, row.arraySize});
      }
    } else if (s == LinkStage::Compute && declaresGlobal(metadata, "gl_NumWorkGroups")) {
      metadata.declaresNumWorkGroups = 1;
    }
    if (!program.usesDriverUniforms)
      program.usesDriverUniforms = set->usesDriverUniforms;
  }
}

/// Step 11: the transform-feedback layout of the last vertex-processing
/// stage moves to the program.
void takeXfbLayout(ProgramMetadataImpl &program) {
  constexpr uint8_t kVertexProcessingStages[] = {LinkStage::Geometry, LinkStage::TessEvaluation,
                                                 LinkStage::TessControl, LinkStage::Vertex};
  XfbBufferLayouts::destroy(program.xfbLayout);
  program.xfbLayout = nullptr;
  for (uint8_t s : kVertexProcessingStages) {
    ShaderMetadataImpl *metadata = program.mShadersMetadata[s];
    if (!metadata)
      continue;
    program.xfbLayout = metadata->getXfbLayouts();
    metadata->detachXfbLayouts();
    return;
  }
}

/// The program's transform-feedback layouts, when it has any, replace the
/// requested captures; a list with entries is resolved after generation.
bool takeXfbLayoutCaptures(ProgramMetadataImpl &program, bool xfbStreams) {
  XfbVaryingList *list = program.xfbVaryings;
  if (!list)
    return true;
  if (program.xfbLayout && list->setFromLayouts(xfbStreams, *program.xfbLayout) != 0)
    return false;
  list->dirty = list->getCount() ? 1 : 0;
  return true;
}

/// Resolves the captures against the outputs of the highest present stage
/// up to geometry, then sizes the buffers.
bool resolveXfbVaryings(ProgramMetadataImpl &program) {
  XfbVaryingList *list = program.xfbVaryings;
  if (!list)
    return true;
  const __GLshaderVaryingList empty;
  const __GLshaderVaryingList *outputs = &empty;
  for (uint32_t s = LinkStage::Geometry + 1; s-- > 0;)
    if (program.mShadersMetadata[s]) {
      if (program.mOutVaryingList[s])
        outputs = program.mOutVaryingList[s];
      break;
    }
  if (!list->resolveIfDirty(*outputs))
    return false;
  list->computeBufferSizes();
  return true;
}

/// The bounding-box culling of a vertex stage whose position is one matrix
/// times one attribute reads that attribute's location, known once the
/// attributes are placed.
void recordPositionAttribute(ProgramMetadataImpl &program) {
  ShaderMetadataImpl *vertex = program.mShadersMetadata[LinkStage::Vertex];
  if (vertex && vertex->mBboxEligible)
    vertex->mPositionAttribIndex =
        getAttribLocationForName(vertex->attributeLocations, vertex->mSecondDriverUniformName);
}

/// Step 12.2: outputs no later stage reads become temporaries, unless the
/// program has a single graphics stage, captures varyings or is separable.
bool demotesUnconsumedOutputs(const ProgramMetadataImpl &program, uint8_t separable) {
  const uint32_t graphics = program.getStageMask() & ~kComputeBit;
  const bool captures = program.xfbVaryings && program.xfbVaryings->getCount() != 0;
  return graphics != kFragmentBit && graphics != kVertexBit && !captures && !separable;
}

/// Failure from the stage rules on: the program keeps only its logs.
ProgramMetadataImpl *keepOnlyLogs(ProgramMetadataImpl *program) {
  auto *fresh = ProgramMetadata::create();
  if (fresh) {
    fresh->infoLog.appendText(program->infoLog.getText());
    fresh->internalLog.appendText(program->internalLog.getText());
  }
  delete program;
  return fresh;
}

} // namespace

/// A program with an evaluation stage but no control stage gets the default
/// control stage after the generated ones; false when it cannot be built.
bool addDefaultTessControl(ProgramMetadataImpl &program, const ShaderCompilerContext *compiler,
                           IntermediateShader *outputs[kProgramStageCount], uint32_t &generated) {
  ShaderMetadataImpl *evaluation = program.mShadersMetadata[LinkStage::TessEvaluation];
  if (!evaluation || program.mShadersMetadata[LinkStage::TessControl] || generated >= kProgramStageCount)
    return true;
  IntermediateShader *evaluationShader = nullptr;
  for (uint32_t i = 0; i < generated; ++i)
    if (outputs[i]->getStage() == LinkStage::TessEvaluation)
      evaluationShader = outputs[i];
  ShaderMetadata *control = nullptr;
  if (!buildDefaultShader(compiler, LinkStage::TessControl, evaluation, &outputs[generated], &control,
                          evaluationShader)) {
    QA_LINK_MESSAGE(program.internalLog, "Out of system memory.");
    return false;
  }
  program.setShaderMetadata(LinkStage::TessControl, &control->impl());
  program.hasDefaultTessControl = 1;
  ++generated;
  return true;
}

/// Step 14: each stage's back-end generation, in stage order, and one
/// intermediate shader per generated stage, packed from index 0. A failure
/// releases the intermediate shaders made so far.
bool generateStages(ProgramMetadataImpl &program, LinkState &state, const ShaderCompilerContext *compiler,
                    IntermediateShader *outputs[kProgramStageCount], uint32_t *stageCount) {
  DefaultStateRecord defaults = {};
  initDefaultStateRecord(defaults);
  uint32_t generated = 0;
  bool passed = true;
  for (uint32_t s = 0; s < kProgramStageCount && passed; ++s) {
    ShaderSetObject *set = state.shaderSets[s];
    if (!set)
      continue;
    GenerationSlot &slot = state.slots[s];
    passed = set->generateBackEndShader(&defaults, compiler, program.mShadersMetadata[s], slot,
                                        createLinkedStageGenerator) == 0;
    if (!passed)
      break;
    auto *shader = new (std::nothrow) IntermediateShader(uint8_t(s), slot.irHandle, 1);
    if (!shader) {
      QA_LINK_MESSAGE(program.internalLog, "Out of system memory.");
      passed = false;
      break;
    }
    slot.irHandle = nullptr;
    outputs[generated++] = shader;
  }
  passed = passed && addDefaultTessControl(program, compiler, outputs, generated);
  if (!passed) {
    for (uint32_t i = 0; i < generated; ++i) {
      outputs[i]->release();
      outputs[i] = nullptr;
    }
    generated = 0;
  }
  *stageCount = generated;
  return passed;
}

/// The uniform store's last steps once every stage has registered its
/// uniforms: the explicit locations, when a stage declared any, then the
/// active uniforms. A refused location fails the link with its message.
static bool finishUniformStore(ProgramMetadataImpl &program) {
  UniformRegistration &store = program.uniforms();
  bool explicitLocations = false;
  for (const ShaderMetadataImpl *stage : program.mShadersMetadata)
    explicitLocations = explicitLocations || (stage && stage->explicitUniformLocationByte);
  if (explicitLocations) {
    std::string name;
    int32_t placed = UniformStoreResult::Ok;
    for (const ShaderMetadataImpl *stage : program.mShadersMetadata)
      if (placed == UniformStoreResult::Ok && stage && stage->explicitUniformLocationByte)
        placed = store.registerExplicitUniformLocations(stage->globalSymbols, name);
    if (placed == UniformStoreResult::OutOfMemory) {
      program.infoLog.appendLine("Linker", "", 0, "Out of memory.");
      return false;
    }
    if (placed != UniformStoreResult::Ok || !store.checkExplicitLocationOverlaps(name)) {
      std::string message = "Type of uniform: " + name + " location overlaps another uniform.";
      program.infoLog.appendLine("Linker", "", 0, message.c_str());
      return false;
    }
    int32_t assigned = store.assignUniformLocations();
    if (assigned == UniformStoreResult::OutOfMemory) {
      program.infoLog.appendLine("Linker", "", 0, "Out of memory.");
      return false;
    }
    if (assigned != UniformStoreResult::Ok) {
      program.infoLog.appendLine("Linker", "", 0, "Required uniform locations exceed MAX_UNIFORM_LOCATIONS");
      return false;
    }
    // Each stage's uniform list was built under the locations the
    // uniforms had while the stages were generated; their setters use
    // the final ones.
    for (ShaderMetadataImpl *stage : program.mShadersMetadata)
      if (stage && stage->applyUniformRemap(store.locationRemap()) != 0) {
        QA_LINK_MESSAGE(program.internalLog, "Out of memory while moving uniforms to their final locations!");
        return false;
      }
  }
  store.finalizeActiveUniforms();
  return true;
}

uint8_t linkProgramGlsl(CompileResult *const *shaders, uint32_t count, const ShaderCompilerContext *compiler,
                        const LinkBindings &bindings, const GeometryProgramParameters &geometry, uint8_t separable,
                        IntermediateShader *outputs[kProgramStageCount], uint32_t *stageCount,
                        ProgramMetadataImpl **metadata) {
  for (uint32_t s = 0; s < kProgramStageCount; ++s)
    outputs[s] = nullptr;
  *stageCount = 0;
  auto *program = ProgramMetadata::create();
  *metadata = program;
  if (!program)
    return 0;

  bool wantsXfb = bindings.xfbVaryingCount != 0;
  for (uint32_t i = 0; i < count && !wantsXfb; ++i)
    wantsXfb = shaders[i] && shaders[i]->lists.getXfbLayouts();
  if (wantsXfb) {
    program->xfbVaryings = new (std::nothrow) XfbVaryingList;
    if (!program->xfbVaryings) {
      QA_LINK_MESSAGE(program->internalLog, "Out of memory while creating xfb object!");
      return 0;
    }
    program->xfbVaryings->init(program);
    program->xfbVaryings->setFromProgram(bindings.xfbVaryingCount, bindings.xfbVaryings,
                                         bindings.separateAttributes ? kXfbSeparateAttribs : kXfbInterleavedAttribs,
                                         bindings.xfbStreams != 0);
  }

  LinkState state;
  if (!sortShaders(shaders, count, *program, state) || !createStages(*program, state))
    return 0;
  uint32_t mask = program->getStageMask();
  bool es = isEsContext(compiler);
  if (es && bindings.xfbVaryingCount && !(mask & (kVertexBit | kEvaluationBit | kGeometryBit))) {
    QA_LINK_MESSAGE(program->internalLog, "Missing shader object for xfb varyings!");
    return 0;
  }
  if (!mask) {
    QA_LINK_MESSAGE(program->infoLog, "Link called without any attached shader objects.");
    return 0;
  }
  if (!separable)
    if (const char *message = checkStageCombination(mask, es)) {
      QA_LINK_MESSAGE(program->infoLog, message);
      return 0;
    }
  if (ShaderMetadataImpl *geometryStage = program->mShadersMetadata[LinkStage::Geometry])
    takeGeometryParameters(geometry, *geometryStage);

  uint32_t linked = linkShaders(state.stages, program->infoLog, program->internalLog);
  if (ShaderMetadataImpl *control = program->mShadersMetadata[LinkStage::TessControl])
    if (const ShaderMetadataImpl *evaluation = program->mShadersMetadata[LinkStage::TessEvaluation])
      control->tessEvalLayout = evaluation->tessEvalLayout;
  state.linkRecords.clear();
  takeXfbLayout(*program);
  if (linked)
    return 0;
  if (!takeXfbLayoutCaptures(*program, bindings.xfbStreams != 0))
    return 0;
  if (demotesUnconsumedOutputs(*program, separable))
    demoteUnconsumedOutputs(state.stages.stageResults, kLinkStageCount);
  for (uint32_t i = 0; i < bindings.attributeCount; ++i)
    if (const char *name = bindings.attributes[i].name)
      state.attributeBindings.bindLocation(int32_t(bindings.attributes[i].location), name);
  // The program object refused every binding the map would refuse.
  for (uint32_t i = 0; i < bindings.fragDataCount; ++i)
    state.fragDataBindings.bindFragDataLocation(bindings.fragData[i].colour, bindings.fragData[i].index,
                                                bindings.fragData[i].name);

  bool passed = prepareStages(*program, state, separable);
  passed = passed && generateStages(*program, state, compiler, outputs, stageCount);
  passed = passed && finishUniformStore(*program);
  passed = passed && resolveXfbVaryings(*program);
  if (passed) {
    storeBuiltInUniforms(*program, state);
    recordBuiltinInterfaces(*program, state);
    recordPositionAttribute(*program);
  }
  program->separable = separable;
  ShaderMetadataImpl *vertex = program->mShadersMetadata[LinkStage::Vertex];
  if (passed && vertex && settings().OGL_shadersIOOptimization == 0)
    vertex->computeVertexInputMask();
  program->updateGeometryPipelineKind();
  for (uint32_t s = 0; s < kProgramStageCount; ++s) {
    if (ShaderMetadataImpl *stageMetadata = program->mShadersMetadata[s]) {
      markStageResourceUsage(stageMetadata->globalSymbols, stageMetadata);
      if (passed)
        stageMetadata->packStageFlags(uint8_t(s));
    }
    state.releaseStage(s, program);
  }
  if (!passed) {
    *metadata = keepOnlyLogs(program);
    return 0;
  }
  program->noteBlockUse();
  program->linked = 1;
  return 1;
}

} // namespace qa
