// The software block codecs' table and contract: for every block-compressed
// FormatId the driver encodes and decodes on the CPU (ids 400-418), the
// block's shape, its encoder, its decoder and the slot order in which the
// texels of a block reach them. The bytes of one block are the format
// table's pixel size for the id, so no size is kept twice.
//
// Encoders never fail and write every byte of their block; decoders write
// every slot of their block. Both work on one block in fixed-size arrays
// and allocate nothing.
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>

namespace qa {
struct GlContext;
} // namespace qa

namespace qa::pixel {

/// One texel handed to a block encoder, nominally in [0, 1].
struct BlockTexel {
  float r;
  float g;
  float b;
  float a;
};

/// The most slots a block has (the 8 x 4 blocks).
constexpr uint32_t kMaxBlockSlots = 32;

/// Encodes one block into destination, writing every byte of it.
/// texels and alpha are in slot order; alpha holds alpha x 255 rounded, or
/// is null when every texel is opaque. Bit s of validMask is set when slot
/// s holds a texel of the image; the other slots hold no defined texel.
/// context is read only by encoders that follow the compression hint.
using BlockEncodeFn = void (*)(GlContext* context, uint8_t* destination, const BlockTexel* texels,
                               const uint8_t* alpha, uint32_t validMask, FormatId formatId);

/// Decodes one block into RGBA8 texels (four bytes each) in slot order,
/// writing every slot.
using BlockDecodeFn = void (*)(uint8_t* rgba8, const uint8_t* block, FormatId formatId);

/// Decodes one block into float RGBA texels (four floats each) in slot
/// order, writing every slot: for the formats whose values bytes cannot
/// hold.
using BlockDecodeFloatFn = void (*)(float* rgba, const uint8_t* block, FormatId formatId);

struct BlockCodecRecord {
  int32_t blockWidth;
  int32_t blockHeight;
  /// Null while the format's encoder is not part of the driver.
  BlockEncodeFn encode;
  /// Null while the format's decoder is not part of the driver.
  BlockDecodeFn decode;
  /// The float decoder the image decoding takes instead of decode, or
  /// null where bytes hold every value.
  BlockDecodeFloatFn decodeFloat;
  /// One byte per texel of the block, row by row: the slot it occupies.
  const uint8_t* slotOrder;
};

constexpr FormatId kFirstBlockCodecFormatId = 400;
constexpr FormatId kLastBlockCodecFormatId = 418;

/// The record of formatId, or null for ids outside 400-418.
const BlockCodecRecord* lookupBlockCodec(uint32_t formatId);

/// The bytes of one block of formatId, or 0 for ids without a codec.
uint32_t blockCodecBlockBytes(uint32_t formatId);

} // namespace qa::pixel
