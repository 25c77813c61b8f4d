//===- hw/TextureSurfaceState.cpp - The surface states a texture is sampled through -===//
#include "hw/TextureSurfaceState.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/KernelPort.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceStates.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qa {
namespace {

using F = SurfaceField;

/// Channel-select codes.
constexpr uint32_t kSelectZero = 0, kSelectOne = 1, kSelectRed = 4;

/// What a depth row gives each channel: the stored channel, one or zero.
enum DepthSource : uint8_t { Stored, One, Zero };
constexpr DepthSource kDepthRows[4][4] = {
    {Stored, Zero, Zero, One},       // GL_RED
    {Zero, Zero, Zero, Stored},      // GL_ALPHA
    {Stored, Stored, Stored, One},   // GL_LUMINANCE
    {Stored, Stored, Stored, Stored} // GL_INTENSITY
};
constexpr uint32_t kLuminanceRow = 2, kIntensityRow = 3, kRedRow = 0;

/// Block-compressed surface formats whose sampler L2 bypass is disabled.
constexpr uint32_t kBypassDisabledFormats[] = {0x187, 0x188, 0x18A, 0x19A, 0x1A2};

/// The sampling formats of depth FormatIds over imported resources.
struct DepthSamplingRow {
  uint16_t formatId;
  uint16_t surfaceFormat;
};
constexpr DepthSamplingRow kImportedDepthFormats[] = {
    {431, 0x10A}, {432, 0xD9}, {433, 0xD9}, {434, 0xD8}, {435, 0x88}};

/// Multi-planar surface formats and layouts.
constexpr uint32_t kPlanar420Format = 0x1A5;
constexpr uint32_t kPacked422Format = 0x182;
constexpr uint32_t kLuminance8Format = 0x146;
constexpr uint32_t kTwoChannel16Format = 0xCC;
constexpr uint32_t kLayoutThreePlanes = 2;
constexpr uint32_t kLayoutTwoChannelPlane = 8;

/// Buffer textures: at most 2^27 elements.
constexpr uint64_t kMaxBufferElements = uint64_t(1) << 27;

/// GL_DEPTH32F_STENCIL8 keeps the plain multisample layout.
constexpr uint32_t kDepth32FStencil8 = 0x8CAD;

/// Sample modes a tracker answers: 1 and 3 sample with the auxiliary
/// surface; the cache holds 3 (with) or 4 (without).
constexpr uint32_t kCachedWithAux = 3, kCachedWithoutAux = 4;
/// Tracker paths whose depth is sampled without its auxiliary surface.
constexpr int32_t kPlainDepthPaths[] = {1, 4, 5};
constexpr int32_t kSampleModeDepthPath = 10;
/// Events 5 and 6 (a mask bit k - 2 per event k).
constexpr uint32_t kSampleWithAuxMask = 1u << (kSurfResSampleWithAux - 2);
constexpr uint32_t kSampleWithoutAuxMask = 1u << (kSurfResSampleWithoutAux - 2);

std::atomic<uint32_t> surfaceStampCounter{0};

template <typename T, size_t N> bool listed(const T (&list)[N], uint32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool isProxy(uint32_t target) { return target >= kTextureFirstProxy && target < kTextureTargetCount; }
uint32_t baseTarget(uint32_t target) { return isProxy(target) ? target - kTextureFirstProxy : target; }

bool isArrayTarget(uint32_t target) {
  const uint32_t t = baseTarget(target);
  return t == kTexture1DArray || t == kTexture2DArray || t == kTexture2DMultisampleArray || t == kTextureCubeMapArray;
}

bool hasDepthOrStencil(const TextureFormatFields& f) { return f.depthBits != 0 || f.stencilBits != 0; }
bool isStencilOnly(const TextureFormatFields& f) { return f.stencilBits != 0 && f.depthBits == 0; }

/// The plane sampling reads: the sampled aspect of a depth-stencil format
/// (0 without stencil bits), 1 for stencil-only formats, else 0.
uint32_t sampledPlane(const TextureSurfaceInputs& t) {
  if (t.storage.imported)
    return 0;
  if (isStencilOnly(t.format))
    return 1;
  if (t.format.depthBits != 0)
    return t.format.stencilBits != 0 ? t.sampledAspect : 0;
  return 0;
}

SurfaceAccessContext accessOf(const TextureBuildContext& ctx) {
  SurfaceAccessContext access{};
  access.indirectState = ctx.indirectState;
  return access;
}

/// The tracker's sample mode, cached in the tracker: true with aux.
bool samplesWithAux(const SurfaceAccessContext& access, SurfRes& tracker) {
  if (tracker.cachedSampleMode == kCachedWithAux || tracker.cachedSampleMode == kCachedWithoutAux)
    return tracker.cachedSampleMode == kCachedWithAux;
  const uint32_t mode = tracker.queryAuxSampleMode(access);
  const bool withAux = mode == 1 || mode == 3;
  tracker.cachedSampleMode = withAux ? kCachedWithAux : kCachedWithoutAux;
  return withAux;
}

/// The null surface a failed or empty build leaves.
void makeNullSurface(uint32_t* state) {
  std::memcpy(state, commandTemplate(TemplateId::SurfaceStateSampling), 64);
  writeBitField(state, kSurfaceFieldSpecs[uint32_t(F::SurfaceType)], kSurfaceTypeNull);
}

uint32_t sampleCountCode(uint32_t samples) {
  uint32_t code = 0;
  while (code < 4 && (2u << code) <= samples)
    ++code;
  return code;
}

/// What the fill chose to read: the resource, the tracker it came through
/// (null for imported storage without one and for single allocations) and
/// the descriptor.
struct SampledSource {
  GpuResource* resource;
  SurfRes* tracker;
  TextureFormatFields format;
};

bool chooseSource(const TextureBuildContext& ctx, const TextureSurfaceInputs& t, SampledSource& out) {
  const TextureStorageFields& storage = t.storage;
  if (storage.imported) {
    out.tracker = storage.planes[0];
    out.resource = out.tracker ? nullptr : storage.importedResource;
    const bool stencilAspect = t.format.depthBits != 0 && t.sampledAspect == 1;
    out.format = stencilAspect ? t.firstImageStencilFormat : t.firstImageFormat;
  } else {
    // A tracker without resources only follows the storage's own
    // allocation; it has nothing to be sampled through.
    SurfRes* tracker = storage.planes[sampledPlane(t)];
    const bool tracked = tracker && (tracker->binding.allocation() || tracker->binding.alternate);
    out.tracker = tracked || !storage.ownResource ? tracker : nullptr;
    out.resource = out.tracker ? nullptr : storage.ownResource;
    out.format = t.format;
    // One allocation holds both aspects: the stencil is read through the
    // stencil-plane format's view of the same texels.
    if (!out.tracker && sampledPlane(t) == 1 && !isStencilOnly(t.format))
      out.format = t.stencilPlaneFormat;
  }
  if (out.tracker) {
    SurfRes& tracker = *out.tracker;
    // The stencil plane of a split depth-stencil storage holds 8-bit
    // stencil texels alone, a float depth plane 32-bit float depth alone:
    // each is read through its own format, not the packed depth-stencil
    // format of the texture.
    const bool stencilPlane = !storage.imported && sampledPlane(t) == 1 && !isStencilOnly(t.format);
    const bool ownDepthPlane = !storage.imported && sampledPlane(t) == 0 && storage.depthPlaneOwnFormat;
    if ((storage.imported || stencilPlane || ownDepthPlane) && tracker.format) {
      out.format.hardwareFormat = tracker.format->primaryFormat;
      out.format.linearFormat = tracker.format->linearFormat;
      out.format.formatId = tracker.format->formatId;
    }
    if (samplesWithAux(accessOf(ctx), tracker) && t.imageUnitCount == 0)
      out.resource = tracker.binding.allocation();
    else
      out.resource = tracker.binding.altResource();
  }
  return out.resource && resourceInfoOf(out.resource);
}

/// The layers of \p info: a cube resource counts its array in cubes of
/// six faces, every other resource in layers.
uint32_t resourceLayers(const HvqResourceInfo& info) {
  const uint32_t arraySize = getArraySize(info);
  return getResourceType(info) == ResourceCube ? arraySize * 6 : arraySize;
}

void setDepthAndArray(const TextureSurfaceInputs& t, const HvqResourceInfo& info, uint32_t type, SurfaceState& s) {
  const uint32_t layers = resourceLayers(info);
  if (t.isView) {
    s.set(F::SurfaceArray, 0);
    s.set(F::DepthMinusOne, 0);
    if (type == kSurfaceType3D) {
      s.set(F::DepthMinusOne, getDepth(info) - 1);
    } else if (((type == kSurfaceType1D || type == kSurfaceType2D) && layers != 0) ||
               (type == kSurfaceTypeCube && layers > 6)) {
      // A cube surface's Depth counts cubes, the view's layers are faces.
      const uint32_t viewDepth = type == kSurfaceTypeCube ? std::max(t.viewLayerCount / 6u, 1u) : t.viewLayerCount;
      s.set(F::SurfaceArray, 1);
      s.set(F::DepthMinusOne, viewDepth - 1u);
      s.set(F::MinArrayElement, t.viewFirstLayer);
      // A 1D or 2D view's depth counts the layers from the texture's
      // first, so that the view's layers lie within it; the extent is the
      // view's.
      if (type != kSurfaceTypeCube) {
        s.set(F::DepthMinusOne, t.viewFirstLayer + viewDepth - 1u);
        s.set(F::ViewExtentMinusOne, viewDepth - 1u);
      }
    }
    return;
  }
  if (type == kSurfaceType3D)
    s.set(F::DepthMinusOne, getDepth(info) - 1);
  else if (type == kSurfaceTypeCube)
    s.set(F::DepthMinusOne, layers > 6 ? layers / 6 - 1 : 0);
  else
    s.set(F::DepthMinusOne, layers == 0 ? 0 : layers - 1);
  s.set(F::SurfaceArray, isArrayTarget(t.target) ? 1 : 0);
}

void setMipFields(const TextureSurfaceInputs& t, SurfaceState& s) {
  const int64_t available = int64_t(t.baseLevelsAvailable) - 1;
  const int64_t limited = int64_t(t.maxLevel) - int64_t(t.baseLevel);
  s.set(F::MipCountOrLod, uint32_t(std::max<int64_t>(std::min(available, limited), 0)) & 0xF);
  s.set(F::MinLod, uint32_t(t.baseLevel + t.viewFirstLevel) & 0xF);
}

/// The auxiliary fields of the sampled plane, from its tracker.
void setAuxFields(const TextureSurfaceInputs& t, SurfRes* tracker, const TextureBuildContext& ctx, SurfaceState& s) {
  s.clearAuxMode();
  if (!tracker || t.storage.imported)
    return;
  const bool depth = t.format.depthBits != 0 && !(t.format.stencilBits != 0 && t.sampledAspect == 1);
  if (isStencilOnly(t.format) || (t.format.depthBits != 0 && !depth))
    return;
  if (depth) {
    if (listed(kPlainDepthPaths, tracker->path))
      return;
    if (tracker->path == kSampleModeDepthPath && samplesWithAux(accessOf(ctx), *tracker))
      return;
  }
  setSurfaceStateAuxAndClear(kSurfaceModeSampling, tracker->cachedAuxDesc(), nullptr, s);
}

/// Dword 5 and 8-9 of an image an external image placed.
void setExternalPlacement(const TextureSurfaceInputs& t, SurfaceState& s) {
  const ExternalPlacement& p = t.placement;
  if (!(p.attributes[0] != 0 || (p.attributes[1] != 0 && p.attributes[0] >= 0)))
    return;
  s.setBaseAddress(p.address);
  s.set(F::XOffsetDiv4, p.xOffset / 4);
  s.set(F::YOffsetDiv4, p.yOffset / 4);
}

/// The alignment codes of a plane surface.
void setPlaneAlignment(const HvqResourceInfo& info, SurfaceState& s) {
  setSurfaceStateAlignment(nullptr, info, s);
  const uint32_t h = getHorizontalAlignment(info);
  s.set(F::HorizontalAlignment, h == 4 ? 1 : h == 8 ? 2 : h == 16 ? 3 : h % 16 != 0 ? 1 : 3);
}

/// Chroma plane offsets of dword 6 (first) and dword 11 (second).
void setChromaOffsets(uint32_t* d, uint32_t dword, uint64_t x, uint64_t y) {
  d[dword] = (d[dword] & ~0x3FFF3FFFu) | (uint32_t(x) & 0x3FFF) << 16 | (uint32_t(y) & 0x3FFF);
}

bool buildPlaneStates(const TextureSurfaceInputs& t, HvqResourceInfo& info, TextureHardwareState& out) {
  const uint32_t layout = t.planeLayout;
  const uint32_t count = layout == kLayoutThreePlanes ? 2 : 1;
  const uint32_t firstPlane = layout == kLayoutThreePlanes ? 3 : 2;
  for (uint32_t i = 0; i < count; ++i) {
    SurfaceState s{};
    std::memcpy(s.dwords, commandTemplate(TemplateId::SurfaceStateSampling), 64);
    s.set(F::MipCountOrLod, 0);
    s.set(F::SurfaceType, kSurfaceType2D);
    setPlaneAlignment(info, s);
    s.set(F::TileMode, getResourceTileMode(info) & 3);
    s.set(F::QPitch, getArrayPitch(info) / 4);
    HvqOffsetRequest request{};
    request.requestFlags = HvqWantRenderOffset;
    request.plane = firstPlane - i;
    if (getSubresourceOffset(info, request) != 0)
      return false;
    s.setBaseAddress(request.renderOffset);
    s.set(F::XOffsetDiv4, request.renderX / 4);
    s.set(F::YOffsetDiv4, request.renderY / 2);
    s.set(F::WidthMinusOne, uint32_t(getBaseWidth64(info) / 2) - 1);
    s.set(F::HeightMinusOne, getBaseHeight(info) / 2 - 1);
    if (layout == kLayoutThreePlanes) {
      s.setFormat(kLuminance8Format);
      s.set(F::PitchMinusOne, uint32_t((getPitch(info) / 2 + 15) / 16 * 16) - 1);
    } else {
      s.setFormat(kTwoChannel16Format);
      s.set(F::PitchMinusOne, uint32_t(getPitch(info)) - 1);
    }
    std::memcpy(out.planeStateStorage[i], s.dwords, 64);
  }
  out.binding.planeStates = out.planeStateStorage;
  return true;
}

/// The main state as the planar surface of layouts 1 to 4.
void makePlanarSurface(const TextureBuildContext& ctx, const TextureSurfaceInputs& t, HvqResourceInfo& info,
                       SurfaceState& s) {
  const uint32_t layout = t.planeLayout;
  if (layout == 4) {
    s.set(F::RedSelect, 5);
    s.set(F::GreenSelect, 4);
    s.set(F::BlueSelect, 6);
  } else if (layout >= 1 && layout <= 3) {
    s.set(F::RedSelect, 5);
    s.set(F::GreenSelect, 6);
    s.set(F::BlueSelect, 4);
  }
  if (layout == 3) {
    s.setFormat(kPacked422Format);
    return;
  }
  if (layout != 1 && layout != 2 && layout != 4)
    return;
  s.setFormat(kPlanar420Format);
  s.set(F::MipCountOrLod, 0);
  const bool doubled = layout == kLayoutThreePlanes &&
                       hasWorkaround(ctx.waTable, Workaround::DoublePlanarChromaYOffset);
  const uint64_t scale = doubled ? 2 : 1;
  setChromaOffsets(s.dwords, 6, getPlaneXOffset(info, 2), getPlaneOffsetEntry(info, 2) * scale);
  if (layout == kLayoutThreePlanes) {
    s.dwords[6] |= 1u << 31;
    setChromaOffsets(s.dwords, 11, getPlaneXOffset(info, 3), getPlaneOffsetEntry(info, 3) * scale);
  }
}

/// The planar part of a build; false when the resource is missing.
bool buildPlanar(const TextureBuildContext& ctx, const TextureSurfaceInputs& t, TextureHardwareState& out) {
  const TextureStorageFields& storage = t.storage;
  GpuResource* resource = nullptr;
  if (storage.imported)
    resource = storage.importedResource;
  else if (SurfRes* tracker = storage.planes[0])
    resource = tracker->binding.allocation();
  HvqResourceInfo* info = resourceInfoOf(resource);
  if (!info)
    return false;
  if (t.hasPlaneStates)
    return buildPlaneStates(t, *info, out);
  SurfaceState s{};
  std::memcpy(s.dwords, out.binding.primaryState, 64);
  makePlanarSurface(ctx, t, *info, s);
  std::memcpy(out.binding.primaryState, s.dwords, 64);
  std::memcpy(out.binding.decodeSkippedState, s.dwords, 64);
  return true;
}

/// The buffer-texture surface; false without a buffer binding.
bool buildBufferSurface(const TextureSurfaceInputs& t, TextureHardwareState& out) {
  const TextureBufferAttachment* buffer = t.buffer;
  if (!buffer)
    return false;
  SurfaceState s{};
  std::memcpy(s.dwords, commandTemplate(TemplateId::SurfaceStateSampling), 64);
  s.setFormat(t.format.hardwareFormat);
  s.set(F::TileMode, 0);
  s.set(F::SurfaceType, kSurfaceTypeBuffer);
  HardwareFormatEntry entry{};
  const uint32_t elementSize = lookupHardwareFormat(t.format.hardwareFormat, entry) ? entry.bytesPerElement : 0;
  s.set(F::PitchMinusOne, elementSize - 1);
  // offset + size is never formed: a range past the buffer's end is cut
  // to what lies after the offset, and an offset past it leaves nothing.
  const uint64_t length = buffer->allocation ? buffer->bufferSize : 0;
  const uint64_t after = length > buffer->offset ? length - buffer->offset : 0;
  const uint64_t range = std::min(buffer->size == 0 ? length : buffer->size, after);
  const uint64_t n = elementSize == 0 ? 0 : std::min(range / elementSize, kMaxBufferElements);
  if (n == 0) {
    // The size fields cannot say "no element": a null surface reads zeros.
    s.set(F::SurfaceType, kSurfaceTypeNull);
  } else {
    const uint32_t last = uint32_t(n - 1);
    s.set(F::WidthMinusOne, last & 0x7F);
    s.set(F::HeightMinusOne, last >> 7 & 0x3FFF);
    s.set(F::DepthMinusOne, last >> 21 & 0x3FF);
    s.setBaseAddress(buffer->allocationOffset + buffer->offset);
  }
  std::memcpy(out.binding.primaryState, s.dwords, 64);
  std::memcpy(out.binding.decodeSkippedState, s.dwords, 64);
  out.binding.allocation = n == 0 ? nullptr : buffer->allocation;
  return true;
}

uint32_t surfaceTypeOf(const TextureBuildContext& ctx, const TextureSurfaceInputs& t) {
  if (isProxy(t.target))
    return kSurfaceTypeNull;
  switch (t.target) {
  case kTexture1D:
    return hasWorkaround(ctx.waTable, Workaround::OneDimensionalDepthAs2D) && hasDepthOrStencil(t.format)
               ? kSurfaceType2D
               : kSurfaceType1D;
  case kTexture1DArray:
    return kSurfaceType1D;
  case kTexture3D:
    return kSurfaceType3D;
  case kTextureCubeMap:
  case kTextureCubeMapArray:
    return kSurfaceTypeCube;
  case kTextureBuffer:
    return kSurfaceTypeBuffer;
  default:
    return kSurfaceType2D;
  }
}

} // namespace

int32_t nextSurfaceStamp() {
  uint32_t current = surfaceStampCounter.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = current >= 0xFFFFFFFEu ? 0 : current + 1;
  } while (!surfaceStampCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return int32_t(next);
}

uint32_t channelSelectForDepthTexture(const TextureSurfaceInputs& t, uint32_t channel) {
  const uint32_t swizzle = t.swizzle[channel & 3];
  if (swizzle == GL_ONE)
    return kSelectOne;
  if (swizzle < GL_RED || swizzle > GL_ALPHA)
    return kSelectZero;
  uint32_t row;
  if (t.swizzleClass == GL_RGB)
    row = kLuminanceRow;
  else if (t.swizzleClass == GL_RGBA)
    row = kIntensityRow;
  else if (t.swizzleClass == kSwizzleClassOrdinary)
    row = isStencilOnly(t.format) ? kRedRow : std::min<uint32_t>(t.depthModeRow, kIntensityRow);
  else
    return kSelectZero;
  switch (kDepthRows[row][swizzle - GL_RED]) {
  case Stored:
    return kSelectRed;
  case One:
    return kSelectOne;
  default:
    return kSelectZero;
  }
}

void writeTextureChannelSelects(const TextureSurfaceInputs& t, SurfaceState& s) {
  constexpr F kSelects[4] = {F::RedSelect, F::GreenSelect, F::BlueSelect, F::AlphaSelect};
  const bool depth = hasDepthOrStencil(t.format);
  for (uint32_t c = 0; c < 4; ++c)
    s.set(kSelects[c], depth ? channelSelectForDepthTexture(t, c) : channelSelectForSwizzle(t.format.formatId, t.swizzle[c]));
}

bool fillTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& t, TextureHardwareState& out,
                             uint32_t type, uint32_t faceRow) {
  SampledSource source{};
  if (!chooseSource(ctx, t, source))
    return false;
  HvqResourceInfo& info = *resourceInfoOf(source.resource);
  SurfaceState s{};
  std::memcpy(s.dwords, commandTemplate(TemplateId::SurfaceStateSampling), 64);
  s.setFormat(source.format.hardwareFormat);
  s.set(F::SurfaceType, type);
  if (hasWorkaround(ctx.waTable, Workaround::SamplerL2BypassForBlockCompressed) &&
      listed(kBypassDisabledFormats, source.format.hardwareFormat))
    s.set(F::AuxSamplingBit, 1);
  s.set(F::TileMode, getResourceTileMode(info) & 3);
  s.set(F::QPitch, getArrayPitch(info) / 4);
  if (type != kSurfaceType1D)
    s.set(F::PitchMinusOne, uint32_t(getPitch(info)) - 1);
  s.set(F::WidthMinusOne, uint32_t(getBaseWidth64(info)) - 1);
  s.set(F::HeightMinusOne, getBaseHeight(info) - 1);
  setDepthAndArray(t, info, type, s);
  setMipFields(t, s);
  setSurfaceStateAlignment(nullptr, info, s);
  const uint32_t samples = getNumSamples(info);
  s.set(F::SampleCountCode, sampleCountCode(samples));
  setAuxFields(t, source.tracker, ctx, s);
  writeTextureChannelSelects(t, s);
  if (type == kSurfaceTypeCube)
    s.set(F::CubeFaceEnables, 0x3F);
  setExternalPlacement(t, s);
  if (t.format.depthBits != 0 && samples > 1 && t.internalFormat != kDepth32FStencil8)
    s.set(F::DepthStencilLayout, 1);
  std::memcpy(out.binding.primaryState, s.dwords, 64);
  if (t.format.linearFormat != t.format.hardwareFormat) {
    s.setFormat(source.format.linearFormat);
    setAuxFields(t, source.tracker, ctx, s);
  }
  std::memcpy(out.binding.decodeSkippedState, s.dwords, 64);
  out.binding.allocation = source.resource;
  out.binding.auxMode = out.binding.primaryState[6] & 7;
  out.binding.auxAllocation = out.binding.auxMode != 0 && source.tracker ? source.tracker->auxInUse() : nullptr;
  return true;
}

