// The program layer's link: the attached shaders' compiles, the link input
// built from the program, the GLSL linker with a position of the context's
// pool around it, the adoption of what the linker hands back, one
// HardwareProgram per linked stage and the program state after it.
#include "core/glsl/ProgramLink.h"

#include "core/context/DebugOutput.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/glsl/CompileLinkOptions.h"
#include "core/glsl/HardwareProgram.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/LinkCache.h"
#include "core/glsl/LinkResult.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/StageInterfaces.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/GlslFrontEnd.h"
#include "core/glsl_fe/base/GlErrorSink.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
#include "core/glsl_fe/semantics/CompileRecord.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char* kLinkerCategory = "Linker";

/// What a stage's build in the link answers.
enum StageOutcome : uint32_t {
  kStageBuilt = 0,
  kStageOutOfMemory = 5,
  kStageOutOfResources = 10,
};

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// The attached shaders' compiles in attached-set order, with room for one
// more entry; null when the heap has no room.
CompileResult** collectCompileResults(const ProgramObject& program) {
  const AttachedShaderSet& set = program.attachedShaders;
  auto* compiles = static_cast<CompileResult**>(std::calloc(set.count + 1, sizeof(CompileResult*)));
  if (!compiles)
    return nullptr;
  for (uint32_t i = 0; i < set.count; ++i)
    compiles[i] = set.members[i]->compileResult;
  return compiles;
}

GeometryProgramParameters geometryParametersOf(const ProgramObject& program) {
  GeometryProgramParameters geometry;
  geometry.inputType = program.gsInputType;
  geometry.outputType = program.gsOutputType;
  geometry.verticesOut = program.gsVerticesOut;
  geometry.invocations = program.gsInvocations == -1 ? 1 : program.gsInvocations;
  return geometry;
}

// Points the link's transform-feedback request at the program's names,
// through \p names, which must outlive the link.
void takeXfbRequest(const CompileLinkOptions& options, const ProgramObject& program,
                    std::vector<const char*>& names, LinkBindings& bindings) {
  for (const std::string& name : program.xfbVaryings.names)
    names.push_back(name.c_str());
  bindings.xfbVaryingCount = uint32_t(names.size());
  bindings.xfbVaryings = names.data();
  bindings.separateAttributes = program.xfbVaryings.bufferMode == GL_SEPARATE_ATTRIBS ? 1 : 0;
  bindings.xfbStreams = supportsXfbStreams(options.contextSection) ? 1 : 0;
}

// Points the link's attribute bindings at the program's glBindAttribLocation
// entries, through \p taken, which must outlive the link.
void takeAttributeBindings(const ProgramObject& program, std::vector<AttributeBinding>& taken,
                           LinkBindings& bindings) {
  for (const __GLshaderAttribute& entry : program.attribBindings.entries)
    taken.push_back({entry.name.c_str(), uint32_t(entry.location)});
  bindings.attributeCount = uint32_t(taken.size());
  bindings.attributes = taken.data();
}

// Points the link's fragment-data bindings at the program's
// glBindFragDataLocation(Indexed) entries, through \p taken, which must
// outlive the link.
void takeFragDataBindings(const ProgramObject& program, std::vector<FragDataBinding>& taken, LinkBindings& bindings) {
  for (const __GLshaderOutput& entry : program.fragDataBindings.entries)
    taken.push_back({entry.name.c_str(), uint32_t(entry.location), uint32_t(entry.index)});
  bindings.fragDataCount = uint32_t(taken.size());
  bindings.fragData = taken.data();
}

// The sink of the GL errors the linker meets: they are the context's.
void recordLinkError(void* cookie, uint32_t error) { recordGlError(static_cast<GlContext*>(cookie), GLenum(error)); }

