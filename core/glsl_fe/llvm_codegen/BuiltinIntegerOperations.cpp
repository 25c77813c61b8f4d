//===- core/glsl_fe/llvm_codegen/BuiltinIntegerOperations.cpp - Bit functions
//
// The built-in functions on bit patterns and integers, the packing and
// unpacking functions, the two-result integer functions, the colour-space
// conversions and readAtFragmentSampleZAREL. Functions whose result is
// computed whole (the packing, unpacking, colour-space and render-target
// reads) build it before the component loop; the loop takes its elements.
//
// All masks, shifts and bit constants of the packing functions are i32.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/BuiltinOperations.h"

#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>

namespace qa {

namespace {

/// The colour-space helpers' records.
constexpr uint32_t kRgbToYuvHelper = 36;
constexpr uint32_t kYuvToRgbHelper = 37;

/// The conversion factors by standard (0 BT.601 limited range, 1 BT.601
/// full range, 2 BT.709 limited range), rounded to single precision.
struct ColourStandardVectors {
  // The entry index is the standard operand of the call, so the order of the three values must
  // match the list above in all six arrays. In both tables kr, kg and kb of one standard add up to
  // 1, apart from rounding.
  double kr[3];
  double kg[3];
  double kb[3];
  double scale1[3];
  double scale2[3];
  double offset[3];
};

// scale1 and scale2 here are the reciprocals of those in kYuvToRgbVectors (0.8588 * 1.1644 and
// 0.4392 * 2.2768 are both about 1), while the weights and the offset are the same. A change to
// one table needs the matching change in the other, or a round trip no longer returns the colour
// it began with.
constexpr ColourStandardVectors kRgbToYuvVectors = {
    {0.29899999499320984, 0.29899999499320984, 0.2125999927520752},
    {0.5870000123977661, 0.5870000123977661, 0.7152000069618225},
    {0.11400000005960464, 0.11400000005960464, 0.0722000002861023},
    {0.8588235378265381, 1.0, 0.8588235378265381},
    {0.43921568989753723, 0.5, 0.43921568989753723},
    {0.0625, 0.0, 0.0625},
};

constexpr ColourStandardVectors kYuvToRgbVectors = {
    {0.29899999499320984, 0.29899999499320984, 0.2125999927520752},
    {0.5870000123977661, 0.5870000123977661, 0.7152000069618225},
    {0.11400000005960464, 0.11400000005960464, 0.0722000002861023},
    {1.1643835306167603, 1.0, 1.1643835306167603},
    {2.2767856121063232, 2.0, 2.2767856121063232},
    {0.0625, 0.0, 0.0625},
};

/// One packing or unpacking format: fields of \p bits bits, the value
/// range [low, 1.0] scaled by \p scale.
struct NormFormat {
  // In the formats below, fields * bits is 32, so the fields fill one i32 exactly.
  uint32_t fields;
  uint32_t bits;
  bool isSigned;
  double low;
  // The largest code of a field: 2^bits - 1 when unsigned, 2^(bits - 1) - 1 when signed. Packing
  // multiplies by it and unpacking divides by it.
  double scale;
};

NormFormat normFormatOf(uint32_t kind) {
  switch (kind) {
  case kBuiltinPackUnorm2x16:
  case kBuiltinUnpackUnorm2x16:
    return {2, 16, false, 0.0, 65535.0};
  case kBuiltinPackSnorm2x16:
  case kBuiltinUnpackSnorm2x16:
    return {2, 16, true, -1.0, 32767.0};
  case kBuiltinPackUnorm4x8:
  case kBuiltinUnpackUnorm4x8:
    return {4, 8, false, 0.0, 255.0};
  // Both 4x8 snorm kinds arrive here, and so would a kind that is not a norm format, so a new
  // format needs its own case above.
  default:
    return {4, 8, true, -1.0, 127.0};
  }
}

/// The integer type as wide as the floating type of \p value.
llvm::Type *bitsTypeOf(llvm::Value *value) {
  // A half gives i16, a float i32 and a double i64, so that a bitcast to the result is valid.
  return llvm::Type::getIntNTy(value->getContext(), value->getType()->getPrimitiveSizeInBits());
}

llvm::Value *constantOfWidth(llvm::Type *type, uint64_t value) { return llvm::ConstantInt::get(type, value); }

/// The fields of component 0 of slot 0 as floats in [low, 1.0].
void unpackNorm(BuiltinCall &c) {
  llvm::IRBuilder<> &b = c.b;
  NormFormat format = normFormatOf(c.kind);
  llvm::Value *packed = c.operand(0, 0);
  // Field widths are 8 or 16, so the shift stays below 32 and the masks are 0xff or 0xffff.
  uint32_t fieldMask = (1u << format.bits) - 1;
  uint32_t extension = 32 - format.bits;
  llvm::Type *floatType = b.getFloatTy();
  // Field 0 lies in the lowest bits. With unorm 4x8, 0xff000080 gives element 0 = 128 / 255 and
  // element 3 = 255 / 255 = 1.0.
  for (uint32_t k = 0; k < format.fields; ++k) {
    uint32_t shift = k * format.bits;
    llvm::Value *field = b.CreateAnd(packed, b.getInt32(fieldMask << shift));
    if (shift)
      field = b.CreateLShr(field, b.getInt32(shift));
    llvm::Value *value;
    // The shift pair moves the top bit of the field to bit 31 and back, which copies it over the
    // upper bits. A 16-bit field 0x8000 becomes 0x80000000 and then -32768; without this it would
    // convert as +32768.
    if (format.isSigned)
      value = b.CreateSIToFP(b.CreateAShr(b.CreateShl(field, b.getInt32(extension)), b.getInt32(extension)), floatType);
    else
      value = b.CreateUIToFP(field, floatType);
    value = b.CreateFDiv(value, llvm::ConstantFP::get(floatType, format.scale));
    // The signed formats need the lower bound because their lowest code lies one step beyond
    // -scale: an 8-bit -128 / 127 is about -1.008 and has to become -1.0.
    c.elements[k] = c.generator.emitClampScalar(value, llvm::ConstantFP::get(floatType, format.low),
                                                llvm::ConstantFP::get(floatType, 1.0), ValueClass::Float);
    if (!c.elements[k])
      c.failed = true;
  }
}

/// The leading components of slot 0 scaled, rounded to nearest even and
/// packed into one i32.
void packNorm(BuiltinCall &c) {
  llvm::IRBuilder<> &b = c.b;
  NormFormat format = normFormatOf(c.kind);
  // The 16-bit formats run in float, the 8-bit ones in the operation type.
  llvm::Type *rangeType = format.bits == 16 ? b.getFloatTy() : c.type;
  llvm::Value *low = llvm::ConstantFP::get(rangeType, format.low);
  // 65535 is above the largest finite half (65504) and 32767 has no exact half value, so the
  // 16-bit scales cannot be held in half. 255 and 127 can.
  llvm::Value *scale = llvm::ConstantFP::get(rangeType, format.scale);
  uint32_t fieldMask = (1u << format.bits) - 1;
  llvm::Value *packed = nullptr;
  for (uint32_t k = 0; k < format.fields; ++k) {
    llvm::Value *value = c.operand(0, k);
    // A failed operand read shows in c.failed, so the flag is tested before the value is used.
    if (c.failed)
      return;
    // The clamp comes before the scaling so that the later conversion to integer stays within the
    // field: an input of 2.0 becomes 1.0 and packs as the full code. A conversion of an
    // out-of-range float would be poison in LLVM.
    value = c.generator.emitClampScalar(value, low, c.floating(1.0), c.classOf(0));
    if (!value) {
      c.failed = true;
      return;
    }
    value = b.CreateFMul(value, scale);
    // The half product is widened here because the rounding intrinsic below is called without a
    // type overload; a double takes the separate callRoundEvenF64 path.
    if (value->getType()->isHalfTy())
      value = b.CreateFPExt(value, b.getFloatTy());
    // Ties go to the even code: 0.5 in unorm 4x8 scales to 127.5 and packs as 128.
    llvm::Value *rounded = value->getType()->isDoubleTy() ? c.ir.callRoundEvenF64(value)
                                                          : c.ir.callOrv(kOrvRoundNearestEven, {}, {value});
    if (!rounded) {
      c.failed = true;
      return;
    }
    // Negative snorm values need the signed conversion, since FPToUI of a negative number is
    // poison.
    llvm::Value *q =
        format.isSigned ? b.CreateFPToSI(rounded, b.getInt32Ty()) : b.CreateFPToUI(rounded, b.getInt32Ty());
    // The mask strips the sign extension of negative codes: -127 is 0xffffff81 and has to shrink
    // to 0x81, or its upper ones would overwrite the higher fields in the OR.
    llvm::Value *field = b.CreateAnd(q, b.getInt32(fieldMask));
    if (k)
      field = b.CreateShl(field, b.getInt32(k * format.bits));
    // The first field starts the word, so packed is null until then.
    packed = packed ? b.CreateOr(packed, field) : field;
  }
  c.elements[0] = packed;
}

// Component 0 lands in the low 16 bits under a little-endian data layout: (1.0, -2.0) is 0x3c00
// and 0xc000 and gives 0xc0003c00.
void packHalf(BuiltinCall &c) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *pair = llvm::UndefValue::get(llvm::FixedVectorType::get(b.getHalfTy(), 2));
  for (uint32_t k = 0; k < 2; ++k)
    pair = b.CreateInsertElement(pair, b.CreateFPTrunc(c.operand(0, k), b.getHalfTy()), b.getInt32(k));
  c.elements[0] = b.CreateBitCast(pair, b.getInt32Ty());
}

// The two 32-bit components are joined by bit pattern, with no numeric conversion; the float
// vector is just a carrier. Component 0 becomes the low word under a little-endian data layout, so
// (0, 0x3ff00000) gives 1.0.
void packDouble(BuiltinCall &c) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *pair = llvm::UndefValue::get(llvm::FixedVectorType::get(b.getFloatTy(), 2));
  for (uint32_t k = 0; k < 2; ++k)
    pair = b.CreateInsertElement(pair, b.CreateBitCast(c.operand(0, k), b.getFloatTy()), b.getInt32(k));
  c.elements[0] = b.CreateBitCast(pair, b.getDoubleTy());
}