uint32_t buildTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& t,
                                  TextureHardwareState& out, uint32_t faceRow) {
  out.binding.planeStates = nullptr;
  out.binding.planeLayout = t.planeLayout;
  out.binding.allocation = nullptr;
  out.binding.auxMode = 0;
  out.binding.auxAllocation = nullptr;
  const uint32_t type = surfaceTypeOf(ctx, t);
  bool built;
  if (type == kSurfaceTypeBuffer) {
    built = buildBufferSurface(t, out);
  } else if (type == kSurfaceTypeNull) {
    makeNullSurface(out.binding.primaryState);
    makeNullSurface(out.binding.decodeSkippedState);
    built = true;
  } else {
    built = fillTextureSurfaceState(ctx, t, out, type, faceRow);
    if (built && t.planeLayout != 0)
      built = buildPlanar(ctx, t, out);
    if (built && t.storage.imported && t.format.depthBits != 0 && t.sampledAspect == 0) {
      for (const DepthSamplingRow& row : kImportedDepthFormats)
        if (row.formatId == t.firstImageFormat.formatId) {
          writeBitField(out.binding.primaryState, kSurfaceFieldSpecs[uint32_t(F::SurfaceFormat)], row.surfaceFormat);
          writeBitField(out.binding.decodeSkippedState, kSurfaceFieldSpecs[uint32_t(F::SurfaceFormat)], row.surfaceFormat);
        }
    }
  }
  if (!built) {
    // Nothing half-written is ever bound: the texture reads as unbound
    // until its next change rebuilds it.
    makeNullSurface(out.binding.primaryState);
    makeNullSurface(out.binding.decodeSkippedState);
    out.binding.planeStates = nullptr;
    out.binding.allocation = nullptr;
    out.binding.auxMode = 0;
    out.binding.auxAllocation = nullptr;
  }
  out.surfaceStamp = nextSurfaceStamp();
  out.samplerStateInvalid = 1;
  return built ? kTextureBuildSucceeded : kTextureBuildFailed;
}

