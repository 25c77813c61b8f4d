// The kernels that convert nothing: the empty kernel of pairs without a
// conversion and the row copy of byte-identical layouts.
#include "core/pixel/PixelConvImage.h"

#include <cstring>

namespace qa::pixel {
namespace {

/// Bytes of one row of \p image: bits rounded up to bytes for a bitmap
/// layout.
int64_t rowBytesOf(const PixelConvImage& image) {
  const FormatInfo* info = lookupFormatInfo(uint16_t(image.format));
  if (!info || image.width <= 0)
    return 0;
  if (info->typeCode == TypeBitmap)
    return (int64_t(image.width) + 7) >> 3;
  return int64_t(image.width) * info->bytesPerPixel;
}

} // namespace

void unsupportedConversionKernel(GlContext*, const PixelConvImage&, PixelConvImage&, const void*, uint8_t) {}

void copyPixelRows(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*, uint8_t) {
  const int64_t bytes = rowBytesOf(source);
  if (bytes == 0 || source.height <= 0)
    return;
  // Tight rows in both images are one block.
  if (source.rowStride == bytes && destination.rowStride == bytes) {
    std::memcpy(destination.data, source.data, size_t(bytes * source.height));
    return;
  }
  for (int32_t row = 0; row < source.height; ++row)
    std::memcpy(advanceBytes(destination.data, int64_t(row) * destination.rowStride),
                advanceBytes(source.data, int64_t(row) * source.rowStride), size_t(bytes));
}

} // namespace qa::pixel
