//===- core/glsl_fe/link/StageReferenceChecks.cpp - Merged references ----===//
//
// The call, index and atomic walks over a stage's trees.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/StageReferenceChecks.h"

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/builtins/BuiltinTables.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <string>

namespace qa {
namespace {

// The cast holds because runWalk passes a LinkWalk to traverseTree as the traverser.
LinkWalk &linkWalkOf(TreeTraverser *traverser) { return *static_cast<LinkWalk *>(traverser); }

// Without an info log the message is dropped, but the result still becomes LinkError, so a caller
// must look at the result and not at the log.
void reportAt(LinkWalk &walk, const SourceLocation &where, const std::string &message) {
  if (walk.infoLog)
    walk.infoLog->appendLine(kLinkerCategory, "", int32_t(getSourceLine(where)), message.c_str());
  walk.result = LinkWalkResult::LinkError;
}

// A negative first entry marks the outermost dimension as having no size; inner dimensions are not
// looked at.
bool hasUnsizedOuterDimension(const GlslType &type) { return type.arraySizes.count() && type.arraySizes[0] < 0; }

/// The storage qualifiers whose variables may take their location from the
/// merged global.
bool takesGlobalLocation(uint8_t qualifier) {
  return qualifier == uint8_t(StorageQualifier::Attribute) || qualifier == uint8_t(StorageQualifier::FragUserData) ||
         qualifier == uint8_t(StorageQualifier::FragDataInOut);
}

/// The built-in arrays the implementation sizes.
bool isImplicitlySizedBuiltin(uint8_t qualifier) {
  switch (StorageQualifier(qualifier)) {
  case StorageQualifier::TessLevelOuterIn:
  case StorageQualifier::TessLevelInnerIn:
  case StorageQualifier::TessLevelOuterOut:
  case StorageQualifier::TessLevelInnerOut:
  case StorageQualifier::BoundingBoxOut:
  case StorageQualifier::ClipDistanceIn:
  case StorageQualifier::ClipDistanceOut:
  case StorageQualifier::TexCoordIn:
  case StorageQualifier::TexCoordOut:
    return true;
  default:
    return false;
  }
}

// Null covers four cases alike: no name, no stage table, no symbol of that name, and a symbol that
// is not a variable.
const VariableSymbol *mergedGlobal(const LinkWalk &walk, const PoolString *name) {
  return name && walk.stageTable ? asVariableSymbol(walk.stageTable->findByName(name)) : nullptr;
}

/// The stage defines a function of the call's mangled name (the merge keeps
/// only functions with a body). The table's lookups go by plain names, so
/// the entries are compared here.
bool stageDefines(const LinkWalk &walk, const PoolString *mangledName) {
  if (!mangledName || !walk.stageTable)
    return false;
  for (const Symbol *entry : walk.stageTable->getEntries())
    if (entry && entry->isFunction() && entry->getName() && entry->getName()->equals(mangledName))
      return true;
  return false;
}

/// The expression an argument starts from, through indexing and member
/// selection.
const TreeNode *baseExpression(const TreeNode *node) {
  // Each binary node is followed to its left operand, whatever its operator: for buf.list[2] the
  // walk passes the index, then the member selection, and ends at buf.
  while (const BinaryNode *binary = node ? node->getAsBinary() : nullptr)
    node = binary->left;
  return node;
}

// A null root counts as success. The aggregate and binary callbacks replace what prepareLinkWalk
// set only when one is given, so a null argument keeps its default.
bool runWalk(LinkWalk &walk, TreeNode *root, void (*visitSymbol)(SymbolNode *, TreeTraverser *),
             bool (*visitBinary)(int, BinaryNode *, TreeTraverser *),
             bool (*visitAggregate)(int, AggregateNode *, TreeTraverser *)) {
  if (!root)
    return true;
  prepareLinkWalk(walk, visitSymbol);
  if (visitBinary)
    walk.visitBinary = visitBinary;
  if (visitAggregate)
    walk.visitAggregate = visitAggregate;
  return traverseTree(root, &walk);
}

} // namespace

void resolveGlobalSymbolType(SymbolNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  if (!node->type || !walk.typeTable)
    return;
  const GlslType &type = *node->type;
  const bool unsized = hasUnsizedOuterDimension(type);
  // Only these symbols take anything from the merged global; the others
  // skip its name lookup.
  const VariableSymbol *global =
      unsized || takesGlobalLocation(type.storageQualifier) ? mergedGlobal(walk, node->name) : nullptr;
  if (unsized && !global)
    return;
  // An unsized array takes sizes from the global and nothing else; a differing location matters
  // only for a type that has its size already.
  const bool relocated = !unsized && global && global->type.qualifiers.location != type.qualifiers.location;
  if (!unsized && !relocated) {
    // The type stays as it is: its canonical form needs no copy.
    GlslType *canonical = walk.typeTable->getCanonicalType(type);
    if (!canonical)
      walk.result = LinkWalkResult::OutOfResources;
    else
      node->type = canonical;
    return;
  }
  // The change is made on a copy because canonical types are shared: other nodes of the same type
  // may point at the one this node holds.
  GlslType copy;
  if (!copy.copyFrom(type, false)) {
    walk.result = LinkWalkResult::OutOfResources;
    return;
  }
  if (unsized) {
    const PoolVector<int32_t> *sizes = global->type.arraySizes.sizes;
    // The size list is cloned so that the node's type does not share the global's vector. A null
    // list on the global is copied as null and is no failure.
    copy.arraySizes.sizes = sizes ? PoolVector<int32_t>::createCopy(*sizes) : nullptr;
    if (sizes && !copy.arraySizes.sizes) {
      walk.result = LinkWalkResult::OutOfResources;
      return;
    }
  } else {
    // Location and index move together, although only a differing location leads here.
    copy.qualifiers.location = global->type.qualifiers.location;
    copy.qualifiers.index = global->type.qualifiers.index;
  }
  GlslType *canonical = walk.typeTable->getCanonicalType(copy);
  if (!canonical) {
    walk.result = LinkWalkResult::OutOfResources;
    return;
  }
  node->type = canonical;
}

// Other operators, calls the stage defines and calls not marked user-defined pass. False is
// returned only once an error has been reported.
bool checkCalledFunctionDefined(int, AggregateNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  if (node->op != OpFunctionCall || stageDefines(walk, node->name) || !node->userDefined)
    return true;
  // The stored name is printed as it stands and only a closing parenthesis is added after it.
  reportAt(walk, node->location,
           std::string("ERROR: Undefined function call: \"") + (node->name ? node->name->c_str() : "") +
               ")\".  Function not found.");
  return false;
}

/// A variable index into the result of transpose() indexes a temporary
/// that the transposed value is assigned to first. False (result 10) when
/// the nodes cannot be made.
bool indexTransposeThroughTemporary(LinkWalk &walk, BinaryNode &index) {
  // A constant index needs no temporary and is left alone, as is a transposed value whose type has
  // buffer-block storage.
  UnaryNode *transpose = index.left ? index.left->getAsUnary() : nullptr;
  if (index.op != OpIndexIndirect || !transpose || transpose->op != OpTranspose || !transpose->type ||
      transpose->type->storageQualifier == uint8_t(StorageQualifier::BufferBlock))
    return true;
  GlslType *type = walk.typeTable ? walk.typeTable->getCanonicalType(*transpose->type) : nullptr;
  PoolString *noName = type ? PoolString::create("") : nullptr;
  SymbolNode *temporary =
      noName && walk.stageTable
          ? poolNew<SymbolNode>(index.location, type, noName, int32_t(walk.stageTable->takeFreshIndex()))
          : nullptr;
  BinaryNode *assignment =
      temporary ? poolNew<BinaryNode>(index.location, type, OpAssign, temporary, transpose) : nullptr;
  // Each step above yields null when the one before it failed, so this single test covers the
  // type, the name, the temporary and the assignment.
  if (!assignment) {
    walk.result = LinkWalkResult::OutOfResources;
    return false;
  }
  // The tree now reads (temporary = transpose(m))[i]: the assignment has the transposed type, so
  // the index still applies to the same value.
  index.left = assignment;
  return true;
}

bool checkIndexedArraySize(int, BinaryNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  // The rewrite runs before the size check. A rewritten node has an assignment on its left, which
  // is no symbol, so it passes the check below.
  if (!indexTransposeThroughTemporary(walk, *node))
    return false;
  if (node->op != OpIndexDirect && node->op != OpIndexIndirect)
    return true;
  const SymbolNode *array = node->left ? node->left->getAsSymbol() : nullptr;
  if (!array || !array->type || !hasUnsizedOuterDimension(*array->type))
    return true;
  // A merged global of that name is enough to accept the index here; whether the global itself has
  // a size is not looked at.
  if (isImplicitlySizedBuiltin(array->type->storageQualifier) || mergedGlobal(walk, array->name))
    return true;
  reportAt(walk, node->location,
           std::string("ERROR: Undefined array size: \"") + (array->name ? array->name->c_str() : "") + "\".");
  return false;
}

bool checkAtomicFirstArgument(int, AggregateNode *node, TreeTraverser *traverser) {
  LinkWalk &walk = linkWalkOf(traverser);
  // The walk meets every aggregate, so anything that is not a call to a function in the built-in
  // flag table is let through before the argument is examined.
  if (node->op != OpFunctionCall || !node->name || !findBuiltinFunctionFlags(node->name->c_str()))
    return true;
  const TreeNode *base = node->children.size() ? baseExpression(node->children[0]) : nullptr;
  const TypedNode *typed = base ? base->getAsTyped() : nullptr;
  // A call without arguments, or a base without a type, is tested with qualifier 0.
  const uint8_t qualifier = typed && typed->type ? typed->type->storageQualifier : 0;
  if (qualifier == uint8_t(StorageQualifier::BufferBlock) || qualifier == uint8_t(StorageQualifier::Shared))
    return true;
  // The name is cut at its first parenthesis for the message; a name without one is printed whole.
  const std::string call = node->name->c_str();
  reportAt(walk, node->location,
           "ERROR: First parameter of " + call.substr(0, call.find('(')) + "() should be buffer member or shared.");
  return false;
}

// Symbols get their merged types and calls are checked in the same pass, so this walk changes the
// tree as well as checking it.
bool runCallWalk(LinkWalk &walk, TreeNode *root) {
  return runWalk(walk, root, resolveGlobalSymbolType, nullptr, checkCalledFunctionDefined);
}

// Symbols are ignored here; the work is done at binary nodes, where the transpose rewrite may
// change the tree.
bool runIndexWalk(LinkWalk &walk, TreeNode *root) {
  return runWalk(walk, root, ignoreNode<SymbolNode>, checkIndexedArraySize, nullptr);
}

// This walk only reads the tree: its aggregate callback reports, but replaces no node or type.
bool runAtomicWalk(LinkWalk &walk, TreeNode *root) {
  return runWalk(walk, root, ignoreNode<SymbolNode>, nullptr, checkAtomicFirstArgument);
}

} // namespace qa
