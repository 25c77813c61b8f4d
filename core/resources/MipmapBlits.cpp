//===- core/resources/MipmapBlits.cpp - Mip levels drawn on the GPU -------===//
#include "core/resources/MipmapBlits.h"

#include "core/draw/DrawGpuState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureLevelViews.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/BlitRegion.h"
#include "hw/blit/CopyFormats.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// The targets whose levels are drawn layer by layer as 2D images.
bool drawsLevelsAsImages(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTargetCubeMap:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
    return true;
  default:
    return false;
  }
}

/// How a level of the format is drawn: colour formats stored in whole
/// texels as colour, depth-only formats through the depth buffer; the
/// others not at all.
enum class LevelDraw { Refused, Colour, Depth };

/// Luminance-alpha, whose two-dimensional levels are drawn although the
/// format has no render format.
constexpr uint32_t kLuminanceAlphaSurface = 276;

/// A colour format is drawn only where it has a render format; the others
/// go to the CPU.
LevelDraw levelDrawOf(const PixelFormatDescriptor* format, uint32_t targetIndex) {
  if (!format || format->blockWidth != 0 || format->stencilBits != 0)
    return LevelDraw::Refused;
  if (format->depthBits != 0)
    return LevelDraw::Depth;
  const bool luminanceAlpha2D = format->surfaceFormat == kLuminanceAlphaSurface && targetIndex == TextureTarget2D;
  return hasRenderFormat(format->surfaceFormat) || luminanceAlpha2D ? LevelDraw::Colour : LevelDraw::Refused;
}

/// The layers one level holds: the array size of an array, one otherwise
/// (cube faces are faces of their own).
int32_t layersOf(const TextureObject& texture) {
  const bool array = texture.targetIndex == TextureTarget1DArray || texture.targetIndex == TextureTarget2DArray;
  return array ? std::max(1, texture.layerCount) : 1;
}

/// The rectangle of one level: all of \p source drawn over all of
/// \p target; a 1D array's layers are one row high.
BlitRegionEdges wholeLevelEdges(const TextureImage& source, const TextureImage& target, bool oneDimensional) {
  return BlitRegionEdges{0, 0, source.width, oneDimensional ? 1 : source.height,
                         0, 0, target.width, oneDimensional ? 1 : target.height};
}

KernelBuffer* bufferOfResource(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

/// The blit shader of a tracked colour level, by target: the sampled copy
/// of the target's own dimensionality.
uint32_t trackedLevelShader(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTargetCubeMap: return 13;
  case TextureTarget1DArray: return 3;
  case TextureTarget2DArray: return 9;
  default: return 5;
  }
}

/// A luminance-alpha level has no render format: it is drawn as the
/// two-channel format of the same bytes, the shader's red (the luminance)
/// written to its red channel and the shader's alpha to its green.
constexpr uint32_t kLuminanceAlphaTargetFormat = 262;
constexpr uint32_t kSelectZero = 0, kSelectRed = 4, kSelectGreen = 5;

void viewLuminanceAlphaTarget(SurfaceState& rendered) {
  rendered.setFormat(kLuminanceAlphaTargetFormat);
  rendered.set(SurfaceField::RedSelect, kSelectRed);
  rendered.set(SurfaceField::GreenSelect, kSelectZero);
  rendered.set(SurfaceField::BlueSelect, kSelectZero);
  rendered.set(SurfaceField::AlphaSelect, kSelectGreen);
}

/// The part of the texture \p surface names, as the texture's own
/// preparations take it; null when the surface has no described image.
const SurfaceSubresource* trackedPartOf(GpuContextState& gpu, RenderSurface& surface) {
  bool rebuilt = false;
  const RenderSurfaceFields* fields = publishSurfaceFields(&surface, gpu.indirectState, rebuilt);
  const SurfaceSubresource* part = fields ? fields->subresource : nullptr;
  return part && part->texture ? part : nullptr;
}

