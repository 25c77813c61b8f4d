// What sampling a texture asks of the hardware side: the texture's surface
// states (built through the hardware builders from a description of the
// texture when its surface-state-valid flag is clear), its cached sampler
// pair (the sampler parameters in the hardware's encoding with the border
// colour the texture's format reads), the binding of both to one unit of
// one stage, and the record of the batch that uses the texture's memory.
#include "core/glsl/SamplerBinding.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/StageResourceBinding.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/SamplerStates.h"
#include "hw/SurfRes.h"
#include "hw/TextureSurfaceState.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

static_assert(uint32_t(TextureTargetBuffer) == kTextureBuffer && uint32_t(TextureTargetCubeMapArray) == kTextureCubeMapArray &&
                  uint32_t(TextureTargetProxy1D) == kTextureFirstProxy &&
                  kTextureTargetIndexCount == kTextureTargetCount,
              "the hardware builders share the texture target numbering");

/// TextureFormatFields::formatId of a descriptor without a layout.
constexpr uint16_t kNoSurfaceFormatId = 0xFFFF;

/// Sampler slots of a stage's sampler block.
constexpr int32_t kStageSamplerSlots = 32;

SamplerTargetShape shapeOf(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget1D:
  case TextureTarget1DArray:
  case TextureTargetBuffer:
    return SamplerTargetShape::OneDimensional;
  case TextureTargetRectangle:
  case TextureTarget3D:
    return SamplerTargetShape::ThreeCoordinates;
  case TextureTargetCubeMap:
  case TextureTargetCubeMapArray:
    return SamplerTargetShape::Cube;
  default:
    return SamplerTargetShape::TwoDimensional;
  }
}

/// Compatibility-profile base formats the core header lacks.
constexpr GLenum kGlAlpha = 0x1906, kGlLuminance = 0x1909, kGlLuminanceAlpha = 0x190A, kGlIntensity = 0x8049;

BorderBaseFormat borderBaseFormat(GLenum base) {
  switch (base) {
  case kGlAlpha:
    return BorderBaseFormat::Alpha;
  case kGlLuminance:
    return BorderBaseFormat::Luminance;
  case kGlLuminanceAlpha:
    return BorderBaseFormat::LuminanceAlpha;
  case kGlIntensity:
    return BorderBaseFormat::Intensity;
  default:
    return BorderBaseFormat::Other;
  }
}

/// [-16, 15]; a NaN bias (a NaN texture bias, or infinities of both
/// signs) takes the upper end.
float clampBias(float bias) { return bias < -16.0f ? -16.0f : bias <= 15.0f ? bias : 15.0f; }

/// The unit's own LOD bias (the texture environment's).
float unitLodBias(const GlContext* ctx, uint32_t unit) {
  return unit < kTexEnvUnitCount ? ctx->textureEnvironment.texEnv[unit].lodBias : 0.0f;
}

/// The unit's bias plus the block's, clamped to [-16, 15].
float computeTextureLodBias(const GlContext* ctx, const SamplerParams& p, uint32_t unit) {
  return clampBias(unitLodBias(ctx, unit) + p.lodBias);
}

/// The LOD range the sampler state clamps to: none for rectangles, else
/// the block's range within the context's levels (nothing for a negative
/// maximum or minimum).
void computeSamplerLodRange(const GlContext* ctx, const SamplerParams& p, const TextureObject& texture, float& minLod,
                            float& maxLod) {
  minLod = maxLod = 0.0f;
  if (texture.targetIndex == TextureTargetRectangle || texture.targetIndex == TextureTargetProxyRectangle)
    return;
  const float levels = float(ctx->info.limits.textureLevelCount) - 1.0f;
  const float high = p.maxLod < levels ? p.maxLod : levels;
  const float low = p.minLod > 0.0f ? p.minLod : 0.0f;
  const float chosen = low < high ? low : high;
  if (!(p.maxLod >= 0.0f) || !(chosen >= 0.0f))
    return;
  maxLod = high;
  minLod = chosen;
}

