// glFogf, glFogfv and glFogi: the fog mode, density, range, colour and
// coordinate source of the fixed-function fog. Every change marks the fog
// state for the draw's derived-state update and hands the values
// compatibility programs read through gl_Fog to the built-in uniform
// sources.
#include "core/context/ContextFlagWord.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/StateSetters.h"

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

/// Stores one parameter; \p values holds four for the colour. False after
/// recording the error of a value or name the parameter does not take.
bool storeFogParameter(GlContext* ctx, GLenum pname, const float* values, bool vector) {
  RasterState& raster = ctx->raster;
  const float value = values[0];
  switch (pname) {
  case kGlFogMode: {
    const GLenum mode = GLenum(value);
    if (mode != GL_LINEAR && mode != kGlExp && mode != kGlExp2) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return false;
    }
    raster.fogMode = mode;
    return true;
  }
  case kGlFogDensity:
    if (value < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return false;
    }
    raster.fogDensity = value;
    return true;
  case kGlFogStart:
    raster.fogStart = value;
    return true;
  case kGlFogEnd:
    raster.fogEnd = value;
    return true;
  case kGlFogIndex:
    // Colour-index fog has no state in an RGBA-only context.
    return true;
  case kGlFogCoordSrc: {
    const GLenum source = GLenum(value);
    if (source != kGlFogCoord && source != kGlFragmentDepth) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return false;
    }
    raster.fogCoordSource = source;
    return true;
  }
  case kGlFogColor:
    if (!vector)
      break;
    std::memcpy(raster.fogColor, values, sizeof raster.fogColor);
    return true;
  default:
    break;
  }
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

void setFog(GLenum pname, const float* values, bool vector) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !storeFogParameter(ctx, pname, values, vector))
    return;
  ctx->flags |= kFlagWordFog;
  draw::publishFogSources(ctx);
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
  const float range = raster.fogEnd - raster.fogStart;
  sources.fogScale = range != 0 ? 1.0f / range : 0.0f;
  ctx->drawDirty.flags |= DrawDirtyFlag::Fog;
}

} // namespace draw

void APIENTRY glFogf(GLenum pname, GLfloat param) { setFog(pname, &param, false); }

void APIENTRY glFogfv(GLenum pname, const GLfloat* params) {
  if (params)
    setFog(pname, params, true);
}

void APIENTRY glFogi(GLenum pname, GLint param) {
  const float value = float(param);
  setFog(pname, &value, false);
}

} // namespace qa
