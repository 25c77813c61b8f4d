//===- platform/gpu/surface/BlockDecoders.h - Compressed texel blocks -----===//
//
// The texels of one block of a block-compressed surface format, decoded as
// the GPU's sampler reads them: each encoding from its own public format
// definition, written apart from the driver's codecs so that the simulated
// GPU is an independent check of what the driver stores.
//
// A block is 4 x 4 texels; texel (I, J) is column I, row J of it. Results
// are float channels: unorm values in [0, 1], snorm values in [-1, 1],
// undecoded from sRGB (the caller does that). Channels a format lacks read
// as 0 for colour and 1 for alpha.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_SURFACE_BLOCKDECODERS_H
#define QA_PLATFORM_GPU_SURFACE_BLOCKDECODERS_H

#include <cstdint>

namespace qa::gpu {

/// How the texels of a block format are encoded.
enum class BlockCodec : uint8_t {
  None,
  /// Two RGB565 endpoints and 2-bit indices; endpoint order picks the
  /// three-colour mode with transparent black.
  Bc1,
  /// Explicit 4-bit alpha, then a four-colour Bc1 block.
  Bc2,
  /// An interpolated alpha block, then a four-colour Bc1 block.
  Bc3,
  /// One interpolated channel (red), unsigned or signed by the format.
  Bc4,
  /// Two interpolated channels (red, green).
  Bc5,
  /// Individual, differential, T, H and planar colour modes.
  Etc2Rgb,
  /// The colour modes with the opaque bit in place of the differential bit.
  Etc2Punchthrough,
  /// An 8-bit alpha block, then an Etc2Rgb block.
  Etc2Rgba,
  /// One 11-bit channel (red), unsigned or signed by the format.
  EacR11,
  /// Two 11-bit channels (red, green).
  EacRg11,
  /// Eight modes of one to three partitioned subsets, with p-bits,
  /// separate alpha indices and channel rotation.
  Bc7,
  /// Fourteen modes of one or two regions of half-float endpoints
  /// (transformed into deltas in most), unsigned or signed.
  Bc6hUnsigned,
  Bc6hSigned,
};

/// Bytes of one block of \p Codec (8 or 16; 0 for None).
unsigned blockBytes(BlockCodec Codec);

/// Decodes texel (I, J) of the block at \p Bytes into Out (red, green,
/// blue, alpha). \p Signed selects the signed forms of Bc4, Bc5 and EAC.
void decodeBlockTexel(BlockCodec Codec, bool Signed, const uint8_t *Bytes, unsigned I, unsigned J, float Out[4]);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_SURFACE_BLOCKDECODERS_H
