//===- core/glsl_fe/tree/ConstantFoldTernary.cpp - Folding of 3 and 4 arguments ===//
//
// Built-in calls of three and four constant arguments, and the rewrite of
// clamp(x, 0.0, 1.0) around a non-constant x into a saturation node. Each
// built-in first checks the sizes of its arguments; a scalar argument where
// the built-in allows one is broadcast to every component.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/ConstantFold.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cmath>

namespace qa {

namespace {

// Severities as plain integers, the form the log is given. In this code a warning goes with a fold
// that still yields a value, while the other two go with a null result.
constexpr uint32_t kWarning = uint32_t(MessageSeverity::Warning);
constexpr uint32_t kInternal = uint32_t(MessageSeverity::InternalError);
constexpr uint32_t kUnimplemented = uint32_t(MessageSeverity::Unimplemented);

constexpr const char *kNotImplemented = "Constant folding for operation not implemented";

/// One argument of a call: its entries and component count.
struct Argument {
  const ConstantNode *node;
  uint32_t count;

  // Per-component code switches on the basic type of the node, not on the tag of a single entry.
  BasicType basic() const { return node->type->basicType; }
  /// Entry \p i, or the only entry of a scalar broadcast to every component.
  const ConstantUnion &at(uint32_t i) const { return node->values[count == 1 ? 0 : i]; }
};

Argument makeArgument(const ConstantNode &node) { return Argument{&node, node.type->getComponentCount()}; }

/// The mask of the low \p bits bits: all ones for 32, else bits modulo 32.
uint32_t lowBitsMask(uint32_t bits) {
  // A full-width mask is answered apart, since a 32-bit value cannot be shifted by 32 and the
  // reduction below would turn 32 into 0.
  if (bits == 32)
    return 0xFFFFFFFFu;
  // Counts above 32 wrap: 33 gives 1 and so the mask 1, while 5 gives 31 and 0 gives an empty
  // mask.
  bits &= 31u;
  return bits ? (1u << bits) - 1u : 0u;
}

//===-- Size rules --------------------------------------------------------===//

struct SizeRule {
  uint16_t op;
  const char *message;
};

// The table also serves as the list of built-ins that foldThreeArgumentBuiltin() supports. A new
// entry needs its own case in sizesAllowed() and in the dispatch switches, because both end in a
// default written for bitfieldExtract.
constexpr SizeRule kSizeRules[] = {
    {OpClamp, "Wrong size of clamp() arguments"},
    {OpMix, "Wrong size of mix() arguments"},
    {OpSmoothstep, "Wrong size of smoothStep() arguments"},
    {OpFaceforward, "Wrong size of faceforward() arguments"},
    {OpRefract, "Wrong size of refract() arguments"},
    {OpFma, "Wrong size of fma() arguments"},
    {OpBitfieldExtract, "Wrong size of bitfieldExtract() arguments"},
};

// Null means the built-in is not supported, which the caller reports as unimplemented.
const SizeRule *findSizeRule(uint16_t op) {
  for (const SizeRule &rule : kSizeRules)
    if (rule.op == op)
      return &rule;
  return nullptr;
}

// Takes the three component counts in call order. Where a count of 1 is let through beside a
// larger one, Argument::at() later repeats that single entry; clamp with counts 3, 1, 1 passes,
// but 3, 3, 1 does not.
bool sizesAllowed(uint16_t op, uint32_t na, uint32_t nb, uint32_t nc) {
  switch (op) {
  case OpClamp:
    return (nb == 1 && nc == 1) || (nb == na && nc == na);
  case OpMix:
    return nb == na && (nc == 1 || nc == na);
  case OpSmoothstep:
    return na == nb && (na == 1 || na == nc);
  case OpFaceforward:
  case OpFma:
    return na == nb && nb == nc;
  case OpRefract:
    return nc == 1 && na == nb;
  // Reached for bitfieldExtract alone, because the caller has already turned away operators that
  // findSizeRule() does not know.
  default: // OpBitfieldExtract
    return nb == 1 && nc == 1;
  }
}

//===-- Per-component rules ----------------------------------------------===//

/// The state of one three-argument fold.
struct TernaryFold {
  Argument a, b, c;
  InfoLog *log;
  SourceLocation location;
  // Null until the sizes have been checked and the array allocated; the component functions write
  // through it without a test.
  ConstantUnion *out;