bool ensureTextureSurfaceState(const TextureBuildContext& ctx, const TextureSurfaceInputs& t,
                               TextureHardwareState& out, uint32_t& valid, uint32_t faceRow) {
  if (valid)
    return true;
  const TextureStorageFields& storage = t.storage;
  // A storage split into planes must have the sampled plane's tracker
  // with its resource; one with nothing allocated yet builds null surfaces.
  const bool split = !storage.ownResource && (storage.planes[0] || storage.planes[1]);
  if (t.target != kTextureBuffer && !storage.imported && split) {
    const SurfRes* tracker = storage.planes[sampledPlane(t)];
    if (!tracker || !tracker->binding.allocation())
      return false;
  }
  buildTextureSurfaceState(ctx, t, out, faceRow);
  valid = 1;
  for (uint32_t p = 0; p < 2; ++p)
    if (storage.planes[p])
      out.planeTrackerStamps[p] = storage.planes[p]->generation;
  return true;
}

void notifyTextureSampled(const TextureBuildContext& ctx, const TextureSurfaceInputs& t,
                          const SurfaceAccessContext& access, void* owner) {
  const uint32_t plane = sampledPlane(t);
  SurfRes* tracker = t.storage.planes[plane];
  if (!tracker)
    return;
  const bool always = settings().OGL_surfResEventAlwaysActive != 0;
  const uint32_t mask = t.storage.eventMasks[plane];
  // Every machine that wants the event hears it: a draw may sample any
  // level and layer.
  bool taken = false;
  if (samplesWithAux(accessOf(ctx), *tracker)) {
    if (always || (mask & kSampleWithAuxMask))
      taken = tracker->notifySampleWithAuxWhole(&access, owner);
  } else if (always || (mask & kSampleWithoutAuxMask)) {
    taken = tracker->notifySampleWithoutAuxWhole(&access, owner);
  }
  // With events always active every use leaves the texture's states
  // stale, whether or not a machine took the event.
  if (always && !taken)
    refreshTextureSamplingState(&access, owner);
}

