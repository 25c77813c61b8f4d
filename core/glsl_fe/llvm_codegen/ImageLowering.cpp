//===- core/glsl_fe/llvm_codegen/ImageLowering.cpp - Image built-ins ------===//
//
// The operator table, the intrinsic forms of ImageLowering.h, and
// CodeGenerator's emitImageFunction and emitImageOperation.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/ImageLowering.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ResourceSizes.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/llvm_codegen/TextureLowering.h"
#include "core/glsl_fe/llvm_codegen/TypedReadEmulation.h"
#include "core/glsl_fe/llvm_codegen/ValueTypes.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ImageFormats.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

#include <iterator>

namespace qa {

namespace {

// Each row holds the operator code, its intrinsic and whether the call carries a sample operand.
// emitImageOperation takes only the sample flag from the row and picks the intrinsic in its own
// switch, so a new row that is not a plain atomic also needs a case there. For example, 235 is an
// atomic with a sample, so its data starts at operand 3 instead of 2.
constexpr ImageOperatorRow kImageOperators[] = {
    {229, kOrvTypedRead, 0},          {230, kOrvLoadPointer, 0},        {231, kOrvTypedRead, 1},
    {232, kOrvTypedWrite, 0},         {233, kOrvTypedWrite, 1},         {234, kOrvDwordAtomicTyped, 0},
    {235, kOrvDwordAtomicTyped, 1},   {236, kOrvDwordAtomicTyped, 0},   {237, kOrvDwordAtomicTyped, 1},
    {238, kOrvDwordAtomicTyped, 0},   {239, kOrvDwordAtomicTyped, 1},   {240, kOrvDwordAtomicTyped, 0},
    {241, kOrvDwordAtomicTyped, 1},   {242, kOrvDwordAtomicTyped, 0},   {243, kOrvDwordAtomicTyped, 1},
    {244, kOrvDwordAtomicTyped, 0},   {245, kOrvDwordAtomicTyped, 1},   {246, kOrvDwordAtomicTyped, 0},
    {247, kOrvDwordAtomicTyped, 1},   {248, kOrvDwordAtomicTyped, 0},   {249, kOrvDwordAtomicTyped, 1},
    {250, kOrvDwordAtomicTyped, 0},   {251, kOrvDwordAtomicTyped, 1},   {252, kOrvCompareExchangeTyped, 0},
    {253, kOrvCompareExchangeTyped, 1},
};

/// Resource kind of an image's GetBufferPtr.
constexpr uint32_t kImageResource = 1;
/// Address spaces of an image addressed through its binding value.
constexpr uint32_t kHandleImageSpace = 0x60000;
// Used when the binding value is not a constant, as there is then no number to add to the base
// space.
constexpr uint32_t kComputedHandleImageSpace = 0x160000;
// The core family whose typed reads may go through a substitute format. Later families convert
// each typed read result instead, and earlier ones use it as it comes.
constexpr int32_t kEmulationFamily = 11;
// Together with the next constant this bounds a range test on the enumerators, which relies on the
// multisample array image types being contiguous in BasicType.
constexpr uint8_t kFirstMultisampleArrayImage = uint8_t(BasicType::Image2DMSArray);
constexpr uint8_t kLastMultisampleArrayImage = uint8_t(BasicType::UImage2DMSArray);

// Null means that there is no module or no declaration. The emit functions pass the null upwards,
// and emitImageFunction turns it into the unsupported status.
llvm::Value *callIntrinsic(CodeGenerator &generator, int32_t id, llvm::ArrayRef<llvm::Type *> overloads,
                           llvm::ArrayRef<llvm::Value *> operands) {
  llvm::Module *module = generator.llvmModule();
  llvm::Function *declaration = module ? getOrvIntrinsicDeclaration(*module, id, overloads) : nullptr;
  if (!declaration)
    return nullptr;
  return generator.irBuilder().CreateCall(declaration, operands);
}

// An operand that is not there reads as null, so optional operands need no separate count check.
// The component index j is not checked and must be below 4.
llvm::Value *component(const std::vector<TextureArgument> &operands, size_t index, uint32_t j) {
  return index < operands.size() ? operands[index].components[j] : nullptr;
}

bool isUnsignedClass(ValueClass valueClass) {
  return valueClass == ValueClass::Uint || valueClass == ValueClass::Uint16;
}
bool isFloatingClass(ValueClass valueClass) {
  return valueClass == ValueClass::Float || valueClass == ValueClass::Half || valueClass == ValueClass::Double;
}

/// A coordinate as i32: zero when absent, the i32 behind a truncation,
/// else zero-extended.
llvm::Value *coordinate(CodeGenerator &generator, llvm::Value *value) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  return value ? toUint32(builder, value) : builder.getInt32(0);
}

/// The data operand of an atomic as i32: a float's bits, an unsigned value
/// zero-extended, any other sign-extended.
llvm::Value *atomicData(CodeGenerator &generator, const TextureArgument &operand) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *value = operand.components[0];
  if (!value)
    return builder.getInt32(0);
  // A half is widened to float before the cast, because the bit cast to i32 needs a 32-bit source.
  if (value->getType()->isFloatingPointTy())
    return builder.CreateBitCast(extendToFloat(builder, value), builder.getInt32Ty());
  // LLVM integers carry no sign, so the operand's value class decides the extension. An i16 0xFFFF
  // becomes 65535 for an unsigned class and 0xFFFFFFFF for a signed one.
  return convertToValueClass(builder, isUnsignedClass(operand.valueClass) ? ValueClass::Uint : ValueClass::Int,
                             value);
}

