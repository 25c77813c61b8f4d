// glFog in its float, integer and fixed-point forms: the fog mode, density,
// range, colour, colour index and coordinate source of the fixed-function
// fog. Fog feeds the fixed-function programs, so a change marks the program
// constants and the flag word rather than programming the hardware; only
// the fog colour reaches the fragment constants at once. Every accepted call
// has the fog derived again at the next draw, and hands the values
// compatibility programs read through gl_Fog to the built-in uniform
// sources. A lost context is not reported here.
#include "core/context/ContextFlagWord.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/StateSetters.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// Compatibility-profile fog enums the core header lacks.
enum : GLenum {
  kGlFogIndex = 0x0B61,
  kGlFogDensity = 0x0B62,
  kGlFogStart = 0x0B63,
  kGlFogEnd = 0x0B64,
  kGlFogMode = 0x0B65,
  kGlFogColor = 0x0B66,
  kGlExp = 0x0800,
  kGlExp2 = 0x0801,
  kGlFogCoordSrc = 0x8450,
  kGlFogCoord = 0x8451,
  kGlFragmentDepth = 0x8452,
};

/// The program-state groups of the fog colour and of the other fog
/// constants (density and range).
constexpr uint32_t kFogColorStateGroup = 1u << 7;
constexpr uint32_t kFogConstantStateGroup = 1u << 8;

/// One call's arguments: the values as floats (four for the colour), and
/// the first as the integer an enumerated parameter is compared as.
struct FogArguments {
  float values[4];
  /// A float form's value truncated; an integer or fixed-point form's
  /// value as given. Without a value when the float is no 32-bit integer.
  int64_t enumValue;
  bool hasEnumValue;
  bool vector;
};

/// The float form's enum: truncated towards zero; NaN and values outside
/// the 32-bit range name no enum.
void setTruncatedEnum(FogArguments& args) {
  const float value = args.values[0];
  args.hasEnumValue = value >= -2147483648.0f && value < 2147483648.0f;
  args.enumValue = args.hasEnumValue ? int64_t(value) : 0;
}

/// The parameters an OpenGL ES 1 context has: density to colour.
bool esFogParameter(GLenum pname) { return pname >= kGlFogDensity && pname <= kGlFogColor; }

void markFogConstants(GlContext* ctx, uint32_t group) {
  ctx->raster.vertexProgramStateChanges |= group;
  ctx->raster.fragmentProgramStateChanges |= group;
  ctx->flags |= kFlagWordLightingAndTransform | kFlagWordFragmentParameters;
}

void updateFogScale(RasterState& raster) {
  raster.fogScale = raster.fogStart == raster.fogEnd ? 0.0f : 1.0f / (raster.fogEnd - raster.fogStart);
}

/// The enumerated value of \p args when it is one of \p accepted.
bool enumArgument(const FogArguments& args, GLenum first, GLenum second, GLenum third, GLenum& out) {
  if (!args.hasEnumValue)
    return false;
  const int64_t v = args.enumValue;
  if (v != int64_t(first) && v != int64_t(second) && v != int64_t(third))
    return false;
  out = GLenum(v);
  return true;
}

/// Stores one parameter. False after recording the error of a value or
/// name the parameter does not take.
bool storeFogParameter(GlContext* ctx, GLenum pname, const FogArguments& args) {
  RasterState& raster = ctx->raster;
  const float value = args.values[0];
  switch (pname) {
  case kGlFogIndex:
    raster.fogIndex = value;
    return true;
  case kGlFogDensity:
    if (value < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return false;
    }
    raster.fogDensity = value;
    markFogConstants(ctx, kFogConstantStateGroup);
    return true;
  case kGlFogStart:
  case kGlFogEnd:
    (pname == kGlFogStart ? raster.fogStart : raster.fogEnd) = value;
    updateFogScale(raster);
    markFogConstants(ctx, kFogConstantStateGroup);
    return true;
  case kGlFogMode:
    if (!enumArgument(args, GL_LINEAR, kGlExp, kGlExp2, raster.fogMode))
      break;
    return true;
  case kGlFogColor:
    if (!args.vector)
      break;
    std::memcpy(raster.fogColor, args.values, sizeof raster.fogColor);
    markFogConstants(ctx, kFogColorStateGroup);
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::FogColor, 0);
    return true;
  case kGlFogCoordSrc:
    if (!enumArgument(args, kGlFogCoord, kGlFragmentDepth, kGlFogCoord, raster.fogCoordSource))
      break;
    ctx->flags |= kFlagWordVertexInputs;
    return true;
  default:
    break;
  }
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

void setFog(GLenum pname, const FogArguments& args) {
  GlContext* ctx = beginStateSetter(setterPrologue::Fog);
  if (!ctx)
    return;
  if (ctx->version.gles1 && !esFogParameter(pname)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!storeFogParameter(ctx, pname, args))
    return;
  ctx->flags |= kFlagWordFog;
  draw::publishFogSources(ctx);
}

/// The number of values \p pname takes from a vector form.
uint32_t fogValueCount(GLenum pname) { return pname == kGlFogColor ? 4 : 1; }

FogArguments scalarFloat(float value) {
  FogArguments args{{value, 0, 0, 0}, 0, false, false};
  setTruncatedEnum(args);
  return args;
}

/// An integer or fixed-point scalar: the value converted, the enum as given.
FogArguments scalarInteger(int32_t given, float value) { return {{value, 0, 0, 0}, given, true, false}; }

/// glFogiv's colour is signed-normalised; its other values convert as
/// integers.
float fogivValue(GLenum pname, GLint value) {
  if (pname != kGlFogColor)
    return float(value);
  return float(std::max(double(value) / 2147483647.0, -1.0));
}

} // namespace

namespace draw {

void publishFogSources(GlContext* ctx) {
  const RasterState& raster = ctx->raster;
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  std::memcpy(sources.fogColor, raster.fogColor, sizeof sources.fogColor);
  sources.fogDensity = raster.fogDensity;
  sources.fogStart = raster.fogStart;
  sources.fogEnd = raster.fogEnd;
  sources.fogScale = raster.fogScale;
  ctx->drawDirty.flags |= DrawDirtyFlag::Fog;
}

} // namespace draw

void APIENTRY glFogf(GLenum pname, GLfloat param) { setFog(pname, scalarFloat(param)); }

void APIENTRY glFogi(GLenum pname, GLint param) { setFog(pname, scalarInteger(param, float(param))); }

void APIENTRY glFogx(GLenum pname, GLfixed param) { setFog(pname, scalarInteger(param, fixedToFloat(param))); }

void APIENTRY glFogfv(GLenum pname, const GLfloat* params) {
  if (!params)
    return;
  FogArguments args{{}, 0, false, true};
  std::copy(params, params + fogValueCount(pname), args.values);
  setTruncatedEnum(args);
  setFog(pname, args);
}

void APIENTRY glFogiv(GLenum pname, const GLint* params) {
  if (!params)
    return;
  FogArguments args{{}, params[0], true, true};
  for (uint32_t i = 0; i < fogValueCount(pname); ++i)
    args.values[i] = fogivValue(pname, params[i]);
  setFog(pname, args);
}

void APIENTRY glFogxv(GLenum pname, const GLfixed* params) {
  if (!params)
    return;
  FogArguments args{{}, params[0], true, true};
  for (uint32_t i = 0; i < fogValueCount(pname); ++i)
    args.values[i] = fixedToFloat(params[i]);
  setFog(pname, args);
}

} // namespace qa
