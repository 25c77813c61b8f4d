//===- core/glsl_fe/llvm_codegen/ConstructorLowering.cpp - Constructors ---===//
//
// Constructors gather operand components into the result without
// arithmetic (the front end has already inserted the basic-type
// conversions); only the precision is adjusted at the end. A constant
// access path applied to a constructor selects the one needed operand or
// component, while every operand is still evaluated for its effects.
//
// The conditional expression c ? a : b is lowered through if/else blocks
// that store the chosen branch into a temporary, read after the join.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>

#include <algorithm>

namespace qa {

namespace {

/// Slots a vector constructor collects into.
constexpr uint32_t kVectorSlots = 4;

// Null stands both for a null node and for a node that is not typed, so callers need a single test
// before they read the type.
const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

// A null path counts as constant here. The test must come before constantEntry, whose cast accepts
// nothing but a ConstantInt.
bool hasDynamicEntry(const AccessPath *path) { return path && !path->isConstant(); }
bool hasEntries(const AccessPath *path) { return path && !path->indices.empty(); }

// The value is zero-extended, so an i32 index of -1 becomes 4294967295 and fails the callers'
// upper-bound checks; no separate test for negative indices is needed.
uint32_t constantEntry(llvm::Value *value) {
  return uint32_t(llvm::cast<llvm::ConstantInt>(value)->getZExtValue());
}

/// Evaluates \p operand whole into \p scratch of \p count components; 10
/// when it yields fewer values.
uint32_t gatherOperand(CodeGenInterface &generator, TreeNode *operand, uint32_t count, ComponentVector &scratch) {
  if (!operand)
    return kCodeGenUnsupported;
  // The callers pass a fresh vector, so growing it fills it with nulls, and a null left after
  // emitNode marks a component that the operand's handler did not deliver.
  resizeComponentVector(scratch, count);
  if (uint32_t status = generator.emitNode(operand, nullptr, scratch))
    return status;
  for (llvm::Value *value : scratch.values)
    if (!value)
      return kCodeGenUnsupported;
  return kCodeGenOk;
}

/// The element type of a matrix constructor's padding; null for basic
/// types a matrix cannot have.
llvm::Type *matrixElementType(const LlvmTypeCache &types, const GlslType &type) {
  // Low and medium precision select the 16-bit type for float, int and uint. Double ignores the
  // qualifier.
  bool reduced = type.qualifiers.precision == uint8_t(Precision::Low) ||
                 type.qualifiers.precision == uint8_t(Precision::Medium);
  switch (type.basicType) {
  case BasicType::Float:
    return reduced ? types.halfType : types.floatType;
  case BasicType::Int:
  case BasicType::Uint:
    return reduced ? types.i16Type : types.i32Type;
  case BasicType::Double:
    return types.doubleType;
  default:
    return nullptr;
  }
}

} // namespace

// Brings all components to one precision class. Non-constant values decide it, and constants count
// only when there is nothing else: a half variable (class 2) beside a float constant (class 3)
// gives class 2, so the constant is narrowed and the variable is not widened. With constants alone
// the widest one wins. Null entries are skipped, so a partly filled vector is accepted.
uint32_t CodeGenInterface::convertConstructorResult(ComponentVector &out, const GlslType &type) {
  PrecisionClass variables = kNoPrecisionClass;
  PrecisionClass everything = kNoPrecisionClass;
  for (llvm::Value *value : out.values) {
    if (!value)
      continue;
    PrecisionClass own = precisionClassOf(value->getType());
    everything = std::max(everything, own);
    if (!llvm::isa<llvm::Constant>(value))
      variables = std::max(variables, own);
  }
  PrecisionClass precision = variables != kNoPrecisionClass ? variables : everything;
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (!out[i])
      continue;
    // The basic type is looked up per flat component and the precision is shared, so every value
    // ends up in the LLVM type that belongs to its own component.
    out[i] = convertToValueClass(builder, valueClassOf(uint32_t(componentBasicType(type, i)), precision), out[i]);
    if (!out[i])
      return kCodeGenUnsupported;
  }
  return kCodeGenOk;
}

