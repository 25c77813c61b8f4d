// The draw path's view of the current program (DrawProgramBinding in
// DrawState.h): which stages it has, whether they can draw, and the input
// table of its vertex stage, rebuilt each time the current program changes.
//
// The input table lists what the linked vertex stage reads, in the order of
// its input slots: one input per location an attribute covers (attribute
// index = the location the link gave it), flagged 64-bit for double and
// 64-bit integer types and as two elements for those that take two slots
// per location, then gl_VertexID and gl_InstanceID as system values. An
// array the stage does not read is then not fetched; an attribute it reads
// without an enabled array takes its current value.
#pragma once

#include "core/draw/VertexFetch.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramObject;
class ShaderMetadataImpl;

namespace draw {

/// Fills \p out (room for \p capacity inputs) with the inputs of the linked
/// vertex stage \p vertex; the count written. \p systemValues gets the
/// count of system-value inputs among them. Once the stage's compile has
/// placed its inputs (its input declarations), input k is the one it
/// placed at position k; before, the attributes in slot order and then
/// the system values.
uint32_t buildVertexInputTable(const ShaderMetadataImpl& vertex, VertexInput* out, uint32_t capacity,
                               uint32_t& systemValues);

/// Brings the context's DrawProgramBinding up to date with the program
/// manager's current program (none: fixed-function inputs). A change of the
/// vertex inputs marks the vertex elements and buffers for the next draw;
/// without memory for the table GL_OUT_OF_MEMORY is recorded. A context
/// without a program manager keeps the binding it has.
void refreshDrawProgramBinding(GlContext* ctx);

/// The current program, null when none is current.
ProgramObject* currentProgramObject(GlContext* ctx);
/// Whether the current program's fragment stage declares blend support for
/// one of the advanced equations of \p equationBits; false without one.
bool currentProgramSupportsBlend(GlContext* ctx, uint32_t equationBits);

} // namespace draw
} // namespace qa
