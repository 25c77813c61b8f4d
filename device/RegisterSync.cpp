//===- device/RegisterSync.cpp - Cross-process register synchronisation ---===//
//
// The synchronisation context: the shared page of global forcewake counts,
// the two named semaphores and what each access takes of them.
//
//===----------------------------------------------------------------------===//

#include "device/detail/RegisterSync.h"

#include "device/detail/Forcewake.h"
#include "device/detail/KestraCommon.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace qa {

namespace {

// Applies only when the page or a semaphore is created, and the umask may narrow it for a
// semaphore; an existing object keeps its own mode.
constexpr int SharedObjectMode = 0664;

sem_t *&semaphoreOf(KestraSyncContext &Sync, KestraSemaphore Which) {
  return Which == KestraSemaphore::AtomicOp ? Sync.atomicOpSemaphore : Sync.forcewakeSemaphore;
}

bool &heldFlagOf(KestraSyncContext &Sync, KestraSemaphore Which) {
  return Which == KestraSemaphore::AtomicOp ? Sync.atomicOpHeld : Sync.forcewakeHeld;
}

// The wait becomes an absolute monotonic time whose tv_nsec must stay below 1000000000. For a
// bounded wait of 1500000 us at 10.7 s, Nanos is 700000000 + 500000000 = 1200000000, so one second
// carries over and the deadline is 12 s and 200000000 ns.
timespec deadlineAfter(int64_t TimeoutUs) {
  const int64_t Us = boundedTimeoutUs(TimeoutUs);
  timespec Now;
  clock_gettime(CLOCK_MONOTONIC, &Now);
  const int64_t Nanos = Now.tv_nsec + (Us % 1000000) * 1000;
  timespec Deadline;
  Deadline.tv_sec = Now.tv_sec + Us / 1000000 + Nanos / 1000000000;
  Deadline.tv_nsec = Nanos % 1000000000;
  return Deadline;
}

void closeSemaphore(sem_t *&Semaphore) {
  if (Semaphore)
    sem_close(Semaphore);
  // Cleared through the reference, so destroySynchronization can close again after a failed
  // MapSyncSharedMemory without closing twice.
  Semaphore = nullptr;
}

void closeSemaphores(KestraSyncContext &Sync) {
  closeSemaphore(Sync.atomicOpSemaphore);
  closeSemaphore(Sync.forcewakeSemaphore);
}

void detachPage(KestraSyncContext &Sync) {
  if (Sync.globalCounts)
    shmdt(Sync.globalCounts);
  Sync.globalCounts = nullptr;
}

// The initial value 1 lets one holder in at a time. It counts only for the process that creates
// the name; later openers join the current count, even 0 while a holder is inside.
sem_t *openSemaphore(const char *Name) { return sem_open(Name, O_CREAT, SharedObjectMode, 1); }

} // namespace

bool takeSemaphore(KestraSyncContext &Sync, KestraSemaphore Which, const char *Routine) {
  const timespec Deadline = deadlineAfter(Sync.owner->params.SemaphoreTimeoutUs);
  sem_t *Semaphore = semaphoreOf(Sync, Which);
  int Result;
  // The deadline is absolute, so a wait restarted after a signal spends the same allowance instead
  // of beginning a new one.
  do
    Result = sem_clockwait(Semaphore, CLOCK_MONOTONIC, &Deadline);
  while (Result != 0 && errno == EINTR);
  if (Result != 0) {
    const KestraParameters &P = Sync.owner->params;
    kestraMessage(Routine, "Timed out waiting for semaphore %s",
                  Which == KestraSemaphore::AtomicOp ? P.AtomicOpSemaphore : P.ForcewakeSemaphore);
    return false;
  }
  heldFlagOf(Sync, Which) = true;
  return true;
}

