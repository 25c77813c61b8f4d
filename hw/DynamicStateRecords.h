//===- hw/DynamicStateRecords.h - Viewport, scissor, blend and depth state -===//
//
// The fixed-function per-viewport and per-pixel state lives in pre-packed
// records of the shadow block that the state hooks keep current. A draw
// copies each dirty record into the dynamic-state heap at its alignment and
// sends a pointer command holding the record's heap offset (the bits below
// the record's granule keep the pointer command's own bits):
//
//   record                 alignment  granule  size
//   clip viewports             64        64     64 per viewport
//   depth-range viewports      32        32      8 per viewport
//   scissor rectangles         32        32      8 per viewport
//   colour calculator          64        64     24
//   blend state               128        64     68
//
// Only the current viewport count of each array is copied. The pixel blend
// summary command is derived from the blend state, and the depth-stencil
// command is sent as the hooks left it.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct GpuContextState;

/// The dynamic-state steps of the draw validators, each under its dirty
/// bit (53 to 58, and 77 for the summary).
void emitDynamicState(GpuContextState& gpu);

} // namespace qa
