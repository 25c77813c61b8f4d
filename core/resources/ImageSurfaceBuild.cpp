// The image surface state of a unit: the texture level, layers and image
// format handed to the hardware context's image surface-state builder.
#include "core/context/GlContext.h"
#include "core/draw/DrawState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <cstring>

namespace qa {
namespace {

/// What the build reads of the unit's texture: its main surface state,
/// made current as sampling makes it, and the allocation sampling reads.
/// A texture whose surface state cannot be built leaves the unit without a
/// usable state.
void describeTexture(GlContext* ctx, ImageUnit& unit) {
  TextureObject& texture = *unit.texture;
  ImageUnitTexture& described = unit.surfaceTexture;
  described = ImageUnitTexture{};
  described.texture = &texture;
  described.samples = uint32_t(texture.samples);
  described.reinterpretFormat = texture.internalFormat;
  described.isBuffer = texture.targetIndex == TextureTargetBuffer;
  if (!ensureSampledSurfaceState(ctx, texture))
    return;
  const TextureBindingFields& sampled = texture.hardwareState.binding;
  std::memcpy(unit.textureState.dwords, sampled.primaryState, sizeof unit.textureState.dwords);
  described.mainState = &unit.textureState;
  described.resource = sampled.allocation;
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
    describeTexture(ctx, unit);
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
