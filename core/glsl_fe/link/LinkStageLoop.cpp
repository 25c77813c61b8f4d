//===- core/glsl_fe/link/LinkStageLoop.cpp - The cross-stage link --------===//
//
// linkShaders: the entry check, the fixed stage loop with each stage's
// steps in their order, the program-wide rules after it, and the one
// failure exit.
//
// Pools: the link records, and the globals the collection walk adds to
// them, live in the caller's pool (the link's own, popped after the link).
// Everything the stage keeps (its tree copies, the merged root, the symbols
// exported into its metadata) is made in the stage's compile-result pool,
// which is current for the rest of the stage.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/LinkShaders.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/CrossShaderDeclarations.h"
#include "core/glsl_fe/link/inc/GlobalInitializers.h"
#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/link/inc/ProgramResourceLimits.h"
#include "core/glsl_fe/link/inc/ShaderPatterns.h"
#include "core/glsl_fe/link/inc/StageReferenceChecks.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/link/inc/StageTreeCopy.h"
#include "core/glsl_fe/link/inc/TransformFeedbackLayoutChecks.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qa {
namespace {

constexpr const char kNoShaders[] = "No shaders passed to LinkProgram(). LinkProgram() requires at least one "
                                    "vertex, geometry or fragment shader.";
constexpr int32_t kEs100VersionCode = 11;

/// The working state of one stage, rebuilt for every stage.
struct StageWork {
  StageSymbolTable table;
  LinkWalk walk;
  /// The stage's copies of its shaders' trees, in attach order.
  StageTrees trees;
};

/// Collects into each link record the globals its shader's tree uses that
/// the compile did not list. The walk's symbols go to the caller's pool,
/// like the rest of the records.
uint32_t collectStageGlobals(LinkStageSet &stages, uint8_t stage, StageWork &work) {
  work.walk = LinkWalk();
  work.walk.stageTable = &work.table;
  for (uint32_t i = 0; i < stages.shaders[stage].size(); ++i) {
    work.walk.compileResult = stages.shaders[stage][i];
    work.walk.shaderMetadata = stages.linkRecords[stage][i];
    if (!runLinkWalk(work.walk, work.walk.compileResult->root, collectReferencedGlobal))
      return LinkResult::OutOfResources;
    if (work.walk.result)
      return work.walk.result;
  }
  return LinkResult::Ok;
}

/// The stage value of the tree copy: the patch length an evaluation stage
/// resolves .length() to, a geometry stage's input vertex count, else 0.
int32_t stageValueOf(uint8_t stage, const ShaderMetadataImpl &stageMetadata, int32_t controlOutputVertices) {
  constexpr int32_t kDefaultPatchLength = 32;
  if (stage == LinkStage::TessEvaluation)
    return controlOutputVertices >= 0 ? controlOutputVertices : kDefaultPatchLength;
  if (stage == LinkStage::Geometry)
    return geometryInputVertexCount(stageMetadata.geometryLayout.inputPrimitive);
  return 0;
}

/// Runs \p runWalk over each copied tree with the walk's shader set to the
/// copy's; the first non-zero result ends it.
uint32_t runStageTreeWalk(LinkStageSet &stages, uint8_t stage, StageWork &work,
                          bool (*runWalk)(LinkWalk &, TreeNode *)) {
  for (uint32_t i = 0; i < work.trees.roots.size(); ++i) {
    work.walk.compileResult = stages.shaders[stage][work.trees.shaders[i]];
    work.walk.shaderMetadata = stages.linkRecords[stage][work.trees.shaders[i]];
    if (!runWalk(work.walk, work.trees.roots[i]))
      return LinkResult::OutOfResources;
    if (work.walk.result)
      return work.walk.result;
  }
  return LinkResult::Ok;
}

/// Gives every use of a global in the copies the global's table index. A
/// copy holds only its own shader's code, whose ids the shader's index maps.
uint32_t renumberStageTrees(StageWork &work) {
  void (*const passes[])(SymbolNode *, TreeTraverser *) = {reserveAggregateSymbolId, renumberSymbolId};
  for (auto *pass : passes) {
    for (uint32_t i = 0; i < work.trees.roots.size(); ++i) {
      work.walk.shaderIndex = work.trees.shaders[i];
      if (!runLinkWalk(work.walk, work.trees.roots[i], pass))
        return LinkResult::OutOfResources;
    }
  }
  return LinkResult::Ok;
}

/// The root of the merged stage tree: an empty sequence of type void in
/// the stage pool, set as the stage result's tree.
uint32_t makeMergedRoot(CompileResult &stageResult, StageWork &work) {
  GlslType *voidType = stageResult.typeTable.getCanonicalType(GlslType(BasicType::Void));
  AggregateNode *root = voidType ? poolNew<AggregateNode>(SourceLocation(), voidType, OpSequence) : nullptr;
  if (!root)
    return LinkResult::OutOfResources;
  stageResult.root = root;
  work.walk.mergedRoot = root;
  return LinkResult::Ok;
}

/// The stage result's front-end flag bytes: the first non-zero value of
/// the shaders'.
void takeFrontEndFlags(const std::vector<CompileResult *> &shaders, CompileResult &stageResult) {
  for (const CompileResult *shader : shaders) {
    if (!stageResult.derivativeOrInvariantSeen)
      stageResult.derivativeOrInvariantSeen = shader->derivativeOrInvariantSeen;
    if (!stageResult.secondParseFlag)
      stageResult.secondParseFlag = shader->secondParseFlag;
  }
}

/// Appends to \p into a copy, in the current pool, of every symbol of
/// \p from; false when the pool has no room.
bool appendSymbolCopies(const std::vector<const Symbol *> &from, std::vector<const Symbol *> &into) {
  for (const Symbol *symbol : from) {
    Symbol *copy = symbol ? symbol->clone() : nullptr;
    if (symbol && !copy)
      return false;
    into.push_back(copy);
  }
  return true;
}

/// The stage metadata's values taken from the link records: the largest
/// version, the union of the invariance bits, of the two compile bytes and
/// of the precise flags, and the shaders' output and input lists in order.
uint32_t fillStageMetadata(const std::vector<ShaderMetadataImpl *> &records, ShaderMetadataImpl &stageMetadata) {
  stageMetadata.outputSymbols.clear();
  stageMetadata.inputSymbols.clear();
  for (const ShaderMetadataImpl *record : records) {
    stageMetadata.versionCode = std::max(stageMetadata.versionCode, record->versionCode);
    stageMetadata.invarianceBits |= record->invarianceBits;
    if (record->codeGeneratorByte)
      stageMetadata.codeGeneratorByte = 1;
    if (record->explicitUniformLocationByte)
      stageMetadata.explicitUniformLocationByte = 1;
    if (record->mPreciseFlag)
      stageMetadata.mPreciseFlag = 1;
    if (!appendSymbolCopies(record->outputSymbols, stageMetadata.outputSymbols) ||
        !appendSymbolCopies(record->inputSymbols, stageMetadata.inputSymbols))
      return LinkResult::OutOfMemory;
  }
  return LinkResult::Ok;
}

/// The steps of one stage that has shaders, in their order.
uint32_t linkStage(LinkStageSet &stages, uint8_t stage, StageWork &work, ObjectInfoLog &infoLog) {
  CompileResult &stageResult = *stages.stageResults[stage];
  ShaderMetadataImpl &stageMetadata = *stages.stageMetadata[stage];
  const std::vector<ShaderMetadataImpl *> &records = stages.linkRecords[stage];

  if (uint32_t code = collectStageGlobals(stages, stage, work))
    return code;
  CurrentPoolScope stagePool(stageResult.pool);
  work.walk.infoLog = &infoLog;
  work.walk.typeTable = &stageResult.typeTable;
  const ShaderMetadataImpl *control = stages.stageMetadata[LinkStage::TessControl];
  int32_t controlOutputVertices = control ? control->tessControlPair.outputVertexCount : -1;
  if (uint32_t code = mergeStageLayouts(stage, records, stageMetadata, controlOutputVertices, &infoLog))
    return code;
  if (uint32_t code = mergeStageGlobals(work.table, records, infoLog))
    return code;
  if (uint32_t code = checkStageMain(work.table, infoLog))
    return code;
  if (uint32_t code = checkTransformFeedbackLayouts(records, stageMetadata, infoLog))
    return code;
  if (uint32_t code = copyStageTrees(stages.shaders[stage], stageResult.typeTable, work.table, stage,
                                     stageValueOf(stage, stageMetadata, controlOutputVertices), work.trees, infoLog))
    return code;
  if (uint32_t code = runStageTreeWalk(stages, stage, work, runCallWalk))
    return code;
  if (uint32_t code = renumberStageTrees(work))
    return code;
  clearInitializerStates();
  if (uint32_t code = makeMergedRoot(stageResult, work))
    return code;
  work.walk.shaderTrees = &work.trees.roots;
  if (uint32_t code = checkStageInitializers(work.walk))
    return code;
  if (uint32_t code = runStageTreeWalk(stages, stage, work, runIndexWalk))
    return code;
  if (uint32_t code = collectGlobalStatements(*work.walk.mergedRoot, work.trees.roots))
    return code;
  work.trees.roots.clear();
  work.trees.shaders.clear();
  takeFrontEndFlags(stages.shaders[stage], stageResult);
  if (!runAtomicWalk(work.walk, stageResult.root))
    return LinkResult::OutOfResources;
  if (work.walk.result)
    return work.walk.result;
  recordShaderPatterns(stage, stageResult.root, stageMetadata);
  if (uint32_t code = fillStageMetadata(records, stageMetadata))
    return code;
  return work.table.exportTo(stageMetadata.globalSymbols) ? LinkResult::Ok : LinkResult::OutOfMemory;
}

/// The rules over the whole program, after every stage has linked.
uint32_t checkProgram(const LinkStageSet &stages, ObjectInfoLog &infoLog) {
  const ShaderMetadataImpl *vertex = stages.stageMetadata[LinkStage::Vertex];
  const ShaderMetadataImpl *fragment = stages.stageMetadata[LinkStage::Fragment];
  bool es100Pair =
      vertex && fragment && vertex->versionCode == kEs100VersionCode && fragment->versionCode == kEs100VersionCode;
  if (uint32_t code = checkCrossShaderDeclarations(stages.linkRecords, es100Pair, infoLog))
    return code;
  if (uint32_t code = checkProgramResourceLimits(stages.stageResults, infoLog))
    return code;
  if (uint32_t code = checkEsVersionPair(vertex, fragment, infoLog))
    return code;
  return es100Pair ? checkEs100Invariance(*vertex, *fragment, infoLog) : LinkResult::Ok;
}

/// The failure exit: no stage result survives a failed link, and no stage
/// metadata keeps a symbol of a stage pool that went with it.
uint32_t failLink(LinkStageSet &stages, uint32_t code) {
  clearInitializerStates();
  for (CompileResult *&stageResult : stages.stageResults) {
    destroyCompileResult(stageResult);
    stageResult = nullptr;
  }
  for (ShaderMetadataImpl *metadata : stages.stageMetadata) {
    if (!metadata)
      continue;
    metadata->globalSymbols.clear();
    metadata->outputSymbols.clear();
    metadata->inputSymbols.clear();
  }
  return code;
}

} // namespace