bool textureNeedsSamplingEvents(const TextureSurfaceInputs& t, const SurfaceAccessContext& access) {
  SurfRes* tracker = t.storage.planes[sampledPlane(t)];
  if (!tracker)
    return false;
  const uint32_t event = samplesWithAux(access, *tracker) ? kSurfResSampleWithAux : kSurfResSampleWithoutAux;
  return hasSurfResSubscribers(tracker->eventLists, event) || settings().OGL_surfResEventAlwaysActive != 0;
}

bool textureSamplingStateStale(const TextureSurfaceInputs& t, const TextureHardwareState& built,
                               const SurfaceAccessContext& access) {
  const SurfRes* depthOrColour = t.storage.planes[0];
  const SurfRes* stencil = t.storage.planes[1];
  bool stale = depthOrColour && (depthOrColour->generation != built.planeTrackerStamps[0] ||
                                 textureNeedsSamplingEvents(t, access));
  if (!stencil)
    return stale;
  if (stencil->generation != built.planeTrackerStamps[1])
    return true;
  // The stencil plane is judged as a texture sampled for its stencil.
  TextureSurfaceInputs asStencil = t;
  if (t.format.depthBits != 0 && t.format.stencilBits != 0)
    asStencil.sampledAspect = 1;
  return stale || textureNeedsSamplingEvents(asStencil, access);
}