/// The four store components of \p operand as float bits; false when one
/// has no 32-bit form.
bool storeData(CodeGenerator &generator, const TextureArgument &operand, llvm::Value *data[4]) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *type = typeForValueClass(generator.types(), operand.valueClass);
  for (uint32_t j = 0; j < 4; ++j) {
    llvm::Value *value = operand.components[j];
    // A missing component is stored as zero of the operand's own class, or as an i32 zero when
    // that class has no type.
    if (!value)
      value = type ? llvm::Constant::getNullValue(type) : builder.getInt32(0);
    data[j] = toFloatBitsIfNeeded(builder, value, isUnsignedClass(operand.valueClass));
    // The array may be partly filled at this point, so the caller must not use it after a false
    // result.
    if (!data[j])
      return false;
  }
  return true;
}

/// z * 2^(k - 1) + sample, k the fourth value of the image's sample info.
llvm::Value *foldSampleIntoLayer(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample, llvm::Value *z) {
  // The samples of one layer lie next to each other in the folded index. With k = 3 the step is 4,
  // so layer 2, sample 1 becomes 2 * 4 + 1 = 9. The shift amount is k - 1, so k must be at least
  // 1, and the sample must be below the step to stay inside its layer.
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Value *info = callIntrinsic(generator, kOrvSampleInfoPointer, {image->getType()}, {image});
  if (!info)
    return nullptr;
  llvm::Value *k = builder.CreateExtractElement(info, builder.getInt32(3));
  k = builder.CreateSub(k, builder.getInt32(1));
  llvm::Value *step = builder.CreateShl(builder.getInt32(1), k);
  return builder.CreateAdd(builder.CreateMul(z, step), sample);
}

/// The image variable an operand reads, through array subscripts; null for
/// any other operand.
SymbolNode *imageVariable(TreeNode *operand) {
  // For images[i][2] the walk passes both subscripts and ends at the symbol images. A selection of
  // a struct member ends it with null, since the variable found behind it would not be the image
  // itself.
  while (BinaryNode *index = operand ? operand->getAsBinary() : nullptr) {
    if (index->op != OpIndexDirect && index->op != OpIndexIndirect)
      return nullptr;
    operand = index->left;
  }
  return operand ? operand->getAsSymbol() : nullptr;
}

/// The constant of component \p j of a missing format component: 0 for the
/// first three, 1 for the fourth, in \p type.
llvm::Value *missingComponent(llvm::Type *type, uint32_t j) {
  uint32_t value = j == 3 ? 1 : 0;
  if (type->isFloatingPointTy())
    return llvm::ConstantFP::get(type, double(value));
  return llvm::ConstantInt::get(type, value);
}

} // namespace

const ImageOperatorRow *findImageOperator(uint32_t code) {
  for (const ImageOperatorRow &row : kImageOperators)
    if (row.code == code)
      return &row;
  return nullptr;
}

