//===- core/glsl_fe/semantics/ArrayIndexing.cpp - Indexing, length() and array types -===//
//
// The index expression base[index] with its checks and constant folding,
// the value of expression.length(), and array type specifiers such as
// float[3]. A constant index is checked against the dimension it selects
// on every path, a negative one included, so that no node and no folded
// constant ever reads outside its array, vector or matrix.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <atomic>
#include <cstring>
#include <string>

namespace qa {

namespace {

// Types and checks `base[index]`, `.length()` and array type specifiers while the tree is being
// built. An index expression enters at handleBracketDereference, which sorts it by whether the
// index and the base are constant. Two constants are folded straight into a new constant, a
// constant index is range-checked, and a variable index may first move a constant array into a
// temporary. The result type is then the base type less one dimension, made canonical by the
// builder. Most errors are reported and answered with a placeholder or a usable node, so parsing
// goes on. The length code answers a constant where the size is known and a run-time node
// elsewhere.
const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// The name of the variable an expression reads, or "".
const char *baseNameOf(const TreeNode *node) {
  // Tests the symbol first, then a constant that was folded from a named variable, which still
  // remembers that name. The result is never null, so it can go straight into a diagnostic or
  // strcmp.
  if (const SymbolNode *symbol = node ? node->getAsSymbol() : nullptr)
    return symbol->name ? symbol->name->c_str() : "";
  if (const ConstantNode *constant = node ? node->getAsConstant() : nullptr) {
    const PoolString *name = constant->getSourceVariableName();
    return name ? name->c_str() : "";
  }
  return "";
}

/// The value of a constant index: a constant scalar, or a comma expression
/// whose right operand is one.
bool readConstantIndex(const TreeNode *index, int32_t &value) {
  // Looks through one comma level only: in `a[(i, j, 2)]` the outermost comma has 2 as its right
  // operand, so the index counts as constant. For `(i, (j, 2))` the right operand is itself a
  // comma and the index counts as variable.
  const TreeNode *node = index;
  if (const BinaryNode *comma = node ? node->getAsBinary() : nullptr)
    if (comma->op == OpComma)
      node = comma->right;
  const ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  // On false, value keeps what the caller put there; handleBracketDereference starts it at 0.
  if (!constant || !constant->values)
    return false;
  value = constant->values[0].value.i;
  return true;
}

// A per-vertex dimension alone makes a type an array, so `in vec4 v[]` in a geometry shader is
// indexed by vertex before its components are reached.
bool isArrayType(const GlslType &type) { return type.isArray() || type.vertexArraySizes.exists(); }

/// The outer dimension an index selects: the per-vertex one first.
int32_t outerDimension(const GlslType &type) {
  // A per-vertex list that exists but has no entry falls through to the declared sizes. The answer
  // -1 covers both an unsized dimension and no dimension, so callers must treat values of 0 and
  // below as unknown.
  if (type.vertexArraySizes.exists() && type.vertexArraySizes.count())
    return type.vertexArraySizes[0];
  return type.arraySizes.count() ? type.arraySizes[0] : -1;
}

/// Drops the first entry of \p list (the list goes when it empties).
void dropOuter(ArraySizeList &list) {
  // Builds a new vector instead of editing the old one, so another type pointing at the same sizes
  // keeps its dimensions. {3, 2} becomes {2}; a further call leaves no list, and the type is then
  // no longer an array on that side.
  PoolVector<int32_t> *rest = nullptr;
  if (list.count() > 1 && (rest = PoolVector<int32_t>::create(list.count() - 1)))
    for (uint32_t i = 1; i < list.count(); ++i)
      rest->pushBack(list[i]);
  list.sizes = rest;
}

/// The array type less its outermost dimension.
void removeOuterDimension(GlslType &type) {
  if (type.vertexArraySizes.exists())
    dropOuter(type.vertexArraySizes);
  else
    dropOuter(type.arraySizes);
}

// Keep this set equal to the cases of geometryInputVertices: a code accepted here but unknown
// there would pass the layout check and yet give a length of -1.
bool isGeometryPrimitiveDeclared(uint8_t primitive) {
  return primitive == 0 || primitive == 1 || primitive == 4 || primitive == 10 || primitive == 12;
}

/// The vertices of a geometry input primitive; -1 for other primitives.
int32_t geometryInputVertices(uint8_t primitive) {
  // The result becomes the constant answer of length() on geometry inputs; code 4, for example,
  // gives 3.
  switch (primitive) {
  case 0: return 1;
  case 1: return 2;
  case 4: return 3;
  case 10: return 4;
  case 12: return 6;
  default: return -1;
  }
}

// Numbers the unnamed temporaries. It is shared by all parses in the process, hence atomic: two
// threads compiling at once draw different numbers.
std::atomic<uint32_t> constantArrayCopyCounter{0};

} // namespace

//===-- Constant arrays read through a variable ---------------------------===//

TreeNode *ParseContext::copyConstantArrayToVariable(const SourceLocation &location, const char *baseName,
                                                    const GlslType &baseType, TreeNode *base) {
  if (baseName && *baseName) {
    // A semicolon cannot occur in a GLSL identifier, so the companion name cannot clash with one
    // the shader declares. A constant array `k` is looked up as `_hc;k`; when no such variable
    // exists the result is null and the caller reports an internal error.
    std::string companion = std::string("_hc;") + baseName;
    // The companion holds nothing until assigned: each read through it
    // assigns it the constant first, as a fresh temporary would be.
    VariableSymbol *variable = asVariableSymbol(findSymbol(companion.c_str(), nullptr, nullptr));
    // What comes back is the assignment node itself, not the variable. The caller indexes that
    // node, so the copy happens as part of evaluating the expression.
    TreeNode *target = variable ? makeSymbolNode(*variable, location) : nullptr;
    return target ? builder->addAssign(OpAssign, target, base, location) : nullptr;
  }
  char name[32];
  // fetch_add returns the value before the increment, so the first name is `_hc;!0`. The longest
  // possible name fits well inside the 32 bytes.
  formatBounded(name, sizeof name, "%s!%d", "_hc;", int32_t(constantArrayCopyCounter.fetch_add(1)));
  GlslType type;
  if (!type.copyFrom(baseType, false))
    return nullptr;
  // The copied type still says const; the variable must be a temporary to be the target of an
  // assignment.
  type.storageQualifier = uint8_t(StorageQualifier::Temporary);
  VariableSymbol *variable = makeVariableSymbol(name, type, false);
  if (!variable)
    return nullptr;
  variable->isUserDeclared = isBuiltinParse ? 0 : 1;
  // From here on the temporary belongs to the current scope. A refused insertion gives null, which
  // the caller turns into an internal error.
  if (!symbolTable->insert(*variable))
    return nullptr;
  TreeNode *target = makeSymbolNode(*variable, location);
  return target ? builder->addAssign(OpAssign, target, base, location) : nullptr;
}

//===-- Index expressions -------------------------------------------------===//

bool ParseContext::checkIndexAvailability(const SourceLocation &location, const TreeNode *base, const GlslType &type,
                                          bool constantIndex, int32_t value) {
  // Reports what the language version forbids, whatever the bounds. The result is true when an
  // error was reported; handleBracketDereference calls this for the message and carries on with
  // the expression.
  int32_t version = extensionState.getVersionIndex();
  const char *name = baseNameOf(base);
  // In GLSL ES 1.00 `gl_FragData[0]` is accepted as it stands, while `gl_FragData[1]` needs the
  // draw-buffers extension. A variable index does not reach this message.
  if (version == kGlslEs100 && type.storageQualifier == uint8_t(StorageQualifier::FragData) && constantIndex &&
      value != 0 && !extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_draw_buffers))) {
    diagnostics.error(location, "multiple render targets are not available when using GLSL ES 1.0", name, "");
    return true;
  }
  // The remaining rules concern variable indices into arrays in ES 3.10 and 3.20 only, so vectors,
  // matrices and constant indices leave here.
  if ((version != kGlslEs310 && version != kGlslEs320) || constantIndex || !isArrayType(type))
    return false;
  // Applies to an array of buffer blocks, which is why the basic type must be Block. An array
  // member inside a buffer block has another basic type and may be indexed dynamically.
  if (type.storageQualifier == uint8_t(StorageQualifier::BufferBlock) && type.basicType == BasicType::Block) {
    diagnostics.error(location, "dynamic indexing of SSBO arrays not allowed", name, "");
    return true;
  }
  // One enabled extension of the four is enough. The end marker has to stay last because the
  // lookup is given no count.
  static constexpr uint8_t kDynamicSamplerIndexing[] = {
      extensionIndex(GlslExtension::Ext_GL_EXT_gpu_shader5), extensionIndex(GlslExtension::Ext_GL_OES_gpu_shader5),
      extensionIndex(GlslExtension::Ext_GL_EXT_geometry_shader), extensionIndex(GlslExtension::Ext_GL_OES_geometry_shader),
      kExtensionListEnd};
  // For samplers the ban can be lifted by an extension; for the buffer blocks above no extension
  // is consulted.
  if (isSamplerType(type.basicType) && !extensionState.isAnyExtensionEnabled(kDynamicSamplerIndexing)) {
    diagnostics.error(location, "dynamic indexing of sampler arrays not allowed", name, "");
    return true;
  }
  return false;
}