/// Level \p level of one layer or face drawn from the level before through
/// the texture's colour tracking: the level before is told it is sampled
/// (through its aux surface when its remembered sample mode allows, so
/// nothing is resolved first, and its state then names the aux), the level
/// is bound as the render target and afterwards marked rendered.
bool drawTrackedColourLevel(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                            RenderSurface& source, RenderSurface& target, const BlitRegionEdges& edges) {
  GpuContextState* gpu = draw::gpuState(ctx);
  const SurfaceSubresource* from = gpu ? trackedPartOf(*gpu, source) : nullptr;
  const SurfaceSubresource* to = gpu ? trackedPartOf(*gpu, target) : nullptr;
  if (!from || !to)
    return false;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  SurfaceState sampled{}, rendered{};
  GpuResource *sourceMain = nullptr, *sourceAux = nullptr, *targetMain = nullptr, *targetAux = nullptr;
  uint8_t depthBuilt = 0;
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  if (!prepareTextureForSamplingAndBuildSurface(access, *from->texture, from, nullptr, sampled, sourceMain,
                                                sourceAux) ||
      !prepareTextureForBlitWriteAndBuildStates(access, *to->texture, to, nullptr, rendered, depthBuilt, depth, clear,
                                                targetMain, targetAux))
    return false;
  // The sampled view starts at the level below, which the blit reads as
  // its only level.
  sampled.set(SurfaceField::MinLod, (level - 1) & 0xF);
  sampled.set(SurfaceField::MipCountOrLod, 0);
  const TextureImage& below = *texture->faces[face].levels[level - 1];
  if (below.format && below.format->surfaceFormat == kLuminanceAlphaSurface)
    viewLuminanceAlphaTarget(rendered);
  BlitTransform vertices{};
  if (!clipBlitRegion(edges, uint32_t(below.width), uint32_t(below.height), vertices))
    return true;
  if (texture->targetIndex == TextureTargetRectangle)
    for (BlitVertex& v : vertices.vertices)
      v.srcZ = 0.0f;
  if (texture->targetIndex == TextureTargetCubeMap)
    vertices.setCubeFace(face);
  const bool drawn = executeInternalBlitSimple(ctx, nullptr, bufferOfResource(sourceMain), bufferOfResource(sourceAux),
                                               &sampled, bufferOfResource(targetMain), bufferOfResource(targetAux),
                                               &rendered, nullptr, nullptr, vertices, false, false, false, false,
                                               GL_LINEAR, nullptr, trackedLevelShader(texture->targetIndex), nullptr, 0,
                                               false, false, nullptr);
  if (drawn)
    markTextureRendered(access, *to->texture, to);
  return drawn;
}

bool drawLevel(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t layer, LevelDraw draw) {
  const TextureImage* from = texture->faces[face].levels[level - 1];
  const TextureImage* to = texture->faces[face].levels[level];
  if (!from || !to)
    return false;
  RenderSurface* source = getTextureImageRenderSurface(ctx, texture, int32_t(level - 1), int32_t(face), layer, false, 0);
  RenderSurface* target = getTextureImageRenderSurface(ctx, texture, int32_t(level), int32_t(face), layer, false, 0);
  if (!source || !target)
    return false;
  const BlitRegionEdges edges = wholeLevelEdges(*from, *to, texture->targetIndex == TextureTarget1DArray);
  if (draw == LevelDraw::Depth)
    return blitDepthStencilRegion(ctx, edges, GL_LINEAR, nullptr, source, target, nullptr, nullptr);
  return drawTrackedColourLevel(ctx, texture, face, level, *source, *target, edges);
}

/// Every level of the run, layer by layer, through the render surfaces of
/// the levels.
bool drawLevelsThroughRenderSurfaces(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                                     int32_t levelCount, LevelDraw draw) {
  const int32_t layers = layersOf(*texture);
  for (uint32_t level = baseLevel + 1; level < baseLevel + uint32_t(levelCount); ++level)
    for (int32_t layer = 0; layer < layers; ++layer)
      if (!drawLevel(ctx, texture, face, level, layer, draw))
        return false;
  return true;
}

/// The blit shader of a level drawn in an untracked storage, by target
/// index: the sampled copy of the target's own dimensionality (a cube is
/// sampled as a cube, through the face's directions).
constexpr uint32_t kUntrackedLevelShader[] = {0, 5, 5, 5, 13, 5, 3, 9, 5, 5, 5, 9};
constexpr uint32_t kUntrackedLevelShaderOther = 5;

uint32_t untrackedLevelShader(uint32_t targetIndex) {
  constexpr uint32_t rows = sizeof kUntrackedLevelShader / sizeof kUntrackedLevelShader[0];
  return targetIndex < rows ? kUntrackedLevelShader[targetIndex] : kUntrackedLevelShaderOther;
}

