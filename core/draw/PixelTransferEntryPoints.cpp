// glPixelTransferf / glPixelTransferi: the colour, depth and index
// transfer parameters and the two map switches, each store followed by
// the summary bit it feeds; and glPixelStoref, which rounds its argument
// for glPixelStorei and refuses the names no float form takes.
//
// None of these calls tests for a lost context or draws pending
// primitives: the state is read only by pixel operations, which draw
// them first themselves.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ParameterRounding.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstdint>

namespace qa {
namespace {

/// The compatibility names the core header lacks.
enum : GLenum {
  kGlMapColor = 0x0D10,
  kGlMapStencil = 0x0D11,
  kGlIndexShift = 0x0D12,
  kGlIndexOffset = 0x0D13,
  kGlRedScale = 0x0D14,
  kGlRedBias = 0x0D15,
  kGlGreenScale = 0x0D18,
  kGlGreenBias = 0x0D19,
  kGlBlueScale = 0x0D1A,
  kGlBlueBias = 0x0D1B,
  kGlAlphaScale = 0x0D1C,
  kGlAlphaBias = 0x0D1D,
  kGlDepthScale = 0x0D1E,
  kGlDepthBias = 0x0D1F,
};

/// 2^-23: a summed distance from the identity at most this is none.
constexpr double kIdentityEpsilon = 1.1920928955078125e-7;

/// The context, or null after recording GL_INVALID_OPERATION inside
/// glBegin/glEnd.
GlContext* contextOutsideBeginEnd() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

void setFlag(PixelTransferState& state, uint32_t flag, bool on) {
  state.transferFlags = on ? state.transferFlags | flag : state.transferFlags & ~flag;
}

void recomputeColorScaleBias(PixelTransferState& state) {
  double distance = 0.0;
  for (uint32_t c = 0; c < 4; ++c)
    distance += double(std::fabs(state.scale[c] - 1.0f)) + double(std::fabs(state.bias[c]));
  setFlag(state, kPixelTransferColorScaleBias, distance > kIdentityEpsilon);
}

void recomputeDepthScaleBias(PixelTransferState& state) {
  const double distance = double(std::fabs(state.depthScale - 1.0f)) + double(std::fabs(state.depthBias));
  setFlag(state, kPixelTransferDepthScaleBias, distance > kIdentityEpsilon);
}

/// The colour value a name stores into, or null for another name.
float* colorParameter(PixelTransferState& state, GLenum pname) {
  switch (pname) {
  case kGlRedScale: return &state.scale[0];
  case kGlGreenScale: return &state.scale[1];
  case kGlBlueScale: return &state.scale[2];
  case kGlAlphaScale: return &state.scale[3];
  case kGlRedBias: return &state.bias[0];
  case kGlGreenBias: return &state.bias[1];
  case kGlBlueBias: return &state.bias[2];
  case kGlAlphaBias: return &state.bias[3];
  default: return nullptr;
  }
}

/// The names glPixelStoref rounds for glPixelStorei; the image names
/// (GL_PACK_SKIP_IMAGES to GL_UNPACK_IMAGE_HEIGHT) are not among them.
bool roundedStoreName(GLenum pname) {
  return (pname >= GL_UNPACK_ROW_LENGTH && pname <= GL_UNPACK_ALIGNMENT) ||
         (pname >= GL_PACK_ROW_LENGTH && pname <= GL_PACK_ALIGNMENT) ||
         (pname >= GL_UNPACK_COMPRESSED_BLOCK_WIDTH && pname <= GL_PACK_COMPRESSED_BLOCK_SIZE);
}

bool booleanStoreName(GLenum pname) {
  return pname == GL_UNPACK_SWAP_BYTES || pname == GL_UNPACK_LSB_FIRST || pname == GL_PACK_SWAP_BYTES ||
         pname == GL_PACK_LSB_FIRST;
}

} // namespace

void APIENTRY glPixelTransferi(GLenum pname, GLint param) {
  GlContext* ctx = contextOutsideBeginEnd();
  if (!ctx)
    return;
  PixelTransferState& state = ctx->pixelTransfer;
  switch (pname) {
  case kGlMapColor:
    setFlag(state, kPixelTransferMapColor, param != 0);
    return;
  case kGlMapStencil:
    setFlag(state, kPixelTransferMapStencil, param != 0);
    return;
  case kGlIndexShift:
  case kGlIndexOffset:
    (pname == kGlIndexShift ? state.indexShift : state.indexOffset) = param;
    setFlag(state, kPixelTransferIndexShiftOffset, state.indexShift != 0 || state.indexOffset != 0);
    return;
  default:
    glPixelTransferf(pname, GLfloat(param));
    return;
  }
}

void APIENTRY glPixelTransferf(GLenum pname, GLfloat param) {
  GlContext* ctx = contextOutsideBeginEnd();
  if (!ctx)
    return;
  PixelTransferState& state = ctx->pixelTransfer;
  switch (pname) {
  case kGlMapColor:
  case kGlMapStencil:
    // A NaN counts as true.
    glPixelTransferi(pname, !(param == 0.0f));
    return;
  case kGlIndexShift:
  case kGlIndexOffset:
    glPixelTransferi(pname, roundedIntegerParameter(param));
    return;
  case kGlDepthScale:
    state.depthScale = param;
    recomputeDepthScaleBias(state);
    return;
  case kGlDepthBias:
    state.depthBias = param;
    recomputeDepthScaleBias(state);
    return;
  default:
    break;
  }
  float* value = colorParameter(state, pname);
  if (!value) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  *value = param;
  recomputeColorScaleBias(state);
}

void APIENTRY glPixelStoref(GLenum pname, GLfloat param) {
  GlContext* ctx = contextOutsideBeginEnd();
  if (!ctx)
    return;
  if (booleanStoreName(pname)) {
    glPixelStorei(pname, !(param == 0.0f));
    return;
  }
  if (!roundedStoreName(pname)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  glPixelStorei(pname, roundedIntegerParameter(param));
}

} // namespace qa