// Hands the attached shaders' compiles to the linker with a position of the
// context's pool pushed around the call; true when the program linked.
bool linkThroughFrontEnd(GlContext* ctx, ProgramObject& program, const CompileLinkOptions& options,
                         LinkResult& result) {
  if (!ensureAttachedShadersCompiled(options, program))
    return false;
  std::unique_ptr<CompileResult*, FreeDeleter> compiles(collectCompileResults(program));
  PoolAllocator* pool = getCurrentPoolAllocator();
  if (!compiles || !pool || !pool->push()) {
    program.infoLog.appendLine(kLinkerCategory, "", 0, "Out of memory.");
    return false;
  }
  LinkBindings bindings;
  std::vector<const char*> xfbNames;
  takeXfbRequest(options, program, xfbNames, bindings);
  std::vector<AttributeBinding> attributeBindings;
  takeAttributeBindings(program, attributeBindings, bindings);
  std::vector<FragDataBinding> fragDataBindings;
  takeFragDataBindings(program, fragDataBindings, bindings);
  result.linkerRan = true;
  ScopedGlErrorSink errors(GlErrorSink{recordLinkError, ctx});
  const uint8_t linked =
      linkProgramGlsl(compiles.get(), program.attachedShaders.count, options.contextSection, bindings,
                      geometryParametersOf(program), program.separable, result.stages, &result.stageCount,
                      &result.metadata);
  pool->pop();
  return linked == 1;
}

// "OGL_testGlslSerialization": each linked stage in order is replaced by a
// copy read back from its own record, so that what follows the link works
// on the stages a program binary or the link cache would give it. The first
// copy that fails fails the link.
bool cloneLinkedStages(const CompileLinkOptions& options, LinkResult& result) {
  for (uint32_t s = 0; s < result.stageCount; ++s)
    if (result.stages[s] && !cloneIntermediateShader(options.contextSection, &result.stages[s]))
      return false;
  return true;
}

// "OGL_testGlslSerialization": the program's metadata is replaced by a copy
// read back from its record, after the stages' copies. A copy that fails
// fails the link; the linker's own metadata then stays in the result, so
// that the failed link still reports the linker's logs and the program
// keeps its last good link.
bool roundTripLinkedMetadata(LinkResult& result) {
  ProgramMetadataImpl* linkerMetadata = result.metadata;
  if (!linkerMetadata)
    return false;
  ProgramMetadataImpl* copy = linkerMetadata;
  ProgramMetadata::addRef(linkerMetadata); // roundTrip drops one reference
  if (!ProgramMetadata::roundTrip(copy))
    return false;
  ProgramMetadata::release(linkerMetadata);
  result.metadata = copy;
  return true;
}

void copyLog(ObjectInfoLog& into, const ObjectInfoLog& from) {
  into.reset();
  into.showIds = from.showIds;
  into.showCategory = from.showCategory;
  into.appendText(from.getText());
}

// The stage codes of the linked stages in link order; false for a stage the
// linker could not name.
bool takeStageCodes(LinkResult& result) {
  for (uint32_t s = 0; s < result.stageCount; ++s) {
    const uint8_t code = result.stages[s] ? result.stages[s]->getStage() : kUnknownLinkStage;
    if (code >= kLinkStageCount)
      return false;
    result.stageCodes[s] = code;
  }
  return true;
}

// Each stage's default key, the key its first variant is compiled for.
void prepareStageKeys(GlContext* ctx, LinkResult& result) {
  for (uint32_t s = 0; s < result.stageCount; ++s) {
    const uint8_t code = result.stageCodes[s];
    void* key = result.keyArea(code);
    buildDefaultStageKey(ctx, code, *result.metadata, key);
    result.defaultKeys[s] = key;
  }
}

