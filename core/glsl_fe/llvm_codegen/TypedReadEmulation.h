//===- core/glsl_fe/llvm_codegen/TypedReadEmulation.h - Typed-read formats -===//
//
// The typed read of an image returns four 32-bit components, and only for
// some surface formats does it return the image format's own values. On
// render-core family 11 an image of any other format is read through a
// second binding of the same surface with an unsigned-integer read format
// of the same texel size; the stage records that binding as an emulation
// entry, and the shader converts the raw components back. Later families
// read such images as packed 32-bit words that the shader unpacks; above
// family 12 the 8- and 16-bit normalized formats are read as they are.
//
// The tables here are data: the image surface format code of each GLSL
// format qualifier, and per surface format its shape and read format. The
// second binding is made and recorded by
// CodeGenerator::redirectEmulatedImageBinding. The conversions emit at the
// generator's builder position; the bit-field extracts call the GPU's
// "ibfe" and "ubfe".
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_TYPEDREADEMULATION_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_TYPEDREADEMULATION_H

#include <cstdint>

namespace llvm {
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;

/// How a surface format is read by a typed read.
struct TypedReadFormatInfo {
  uint32_t formatCode = 0;
  uint32_t componentCount = 0;
  /// Bits of each component; 0 for the packed 10- and 11-bit formats.
  uint32_t bitsPerComponent = 0;
  uint8_t needsConversion = 0;
  /// The format the surface is read as; the format itself when it needs no
  /// conversion.
  uint32_t readFormat = 0;
  /// A 128-bit texel read as two texels of the read format.
  uint8_t twoReads = 0;
};

/// The image surface format code of the GLSL format qualifier index
/// \p formatIndex (ImageFormats.h); 0 for no format and above 47.
uint32_t getImageSurfaceFormatCode(uint32_t formatIndex);

/// The read of surface format \p code: a format without a row reads as
/// itself with no conversion, no components and one read.
TypedReadFormatInfo getTypedReadFormatInfo(uint32_t code);

//===-- IR builders -------------------------------------------------------===//

/// The signed and unsigned bit-field extract of \p width bits from bit
/// \p offset of the i32 \p value; null when the intrinsic cannot be
/// declared.
llvm::Value *emitIbfe(CodeGenerator &generator, uint32_t width, uint32_t offset, llvm::Value *value);
llvm::Value *emitUbfe(CodeGenerator &generator, uint32_t width, uint32_t offset, llvm::Value *value);
/// \p value shifted right arithmetically by the constant \p amount; folded
/// for a constant value, an instruction marked exact on request otherwise.
llvm::Value *createAShr(CodeGenerator &generator, llvm::Value *value, uint32_t amount, bool exact);

/// The two reads of a 128-bit format \p code (read format 50, one 16-bit
/// half of a component in each of their components) joined into four
/// 32-bit components: floats for rgba32f, i32 for the integer formats.
/// Null when a read is null.
llvm::Value *combineTypedReadHalves(CodeGenerator &generator, uint32_t code, llvm::Value *firstRead,
                                    llvm::Value *secondRead);
/// Family 11: the raw components of one read in \p code's read format
/// converted to \p code's values, four of them; the entries beyond the
/// format's components are filler the caller replaces. Null when the read
/// is null.
llvm::Value *unpackTypedReadResult(CodeGenerator &generator, uint32_t code, llvm::Value *readValue);
/// Families above 11: the packed words of a read of \p code unpacked into
/// four floats; the read itself for formats read as they are.
llvm::Value *convertTypedReadResult(CodeGenerator &generator, uint32_t code, llvm::Value *readValue);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_TYPEDREADEMULATION_H
