// The encoding step of the block-compression paths: an uncompressed image
// of four 8-bit normalised channels (layout 322) or four float channels
// (layout 343) encoded on the CPU into the blocks of the destination's
// compressed layout. Both operands are mapped by the caller and carry
// their layouts (getFormatId); while the executor runs, the operation's
// width and height are the destination's size in blocks.
#pragma once

#include "core/pixel/PixelOp.h"

#include <cstdint>

namespace qa {

namespace pixel {
struct ChannelExtractLayout;
} // namespace pixel

class BlockCompressExecutor final : public PixelOpExecutor {
public:
  /// \p destinationRowPitch: bytes from one row of blocks to the next;
  /// \p sourceRowPitch: bytes between the source's rows of
  /// \p sourceWidth texels, \p sourceHeight rows.
  BlockCompressExecutor(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination,
                        int32_t destinationRowPitch, int32_t sourceRowPitch, int32_t sourceWidth,
                        int32_t sourceHeight);

  /// Encodes the whole source image: 322 through the packed encoder with
  /// the channel record of its class and type, 343 through the float
  /// encoder, any other source layout not at all. A destination layout
  /// without an encoder is left unwritten.
  void run() override;

  int32_t sourceRowPitch;
  int32_t sourceWidth, sourceHeight;
};

/// Where a texel of four bytes of \p formatClass and \p componentType keeps
/// its channels, as the packed encoder reads them; null for a layout it
/// cannot read.
const pixel::ChannelExtractLayout* selectChannelMaskRecord(uint32_t formatClass, uint32_t componentType);

} // namespace qa
