// The image surface state of a unit: the texture level, layers and image
// format handed to the hardware context's image surface-state builder.
#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <cstdint>
#include <cstring>

namespace qa {
namespace {

/// A buffer texture's image addresses the bound range of its buffer's data
/// store as sampling does: the store's block, the range's offset and where
/// the store's data starts in the block. A store without a block, or a
/// range whose start in the block passes what the offset field holds,
/// leaves the unit without a usable state.
void describeBufferStore(const TextureObject& texture, ImageUnitTexture& described) {
  const auto* range = static_cast<const BufferTextureAttachment*>(texture.bufferBinding);
  const BufferObject* object = range ? range->buffer : nullptr;
  const BufferUploader* uploader = object ? object->store.uploader : nullptr;
  if (!uploader || range->offset < 0 || uint64_t(range->offset) + uploader->offset > UINT32_MAX)
    return;
  described.bufferResource = uploader->resource;
  described.bufferOffset = uint32_t(range->offset);
  described.bufferHasAllocation = uploader->resource ? 1 : 0;
  described.bufferAddress = uploader->offset;
}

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
  if (described.isBuffer)
    describeBufferStore(texture, described);
}

} // namespace

void buildImageSurfaceState(GlContext* ctx, ImageUnit& unit, bool mismatch, bool variant) {
  ImageUnitBinding& record = unit.surfaceState;
  // A view numbers its levels and layers from its first ones; the surface
  // state addresses those of the memory it shares.
  const bool view = unit.texture && unit.texture->isView;
  record.level = uint8_t(unit.level + (view ? unit.texture->viewMinLevel : 0));
  record.layered = unit.layered;
  record.layer = uint16_t(unit.layer + (view ? unit.texture->viewMinLayer : 0));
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
