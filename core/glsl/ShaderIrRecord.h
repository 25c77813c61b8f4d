//===- core/glsl/ShaderIrRecord.h - The module part of a stage record -----===//
//
// The module part of the "IntermediateShader" record: the declarations of a
// ShaderIrModule ("ShaderDeclarations"), its remaining per-stage fields and
// its LLVM bitcode, which runs to the end of the record.
//
// Records come from outside the process (program binaries, the link cache,
// the disk cache), so the readers treat every byte as untrusted: a table
// count above the 34 entries, a location in use that is not a valid
// position, bitcode without a matching module hash (BitcodeScreen.h), that
// does not parse or does not verify each fail the read with error 2. The
// writer therefore always writes the bitcode with its module hash.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_SHADERIRRECORD_H
#define QA_CORE_GLSL_SHADERIRRECORD_H

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;
class ShaderIrModule;
struct ShaderIrHandle;

/// The "ShaderDeclarations" record: the input and output location tables
/// of a module, the link positions of its outputs, its usage masks and the
/// stage words that follow them. The fields live in the ShaderIrModule
/// that embeds the record.
struct ShaderDeclarations {
  /// Writes the record of \p module: each table as its count (one past the
  /// last entry in use) and that many 5-byte entries, the position flag
  /// and, when it is set, one position per written output, then the masks,
  /// the low bytes of the three tessellation modes and the two hull words.
  static void write(const ShaderIrModule &module, BinaryWriteStream &stream);
  /// Reads a record into \p module, which holds its initial values: entries
  /// beyond the stored counts keep them. A count above 34 or a location in
  /// use that names no position is error 2 and ends the read.
  static void read(ShaderIrModule &module, BinaryReadStream &stream);
};

/// Writes the module part of \p handle's module: the declarations, the
/// fields that follow them and the bitcode with its module hash (of the
/// live module when there is one, which stays live; flat bytes without the
/// hash, as the back end may leave them, are written again with it). A
/// handle that does not own its module, or has none, writes nothing and
/// puts error 2 on the stream.
void serializeShaderIrHandle(const ShaderIrHandle &handle, BinaryWriteStream &stream);

/// Reads a module part into \p handle's module: the fields, then every
/// remaining byte as bitcode, parsed in the module's LLVM context and
/// verified. On success the stream is at its end and the module holds
/// those bytes as its bitcode, with no live module; bitcode that does not
/// parse or verify is error 2.
void deserializeShaderIrHandle(ShaderIrHandle &handle, BinaryReadStream &stream);

} // namespace qa

#endif // QA_CORE_GLSL_SHADERIRRECORD_H
