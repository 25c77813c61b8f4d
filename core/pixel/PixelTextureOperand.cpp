// The texture level operand's side of a GPU blit.
#include "core/pixel/PixelOperands.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"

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

int32_t PixelTextureOperand::getRowPitch() const {
  return image_ && image_->activeLayout ? int32_t(image_->activeLayout->pitch) : 0;
}

void PixelTextureOperand::prepareForGpuAccess(PixelOp& op, bool asDestination) {
  if (!asDestination || inSystemMemory_ || !op.texture)
    return;
  noteTrackedColourImageWritten(op.context, *op.texture, uint32_t(op.level), textureOperandTrackedImage(op));
}

} // namespace qa
