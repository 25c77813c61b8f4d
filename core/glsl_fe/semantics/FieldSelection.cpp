//===- core/glsl_fe/semantics/FieldSelection.cpp - The dot operator and constant offsets -===//
//
// Everything an expression followed by ".name" can mean: a vector swizzle,
// a matrix element ("01", "_1", "1_"), a structure or block member, or the
// length() method. A selection or constant index applied to a constant
// operand is folded into a new constant node here, so that constant
// expressions stay constant through field selection and indexing.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <cstring>

namespace qa {

namespace {

// One accepted swizzle letter: the component it selects (0 to 3) and the spelling family it
// belongs to. The family number matters only for comparison, so that a selection mixing spellings,
// such as "xg", can be refused.
struct ComponentLetter {
  char letter;
  int8_t index;
  int8_t set;
};

/// The three spellings of vector components: xyzw, rgba and stpq.
constexpr ComponentLetter kComponentLetters[] = {
    {'x', 0, 0}, {'y', 1, 0}, {'z', 2, 0}, {'w', 3, 0}, {'r', 0, 1}, {'g', 1, 1},
    {'b', 2, 1}, {'a', 3, 1}, {'s', 0, 2}, {'t', 1, 2}, {'p', 2, 2}, {'q', 3, 2},
};

// A linear search of the twelve letters; null means the letter belongs to no spelling, which
// parseVectorFields turns into an error.
const ComponentLetter *findComponentLetter(char letter) {
  for (const ComponentLetter &entry : kComponentLetters)
    if (entry.letter == letter)
      return &entry;
  return nullptr;
}

// Null for a null node as well as for a node that is not typed. handleDotOperator tests this once
// before it dispatches, which is why the handlers behind it dereference the result without a test
// of their own.
const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// Scalars of one value of \p type, counting structure members.
uint64_t valueComponentCount(const GlslType &type) {
  // Rows times columns for a plain type, so with array sizes {4} a type of 3 rows and 2 columns
  // gives 6 * 4 = 24. A size of zero or less makes the whole product 0, and checkConstantIndex
  // then refuses every index into such a type.
  uint64_t perElement = type.isStructOrBlock() ? type.getStructComponentCount() : uint64_t(type.rows) * type.columns;
  uint64_t elements = 1;
  for (uint32_t i = 0; i < type.arraySizes.count(); ++i)
    elements *= type.arraySizes[i] > 0 ? uint64_t(type.arraySizes[i]) : 0;
  return perElement * elements;
}

bool isSwizzlableScalar(BasicType basic) {
  return basic == BasicType::Float || basic == BasicType::Int || basic == BasicType::Uint ||
         basic == BasicType::Bool || basic == BasicType::Double;
}

} // namespace

// Translates a swizzle into component indices in two passes: the first looks up every letter, the
// second checks range and family. An unknown letter is therefore reported ahead of any range
// error. Repeated letters such as "xx" are accepted here. On failure the selection may be partly
// filled, so the caller must replace it before use.
bool ParseContext::parseVectorFields(const char *identifier, int32_t size, VectorSelection &selection,
                                     const SourceLocation &location) {
  size_t length = std::strlen(identifier);
  selection.count = int32_t(length);
  // This must come before the loops, because the sets array has room for four entries only.
  if (length > 4) {
    diagnostics.error(location, "illegal vector field selection", identifier, "");
    return false;
  }
  int8_t sets[4] = {};
  for (size_t i = 0; i < length; ++i) {
    const ComponentLetter *entry = findComponentLetter(identifier[i]);
    if (!entry) {
      diagnostics.error(location, "illegal vector field selection", identifier, "");
      return false;
    }
    selection.indices[i] = entry->index;
    sets[i] = entry->set;
  }
  for (size_t i = 0; i < length; ++i) {
    // Range is tested before family for the same letter: on a two-component vector "xq" is out of
    // range (q is index 3), while "xg" passes the range test and fails on the mixed families.
    if (selection.indices[i] >= size) {
      diagnostics.error(location, "vector field selection out of range", identifier, "");
      return false;
    }
    if (i > 0 && sets[i] != sets[i - 1]) {
      diagnostics.error(location, "illegal - vector component fields not from the same set", identifier, "");
      return false;
    }
  }
  return true;
}

// Reads exactly two characters, column first and then row: "12" is column 1, row 2, while "_1" is
// the whole of row 1 and "1_" the whole of column 1. Fields already stored are not undone when the
// range check fails, so the caller resets them.
bool ParseContext::parseMatrixFields(const char *identifier, uint16_t packedDimensions, MatrixSelection &selection,
                                     const SourceLocation &location) {
  selection = MatrixSelection();
  if (std::strlen(identifier) != 2) {
    diagnostics.error(location, "illegal length of matrix field selection", identifier, "");
    return false;
  }
  // Gives -1 for anything outside 0 to 3, which includes the underscore; "__" and "_4" thus match
  // none of the three forms and end in the illegal selection error.
  auto digit = [](char c) { return c >= '0' && c <= '3' ? int(c - '0') : -1; };
  int first = digit(identifier[0]);
  int second = digit(identifier[1]);
  if (identifier[0] == '_' && second >= 0) {
    selection.wholeRow = 1;
    selection.row = uint8_t(second);
  } else if (first >= 0 && identifier[1] == '_') {
    selection.wholeColumn = 1;
    selection.column = uint8_t(first);
  } else if (first >= 0 && second >= 0) {
    selection.column = uint8_t(first);
    selection.row = uint8_t(second);
  } else {
    diagnostics.error(location, "illegal matrix field selection", identifier, "");
    return false;
  }
  // An index left unset is 255, which compares as -1 and passes.
  int32_t columns = packedDimensions & 0xff;
  int32_t rows = packedDimensions >> 8;
  if (int8_t(selection.column) >= columns || int8_t(selection.row) >= rows) {
    diagnostics.error(location, "matrix field selection out of range", identifier, "");
    return false;
  }
  return true;
}

// Returns the index when it passes, else reports one error and returns 0 so that folding can carry
// on with a usable position. The negative test has to stay first, since the next test converts the
// index to an unsigned type. The limit is the caller's own bound, applied on top of the component
// count of the node's type.
int32_t ParseContext::checkConstantIndex(const TreeNode *node, int32_t index, int32_t limit,
                                         const SourceLocation &location) {
  const char *detail = nullptr;
  const GlslType *type = typeOf(node);
  if (index < 0)
    detail = "direct index out of range '%d'";
  else if (type && uint64_t(index) >= valueComponentCount(*type))
    detail = "vector field selection out of range '%d'";
  else if (index >= limit)
    detail = "vector/matrix field selection out of range '%d'";
  if (!detail)
    return index;
  diagnostics.error(location, "", "[", detail, index);
  return 0;
}

// Folds a swizzle of a constant into a new constant node. The operand is either a constant node,
// whose values are picked directly, or an aggregate whose children must each yield a constant. The
// new node carries the operand's type, not that of the selection; handleSwizzle sets the narrower
// type afterwards.
TreeNode *ParseContext::addConstVectorNode(const VectorSelection &selection, TreeNode *node,
                                           const SourceLocation &location) {
  const GlslType *type = typeOf(node);
  if (!type)
    return nullptr;
  uint32_t count = uint32_t(selection.count > 0 ? selection.count : 1);
  // The selected values need an array of their own because a swizzle can reorder or repeat them:
  // "zx" on the values 5, 6, 7 gives 7, 5.
  ConstantUnion *values = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count) * sizeof(ConstantUnion)));
  if (!values)
    return nullptr;
  if (ConstantNode *constant = node->getAsConstant()) {
    if (!constant->values) {
      diagnosticLog->appendMessage(uint32_t(MessageSeverity::InternalError),
                                   "ZGLILconstUnion not initialized in addConstVectorNode function", location);
      diagnostics.countError();
      return node;
    }
    for (uint32_t i = 0; i < count; ++i)
      values[i] = constant->values[checkConstantIndex(node, selection.indices[i], type->rows, location)];
    return builder->addConstantUnion(values, *type, location, false);
  }
  AggregateNode *aggregate = node->getAsAggregate();
  bool found = aggregate != nullptr;
  for (uint32_t i = 0; found && i < count; ++i) {
    // With no children at all, the check reports an error and returns 0, and the size test on the
    // next line then leaves the argument null, so the fold fails without reading past the list.
    int32_t child = checkConstantIndex(node, selection.indices[i], int32_t(aggregate->children.size()), location);
    TreeNode *argument = uint32_t(child) < aggregate->children.size() ? aggregate->children[child] : nullptr;
    ConstantNode *constant = argument ? argument->getAsConstant() : nullptr;
    const BinaryNode *comma = argument ? argument->getAsBinary() : nullptr;
    // For a comma expression the value is that of its right operand, so a constant there is enough
    // for the fold.
    if (!constant && comma && comma->op == OpComma && comma->right)
      constant = comma->right->getAsConstant();
    if (!constant || !constant->values) {
      found = false;
      break;
    }
    values[i] = constant->values[0];
  }
  if (found)
    return builder->addConstantUnion(values, *type, location, false);
  diagnostics.error(location, "cannot evaluate offset into the vector", "", "");
  return nullptr;
}

