// The assembly-program state a GL context keeps: the default, bound and
// effective program of each kind, the kind the program factory makes next
// and the env parameters of each kind. Program kinds are 0 (vertex
// programs) and 1 (fragment programs) everywhere in the assembly front end.
#pragma once

#include <cstdint>

namespace qa {

struct ArbProgram;

constexpr uint32_t kArbProgramKindCount = 2;
constexpr uint32_t kArbVertexKind = 0;
constexpr uint32_t kArbFragmentKind = 1;
/// Room for the env parameters of either kind: the larger of the two
/// kinds' env-parameter limits.
constexpr uint32_t kArbEnvParameterCapacity = 300;

struct ArbContextState {
  /// Name 0 programs the context owns; none with
  /// OGL_disableCreatingArbProgramsWA.
  ArbProgram* defaultPrograms[kArbProgramKindCount];
  /// What draws, queries and parameter evaluation use: the bound program
  /// while the kind's target is enabled, else the default program.
  ArbProgram* effectivePrograms[kArbProgramKindCount];
  /// glBindProgramARB's program; it holds a reference unless it is the
  /// default program.
  ArbProgram* boundPrograms[kArbProgramKindCount];
  /// The program each kind's stage was last bound from for a draw, its
  /// compile count then and the stage program the hardware context took.
  const ArbProgram* drawnPrograms[kArbProgramKindCount];
  uint32_t drawnCompileCounts[kArbProgramKindCount];
  const void* drawnStages[kArbProgramKindCount];
  /// The kind the program factory's create makes.
  uint32_t kindInCreation;
  /// Four floats per env parameter; the kind's env-parameter limit of them
  /// are in use.
  float envParameters[kArbProgramKindCount][kArbEnvParameterCapacity][4];
};

} // namespace qa