/// Element k of \p vector into elements[k] for k below \p count.
void extractElements(BuiltinCall &c, llvm::Value *vector, uint32_t count) {
  // Callers pass call results straight in, so a null from a failed call is turned into c.failed
  // here.
  if (!vector) {
    c.failed = true;
    return;
  }
  for (uint32_t k = 0; k < count; ++k)
    c.elements[k] = c.b.CreateExtractElement(vector, c.b.getInt32(k));
}

// Selects the factor at run time, as the standard is a value in the generated code: with standard
// 2, kr yields 0.2126. The index must be 0 to 2, since extracting past the end of a vector gives
// poison.
llvm::Value *standardVector(BuiltinCall &c, const double (&values)[3], llvm::Value *standard) {
  llvm::Constant *elements[3];
  for (uint32_t s = 0; s < 3; ++s)
    elements[s] = llvm::ConstantFP::get(c.type, values[s]);
  return c.b.CreateExtractElement(llvm::ConstantVector::get(elements), standard);
}

void convertColourSpace(BuiltinCall &c) {
  bool toYuv = c.kind == kBuiltinRgbToYuv;
  const ColourStandardVectors &vectors = toYuv ? kRgbToYuvVectors : kYuvToRgbVectors;
  // Picks the precision column of the helper record: 1 for half, otherwise 0 for float. The
  // constants built below use c.type, so they have to agree with this choice.
  llvm::Function *helper = c.generator.getHelperFunction(toYuv ? kRgbToYuvHelper : kYuvToRgbHelper,
                                                         c.type->isHalfTy() ? 1 : 0);
  llvm::Value *standard = c.operand(1, 0);
  if (!helper || c.failed) {
    c.failed = true;
    return;
  }
  // The arguments are positional: three colour components, the six factors of the chosen standard,
  // then 0.5. Their order and number must match the parameters in the helper's text.
  llvm::Value *arguments[10] = {c.operand(0, 0),
                                c.operand(0, 1),
                                c.operand(0, 2),
                                standardVector(c, vectors.kr, standard),
                                standardVector(c, vectors.kg, standard),
                                standardVector(c, vectors.kb, standard),
                                standardVector(c, vectors.scale1, standard),
                                standardVector(c, vectors.scale2, standard),
                                standardVector(c, vectors.offset, standard),
                                c.floating(0.5)};
  extractElements(c, c.b.CreateCall(helper, arguments), 3);
}