// The operand is evaluated whole although one component is kept: float(v) with a vec3 v emits
// three values and returns the first. The path is used only when the type is an array.
uint32_t CodeGenInterface::handleScalarConstructor(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *constructor = node->getAsAggregate();
  const GlslType *type = typeOf(node);
  if (!constructor || !type || constructor->children.size() == 0)
    return kCodeGenUnsupported;
  if (type->isArray())
    return handleArrayConstructor(node, path, out);
  TreeNode *operand = constructor->children[0];
  const GlslType *operandType = typeOf(operand);
  if (!operandType)
    return kCodeGenUnsupported;
  ComponentVector scratch;
  if (uint32_t status = gatherOperand(*this, operand, countTotalComponents(*operandType), scratch))
    return status;
  if (scratch.size() == 0)
    return kCodeGenUnsupported;
  // A caller may ask for no components at all; the operand's code has been emitted by then, so its
  // effects remain.
  if (out.size() > 0)
    out[0] = scratch[0];
  return kCodeGenOk;
}

// Operands are laid end to end into at most four slots, and the result is then read from the
// slots. For vec4(a, b) with a vec2 and a vec3, the slots become a.x, a.y, b.x, b.y, and b.z is
// dropped.
uint32_t CodeGenInterface::handleVectorConstructor(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *constructor = node->getAsAggregate();
  const GlslType *type = typeOf(node);
  if (!constructor || !type)
    return kCodeGenUnsupported;
  if (type->isArray())
    return handleArrayConstructor(node, path, out);
  // A slot can be picked at generation time only by a known index, so a path with a run-time index
  // is handed on before any operand is emitted.
  if (hasDynamicEntry(path))
    return evaluateWithAccessPath(node, path, out);
  uint32_t count = std::min<uint32_t>(type->rows, kVectorSlots);
  llvm::Value *slots[kVectorSlots] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t position = 0;
  for (TreeNode *operand : constructor->children) {
    const GlslType *operandType = typeOf(operand);
    if (!operandType)
      return kCodeGenUnsupported;
    ComponentVector scratch;
    // Columns times rows also covers a matrix operand: a mat2 supplies four components in
    // column-major order.
    if (uint32_t status = gatherOperand(*this, operand, uint32_t(operandType->columns) * operandType->rows, scratch))
      return status;
    // A lone scalar is replicated, so vec3(s) fills slots 0 to 2 with the same value. A lone
    // vector or matrix has more than one component and takes the copying loop below.
    if (constructor->children.size() == 1 && scratch.size() == 1) {
      std::fill(slots, slots + count, scratch[0]);
      break;
    }
    // Components past the result are consumed without being kept.
    for (llvm::Value *value : scratch.values) {
      if (position < count)
        slots[position] = value;
      ++position;
    }
  }
  // Within a vector the last index names the component. A slot that is still null means the
  // operands supplied too few components, which is reported as unsupported.
  if (hasEntries(path)) {
    uint32_t index = constantEntry(path->indices.back());
    if (out.size() == 0 || index >= count || !slots[index])
      return kCodeGenUnsupported;
    out[0] = slots[index];
  } else {
    // A request for fewer components than the vector has is accepted. A larger one is refused,
    // because it would read past the filled slots.
    if (out.size() > count)
      return kCodeGenUnsupported;
    for (uint32_t i = 0; i < out.size(); ++i) {
      if (!slots[i])
        return kCodeGenUnsupported;
      out[i] = slots[i];
    }
  }
  return convertConstructorResult(out, *type);
}

uint32_t CodeGenInterface::handleMatrixConstructor(TreeNode *node, AccessPath *path, ComponentVector &out) {
  const GlslType *type = typeOf(node);
  if (!type)
    return kCodeGenUnsupported;
  if (type->isArray())
    return handleArrayConstructor(node, path, out);
  // Unlike the vector case, even a constant path is handed on, so emitMatrixConstructor deals only
  // with whole matrices.
  if (path)
    return evaluateWithAccessPath(node, path, out);
  return emitMatrixConstructor(node, out);
}

