// The depth and stencil set-ups of the GPU blit executor: how each depth
// and stencil layout is read or written by the pixel-transfer shader, and
// which plane of a depth-stencil texture is sampled.
#include "core/pixel/GpuBlitExecutor.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

/// Sampled planes of a depth-stencil texture.
constexpr uint32_t kSampleDepth = 0;
constexpr uint32_t kSampleStencil = 1;

/// Packed layouts of the depth words: signed and unsigned 32-bit, 24-bit.
constexpr int32_t kSignedWordLayout = 34;
constexpr int32_t kUnsignedWordLayout = 33;
constexpr int32_t kDepth24Layout = 35;

/// The stencil conversion shader and the one that converts nothing.
constexpr int32_t kStencilConversionShader = 68;
constexpr int32_t kPlainConversionShader = 26;

// A texture without a format counts as having neither plane, so callers can ask before checking
// the format pointer themselves.
bool hasDepthAndStencil(const TextureObject& texture) {
  return texture.format && texture.format->depthBits != 0 && texture.format->stencilBits != 0;
}

/// Depth-stencil layouts a texture keeps its stencil in.
bool keepsStencil(int32_t layout) {
  // Layouts outside this list, 432 among them, make the depth set-up clear the operation's stencil
  // flag.
  switch (layout) {
  case 303: case 304: case 305: case 433: case 435: return true;
  default: return false;
  }
}

/// The largest stencil value of a destination of component type \p type.
uint32_t stencilMaximumOf(uint32_t type) {
  // Signed types stop at their highest positive value, so a signed byte gives 127 where an
  // unsigned one gives 255. Types not named here get the full unsigned 32-bit range.
  switch (type) {
  case TypeByte: return 127;
  case TypeUnsignedByte: return 255;
  case TypeShort: return 32767;
  case TypeUnsignedShort: return 65535;
  case TypeInt: return 2147483647u;
  case TypeBitmap: return 1;
  default: return 4294967295u;
  }
}

/// The integer stencil destinations 282-287: the one-channel format each
/// is written with.
struct StencilIntegerRow {
  int32_t layout;
  int16_t surfaceFormat;
};
constexpr StencilIntegerRow kStencilIntegerRows[] = {
    {282, 322}, {283, 323}, {284, 268}, {285, 269}, {286, 214}, {287, 215},
};

} // namespace

// Nothing in the set-ups turns the flag off again, so it is enough that either side's layout asks
// for the shader, and a second call changes nothing.
void GpuBlitExecutor::useShader() {
  useTransferShader = true;
  conversionClass = PixelOp::ConversionShader;
}

// True blocks a channel and false lets it be written: (false, true, true, true) writes the first
// channel alone. Each call replaces all four flags, so masks do not add up.
void GpuBlitExecutor::maskChannels(bool red, bool green, bool blue, bool alpha) {
  channelWriteDisable[0] = red;
  channelWriteDisable[1] = green;
  channelWriteDisable[2] = blue;
  channelWriteDisable[3] = alpha;
}

// Changes the texture object itself, not a copy, so the caller has to note the earlier mode first.
// The plane index becomes 1 only for a texture that really has both planes; a stencil-only one
// stays at plane 0. The invalidation makes the hardware state follow the new mode.
void GpuBlitExecutor::switchSampledPlane(uint32_t mode) {
  TextureObject* texture = op.texture;
  texture->depthStencilMode = mode == kSampleStencil ? GLenum(GL_STENCIL_INDEX) : GLenum(GL_DEPTH_COMPONENT);
  texture->depthStencilPlane = hasDepthAndStencil(*texture) && mode == kSampleStencil ? 1 : 0;
  texture->invalidateState(op.context, kInvalidateHardwareState);
}

