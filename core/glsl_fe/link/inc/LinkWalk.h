//===- core/glsl_fe/link/inc/LinkWalk.h - The linker's tree walks --------===//
//
// LinkWalk is the record every walk of the link's stage checks runs with: a
// TreeTraverser (pre-visit only, never rebuilding) followed by the linker's
// own fields. A callback answers true to descend into a node's children;
// initializer lists are never descended.
//
// Three walks run over every shader tree of a stage: the collection of the
// globals a tree references into the shader's global list, and the two
// renumbering passes that give every use of a global the global's index in
// the stage's symbol table (aggregate-typed symbols without an entry first,
// then all others).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_LINKWALK_H
#define QA_CORE_GLSL_FE_LINK_INC_LINKWALK_H

#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace qa {

class AggregateNode;
class ObjectInfoLog;
class ShaderMetadataImpl;
class StageSymbolTable;
class Symbol;
class TypeTable;
struct CompileResult;
struct ConstantUnion;

/// Result codes a walk leaves in LinkWalk::result.
namespace LinkWalkResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t LinkError = 9;
/// A resource ran out or a value could not be computed.
constexpr uint32_t OutOfResources = 10;
} // namespace LinkWalkResult

struct LinkWalk : TreeTraverser {
  /// The stage table of the stage being linked. The traverser's rebuilt-node
  /// slot is free (the linker never rebuilds); the table gets a typed field
  /// of its own instead.
  StageSymbolTable *stageTable = nullptr;
  /// The program log messages go to, and its second log.
  ObjectInfoLog *infoLog = nullptr;
  ObjectInfoLog *internalLog = nullptr;
  /// The global whose initializer is being followed, and whether a walk met
  /// it.
  const char *currentGlobal = nullptr;
  uint32_t foundFlag = 0;
  /// The sequence met last while a statement was walked, and the first
  /// initialization statement of the followed global.
  AggregateNode *capturedSequence = nullptr;
  TreeNode *firstSequence = nullptr;
  /// The root of the merged stage tree.
  AggregateNode *mergedRoot = nullptr;
  /// The constant values being evaluated, their variable and their count.
  ConstantUnion *values = nullptr;
  const Symbol *valueOwner = nullptr;
  uint32_t valueCount = 0;
  /// A pool copy of the member types of a structured value.
  TypeList *memberTypes = nullptr;
  /// The roots of the stage's shader trees, and the position of the shader
  /// being walked.
  std::vector<TreeNode *> *shaderTrees = nullptr;
  /// Per shader tree, the names the initializer walks can meet in it
  /// (GlobalInitializers.h), or null: a tree without the followed name need
  /// not be walked.
  const std::vector<std::unordered_set<std::string>> *followedNames = nullptr;
  uint32_t shaderIndex = 0;
  uint32_t needsEvaluation = 0;
  /// The shader being walked: its compile and its metadata (whose global
  /// list the collection walk appends to).
  CompileResult *compileResult = nullptr;
  ShaderMetadataImpl *shaderMetadata = nullptr;
  /// 0 while all is well; see LinkWalkResult.
  uint32_t result = LinkWalkResult::Ok;
  /// Canonical types of rewritten nodes.
  TypeTable *typeTable = nullptr;
};

/// The shared trivial callbacks: descend into any node with children, and
/// nothing for the leaves.
template <typename Node> bool visitChildren(int, Node *, TreeTraverser *) { return true; }
template <typename Node> void ignoreNode(Node *, TreeTraverser *) {}

/// Sets \p walk's traverser up for one walk: pre-visit only, no rebuild,
/// depth 0, \p visitSymbol in the symbol slot, ignoreNode for constants,
/// the switch and case slots null and visitChildren in the others.
void prepareLinkWalk(LinkWalk &walk, void (*visitSymbol)(SymbolNode *, TreeTraverser *));

/// Symbol callback: a referenced variable that is not a temporary, a
/// parameter or one of the few qualifiers the link never tracks, and that
/// the shader's global list lacks (by id), is appended to the list as a new
/// variable of the current pool with a deep copy of the node's type. Sets
/// result 10 when the pool has no room.
void collectReferencedGlobal(SymbolNode *node, TreeTraverser *traverser);
/// Symbol callback, first renumbering pass: a structure- or block-typed
/// symbol whose id the shader's map lacks takes a fresh table index.
void reserveAggregateSymbolId(SymbolNode *node, TreeTraverser *traverser);
/// Symbol callback, second renumbering pass: every symbol takes its mapped
/// index, or a fresh one recorded as its mapping.
void renumberSymbolId(SymbolNode *node, TreeTraverser *traverser);

/// Runs \p visitSymbol over \p root (a null root is skipped) with \p walk's
/// fields as they are; false when the walk could not run.
bool runLinkWalk(LinkWalk &walk, TreeNode *root, void (*visitSymbol)(SymbolNode *, TreeTraverser *));

/// Sets the resource-usage flags of \p stageMetadata from the stage's
/// symbols \p symbols: samplers, images, atomic counters, buffer variables
/// and subroutine uniforms, member by member for interface blocks, and the
/// written point size. A null \p stageMetadata sets nothing.
void markStageResourceUsage(const std::vector<const Symbol *> &symbols, ShaderMetadataImpl *stageMetadata);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_LINKWALK_H