// Finds where a member's values start inside the flat value array of a constant structure by
// adding up the component counts of the members before it. For members of 3, 1 and 2 components,
// the third starts at offset 4. The node it returns still has the structure's type, which
// handleMemberSelection replaces with the member's.
TreeNode *ParseContext::addConstStructNode(const char *identifier, TreeNode *node, const SourceLocation &location,
                                           uint32_t position) {
  const GlslType *type = typeOf(node);
  ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  if (!type || !type->hasMembers() || !constant || !constant->values) {
    diagnostics.error(location, "cannot offset into the structure", "", "");
    return nullptr;
  }
  uint64_t offset = 0;
  for (uint32_t i = 0; i < position && i < type->members->size(); ++i) {
    const GlslType *member = (*type->members)[i];
    const PoolString *name = member ? member->getFieldName() : nullptr;
    if (name && name->equals(identifier))
      break;
    offset += member ? valueComponentCount(*member) : 0;
  }
  // Passes a pointer into the structure's own values instead of a fresh array, which works because
  // a member's values are contiguous, unlike those of a swizzle.
  return builder->addConstantUnion(constant->values + offset, *type, location, false);
}

// Folds a constant index into a constant array. It builds the element type by dropping the
// outermost dimension, then steps over index times that element's component count. For float sizes
// {3, 2} and index 1, the element has sizes {2}, the stride is 2 and the values start at offset 2.
// The returned node has the type of the whole array, so the element type is still to be set on it.
TreeNode *ParseContext::addConstArrayNode(int32_t index, TreeNode *node, const SourceLocation &location) {
  const GlslType *type = typeOf(node);
  if (!type)
    return nullptr;
  GlslType element;
  element.copyFrom(*type, false);
  ArraySizeList &outer = element.vertexArraySizes.exists() ? element.vertexArraySizes : element.arraySizes;
  PoolVector<int32_t> *rest = nullptr;
  if (outer.count() > 1) {
    // The remaining sizes go into a new list; the existing list is only read, not shortened in
    // place.
    rest = PoolVector<int32_t>::create(outer.count() - 1);
    for (uint32_t i = 1; rest && i < outer.count(); ++i)
      rest->pushBack(outer[i]);
  }
  // With a single dimension the list is null here, which turns the element into a non-array.
  outer.sizes = rest;
  if (type->arraySizes.exists() && type->arraySizes.count() > 0 && index >= type->arraySizes[0]) {
    diagnostics.error(location, "", "[", "array field selection out of range '%d'", index);
    index = 0;
  }
  ConstantNode *constant = node->getAsConstant();
  if (!constant || !constant->values) {
    diagnostics.error(location, "cannot offset into the array", "", "");
    return nullptr;
  }
  uint64_t stride = valueComponentCount(element);
  // A negative index is treated as 0 without a message, so a caller that wants it reported must
  // check it first.
  return builder->addConstantUnion(constant->values + uint64_t(index < 0 ? 0 : index) * stride, *type, location,
                                   false);
}