// Does nothing unless the flag is set, which lets destroySynchronization call it in either state.
// A surplus post would raise the count to 2 and admit two holders at once.
void giveSemaphore(KestraSyncContext &Sync, KestraSemaphore Which) {
  bool &Held = heldFlagOf(Sync, Which);
  if (!Held)
    return;
  // Cleared before the post: afterwards another thread sharing the context could take the
  // semaphore and set the flag, and a late clear would wipe out that mark.
  Held = false;
  sem_post(semaphoreOf(Sync, Which));
}

int32_t GetSynchronizationType(KestraContext *Context, int32_t Op, uint32_t Offset, uint32_t Length,
                               int32_t *Domain) {
  if (!Context || !Domain || !Context->sync || !Context->forcewake) {
    kestraMessage("GetSynchronizationType", "NULL arguments");
    return SyncNone;
  }
  if (!Context->forcewake->domainOf) {
    kestraMessage("GetSynchronizationType", "NULL function pointer");
    return SyncNone;
  }
  *Domain = Context->forcewake->domainOf(Op, Offset);
  if (*Domain == 0)
    return SyncSemaphore;
  // Only requests of at most 16 bytes in whole 32-bit words can use the window: 8 bytes go on to
  // the next test, while 20 or 6 bytes take a forcewake whatever the family.
  if (Length > 16 || Length % 4 != 0)
    return SyncForcewake;
  // The comparison relies on the numeric order of the product families.
  if ((Op == RegisterRead || Op == RegisterWrite) && Context->sync->productFamily > PRODUCT_PALVINE)
    return SyncWindow;
  return SyncForcewake;
}

int SetSynchronization(KestraContext *Context, int32_t Type, int32_t Domain) {
  if (Type == SyncNone)
    return 0;
  if (!Context || !Context->sync || !Context->forcewake || !Context->sync->atomicOpSemaphore) {
    kestraMessage("SetSynchronization", "NULL contexts");
    return -22;
  }
  if (!Context->forcewake->set) {
    kestraMessage("SetSynchronization", "NULL function pointer");
    return -22;
  }
  KestraSyncContext &Sync = *Context->sync;
  if (!takeSemaphore(Sync, KestraSemaphore::AtomicOp, "SetSynchronization"))
    return -1;
  // The wake is taken inside the atomic-op semaphore, the fixed order that keeps two processes
  // from each holding one semaphore while waiting for the other. If it fails the semaphore goes
  // back, so a result of -1 leaves nothing to clear.
  if (Type == SyncForcewake && !Context->forcewake->set(&Sync, Domain)) {
    giveSemaphore(Sync, KestraSemaphore::AtomicOp);
    return -1;
  }
  return 0;
}

void ClearSynchronization(KestraContext *Context, int32_t Type, int32_t Domain) {
  if (Type == SyncNone)
    return;
  if (!Context || !Context->sync || !Context->forcewake || !Context->sync->atomicOpSemaphore) {
    kestraMessage("ClearSynchronization", "NULL contexts");
    return;
  }
  if (!Context->forcewake->clear) {
    kestraMessage("ClearSynchronization", "NULL function pointer");
    return;
  }
  // Undone in reverse order: the wake goes while the atomic-op semaphore still keeps other
  // processes out.
  if (Type == SyncForcewake)
    Context->forcewake->clear(Context->sync, Domain);
  giveSemaphore(*Context->sync, KestraSemaphore::AtomicOp);
}

