//===- core/glsl_fe/llvm_codegen/StageInputs.h - Input interpolation ------===//
//
// The interpolation codes handed to the input intrinsics and the snapped
// offset codes of interpolateAtOffset: pure functions of the register's
// qualifiers, shared by the input readers.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H

#include <cstdint>

namespace qa {

/// The code that selects no interpolation.
constexpr uint32_t kInvalidInterpolationCode = 8;

/// The interpolation code (0 to 8) of an input read of register
/// \p registerId with interpolation qualifier \p qualifier (0 none, 1 smooth,
/// 2 flat, 3 noperspective, 4 other), sampling \p sampling (0 centre, 1
/// centroid, 2 sample) and built-in usage code \p usageCode: 8 for a
/// register that is not a varying input or an unknown qualifier, 0 for an
/// unknown sampling.
uint32_t getInterpolationCode(uint32_t registerId, uint8_t qualifier, uint8_t sampling, uint32_t usageCode);

/// The 4-bit signed sixteenths of a pixel of an interpolateAtOffset offset
/// component, after clamping it to [-0.5, 0.4375].
uint32_t interpolationOffsetCode(float offset);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_STAGEINPUTS_H