//===-- The dot operator --------------------------------------------------===//

TreeNode *ParseContext::makeConstantIndexNode(uint16_t op, TreeNode *base, int32_t index, const GlslType &resultType,
                                              const SourceLocation &location) {
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setInt(index);
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  TreeNode *indexNode = builder->addConstantUnion(entry, constInt, location, false);
  BinaryNode *node = indexNode ? builder->addIndex(op, base, indexNode, location) : nullptr;
  GlslType *type = node ? builder->canonical(resultType) : nullptr;
  if (!type)
    return nullptr;
  node->type = type;
  return node;
}

// Serves arrays, vectors and matrices, but only arrays go through the extension check; when that
// check returns non-zero, the base is handed back unchanged so that parsing goes on. The length is
// not computed here: the result is an int-typed OpArrayLength node over the base.
TreeNode *ParseContext::handleLengthMethod(TreeNode *base, const SourceLocation &location) {
  const GlslType &type = *typeOf(base);
  if ((type.isArray() || type.vertexArraySizes.exists()) &&
      requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects))) {
    diagnostics.countError();
    return base;
  }
  GlslType *intType = builder->canonicalShape(BasicType::Int, 1, 1);
  if (!intType)
    return nullptr;
  return poolNew<UnaryNode>(location, intType, uint16_t(OpArrayLength), base);
}

