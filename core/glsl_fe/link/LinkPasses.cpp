//===- core/glsl_fe/link/LinkPasses.cpp - The link pass driver -----------===//
#include "core/glsl_fe/link/inc/LinkPasses.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/link/inc/ArrayIndexFlattening.h"
#include "core/glsl_fe/link/inc/DiscardReordering.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/MotionBlurRewrite.h"
#include "core/glsl_fe/link/inc/StageCodeGenerator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"

namespace qa {

namespace {

constexpr uint8_t kFragmentStage = 4;

/// Makes a pool current and gives the previous one back on restore() or at
/// the end of the scope, whichever comes first.
class StagePoolScope {
public:
  explicit StagePoolScope(PoolAllocator *pool) : saved(getCurrentPoolAllocator()) {
    setCurrentPoolAllocator(pool);
  }
  ~StagePoolScope() { restore(); }
  void restore() {
    if (active)
      setCurrentPoolAllocator(saved);
    active = false;
  }

private:
  PoolAllocator *saved;
  bool active = true;
};

/// Turns the inputs no earlier stage writes into temporaries and rewrites
/// the tree's input ids: entry k of the remap table is the new id of input
/// 17 + k.
int32_t remapInputVaryings(GlslRegManager &manager, TreeNode *root, ObjectInfoLog *infoLog,
                           ObjectInfoLog *internalLog) {
  VaryingRemapTraverser remap(infoLog, internalLog, &manager);
  remap.resultCode = manager.finalizeInputVaryings(remap.remapTable);
  if (remap.resultCode != kLinkOk)
    return remap.resultCode;
  remapMemberEntries(manager, remap.remapTable);
  remap.dispatch(root, nullptr);
  return remap.resultCode;
}

uint8_t compilerFlagByte(const ShaderCompilerContext *compiler) {
  return compiler ? uint8_t(ownedCompilerContext(compiler)->flag) : 0;
}

} // namespace

bool runsMotionBlurRewrite() { return settings().OGL_motionBlurOptEnable != 0; }

bool runsDiscardReordering(uint8_t stageCode) {
  return stageCode == kFragmentStage && settings().OGL_discardOptEnable != 0;
}

void remapMemberEntries(GlslRegManager &manager, const std::vector<uint32_t> &remapTable) {
  for (uint32_t k = 0; k < remapTable.size(); ++k) {
    const uint32_t oldId = VaryingRemapTraverser::kFirstInputId + k;
    const RegisterId newId = remapTable[k];
    if (newId == oldId)
      continue;
    const RegisterRecord *record = manager.findRegister(newId);
    uint32_t parentId = record ? record->variableType.parentRegisterId : 0;
    const RegisterRecord *parent = parentId ? manager.findRegister(parentId) : nullptr;
    if (!parent)
      continue;
    MemberRegisterMap *map = decodeRegisterId(parentId).category == RegisterCategory::Block ? getBlockMemberMap()
                                                                                            : getStructMemberMap();
    if (!map)
      continue;
    for (uint32_t i = 0; i < map->getMemberCount(parentId); ++i) {
      MemberEntry *member = map->getMember(parentId, i);
      if (member && member->registerId == oldId)
        member->registerId = newId;
    }
  }
}

int32_t runLinkPasses(const DefaultStateRecord *defaults, const ShaderCompilerContext *compiler,
                      CompileResult &stage, ShaderMetadataImpl *metadata, GlslRegManager &manager,
                      StageCodeGenerator &generator, ObjectInfoLog *infoLog, ObjectInfoLog *internalLog) {
  StagePoolScope stagePool(stage.pool);
  TreeNode *root = stage.root;
  if (runsMotionBlurRewrite())
    rewriteMotionBlurLoops(stage, infoLog, internalLog);

  PreliminaryTraverser preliminary(infoLog, internalLog, uint8_t(manager.getStage()), metadata, &stage.typeTable);
  // The stage's merged result carries no compile flags; the stage metadata
  // holds the OR of its shaders' precise flags.
  preliminary.preciseUsed = metadata ? metadata->mPreciseFlag : 0;
  if (int32_t result = runLinkTraverser(preliminary, root))
    return result;
  if (int32_t result = flattenArrayIndexChains(root, preliminary))
    return result;

  AllocationTraverser allocation(preliminary, &manager, generator.stageCode, infoLog, internalLog,
                                 &stage.typeTable);
  if (int32_t result = runLinkTraverser(allocation, root))
    return result;
  if (!manager.unmatchedInputs.empty())
    if (int32_t result = remapInputVaryings(manager, root, infoLog, internalLog))
      return result;
  stagePool.restore();

  // The reordering only moves statements in front of a discard; the
  // preliminary walk has seen every statement main() can reach.
  if (runsDiscardReordering(generator.stageCode) && preliminary.discardSeen)
    if (int32_t result = reorderDiscards(root, preliminary, infoLog, internalLog))
      return result;
  if (uint32_t result = generator.setUpStage(preliminary, &allocation, defaults, compilerFlagByte(compiler)))
    return int32_t(result);
  return int32_t(generator.generateStage(stage));
}

} // namespace qa
