// The CPU fill of a buffer range with one texel value, for the buffer
// clears the GPU fill refuses: the texel is replicated at once through an
// unsynchronised CPU mapping of the buffer and the fill is recorded as the
// current batch's GPU write of the buffer, so that every later CPU access
// waits for the batch, whose earlier GPU work on the buffer the fill
// follows.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;

/// The value of a fill: four 32-bit channels, unsigned integers or floats
/// as the intermediate format of the clear decided; the fill converts them
/// to the channels of the buffer's format.
struct BufferFillValue {
  union {
    float f[4];
    uint32_t u[4];
  };
  /// The channels are unsigned integers.
  bool integer;
};

/// Writes the texel of \p value in \p format (its red, green, blue and
/// alpha channels in that order, as buffer texels lie) into \p texel;
/// three channels of the format's red size when \p threeComponents is set.
/// The texel's byte size, 0 for a format whose channels are not whole
/// bytes.
uint32_t encodeBufferFillTexel(const PixelFormatDescriptor& format, const BufferFillValue& value,
                               bool threeComponents, uint8_t* texel);

/// Fills \p size bytes at \p offset of \p resource with the texel of
/// \p value, the last texel cut at the end of the range; 1 when the fill is
/// made, 0 when it cannot be (no hardware context, a range outside the
/// buffer, a texel that cannot be encoded, or a buffer that cannot be
/// mapped).
uint32_t fillBufferOnCpu(GlContext* ctx, uint32_t size, KernelBuffer* resource, uint64_t offset,
                         const BufferFillValue& value, const PixelFormatDescriptor& format,
                         bool threeComponents);

} // namespace qa