/// (mantissa, exponent): x = mantissa * 2^exponent with |mantissa| in
/// [0.5, 1); a zero keeps its sign with exponent 0.
BuiltinComponent emitFrexp(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  // Whatever is not double is handled as 32 bits wide, so x must be float or double for the
  // bitcast to be valid.
  bool wide = x->getType()->isDoubleTy();
  llvm::Type *bitsType = wide ? b.getInt64Ty() : b.getInt32Ty();
  llvm::Value *bits = b.CreateBitCast(x, bitsType);
  llvm::Value *magnitude = b.CreateAnd(bits, constantOfWidth(bitsType, wide ? 0x7fffffffffffffffull : 0x7fffffffu));
  llvm::Value *field = b.CreateAnd(magnitude, constantOfWidth(bitsType, wide ? 0x7ff0000000000000ull : 0x7f800000u));
  // The value subtracted is one less than the exponent bias (126 for 127, 1022 for 1023) because
  // the mantissa is in [0.5, 1) and not [1, 2). For 8.0 the field is 130, giving exponent 4 and
  // mantissa 0.5.
  llvm::Value *exponent = b.CreateSub(b.CreateLShr(field, constantOfWidth(bitsType, wide ? 52 : 23)),
                                      constantOfWidth(bitsType, wide ? 1022 : 126));
  llvm::Value *signAndMantissa =
      b.CreateAnd(bits, constantOfWidth(bitsType, wide ? 0x800fffffffffffffull : 0x807fffffu));
  // Overwrites the exponent field with that of 0.5 and keeps sign and fraction: -6.0 is 0xc0c00000
  // and becomes 0xbf400000, which is -0.75, with exponent 3.
  llvm::Value *mantissa =
      b.CreateOr(signAndMantissa, constantOfWidth(bitsType, wide ? 0x3fe0000000000000ull : 0x3f000000u));
  // Compares without the sign bit so that -0.0 matches too. Without the selects a zero would come
  // out as 0.5 with exponent -126.
  llvm::Value *zero = b.CreateICmpEQ(magnitude, constantOfWidth(bitsType, 0));
  BuiltinComponent out;
  out.v = b.CreateBitCast(b.CreateSelect(zero, bits, mantissa), c.type);
  out.w = b.CreateSelect(zero, constantOfWidth(bitsType, 0), exponent);
  // The double path computes the exponent in i64, and an integer output takes it as i32. The float
  // path already has i32.
  if (wide && (isSignedValueClass(c.outClass) || isUnsignedValueClass(c.outClass)))
    out.w = b.CreateTrunc(out.w, b.getInt32Ty());
  return out;
}

