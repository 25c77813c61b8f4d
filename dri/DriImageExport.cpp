// DRI images made from a context's own renderbuffers and textures. The
// image opens the object's kernel buffer again through its shared handle,
// so it holds a reference of its own and outlives the GL object.
#include <GL/glcorearb.h>

#include <climits>
#include <cstdlib>

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "dri/DriContext.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriImage.h"
#include "dri/DriScreen.h"
#include "dri/FramebufferConfig.h"
#include "dri/ImageFormats.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa::dri {
namespace {

/// The GL context of handle when it is the calling thread's current DRI
/// context; null otherwise.
GlContext* currentGlContextOf(DriContextHandle* handle) {
  DriContext* context = currentDriContext();
  GlContext* ctx = getCurrentGlContext();
  if (!context || !ctx || context->handle() != handle || context->glContext != ctx) return nullptr;
  return ctx;
}

KernelDevice* deviceOf(GlContext* ctx) {
  DriContext* context = currentDriContext();
  return context && context->screen ? context->screen->kernelDevice() : nullptr;
}

/// The object of a GL name, with the table's lock held by the caller; null
/// for name 0 and names never generated.
NamedObjectHeader* findNamed(const ObjectNameTable* table, uint32_t name) {
  if (!table || name == 0 || !isNameGenerated(table, name)) return nullptr;
  return findObject(table, name);
}

/// The shared handle of buffer: its PRIME descriptor, else its global name.
bool sharedHandleOf(KernelDevice& device, KernelBuffer& buffer, SharedHandle& handle) {
  int fd = -1;
  if (getBufferPrimeFd(device, buffer, fd)) {
    handle = {uint32_t(fd), 1};
    return true;
  }
  uint32_t name = 0;
  if (!getBufferFlinkName(device, buffer, name)) return false;
  handle = {name, 0};
  return true;
}

void storeHandle(DriImage& image, const SharedHandle& handle) {
  image.description.handle = int32_t(handle.value);
  image.description.handleIsFd = int32_t(handle.isPrime);
}

/// Drops, when the export ends, the references taken on a texture (and on
/// the origins of a view) when it was found, so that no other thread
/// destroys it meanwhile.
class TextureHold {
 public:
  TextureHold(GlContext* ctx, TextureObject* texture) : ctx_(ctx), texture_(texture) {}
  ~TextureHold() { texture_->releaseTextureReference(ctx_); }
  TextureHold(const TextureHold&) = delete;
  TextureHold& operator=(const TextureHold&) = delete;

 private:
  GlContext* ctx_;
  TextureObject* texture_;
};

/// The face a target and depth select: face 0 of 2D and 3D textures, face
/// depth of a cube map. Error 2 for a face the texture lacks, 3 for any
/// other target.
unsigned int selectFace(const TextureObject& texture, int target, int depth, uint32_t& face) {
  switch (target) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
      face = 0;
      return texture.faceCount > 0 ? ImageErrorSuccess : ImageErrorBadMatch;
    case GL_TEXTURE_CUBE_MAP:
      if (depth < 0 || uint32_t(depth) >= texture.faceCount) return ImageErrorBadMatch;
      face = uint32_t(depth);
      return ImageErrorSuccess;
    default:
      return ImageErrorBadParameter;
  }
}

/// The image at level of face: it must lie within the chain the base
/// image records and have a size. Null otherwise.
const TextureImage* exportedLevel(const GlContext* ctx, const TextureObject& texture, uint32_t face,
                                  int level) {
  const uint32_t levels = ctx->info.limits.textureLevelCount;
  if (level < 0 || uint32_t(level) >= levels || texture.baseLevel < 0 ||
      uint32_t(texture.baseLevel) >= levels)
    return nullptr;
  const TextureImage* base = textureImage(&texture, face, uint32_t(texture.baseLevel));
  if (!base || level > base->levelsFromHere) return nullptr;
  const TextureImage* image = textureImage(&texture, face, uint32_t(level));
  return image && image->width > 0 && image->height > 0 ? image : nullptr;
}

/// A location record of the texture image's place in the texture's
/// buffer; null when out of memory.
ImageLocationRecord* locationOf(const TextureImage& image) {
  const ImageLayout& layout = image.activeLayout ? *image.activeLayout : image.placement;
  auto* location = static_cast<ImageLocationRecord*>(std::calloc(1, sizeof(ImageLocationRecord)));
  if (!location) return nullptr;
  location->pitch = layout.pitch;
  location->entryCount = layout.entryCount;
  location->entries = &location->inlineEntry;
  if (layout.entryCount > 1) {
    location->entries = static_cast<ImageLocationEntry*>(
        std::calloc(layout.entryCount, sizeof(ImageLocationEntry)));
    if (!location->entries) {
      std::free(location);
      return nullptr;
    }
  }
  for (uint32_t i = 0; i < layout.entryCount; ++i) {
    const ImageOffsetEntry entry = offsetEntry(layout, i);
    location->entries[i] = {entry.lockOffset, entry.renderOffset, entry.renderX, entry.renderY};
  }
  if (layout.entryCount > 0) location->byteOffset = location->entries[0].lockOffset;
  return location;
}

