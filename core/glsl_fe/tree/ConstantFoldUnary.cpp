//===- core/glsl_fe/tree/ConstantFoldUnary.cpp - Folding of one operand ---===//
//
// Unary operators and one-argument built-ins over a constant operand. A few
// built-ins (length, normalize, transpose, any, all) read the whole operand
// at once; the rest fold entry by entry through a fixed chain of five
// folders. How far into that chain a shader gets depends on its language
// version: old versions fold only the operators, and built-ins of newer
// versions fold with a warning in a shader without "#version".
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/ConstantFold.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {

//===-- Shared entry helpers ---------------------------------------------===//

float constantGetAsFloat(const ConstantUnion &entry) {
  // The entry's tag, not the type of its node, tells which union member to read; tags without a
  // case are read as float. Large integers round: 16777217 becomes 16777216.0.
  switch (ConstantTag(entry.tag)) {
  case ConstantTag::Int:
    return float(entry.value.i);
  case ConstantTag::Uint:
    return float(entry.value.u);
  case ConstantTag::Double:
    return float(entry.value.d);
  default:
    return entry.value.f;
  }
}

// Same scheme as constantGetAsFloat(), but here tags without a case are read as double.
double constantGetAsDouble(const ConstantUnion &entry) {
  switch (ConstantTag(entry.tag)) {
  case ConstantTag::Int:
    return double(entry.value.i);
  case ConstantTag::Uint:
    return double(entry.value.u);
  case ConstantTag::Float:
    return double(entry.value.f);
  default:
    return entry.value.d;
  }
}

ConstantUnion *allocateConstantArray(uint32_t count) {
  // A count of 0 still gets one entry, so a non-null result always points at a real entry. The
  // 64-bit type keeps the byte size below from overflowing.
  uint64_t entries = count ? count : 1;
  auto *values = static_cast<ConstantUnion *>(poolAllocate(entries * sizeof(ConstantUnion)));
  if (!values)
    return nullptr;
  // Pool memory is cleared here so that entries a folder leaves alone hold zero bits rather than
  // leftovers.
  std::memset(values, 0, entries * sizeof(ConstantUnion));
  return values;
}

namespace {

constexpr const char *kNotFolded = "Unary operation not folded into constant";
constexpr const char *kNewerVersion = "Unary operation folding into constant is supported in newer GLSL versions";

// A warning leaves the fold standing; the other two severities go with a fold that is given up.
constexpr uint32_t kWarning = uint32_t(MessageSeverity::Warning);
constexpr uint32_t kError = uint32_t(MessageSeverity::Error);
constexpr uint32_t kInternal = uint32_t(MessageSeverity::InternalError);

/// Results of one folder on one entry.
enum FoldStep : int { kFailed = -1, kNotMine = 0, kFolded = 1 };

/// Largest finite float, the result of inversesqrt of a non-positive value.
constexpr double kLargestFloat = 3.4028234663852886e38;

//===-- Half-float conversion tables -------------------------------------===//

/// The base and shift tables of the table method of float-to-half
/// conversion, indexed by a float's sign and exponent (its top nine bits).
struct HalfTables {
  // Holds the half's sign and exponent, plus the leading mantissa bit for results that are
  // denormal halves.
  uint16_t base[512];
  // How far the 23-bit float mantissa moves right before it is added to the base; 24 discards it
  // entirely.
  uint8_t shift[512];
};

// Evaluated at compile time. Each pass handles one float exponent and fills two slots, one for
// each sign.
constexpr HalfTables makeHalfTables() {
  HalfTables tables{};
  for (int i = 0; i < 256; ++i) {
    int e = i - 127;
    uint16_t base = 0;
    uint8_t shift = 24;
    // Too small even for the smallest denormal half, which is 2^-24, so the result is a signed
    // zero.
    if (e < -24) {
      base = 0;
      shift = 24;
    } else if (e < -14) {
      // Denormal halves: the implicit leading 1 becomes an explicit bit that moves down with the
      // exponent. For e = -15 the base is 0x200 with shift 14; for e = -24 it is 1 with shift 23.
      base = uint16_t(0x0400 >> (-e - 14));
      shift = uint8_t(-e - 1);
    } else if (e <= 15) {
      // Normal halves: the exponent is biased by 15 and the top ten mantissa bits are kept. For e
      // = 0 the base is 0x3C00, the half for 1.0.
      base = uint16_t((e + 15) << 10);
      shift = 13;
    } else if (e < 128) {
      // Too large for a half, so the result is infinity; the shift of 24 drops the mantissa, which
      // would otherwise turn it into a NaN.
      base = 0x7C00;
      shift = 24;
    } else {
      // Float infinity and NaN: shift 13 carries over the top mantissa bits, which tell the two
      // apart.
      base = 0x7C00;
      shift = 13;
    }
    tables.base[i] = base;
    tables.base[i | 0x100] = uint16_t(base | 0x8000);
    tables.shift[i] = shift;
    tables.shift[i | 0x100] = shift;
  }
  return tables;
}

constexpr HalfTables kHalfTables = makeHalfTables();

// The top nine bits select the table row. For 1.5 the base is 0x3C00 and the mantissa 0x400000 >>
// 13 = 0x200, giving 0x3E00. Mantissa bits shifted out are cut off, not rounded.
uint32_t floatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  uint32_t index = bits >> 23;
  return uint32_t(kHalfTables.base[index]) + ((bits & 0x007FFFFFu) >> kHalfTables.shift[index]);
}

// Widens the low 16 bits of the argument without loss, since every half value has an exact float;
// bits above them are ignored.
float halfToFloat(uint32_t half) {
  uint32_t sign = (half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // 112 is the difference of the two exponent biases, 127 - 15, and 13 that of the mantissa
    // widths, 23 - 10. For 0x3C00 the exponent 15 becomes 127, which is 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A denormal half: normalise the mantissa into a normal float.
    uint32_t floatExponent = 113;
    // Ends because the mantissa is not zero here. For the half 0x0001 it shifts ten times and the
    // exponent falls to 103, giving 2^-24.
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      --floatExponent;
    }
    bits = sign | (floatExponent << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

//===-- Packing arithmetic ------------------------------------------------===//

/// A rounded field value through a 64-bit signed conversion. NaN and values
/// beyond the 64-bit range give the most negative value, whose low bits are
/// 0, as the hardware conversion does.
int64_t toInt64(float value) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is caught
  // too. The cast below is undefined outside this range.
  if (!(value >= -9223372036854775808.0f && value < 9223372036854775808.0f))
    return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

/// Rounds half away from zero in single precision.
float roundHalfAway(float value) { return value > 0.0f ? std::floor(value + 0.5f) : std::ceil(value - 0.5f); }

/// One unsigned normalised field: 0 below 0, \p scale above 1.
uint32_t packUnormField(float c, float scale) {
  // With scale 255, c = 0.5 gives 127.5 and rounds to 128. A NaN passes both comparisons and ends
  // as 0 through the low bits of toInt64().
  if (c < 0.0f)
    return 0;
  if (c > 1.0f)
    return uint32_t(scale);
  return uint32_t(toInt64(roundHalfAway(scale * c)));
}

/// One signed normalised field, as two's complement of the given width.
uint32_t packSnormField(float c, float scale, uint32_t mask) {
  int64_t value;
  if (c < -1.0f)
    value = -int64_t(scale);
  else if (c > 1.0f)
    value = int64_t(scale);
  else
    value = toInt64(roundHalfAway(scale * c));
  // The mask removes the sign extension, which would otherwise spill into the neighbouring fields:
  // -1.0 with scale 127 is -127 and becomes 0x81.
  return uint32_t(uint64_t(value)) & mask;
}

// Needed because the most negative field lies just below the range: -128 / 127 would unpack to
// less than -1.0.
float clampUnit(float value) { return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value); }

// Runs all 32 rounds even after the value has reached 0, so that the bits end in their mirrored
// places: 1 becomes 0x80000000.
uint32_t reverseBits(uint32_t value) {
  uint32_t result = 0;
  for (int bit = 0; bit < 32; ++bit, value >>= 1)
    result = (result << 1) | (value & 1u);
  return result;
}

// Each round clears the lowest set bit, so the loop runs once per set bit: 12, 8, 0 counts 2.
int32_t countBits(uint32_t value) {
  int32_t count = 0;
  for (; value; value &= value - 1)
    ++count;
  return count;
}

int32_t lowestSetBit(uint32_t value) {
  // Besides giving -1 for "no bit", this keeps the loop below from running forever on 0.
  if (!value)
    return -1;
  int32_t index = 0;
  while (!(value & 1u)) {
    value >>= 1;
    ++index;
  }
  return index;
}

// Counts the shifts needed to empty the value, starting at -1: 8 gives 3 and 0 gives -1.
int32_t highestSetBit(uint32_t value) {
  int32_t index = -1;
  for (; value; value >>= 1)
    ++index;
  return index;
}

//===-- The per-entry folders ---------------------------------------------===//

/// What the folders of one fold share: the operand and the output.
struct UnaryFold {
  const ConstantNode &operand;
  BasicType basic;
  uint32_t count; ///< operand components
  InfoLog *log;
  // The whole result array. Most folders write only the entry they are handed, but packing and
  // unpacking write here directly.
  ConstantUnion *output;

  void message(uint32_t severity, const char *text) const {
    if (log)
      log->appendMessage(severity, text, operand.location);
  }
  /// Operand entry \p k read as float, 0.0 past the operand's end.
  float componentAsFloat(uint32_t k) const { return k < count ? constantGetAsFloat(operand.values[k]) : 0.0f; }
  uint32_t componentBits(uint32_t k) const { return k < count ? operand.values[k].value.u : 0u; }
  bool isDouble() const { return basic == BasicType::Double; }

  /// The operand entry as a double by the operand's basic type; false for
  /// a basic type these folders do not read.
  bool readAsDouble(const ConstantUnion &in, double &x) const {
    // Selects the union member by the operand's type and does not look at the entry's tag, unlike
    // constantGetAsDouble().
    switch (basic) {
    case BasicType::Float:
      x = in.value.f;
      return true;
    case BasicType::Int:
      x = in.value.i;
      return true;
    case BasicType::Uint:
      x = in.value.u;
      return true;
    // Bool counts as readable, with a fixed 0.0, so that a logical not gets past the folders that
    // call this and can reach foldUnaryOperator().
    case BasicType::Bool:
      x = 0.0;
      return true;
    case BasicType::Double:
      x = in.value.d;
      return true;
    default:
      return false;
    }
  }
  /// A computed value stored as double for a double operand, else as float.
  void storeByOperand(ConstantUnion &out, double value) const {
    // Integer operands also end up as float here, so operators with an integer result must store
    // it themselves.
    if (isDouble())
      out.setDouble(value);
    else
      out.setFloat(float(value));
  }
};

// Each of the two operators works in both directions, and the operand's type selects which: a
// float 1.0 becomes the integer 0x3F800000, and that integer becomes 1.0 again. The bits are
// reinterpreted, not converted.
int foldBitEncoding(const UnaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &in) {
  // Tested before the operator, so an unsuitable type ends the chain even for operators that
  // belong to a later folder.
  if (!isScalarNumericType(fold.basic)) {
    fold.message(kInternal, kNotFolded);
    return kFailed;
  }
  if (op != OpFloatBitsToInt && op != OpFloatBitsToUint)
    return kNotMine;
  bool ok = true;
  if (fold.basic == BasicType::Float) {
    if (op == OpFloatBitsToInt)
      out.setInt(in.value.i);
    else
      out.setUint(in.value.u);
  } else if (fold.basic == BasicType::Int && op == OpFloatBitsToInt) {
    out.setFloat(in.value.f);
  } else if (fold.basic == BasicType::Uint && op == OpFloatBitsToUint) {
    out.setFloat(in.value.f);
  } else {
    ok = false;
  }
  if (ok)
    return kFolded;
  fold.message(kInternal, "Bit encoding operation not folded into constant, constant type");
  return kFailed;
}

// Reads the whole operand and writes only entry 0. Component 0 lands in the lowest bits, so (1.0,
// 0.0) packs as 2x16 unorm to 0x0000FFFF; missing components count as 0.0.
void packFields(const UnaryFold &fold, uint16_t op) {
  uint32_t packed = 0;
  switch (op) {
  case OpPackUnorm2x16:
    for (uint32_t k = 0; k < 2; ++k)
      packed |= packUnormField(fold.componentAsFloat(k), 65535.0f) << (16 * k);
    break;
  case OpPackSnorm2x16:
    for (uint32_t k = 0; k < 2; ++k)
      packed |= packSnormField(fold.componentAsFloat(k), 32767.0f, 0xFFFFu) << (16 * k);
    break;
  case OpPackUnorm4x8:
    for (uint32_t k = 0; k < 4; ++k)
      packed |= packUnormField(fold.componentAsFloat(k), 255.0f) << (8 * k);
    break;
  default: // OpPackSnorm4x8
    for (uint32_t k = 0; k < 4; ++k)
      packed |= packSnormField(fold.componentAsFloat(k), 127.0f, 0xFFu) << (8 * k);
    break;
  }
  fold.output[0].setUint(packed);
}

// Mirrors packFields(): the lowest bits give component 0. It writes two or four entries from one
// operand word, the number resultEntryCount() allots.
void unpackFields(const UnaryFold &fold, uint16_t op) {
  uint32_t u = fold.componentBits(0);
  switch (op) {
  case OpUnpackUnorm2x16:
    fold.output[0].setFloat(float(u & 0xFFFFu) / 65535.0f);
    fold.output[1].setFloat(float(u >> 16) / 65535.0f);
    break;
  case OpUnpackSnorm2x16:
    // The casts through the 16-bit types sign-extend the field: 0x8000 becomes -32768, whose
    // quotient is then clamped to -1.0.
    for (uint32_t k = 0; k < 2; ++k)
      fold.output[k].setFloat(clampUnit(float(int16_t(uint16_t(u >> (16 * k)))) / 32767.0f));
    break;
  case OpUnpackUnorm4x8:
    for (uint32_t k = 0; k < 4; ++k)
      fold.output[k].setFloat(float((u >> (8 * k)) & 0xFFu) / 255.0f);
    break;
  case OpUnpackSnorm4x8:
    for (uint32_t k = 0; k < 4; ++k)
      fold.output[k].setFloat(clampUnit(float(int8_t(uint8_t(u >> (8 * k)))) / 127.0f));
    break;
  default: // OpUnpackHalf2x16
    fold.output[0].setFloat(halfToFloat(u & 0xFFFFu));
    fold.output[1].setFloat(halfToFloat(u >> 16));
    break;
  }
}

// For a negative signed value the answer is the highest 0 bit, found by searching the complement:
// -8 becomes 7 and gives 2. The entry's tag decides whether the value is signed.
int32_t findMsb(const ConstantUnion &in) {
  uint32_t bits = in.value.u;
  if (in.tag != uint8_t(ConstantTag::Int))
    return highestSetBit(bits);
  if (in.value.i == -1)
    return -1;
  return in.value.i < 0 ? highestSetBit(~bits) : highestSetBit(bits);
}

// Whole-operand packs write through fold.output, the bit operators through out. Operators not
// listed are passed on down the chain as kNotMine.
int foldPackAndBitBuiltin(const UnaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &in) {
  if (!isScalarNumericType(fold.basic)) {
    fold.message(kInternal, kNotFolded);
    return kFailed;
  }
  switch (op) {
  case OpPackUnorm2x16:
  case OpPackSnorm2x16:
  case OpPackUnorm4x8:
  case OpPackSnorm4x8:
    packFields(fold, op);
    return kFolded;
  case OpUnpackUnorm2x16:
  case OpUnpackSnorm2x16:
  case OpUnpackUnorm4x8:
  case OpUnpackSnorm4x8:
  case OpUnpackHalf2x16:
    unpackFields(fold, op);
    return kFolded;
  case OpPackHalf2x16:
    out.setUint(floatToHalf(fold.componentAsFloat(0)) | (floatToHalf(fold.componentAsFloat(1)) << 16));
    return kFolded;
  case OpPackDouble2x32: {
    // Component 0 supplies the low word and component 1 the high word: (0, 0x3FF00000) makes the
    // double 1.0.
    uint64_t bits = uint64_t(fold.componentBits(0)) | (uint64_t(fold.count > 1 ? fold.componentBits(1) : 0) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    out.setDouble(value);
    return kFolded;
  }
  case OpBitfieldReverse:
    // The result keeps the signedness of the entry. The count and the two searches below store a
    // signed result instead, since a search can give -1.
    if (in.tag == uint8_t(ConstantTag::Int))
      out.setInt(int32_t(reverseBits(in.value.u)));
    else
      out.setUint(reverseBits(in.value.u));
    return kFolded;
  case OpBitCount:
    out.setInt(countBits(in.value.u));
    return kFolded;
  case OpFindLSB:
    out.setInt(lowestSetBit(in.value.u));
    return kFolded;
  case OpFindMSB:
    out.setInt(findMsb(in));
    return kFolded;
  default:
    return kNotMine;
  }
}

/// Truncates \p x after adding a bias that sends exact halves to the even
/// neighbour.
double roundHalfToEven(double x) {
  double t = std::trunc(x);
  double f = std::fabs(x - t);
  double bias = 0.5;
  // 2.5 has the even part 2 and becomes trunc(2.99) = 2; 3.5 has the odd part 3 and becomes
  // trunc(4.01) = 4.
  if (f == 0.5)
    bias = std::fmod(t, 2.0) == 0.0 ? 0.49 : 0.51;
  // The bias points away from zero on both sides, so -2.5 becomes trunc(-2.99) = -2.
  return x >= 0.0 ? std::trunc(x + bias) : std::trunc(x - bias);
}

// Reads the entry as a double before looking at the operator, so an unreadable type fails at once.
// The hyperbolic functions always store a float, while the rounding ones keep a double operand
// double.
int foldHyperbolicAndRounding(const UnaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &in) {
  double x;
  if (!fold.readAsDouble(in, x)) {
    fold.message(kInternal, kNotFolded);
    return kFailed;
  }
  switch (op) {
  case OpBitwiseNot:
    if (fold.basic == BasicType::Int) {
      out.setInt(~in.value.i);
      return kFolded;
    }
    if (fold.basic == BasicType::Uint) {
      out.setUint(~in.value.u);
      return kFolded;
    }
    fold.message(kInternal, "Bitwise not operation not folded into constant, constant type");
    return kFailed;
  case OpSinh:
    out.setFloat(float(std::sinh(x)));
    return kFolded;
  case OpCosh:
    out.setFloat(float(std::cosh(x)));
    return kFolded;
  case OpTanh:
    out.setFloat(float(std::tanh(x)));
    return kFolded;
  case OpAsinh:
    out.setFloat(float(std::log(x + std::sqrt(x * x + 1.0))));
    return kFolded;
  case OpAcosh:
    // There is no range check: for x below 1 the second square root is of a negative number and
    // the result is NaN.
    out.setFloat(float(std::log(x + std::sqrt(x + 1.0) * std::sqrt(x - 1.0))));
    return kFolded;
  case OpAtanh:
    out.setFloat(float(0.5 * std::log((1.0 + x) / (1.0 - x))));
    return kFolded;
  case OpTrunc:
    fold.storeByOperand(out, std::trunc(x));
    return kFolded;
  // Both operators send halves to the even neighbour, so round(2.5) folds to 2 just like
  // roundEven(2.5).
  case OpRound:
  case OpRoundEven:
    fold.storeByOperand(out, roundHalfToEven(x));
    return kFolded;
  case OpIsnan:
    // NaN is the only value that differs from itself.
    out.setBool(x != x);
    return kFolded;
  case OpIsinf:
    // The bound is the largest finite double, so only the two infinities pass it; a float operand
    // was widened exactly.
    out.setBool(std::fabs(x) > 1.7976931348623157e308);
    return kFolded;
  default:
    return kNotMine;
  }
}

/// abs by the operand's basic type; false for types without an abs.
bool foldAbs(const UnaryFold &fold, ConstantUnion &out, const ConstantUnion &in) {
  switch (fold.basic) {
  case BasicType::Float:
    // setFloat() makes the entry a float; its bits are then replaced by the operand's with the
    // sign bit cleared. This also handles -0.0 and NaN, which a comparison with 0 would miss.
    out.setFloat(0.0f);
    out.value.u = in.value.u & 0x7FFFFFFFu;
    return true;
  case BasicType::Double:
    out.setDouble(0.0);
    out.value.bits = in.value.bits & 0x7FFFFFFFFFFFFFFFull;
    return true;
  case BasicType::Int:
    // Unsigned negation: the most negative value stays itself.
    out.setInt(in.value.i < 0 ? int32_t(0u - in.value.u) : in.value.i);
    return true;
  default:
    return false;
  }
}

void foldSign(const UnaryFold &fold, ConstantUnion &out, const ConstantUnion &in, double x) {
  if (fold.basic == BasicType::Int) {
    out.setInt(in.value.i > 0 ? 1 : (in.value.i < 0 ? -1 : 0));
    return;
  }
  double sign = x == 0.0 ? 0.0 : (x > 0.0 ? 1.0 : -1.0);
  fold.storeByOperand(out, sign);
}

int foldCommonBuiltin(const UnaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &in) {
  // Handled before the entry is read as a number, which it does not need. Flipping the lowest bit
  // relies on the boolean being stored as 0 or 1.
  if (op == OpVectorLogicalNot) {
    out.setBool((in.value.b ^ 1) != 0);
    return kFolded;
  }
  double x;
  if (!fold.readAsDouble(in, x)) {
    fold.message(kInternal, kNotFolded);
    return kFailed;
  }
  switch (op) {
  case OpRadians:
    out.setFloat(float(x * 0.017453292519943295));
    return kFolded;
  case OpDegrees:
    out.setFloat(float(x * 57.29577951308232));
    return kFolded;
  case OpSin:
    out.setFloat(float(std::sin(x)));
    return kFolded;
  case OpCos:
    out.setFloat(float(std::cos(x)));
    return kFolded;
  case OpTan:
    out.setFloat(float(std::tan(x)));
    return kFolded;
  case OpAtan:
    out.setFloat(float(std::atan(x)));
    return kFolded;
  case OpAsin:
  case OpAcos:
    if (std::fabs(x) > 1.0) {
      fold.message(kWarning, op == OpAsin ? "abs value of asin() argument > 1 " : "abs value of acos() argument > 1 ");
      x = 1.0;
    }
    out.setFloat(float(op == OpAsin ? std::asin(x) : std::acos(x)));
    return kFolded;
  case OpExp:
    out.setFloat(float(std::exp(x)));
    return kFolded;
  case OpLog:
    // Warns but still computes, so log(0.0) folds to negative infinity and a negative argument to
    // NaN.
    if (x <= 0.0)
      fold.message(kWarning, "log() argument <= 0 ");
    out.setFloat(float(std::log(x)));
    return kFolded;
  case OpExp2:
    out.setFloat(float(std::pow(2.0, x)));
    return kFolded;
  case OpLog2:
    // Unlike log, a bad argument is replaced here by 1.0, so the fold gives 0.0 after the warning.
    if (x <= 0.0) {
      fold.message(kWarning, "log2() argument <= 0 ");
      x = 1.0;
    }
    out.setFloat(float(std::log(x) / 0.6931471805599453));
    return kFolded;
  case OpSqrt:
    // Only a warning: the square root of a negative value is stored as NaN.
    if (x < 0.0)
      fold.message(kWarning, "sqrt() argument < 0 ");
    fold.storeByOperand(out, std::sqrt(x));
    return kFolded;
  case OpInversesqrt:
    // Zero is included to keep the division below from producing infinity; a finite value is
    // stored instead.
    if (x <= 0.0) {
      fold.message(kWarning, "inversesqrt() argument <= 0 ");
      fold.storeByOperand(out, kLargestFloat);
    } else {
      fold.storeByOperand(out, 1.0 / std::sqrt(x));
    }
    return kFolded;
  case OpAbs:
    if (foldAbs(fold, out, in))
      return kFolded;
    fold.message(kInternal, kNotFolded);
    return kFailed;
  case OpSign:
    foldSign(fold, out, in, x);
    return kFolded;
  case OpFloor:
    fold.storeByOperand(out, std::floor(x));
    return kFolded;
  case OpCeil:
    fold.storeByOperand(out, std::ceil(x));
    return kFolded;
  case OpFract:
    // Subtracting the floor keeps the result non-negative for negative input: -0.25 - (-1.0) =
    // 0.75.
    fold.storeByOperand(out, x - std::floor(x));
    return kFolded;
  // A constant does not change between neighbouring fragments, so its derivatives are zero
  // whatever the entry holds.
  case OpDFdx:
  case OpDFdy:
  case OpFwidth:
    out.setFloat(0.0f);
    return kFolded;
  default:
    return kNotMine;
  }
}

// The three deltas are the same step written for each type; the caller must pass matching ones.
int foldStep(const UnaryFold &fold, ConstantUnion &out, const ConstantUnion &in, float floatDelta, int32_t intDelta,
             double doubleDelta) {
  switch (fold.basic) {
  case BasicType::Float:
    out.setFloat(in.value.f + floatDelta);
    return kFolded;
  case BasicType::Int:
    // Adding as unsigned makes overflow wrap instead of being undefined. A delta of -1 becomes
    // 0xFFFFFFFF, so 5 gives 4, and the largest signed value plus 1 gives the smallest.
    out.setInt(int32_t(in.value.u + uint32_t(intDelta)));
    return kFolded;
  case BasicType::Uint:
    out.setUint(in.value.u + uint32_t(intDelta));
    return kFolded;
  case BasicType::Double:
    out.setDouble(in.value.d + doubleDelta);
    return kFolded;
  default:
    return kFailed;
  }
}

// Last folder of the chain. Its failures are silent here; foldUnary() logs the error.
int foldUnaryOperator(const UnaryFold &fold, uint16_t op, ConstantUnion &out, const ConstantUnion &in) {
  switch (op) {
  case OpNegate:
    if (fold.basic == BasicType::Float) {
      out.setFloat(0.0f);
      // Flipping the sign bit turns 0.0 into -0.0, which subtracting from 0.0 would not do.
      out.value.u = in.value.u ^ 0x80000000u;
    } else if (fold.basic == BasicType::Int) {
      // Unsigned subtraction wraps, so the most negative integer negates to itself without
      // undefined overflow.
      out.setInt(int32_t(0u - in.value.u));
    } else if (fold.basic == BasicType::Double) {
      out.setDouble(0.0);
      out.value.bits = in.value.bits ^ 0x8000000000000000ull;
    } else {
      return kFailed;
    }
    return kFolded;
  case OpLogicalNot:
    if (fold.basic != BasicType::Bool)
      return kFailed;
    out.setBool(in.value.b == 0);
    return kFolded;
  case OpPostIncrement:
  case OpPostDecrement:
    if (fold.basic != BasicType::Float && fold.basic != BasicType::Int && fold.basic != BasicType::Double)
      return kFailed;
    // A postfix operator yields the value from before the step, so the entry is copied unchanged.
    out = in;
    // Relies on BasicType and ConstantTag giving these types the same numbers.
    out.tag = uint8_t(fold.basic);
    return kFolded;
  case OpPreIncrement:
    return foldStep(fold, out, in, 1.0f, 1, 1.0);
  case OpPreDecrement:
    return foldStep(fold, out, in, -1.0f, -1, -1.0);
  default:
    return kNotMine;
  }
}

//===-- The chain ---------------------------------------------------------===//

/// Steps of the chain, in order.
enum ChainStep : int {
  // foldEntry() counts upward through these values, so their numeric order is the order in which
  // folders are asked.
  kStepBitEncoding = 1,
  kStepPackAndBit = 2,
  kStepTypeCheck = 3,
  kStepHyperbolic = 4,
  kStepCommon = 5,
  kStepOperator = 6,
};

/// The first step a version reaches; 0 means "preliminary check, then 1".
int firstChainStep(const UnaryFoldGate &gate) {
  // A shader without a declared version gets the full chain, whatever its version index.
  if (gate.profile == kProfileNoVersion)
    return 0;
  switch (gate.versionIndex) {
  case kGlsl400:
  case kGlsl410:
  case kGlsl420:
  case kGlsl430:
  case kGlsl440:
    return 0;
  case kGlsl330:
  case kGlslEs300:
  case kGlslEs310:
  case kGlslEs320:
    return kStepBitEncoding;
  case kGlsl150:
  case kGlslEs100:
    return kStepPackAndBit;
  case kGlsl140:
    return kStepTypeCheck;
  case kGlsl130:
    return kStepHyperbolic;
  // An older version enters later and never asks the folders before its entry point: here sinh is
  // claimed by no folder, and foldUnary() reports an error.
  case kGlsl120:
    return kStepCommon;
  default:
    return kStepOperator;
  }
}

/// Whether a fold by \p step warns under version index \p v.
bool warnsForStep(int step, int32_t v) {
  // The limits fall along the chain and assume that a higher index is a newer version. Index 2,
  // for example, warns for the first two folders but not for the hyperbolic one; plain operators
  // never warn.
  switch (step) {
  case kStepBitEncoding:
    return v <= 4;
  case kStepPackAndBit:
    return v <= 3;
  case kStepHyperbolic:
    return v <= 1;
  case kStepCommon:
    return v <= 0;
  default:
    return false;
  }
}

bool isBitEncodingEnabled(const UnaryFoldGate &gate) {
  // A gate without extension state counts as the extension being off.
  return gate.extensions &&
         gate.extensions->isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_shader_bit_encoding));
}

/// Runs the chain on one entry; the result of the last folder asked.
/// \p warn tells whether the successful folder warns.
int foldEntry(const UnaryFold &fold, const UnaryFoldGate &gate, uint16_t op, ConstantUnion &out,
              const ConstantUnion &in, bool &warn) {
  int step = firstChainStep(gate);
  if (step == 0) {
    if (uint8_t(fold.basic) < 1 || uint8_t(fold.basic) > 6) {
      fold.message(kInternal, kNotFolded);
      return kFailed;
    }
    step = kStepBitEncoding;
  }
  int32_t v = gate.versionIndex;
  int result = kNotMine;
  for (; step <= kStepOperator; ++step) {
    switch (step) {
    case kStepBitEncoding:
      result = foldBitEncoding(fold, op, out, in);
      break;
    case kStepPackAndBit:
      result = foldPackAndBitBuiltin(fold, op, out, in);
      break;
    case kStepTypeCheck:
      if (!isScalarNumericType(fold.basic)) {
        fold.message(kInternal, kNotFolded);
        return kFailed;
      }
      // The type check folds nothing itself, so the loop moves straight on to the next step
      // without looking at a result.
      continue;
    case kStepHyperbolic:
      result = foldHyperbolicAndRounding(fold, op, out, in);
      break;
    case kStepCommon:
      result = foldCommonBuiltin(fold, op, out, in);
      // Gives versions that enter the chain after the first step a way to the bit encoding
      // operators when the extension is on. A fold made this way warns by the rule of the common
      // step.
      if (result == kNotMine && isBitEncodingEnabled(gate))
        result = foldBitEncoding(fold, op, out, in);
      break;
    default:
      result = foldUnaryOperator(fold, op, out, in);
      break;
    }
    if (result == kFolded)
      warn = warnsForStep(step, v);
    // Success and failure both end the chain; only kNotMine lets the next folder try.
    if (result != kNotMine)
      return result;
  }
  // Still kNotMine if no folder knew the operator, which foldUnary() treats as a failure.
  return result;
}

bool isSinglePassPack(uint16_t op) {
  // The range test depends on these operator codes standing next to each other in their
  // enumeration. The packs listed in resultEntryCount() have a single output entry, so one pass
  // per component would step past the array.
  return (op >= OpPackUnorm2x16 && op <= OpUnpackSnorm4x8) || op == OpUnpackHalf2x16;
}

/// Entries of the result of entry-by-entry operators.
uint32_t resultEntryCount(uint16_t op, uint32_t operandCount) {
  // Pack and unpack change the number of entries; every other operator gives one result per
  // operand component.
  switch (op) {
  case OpPackUnorm2x16:
  case OpPackSnorm2x16:
  case OpPackUnorm4x8:
  case OpPackSnorm4x8:
    return 1;
  case OpUnpackUnorm2x16:
  case OpUnpackSnorm2x16:
  case OpUnpackHalf2x16:
    return 2;
  case OpUnpackUnorm4x8:
  case OpUnpackSnorm4x8:
    return 4;
  default:
    return operandCount;
  }
}

//===-- Whole-operand built-ins ------------------------------------------===//

double sumOfSquares(const ConstantUnion *values, uint32_t count) {
  double sum = 0.0;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are read as float but squared and summed in double: (3, 4) gives 25.
    double v = double(constantGetAsFloat(values[i]));
    sum += v * v;
  }
  return sum;
}

