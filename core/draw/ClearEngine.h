// The clear engine's interface: the clear entry points decide what is
// cleared and where, the engine does it.
//
// Colour, depth and stencil are cleared by rectangle pipelines written into
// the context's batch. Colour requests are also handed to an observer a
// test installs.
#pragma once

#include "hw/rectops/RectPipeline.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// Kinds of a colour clear value.
enum ClearValueKind : uint32_t {
  ClearValueSignedInteger = 4,
  ClearValueUnsignedInteger = 5,
  ClearValueFloat = 7,
};

/// One colour request the engine received.
struct ClearEngineCall {
  /// The GL clear bits of the request.
  uint32_t bits;
  int32_t x, y, width, height;
  /// The attachment slots to clear, the 16 value bytes and their kind.
  uint32_t attachmentMask;
  uint8_t value[16];
  uint32_t kind;
};

/// Clears the planes of \p planes (GL_DEPTH_BUFFER_BIT and
/// GL_STENCIL_BUFFER_BIT; other bits are ignored) of the draw framebuffer
/// over the rectangle at (\p x, \p y) in surface rows, to \p depth and
/// \p stencil (the GL stencil clear value ANDed with the framebuffer's
/// stencil bits). Both planes of one image go in one pipeline unless a
/// stencil write mask keeps some of its stencil bits; planes of separate
/// images go one after the other, depth first. A plane without a surface
/// is left alone.
void clearDepthStencilBuffers(GlContext* ctx, uint32_t planes, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil);

/// Clears the given planes of the draw framebuffer by one rectangle
/// pipeline; nothing to clear returns without effect. Returns 0.
int32_t clearDepthStencilRect(GlContext* ctx, uint32_t planes, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil);

/// Clears the attachment slots of \p attachmentMask that the draw
/// framebuffer's draw buffers write, over the rectangle at (\p x, \p y) in
/// surface rows, to the 16 bytes of \p value (four components of
/// \p kind), each through drawBufferColorMask. An attachment without a
/// storage is cleared by its compression tracking: the clear, turned as
/// its tracking's resource lies, is announced to the tracking (when its
/// machine takes clears), which draws it, records it or fast-clears it.
/// A colour texture image with a fast-clear record that is cleared whole,
/// with every channel and an allowed colour, is fast-cleared: its aux
/// marks every block cleared and no pixel is written until a resolve
/// (TextureFastClears.h). Others are cleared through wide views, two
/// planes or the ordinary pipeline.
void clearColorBuffers(GlContext* ctx, uint32_t bits, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const void* value, uint32_t kind);

/// A clear rectangle by its edges: [x0, x1) x [y0, y1).
struct ClearEdges {
  int32_t x0, x1, y0, y1;
};

/// \p edges on a surface of \p width by \p height stored turned by
/// \p rotation (1 to 3 quarter turns; any other value: as they are).
ClearEdges rotatedClearEdges(int32_t rotation, int32_t width, int32_t height, const ClearEdges& edges);

/// The channels draw buffer \p index writes (bit 0 R, 1 G, 2 B, 3 A): its
/// own colour mask when the draw framebuffer has several draw buffers
/// (glDrawBuffers), else draw buffer 0's, which every buffer one draw
/// buffer names (GL_FRONT_AND_BACK among them) is written through.
uint32_t drawBufferColorMask(const GlContext* ctx, uint32_t index);

/// The colour mask of every draw buffer and whether the draw framebuffer
/// has several, as the rectangle operations' blend state reads them.
RectDrawBufferMasks drawBufferColorMasks(const GlContext* ctx);

/// Receives every colour request the engine gets, on the requesting thread.
using ClearEngineObserver = void (*)(const ClearEngineCall& call);

/// Installs the observer of the engine's colour requests (null for none,
/// the default). Installed before any context exists: it is read unlocked.
void setClearEngineObserver(ClearEngineObserver observer);

} // namespace qa
