// What a dispatch needs of the program whose compute stage it runs: the
// current program, else the bound pipeline's compute program. Kept apart
// from the hardware side, whose headers the front end's do not meet.
#pragma once

namespace qa {

struct GlContext;

namespace draw {

struct ComputeProgramFacts {
  /// The program has a linked compute stage.
  bool hasComputeStage;
  /// Its compute stage reads gl_NumWorkGroups (false without metadata).
  bool readsNumWorkGroups;
};

ComputeProgramFacts computeProgramFacts(const GlContext* ctx);

} // namespace draw
} // namespace qa