bool isWholeOperandBuiltin(uint16_t op) {
  return op == OpLength || op == OpNormalize || op == OpTranspose || op == OpAny || op == OpAll;
}

/// Folds one of the whole-operand built-ins into a new array; null when
/// memory is short.
ConstantUnion *foldWholeOperand(const ConstantNode &operand, uint16_t op) {
  const GlslType &type = *operand.type;
  uint32_t n = type.getComponentCount();
  const ConstantUnion *in = operand.values;
  bool isDouble = type.basicType == BasicType::Double;
  uint32_t entries = op == OpLength || op == OpAny || op == OpAll ? 1 : n;
  if (op == OpTranspose)
    entries = uint32_t(type.rows) * type.columns;
  ConstantUnion *out = allocateConstantArray(entries);
  if (!out)
    return nullptr;
  switch (op) {
  case OpLength: {
    double length = std::sqrt(sumOfSquares(in, n));
    if (isDouble)
      out[0].setDouble(length);
    else
      out[0].setFloat(float(length));
    break;
  }
  case OpNormalize: {
    // The length is computed once over all entries. A zero vector has length 0, and 0.0 / 0.0
    // makes each component NaN.
    double length = std::sqrt(sumOfSquares(in, n));
    for (uint32_t i = 0; i < n; ++i)
      out[i].setFloat(float(double(constantGetAsFloat(in[i])) / length));
    break;
  }
  case OpTranspose: {
    uint32_t rows = type.rows, columns = type.columns;
    for (uint32_t c = 0; c < columns; ++c) {
      for (uint32_t r = 0; r < rows; ++r) {
        // Entries are stored column by column, so the stride is the row count on input and the
        // column count on output. With 2 columns and 3 rows, column 1, row 0 moves from index 3 to
        // index 1.
        const ConstantUnion &value = in[c * rows + r];
        ConstantUnion &target = out[r * columns + c];
        if (isDouble)
          target.setDouble(constantGetAsDouble(value));
        else
          target.setFloat(constantGetAsFloat(value));
      }
    }
    break;
  }
  default: {
    // One loop serves both built-ins: start is the answer when no entry decides otherwise, true
    // for all and false for any. The first entry that differs from it settles the result.
    bool start = op == OpAll;
    bool result = start;
    for (uint32_t i = 0; i < n; ++i) {
      if ((in[i].value.b != 0) != start) {
        result = !start;
        break;
      }
    }
    out[0].setBool(result);
    break;
  }
  }
  return out;
}

} // namespace

