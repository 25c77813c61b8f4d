//===- core/resources/SurfResActions.cpp - Copies between a surface's images -===//
#include "core/resources/SurfResActions.h"

#include "core/context/CurrentContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/MipmapBlits.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "hw/aux/SurfResStateMachine.h"
#include "hw/blit/BlitStateCallbacks.h"
#include "hw/blit/SurfResBlits.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qa {
namespace {

// Ids for copies whose shader is fixed. The channel-0 copies and the multisampled colour resolve
// compute theirs from sample counts, dimensions or formats instead.
constexpr uint32_t kSecondaryToDepthShader = 8;
constexpr uint32_t kDepthResolveShader = 55;
constexpr uint32_t kSampledCopyShader = 5;
constexpr uint32_t kTexelCopyShader = 22;
constexpr uint32_t kPerSampleColorCopyShader = 34;

/// The channel bits of a raw element format: red, green, blue, alpha.
constexpr uint32_t kChannelRed = 1, kChannelGreen = 2, kChannelBlue = 4, kChannelAlpha = 8;

/// The write masks, as the four disable flags (alpha, red, green, blue).
struct WriteMask {
  // True disables a channel, and initialisers follow this order with alpha first: {true, false,
  // true, true} leaves only red writable.
  bool alpha, red, green, blue;
};
constexpr WriteMask kRedOnly{true, false, true, true};
constexpr WriteMask kAllChannels{false, false, false, false};
constexpr WriteMask kNoAlpha{true, false, false, false};

// The arguments of one blit, gathered so that each copy sets just what differs from the defaults.
// The pointers are borrowed: states and callbacks are often locals of the calling function, so
// they must stay alive until drawCopy returns. vertices and shaderId have no usable default and
// have to be filled in.
struct SurfaceCopy {
  KernelBuffer* srcBuffer = nullptr;
  KernelBuffer* srcAuxBuffer = nullptr;
  const BlitSurfaceDesc* srcState = nullptr;
  KernelBuffer* dstBuffer = nullptr;
  KernelBuffer* dstAuxBuffer = nullptr;
  const BlitSurfaceDesc* dstState = nullptr;
  const DepthBufferCommand* depthBufferCommand = nullptr;
  const ClearParamsCommand* clearParamsCommand = nullptr;
  BlitTransform vertices{};
  WriteMask mask = kAllChannels;
  uint32_t filter = GL_NEAREST;
  uint32_t shaderId = kNoSurfResShader;
  BlitStateCallback* callback = nullptr;
  bool srcFlip = false, dstFlip = false;
};

// The shared exit of the copies built on SurfaceCopy. It passes the engine's result straight back,
// so false means that the blit was refused.
bool drawCopy(GlContext* ctx, const SurfaceCopy& c) {
  return executeInternalBlit(ctx, c.srcBuffer, c.srcAuxBuffer, c.srcState, nullptr, nullptr, c.dstBuffer,
                             c.dstAuxBuffer, c.dstState, c.depthBufferCommand, c.clearParamsCommand, c.vertices,
                             c.mask.alpha, c.mask.red, c.mask.green, c.mask.blue, c.filter, nullptr, c.shaderId,
                             c.callback, 0, c.srcFlip, c.dstFlip, 1, nullptr);
}

bool oneDimensional(const BlitSurfaceDesc& state) { return state.get(SurfaceField::SurfaceType) == kSurfaceType1D; }
// The state stores sizes less one: a field of 255 means 256 texels. Writers of these fields, such
// as copyFromSecondary, must subtract the one again.
float stateWidth(const BlitSurfaceDesc& state) { return float(state.get(SurfaceField::WidthMinusOne) + 1); }
float stateHeight(const BlitSurfaceDesc& state) { return float(state.get(SurfaceField::HeightMinusOne) + 1); }

// A missing buffer or missing resource info counts as single-sampled, so shader selection still
// gets a valid sample count.
uint32_t samplesOf(const KernelBuffer* buffer) {
  return buffer && buffer->resourceInfo ? getNumSamples(*buffer->resourceInfo) : 1;
}
// Without resource info the size is 0, which yields a rectangle of no extent rather than an error.
// Callers that need a failure have to test the buffer themselves.
float baseWidth(const KernelBuffer* buffer) {
  return buffer && buffer->resourceInfo ? float(getBaseWidth(*buffer->resourceInfo)) : 0.0f;
}
float baseHeight(const KernelBuffer* buffer) {
  return buffer && buffer->resourceInfo ? float(getBaseHeight(*buffer->resourceInfo)) : 0.0f;
}

/// A channel-0 copy between two images.
SurfaceCopy channelCopy(const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState, KernelBuffer* srcBuffer,
                        KernelBuffer* dstBuffer, uint32_t shaderId, const BlitTransform& vertices) {
  // Only the addresses of the two states are kept, so the caller's objects must outlive the draw.
  // Aux buffers and flips stay at their defaults: these copies read and write the allocations
  // directly and top-down.
  SurfaceCopy c;
  c.srcBuffer = srcBuffer;
  c.srcState = &srcState;
  c.dstBuffer = dstBuffer;
  c.dstState = &dstState;
  c.vertices = vertices;
  c.mask = kRedOnly;
  c.shaderId = shaderId;
  return c;
}

KernelBuffer* kernelBufferOf(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

/// Every sample of a multisample image read through its aux surface
/// (\p srcState: a block the aux marks cleared reads as the clear colour
/// the state carries) and written into \p target through \p dstState,
/// which names no aux. In place (the image its own target), the memory
/// then holds what the image reads as.
bool decompressByDraw(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                      KernelBuffer* image, KernelBuffer* aux, KernelBuffer* target, bool flip) {
  SurfaceCopy c;
  c.srcBuffer = image;
  c.srcAuxBuffer = aux;
  c.srcState = &srcState;
  c.dstBuffer = target;
  c.dstState = &dstState;
  // The extent comes from the destination state, not from the allocation's base size. Equal source
  // and destination sizes in the rectangle keep the copy one texel to one texel.
  const float w = stateWidth(dstState), h = stateHeight(dstState);
  c.vertices = texelRectangle(w, h, h, 0, 0);
  c.shaderId = kPerSampleColorCopyShader;
  c.srcFlip = c.dstFlip = flip;
  return drawCopy(ctx, c);
}

/// The copy of \p kind; false when nothing was drawn.
bool drawAuxBlitKind(GlContext* ctx, AuxBlit kind, const AuxBlitOperands& o) {
  KernelBuffer* source = kernelBufferOf(o.source);
  KernelBuffer* sourceAux = kernelBufferOf(o.sourceAux);
  KernelBuffer* target = kernelBufferOf(o.target);
  KernelBuffer* targetAux = kernelBufferOf(o.targetAux);
  // Dereferenced without a test: drawSurfResBlit has already turned away operands that lack either
  // state.
  const BlitSurfaceDesc& from = *o.sourceState;
  const BlitSurfaceDesc& to = *o.targetState;
  const bool flip = o.windowBuffer != 0;
  switch (kind) {
  case AuxBlit::ResolveIntoCopy: {
    // A missing clear colour becomes four zeros, so the resolve receives a valid pointer in both
    // cases.
    float clearColor[4] = {};
    if (o.clearColor)
      std::memcpy(clearColor, o.clearColor->color, sizeof clearColor);
    return resolveColorToSecondary(ctx, nullptr, from, to, source, sourceAux, target, targetAux,
                                   o.glInternalFormat, flip, flip, clearColor);
  }
  case AuxBlit::LevelShader5:
    // The functions that copy back out of the secondary or alternate image take the destination
    // state first, so to and from change places here. Both have the same type, and the compiler
    // would not notice a swap.
    return copySecondaryToPrimary(ctx, to, from, target, targetAux, source, flip);
  case AuxBlit::Shader55:
    return resolveDepthToSecondary(ctx, from, to, o.depthImage, nullptr, source, sourceAux, target, flip);
  case AuxBlit::LevelShader8:
    return copySecondaryToDepth(ctx, to, from, o.depthImage, nullptr, target, targetAux, source, flip);
  case AuxBlit::StencilToCopy:
    return copyToSecondary(ctx, from, to, source, target);
  case AuxBlit::StencilFromCopy: {
    // copyFromSecondary may rewrite its destination state for a multisampled target. The local
    // copy keeps that change away from the operands, which are const.
    BlitSurfaceDesc written = to;
    return copyFromSecondary(ctx, written, from, target, source);
  }
  case AuxBlit::StencilToTexture:
    return copyToSamplingAlternate(ctx, from, to, source, target);
  case AuxBlit::StencilFromTexture:
    return copyFromSamplingAlternate(ctx, to, from, target, source);
  case AuxBlit::ResolveByDraw:
    return decompressByDraw(ctx, from, to, source, sourceAux, target, flip);
  }
  // Reached by a kind without a case above. drawSurfResBlit reports it as 1, just like a refused
  // blit.
  return false;
}

} // namespace

// The blit goes through the current context, so the hardware state in access must belong to that
// same context; otherwise the commands would land in another context's batch. The result is
// inverted on return: a drawn copy gives 0.
int32_t drawSurfResBlit(const SurfaceAccessContext& access, AuxBlit kind, const AuxBlitOperands& operands) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !access.gpu || draw::gpuState(ctx) != access.gpu || !operands.sourceState || !operands.targetState)
    return 1;
  return drawAuxBlitKind(ctx, kind, operands) ? 0 : 1;
}

