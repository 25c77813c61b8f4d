// glPixelZoom: the zoom the pixel rectangles are drawn with, snapped to 1,
// -1 (y only) or 0 when within 2^-23 of it, so that factors that are one of
// those up to rounding take the unzoomed paths.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"

#include <cmath>

namespace qa {
namespace {

constexpr float kZoomEpsilon = 1.1920929e-7f;

bool near(float value, float target) { return std::fabs(value - target) <= kZoomEpsilon; }

float snapped(float value, bool towardMinusOne) {
  if (near(value, 1.0f))
    return 1.0f;
  if (towardMinusOne && near(value, -1.0f))
    return -1.0f;
  return near(value, 0.0f) ? 0.0f : value;
}

} // namespace

void APIENTRY glPixelZoom(GLfloat xfactor, GLfloat yfactor) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  PixelTransferState& state = ctx->pixelTransfer;
  state.zoom[0] = snapped(xfactor, false);
  state.zoom[1] = snapped(yfactor, true);
  // A vertical flip alone is no zoom.
  if (state.zoom[0] == 1.0f && std::fabs(state.zoom[1]) == 1.0f)
    state.transferFlags &= ~kPixelTransferZoom;
  else
    state.transferFlags |= kPixelTransferZoom;
}

} // namespace qa
