// The image surface state of a unit: the texture level, layers and image
// format handed to the hardware context's image surface-state builder.
#include "core/context/GlContext.h"
#include "core/draw/DrawState.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

namespace qa {
namespace {

/// What the build reads of the unit's texture. The texture's own surface
/// state reaches the build once textures keep one for it; until then the
/// build leaves the unit without a usable state.
void describeTexture(ImageUnit& unit) {
  ImageUnitTexture& described = unit.surfaceTexture;
  described = ImageUnitTexture{};
  described.texture = unit.texture;
  described.samples = uint32_t(unit.texture->samples);
  described.reinterpretFormat = unit.texture->internalFormat;
  described.isBuffer = unit.texture->targetIndex == TextureTargetBuffer;
}

} // namespace

void buildImageSurfaceState(GlContext* ctx, ImageUnit& unit, bool mismatch, bool variant) {
  ImageUnitBinding& record = unit.surfaceState;
  record.level = uint8_t(unit.level);
  record.layered = unit.layered;
  record.layer = uint16_t(unit.layer);
  record.imageFormat = unit.format;
  record.texture = nullptr;
  if (unit.texture && !mismatch) {
    describeTexture(unit);
    record.texture = &unit.surfaceTexture;
  }
  record.valid = 0;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  const SurfaceAccessContext access{&gpu->indirectState, gpu->hardware.drawSurfaces.srgbWrite, 0};
  buildImageUnitSurfaceState(access, record, mismatch, variant);
}

} // namespace qa