/// How an untracked storage's levels are viewed for their draws: in the
/// texture's own format with every channel written, or, for a depth
/// format, in the colour format of its texel width with the channels
/// past the depth left alone. A 24-bit depth has no colour format that
/// holds it as one value (a four-byte colour view would average each byte
/// on its own and scramble the depth), so it is drawn through the depth
/// buffer instead.
struct UntrackedLevelFormat {
  LevelDraw draw = LevelDraw::Refused;
  /// Zero: the texture's own format.
  uint32_t viewFormat = 0;
  bool disableAlpha = false, disableRed = false, disableGreen = false, disableBlue = false;
};

struct UntrackedDepthRow {
  uint32_t bitsPerPixel;
  bool unsignedNormalised;
  UntrackedLevelFormat view;
};

constexpr UntrackedDepthRow kUntrackedDepthViews[] = {
    {32, true, {LevelDraw::Depth, 0, false, false, false, false}},
    {32, false, {LevelDraw::Colour, 216, true, false, true, true}},
    {16, true, {LevelDraw::Colour, 266, true, false, true, true}},
};

UntrackedLevelFormat untrackedLevelFormat(const PixelFormatDescriptor& format, uint32_t bitsPerPixel,
                                          uint32_t targetIndex) {
  const LevelDraw draw = levelDrawOf(&format, targetIndex);
  if (draw != LevelDraw::Depth)
    return UntrackedLevelFormat{draw};
  const bool unorm = format.componentType == GL_UNSIGNED_NORMALIZED;
  for (const UntrackedDepthRow& row : kUntrackedDepthViews)
    if (row.bitsPerPixel == bitsPerPixel && row.unsignedNormalised == unorm)
      return row.view;
  return UntrackedLevelFormat{};
}

/// Levels base to end - 1 of the face lie in the storage's allocation.
bool untrackedLevelsInGpuMemory(const TextureObject& texture, uint32_t face, uint32_t baseLevel, uint32_t end) {
  for (uint32_t level = baseLevel; level < end; ++level)
    if (!levelInGpuMemory(texture, face, level))
      return false;
  return true;
}

/// The two views of every draw of one layer (a cube's face), both copies
/// of the texture's cached SurfaceState: identity channel selects (a
/// swizzle of the texture would otherwise move the channels of every level
/// it draws), the view format, no aux (the source reads none and an
/// untracked storage has no aux allocation). The source sees every layer
/// (a cube as a cube), the destination the one layer drawn.
struct UntrackedLevelViews {
  BlitSurfaceDesc source, target;
};

bool untrackedLayerViews(const TextureObject& texture, const UntrackedLevelFormat& format, uint32_t face,
                         int32_t layer, UntrackedLevelViews& views) {
  using F = SurfaceField;
  BlitSurfaceDesc& source = views.source;
  std::memcpy(source.dwords, texture.hardwareState.binding.primaryState, sizeof source.dwords);
  if (format.viewFormat != 0)
    source.setFormat(format.viewFormat);
  setCopyChannelBits(source);
  source.clearAuxMode();
  source.set(F::AuxPitchMinusOne, 0);
  source.set(F::AuxQPitch, 0);
  source.setAuxBaseAddress(0);
  views.target = source;
  // A render target names its level in the level field.
  views.target.set(F::MinLod, 0);
  const int32_t layers = layersOf(texture);
  switch (texture.targetIndex) {
  case TextureTargetCubeMap:
    source.set(F::MinArrayElement, 0);
    source.set(F::SurfaceType, kSurfaceTypeCube);
    source.set(F::DepthMinusOne, 0);
    return describeBlitSurface(texture, views.target, int32_t(face));
  case TextureTarget1DArray:
  case TextureTarget2DArray:
    source.set(F::DepthMinusOne, uint32_t(layers - 1) & 0x7FF);
    source.set(F::MinArrayElement, 0);
    source.set(F::SurfaceArray, 1);
    views.target.set(F::DepthMinusOne, uint32_t(layer) & 0x7FF);
    views.target.set(F::MinArrayElement, uint32_t(layer) & 0x7FF);
    views.target.set(F::ViewExtentMinusOne, uint32_t(layers - 1) & 0x7FF);
    return true;
  default:
    return true;
  }
}