void refreshTextureBufferAddress(const TextureSurfaceInputs& t, TextureHardwareState& out) {
  const TextureBufferAttachment* buffer = t.buffer;
  if (!buffer || !buffer->allocation || !out.binding.allocation)
    return;
  out.binding.allocation = buffer->allocation;
  SurfaceState s{};
  std::memcpy(s.dwords, out.binding.primaryState, 64);
  s.setBaseAddress(buffer->allocationOffset + buffer->offset);
  std::memcpy(out.binding.primaryState, s.dwords, 64);
  std::memcpy(out.binding.decodeSkippedState, s.dwords, 64);
}

uint32_t noTrackerStamp() {
  static const uint32_t stamp = uint32_t(nextSurfaceStamp());
  return stamp;
}

void resetTextureSamplingKey(TextureHardwareState& key, uint32_t shape) {
  key.planeTrackerStamps[0] = key.planeTrackerStamps[1] = noTrackerStamp();
  if (shape == 0) {
    key.shapeCodes[0] = key.shapeCodes[1] = 4;
  } else if (shape == 1) {
    key.shapeCodes[0] = key.shapeCodes[1] = 0;
    key.samplingKeyField = 0;
  } else if (shape == 2) {
    key.shapeCodes[0] = key.shapeCodes[1] = 2;
    key.samplingKeyField = 0;
  }
}

} // namespace qa