// The intrinsic is overloaded on both the four-element result vector and the image pointer type. A
// zero stands between y and z, so z is the fourth operand here, whereas the typed intrinsics take
// x, y and z in a row after the image.
llvm::Value *emitSampledImageLoad(CodeGenerator &generator, llvm::Value *image, bool halfResult, llvm::Value *x,
                                  llvm::Value *y, llvm::Value *z) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::Type *element = halfResult ? builder.getHalfTy() : builder.getFloatTy();
  llvm::Value *i0 = builder.getInt32(0);
  return callIntrinsic(generator, kOrvLoadPointer, {llvm::FixedVectorType::get(element, 4), image->getType()},
                       {x, y, i0, z, image, i0, i0, i0});
}

// The four multisample forms serve array images, where layer and sample must share the one
// remaining coordinate. Each gives null when the sample info intrinsic cannot be called.
llvm::Value *emitMultisampleTypedRead(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                      llvm::Value *x, llvm::Value *y, llvm::Value *z) {
  llvm::Value *layer = foldSampleIntoLayer(generator, image, sample, z);
  return layer ? callIntrinsic(generator, kOrvTypedRead, {image->getType()}, {image, x, y, layer}) : nullptr;
}

// The data must already be in the form storeData produces. The zero after the layer fills the same
// operand as in the store of an image that is not a multisample array.
llvm::Value *emitMultisampleTypedWrite(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                       llvm::Value *x, llvm::Value *y, llvm::Value *z, llvm::Value *const data[4]) {
  llvm::Value *layer = foldSampleIntoLayer(generator, image, sample, z);
  if (!layer)
    return nullptr;
  return callIntrinsic(generator, kOrvTypedWrite, {image->getType()},
                       {image, x, y, layer, generator.irBuilder().getInt32(0), data[0], data[1], data[2], data[3]});
}

llvm::Value *emitMultisampleTypedAtomic(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                        llvm::Value *x, llvm::Value *y, llvm::Value *z, llvm::Value *value,
                                        llvm::Value *atomicOp) {
  llvm::Value *layer = foldSampleIntoLayer(generator, image, sample, z);
  if (!layer)
    return nullptr;
  return callIntrinsic(generator, kOrvDwordAtomicTyped, {image->getType()}, {image, x, y, layer, value, atomicOp});
}

// The compare value comes before the new value, in the order the source operands have.
llvm::Value *emitMultisampleTypedCompareExchange(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                                 llvm::Value *x, llvm::Value *y, llvm::Value *z,
                                                 llvm::Value *compare, llvm::Value *value) {
  llvm::Value *layer = foldSampleIntoLayer(generator, image, sample, z);
  if (!layer)
    return nullptr;
  return callIntrinsic(generator, kOrvCompareExchangeTyped, {image->getType()}, {image, x, y, layer, compare, value});
}

