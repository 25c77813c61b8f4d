// The prepared hardware records of render surfaces: of their storage's
// image, or of the texture image a texture surface stands for.
#include "core/resources/RenderSurfaceStates.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Subresource.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuResource.h"
#include "hw/HardwareContextInit.h"
#include "hw/HardwareFormatTable.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/surface/AuxRecords.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

namespace qa {
namespace {

/// The surface type of a resource type (1 to 8); any other type is null.
constexpr uint32_t kSurfaceTypeOfResource[] = {kSurfaceType1D, kSurfaceType2D, kSurfaceType3D, kSurfaceType2D,
                                               kSurfaceTypeNull, kSurfaceTypeBuffer, kSurfaceTypeNull,
                                               kSurfaceType2D};

uint32_t surfaceTypeOf(const HvqResourceInfo& info) {
  const uint32_t type = uint32_t(getResourceType(info));
  return type >= 1 && type <= 8 ? kSurfaceTypeOfResource[type - 1] : kSurfaceTypeNull;
}


/// The image the prepared records describe: its allocation and format,
/// whether it is a depth or a stencil image, and for a texture image the
/// part of the texture and the texture's change count.
struct ImageSource {
  GpuResource* resource = nullptr;
  const PixelFormatDescriptor* format = nullptr;
  bool depth = false;
  bool stencil = false;
  bool texture = false;
  Subresource part{};
  uint32_t stamp = 0;
};

bool isDepthBase(uint32_t base) { return base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL; }

/// A storage's image: a depth or stencil image by its kind or its format's
/// base.
bool storageSource(const SurfaceStorage& storage, ImageSource& source) {
  source.resource = storage.getDeviceResource();
  source.format = storage.getPixelFormat();
  source.depth = storage.isDepth || isDepthBase(storage.baseFormat);
  source.stencil = !source.depth && (storage.hasStencil || storage.baseFormat == GL_STENCIL_INDEX);
  return source.resource && source.resource->kernelBuffer;
}

bool isStencilOnlyFormat(const PixelFormatDescriptor& format) { return format.stencilBits != 0 && format.depthBits == 0; }

/// The texture image a texture surface stands for, in \p resource (the
/// memory holding the whole texture, or one plane of it); false when
/// there is no such memory or image.
bool textureImageIn(const RenderSurface& surface, GpuResource* resource, ImageSource& source) {
  const TextureAttachment* link = surface.textureLink;
  TextureObject* texture = link ? link->texture : nullptr;
  if (!texture || !texture->storage || link->face < 0 || link->level < 0 ||
      uint32_t(link->face) >= texture->faceCount || !texture->faces[link->face].levels)
    return false;
  const TextureImage* image = textureImage(texture, uint32_t(link->face), uint32_t(link->level));
  source.resource = resource;
  source.format = image ? image->format : nullptr;
  if (!source.resource || !source.resource->kernelBuffer || !source.format)
    return false;
  source.depth = source.format->depthBits != 0;
  source.stencil = isStencilOnlyFormat(*source.format);
  source.texture = true;
  const bool cube = texture->targetIndex == TextureTargetCubeMap;
  initTextureSubresource(source.part, texture, link->level, link->face, link->layer, link->layered != 0,
                         cube && link->layered);
  source.stamp = texture->changeCount;
  return true;
}

/// The texture image a texture surface stands for, in the texture's single
/// allocation; false when the texture has no such allocation or image.
bool textureImageSource(const RenderSurface& surface, ImageSource& source) {
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  return texture && texture->storage && textureImageIn(surface, texture->storage->wholeResource(), source);
}

/// The texture image a draw binds. A texture's stencil is drawn through a
/// separate stencil allocation: a stencil-only image is not described, and
/// a packed depth-stencil image is described by its depth.
bool textureSource(const RenderSurface& surface, ImageSource& source) {
  return textureImageSource(surface, source) && !source.stencil;
}

/// A texture image's storage shares the texture's allocation: its image
/// is described from the texture, as for a surface without storage.
bool sourceOf(const RenderSurface& surface, ImageSource& source) {
  if (surface.storage && !surface.storage->isTextureImage())
    return storageSource(*surface.storage, source);
  return surface.textureLink && textureSource(surface, source);
}

/// The levels a texture's faces have placed in its allocation: one past
/// the highest.
uint32_t placedLevelCount(const TextureObject& texture) {
  uint32_t placed = 0;
  for (uint32_t face = 0; face < texture.faceCount; ++face)
    placed |= texture.faces[face].allocatedLevelMask;
  uint32_t count = 0;
  for (; placed; placed >>= 1)
    ++count;
  return count;
}

/// The image of a face and level when it has its place in the allocation.
const TextureImage* placedImage(const TextureObject& texture, uint32_t face, uint32_t level) {
  const TextureFace& record = texture.faces[face];
  if (!record.levels || !((record.allocatedLevelMask >> level) & 1u))
    return nullptr;
  return record.levels[level];
}

/// The layers of an image's offset table; 0 for no image.
uint32_t imageLayerCount(const TextureImage* image) {
  return image && image->activeLayout ? image->activeLayout->entryCount : 0;
}

void releaseTextureLayouts(RenderSurfaceHardware& hardware) {
  delete[] hardware.textureImages;
  delete[] hardware.textureLayers;
  hardware.textureImages = nullptr;
  hardware.textureLayers = nullptr;
}

/// Describes \p texture into the hardware record: its faces and placed
/// levels with their layer records, its planes and the plane it is
/// accessed through, and the image's format. False, the record
/// unchanged, when the records cannot be made.
bool describeTexture(const TextureObject& texture, RenderSurfaceHardware& hardware) {
  TextureSurfaceFields out{};
  out.faceCount = texture.faceCount;
  out.levelCount = placedLevelCount(texture);
  out.format = &hardware.format;
  out.owner = const_cast<TextureObject*>(&texture);
  if (texture.storage) {
    out.planes[0] = texture.storage->planes[0];
    out.planes[1] = texture.storage->planes[1];
  }
  out.selectedPlane = texture.selectedDepthStencilPlane();
  const uint32_t imageCount = out.faceCount * out.levelCount;
  uint32_t layerCount = 0;
  for (uint32_t face = 0; face < out.faceCount; ++face)
    for (uint32_t level = 0; level < out.levelCount; ++level)
      layerCount += imageLayerCount(placedImage(texture, face, level));
  auto* images = imageCount ? new (std::nothrow) TextureImageLayout[imageCount]{} : nullptr;
  auto* layers = layerCount ? new (std::nothrow) ImageOffsetRecord[layerCount]{} : nullptr;
  if ((imageCount && !images) || (layerCount && !layers)) {
    delete[] images;
    delete[] layers;
    return false;
  }
  ImageOffsetRecord* next = layers;
  for (uint32_t face = 0; face < out.faceCount; ++face) {
    for (uint32_t level = 0; level < out.levelCount; ++level) {
      const TextureImage* image = placedImage(texture, face, level);
      const uint32_t count = imageLayerCount(image);
      if (!count)
        continue;
      images[face * out.levelCount + level] = TextureImageLayout{next, count};
      for (uint32_t layer = 0; layer < count; ++layer, ++next) {
        const ImageOffsetEntry entry = offsetEntry(*image->activeLayout, layer);
        *next = ImageOffsetRecord{uint32_t(entry.renderOffset), entry.renderX, entry.renderY};
      }
    }
  }
  out.images = images;
  releaseTextureLayouts(hardware);
  hardware.texture = out;
  hardware.textureImages = images;
  hardware.textureLayers = layers;
  return true;
}

/// The part of the texture as the encoders read it, naming the texture's
/// description.
void describePart(const Subresource& part, const TextureSurfaceFields* texture, SurfaceSubresource& out) {
  out = SurfaceSubresource{};
  out.level = part.level;
  out.face = part.face;
  out.layer = part.layer;
  out.depth = uint16_t(part.depth > 0 ? part.depth : 1);
  out.texture = texture;
  out.layered = part.layered;
  out.firstLayer = uint32_t(part.firstLayer) & 0x7FF;
  out.layerCountMinusOne = part.layered ? uint32_t(part.lastLayer - part.firstLayer) & 0x7FF : 0;
}

} // namespace

void syncSurfaceStateCopies(SurfaceStorageFields& fields) {
  SurfaceState unrotated = fields.preparedStates[0];
  const int32_t rotation = int32_t(unrotated.get(SurfaceField::Rotation));
  if (rotation & 1) {
    const uint32_t width = unrotated.get(SurfaceField::WidthMinusOne);
    unrotated.set(SurfaceField::WidthMinusOne, unrotated.get(SurfaceField::HeightMinusOne));
    unrotated.set(SurfaceField::HeightMinusOne, width);
  }
  unrotated.set(SurfaceField::Rotation, 0);
  for (uint32_t i = 1; i < 5; ++i)
    fields.preparedStates[i] = unrotated;
}

namespace {

/// Whether the image's memory was handed to another process, which reads
/// it without resolving what an aux holds.
bool sourceSharedOutside(const ImageSource& source) {
  return source.resource && source.resource->kernelBuffer && bufferSharedOutside(*source.resource->kernelBuffer);
}

/// Whether a colour image may take a fast-clear record: a single-sampled
/// colour texture image whose hardware format can carry a colour aux, in
/// memory no other process reads. The multisampled ones keep none: their
/// sampling does not read the aux yet.
bool takesColorAuxRecord(const RenderSurface& surface, const ImageSource& source, const HvqResourceInfo& info) {
  HardwareFormatEntry entry;
  return source.texture && surface.storage && surface.storage->kind == kStorageTextureColor &&
         !sourceSharedOutside(source) &&
         getNumSamples(info) == 1 && source.format &&
         lookupHardwareFormat(uint32_t(source.format->surfaceFormat), entry) && entry.compressible;
}

/// The surface's fast-clear record follows its image: one whose aux was
/// made for another allocation, or whose memory was since handed to
/// another process, is given up, and an eligible image without one gets
/// its own (attachColorAuxRecord decides on its tiling and texel size). A
/// record that cannot be made leaves the image without.
void keepColorAuxRecord(const RenderSurface& surface, RenderSurfaceHardware& hardware, const ImageSource& source,
                        const HvqResourceInfo& info) {
  RenderSurfaceFields& fields = hardware.fields;
  if (fields.colorAux && (hardware.storage.deviceResource != source.resource || sourceSharedOutside(source))) {
    releaseColorAuxRecord(fields.colorAux, nullptr);
    fields.colorAux = nullptr;
    fields.pendingResolve = 0;
  }
  if (fields.colorAux || !takesColorAuxRecord(surface, source, info))
    return;
  attachColorAuxRecord(nullptr, &surface, info, fields);
}

bool templateIsStale(const RenderSurfaceHardware* hardware, const ImageSource& source) {
  return !hardware || hardware->storage.deviceResource != source.resource ||
         (hardware->fields.colorAux && sourceSharedOutside(source)) ||
         hardware->templateBuffer != source.resource->kernelBuffer || hardware->templateFormat != source.format ||
         hardware->templateStamp != source.stamp;
}

/// Contexts on several threads may draw into one shared renderbuffer or
/// window: its record is built and published under this lock, and left
/// untouched while nothing changed.
std::mutex hardwareRecordMutex;

static_assert(std::is_standard_layout_v<RenderSurfaceHardware> && offsetof(RenderSurfaceHardware, fields) == 0,
              "the fields lead back to their record");

RenderSurfaceHardware* hardwareOf(RenderSurface* surface) {
  if (!surface->hardware) {
    surface->hardware = new (std::nothrow) RenderSurfaceHardware{};
    // Without a block the record still works, building every state
    // when asked for.
    if (surface->hardware) {
      surface->hardware->surface = surface;
      initRenderSurfaceBlock(surface->hardware->fields);
    }
  }
  return surface->hardware;
}

/// A texture surface drawn through its texture's colour tracking: an
/// image of the texture itself (a view may reinterpret levels, layers
/// and format, which the tracking does not describe) in the tracking's
/// format.
bool followsColourTracking(const RenderSurface& surface) {
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  if (!texture || texture->isView || !texture->storage || !texture->storage->tracksColour())
    return false;
  ImageSource source;
  const PixelFormatFields* tracked = surface.auxSurfRes->format;
  return textureImageSource(surface, source) && tracked && source.format->formatId >= 0 &&
         tracked->formatId == uint16_t(source.format->formatId);
}

/// A surface without a storage whose image its tracking holds: a
/// renderbuffer or window-system surface, a texture surface following
/// a plane of its texture's split storage, or one drawn through its
/// texture's colour tracking (any other texture image is described from
/// the texture's allocation instead).
bool readThroughTracking(const RenderSurface& surface) {
  const GpuResource* image = surface.auxSurfRes ? surface.auxSurfRes->binding.allocation() : nullptr;
  if (surface.storage || !image || !image->kernelBuffer) return false;
  const TextureObject* texture = surface.textureLink ? surface.textureLink->texture : nullptr;
  return !surface.textureLink || (texture && texture->storage && texture->storage->splitDepthStencil()) ||
         followsColourTracking(surface);
}

/// The image a tracked texture surface draws: through its texture's
/// colour tracking, or in the plane of its texture's split depth-stencil
/// storage the surface follows.
bool trackedTextureImage(const RenderSurface& surface, ImageSource& source) {
  const TextureObject* texture = surface.textureLink ? surface.textureLink->texture : nullptr;
  if (!texture || !texture->storage)
    return false;
  if (texture->storage->splitDepthStencil())
    return textureImageIn(surface, surface.auxSurfRes->binding.allocation(), source);
  return followsColourTracking(surface) && textureImageSource(surface, source);
}

/// The part of the texture a tracked texture surface draws, kept in its
/// record and redescribed when the texture changes: the tracking
/// describes the whole texture (or a whole plane of it), the part names
/// the level and layers, so that the states and depth-buffer commands
/// built from the tracking address the attached image.
const SurfaceSubresource* trackedTexturePart(RenderSurface* surface, RenderSurfaceHardware& hardware,
                                             bool& rebuilt) {
  ImageSource source;
  if (!surface->textureLink || !trackedTextureImage(*surface, source))
    return nullptr;
  if (hardware.fields.subresource == &hardware.subresource && hardware.templateStamp == source.stamp &&
      hardware.templateFormat == source.format && hardware.templateBuffer == source.resource->kernelBuffer)
    return &hardware.subresource;
  hardware.format = formatFieldsOf(source.format);
  if (!describeTexture(*source.part.texture, hardware))
    return nullptr;
  describePart(source.part, &hardware.texture, hardware.subresource);
  hardware.templateStamp = source.stamp;
  hardware.templateFormat = source.format;
  hardware.templateBuffer = source.resource->kernelBuffer;
  clearRenderSurfaceBlock(hardware.fields);
  rebuilt = true;
  return &hardware.subresource;
}

/// The record of a tracked surface names its tracking; the phases build
/// its states from the tracking, so a new tracking or a new generation of
/// it is a rebuild.
RenderSurfaceFields* publishTrackedFields(RenderSurface* surface, bool& rebuilt) {
  RenderSurfaceHardware* hardware = hardwareOf(surface);
  if (!hardware)
    return nullptr;
  RenderSurfaceFields& fields = hardware->fields;
  SurfRes* tracking = surface->auxSurfRes;
  if (fields.surfRes != tracking || hardware->trackedGeneration != tracking->generation || fields.storage) {
    fields.surfRes = tracking;
    fields.storage = nullptr;
    hardware->trackedGeneration = tracking->generation;
    rebuilt = true;
  }
  fields.eventMask = surface->eventMask;
  fields.subresource = trackedTexturePart(surface, *hardware, rebuilt);
  // The luma-plane view of a two-plane YUV target is part of its cached
  // render-target state.
  const uint8_t primaryYuv = isAttachmentPrimaryYuvLayout(surface) ? 1 : 0;
  if (fields.primaryYuvLayout != primaryYuv) {
    fields.primaryYuvLayout = primaryYuv;
    clearRenderSurfaceBlock(fields);
    rebuilt = true;
  }
  return &fields;
}

} // namespace

PixelFormatFields formatFieldsOf(const PixelFormatDescriptor* d) {
  PixelFormatFields f{};
  f.formatId = kNoLayoutFormatId;
  if (!d)
    return f;
  f.baseFormat = d->baseFormat;
  f.componentType = d->componentType;
  f.redBits = d->redBits;
  f.greenBits = d->greenBits;
  f.blueBits = d->blueBits;
  f.alphaBits = d->alphaBits;
  f.bitsPerPixel = d->bitsPerPixel;
  f.blockWidth = d->blockWidth;
  f.blockHeight = d->blockHeight;
  f.formatId = d->formatId >= 0 ? uint16_t(d->formatId) : kNoLayoutFormatId;
  f.primaryFormat = d->surfaceFormat;
  f.linearFormat = d->linearSurfaceFormat;
  return f;
}

void markSurfaceRendered(void*, RenderSurfaceFields* fields) {
  RenderSurface* surface = reinterpret_cast<RenderSurfaceHardware*>(fields)->surface;
  surface->renderPending = 1;
  noteSurfaceRendered(surface);
}

void releaseSurfaceHardware(RenderSurface* surface) {
  if (!surface)
    return;
  if (surface->hardware) {
    releaseTextureLayouts(*surface->hardware);
    releaseColorAuxRecord(surface->hardware->fields.colorAux, nullptr);
    freeAligned16(surface->hardware->fields.stateBlock);
  }
  delete surface->hardware;
  surface->hardware = nullptr;
}

namespace {

/// The colour aux usage of a main allocation's tiling class; 0: none.
struct ColorAuxUsageRow {
  uint32_t tilingClass;
  uint32_t usage;
};
constexpr ColorAuxUsageRow kColorAuxUsages[] = {{1, 0x100}, {0, 0x200}, {3, 0x400}};

uint32_t colorAuxUsageOf(uint32_t tilingClass) {
  for (const ColorAuxUsageRow& row : kColorAuxUsages)
    if (row.tilingClass == tilingClass)
      return row.usage;
  return 0;
}

/// An aux allocation beside \p main: one aux byte per tile, all zero.
GpuResource* makeColorAuxLike(const KernelBuffer& main) {
  const HvqResourceInfo& info = *main.resourceInfo;
  const uint32_t usage = colorAuxUsageOf(getTilingMode(info));
  if (!usage || !main.device)
    return nullptr;
  const HvqResourceType type = getResourceType(info);
  const uint32_t layers = type == Resource3D ? getDepth(info) : type == ResourceCube ? 6 * getArraySize(info)
                                                                                      : getArraySize(info);
  const SurfaceFormatRecord format{uint8_t(getBitsPerPixel(info)), 0};
  KernelBuffer* made = createSurfaceBuffer(*main.device, nullptr, usage, uint32_t(getBaseWidth64(info)),
                                           getBaseHeight(info), getMaxLod(info), layers ? layers : 1, &format,
                                           getNumSamples(info), false);
  if (!made)
    return nullptr;
  void* at = nullptr;
  auto* resource = made->resourceInfo ? new (std::nothrow) LinearBufferResource() : nullptr;
  if (!resource || mapBuffer(*made->device, made, MapDefault, &at, nullptr, nullptr) != 0 || !at) {
    delete resource;
    destroyBuffer(*made->device, nullptr, made);
    return nullptr;
  }
  std::memset(at, 0, size_t(getTotalSize(*made->resourceInfo)));
  unmapBuffer(*made->device, *made);
  resource->kernelBuffer = made;
  return resource;
}

} // namespace

bool allocateColorAuxRecordAllocation(RenderSurface* surface) {
  RenderSurfaceHardware* hardware = surface ? surface->hardware : nullptr;
  ColorAuxRecord* record = hardware ? hardware->fields.colorAux : nullptr;
  if (!record)
    return false;
  if (record->auxAllocation)
    return true;
  const GpuResource* main = hardware->storage.deviceResource;
  if (!main || !main->kernelBuffer || !main->kernelBuffer->resourceInfo)
    return false;
  record->auxAllocation = makeColorAuxLike(*main->kernelBuffer);
  if (!record->auxAllocation)
    return false;
  setSurfaceStateAuxFromAllocation(record, hardware->storage.preparedStates[0]);
  syncSurfaceStateCopies(hardware->storage);
  return true;
}

bool updateSurfaceStateTemplate(RenderSurface* surface, const IndirectStateManager& manager) {
  ImageSource source;
  if (!surface || !sourceOf(*surface, source))
    return false;
  const HvqResourceInfo* info = resourceInfoOf(source.resource);
  RenderSurfaceHardware* hardware = info ? hardwareOf(surface) : nullptr;
  if (!hardware)
    return false;
  hardware->format = formatFieldsOf(source.format);
  const SurfaceSubresource* sub = nullptr;
  if (source.texture) {
    if (!describeTexture(*source.part.texture, *hardware))
      return false;
    describePart(source.part, &hardware->texture, hardware->subresource);
    sub = &hardware->subresource;
  }
  AuxSurfaceDesc desc;
  clearAuxSurfaceDesc(desc);
  desc.format = &hardware->format;
  desc.surfaceType = int32_t(surfaceTypeOf(*info));
  desc.facesPerLayer = source.texture && source.part.targetIndex == int32_t(TextureTargetCubeMap) ? 6 : 1;
  desc.depth = sub ? sub->depth : 1;
  desc.arraySize = desc.depth * desc.facesPerLayer;
  desc.mainResource = source.resource;
  SurfaceStorageFields& fields = hardware->storage;
  if (source.depth) {
    buildDepthBufferCommand(kDepthBindingDepth, desc, sub, fields.preparedDepth);
    buildClearParamsCommand(desc, fields.preparedClear);
    encodeSurfaceState(manager, false, kSurfaceModeSampling, desc, sub, nullptr, fields.preparedStates[0]);
  } else if (source.stencil) {
    encodeSurfaceState(manager, false, kSurfaceModeSampling, desc, sub, nullptr, fields.preparedStates[0]);
  } else {
    encodeSurfaceState(manager, true, kSurfaceModeRender, desc, sub, nullptr, fields.preparedStates[0]);
    // The aux fields ride with a fast clear until its resolve takes them
    // off: a render target without them writes its texels plainly.
    keepColorAuxRecord(*surface, *hardware, source, *info);
    setSurfaceStateAuxFromAllocation(hardware->fields.pendingResolve ? hardware->fields.colorAux : nullptr,
                                     fields.preparedStates[0]);
  }
  syncSurfaceStateCopies(fields);
  fields.deviceResource = source.resource;
  // A depth renderbuffer's hierarchical-depth buffer rides with its
  // image; while a fast clear is pending in it, every binding carries
  // the clear depth its cleared blocks read as. The separate stencil of
  // a texture's depth-stencil image is looked up at every publication.
  const SurfaceStorageState* storageState = surface->storage ? surface->storage->getState() : nullptr;
  fields.extraAllocation = source.depth && storageState ? storageState->hizResource : nullptr;
  if (fields.extraAllocation && storageState->hizClearPending)
    buildClearParamsCommandOfDepth(storageState->hizClearDepth, fields.preparedClear);
  fields.stencilAllocation = nullptr;
  fields.isDepth = source.depth ? 1 : 0;
  hardware->fields.subresource = sub;
  hardware->templateBuffer = source.resource->kernelBuffer;
  hardware->templateFormat = source.format;
  hardware->templateStamp = source.stamp;
  return true;
}

bool describeStencilTextureImage(const RenderSurface* surface, const IndirectStateManager& manager, int32_t firstLayer,
                                 SurfaceState& out, GpuResource** resource) {
  ImageSource source;
  if (!surface || !textureImageSource(*surface, source) || !source.stencil)
    return false;
  const HvqResourceInfo* info = resourceInfoOf(source.resource);
  if (!info)
    return false;
  RenderSurfaceHardware scratch{};
  scratch.format = formatFieldsOf(source.format);
  if (!describeTexture(*source.part.texture, scratch))
    return false;
  if (firstLayer >= 0)
    source.part.firstLayer = firstLayer;
  describePart(source.part, &scratch.texture, scratch.subresource);
  AuxSurfaceDesc desc;
  clearAuxSurfaceDesc(desc);
  desc.format = &scratch.format;
  desc.surfaceType = int32_t(surfaceTypeOf(*info));
  desc.depth = scratch.subresource.depth;
  desc.arraySize = desc.depth;
  desc.mainResource = source.resource;
  encodeSurfaceState(manager, false, kSurfaceModeSampling, desc, &scratch.subresource, nullptr, out);
  releaseTextureLayouts(scratch);
  *resource = source.resource;
  return true;
}

namespace {

/// The stencil a surface standing for the stencil of a packed
/// depth-stencil texture image renders into: its texture's separate
/// stencil (null when it has none; the image then takes no stencil).
GpuResource* textureSeparateStencilOf(const RenderSurface& surface, const SurfaceStorageFields& fields) {
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  if (!fields.isDepth || !surface.storage || surface.storage->baseFormat != GL_STENCIL_INDEX || !texture ||
      !texture->storage)
    return nullptr;
  return texture->storage->separateStencil;
}

/// The float depth copy a surface standing for the depth of a packed
/// depth-stencil texture image renders into: its texture's depth copy
/// (null when it has none; the depth buffer then lies over the image).
GpuResource* textureDepthCopyOf(const RenderSurface& surface, const SurfaceStorageFields& fields) {
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  if (!fields.isDepth || !surface.storage || surface.storage->baseFormat != GL_DEPTH_COMPONENT || !texture ||
      !texture->storage)
    return nullptr;
  return texture->storage->depthCopy;
}

} // namespace

RenderSurfaceFields* publishSurfaceFields(RenderSurface* surface, const IndirectStateManager& manager,
                                          bool& rebuilt) {
  std::lock_guard<std::mutex> lock(hardwareRecordMutex);
  if (readThroughTracking(*surface))
    return publishTrackedFields(surface, rebuilt);
  if (surface->hardware && surface->hardware->fields.surfRes) {
    surface->hardware->fields.surfRes = nullptr;
    surface->hardware->fields.eventMask = nullptr;
    rebuilt = true;
  }
  ImageSource source;
  const bool backed = sourceOf(*surface, source);
  if (backed && templateIsStale(surface->hardware, source) && updateSurfaceStateTemplate(surface, manager))
    rebuilt = true;
  RenderSurfaceHardware* hardware = surface->hardware;
  if (!hardware)
    return nullptr;
  RenderSurfaceFields& fields = hardware->fields;
  SurfaceStorageFields* shown = backed && !templateIsStale(hardware, source) ? &hardware->storage : nullptr;
  if (fields.storage != shown)
    fields.storage = shown;
  if (shown) {
    shown->stencilAllocation = textureSeparateStencilOf(*surface, *shown);
    shown->depthAllocation = textureDepthCopyOf(*surface, *shown);
  }
  return &fields;
}

bool buildTrackedRenderTargetState(RenderSurface* surface, const SurfaceAccessContext& access, SurfaceState& out) {
  if (!surface || !surface->auxSurfRes || surface->storage)
    return false;
  std::lock_guard<std::mutex> lock(hardwareRecordMutex);
  RenderSurfaceHardware* hardware = hardwareOf(surface);
  if (!hardware)
    return false;
  // The published record may describe a texture surface's image through
  // the texture's allocation; the tracked state reads the tracking only.
  RenderSurfaceFields tracked{};
  tracked.subresource = hardware->fields.subresource;
  tracked.surfRes = surface->auxSurfRes;
  tracked.eventMask = surface->eventMask;
  tracked.stateBlock = hardware->fields.stateBlock;
  return getRenderbufferSurfaceByKind(access, tracked, 0, nullptr, out) != 0;
}

} // namespace qa