/// x * 2^t with 2^t built in the exponent field; exponents below the
/// smallest normal give 0.
llvm::Value *emitLdexp(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  llvm::Value *t = c.operand(1, i);
  bool wide = x->getType()->isDoubleTy();
  llvm::Type *bitsType = wide ? b.getInt64Ty() : b.getInt32Ty();
  if (wide)
    t = b.CreateSExt(t, bitsType);
  // Adding the bias turns t into the exponent field of 2^t: t = 3 gives 130, and shifted by 23
  // that is 0x41000000, or 8.0.
  llvm::Value *biased = b.CreateAdd(t, constantOfWidth(bitsType, wide ? 1023 : 127));
  llvm::Value *zero = constantOfWidth(bitsType, 0);
  // Must precede the shift and mask. For t = -130 the biased value is -3, whose low eight bits are
  // 253, so the product would be scaled by 2^126 and not become zero.
  biased = b.CreateSelect(b.CreateICmpSGT(biased, zero), biased, zero);
  llvm::Value *field = b.CreateAnd(b.CreateShl(biased, constantOfWidth(bitsType, wide ? 52 : 23)),
                                   constantOfWidth(bitsType, wide ? 0x7ff0000000000000ull : 0x7f800000u));
  return b.CreateFMul(b.CreateBitCast(field, c.type), x);
}