/// The rectangle of one level of layer \p layer: the whole of \p from
/// over the whole of \p to; a 1D array's layer in the second source
/// coordinate, a 2D array's in the third, a cube face's directions.
bool untrackedLevelRectangle(const TextureObject& texture, uint32_t face, int32_t layer, const TextureImage& from,
                             const TextureImage& to, BlitTransform& vertices) {
  const bool oneDimensional = texture.targetIndex == TextureTarget1DArray;
  if (!clipBlitRegion(wholeLevelEdges(from, to, oneDimensional), uint32_t(from.width),
                      oneDimensional ? 1u : uint32_t(from.height), vertices))
    return false;
  if (texture.targetIndex == TextureTargetCubeMap) {
    vertices.setCubeFace(face);
    return true;
  }
  for (BlitVertex& vertex : vertices.vertices)
    (oneDimensional ? vertex.srcY : vertex.srcZ) = float(layer);
  return true;
}

/// Levels base + 1 to end - 1 of layer \p layer, each from the one before.
bool drawUntrackedLayer(GlContext* ctx, TextureObject* texture, uint32_t face, int32_t layer, uint32_t baseLevel,
                        uint32_t end, const UntrackedStorage& storage, const UntrackedLevelFormat& format) {
  using F = SurfaceField;
  UntrackedLevelViews views;
  if (!untrackedLayerViews(*texture, format, face, layer, views))
    return false;
  TextureImage** levels = texture->faces[face].levels;
  for (uint32_t level = baseLevel + 1; level < end; ++level) {
    BlitTransform vertices{};
    if (!untrackedLevelRectangle(*texture, face, layer, *levels[level - 1], *levels[level], vertices))
      return false;
    views.source.set(F::MinLod, (level - 1) & 0xF);
    views.source.set(F::MipCountOrLod, 0);
    views.target.set(F::MipCountOrLod, level & 0xF);
    if (!executeInternalBlitSimple(ctx, nullptr, storage.buffer, nullptr, &views.source, storage.buffer, nullptr,
                                   &views.target, nullptr, nullptr, vertices, format.disableAlpha, format.disableRed,
                                   format.disableGreen, format.disableBlue, GL_LINEAR, nullptr,
                                   untrackedLevelShader(texture->targetIndex), nullptr, 0, false, false, nullptr))
      return false;
  }
  return true;
}

/// The blit that samples a 3D source.
constexpr uint32_t kVolumeSampledCopy = 11;

/// Slice \p slice of level \p level of a 3D texture from the whole of
/// level \p level - 1 (\p source, described once per level).
bool drawVolumeSlice(GlContext* ctx, TextureObject* texture, uint32_t level, int32_t slice, int32_t slices,
                     const SurfaceImageView& source) {
  const TextureImage* from = texture->faces[0].levels[level - 1];
  const TextureImage* to = texture->faces[0].levels[level];
  RenderSurface* surface = getTextureImageRenderSurface(ctx, texture, int32_t(level), 0, slice, false, 0);
  SurfaceImageView target;
  if (!surface || !describeStorageImage(ctx, surface, kSurfaceImageMain, target))
    return false;
  // The description reads the level as a sampled one-level view; a
  // render target names its level in the level field instead.
  target.state.set(SurfaceField::MipCountOrLod, target.state.get(SurfaceField::MinLod));
  target.state.set(SurfaceField::MinLod, 0);
  BlitTransform vertices{};
  if (!clipBlitRegion(wholeLevelEdges(*from, *to, false), uint32_t(from->width), uint32_t(from->height), vertices))
    return false;
  // Single precision, as the rectangle carries it: s / D plus half a slice.
  const float step = 1.0f / float(slices);
  const float depth = float(slice) * step + 0.5f * step;
  for (BlitVertex& vertex : vertices.vertices)
    vertex.srcZ = depth;
  return executeInternalBlitSimple(ctx, nullptr, source.buffer, nullptr, &source.state, target.buffer, nullptr,
                                   &target.state, nullptr, nullptr, vertices, false, false, false, false, GL_LINEAR,
                                   nullptr, kVolumeSampledCopy, nullptr, 0, false, false, nullptr);
}

/// The surface type of a layout's resource type 1 to 8; every other type
/// is a null surface.
uint32_t resourceSurfaceType(int32_t resourceType) {
  constexpr uint32_t kByResourceType[] = {kSurfaceType1D, kSurfaceType2D, kSurfaceType2D,     kSurfaceType2D,
                                          kSurfaceTypeNull, kSurfaceTypeBuffer, kSurfaceTypeNull, kSurfaceType2D};
  return resourceType >= 1 && resourceType <= 8 ? kByResourceType[resourceType - 1] : kSurfaceTypeNull;
}