// There are two ways to fill the result: by row and column for a lone scalar or matrix, and in
// plain sequence for everything else. Both finish in convertConstructorResult, which evens out the
// precision.
uint32_t CodeGenInterface::emitMatrixConstructor(TreeNode *node, ComponentVector &out) {
  AggregateNode *constructor = node->getAsAggregate();
  const GlslType *type = typeOf(node);
  if (!constructor || !type || constructor->children.size() == 0)
    return kCodeGenUnsupported;
  llvm::Type *elementType = matrixElementType(typeCache, *type);
  if (!elementType)
    return kCodeGenUnsupported;
  // The padding is made of constants, so convertConstructorResult lets the operand's variables
  // decide the precision: a float zero beside half variables becomes a half zero.
  llvm::Constant *zero = llvm::Constant::getNullValue(elementType);
  llvm::Constant *one = elementType->isFloatingPointTy() ? llvm::ConstantFP::get(elementType, 1.0)
                                                         : llvm::ConstantInt::get(elementType, 1);
  uint32_t rows = type->rows;
  // The limit is the smaller of the request and the matrix size, so neither the output vector nor
  // the matrix is overrun.
  uint32_t elements = std::min<uint32_t>(out.size(), rows * type->columns);
  TreeNode *first = constructor->children[0];
  const GlslType *firstType = typeOf(first);
  if (!firstType)
    return kCodeGenUnsupported;
  // A lone scalar goes on the diagonal and a lone matrix is padded with the
  // identity; a lone vector fills column-major like several operands.
  if (constructor->children.size() == 1 && (firstType->isScalar() || firstType->isMatrix())) {
    ComponentVector operand;
    if (uint32_t status = gatherOperand(*this, first, countTotalComponents(*firstType), operand))
      return status;
    uint32_t operandRows = firstType->rows;
    uint32_t operandColumns = firstType->columns;
    // The target's row count splits the flat index: in a mat3, i = 5 is column 1, row 2.
    for (uint32_t i = 0; i < elements; ++i) {
      uint32_t column = i / rows;
      uint32_t row = i % rows;
      if (firstType->isScalar()) {
        out[i] = row == column ? operand[0] : zero;
      } else if (row < operandRows && column < operandColumns) {
        // The source index uses the operand's own row count. For mat3(m) with a mat2 m, i = 4 is
        // column 1, row 1 and reads m's component 1 + 2 * 1 = 3; i = 5 lies outside m and becomes
        // zero, and i = 8 becomes one.
        uint32_t index = row + operandRows * column;
        if (index >= operand.size())
          return kCodeGenUnsupported;
        out[i] = operand[index];
      } else {
        out[i] = row == column ? one : zero;
      }
    }
  } else {
    // The position runs on across operands, so in mat2(a, b, c, d) the first column is (a, b) and
    // the second is (c, d). Operands past the last element are still evaluated, but their
    // components are not copied.
    uint32_t position = 0;
    for (TreeNode *operandNode : constructor->children) {
      const GlslType *operandType = typeOf(operandNode);
      if (!operandType)
        return kCodeGenUnsupported;
      ComponentVector operand;
      if (uint32_t status = gatherOperand(*this, operandNode, countTotalComponents(*operandType), operand))
        return status;
      for (uint32_t i = 0; i < operand.size() && position < elements; ++i)
        out[position++] = operand[i];
    }
    // Too few operand components would leave holes that a later store
    // could not use.
    if (position < elements)
      return kCodeGenUnsupported;
  }
  return convertConstructorResult(out, *type);
}

uint32_t CodeGenInterface::handleStructConstructorOp(TreeNode *node, AccessPath *path, ComponentVector &out) {
  const GlslType *type = typeOf(node);
  if (!type)
    return kCodeGenUnsupported;
  // The array test comes first because the operands of an array of structures are whole elements,
  // not members.
  if (type->isArray())
    return handleArrayConstructor(node, path, out);
  return handleStructConstruct(node, path, out);
}

uint32_t CodeGenInterface::handleArrayConstructor(TreeNode *node, AccessPath *path, ComponentVector &out) {
  // Which operand is wanted must be known while code is generated, so only constant paths reach
  // the selection in emitArrayConstructor.
  if (hasDynamicEntry(path))
    return evaluateWithAccessPath(node, path, out);
  return emitArrayConstructor(node, path, out);
}

uint32_t CodeGenInterface::emitArrayConstructor(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *constructor = node->getAsAggregate();
  const GlslType *type = typeOf(node);
  if (!constructor || !type)
    return kCodeGenUnsupported;
  if (!hasEntries(path)) {
    // The elements are flattened one after another: vec2[2](p, q) yields p.x, p.y, q.x, q.y.
    uint32_t position = 0;
    for (TreeNode *operandNode : constructor->children) {
      const GlslType *operandType = typeOf(operandNode);
      if (!operandType)
        return kCodeGenUnsupported;
      ComponentVector operand;
      if (uint32_t status = gatherOperand(*this, operandNode, countTotalComponents(*operandType), operand))
        return status;
      for (uint32_t i = 0; i < operand.size() && position < out.size(); ++i)
        out[position++] = operand[i];
    }
    // Only these three basic types get a common precision; values of other types stay as the
    // operands produced them.
    if (type->basicType == BasicType::Float || type->basicType == BasicType::Int ||
        type->basicType == BasicType::Uint)
      return convertConstructorResult(out, *type);
    return kCodeGenOk;
  }
  // Each operand is one outer element, so the first entry names the
  // operand and the remaining entries index into it.
  uint32_t selected = constantEntry(path->indices.front());
  if (selected >= constructor->children.size())
    return kCodeGenUnsupported;
  // The caller's path is copied and not edited, and its interpolation settings travel with the
  // copy. For vec4[3](a, b, c)[1][2], operand b is emitted with the remaining path {2}, while a
  // and c are evaluated and dropped.
  AccessPath rest = *path;
  rest.indices.erase(rest.indices.begin());
  // Operands are emitted in source order, the selected one in its turn, so their effects keep the
  // order of the program.
  for (uint32_t m = 0; m < constructor->children.size(); ++m) {
    TreeNode *operandNode = constructor->children[m];
    const GlslType *operandType = typeOf(operandNode);
    if (!operandType)
      return kCodeGenUnsupported;
    uint32_t status;
    if (m == selected) {
      // With no index left the whole element is wanted, which is passed as a null path.
      status = emitNode(operandNode, rest.indices.empty() ? nullptr : &rest, out);
    } else {
      ComponentVector dropped;
      status = gatherOperand(*this, operandNode, countTotalComponents(*operandType), dropped);
    }
    if (status != kCodeGenOk)
      return status;
  }
  return kCodeGenOk;
}

