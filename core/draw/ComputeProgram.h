// What a dispatch needs of the program whose compute stage it runs (the
// current program, else the bound pipeline's compute program), and what
// the draw path asks of the tessellation-control stage for the rendezvous
// kernel. Kept apart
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

/// The tessellation-control stage of the current program (else of the
/// bound pipeline's tessellation-control program) asks for the rendezvous
/// kernel before its draws.
bool tessControlNeedsRendezvous(const GlContext* ctx);

} // namespace draw
} // namespace qa