// The engine is a bare function without a context argument, which is why drawSurfResBlit has to
// look up the current one at each call.
void installSurfResActions() { setAuxBlitEngine(drawSurfResBlit); }

bool copyToSamplingAlternate(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                             KernelBuffer* srcBuffer, KernelBuffer* dstBuffer) {
  // A 1D destination changes two things together: the shader variant and the rectangle's source
  // height, which becomes 0 so that the second coordinate does not vary. The two have to agree.
  const bool flat = oneDimensional(dstState);
  const float w = stateWidth(dstState), h = stateHeight(dstState);
  return drawCopy(ctx, channelCopy(srcState, dstState, srcBuffer, dstBuffer,
                               copyToSamplingAlternateShader(samplesOf(srcBuffer), flat),
                               texelRectangle(w, h, flat ? 0.0f : h, 0, 0)));
}

bool copyFromSamplingAlternate(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                               KernelBuffer* dstBuffer, KernelBuffer* srcBuffer) {
  const bool flat = oneDimensional(srcState);
  const float w = stateWidth(dstState), h = stateHeight(dstState);
  // The level named by the destination state is handed on to the rectangle, while the copy in the
  // other direction passes 0. The shader needs no sample count here, only whether the source is
  // 1D.
  const float lod = float(dstState.get(SurfaceField::MipCountOrLod));
  return drawCopy(ctx, channelCopy(srcState, dstState, srcBuffer, dstBuffer, copyFromSamplingAlternateShader(flat),
                               texelRectangle(w, h, flat ? 0.0f : h, 0, lod)));
}