// Expects a constant base and an index already known to be non-negative. Null means nothing could
// be folded, and the caller then substitutes a placeholder.
TreeNode *ParseContext::foldConstantIndex(const SourceLocation &location, TreeNode *base, const GlslType &type,
                                          int32_t value) {
  // Arrays come before matrices because an array of matrices satisfies both tests, and the index
  // selects an array element first.
  if (isArrayType(type)) {
    TreeNode *folded = addConstArrayNode(value, base, location);
    GlslType element;
    if (!folded || !element.copyFrom(type, false))
      return nullptr;
    removeOuterDimension(element);
    element.storageQualifier = uint8_t(StorageQualifier::Const);
    TypedNode *typed = folded->getAsTyped();
    GlslType *elementType = builder->canonical(element);
    if (!typed || !elementType)
      return nullptr;
    // The folded node takes the element type worked out here: indexing a constant float[3][2]
    // yields a constant float[2].
    typed->type = elementType;
    return folded;
  }
  if (type.isMatrix()) {
    // After the error the index falls back to column 0, which keeps the pointer arithmetic below
    // inside the matrix. A mat3 indexed with 5 is reported and folds to its first column.
    if (value >= type.columns) {
      diagnostics.error(location, "", "[", "matrix field selection out of range '%d'", value);
      value = 0;
    }
    ConstantNode *constant = base->getAsConstant();
    if (!constant || !constant->values) {
      diagnostics.error(location, "cannot offset into the matrix", "", "");
      return nullptr;
    }
    // A matrix indexed once gives a column, so the result is a vector with as many components as
    // the matrix has rows, in the matrix's precision.
    GlslType column(type.basicType);
    column.rows = type.rows;
    column.storageQualifier = uint8_t(StorageQualifier::Const);
    column.qualifiers.precision = type.qualifiers.precision;
    // Values are stored column by column. For a mat2x3, with 2 columns and 3 rows, index 1 starts
    // at value 3 and the column covers values 3 to 5.
    return builder->addConstantUnion(constant->values + uint32_t(value) * type.rows, column, location, false);
  }
  // A vector index is treated as a swizzle of one component, so `v[2]` takes the same folding path
  // as `v.z`.
  VectorSelection selection;
  selection.indices[0] = value;
  selection.count = 1;
  TreeNode *folded = addConstVectorNode(selection, base, location);
  GlslType scalar(type.basicType);
  scalar.storageQualifier = uint8_t(StorageQualifier::Const);
  scalar.qualifiers.precision = type.qualifiers.precision;
  TypedNode *typed = folded ? folded->getAsTyped() : nullptr;
  GlslType *scalarType = typed ? builder->canonical(scalar) : nullptr;
  // One test covers three failures: no folded node, a node without a typed form, and no canonical
  // type.
  if (!scalarType)
    return nullptr;
  typed->type = scalarType;
  return folded;
}

