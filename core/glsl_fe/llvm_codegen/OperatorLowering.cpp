//===- core/glsl_fe/llvm_codegen/OperatorLowering.cpp - Operator handlers ===//
//
// The handlers of the unary and conversion operators, of whole-value
// equality, of the component-wise binary operators, of the compound
// assignments and of the linear-algebra products. Each evaluates its
// operands into ComponentVectors and emits the result one scalar component
// at a time; the builder folds operations on constants.
//
// Products sum strictly left to right, so that a result does not depend on
// how the back end might reassociate: s = a0*b0, then s + a1*b1, ...
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>

#include <algorithm>

namespace qa {

namespace {

/// The tessellation-control stage code.
/// The product operator the ftransform lowering builds: matrix times
/// vector, so that a re-evaluation through an access path dispatches to the
/// linear product and not to the component-wise "*".
constexpr uint16_t kMatrixTimesVectorOperator = 66;
/// Storage qualifiers of ftransform's two operands.
constexpr uint8_t kUniformStorage = 10;
constexpr uint8_t kAttributeStorage = 3;

const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

// A node that is neither unary, binary nor aggregate gives code 0, and operationKindOf then
// reports the kind of row 0.
uint32_t operatorCode(TreeNode *node) {
  if (UnaryNode *unary = node->getAsUnary())
    return unary->op;
  if (BinaryNode *binary = node->getAsBinary())
    return binary->op;
  if (AggregateNode *aggregate = node->getAsAggregate())
    return aggregate->op;
  return 0;
}

/// The OperationKind of \p node's operator row.
uint32_t operationKindOf(TreeNode *node) {
  return uint32_t(operatorHandlerEntry(operatorCode(node)).operationKind);
}

/// The two operands of a binary operator or of a two-argument call.
bool twoOperands(TreeNode *node, TreeNode *&left, TreeNode *&right) {
  // Some operators arrive as a binary node and others as a call with two children; the handlers
  // below need not know which. Success guarantees that both operands exist and have types, so
  // callers dereference typeOf without a further test.
  if (BinaryNode *binary = node->getAsBinary()) {
    left = binary->left;
    right = binary->right;
  } else if (AggregateNode *call = node->getAsAggregate()) {
    if (call->children.size() != 2)
      return false;
    left = call->children[0];
    right = call->children[1];
  } else {
    return false;
  }
  return left && right && typeOf(left) && typeOf(right);
}

// An empty vector passes this test. Callers that go on to read component 0 must check the size
// separately.
bool allPresent(const ComponentVector &values) {
  return std::all_of(values.values.begin(), values.values.end(), [](llvm::Value *v) { return v != nullptr; });
}

bool isFloatingValue(const llvm::Value *value) { return value->getType()->isFloatingPointTy(); }

llvm::Type *pointeeOf(llvm::Value *pointer) { return pointer->getType()->getPointerElementType(); }

} // namespace

// The path goes straight to the operand, because component i of the result depends on component i
// of the operand alone. For the y component of a negated vector, out has size 1 and one component
// is emitted.
uint32_t CodeGenInterface::handleUnaryOperator(TreeNode *node, AccessPath *path, ComponentVector &out) {
  UnaryNode *unary = node->getAsUnary();
  if (!unary || !unary->operand || !unary->type)
    return kCodeGenUnsupported;
  uint32_t n = out.size();
  ComponentVector operand;
  resizeComponentVector(operand, n);
  if (uint32_t status = emitNode(unary->operand, path, operand))
    return status;
  if (n == 0)
    return kCodeGenOk;
  if (!allPresent(operand))
    return kCodeGenUnsupported;
  // The basic type is that of the result node, but the precision is read from the evaluated
  // operand. The operand must therefore be known to be present and non-empty by now.
  ValueClass valueClass = valueClassOf(uint32_t(unary->type->basicType), precisionClassOf(operand[0]->getType()));
  uint32_t kind = operationKindOf(node);
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = emitUnaryScalar(kind, valueClass, operand[i]);
    if (!out[i])
      return kCodeGenUnsupported;
  }
  return kCodeGenOk;
}