bool copyToSecondary(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                     KernelBuffer* srcBuffer, KernelBuffer* dstBuffer) {
  if (!dstBuffer)
    return false;
  // Sized by the secondary allocation's base size, not by the width and height in dstState.
  const float w = baseWidth(dstBuffer), h = baseHeight(dstBuffer);
  return drawCopy(ctx, channelCopy(srcState, dstState, srcBuffer, dstBuffer,
                               copyToSecondaryShader(samplesOf(srcBuffer), oneDimensional(dstState)),
                               texelRectangle(w, h, oneDimensional(srcState) ? 0.0f : h, 0, 0)));
}

bool copyFromSecondary(GlContext* ctx, BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                       KernelBuffer* dstBuffer, KernelBuffer* srcBuffer) {
  const uint32_t samples = samplesOf(dstBuffer);
  // Starts as the single-sample case, with the size taken from the destination state and a source
  // z of 0. A multisampled destination with resource info replaces the whole grid below.
  SecondaryCopyGrid grid{copyFromSamplingAlternateShader(oneDimensional(srcState)),
                         uint32_t(stateWidth(dstState)), uint32_t(stateHeight(dstState)), 0.0f};
  if (samples != 1 && dstBuffer && dstBuffer->resourceInfo) {
    const HvqResourceInfo& info = *dstBuffer->resourceInfo;
    grid = copyFromSecondaryGrid(samples, false, getMipWidth(info, 0), getMipHeight(info, 0));
    // The state must describe the same grid that the rectangle covers, so it is changed before the
    // draw reads it. Sizes are stored less one, and sample code 0 means one sample. The caller
    // sees these changes, since dstState is a reference.
    dstState.set(SurfaceField::WidthMinusOne, grid.width - 1);
    dstState.set(SurfaceField::HeightMinusOne, grid.height - 1);
    dstState.set(SurfaceField::SampleCountCode, 0);
  }
  const float w = float(grid.width), h = float(grid.height);
  return drawCopy(ctx, channelCopy(srcState, dstState, srcBuffer, dstBuffer, grid.shaderId,
                               texelRectangle(w, h, h, grid.srcZ, 0)));
}

