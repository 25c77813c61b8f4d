//===- device/Forcewake.cpp - Keeping the GPU's power domains awake -------===//
//
// The forcewake context, its per-family operation sets, the three wake
// mechanisms and the indirect access window. A per-access wake holds
// "kestra_forcewake" from its set to its clear; a global wake holds it only
// while it changes the counts in the shared page, which keep the domain
// awake until the last process gives its wake back.
//
//===----------------------------------------------------------------------===//

#include "device/detail/Forcewake.h"

#include "device/PlatformRecords.h"
#include "device/detail/KestraCommon.h"
#include "device/detail/RegisterSync.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace qa {

namespace {

// Keeps register domains awake around accesses, with the mechanism chosen by product family.
// ForcewakeInitialize copies the family's function pointers into a new context; its domain
// operation maps an offset to a domain number, which the register mechanisms expand to a mask of
// domains to wake. A per-access set that succeeds must be followed by its clear, because the
// semaphore passes from one to the other. Global sets and clears are complete in themselves and
// meet in globalCounts, while localCounts follows what this process added. windowAccess is
// separate: it moves words through a data and control register pair.
constexpr uint32_t WindowData = 0xF40;
constexpr uint32_t WindowControl = 0xF44;
constexpr uint32_t WindowOffsetMask = 0x3FFFF;
constexpr uint32_t WindowBusy = 0x80000000;

/// A wake register of a domain and the register that acknowledges it.
struct WakeRegister {
  // One bit as forcewakeDomainMask numbers them: 2, 4 and 8 for domains 1, 2 and 3. Requests are
  // matched by AND, so domain -2, mask 6, selects the registers of domains 1 and 2.
  uint32_t DomainMask;
  uint32_t Wake;
  uint32_t Ack;
};

/// A register mechanism: its wake registers in the order they are woken.
struct WakeMechanism {
  const WakeRegister *Registers;
  size_t NumRegisters;
  /// A release waits until the acknowledge bit is clear.
  bool PollRelease;
  // Names the routine in the timeout message of a wake. The release message has a fixed name,
  // since just one of the two mechanisms polls on release.
  const char *WakeRoutine;
};

// Domain 3, bit 8, has no row here. A wake of mask 14 writes both registers and passes over that
// bit, and a wake of mask 8 alone succeeds without a write.
constexpr WakeRegister PairRegisters[] = {{4, 0x1300B0, 0x1300B4}, {2, 0x1300B8, 0x1300BC}};
constexpr WakeRegister Orv9Registers[] = {
    {2, 0xA270, 0x0D88}, {4, 0xA278, 0x0D84}, {8, 0xA188, 0x130044}};

constexpr WakeMechanism PairMechanism = {PairRegisters, 2, false, "wakeDomainsLp"};
constexpr WakeMechanism Orv9Mechanism = {Orv9Registers, 3, true, "wakeDomainsOrv9"};

/// Masked writes: the upper half selects the bits the lower half sets.
constexpr uint32_t maskedSet(uint32_t Bit) { return Bit | Bit << 16; }
// Bit must lie in the lower 16 bits. For bit 2, a set writes 0x20002 and a clear writes 0x20000;
// other wake bits in the same register keep their state, so access and global wakes can share it.
constexpr uint32_t maskedClear(uint32_t Bit) { return Bit << 16; }

// Goes on after a timeout, so every selected domain still gets its clear write; the result is
// false if any acknowledge stayed set. Without PollRelease the result is true as soon as the
// writes are out.
bool releaseDomains(const KestraContext &Context, const WakeMechanism &M, uint32_t Mask, uint32_t Bit) {
  bool Released = true;
  for (size_t I = 0; I < M.NumRegisters; ++I) {
    const WakeRegister &R = M.Registers[I];
    if (!(Mask & R.DomainMask))
      continue;
    mmioWrite32(Context, R.Wake, maskedClear(Bit));
    if (M.PollRelease && !pollRegister(Context, R.Ack, Bit, false, Context.params.PollTimeoutUs)) {
      kestraMessage("releaseDomainsOrv9", "Timed out waiting for register 0x%x", R.Ack);
      Released = false;
    }
  }
  return Released;
}

/// Wakes each domain of Mask and waits for its acknowledge; when one never
/// comes, releases what it woke and fails.
bool wakeDomains(const KestraContext &Context, const WakeMechanism &M, uint32_t Mask, uint32_t Bit) {
  uint32_t Woken = 0;
  for (size_t I = 0; I < M.NumRegisters; ++I) {
    const WakeRegister &R = M.Registers[I];
    if (!(Mask & R.DomainMask))
      continue;
    mmioWrite32(Context, R.Wake, maskedSet(Bit));
    // Recorded before the poll, because the wake bit is already written: a domain whose
    // acknowledge times out must be released along with the earlier ones.
    Woken |= R.DomainMask;
    if (!pollRegister(Context, R.Ack, Bit, true, Context.params.PollTimeoutUs)) {
      kestraMessage(M.WakeRoutine, "Timed out waiting for register 0x%x", R.Ack);
      releaseDomains(Context, M, Woken, Bit);
      return false;
    }
  }
  return true;
}

/// The register-access context behind Sync when Sync has every part an
/// operation uses; else null, with the message.
KestraContext *partsOf(KestraSyncContext *Sync, const char *Routine) {
  if (!Sync || !Sync->owner || !Sync->forcewake || !Sync->forcewakeSemaphore || !Sync->globalCounts ||
      !Sync->owner->registers) {
    kestraMessage(Routine, "NULL context(s)");
    return nullptr;
  }
  return Sync->owner;
}

// Register mechanisms.

bool setRegisterWake(KestraSyncContext *Sync, int32_t Domain, const WakeMechanism &M, const char *Routine) {
  // Success returns with the semaphore held. The access bit has no count, so if two accesses
  // overlapped, the first clear would let the domain sleep under the second. A global set or clear
  // must not come between this call and its clear, as it would ask for the same semaphore.
  KestraContext *Context = partsOf(Sync, Routine);
  if (!Context || !takeSemaphore(*Sync, KestraSemaphore::Forcewake, Routine))
    return false;
  if (wakeDomains(*Context, M, forcewakeDomainMask(Domain), Sync->forcewake->accessWakeBit))
    return true;
  // A failed set has already given the semaphore back and released its domains, so the caller must
  // not call the clear after it.
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return false;
}

// Takes no semaphore, since it ends the hold that a successful set began. The semaphore is given
// back even when a release times out, so that a stuck domain does not block later wakes.
bool clearRegisterWake(KestraSyncContext *Sync, int32_t Domain, const WakeMechanism &M, const char *Routine) {
  KestraContext *Context = partsOf(Sync, Routine);
  if (!Context)
    return false;
  const bool Released =
      releaseDomains(*Context, M, forcewakeDomainMask(Domain), Sync->forcewake->accessWakeBit);
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return Released;
}

/// Drops one global reference of each single domain of Mask, releasing a
/// domain whose count reaches 0. Runs inside "kestra_forcewake".
bool dropGlobalWakes(KestraSyncContext &Sync, const WakeMechanism &M, uint32_t Mask) {
  bool Released = true;
  for (int32_t Domain = 1; Domain <= 3; ++Domain) {
    const uint32_t Bit = forcewakeDomainMask(Domain);
    if (!(Mask & Bit))
      continue;
    int32_t &Global = Sync.globalCounts[Domain - 1];
    // A count of 2 drops to 1 without touching the register; 1 drops to 0 and releases the domain.
    // A count already at 0 stays there, so an unmatched clear cannot make it negative.
    if (Global > 0 && --Global == 0)
      Released &= releaseDomains(*Sync.owner, M, Bit, Sync.forcewake->globalWakeBit);
    if (Sync.localCounts[Domain - 1] > 0)
      --Sync.localCounts[Domain - 1];
  }
  return Released;
}

bool setGlobalRegisterWake(KestraSyncContext *Sync, int32_t Domain, const WakeMechanism &M,
                           const char *Routine) {
  KestraContext *Context = partsOf(Sync, Routine);
  if (!Context || !takeSemaphore(*Sync, KestraSemaphore::Forcewake, Routine))
    return false;
  const uint32_t Mask = forcewakeDomainMask(Domain);
  uint32_t Counted = 0;
  // Starts true so that domain 0, whose mask is 0, counts nothing and succeeds.
  bool Woken = true;
  for (int32_t Single = 1; Single <= 3; ++Single) {
    const uint32_t Bit = forcewakeDomainMask(Single);
    if (!(Mask & Bit))
      continue;
    int32_t &Global = Sync->globalCounts[Single - 1];
    // A non-zero count means the domain is already held awake, so the register is written only for
    // the first reference.
    Woken = Global != 0 || wakeDomains(*Context, M, Bit, Sync->forcewake->globalWakeBit);
    if (!Woken)
      break;
    ++Global;
    ++Sync->localCounts[Single - 1];
    // For domain -1, mask 14, if domains 1 and 2 succeed and 3 times out, Counted is 6. Domain 3
    // is left out because wakeDomains has already released it and its count was never raised.
    Counted |= Bit;
  }
  // A wake that failed half-way takes nothing: the domains it counted are
  // given back.
  if (!Woken)
    dropGlobalWakes(*Sync, M, Counted);
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return Woken;
}

// False can mean that a release timed out after the counts were lowered. Calling again would then
// give up a further reference.
bool clearGlobalRegisterWake(KestraSyncContext *Sync, int32_t Domain, const WakeMechanism &M,
                             const char *Routine) {
  KestraContext *Context = partsOf(Sync, Routine);
  if (!Context || !takeSemaphore(*Sync, KestraSemaphore::Forcewake, Routine))
    return false;
  const bool Released = dropGlobalWakes(*Sync, M, forcewakeDomainMask(Domain));
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return Released;
}

// The four operations of a register mechanism, under their families' names.
#define REGISTER_WAKE_OPERATIONS(Suffix, Mechanism)                                                         \
  bool SetForcewake_##Suffix(KestraSyncContext *Sync, int32_t Domain) {                                      \
    return setRegisterWake(Sync, Domain, Mechanism, "SetForcewake_" #Suffix);                                \
  }                                                                                                          \
  bool ClearForcewake_##Suffix(KestraSyncContext *Sync, int32_t Domain) {                                    \
    return clearRegisterWake(Sync, Domain, Mechanism, "ClearForcewake_" #Suffix);                            \
  }                                                                                                          \
  bool SetGlobalForcewake_##Suffix(KestraSyncContext *Sync, int32_t Domain) {                                \
    return setGlobalRegisterWake(Sync, Domain, Mechanism, "SetGlobalForcewake_" #Suffix);                    \
  }                                                                                                          \
  bool ClearGlobalForcewake_##Suffix(KestraSyncContext *Sync, int32_t Domain) {                              \
    return clearGlobalRegisterWake(Sync, Domain, Mechanism, "ClearGlobalForcewake_" #Suffix);                \
  }

// Each use defines four functions with the plain signature the operation tables need. The suffix
// also goes into the routine names that are logged.
REGISTER_WAKE_OPERATIONS(Orv7LP, PairMechanism)
REGISTER_WAKE_OPERATIONS(Orv9, Orv9Mechanism)
#undef REGISTER_WAKE_OPERATIONS

bool forcewakeNoopOpen(ForcewakeContext *, const KestraContext *) { return true; }
bool forcewakeNoopClose(ForcewakeContext *) { return true; }

// The debugfs mechanism: the kernel keeps the GPU awake while the file is
// open. Its global wake counts in domain 2 whatever the domain.

constexpr int32_t DebugfsCountDomain = 2;

// Tests only that the file exists and is writable, and opens nothing: opening it would already
// keep the GPU awake. A false result makes ForcewakeInitialize fail.
bool checkForcewakeFile(ForcewakeContext *Forcewake, const KestraContext *Context) {
  Forcewake->fileDescriptor = -1;
  const char *Path = Context->params.ForcewakeFile;
  return access(Path, F_OK) == 0 && access(Path, W_OK) == 0;
}

int OpenForcewake_Orv7_5(const char *Path) {
  const int Fd = open(Path, O_WRONLY);
  if (Fd >= 0)
    return Fd;
  if (errno == ENOENT)
    kestraMessage("OpenForcewake_Orv7_5", "FW file %s doesn't exist", Path);
  else
    kestraMessage("OpenForcewake_Orv7_5", "Unable to open %s:  %s", Path, std::strerror(errno));
  return -1;
}

// Resets both fields, so a repeated call closes nothing and cannot hit a descriptor number that
// has since been reused.
void closeForcewakeFile(ForcewakeContext &Forcewake) {
  if (Forcewake.fileDescriptor >= 0)
    close(Forcewake.fileDescriptor);
  Forcewake.fileDescriptor = -1;
  Forcewake.accessOwnsFile = false;
}

bool SetForcewake_Orv7_5(KestraSyncContext *Sync, int32_t) {
  KestraContext *Context = partsOf(Sync, "SetForcewake_Orv7_5");
  if (!Context || !takeSemaphore(*Sync, KestraSemaphore::Forcewake, "SetForcewake_Orv7_5"))
    return false;
  ForcewakeContext &Forcewake = *Sync->forcewake;
  // A global wake opened the file. accessOwnsFile stays false, which tells the clear to leave the
  // descriptor alone; the semaphore is held on this path too.
  if (Forcewake.fileDescriptor >= 0)
    return true;
  // Without the file the domain sleeps and its registers read wrong: the
  // access fails instead.
  Forcewake.fileDescriptor = OpenForcewake_Orv7_5(Context->params.ForcewakeFile);
  if (Forcewake.fileDescriptor < 0) {
    Forcewake.fileDescriptor = -1;
    giveSemaphore(*Sync, KestraSemaphore::Forcewake);
    return false;
  }
  Forcewake.accessOwnsFile = true;
  return true;
}

bool ClearForcewake_Orv7_5(KestraSyncContext *Sync, int32_t) {
  if (!partsOf(Sync, "ClearForcewake_Orv7_5"))
    return false;
  // A descriptor a global wake holds stays open.
  if (Sync->forcewake->accessOwnsFile)
    closeForcewakeFile(*Sync->forcewake);
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return true;
}

bool SetGlobalForcewake_Orv7_5(KestraSyncContext *Sync, int32_t) {
  KestraContext *Context = partsOf(Sync, "SetGlobalForcewake_Orv7_5");
  if (!Context || !takeSemaphore(*Sync, KestraSemaphore::Forcewake, "SetGlobalForcewake_Orv7_5"))
    return false;
  ForcewakeContext &Forcewake = *Sync->forcewake;
  int32_t &Global = Sync->globalCounts[DebugfsCountDomain - 1];
  // A descriptor still open from an earlier wake is kept, not leaked.
  if (Global == 0 && Forcewake.fileDescriptor < 0) {
    Forcewake.fileDescriptor = OpenForcewake_Orv7_5(Context->params.ForcewakeFile);
    if (Forcewake.fileDescriptor < 0) {
      Forcewake.fileDescriptor = -1;
      giveSemaphore(*Sync, KestraSemaphore::Forcewake);
      return false;
    }
  }
  // Counted only once the file is open, so a failed wake leaves both counts as they were.
  ++Global;
  ++Sync->localCounts[DebugfsCountDomain - 1];
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return true;
}

bool ClearGlobalForcewake_Orv7_5(KestraSyncContext *Sync, int32_t) {
  if (!partsOf(Sync, "ClearGlobalForcewake_Orv7_5") ||
      !takeSemaphore(*Sync, KestraSemaphore::Forcewake, "ClearGlobalForcewake_Orv7_5"))
    return false;
  int32_t &Global = Sync->globalCounts[DebugfsCountDomain - 1];
  // The semaphore keeps per-access wakes out here, so an open descriptor is not in use by one.
  // Without a descriptor in this context the close does nothing.
  if (Global > 0 && --Global == 0)
    closeForcewakeFile(*Sync->forcewake);
  int32_t &Local = Sync->localCounts[DebugfsCountDomain - 1];
  if (Local > 0)
    --Local;
  giveSemaphore(*Sync, KestraSemaphore::Forcewake);
  return true;
}

// Leaves the context allocated; destroyForcewake deletes it after this returns.
bool DestroyForcewake_Orv7_5(ForcewakeContext *Forcewake) {
  if (!Forcewake) {
    kestraMessage("DestroyForcewake_Orv7_5", "NULL argument");
    return false;
  }
  return true;
}

struct OperationSet {
  ProductFamily Family;
  ForcewakeOperations Operations;
};

// The initialisers are positional and must follow the member order of ForcewakeOperations. Set and
// clear have the same signature, so a swap would still compile. The domain function is a parameter
// because families that share a mechanism map offsets differently.
constexpr ForcewakeOperations debugfsOperations(ForcewakeDomainOp DomainOf) {
  return {checkForcewakeFile, DestroyForcewake_Orv7_5, DomainOf,
          SetForcewake_Orv7_5, ClearForcewake_Orv7_5,
          SetGlobalForcewake_Orv7_5, ClearGlobalForcewake_Orv7_5};
}

constexpr ForcewakeOperations registerPairOperations(ForcewakeDomainOp DomainOf) {
  return {forcewakeNoopOpen, forcewakeNoopClose, DomainOf,
          SetForcewake_Orv7LP, ClearForcewake_Orv7LP,
          SetGlobalForcewake_Orv7LP, ClearGlobalForcewake_Orv7LP};
}

constexpr ForcewakeOperations threeRegisterOperations(ForcewakeDomainOp DomainOf) {
  return {forcewakeNoopOpen, forcewakeNoopClose, DomainOf,
          SetForcewake_Orv9, ClearForcewake_Orv9,
          SetGlobalForcewake_Orv9, ClearGlobalForcewake_Orv9};
}

// A family without a row here gets no forcewake context: operationsOf returns null and
// ForcewakeInitialize fails.
constexpr OperationSet OperationSets[] = {
    {PRODUCT_TEMBRAL, debugfsOperations(forcewakeDomainOfTmb)},
    {PRODUCT_SOLMORE, registerPairOperations(forcewakeDomainOfSlq)},
    {PRODUCT_MIRRANT, debugfsOperations(forcewakeDomainOfMrn)},
    {PRODUCT_PALVINE, registerPairOperations(forcewakeDomainOfPvn)},
    {PRODUCT_VARDOCK, threeRegisterOperations(forcewakeDomainOfOrv9)},
    {PRODUCT_COBRIK, threeRegisterOperations(forcewakeDomainOfOrv9)},
};

const OperationSet *operationsOf(int32_t Family) {
  for (const OperationSet &Ops : OperationSets)
    if (Ops.Family == Family)
      return &Ops;
  return nullptr;
}

} // namespace

