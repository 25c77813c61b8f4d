// Choosing the generated programs that stand in for fixed-function vertex
// and fragment processing. Each draw condenses the state a generated
// program depends on into its key; the key of the last lookup is kept with
// its program, and other keys are looked up in the hardware context's two
// caches of generated programs (vertex programs, at most 256, and
// texture-environment programs, at most 1,024), least recently used first
// out. A miss writes the program (text for the vertex side, a token stream
// for the texture environment), compiles it and caches it; an evicted
// program is destroyed.
//
// The choice is recorded, not bound: the generated vertex program becomes
// the effective vertex program of the context, and the fragment choice is
// returned to the draw-time binder.
#pragma once

#include <cstdint>

namespace qa {

struct ArbProgram;
struct FixedFunctionVertexDrawFacts;
struct FixedFunctionVertexKey;
struct GlContext;
class GeneratedProgramCache;
struct TexEnvProgramKey;

/// What the vertex key reads of the draw, from the context: fog and
/// secondary-colour use of the fragment side (a GLSL fragment stage is
/// taken to read both, an enabled assembly fragment program says what it
/// reads, else GL_FOG and GL_COLOR_SUM), an immediate-mode draw, the
/// fixed-function texture units and the coordinates the fragment side
/// needs, and the point-size attenuation of a draw that rasterises points.
FixedFunctionVertexDrawFacts fixedFunctionVertexDrawFacts(GlContext* ctx);

/// The generated vertex program of the current fixed-function state: the
/// last key's program, a cached one, or one written, loaded and cached now.
/// A program that differs from the effective vertex program becomes it,
/// with flag-word bits 23 and 25 and every vertex-program state change
/// marked. Null when no program could be made (nothing is changed then);
/// also null in a context without a hardware context or compiler
/// interface.
ArbProgram* selectFixedFunctionVertexProgram(GlContext* ctx);

/// Caches \p program for \p key as the most recently used; beyond 256
/// entries the least recently used program is destroyed. A program that
/// cannot be cached is destroyed at once.
void insertGeneratedVertexProgram(GeneratedProgramCache& cache, GlContext* ctx, const FixedFunctionVertexKey& key,
                                  ArbProgram* program);

/// The texture-environment key of the current state: the units the last
/// texture-unit pass enabled and validated, their environments and
/// textures, separate specular, colour clamping and the draw buffers.
void buildTexEnvProgramKey(GlContext* ctx, TexEnvProgramKey& key);

/// Rewrites a generated fragment program's parameters from the live state:
/// environment colours and their inverses, the rectangle scales of its
/// rectangle units and the scale and signed-add constants.
void refreshTexEnvParameters(GlContext* ctx, ArbProgram* program, const TexEnvProgramKey& key);

/// The generated fragment program of \p key (last key, cache, or generated,
/// compiled and cached now), its parameters refreshed; null when no
/// program could be made, in which case the key stays the last key without
/// a program so that the next selection tries again. A program whose
/// compile failed is cached and returned all the same.
ArbProgram* selectTexEnvProgram(GlContext* ctx, const TexEnvProgramKey& key);

/// Where the fragment program of a draw without a fragment override comes
/// from.
enum class FixedFunctionFragmentSource : uint8_t {
  /// The current GLSL program's fragment stage, bound by the GLSL path.
  GlslStage,
  /// The enabled assembly fragment program.
  AssemblyProgram,
  /// A texture-environment program.
  Generated,
  /// A generated program was needed and could not be made.
  None,
};

struct FixedFunctionFragmentChoice {
  FixedFunctionFragmentSource source = FixedFunctionFragmentSource::None;
  /// The effective assembly program or the generated one; null otherwise.
  ArbProgram* program = nullptr;
};

/// The pass over the fixed-function texture units that follows their
/// resolution: the per-draw sampler flag of the hardware half is cleared
/// and, while some unit's texturing is in effect, the requests on the
/// stages' sampler tables are folded in before any unit is bound. The
/// units the program samples are validated, and their sampler states
/// built, when the draw binds the chosen program; the draw-time update
/// asks for that binding after every texture change. True.
bool validateTextureUnitState(GlContext* ctx);

/// The fragment program of the draw, by precedence: with a fragment
/// override a generated program; else a GLSL fragment stage; else the
/// enabled assembly fragment program; else a generated program.
FixedFunctionFragmentChoice validateFixedFunctionFragmentProgram(GlContext* ctx);

/// Destroys every cached generated program of both caches (at context
/// destruction); the caches forget their last programs.
void flushGeneratedProgramCaches(GlContext* ctx);

} // namespace qa
