//===- core/glsl_fe/llvm_codegen/TextureOperands.h - Texture operands -----===//
//
// What the three steps of a texture call's lowering share: the operation
// and sampler flags, the sample kind that chooses the sampling intrinsic,
// the evaluated call argument and the operand record of the intrinsic.
// The image lowering uses the same argument record.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTUREOPERANDS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTUREOPERANDS_H

#include "core/glsl_fe/llvm_codegen/ComponentLayout.h"

#include <cstdint>

namespace llvm {
class PointerType;
class Value;
} // namespace llvm

namespace qa {

/// Texture flags: operation flags in the high byte, sampler flags in the
/// low byte.
using TextureOpFlags = uint16_t;

/// Operation flags (high byte of the 16-bit texture flags).
constexpr TextureOpFlags kTextureProjective = 0x0100;
constexpr TextureOpFlags kTextureExplicitLevel = 0x0200;
constexpr TextureOpFlags kTextureBias = 0x0400;
constexpr TextureOpFlags kTextureGradients = 0x0800;
constexpr TextureOpFlags kTextureOffset = 0x1000;
/// Sampler flags (low byte).
constexpr TextureOpFlags kSamplerRectangle = 0x01;
constexpr TextureOpFlags kSamplerCube = 0x02;
constexpr TextureOpFlags kSamplerShadow = 0x04;
constexpr TextureOpFlags kSamplerArray = 0x08;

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

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_TEXTUREOPERANDS_H