KestraSyncContext *SynchronizationCreate(KestraContext *Context, const PLATFORM *Platform) {
  if (!Context || !Platform) {
    kestraMessage("SynchronizationCreate", "NULL arguments");
    return nullptr;
  }
  // Opens the existing segment or creates a zero-filled one, so counts start at 0. It fails if the
  // existing segment is smaller than SharedPageSize.
  const int ShmId = shmget(Context->params.SharedPageKey, SharedPageSize, IPC_CREAT | SharedObjectMode);
  if (ShmId < 0) {
    kestraMessage("SynchronizationCreate", "Unable to initialize shm interface");
    return nullptr;
  }
  auto *Sync = new (std::nothrow) KestraSyncContext();
  if (!Sync) {
    kestraMessage("SynchronizationCreate", "Error allocating memory for synchronization context: %s",
                  std::strerror(ENOMEM));
    return nullptr;
  }
  Sync->owner = Context;
  Sync->productFamily = Platform->eProductFamily;
  Sync->shmId = ShmId;
  Context->sync = Sync;
  if (MapSyncSharedMemory(Sync) == 0) {
    if (ForcewakeContext *Forcewake = ForcewakeInitialize(Context, 2, 4)) {
      Sync->forcewake = Forcewake;
      Context->forcewake = Forcewake;
      return Sync;
    }
  }
  // When ForcewakeInitialize fails, Sync->forcewake is still null, so this releases the page and
  // semaphores without giving back a global wake.
  destroySynchronization(Sync);
  Context->sync = nullptr;
  return nullptr;
}

int MapSyncSharedMemory(KestraSyncContext *Sync) {
  if (Sync->shmId < 0) {
    kestraMessage("MapSyncSharedMemory", "Unable to open shm id '%d'", Sync->shmId);
    return Sync->shmId;
  }
  const KestraParameters &P = Sync->owner->params;
  void *Page = shmat(Sync->shmId, nullptr, 0);
  if (Page == reinterpret_cast<void *>(-1)) {
    kestraMessage("MapSyncSharedMemory", "Failed to map global forcewake count: %s", std::strerror(errno));
  } else {
    Sync->globalCounts = static_cast<int32_t *>(Page);
    Sync->atomicOpSemaphore = openSemaphore(P.AtomicOpSemaphore);
    if (Sync->atomicOpSemaphore == SEM_FAILED) {
      // Null replaces SEM_FAILED because closeSemaphore takes a non-null pointer for an open
      // semaphore.
      Sync->atomicOpSemaphore = nullptr;
      kestraMessage("MapSyncSharedMemory", "Failed to initialize atomic operation semaphore: %s",
                    std::strerror(errno));
    } else {
      Sync->forcewakeSemaphore = openSemaphore(P.ForcewakeSemaphore);
      if (Sync->forcewakeSemaphore != SEM_FAILED)
        return 0;
      Sync->forcewakeSemaphore = nullptr;
      kestraMessage("MapSyncSharedMemory", "Failed to initialize forcewake semaphore: %s",
                    std::strerror(errno));
    }
  }
  closeSemaphores(*Sync);
  detachPage(*Sync);
  Sync->shmId = -1;
  return -1;
}

void destroySynchronization(KestraSyncContext *Sync) {
  if (!Sync)
    return;
  // Given back first, because the clearGlobal calls below need the forcewake semaphore and would
  // wait in vain for one this process still holds.
  giveSemaphore(*Sync, KestraSemaphore::AtomicOp);
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  // Give back exactly this process's global wakes, each inside
  // "kestra_forcewake" as every change of the counts is; the last
  // reference of a domain releases it.
  ForcewakeContext *Forcewake = Sync->forcewake;
  // Left copies the count, so at most that many calls are made whatever clearGlobal does to it. A
  // failed call abandons only its own domain.
  if (Forcewake && Forcewake->clearGlobal && Sync->globalCounts) {
    for (int32_t Domain = 1; Domain <= 3; ++Domain)
      for (int32_t Left = Sync->localCounts[Domain - 1]; Left > 0; --Left)
        if (!Forcewake->clearGlobal(Sync, Domain))
          break;
  }
  // Released only now, since the loop above needs the forcewake object, the semaphores and the
  // page.
  destroyForcewake(Forcewake);
  Sync->forcewake = nullptr;
  closeSemaphores(*Sync);
  detachPage(*Sync);
  Sync->shmId = -1;
  delete Sync;
}

} // namespace qa
