// Handing the immediate-mode vertex store back after its primitives were
// drawn: a primitive still open inside glBegin/glEnd keeps the vertices
// it needs to join up across the split, and the store is made ready for
// the next batch.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// The vertices an open primitive of mode still needs after a flush,
/// with n vertices in the store and the primitive starting at start:
/// first and last for loops, fans and polygons, the last two for strips
/// of triangles and quads, the last one for line strips, none otherwise.
/// Returns the kept count; sources receives their indices.
uint32_t carriedVertexSources(uint32_t mode, uint32_t n, uint32_t start, uint32_t sources[2]);

/// Inside glBegin/glEnd: marks the continuation (flag bit 0x200) and
/// copies the kept vertices of every stream to slots 0 and 1, then sets
/// the vertex count, last-written indices and write pointers to them.
/// Outside glBegin/glEnd nothing is kept.
void carryOverPrimitiveVertices(GlContext* ctx);

/// After carryOverPrimitiveVertices: outside glBegin/glEnd nothing is
/// pending any more; the flush limit returns to the capacity, the
/// primitive start to 0 and the record list is emptied; streams the draw
/// pointed at GPU blocks get their current values written back, and the
/// array buffers the draw mapped are unmapped.
void resetVertexStoreAfterFlush(GlContext* ctx);

} // namespace qa
