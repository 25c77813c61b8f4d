//===- core/glsl_fe/llvm_codegen/TextureLowering.h - Texture calls --------===//
//
// The lowering of the GLSL texture built-ins to one GPU sampling intrinsic
// call. A call passes three steps over one operand record: its arguments
// are evaluated and classified into a TextureOperands record
// (gatherTextureOperands), the coordinates are corrected and the resource
// pointers made (applyTextureCorrections), and the intrinsic the sample
// kind names is emitted (emitSamplingIntrinsic, SamplingEmission.h). The
// caller then takes the components it wants from the intrinsic's result.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H

#include "core/glsl_fe/llvm_codegen/SamplingEmission.h"
#include "core/glsl_fe/llvm_codegen/TextureOperands.h"

#include <cstdint>
#include <vector>

namespace llvm {
class Type;
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;
struct RegisterSlotRecord;

/// True when \p record's first word is the binding base that a computed
/// sampler index adds to its texture's address space: for a temporary,
/// input or output, when it holds no sampler or image; for any other
/// register, when it is not declared bindless. Otherwise the base is 32.
bool givesTextureBindingBase(const RegisterSlotRecord &record);

/// The sample kind of texture operation \p code before the sampler's
/// rules: the kind table for codes 160 to 185, a plain sample otherwise.
uint32_t sampleKindOfCode(uint32_t code);
/// The kind \p code becomes on a sampler of \p flags: rectangle gradients
/// become plain or compare samples, shadow samplers take compare forms.
uint32_t samplerSampleKind(uint32_t code, uint16_t flags);
/// The kind outside the fragment stage, where implicit derivatives do not
/// exist: the implicit-level kinds sample level 0.
uint32_t nonFragmentSampleKind(uint32_t kind);

/// \p value converted for use as an operand of \p type: integers to float
/// by unsigned conversion, to an integer type as i32 (sign-extended); half
/// extended to float; other floats truncated to half.
llvm::Value *matchOperandType(CodeGenerator &generator, llvm::Value *value, llvm::Type *type);

/// Fills \p operands from the call's \p arguments (argument 0 the sampler)
/// and the kept four-offset gather offsets; may change \p kind.
void gatherTextureOperands(CodeGenerator &generator, uint32_t code, uint32_t &kind, uint16_t flags,
                           const std::vector<TextureArgument> &arguments, llvm::Value *const gatherOffsets[8],
                           TextureOperands &operands);

/// The rectangle scaling, the cube normalisation and the resource
/// pointers of \p operands. 0, or 10 when the correction tables or the
/// helper cannot be made.
uint32_t applyTextureCorrections(CodeGenerator &generator, uint32_t code, uint16_t flags, bool bindless,
                                 const TextureArgument &samplerArgument, llvm::Value *samplerIndex,
                                 uint32_t bindingBase, TextureOperands &operands);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H
