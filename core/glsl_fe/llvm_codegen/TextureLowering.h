//===- core/glsl_fe/llvm_codegen/TextureLowering.h - Texture calls --------===//
//
// The lowering of the GLSL texture built-ins to one GPU sampling intrinsic
// call. A call passes three steps over one operand record: its arguments
// are evaluated and classified into a TextureOperands record
// (gatherTextureOperands), the coordinates are corrected and the resource
// pointers made (applyTextureCorrections), and the intrinsic the sample
// kind names is emitted (emitSamplingIntrinsic). The caller then takes the
// components it wants from the intrinsic's four-component result.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include <llvm/IR/IRBuilder.h>

#include <cstdint>
#include <vector>

namespace llvm {
class BasicBlock;
class PointerType;
class Type;
class Value;
} // namespace llvm

namespace qa {

class CodeGenerator;

/// Operation flags (high byte of the 16-bit texture flags).
constexpr uint16_t kTextureProjective = 0x0100;
constexpr uint16_t kTextureExplicitLevel = 0x0200;
constexpr uint16_t kTextureBias = 0x0400;
constexpr uint16_t kTextureGradients = 0x0800;
constexpr uint16_t kTextureOffset = 0x1000;
/// Sampler flags (low byte).
constexpr uint16_t kSamplerRectangle = 0x01;
constexpr uint16_t kSamplerCube = 0x02;
constexpr uint16_t kSamplerShadow = 0x04;
constexpr uint16_t kSamplerArray = 0x08;

/// The sample kinds: which intrinsic a texture call becomes.
enum SampleKind : uint32_t {
  kSampleFetch = 269,
  kSamplePlain = 270,
  kSampleBias = 272,
  kSampleGradients = 274,
  kSampleLevel = 276,
  kSampleProjective = 277,
  kSampleCompare = 278,
  kSampleCompareLevelZero = 280,
  kSampleCompareBias = 281,
  kSampleCompareLevel = 282,
  kSampleProjectiveCompare = 283,
  kSampleProjectiveBias = 284,
  kSampleProjectiveLevel = 285,
  kSampleProjectiveCompareBias = 286,
  kSampleProjectiveCompareLevel = 287,
  kSampleMultisampleFetch = 295,
  kSampleGather = 297,
  kSampleLodQuery = 298,
  kSampleCompareGradients = 300,
  kSampleGatherCompare = 418,
  kSampleGatherOffsets = 419,
  kSampleGatherOffsetsCompare = 420,
};

/// Texture operation codes with a rule of their own.
constexpr uint32_t kTextureFetchWithLevel = 177;
constexpr uint32_t kTextureFetchWithoutLevel = 178;
constexpr uint32_t kTextureMultisampleFetch = 179;
constexpr uint32_t kTextureGather = 180;
constexpr uint32_t kTextureGatherOffset = 181;
constexpr uint32_t kTextureGatherOffsets = 182;
constexpr uint32_t kTextureCubeGradients = 183;
constexpr uint32_t kTextureLodQuery = 185;

/// One evaluated argument of a texture call: up to four component values
/// (absent ones null) and the argument's value class at full precision.
struct TextureArgument {
  llvm::Value *components[4] = {};
  ValueClass valueClass = ValueClass::None;
};

/// Every operand of one sampling intrinsic call; all null when created.
struct TextureOperands {
  llvm::Value *reference = nullptr;
  llvm::Value *bias = nullptr;
  llvm::Value *level = nullptr;
  llvm::Value *coordinates[4] = {};
  /// For each of the first three coordinates: d/dx, d/dy, two reserved.
  llvm::Value *gradients[3][4] = {};
  /// u, v, w and a reserved entry; integers.
  llvm::Value *offsets[4] = {};
  llvm::Value *gatherOffsets[8] = {};
  llvm::Value *channel = nullptr;
  llvm::Value *sampleIndex = nullptr;
  uint8_t bindless = 0;
  llvm::Value *texture = nullptr;
  llvm::Value *sampler = nullptr;
  llvm::PointerType *texturePointerType = nullptr;
  llvm::PointerType *samplerPointerType = nullptr;
};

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

/// The face values of a cube direction and its gradients, in the merge
/// block's PHI order.
enum CubeFaceValue : uint32_t {
  kCubeS,
  kCubeT,
  kCubeDsDx,
  kCubeDsDy,
  kCubeDtDx,
  kCubeDtDy,
  kCubeFace,
  kCubeFaceValueCount
};
struct CubeFaceProjection {
  llvm::Value *values[kCubeFaceValueCount] = {};
};

/// Selects the cube face of the direction in \p operands' first three
/// coordinates at run time and projects the direction and its gradients
/// onto it: eleven blocks (the major axis, then its sign) that end in one
/// merge block of seven PHIs, where the builder is left. Each major-axis
/// block divides by the absolute value of its axis, so that every face's
/// gradients are the derivatives of its s and t. The face is a floating
/// value, 0 to 5 for +X, -X, +Y, -Y, +Z, -Z; ties go to z, then to y.
CubeFaceProjection projectCubeGradients(CodeGenerator &generator, const TextureOperands &operands);
/// The projection itself, at \p builder's position, its blocks placed
/// before \p before (at the function's end when null): \p direction the
/// x, y and z of the direction, \p alongX and \p alongY their derivatives
/// along the screen's x and y axes.
CubeFaceProjection emitCubeFaceProjection(llvm::IRBuilder<> &builder, llvm::BasicBlock *before,
                                          llvm::Value *const direction[3], llvm::Value *const alongX[3],
                                          llvm::Value *const alongY[3]);

/// The sampling intrinsic call of \p kind on \p operands: its result (four
/// float or, with \p halfResult, half values); null for a kind without an
/// emission here, or when a declaration cannot be made.
llvm::Value *emitSamplingIntrinsic(CodeGenerator &generator, uint32_t code, uint16_t flags, uint32_t kind,
                                   bool halfResult, const TextureOperands &operands);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTURELOWERING_H