struct EncodeSource {
  GlContext* ctx;
  const TextureObject* texture;
  const SamplerParams* params;
  uint32_t unit;
};

void encodeFromSource(const void* source, uint32_t state[kSamplerStateDwords], uint32_t border[kBorderColorDwords]);

/// Sampler pairs and parameter blocks draw from one counter.
uint32_t nextStamp() { return nextGenerationStamp(); }

TextureFormatFields formatFields(const PixelFormatDescriptor* d) {
  TextureFormatFields f{};
  f.formatId = kNoSurfaceFormatId;
  if (!d)
    return f;
  f.hardwareFormat = d->surfaceFormat;
  f.linearFormat = d->linearSurfaceFormat;
  f.formatId = d->formatId >= 0 ? uint16_t(d->formatId) : kNoSurfaceFormatId;
  f.depthBits = d->depthBits;
  f.stencilBits = d->stencilBits;
  return f;
}

/// The events some machine of \p tracker wants: bit k - 2 set while the
/// list of event k is not empty.
uint32_t trackerEventMask(const SurfRes* tracker) {
  uint32_t mask = 0;
  for (uint32_t i = 0; tracker && i < kSurfResEventListCount; ++i)
    if (tracker->eventLists[i].first)
      mask |= 1u << i;
  return mask;
}

/// The texture as the surface builders read it; \p buffer receives a
/// buffer texture's attachment.
TextureSurfaceInputs surfaceInputsOf(const GlContext* ctx, const TextureObject& texture,
                                     TextureBufferAttachment& buffer) {
  TextureSurfaceInputs in{};
  in.target = texture.targetIndex;
  in.baseLevel = texture.baseLevel;
  in.maxLevel = texture.maxLevel;
  const TextureImage* base = texture.baseImage(ctx);
  in.baseLevelsAvailable = base ? base->levelsFromHere : 0;
  in.isView = texture.isView != 0;
  in.viewFirstLayer = uint16_t(texture.viewMinLayer);
  in.viewLayerCount = uint16_t(texture.layerCount);
  in.viewFirstLevel = uint8_t(texture.viewMinLevel);
  in.sampledAspect = texture.depthStencilPlane;
  in.depthModeRow = uint8_t(texture.depthTextureModeIndex);
  in.swizzleClass = texture.copySourceLayout;
  for (uint32_t c = 0; c < 4; ++c)
    in.swizzle[c] = texture.swizzle[c];
  in.imageUnitCount = texture.imageUnitBindCount;
  in.internalFormat = texture.internalFormat;
  in.planeLayout = texture.eglPlaneLayout;
  in.planeSubKind = texture.eglLayoutParam;
  in.format = formatFields(texture.format);
  in.firstImageFormat = formatFields(base ? base->format : texture.format);
  in.firstImageStencilFormat = formatFields(base ? base->stencilFormat : texture.stencilFormat);
  if (ctx && texture.format && texture.format->depthBits != 0 && texture.format->stencilBits != 0)
    in.stencilPlaneFormat = formatFields(
        choosePixelFormatForTexture(*ctx, texture.internalFormat, FormatClassNone, TypeNone, true, nullptr));
  if (const TextureStorage* storage = texture.storage) {
    // Depth is sampled where the GPU writes it: a float depth with
    // stencil keeps it in its float depth plane, read through that
    // plane's own format.
    in.storage.planes[0] = storage->floatDepthPlane ? storage->floatDepthPlane : storage->planes[0];
    in.storage.planes[1] = storage->planes[1];
    in.storage.ownResource = storage->resource;
    in.storage.depthPlaneOwnFormat = storage->floatDepthPlane != nullptr;
    in.storage.eventMasks[0] = trackerEventMask(in.storage.planes[0]);
    in.storage.eventMasks[1] = trackerEventMask(storage->planes[1]);
    // An external image of a texture level or of one plane starts inside
    // the buffer it shares.
    const ImportedImagePlacement& placed = storage->importedPlacement;
    if (storage->resource && placed.placed) {
      in.placement.attributes[0] = 1;
      in.placement.address = uint32_t(placed.offset);
      in.placement.xOffset = placed.x;
      in.placement.yOffset = placed.y;
    }
  }
  if (texture.targetIndex == TextureTargetBuffer && texture.bufferBinding) {
    const auto& range = *static_cast<const TextureBufferRange*>(texture.bufferBinding);
    const BufferObject* object = range.buffer;
    const BufferUploader* uploader = object ? object->store.uploader : nullptr;
    buffer = TextureBufferAttachment{};
    buffer.allocation = uploader ? uploader->resource : nullptr;
    buffer.allocationOffset = uploader ? uploader->offset : 0;
    buffer.bufferSize = object && object->size > 0 ? uint64_t(object->size) : 0;
    buffer.offset = range.offset > 0 ? uint64_t(range.offset) : 0;
    buffer.size = range.size > 0 ? uint64_t(range.size) : 0;
    in.buffer = &buffer;
  }
  return in;
}