// Operand 0 is the binding, operand 1 the coordinates, then the sample if the row has one, then
// the data. The result is the raw intrinsic value, converted only for reads that need it; for a
// store it is the call itself, so a null result means failure for every kind of operation.
llvm::Value *CodeGenerator::emitImageOperation(uint32_t code, const std::vector<TextureArgument> &operands,
                                               const ImageAccess &access) {
  const ImageOperatorRow *row = findImageOperator(code);
  llvm::Value *binding = component(operands, 0, 0);
  // These checks come before any instruction is emitted, so a rejected call leaves nothing behind
  // in the block.
  if (!row || !binding || !binding->getType()->isIntegerTy(32))
    return nullptr;
  uint32_t formatCode = getImageSurfaceFormatCode(access.formatIndex);
  bool read = code == kImageLoad || code == kImageLoadSample;
  int32_t family = renderCoreFamily();

  llvm::Value *image = nullptr;
  bool twoHalves = false;
  // The binding value itself becomes the pointer, and the address space tells how it is addressed.
  // A constant binding of 5 gives the space 0x60005.
  if (access.rawBindingIndex) {
    auto *constant = llvm::dyn_cast<llvm::ConstantInt>(binding);
    uint32_t space =
        constant ? kHandleImageSpace + uint32_t(constant->getZExtValue()) : kComputedHandleImageSpace;
    image = builder.CreateIntToPtr(binding, llvm::PointerType::get(builder.getInt32Ty(), space));
  } else {
    // Only reads are redirected to a substitute format; stores and atomics keep the binding they
    // came with.
    if (read && family == kEmulationFamily) {
      TypedReadFormatInfo info = getTypedReadFormatInfo(formatCode);
      twoHalves = info.needsConversion && info.twoReads;
      uint32_t readFormat = info.needsConversion ? info.readFormat : formatCode;
      // The binding changes only if the format that is read differs from the declared one. A
      // format can need conversion of its result and still be read through its own binding.
      if (readFormat != formatCode)
        binding = redirectEmulatedImageBinding(access.formatIndex, binding);
      if (!binding)
        return nullptr;
    }
    image = emitBufferPointer(binding, kImageResource, builder.getInt32Ty(), access.resourceSlot);
  }
  llvm::Type *imageType = image->getType();

  // The intrinsics take three coordinates whatever the image's dimension, so those the shader did
  // not supply are passed as zero.
  llvm::Value *x = coordinate(*this, component(operands, 1, 0));
  llvm::Value *y = coordinate(*this, component(operands, 1, 1));
  llvm::Value *z = coordinate(*this, component(operands, 1, 2));
  llvm::Value *sample = row->withSample ? coordinate(*this, component(operands, 2, 0)) : nullptr;
  // For a compare exchange the compare value and the new value are operands 2 and 3, or 3 and 4
  // when a sample comes before them.
  size_t firstData = row->withSample ? 3 : 2;
  llvm::Value *i0 = builder.getInt32(0);

  // A multisample image that is not an array has no layer, so its sample index goes directly into
  // the third coordinate. An array image has to fold both into that coordinate. Only x varies
  // between calls, which is what the two-part read below needs.
  auto typedRead = [&](llvm::Value *at) -> llvm::Value * {
    if (code == kImageLoadSample)
      return access.multisampleArray ? emitMultisampleTypedRead(*this, image, sample, at, y, z)
                                     : callIntrinsic(*this, kOrvTypedRead, {imageType}, {image, at, y, sample});
    return callIntrinsic(*this, kOrvTypedRead, {imageType}, {image, at, y, z});
  };

  switch (code) {
  case kImageLoad:
  case kImageLoadSample: {
    llvm::Value *first = nullptr, *second = nullptr;
    if (twoHalves) {
      // The substitute format holds half a texel per element, so a texel is two neighbours in x: x
      // = 5 is read at 10 and 11. The other coordinates stay as they are.
      llvm::Value *twice = builder.CreateShl(x, 1);
      first = typedRead(twice);
      second = typedRead(builder.CreateAdd(twice, builder.getInt32(1)));
    } else {
      first = typedRead(x);
    }
    if (!first)
      return nullptr;
    // The family test has to come before the conversion tests: above the emulation family every
    // typed read is converted, at that family only formats that need it, and below it the result
    // is returned unchanged.
    if (family > kEmulationFamily)
      return convertTypedReadResult(*this, formatCode, first);
    if (family == kEmulationFamily && getTypedReadFormatInfo(formatCode).needsConversion)
      return twoHalves ? combineTypedReadHalves(*this, formatCode, first, second)
                       : unpackTypedReadResult(*this, formatCode, first);
    return first;
  }
  // This load is not counted as a typed read above, so neither the binding redirection nor the
  // result conversion applies to it.
  case kImageLoadThroughSampler: {
    // Half results need all three conditions: a reduced precision floating access, low precision
    // active for the stage, and the setting that turns such outputs off left unset.
    bool halfResult = access.lowPrecisionFloat && lowPrecisionActive() && !settings().OGL_disableLowpTexOutputVxc;
    return emitSampledImageLoad(*this, image, halfResult, x, y, z);
  }
  case kImageStore:
  case kImageStoreSample: {
    // emitImageFunction guarantees only the image and the coordinates, so each operation with data
    // checks its own operand count.
    if (firstData >= operands.size())
      return nullptr;
    llvm::Value *data[4];
    if (!storeData(*this, operands[firstData], data))
      return nullptr;
    if (code == kImageStoreSample && access.multisampleArray)
      return emitMultisampleTypedWrite(*this, image, sample, x, y, z, data);
    llvm::Value *layer = code == kImageStoreSample ? sample : z;
    return callIntrinsic(*this, kOrvTypedWrite, {imageType},
                         {image, x, y, layer, i0, data[0], data[1], data[2], data[3]});
  }
  case kImageCompareExchange:
  case kImageCompareExchangeSample: {
    if (firstData + 1 >= operands.size())
      return nullptr;
    llvm::Value *compare = atomicData(*this, operands[firstData]);
    llvm::Value *value = atomicData(*this, operands[firstData + 1]);
    if (!compare || !value)
      return nullptr;
    if (code == kImageCompareExchangeSample && access.multisampleArray)
      return emitMultisampleTypedCompareExchange(*this, image, sample, x, y, z, compare, value);
    llvm::Value *layer = code == kImageCompareExchangeSample ? sample : z;
    return callIntrinsic(*this, kOrvCompareExchangeTyped, {imageType}, {image, x, y, layer, compare, value});
  }
  // What remains are the plain atomics with one data operand. Codes without a table row were
  // turned away at the top, so they do not reach this branch.
  default: {
    if (firstData >= operands.size())
      return nullptr;
    llvm::Value *value = atomicData(*this, operands[firstData]);
    if (!value)
      return nullptr;
    // One intrinsic serves all these atomics; the operation is passed to it as an operand derived
    // from the code.
    llvm::Value *atomicOp = atomicOpCode(builder.getContext(), code);
    if (row->withSample && access.multisampleArray)
      return emitMultisampleTypedAtomic(*this, image, sample, x, y, z, value, atomicOp);
    llvm::Value *layer = row->withSample ? sample : z;
    return callIntrinsic(*this, kOrvDwordAtomicTyped, {imageType}, {image, x, y, layer, value, atomicOp});
  }
  }
}

