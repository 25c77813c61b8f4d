//===- hw/SystemKernel.h - The process-wide system routine ----------------===//
//
// Mid-thread compute preemption needs a system routine the GPU runs when it
// saves and restores a thread. One record serves every context of the
// process; contexts that preempt mid-thread hold a reference on it and the
// last reference frees it. The back-end compiler fills in the routine.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
class IndirectStateManager;

struct SystemKernel {
  uint32_t references;
  /// The kind of routine the record was made for (2: mid-thread
  /// preemption).
  uint32_t kind;
  /// The uploaded routine; null until the compiler has provided one.
  GpuResource* routine;
};

/// Takes a reference on the process-wide record, making it on first use.
/// Null when it cannot be made.
SystemKernel* acquireSystemKernel(IndirectStateManager& manager, uint32_t kind);

/// Drops a reference; the last one frees the record through
/// releaseSystemKernel.
void releaseSystemKernelReference();

/// The process-wide record, or null.
SystemKernel* currentSystemKernel();

} // namespace qa