// Context->sync must be set beforehand, as the family is read from it. The caller owns the result,
// frees it with destroyForcewake and has to store it in the sync context, where the operations
// look for it.
ForcewakeContext *ForcewakeInitialize(KestraContext *Context, uint32_t AccessWakeBit, uint32_t GlobalWakeBit) {
  if (!Context || !Context->sync) {
    kestraMessage("ForcewakeInitialize", "NULL argument");
    return nullptr;
  }
  auto *Forcewake = new (std::nothrow) ForcewakeContext();
  if (!Forcewake) {
    kestraMessage("ForcewakeInitialize", "Error allocating memory for forcewake context: %s",
                  std::strerror(ENOMEM));
    return nullptr;
  }
  Forcewake->accessWakeBit = AccessWakeBit;
  Forcewake->globalWakeBit = GlobalWakeBit;
  Forcewake->fileDescriptor = -1;
  const int32_t Family = Context->sync->productFamily;
  const OperationSet *Ops = operationsOf(Family);
  if (!Ops) {
    kestraMessage("ForcewakeInitialize", "Forcewake not supported for eProductFamily = %d", Family);
    delete Forcewake;
    return nullptr;
  }
  // Assigns the base part only, so the wake bits and descriptor set above survive. It must precede
  // the open call, which goes through the copied pointer.
  static_cast<ForcewakeOperations &>(*Forcewake) = Ops->Operations;
  if (!Forcewake->open(Forcewake, Context)) {
    destroyForcewake(Forcewake);
    return nullptr;
  }
  // Set last, so the open and close hooks cannot rely on owner during creation.
  Forcewake->owner = Context;
  return Forcewake;
}