/// isnan and isinf on the bit pattern of x.
llvm::Value *emitClassTest(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  llvm::Type *bitsType = bitsTypeOf(x);
  llvm::Value *bits = b.CreateBitCast(x, bitsType);
  // The masks follow the operand's own width, so half, float and double are all tested without
  // widening. Integer compares also keep the result independent of fast-math flags that assume no
  // NaN or infinity.
  uint32_t width = bitsType->getIntegerBitWidth();
  uint64_t exponentMask = width == 16 ? 0x7c00u : width == 32 ? 0x7f800000u : 0x7ff0000000000000ull;
  uint64_t mantissaMask = width == 16 ? 0x3ffu : width == 32 ? 0x7fffffu : 0xfffffffffffffull;
  uint64_t magnitudeMask = width == 16 ? 0x7fffu : width == 32 ? 0x7fffffffu : 0x7fffffffffffffffull;
  llvm::Value *exponent = constantOfWidth(bitsType, exponentMask);
  // Infinity has all exponent bits set and a zero fraction. Dropping the sign lets one compare
  // match both: 0xff800000 becomes 0x7f800000.
  if (c.kind == kBuiltinIsinf)
    return b.CreateICmpEQ(b.CreateAnd(bits, constantOfWidth(bitsType, magnitudeMask)), exponent);
  // A NaN has the same exponent but a nonzero fraction, as in 0x7fc00000, so both conditions are
  // needed to tell it from infinity.
  llvm::Value *allOnes = b.CreateICmpEQ(b.CreateAnd(bits, exponent), exponent);
  llvm::Value *fraction = b.CreateICmpNE(b.CreateAnd(bits, constantOfWidth(bitsType, mantissaMask)),
                                         constantOfWidth(bitsType, 0));
  return b.CreateAnd(allOnes, fraction);
}

// Returns two results for one component: v is the sum, the difference or the high half of a
// product, and w is the second output.
BuiltinComponent emitWideArithmetic(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  llvm::Value *y = c.operand(1, i);
  BuiltinComponent out;
  switch (c.kind) {
  case kBuiltinUaddCarry:
  case kBuiltinUsubBorrow: {
    int32_t id = c.kind == kBuiltinUaddCarry ? kOrvAddWithCarry : kOrvSubtractWithBorrow;
    // The intrinsic returns both results in one two-element vector, hence the two overload types:
    // the vector and its element. Element 0 is the sum or difference, element 1 the carry or
    // borrow.
    llvm::Value *pair = c.ir.callOrv(id, {llvm::FixedVectorType::get(c.type, 2), c.type}, {x, y});
    if (pair) {
      out.v = b.CreateExtractElement(pair, b.getInt32(0));
      out.w = b.CreateExtractElement(pair, b.getInt32(1));
    }
    break;
  }
  case kBuiltinUmulExtended:
    // The high word goes to v: 0x80000000 * 4 gives 2.
    out.v = c.ir.callOrv(kOrvUnsignedMultiplyHigh, {c.type}, {x, y});
    out.w = b.CreateNUWMul(x, y);
    break;
  default:
    out.v = c.ir.callOrv(kOrvSignedMultiplyHigh, {c.type}, {x, y});
    out.w = b.CreateNSWMul(x, y);
    break;
  }
  return out;
}

