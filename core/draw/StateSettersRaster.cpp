// The rasterisation setters. glPointSize, glLineWidth and glFrontFace
// validate their argument before the glBegin/glEnd test, and an unchanged
// value neither flushes nor programs anything; glPointSize and glShadeModel
// do not test the lost flag.
#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

/// Whole pixels within the aliased range.
float aliasedLineWidth(const HardwareLimits& limits, float width) {
  const float rounded = float(int32_t(width + 0.5f));
  if (rounded < limits.aliasedLineWidthRange[0])
    return limits.aliasedLineWidthRange[0];
  return std::min(rounded, limits.aliasedLineWidthRange[1]);
}

/// Within the smooth range, in steps of its granularity from its minimum.
float smoothLineWidth(const HardwareLimits& limits, float width) {
  const float minimum = limits.lineWidthRange[0];
  const float maximum = limits.lineWidthRange[1];
  if (width <= minimum)
    return minimum;
  if (width >= maximum)
    return maximum;
  const float step = limits.lineWidthGranularity;
  return minimum + step * float(int32_t((width - minimum) / step + 0.5f));
}

/// The largest stipple repeat the hardware counts.
constexpr GLint kMaxLineStippleFactor = 256;

} // namespace

void APIENTRY glPointSize(GLfloat size) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  // Written so that a NaN size is refused too.
  if (!(size > 0.0f)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (refuseInsideBeginEnd(ctx) || size == ctx->raster.pointSize)
    return;
  flushPendingVertices(ctx);
  ctx->raster.pointSize = size;
  updateDerivedPointSize(ctx);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSize, 0);
}

void APIENTRY glLineWidth(GLfloat width) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (width > 1.0f) {
    if (ctx->version.forwardCompat30) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    postDriverMessage(ctx, DriverMessage::WideLinesDeprecated, double(width));
  }
  // Written so that a NaN width is refused too.
  if (!(width > 0.0f)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (refuseInsideBeginEnd(ctx) || width == ctx->raster.lineWidth)
    return;
  flushPendingVertices(ctx);
  RasterState& r = ctx->raster;
  const HardwareLimits& limits = ctx->info.hardwareLimits;
  r.lineWidth = width;
  r.hwLineWidth = aliasedLineWidth(limits, width);
  r.lineWidthSmooth = smoothLineWidth(limits, width);
  ctx->flags |= kContextFlagLineWidthChanged;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::LineWidth, 0);
}

void APIENTRY glLineStipple(GLint factor, GLushort pattern) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  ctx->raster.lineStippleRepeat = std::clamp(factor, 1, kMaxLineStippleFactor);
  ctx->raster.lineStipplePattern = pattern;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::LineStipple, 0);
}

void APIENTRY glPolygonOffsetClampEXT(GLfloat factor, GLfloat units, GLfloat clamp) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  RasterState& r = ctx->raster;
  r.polygonOffsetFactor = factor;
  r.polygonOffsetUnits = units;
  r.polygonOffsetClamp = clamp;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PolygonOffset, 0);
}

void APIENTRY glPolygonOffset(GLfloat factor, GLfloat units) { glPolygonOffsetClampEXT(factor, units, 0.0f); }

void APIENTRY glShadeModel(GLenum mode) {
  GlContext* ctx = beginStateSetter(setterPrologue::ShadeModel);
  if (!ctx)
    return;
  if (mode != kGlFlat && mode != kGlSmooth) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->lighting.shadeModel = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ShadeModel, 0);
}

void APIENTRY glProvokingVertex(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (mode != GL_FIRST_VERTEX_CONVENTION && mode != GL_LAST_VERTEX_CONVENTION) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->raster.provokingVertex = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ProvokingVertex, 0);
}

void APIENTRY glCullFace(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->raster.cullFace = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::CullMode, 0);
}

void APIENTRY glFrontFace(GLenum mode) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (mode != GL_CW && mode != GL_CCW) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (refuseInsideBeginEnd(ctx) || mode == ctx->raster.frontFace)
    return;
  flushPendingVertices(ctx);
  ctx->raster.frontFace = mode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::FrontFace, 0);
}

// The coarse-fragment setters store their value for the queries; the
// hardware has no coarse shading, so their hook programs nothing.
namespace {
constexpr GLenum kCoarseFragmentModeName = 0x9504;
constexpr GLenum kCoarseFragmentFirstParam = 0x9505;
constexpr GLenum kCoarseFragmentLastParam = 0x950D;
constexpr GLint kCoarseFragmentModes[] = {0x950E, 0x8576};
} // namespace

void APIENTRY glCoarseFragmentParameteriZAREL(GLenum pname, GLint param) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  if (pname != kCoarseFragmentModeName) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (std::find(std::begin(kCoarseFragmentModes), std::end(kCoarseFragmentModes), param) ==
      std::end(kCoarseFragmentModes)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  ctx->colorBuffer.coarseFragmentMode = GLenum(param);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::CoarseFragment, 0);
}

void APIENTRY glCoarseFragmentParameterfZAREL(GLenum pname, GLfloat param) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  if (pname < kCoarseFragmentFirstParam || pname > kCoarseFragmentLastParam) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->colorBuffer.coarseFragmentParams[pname - kCoarseFragmentFirstParam] = param;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::CoarseFragment, 0);
}

void APIENTRY glSampleCoverage(GLfloat value, GLboolean invert) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  HintScissorState& h = ctx->hints;
  h.sampleCoverageInvert = invert != 0 ? 1 : 0;
  // Clamped to [0, 1]; a NaN covers nothing.
  h.sampleCoverageValue = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
}

} // namespace qa