// Compares two values of any shape, including structures, and reduces the result to one boolean in
// out[0]. For two vec2 operands, equality gives (a1 == b1) and (a0 == b0), and inequality joins
// the two differences with or.
uint32_t CodeGenInterface::handleWholeEquality(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TreeNode *leftNode = nullptr;
  TreeNode *rightNode = nullptr;
  if (!twoOperands(node, leftNode, rightNode) || out.size() == 0)
    return kCodeGenUnsupported;
  const GlslType &leftType = *typeOf(leftNode);
  const GlslType &rightType = *typeOf(rightNode);
  ComponentVector left;
  ComponentVector right;
  resizeComponentVector(left, countTotalComponents(leftType));
  resizeComponentVector(right, countTotalComponents(rightType));
  if (uint32_t status = emitNode(leftNode, path, left))
    return status;
  if (uint32_t status = emitNode(rightNode, path, right))
    return status;
  // Every other kind that reaches this handler is treated as inequality.
  bool equal = operationKindOf(node) == 46;
  // An empty operand compares equal.
  llvm::Value *accumulated = builder.getInt1(equal);
  for (uint32_t i = 0; i < left.size(); ++i) {
    if (i >= right.size() || !left[i] || !right[i])
      return kCodeGenUnsupported;
    bool leftConstant = llvm::isa<llvm::Constant>(left[i]);
    bool rightConstant = llvm::isa<llvm::Constant>(right[i]);
    // A literal without a precision qualifier follows the other side.
    PrecisionClass leftClass = leftConstant && leftType.qualifiers.precision == 0 && !rightConstant
                                   ? kNoPrecisionClass
                                   : precisionClassOf(left[i]->getType());
    PrecisionClass rightClass = rightConstant && rightType.qualifiers.precision == 0 && !leftConstant
                                    ? kNoPrecisionClass
                                    : precisionClassOf(right[i]->getType());
    // The basic type is looked up for each component, since the members of a structure can differ.
    // Of the two precision classes the larger is used, and both sides are converted to it, because
    // an LLVM comparison needs operands of one type.
    ValueClass valueClass =
        valueClassOf(uint32_t(componentBasicType(leftType, i)), std::max(leftClass, rightClass));
    llvm::Value *l = convertToValueClass(builder, valueClass, left[i]);
    llvm::Value *r = convertToValueClass(builder, valueClass, right[i]);
    if (!l || !r)
      return kCodeGenUnsupported;
    llvm::Value *comparison;
    // The LLVM type after conversion decides between a floating and an integer comparison;
    // booleans take the integer one.
    if (isFloatingValue(l))
      comparison = equal ? builder.CreateFCmpOEQ(l, r) : builder.CreateFCmpONE(l, r);
    else
      comparison = equal ? builder.CreateICmpEQ(l, r) : builder.CreateICmpNE(l, r);
    // and(c, true) and or(c, false) are c: the first link is folded.
    if (i == 0)
      accumulated = comparison;
    else
      accumulated = equal ? builder.CreateAnd(comparison, accumulated) : builder.CreateOr(comparison, accumulated);
  }
  out[0] = accumulated;
  return kCodeGenOk;
}

