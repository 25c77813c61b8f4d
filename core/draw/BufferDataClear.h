// The shared core of the four buffer-clear entry points: the application's
// clear value turned into the texel channels of the internal format and the
// range filled by the GPU. The entry points have validated the target or
// name, the range and the formats, hold the buffer namespace lock and pass
// the buffer's store.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
namespace resources {
struct BufferStore;
}

/// What the entry point learnt of the clear's formats.
struct BufferClearFormat {
  /// The internal format; GL_RGB32F, GL_RGB32I and GL_RGB32UI arrive as a
  /// two-component 32-bit format with threeComponents set.
  GLenum internalFormat;
  /// The client format and type codes of the clear value (format codes
  /// 11-16 the integer formats).
  uint32_t formatCode;
  uint32_t typeCode;
  /// From the descriptor: summed component bits / 8, and the number of
  /// components with bits.
  uint32_t bytesPerTexel;
  uint32_t componentCount;
  bool threeComponents;
  const PixelFormatDescriptor* descriptor;
};

/// The four channels the fill writes: the value \p data holds in the
/// client format and type (zeros for null), as unsigned integers for the
/// integer client formats and as floats otherwise; integer data for an
/// unsigned-normalised internal format is rescaled to [0, 1] by the bits of
/// one component. True when the channels are integers.
bool bufferClearChannels(const BufferClearFormat& format, const void* data, uint32_t channels[4]);

/// Fills \p size bytes at \p offset of the store's data with the value.
/// The driver's own mapping of the store is released first; a mapping the
/// application holds (\p applicationMapped, a persistent mapping) is left
/// alone and sees the fill. The fill's result, or 0 when nothing was
/// filled: the store stays mapped by the driver, or it has no GPU
/// allocation.
uint32_t clearBufferDataCommon(GlContext* ctx, resources::BufferStore& store, const BufferClearFormat& format,
                               uint64_t offset, uint64_t size, const void* data, bool applicationMapped);

} // namespace qa