// Three outcomes: a constant base is folded, a single component becomes a direct index, and two or
// more become an OpVectorSwizzle with a list of indices. The result keeps the base's basic type
// and precision and has one row per selected letter, so "zy" on a three-component vector gives two
// rows and indices 2, 1.
TreeNode *ParseContext::handleSwizzle(TreeNode *base, const char *identifier, const SourceLocation &location) {
  const GlslType &type = *typeOf(base);
  VectorSelection selection;
  if (!parseVectorFields(identifier, type.rows, selection, location)) {
    // After a bad selection, a default one with a single component takes its place, so the
    // expression still gets a scalar type and later rules have a node to work with.
    selection = VectorSelection();
    selection.count = 1;
    diagnostics.countError();
  }
  GlslType result(type.basicType);
  result.qualifiers.precision = type.qualifiers.precision;
  result.rows = uint8_t(selection.count);
  if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    TreeNode *folded = addConstVectorNode(selection, base, location);
    if (!folded) {
      diagnostics.countError();
      return base;
    }
    result.storageQualifier = uint8_t(StorageQualifier::Const);
    GlslType *canonicalType = builder->canonical(result);
    if (!canonicalType)
      return nullptr;
    // The folded node still has the operand's type at this point; without this assignment a
    // one-letter selection would keep the type of the whole vector.
    if (TypedNode *typed = folded->getAsTyped())
      typed->type = canonicalType;
    return folded;
  }
  if (selection.count == 1)
    return makeConstantIndexNode(OpIndexDirect, base, selection.indices[0], result, location);
  AggregateNode *indices =
      builder->makeSwizzleIndices(selection.indices, uint32_t(selection.count), compileRecordId, location);
  BinaryNode *node = indices ? builder->addIndex(OpVectorSwizzle, base, indices, location) : nullptr;
  GlslType *canonicalType = node ? builder->canonical(result) : nullptr;
  if (!canonicalType)
    return nullptr;
  node->type = canonicalType;
  return node;
}

// Selects one element through a single flat index computed from row and column, giving a scalar of
// the matrix's basic type and precision. A failed parse falls back to column 0, row 0, so a node
// is still produced after the error.
TreeNode *ParseContext::handleMatrixSelection(TreeNode *base, const char *identifier,
                                              const SourceLocation &location) {
  const GlslType &type = *typeOf(base);
  MatrixSelection selection;
  if (!parseMatrixFields(identifier, type.getPackedDimensions(), selection, location)) {
    selection.wholeColumn = selection.wholeRow = 0;
    selection.column = selection.row = 0;
    diagnostics.countError();
  }
  GlslType result(type.basicType);
  result.qualifiers.precision = type.qualifiers.precision;
  if (selection.wholeColumn || selection.wholeRow) {
    diagnostics.error(location, "non-scalar fields not implemented yet", ".", "");
    result.rows = type.rows;
    result.columns = type.columns;
    return makeConstantIndexNode(OpIndexDirect, base, 0, result, location);
  }
  int32_t index = int32_t(selection.row) * type.getMajorDimension() + selection.column;
  return makeConstantIndexNode(OpIndexDirect, base, index, result, location);
}