// Applies one scalar operation per component, with a scalar on either side repeated. For vec3 *
// float, n is 3, left has three components and right has one, and right[0] is used in each of the
// three steps.
uint32_t CodeGenInterface::handleComponentwiseBinary(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TreeNode *leftNode = nullptr;
  TreeNode *rightNode = nullptr;
  if (!twoOperands(node, leftNode, rightNode))
    return kCodeGenUnsupported;
  const GlslType &leftType = *typeOf(leftNode);
  const GlslType &rightType = *typeOf(rightNode);
  uint32_t n = out.size();
  uint32_t a = countTotalComponents(leftType);
  uint32_t b = countTotalComponents(rightType);
  ComponentVector left;
  ComponentVector right;
  // Without a path this is the whole operand. With a path, n is the number of selected components,
  // so a vec3 read through .x needs just one. A scalar keeps size 1 in both cases.
  resizeComponentVector(left, std::min(n, a));
  resizeComponentVector(right, std::min(n, b));
  // A scalar operand is broadcast, so it is evaluated whole.
  if (uint32_t status = emitNode(leftNode, a == 1 ? nullptr : path, left))
    return status;
  if (uint32_t status = emitNode(rightNode, b == 1 ? nullptr : path, right))
    return status;
  if (n == 0)
    return kCodeGenOk;
  // Component 0 of both sides is read next for its type, so empty vectors have to be excluded as
  // well as null components.
  if (left.size() == 0 || right.size() == 0 || !allPresent(left) || !allPresent(right))
    return kCodeGenUnsupported;
  PrecisionClass leftClass = precisionClassOf(left[0]->getType());
  PrecisionClass rightClass = precisionClassOf(right[0]->getType());
  // Passes for each side its class, whether its node is a constant and its declared precision, so
  // that one common precision can be chosen for both operands.
  PrecisionClass precision =
      combinePrecisionClasses(leftClass, leftNode->getAsConstant() != nullptr, leftType.qualifiers.precision,
                              rightClass, rightNode->getAsConstant() != nullptr, rightType.qualifiers.precision);
  // Taken from the left operand and not from the type of the node, because it describes what the
  // operation works on.
  ValueClass valueClass = valueClassOf(uint32_t(leftType.basicType), precision);
  uint32_t kind = operationKindOf(node);
  for (uint32_t i = 0; i < n; ++i) {
    // A side of size 1 is repeated; any other size has to cover index i. A vec2 operand with n = 3
    // fails at i = 2.
    if ((left.size() != 1 && i >= left.size()) || (right.size() != 1 && i >= right.size()))
      return kCodeGenUnsupported;
    llvm::Value *l = convertToValueClass(builder, valueClass, left[left.size() == 1 ? 0 : i]);
    llvm::Value *r = convertToValueClass(builder, valueClass, right[right.size() == 1 ? 0 : i]);
    out[i] = l && r ? emitBinaryScalar(kind, valueClass, l, r) : nullptr;
    if (!out[i])
      return kCodeGenUnsupported;
  }
  return kCodeGenOk;
}

// Loads, combines and stores each component through the pointer of the left operand. The result is
// also returned in out, since an assignment is an expression with a value.
uint32_t CodeGenInterface::handleCompoundAssign(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TreeNode *leftNode = nullptr;
  TreeNode *rightNode = nullptr;
  if (!twoOperands(node, leftNode, rightNode))
    return kCodeGenUnsupported;
  const GlslType &leftType = *typeOf(leftNode);
  bool selected = path && !path->indices.empty();
  uint32_t n = out.size();
  uint32_t b = countTotalComponents(*typeOf(rightNode));
  // With a path only the selected components are read and written; a
  // scalar right operand is broadcast, so it is evaluated whole.
  ComponentVector pointers;
  resizeComponentVector(pointers, selected ? n : countTotalComponents(leftType));
  // Must be set before emitNode is called on the left operand: it asks for component pointers in
  // place of loaded values.
  pointers.addressRequest = 1;
  ComponentVector right;
  resizeComponentVector(right, b == 1 ? 1 : std::min(b, pointers.size()));
  if (uint32_t status = emitNode(leftNode, path, pointers))
    return status;
  // The right side is evaluated completely before the first store. With v = (1, 2), v += v.yx
  // therefore adds (2, 1) and gives (3, 3); interleaved with the stores, the second component
  // would see the new x and become 5.
  if (uint32_t status = emitNode(rightNode, b == 1 ? nullptr : path, right))
    return status;
  if (n == 0)
    return kCodeGenOk;
  if (n > pointers.size() || pointers.size() == 0 || right.size() == 0 || !allPresent(pointers) ||
      !allPresent(right))
    return kCodeGenUnsupported;
  // The destination sets the precision of the operation, so the loaded value needs no conversion
  // and the result can be stored as it is.
  ValueClass valueClass = valueClassOf(uint32_t(leftType.basicType), precisionClassOf(pointers[0]->getType()));
  uint32_t kind = operationKindOf(node);
  for (uint32_t i = 0; i < n; ++i) {
    if (right.size() != 1 && i >= right.size())
      return kCodeGenUnsupported;
    llvm::Value *pointer = pointers[i];
    llvm::Value *current = builder.CreateLoad(pointeeOf(pointer), pointer);
    llvm::Value *operand = convertForStore(builder, pointer, valueClass, right[right.size() == 1 ? 0 : i]);
    llvm::Value *result = operand ? emitBinaryScalar(kind, valueClass, current, operand) : nullptr;
    if (!result)
      return kCodeGenUnsupported;
    builder.CreateStore(result, pointer);
    out[i] = result;
  }
  // Runs after all stores, with the same pointers, so that the write-back works on the updated
  // components.
  if (stage == kTessControlStage)
    return writeBackTessControlOutputs(leftNode, pointers);
  return kCodeGenOk;
}

