//===- core/glsl_fe/llvm_codegen/TypedReadEmulation.cpp - Typed-read formats ===//
//
// The format tables, the emulation bindings and the conversions of
// TypedReadEmulation.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/TypedReadEmulation.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

#include <algorithm>

namespace qa {

namespace {

constexpr uint32_t kFormatCodeCount = 48;
/// The surface format code of each GLSL format qualifier index.
constexpr uint32_t kImageSurfaceFormatCodes[kFormatCodeCount] = {
    0,   9,   48,  26,  64,  78,  34,  71,  51,  79,  99, 67, 119, 74, 125, 136,
    131, 129, 52,  101, 68,  120, 75,  126, 10,  49,  97, 27, 65,  117, 35, 72,
    123, 11,  50,  81,  98,  28,  66,  118, 36,  73,  124, 0, 0,   0,   0,  0,
};

/// Surface format codes.
enum : uint32_t {
  kRgba32f = 9,
  kRgba32i = 10,
  kRgba32ui = 11,
  kRg32f = 26,
  kRg32i = 27,
  kRg32ui = 28,
  kR32f = 34,
  kR32i = 35,
  kR32ui = 36,
  kRgba16f = 48,
  kRgba16i = 49,
  /// The read format of the 64-bit texels: four 16-bit unsigned components.
  kRgba16ui = 50,
  kRgba16 = 51,
  kRgba16Snorm = 52,
  kRg16f = 64,
  kRg16i = 65,
  kRg16ui = 66,
  kRg16 = 67,
  kRg16Snorm = 68,
  kR16f = 71,
  kR16i = 72,
  kR16ui = 73,
  kR16 = 74,
  kR16Snorm = 75,
  kR11fG11fB10f = 78,
  kRgb10A2 = 79,
  kRgb10A2ui = 81,
  kRgba8i = 97,
  kRgba8ui = 98,
  kRgba8 = 99,
  kRgba8Snorm = 101,
  kRg8i = 117,
  kRg8ui = 118,
  kRg8 = 119,
  kRg8Snorm = 120,
  kR8i = 123,
  kR8ui = 124,
  kR8 = 125,
  kR8Snorm = 126,
};

constexpr uint8_t kYes = 1, kNo = 0;

// The 64-bit integer formats are read like rg32f: their unpacking joins
// the 16-bit halves of a four-component 16-bit read.
constexpr TypedReadFormatInfo kTypedReadFormats[] = {
    {kRgba32f, 4, 32, kYes, kRgba16ui, kYes},
    {kRgba32i, 4, 32, kYes, kRgba16ui, kYes},
    {kRgba32ui, 4, 32, kYes, kRgba16ui, kYes},
    {kRg32f, 2, 32, kYes, kRgba16ui, kNo},
    {kRg32i, 2, 32, kYes, kRgba16ui, kNo},
    {kRg32ui, 2, 32, kYes, kRgba16ui, kNo},
    {kR32f, 1, 32, kNo, kR32f, kNo},
    {kR32i, 1, 32, kNo, kR32i, kNo},
    {kR32ui, 1, 32, kNo, kR32ui, kNo},
    {kRgba16f, 4, 16, kYes, kRgba16ui, kNo},
    {kRgba16i, 4, 16, kYes, kRgba16ui, kNo},
    {kRgba16ui, 4, 16, kNo, kRgba16ui, kNo},
    {kRgba16, 4, 16, kYes, kRgba16ui, kNo},
    {kRgba16Snorm, 4, 16, kYes, kRgba16ui, kNo},
    {kRg16f, 2, 16, kYes, kRg16ui, kNo},
    {kRg16i, 2, 16, kYes, kRg16ui, kNo},
    {kRg16ui, 2, 16, kNo, kRg16ui, kNo},
    {kRg16, 2, 16, kYes, kRg16ui, kNo},
    {kRg16Snorm, 2, 16, kYes, kRg16ui, kNo},
    {kR16f, 1, 16, kYes, kR16ui, kNo},
    {kR16i, 1, 16, kYes, kR16ui, kNo},
    {kR16ui, 1, 16, kNo, kR16ui, kNo},
    {kR16, 1, 16, kYes, kR16ui, kNo},
    {kR16Snorm, 1, 16, kYes, kR16ui, kNo},
    {kR11fG11fB10f, 3, 0, kYes, kR32ui, kNo},
    {kRgb10A2, 4, 0, kYes, kR32ui, kNo},
    {kRgb10A2ui, 4, 0, kYes, kR32ui, kNo},
    {kRgba8i, 4, 8, kYes, kRgba8ui, kNo},
    {kRgba8ui, 4, 8, kNo, kRgba8ui, kNo},
    {kRgba8, 4, 8, kYes, kRgba8ui, kNo},
    {kRgba8Snorm, 4, 8, kYes, kRgba8ui, kNo},
    {kRg8i, 2, 8, kYes, kRg8ui, kNo},
    {kRg8ui, 2, 8, kNo, kRg8ui, kNo},
    {kRg8, 2, 8, kYes, kRg8ui, kNo},
    {kRg8Snorm, 2, 8, kYes, kRg8ui, kNo},
    {kR8i, 1, 8, kYes, kR8ui, kNo},
    {kR8ui, 1, 8, kNo, kR8ui, kNo},
    {kR8, 1, 8, kYes, kR8ui, kNo},
    {kR8Snorm, 1, 8, kYes, kR8ui, kNo},
};

/// The integer formats whose unpacked components stay i32, with the
/// integer (0, 0, 0, 1) for the components they lack.
constexpr uint32_t kIntegerUnpackFormats[] = {kRg32i, kRg32ui, kRgba16i, kRg16i, kR16i, kRgba8i, kRg8i, kR8i};
/// The normalized formats that families above 12 read as they are.
constexpr uint32_t kDirectlyReadNormalizedFormats[] = {kRgba16,     kRgba16Snorm, kRg16, kRg16Snorm, kR16, kR16Snorm,
                                                       kRgba8,      kRgba8Snorm,  kRg8,  kRg8Snorm,  kR8,  kR8Snorm};

constexpr int32_t kEmulationFamily = 11;

template <size_t N> bool contains(const uint32_t (&table)[N], uint32_t code) {
  return std::find(std::begin(table), std::end(table), code) != std::end(table);
}

/// Unpacking class of a format on family 11.
enum class UnpackClass { None, JoinedFloat, JoinedInteger, Half, SignedInteger, Unorm, Snorm, Packed111110,
                         Unorm1010102, Uint1010102 };

UnpackClass unpackClassOf(uint32_t code) {
  switch (code) {
  case kRg32f:
    return UnpackClass::JoinedFloat;
  case kRg32i: case kRg32ui:
    return UnpackClass::JoinedInteger;
  case kRgba16f: case kRg16f: case kR16f:
    return UnpackClass::Half;
  case kRgba16i: case kRg16i: case kR16i: case kRgba8i: case kRg8i: case kR8i:
    return UnpackClass::SignedInteger;
  case kRgba16: case kRg16: case kR16: case kRgba8: case kRg8: case kR8:
    return UnpackClass::Unorm;
  case kRgba16Snorm: case kRg16Snorm: case kR16Snorm: case kRgba8Snorm: case kRg8Snorm: case kR8Snorm:
    return UnpackClass::Snorm;
  case kR11fG11fB10f:
    return UnpackClass::Packed111110;
  case kRgb10A2:
    return UnpackClass::Unorm1010102;
  case kRgb10A2ui:
    return UnpackClass::Uint1010102;
  default:
    return UnpackClass::None;
  }
}

llvm::Value *bitsOf(llvm::IRBuilder<> &builder, llvm::Value *component) {
  return component->getType()->isIntegerTy(32) ? component : builder.CreateBitCast(component, builder.getInt32Ty());
}

/// Element \p index of \p vector as i32 bits; 0 past its end.
llvm::Value *wordOf(llvm::IRBuilder<> &builder, llvm::Value *vector, uint32_t index) {
  auto *type = llvm::cast<llvm::FixedVectorType>(vector->getType());
  if (index >= type->getNumElements())
    return builder.getInt32(0);
  return bitsOf(builder, builder.CreateExtractElement(vector, builder.getInt32(index)));
}

llvm::Value *floatConstant(llvm::IRBuilder<> &builder, double value) {
  return llvm::ConstantFP::get(builder.getFloatTy(), value);
}

llvm::Value *gather(llvm::IRBuilder<> &builder, llvm::Value *const components[4]) {
  llvm::Type *vectorType = llvm::FixedVectorType::get(components[0]->getType(), 4);
  llvm::Value *vector = llvm::UndefValue::get(vectorType);
  for (uint32_t j = 0; j < 4; ++j)
    vector = builder.CreateInsertElement(vector, components[j], builder.getInt32(j));
  return vector;
}

/// A 16-bit half in the low bits of \p bits, as float.
llvm::Value *halfBitsToFloat(llvm::IRBuilder<> &builder, llvm::Value *bits) {
  return extendToFloat(builder, builder.CreateBitCast(builder.CreateTrunc(bits, builder.getInt16Ty()),
                                                      builder.getHalfTy()));
}

llvm::Value *unsignedScaled(llvm::IRBuilder<> &builder, llvm::Value *bits, double maximum) {
  return builder.CreateFMul(builder.CreateUIToFP(bits, builder.getFloatTy()), floatConstant(builder, 1.0 / maximum));
}

/// \p scaled, or -1.0 where it is below: the snorm clamp.
llvm::Value *clampBelowMinusOne(llvm::IRBuilder<> &builder, llvm::Value *scaled) {
  llvm::Value *minusOne = floatConstant(builder, -1.0);
  return builder.CreateSelect(builder.CreateFCmpOGE(scaled, minusOne), scaled, minusOne);
}

llvm::Value *signedScaled(llvm::IRBuilder<> &builder, llvm::Value *signedBits, double maximum) {
  llvm::Value *scaled =
      builder.CreateFMul(builder.CreateSIToFP(signedBits, builder.getFloatTy()), floatConstant(builder, 1.0 / maximum));
  return clampBelowMinusOne(builder, scaled);
}

/// The three fields of a packed 11-11-10 word, each placed as a half.
void packedFloatFields(llvm::IRBuilder<> &builder, llvm::Value *word, llvm::Value *out[3]) {
  out[0] = builder.CreateShl(builder.CreateAnd(word, 2047), 4);
  out[1] = builder.CreateAnd(builder.CreateLShr(word, 7), 0x7FF0);
  out[2] = builder.CreateAnd(builder.CreateLShr(word, 17), 0x7FE0);
}

/// The four fields of a 10-10-10-2 word.
void tenTenTenTwoFields(llvm::IRBuilder<> &builder, llvm::Value *word, llvm::Value *out[4]) {
  out[0] = builder.CreateAnd(word, 1023);
  out[1] = builder.CreateAnd(builder.CreateLShr(word, 10), 1023);
  out[2] = builder.CreateAnd(builder.CreateLShr(word, 20), 1023);
  out[3] = builder.CreateAnd(builder.CreateLShr(word, 30), 3);
}

void unormTenTenTenTwo(llvm::IRBuilder<> &builder, llvm::Value *word, llvm::Value *out[4]) {
  tenTenTenTwoFields(builder, word, out);
  for (uint32_t j = 0; j < 3; ++j)
    out[j] = unsignedScaled(builder, out[j], 1023.0);
  out[3] = unsignedScaled(builder, out[3], 3.0);
}

llvm::Value *callBitfieldExtract(CodeGenerator &generator, int32_t id, uint32_t width, uint32_t offset,
                                 llvm::Value *value) {
  llvm::Module *module = generator.llvmModule();
  llvm::Function *declaration = module ? getOrvIntrinsicDeclaration(*module, id, {}) : nullptr;
  if (!declaration)
    return nullptr;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  return builder.CreateCall(declaration, {builder.getInt32(width), builder.getInt32(offset), value});
}

} // namespace

uint32_t getImageSurfaceFormatCode(uint32_t formatIndex) {
  return formatIndex < kFormatCodeCount ? kImageSurfaceFormatCodes[formatIndex] : 0;
}

TypedReadFormatInfo getTypedReadFormatInfo(uint32_t code) {
  for (const TypedReadFormatInfo &row : kTypedReadFormats)
    if (row.formatCode == code)
      return row;
  TypedReadFormatInfo none;
  none.formatCode = code;
  none.readFormat = code;
  return none;
}

uint32_t CodeGenerator::typedReadEmulationBase() {
  if (mTypedReadEmulationBase >= 0)
    return uint32_t(mTypedReadEmulationBase);
  // The second bindings follow every storage unit of the stage: its
  // storage blocks', its atomic counters' and its images'.
  uint32_t base = mRegisterAllocator ? mRegisterAllocator->storageUnitCount() : 0;
  mTypedReadEmulationBase = int32_t(base);
  return base;
}

llvm::Value *CodeGenerator::redirectEmulatedImageBinding(uint32_t formatIndex, llvm::Value *bindingIndex) {
  uint32_t code = getImageSurfaceFormatCode(formatIndex);
  if (renderCoreFamily() != kEmulationFamily)
    return bindingIndex;
  TypedReadFormatInfo info = getTypedReadFormatInfo(code);
  if (!info.needsConversion || info.readFormat == code)
    return bindingIndex;
  // Only a bound image is read through a second binding, so its binding is
  // known here; a computed one has no binding to record.
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(bindingIndex);
  if (!constant)
    return nullptr;
  uint32_t base = typedReadEmulationBase();
  uint32_t index = uint32_t(constant->getZExtValue());
  if (mTypedImageReadMappings.size() <= index)
    mTypedImageReadMappings.resize(index + 1, TypedImageReadMapping{0, 0});
  // The entry as the stage results read it: set in the low byte, two reads
  // in the next, the read format in the high word.
  uint64_t key = 1u | uint64_t(info.twoReads) << 8 | uint64_t(info.readFormat) << 32;
  mTypedImageReadMappings[index] = TypedImageReadMapping{key, index + base};
  return builder.CreateAdd(bindingIndex, builder.getInt32(base));
}

llvm::Value *emitIbfe(CodeGenerator &generator, uint32_t width, uint32_t offset, llvm::Value *value) {
  return callBitfieldExtract(generator, kOrvSignedBitfieldExtract, width, offset, value);
}

llvm::Value *emitUbfe(CodeGenerator &generator, uint32_t width, uint32_t offset, llvm::Value *value) {
  return callBitfieldExtract(generator, kOrvUnsignedBitfieldExtract, width, offset, value);
}

llvm::Value *createAShr(CodeGenerator &generator, llvm::Value *value, uint32_t amount, bool exact) {
  // The builder folds a constant value into a constant expression.
  return generator.irBuilder().CreateAShr(value, uint64_t(amount), "", exact);
}

llvm::Value *combineTypedReadHalves(CodeGenerator &generator, uint32_t code, llvm::Value *firstRead,
                                    llvm::Value *secondRead) {
  if (!firstRead || !secondRead)
    return nullptr;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *halves[8];
  for (uint32_t j = 0; j < 4; ++j) {
    halves[j] = wordOf(builder, firstRead, j);
    halves[4 + j] = wordOf(builder, secondRead, j);
  }
  llvm::Value *components[4];
  for (uint32_t j = 0; j < 4; ++j) {
    components[j] =
        builder.CreateOr(builder.CreateAnd(halves[2 * j], 0xFFFF), builder.CreateShl(halves[2 * j + 1], 16));
    if (code == kRgba32f)
      components[j] = builder.CreateBitCast(components[j], builder.getFloatTy());
  }
  return gather(builder, components);
}

llvm::Value *unpackTypedReadResult(CodeGenerator &generator, uint32_t code, llvm::Value *readValue) {
  if (!readValue)
    return nullptr;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  TypedReadFormatInfo info = getTypedReadFormatInfo(code);
  uint32_t bits = info.bitsPerComponent;
  uint32_t n = std::min(info.componentCount, 4u);
  llvm::Value *x[4];
  for (uint32_t j = 0; j < 4; ++j)
    x[j] = wordOf(builder, readValue, j);
  llvm::Value *result[4];
  if (contains(kIntegerUnpackFormats, code)) {
    result[0] = result[1] = result[2] = builder.getInt32(0);
    result[3] = builder.getInt32(1);
  } else {
    result[0] = result[1] = result[2] = floatConstant(builder, 0.0);
    result[3] = floatConstant(builder, 1.0);
  }
  switch (unpackClassOf(code)) {
  case UnpackClass::JoinedFloat:
  case UnpackClass::JoinedInteger:
    for (uint32_t j = 0; j < 2; ++j) {
      result[j] = builder.CreateOr(builder.CreateAnd(x[2 * j], 0xFFFF), builder.CreateShl(x[2 * j + 1], 16));
      if (unpackClassOf(code) == UnpackClass::JoinedFloat)
        result[j] = builder.CreateBitCast(result[j], builder.getFloatTy());
    }
    break;
  case UnpackClass::Half:
    for (uint32_t j = 0; j < n; ++j)
      result[j] = halfBitsToFloat(builder, x[j]);
    break;
  case UnpackClass::SignedInteger:
    for (uint32_t j = 0; j < n; ++j)
      result[j] = builder.CreateSExt(builder.CreateTrunc(x[j], builder.getIntNTy(bits)), builder.getInt32Ty());
    break;
  case UnpackClass::Unorm:
    for (uint32_t j = 0; j < n; ++j)
      result[j] = unsignedScaled(builder, builder.CreateAnd(x[j], (1u << bits) - 1), double((1u << bits) - 1));
    break;
  case UnpackClass::Snorm:
    for (uint32_t j = 0; j < n; ++j)
      result[j] = signedScaled(builder, builder.CreateTrunc(x[j], builder.getIntNTy(bits)),
                               double(((1u << bits) - 1) >> 1));
    break;
  case UnpackClass::Packed111110: {
    llvm::Value *fields[3];
    packedFloatFields(builder, x[0], fields);
    for (uint32_t j = 0; j < 3; ++j)
      result[j] = halfBitsToFloat(builder, fields[j]);
    break;
  }
  case UnpackClass::Unorm1010102:
    unormTenTenTenTwo(builder, x[0], result);
    break;
  case UnpackClass::Uint1010102:
    tenTenTenTwoFields(builder, x[0], result);
    break;
  case UnpackClass::None:
    break;
  }
  return gather(builder, result);
}

llvm::Value *convertTypedReadResult(CodeGenerator &generator, uint32_t code, llvm::Value *readValue) {
  if (!readValue)
    return nullptr;
  if (generator.renderCoreFamily() > 12 && contains(kDirectlyReadNormalizedFormats, code))
    return readValue;
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *w0 = wordOf(builder, readValue, 0);
  llvm::Value *w1 = wordOf(builder, readValue, 1);
  llvm::Value *zero = floatConstant(builder, 0.0);
  llvm::Value *one = floatConstant(builder, 1.0);
  llvm::Value *c[4] = {zero, zero, zero, one};
  // The signed fields are gathered first and scaled together; c[0] to
  // c[signedCount - 1] hold them.
  uint32_t signedCount = 0;
  double signedMaximum = 0.0;
  switch (code) {
  case kRgba16:
    c[2] = unsignedScaled(builder, builder.CreateAnd(w1, 0xFFFF), 65535.0);
    c[3] = unsignedScaled(builder, builder.CreateLShr(w1, 16), 65535.0);
    [[fallthrough]];
  case kRg16:
    c[0] = unsignedScaled(builder, builder.CreateAnd(w0, 0xFFFF), 65535.0);
    c[1] = unsignedScaled(builder, builder.CreateLShr(w0, 16), 65535.0);
    break;
  case kR16:
    c[0] = unsignedScaled(builder, w0, 65535.0);
    break;
  case kRgba16Snorm:
    c[2] = emitIbfe(generator, 16, 0, w1);
    c[3] = createAShr(generator, w1, 16, false);
    signedCount = 4;
    [[fallthrough]];
  case kRg16Snorm:
    c[1] = createAShr(generator, w0, 16, false);
    signedCount = std::max(signedCount, 2u);
    [[fallthrough]];
  case kR16Snorm:
    c[0] = emitIbfe(generator, 16, 0, w0);
    signedCount = std::max(signedCount, 1u);
    signedMaximum = 32767.0;
    break;
  case kR11fG11fB10f: {
    llvm::Value *fields[3];
    packedFloatFields(builder, w0, fields);
    for (uint32_t j = 0; j < 3; ++j)
      c[j] = halfBitsToFloat(builder, fields[j]);
    break;
  }
  case kRgb10A2:
    unormTenTenTenTwo(builder, w0, c);
    break;
  case kRgb10A2ui:
    tenTenTenTwoFields(builder, w0, c);
    for (llvm::Value *&component : c)
      component = builder.CreateBitCast(component, builder.getFloatTy());
    break;
  case kRgba8: {
    llvm::Value *fields[4] = {builder.CreateAnd(w0, 255), emitUbfe(generator, 8, 8, w0),
                              emitUbfe(generator, 8, 16, w0), emitUbfe(generator, 8, 24, w0)};
    for (uint32_t j = 0; j < 4; ++j)
      c[j] = fields[j] ? unsignedScaled(builder, fields[j], 255.0) : nullptr;
    break;
  }
  case kRgba8Snorm:
    c[2] = emitIbfe(generator, 8, 16, w0);
    c[3] = createAShr(generator, w0, 24, false);
    signedCount = 4;
    [[fallthrough]];
  case kRg8Snorm:
    c[1] = emitIbfe(generator, 8, 8, w0);
    signedCount = std::max(signedCount, 2u);
    [[fallthrough]];
  case kR8Snorm:
    c[0] = emitIbfe(generator, 8, 0, w0);
    signedCount = std::max(signedCount, 1u);
    signedMaximum = 127.0;
    break;
  case kRg8:
    c[0] = unsignedScaled(builder, builder.CreateAnd(w0, 255), 255.0);
    c[1] = unsignedScaled(builder, builder.CreateLShr(w0, 8), 255.0);
    break;
  case kR8:
    c[0] = unsignedScaled(builder, w0, 255.0);
    break;
  default:
    return readValue;
  }
  for (uint32_t j = 0; j < signedCount; ++j)
    c[j] = c[j] ? signedScaled(builder, c[j], signedMaximum) : nullptr;
  for (llvm::Value *component : c)
    if (!component)
      return nullptr;
  return gather(builder, c);
}

} // namespace qa