// Finds arrays whose size must be known before a variable may index them. True means an error was
// reported; a constant index is not subject to these rules.
bool ParseContext::checkVariableIndexOfUnsized(const SourceLocation &location, const TreeNode *base,
                                               const GlslType &type) {
  uint8_t storage = type.storageQualifier;
  // With a geometry_shader4 extension at version 1.50 or below, both checks that follow are
  // waived.
  bool oldGeometry = stage == kGeometryStage && extensionState.getVersionIndex() <= kGlsl150 &&
                     (extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_geometry_shader4)) ||
                      extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_geometry_shader4)));
  bool builtinArray = storage == uint8_t(StorageQualifier::ClipDistanceIn) ||
                      storage == uint8_t(StorageQualifier::ClipDistanceOut) ||
                      storage == uint8_t(StorageQualifier::TexCoordIn) ||
                      storage == uint8_t(StorageQualifier::TexCoordOut);
  // Clip-distance and texture-coordinate arrays start without a size; once the shader redeclares
  // one, as in `gl_TexCoord[4]`, its first size is no longer -1 and it passes.
  if (builtinArray && type.arraySizes.count() && type.arraySizes[0] == -1 && !oldGeometry) {
    diagnostics.error(location, "", "[", "built-in array must be redeclared with a size before being indexed with a variable");
    return true;
  }
  bool unsizedVertices = type.vertexArraySizes.exists() &&
                         (!type.vertexArraySizes.count() || type.vertexArraySizes[0] == -1);
  // Only inputs of a geometry shader get their vertex count from a layout declaration, so other
  // unsized per-vertex arrays pass here.
  if (!unsizedVertices || stage != kGeometryStage || storage != uint8_t(StorageQualifier::VaryingIn))
    return false;
  // Once the input primitive is declared, the vertex count follows from it and a variable index is
  // acceptable.
  if (isGeometryPrimitiveDeclared(geometryInputPrimitive) || oldGeometry)
    return false;
  // The two messages state the same rule; gl_in gets its own wording because the shader did not
  // declare that array itself.
  if (std::strcmp(baseNameOf(base), "gl_in") == 0)
    diagnostics.error(location, "", "[", "layout must be declared before indexing gl_in built-in array");
  else
    diagnostics.error(location, "", "[",
                      "layout must be declared before indexing unsized varying input array with a variable");
  return true;
}