DriImage* exportTexture(DriContextHandle* handle, int target, uint32_t name, int depth, int level,
                        void* loaderPrivate, unsigned int& error) {
  error = ImageErrorBadParameter;
  GlContext* ctx = currentGlContextOf(handle);
  KernelDevice* device = ctx ? deviceOf(ctx) : nullptr;
  if (!device) return nullptr;
  TextureObject* texture = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    texture = static_cast<TextureObject*>(findNamed(ctx->textureTable, name));
    if (!texture) return nullptr;
    texture->addViewChainReference();
  }
  TextureHold hold(ctx, texture);
  // The importer reads the memory as it stands: a pending fast clear is
  // stored into the texels first.
  resolveTextureFastClears(ctx, texture);

  const bool singleSurface = texture->storage && texture->storage->wholeResource();
  GpuResource* resource = resources::getTextureGpuResource(texture, -1);
  if (!singleSurface && !resource) return nullptr;
  uint32_t driFormat = 0;
  if (!texture->format || texture->format->formatId < 0 ||
      !imageFormatForSurfaceFormat(uint32_t(texture->format->formatId), driFormat)) {
    error = ImageErrorBadMatch;
    return nullptr;
  }
  uint32_t face = 0;
  if ((error = selectFace(*texture, target, depth, face)) != ImageErrorSuccess) return nullptr;
  const TextureImage* levelImage = exportedLevel(ctx, *texture, face, level);
  if (!levelImage) {
    error = ImageErrorBadMatch;
    return nullptr;
  }
  error = ImageErrorBadParameter;
  SharedHandle shared = {};
  if (!resource || !resource->kernelBuffer ||
      !sharedHandleOf(*device, *resource->kernelBuffer, shared))
    return nullptr;
  handTexturePlanesOutside(ctx, *texture);

  error = ImageErrorAlloc;
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  uint32_t resourceFormat = 0;
  if (!setUpImageFormat(*image, driFormat, 0, resourceFormat)) {
    error = ImageErrorBadMatch;
    freeImage(image);
    return nullptr;
  }
  image->screen = currentDriContext()->screen.get();
  image->description.location = locationOf(*levelImage);
  if (!image->description.location) {
    releaseImage(image);
    return nullptr;
  }
  // A view shares its storage with the texture that made it, which
  // records the storage's size.
  const TextureObject* owner =
      texture->isView && texture->storage ? texture->storage->owner : nullptr;
  const TextureObject& sized = owner ? *owner : *texture;
  image->buffer = openSharedSurface(*device, shared, uint32_t(sized.allocatedWidth),
                                    uint32_t(sized.allocatedHeight), uint32_t(image->bitsPerPixel),
                                    HvqFormat(0));
  const uint64_t pitch = image->buffer ? getPitch(*image->buffer->resourceInfo) : 0;
  if (!image->buffer || pitch > uint64_t(INT32_MAX)) {
    error = ImageErrorBadParameter;
    releaseImage(image);
    return nullptr;
  }
  image->stride = int32_t(pitch);
  image->description.width = levelImage->width;
  image->description.height = levelImage->height;
  storeHandle(*image, shared);
  image->description.handleBuffer = image->buffer;
  error = ImageErrorSuccess;
  return image;
}

}  // namespace

DriImageHandle* createImageFromRenderbuffer(DriContextHandle* handle, int name,
                                            void* loaderPrivate) {
  GlContext* ctx = currentGlContextOf(handle);
  KernelDevice* device = ctx ? deviceOf(ctx) : nullptr;
  if (!device) return nullptr;
  NameTableLock lock(ctx->renderbufferTable);
  auto* renderbuffer =
      static_cast<Renderbuffer*>(findNamed(ctx->renderbufferTable, uint32_t(name)));
  const RenderSurface* surface = renderbuffer ? renderbuffer->mainSurface : nullptr;
  GpuResource* resource = surfaceImageResource(surface);
  KernelBuffer* source = resource ? resource->kernelBuffer : nullptr;
  SharedHandle shared = {};
  if (!source || !sharedHandleOf(*device, *source, shared)) return nullptr;
  const PixelFormatDescriptor* format = surface->textureLink && surface->textureLink->texture
                                            ? surface->textureLink->texture->format
                                            : surfaceStoredFormat(surface);
  uint32_t driFormat = 0;
  if (!format || format->formatId < 0 ||
      !imageFormatForSurfaceFormat(uint32_t(format->formatId), driFormat))
    return nullptr;
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  uint32_t resourceFormat = 0;
  if (!setUpImageFormat(*image, driFormat, 0, resourceFormat)) {
    freeImage(image);
    return nullptr;
  }
  const PixelFormatDescriptor* stored = surfaceStoredFormat(surface);
  image->bitsPerPixel = stored ? stored->bitsPerPixel : image->bitsPerPixel;
  image->screen = currentDriContext()->screen.get();
  image->buffer =
      openSharedSurface(*device, shared, uint32_t(surface->width), uint32_t(surface->height),
                        uint32_t(image->bitsPerPixel), HvqFormat(resourceFormat));
  const uint64_t pitch = getPitch(*source->resourceInfo);
  if (!image->buffer || pitch > uint64_t(INT32_MAX)) {
    releaseImage(image);
    return nullptr;
  }
  image->stride = int32_t(pitch);
  image->description.width = surface->width;
  image->description.height = surface->height;
  storeHandle(*image, shared);
  image->description.handleBuffer = image->buffer;
  return toHandle(image);
}

DriImageHandle* createImageFromTexture(DriContextHandle* handle, int target, unsigned int name,
                                       int depth, int level, unsigned int* error,
                                       void* loaderPrivate) {
  unsigned int code = ImageErrorBadParameter;
  DriImage* image = exportTexture(handle, target, name, depth, level, loaderPrivate, code);
  if (error) *error = code;
  return toHandle(image);
}

}  // namespace qa::dri
