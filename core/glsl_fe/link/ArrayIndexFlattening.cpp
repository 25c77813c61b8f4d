//===- core/glsl_fe/link/ArrayIndexFlattening.cpp - Flat array indices ---===//
#include "core/glsl_fe/link/inc/ArrayIndexFlattening.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/ConstantUnion.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace qa {

namespace {

/// The walk record: the front end's traverser and what the preliminary
/// pass found.
struct FlattenWalk : TreeTraverser {
  TypeTable *types = nullptr;
  const std::map<uint32_t, int32_t> *implicitArraySizes = nullptr;
  // Output of the walk, keyed by the base symbol's name with one byte per flat element.
  // flattenIndexChain sizes an entry, and markRows sets bytes only in entries that already exist.
  std::map<std::string, std::vector<uint8_t>> *usedArrayRows = nullptr;
  // Once this holds a failure, visitIndexChain turns down every further binary node, so no more
  // chains are rewritten.
  int32_t result = kLinkOk;
};

bool isIndex(uint16_t op) { return op == OpIndexDirect || op == OpIndexIndirect; }

const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

bool hasArraySizes(const TreeNode *node) {
  const GlslType *type = typeOf(node);
  return type && type->arraySizes.exists();
}

/// The product of \p type's array sizes (1 for a type that is not an
/// array); false when it does not fit in i32.
bool arrayProduct(const GlslType &type, int64_t &product) {
  product = 1;
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i) {
    int32_t size = type.arraySizes[i];
    // A dimension without a size is stored as -1 and so gives false too. Testing the limit at each
    // step keeps both factors within i32, so the 64-bit product itself cannot overflow.
    if (size < 0 || __builtin_mul_overflow(product, int64_t(size), &product) || product > INT32_MAX)
      return false;
  }
  return true;
}

/// The canonical copy of \p type whose first array size is \p size; null
/// when memory ran out.
GlslType *withFirstSize(TypeTable &types, const GlslType &type, int32_t size) {
  // The size goes into a fresh pool object because other nodes may point at the same type.
  GlslType *copy = poolNew<GlslType>();
  if (!copy || !copy->copyFrom(type, true) || !copy->arraySizes.exists() || copy->arraySizes.count() == 0)
    return nullptr;
  (*copy->arraySizes.sizes)[0] = size;
  return types.getCanonicalType(*copy);
}

// Serves both as the walk's symbol callback and as a direct call from flattenIndexChain, which
// needs the size before the walk reaches the symbol. A second call does no harm, since a sized
// array no longer starts with -1.
void sizeImplicitArraySymbol(SymbolNode *node, TreeTraverser *traverser) {
  FlattenWalk &walk = *static_cast<FlattenWalk *>(traverser);
  const GlslType *type = node->type;
  if (!type || !type->arraySizes.exists() || type->arraySizes.count() == 0 || type->arraySizes[0] != -1 ||
      !walk.types)
    return;
  auto found = walk.implicitArraySizes->find(uint32_t(node->uniqueId));
  // Without a recorded size the symbol keeps its type.
  if (found == walk.implicitArraySizes->end())
    return;
  if (GlslType *sized = withFirstSize(*walk.types, *type, found->second))
    node->type = sized;
}

/// Sets the bits \p first, \p first + \p step, ... below \p end of the
/// rows recorded for \p name; nothing without a name or past the rows.
void markRows(FlattenWalk &walk, const std::string *name, int64_t first, int64_t step, int64_t end) {
  auto found = name ? walk.usedArrayRows->find(*name) : walk.usedArrayRows->end();
  if (found == walk.usedArrayRows->end() || step <= 0 || first < 0)
    return;
  std::vector<uint8_t> &rows = found->second;
  // With 3 rows of 4 elements, first 0, step 4 and end 12 set bytes 0, 4 and 8.
  for (int64_t bit = first; bit < end && bit < int64_t(rows.size()); bit += step)
    rows[size_t(bit)] = 1;
}

// Declared ahead because the two functions recurse through traverseTree: an index or a base can
// hold chains of its own.
void flattenIndexChain(BinaryNode *outermost, FlattenWalk &walk);

// Runs before the children are visited, so the first index node met is the outermost of its chain.
// After flattening it returns false, because flattenIndexChain walks the base and the dynamic
// indices itself.
bool visitIndexChain(int, BinaryNode *node, TreeTraverser *traverser) {
  FlattenWalk &walk = *static_cast<FlattenWalk *>(traverser);
  if (walk.result != kLinkOk)
    return false;
  if (!isIndex(node->op) || !hasArraySizes(node->left))
    return true;
  BinaryNode *inner = node->left->getAsBinary();
  // A lone index into a one-dimensional array is already flat and is left alone. For float
  // a[3][4], both a[i] (its result is still an array) and a[i][j] (its left side indexes an array)
  // are flattened.
  if (hasArraySizes(node) || (inner && isIndex(inner->op) && hasArraySizes(inner->left))) {
    flattenIndexChain(node, walk);
    return false;
  }
  return true;
}