void ParseContext::checkConstantIndexRange(const SourceLocation &location, TreeNode *base, const GlslType &type,
                                           int32_t value) {
  // Matrices are limited by columns and vectors by rows, their component count: a mat4x2 accepts
  // indices 0 to 3, a vec3 accepts 0 to 2.
  if (!isArrayType(type)) {
    int32_t limit = type.isMatrix() ? type.columns : type.rows;
    if (value >= limit)
      diagnostics.error(location, "", "[", "field selection out of range '%d' %d", value, limit);
    return;
  }
  // A size of 0 or less means unknown. Such an array is held to the limits in
  // checkBuiltinArrayIndex, unless it is per-vertex, in which case no upper limit is tested here.
  int32_t size = outerDimension(type);
  if (size > 0 && value >= size)
    diagnostics.error(location, "", "[", "array index out of range '%d' %d", value, size);
  else if (size <= 0 && !type.vertexArraySizes.exists())
    checkBuiltinArrayIndex(base, value, location);
  else if (size > 0 && (type.storageQualifier == uint8_t(StorageQualifier::ClipDistanceIn) ||
                        type.storageQualifier == uint8_t(StorageQualifier::ClipDistanceOut)))
    // A redeclared gl_ClipDistance is held to the limit by its highest
    // element: a size equal to gl_MaxClipDistances is allowed.
    checkBuiltinArrayIndex(base, size - 1, location);
  // Records how many input vertices a tessellation control shader addresses by constants: the
  // highest index up to 31, plus one. Reading vertex 5 and then vertex 2 leaves maxTcsInputIndex
  // at 6, since the value only grows.
  uint8_t storage = type.storageQualifier;
  if (stage == kTessControlStage && value <= 31 &&
      (storage == uint8_t(StorageQualifier::VaryingIn) || storage == uint8_t(StorageQualifier::TexCoordIn)) &&
      value + 1 > maxTcsInputIndex)
    maxTcsInputIndex = value + 1;
}