CompileResult *createStageCompileResult() {
  auto *result = new (std::nothrow) CompileResult;
  auto *pool = result ? new (std::nothrow) PoolAllocator : nullptr;
  if (!pool) {
    delete result;
    return nullptr;
  }
  pool->initialize(true, 4096, 8);
  pool->guardAllocations();
  result->pool = pool;
  if (!pool->push()) {
    destroyCompileResult(result);
    return nullptr;
  }
  return result;
}

uint32_t linkShaders(LinkStageSet &stages, ObjectInfoLog &infoLog, ObjectInfoLog & /*internalLog*/) {
  bool anyShader = false;
  for (const std::vector<CompileResult *> &shaders : stages.shaders)
    anyShader |= !shaders.empty();
  if (!anyShader) {
    infoLog.appendLine(kLinkerCategory, "", 0, kNoShaders);
    return LinkResult::LinkError;
  }
  for (uint8_t stage = 0; stage < kLinkStageCount; ++stage) {
    if (stages.shaders[stage].empty())
      continue;
    if (!stages.stageResults[stage] || !stages.stageResults[stage]->pool || !stages.stageMetadata[stage] ||
        stages.linkRecords[stage].size() != stages.shaders[stage].size())
      return failLink(stages, LinkResult::OutOfResources);
    StageWork work;
    if (uint32_t code = linkStage(stages, stage, work, infoLog))
      return failLink(stages, code);
  }
  if (uint32_t code = checkProgram(stages, infoLog))
    return failLink(stages, code);
  clearInitializerStates();
  return LinkResult::Ok;
}

} // namespace qa