  void message(uint32_t severity, const char *text) const {
    if (log)
      log->appendMessage(severity, text, location);
  }
  // The folders that use this compute in double and round to float once, here at the end, unless
  // the result is a double.
  void store(ConstantUnion &entry, bool asDouble, double value) const {
    if (asDouble)
      entry.setDouble(value);
    else
      entry.setFloat(float(value));
  }
};

constexpr const char *kClampWarning = "Second argument larger than third argument in clamp() function.";

// Expects lo <= hi; callers deal with reversed bounds first. With x = 5, lo = 0 and hi = 3, lower
// is 5 and the result 3.
template <typename T> T clampValue(T x, T lo, T hi) {
  T lower = x < lo ? lo : x;
  return lower > hi ? hi : lower;
}

// The basic type of x picks the arithmetic, and both bounds are read in that same type, so float
// bounds and a double x compare as doubles.
void foldClampComponent(const TernaryFold &fold, uint32_t i) {
  const ConstantUnion &x = fold.a.at(i), &lo = fold.b.at(i), &hi = fold.c.at(i);
  ConstantUnion &out = fold.out[i];
  switch (fold.a.basic()) {
  case BasicType::Float: {
    float vx = constantGetAsFloat(x), vlo = constantGetAsFloat(lo), vhi = constantGetAsFloat(hi);
    // Reversed bounds warn and yield the upper one: clamp(5.0, 3.0, 1.0) gives 1.0. The test runs
    // for each component, so a vector can log the warning several times. A NaN x stays NaN in
    // either branch.
    if (vhi < vlo) {
      fold.message(kWarning, kClampWarning);
      out.setFloat(std::isnan(vx) ? vx : vhi);
    } else {
      out.setFloat(std::isnan(vx) ? vx : clampValue(vx, vlo, vhi));
    }
    break;
  }
  case BasicType::Double: {
    double vx = constantGetAsDouble(x), vlo = constantGetAsDouble(lo), vhi = constantGetAsDouble(hi);
    if (vhi < vlo) {
      fold.message(kWarning, kClampWarning);
      out.setDouble(std::isnan(vx) ? vx : vhi);
    } else {
      out.setDouble(std::isnan(vx) ? vx : clampValue(vx, vlo, vhi));
    }
    break;
  }
  case BasicType::Int: {
    int32_t vx = constantGetInt(x), vlo = constantGetInt(lo), vhi = constantGetInt(hi);
    if (vhi < vlo)
      fold.message(kWarning, kClampWarning);
    out.setInt(vhi < vlo ? vhi : clampValue(vx, vlo, vhi));
    break;
  }
  case BasicType::Uint: {
    uint32_t vx = constantGetUint(x), vlo = constantGetUint(lo), vhi = constantGetUint(hi);
    if (vhi < vlo)
      fold.message(kWarning, kClampWarning);
    out.setUint(vhi < vlo ? vhi : clampValue(vx, vlo, vhi));
    break;
  }
  default:
    break;
  }
}

// A boolean third argument selects between x and y, while a numeric one blends them. The result
// takes the type of the first argument.
void foldMixComponent(const TernaryFold &fold, uint32_t i) {
  const ConstantUnion &x = fold.a.at(i), &y = fold.b.at(i), &w = fold.c.at(i);
  bool asDouble = fold.a.basic() == BasicType::Double;
  if (fold.c.basic() == BasicType::Bool) {
    const ConstantUnion &chosen = w.value.b ? y : x;
    // Floating-point entries go through store() so that the tag agrees with the result type;
    // integer and boolean entries are copied whole, tag included.
    if (chosen.tag == uint8_t(ConstantTag::Float) || chosen.tag == uint8_t(ConstantTag::Double))
      fold.store(fold.out[i], asDouble, double(constantGetAsFloat(chosen)));
    else
      fold.out[i] = chosen;
    return;
  }
  double vx = constantGetAsFloat(x), vy = constantGetAsFloat(y), vw = constantGetAsFloat(w);
  // Blends in double and rounds at the store: x = 2, y = 10 and w = 0.25 give 2.5 + 1.5 = 4.
  fold.store(fold.out[i], asDouble, vy * vw + vx * (1.0 - vw));
}

// The type of the third argument decides the stored width, as the edges may be scalars beside a
// vector x.
void foldSmoothstepComponent(const TernaryFold &fold, uint32_t i) {
  double e0 = constantGetAsFloat(fold.a.at(i)), e1 = constantGetAsFloat(fold.b.at(i));
  double x = constantGetAsFloat(fold.c.at(i));
  bool asDouble = fold.c.basic() == BasicType::Double;
  double result;
  // This test must come first: it guarantees e1 - e0 is not zero in the division below. Equal
  // edges count as reversed and give 0.0 with a warning.
  if (e0 >= e1) {
    fold.message(kWarning, "First argument not smaller than second argument in smoothStep() function.");
    result = 0.0;
  } else if (x <= e0) {
    result = 0.0;
  } else if (x >= e1) {
    result = 1.0;
  } else {
    // With edges 0 and 4 and x = 1, t is 0.25 and the result 2.5 * 0.0625 = 0.15625.
    double t = (x - e0) / (e1 - e0);
    result = (3.0 - 2.0 * t) * t * t;
  }
  fold.store(fold.out[i], asDouble, result);
}

/// Σ p_i × q_i with single-precision products and a double sum.
double dotOfFloats(const Argument &p, const Argument &q, uint32_t n) {
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i)
    sum += double(constantGetAsFloat(p.at(i)) * constantGetAsFloat(q.at(i)));
  return sum;
}

// Works on the whole vector, since the sign of one dot product, of the second and third arguments,
// decides every component. A dot product of exactly 0 negates the first argument.
void foldFaceforward(const TernaryFold &fold) {
  double d = dotOfFloats(fold.b, fold.c, fold.a.count);
  bool asDouble = fold.a.basic() == BasicType::Double;
  for (uint32_t i = 0; i < fold.a.count; ++i) {
    double n = constantGetAsFloat(fold.a.at(i));
    fold.store(fold.out[i], asDouble, d < 0.0 ? n : -n);
  }
}

// d and k come from the whole vectors and are shared by all components. Incident (0, -1), normal
// (0, 1) and ratio 0.5 give d = -1 and k = 1, and the result (0, -1).
void foldRefract(const TernaryFold &fold) {
  double d = dotOfFloats(fold.b, fold.a, fold.a.count);
  double e = constantGetAsFloat(fold.c.at(0));
  double k = 1.0 - e * e * (1.0 - d * d);
  bool asDouble = fold.a.basic() == BasicType::Double;
  for (uint32_t i = 0; i < fold.a.count; ++i) {
    // A negative k means total internal reflection; the result is then the zero vector, and the
    // square root below never sees a negative value.
    if (k < 0.0) {
      fold.store(fold.out[i], asDouble, 0.0);
      continue;
    }
    double incident = constantGetAsFloat(fold.a.at(i)), normal = constantGetAsFloat(fold.b.at(i));
    fold.store(fold.out[i], asDouble, e * incident - (e * d + std::sqrt(k)) * normal);
  }
}

// The first argument's basic type sets the precision in which all three are read.
void foldFmaComponent(const TernaryFold &fold, uint32_t i) {
  // Two roundings, never a fused operation.
  if (fold.a.basic() == BasicType::Double) {
    double product = constantGetAsDouble(fold.a.at(i)) * constantGetAsDouble(fold.b.at(i));
    fold.out[i].setDouble(product + constantGetAsDouble(fold.c.at(i)));
    return;
  }
  float product = constantGetAsFloat(fold.a.at(i)) * constantGetAsFloat(fold.b.at(i));
  fold.out[i].setFloat(product + constantGetAsFloat(fold.c.at(i)));
}

// Offset and width are scalars by the size rule, hence entry 0 for every component. From 0xF0 with
// offset 4 and width 4 the field is 0xF, which folds to 15 for an unsigned operand and to -1 for a
// signed one.
void foldBitfieldExtractComponent(const TernaryFold &fold, uint32_t i) {
  uint32_t offset = constantGetUint(fold.b.at(0)) & 31u;
  uint32_t width = constantGetUint(fold.c.at(0));
  uint32_t value = (constantGetUint(fold.a.at(i)) >> offset) & lowBitsMask(width);
  if (fold.a.basic() != BasicType::Int) {
    fold.out[i].setUint(value);
    return;
  }
  // Reduces the width exactly as lowBitsMask() does, so that the sign bit tested belongs to the
  // field kept. Width 0 has no sign bit and would shift by -1; width 32 already fills the word.
  uint32_t field = width == 32 ? 32 : width & 31u;
  if (field != 0 && field != 32 && (value & (1u << (field - 1))))
    value |= ~lowBitsMask(field);
  fold.out[i].setInt(int32_t(value));
}

// Returns null for a missing node, a non-constant one, or one lacking a type or values, so callers
// may read both without further tests.
ConstantNode *asConstant(TreeNode *node) {
  ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  return constant && constant->type && constant->values ? constant : nullptr;
}

} // namespace

