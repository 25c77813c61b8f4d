//===- hw/rectops/ColorFastClear.h - Colour fast clears and resolves -------===//
//
// A colour fast clear marks every aux unit of a whole surface as holding
// the clear colour its surface states carry; a resolve writes that colour
// into the pixels the aux still marks. No kernel runs: fields of the pixel
// stage choose the operation, and the rectangle counts aux units, not
// pixels (hw/rectops/ColorAuxRect.h).
//
// The pass that draws one such operation is shared with the aux state
// machines' own operation on a bare allocation (hw/rectops/AuxOperations.h):
// the same head, the same pixel stage and the same binding, so the two
// differ only in where their rectangle and render target come from.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/rectops/ColorClear.h"

#include <cstdint>

namespace qa {

struct ClearRect;
struct GpuContextState;
struct KernelBuffer;
struct RenderSurfaceFields;
class SurfaceState;

/// Which clear-target state of a storage (SurfaceStorageFields::
/// clearTargetStates) plays which part: the render target's copy, the
/// state that only carries the colour, and the fast-clear target the
/// operations bind (which keeps a multisampled surface's control format).
enum ColorClearTargetState : uint32_t {
  kClearTargetRenderTarget = 0,
  kClearTargetColorOnly = 1,
  kClearTargetFastClear = 2,
};

/// The three clear-target states of \p surface's storage from its
/// render-target state with the aux fields and clear colour of its colour
/// aux record (setSurfaceStateAuxFromAllocation); nothing without a
/// storage or a record.
void buildColorClearTargetStates(RenderSurfaceFields& surface);

/// What the operation pass binds: the state (its aux fields name the aux),
/// the main allocation and the separate aux allocation (null: none or
/// inside the main one), and the main allocation's sample count.
struct ColorAuxPassTarget {
  SurfaceState* state;
  KernelBuffer* main;
  KernelBuffer* aux;
  uint32_t samples;
};

/// The head of an operation pass over a \p width x \p height target: three
/// vertex elements, the stages off, set-up without attributes, the
/// viewport, the pixel constants, null depth, stencil and HiZ buffers with
/// the template clear parameters, and the workaround flushes when due.
void emitColorAuxPassHead(GpuContextState& gpu, const RectPipelineLinks& links, uint32_t width, uint32_t height);

/// The operation over \p rect: its three vertices, the blend state (a
/// resolve writes every channel, a fast clear those of \p channelMask),
/// the colour-target state and the pixel stage running no kernel with the
/// fields of \p auxPass (RectAuxPass; any other value keeps the
/// template's).
void emitColorAuxPassOperation(GpuContextState& gpu, const ClearRect& rect, uint32_t channelMask, uint32_t auxPass);

/// One primitive into \p target: bound at \p layer (negative: the state's
/// own first array element), the multisample command for its samples with
/// the stage binding tables, the primitive.
void emitColorAuxPassTarget(GpuContextState& gpu, const RectPipelineLinks& links, const ColorAuxPassTarget& target,
                            int32_t layer);

/// ColorFastClearMode: what emitColorFastClearRects does to each entry.
enum class ColorFastClearMode : int32_t { FastClear = 0, Resolve = 1 };

/// The fast clear or resolve of the whole of each entry's surface, once
/// per layer of its view (the entries' rectangles and masks are not read:
/// a fast clear writes every channel). Each entry needs a storage and a
/// colour aux record with an aux allocation; others are left alone. The
/// rectangle comes from prepareColorAuxRect, which also puts the record's
/// colour into the three clear-target states; the fast-clear target is
/// bound with the aux allocation. Room is made before the list, before
/// each entry and before each later layer: a short batch is submitted and
/// the pass written again in the next, so no batch overruns however many
/// layers the entries have.
///
/// A single-sampled surface's bookkeeping follows: a fast clear marks a
/// resolve-tracked surface as waiting for its resolve; a resolve clears
/// that mark, takes the aux fields off its render-target state (the
/// pixels now hold the colour) and takes the surface off the record.
void emitColorFastClearRects(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                             ColorFastClearMode mode);

/// Undoes a fast clear before \p surface must hold real pixels: a resolve
/// of the whole surface when its storage's record has an aux allocation,
/// else nothing.
void resolveColorFastClear(GpuContextState& gpu, const RectPipelineLinks& links, RenderSurfaceFields& surface);

} // namespace qa
