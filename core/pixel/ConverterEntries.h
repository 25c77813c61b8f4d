// The converter's chain builders: a user describes a conversion as two
// PixelConvImages, calls a builder to build the context's chain for that
// pair, then runs the chain (runChain) with the same two images. Every
// builder finishes the chain, choosing its runner; a pair without a
// conversion gets unsupportedConversionKernel as a stage or as the runner,
// and running it leaves the destination unchanged. Builders read the
// context's pixel-transfer flags and its active pixel-store record (the
// swap-bytes flag) and never fail: without a chain (GL_OUT_OF_MEMORY
// recorded) they build nothing.
#pragma once

#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/PixelConvChain.h"

namespace qa::pixel {

struct ChannelExtractLayout;

/// The block encoders' channel layout of a client texel word of
/// \p formatClass and component type \p type: for GL_UNSIGNED_INT_8_8_8_8
/// class 8 the ARGB word, class 9 RGBA bytes, others the ABGR word; for
/// GL_UNSIGNED_BYTE and GL_UNSIGNED_INT_8_8_8_8_REV classes 5, 7 and 29
/// RGBA bytes, 6, 8 and 30 BGRA bytes, others the ABGR word; any other
/// type the ABGR word.
const ChannelExtractLayout* selectBlockEncoderLayout(GlContext* context, uint32_t formatClass, uint32_t type);

/// The depth steps from a depth surface (431 to 435) into client types,
/// and from client types into it.
const KernelsByType& depthToClientTable(FormatId surface);
const KernelsByType& clientToDepthTable(FormatId surface);

/// Client to surface: block-compressed destinations through their
/// encoders, stencil and depth destinations through their builders, any
/// other by the unpack route with byte swapping and pixel transfer.
void buildUnpackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// Client to depth surface: the identity of the 24-bit depth word and of
/// stencil bytes copies, any other pair takes its depth step.
void buildDepthUnpackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// Surface to client: block-compressed sources decoded first, the pixel
/// transfer of \p flags (colour or index) on its intermediate, the byte
/// swap, and a one-stage copy of the same class and type replaced by one
/// block copy or a row copy.
void buildPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, uint32_t flags,
                    uint8_t clamp);

/// Depth surface to client: the depth step, with depth scale and bias on
/// the float depth, and the pack byte swap.
void buildDepthPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// Stencil and depth-stencil read-back: the pack byte swap alone when it
/// is set, otherwise the 24/8 word rotation or a row copy.
void buildStencilPackChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// Colour draws: with \p toSpans 0 the unpack route into the destination
/// and, with a horizontal zoom, the zoom stage, run row by row through the
/// row map. Span destinations need the span writers of the draw path,
/// which hold no stage here yet: they build nothing. Returns toSpans.
uint32_t buildDrawChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                        uint32_t toSpans);

/// A GL_DEPTH_STENCIL image written whole into a depth-stencil surface:
/// the unpack swap, then the 24/8 words rotated into a 24-bit depth
/// surface's order, or the texels copied as they are into any other.
/// Callers pair the layouts: 24/8 words with a 24-bit depth surface, the
/// float-and-word texels with the float depth-stencil surface.
void buildDrawDepthStencilChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// The run entry: the runner the last builder chose, over the context's
/// chain, with the descriptor of the chain's own first stage. The
/// caller's descriptor is not read: callers hold none, and may pass null.
void runConverterChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                       const void* descriptor, uint8_t clamp);

/// Stencil client layouts: a read-back of 8-bit stencil values into the
/// client type of \p destination (directly, or widened to 32 bits through
/// the stencil transfer, then the pack swap), or an upload of client
/// indices into the stencil surface by the type of \p source (the unpack
/// swap, then the type's step or the transfer on 32-bit values and their
/// low byte).
void buildStencilConversionChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

/// Whether the stencil transfer (an index shift or offset, GL_MAP_STENCIL)
/// applies.
bool stencilTransferApplies(const GlContext* context);

/// The stages, without any byte swap, from client stencil indices of
/// component type \p type (GL_BYTE to GL_BITMAP) to the stencil bytes of
/// \p produced: with the stencil transfer the 32-bit indices, the transfer
/// and their low byte; otherwise the type's one step, none for unsigned
/// bytes. Nothing for another type.
void appendClientStencilStages(GlContext* context, PixelConvChain& chain, uint32_t type, FormatId produced);

/// The stages, without any byte swap, from stencil bytes to client
/// indices of \p type in \p produced: with the stencil transfer through
/// 32-bit indices, otherwise the type's one step. Nothing for another type.
void appendStencilClientStages(GlContext* context, PixelConvChain& chain, uint32_t type, FormatId produced);

/// The CPU stencil draw: client indices of \p source into the stencil
/// buffer \p destination as an upload converts them, then the zoom gather,
/// then the masked write when the write mask keeps some of the buffer's
/// bits; a single byte copy when nothing else applies. With zoom the chain
/// runs row by row through the row map.
void buildStencilDrawChain(GlContext* context, const PixelConvImage& source, PixelConvImage& destination);

} // namespace qa::pixel
