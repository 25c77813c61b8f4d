//===- core/glsl_fe/tree/ConstantFold.h - Constant folding of operations --===//
//
// When an operator or a built-in call has only constant operands, the
// intermediate builder asks these folders for the constant that replaces the
// node. A folder answers a new ConstantNode (or, for clamp around a
// non-constant value, a saturation node) or null; null is never an error for
// the caller, which then keeps the unfolded node. Folders write their
// messages as uncounted InfoLog lines and never fail a compile.
//
// The arithmetic is deliberately exact about its precision: which steps are
// single-precision, which are summed in double, how halves round. The folding
// sources are compiled without floating-point contraction so that the results
// do not depend on the compiler's choice of fused operations.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TREE_CONSTANTFOLD_H
#define QA_CORE_GLSL_FE_TREE_CONSTANTFOLD_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/types/ConstantUnion.h"

#include <cstdint>

namespace qa {

class ConstantNode;
class ExtensionState;
class GlslType;
class TreeNode;
class TypeTable;

//===-- Entry accessors -------------------------------------------------===//

/// The first four bytes as a signed integer, whatever the tag.
inline int32_t constantGetInt(const ConstantUnion &entry) { return entry.value.i; }
/// The first four bytes as an unsigned integer, whatever the tag.
inline uint32_t constantGetUint(const ConstantUnion &entry) { return entry.value.u; }
/// By tag: int and uint converted, double rounded, anything else read as float.
float constantGetAsFloat(const ConstantUnion &entry);
/// By tag: int, uint and float converted, anything else read as double.
double constantGetAsDouble(const ConstantUnion &entry);

/// A new array of \p count entries in the current pool, all tags 0 (at
/// least one entry is allocated); null when memory is short.
ConstantUnion *allocateConstantArray(uint32_t count);

/// Truncation toward zero through a 32-bit signed conversion: values that
/// do not fit, and NaN, give the most negative int.
int32_t truncateToInt32(double value);
/// Truncation toward zero through a 64-bit signed conversion, keeping the
/// low 32 bits: -1.0 gives 4294967295. Values outside the 64-bit range, and
/// NaN, give the pattern of the most negative 64-bit value (low bits 0).
uint32_t truncateToUint32(double value);
/// One entry of a bit operator (shifts, &, |, ^) over int or uint
/// entries: shifts take the low five bits of the count and an int shifts
/// right arithmetically; any other tag leaves \p out untyped (tag 0).
void foldBitEntry(uint16_t op, ConstantUnion &out, const ConstantUnion &a, const ConstantUnion &b);

//===-- Unary operators and one-argument built-ins -----------------------===//

/// The language version facts that gate unary folding.
struct UnaryFoldGate {
  int32_t versionIndex = 0; ///< 0 = 1.10 ... 14 = ES 3.20
  uint32_t profile = 2;     ///< 3 = no "#version" directive seen
  /// Asked whether GL_ARB_shader_bit_encoding is enabled; null = not.
  ExtensionState *extensions = nullptr;
};

/// The gate of a parse's version and extension state.
UnaryFoldGate makeUnaryFoldGate(ExtensionState &extensions);

/// Folds unary operator or one-argument built-in \p op over \p operand.
/// \p location is the unary node's. Null when the fold failed (an ERROR
/// line was written) or memory is short.
ConstantNode *foldUnary(ConstantNode &operand, uint16_t op, InfoLog *log, const UnaryFoldGate &gate,
                        const SourceLocation &location);

//===-- Binary operators and two-argument built-ins ----------------------===//

/// Folds binary operator or two-argument built-in \p op with \p left as the
/// first operand. Called after the node was typed (products already carry
/// their vector/matrix operator). Null without a type table, on failure or
/// when memory is short. frexp writes its exponents into \p right.
ConstantNode *foldBinary(ConstantNode &left, uint16_t op, ConstantNode &right, TypeTable *typeTable, InfoLog *log,
                         const SourceLocation &location);

/// One bool component of a vector relational built-in (equal, notEqual,
/// lessThan, greaterThan, lessThanEqual, greaterThanEqual) over two entries;
/// \p op is the operator code. Any other code answers false.
bool compareConstantComponents(const ConstantUnion &left, uint8_t leftTag, const ConstantUnion &right,
                               uint8_t rightTag, uint16_t op);

//===-- Three- and four-argument built-ins -------------------------------===//

/// True when three-argument built-ins are offered for folding: GLSL 1.20
/// and later, or a shader without "#version".
inline bool shouldFoldThreeArgumentBuiltin(int32_t versionIndex, uint32_t profile) {
  return versionIndex >= 1 || profile == 3;
}

/// Folds clamp, mix, smoothstep, faceforward, refract, fma and
/// bitfieldExtract of three constant arguments; rewrites clamp(x, 0, 1) of a
/// non-constant x into OpSaturate. Null otherwise.
TreeNode *foldThreeArgumentBuiltin(uint16_t op, TreeNode *first, TreeNode *second, TreeNode *third, InfoLog *log,
                                   const SourceLocation &location);
/// OpSaturate of \p first when every component of both bounds is 0.0 and
/// 1.0 (read as float); null otherwise.
TreeNode *rewriteClampToSaturate(ConstantNode &second, uint16_t op, TreeNode *first, ConstantNode &third,
                                 InfoLog *log, const SourceLocation &location);
/// Folds bitfieldInsert of four constant arguments; null otherwise.
ConstantNode *foldFourArgumentBuiltin(uint16_t op, TreeNode *first, TreeNode *second, TreeNode *third,
                                      TreeNode *fourth, InfoLog *log, const SourceLocation &location);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TREE_CONSTANTFOLD_H
