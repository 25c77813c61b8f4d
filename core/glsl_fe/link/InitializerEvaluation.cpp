//===- core/glsl_fe/link/InitializerEvaluation.cpp - Link-time evaluation -===//
//
// A global initializer the front end could not fold, because it reads
// globals that other shaders of the stage initialize, is computed here from
// the constant values those globals hold once the stage is merged.
//
// Each callback evaluates its operands by walking them with the same walk,
// which leaves the operand's entries in values / valueCount. Shader source
// controls every operand, so nothing here has undefined behaviour: integer
// arithmetic wraps on unsigned values, INT_MIN / -1 and INT_MIN mod -1 have
// results, and float to integer conversions saturate as the front end's
// do. What has no defined result (a remainder by zero, an index outside
// the value, a call, a too short right side) leaves the initializer
// unevaluated.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/GlobalInitializers.h"

#include "core/glsl_fe/link/inc/LinkWalk.h"
#include "core/glsl_fe/link/inc/StageSymbolTable.h"
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cfloat>
#include <cstring>
#include <vector>

namespace qa {
namespace {

/// Operands nest at most this deep; a deeper initializer stays unevaluated
/// rather than exhausting the stack.
constexpr uint32_t kMaxNesting = 256;

// Every callback here downcasts to this type, which holds because evaluateInitializer starts all
// walks with it. A nonzero result is the stop flag: the callbacks test it before working, so after
// the first failure nothing more is computed or assigned.
struct EvaluationWalk : LinkWalk {
  // Counts the evaluateOperand calls in progress, not tree levels: a sequence is descended into
  // without raising it.
  uint32_t nesting = 0;
};

EvaluationWalk &walkOf(TreeTraverser *traverser) { return *static_cast<EvaluationWalk *>(traverser); }

// The code stays in this walk. evaluateInitializer has a walk of its own and hands no result back,
// so a failure here leaves a statement unevaluated and does not fail the link.
void fail(EvaluationWalk &walk) { walk.result = LinkWalkResult::OutOfResources; }

/// The entries of an evaluated operand.
struct Operand {
  // May point at the storage of a global or of a constant node, so operators write to a new array
  // instead of to these entries.
  const ConstantUnion *entries = nullptr;
  uint32_t count = 0;
  // Set only when the operand is a whole global. setResult clears it, so assign can tell a global
  // from a computed value, a member or an element.
  const VariableSymbol *owner = nullptr;
  // The member types of a struct value, which selectMember needs to turn a field number into an
  // offset.
  TypeList *members = nullptr;
};

/// Walks \p node; true with its entries in \p operand when it gave some.
bool evaluateOperand(TreeNode *node, EvaluationWalk &walk, Operand &operand) {
  // Cleared first, so that an operand whose walk yields nothing reads as having no entries and not
  // as the previous operand's value.
  walk.values = nullptr;
  walk.valueCount = 0;
  walk.valueOwner = nullptr;
  walk.memberTypes = nullptr;
  // With 256 operand walks in progress the next one fails here, before it recurses.
  if (!node || walk.nesting >= kMaxNesting) {
    fail(walk);
    return false;
  }
  ++walk.nesting;
  if (!traverseTree(node, &walk))
    fail(walk);
  --walk.nesting;
  // Copied out at once, because walking the next operand overwrites these fields; evaluateBinary
  // holds its left operand this way while it walks the right.
  operand.entries = walk.values;
  operand.count = walk.valueCount;
  operand.owner = static_cast<const VariableSymbol *>(walk.valueOwner);
  operand.members = walk.memberTypes;
  // Success does not promise entries: a walk can end cleanly without a value, so callers test
  // entries as well.
  return !walk.result;
}

void setResult(EvaluationWalk &walk, ConstantUnion *entries, uint32_t count, TypeList *members = nullptr) {
  walk.values = entries;
  walk.valueCount = count;
  walk.valueOwner = nullptr;
  walk.memberTypes = members;
}

VariableSymbol *findGlobal(const StageSymbolTable &table, const char *name) {
  return asVariableSymbol(table.findByName(name));
}

// A range test, so it depends on the interface qualifiers being contiguous in StorageQualifier,
// from Attribute to SampleOut.
bool isInterfaceQualifier(uint8_t qualifier) {
  return qualifier >= uint8_t(StorageQualifier::Attribute) && qualifier <= uint8_t(StorageQualifier::SampleOut);
}

/// The tag of the constant entries of basic type \p basic.
uint8_t tagOfBasicType(BasicType basic) {
  // The cast relies on BasicType and ConstantTag numbering these five types alike; a change to
  // either enum has to keep that.
  switch (basic) {
  case BasicType::Float:
  case BasicType::Int:
  case BasicType::Uint:
  case BasicType::Bool:
  case BasicType::Double:
    return uint8_t(basic);
  default:
    return uint8_t(ConstantTag::Unset);
  }
}

void setByTag(ConstantUnion &entry, uint8_t tag, double value) {
  switch (ConstantTag(tag)) {
  case ConstantTag::Float:
    entry.setFloat(float(value));
    break;
  case ConstantTag::Int:
    entry.setInt(truncateToInt32(value));
    break;
  case ConstantTag::Uint:
    entry.setUint(truncateToUint32(value));
    break;
  case ConstantTag::Bool:
    entry.setBool(value != 0.0);
    break;
  case ConstantTag::Double:
    entry.setDouble(value);
    break;
  // An entry with any other tag keeps the tag and gets all bits zero, whatever the value.
  default:
    entry.value.bits = 0;
    entry.tag = tag;
    break;
  }
}

// Double represents every float, int32 and uint32 exactly, so this conversion loses nothing;
// rounding can happen only when setByTag stores a result.
double entryAsDouble(const ConstantUnion &entry) {
  switch (ConstantTag(entry.tag)) {
  case ConstantTag::Float:
    return entry.value.f;
  case ConstantTag::Int:
    return entry.value.i;
  case ConstantTag::Uint:
    return entry.value.u;
  case ConstantTag::Bool:
    return entry.value.b;
  case ConstantTag::Double:
    return entry.value.d;
  default:
    return 0.0;
  }
}

void setUntyped(ConstantUnion &entry) {
  entry.value.bits = 0;
  entry.tag = uint8_t(ConstantTag::Unset);
}

//===----------------------------------------------------------------------===//
// Leaves
//===----------------------------------------------------------------------===//

void loadGlobalValues(SymbolNode *node, TreeTraverser *traverser) {
  EvaluationWalk &walk = walkOf(traverser);
  if (walk.result)
    return;
  // This is the evaluation's own walk, so the global that the link walk is following is not
  // disturbed.
  walk.currentGlobal = node->name ? node->name->c_str() : "";
  VariableSymbol *global = findGlobal(*walk.stageTable, walk.currentGlobal);
  // The left side of an assignment is loaded here too. A statement that assigns or reads an
  // interface variable, or a global without a constant array, therefore stops at this point and
  // stays as it is.
  ConstantUnion *values = global && !isInterfaceQualifier(global->type.storageQualifier)
                              ? global->getConstantArray()
                              : nullptr;
  if (!values) {
    fail(walk);
    return;
  }
  // These are the symbol's own entries, not a copy. Together with the owner they let assign write
  // the new value in place.
  walk.values = values;
  walk.valueCount = global->type.getComponentCount();
  walk.valueOwner = global;
  walk.memberTypes = global->type.members;
}

void loadConstantValues(ConstantNode *node, TreeTraverser *traverser) {
  EvaluationWalk &walk = walkOf(traverser);
  if (walk.result)
    return;
  setResult(walk, node->values, node->type->getComponentCount(), node->type->members);
}

// Neither the condition nor the branches are walked: an initializer containing a selection stays
// unevaluated as a whole.
bool rejectSelection(int, SelectionNode *, TreeTraverser *traverser) {
  fail(walkOf(traverser));
  return false;
}

//===----------------------------------------------------------------------===//
// Unary operators
//===----------------------------------------------------------------------===//

/// Converts one entry by the conversion \p op; false for an operator that
/// is not evaluated.
bool convertEntry(uint16_t op, const ConstantUnion &in, ConstantUnion &out) {
  // The operator alone decides which union member is read; the entry's tag is not consulted, so
  // the operand must already hold the operator's source type.
  switch (op) {
  case OpConvIntToBool:
    out.setBool(in.value.i != 0);
    return true;
  case OpConvFloatToBool:
    out.setBool(in.value.f != 0.0f);
    return true;
  case OpConvBoolToFloat:
    out.setFloat(in.value.b ? 1.0f : 0.0f);
    return true;
  case OpConvIntToFloat:
    out.setFloat(float(in.value.i));
    return true;
  case OpConvUintToFloat:
    out.setFloat(float(in.value.u));
    return true;
  case OpConvFloatToInt:
    // Out of range values saturate: 3000000000.0 becomes INT32_MAX, where a plain cast would be
    // undefined.
    out.setInt(truncateToInt32(in.value.f));
    return true;
  case OpConvBoolToInt:
    out.setInt(in.value.b ? 1 : 0);
    return true;
  case OpConvDoubleToBool:
    out.setBool(in.value.d != 0.0);
    return true;
  case OpConvDoubleToInt:
    out.setInt(truncateToInt32(in.value.d));
    return true;
  case OpConvDoubleToUint:
    out.setUint(truncateToUint32(in.value.d));
    return true;
  case OpConvDoubleToFloat:
    out.setFloat(float(in.value.d));
    return true;
  case OpConvBoolToDouble:
    out.setDouble(in.value.b ? 1.0 : 0.0);
    return true;
  case OpConvIntToDouble:
    out.setDouble(in.value.i);
    return true;
  case OpConvUintToDouble:
    out.setDouble(in.value.u);
    return true;
  case OpConvFloatToDouble:
    out.setDouble(in.value.f);
    return true;
  default:
    return false;
  }
}

/// Rows and columns exchanged; float matrices keep float entries, all
/// others become double.
bool transposeEntries(const GlslType &type, const Operand &operand, ConstantUnion *out) {
  // The shape is the operand's, stored column by column. With 2 columns and 3 rows, the entry at
  // column 1, row 0 is number 3 and moves to 0 * 2 + 1 = 1, the second entry of the result's first
  // column.
  uint32_t columns = type.columns;
  uint32_t rows = type.rows;
  // The loops index by the type's shape, so a value of another size has to be refused before they
  // read it.
  if (operand.count != columns * rows)
    return false;
  uint8_t tag = type.basicType == BasicType::Float ? uint8_t(ConstantTag::Float) : uint8_t(ConstantTag::Double);
  for (uint32_t c = 0; c < columns; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      setByTag(out[r * columns + c], tag, entryAsDouble(operand.entries[c * rows + r]));
  return true;
}

bool evaluateUnary(int, UnaryNode *node, TreeTraverser *traverser) {
  EvaluationWalk &walk = walkOf(traverser);
  Operand operand;
  if (walk.result || !evaluateOperand(node->operand, walk, operand))
    return false;
  // A conversion and a transpose both keep the number of entries, so the operand's count sizes the
  // result.
  ConstantUnion *out = allocateConstantArray(operand.count);
  if (!out || !operand.entries) {
    fail(walk);
    return false;
  }
  // Only a transpose needs the type, since the entries alone do not tell 2 x 3 from 3 x 2.
  const GlslType *operandType = node->operand->getAsTyped() ? node->operand->getAsTyped()->type : nullptr;
  bool converted = true;
  if (node->op == OpTranspose)
    converted = operandType && transposeEntries(*operandType, operand, out);
  else
    for (uint32_t i = 0; converted && i < operand.count; ++i)
      converted = convertEntry(node->op, operand.entries[i], out[i]);
  if (!converted) {
    fail(walk);
    return false;
  }
  setResult(walk, out, operand.count);
  // The operand was walked by evaluateOperand already; returning true would make the traversal
  // visit it a second time.
  return false;
}

//===----------------------------------------------------------------------===//
// Binary operators
//===----------------------------------------------------------------------===//

void arithmeticEntry(uint16_t op, const ConstantUnion &a, const ConstantUnion &b, ConstantUnion &out) {
  // Whatever is neither add nor subtract is multiplied, so callers pass just these three
  // operators. The left entry's tag picks the type, and the right entry is read as that same type.
  bool add = op == OpAdd;
  bool sub = op == OpSub;
  switch (ConstantTag(a.tag)) {
  case ConstantTag::Float:
    out.setFloat(add ? a.value.f + b.value.f : sub ? a.value.f - b.value.f : a.value.f * b.value.f);
    break;
  case ConstantTag::Int:
  case ConstantTag::Uint: {
    // Signed overflow is undefined, while unsigned arithmetic wraps and gives the same low 32
    // bits: INT32_MAX + 1 becomes 0x80000000, stored as INT32_MIN.
    uint32_t x = a.value.u, y = b.value.u;
    uint32_t v = add ? x + y : sub ? x - y : x * y;
    if (a.tag == uint8_t(ConstantTag::Int))
      out.setInt(int32_t(v));
    else
      out.setUint(v);
    break;
  }
  case ConstantTag::Double:
    out.setDouble(add ? a.value.d + b.value.d : sub ? a.value.d - b.value.d : a.value.d * b.value.d);
    break;
  default:
    setUntyped(out);
    break;
  }
}

/// Division by the node's basic type; a zero divisor gives the type's
/// largest value. False for a basic type that is not divided here.
bool divideEntry(BasicType basic, const ConstantUnion &a, const ConstantUnion &b, ConstantUnion &out) {
  switch (basic) {
  case BasicType::Int:
    // Both special cases must come before the division: a zero divisor and INT32_MIN / -1 are
    // undefined in C++ and trap on common processors. So 7 / 0 gives INT32_MAX, and INT32_MIN / -1
    // wraps to INT32_MIN.
    if (b.value.i == 0)
      out.setInt(INT32_MAX);
    else if (a.value.i == INT32_MIN && b.value.i == -1)
      out.setInt(INT32_MIN);
    else
      out.setInt(a.value.i / b.value.i);
    return true;
  case BasicType::Float:
    out.setFloat(b.value.f == 0.0f ? FLT_MAX : a.value.f / b.value.f);
    return true;
  case BasicType::Double:
    out.setDouble(b.value.d == 0.0 ? DBL_MAX : a.value.d / b.value.d);
    return true;
  default:
    return false;
  }
}

/// Remainder of int and uint entries; false for a zero divisor.
bool modEntry(const ConstantUnion &a, const ConstantUnion &b, ConstantUnion &out) {
  if (a.tag == uint8_t(ConstantTag::Uint)) {
    if (b.value.u == 0)
      return false;
    out.setUint(a.value.u % b.value.u);
  } else if (a.tag == uint8_t(ConstantTag::Int)) {
    if (b.value.i == 0)
      return false;
    // Any remainder by -1 is 0, and answering directly avoids INT32_MIN % -1, which is undefined.
    // Otherwise the sign follows the dividend: -7 % 3 is -1.
    out.setInt(b.value.i == -1 ? 0 : a.value.i % b.value.i);
  } else {
    setUntyped(out);
  }
  return true;
}

void logicalEntry(uint16_t op, BasicType basic, const ConstantUnion &a, const ConstantUnion &b, ConstantUnion &out) {
  // Exclusive or goes by the node's basic type, while the other two operators check the tags of
  // both entries.
  if (op == OpLogicalXor) {
    if (basic == BasicType::Bool)
      out.setBool(a.value.b != b.value.b);
    else
      setUntyped(out);
    return;
  }
  if (a.tag != uint8_t(ConstantTag::Bool) || b.tag != uint8_t(ConstantTag::Bool)) {
    setUntyped(out);
    return;
  }
  // Nothing is short-circuited: both operands were evaluated before this, so a right side that
  // cannot be evaluated fails the expression even when the left side decides it.
  out.setBool(op == OpLogicalOr ? (a.value.b || b.value.b) : (a.value.b && b.value.b));
}

template <typename T> bool relation(uint16_t op, T a, T b) {
  switch (op) {
  case OpLess:
    return a < b;
  case OpGreater:
    return a > b;
  case OpLessEqual:
    return a <= b;
  // Stands for greater-or-equal without checking, so only operators that pass isRelation may come
  // here.
  default:
    return a >= b;
  }
}

bool compareEntries(uint16_t op, const ConstantUnion &a, const ConstantUnion &b) {
  switch (ConstantTag(a.tag)) {
  case ConstantTag::Float:
    return relation(op, a.value.f, b.value.f);
  case ConstantTag::Int:
    return relation(op, a.value.i, b.value.i);
  case ConstantTag::Uint:
    return relation(op, a.value.u, b.value.u);
  case ConstantTag::Double:
    return relation(op, a.value.d, b.value.d);
  default:
    return false;
  }
}

bool isRelation(uint16_t op) {
  return op == OpLess || op == OpGreater || op == OpLessEqual || op == OpGreaterEqual;
}

// Matrix by scalar and vector by scalar are not among these; they run entry by entry once the
// scalar has been repeated.
bool isMatrixProduct(uint16_t op) {
  return op == OpVectorTimesMatrix || op == OpMatrixTimesVector || op == OpMatrixTimesMatrix;
}

const GlslType *typeOf(TreeNode *node) { return node && node->getAsTyped() ? node->getAsTyped()->type : nullptr; }

/// Shapes of a product: left columns x rows, right columns x rows (a vector
/// is one column, or one row when it is the left factor).
bool productShapes(const BinaryNode &node, uint32_t (&left)[2], uint32_t (&right)[2]) {
  const GlslType *a = typeOf(node.left);
  const GlslType *b = typeOf(node.right);
  if (!a || !b)
    return false;
  left[0] = a->columns, left[1] = a->rows;
  right[0] = b->columns, right[1] = b->rows;
  // A left vector counts as a row. For a vec3 times a matrix of 2 columns and 3 rows, left becomes
  // 3 x 1 and right is 2 x 3: the inner sizes match at 3, and the result has 2 columns of one row.
  if (node.op == OpVectorTimesMatrix)
    left[0] = a->rows, left[1] = 1;
  return left[0] == right[1];
}

/// The product as GLSL defines it, column by column.
bool multiplyMatrices(const BinaryNode &node, const Operand &l, const Operand &r, EvaluationWalk &walk) {
  uint32_t left[2], right[2];
  // The index arithmetic below trusts the shapes, so both operands must hold exactly the entries
  // their types promise.
  if (!productShapes(node, left, right) || l.count != left[0] * left[1] || r.count != right[0] * right[1])
    return false;
  uint32_t rows = left[1], columns = right[0], inner = left[0];
  ConstantUnion *out = allocateConstantArray(rows * columns);
  if (!out)
    return false;
  uint8_t tag = node.type->basicType == BasicType::Float ? uint8_t(ConstantTag::Float) : uint8_t(ConstantTag::Double);
  // For a mat2 with columns (1, 2) and (3, 4) times the vector (5, 6), row 0 sums entries 0 and 2
  // as 1 * 5 + 3 * 6 = 23, and row 1 gives 2 * 5 + 4 * 6 = 34. Sums run in double, and a float
  // result is rounded when it is stored.
  for (uint32_t c = 0; c < columns; ++c) {
    for (uint32_t row = 0; row < rows; ++row) {
      double sum = 0.0;
      for (uint32_t k = 0; k < inner; ++k)
        sum += entryAsDouble(l.entries[k * rows + row]) * entryAsDouble(r.entries[c * inner + k]);
      setByTag(out[c * rows + row], tag, sum);
    }
  }
  setResult(walk, out, rows * columns);
  return true;
}

/// ==, !=: one bool for the whole value.
bool valuesEqual(const BinaryNode &node, const ConstantUnion *l, const ConstantUnion *r, uint32_t count) {
  // The members of a struct can differ in type, so its type does the comparison; other values
  // compare entry by entry.
  const GlslType *type = typeOf(node.left);
  if (type && type->isStructOrBlock())
    return type->equalConstantValues(l, r);
  for (uint32_t i = 0; i < count; ++i)
    if (!equalConstantEntries(l[i], r[i]))
      return false;
  return true;
}

/// One entry of a component-wise operator; false when the operator is not
/// evaluated or the entry has no defined result.
bool componentEntry(uint16_t op, BasicType basic, const ConstantUnion &a, const ConstantUnion &b,
                    ConstantUnion &out) {
  switch (op) {
  case OpAdd:
  case OpSub:
  case OpMul:
  case OpVectorTimesScalar:
  case OpMatrixTimesScalar:
    // The scalar operators become a plain multiply here, because evaluateOperator has already
    // repeated the scalar to the other side's length.
    arithmeticEntry(op == OpVectorTimesScalar || op == OpMatrixTimesScalar ? uint16_t(OpMul) : op, a, b, out);
    return true;
  case OpDiv:
    return divideEntry(basic, a, b, out);
  case OpMod:
    return modEntry(a, b, out);
  case OpRightShift:
  case OpLeftShift:
  case OpAnd:
  case OpOr:
  case OpXor:
    // The output comes before the operands in this call, unlike in the other entry helpers.
    foldBitEntry(op, out, a, b);
    return true;
  case OpLogicalOr:
  case OpLogicalAnd:
  case OpLogicalXor:
    logicalEntry(op, basic, a, b, out);
    return true;
  default:
    return false;
  }
}

/// \p single repeated \p count times; null when memory is short.
const ConstantUnion *repeatEntry(const ConstantUnion &single, uint32_t count) {
  ConstantUnion *entries = allocateConstantArray(count);
  for (uint32_t i = 0; entries && i < count; ++i)
    entries[i] = single;
  return entries;
}

bool evaluateOperator(const BinaryNode &node, Operand l, Operand r, EvaluationWalk &walk) {
  if (!l.count || !r.count || !l.entries || !r.entries)
    return false;
  // Must come before the count check below: a mat2 times a vec2 has 4 and 2 entries, which that
  // check would refuse.
  if (isMatrixProduct(node.op))
    return multiplyMatrices(node, l, r, walk);
  uint32_t count = l.count > r.count ? l.count : r.count;
  // A single entry is spread over the other side: vec3 * float has counts 3 and 1, so the float is
  // repeated three times. Counts of 2 and 3 have no such reading and fail.
  if (l.count != r.count) {
    if (l.count != 1 && r.count != 1)
      return false;
    Operand &single = l.count == 1 ? l : r;
    // Points the local operand at a new array; the original entries may belong to a global or a
    // constant node and must not change.
    single.entries = repeatEntry(single.entries[0], count);
    single.count = count;
    if (!single.entries)
      return false;
  }
  ConstantUnion *out = allocateConstantArray(count);
  if (!out)
    return false;
  if (node.op == OpEqual || node.op == OpNotEqual) {
    // Comparing with the operator flips the answer for !=: equal values under OpNotEqual give true
    // == false, which is false.
    out[0].setBool(valuesEqual(node, l.entries, r.entries, count) == (node.op == OpEqual));
    setResult(walk, out, 1);
    return true;
  }
  if (isRelation(node.op)) {
    // The first entries are enough, since GLSL defines these operators for scalars only.
    out[0].setBool(compareEntries(node.op, l.entries[0], r.entries[0]));
    setResult(walk, out, 1);
    return true;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!componentEntry(node.op, node.type->basicType, l.entries[i], r.entries[i], out[i]))
      return false;
  setResult(walk, out, count);
  return true;
}

/// The assigned global takes the value and the statement a constant node.
bool assign(BinaryNode &node, const Operand &l, const Operand &r, EvaluationWalk &walk) {
  VariableSymbol *global = const_cast<VariableSymbol *>(l.owner);
  // The owner is null unless the left side is a whole global, so assigning to a member or element
  // is refused. A longer right side passes and its extra entries are ignored; a shorter one would
  // be read past its end.
  if (!global || !node.left->getAsSymbol() || !l.entries || !r.entries || r.count < l.count || !walk.typeTable)
    return false;
  // Everything that can fail for lack of memory happens before the first write, so a failure
  // leaves both the global and the tree unchanged.
  ConstantUnion *copy = allocateConstantArray(l.count);
  GlslType *type = walk.typeTable->getCanonicalType(global->type);
  ConstantNode *constant = copy && type ? poolNew<ConstantNode>(node.location, type, copy) : nullptr;
  if (!constant)
    return false;
  // The right side may read the assigned global itself.
  std::memmove(static_cast<void *>(global->constantValues), r.entries, l.count * sizeof(ConstantUnion));
  // The constant node gets entries of its own, so later writes to the global's array do not alter
  // the statement.
  std::memcpy(static_cast<void *>(copy), r.entries, l.count * sizeof(ConstantUnion));
  // With a constant on the right, classifyInitializer now reports the statement as Captured, and
  // compareInitializers can compare it with another shader's.
  node.right = constant;
  recordInitializerState(global->name->c_str(), InitializerState::Captured);
  setResult(walk, global->constantValues, l.count);
  return true;
}

bool selectMember(const Operand &l, const Operand &r, EvaluationWalk &walk) {
  if (!l.members || !r.entries || !r.count)
    return false;
  int32_t field = r.entries[0].value.i;
  // The sign is tested first, because a negative field cast to unsigned would become a huge
  // number.
  if (field < 0 || uint32_t(field) >= l.members->size())
    return false;
  // The offset is the size of all members before the field. In a struct of a float, a vec3 and a
  // mat2, field 2 starts at 1 + 3 = 4 and takes 4 entries, so the value needs at least 8.
  uint64_t offset = 0;
  for (int32_t i = 0; i < field; ++i)
    offset += (*l.members)[uint32_t(i)]->getComponentCount();
  const GlslType &member = *(*l.members)[uint32_t(field)];
  uint32_t count = member.getComponentCount();
  if (offset + count > l.count)
    return false;
  // The result points into the operand's entries without a copy, and passes on the member's own
  // member types so that a nested struct can be selected from again.
  setResult(walk, const_cast<ConstantUnion *>(l.entries) + offset, count, member.members);
  return true;
}

bool selectElement(const BinaryNode &node, const Operand &l, const Operand &r, EvaluationWalk &walk) {
  if (!r.entries || !r.count)
    return false;
  int32_t index = r.entries[0].value.i;
  // The node's result type gives the stride: indexing a mat3 yields a vec3, so index 1 selects
  // entries 3 to 5, while index 3 needs 4 * 3 = 12 of 9 entries and fails. The 64-bit product
  // cannot wrap past the check.
  uint64_t element = node.type->getComponentCount();
  if (index < 0 || !element || (uint64_t(index) + 1) * element > l.count)
    return false;
  setResult(walk, const_cast<ConstantUnion *>(l.entries) + uint64_t(index) * element, uint32_t(element),
            node.type->members);
  return true;
}

bool evaluateBinary(int, BinaryNode *node, TreeTraverser *traverser) {
  EvaluationWalk &walk = walkOf(traverser);
  Operand l, r;
  // The left side goes first and a failure there leaves the right unwalked. For an assignment, the
  // left value serves to find the global and its entry count.
  if (walk.result || !evaluateOperand(node->left, walk, l) || !evaluateOperand(node->right, walk, r))
    return false;
  bool evaluated;
  switch (node->op) {
  case OpAssign:
    evaluated = assign(*node, l, r, walk);
    break;
  case OpIndexStruct:
    evaluated = selectMember(l, r, walk);
    break;
  case OpIndexDirect:
  case OpIndexIndirect:
    evaluated = selectElement(*node, l, r, walk);
    break;
  default:
    evaluated = evaluateOperator(*node, l, r, walk);
    break;
  }
  if (!evaluated)
    fail(walk);
  return false;
}

//===----------------------------------------------------------------------===//
// Constructors
//===----------------------------------------------------------------------===//

bool isSequenceOperator(uint16_t op) { return op == OpSequence || op == OpNull; }

// Depends on the order of the operator enum: the scalar, vector and matrix constructors have to
// lie between these two.
bool isShapeConstructor(uint16_t op) { return op >= OpConstructInt && op <= OpConstructDMat4x3; }

/// The entries of every argument, in order.
bool concatenateArguments(AggregateNode &node, EvaluationWalk &walk, std::vector<ConstantUnion> &entries) {
  for (TreeNode *argument : node.children) {
    // An argument that gives no entries fails the whole constructor, since skipping it would shift
    // those after it.
    Operand operand;
    if (!evaluateOperand(argument, walk, operand) || !operand.entries)
      return false;
    entries.insert(entries.end(), operand.entries, operand.entries + operand.count);
  }
  return true;
}

/// A matrix from a matrix: the argument's entry where it has the column
/// and row, else 1 on the diagonal and 0 elsewhere.
void fillFromMatrix(const GlslType &argument, const Operand &operand, uint32_t columns, uint32_t rows, uint8_t tag,
                    ConstantUnion *out) {
  for (uint32_t c = 0; c < columns; ++c) {
    for (uint32_t r = 0; r < rows; ++r) {
      ConstantUnion &entry = out[c * rows + r];
      // Source and result have different strides, argument.rows and rows. A mat3 built from a mat2
      // holding a, b, c, d becomes a b 0, c d 0, 0 0 1. Copied entries keep their own tag; only
      // filled ones take the given tag.
      if (c < argument.columns && r < argument.rows && c * argument.rows + r < operand.count)
        entry = operand.entries[c * argument.rows + r];
      else
        setByTag(entry, tag, c == r ? 1.0 : 0.0);
    }
  }
}

/// One argument: a single entry repeated in a vector or put on a matrix's
/// diagonal; a matrix taken into a matrix; any other value's entries in
/// order.
bool constructFromOne(AggregateNode &node, EvaluationWalk &walk, uint8_t tag, ConstantUnion *out) {
  uint32_t columns = node.type->columns;
  uint32_t rows = node.type->rows;
  Operand argument;
  const GlslType *argumentType = typeOf(node.children[0]);
  if (!evaluateOperand(node.children[0], walk, argument) || !argument.entries || !argumentType)
    return false;
  // vec3(2.0) repeats the entry in all three rows, since it has one column; mat2(3.0) gives 3 0 0
  // 3, with the entry only where column and row agree.
  if (argument.count == 1) {
    for (uint32_t c = 0; c < columns; ++c)
      for (uint32_t r = 0; r < rows; ++r)
        if (columns == 1 || c == r)
          out[c * rows + r] = argument.entries[0];
        else
          setByTag(out[c * rows + r], tag, 0.0);
    return true;
  }
  // Has to precede the plain copy: a mat2 taken from a mat3 needs entries 0, 1, 3 and 4, not the
  // first four.
  if (columns > 1 && argumentType->columns > 1) {
    fillFromMatrix(*argumentType, argument, columns, rows, tag, out);
    return true;
  }
  // A longer value is cut, as in vec2 from a vec3, which keeps the first two entries; a shorter
  // one fails.
  if (argument.count < columns * rows)
    return false;
  std::memcpy(static_cast<void *>(out), argument.entries, columns * rows * sizeof(ConstantUnion));
  return true;
}

bool constructShape(AggregateNode &node, EvaluationWalk &walk) {
  uint32_t total = uint32_t(node.type->columns) * node.type->rows;
  ConstantUnion *out = allocateConstantArray(total);
  if (!out || node.children.size() == 0)
    return false;
  // One argument has rules of its own, so it cannot go through concatenation: a lone scalar would
  // give too few entries for a vector or matrix.
  if (node.children.size() == 1) {
    if (!constructFromOne(node, walk, tagOfBasicType(node.type->basicType), out))
      return false;
  } else {
    std::vector<ConstantUnion> entries;
    // Surplus entries are dropped: a vec3 from two vec2 arguments uses the first three of four.
    if (!concatenateArguments(node, walk, entries) || entries.size() < total)
      return false;
    std::memcpy(static_cast<void *>(out), entries.data(), total * sizeof(ConstantUnion));
  }
  setResult(walk, out, total);
  return true;
}

bool constructAggregate(AggregateNode &node, EvaluationWalk &walk) {
  std::vector<ConstantUnion> entries;
  if (!concatenateArguments(node, walk, entries))
    return false;
  ConstantUnion *out = allocateConstantArray(uint32_t(entries.size()));
  if (!out)
    return false;
  // An empty vector may return a null data pointer, which memcpy does not accept even for zero
  // bytes.
  if (!entries.empty())
    std::memcpy(static_cast<void *>(out), entries.data(), entries.size() * sizeof(ConstantUnion));
  setResult(walk, out, uint32_t(entries.size()), node.type->members);
  return true;
}

bool evaluateConstructor(int, AggregateNode *node, TreeTraverser *traverser) {
  EvaluationWalk &walk = walkOf(traverser);
  // A function definition is passed over without a failure, so the statements after it in a
  // sequence are still evaluated.
  if (walk.result || node->op == OpFunction)
    return false;
  // Returning true lets the traversal enter the children, so each statement of the sequence is
  // evaluated in turn until one fails.
  if (isSequenceOperator(node->op))
    return true;
  bool evaluated = false;
  // The array test comes first, so an array type is built by joining its arguments even when the
  // operator lies in the shape constructor range.
  if (node->type->isArray() || node->op == OpConstructStruct)
    evaluated = constructAggregate(*node, walk);
  else if (isShapeConstructor(node->op))
    evaluated = constructShape(*node, walk);
  // A call, or a built-in function, has a value no walk of its arguments
  // gives: it stays unevaluated.
  if (!evaluated)
    fail(walk);
  return false;
}

} // namespace

void evaluateInitializer(TreeNode *node, StageSymbolTable &table, TypeTable *typeTable) {
  EvaluationWalk walk;
  // Callbacks run before the children are visited, so that each operator can walk its own operands
  // and collect their values one at a time.
  walk.preVisit = 1;
  walk.visitSymbol = loadGlobalValues;
  walk.visitConstant = loadConstantValues;
  walk.visitBinary = evaluateBinary;
  walk.visitUnary = evaluateUnary;
  walk.visitSelection = rejectSelection;
  walk.visitAggregate = evaluateConstructor;
  walk.visitLoop = visitChildren<LoopNode>;
  walk.visitBranch = visitChildren<BranchNode>;
  // Needed before the traversal starts, as loadGlobalValues dereferences the table for every
  // symbol. A null typeTable is accepted, but assign then refuses every assignment.
  walk.stageTable = &table;
  walk.typeTable = typeTable;
  // Nothing is returned: success shows in the statement's constant right side, the global's new
  // values and its Captured state. A null node does nothing.
  if (node)
    traverseTree(node, &walk);
}

} // namespace qa