void GpuBlitExecutor::setUpDepthTransfer() {
  if (TextureObject* texture = op.texture) {
    // Only a texture with both planes that currently samples stencil needs the switch. Otherwise
    // restoreSampleMode is left alone and the texture's mode is not touched.
    if (hasDepthAndStencil(*texture) && texture->depthStencilMode == GL_STENCIL_INDEX) {
      savedSampleMode = kSampleStencil;
      switchSampledPlane(kSampleDepth);
      restoreSampleMode = true;
    }
    if (!texture->format || !keepsStencil(texture->format->formatId))
      op.hasStencil = false;
  } else {
    op.leaveSecondTarget();
  }

  const bool multisampled = source->isMultisampled();
  // Fields a case does not set keep the values they had on entry, so a layout missing here is read
  // with the formats already chosen for it.
  switch (op.srcFormat) {
  case 435:
    // Only the surface format is special to 435; the multisample handling is shared with the
    // layouts below, hence the fallthrough.
    srcSurfaceFormat = op.srcCombinedDepthStencil ? 136 : 216;
    [[fallthrough]];
  case 293: case 294: case 295: case 296: case 299: case 300: case 431: case 434:
    if (multisampled) {
      useShader();
      srcReadFormat = 104;
    }
    break;
  case 297:
    conversionClass = PixelOp::ConversionShader;
    srcPackedLayout = kSignedWordLayout;
    if (multisampled)
      srcReadFormat = 105;
    break;
  case 298:
    useShader();
    srcPackedLayout = kUnsignedWordLayout;
    if (multisampled)
      srcReadFormat = 106;
    break;
  case 303: case 381: case 432: case 433:
    useShader();
    srcPackedLayout = kDepth24Layout;
    srcSurfaceFormat = 217;
    if (multisampled)
      srcReadFormat = 104;
    break;
  case 304:
    useShader();
    srcPackedLayout = kDepth24Layout;
    srcSurfaceFormat = 203;
    srcReadShader = 14;
    // This layout needs a read format of its own even when single-sampled, so both cases are set:
    // 107 for multisampled, 58 otherwise.
    srcReadFormat = multisampled ? 107 : 58;
    break;
  case 305:
    useShader();
    srcSurfaceFormat = 133;
    if (multisampled)
      srcReadFormat = 104;
    break;
  default: break;
  }

  // Runs after the source switch and independently of it: a destination case can still turn the
  // shader on for a source that did not need it.
  switch (op.dstFormat) {
  case 297:
    useShader();
    dstPackedLayout = kSignedWordLayout;
    break;
  case 298:
    useShader();
    dstSurfaceFormat = 215;
    dstPackedLayout = kUnsignedWordLayout;
    maskChannels(false, true, true, true);
    break;
  case 300: case 435:
    useShader();
    maskChannels(false, true, true, true);
    dstSurfaceFormat = op.dstCombinedDepthStencil ? 135 : 215;
    break;
  case 303:
    useShader();
    dstWriteFormat = 61;
    dstPackedLayout = kDepth24Layout;
    dstSurfaceFormat = 203;
    // The depth goes into the first three channels. The fourth is left unwritten, so what it holds
    // in the destination survives the depth pass.
    maskChannels(false, false, false, true);
    break;
  case 304:
    useShader();
    dstWriteShader = 29;
    dstWriteFormat = 61;
    dstPackedLayout = kDepth24Layout;
    dstSurfaceFormat = 203;
    // The mirror of 303: here the first channel is the one preserved, and the stencil set-up for
    // 304 writes exactly that channel.
    maskChannels(true, false, false, false);
    break;
  case 305:
    useShader();
    dstSurfaceFormat = 135;
    maskChannels(false, true, true, true);
    break;
  case 381: case 432: case 433:
    useShader();
    dstWriteFormat = 56;
    dstPackedLayout = kDepth24Layout;
    dstSurfaceFormat = 203;
    maskChannels(false, false, false, true);
    break;
  default: break;
  }
}

void GpuBlitExecutor::computeStencilMaximum() {
  // A negative destination layout is looked up as entry 0, which keeps the index from wrapping to
  // a huge unsigned value.
  const uint32_t type = lookupFormatInfo(uint32_t(op.dstFormat >= 0 ? op.dstFormat : 0))->typeCode;
  // Floating-point destinations have no integer maximum to apply, so stencilMaximum keeps its
  // earlier value and the plain conversion is chosen.
  if (type == TypeHalfFloat || type == TypeFloat) {
    conversionShader = kPlainConversionShader;
    return;
  }
  conversionShader = kStencilConversionShader;
  stencilMaximum = stencilMaximumOf(type);
}

