// The rasterisation setters: widths and sizes, depth offset, fill modes,
// shading, culling and winding, hints, multisample coverage and the
// coarse-fragment parameters. glPointSize, glLineWidth and glFrontFace
// check their argument before the glBegin/glEnd test, and an unchanged
// value neither flushes nor programs anything. Hints call no hook: their
// readers take the stored mode when they run.
#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/StateSetters.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qa {
namespace {

/// Whole pixels within the aliased range: clamped before it is rounded, so
/// that every width converts (a NaN width takes the minimum).
float aliasedLineWidth(const HardwareLimits& limits, float width) {
  const float minimum = limits.aliasedLineWidthRange[0];
  const float maximum = limits.aliasedLineWidthRange[1];
  if (!(width >= minimum))
    return minimum;
  return std::min(float(int32_t(std::min(width, maximum) + 0.5f)), maximum);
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

/// The program-state group of the point size and its limits.
constexpr uint32_t kPointSizeStateGroup = 1u << 20;

} // namespace

void APIENTRY glPointSize(GLfloat size) {
  GlContext* ctx = beginStateSetter(setterPrologue::PointSize);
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
  ctx->raster.vertexProgramStateChanges |= kPointSizeStateGroup;
  ctx->flags |= kFlagWordLightingAndTransform;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSize, 0);
  ctx->flags |= kFlagWordVertexInputs | kFlagWordPrimitiveDependent | kFlagWordTexgenState;
}

void APIENTRY glPointSizex(GLfixed size) { glPointSize(fixedToFloat(size)); }

void APIENTRY glLineWidth(GLfloat width) {
  GlContext* ctx = beginStateSetter(setterPrologue::LineWidth);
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

void APIENTRY glLineWidthx(GLfixed width) { glLineWidth(fixedToFloat(width)); }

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

void APIENTRY glPolygonOffsetx(GLfixed factor, GLfixed units) {
  glPolygonOffsetClampEXT(fixedToFloat(factor), fixedToFloat(units), 0.0f);
}

namespace {

bool isPolygonMode(GLenum mode) { return mode == GL_POINT || mode == GL_LINE || mode == GL_FILL; }

/// Whether storing \p mode for \p face switches a face to or from points,
/// which changes what the primitive-dependent state derives.
bool pointModeSwitch(const RasterState& r, GLenum face, GLenum mode) {
  if (face == GL_FRONT)
    return r.polygonModeFront != mode && (r.polygonModeFront == GL_POINT || mode == GL_POINT);
  if (face == GL_BACK)
    return r.polygonModeBack != mode && (r.polygonModeBack == GL_POINT || mode == GL_POINT);
  const bool unchanged = r.polygonModeFront == mode && r.polygonModeBack == mode;
  return !unchanged && (r.polygonModeFront == GL_POINT || r.polygonModeBack == GL_POINT || mode == GL_POINT);
}

} // namespace

void APIENTRY glPolygonMode(GLenum face, GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  if (!isPolygonMode(mode)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // One face alone is a compatibility feature; GL_FRONT_AND_BACK is always
  // taken.
  const bool oneFaceAllowed = !ctx->version.deprecatedRemoved && !ctx->version.gles;
  if (!(face == GL_FRONT_AND_BACK || (oneFaceAllowed && (face == GL_FRONT || face == GL_BACK)))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  RasterState& r = ctx->raster;
  if (pointModeSwitch(r, face, mode))
    ctx->flags |= kFlagWordVertexInputs | kFlagWordPrimitiveDependent;
  if (face != GL_BACK)
    r.polygonModeFront = mode;
  if (face != GL_FRONT)
    r.polygonModeBack = mode;
  draw::updateEdgeFlagNeed(ctx);
  ctx->flags |= kFlagWordVertexInputs;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::PolygonMode, face != GL_FRONT ? 1 : 0);
}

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

// The convention is taken at once, inside glBegin/glEnd and in a lost
// context too, and pending immediate-mode vertices are not drawn first:
// list compilation executes the call rather than recording it.
void APIENTRY glProvokingVertex(GLenum mode) {
  GlContext* ctx = getCurrentGlContext();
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
  GlContext* ctx = beginStateSetter(setterPrologue::FrontFace);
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

namespace {

/// The hint targets in the order of their slots.
constexpr GLenum kHintTargets[kHintCount] = {
    0x0C50, // GL_PERSPECTIVE_CORRECTION_HINT
    0x0C51, // GL_POINT_SMOOTH_HINT
    GL_LINE_SMOOTH_HINT,
    GL_POLYGON_SMOOTH_HINT,
    0x0C54, // GL_FOG_HINT
    0x80F0, // GL_CLIP_VOLUME_CLIPPING_HINT_EXT
    GL_TEXTURE_COMPRESSION_HINT,
    0x8192, // GL_GENERATE_MIPMAP_HINT
    GL_FRAGMENT_SHADER_DERIVATIVE_HINT,
};
static_assert(kHintTargets[kTextureCompressionHintSlot] == GL_TEXTURE_COMPRESSION_HINT);
constexpr uint32_t kPerspectiveHintSlot = 0, kPointSmoothHintSlot = 1, kLineSmoothHintSlot = 2, kFogHintSlot = 4,
                   kGenerateMipmapHintSlot = 7, kDerivativeHintSlot = 8;

/// The slot of \p target, or kHintCount for no hint.
uint32_t hintSlot(GLenum target) {
  return uint32_t(std::find(std::begin(kHintTargets), std::end(kHintTargets), target) - std::begin(kHintTargets));
}

/// OpenGL ES knows the mipmap and derivative hints, ES 1 the
/// fixed-function ones too.
bool hintOfTheApi(const ContextVersion& version, uint32_t slot) {
  if (!version.gles)
    return true;
  if (slot == kGenerateMipmapHintSlot || slot == kDerivativeHintSlot)
    return true;
  return version.gles1 && (slot == kPerspectiveHintSlot || slot == kPointSmoothHintSlot ||
                           slot == kLineSmoothHintSlot || slot == kFogHintSlot);
}

/// The hints a context without the deprecated features has lost.
bool removedHint(const ContextVersion& version, uint32_t slot) {
  return version.deprecatedRemoved && (slot == kPerspectiveHintSlot || slot == kPointSmoothHintSlot ||
                                        slot == kFogHintSlot || slot == kGenerateMipmapHintSlot);
}

} // namespace

void APIENTRY glHint(GLenum target, GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  const uint32_t slot = hintSlot(target);
  const bool modeValid = mode == GL_DONT_CARE || mode == GL_FASTEST || mode == GL_NICEST;
  if (slot == kHintCount || !hintOfTheApi(ctx->version, slot) || !modeValid || removedHint(ctx->version, slot)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (slot == kFogHintSlot)
    postDriverMessage(ctx, DriverMessage::FogHintDeprecated);
  ctx->hints.hints[slot] = mode;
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
  GlContext* ctx = beginStateSetter(setterPrologue::CoarseFragmentParameter);
  if (!ctx)
    return;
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
  GlContext* ctx = beginStateSetter(setterPrologue::CoarseFragmentParameter);
  if (!ctx)
    return;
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

void APIENTRY glSampleCoveragex(GLclampx value, GLboolean invert) { glSampleCoverage(fixedToFloat(value), invert); }

void APIENTRY glSampleMaski(GLuint maskNumber, GLbitfield mask) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  // The hardware has one mask word: at most 32 samples.
  if (maskNumber != 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  ctx->hints.sampleMask = mask;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::SampleCoverage, 0);
}

} // namespace qa
