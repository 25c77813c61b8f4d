//===- device/detail/RegisterSync.h - Cross-process register synchronisation ===//
//
// The synchronisation context of the register-access library: the two named
// semaphores, the shared page of global forcewake counts and this process's
// share of them, and the choice of what an access needs around it.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_DETAIL_REGISTERSYNC_H
#define QA_DEVICE_DETAIL_REGISTERSYNC_H

#include "device/PlatformRecords.h"
#include "device/RegisterAccess.h"

#include <cstdint>
#include <semaphore.h>

namespace qa {

/// Bytes of the shared forcewake page; bytes 0, 4 and 8 hold the global
/// counts of domains 1, 2 and 3.
constexpr uint32_t SharedPageSize = 4096;

struct KestraSyncContext {
  KestraContext *owner;
  ForcewakeContext *forcewake;
  sem_t *atomicOpSemaphore;
  sem_t *forcewakeSemaphore;
  /// This process holds that semaphore now.
  bool atomicOpHeld;
  bool forcewakeHeld;
  /// The shared page: three counts summed over all processes.
  int32_t *globalCounts;
  /// This process's share of each global count.
  int32_t localCounts[3];
  /// -1 when none.
  int32_t shmId;
  int32_t productFamily;
};

/// What an access needs around it.
enum SynchronizationType : int32_t {
  SyncNone = -1,
  /// "kestra_atomic_op" and a per-access wake.
  SyncForcewake = 0,
  /// "kestra_atomic_op" alone: the register needs no wake.
  SyncSemaphore = 2,
  /// "kestra_atomic_op" and the indirect access window.
  SyncWindow = 3,
};

/// The type an access of Length bytes at Offset needs; its forcewake domain
/// in Domain.
int32_t GetSynchronizationType(KestraContext *Context, int32_t Op, uint32_t Offset, uint32_t Length,
                               int32_t *Domain);
/// Takes what Type needs: 0, -22 for missing pieces, -1 when a wait timed
/// out or the wake failed (nothing is then held).
int SetSynchronization(KestraContext *Context, int32_t Type, int32_t Domain);
/// Gives back what SetSynchronization took.
void ClearSynchronization(KestraContext *Context, int32_t Type, int32_t Domain);

/// Makes the synchronisation context and its forcewake context; null on
/// failure.
KestraSyncContext *SynchronizationCreate(KestraContext *Context, const PLATFORM *Platform);
/// Attaches the shared page and opens both semaphores: 0, or the failure's
/// negative result with nothing left attached or open.
int MapSyncSharedMemory(KestraSyncContext *Sync);
/// Gives back this process's global wakes and semaphores and frees Sync;
/// null is ignored.
void destroySynchronization(KestraSyncContext *Sync);

enum class KestraSemaphore { AtomicOp, Forcewake };

/// Waits for the semaphore for at most the owner's semaphore time-out:
/// true, with its held flag set; false (with a message) at the time-out.
bool takeSemaphore(KestraSyncContext &Sync, KestraSemaphore Which, const char *Routine);
/// Posts the semaphore when this process holds it.
void giveSemaphore(KestraSyncContext &Sync, KestraSemaphore Which);

} // namespace qa

#endif // QA_DEVICE_DETAIL_REGISTERSYNC_H