namespace {

/// What the image operand \p imageNode says about the access, and the
/// operation a plain load of a read-only image becomes.
ImageAccess describeImage(CodeGenerator &generator, TreeNode *imageNode, bool reducedPrecision,
                          ValueClass resultClass, uint32_t &code) {
  // The node must be typed and have a type; neither is checked here.
  const TypeQualifiers &qualifiers = imageNode->getAsTyped()->type->qualifiers;
  uint8_t basic = uint8_t(imageNode->getAsTyped()->type->basicType);
  ImageAccess access;
  access.lowPrecisionFloat = reducedPrecision && isFloatingClass(resultClass);
  access.rawBindingIndex = isIndirectSamplerOrImage(imageNode);
  access.multisampleArray = basic >= kFirstMultisampleArrayImage && basic <= kLastMultisampleArrayImage;
  access.formatIndex = qualifiers.imageFormat;
  uint8_t memory = qualifiers.memoryQualifiers;
  // The replacement is written to the caller's variable, so the emission and the spreading of the
  // result both follow the sampler path. A volatile or coherent image keeps the typed read even if
  // it is read-only, as does a load with a sample operand, which has a different code.
  if (code == kImageLoad && !settings().OGL_disableSamplerReadonlyImageLoad && (memory & MemoryReadOnly) &&
      !(memory & (MemoryVolatile | MemoryCoherent)))
    code = kImageLoadThroughSampler;
  if (SymbolNode *symbol = imageVariable(imageNode)) {
    RegisterSlotRecord record;
    int32_t found = generator.findRegisterSlot(generator.getSymbolId(*symbol), record);
    // The slot is taken only from a record that was found, and only for an image reached through a
    // bound slot. Otherwise the access keeps its default slot.
    if (found == 0 && !access.rawBindingIndex)
      access.resourceSlot = record.firstWord;
    // The record is released whether or not the lookup succeeded.
    record.release();
  }
  if (isOneDimensionalArrayResource(basic))
    generator.mUsageFlags[kUsageFlagOneDimensionalArray] = 1;
  return access;
}

/// The four components of the value of image operation \p code from its
/// intrinsic's \p result: a read's elements for the format's components
/// and 0, 0, 0, 1 for the others; an atomic's old value.
void spreadImageResult(CodeGenerator &generator, uint32_t code, llvm::Value *result, ValueClass resultClass,
                       uint32_t formatIndex, llvm::Value *components[4]) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  bool floating = isFloatingClass(resultClass);
  // An atomic yields one 32-bit value, whose bits are read as a float for a floating result. Only
  // component 0 is filled, so the caller's null check rejects a request for any other component.
  if (code != kImageLoad && code != kImageLoadSample && code != kImageLoadThroughSampler) {
    llvm::Value *value = floating ? builder.CreateBitCast(result, builder.getFloatTy()) : result;
    components[0] = convertToValueClass(builder, resultClass, value);
    return;
  }
  llvm::Type *resultType = typeForValueClass(generator.types(), resultClass);
  // The low byte of the size code is the number of components the format has. With two, the result
  // is the two elements read, followed by 0 and 1.
  uint32_t formatComponents = getImageFormat(formatIndex).sizeCode & 0xFFu;
  for (uint32_t j = 0; j < 4; ++j) {
    if (j >= formatComponents) {
      components[j] = missingComponent(resultType, j);
      continue;
    }
    llvm::Value *value = builder.CreateExtractElement(result, builder.getInt32(j));
    // The intrinsic can return integer data in a floating vector. The bits are taken at the
    // element's own width, a half as i16 and a float as i32, before conversion to the result
    // class.
    if (!floating && value->getType()->isFloatingPointTy())
      value = builder.CreateBitCast(value, builder.getIntNTy(value->getType()->getPrimitiveSizeInBits()));
    // The opposite case: an integer element holds the bits of a float. It must be 32 bits wide for
    // this cast.
    if (floating && !value->getType()->isFloatingPointTy())
      value = builder.CreateBitCast(value, builder.getFloatTy());
    components[j] = convertToValueClass(builder, resultClass, value);
  }
}

} // namespace