// Covers matrix * matrix, matrix * vector and vector * matrix with one loop. Matrices are stored
// by column, so element (row r, column i) of a is a[r + i * rowsA]. The handler always computes
// the whole product; selecting a part of it is up to the caller.
uint32_t CodeGenInterface::emitLinearProduct(TreeNode *node, ComponentVector &out) {
  TreeNode *leftNode = nullptr;
  TreeNode *rightNode = nullptr;
  if (!twoOperands(node, leftNode, rightNode))
    return kCodeGenUnsupported;
  const GlslType &leftType = *typeOf(leftNode);
  const GlslType &rightType = *typeOf(rightNode);
  ComponentVector left;
  ComponentVector right;
  resizeComponentVector(left, countTotalComponents(leftType));
  resizeComponentVector(right, countTotalComponents(rightType));
  if (uint32_t status = emitNode(leftNode, nullptr, left))
    return status;
  if (uint32_t status = emitNode(rightNode, nullptr, right))
    return status;
  if (left.size() == 0 || right.size() == 0 || !allPresent(left) || !allPresent(right))
    return kCodeGenUnsupported;
  uint32_t leftColumns = leftType.columns;
  uint32_t leftRows = leftType.rows;
  uint32_t rightColumns = rightType.columns;
  uint32_t rightRows = rightType.rows;
  // v * m is m transposed times v: component j is v dotted with column j.
  bool vectorTimesMatrix = leftColumns == 1 && leftRows > 1;
  // After the transposition the matrix becomes operand a and the vector operand b. For a vec3
  // times a matrix of 2 columns and 3 rows, rowsA is 2 and inner is 3, and component 0 is a[0]*v0
  // + a[2]*v1 + a[4]*v2.
  if (vectorTimesMatrix)
    transposeComponents(right, right, rightColumns, rightRows);
  const ComponentVector &a = vectorTimesMatrix ? right : left;
  const ComponentVector &b = vectorTimesMatrix ? left : right;
  uint32_t rowsA = vectorTimesMatrix ? rightColumns : leftRows;
  uint32_t rowsB = vectorTimesMatrix ? leftRows : rightRows;
  uint32_t resultColumns = vectorTimesMatrix ? 1 : rightColumns;
  uint32_t inner = vectorTimesMatrix ? rightRows : leftColumns;
  // Bounds check for every index used below. For a left matrix of 2 columns and 3 rows and a right
  // one of 4 columns and 2 rows, a needs 3 * 2 = 6 components, b needs 3 * 2 + 2 = 8 and out needs
  // 4 * 3 = 12.
  if (rowsA * inner > a.size() || (resultColumns - 1) * rowsB + inner > b.size() ||
      resultColumns * rowsA > out.size())
    return kCodeGenUnsupported;
  PrecisionClass classA = precisionClassOf(a[0]->getType());
  PrecisionClass classB = precisionClassOf(b[0]->getType());
  // A side counts as constant here when none of its evaluated components is non-constant, unlike
  // in handleComponentwiseBinary, which looks at the node.
  PrecisionClass precision = combinePrecisionClasses(classA, !hasNonConstant(a), leftType.qualifiers.precision,
                                                     classB, !hasNonConstant(b), rightType.qualifiers.precision);
  ValueClass valueClass = valueClassOf(uint32_t(leftType.basicType), precision);
  // Converts both factors to the common class before multiplying and returns null if either
  // conversion fails. It emits a floating multiplication, so the operands must be of a floating
  // type.
  auto product = [&](llvm::Value *x, llvm::Value *y) -> llvm::Value * {
    x = convertToValueClass(builder, valueClass, x);
    y = convertToValueClass(builder, valueClass, y);
    return x && y ? builder.CreateFMul(x, y) : nullptr;
  };
  for (uint32_t t = 0; t < resultColumns; ++t) {
    for (uint32_t r = 0; r < rowsA; ++r) {
      // The sum starts from the first product and not from zero, which saves an addition and keeps
      // a negative zero that adding +0.0 would lose.
      llvm::Value *sum = product(a[r], b[t * rowsB]);
      // A null sum ends the loop, so a failed conversion in any term reaches the test below.
      for (uint32_t i = 1; sum && i < inner; ++i) {
        llvm::Value *term = product(a[r + i * rowsA], b[t * rowsB + i]);
        sum = term ? builder.CreateFAdd(sum, term) : nullptr;
      }
      if (!sum)
        return kCodeGenUnsupported;
      out[t * rowsA + r] = sum;
    }
  }
  return kCodeGenOk;
}