// Returns null, leaving the call as it is, unless every lower bound equals 0 and every upper bound
// equals 1. The new node keeps the first argument as its operand and takes over its type.
TreeNode *rewriteClampToSaturate(ConstantNode &second, uint16_t op, TreeNode *first, ConstantNode &third,
                                 InfoLog *log, const SourceLocation &location) {
  TypedNode *value = first ? first->getAsTyped() : nullptr;
  if (op != OpClamp || !value || !second.type || !third.type)
    return nullptr;
  // Entries are compared after conversion to float, so an integer 0 matches as well, and so does
  // -0.0.
  for (uint32_t i = 0, n = second.type->getComponentCount(); i < n; ++i)
    if (constantGetAsFloat(second.values[i]) != 0.0f)
      return nullptr;
  for (uint32_t i = 0, n = third.type->getComponentCount(); i < n; ++i)
    if (constantGetAsFloat(third.values[i]) != 1.0f)
      return nullptr;
  return poolNew<UnaryNode>(location, value->type, uint16_t(OpSaturate), first);
}

// Null means the call was not folded. Constant bounds are needed in every case; a non-constant
// first argument is accepted for clamp only, where the saturation rewrite may still apply.
TreeNode *foldThreeArgumentBuiltin(uint16_t op, TreeNode *first, TreeNode *second, TreeNode *third, InfoLog *log,
                                   const SourceLocation &location) {
  ConstantNode *a = asConstant(first);
  ConstantNode *b = asConstant(second);
  ConstantNode *c = asConstant(third);
  if (!b || !c)
    return nullptr;
  if (!a)
    return op == OpClamp ? rewriteClampToSaturate(*b, op, first, *c, log, location) : nullptr;
  TernaryFold fold{makeArgument(*a), makeArgument(*b), makeArgument(*c), log, location, nullptr};
  // The lookup has to precede the size check, which relies on a known operator and takes its
  // message from the rule.
  const SizeRule *rule = findSizeRule(op);
  if (!rule) {
    fold.message(kUnimplemented, kNotImplemented);
    return nullptr;
  }
  if (!sizesAllowed(op, fold.a.count, fold.b.count, fold.c.count)) {
    fold.message(kInternal, rule->message);
    return nullptr;
  }
  // Smoothstep allows scalar edges with a vector x, so its shape comes from the third argument;
  // the other built-ins take theirs from the first.
  const ConstantNode &result = op == OpSmoothstep ? *c : *a;
  uint32_t count = result.type->getComponentCount();
  fold.out = allocateConstantArray(count);
  if (!fold.out)
    return nullptr;
  // These two need dot products over whole vectors and loop by themselves; the rest go component
  // by component.
  switch (op) {
  case OpFaceforward:
    foldFaceforward(fold);
    break;
  case OpRefract:
    foldRefract(fold);
    break;
  default:
    for (uint32_t i = 0; i < count; ++i) {
      switch (op) {
      case OpClamp:
        foldClampComponent(fold, i);
        break;
      case OpMix:
        foldMixComponent(fold, i);
        break;
      case OpSmoothstep:
        foldSmoothstepComponent(fold, i);
        break;
      case OpFma:
        foldFmaComponent(fold, i);
        break;
      default:
        foldBitfieldExtractComponent(fold, i);
        break;
      }
    }
    break;
  }
  return poolNew<ConstantNode>(location, result.type, fold.out);
}