bool copySecondaryToDepth(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                          const DepthBufferCommand* depthBufferCommand, const ClearParamsCommand* clearParamsCommand,
                          KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, KernelBuffer* srcBuffer, bool flip) {
  SurfaceCopy c;
  c.srcBuffer = srcBuffer;
  c.srcState = &srcState;
  c.dstBuffer = dstBuffer;
  c.dstAuxBuffer = dstAuxBuffer;
  c.dstState = &dstState;
  c.depthBufferCommand = depthBufferCommand;
  c.clearParamsCommand = clearParamsCommand;
  // Covers the destination's base size with normalised source coordinates. The source's own size
  // is not consulted, so the two images may differ in size.
  c.vertices = normalisedRectangle(baseWidth(dstBuffer), baseHeight(dstBuffer));
  c.shaderId = kSecondaryToDepthShader;
  c.srcFlip = c.dstFlip = flip;
  return drawCopy(ctx, c);
}

bool resolveDepthToSecondary(GlContext* ctx, const BlitSurfaceDesc& srcState, const BlitSurfaceDesc& dstState,
                             const DepthBufferCommand* depthBufferCommand,
                             const ClearParamsCommand* clearParamsCommand, KernelBuffer* srcBuffer,
                             KernelBuffer* srcAuxBuffer, KernelBuffer* dstBuffer, bool flip) {
  SurfaceCopy c;
  c.srcBuffer = srcBuffer;
  c.srcAuxBuffer = srcAuxBuffer;
  c.srcState = &srcState;
  c.dstBuffer = dstBuffer;
  c.dstState = &dstState;
  c.depthBufferCommand = depthBufferCommand;
  c.clearParamsCommand = clearParamsCommand;
  // Sized by the source, unlike the copies into the secondary image for channel 0: texel
  // coordinates address the multisampled image directly, so the rectangle has to match its extent.
  const float w = baseWidth(srcBuffer), h = baseHeight(srcBuffer);
  c.vertices = texelRectangle(w, h, h, 0, 1);
  // Red, green and blue remain writable; only alpha is held back.
  c.mask = kNoAlpha;
  c.shaderId = kDepthResolveShader;
  c.srcFlip = c.dstFlip = flip;
  return drawCopy(ctx, c);
}

bool copySecondaryToPrimary(GlContext* ctx, const BlitSurfaceDesc& dstState, const BlitSurfaceDesc& srcState,
                            KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, KernelBuffer* srcBuffer, bool flip) {
  SurfaceCopy c;
  c.srcBuffer = srcBuffer;
  c.srcState = &srcState;
  c.dstBuffer = dstBuffer;
  c.dstAuxBuffer = dstAuxBuffer;
  c.dstState = &dstState;
  // The same normalised mapping as copySecondaryToDepth, but with no depth commands and a
  // different shader.
  c.vertices = normalisedRectangle(baseWidth(dstBuffer), baseHeight(dstBuffer));
  c.shaderId = kSampledCopyShader;
  c.srcFlip = c.dstFlip = flip;
  return drawCopy(ctx, c);
}