void GpuBlitExecutor::setUpStencilTransfer() {
  // The result depends only on the destination layout, so repeated calls agree. It is computed
  // when either operand is a framebuffer surface or the operation has a texture; otherwise both
  // the maximum and the conversion shader stay as they were.
  if (source->isFramebufferSurface())
    computeStencilMaximum();
  if (destination->isFramebufferSurface())
    computeStencilMaximum();
  if (TextureObject* texture = op.texture) {
    computeStencilMaximum();
    // The reverse of the depth set-up's switch: a texture already sampling stencil is left as it
    // is, with nothing to restore.
    if (hasDepthAndStencil(*texture) && texture->depthStencilMode == GL_DEPTH_COMPONENT) {
      savedSampleMode = kSampleDepth;
      switchSampledPlane(kSampleStencil);
      restoreSampleMode = true;
    }
  } else {
    op.enterSecondTarget();
  }

  switch (op.srcFormat) {
  case 283: case 436:
    useShader();
    srcReadFormat = 0;
    srcReadShader = 15;
    srcSurfaceFormat = 323;
    break;
  case 286: case 287: srcSurfaceFormat = 215; break;
  case 304:
    useShader();
    srcReadFormat = 59;
    srcSurfaceFormat = 203;
    srcReadShader = 22;
    break;
  case 305:
    useShader();
    srcReadShader = 23;
    srcSurfaceFormat = 137;
    break;
  case 432: case 433:
    useShader();
    srcReadFormat = 0;
    // A framebuffer surface, or a source not combined with depth, is read as single unsigned
    // bytes. The combined case needs another read shader and surface format to reach the stencil.
    if (source->isFramebufferSurface() || !op.srcCombinedDepthStencil) {
      srcSurfaceFormat = 323;
    } else {
      srcReadShader = 23;
      srcSurfaceFormat = 218;
    }
    break;
  case 434: srcSurfaceFormat = 323; break;
  case 435:
    useShader();
    if (op.srcCombinedDepthStencil) {
      srcReadShader = 23;
      srcSurfaceFormat = 135;
    } else {
      srcReadFormat = 0;
      srcReadShader = 15;
      srcSurfaceFormat = 323;
    }
    break;
  default: break;
  }

  // Layouts 282 to 287 differ only in surface format and finish here, before the switch. Layout
  // 284, for example, gets surface format 268, write format 57 and write shader 30, with only the
  // first channel written.
  for (const StencilIntegerRow& row : kStencilIntegerRows)
    if (row.layout == op.dstFormat) {
      dstWriteFormat = 57;
      dstWriteShader = 30;
      dstSurfaceFormat = row.surfaceFormat;
      maskChannels(false, true, true, true);
      return;
    }
  switch (op.dstFormat) {
  case 289:
    dstWriteFormat = 60;
    dstWriteShader = 30;
    dstSurfaceFormat = 216;
    maskChannels(false, true, true, true);
    break;
  case 304:
    useShader();
    dstWriteShader = 29;
    dstWriteFormat = 57;
    dstSurfaceFormat = 203;
    maskChannels(false, true, true, true);
    break;
  case 305:
    dstWriteFormat = 57;
    dstSurfaceFormat = 135;
    // Stencil goes to the second channel alone; the depth set-up for 305 writes the first, so the
    // two passes can share a texel without overwriting each other.
    maskChannels(true, false, true, true);
    break;
  case 432: case 433:
    useShader();
    dstWriteFormat = 57;
    if (destination->isFramebufferSurface() || !op.dstCombinedDepthStencil) {
      dstSurfaceFormat = 323;
      maskChannels(false, true, true, true);
    } else {
      dstSurfaceFormat = 203;
      // Only the fourth channel is written, the one the depth set-up masks off for these layouts,
      // so depth already in the first three channels is kept.
      maskChannels(true, true, true, false);
    }
    break;
  case 435:
    useShader();
    dstWriteFormat = 57;
    // Combined storage takes stencil in the second channel beside the depth in the first. Separate
    // storage is written as a one-channel byte surface, so the first channel is the one left open.
    if (op.dstCombinedDepthStencil) {
      dstWriteShader = 38;
      dstSurfaceFormat = 135;
      maskChannels(true, false, true, true);
    } else {
      dstSurfaceFormat = 323;
      maskChannels(false, true, true, true);
    }
    break;
  case 436:
    useShader();
    dstWriteFormat = 57;
    dstWriteShader = 30;
    dstSurfaceFormat = 323;
    maskChannels(false, true, true, true);
    break;
  default: break;
  }
}

} // namespace qa
