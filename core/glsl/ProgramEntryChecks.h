// The common first steps of the program-object entry points and the small
// rules they share: the check order of each entry point (the lost-context
// test, the glBegin/glEnd test and the program lookup, as data in
// ProgramEntryChecks.def), the GL error of a program query's result code,
// the name syntax of the location queries, and the refresh of a deferred
// vertex stage before the attribute queries.
//
// A program found by name is kept alive for the whole call: the lookup
// takes the GLSL table's lock and one reference of the program, which the
// call drops when it ends, so a glDeleteProgram on another thread of the
// share group cannot free the program mid-call.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct ProgramManager;
struct ProgramObject;

/// How an entry point looks up its program name (see ProgramEntryChecks.def).
enum class ProgramLookup : uint8_t {
  None,
  Program,
  NotProgramIsValue,
  ShaderIsOperation,
  Silent,
};

/// One value per line of ProgramEntryChecks.def.
enum class ProgramEntry : uint8_t {
#define PROGRAM_ENTRY(Name, Lost, BeginEnd, Lookup, Failure) Name,
#include "core/glsl/ProgramEntryChecks.def"
};

/// The checks of one entry point, in the order they run.
struct ProgramEntryChecks {
  /// The entry point's name without "gl".
  const char* name;
  uint8_t testsLost;
  uint8_t testsBeginEnd;
  ProgramLookup lookup;
  /// The value returned when a check fails.
  int64_t failure;
};

/// The row of \p entry.
const ProgramEntryChecks& programEntryChecks(ProgramEntry entry);

/// The prologue of one call: the context, the tests of the entry's row and
/// the program lookup, recording the first failing check's error. The
/// program found is held by one reference until the call object ends.
class ProgramCall {
public:
  ProgramCall(ProgramEntry entry, uint32_t name);
  ~ProgramCall();
  ProgramCall(const ProgramCall&) = delete;
  ProgramCall& operator=(const ProgramCall&) = delete;

  /// Every check passed. For the Silent lookup this does not mean that the
  /// name is a program.
  bool passed() const { return checksPassed; }
  /// The current context; null only when the thread has none or a check
  /// of the context failed.
  GlContext* context() const { return ctx; }
  /// The program of the name; null when the lookup failed or the row has
  /// no lookup.
  ProgramObject* program() const { return found; }
  /// The row's failure value as the entry point's return type.
  template <typename T> T failure() const { return T(programEntryChecks(entry).failure); }

private:
  void lookUp(uint32_t name, ProgramLookup lookup);

  ProgramEntry entry;
  GlContext* ctx = nullptr;
  ProgramObject* found = nullptr;
  bool checksPassed = false;
};

/// The GL error a program query's result code stands for: 1
/// GL_INVALID_ENUM, 2 GL_INVALID_VALUE, 3 GL_INVALID_OPERATION, 4
/// GL_INVALID_FRAMEBUFFER_OPERATION, 6 GL_STACK_OVERFLOW, 7
/// GL_STACK_UNDERFLOW, 8 to 12 GL_OUT_OF_MEMORY; 0 (no error) for 0, 5
/// and every code above 12.
uint32_t glErrorForQueryResult(uint32_t code);

/// Looks at the first "[" of \p name: true when there is none, when the
/// character after it is a digit 1 to 9, or when the subscript is exactly
/// "[0]"; false for a subscript that starts with "0" followed by anything
/// but "]", or with a non-digit.
bool hasCanonicalArrayIndex(const char* name);

/// Whether a location or index query looks \p name up. In a compatibility
/// profile every name is; otherwise a name holding a blank, a tab or a
/// newline, or failing hasCanonicalArrayIndex, is not (the query then
/// answers "not found" without an error). A null name never is.
bool passesNameSyntax(const GlContext* ctx, const char* name);

/// Before an attribute query: when OGL_shadersIOOptimization is not 0 and
/// the program's vertex stage still defers its variant compile (and the
/// program is linked, when \p requireLinked), the stage stops deferring and
/// resolves (compiling when no context has it) the variant of the current
/// state in \p ctx, so the attribute layout the query reports is the one
/// the compile establishes. Only the first query of a deferred stage
/// compiles.
void refreshDeferredVertexStage(ProgramObject& program, GlContext* ctx, bool requireLinked);

/// The program or pipeline in use for rendering: its name, 0 when none.
uint32_t objectInUseName(const GlContext* ctx);

/// The object in use for rendering: the program installed by glUseProgram,
/// else the current pipeline; null when neither. When there is one,
/// \p mark is stored into its needsSamplerValidation byte (the uniform
/// setters pass 1 after a sampler unit changed).
ProgramObject* currentProgramForCall(ProgramManager* manager, uint8_t mark);

/// Copies a 16-byte uniform value as four 32-bit words.
void copyUniformValue16(void* destination, const void* source);

} // namespace qa
