//===- hw/ViewportScissorHooks.h - Viewport and scissor hooks -------------===//
//
// The viewport transforms, guard bands and extents of up to 16 viewports
// and the hardware scissor rectangles, kept in step with the GL state and
// with the draw framebuffer's size and orientation: GL's window-system
// framebuffer has its origin at the bottom while the GPU counts rows from
// the top. Like the other state hooks they compare before they write and
// raise ClipViewport or Scissor only when an image changes.
//
// The context layer fills ViewportGlState from its viewport records,
// scissor boxes, clip origin and draw framebuffer.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// A viewport record as glViewport stores it (x and y clamped, sizes
/// limited).
struct ViewportRect {
  float x, y, width, height;
};

/// A scissor box as glScissor stores it.
struct ScissorBox {
  int32_t x, y, width, height;
};

struct ViewportGlState {
  /// kShadowViewportCount records each; the hooks read the first
  /// ShadowStateBlock::viewportCount of them.
  const ViewportRect* viewports;
  const ScissorBox* scissors;
  /// Bit i: the scissor test of viewport i is enabled.
  uint32_t scissorEnableMask;
  /// The draw framebuffer is the window system's (name 0).
  bool windowSystemFramebuffer;
  /// GL_CLIP_ORIGIN is GL_UPPER_LEFT.
  bool upperLeftOrigin;
  uint32_t framebufferWidth;
  uint32_t framebufferHeight;
};

/// Recomputes the viewports whose inputs changed (all of them when the
/// orientation, the window-system flag or a window-system framebuffer's
/// height changed) and refreshes the scissor rectangles when the
/// framebuffer's size changed.
void updateHwViewport(GpuContextState& gpu, const ViewportGlState& gl);

/// Takes the scissor boxes and enables of every viewport, then rewrites the
/// rectangles.
void updateHwScissor(GpuContextState& gpu, const ViewportGlState& gl);

/// Rewrites the scissor rectangles from the stored inputs and the last
/// framebuffer size seen. A box that leaves nothing of the framebuffer
/// becomes the empty rectangle (minimum 1, maximum 0 on both axes).
void updateHwScissorRects(GpuContextState& gpu);

} // namespace qa