uint32_t CodeGenerator::emitImageFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) {
  // A path with a computed index is handed to the general evaluation. Past this point the path
  // holds constants, which the cast of its first index further down relies on.
  if (path && !path->isConstant())
    return evaluateWithAccessPath(node, path, out);
  AggregateNode *call = node ? node->getAsAggregate() : nullptr;
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  // Two children are the least an image call has: the image and its coordinates. Looking the code
  // up here rejects an unknown operator before its operands are evaluated and emit instructions.
  if (!call || !typed || !typed->type || call->children.size() < 2 || !findImageOperator(code))
    return kCodeGenUnsupported;

  std::vector<TextureArgument> operands;
  operands.reserve(call->children.size());
  // One entry is appended per child, in order, because emitImageOperation finds the binding,
  // coordinates, sample and data by position.
  for (TreeNode *child : call->children) {
    TypedNode *argument = nullptr;
    ComponentVector values;
    if (uint32_t status = emitOperand(child, values, &argument))
      return status;
    TextureArgument entry;
    // An entry has room for four components; further values of an operand are dropped.
    for (uint32_t i = 0; i < values.size() && i < 4; ++i)
      entry.components[i] = values[i];
    entry.valueClass = valueClassOf(uint32_t(argument->type->basicType), kFullPrecisionClass);
    operands.push_back(entry);
  }

  // Results take the 16-bit classes only where the stage's registers do.
  uint8_t precision = call->children[0]->getAsTyped()->type->qualifiers.precision;
  // The precision comes from the qualifier of the image operand, not from the type of the call.
  bool reducedPrecision = lowPrecisionActive() && (precision == uint8_t(Precision::Low) ||
                                                   precision == uint8_t(Precision::Medium));
  bool store = code == kImageStore || code == kImageStoreSample;
  PrecisionClass resultPrecision = reducedPrecision ? kLowPrecisionClass : kFullPrecisionClass;
  // A store has no result, so its class is None, which also keeps the low precision flag of the
  // access unset.
  ValueClass resultClass = store ? ValueClass::None : valueClassOf(uint32_t(typed->type->basicType), resultPrecision);
  // This must come before the emission because it can replace the code. The store flag computed
  // earlier stays valid, since only a plain load is ever replaced.
  ImageAccess access = describeImage(*this, call->children[0], reducedPrecision, resultClass, code);

  llvm::Value *result = emitImageOperation(code, operands, access);
  if (!result)
    return kCodeGenUnsupported;
  if (store)
    return kCodeGenOk;
  // The class must have a type before the result is spread, because the constants for missing
  // components are built from that type.
  if (!typeForValueClass(typeCache, resultClass))
    return kCodeGenUnsupported;
  llvm::Value *components[4] = {};
  spreadImageResult(*this, code, result, resultClass, access.formatIndex, components);

  // The first path index selects the component to start from. For a path with index 2 and one
  // output value, out[0] receives components[2].
  uint64_t first = 0;
  if (path && !path->indices.empty())
    first = llvm::cast<llvm::ConstantInt>(path->indices.front())->getZExtValue();
  for (uint32_t i = 0; i < out.size(); ++i) {
    // Both a position beyond the fourth component and a component left null, such as the second
    // one of an atomic, end in the unsupported status.
    llvm::Value *value = first + i < 4 ? components[first + i] : nullptr;
    if (!value)
      return kCodeGenUnsupported;
    out[i] = value;
  }
  return kCodeGenOk;
}

} // namespace qa