/// bitfieldExtract and bitfieldInsert; a 32-bit field is the value (or the
/// insert) itself.
llvm::Value *emitBitfield(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  llvm::Value *x = c.operand(0, i);
  if (c.kind == kBuiltinBitfieldExtract) {
    // The offset and the bit count are read from component 0 whatever i is, because one scalar
    // pair serves all components of the value.
    llvm::Value *offset = c.operand(1, 0);
    llvm::Value *bits = c.operand(2, 0);
    ValueClass valueClass = c.classOf(0);
    // The class decides between sign and zero extension of the field. Any other class returns
    // null, which emitIntegerComponent reports as false.
    if (valueClass != ValueClass::Int && valueClass != ValueClass::Uint)
      return nullptr;
    int32_t id = valueClass == ValueClass::Int ? kOrvSignedBitfieldExtract : kOrvUnsignedBitfieldExtract;
    // The intrinsic takes the width first, then the offset, then the value, which is not the order
    // of the operand slots.
    llvm::Value *extracted = c.ir.callOrv(id, {}, {bits, offset, x});
    return extracted ? b.CreateSelect(b.CreateICmpEQ(bits, b.getInt32(32)), x, extracted) : nullptr;
  }
  llvm::Value *insert = c.operand(1, i);
  llvm::Value *offset = c.operand(2, 0);
  llvm::Value *bits = c.operand(3, 0);
  llvm::Value *inserted = c.ir.callOrv(kOrvBitfieldInsert, {}, {bits, offset, insert, x});
  return inserted ? b.CreateSelect(b.CreateICmpEQ(bits, b.getInt32(32)), insert, inserted) : nullptr;
}

llvm::Value *emitFindMsb(BuiltinCall &c, uint32_t i) {
  llvm::IRBuilder<> &b = c.b;
  // The signed intrinsic serves Int operands, where a negative value is searched for its highest
  // zero bit and not its highest one bit.
  int32_t id = c.classOf(0) == ValueClass::Int ? kOrvFirstBitSignedHigh : kOrvFirstBitHigh;
  llvm::Value *r = c.ir.callOrv(id, {}, {c.operand(0, i)});
  if (!r)
    return nullptr;
  // The intrinsic counts from bit 31 downwards, so the result is flipped: for the value 1 it
  // returns 31, which becomes 0. The -1 for no bit found has to pass unchanged, as 31 - (-1) would
  // give 32.
  return b.CreateSelect(b.CreateICmpEQ(r, b.getInt32(-1)), r, b.CreateSub(b.getInt32(31), r));
}

} // namespace

// The two range tests depend on the order of the kind enumerators. A kind inserted between the end
// points joins this family and then needs a case in the functions below.
bool isIntegerFamilyKind(uint32_t kind) {
  return kind == kBuiltinIsnan || kind == kBuiltinIsinf || kind == kBuiltinBitsCast ||
         (kind >= kBuiltinFrexp && kind <= kBuiltinFindMsb) ||
         (kind >= kBuiltinReadAtSample && kind <= kBuiltinYuvToRgb);
}

