// What the texture-environment and coordinate-generation files share: the
// compatibility-profile enum values the core-profile header lacks, the
// conversion of application floats to integers, and the generation
// defaults that context creation loads.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

namespace detail {
namespace ffenum {

constexpr GLenum kGlTextureEnv = 0x2300;
constexpr GLenum kGlTextureEnvMode = 0x2200;
constexpr GLenum kGlTextureEnvColor = 0x2201;
constexpr GLenum kGlTextureFilterControl = 0x8500;
constexpr GLenum kGlPointSprite = 0x8861;
constexpr GLenum kGlCoordReplace = 0x8862;
constexpr GLenum kGlModulate = 0x2100;
constexpr GLenum kGlDecal = 0x2101;
constexpr GLenum kGlAdd = 0x0104;
constexpr GLenum kGlCombine = 0x8570;
constexpr GLenum kGlCombineRgb = 0x8571;
constexpr GLenum kGlCombineAlpha = 0x8572;
constexpr GLenum kGlRgbScale = 0x8573;
constexpr GLenum kGlAddSigned = 0x8574;
constexpr GLenum kGlInterpolate = 0x8575;
constexpr GLenum kGlConstant = 0x8576;
constexpr GLenum kGlPrimaryColor = 0x8577;
constexpr GLenum kGlPrevious = 0x8578;
constexpr GLenum kGlSubtract = 0x84E7;
constexpr GLenum kGlDot3Rgb = 0x86AE;
constexpr GLenum kGlDot3Rgba = 0x86AF;
constexpr GLenum kGlSrc0Rgb = 0x8580;
constexpr GLenum kGlSrc0Alpha = 0x8588;
constexpr GLenum kGlOperand0Rgb = 0x8590;
constexpr GLenum kGlOperand0Alpha = 0x8598;
constexpr GLenum kGlAlphaScale = 0x0D1C;

constexpr GLenum kGlS = 0x2000;
constexpr GLenum kGlQ = 0x2003;
constexpr GLenum kGlTextureGenStrOes = 0x8D60;
constexpr GLenum kGlTextureGenMode = 0x2500;
constexpr GLenum kGlObjectPlane = 0x2501;
constexpr GLenum kGlEyePlane = 0x2502;
constexpr GLenum kGlEyeLinear = 0x2400;
constexpr GLenum kGlObjectLinear = 0x2401;
constexpr GLenum kGlSphereMap = 0x2402;
constexpr GLenum kGlNormalMap = 0x8511;
constexpr GLenum kGlReflectionMap = 0x8512;

} // namespace ffenum

/// What a float or double that has no 32-bit integer value (NaN, or
/// outside the range) converts to: a value no enumerated parameter or
/// scale accepts.
constexpr int32_t kUnrepresentableInteger = INT32_MIN;

/// \p value truncated towards zero, or kUnrepresentableInteger.
inline int32_t truncateToInteger(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return kUnrepresentableInteger;
  return int32_t(value);
}

} // namespace detail

/// Eye-linear generation (reflection-map generation where
/// GL_OES_texture_cube_map is enabled) with the default planes on every
/// coordinate, and the generation masks of a new context.
void initTextureGeneration(GlContext* ctx);

} // namespace qa
