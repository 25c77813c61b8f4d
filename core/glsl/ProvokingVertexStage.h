//===- core/glsl/ProvokingVertexStage.h - The strip-reordering stage -----===//
//
// On hardware whose strip triangles are provoked by their leading vertex,
// GL's last-vertex convention needs an internal geometry program that
// re-emits each strip triangle with its vertices reordered. The hardware
// half keeps one such program per vertex-output count and decides when to
// build and bind it (hw/ProvokingVertexProgram.h); this side makes them:
// the default geometry shader built from the bound vertex program's
// outputs, compiled into a geometry stage cache of its own, shared by
// every draw of the context and released with it. A failed build records
// no GL error: the draw goes on without the program.
//
// Every call runs on the thread the context is current on.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_PROVOKINGVERTEXSTAGE_H
#define QA_CORE_GLSL_PROVOKINGVERTEXSTAGE_H

namespace qa {

struct GlContext;
struct HardwareContext;

/// Binds the internal program for the bound vertex program's output count
/// (building it on first need) in the vertex, geometry and fragment shape;
/// nothing without a vertex program, its outputs, or with more than 32.
void insertProvokingVertexProgram(GlContext *ctx);

/// Whether \p slot, the hardware context's geometry slot, holds one of the
/// internal programs.
bool holdsProvokingVertexProgram(const HardwareContext &hw, const void *slot);

/// At context destruction: unbinds the internal program still bound, then
/// releases every one.
void releaseProvokingVertexPrograms(GlContext *ctx);

} // namespace qa

#endif // QA_CORE_GLSL_PROVOKINGVERTEXSTAGE_H