// The return value tells whether the kind belongs to this family, not whether the work succeeded;
// errors are left in c.failed. It has to run before emitIntegerComponent, whose default case reads
// the elements filled here.
bool prepareIntegerCall(BuiltinCall &c) {
  if (!isIntegerFamilyKind(c.kind))
    return false;
  llvm::IRBuilder<> &b = c.b;
  switch (c.kind) {
  case kBuiltinUnpackUnorm2x16:
  case kBuiltinUnpackSnorm2x16:
  case kBuiltinUnpackUnorm4x8:
  case kBuiltinUnpackSnorm4x8:
    unpackNorm(c);
    break;
  case kBuiltinPackUnorm2x16:
  case kBuiltinPackSnorm2x16:
  case kBuiltinPackUnorm4x8:
  case kBuiltinPackSnorm4x8:
    packNorm(c);
    break;
  case kBuiltinPackHalf2x16:
    packHalf(c);
    break;
  case kBuiltinPackDouble2x32:
    packDouble(c);
    break;
  case kBuiltinUnpackHalf2x16: {
    // The reverse of packHalf: 0xc0003c00 splits into 1.0 and -2.0, low half first on a
    // little-endian layout.
    llvm::Value *pair = b.CreateBitCast(c.operand(0, 0), llvm::FixedVectorType::get(b.getHalfTy(), 2));
    for (uint32_t k = 0; k < 2; ++k)
      c.elements[k] = b.CreateFPExt(b.CreateExtractElement(pair, b.getInt32(k)), b.getFloatTy());
    break;
  }
  case kBuiltinUnpackDouble2x32:
    // The reverse of packDouble, with the words in the same order: 1.0 gives (0, 0x3ff00000).
    extractElements(c, b.CreateBitCast(c.operand(0, 0), llvm::FixedVectorType::get(b.getInt32Ty(), 2)), 2);
    break;
  case kBuiltinReadAtSample: {
    llvm::Value *index = c.operand(0, 0);
    llvm::Value *sample = c.operand(1, 0);
    extractElements(c, c.ir.callOrv(kOrvRenderTargetReadSampleFreq, {}, {index, sample}), 4);
    break;
  }
  case kBuiltinRgbToYuv:
  case kBuiltinYuvToRgb:
    convertColourSpace(c);
    break;
  // The remaining kinds are computed per component, so nothing is prepared for them.
  default:
    break;
  }
  return true;
}

// Produces component i in out.v, and for frexp and the wide arithmetic kinds a second result in
// out.w.
bool emitIntegerComponent(BuiltinCall &c, uint32_t i, BuiltinComponent &out) {
  llvm::IRBuilder<> &b = c.b;
  switch (c.kind) {
  case kBuiltinBitsCast: {
    llvm::Value *x = c.operand(0, i);
    // The operand class sets the direction: floating operands become i32, others float. Both types
    // have 32 bits, so the operand must as well.
    out.v = b.CreateBitCast(x, isFloatingValueClass(c.classOf(0)) ? b.getInt32Ty() : b.getFloatTy());
    break;
  }
  case kBuiltinIsnan:
  case kBuiltinIsinf:
    out.v = emitClassTest(c, i);
    break;
  case kBuiltinFrexp:
    out = emitFrexp(c, i);
    break;
  case kBuiltinLdexp:
    out.v = emitLdexp(c, i);
    break;
  case kBuiltinUaddCarry:
  case kBuiltinUsubBorrow:
  case kBuiltinUmulExtended:
  case kBuiltinImulExtended:
    out = emitWideArithmetic(c, i);
    break;
  case kBuiltinBitfieldExtract:
  case kBuiltinBitfieldInsert:
    out.v = emitBitfield(c, i);
    break;
  case kBuiltinBitfieldReverse:
    out.v = c.ir.callOrv(kOrvBitfieldReverse, {}, {c.operand(0, i)});
    break;
  case kBuiltinBitCount:
    out.v = c.ir.callLlvm(llvm::Intrinsic::ctpop, c.operand(0, i));
    break;
  case kBuiltinFindLsb:
    // This result is used as it comes, since it already counts from bit 0; emitFindMsb has to
    // convert its own.
    out.v = c.ir.callOrv(kOrvFirstBitLow, {}, {c.operand(0, i)});
    break;
  case kBuiltinFindMsb:
    out.v = emitFindMsb(c, i);
    break;
  default:
    // Takes the element that prepareIntegerCall stored. The bound keeps i inside the array, and a
    // component beyond it yields null and so a false return.
    out.v = i < kOperandSlotComponents ? c.elements[i] : nullptr;
    break;
  }
  return out.v != nullptr;
}

} // namespace qa
