// Loading the text of an assembly program into a program object: the
// header check, the grammar of the program's kind, the hand-over of a
// clean parse to the program, its token stream and parameter cache, its
// compile, and the error record the GL_PROGRAM_ERROR_* queries answer.
#pragma once

#include <cstdint>

namespace qa {

struct ArbProgram;
class ArbParseState;
struct GlContext;

/// Loads length bytes of text (need not be NUL-terminated) as a program of
/// kind (0 vertex, 1 fragment) into program; true when the load failed.
/// A length of 0 or less, or no text, does nothing at all and succeeds.
/// The effective program of the kind is the same afterwards; the whole load
/// holds the program table's lock.
bool loadArbProgramString(GlContext* ctx, uint32_t kind, uint32_t format, int32_t length, const char* text,
                          ArbProgram* program);

/// Moves the products of a clean parse into program: its symbols in their
/// slots (relatively addressed arrays first, in consecutive parameter
/// slots), its instructions, for fragment programs the texture units, and
/// for vertex programs the attribute and material input masks (outside
/// OpenGL ES 2 and later, the position and generic attribute 0 are one
/// input: either bit brings the other, as does the position-invariant
/// option).
void handOverParseToProgram(GlContext* ctx, ArbParseState& state, ArbProgram* program);

/// Builds program's token stream and parameter cache from the hand-over and
/// has the program compiled: 0 success, 8 for no program or a stream or
/// cache that cannot be allocated (GL_OUT_OF_MEMORY recorded), else the
/// compile's failure code.
uint32_t finishVertexProgram(GlContext* ctx, ArbProgram* program);
uint32_t finishFragmentProgram(GlContext* ctx, ArbProgram* program);

} // namespace qa