// The product needs whole operands even when one component is wanted, so a path cannot be passed
// down to them as the component-wise handlers do.
uint32_t CodeGenInterface::handleLinearProduct(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  return emitLinearProduct(node, out);
}

// Handles the assigning form of the linear products. The product is computed in full, then the
// left operand is evaluated again for its pointers, and only then are the components stored.
uint32_t CodeGenInterface::handleMatrixMultiplyAssign(TreeNode *node, AccessPath *path, ComponentVector &out) {
  TreeNode *leftNode = nullptr;
  TreeNode *rightNode = nullptr;
  const GlslType *type = typeOf(node);
  if (!type || !twoOperands(node, leftNode, rightNode))
    return kCodeGenUnsupported;
  uint32_t n = countTotalComponents(*type);
  // A separate vector is needed because each result component depends on several components of the
  // left operand. No store may happen until all of them have been computed.
  ComponentVector product;
  resizeComponentVector(product, n);
  if (uint32_t status = emitLinearProduct(node, product))
    return status;
  ComponentVector pointers;
  resizeComponentVector(pointers, n);
  pointers.addressRequest = 1;
  if (uint32_t status = emitNode(leftNode, nullptr, pointers))
    return status;
  if (n == 0 || !allPresent(pointers))
    return kCodeGenUnsupported;
  ValueClass valueClass = valueClassOf(uint32_t(type->basicType), precisionClassOf(pointers[0]->getType()));
  for (uint32_t i = 0; i < n; ++i) {
    // The product may have been computed in a different precision from that of the destination, so
    // each component is converted before its store.
    llvm::Value *value = convertForStore(builder, pointers[i], valueClass, product[i]);
    if (!value)
      return kCodeGenUnsupported;
    builder.CreateStore(value, pointers[i]);
    // Without a path the stored values are themselves the result. With one, out has the size of
    // the selected part and is filled by the read-back below, which must come after the stores.
    if (!path && i < out.size())
      out[i] = value;
  }
  // An indexed assignment reads the updated part back through the path.
  if (path)
    if (uint32_t status = emitNode(leftNode, path, out))
      return status;
  if (stage == kTessControlStage)
    return writeBackTessControlOutputs(leftNode, pointers);
  return kCodeGenOk;
}

