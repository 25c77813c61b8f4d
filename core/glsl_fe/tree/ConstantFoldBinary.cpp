//===- core/glsl_fe/tree/ConstantFoldBinary.cpp - Folding of two operands -===//
//
// Binary operators, vector and matrix products and two-argument built-ins
// over two constant operands. The left operand decides most rules. A scalar
// operand next to a vector or matrix is broadcast to its shape first.
//
// Integer arithmetic wraps as two's complement and is done on unsigned
// values, so that overflow, INT_MIN / -1 and INT_MIN % -1 have defined
// results.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/ConstantFold.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cmath>

namespace qa {

namespace {

// Computes the constant that replaces a node with two constant operands. foldBinary broadcasts a
// scalar operand, settles the result shape, allocates the output and passes a BinaryFold to
// foldOperation, which switches on the operator to helpers that fill fold.out. Component-wise
// helpers read the broadcast entries in fold.l and fold.r, whereas the matrix and outer products
// read the operand nodes' own values. A helper that returns false drops the whole fold, and the
// output array is then not returned. foldBitEntry and compareConstantComponents work on single
// entries and are also declared for use elsewhere.
constexpr uint32_t kWarning = uint32_t(MessageSeverity::Warning);
constexpr uint32_t kInternal = uint32_t(MessageSeverity::InternalError);

constexpr const char *kWrongArgumentFormat = "Wrong argument format found during constant folding";

/// The bit pattern a division or remainder by zero folds to.
constexpr uint32_t kDivideByZeroPattern = 0xDEADBEEFu;

constexpr uint8_t tagOf(ConstantTag tag) { return uint8_t(tag); }

/// The state of one binary fold: the (broadcast) operand entries, the
/// working result type and the output.
struct BinaryFold {
  ConstantNode &left;
  ConstantNode &right;
  const ConstantUnion *l; ///< left entries, broadcast to count
  const ConstantUnion *r; ///< right entries, broadcast to count
  // Starts as the left component count and becomes the right one when a scalar left operand is
  // broadcast. Helpers that produce a different number of entries overwrite it.
  uint32_t count;
  // Starts as a copy of the left type, or of the right type when the left scalar is broadcast.
  // setResultShape adjusts it before the canonical type is looked up.
  GlslType resultType;
  InfoLog *log;
  SourceLocation location;
  ConstantUnion *out = nullptr;