// Works on a fresh type, so the base's own type, which may be shared, stays unchanged. Null means
// a copy or the canonical lookup failed.
GlslType *ParseContext::makeIndexResultType(const GlslType &type, bool constantResult, bool baseCopied) {
  GlslType result;
  if (isArrayType(type)) {
    if (!result.copyFrom(type, false))
      return nullptr;
    removeOuterDimension(result);
    // An element of a const array picked at run time is not a constant expression, so const is
    // lowered to temporary. Other storage is kept, and an element of a uniform array is still a
    // uniform.
    if (baseCopied || (type.storageQualifier == uint8_t(StorageQualifier::Const) && !constantResult))
      result.storageQualifier = uint8_t(StorageQualifier::Temporary);
  } else {
    // A matrix gives a column with the matrix's rows, a vector gives a single component. Precision
    // and memory qualifiers carry over, while storage other than const becomes temporary.
    result.basicType = type.basicType;
    result.rows = type.isMatrix() ? type.rows : 1;
    result.qualifiers.precision = type.qualifiers.precision;
    result.qualifiers.memoryQualifiers = type.qualifiers.memoryQualifiers;
    result.storageQualifier =
        uint8_t(type.storageQualifier == uint8_t(StorageQualifier::Const) ? StorageQualifier::Const
                                                                          : StorageQualifier::Temporary);
  }
  return builder->canonical(result);
}

// Null comes back only for a missing operand. Every other failure yields a float placeholder, so
// the enclosing expression can still be checked.
TreeNode *ParseContext::handleBracketDereference(TreeNode *base, const SourceLocation &location, TreeNode *index) {
  if (!base || !index)
    return nullptr;
  const GlslType *baseType = typeOf(base);
  if (!baseType || !typeOf(index))
    return makeFloatPlaceholder(location);
  // This reference stays bound to the original base type even after base is replaced by a copy
  // below; the result type is derived from it.
  const GlslType &type = *baseType;
  int32_t value = 0;
  bool constantIndex = readConstantIndex(index, value);
  checkIndexAvailability(location, base, type, constantIndex, value);
  if (!isArrayType(type) && !type.isMatrix() && !type.isVector()) {
    diagnostics.error(location, "left of '[' is not of type array, matrix, or vector", baseNameOf(base), "");
    return makeFloatPlaceholder(location);
  }
  // This test must precede both folding and the range check, which compare the index with an upper
  // limit only.
  if (constantIndex && value < 0) {
    diagnostics.error(location, "", "[", "direct index out of range '%d'", value);
    return makeFloatPlaceholder(location);
  }
  ConstantNode *constantBase = base->getAsConstant();
  // Both sides are constant, so no index node is made and later code sees an ordinary constant.
  if (constantIndex && constantBase) {
    TreeNode *folded = foldConstantIndex(location, base, type, value);
    return folded ? folded : makeFloatPlaceholder(location);
  }
  bool baseCopied = false;
  uint16_t op = OpIndexDirect;
  if (!constantIndex) {
    checkVariableIndexOfUnsized(location, base, type);
    // Only const arrays are copied; a const vector or matrix under a variable index stays as it
    // is.
    if (type.storageQualifier == uint8_t(StorageQualifier::Const) && isArrayType(type)) {
      // The name is passed on only for a constant node, which selects the named companion
      // variable. Any other const expression passes an empty name and gets a fresh temporary.
      const char *name = constantBase ? baseNameOf(base) : "";
      TreeNode *copy = copyConstantArrayToVariable(location, name, type, base);
      if (!copy) {
        diagnostics.error(location, "internal error", name, "");
        return makeFloatPlaceholder(location);
      }
      base = copy;
      baseCopied = true;
    }
    op = OpIndexIndirect;
  } else {
    checkConstantIndexRange(location, base, type, value);
  }
  BinaryNode *node = builder->addIndex(op, base, index, location);
  GlslType *resultType = node ? makeIndexResultType(type, false, baseCopied) : nullptr;
  if (!resultType)
    return makeFloatPlaceholder(location);
  // Replaces whatever type the builder gave the node with the one that follows the const and
  // per-vertex rules above.
  node->type = resultType;
  return node;
}

