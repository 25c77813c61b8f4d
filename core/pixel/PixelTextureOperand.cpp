// The texture level operand: its CPU mapping and its side of a GPU blit.
#include "core/pixel/PixelOperands.h"

#include "core/context/GlContext.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceLookup.h"

namespace qa {
namespace {

/// The layer of the texture the operation's current image is: the cube
/// face for a cube map (whose faces are one layer each), else the slice
/// or array layer.
int32_t textureOperandLayer(const PixelOp& op) { return op.z + op.imageIndex; }

uint32_t textureOperandTrackedImage(const PixelOp& op) {
  return op.texture->targetIndex == TextureTargetCubeMap ? op.face : uint32_t(textureOperandLayer(op));
}

/// The format a pixel transfer sees the level through: its stored bytes,
/// never sRGB-decoded or encoded (transfers move the stored values). Read,
/// the level's own format gives the components it lacks their defaults
/// (the fourth byte of an RGBX level reads as alpha one, not as what a
/// render into its surface left there); written, the render surface's
/// format keeps every byte the surface has.
uint32_t textureOperandViewFormat(const PixelOp& op, bool asDestination, uint32_t described) {
  const TextureImage* image = textureImage(op.texture, op.face, op.level);
  const PixelFormatDescriptor* level = image ? image->format : nullptr;
  if (!level)
    return described;
  if (!asDestination)
    return level->linearSurfaceFormat;
  return level->surfaceFormat != level->linearSurfaceFormat ? linearTwinOfSurfaceFormat(described) : described;
}

} // namespace

namespace {

/// A level imported from an external image starts where the image lies in
/// the buffer it shares: a tile-aligned offset and a place in that tile.
void placeImportedImage(const TextureObject& texture, SurfaceState& state) {
  const TextureStorage* storage = texture.storage;
  if (!storage || !storage->resource || !storage->importedPlacement.placed)
    return;
  const ImportedImagePlacement& placed = storage->importedPlacement;
  state.setBaseAddress(state.baseAddress() + placed.offset);
  state.set(SurfaceField::XOffsetDiv4, placed.x / 4);
  state.set(SurfaceField::YOffsetDiv4, placed.y / 4);
}

} // namespace

bool PixelTextureOperand::describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state,
                                          BlitResources& resources) {
  if (inSystemMemory_ || !op.texture || !op.context)
    return false;
  RenderSurface* surface = getTextureImageRenderSurface(op.context, op.texture, op.level, int32_t(op.face),
                                                        textureOperandLayer(op), false, 0);
  SurfaceImageView view;
  if (!surface || !describeStorageImage(op.context, surface, kSurfaceImageMain, view))
    return false;
  settleTrackedColourImage(op.context, *op.texture, uint32_t(op.level), textureOperandTrackedImage(op));
  state = view.state;
  state.setFormat(textureOperandViewFormat(op, asDestination, state.get(SurfaceField::SurfaceFormat)));
  placeImportedImage(*op.texture, state);
  if (asDestination) {
    // The description reads the level as a sampled one-level view; a
    // render target names its level in the level field instead.
    state.set(SurfaceField::MipCountOrLod, state.get(SurfaceField::MinLod));
    state.set(SurfaceField::MinLod, 0);
  }
  resources.buffer = view.buffer;
  resources.auxBuffer = nullptr;
  return true;
}

PixelTextureOperand::PixelTextureOperand(const TextureObject* texture, const TextureImage& image)
    : inSystemMemory_(pixel::levelInSystemCopy(image)), image_(&image) {
  const GpuResource* memory = inSystemMemory_ ? nullptr : resources::getTextureLevelResource(texture);
  setTilingFlag(memory && resources::mappedTilingOfResource(*memory) != kMappedLinear);
}

int32_t PixelTextureOperand::getRowPitch() const {
  return image_ && image_->activeLayout ? int32_t(image_->activeLayout->pitch) : 0;
}

namespace {

/// The surface maps' access bit for a write.
constexpr uint32_t kTextureOperandWriteBit = 1;

/// The operation's level; null without a texture or such a level.
TextureImage* textureOperandImage(const PixelOp& op) {
  return op.texture && op.level >= 0 ? textureImage(op.texture, op.face, uint32_t(op.level)) : nullptr;
}

/// The plane tracking a split storage keeps the operation's level in
/// (plane 1 for stencil-only formats); null where the storage has memory
/// of its own.
SurfRes* textureOperandLevelPlane(const TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  if (!storage || storage->resource)
    return nullptr;
  const PixelFormatDescriptor* format = texture.format;
  const bool stencilOnly = format && format->stencilBits && !format->depthBits;
  return storage->planes[stencilOnly ? 1 : 0];
}

} // namespace

bool PixelTextureOperand::map(PixelOp& op, void** out, uint32_t access) {
  TextureImage* image = textureOperandImage(op);
  if (!image || !op.context)
    return false;
  const uint32_t writes = access == kMapWrite ? kTextureOperandWriteBit : 0;
  if (!mapTextureImage(op.context, *op.texture, op.face, *image, writes, ImageMapNotice::ReadsReadWrite))
    return false;
  setMapping(image->mappedBase, true);
  if (out)
    *out = image->mappedBase;
  return true;
}

bool PixelTextureOperand::unmap(PixelOp& op, bool) {
  TextureImage* image = textureOperandImage(op);
  if (!image || image->mapCount < 1)
    return true;
  if (image->mapCount == 1)
    setMapping(nullptr, false);
  return releaseTextureImage(op.context, op.texture, op.face, image) != 0;
}

bool PixelTextureOperand::prepareForGpuAccess(PixelOp& op, bool asDestination) {
  if (!asDestination || inSystemMemory_)
    return true;
  if (!op.texture)
    return false;
  noteTrackedColourImageWritten(op.context, *op.texture, uint32_t(op.level), textureOperandTrackedImage(op));
  SurfRes* plane = textureOperandLevelPlane(*op.texture);
  if (!plane)
    return true;
  // The blit wrote the plane's memory outside its tracking: a depth or
  // stencil level's is overwritten (what the tracking held for it, a
  // hierarchical-depth record, no longer stands), a colour level's
  // rendered.
  TextureSurfaceFields fields{};
  fields.planes[0] = op.texture->storage->planes[0];
  fields.planes[1] = op.texture->storage->planes[1];
  fields.selectedPlane = plane == fields.planes[1] ? 1 : 0;
  fields.owner = op.texture;
  SurfaceSubresource part{};
  part.level = op.level;
  part.face = op.texture->targetIndex == TextureTargetCubeMap ? int32_t(op.face) : 0;
  part.layer = textureOperandLayer(op);
  part.depth = 1;
  part.texture = &fields;
  const PixelFormatDescriptor* format = op.texture->format;
  const SurfaceAccessContext access = surfaceAccessContext(op.context);
  if (format && (format->depthBits || format->stencilBits))
    markTextureOverwritten(access, fields, &part);
  else
    markTextureRendered(access, fields, &part);
  return true;
}

} // namespace qa