// Folds bitfieldInsert only. A non-constant argument gives null silently, while another operator
// or mismatched sizes also log a message.
ConstantNode *foldFourArgumentBuiltin(uint16_t op, TreeNode *first, TreeNode *second, TreeNode *third,
                                      TreeNode *fourth, InfoLog *log, const SourceLocation &location) {
  ConstantNode *base = asConstant(first);
  ConstantNode *insert = asConstant(second);
  ConstantNode *offset = asConstant(third);
  ConstantNode *bits = asConstant(fourth);
  if (!base || !insert || !offset || !bits)
    return nullptr;
  if (op != OpBitfieldInsert) {
    if (log)
      log->appendMessage(kUnimplemented, kNotImplemented, location);
    return nullptr;
  }
  uint32_t count = base->type->getComponentCount();
  if (offset->type->getComponentCount() != 1 || bits->type->getComponentCount() != 1 ||
      insert->type->getComponentCount() != count) {
    if (log)
      log->appendMessage(kInternal, "Wrong size of bitfieldInsert() arguments", location);
    return nullptr;
  }
  ConstantUnion *out = allocateConstantArray(count);
  if (!out)
    return nullptr;
  // The offset wraps at 32 to keep the shifts valid. Bits of a field that would pass bit 31 are
  // dropped by the unsigned shift.
  uint32_t shift = constantGetUint(offset->values[0]) & 31u;
  uint32_t mask = lowBitsMask(constantGetUint(bits->values[0]));
  bool isInt = base->type->basicType == BasicType::Int;
  for (uint32_t i = 0; i < count; ++i) {
    // Clears the field in the base, then puts in the low bits of the insert. Base 0xFFFF, insert
    // 5, offset 4 and 4 bits give 0xFF0F | 0x50 = 0xFF5F; with 0 bits the base is unchanged.
    uint32_t value = (constantGetUint(base->values[i]) & ~(mask << shift)) |
                     ((constantGetUint(insert->values[i]) & mask) << shift);
    if (isInt)
      out[i].setInt(int32_t(value));
    else
      out[i].setUint(value);
  }
  return poolNew<ConstantNode>(location, base->type, out);
}

} // namespace qa
