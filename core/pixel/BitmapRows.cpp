#include "core/pixel/BitmapRows.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"

namespace qa::pixel {
namespace {

/// The record in force; a context outside a transfer reads its unpack or
/// pack record as given.
const PixelStoreState& recordOf(const GlContext* context, bool pack) {
  const PixelTransferState& transfer = context->pixelTransfer;
  if (transfer.activePixelStore)
    return *transfer.activePixelStore;
  return pack ? transfer.pack : transfer.unpack;
}

/// The client row stride in bytes: the row length (or the width) in bits,
/// in bytes rounded up to the alignment. The skipped bits of a row move its
/// first bit, not where the next row starts. 64-bit so a huge row length
/// cannot wrap.
int64_t clientBitmapStride(const PixelStoreState& record, int32_t width) {
  const int64_t rowBits = record.rowLength > 0 ? int64_t(record.rowLength) : int64_t(width);
  const int64_t alignment = record.alignment > 0 ? record.alignment : 1;
  const int64_t bytes = (rowBits + 7) >> 3;
  return (bytes + alignment - 1) / alignment * alignment;
}

const uint8_t* bitOrderOf(const PixelStoreState& record) {
  return record.lsbFirst ? bitOrderReversed.data() : bitOrderIdentity.data();
}

} // namespace

void unpackBitmapRows(GlContext* context, int32_t width, int32_t height, const uint8_t* source,
                      uint8_t* destination) {
  if (!source || width <= 0)
    return;
  const PixelStoreState& record = recordOf(context, false);
  const uint8_t* order = bitOrderOf(record);
  const int64_t stride = clientBitmapStride(record, width);
  const uint32_t offset = uint32_t(record.skipPixels & 7);
  const int64_t outBytes = (int64_t(width) + 7) >> 3;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = source + row * stride;
    uint8_t* out = destination + row * outBytes;
    for (int64_t remaining = width; remaining > 0; remaining -= 8, ++in, ++out) {
      uint32_t bits = uint32_t(order[in[0]]) << offset;
      if (int64_t(8 - offset) < remaining)
        bits |= uint32_t(order[in[1]]) >> (8 - offset);
      *out = uint8_t(bits);
    }
  }
}

void packBitmapRows(GlContext* context, int32_t width, int32_t height, int64_t bufferSize, const uint8_t* source,
                    uint8_t* destination) {
  if (height <= 0)
    return;
  const PixelStoreState& record = recordOf(context, true);
  const int64_t stride = clientBitmapStride(record, width);
  const uint32_t s = uint32_t(record.skipPixels & 7);
  const int64_t required = int64_t(height - 1) * stride + 4 + (s ? 1 : 0);
  if (required > bufferSize) {
    recordGlError(context, GL_INVALID_OPERATION);
    return;
  }
  const uint8_t* order = bitOrderOf(record);
  const int64_t inBytes = (int64_t(width) + 7) >> 3;
  // The client's leading s bits (in its bit order) stay in the first byte
  // and its trailing 8 - s bits in the fifth.
  const uint8_t keep = order[uint8_t(0xFF00u >> s)];
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* d = source + row * inBytes;
    uint8_t* out = destination + row * stride;
    if (s == 0) {
      for (int k = 0; k < 4; ++k)
        out[k] = order[d[k]];
      continue;
    }
    out[0] = uint8_t((out[0] & keep) | order[d[0] >> s]);
    for (int k = 1; k < 4; ++k)
      out[k] = order[uint8_t((d[k - 1] << (8 - s)) | (d[k] >> s))];
    out[4] = uint8_t((out[4] & ~keep) | order[uint8_t(d[3] << (8 - s))]);
  }
}

} // namespace qa::pixel
