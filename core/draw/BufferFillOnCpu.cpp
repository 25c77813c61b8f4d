/*
 * Packs one clear value into a texel of at most 16 bytes and repeats it over a buffer range
 * through a CPU mapping. The encoder's byte count is both the success test and the stride of the
 * copy loop. Every check on the arguments comes before the mapping, so a refused fill changes
 * neither the buffer nor the batch.
 */
#include "core/draw/BufferFillOnCpu.h"

#include "core/context/GlContext.h"
#include "core/resources/ClearValue.h"
#include "core/resources/PixelFormatTable.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qa {
namespace {

GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The channel as a float: integer channels convert by value.
float floatChannel(const BufferFillValue& value, uint32_t channel) {
  return value.integer ? float(value.u[channel]) : value.f[channel];
}

/// One channel of \p bits bits, as the component type stores it; the
/// normalised conversion truncates, as the clear-value packer does.
void storeChannel(uint16_t componentType, uint32_t bits, const BufferFillValue& value, uint32_t channel,
                  uint8_t* out) {
  uint32_t word = 0;
  switch (componentType) {
  case GL_INT:
  case GL_UNSIGNED_INT:
    // 2147483520 is the largest float below 2^31, so the cast to int32_t cannot overflow; fmax
    // drops a NaN, which ends up as -2147483648.
    word = value.integer ? value.u[channel] : uint32_t(int32_t(std::fmin(std::fmax(value.f[channel], -2147483648.0f),
                                                                           2147483520.0f)));
    break;
  case GL_FLOAT: {
    const float f = floatChannel(value, channel);
    if (bits == 16) {
      word = floatToHalf(f);
    } else {
      std::memcpy(&word, &f, sizeof(word));
    }
    break;
  }
  default: {
    // An integer channel is clamped by value too, so 200 becomes 1.0; a NaN becomes 0. With 8
    // bits, 0.5 gives 127.5 and is stored as 127.
    const float clamped = std::fmin(std::fmax(floatChannel(value, channel), 0.0f), 1.0f);
    word = uint32_t(clamped * float((uint64_t(1) << bits) - 1));
    break;
  }
  }
  // Keeps the low bytes of the word, which relies on a little-endian host.
  std::memcpy(out, &word, bits / 8);
}

bool holds(const KernelBuffer& buffer, uint64_t offset, uint32_t size) {
  if (!buffer.resourceInfo)
    return false;
  const uint64_t total = getTotalSize(*buffer.resourceInfo);
  // Testing the offset first keeps the subtraction from wrapping, and no sum can overflow: total
  // 100, offset 96, size 8 fails as 8 > 4.
  return offset <= total && size <= total - offset;
}

} // namespace

uint32_t encodeBufferFillTexel(const PixelFormatDescriptor& format, const BufferFillValue& value,
                               bool threeComponents, uint8_t* texel) {
  uint32_t bits[4] = {format.redBits, format.greenBits, format.blueBits, format.alphaBits};
  if (threeComponents) {
    // Two 32-bit channels thus become three, a 12-byte texel.
    bits[1] = bits[2] = bits[0];
    bits[3] = 0;
  }
  uint32_t bytes = 0;
  for (uint32_t channel = 0; channel < 4; ++channel) {
    // An absent channel leaves no gap, yet later ones keep their own index into the value.
    if (bits[channel] == 0)
      continue;
    if (bits[channel] % 8 != 0 || bits[channel] > 32)
      return 0;
    storeChannel(format.componentType, bits[channel], value, channel, texel + bytes);
    bytes += bits[channel] / 8;
  }
  return bytes;
}

uint32_t fillBufferOnCpu(GlContext* ctx, uint32_t size, KernelBuffer* resource, uint64_t offset,
                         const BufferFillValue& value, const PixelFormatDescriptor& format,
                         bool threeComponents) {
  GpuContextState* gpu = hardwareOf(ctx);
  uint8_t texel[16] = {};
  const uint32_t texelBytes = encodeBufferFillTexel(format, value, threeComponents, texel);
  // A zero texel size must stop here, or the loop below would never advance.
  if (!gpu || !gpu->commandBuffer || !resource || texelBytes == 0 || !holds(*resource, offset, size))
    return 0;
  KernelPort& port = *gpu->commandBuffer;
  // A mapping someone else holds (a persistent application mapping) stays.
  const bool mappedBefore = resource->bo && resource->bo->Virtual;
  auto* base = static_cast<uint8_t*>(port.mapBuffer(resource, MapUnsynchronized));
  if (!base)
    return 0;
  // The pattern starts at the offset: size 10 with 4-byte texels copies 4, 4 and 2 bytes.
  for (uint32_t at = 0; at < size; at += texelBytes)
    std::memcpy(base + offset + at, texel, std::min(texelBytes, size - at));
  if (!mappedBefore)
    port.unmapBuffer(resource);
  gpu->indirectState.recordBufferUseInBatch(resource, true);
  noteGpuWork(*gpu);
  return 1;
}

} // namespace qa