// Stage s of the link: its variant cache (with the variant for the current
// state) and its HardwareProgram in stages[code].
uint32_t buildStage(GlContext* ctx, const CompileLinkOptions& options, ProgramObject& program, LinkResult& result,
                    uint32_t s) {
  const uint8_t code = result.stageCodes[s];
  ProgramMetadataImpl& metadata = *result.metadata;
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, ctx, &metadata, metadata.mShadersMetadata[code], code, result.stages[s],
                       result.defaultKeys[s], 1, 0, &uniformStoreOf(metadata));
  ShaderVariantCache* cache = createShaderVariantCache(ctx, info);
  if (!cache)
    return kStageOutOfResources;
  StageCreation creation;
  creation.compileInfo = &info;
  creation.uniformStore = &uniformStoreOf(metadata);
  creation.storageBlockBindings = &program.storageBlockBindings;
  HardwareProgram* stage = HardwareProgram::create(ctx, creation, cache);
  if (!stage) {
    destroyShaderVariantCache(options.contextRecord, cache);
    return kStageOutOfMemory;
  }
  if (!stage->deferredCompile)
    stage->deferredCompile = cache->inheritFlag;
  if (program.stages[code])
    HardwareProgram::release(program.stages[code], ctx);
  program.stages[code] = stage;
  program.variantsDeferred |= stage->deferredCompile;
  // The cache holds the current state's variant; what is left is the
  // constant gathering of the built-in slots, before the uniform store
  // ties the user slots. A stage without a usable variant fails the link.
  if (!stage->deferredCompile && !stage->ensureStageVariants(ctx))
    return kStageOutOfResources;
  return kStageBuilt;
}

// The steps between a successful linker run and the stages: the storage
// blocks' bindings and the built-in uniforms of the hardware context.
bool prepareUniforms(GlContext* ctx, ProgramObject& program, const ProgramMetadataImpl& metadata) {
  program.uniformStorageReady = 0;
  program.resetStorageBlockBindings(metadata);
  ProgramUniformStorage* builtIns = builtInUniformStorage(ctx);
  if (!builtIns) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return registerBuiltInUniforms(ctx, *builtIns, uniformStoreOf(metadata));
}

// The stream-output declarations of the program's captures. They name the
// output slots the last vertex-processing stage writes, which its first
// compiled variant has placed, counted past the clip and cull distances
// when the stage writes them. A list that yields no declarations leaves
// none, and glBeginTransformFeedback refuses the program.
void buildCaptureDeclarations(ProgramMetadataImpl& metadata) {
  XfbVaryingList* list = metadata.xfbVaryings;
  if (!list || list->getCount() == 0)
    return;
  for (uint32_t stage : {kGeometryStage, kTessEvaluationStage, kVertexStage}) {
    const ShaderMetadataImpl* last = metadata.mShadersMetadata[stage];
    if (!last)
      continue;
    if (last->variantCompiled())
      list->buildStreamOutDecls(last->mOutputDeclInfo.slotToPosition, kDeclSlotCount,
                                captureRegisterBase(last->mOutputDeclInfo));
    return;
  }
}

// A stage without a usable variant (the back end refused its module, or
// its cache could not be made) fails the link with a line naming it.
void reportUnbuiltStage(ProgramObject& program, uint8_t code) {
  constexpr const char* kStageNames[] = {"vertex",   "tessellation control", "tessellation evaluation",
                                         "geometry", "fragment",             "compute"};
  const std::string line = std::string("The ") + (code < 6 ? kStageNames[code] : "unknown") +
                           " shader could not be compiled for the hardware.";
  program.infoLog.appendLine(kLinkerCategory, "", 0, line.c_str());
}

// Everything of a link after the linker succeeded; false fails the link.
bool buildLinkProducts(GlContext* ctx, const CompileLinkOptions& options, ProgramObject& program,
                       LinkResult& result) {
  if (!takeStageCodes(result))
    return false;
  prepareStageKeys(ctx, result);
  // The cross-stage pass; it treats a separable program itself, whose
  // captured varyings it still resolves. Its answer fails nothing: a back
  // end that cannot link across the stages still compiles each of them.
  linkStageInterfaces(options.contextSection, result.stageCount, result.stages, *result.metadata);
  if (!prepareUniforms(ctx, program, *result.metadata))
    return false;
  program.variantsDeferred = 0;
  for (uint32_t s = 0; s < result.stageCount; ++s)
    if (buildStage(ctx, options, program, result, s) != kStageBuilt) {
      reportUnbuiltStage(program, result.stageCodes[s]);
      return false;
    }
  buildCaptureDeclarations(*result.metadata);
  return program.finishLink(ctx);
}

// A link that cannot take its snapshot runs nothing: the program reads as
// not linked, as after any failed link, and keeps its last good products.
void failLinkOutOfMemory(GlContext* ctx, ProgramObject& program) {
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  program.infoLog.reset();
  program.infoLog.appendLine(kLinkerCategory, "", 0, "Out of memory.");
  program.linked = 0;
}