  void message(uint32_t severity, const char *text) const {
    // Without a log the message is dropped and folding goes on as before.
    if (log)
      log->appendMessage(severity, text, location);
  }
  bool leftIsDouble() const { return left.type->basicType == BasicType::Double; }
  bool eitherIsDouble() const {
    return left.type->basicType == BasicType::Double || right.type->basicType == BasicType::Double;
  }
  // The left operand's type alone picks the stored tag, so a result computed in double is rounded
  // to single precision unless the left operand is double.
  void storeByLeftType(ConstantUnion &entry, double value) const {
    if (leftIsDouble())
      entry.setDouble(value);
    else
      entry.setFloat(float(value));
  }
  /// False (after the message) when an entry of either operand is a bool.
  bool rejectBoolEntries() const {
    // The scan covers both operands before the caller writes any output, and stops at the first
    // bool so that only one message appears.
    for (uint32_t i = 0; i < count; ++i) {
      if (l[i].tag == tagOf(ConstantTag::Bool) || r[i].tag == tagOf(ConstantTag::Bool)) {
        message(kInternal, kWrongArgumentFormat);
        return false;
      }
    }
    return true;
  }
};

/// \p entries replicated \p count times; null when memory is short.
const ConstantUnion *broadcast(const ConstantUnion &entry, uint32_t count) {
  ConstantUnion *values = allocateConstantArray(count);
  if (!values)
    return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    values[i] = entry;
  return values;
}

//===-- Component-wise arithmetic ---------------------------------------===//

void foldArithmeticEntry(uint16_t op, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b) {
  bool add = op == OpAdd;
  bool sub = op == OpSub;
  // The tag of a picks the arithmetic, and b is read through the same union member without
  // conversion, so both entries have to carry the same tag. Any operator other than OpAdd and
  // OpSub multiplies.
  switch (ConstantTag(a.tag)) {
  case ConstantTag::Float:
    out.setFloat(add ? a.value.f + b.value.f : sub ? a.value.f - b.value.f : a.value.f * b.value.f);
    break;
  case ConstantTag::Int:
  case ConstantTag::Uint: {
    // Working on the unsigned bits gives int the wrapped result: 2147483647 + 1 becomes
    // 0x80000000, which is stored as -2147483648.
    uint32_t x = a.value.u, y = b.value.u;
    uint32_t v = add ? x + y : sub ? x - y : x * y;
    if (a.tag == tagOf(ConstantTag::Int))
      out.setInt(int32_t(v));
    else
      out.setUint(v);
    break;
  }
  case ConstantTag::Double:
    out.setDouble(add ? a.value.d + b.value.d : sub ? a.value.d - b.value.d : a.value.d * b.value.d);
    break;
  default:
    // An entry of another kind becomes untyped, yet the fold as a whole still succeeds.
    out.value.bits = 0;
    out.tag = 0;
    break;
  }
}

bool foldDivision(BinaryFold &fold) {
  BasicType basic = fold.left.type->basicType;
  for (uint32_t i = 0; i < fold.count; ++i) {
    const ConstantUnion &a = fold.l[i];
    const ConstantUnion &b = fold.r[i];
    ConstantUnion &out = fold.out[i];
    // The left operand's basic type, not the tag of each entry, selects the division.
    switch (basic) {
    case BasicType::Int:
      // Integer division by zero is undefined in C++, so it is caught first. The entry gets the
      // fixed pattern, a warning is logged, and the remaining entries are still folded.
      if (b.value.i == 0) {
        fold.message(kWarning, "Divide by zero error during constant folding");
        out.setInt(int32_t(kDivideByZeroPattern));
      } else if (a.value.i == INT32_MIN && b.value.i == -1) {
        // The true quotient, 2147483648, does not fit an int, and dividing would be undefined, so
        // the wrapped value is stored directly.
        out.setInt(INT32_MIN);
      } else {
        out.setInt(a.value.i / b.value.i);
      }
      break;
    case BasicType::Uint:
      if (b.value.u == 0) {
        fold.message(kWarning, "Divide by zero error during constant folding");
        out.setUint(kDivideByZeroPattern);
      } else {
        out.setUint(a.value.u / b.value.u);
      }
      break;
    case BasicType::Float:
      // Floating-point division by zero only warns. The division still runs and gives the IEEE
      // result, such as infinity for 1.0 / 0.0.
      if (b.value.f == 0.0f)
        fold.message(kWarning, "Divide by zero error during constant folding");
      out.setFloat(a.value.f / b.value.f);
      break;
    case BasicType::Double:
      if (b.value.d == 0.0)
        fold.message(kWarning, "Divide by zero error during constant folding");
      out.setDouble(a.value.d / b.value.d);
      break;
    default:
      fold.message(kInternal, "Constant folding cannot be done for \"/\"");
      return false;
    }
  }
  return true;
}

void foldModEntry(const BinaryFold &fold, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b) {
  // Only a double left operand is folded in double precision; otherwise both entries are converted
  // to float, and so is the result.
  if (fold.leftIsDouble()) {
    double x = constantGetAsDouble(a), y = constantGetAsDouble(b);
    // Flooring the quotient gives the result the sign of the divisor: for x = -1 and y = 3 it is
    // -1 - 3 * floor(-0.33) = 2. A zero divisor returns x, which avoids the division.
    out.setDouble(y == 0.0 ? x : x - y * std::floor(x / y));
    return;
  }
  float x = constantGetAsFloat(a), y = constantGetAsFloat(b);
  out.setFloat(y == 0.0f ? x : x - y * std::floor(x / y));
}

void foldRemainderEntry(const BinaryFold &fold, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b) {
  bool isInt = a.tag == tagOf(ConstantTag::Int);
  if (!isInt && a.tag != tagOf(ConstantTag::Uint)) {
    out.value.bits = 0;
    out.tag = 0;
    return;
  }
  if (b.value.u == 0) {
    fold.message(kWarning, "Second operand of Modulus is equal zero.");
    out.setInt(int32_t(kDivideByZeroPattern));
    return;
  }
  // Signed % truncates toward zero, so -7 % 3 is -1 where foldModEntry would give 2. A divisor of
  // -1 is answered directly because INT32_MIN % -1 is undefined in C++, and the remainder is 0 for
  // every int.
  if (!isInt)
    out.setUint(a.value.u % b.value.u);
  else if (b.value.i == -1)
    out.setInt(0);
  else
    out.setInt(a.value.i % b.value.i);
}


void foldLogicalEntry(const BinaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &a,
                      const ConstantUnion &b) {
  // Exclusive or is gated by the operand's basic type instead of the entry's tag. For a left
  // operand that is not bool nothing is written, and the entry keeps the tag 0 it was allocated
  // with.
  if (op == OpLogicalXor) {
    if (fold.left.type->basicType == BasicType::Bool)
      out.setBool(a.tag != b.tag || a.value.b != b.value.b);
    return;
  }
  if (a.tag != tagOf(ConstantTag::Bool)) {
    out.value.bits = 0;
    out.tag = 0;
    return;
  }
  if (op == OpLogicalOr)
    out.setBool(a.value.b ? true : b.value.b != 0);
  else
    out.setBool(a.value.b ? b.value.b != 0 : false);
}

//===-- Comparisons -------------------------------------------------------===//

bool entriesEqual(const ConstantUnion &a, const ConstantUnion &b) {
  // Nothing is converted here: entries with different tags are unequal even when their values
  // match, such as int 1 and float 1.0.
  if (a.tag != b.tag || a.tag == 0 || a.tag > 6)
    return false;
  switch (ConstantTag(a.tag)) {
  case ConstantTag::Float:
    return a.value.f == b.value.f;
  case ConstantTag::Double:
    return a.value.d == b.value.d;
  case ConstantTag::Bool:
    return a.value.b == b.value.b;
  // Int and uint both land here; comparing the bits as unsigned gives the same answer for int as a
  // signed comparison.
  default:
    return a.value.u == b.value.u;
  }
}

bool operandsEqual(const BinaryFold &fold) {
  // Structures are compared through their type, which receives the nodes' own values and not the
  // broadcast arrays.
  if (fold.left.type->isStructOrBlock())
    return fold.right.type->equalConstantValues(fold.left.values, fold.right.values);
  for (uint32_t i = 0; i < fold.count; ++i)
    if (!entriesEqual(fold.l[i], fold.r[i]))
      return false;
  return true;
}

bool foldScalarRelation(uint16_t op, const ConstantUnion &a, const ConstantUnion &b) {
  // All four relations are built from greaterThan: a < b is asked as b > a, and a <= b as not a >
  // b. For 2 <= 2, 2 > 2 is false, so the answer is true.
  switch (op) {
  case OpLess:
    return b.greaterThan(a);
  case OpGreater:
    return a.greaterThan(b);
  case OpLessEqual:
    return !a.greaterThan(b);
  default:
    return !b.greaterThan(a);
  }
}

bool isNumericTag(uint8_t tag) {
  return tag == tagOf(ConstantTag::Float) || tag == tagOf(ConstantTag::Int) || tag == tagOf(ConstantTag::Uint) ||
         tag == tagOf(ConstantTag::Double);
}

bool compareAsFloats(uint16_t op, float a, float b) {
  switch (op) {
  case OpVectorEqual:
    return a == b;
  case OpVectorNotEqual:
    return !(a == b);
  case OpLessThan:
    return a < b;
  case OpGreaterThan:
    return a > b;
  case OpLessThanEqual:
    return !(a > b);
  default:
    return !(a < b);
  }
}

bool isValueTag(uint8_t tag) { return tag >= 1 && tag <= 5; }

/// The component-wise comparison built-ins; false when the fold gives null.
bool foldComponentComparison(BinaryFold &fold, uint16_t op) {
  for (uint32_t i = 0; i < fold.count; ++i) {
    const ConstantUnion &a = fold.l[i];
    const ConstantUnion &b = fold.r[i];
    // Entries with equal tags are compared in their own type. Mixed numeric tags go through float,
    // which can lose digits: int 16777217 rounds to 16777216.0 and then equals that float.
    if (a.tag == b.tag) {
      if (a.tag == 0 || a.tag > 5)
        return false;
      fold.out[i].setBool(compareConstantComponents(a, a.tag, b, b.tag, op));
      continue;
    }
    if (!isNumericTag(a.tag) || !isNumericTag(b.tag)) {
      fold.message(kInternal, "Mismatching arguments of function lessThenEqual()");
      return false;
    }
    fold.out[i].setBool(compareAsFloats(op, constantGetAsFloat(a), constantGetAsFloat(b)));
  }
  return true;
}

//===-- Products ----------------------------------------------------------===//

bool isArithmeticBasic(BasicType basic) {
  return basic == BasicType::Float || basic == BasicType::Int || basic == BasicType::Uint ||
         basic == BasicType::Double;
}

/// Σ a[ia + k*sa] × b[ib + k*sb] over k < n, in double or in single precision.
void storeProductSum(const BinaryFold &fold, ConstantUnion &out, const ConstantUnion *a, uint32_t strideA,
                     const ConstantUnion *b, uint32_t strideB, uint32_t n) {
  // One double operand is enough to sum in double. Otherwise each product and the running sum stay
  // in single precision, unlike dotOfFloats, which sums in double.
  if (fold.eitherIsDouble()) {
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k)
      sum += constantGetAsDouble(a[k * strideA]) * constantGetAsDouble(b[k * strideB]);
    out.setDouble(sum);
    return;
  }
  float sum = 0.0f;
  for (uint32_t k = 0; k < n; ++k)
    sum += constantGetAsFloat(a[k * strideA]) * constantGetAsFloat(b[k * strideB]);
  out.setFloat(sum);
}

bool foldVectorTimesMatrix(BinaryFold &fold) {
  const GlslType &matrix = *fold.right.type;
  if (!isArithmeticBasic(fold.left.type->basicType)) {
    fold.message(kInternal, "Constant Folding cannot be done for vector times matrix");
    return false;
  }
  // Matrix entries are stored column by column, so column j starts at j * rows and result j is the
  // vector dotted with that column. With 3 rows and 2 columns, the columns start at 0 and 3 and
  // two entries come out.
  uint32_t rows = matrix.rows, columns = matrix.columns;
  for (uint32_t j = 0; j < columns; ++j)
    storeProductSum(fold, fold.out[j], fold.left.values, 1, fold.right.values + j * rows, 1, rows);
  fold.count = columns;
  return true;
}

bool foldMatrixTimesVector(BinaryFold &fold) {
  const GlslType &matrix = *fold.left.type;
  if (!isArithmeticBasic(fold.right.type->basicType)) {
    fold.message(kInternal, "Constant Folding cannot be done for matrix times vector");
    return false;
  }
  // The entries of a row lie rows apart, so the walk starts at row and steps by rows. With 2 rows
  // and 3 columns, row 1 reads entries 1, 3 and 5.
  uint32_t rows = matrix.rows, columns = matrix.columns;
  for (uint32_t row = 0; row < rows; ++row)
    storeProductSum(fold, fold.out[row], fold.left.values + row, rows, fold.right.values, 1, columns);
  fold.count = rows;
  return true;
}

void foldMatrixTimesMatrix(BinaryFold &fold) {
  const GlslType &a = *fold.left.type;
  const GlslType &b = *fold.right.type;
  uint32_t rowsA = a.rows, columnsA = a.columns, rowsB = b.rows, columnsB = b.columns;
  for (uint32_t c = 0; c < columnsB; ++c) {
    for (uint32_t row = 0; row < rowsA; ++row) {
      // The sum is kept in double even for float matrices and rounded once when stored, unlike in
      // storeProductSum. For 2x2 operands, c = 1 and row = 0 combine left entries 0 and 2 with
      // right entries 2 and 3, and write output entry 2.
      double sum = 0.0;
      for (uint32_t k = 0; k < columnsA; ++k)
        sum += constantGetAsDouble(fold.left.values[k * rowsA + row]) *
               constantGetAsDouble(fold.right.values[c * rowsB + k]);
      ConstantUnion &out = fold.out[c * rowsA + row];
      if (fold.eitherIsDouble())
        out.setDouble(sum);
      else
        out.setFloat(float(sum));
    }
  }
  fold.count = rowsA * columnsB;
}

/// Σ l_i × r_i with single-precision products and a double sum.
double dotOfFloats(const ConstantUnion *l, const ConstantUnion *r, uint32_t n) {
  double sum = 0.0;
  // Each product is rounded to single precision before it is widened, so double operands also lose
  // digits here.
  for (uint32_t i = 0; i < n; ++i)
    sum += double(constantGetAsFloat(l[i]) * constantGetAsFloat(r[i]));
  return sum;
}

//===-- Two-argument built-ins --------------------------------------------===//

bool foldMinMax(BinaryFold &fold, bool isMin) {
  if (!fold.rejectBoolEntries())
    return false;
  for (uint32_t i = 0; i < fold.count; ++i) {
    const ConstantUnion &a = fold.l[i];
    const ConstantUnion &b = fold.r[i];
    auto either = [&](ConstantTag tag) { return a.tag == tagOf(tag) || b.tag == tagOf(tag); };
    ConstantUnion &out = fold.out[i];
    // Mixed tags are settled in a fixed order: float, double, int, then uint. A float beside a
    // double is therefore compared and stored in single precision.
    if (either(ConstantTag::Float)) {
      float x = constantGetAsFloat(a), y = constantGetAsFloat(b);
      // y replaces x only when it is strictly smaller or larger, so a tie keeps the left value.
      out.setFloat((isMin ? y < x : y > x) ? y : x);
    } else if (either(ConstantTag::Double)) {
      double x = constantGetAsDouble(a), y = constantGetAsDouble(b);
      out.setDouble((isMin ? y < x : y > x) ? y : x);
    } else if (either(ConstantTag::Int)) {
      int32_t x = constantGetInt(a), y = constantGetInt(b);
      out.setInt((isMin ? y < x : y > x) ? y : x);
    } else {
      uint32_t x = constantGetUint(a), y = constantGetUint(b);
      out.setUint((isMin ? y < x : y > x) ? y : x);
    }
  }
  return true;
}

bool foldFloatFunction(BinaryFold &fold, uint16_t op) {
  if (!fold.rejectBoolEntries())
    return false;
  for (uint32_t i = 0; i < fold.count; ++i) {
    // Entries are narrowed to float, the function is evaluated in double, and the result is
    // rounded back. The output is float even for double operands. For OpAtan2 the left entry is
    // the numerator.
    double x = constantGetAsFloat(fold.l[i]), y = constantGetAsFloat(fold.r[i]);
    fold.out[i].setFloat(float(op == OpAtan2 ? std::atan2(x, y) : std::pow(x, y)));
  }
  return true;
}

bool foldStepBuiltin(BinaryFold &fold) {
  if (!fold.rejectBoolEntries())
    return false;
  for (uint32_t i = 0; i < fold.count; ++i) {
    const ConstantUnion &edge = fold.l[i];
    const ConstantUnion &x = fold.r[i];
    // The left operand is the edge, and a value equal to it counts as past it: edge 0.5 with x 0.5
    // gives 1.0.
    if (fold.leftIsDouble())
      fold.out[i].setDouble(constantGetAsDouble(x) < constantGetAsDouble(edge) ? 0.0 : 1.0);
    else
      fold.out[i].setFloat(constantGetAsFloat(x) < constantGetAsFloat(edge) ? 0.0f : 1.0f);
  }
  return true;
}

void foldDistance(BinaryFold &fold) {
  double sum = 0.0;
  for (uint32_t i = 0; i < fold.count; ++i) {
    // The difference is taken in single precision, the squares and their sum in double. From (0,
    // 0) to (3, 4) the sum is 9 + 16 = 25 and the result 5.
    double d = double(constantGetAsFloat(fold.l[i]) - constantGetAsFloat(fold.r[i]));
    sum += d * d;
  }
  fold.storeByLeftType(fold.out[0], std::sqrt(sum));
  fold.count = 1;
}

void foldCross(BinaryFold &fold) {
  double l[3], r[3];
  for (uint32_t i = 0; i < 3; ++i) {
    // Components beyond count read as 0, so shorter operands are not read past their end. Three
    // entries are written in any case, which outputCapacity allows for.
    l[i] = i < fold.count ? constantGetAsFloat(fold.l[i]) : 0.0;
    r[i] = i < fold.count ? constantGetAsFloat(fold.r[i]) : 0.0;
  }
  fold.storeByLeftType(fold.out[0], l[1] * r[2] - l[2] * r[1]);
  fold.storeByLeftType(fold.out[1], l[2] * r[0] - l[0] * r[2]);
  fold.storeByLeftType(fold.out[2], l[0] * r[1] - l[1] * r[0]);
  fold.count = 3;
}

void foldReflect(BinaryFold &fold) {
  // The dot product is computed once, from single-precision products, even when the left operand
  // is double. For incident (1, -1) and normal (0, 1), d is -1 and the result is (1, 1).
  double d = dotOfFloats(fold.l, fold.r, fold.count);
  for (uint32_t i = 0; i < fold.count; ++i) {
    if (fold.leftIsDouble()) {
      double incident = constantGetAsDouble(fold.l[i]), normal = constantGetAsDouble(fold.r[i]);
      fold.out[i].setDouble(incident - 2.0 * d * normal);
    } else {
      double incident = constantGetAsFloat(fold.l[i]), normal = constantGetAsFloat(fold.r[i]);
      fold.out[i].setFloat(float(incident - 2.0 * d * normal));
    }
  }
}

void foldComponentProduct(BinaryFold &fold, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b) {
  if (fold.leftIsDouble())
    out.setDouble(constantGetAsDouble(a) * constantGetAsDouble(b));
  else
    out.setFloat(constantGetAsFloat(a) * constantGetAsFloat(b));
}

void foldOuterProduct(BinaryFold &fold, uint32_t columnSize, uint32_t rowSize) {
  // Output column j is the left vector scaled by right entry j. With 3 left and 2 right entries,
  // left entry 2 times right entry 1 lands at 1 * 3 + 2 = 5.
  for (uint32_t j = 0; j < rowSize; ++j)
    for (uint32_t i = 0; i < columnSize; ++i)
      foldComponentProduct(fold, fold.out[j * columnSize + i], fold.left.values[i], fold.right.values[j]);
  fold.count = columnSize * rowSize;
}

bool isFloatingTag(uint8_t tag) { return tag == tagOf(ConstantTag::Float) || tag == tagOf(ConstantTag::Double); }

bool foldFrexpOrLdexp(BinaryFold &fold, uint16_t op) {
  for (uint32_t i = 0; i < fold.count; ++i) {
    const ConstantUnion &x = fold.l[i];
    const ConstantUnion &e = fold.r[i];
    if (!isFloatingTag(x.tag) && e.tag != tagOf(ConstantTag::Int)) {
      fold.message(kInternal, kWrongArgumentFormat);
      return false;
    }
    bool isDouble = x.tag == tagOf(ConstantTag::Double);
    // ldexp multiplies by a power of two, so 0.75 with exponent 3 gives 6.0. It leaves the right
    // operand unchanged.
    if (op == OpLdexp) {
      if (isDouble)
        fold.out[i].setDouble(std::ldexp(x.value.d, e.value.i));
      else
        fold.out[i].setFloat(std::ldexp(constantGetAsFloat(x), e.value.i));
      continue;
    }
    // frexp is the reverse: 6.0 splits into 0.75 and exponent 3. The exponent goes into the right
    // node's own values, not the broadcast copy, and the bound on its component count matters when
    // a scalar right operand was broadcast and the loop runs longer than its array.
    int exponent = 0;
    if (isDouble)
      fold.out[i].setDouble(std::frexp(x.value.d, &exponent));
    else
      fold.out[i].setFloat(std::frexp(constantGetAsFloat(x), &exponent));
    // The exponent is the built-in's out argument.
    if (i < fold.right.type->getComponentCount())
      fold.right.values[i].setInt(exponent);
  }
  return true;
}

//===-- Dispatch ----------------------------------------------------------===//

/// Sets the working result type where it is not the (broadcast) left type.
void setResultShape(BinaryFold &fold, uint16_t op) {
  const GlslType &a = *fold.left.type;
  const GlslType &b = *fold.right.type;
  switch (op) {
  case OpEqual:
  case OpNotEqual:
  case OpLess:
  case OpGreater:
  case OpLessEqual:
  case OpGreaterEqual:
  case OpVectorEqual:
  case OpVectorNotEqual:
  case OpLessThan:
  case OpGreaterThan:
  case OpLessThanEqual:
  case OpGreaterThanEqual:
    fold.resultType = GlslType(BasicType::Bool);
    break;
  case OpVectorTimesMatrix:
    // A vector's length is held in rows, so the result takes the matrix's column count there: one
    // entry for each column.
    fold.resultType = GlslType(a.basicType);
    fold.resultType.rows = b.columns;
    break;
  case OpMatrixTimesVector:
    fold.resultType = GlslType(a.basicType);
    fold.resultType.rows = a.rows;
    break;
  case OpMatrixTimesMatrix:
    fold.resultType = GlslType(a.basicType);
    fold.resultType.rows = a.rows;
    fold.resultType.columns = b.columns;
    break;
  default:
    // The shape is already that of the operand that supplied count. Precision still comes from the
    // left operand, even when that was the broadcast scalar.
    fold.resultType.qualifiers.precision = a.qualifiers.precision;
    return;
  }
  fold.resultType.qualifiers.precision = a.qualifiers.precision;
  // A result of a new shape keeps its operands' storage: a comparison or a
  // product of constants is a constant.
  fold.resultType.storageQualifier = a.storageQualifier;
}

/// Fills fold.out; false when the fold gives null.
bool foldOperation(BinaryFold &fold, uint16_t op) {
  switch (op) {
  case OpAdd:
  case OpSub:
  case OpMul:
  case OpVectorTimesScalar:
  case OpMatrixTimesScalar:
    // Scalar products of vectors and matrices are ordinary component-wise products by now, because
    // foldBinary has broadcast the scalar; both operators are passed on as OpMul.
    for (uint32_t i = 0; i < fold.count; ++i)
      foldArithmeticEntry(op == OpAdd || op == OpSub ? op : uint16_t(OpMul), fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpDiv:
    return foldDivision(fold);
  case OpMod:
    for (uint32_t i = 0; i < fold.count; ++i)
      foldModEntry(fold, fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpRemainder:
    for (uint32_t i = 0; i < fold.count; ++i)
      foldRemainderEntry(fold, fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpRightShift:
  case OpLeftShift:
  case OpAnd:
  case OpOr:
  case OpXor:
    for (uint32_t i = 0; i < fold.count; ++i)
      foldBitEntry(op, fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpEqual:
  case OpNotEqual:
    // One comparison serves both operators: for OpNotEqual the right-hand side is false, so
    // unequal operands give true.
    fold.out[0].setBool(operandsEqual(fold) == (op == OpEqual));
    fold.count = 1;
    return true;
  case OpLess:
  case OpGreater:
  case OpLessEqual:
  case OpGreaterEqual:
    // These relations look only at the first entry of each operand and give a single bool.
    fold.out[0].setBool(foldScalarRelation(op, fold.left.values[0], fold.right.values[0]));
    fold.count = 1;
    return true;
  case OpVectorEqual:
  case OpVectorNotEqual:
  case OpLessThan:
  case OpGreaterThan:
  case OpLessThanEqual:
  case OpGreaterThanEqual:
    return foldComponentComparison(fold, op);
  case OpLogicalOr:
  case OpLogicalAnd:
  case OpLogicalXor:
    for (uint32_t i = 0; i < fold.count; ++i)
      foldLogicalEntry(fold, op, fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpVectorTimesMatrix:
    return foldVectorTimesMatrix(fold);
  case OpMatrixTimesVector:
    return foldMatrixTimesVector(fold);
  case OpMatrixTimesMatrix:
    foldMatrixTimesMatrix(fold);
    return true;
  case OpAtan2:
  case OpPow:
    return foldFloatFunction(fold, op);
  case OpMin:
  case OpMax:
    return foldMinMax(fold, op == OpMin);
  case OpStep:
    return foldStepBuiltin(fold);
  case OpDistance:
    foldDistance(fold);
    return true;
  case OpDot:
    fold.storeByLeftType(fold.out[0], dotOfFloats(fold.l, fold.r, fold.count));
    fold.count = 1;
    return true;
  case OpCross:
    foldCross(fold);
    return true;
  case OpReflect:
    foldReflect(fold);
    return true;
  case OpMatrixCompMult:
    for (uint32_t i = 0; i < fold.count; ++i)
      foldComponentProduct(fold, fold.out[i], fold.l[i], fold.r[i]);
    return true;
  case OpOuterProduct:
    // fold.count covers only one operand's length, so both component counts are passed separately.
    foldOuterProduct(fold, fold.left.type->getComponentCount(), fold.right.type->getComponentCount());
    return true;
  case OpFrexp:
  case OpLdexp:
    return foldFrexpOrLdexp(fold, op);
  default:
    // An operator without a case logs a message and makes foldBinary return null.
    fold.message(kInternal, "Invalid operator for constant folding");
    return false;
  }
}

/// Entries the output needs for \p op (at least the broadcast count).
uint32_t outputCapacity(const BinaryFold &fold, uint16_t op) {
  const GlslType &a = *fold.left.type;
  const GlslType &b = *fold.right.type;
  // The sizes of products have to match what their helpers write, which can exceed the broadcast
  // count: an outer product of 3 and 2 components needs 6 entries.
  switch (op) {
  case OpVectorTimesMatrix:
    return b.columns;
  case OpMatrixTimesVector:
    return a.rows;
  case OpMatrixTimesMatrix:
    return uint32_t(a.rows) * b.columns;
  case OpCross:
    return 3;
  case OpOuterProduct:
    return a.getComponentCount() * b.getComponentCount();
  default:
    return fold.count;
  }
}

} // namespace

void foldBitEntry(uint16_t op, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b) {
  bool isInt = a.tag == tagOf(ConstantTag::Int);
  // Only the tag of a is examined; b supplies its raw 32 bits.
  if (!isInt && a.tag != tagOf(ConstantTag::Uint)) {
    out.value.bits = 0;
    out.tag = 0;
    return;
  }
  uint32_t x = a.value.u, y = b.value.u;
  // The mask also keeps the C++ shifts below defined, since shifting 32 bits by 32 or more is not.
  // A count of 33 shifts by 1.
  uint32_t shift = y & 31u;
  uint32_t v;
  switch (op) {
  // Complementing before and after the shift fills with ones while staying unsigned: for -8
  // shifted by 1, ~x is 7, 7 >> 1 is 3, and ~3 is -4.
  case OpRightShift:
    // Arithmetic for int: the vacated bits copy the sign.
    v = isInt && (x & 0x80000000u) ? ~(~x >> shift) : x >> shift;
    break;
  case OpLeftShift:
    v = x << shift;
    break;
  case OpAnd:
    v = x & y;
    break;
  case OpOr:
    v = x | y;
    break;
  default:
    v = x ^ y;
    break;
  }
  if (isInt)
    out.setInt(int32_t(v));
  else
    out.setUint(v);
}

bool compareConstantComponents(const ConstantUnion &left, uint8_t leftTag, const ConstantUnion &right,
                               uint8_t rightTag, uint16_t op) {
  switch (op) {
  case OpVectorEqual:
    return leftTag == rightTag && constantsEqualByTag(left, right, leftTag);
  case OpVectorNotEqual:
    // Entries with different tags, or with a tag outside 1 to 5, count as not equal without their
    // values being read.
    if (leftTag != rightTag || !isValueTag(leftTag))
      return true;
    return !constantsEqualByTag(left, right, leftTag);
  // One less-than helper serves the four ordered relations by swapping operands and negating: a <=
  // b is asked as not b < a, so 2 against 2 gives true.
  case OpLessThan:
    return constantLessByTag(left, right, rightTag);
  case OpGreaterThan:
    return constantLessByTag(right, left, leftTag);
  case OpLessThanEqual:
    return !constantLessByTag(right, left, leftTag);
  case OpGreaterThanEqual:
    return !constantLessByTag(left, right, rightTag);
  default:
    return false;
  }
}

ConstantNode *foldBinary(ConstantNode &left, uint16_t op, ConstantNode &right, TypeTable *typeTable, InfoLog *log,
                         const SourceLocation &location) {
  if (!typeTable || !left.type || !right.type || !left.values || !right.values)
    return nullptr;
  uint32_t leftCount = left.type->getComponentCount();
  uint32_t rightCount = right.type->getComponentCount();
  BinaryFold fold{left, right, left.values, right.values, leftCount, *left.type, log, location};
  // A scalar is repeated to the other operand's length: 3 components with the scalar 2 make r hold
  // 2, 2, 2. Operands that both have several components stay as they are, even with different
  // lengths such as 9 and 3 for a matrix times a vector, whose helper indexes by the matrix
  // dimensions.
  if (leftCount > 1 && rightCount == 1) {
    fold.r = broadcast(right.values[0], leftCount);
  } else if (leftCount == 1 && rightCount > 1) {
    fold.l = broadcast(left.values[0], rightCount);
    fold.count = rightCount;
    fold.resultType = *right.type;
  }
  // The operands' values were checked on entry, so a null here means that a broadcast could not be
  // allocated.
  if (!fold.l || !fold.r)
    return nullptr;
  setResultShape(fold, op);
  // Sized only after broadcasting, because the default capacity is the updated fold.count.
  fold.out = allocateConstantArray(outputCapacity(fold, op));
  if (!fold.out)
    return nullptr;
  if (!foldOperation(fold, op))
    return nullptr;
  GlslType *type = typeTable->getCanonicalType(fold.resultType);
  if (!type)
    return nullptr;
  // The new node takes the left operand's location; the location parameter is used only for
  // messages.
  return poolNew<ConstantNode>(left.location, type, fold.out);
}

} // namespace qa