// Looks the name up in the member list, then either folds a constant base or builds an
// OpIndexStruct node. The index operand is the member's position in that list, not an offset in
// components; only the folding path works with component offsets. When no member matches, the base
// is returned after the error.
TreeNode *ParseContext::handleMemberSelection(TreeNode *base, const char *identifier,
                                              const SourceLocation &location) {
  const GlslType &type = *typeOf(base);
  if (!type.hasMembers()) {
    diagnostics.error(location, "structure has no fields", "Internal Error", "");
    return base;
  }
  uint32_t position = 0;
  const GlslType *member = nullptr;
  for (; position < type.members->size(); ++position) {
    const GlslType *candidate = (*type.members)[position];
    const PoolString *name = candidate ? candidate->getFieldName() : nullptr;
    if (name && name->equals(identifier)) {
      member = candidate;
      break;
    }
  }
  if (!member) {
    diagnostics.error(location, "no such field in structure", identifier, "");
    return base;
  }
  if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    TreeNode *folded = addConstStructNode(identifier, base, location, position);
    if (!folded) {
      diagnostics.countError();
      return base;
    }
    GlslType memberType;
    // The member type is copied before it is marked Const, because the original belongs to the
    // structure's member list and serves every other use of that structure.
    memberType.copyFrom(*member, false);
    memberType.storageQualifier = uint8_t(StorageQualifier::Const);
    GlslType *canonicalType = builder->canonical(memberType);
    if (!canonicalType)
      return nullptr;
    if (TypedNode *typed = folded->getAsTyped())
      typed->type = canonicalType;
    return folded;
  }
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setInt(int32_t(position));
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  TreeNode *index = builder->addConstantUnion(entry, constInt, location, false);
  BinaryNode *node = index ? builder->addIndex(OpIndexStruct, base, index, location) : nullptr;
  if (!node)
    return nullptr;
  // The member type itself: its qualifiers (readonly, writeonly) reach the l-value checks.
  node->type = const_cast<GlslType *>(member);
  return node;
}

// Decides what the field means from the base's type, and the order of tests matters. length() is
// tried before arrays are refused, as it is the one field they accept. A structure is not among
// the types tested for length(), so a member with that name is still found by
// handleMemberSelection. Errors return the base, which keeps the expression usable.
TreeNode *ParseContext::handleDotOperator(TreeNode *base, const SourceLocation &location, const TokenValue &field) {
  const GlslType *type = typeOf(base);
  const char *identifier = field.literal.string ? field.literal.string->c_str() : "";
  if (!type)
    return base;
  bool isLength = std::strcmp(identifier, "length") == 0;
  if (isLength && (type->isArray() || type->vertexArraySizes.exists() || type->isVector() || type->isMatrix()))
    return handleLengthMethod(base, location);
  if (type->isArray()) {
    diagnostics.error(location, "dot operator to an array only takes length()", ".", "");
    return base;
  }
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  // A scalar base takes a swizzle only when the version check for 4.20 returns something other
  // than 2 or the 420pack extension is enabled. Otherwise it matches none of the branches below
  // and reaches the final error.
  bool scalarSwizzle =
      type->isScalar() && isSwizzlableScalar(type->basicType) &&
      (extensionState.checkVersionOrExtensions(kGlsl420, kGlslNever, kNone) != 2 ||
       extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_shading_language_420pack)));
  if (type->isVector() || scalarSwizzle)
    return handleSwizzle(base, identifier, location);
  if (type->columns >= 2)
    return handleMatrixSelection(base, identifier, location);
  if (type->isStructOrBlock())
    return handleMemberSelection(base, identifier, location);
  diagnostics.error(location, "field selection requires structure, vector, or matrix on left hand side", identifier,
                    "");
  return base;
}

} // namespace qa