//===-- length() ----------------------------------------------------------===//

TreeNode *ParseContext::makeRuntimeLengthNode(TreeNode *operand, const SourceLocation &location) {
  // The node is typed as a const int although its value is only settled later. It holds the
  // array's name and no operand child.
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  GlslType *type = builder->canonical(constInt);
  AggregateNode *node = type ? poolNew<AggregateNode>(location, type, uint16_t(OpArrayLength)) : nullptr;
  if (!node)
    return nullptr;
  const TreeNode *named = operand;
  // Looks below one index to find the array's name: for `a[2].length()` the node is named `a`.
  // With a variable index the operand is not a symbol, and the node stays unnamed.
  if (const BinaryNode *indexed = operand ? operand->getAsBinary() : nullptr) {
    int32_t value = 0;
    if (indexed->op == OpIndexDirect || readConstantIndex(indexed->right, value))
      named = indexed->left;
  }
  if (const SymbolNode *symbol = named ? named->getAsSymbol() : nullptr)
    node->setName(symbol->name);
  return node;
}

TreeNode *ParseContext::makeConstantInt(int32_t value, const SourceLocation &location) {
  // The value lives in pool memory, so nothing here frees it; setInt fills it before the builder
  // sees it.
  ConstantUnion *entry = static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion)));
  if (!entry)
    return nullptr;
  entry->setInt(value);
  GlslType constInt(BasicType::Int);
  constInt.storageQualifier = uint8_t(StorageQualifier::Const);
  return builder->addConstantUnion(entry, constInt, location, false);
}

TreeNode *ParseContext::lengthOfPerVertexArray(TreeNode *operand, const GlslType &type,
                                               const SourceLocation &location) {
  static constexpr const char *kCallName = "length";
  uint8_t storage = type.storageQualifier;
  // Each stage settles its vertex count differently, so the branches depend on both stage and
  // direction. Combinations that match none fall through to the error at the end.
  if (type.vertexArraySizes.exists()) {
    if (stage == kGeometryStage && storage == uint8_t(StorageQualifier::VaryingIn)) {
      // 255 marks an input primitive that has not been declared yet; any other value is turned
      // into its vertex count.
      if (geometryInputPrimitive != 255)
        return makeConstantInt(geometryInputVertices(geometryInputPrimitive), location);
      diagnostics.error(location, "", kCallName, "missing \"layout in\" qualifier before input unsized array usage");
    } else if (stage == kTessControlStage && isPipeOutput(storage)) {
      // The output count is the one the shader declares, so this value must be set before length()
      // is parsed.
      return makeConstantInt(tcsOutputVertices, location);
    } else if (stage == kTessControlStage && isPipeInput(storage)) {
      return makeConstantInt(32, location);
    } else if (stage == kTessEvaluationStage && isPipeInput(storage)) {
      // The number of patch vertices an evaluation shader receives is not fixed when it is
      // compiled, so the answer is left to a run-time node.
      return makeRuntimeLengthNode(operand, location);
    }
  }
  // Scalars and structures also end up here through handleLengthMethod. The constant 0 gives the
  // surrounding expression an int to work with after the error.
  diagnostics.error(location, "", kCallName, "incorrectly used .length() function");
  return makeConstantInt(0, location);
}