void postLinkFailure(GlContext* ctx, const ProgramObject& program) {
  if (!ctx->debugOutput.debugOutputEnabled)
    return;
  postDriverMessage(ctx, DriverMessage::ProgramLinkFailed, int(program.name), program.label ? program.label : "",
                    program.infoLog.getText());
}

bool validVerticesOut(int32_t count) { return count >= 1 && count <= 256; }
bool validInvocations(int32_t count) { return count >= 1 && count <= 32; }

bool validInputPrimitive(uint32_t primitive) {
  switch (primitive) {
  case GL_POINTS:
  case GL_LINES:
  case GL_TRIANGLES:
  case GL_LINES_ADJACENCY:
  case GL_TRIANGLES_ADJACENCY:
    return true;
  default:
    return false;
  }
}

bool validOutputPrimitive(uint32_t primitive) {
  return primitive == GL_POINTS || primitive == GL_LINE_STRIP || primitive == GL_TRIANGLE_STRIP;
}

// The number of sampler element records of the storage: one per element of
// every sampler uniform.
uint64_t samplerElementTotal(const ProgramUniformStorage& storage) {
  uint64_t total = 0;
  for (const UniformLocationEntry* entry : storage.samplerEntries)
    total += entry ? entry->arraySize : 0;
  return total;
}

bool rebuildSamplerElements(GlContext* ctx, ProgramObject& program) {
  std::free(program.samplerElements);
  program.samplerElements = nullptr;
  program.samplerElementCount = 0;
  const uint64_t total = samplerElementTotal(*program.uniformStorage);
  if (total == 0)
    return true;
  auto* elements = static_cast<ProgramSamplerElement*>(std::calloc(total, sizeof(ProgramSamplerElement)));
  if (!elements) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  program.samplerElements = elements;
  program.samplerElementCount = uint32_t(total);
  return true;
}

} // namespace

const char* linkStageName(uint32_t shaderType) {
  switch (shaderType) {
  case GL_TESS_CONTROL_SHADER:
    return "tessellation control";
  case GL_TESS_EVALUATION_SHADER:
    return "tessellation evaluation";
  case GL_GEOMETRY_SHADER:
    return "geometry";
  case GL_FRAGMENT_SHADER:
    return "fragment";
  case GL_COMPUTE_SHADER:
    return "compute";
  default:
    return "vertex";
  }
}

bool ensureAttachedShadersCompiled(const CompileLinkOptions& options, ProgramObject& program) {
  const ShaderCompileOptions compile = shaderCompileOptionsOf(options);
  const AttachedShaderSet& set = program.attachedShaders;
  for (uint32_t i = 0; i < set.count; ++i) {
    ShaderObject& shader = *set.members[i];
    if (shader.fromCompileCache || (shader.compiledReleased && !shader.compileStatus))
      recompileLastSuccessfulText(shader, options.contextSection, compile);
    if (shader.compileStatus && shader.compileResult)
      continue;
    const std::string line = std::string("Attached ") + linkStageName(shader.shaderType) + " shader is not compiled.";
    program.infoLog.appendLine(kLinkerCategory, "", 0, line.c_str());
    return false;
  }
  return true;
}

void takeGeometryValues(ProgramObject& program, const GeometryLayoutValues& layout) {
  if (validVerticesOut(layout.verticesOut))
    program.gsVerticesOut = layout.verticesOut;
  if (validInvocations(layout.invocations))
    program.gsInvocations = layout.invocations;
  if (validInputPrimitive(layout.inputPrimitive))
    program.gsInputType = uint8_t(layout.inputPrimitive);
  if (validOutputPrimitive(layout.outputPrimitive))
    program.gsOutputType = uint8_t(layout.outputPrimitive);
  program.gsInfoValid = 1;
}

