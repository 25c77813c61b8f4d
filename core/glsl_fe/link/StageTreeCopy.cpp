//===- core/glsl_fe/link/StageTreeCopy.cpp - The link's tree copies ------===//
//
// The copies are made by the front end's tree copy with a hook that sees
// every node first: it puts the link's constants in place of gl_VerticesIn
// and .length(), and, while the shader trees are copied, holds function
// definitions back and notes the calls of global code. The reachability
// phase then copies the definitions that can run, each through the same
// hook, whose calls bring their callees in as they are met.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/StageTreeCopy.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/tree/TreeCopy.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstring>
#include <string>

namespace qa {
namespace {

constexpr const char kMainName[] = "main(";
constexpr const char *kPhaseNames[] = {"fr!main(", "sr!main("};
constexpr uint32_t kGeometryStage = 3;
constexpr uint32_t kTessEvaluationStage = 2;

/// A definition or call met in a shader tree, and the shader it is in.
struct FunctionEntry {
  uint32_t shaderIndex = 0;
  uint8_t visited = 0;
  const AggregateNode *node = nullptr;
};

bool sameName(const AggregateNode &node, const char *name) {
  return node.name && node.name->length() == std::strlen(name) && std::strcmp(node.name->c_str(), name) == 0;
}

bool sameName(const AggregateNode &a, const AggregateNode &b) { return a.name && b.name && a.name->equals(b.name); }

struct TreeCopyWalk : TreeCopyHook {
  TypeTable *typeTable = nullptr;
  const StageSymbolTable *stageSymbols = nullptr;
  StageTrees *trees = nullptr;
  ObjectInfoLog *infoLog = nullptr;
  uint8_t stage = 0;
  int32_t stageValue = 0;
  uint32_t result = LinkResult::Ok;
  uint8_t removal = 0;
  uint8_t reachabilityPhase = 0;
  uint32_t shaderIndex = 0;
  /// The first entry is the definition of "main(", empty until one is met.
  std::vector<FunctionEntry> definitions{FunctionEntry()};
  std::vector<FunctionEntry> deferredSubroutineDefinitions;
  std::vector<FunctionEntry> outsideCalls;

  void fail(uint32_t code) {
    if (!result)
      result = code;
  }

  FunctionEntry *findDefinition(const AggregateNode &call) {
    for (FunctionEntry &entry : definitions)
      if (entry.node && sameName(*entry.node, call))
        return &entry;
    return nullptr;
  }
  FunctionEntry *findDefinition(const char *name) {
    for (FunctionEntry &entry : definitions)
      if (entry.node && sameName(*entry.node, name))
        return &entry;
    return nullptr;
  }

  /// The copy of a definition joins the end of its own shader's root.
  bool appendToShaderRoot(uint32_t shader, TreeNode *copy) {
    TreeNode *&root = trees->roots[shader];
    if (!root) {
      root = copy;
      return true;
    }
    AggregateNode *sequence = root->getAsAggregate();
    if (!sequence) {
      fail(LinkResult::OutOfResources);
      return false;
    }
    if (!sequence->children.pushBack(copy)) {
      fail(LinkResult::OutOfMemory);
      return false;
    }
    return true;
  }