void destroyForcewake(ForcewakeContext *Forcewake) {
  if (!Forcewake)
    return;
  if (Forcewake->close)
    Forcewake->close(Forcewake);
  delete Forcewake;
}

// Moves whole words: a Length of 10 transfers 8 bytes, and one below 4 succeeds without an access.
// The domain code is worked out once, so the range must lie within one domain. After a timeout,
// the words before the failing one have already been transferred. Overlapping calls would mix
// their words in the shared registers, and no semaphore is taken here.
bool windowAccess(const KestraContext &Context, int32_t Op, int32_t Domain, void *Buffer, uint32_t Offset,
                  uint32_t Length) {
  const uint32_t Code = windowDomainCode(Domain);
  const uint32_t ReadFlag = Op == RegisterRead ? 1 : 0;
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  for (uint32_t I = 0; I < Length / 4; ++I, Offset += 4) {
    uint32_t Word;
    if (Op == RegisterWrite) {
      // Copied bytewise because Buffer need not be aligned. The data register must be filled
      // before the control write that starts the transfer.
      std::memcpy(&Word, Bytes + 4 * I, 4);
      mmioWrite32(Context, WindowData, Word);
    }
    // A read at 0x2034 in domain 2 has code 1 and gives 0x11002034; the second write adds the busy
    // bit, 0x91002034. Offset bits above 0x3FFFF are dropped, which keeps them out of the flag and
    // code fields.
    const uint32_t Control = (Offset & WindowOffsetMask) | ReadFlag << 24 | Code << 28;
    mmioWrite32(Context, WindowControl, Control);
    mmioWrite32(Context, WindowControl, Control | WindowBusy);
    if (!pollRegister(Context, WindowControl, WindowBusy, false, Context.params.PollTimeoutUs)) {
      kestraMessage("windowAccess", "Timed out waiting for register 0x%x", WindowControl);
      return false;
    }
    if (Op == RegisterRead) {
      // Valid only after the busy bit has cleared, so the read has to follow the poll.
      Word = mmioRead32(Context, WindowData);
      std::memcpy(Bytes + 4 * I, &Word, 4);
    }
  }
  return true;
}

} // namespace qa
