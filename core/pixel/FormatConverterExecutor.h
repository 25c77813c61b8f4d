// The format converter as the executor of a pixel operation: the two
// operands, already mapped by the caller, become two converter images (the
// pixel-store state addressing the client side), the context's converter
// entries build the chain between them and the run entry carries it out.
//
// Unpacking (client to surface) converts with the pixel transfer the
// unpack route applies; packing applies it to framebuffer reads, as every
// glReadPixels does, and never to texture read-backs. The only error is
// the chain set-up's GL_OUT_OF_MEMORY.
#pragma once

#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelOp.h"

#include <cstdint>

namespace qa {

struct PixelStoreState;

/// One conversion of an operation's operands. Its code is the direction:
/// 1 unpacks, 0 and 2 pack, 3 does nothing.
class FormatConverterExecutor final : public PixelOpExecutor {
public:
  /// \p surfacePitch: the row pitch in bytes of the surface-side operand
  /// (in bits for a GL_BITMAP surface; for a texture level stored in blocks
  /// that is read back, the pitch of a row of texels each counted at its
  /// block's bytes, which the read-back divides by the block width, rounding
  /// up, into the pitch of a row of blocks).
  FormatConverterExecutor(PixelOp& op, int32_t surfacePitch, const PixelStoreState& pixelStore)
      : PixelOpExecutor(op, surfacePitch), pixelStore(&pixelStore) {}
  void run() override;

  int32_t direction() const { return code; }
  int32_t surfacePitch() const { return value; }

  const PixelStoreState* pixelStore;
  /// Set by run when the chain it built converts: it was made, and no
  /// stage of it is the kernel of a pair without a conversion.
  bool converted = false;

private:
  void unpack();
  void pack();
};

/// The direction a conversion of \p op takes: its residency pair, turned
/// into unpacking for draws and uploads from a pixel buffer (pair 3) or, for
/// uploads, between system-memory operands with the texture side flagged
/// (pair 0), and into packing for reads into a pixel buffer and, for
/// texture read-backs, the flagged pair 0.
int32_t converterDirection(const PixelOp& op);

/// The client image of \p op's image imageIndex at the address of
/// \p operand, under \p store: rows of row length (or width) texels padded
/// to the alignment, GL_BITMAP rows and pixel skips in bits rounded to
/// bytes, bottom-up rows as a negative stride from the same start. All
/// offsets in 64 bits; false, nothing described, for a client layout
/// without a record or a row that no 32-bit stride holds.
bool describeConverterClientImage(const PixelOp& op, const PixelOpOperand& operand, const PixelStoreState& store,
                                  pixel::PixelConvImage& out);

/// Whether colour drawn into \p surface is sRGB-encoded: its format stores
/// an encoding (with or without alpha) and the context's sRGB write is on.
bool drawEncodesSrgb(const GlContext& ctx, const RenderSurface* surface);

/// Whether the context's chain, as last built, converts: it exists, and
/// neither its runner nor any stage is the kernel of a pair without a
/// conversion.
bool converterChainConverts(const GlContext& ctx);

/// Builds the executor for \p op, settles its direction, runs it once.
/// False when nothing was converted: the images could not be described or
/// the chain built for them converts nothing (the destination is then
/// unchanged).
bool runPixelOpConverter(PixelOp& op, int32_t surfacePitch, const PixelStoreState& pixelStore);

/// glReadPixels of colour on the software path through the executor: the
/// op's rectangle of the read framebuffer (its source operand), clipped to
/// the framebuffer, read band by band as the surface stores it and
/// converted into the client image at \p clientBase (the mapped pack
/// buffer plus the call's offset) under the active pixel-store record;
/// client pixels outside the framebuffer stay as they were. A multisampled
/// surface is read as its samples resolve, through a temporary surface the
/// GPU averages the rectangle into. False, nothing written, when the read
/// is not one of colour or cannot go in one pass (a clamp that would change
/// a texel, a rectangle that cannot be resolved): the caller then reads as
/// before.
bool convertFramebufferRead(PixelOp& op, uint8_t* clientBase);

} // namespace qa
