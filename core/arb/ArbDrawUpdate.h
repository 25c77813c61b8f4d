// The per-draw update of the effective assembly programs, run by the
// draw-time derived-state update (core/draw/DerivedState.cpp) for the
// flag-word bits that ask for it: bit 23 validates the vertex program and
// bit 25 refreshes its parameters; bit 24 validates the fragment program
// and bit 27 refreshes its parameters. A stage that the current GLSL
// program supplies is left alone. Errors are recorded on the context.
#pragma once

#include "core/context/DriverMutexes.h"
#include "core/context/ObjectNameTable.h"

#include <cstdint>

namespace qa {

struct ArbProgram;
struct GlContext;

/// Recompiles the effective vertex program (the application's, or the
/// generated fixed-function one) when the enabled clip planes differ from
/// those it was compiled for, then binds it and hands the vertex fetch its
/// inputs when it is valid; an invalid program is skipped without an error
/// and the fetch reads the enabled arrays.
void validateVertexProgramForDraw(GlContext* ctx);
/// Re-reads the state-bound parameters the changed state groups reach and
/// uploads the program's constants (GL_OUT_OF_MEMORY when the constant
/// buffer cannot be had: the change mask keeps its bits for the next draw).
void updateVertexProgramParameters(GlContext* ctx);
/// Resolves the textures the draw's fragment program samples (a dummy
/// texture for an unusable one), recompiles it when the count of active
/// colour draw buffers changed and binds it. The draw's program is the
/// enabled assembly fragment program, else the texture-environment program
/// chosen for fixed-function fragment processing. An invalid program binds
/// the default fragment program; the application's records
/// GL_INVALID_OPERATION.
void validateFragmentProgramForDraw(GlContext* ctx);
/// As updateVertexProgramParameters for the draw's fragment program; the
/// change mask is left to the caller.
void updateFragmentProgramParameters(GlContext* ctx);

/// A program table's lock with the shader mutex taken before it, the order
/// every path holding both keeps (a compile under the table's lock takes
/// the shader mutex). Neither is taken without a table; both mutexes are
/// recursive, so the per-draw update's own locks nest inside.
class ArbProgramTableLock {
public:
  explicit ArbProgramTableLock(const ObjectNameTable* table)
      : shaderLock(table ? globalShaderMutex : nullptr), lock(table) {}

private:
  DriverMutexLock shaderLock;
  NameTableLock lock;
};

/// What a draw holds from its validation to its last command: the program
/// table's lock while the table is shared and an application's program is
/// enabled or was the last one this context drew with. A load by name in
/// another context replaces a program's compiled stages, which the draw's
/// hardware validation reads after the per-draw update has bound them; a
/// program compiled since this context drew with it is bound again by this
/// draw, its destroyed stage forgotten unread.
class ArbProgramDrawLock {
public:
  explicit ArbProgramDrawLock(GlContext* ctx);

  /// A stage another context replaced was forgotten: the derived state
  /// must bind the program again before the draw reads its stages (a draw
  /// call's validation does; a flush of primitives collected earlier must
  /// ask for it).
  bool forgotReplacedStage() const { return forgot; }

private:
  bool shared;
  bool forgot = false;
  ArbProgramTableLock lock;
};

/// Before the binding of \p kind moves away from the program this context
/// last drew with (which the binding keeps alive until then): the
/// hardware context stops naming that program's stage, which another
/// context may destroy once the binding is gone.
void forgetDrawnProgram(GlContext* ctx, uint32_t kind);

/// The colour outputs an assembly fragment program's result.color fans out
/// to: the render targets the hardware context draws into. (The context's
/// count of draw-buffer entries is only kept by glDrawBuffers; a window
/// that never saw that call still renders to its one buffer.)
uint32_t arbFragmentDrawBufferCount(GlContext* ctx);

/// Binds \p program's compiled fragment stage program, or else the default
/// one; 0.
uint32_t bindCompiledFragmentProgram(ArbProgram* program, GlContext* ctx);
/// Makes the default stage programs when they are missing and binds the
/// default fragment stage program.
void bindFallbackFragmentProgram(GlContext* ctx);

} // namespace qa
