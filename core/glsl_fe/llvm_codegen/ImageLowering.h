//===- core/glsl_fe/llvm_codegen/ImageLowering.h - Image built-ins --------===//
//
// The lowering of the GLSL image built-ins (loads, stores, atomics and
// compare-and-swap) and of the atomic-counter and buffer and shared
// atomics to the GPU's surface and atomic intrinsics.
//
// An image call passes two steps: CodeGenerator::emitImageFunction
// evaluates its operands into TextureArgument records and derives what the
// image type says (format, multisample array, precision, how it is bound),
// and CodeGenerator::emitImageOperation makes the image pointer and three
// i32 coordinates and emits the intrinsic; a read then goes through the
// typed-read format conversion (TypedReadEmulation.h) before
// emitImageFunction spreads it into the call's components. A read-only
// image may be read through the sampler instead ("ldptr").
//
// The sample index of a 2D multisample image is the third coordinate; for
// a 2D multisample array image it is folded into the layer as
// layer * 2^(k - 1) + sample, k the fourth value the sample-info query
// answers for the image.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_IMAGELOWERING_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_IMAGELOWERING_H

#include <cstdint>

namespace llvm {
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;

/// Image operation codes with a rule of their own; each atomic pair is the
/// form without and the form with a sample index.
enum ImageOperationCode : uint32_t {
  kImageLoad = 229,
  /// A load of a read-only image through the sampler; chosen by the
  /// lowering, no built-in maps to it.
  kImageLoadThroughSampler = 230,
  kImageLoadSample = 231,
  kImageStore = 232,
  kImageStoreSample = 233,
  kImageAtomicFirst = 234,
  kImageAtomicExchange = 250,
  kImageAtomicExchangeSample = 251,
  kImageCompareExchange = 252,
  kImageCompareExchangeSample = 253,
};

/// One image operation: the intrinsic it becomes and whether a sample
/// index follows the coordinates.
struct ImageOperatorRow {
  uint16_t code;
  int32_t intrinsic;
  uint8_t withSample;
};

/// The row of image operation \p code; null outside 229 to 253.
const ImageOperatorRow *findImageOperator(uint32_t code);

/// What the image operand's type and binding say, for emitImageOperation.
struct ImageAccess {
  /// A lowp or mediump image with a floating result.
  bool lowPrecisionFloat = false;
  /// The image is addressed through its binding value at run time.
  bool rawBindingIndex = false;
  /// The image is a 2D multisample array.
  bool multisampleArray = false;
  /// The GLSL format qualifier index (0 none).
  uint32_t formatIndex = 0;
  /// The image's base slot, or 8 when it names no variable.
  int32_t resourceSlot = 8;
};

/// The "ldptr" read of \p image at (x, y, layer z), level 0 and no offset:
/// four halves with \p halfResult, else four floats. Null when the
/// intrinsic cannot be declared.
llvm::Value *emitSampledImageLoad(CodeGenerator &generator, llvm::Value *image, bool halfResult, llvm::Value *x,
                                  llvm::Value *y, llvm::Value *z);

/// The typed accesses of a 2D multisample array image, the sample folded
/// into the layer coordinate \p z. Null when an intrinsic cannot be
/// declared.
llvm::Value *emitMultisampleTypedRead(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                      llvm::Value *x, llvm::Value *y, llvm::Value *z);
llvm::Value *emitMultisampleTypedWrite(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                       llvm::Value *x, llvm::Value *y, llvm::Value *z, llvm::Value *const data[4]);
llvm::Value *emitMultisampleTypedAtomic(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                        llvm::Value *x, llvm::Value *y, llvm::Value *z, llvm::Value *value,
                                        llvm::Value *atomicOp);
llvm::Value *emitMultisampleTypedCompareExchange(CodeGenerator &generator, llvm::Value *image, llvm::Value *sample,
                                                 llvm::Value *x, llvm::Value *y, llvm::Value *z,
                                                 llvm::Value *compare, llvm::Value *value);

/// The raw-buffer compare-and-swap at \p address plus \p offset: \p compare
/// is compared with memory and \p value stored on a match; the call
/// answers the old value. Null when the intrinsic cannot be declared.
llvm::Value *emitCompareExchangeRaw(CodeGenerator &generator, llvm::Value *address, llvm::Value *offset,
                                    llvm::Value *compare, llvm::Value *value);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_IMAGELOWERING_H
