//===- hw/rectops/ColorClear.h - Ordinary colour clear pipelines -----------===//
//
// The ordinary colour clear binds each target as render target 0 and
// draws a rectangle over it with a built-in pixel kernel that writes the
// clear value the vertices carry (flat, bits unchanged), through the
// target's channel mask (hw/rectops/RectPixelKernel.h).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/RectPipeline.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct GpuResource;
struct KernelBuffer;
struct RenderSurfaceFields;
class SurfaceState;

/// One target of a colour clear: the surface, its rectangle in its own
/// rows (x1 and y1 exclusive; the kind is not read) and the channels
/// written (bit 0 R, 1 G, 2 B, 3 A).
struct ColorClearEntry {
  RenderSurfaceFields* surface;
  RectOpRequest rect;
  uint32_t channelMask;
};

/// Up to eight targets, one per draw buffer.
struct ClearTargetList {
  ColorClearEntry entries[8];
  uint32_t count;
};

/// Mode 1 writes a render-target flush after the list as well as before
/// it: the list draws through a view of memory that later work reads in
/// the surface's own format.
enum class ColorClearMode : uint32_t { Plain = 0, Flushed = 1 };

/// Changes the render-target state of an entry for the clear alone (a
/// wide view); null: the state as a draw binds it.
using ColorClearView = void (*)(SurfaceState& state, const void* data);

/// The render-target state and allocation \p surface is drawn through;
/// false when it gives none.
bool colorClearTargetOf(GpuContextState& gpu, RenderSurfaceFields& surface, SurfaceState& state,
                        GpuResource*& allocation);

/// Where a colour vertex carries its four value components: after x, y,
/// 1.0 and 1.0.
constexpr uint32_t kColorClearValueOffset = 16;

/// The null depth, stencil and HiZ buffers: a colour clear tests nothing.
void emitColorClearNoDepthBuffers(GpuContextState& gpu);

/// The three corners (x1, y1), (x0, y1), (x0, y0) of \p rect as 32-byte
/// colour vertices carrying \p value, the coordinates read unsigned.
void emitColorClearVertices(GpuContextState& gpu, const RectOpRequest& rect, const uint32_t (&value)[4]);

/// Draws the clear of every entry of \p list with \p value (four 32-bit
/// components: float or integer bits as the target's format reads them),
/// each entry once per layer of its view, with statistics off around them.
/// An entry whose surface gives no render target is left alone; so is
/// one whose clear kernel cannot be uploaded, and then the result is
/// false (the caller reports GL_OUT_OF_MEMORY).
bool emitColorClearRects(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                         const uint32_t (&value)[4], ColorClearMode mode = ColorClearMode::Plain,
                         ColorClearView view = nullptr, const void* viewData = nullptr);

/// True when \p entry's surface is of the two-plane YUV layout (an 8-bit
/// luma plane and a half-size two-channel chroma plane).
bool isTwoPlaneColorClearTarget(GpuContextState& gpu, const ColorClearEntry& entry);

/// Clears each two-plane entry of \p list in two passes: the luma plane
/// through an 8-bit view with the colour's red, then the chroma plane
/// through its half-size view, over the rectangle halved (rounded up),
/// with the colour's green and blue. The surface's own state is left as
/// it was. False when a clear kernel could not be uploaded.
bool emitTwoPlaneColorClear(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                            const uint32_t (&value)[4]);

} // namespace qa
