//===- core/shader_ir/InternalShaderIr.h - The driver's own shader modules ===//
//
// The modules of the shaders the driver writes itself (the internal blit
// shaders and their kin), parsed from IR text or bitcode into an owning
// ShaderIrHandle. Each parse works in an LLVM context of its own; the
// module leaves it as bitcode, so the handle holds bytes, not a live
// module. Any reader diagnostic fails the parse. A parsed module carries
// the option bits of driver-internal stages (imprecise arithmetic allowed,
// and for a pixel stage the internal-fragment bit).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_SHADER_IR_INTERNALSHADERIR_H
#define QA_CORE_SHADER_IR_INTERNALSHADERIR_H

#include <cstddef>
#include <cstdint>

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace qa {

class ShaderIrModule;
struct ShaderIrHandle;
struct VxcInterface;

/// Option-byte bits of every driver-internal stage, and the one a pixel
/// stage adds.
constexpr uint8_t kInternalStageOptions = 0x18;
constexpr uint8_t kInternalPixelStageOption = 0x20;

/// \p text (buffer "<string>") as a flattened module of \p stage; null
/// when the module cannot be made or the text does not parse cleanly.
ShaderIrHandle *parseInternalShaderIr(uint8_t stage, VxcInterface *compilerInterface, const char *text);

/// \p length bytes of bitcode (buffer "OGL_source_module") as a live
/// module of \p stage in \p llvmContext, which the caller owns; the caller
/// flattens it. Null on failure.
ShaderIrHandle *parseInternalShaderBitcode(uint8_t stage, VxcInterface *compilerInterface, const void *bytes,
                                           size_t length, llvm::LLVMContext *llvmContext);

/// Gives the integer global \p name of the live module the initializer
/// \p value (truncated to its width); false when there is no such global.
bool setInternalShaderConstant(ShaderIrModule &module, const char *name, uint64_t value);

/// What a build parses: IR text, or (text null) bitcode, and the integer
/// globals to set before flattening.
struct InternalShaderSource {
  uint8_t stage = 4;
  const char *text = nullptr;
  const void *bitcode = nullptr;
  size_t bitcodeSize = 0;
  const char *const *constantNames = nullptr;
  const uint64_t *constantValues = nullptr;
  uint32_t constantCount = 0;
};

/// The whole build of a driver shader: parsed, its constants set,
/// flattened. Null when it does not parse or a constant is missing.
ShaderIrHandle *buildInternalShaderIr(VxcInterface *compilerInterface, const InternalShaderSource &source);

/// Releases the handle's module and frees the handle; nothing for null.
void destroyInternalShaderIr(ShaderIrHandle *handle);

} // namespace qa

#endif // QA_CORE_SHADER_IR_INTERNALSHADERIR_H