// Serves both the expression with a value and the form without one, for which no temporary is
// made. The value goes through memory: each branch stores to the same pointers, and the result is
// loaded after endIf, so no phi node has to be built here.
uint32_t CodeGenInterface::emitSelectionExpression(TreeNode *node, AccessPath *path, ComponentVector &out) {
  SelectionNode *selection = node->getAsSelection();
  if (!selection || !selection->condition)
    return kCodeGenUnsupported;
  const GlslType *type = selection->type;
  bool hasValue = type && type->basicType != BasicType::Void;
  SymbolNode *temporary = nullptr;
  ComponentVector pointers;
  if (hasValue) {
    temporary = createTemporarySymbol(*type, 0, nullptr);
    if (!temporary)
      return kCodeGenOutOfObjects;
  }
  // Every exit after the temporary exists must pass through here, so that its destructor runs
  // exactly once. The explicit call ends the object's life without freeing its storage.
  auto finish = [&](uint32_t status) {
    if (temporary)
      temporary->~SymbolNode();
    return status;
  };
  // The pointers are requested before the branch is opened, so that both branches and the block
  // after them can use them.
  if (hasValue) {
    initComponentVector(pointers, *type, 1);
    if (uint32_t status = emitNode(temporary, nullptr, pointers))
      return finish(status);
  }
  // Stores the branch's value through the temporary's pointers.
  auto emitBranch = [&](TreeNode *branch) -> uint32_t {
    if (!branch)
      return kCodeGenOk;
    ComponentVector values;
    if (uint32_t status = evaluateScratch(branch, values))
      return status;
    // After a jump the block already has its terminator, and a store placed behind it would make
    // the block invalid.
    if (!hasValue || currentBlockTerminated())
      return kCodeGenOk;
    for (uint32_t i = 0; i < pointers.size(); ++i) {
      if (i >= values.size() || !values[i] || !pointers[i])
        return kCodeGenUnsupported;
      // The precision comes from what the pointer points to, not from the value: a float result
      // headed for a half slot gets class Half and is narrowed before the store.
      ValueClass valueClass =
          valueClassOf(uint32_t(componentBasicType(*type, i)), precisionClassOf(pointers[i]->getType()));
      llvm::Value *value = convertToValueClass(builder, valueClass, values[i]);
      if (!value)
        return kCodeGenUnsupported;
      builder.CreateStore(value, pointers[i]);
    }
    return kCodeGenOk;
  };
  // The condition must be evaluated before beginIf, which records the current block as the one to
  // branch from; evaluation may itself have moved the builder to another block.
  llvm::Value *condition = nullptr;
  if (uint32_t status = evaluateOne(selection->condition, &condition))
    return finish(status);
  if (uint32_t status = beginIf(condition))
    return finish(status);
  if (uint32_t status = emitBranch(selection->trueBranch))
    return finish(status);
  // A statement without else gets no else block: its condition branches
  // to the end block.
  if (selection->falseBranch) {
    if (uint32_t status = beginElse())
      return finish(status);
    if (uint32_t status = emitBranch(selection->falseBranch))
      return finish(status);
  }
  if (uint32_t status = endIf())
    return finish(status);
  if (!hasValue)
    return kCodeGenOk;
  // The argument is evaluated before finish runs, so the temporary is read while it is still
  // alive. The path is applied here, after both branches have stored the whole value.
  return finish(emitNode(temporary, path, out));
}

} // namespace qa
