//===- core/glsl_fe/link/LinkWalk.cpp - The linker's tree walks ----------===//
//
// The walk set-up, the collection of referenced globals, the two
// renumbering passes and the stage's resource-usage flags.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/LinkWalk.h"

#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/Symbol.h"

namespace qa {
namespace {

// The two qualifier codes past the front end's own that mark symbols of the
// driver's making.
constexpr uint8_t kInternalQualifierA = 90;
constexpr uint8_t kInternalQualifierB = 91;

// The cast is unchecked, so the callbacks below that use it may only be installed on a traverser
// that really is a LinkWalk, as runLinkWalk does.
LinkWalk &linkWalkOf(TreeTraverser *traverser) { return *static_cast<LinkWalk *>(traverser); }

// Qualifiers whose variables never enter a shader's global list: locals,
// globals and constants (already listed by the compile), parameters, and
// the built-ins the link handles elsewhere.
bool isNeverCollected(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::Temporary:
  case StorageQualifier::Global:
  case StorageQualifier::Const:
  case StorageQualifier::In:
  case StorageQualifier::Out:
  case StorageQualifier::InOut:
  case StorageQualifier::ConstIn:
  case StorageQualifier::SamplePosition:
  case StorageQualifier::FragUserData:
  case StorageQualifier::FragDataInOut:
    return true;
  default:
    return qualifier == kInternalQualifierA || qualifier == kInternalQualifierB;
  }
}

// Compares ids rather than pointers, because the same variable is represented by separate symbol
// objects and tree nodes. The scan is linear and steps over null entries.
bool isListed(const std::vector<const Symbol *> &globals, uint32_t id) {
  for (const Symbol *symbol : globals)
    if (symbol && symbol->uniqueId == id)
      return true;
  return false;
}

bool isAggregate(const GlslType *type) {
  return type && (type->basicType == BasicType::Structure || type->basicType == BasicType::Block);
}

} // namespace

// Resets the hooks and traversal settings, so one LinkWalk can serve several passes in a row. The
// shader index, stage table, metadata and result are not touched: the caller sets them before the
// walk and reads the result after it.
void prepareLinkWalk(LinkWalk &walk, void (*visitSymbol)(SymbolNode *, TreeTraverser *)) {
  walk.visitSymbol = visitSymbol;
  walk.visitConstant = ignoreNode<ConstantNode>;
  walk.visitBinary = visitChildren<BinaryNode>;
  walk.visitUnary = visitChildren<UnaryNode>;
  walk.visitSelection = visitChildren<SelectionNode>;
  walk.visitSwitch = nullptr;
  walk.visitCase = nullptr;
  walk.visitAggregate = visitChildren<AggregateNode>;
  walk.visitLoop = visitChildren<LoopNode>;
  walk.visitBranch = visitChildren<BranchNode>;
  walk.depth = 0;
  walk.preVisit = 1;
  walk.postVisit = 0;
  walk.rightToLeft = 0;
  walk.rebuild = 0;
  walk.rebuiltNode = nullptr;
}

// A missing tree counts as success and leaves the walk unprepared. The return value is only that
// of the traversal; a callback such as collectReferencedGlobal reports failure through
// walk.result, so a caller has to look at both.
bool runLinkWalk(LinkWalk &walk, TreeNode *root, void (*visitSymbol)(SymbolNode *, TreeTraverser *)) {
  if (!root)
    return true;
  prepareLinkWalk(walk, visitSymbol);
  return traverseTree(root, &walk);
}

// Adds an entry for a variable that the tree refers to but the global list lacks. Ten references
// to one variable still give one entry, since the first adds its id and the other nine find it.
void collectReferencedGlobal(SymbolNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  if (!node->type || isNeverCollected(node->type->storageQualifier) || !walk.shaderMetadata)
    return;
  std::vector<const Symbol *> &globals = walk.shaderMetadata->globalSymbols;
  uint32_t id = uint32_t(node->uniqueId);
  if (isListed(globals, id))
    return;
  // The symbol is completed before it is pushed, so a failed allocation, a nameless node or a
  // failed type copy leaves the list as it was and only records OutOfResources.
  VariableSymbol *variable = poolNew<VariableSymbol>();
  if (!variable || !node->name ||
      !(variable->name = PoolString::create(node->name->c_str(), node->name->length())) || !variable->type.copyFrom(*node->type, true)) {
    walk.result = LinkWalkResult::OutOfResources;
    return;
  }
  variable->uniqueId = id;
  globals.push_back(variable);
}