TextureBuildContext buildContextOf(GlContext* ctx) {
  GpuContextState& gpu = gpuStateOf(ctx);
  TextureBuildContext build{};
  build.waTable = gpu.indirectState.waTable;
  build.indirectState = &gpu.indirectState;
  return build;
}

/// Tells the sampled plane's tracker, when the storage is split into
/// planes, that the texture is about to be sampled.
void notifySampled(GlContext* ctx, TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  if (!storage || (!storage->planes[0] && !storage->planes[1]))
    return;
  TextureBufferAttachment buffer{};
  notifyTextureSampled(buildContextOf(ctx), surfaceInputsOf(ctx, texture, buffer), surfaceAccessContext(ctx),
                       &texture);
}

/// GL_TEXTURE_CUBE_MAP_SEAMLESS, else the sampler's own seamless flag.
bool seamlessCubeEdges(const GlContext* ctx, const SamplerParams& p) {
  return (ctx->raster.enables & CapCubeMapSeamless) || p.cubeMapSeamless != 0;
}

} // namespace

void encodeSamplerState(GlContext* ctx, const TextureObject& texture, const SamplerParams& p, uint32_t unit,
                        uint32_t state[kSamplerStateDwords], uint32_t border[kBorderColorDwords]) {
  SamplerEncodingInputs in{};
  in.minFilter = p.minFilter;
  in.magFilter = p.magFilter;
  in.wrap[0] = p.wrapS;
  in.wrap[1] = p.wrapT;
  in.wrap[2] = p.wrapR;
  in.compareFunction = p.compareFunc;
  in.depthCompare = texture.depthStencilMode == GL_DEPTH_COMPONENT;
  in.maxAnisotropy = p.maxAnisotropy;
  computeSamplerLodRange(ctx, p, texture, in.minLod, in.maxLod);
  in.lodBias = computeTextureLodBias(ctx, p, unit);
  in.seamless = seamlessCubeEdges(ctx, p);
  in.esCubeAlwaysSeamless = ctx->version.gles && getContextMajorVersion(ctx->version) >= 3;
  in.shape = shapeOf(texture.targetIndex);
  encodeSamplerState(in, state);

  BorderColorInputs colour{};
  adjustBorderColorForFormat(ctx, &texture, p.borderColor, colour.color);
  const PixelFormatDescriptor* format = texture.format;
  colour.depthFormat = format && format->depthBits != 0;
  colour.baseFormat = borderBaseFormat(format ? getTexImageBaseFormat(format, &texture) : GL_RGBA);
  colour.formatId = format && format->formatId >= 0 ? uint32_t(format->formatId) : 0;
  prepareBorderColor(colour, border);
}

namespace {

void encodeFromSource(const void* source, uint32_t state[kSamplerStateDwords], uint32_t border[kBorderColorDwords]) {
  const auto& s = *static_cast<const EncodeSource*>(source);
  encodeSamplerState(s.ctx, *s.texture, *s.params, s.unit, state, border);
}

} // namespace

