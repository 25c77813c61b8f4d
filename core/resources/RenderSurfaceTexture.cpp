// Surfaces of texture images attached without storage of their own: their
// creation and reuse, and their registration in the texture's list of
// render surfaces.
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"

#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureObject.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qa {
namespace {

/// The FormatId of each multi-planar layout 1 to 8.
constexpr uint16_t kYuvLayoutFormats[8] = {365, 379, 237, 366, 0, 0, 0, 367};
constexpr uint16_t kPrimaryYuvLayoutFormat = 365;

uint32_t yuvLayoutOf(const RenderSurface* surface) {
  const TextureAttachment* link = surface ? surface->textureLink : nullptr;
  return link && link->texture ? link->texture->eglPlaneLayout : 0;
}

void describeImage(RenderSurface* surface, TextureAttachment* link, TextureObject* texture,
                   uint32_t name, uint32_t target, int32_t face, int32_t level, int32_t layer,
                   bool layered) {
  releaseSurfaceHardware(surface);
  std::memset(static_cast<void*>(surface), 0, sizeof(*surface));
  std::memset(static_cast<void*>(link), 0, sizeof(*link));
  link->level = level;
  link->face = face;
  link->layer = layer;
  link->texture = texture;
  link->textureName = name;
  link->textureTarget = target;
  link->layered = layered ? 1 : 0;
  link->textureStamp = texture ? texture->changeCount : 0;
  link->surface = surface;
  surface->textureLink = link;
  surface->isTexture = 1;
  surface->formatId = kNoSurfaceFormatId;
  // Without a storage of its own the surface maps through the texture
  // image; it allocates and releases nothing.
  surface->mapHook = mapTextureImageSurface;
}

} // namespace

RenderSurface* createTextureRenderSurface(TextureObject* texture, uint32_t name, uint32_t target,
                                          int32_t face, int32_t level, int32_t layer,
                                          bool layered) {
  auto* surface = static_cast<RenderSurface*>(std::calloc(1, sizeof(RenderSurface)));
  auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
  if (!surface || !link) {
    std::free(surface);
    std::free(link);
    return nullptr;
  }
  describeImage(surface, link, texture, name, target, face, level, layer, layered);
  return surface;
}

RenderSurface* retargetTextureRenderSurface(RenderSurface* surface, TextureObject* texture,
                                            uint32_t name, uint32_t target, int32_t face,
                                            int32_t level, int32_t layer, bool layered) {
  TextureAttachment* link = surface->textureLink;
  describeImage(surface, link, texture, name, target, face, level, layer, layered);
  return surface;
}

uint16_t getYuvLayoutFormat(const RenderSurface* surface) {
  const uint32_t layout = yuvLayoutOf(surface);
  return layout >= 1 && layout <= 8 ? kYuvLayoutFormats[layout - 1] : 0;
}

bool hasYuvLayout(const RenderSurface* surface) { return yuvLayoutOf(surface) != 0; }

bool isAttachmentPrimaryYuvLayout(const RenderSurface* surface) {
  return getYuvLayoutFormat(surface) == kPrimaryYuvLayoutFormat;
}

bool linkToTexture(RenderSurface* surface, GlContext*, bool) {
  TextureAttachment* link = surface->textureLink;
  TextureObject* texture = link->texture;
  texture->addViewChainReference();
  {
    std::lock_guard<std::mutex> lock(surfaceListMutex);
    TextureListNode& head = texture->renderSurfaces;
    link->listNode.prev = &head;
    link->listNode.next = head.next;
    if (head.next) head.next->prev = &link->listNode;
    head.next = &link->listNode;
    link->linked = 1;
  }
  // The planes of a split storage are not tracked yet, so there is no
  // plane for the surface to follow.
  return false;
}

void unlinkFromTexture(RenderSurface* surface, GlContext* ctx) {
  TextureAttachment* link = surface->textureLink;
  if (!link || !link->linked) return;
  {
    std::lock_guard<std::mutex> lock(surfaceListMutex);
    TextureListNode& node = link->listNode;
    node.prev->next = node.next;
    if (node.next) node.next->prev = node.prev;
    node.next = node.prev = nullptr;
    link->linked = 0;
  }
  link->texture->releaseViewChainReference(ctx);
}

} // namespace qa