// Gives structures and blocks their new index ahead of the other symbols, without changing the
// node. It has to run before renumberSymbolId on the same tree, because afterwards the nodes no
// longer carry the old ids that key the mapping.
void reserveAggregateSymbolId(SymbolNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  if (!isAggregate(node->type))
    return;
  StageSymbolTable &table = *walk.stageTable;
  // The key includes the shader index because ids are looked up per shader. Only the first
  // reference takes an index; later ones find the mapping and consume nothing.
  if (!table.findIdMapping(walk.shaderIndex, uint32_t(node->uniqueId)))
    table.setIdMapping(walk.shaderIndex, uint32_t(node->uniqueId), table.takeFreshIndex());
}

// Replaces old ids in place. If id 7 occurs twice and the next fresh index is 4, the first node
// records 7 to 4 and the second reads it back, so both end as 4. Run it once per tree: a second
// pass would look up 4 as though it were an old id.
void renumberSymbolId(SymbolNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  StageSymbolTable &table = *walk.stageTable;
  if (const uint32_t *mapped = table.findIdMapping(walk.shaderIndex, uint32_t(node->uniqueId))) {
    node->uniqueId = int32_t(*mapped);
    return;
  }
  uint32_t fresh = table.takeFreshIndex();
  // The mapping is stored while the node still holds its old id; overwriting the node first would
  // file the index under itself.
  table.setIdMapping(walk.shaderIndex, uint32_t(node->uniqueId), fresh);
  node->uniqueId = int32_t(fresh);
}

//===----------------------------------------------------------------------===//
// Resource usage
//===----------------------------------------------------------------------===//

namespace {

// The flags one variable type raises; the first rule that matches wins.
void markTypeUsage(const GlslType &type, ShaderMetadataImpl &metadata) {
  // Opaque types are tested before the storage keyword, so a sampler declared uniform raises
  // Samplers and nothing else, and an ordinary uniform float raises no flag.
  if (isSamplerType(type.basicType))
    metadata.resourceUsageFlags |= ResourceUsage::Samplers;
  else if (isImageType(type.basicType))
    metadata.resourceUsageFlags |= ResourceUsage::Images;
  else if (type.basicType == BasicType::AtomicUint)
    metadata.resourceUsageFlags |= ResourceUsage::AtomicCounters;
  else if (type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Buffer))
    metadata.resourceUsageFlags |= ResourceUsage::BufferVariables;
  // The flagged uniforms are the subroutine uniforms.
  else if (type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Uniform) && type.qualifiers.isSubroutineUniform)
    metadata.resourceUsageFlags |= ResourceUsage::SubroutineUniforms;
  else if (type.storageQualifier == uint8_t(StorageQualifier::PointSizeOut))
    metadata.outputUsageFlags |= OutputUsage::PointSizeWritten;
}

} // namespace

// Flags are only added, never cleared, so calls for several symbol lists accumulate in the same
// metadata.
void markStageResourceUsage(const std::vector<const Symbol *> &symbols, ShaderMetadataImpl *stageMetadata) {
  if (!stageMetadata)
    return;
  for (const Symbol *symbol : symbols) {
    const VariableSymbol *variable = asVariableSymbol(symbol);
    if (!variable)
      continue;
    // A block raises nothing by itself; its direct members are judged by their own types and
    // qualifiers.
    if (variable->type.basicType != BasicType::Block) {
      markTypeUsage(variable->type, *stageMetadata);
      continue;
    }
    if (const TypeList *members = variable->type.members)
      for (const GlslType *member : *members)
        if (member)
          markTypeUsage(*member, *stageMetadata);
  }
}

} // namespace qa