bool resolveColorToSecondary(GlContext* ctx, const int32_t* rect, const BlitSurfaceDesc& srcState,
                             const BlitSurfaceDesc& dstState, KernelBuffer* srcBuffer, KernelBuffer* srcAuxBuffer,
                             KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer, uint32_t internalFormat,
                             bool srcFlip, bool dstFlip, const float* clearColor) {
  // The destination rectangle defaults to the full base size of dstBuffer. A given rect holds
  // corner positions, not an origin and a size.
  float x0 = 0, y0 = 0, x1 = baseWidth(dstBuffer), y1 = baseHeight(dstBuffer);
  if (rect) {
    x0 = float(rect[0]);
    y0 = float(rect[1]);
    x1 = float(rect[2]);
    y1 = float(rect[3]);
  }
  const float sourceWidth = baseWidth(srcBuffer), sourceHeight = baseHeight(srcBuffer);
  SurfaceCopy c;
  c.srcBuffer = srcBuffer;
  c.srcAuxBuffer = srcAuxBuffer;
  c.srcState = &srcState;
  c.dstBuffer = dstBuffer;
  c.dstAuxBuffer = dstAuxBuffer;
  c.dstState = &dstState;
  c.srcFlip = srcFlip;
  c.dstFlip = dstFlip;
  // The code is the base-2 logarithm of the sample count: 0 is one sample, 2 is four. It selects
  // the coordinate scale here and the shader further down, so both follow the source state.
  const uint32_t sampleCode = srcState.get(SurfaceField::SampleCountCode);
  // Normalised for a single-sampled copy, in texels for a resolve.
  const float sx = sampleCode == 0 ? 1.0f : sourceWidth, sy = sampleCode == 0 ? 1.0f : sourceHeight;
  // Three corners define the rectangle. The source coordinates span the whole source image even
  // when rect is given, so rect sets where the image lands. For a 1024 x 768 source they end at 1,
  // 1 when single-sampled and at 1024, 768 when multisampled.
  c.vertices = BlitTransform{{{x1, y1, sx, sy, 0, 1}, {x0, y1, 0, sy, 0, 1}, {x0, y0, 0, 0, 0, 1}}};
  // The floats are copied bit for bit, not converted, because the payload is carried as 32-bit
  // words. Without a clear colour it stays zero.
  uint32_t payload[4] = {};
  if (clearColor)
    std::memcpy(payload, clearColor, sizeof payload);
  GpuContextState* gpu = draw::gpuState(ctx);
  if (sampleCode == 0) {
    c.shaderId = kSampledCopyShader;
    // Whole pixel counts compare exactly as floats at these sizes. At equal size each pixel meets
    // one texel, so nearest filtering keeps the values; linear is needed only for scaling.
    const bool sameSize = sourceWidth == x1 - x0 && sourceHeight == y1 - y0;
    c.filter = sameSize ? GL_NEAREST : GL_LINEAR;
    return drawCopy(ctx, c);
  }
  // Sample code 2 gives 1 << 2 = 4 samples. The presence of an aux buffer also takes part in the
  // choice, so srcAuxBuffer must be null when the source is to be read without one.
  c.shaderId = resolveColorShader(1u << sampleCode, resolveFormatClass(internalFormat), srcAuxBuffer != nullptr);
  // Most of the setup is shared, so a shader that takes no clear colour can be drawn at once.
  // Without hardware state there is nothing to build the callback on, and the draw goes ahead
  // without the payload.
  if (!resolveShaderTakesClearColor(c.shaderId) || !gpu)
    return drawCopy(ctx, c);
  // The blit holds only a pointer to this local, so the draw has to happen inside its scope.
  PayloadBlitStateCallback clearValue(*gpu, payload);
  c.callback = &clearValue;
  return drawCopy(ctx, c);
}