  /// Marks \p entry visited, copies its definition and appends the copy.
  bool copyDefinition(FunctionEntry &entry) {
    entry.visited = 1;
    TreeNode *copy = nullptr;
    if (!copyTree(entry.node, *typeTable, *this, &copy)) {
      fail(LinkResult::OutOfMemory);
      return false;
    }
    return result == LinkResult::Ok ? appendToShaderRoot(entry.shaderIndex, copy) : false;
  }
};

/// The int constant of \p value at \p where, typed scalar const int.
TreeNode *makeIntConstant(TreeCopyWalk &walk, const SourceLocation &where, int32_t value) {
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  GlslType *type = walk.typeTable ? walk.typeTable->getCanonicalType(constInt) : nullptr;
  PoolAllocator *pool = getCurrentPoolAllocator();
  ConstantUnion *values = pool ? pool->allocateArray<ConstantUnion>(1) : nullptr;
  ConstantNode *node = type && values ? poolNew<ConstantNode>(where, type, values) : nullptr;
  if (!node)
    return nullptr;
  values[0].setInt(value);
  return node;
}

/// The length a .length() placeholder stands for; false after the message
/// for a name the stage has no array of.
bool resolveArrayLength(TreeCopyWalk &walk, const AggregateNode &placeholder, int32_t &length) {
  if (walk.stage == kTessEvaluationStage) {
    length = walk.stageValue;
    return true;
  }
  const Symbol *found = placeholder.name ? walk.stageSymbols->findByName(placeholder.name) : nullptr;
  const VariableSymbol *variable = asVariableSymbol(found);
  if (variable && variable->type.arraySizes.count() > 0) {
    length = variable->type.arraySizes[0];
    return true;
  }
  std::string message =
      std::string("ERROR: Undefined array length: \"") + (placeholder.name ? placeholder.name->c_str() : "") + "\".";
  walk.infoLog->appendLine(kLinkerCategory, "", getSourceLine(placeholder.location), message.c_str());
  walk.fail(LinkResult::LinkError);
  return false;
}

TreeCopyHook::Answer replaceWithConstant(TreeCopyWalk &walk, const TreeNode &source, int32_t value,
                                         TreeNode **copy) {
  *copy = makeIntConstant(walk, source.location, value);
  if (*copy)
    return TreeCopyHook::Answer::Replaced;
  walk.fail(LinkResult::OutOfMemory);
  return TreeCopyHook::Answer::Failed;
}

TreeCopyHook::Answer beforeAggregate(TreeCopyWalk &walk, const AggregateNode &node, TreeNode **copy) {
  if (node.op == OpArrayLength) {
    int32_t length = 0;
    if (!resolveArrayLength(walk, node, length)) {
      *copy = nullptr;
      return TreeCopyHook::Answer::Replaced;
    }
    return replaceWithConstant(walk, node, length, copy);
  }
  if (!walk.removal)
    return TreeCopyHook::Answer::Copy;
  if (!walk.reachabilityPhase) {
    FunctionEntry entry{walk.shaderIndex, 0, &node};
    if (node.op == OpFunction) {
      // A later "main(" replaces an earlier one.
      if (sameName(node, kMainName))
        walk.definitions[0] = entry;
      else
        walk.definitions.push_back(entry);
    } else if (node.op == OpSubroutineWrapper) {
      walk.deferredSubroutineDefinitions.push_back(entry);
    } else {
      if (node.op == OpFunctionCall)
        walk.outsideCalls.push_back(entry);
      return TreeCopyHook::Answer::Copy;
    }
    *copy = nullptr;
    return TreeCopyHook::Answer::Replaced;
  }
  if (node.op == OpFunctionCall)
    if (FunctionEntry *definition = walk.findDefinition(node))
      if (!definition->visited && !walk.copyDefinition(*definition))
        return walk.result == LinkResult::LinkError ? TreeCopyHook::Answer::Copy : TreeCopyHook::Answer::Failed;
  return TreeCopyHook::Answer::Copy;
}

TreeCopyHook::Answer beforeCopy(const TreeNode &source, TreeNode **copy, TreeCopyHook &hook) {
  TreeCopyWalk &walk = static_cast<TreeCopyWalk &>(hook);
  if (const AggregateNode *aggregate = source.getAsAggregate())
    return beforeAggregate(walk, *aggregate, copy);
  // Only the variable itself: the front end gives an expression over
  // gl_VerticesIn its operand's qualifier too, and gl_VerticesIn + 1 must
  // not become the vertex count.
  const SymbolNode *symbol = source.getAsSymbol();
  if (walk.stage == kGeometryStage && symbol && symbol->type &&
      symbol->type->storageQualifier == uint8_t(StorageQualifier::VerticesIn))
    return replaceWithConstant(walk, source, walk.stageValue, copy);
  return TreeCopyHook::Answer::Copy;
}

/// Copies what can run: the subroutine definitions, what global code calls
/// and the entry point, then drops the roots left empty.
uint32_t copyReachableDefinitions(TreeCopyWalk &walk) {
  walk.reachabilityPhase = 1;
  for (FunctionEntry &entry : walk.deferredSubroutineDefinitions)
    walk.copyDefinition(entry);
  for (const FunctionEntry &call : walk.outsideCalls)
    if (FunctionEntry *definition = walk.findDefinition(*call.node))
      if (!definition->visited)
        walk.copyDefinition(*definition);
  if (walk.result)
    return walk.result;
  if (FunctionEntry *main = walk.findDefinition(kMainName)) {
    if (!walk.copyDefinition(*main))
      return walk.result;
  } else {
    for (const char *phase : kPhaseNames)
      if (FunctionEntry *entry = walk.findDefinition(phase))
        if (!walk.copyDefinition(*entry))
          return walk.result;
  }
  StageTrees &trees = *walk.trees;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < trees.roots.size(); ++i)
    if (trees.roots[i]) {
      trees.roots[kept] = trees.roots[i];
      trees.shaders[kept++] = trees.shaders[i];
    }
  trees.roots.resize(kept);
  trees.shaders.resize(kept);
  return walk.result;
}

} // namespace

int32_t geometryInputVertexCount(uint32_t inputPrimitive) {
  switch (inputPrimitive) {
  case 0x0000: // points
    return 1;
  case 0x0001: // lines
    return 2;
  case 0x0004: // triangles
    return 3;
  case 0x000A: // lines with adjacency
    return 4;
  case 0x000C: // triangles with adjacency
    return 6;
  default:
    return 255;
  }
}

uint32_t copyStageTrees(const std::vector<CompileResult *> &stageShaders, TypeTable &typeTable,
                        const StageSymbolTable &stageSymbols, uint8_t stage, int32_t stageValue, StageTrees &trees,
                        ObjectInfoLog &infoLog) {
  TreeCopyWalk walk;
  walk.beforeCopy = beforeCopy;
  walk.typeTable = &typeTable;
  walk.stageSymbols = &stageSymbols;
  walk.trees = &trees;
  walk.infoLog = &infoLog;
  walk.stage = stage;
  walk.stageValue = stageValue;
  walk.removal = settings().OGL_disableLinkTimeFunctionDefinitionsRemoval == 0;
  for (uint32_t i = 0; i < stageShaders.size(); ++i) {
    const TreeNode *root = stageShaders[i]->root;
    if (!root)
      continue;
    walk.shaderIndex = uint32_t(trees.roots.size());
    TreeNode *copy = nullptr;
    if (!copyTree(root, typeTable, walk, &copy))
      walk.fail(LinkResult::OutOfMemory);
    if (walk.result)
      return walk.result;
    trees.roots.push_back(copy);
    trees.shaders.push_back(i);
  }
  return walk.removal ? copyReachableDefinitions(walk) : walk.result;
}

} // namespace qa
