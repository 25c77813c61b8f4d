#include "core/draw/BufferDataClear.h"

#include "core/draw/BufferFillOnCpu.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/draw/DrawGpuState.h"
#include "core/resources/BufferGpuCopies.h"
#include "core/resources/ClearValue.h"
#include "core/resources/PixelFormatTable.h"
#include "hw/BufferUploader.h"
#include "hw/blit/BlitStateCallbacks.h"

#include <cstring>

namespace qa {
namespace {

/// The client format codes of the integer formats.
constexpr uint32_t kFirstIntegerFormatCode = 11;
constexpr uint32_t kLastIntegerFormatCode = 16;

/// The unsigned-normalised formats a buffer clear accepts: integer data
/// for them is a fraction of the largest component value.
constexpr GLenum kUnsignedNormalizedFormats[] = {GL_RGBA8, GL_RGBA16, GL_R8, GL_R16, GL_RG8, GL_RG16};

bool isUnsignedNormalized(GLenum internalFormat) {
  for (GLenum format : kUnsignedNormalizedFormats)
    if (format == internalFormat)
      return true;
  return false;
}

void rescaleToUnit(const BufferClearFormat& format, uint32_t channels[4]) {
  const uint32_t bits = format.componentCount ? format.bytesPerTexel * 8 / format.componentCount : 0;
  if (bits == 0 || bits > 32)
    return;
  const double largest = double((uint64_t(1) << bits) - 1);
  for (uint32_t c = 0; c < 4; ++c) {
    const float unit = float(double(channels[c]) / largest);
    std::memcpy(&channels[c], &unit, sizeof(unit));
  }
}

/// The channels as the GPU fill writes them: integer data for a format
/// whose components are not integers becomes the floats of its values.
BufferFillValue gpuFillChannels(const PixelFormatDescriptor& format, const BufferFillValue& value) {
  if (!value.integer || format.componentType == GL_INT || format.componentType == GL_UNSIGNED_INT)
    return value;
  BufferFillValue floats;
  floats.integer = false;
  for (uint32_t c = 0; c < 4; ++c)
    floats.f[c] = float(value.u[c]);
  return floats;
}

} // namespace

bool bufferClearChannels(const BufferClearFormat& format, const void* data, uint32_t channels[4]) {
  std::memset(channels, 0, 4 * sizeof(uint32_t));
  if (format.formatCode < kFirstIntegerFormatCode || format.formatCode > kLastIntegerFormatCode) {
    if (data)
      packClearValue(format.formatCode, format.typeCode, GL_RGBA32F, channels, data);
    return false;
  }
  if (data)
    packClearValue(format.formatCode, format.typeCode, GL_RGBA32UI, channels, data);
  if (!isUnsignedNormalized(format.internalFormat))
    return true;
  rescaleToUnit(format, channels);
  return false;
}

uint32_t clearBufferDataCommon(GlContext* ctx, resources::BufferStore& store, const BufferClearFormat& format,
                               uint64_t offset, uint64_t size, const void* data, bool applicationMapped) {
  resources::StoreContext stores = storeContextFor(ctx);
  if (!applicationMapped) {
    store.unmap(stores);
    if (store.isMapped())
      return 0;
  }
  BufferFillValue value;
  value.integer = bufferClearChannels(format, data, value.u);
  KernelBuffer* resource = store.resource();
  if (!resource || !format.descriptor)
    return 0;
  const uint64_t at = offset + store.uploader->offset;
  // The GPU writes whole elements; a range that ends inside one gets the
  // cut element from the CPU, on bytes the GPU does not touch.
  const uint32_t element = format.threeComponents ? 4 : format.bytesPerTexel;
  const uint64_t whole = element ? size - size % element : 0;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && whole) {
    PayloadBlitStateCallback fillValue(*gpu, gpuFillChannels(*format.descriptor, value).u);
    if (resources::fillBufferOnGpu(ctx, uint32_t(whole), resource, at, &fillValue, format.descriptor,
                                   format.threeComponents))
      return whole == size ? 1
                           : fillBufferOnCpu(ctx, uint32_t(size - whole), resource, at + whole, value,
                                             *format.descriptor, format.threeComponents);
  }
  return fillBufferOnCpu(ctx, uint32_t(size), resource, at, value, *format.descriptor, format.threeComponents);
}

} // namespace qa