bool copyAllocationInBursts(GlContext* ctx, KernelBuffer* src, KernelBuffer* dst) {
  if (!src || !dst || !src->resourceInfo || !dst->resourceInfo)
    return false;
  // The row count comes from the destination: a pitch of 256 and a size of 1024 give 4 rows.
  // Testing the pitch first avoids a division by zero, and zero rows ends in false below.
  const uint64_t pitch = getPitch(*dst->resourceInfo);
  const uint64_t rows = pitch ? getAllocationSize(*dst->resourceInfo) / pitch : 0;
  if (rows == 0)
    return false;
  bool drawn = true;
  for (uint64_t first = 0; first < rows && drawn; first += kAllocationBurstRows) {
    // The last burst takes what remains: two and a half bursts' worth of rows draw as full, full,
    // half. The loop stops at the first refused draw.
    const uint64_t count = rows - first < kAllocationBurstRows ? rows - first : kAllocationBurstRows;
    BlitSurfaceDesc state{};
    uint32_t channels = 0;
    // One state, built from the source's layout, serves both sides. That works only because the
    // two allocations share their layout; the same row and column then name the same bytes in
    // each.
    buildRawBufferSurfaceState(*src->resourceInfo, first, count, state, channels);
    SurfaceCopy c;
    c.srcBuffer = src;
    c.srcState = &state;
    c.dstBuffer = dst;
    c.dstState = &state;
    const float w = stateWidth(state), h = stateHeight(state);
    c.vertices = texelRectangle(w, h, h, 0, 0);
    // Turns the channels present into disable flags. A format with only red gives {true, false,
    // true, true}, so absent channels are not written.
    c.mask = {!(channels & kChannelAlpha), !(channels & kChannelRed), !(channels & kChannelGreen),
              !(channels & kChannelBlue)};
    c.shaderId = kTexelCopyShader;
    drawn = drawCopy(ctx, c);
  }
  return drawn;
}

namespace {

/// The sampled copies of a read surface into a temporary: the 1D one for
/// the images of 1D and 1D-array textures, the 2D one otherwise.
constexpr uint32_t kReadCopy1D = 0, kReadCopy2D = 5;

uint32_t readCopyShader(const RenderSurface& read) {
  // A surface with no texture behind it takes the 2D copy.
  const TextureObject* texture = read.textureLink ? read.textureLink->texture : nullptr;
  const bool oneDimensional =
      texture && (texture->targetIndex == TextureTarget1D || texture->targetIndex == TextureTarget1DArray);
  return oneDimensional ? kReadCopy1D : kReadCopy2D;
}

constexpr GLenum kSrgbReadFormats[] = {GL_SRGB, GL_SRGB8, GL_SRGB_ALPHA, GL_SRGB8_ALPHA8};

/// Whether the read surface's texels reach a float temporary as they are
/// through a sampled copy: neither sRGB nor integer.
bool sampledAsStored(const RenderSurface* read) {
  // An unknown format, reported as 0, is refused. The class test after the sRGB search then keeps
  // only formats whose texels may be averaged.
  const uint32_t internalFormat = renderSurfaceInternalFormat(read);
  return internalFormat != 0 &&
         std::find(std::begin(kSrgbReadFormats), std::end(kSrgbReadFormats), internalFormat) ==
             std::end(kSrgbReadFormats) &&
         blitFormatClassOf(internalFormat) == BlitFormatClass::Averaged;
}

/// The rectangle over the whole \p width x \p height temporary, sampling
/// the read rectangle of a \p sourceWidth x \p sourceHeight image in
/// normalised coordinates (a 1D image's second coordinate 0).
BlitTransform readCopyRectangle(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t sourceWidth,
                                uint32_t sourceHeight, bool oneDimensional) {
  // The sizes are divisors, so copyReadBufferToTemporary rejects a zero width or height first.
  // With x = 16, width = 32 and a source 128 wide, left is 0.125 and right is 0.375, while the
  // destination still starts at 0.
  const float w = float(sourceWidth), h = float(sourceHeight);
  const float left = float(x) / w, right = float(x + width) / w;
  const float bottom = float(y) / h, top = oneDimensional ? 0.0f : float(y + height) / h;
  BlitTransform vertices{};
  vertices.vertices[0] = {float(width), float(height), right, top, 0.0f, 1.0f};
  vertices.vertices[1] = {0.0f, float(height), left, top, 0.0f, 1.0f};
  vertices.vertices[2] = {0.0f, 0.0f, left, bottom, 0.0f, 1.0f};
  return vertices;
}

} // namespace

