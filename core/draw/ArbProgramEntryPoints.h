// The lookup the named assembly-program entry points share.
#pragma once

#include <cstdint>

namespace qa {

struct ArbProgram;
struct GlContext;

/// The program a named entry point acts on, under the program table's
/// lock: the kind's default program (no reference) for name 0, else the
/// program of name (created as kind when the name has none) with a
/// reference the caller drops when its work is done. None after recording
/// GL_INVALID_OPERATION for a name never generated in a core context or a
/// program of the other kind, or when creation failed.
ArbProgram* lookupProgramArbForDsa(GlContext* ctx, uint32_t kind, uint32_t name);

/// Drops the reference lookupProgramArbForDsa took (none for name 0).
void releaseProgramArbLookup(GlContext* ctx, ArbProgram* program);

} // namespace qa
