// The pixel-transfer, stencil and zoom stages of conversion chains: index
// shift and offset, the index and RGBA pixel maps, scale and bias of float
// rows, the clamped float copy, the masked stencil write, the byte copy
// and the column gathers of a horizontal zoom, with the two builders that
// append them to a chain.
//
// Every stage has the kernel call of PixelConvImage.h and walks
// source.height rows, each image advancing by its own row stride. The
// transfer stages take a context record as their descriptor and read it
// when the chain runs, so a chain sees the transfer state of its run.
#pragma once

#include "core/pixel/PixelConvChain.h"

namespace qa::pixel {

/// The kinds of appendPixelTransferStages.
enum PixelTransferKind : uint32_t {
  /// RGBA scale and bias, then the colour maps, on RGBA floats (79).
  TransferKindRgba = 0,
  /// The index shift and offset alone, on 32-bit indices (5).
  TransferKindIndexShift = 1,
  /// Shift and offset, then the I_TO_I map, on 32-bit indices (5).
  TransferKindColourIndex = 2,
  /// Shift and offset, then the S_TO_S map, on 32-bit stencil values (287).
  TransferKindStencil = 4,
};

/// Appends the stages of \p kind that the context's transfer flags ask
/// for; kind 1 appends its shift unconditionally (its callers ask for it
/// only with an index shift or offset set). Other kinds append nothing.
void appendPixelTransferStages(GlContext* context, PixelConvChain& chain, uint32_t kind);

/// Clears the chain's mark and, unless zoom x is exactly 1.0, appends the
/// gather of \p format's texel size (1, 2, 4, 8 or 16 bytes; a 4-byte
/// stencil-class texel gathers its first byte) and marks it. Another
/// texel size adds nothing.
void appendZoomGatherStage(GlContext* context, PixelConvChain& chain, FormatId format);

#define QA_TRANSFER_STAGE(Name)                                                                                   \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);

/// 32-bit indices, descriptor {shift, offset}: offset + (index << (shift
/// AND 31)) for a positive shift; offset + (index as unsigned >> ((-shift)
/// AND 31)) otherwise. Both wrap around at 32 bits.
QA_TRANSFER_STAGE(shiftIndexLeft)
QA_TRANSFER_STAGE(shiftIndexRight)
/// 32-bit indices through one PixelMap (descriptor): entry index AND
/// (size - 1); a map of size 0 yields 0 and reads no entry.
QA_TRANSFER_STAGE(lookupIndexMap)
/// RGBA floats through the R_TO_R … A_TO_A maps (descriptor: the
/// context's PixelMapSet): each channel clamped to [0, 1] (NaN 1), scaled
/// by size - 1 and rounded to nearest even; a map of size 0 yields 0.0.
QA_TRANSFER_STAGE(lookupRgbaMaps)
/// A row as one array of floats (width × pixelStride / 4), descriptor
/// {scale[4], bias[4]}: float j becomes in[j] × scale[j mod 4] + bias[j mod
/// 4]; the clamped form then keeps the result in [0, 1] (NaN 1).
QA_TRANSFER_STAGE(scaleBiasFloats)
QA_TRANSFER_STAGE(scaleBiasClampFloats)
/// A row as one array of floats, clamped to [0, 1] (NaN 1) when the clamp
/// flag is 1, copied otherwise.
QA_TRANSFER_STAGE(copyFloatsClamped)
/// The first byte of each source texel into the first byte of each
/// destination texel; the masked form changes only the bits of
/// stencilDrawWriteMask.
QA_TRANSFER_STAGE(copyTexelByte)
QA_TRANSFER_STAGE(writeStencilMasked)
/// One row of destination.width texels, texel i taken from source column
/// columnMap[i] of the context's chain: bytes at the source's pixel
/// stride, wider elements at their own size.
QA_TRANSFER_STAGE(gatherZoomColumns8)
QA_TRANSFER_STAGE(gatherZoomColumns16)
QA_TRANSFER_STAGE(gatherZoomColumns32)
QA_TRANSFER_STAGE(gatherZoomColumns64)
QA_TRANSFER_STAGE(gatherZoomColumns128)

#undef QA_TRANSFER_STAGE

/// The stencil bits a CPU stencil draw may change: the eight bits of the
/// stencil buffer AND the front write mask of the selected stencil set
/// (the two-sided records with GL_STENCIL_TEST_TWO_SIDE enabled, the
/// separate-face records otherwise).
uint32_t stencilDrawWriteMask(const GlContext* context);

} // namespace qa::pixel
