// Surfaces of texture images attached without storage of their own: their
// creation and reuse, and their registration in the texture's list of
// render surfaces.
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/Subresource.h"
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
  surface->planeIndex = -1;
  // Without a storage of its own the surface maps through the texture
  // image; it allocates and releases nothing.
  surface->mapHook = mapTextureImageSurface;
}

/// The plane a texture's format is read through: 0 for a single resource,
/// colour or depth, 1 for stencil, the texture's choice for depth with
/// stencil.
uint32_t formatPlane(const TextureObject& texture) {
  if (texture.storage->wholeResource()) return 0;
  const PixelFormatDescriptor* format = texture.format;
  if (!format || !format->stencilBits) return 0;
  return format->depthBits ? texture.depthStencilPlane : 1;
}

/// The surface follows \p plane of its texture's split storage: a
/// reference on the plane's SurfRes and the event mask of the machine of
/// its image; a plane changed outside the tracking is told so.
bool followPlane(RenderSurface* surface, GlContext* ctx, uint32_t plane) {
  TextureAttachment* link = surface->textureLink;
  TextureStorage* storage = link->texture->storage;
  SurfRes* tracking = storage && plane < 2 ? storage->planes[plane] : nullptr;
  // A float depth with stencil renders its depth into its float depth
  // plane: the depth buffer cannot lie over the 8-byte texels of plane 0.
  if (storage && plane == 0 && storage->floatDepthPlane) tracking = storage->floatDepthPlane;
  if (!tracking) return false;
  link->textureStamp = link->texture->changeCount;
  Subresource record{};
  record.level = link->level;
  record.face = link->face;
  record.layer = link->layer;
  record.layered = link->layered;
  record.firstLayer = link->layer > 0 ? link->layer : 0;
  const SurfResStateMachine* machine = tracking->findStateMachine(packSubresourceId(record));
  if (!machine) return false;
  tracking->addRef();
  surface->auxSurfRes = tracking;
  surface->eventMask = &machine->eventMask;
  // A colour texture's aux, decided at its creation, is made when the
  // texture first becomes a render target: the change of contents its
  // machines are told of realises it.
  const bool auxWanted = tracking->lifecycle.state == kAuxWanted && tracking->lifecycle.auxKind == kAuxKindColor;
  if (storage->planeChangedOutside[plane] == 1 || auxWanted) {
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    tracking->notifyExternalChange(&access);
  }
  return true;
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

bool linkToTexture(RenderSurface* surface, GlContext* ctx, bool stencilSlot) {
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
  surface->planeIndex = stencilSlot ? 1 : 0;
  return followPlane(surface, ctx, uint32_t(surface->planeIndex));
}

bool followsDepthPlane(const RenderSurface* surface) {
  const TextureAttachment* link = surface && !surface->storage && surface->auxSurfRes ? surface->textureLink : nullptr;
  const TextureObject* texture = link ? link->texture : nullptr;
  return texture && texture->format && texture->format->depthBits && surface->planeIndex == 0;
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
  releaseAuxSurface(surface);
  surface->planeIndex = -1;
  link->texture->releaseTextureReference(ctx);
}

bool rebindPlaneSurfRes(RenderSurface* surface, GlContext* ctx) {
  releaseAuxSurface(surface);
  const TextureAttachment* link = surface->textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  if (!texture || !texture->storage) return false;
  const uint32_t plane = surface->planeIndex >= 0 ? uint32_t(surface->planeIndex) : formatPlane(*texture);
  return followPlane(surface, ctx, plane);
}

} // namespace qa