void ProgramObject::adoptLinkResult(GlContext* ctx, LinkResult& result, bool release) {
  if (!result.metadata)
    return;
  copyLog(infoLog, result.metadata->infoLog);
  copyLog(taggedLog, result.metadata->internalLog);
  // A failed run keeps the last good link's metadata and shape beside the
  // stages it keeps: a program in use goes on drawing with products that
  // belong together.
  if (!release)
    return;
  ProgramMetadata::addRef(result.metadata);
  ProgramMetadata::addRef(result.metadata);
  ProgramMetadata::release(binaryMetadata);
  ProgramMetadata::release(metadata);
  binaryMetadata = metadata = result.metadata;
  releaseStages(ctx);
  pipelineShape = result.metadata->geometryPipelineKind;
}

bool ProgramObject::finishLink(GlContext* ctx) {
  if (!buildProgramUniformStore(ctx, *uniformStorage, uniformStoreOf(*metadata)))
    return false;
  if (stages[kGeometryStage] && metadata->mShadersMetadata[kGeometryStage])
    takeGeometryValues(*this, metadata->mShadersMetadata[kGeometryStage]->geometryLayout);
  if (!rebuildSamplerElements(ctx, *this))
    return false;
  if (!variantsDeferred)
    uploadAllUniforms(*uniformStorage, ctx, stages);
  allowedDrawModes = currentAllowedDrawModes();
  linkSerial = takeLinkSerial();
  return true;
}

void ProgramObject::releaseLinkProducts(GlContext* ctx) {
  if (!uniformStorageReady)
    ensureUniformStorage(*this, ctx);
  for (HardwareProgram* stage : stages)
    if (stage && ctx) {
      stage->releaseContextState(ctx);
      stage->unbindFromContext(ctx);
    }
  uniformStorage->reset();
  storageBlockBindings.clear();
  releaseStages(ctx);
  ProgramMetadata::release(metadata);
  ProgramMetadata::release(binaryMetadata);
  metadata = binaryMetadata = nullptr;
  allowedDrawModes = 0x7FFF;
  std::memset(samplerStageFlags, 0, sizeof samplerStageFlags);
}

bool ProgramObject::testBinaryReload(GlContext* ctx) {
  if (!variantsDeferred)
    uploadAllUniforms(*uniformStorage, ctx, stages);
  if (!uniformStorageReady)
    ensureUniformStorage(*this, ctx);
  DriverMutexLock lock(globalShaderMutex);
  const uint64_t size = linked ? measureProgramBinary(*this, ctx) : 0;
  std::unique_ptr<uint8_t, FreeDeleter> bytes(size ? static_cast<uint8_t*>(std::malloc(size)) : nullptr);
  const bool saved = bytes && linked && saveProgramBinary(*this, ctx, bytes.get(), size);
  releaseLinkProducts(ctx);
  return saved && loadProgramBinary(*this, ctx, 1, bytes.get(), size);
}

bool linkProgramObject(GlContext* ctx, ProgramObject& program, const CompileLinkOptions& options) {
  program.infoLog.reset();
  {
    LinkResult result(ctx);
    bool linked = linkThroughFrontEnd(ctx, program, options, result);
    if (linked && settings().OGL_testGlslSerialization)
      linked = cloneLinkedStages(options, result) && roundTripLinkedMetadata(result);
    program.adoptLinkResult(ctx, result, linked);
    program.linked = 0;
    if (linked && buildLinkProducts(ctx, options, program, result)) {
      program.linked = 1;
      if (settings().OGL_testProgramBinary && !program.testBinaryReload(ctx))
        program.linked = 0;
    }
    if (result.linkerRan)
      program.releaseAttachedCompileResults();
  }
  clearCompileRecords();
  return program.linked != 0;
}

void linkProgramWithCache(GlContext* ctx, ProgramObject& program) {
  DriverMutexLock lock(globalShaderMutex);
  LinkCacheKey key;
  const bool keyed = linkCacheEnabled(ctx) && computeLinkCacheKey(program, ctx, key);
  if (keyed && loadFromLinkCache(program, ctx, key))
    return;
  const HeldCompileLinkOptions options = takeCompileLinkOptions(ctx);
  if (!options) {
    failLinkOutOfMemory(ctx, program);
    return;
  }
  if (!linkProgramObject(ctx, program, *options)) {
    postLinkFailure(ctx, program);
    return;
  }
  if (keyed)
    storeToLinkCache(program, ctx, key);
}

} // namespace qa
