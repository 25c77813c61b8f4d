// glPointParameter*, glClipPlane (with its OpenGL ES 1 forms) and
// glDepthRangex: the point size limits, fade threshold, distance
// attenuation and sprite origin; the user clip planes, kept in eye
// coordinates; the fixed-point depth range. Compatibility programs read
// the point and clip-plane state through gl_Point and gl_ClipPlane: each
// change is handed to the built-in uniform sources with its group's
// trigger bits. The state whose setters live elsewhere reaches the sources
// here too, compared at each draw (syncComparedSources).
#include "core/context/ContextDefaults.h"
#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"

#include <cstring>

namespace qa {
namespace {

enum : GLenum {
  kGlPointSizeMin = 0x8126,
  kGlPointSizeMax = 0x8127,
  kGlPointFadeThresholdSize = 0x8128,
  kGlPointDistanceAttenuation = 0x8129,
  kGlPointSpriteCoordOrigin = 0x8CA0,
  kGlLowerLeft = 0x8CA1,
  kGlUpperLeft = 0x8CA2,
  kGlClipPlane0 = 0x3000,
};

constexpr uint32_t kDesktopClipPlanes = 8;
constexpr uint32_t kEsClipPlanes = 6;

/// What every accepted point parameter asks of the draw.
constexpr uint64_t kPointParameterFlags = kFlagWordVertexInputs | kFlagWordPrimitiveDependent | kFlagWordTexgenState;

/// The program-state groups of the point size and its limits, and of the
/// distance attenuation.
constexpr uint32_t kPointSizeStateGroup = 1u << 20;
constexpr uint32_t kPointAttenuationStateGroup = 1u << 21;

void notePointSizeChange(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const RasterState& raster = ctx->raster;
  sources.pointSizeMin = raster.pointSizeMin;
  sources.pointSizeMax = raster.pointSizeMax;
  sources.pointFadeThreshold = raster.pointFadeThreshold;
  sources.dirtyWord |= FixedFunctionDirty::PointSize;
  ctx->drawDirty.flags |= DrawDirtyFlag::PointParameters;
  ctx->raster.vertexProgramStateChanges |= kPointSizeStateGroup;
  ctx->flags |= kFlagWordLightingAndTransform | kFlagWordPointSize;
  updateDerivedPointSize(ctx);
}

/// The size limits and fade threshold; false after recording the error of
/// a name that is none of them.
bool storePointSize(GlContext* ctx, GLenum pname, float value) {
  RasterState& raster = ctx->raster;
  switch (pname) {
  case kGlPointSizeMin:
    raster.pointSizeMin = value;
    break;
  case kGlPointSizeMax:
    raster.pointSizeMax = value;
    break;
  case kGlPointFadeThresholdSize:
    raster.pointFadeThreshold = value;
    break;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  notePointSizeChange(ctx);
  return true;
}

/// GL_POINT_SPRITE_COORD_ORIGIN from the scalar forms: rounded to the
/// nearest integer within the 32-bit range.
bool storeSpriteOrigin(GlContext* ctx, float value) {
  constexpr float kLimit = 2147483648.0f;
  if (!(value >= -kLimit && value < kLimit)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  const int64_t rounded = int64_t(value + (value < 0 ? -0.5f : 0.5f));
  if (rounded != kGlLowerLeft && rounded != kGlUpperLeft) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  ctx->raster.pointSpriteOriginLowerLeft = rounded == kGlLowerLeft ? 1 : 0;
  // The sprite origin is part of the attribute set-up the next draw sends.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSprite, 0);
  return true;
}

void setPointParameter(GLenum pname, float value) {
  GlContext* ctx = beginStateSetter(setterPrologue::PointParameter);
  if (!ctx)
    return;
  // The negative test comes first, whatever the name; NaN is no size
  // either and is refused with it.
  if (!(value >= 0.0f)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const bool stored =
      pname == kGlPointSpriteCoordOrigin ? storeSpriteOrigin(ctx, value) : storePointSize(ctx, pname, value);
  if (stored)
    ctx->flags |= kPointParameterFlags;
}

void setPointParameterVector(GLenum pname, const float* values) {
  GlContext* ctx = beginStateSetter(setterPrologue::PointParameter);
  if (!ctx || !values)
    return;
  if (pname == kGlPointDistanceAttenuation) {
    RasterState& raster = ctx->raster;
    std::memcpy(raster.pointAttenuation, values, sizeof raster.pointAttenuation);
    std::memcpy(ctx->builtInSources.pointAttenuation, values, sizeof raster.pointAttenuation);
    ctx->builtInSources.dirtyWord |= FixedFunctionDirty::PointAttenuation;
    ctx->drawDirty.flags |= DrawDirtyFlag::PointParameters;
    raster.vertexProgramStateChanges |= kPointAttenuationStateGroup;
    ctx->flags |= kPointParameterFlags | kFlagWordLightingAndTransform | kFlagWordPointSize;
    updateDerivedPointSize(ctx);
    return;
  }
  if (pname != kGlPointSizeMin && pname != kGlPointSizeMax && pname != kGlPointFadeThresholdSize) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!(values[0] >= 0.0f)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (storePointSize(ctx, pname, values[0]))
    ctx->flags |= kPointParameterFlags;
}

/// The converted values of a vector form: three for the attenuation, one
/// otherwise.
template <typename T, typename Convert>
void setPointParameterFrom(GLenum pname, const T* params, Convert convert) {
  if (!params)
    return;
  const uint32_t count = pname == kGlPointDistanceAttenuation ? 3 : 1;
  float values[3] = {};
  for (uint32_t i = 0; i < count; ++i)
    values[i] = convert(params[i]);
  setPointParameterVector(pname, values);
}

/// The packed list of the enabled planes the clipping stage's driver
/// entries carry, in plane order.
void packClipPlanes(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  PushConstantInputs& in = gpu->hardware.pushConstantInputs;
  const FixedFunctionUniformSources& sources = ctx->builtInSources;
  uint32_t enabled = 0;
  for (uint32_t i = 0; i < kBuiltInClipPlaneCount; ++i)
    if (sources.clipPlaneEnableMask & (1u << i))
      std::memcpy(in.packedClipPlanes[enabled++], sources.clipPlanes[i], sizeof in.packedClipPlanes[0]);
  in.clipPlaneEntryCount = uint8_t((enabled + 1) / 2);
  // The stage that clips sends its constants again with the new planes.
  HardwareDirtyBits& dirty = gpu->hardware.dirty;
  if (in.vertexFlags & kVertexClipPlaneEntries)
    dirty.pipelineDirty |= kPipelineDirtyVertexConstants;
  if (in.domainFlags & kDomainClipPlaneEntries)
    dirty.pipelineDirty |= kPipelineDirtyDomainConstants;
  if (in.geometryFlags & kGeometryClipPlaneEntries)
    dirty.pipelineDirty |= kPipelineDirtyGeometryConstants;
}

/// The program-state group of the clip planes.
constexpr uint32_t kClipPlaneStateGroup = 0x80000;

/// A new plane reaches the shaders through the constants of the last stage
/// before rasterisation, whichever stage clips.
void markLastStageConstants(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  uint64_t& pipelineDirty = gpu->hardware.dirty.pipelineDirty;
  switch (gpu->hardware.pipelineShape) {
  case kShapeVsFs:
    pipelineDirty |= kPipelineDirtyVertexConstants;
    break;
  case kShapeVsGsFs:
  case kShapeAllStages:
    pipelineDirty |= kPipelineDirtyGeometryConstants;
    break;
  case kShapeVsHsDsFs:
    pipelineDirty |= kPipelineDirtyDomainConstants;
    break;
  default:
    break;
  }
}

/// The core of the clip-plane setters: the plane, a row vector, times the
/// inverse of the modelview matrix, stored when it differs.
void setClipPlane(GLenum plane, const double* equation) {
  GlContext* ctx = beginStateSetter(setterPrologue::ClipPlane);
  if (!ctx)
    return;
  const uint32_t n = plane - kGlClipPlane0;
  if (n >= (ctx->version.gles ? kEsClipPlanes : kDesktopClipPlanes)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!equation)
    return;
  // The stored inverse is current once the pending transform state is
  // derived.
  if (ctx->flags & kFlagWordTransformState) {
    draw::validateTransformState(ctx);
    ctx->flags &= ~kFlagWordTransformState;
  }
  const MatrixStackEntry* modelview = ctx->matrixStacks.modelview.top;
  const float p[4] = {float(equation[0]), float(equation[1]), float(equation[2]), float(equation[3])};
  float eye[4];
  for (int c = 0; c < 4; ++c) {
    if (!modelview) {
      eye[c] = p[c];
      continue;
    }
    const float* inverse = modelview->matrices[1].m + 4 * c;
    eye[c] = p[0] * inverse[0] + p[1] * inverse[1] + p[2] * inverse[2] + p[3] * inverse[3];
  }
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  if (std::memcmp(eye, sources.clipPlanes[n], sizeof eye) == 0)
    return;
  std::memcpy(sources.clipPlanes[n], eye, sizeof eye);
  markLastStageConstants(ctx);
  packClipPlanes(ctx);
  sources.dirtyWord |= FixedFunctionDirty::ClipPlanes;
  sources.changedClipPlanes |= 1u << n;
  ctx->matrixStacks.dirtyBits |= draw::kMatrixClipPlanes;
  ctx->raster.vertexProgramStateChanges |= kClipPlaneStateGroup;
  ctx->flags |= kFlagWordTransformState | kFlagWordLightingAndTransform;
}

template <typename T, typename Convert>
void setClipPlaneFrom(GLenum plane, const T* equation, Convert convert) {
  if (!equation) {
    setClipPlane(plane, nullptr);
    return;
  }
  const double values[4] = {convert(equation[0]), convert(equation[1]), convert(equation[2]), convert(equation[3])};
  setClipPlane(plane, values);
}

} // namespace

namespace draw {

void publishPointSources(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  sources.pointSize = ctx->raster.pointSize;
  std::memcpy(sources.pointAttenuation, ctx->raster.pointAttenuation, sizeof sources.pointAttenuation);
  notePointSizeChange(ctx);
  sources.dirtyWord |= FixedFunctionDirty::PointAttenuation;
}

void syncClipPlaneEnables(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const uint32_t enabled = ctx->raster.clipPlaneEnableMask;
  if (sources.clipPlaneEnableMask == enabled)
    return;
  sources.clipPlaneEnableMask = enabled;
  sources.dirtyWord |= FixedFunctionDirty::ClipPlanes;
  packClipPlanes(ctx);
}

void syncComparedSources(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const RasterState& raster = ctx->raster;
  DrawDirtyRecord& draw = ctx->drawDirty;
  if (sources.pointSize != raster.pointSize) {
    sources.pointSize = raster.pointSize;
    sources.dirtyWord |= FixedFunctionDirty::PointSize;
    draw.flags |= DrawDirtyFlag::PointParameters;
  }
  if (sources.depthNear != raster.depthRangeDerived[0] || sources.depthFar != raster.depthRangeDerived[1]) {
    sources.depthNear = raster.depthRangeDerived[0];
    sources.depthFar = raster.depthRangeDerived[1];
    sources.depthDiff = raster.depthRangeDerived[2];
    draw.flags |= DrawDirtyFlag::DepthRange;
  }
  syncClipPlaneEnables(ctx);
  // A draw framebuffer without a count of its own draws single-sampled.
  const GpuContextState* gpu = draw::gpuState(ctx);
  const ShadowStateBlock* shadow = gpu ? gpu->hardware.shadow : nullptr;
  const uint32_t samples = shadow && shadow->drawSampleCount != 0 ? shadow->drawSampleCount : 1;
  if (sources.sampleCount != samples) {
    sources.sampleCount = samples;
    draw.flags |= DrawDirtyFlag::SampleCount;
  }
}

} // namespace draw

void APIENTRY glPointParameterf(GLenum pname, GLfloat param) { setPointParameter(pname, param); }
void APIENTRY glPointParameteri(GLenum pname, GLint param) { setPointParameter(pname, float(param)); }
void APIENTRY glPointParameterx(GLenum pname, GLfixed param) { setPointParameter(pname, fixedToFloat(param)); }

void APIENTRY glPointParameterfv(GLenum pname, const GLfloat* params) {
  setPointParameterFrom(pname, params, [](GLfloat v) { return v; });
}
void APIENTRY glPointParameteriv(GLenum pname, const GLint* params) {
  setPointParameterFrom(pname, params, [](GLint v) { return float(v); });
}
void APIENTRY glPointParameterxv(GLenum pname, const GLfixed* params) {
  setPointParameterFrom(pname, params, fixedToFloat);
}

void APIENTRY glClipPlane(GLenum plane, const GLdouble* equation) {
  setClipPlaneFrom(plane, equation, [](GLdouble v) { return v; });
}
void APIENTRY glClipPlanef(GLenum p, const GLfloat* eqn) {
  setClipPlaneFrom(p, eqn, [](GLfloat v) { return double(v); });
}
void APIENTRY glClipPlanex(GLenum plane, const GLfixed* equation) {
  setClipPlaneFrom(plane, equation, [](GLfixed v) { return double(fixedToFloat(v)); });
}

void APIENTRY glDepthRangex(GLfixed n, GLfixed f) { glDepthRangef(fixedToFloat(n), fixedToFloat(f)); }

} // namespace qa