void refreshSampledTextureState(void* context, void* owner) {
  auto* ctx = static_cast<GlContext*>(context);
  auto& texture = *static_cast<TextureObject*>(owner);
  TextureBufferAttachment buffer{};
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (!textureSamplingStateStale(surfaceInputsOf(ctx, texture, buffer), texture.hardwareState, access))
    return;
  texture.surfaceStateValid = 0;
  constexpr uint64_t kRefreshFlags = kFlagWordTextureState | kFlagWordComputeTextureState;
  ctx->flags |= kRefreshFlags;
  draw::derivedState(ctx).samplingRefreshFlags |= kRefreshFlags;
}

bool markTextureInUse(GlContext* ctx, TextureObject& texture) {
  const GpuResource* resource = texture.storage ? texture.storage->wholeResource() : nullptr;
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  const CommandBuffer* commands = ctx->commandBuffer;
  if (!buffer || !commands)
    return false;
  const uint32_t slotIndex = gpuStateOf(ctx).indirectState.hardwareContextIndex;
  ContextSlot& use = getContextSlot(buffer->contextSlots, slotIndex);
  if (use.lastBatchSerial >= commands->BatchSerial)
    return false;
  use.lastBatchSerial = commands->BatchSerial;
  return true;
}

void foldSamplerTableRequests(GlContext* ctx) { foldSamplerTableRequests(gpuStateOf(ctx).hardware); }

bool ensureSampledSurfaceState(GlContext* ctx, TextureObject& texture) {
  if (texture.surfaceStateValid)
    return true;
  TextureBufferAttachment buffer{};
  const TextureSurfaceInputs inputs = surfaceInputsOf(ctx, texture, buffer);
  return ensureTextureSurfaceState(buildContextOf(ctx), inputs, texture.hardwareState, texture.surfaceStateValid, 0);
}

bool prepareSampledTexture(GlContext* ctx, TextureObject& texture) {
  if (gpuStateOf(ctx).hardware.shadow)
    notifySampled(ctx, texture);
  return ensureSampledSurfaceState(ctx, texture);
}

bool buildSamplerState(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler, uint32_t unit,
                       int32_t slot, int32_t hardwareStage, uint8_t) {
  if (slot < 0 || slot >= kStageSamplerSlots || hardwareStage < 0 || hardwareStage >= int32_t(kSamplingStages))
    return false;
  GpuContextState& gpu = gpuStateOf(ctx);
  // A context without its hardware half has no sampler tables to build
  // into.
  if (!gpu.hardware.shadow)
    return true;
  notifySampled(ctx, texture);
  if (!ensureSampledSurfaceState(ctx, texture))
    return false;
  const EncodeSource source{ctx, &texture, &sampler, unit};
  SamplerBindRequest request{};
  request.texture = &texture.hardwareState;
  request.parameterStamp = sampler.stateStamp;
  request.nextStamp = nextStamp;
  request.parameterLodBiasFixed = int32_t(sampler.lodBiasFixed);
  request.unitLodBias = unitLodBias(ctx, unit);
  request.combinedLodBias = computeTextureLodBias(ctx, sampler, unit);
  request.srgbDecode = sampler.srgbDecode;
  request.planeLayout = texture.eglPlaneLayout;
  request.planeSubKind = texture.eglLayoutParam;
  request.hasPlaneStates = texture.hardwareState.binding.planeStates != nullptr;
  if (texture.targetIndex == TextureTargetBuffer && texture.bufferBinding) {
    const BufferObject* object = static_cast<const TextureBufferRange*>(texture.bufferBinding)->buffer;
    request.bufferTextureWithStorage = object && object->store.resource() != nullptr;
  }
  // An ES context has no seamless switch (its cube maps are always
  // seamless).
  request.cubeEdgeSwitch = !ctx->version.gles;
  request.seamlessCubeEdges = seamlessCubeEdges(ctx, sampler);
  request.encode = encodeFromSource;
  request.encodeSource = &source;
  return qa::buildSamplerState(gpu, uint32_t(hardwareStage), uint32_t(slot), request);
}

} // namespace qa