/// The alignment codes of a layout's alignments in texels: 2, 4, 8 and 16
/// (and wider multiples of 16) rows; 4, 8 and 16 (and wider multiples of
/// 16) columns, whose code for any other value is that of 4.
uint32_t verticalAlignmentCode(uint32_t rows) {
  switch (rows) {
  case 2: return 0;
  case 4: return 1;
  case 8: return 2;
  default: return rows != 0 && rows % 16 == 0 ? 3 : 0;
  }
}

uint32_t horizontalAlignmentCode(uint32_t columns) {
  switch (columns) {
  case 8: return 2;
  default: return columns != 0 && columns % 16 == 0 ? 3 : 1;
  }
}

uint32_t resourceSampleCountCode(uint32_t samples) {
  switch (samples) {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  default: return 0;
  }
}

} // namespace

bool buildResourceSurfaceState(const GpuResource* resource, uint32_t surfaceFormat, BlitSurfaceDesc& out) {
  const HvqResourceInfo* info = resource && resource->kernelBuffer ? resource->kernelBuffer->resourceInfo : nullptr;
  if (!info)
    return false;
  using F = SurfaceField;
  BlitSurfaceDesc state;
  std::memcpy(state.dwords, commandTemplate(TemplateId::SurfaceStateSampling), sizeof state.dwords);
  state.setFormat(surfaceFormat & 0x3FF);
  const uint32_t type = resourceSurfaceType(int32_t(getResourceType(*info)));
  state.set(F::SurfaceType, type);
  state.set(F::TileMode, getResourceTileMode(*info) & 3);
  state.set(F::QPitch, (getArrayPitch(*info) / 4) & 0x7FFF);
  if (type != kSurfaceType1D)
    state.set(F::PitchMinusOne, uint32_t(getPitch(*info) - 1) & 0x3FFFF);
  state.set(F::WidthMinusOne, uint32_t(getBaseWidth(*info) - 1) & 0x3FFF);
  state.set(F::HeightMinusOne, (getBaseHeight(*info) - 1) & 0x3FFF);
  state.set(F::MinArrayElement, 0);
  state.set(F::DepthMinusOne, 0);
  state.set(F::MipCountOrLod, 0);
  state.set(F::SurfaceArray, 0);
  if (type != kSurfaceType1D) {
    state.set(F::VerticalAlignment, verticalAlignmentCode(getVerticalAlignment(*info)));
    state.set(F::HorizontalAlignment, horizontalAlignmentCode(getHorizontalAlignment(*info)));
  }
  state.set(F::SampleCountCode, resourceSampleCountCode(getNumSamples(*info)));
  out = state;
  return true;
}

bool generate3DMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t baseLevel, int32_t levelCount) {
  if (!ctx || !texture || levelCount < 1 || texture->targetIndex != TextureTarget3D || texture->faceCount < 1)
    return false;
  TextureImage** levels = texture->faces[0].levels;
  const TextureImage* first = levels ? levels[0] : nullptr;
  const TextureImage* base = levels ? levels[baseLevel] : nullptr;
  if (!first || !base || int64_t(baseLevel) + levelCount > first->levelsFromHere ||
      levelDrawOf(base->format, texture->targetIndex) != LevelDraw::Colour)
    return false;
  if (texture->storage && texture->storage->resource)
    return generate3DMipmapsInUntrackedTexture(ctx, texture, baseLevel, levelCount);
  for (uint32_t level = baseLevel + 1; level < baseLevel + uint32_t(levelCount); ++level) {
    const TextureImage* to = levels[level];
    RenderSurface* surface = getTextureImageRenderSurface(ctx, texture, int32_t(level - 1), 0, 0, false, 0);
    SurfaceImageView source;
    if (!to || !surface || !describeStorageImage(ctx, surface, kSurfaceImageMain, source))
      return false;
    const int32_t slices = std::max(1, to->depth);
    for (int32_t slice = 0; slice < slices; ++slice)
      if (!drawVolumeSlice(ctx, texture, level, slice, slices, source))
        return false;
  }
  return true;
}