// Version and profile are read once, but the extension state is kept by pointer and asked during
// folding, so it must outlive the gate.
UnaryFoldGate makeUnaryFoldGate(ExtensionState &extensions) {
  UnaryFoldGate gate;
  gate.versionIndex = extensions.getVersionIndex();
  gate.profile = extensions.getProfile();
  gate.extensions = &extensions;
  return gate;
}

// Folds into a new array and leaves the operand's own values untouched. Null means no constant was
// produced.
ConstantNode *foldUnary(ConstantNode &operand, uint16_t op, InfoLog *log, const UnaryFoldGate &gate,
                        const SourceLocation &location) {
  if (!operand.type || !operand.values)
    return nullptr;
  if (isWholeOperandBuiltin(op)) {
    ConstantUnion *values = foldWholeOperand(operand, op);
    // The node is given the operand's type although length, any and all fill only one entry.
    return values ? poolNew<ConstantNode>(location, operand.type, values) : nullptr;
  }
  UnaryFold fold{operand, operand.type->basicType, operand.type->getComponentCount(), log, nullptr};
  uint32_t entries = resultEntryCount(op, fold.count);
  fold.output = allocateConstantArray(entries);
  if (!fold.output)
    return nullptr;
  // Packing built-ins consume the whole operand in one call; all others get one call per
  // component, with input and output at the same index.
  uint32_t passes = isSinglePassPack(op) ? 1 : fold.count;
  for (uint32_t i = 0; i < passes; ++i) {
    bool warn = false;
    int result = foldEntry(fold, gate, op, fold.output[i], operand.values[i], warn);
    // One entry that cannot be folded abandons the whole result, including entries already
    // computed.
    if (result != kFolded) {
      fold.message(kError, kNotFolded);
      return nullptr;
    }
    // Decided anew for each entry, so a vector operand can log this warning once per component.
    if (warn)
      fold.message(kWarning, kNewerVersion);
  }
  return poolNew<ConstantNode>(operand.location, operand.type, fold.output);
}

} // namespace qa
