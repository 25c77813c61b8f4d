// What sampling a texture asks of the hardware side: the sampler state of
// one stage's binding-table slot (the sampler parameters in the hardware's
// encoding with the border colour the texture's format reads, bound with
// the texture into the stage's sampler block), and the record of the batch
// that uses the texture's memory.
#include "core/glsl/SamplerBinding.h"

#include "core/context/GlContext.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/SamplerStates.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

/// Sampler slots of a stage's sampler block.
constexpr int32_t kStageSamplerSlots = 32;

SamplerTargetShape shapeOf(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget1D:
  case TextureTarget1DArray:
  case TextureTargetBuffer:
    return SamplerTargetShape::OneDimensional;
  case TextureTargetRectangle:
  case TextureTarget3D:
    return SamplerTargetShape::ThreeCoordinates;
  case TextureTargetCubeMap:
  case TextureTargetCubeMapArray:
    return SamplerTargetShape::Cube;
  default:
    return SamplerTargetShape::TwoDimensional;
  }
}

/// Compatibility-profile base formats the core header lacks.
constexpr GLenum kGlAlpha = 0x1906, kGlLuminance = 0x1909, kGlLuminanceAlpha = 0x190A, kGlIntensity = 0x8049;

BorderBaseFormat borderBaseFormat(GLenum base) {
  switch (base) {
  case kGlAlpha:
    return BorderBaseFormat::Alpha;
  case kGlLuminance:
    return BorderBaseFormat::Luminance;
  case kGlLuminanceAlpha:
    return BorderBaseFormat::LuminanceAlpha;
  case kGlIntensity:
    return BorderBaseFormat::Intensity;
  default:
    return BorderBaseFormat::Other;
  }
}

SamplerEncodingInputs encodingInputs(const GlContext* ctx, const TextureObject& texture,
                                     const SamplerParams& sampler) {
  SamplerEncodingInputs in{};
  in.minFilter = sampler.minFilter;
  in.magFilter = sampler.magFilter;
  in.wrap[0] = sampler.wrapS;
  in.wrap[1] = sampler.wrapT;
  in.wrap[2] = sampler.wrapR;
  in.compareFunction = sampler.compareFunc;
  in.depthCompare = sampler.compareMode == GL_COMPARE_REF_TO_TEXTURE;
  in.maxAnisotropy = sampler.maxAnisotropy;
  in.minLod = sampler.minLod;
  in.maxLod = sampler.maxLod;
  in.lodBias = sampler.lodBias < -16.0f ? -16.0f : sampler.lodBias > 15.0f ? 15.0f : sampler.lodBias;
  in.seamless = sampler.cubeMapSeamless != 0;
  in.esCubeAlwaysSeamless = ctx->version.gles && getContextMajorVersion(ctx->version) >= 3;
  in.shape = shapeOf(texture.targetIndex);
  return in;
}

BorderColorInputs borderInputs(GlContext* ctx, const TextureObject& texture, const SamplerParams& sampler) {
  BorderColorInputs in{};
  adjustBorderColorForFormat(ctx, &texture, sampler.borderColor, in.color);
  const PixelFormatDescriptor* format = texture.format;
  in.depthFormat = format && format->depthBits != 0;
  in.baseFormat = borderBaseFormat(format ? getTexImageBaseFormat(format, &texture) : GL_RGBA);
  in.formatId = format && format->formatId >= 0 ? uint32_t(format->formatId) : 0;
  return in;
}

} // namespace

bool markTextureInUse(GlContext* ctx, TextureObject& texture) {
  const GpuResource* resource = texture.storage ? texture.storage->resource : nullptr;
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  const CommandBuffer* commands = ctx->commandBuffer;
  if (!buffer || !commands)
    return false;
  const uint32_t slotIndex = gpuStateOf(ctx).indirectState.hardwareContextIndex;
  ContextSlot& use = getContextSlot(buffer->contextSlots, slotIndex);
  if (use.lastBatchSerial >= commands->BatchSerial)
    return false;
  use.lastBatchSerial = commands->BatchSerial;
  return true;
}

bool buildSamplerState(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler, int32_t slot,
                       int32_t hardwareStage, uint8_t) {
  if (slot < 0 || slot >= kStageSamplerSlots || hardwareStage < 0)
    return false;
  // The compute stage's samplers go with its dispatch; a context without
  // its hardware half has no sampler blocks to build into.
  HardwareContext& hw = gpuStateOf(ctx).hardware;
  if (hardwareStage >= int32_t(kGraphicsHardwareStages) || !hw.shadow)
    return true;
  uint32_t state[kSamplerStateDwords];
  uint32_t border[kBorderColorDwords];
  encodeSamplerState(encodingInputs(ctx, texture, sampler), state);
  prepareBorderColor(borderInputs(ctx, texture, sampler), border);
  StageSamplerBinding binding{};
  binding.samplerStamp = sampler.stateStamp;
  binding.textureStamp = int32_t(texture.changeCount);
  binding.srgbDecode = sampler.srgbDecode;
  binding.samplerState = state;
  binding.borderColor = border;
  return bindStageSamplerState(hw, uint32_t(hardwareStage), uint32_t(slot), binding);
}

} // namespace qa