bool generate3DMipmapsInUntrackedTexture(GlContext* ctx, TextureObject* texture, uint32_t baseLevel,
                                         int32_t levelCount) {
  using F = SurfaceField;
  if (!ctx || !texture || levelCount < 1 || texture->targetIndex != TextureTarget3D || texture->faceCount < 1 ||
      baseLevel >= 31 || int64_t(baseLevel) + levelCount > 32)
    return false;
  const uint32_t end = baseLevel + uint32_t(levelCount);
  const TextureImage* first = textureImage(texture, 0, 0);
  const TextureImage* base = textureImage(texture, 0, baseLevel);
  GpuResource* resource = texture->storage ? texture->storage->resource : nullptr;
  BlitSurfaceDesc volume;
  if (!first || !base || int64_t(end) > first->levelsFromHere ||
      levelDrawOf(base->format, texture->targetIndex) != LevelDraw::Colour || !resource || !resource->kernelBuffer ||
      !untrackedLevelsInGpuMemory(*texture, 0, baseLevel, end) ||
      !buildResourceSurfaceState(resource, base->format->surfaceFormat, volume))
    return false;
  volume.set(F::SurfaceType, kSurfaceType3D);
  volume.set(F::DepthMinusOne, uint32_t(std::max(1, first->depth) - 1) & 0x7FF);
  BlitSurfaceDesc source = volume, target = volume;
  for (uint32_t level = baseLevel + 1; level < end; ++level) {
    const TextureImage& from = *texture->faces[0].levels[level - 1];
    const TextureImage& to = *texture->faces[0].levels[level];
    source.set(F::MinLod, (level - 1) & 0xF);
    source.set(F::MipCountOrLod, 0);
    target.set(F::MipCountOrLod, level & 0xF);
    const int32_t slices = std::max(1, to.depth);
    // Single precision, as the rectangle carries it: s / D plus half a slice.
    const float step = 1.0f / float(slices);
    for (int32_t slice = 0; slice < slices; ++slice) {
      BlitTransform vertices{};
      if (!clipBlitRegion(wholeLevelEdges(from, to, false), uint32_t(from.width), uint32_t(from.height), vertices))
        return false;
      for (BlitVertex& vertex : vertices.vertices)
        vertex.srcZ = float(slice) * step + 0.5f * step;
      target.set(F::MinArrayElement, uint32_t(slice) & 0x7FF);
      if (!executeInternalBlitSimple(ctx, nullptr, resource->kernelBuffer, nullptr, &source, resource->kernelBuffer,
                                     nullptr, &target, nullptr, nullptr, vertices, false, false, false, false,
                                     GL_LINEAR, nullptr, kVolumeSampledCopy, nullptr, 0, false, false, nullptr))
        return false;
    }
  }
  return true;
}

bool generateMipmapsByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                           int32_t levelCount) {
  if (!ctx || !texture || levelCount < 1 || face >= texture->faceCount || !drawsLevelsAsImages(texture->targetIndex))
    return false;
  TextureImage** levels = texture->faces[face].levels;
  const TextureImage* base = levels ? levels[baseLevel] : nullptr;
  const LevelDraw draw = base ? levelDrawOf(base->format, texture->targetIndex) : LevelDraw::Refused;
  if (draw == LevelDraw::Refused)
    return false;
  if (texture->storage && texture->storage->resource)
    return generateMipmapsInUntrackedTexture(ctx, texture, face, baseLevel, levelCount);
  return drawLevelsThroughRenderSurfaces(ctx, texture, face, baseLevel, levelCount, draw);
}

bool generateMipmapsInUntrackedTexture(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t baseLevel,
                                       int32_t levelCount) {
  if (!ctx || !texture || levelCount < 1 || face >= texture->faceCount || !drawsLevelsAsImages(texture->targetIndex) ||
      baseLevel >= 31 || int64_t(baseLevel) + levelCount > 32)
    return false;
  const uint32_t end = baseLevel + uint32_t(levelCount);
  const TextureImage* base = textureImage(texture, face, baseLevel);
  UntrackedStorage storage;
  if (!base || !base->format || !texture->storage || !texture->storage->resource ||
      !untrackedStorageOf(*texture, storage) || !untrackedLevelsInGpuMemory(*texture, face, baseLevel, end))
    return false;
  const UntrackedLevelFormat format = untrackedLevelFormat(*base->format, storage.bitsPerPixel, texture->targetIndex);
  if (format.draw == LevelDraw::Depth)
    return drawLevelsThroughRenderSurfaces(ctx, texture, face, baseLevel, levelCount, format.draw);
  if (format.draw != LevelDraw::Colour || !ensureSampledSurfaceState(ctx, *texture))
    return false;
  const int32_t layers = layersOf(*texture);
  for (int32_t layer = 0; layer < layers; ++layer)
    if (!drawUntrackedLayer(ctx, texture, face, layer, baseLevel, end, storage, format))
      return false;
  return true;
}

} // namespace qa
