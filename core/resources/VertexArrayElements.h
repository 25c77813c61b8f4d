// The element emitter: one element of the current vertex array object's
// enabled arrays submitted through the immediate-mode calls of a dispatch
// table (glArrayElement uses the context's table; the display-list
// compiler hands its save table).
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct DispatchTable;

/// Submits element index + baseVertex of every enabled array: the restart
/// index calls only glPrimitiveRestartNV; a mapped mutable buffer feeding
/// an enabled array stops the element with GL_INVALID_OPERATION; the edge
/// flag goes first and the slot that provokes the vertex (position, else
/// generic attribute 0) last.
void emitArrayElement(GlContext* ctx, const DispatchTable& dispatch, int64_t index, int64_t baseVertex);

/// Submits one slot's element. A buffer-backed array is read through a
/// CPU mapping of its store and only where the element's bytes lie inside
/// the buffer's data; false, with GL_OUT_OF_MEMORY recorded, when the
/// store cannot be mapped. With useDivisor clear every array steps per
/// element (the edge flag).
bool emitArrayAttribute(GlContext* ctx, const DispatchTable& dispatch, int64_t elementIndex, uint32_t slot,
                        bool useDivisor = true);

} // namespace qa
