// The tessellation rendezvous kernel: a driver-internal compute kernel in
// which every thread group increments a counter and waits until all groups
// have arrived. Platforms that need it dispatch it before draws whose
// tessellation-control stage asks for it; it is built from LLVM IR text,
// once per context, at the first link that needs it.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

namespace draw {

struct ComputeDispatchState;

/// The kernel's LLVM 14 IR (typed pointers); "@num_groups_x" is set to the
/// group count before the module is compiled.
extern const char kRendezvousKernelIr[];

/// Builds the kernel for \p groupCount groups into \p state's rendezvous
/// cache and variant; nothing when it exists already. Any failure leaves
/// both null.
void buildRendezvousKernel(ComputeDispatchState& state, GlContext* ctx, uint32_t groupCount);

/// The link hook: builds the context's kernel when the platform uses the
/// rendezvous and the linked program's tessellation-control stage asks
/// for it.
void buildRendezvousKernelForLink(GlContext* ctx, bool tessControlNeedsHelper);

} // namespace draw
} // namespace qa