bool unrotateReadSurface(GlContext* ctx, RenderSurface* surface) {
  SurfaceImageView rotated, upright;
  // Both images are described before anything is drawn, so a failure on either side leaves the
  // storage untouched.
  if (!ctx || !surface || !surface->storage || !describeStorageImage(ctx, surface, kSurfaceImageMain, rotated) ||
      !describeStorageImage(ctx, surface, kSurfaceImageAlternate, upright))
    return false;
  const uint32_t format = rotated.state.get(SurfaceField::SurfaceFormat);
  // Both views are forced to 2D to suit the sampled copy, and the upright one takes the main
  // image's format so that reading and writing use the same texel encoding.
  rotated.state.set(SurfaceField::SurfaceType, kSurfaceType2D);
  upright.state.set(SurfaceField::SurfaceType, kSurfaceType2D);
  upright.state.setFormat(format);
  SurfaceState destination{};
  // Has to follow the type and format changes above, since the destination is derived from
  // upright.state and would otherwise miss them.
  unrotateSurfaceStateCopy(&destination, &upright.state);
  // The destination spans the surface's own width and height, while the source coordinates run
  // from 0 to 1 and thus do not depend on the rotated image's size.
  const float w = float(surface->width), h = float(surface->height);
  BlitTransform vertices{};
  vertices.vertices[0] = {w, h, 1.0f, 1.0f, 0.0f, 1.0f};
  vertices.vertices[1] = {0.0f, h, 0.0f, 1.0f, 0.0f, 1.0f};
  vertices.vertices[2] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // Applied to both source and destination, so the two keep the same row order.
  const bool bottomUp = surface->windowSystem != 0;
  return executeInternalBlitSimple(ctx, nullptr, rotated.buffer, nullptr, &rotated.state, upright.buffer, nullptr,
                                   &destination, nullptr, nullptr, vertices, false, false, false, false, GL_NEAREST,
                                   nullptr, kSampledCopyShader, nullptr, 0, bottomUp, bottomUp, nullptr);
}

bool copyReadBufferToTemporary(GlContext* ctx, TextureObject* temporary, RenderSurface* read, int32_t x, int32_t y,
                               int32_t width, int32_t height) {
  if (!ctx || !temporary || !temporary->storage || !read || width <= 0 || height <= 0 || !sampledAsStored(read))
    return false;
  const TextureImage* level = textureImage(temporary, 0, 0);
  GpuResource* allocation = temporary->storage->wholeResource();
  SurfaceImageView source;
  BlitSurfaceDesc target;
  // A zero source size is rejected here because the coordinates are divided by it. These tests
  // come before the tracking is touched, so a failure here changes nothing.
  if (!level || !level->format || !allocation || !allocation->kernelBuffer ||
      !describeSampledSurfaceImage(ctx, read, source) || source.width == 0 || source.height == 0 ||
      !buildResourceSurfaceState(allocation, level->format->surfaceFormat, target))
    return false;
  // One choice sets both shader and coordinates: the 1D copy also needs a constant second
  // coordinate.
  const uint32_t shader = readCopyShader(*read);
  const BlitTransform vertices =
      readCopyRectangle(x, y, width, height, source.width, source.height, shader == kReadCopy1D);
  // The temporary's level is written past its tracking.
  forgetTrackedColourImage(ctx, *temporary, 0, 0);
  // Only the source is flipped, for a window-system surface; the temporary is written without a
  // flip. No aux buffer is named for the destination, whereas the source passes its own.
  const bool drawn = executeInternalBlitSimple(ctx, nullptr, source.buffer, source.auxBuffer, &source.state,
                                               allocation->kernelBuffer, nullptr, &target, nullptr, nullptr, vertices,
                                               false, false, false, false, GL_NEAREST, nullptr, shader, nullptr, 0,
                                               read->windowSystem != 0, false, nullptr);
  // The write is recorded only after a successful draw. After a refused one the level's earlier
  // tracking is already dropped and no write is noted.
  if (drawn)
    noteTrackedColourImageWritten(ctx, *temporary, 0, 0);
  return drawn;
}

} // namespace qa
