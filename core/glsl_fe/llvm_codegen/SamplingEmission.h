//===- core/glsl_fe/llvm_codegen/SamplingEmission.h - Sampling calls ------===//
//
// The last step of a texture call's lowering: one GPU sampling intrinsic
// call from a filled TextureOperands record, chosen by the sample kind,
// with the operands in the order the back end fixes for that intrinsic.
// Multisample fetches take two calls (the control-surface read, then the
// sample fetch), gathers with four separate offsets four calls, and
// explicit-gradient cube sampling first projects the direction and its
// gradients onto a cube face at run time.
//
// Negations are emitted as `fsub -0.0, x`, the form the back end expects.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_SAMPLINGEMISSION_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_SAMPLINGEMISSION_H

#include "core/glsl_fe/llvm_codegen/TextureOperands.h"

#include <llvm/IR/IRBuilder.h>

#include <cstdint>

namespace qa {

class CodeGenInterface;

/// A call of llvm.fabs overloaded on \p value's type.
llvm::Value *emitFAbs(llvm::IRBuilder<> &builder, llvm::Value *value);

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
/// onto it, placing the blocks as the generator places new blocks.
CubeFaceProjection projectCubeGradients(CodeGenInterface &generator, const TextureOperands &operands);
/// The projection at \p builder's position, its blocks placed before
/// \p before (at the function's end when null): \p direction the x, y and
/// z of the direction, \p alongX and \p alongY their derivatives along the
/// screen's x and y axes. Eleven blocks (Z major, +Z, -Z, not Z, Y major,
/// +Y, -Y, X major, +X, -X, merge) end in the merge block's seven PHIs,
/// where the builder is left. Each major-axis block divides by the
/// absolute value of its axis, so that every face's gradients are the
/// derivatives of its s and t. The face is a floating value, 0 to 5 for
/// +X, -X, +Y, -Y, +Z, -Z; ties go to z, then to y, and a zero axis value
/// counts as positive.
CubeFaceProjection emitCubeFaceProjection(llvm::IRBuilder<> &builder, llvm::BasicBlock *before,
                                          llvm::Value *const direction[3], llvm::Value *const alongX[3],
                                          llvm::Value *const alongY[3]);

/// The two-call multisample fetch: the control-surface read (always four
/// floats), whose elements 0 and 1 go on as i32 to the sample fetch of
/// four (five when \p fiveWide) float or, without \p floatResult, half
/// values. Null when a declaration cannot be made.
llvm::Value *emitMultisampleFetch(CodeGenInterface &generator, llvm::Value *u, llvm::Value *v, llvm::Value *r,
                                  llvm::Value *sampleIndex, llvm::Value *texture, llvm::Value *offU,
                                  llvm::Value *offV, llvm::Value *offW, bool fiveWide, bool floatResult);
/// The four gathers of a four-offset gather: component k of the four-float
/// result is the fourth component of the gather at offset pair k.
llvm::Value *emitGatherWithFourOffsets(CodeGenInterface &generator, llvm::Value *u, llvm::Value *v,
                                       llvm::Value *layer, llvm::Value *const (&gatherOffsets)[8],
                                       llvm::Value *texture, llvm::Value *sampler, llvm::Value *offU,
                                       llvm::Value *offV, llvm::Value *channel);
/// The compare form of emitGatherWithFourOffsets.
llvm::Value *emitGatherCompareWithFourOffsets(CodeGenInterface &generator, llvm::Value *reference, llvm::Value *u,
                                              llvm::Value *v, llvm::Value *layer, llvm::Value *texture,
                                              llvm::Value *const (&gatherOffsets)[8], llvm::Value *sampler,
                                              llvm::Value *offU, llvm::Value *offV, llvm::Value *channel);

/// The sampling intrinsic call of \p kind for texture operation \p code on
/// \p operands: its result (four float or, with \p halfResult, half
/// values, except for four-offset gathers, which are always float); null
/// for a kind without an intrinsic, or when a declaration cannot be made.
llvm::Value *emitSamplingIntrinsic(CodeGenInterface &generator, uint32_t code, TextureOpFlags flags, uint32_t kind,
                                   bool halfResult, const TextureOperands &operands);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_SAMPLINGEMISSION_H