// Goes from the outermost index inwards and weights each index by the number of elements its
// result holds. For float a[3][4], a[2][1] adds 1 * 1 and then 2 * 4, giving flat index 9.
// Constant indices are summed at once, while dynamic ones are collected in terms.
void flattenIndexChain(BinaryNode *outermost, FlattenWalk &walk) {
  int64_t constantPart = 0;
  std::vector<TypedNode *> terms;
  std::string baseName;
  const std::string *name = nullptr;
  int64_t innerSize = 0;
  int64_t outerSize = 0;
  int64_t elementTotal = -1;
  TreeNode *base = nullptr;
  auto fail = [&walk]() { walk.result = kLinkOutOfResources; };

  BinaryNode *cur = outermost;
  while (cur && isIndex(cur->op) && hasArraySizes(cur->left)) {
    if (SymbolNode *symbol = cur->left->getAsSymbol()) {
      baseName = symbol->name ? symbol->name->c_str() : "";
      name = &baseName;
      sizeImplicitArraySymbol(symbol, &walk);
      // An array over a primitive's vertices stays indexed as it is.
      if (symbol->type->vertexArraySizes.exists())
        break;
      // Both sizes stay 0 when the base is no plain symbol or is a per-vertex array, which
      // switches off the row records below.
      innerSize = symbol->type->arraySizes[symbol->type->arraySizes.count() - 1];
      outerSize = symbol->type->arraySizes[0];
    }
    if (cur->type && cur->type->arraySizes.exists() && cur->type->arraySizes.count() > 0 &&
        cur->type->arraySizes[0] == -1 && outerSize > 0 && walk.types)
      if (GlslType *sized = withFirstSize(*walk.types, *cur->type, int32_t(outerSize)))
        cur->type = sized;
    int64_t stride = 1;
    if (cur->type && !arrayProduct(*cur->type, stride))
      return fail();
    if (ConstantNode *constant = cur->right ? cur->right->getAsConstant() : nullptr) {
      int64_t value = constant->values ? int64_t(constant->values[0].value.i) : 0;
      int64_t scaled = 0;
      // The running sum must fit in i32 after each step, as it ends up in an int constant.
      if (__builtin_mul_overflow(stride, value, &scaled) ||
          __builtin_add_overflow(constantPart, scaled, &constantPart) || constantPart > INT32_MAX ||
          constantPart < INT32_MIN)
        return fail();
    } else {
      // The index may contain a chain, as in a[b[i][j]][k], so it is flattened before it becomes a
      // term.
      traverseTree(cur->right, &walk);
      if (walk.result != kLinkOk)
        return;
      TypedNode *index = cur->right ? cur->right->getAsTyped() : nullptr;
      if (!index)
        return;
      // A result that is no longer an array has stride 1, so its index needs no multiplication.
      if (cur->type && cur->type->isArray()) {
        ConstantNode *strideNode = makeIntConstantNode(walk.types, int32_t(stride));
        BinaryNode *scaled =
            strideNode ? poolNew<BinaryNode>(index->location, index->type, uint16_t(OpMul), index, strideNode)
                       : nullptr;
        if (!scaled)
          return;
        terms.push_back(scaled);
      } else {
        terms.push_back(index);
      }
    }
    // Overwritten at each level, so after the loop it holds the element count of the base.
    if (!arrayProduct(*typeOf(cur->left), elementTotal))
      return fail();
    base = cur->left;
    cur = base->getAsBinary();
  }
  if (!base)
    return;
  traverseTree(base, &walk);
  if (walk.result != kLinkOk)
    return;
  // The index nodes between the outermost one and the base drop out of the tree here.
  outermost->left = base;
  if (outerSize > 0 && name)
    (*walk.usedArrayRows)[*name].resize(size_t(elementTotal), 0);
  if (terms.empty()) {
    ConstantNode *last = outermost->right ? outermost->right->getAsConstant() : nullptr;
    if (!last || !last->values)
      return;
    last->values[0].setInt(int32_t(constantPart));
    outermost->op = OpIndexDirect;
    if (innerSize > 0) {
      // The first element of the row that holds the element.
      int64_t row = innerSize * (constantPart / innerSize);
      // The end of row + 1 limits this to one byte: flat index 9 with 4 elements per row gives row
      // 8.
      markRows(walk, name, row, innerSize, row + 1);
    }
    return;
  }
  // The sum starts from the constant part even when that is 0. For a[i][2] on float a[3][4] it
  // becomes 2 + i * 4.
  TypedNode *sum = makeIntConstantNode(walk.types, int32_t(constantPart));
  if (!sum)
    return;
  for (TypedNode *term : terms) {
    BinaryNode *added = poolNew<BinaryNode>(sum->location, sum->type, uint16_t(OpAdd), sum, term);
    if (!added)
      return;
    sum = added;
  }
  outermost->right = sum;
  outermost->op = OpIndexIndirect;
  // A dynamic index may reach any row, so the first element of every row is marked.
  if (innerSize > 0 && elementTotal > 0)
    markRows(walk, name, 0, innerSize, elementTotal);
}

} // namespace

// Node and value both come from the pool. Null means there was no type table or memory ran out,
// and callers must test for it.
ConstantNode *makeIntConstantNode(TypeTable *types, int32_t value) {
  if (!types)
    return nullptr;
  GlslType query(BasicType::Int);
  GlslType *type = types->getCanonicalType(query);
  void *memory = poolAllocate(sizeof(ConstantUnion));
  if (!type || !memory)
    return nullptr;
  ConstantUnion *entry = new (memory) ConstantUnion();
  entry->setInt(value);
  return poolNew<ConstantNode>(SourceLocation(), type, entry);
}

int32_t flattenArrayIndexChains(TreeNode *root, PreliminaryTraverser &pass) {
  if (!root)
    return kLinkOk;
  FlattenWalk walk;
  walk.preVisit = 1;
  walk.visitSymbol = sizeImplicitArraySymbol;
  walk.visitBinary = visitIndexChain;
  walk.types = pass.typeTable;
  // The preliminary pass must have filled these sizes already; the used rows are written back into
  // the same pass object.
  walk.implicitArraySizes = &pass.implicitArraySizes;
  walk.usedArrayRows = &pass.usedArrayRows;
  traverseTree(root, &walk);
  return walk.result;
}

} // namespace qa