// Lowers ftransform() by building a small temporary tree, the built-in matrix times the built-in
// vertex, and emitting it like any written product. The call node itself contributes only its
// source location.
uint32_t CodeGenInterface::handleFtransform(TreeNode *node, AccessPath *path, ComponentVector &out) {
  GlslType matrixType(BasicType::Float);
  matrixType.setShape(BasicType::Float, 4, 4);
  matrixType.storageQualifier = kUniformStorage;
  GlslType vectorType(BasicType::Float);
  // One column and four rows, which is how a vec4 is described. The type is used for the vertex
  // symbol and also for the product, because a 4 x 4 matrix times a vec4 is again a vec4.
  vectorType.setShape(BasicType::Float, 1, 4);
  vectorType.storageQualifier = kAttributeStorage;
  BinaryNode *product = poolNew<BinaryNode>(node->location, &vectorType, kMatrixTimesVectorOperator);
  if (!product)
    return kCodeGenOutOfObjects;
  // A register id of 0 would make a fresh temporary, not the built-in.
  uint32_t matrixId = getFtransformMatrixId();
  uint32_t vertexId = getFtransformVertexId();
  SymbolNode *matrix = matrixId ? createTemporarySymbol(matrixType, matrixId, "gl_ModelViewProjectionMatrix") : nullptr;
  SymbolNode *vertex = vertexId ? createTemporarySymbol(vectorType, vertexId, "gl_Vertex") : nullptr;
  // The failure status is set in advance, so it is what gets returned when either symbol could not
  // be made.
  uint32_t status = kCodeGenOutOfObjects;
  if (matrix && vertex) {
    product->left = matrix;
    product->right = vertex;
    // With a path it is the temporary product that is handed on, not the ftransform node, since a
    // re-evaluation of the latter would come back to this handler.
    status = path ? evaluateWithAccessPath(product, path, out) : emitLinearProduct(product, out);
  }
  // The temporary nodes end here on success and on failure alike. The destructors are called
  // directly and no storage is released, and each symbol is tested by itself because one may exist
  // without the other.
  if (matrix)
    matrix->~SymbolNode();
  if (vertex)
    vertex->~SymbolNode();
  product->~BinaryNode();
  return status;
}

// Multiplies each component of the first operand by each component of the second. The result is a
// matrix with as many rows as c has components and as many columns as r has.
uint32_t CodeGenInterface::emitOuterProduct(TreeNode *node, ComponentVector &out) {
  TreeNode *columnNode = nullptr;
  TreeNode *rowNode = nullptr;
  if (!twoOperands(node, columnNode, rowNode))
    return kCodeGenUnsupported;
  const GlslType &columnType = *typeOf(columnNode);
  const GlslType &rowType = *typeOf(rowNode);
  ComponentVector c;
  ComponentVector r;
  resizeComponentVector(c, countTotalComponents(columnType));
  resizeComponentVector(r, countTotalComponents(rowType));
  if (uint32_t status = emitNode(columnNode, nullptr, c))
    return status;
  if (uint32_t status = emitNode(rowNode, nullptr, r))
    return status;
  // The product of the two sizes is the number of components written below, so this test keeps the
  // index into out within bounds.
  if (c.size() == 0 || r.size() == 0 || !allPresent(c) || !allPresent(r) || c.size() * r.size() > out.size())
    return kCodeGenUnsupported;
  PrecisionClass classC = precisionClassOf(c[0]->getType());
  PrecisionClass classR = precisionClassOf(r[0]->getType());
  PrecisionClass precision = combinePrecisionClasses(classC, !hasNonConstant(c), columnType.qualifiers.precision,
                                                     classR, !hasNonConstant(r), rowType.qualifiers.precision);
  ValueClass valueClass = valueClassOf(uint32_t(columnType.basicType), precision);
  for (uint32_t j = 0; j < r.size(); ++j) {
    for (uint32_t i = 0; i < c.size(); ++i) {
      llvm::Value *x = convertToValueClass(builder, valueClass, c[i]);
      llvm::Value *y = convertToValueClass(builder, valueClass, r[j]);
      if (!x || !y)
        return kCodeGenUnsupported;
      // Components are stored column by column. With three components in c and two in r, j = 1 and
      // i = 1 write out[4] = c[1] * r[1].
      out[j * c.size() + i] = builder.CreateFMul(x, y);
    }
  }
  return kCodeGenOk;
}

// As with the linear products, a path is resolved on the finished matrix by
// evaluateWithAccessPath.
uint32_t CodeGenInterface::handleOuterProduct(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (path)
    return evaluateWithAccessPath(node, path, out);
  return emitOuterProduct(node, out);
}

} // namespace qa
