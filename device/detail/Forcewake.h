//===- device/detail/Forcewake.h - Keeping the GPU's power domains awake --===//
//
// The forcewake side of the register-access library. A register belongs to
// a power domain that must be held awake while it is accessed; which one
// depends on the product family. Three mechanisms wake a domain: a debugfs
// file held open, a pair of wake registers with acknowledge registers, and
// three per-domain wake registers; two families also reach registers
// through an indirect access window that needs no wake.
//
// Forcewake domains: 0 none; 1, 2 and 3 single domains; -1 all three; -2
// domains 1 and 2.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_DETAIL_FORCEWAKE_H
#define QA_DEVICE_DETAIL_FORCEWAKE_H

#include "device/RegisterAccess.h"

#include <cstdint>

namespace qa {

/// Whether the mechanism is usable on this machine.
using ForcewakeOpenOp = bool (*)(ForcewakeContext *Forcewake, const KestraContext *Context);
using ForcewakeFileOp = bool (*)(ForcewakeContext *Forcewake);
using ForcewakeDomainOp = int32_t (*)(int32_t Op, uint32_t Offset);
/// A wake or its release: true when it took effect.
using ForcewakeWakeOp = bool (*)(KestraSyncContext *Sync, int32_t Domain);

/// A family's operations.
struct ForcewakeOperations {
  ForcewakeOpenOp open;
  /// Called before the context is freed.
  ForcewakeFileOp close;
  ForcewakeDomainOp domainOf;
  /// Per-access wake and release.
  ForcewakeWakeOp set;
  ForcewakeWakeOp clear;
  /// Counted wake and release, shared by all processes.
  ForcewakeWakeOp setGlobal;
  ForcewakeWakeOp clearGlobal;
};

struct ForcewakeContext : ForcewakeOperations {
  /// Set once the open operation succeeded.
  KestraContext *owner;
  /// The bit a per-access wake sets in the wake registers (2).
  uint32_t accessWakeBit;
  /// The bit a global wake sets (4).
  uint32_t globalWakeBit;
  /// The debugfs file while open, else -1.
  int32_t fileDescriptor;
  /// The open descriptor is the per-access wake's own, not a global wake's.
  bool accessOwnsFile;
};

/// The family's forcewake context, opened; null (with a message) for an
/// unsupported family or when its mechanism is unusable.
ForcewakeContext *ForcewakeInitialize(KestraContext *Context, uint32_t AccessWakeBit,
                                      uint32_t GlobalWakeBit);
/// Closes and frees; null is ignored.
void destroyForcewake(ForcewakeContext *Forcewake);

/// The wake-register bits of a domain: -2 → 6, -1 → 14, 1 → 2, 2 → 4,
/// 3 → 8, anything else → 0.
uint32_t forcewakeDomainMask(int32_t Domain);
/// The indirect window's code of a domain: 1 → 2, 2 → 1, 3 → 0, else 3.
uint32_t windowDomainCode(int32_t Domain);
/// Moves Length / 4 words through the indirect window (reads and writes
/// only); false when the window stays busy past the poll time-out.
bool windowAccess(const KestraContext &Context, int32_t Op, int32_t Domain, void *Buffer,
                  uint32_t Offset, uint32_t Length);

/// The domain an access of each family needs (op 2 is a write).
int32_t forcewakeDomainOfTmb(int32_t Op, uint32_t Offset);
int32_t forcewakeDomainOfSlq(int32_t Op, uint32_t Offset);
int32_t forcewakeDomainOfMrn(int32_t Op, uint32_t Offset);
int32_t forcewakeDomainOfPvn(int32_t Op, uint32_t Offset);
int32_t forcewakeDomainOfOrv9(int32_t Op, uint32_t Offset);

} // namespace qa

#endif // QA_DEVICE_DETAIL_FORCEWAKE_H