TreeNode *ParseContext::handleLengthMethod(const NodeValue &call) {
  TreeNode *operand = call.call.callee;
  const SourceLocation &location = call.location;
  // Without an operand there is nothing to name in a message, so only the error count is raised,
  // which is enough to fail the compile.
  if (!operand) {
    diagnostics.countError();
    return nullptr;
  }
  const GlslType *operandType = typeOf(operand);
  if (!operandType)
    return makeRuntimeLengthNode(operand, location);
  const GlslType &type = *operandType;
  uint8_t storage = type.storageQualifier;
  bool arrayedStage = stage == kTessControlStage || stage == kTessEvaluationStage || stage == kGeometryStage;
  // Looks at the outermost declared size only; -1 marks it as left open.
  bool unsized = type.arraySizes.count() && type.arraySizes[0] == -1;
  if (unsized && (!arrayedStage || storage != uint8_t(StorageQualifier::VaryingIn))) {
    if (storage == uint8_t(StorageQualifier::BufferBlock)) {
      // The length of a buffer's trailing array depends on the bound buffer. This node therefore
      // keeps the operand as its child and is a plain int, not a const one.
      GlslType *intType = builder->canonicalShape(BasicType::Int, 1, 1);
      return intType ? poolNew<UnaryNode>(location, intType, uint16_t(OpArrayLength), operand) : nullptr;
    }
    if (storage == uint8_t(StorageQualifier::SampleMask))
      return makeConstantInt(1, location);
    // Global arrays are let through silently, since a later declaration may still give the size.
    // Other storage is reported, yet both receive the run-time node.
    if (storage != uint8_t(StorageQualifier::Global))
      diagnostics.error(location, "", "length", "length of unsized array usage");
    return makeRuntimeLengthNode(operand, location);
  }
  // The outermost size is the answer: for `float a[4][2]`, `a.length()` is 4 and `a[0].length()`
  // is 2.
  if (type.arraySizes.count())
    return makeConstantInt(type.arraySizes[0], location);
  // A per-vertex array of vectors counts its vertices, not its components.
  if (type.vertexArraySizes.exists())
    return lengthOfPerVertexArray(operand, type, location);
  // A matrix counts columns, in line with what its index selects: a mat3x2 answers 3.
  if (type.isMatrix())
    return makeConstantInt(type.columns, location);
  if (type.isVector())
    return makeConstantInt(type.rows, location);
  return lengthOfPerVertexArray(operand, type, location);
}

//===-- Array type specifiers ---------------------------------------------===//

int32_t ParseContext::addArrayTypeSpecifier(TypeValue &out, const TypeSpecifier &specifier, const NodeValue &sizes) {
  // Returns the outermost size, 3 for `float[3]`, and 0 when there is no type, no array or no
  // size. The type itself travels in out, which is filled before the failure tests.
  GlslType *type = makeSpecifiedType(specifier);
  out.type = type;
  out.location = specifier.location;
  if (!type)
    return 0;
  // The sizes are copied so that the type owns its list and later changes to it do not reach the
  // parser's value.
  if (sizes.arraySizes.sizes)
    type->arraySizes.sizes = PoolVector<int32_t>::createCopy(*sizes.arraySizes.sizes);
  // A type specifier has no declared name yet, hence the null name.
  checkArrayDeclaration(specifier.location, nullptr, *type);
  if (type->arraySizes.count() && type->arraySizes[0] == -1) {
    diagnostics.error(specifier.location, "member array requires size", "", "");
    return 0;
  }
  return type->arraySizes.count() ? type->arraySizes[0] : 0;
}

} // namespace qa
