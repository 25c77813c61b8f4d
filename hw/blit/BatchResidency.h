//===- hw/blit/BatchResidency.h - Making buffers resident for a batch -----===//
//
// A SurfaceState that points at a GPU allocation makes that allocation part
// of the batch being built. addResourceToBatch is the one way such an
// address is written: it points the address field at the buffer, records
// the relocation the kernel applies at execution, and counts the buffer in
// the batch's memory footprint once per batch.
//
// Whether a buffer is already in the batch is decided from its per-context
// usage stamps alone (no per-batch list): a use is stamped with the batch
// serial plus one, and a stamp above the serial of the last submission
// means the batch being built uses the buffer. A context whose usage slot
// has no storage (its table ran out of memory) is charged at every use and
// stamps nothing, so it never overwrites the stamps of the context that
// owns the inline slot it would share.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class IndirectStateManager;
struct KernelBuffer;

/// Makes \p buffer resident for the batch \p state builds: the 64-bit field
/// \p stateOffset bytes into the surface-state buffer (a SurfaceState's
/// address dword 8, or dword 10 for its aux surface) gets the buffer's
/// address plus \p delta, the relocation is recorded (\p isWrite: the GPU
/// writes the buffer), the buffer's full size is charged to the batch's
/// footprint unless the batch already uses it or it is of the accounting
/// class, and the context's usage slot is stamped. False, with nothing
/// recorded, for a null buffer or when the relocation cannot be kept.
bool addResourceToBatch(IndirectStateManager& state, KernelBuffer* buffer, bool isWrite, uint32_t delta,
                        uint32_t stateOffset);

} // namespace qa
