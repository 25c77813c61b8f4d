//===- device/RegisterAccess.cpp - Direct access to the GPU's registers ---===//
//
// The process-wide context with its mapping of the register space, the
// register-I/O routine and the register helpers built on it.
//
//===----------------------------------------------------------------------===//

#include "device/RegisterAccess.h"

#include "device/Platform.h"
#include "device/detail/Forcewake.h"
#include "device/detail/KestraCommon.h"
#include "device/detail/RegisterSync.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace qa {

namespace {

// Maps the GPU's register space once per process and routes register reads, writes and bitwise
// updates through RegisterIO. LRInitialize creates or shares the counted context, and LRDestroy
// tears it down with the last reference. RegisterIO checks the range, takes the synchronisation
// the access calls for, moves the bytes and gives the synchronisation back. The masked write, the
// wait and the mailbox exchange are built on it, while pollRegister reads the mapping through
// mmioRead32 instead.
constexpr uint32_t MailboxCommand = 0x138124;
constexpr uint32_t MailboxData = 0x138128;
constexpr uint32_t MailboxBusy = 0x80000000;
/// RegisterIO's answers.
constexpr int InvalidAccess = -22;
// Marks a request that passed the argument checks but whose synchronisation, window access or
// global wake failed.
constexpr int AccessFailed = -1;
/// sendMailboxCommand's answer when it cannot ask or hear no answer.
constexpr uint32_t MailboxNoAnswer = 4;

// Guards ProcessContext and ReferenceCount in LRInitialize and LRDestroy. RegisterIO does not take
// it, so a caller must hold its reference for as long as it accesses registers.
std::mutex ContextLock;
KestraContext *ProcessContext = nullptr;
int32_t ReferenceCount = 0;

// Opens the resource file, maps it and builds the synchronisation on top. Each failure undoes the
// steps already taken and returns -1, so LRInitialize only has to delete the context.
int LRInitSysfs(KestraContext *Context, const PLATFORM &Platform) {
  Context->fd = open(Context->params.ResourceFile, O_RDWR);
  if (Context->fd < 0) {
    Context->fd = -1;
    return -1;
  }
  Context->mappedLength = RegisterSpaceSize;
  void *Map = mmap(nullptr, RegisterSpaceSize, PROT_READ | PROT_WRITE, MAP_SHARED, Context->fd, 0);
  if (Map == MAP_FAILED) {
    kestraMessage("LRInitSysfs", "mmap failed");
  } else {
    // The mapping is recorded before SynchronizationCreate, which receives the context and may
    // need its registers.
    Context->registers = static_cast<volatile uint8_t *>(Map);
    if (SynchronizationCreate(Context, &Platform))
      return 0;
    kestraMessage("LRInitSysfs", "Failed to create synchronization context");
    munmap(Map, RegisterSpaceSize);
  }
  Context->mappedLength = 0;
  close(Context->fd);
  Context->fd = -1;
  Context->registers = nullptr;
  return -1;
}

// Runs with ContextLock held by LRDestroy and clears ProcessContext at the end, so the next
// LRInitialize builds a new context.
void LRContextDestroy(KestraContext *Context) {
  if (!Context) {
    kestraMessage("LRContextDestroy", "NULL static context");
    return;
  }
  // The synchronisation gives back the global wakes through the registers,
  // so it goes while they are still mapped.
  destroySynchronization(Context->sync);
  Context->sync = nullptr;
  Context->forcewake = nullptr;
  // A non-zero length stands for a live mapping; LRInitSysfs resets it to 0 when setup fails.
  if (Context->mappedLength) {
    munmap(const_cast<uint8_t *>(Context->registers), Context->mappedLength);
    Context->mappedLength = 0;
  }
  if (Context->fd >= 0)
    close(Context->fd);
  delete Context;
  ProcessContext = nullptr;
}

// The operations on one byte range. Reads and writes move 8-byte groups as
// two 32-bit reads of the source stored as one 64-bit write; everything
// else goes by 32-bit words. A 4-, 2- and 1-byte piece finish the range.

void readRange(const volatile uint8_t *Registers, uint8_t *Buffer, uint32_t Length) {
  uint32_t I = 0;
  for (; Length - I >= 8; I += 8) {
    const uint64_t Low = loadRegister<uint32_t>(Registers + I);
    const uint64_t High = loadRegister<uint32_t>(Registers + I + 4);
    // The word at the lower offset becomes the low half: 0x11111111 followed by 0x22222222 gives
    // 0x2222222211111111.
    const uint64_t Group = Low | High << 32;
    // memcpy lets the caller's buffer have any alignment.
    std::memcpy(Buffer + I, &Group, 8);
  }
  if (Length - I >= 4) {
    const uint32_t Piece = loadRegister<uint32_t>(Registers + I);
    std::memcpy(Buffer + I, &Piece, 4);
    I += 4;
  }
  if (Length - I >= 2) {
    const uint16_t Piece = loadRegister<uint16_t>(Registers + I);
    std::memcpy(Buffer + I, &Piece, 2);
    I += 2;
  }
  if (Length - I >= 1)
    Buffer[I] = loadRegister<uint8_t>(Registers + I);
}

void writeRange(volatile uint8_t *Registers, const uint8_t *Buffer, uint32_t Length) {
  uint32_t I = 0;
  for (; Length - I >= 8; I += 8) {
    uint32_t Low, High;
    std::memcpy(&Low, Buffer + I, 4);
    std::memcpy(&High, Buffer + I + 4, 4);
    // Both halves reach the registers in a single 64-bit store, unlike the read side, which loads
    // them separately.
    storeRegister<uint64_t>(Registers + I, uint64_t(Low) | uint64_t(High) << 32);
  }
  if (Length - I >= 4) {
    uint32_t Piece;
    std::memcpy(&Piece, Buffer + I, 4);
    storeRegister<uint32_t>(Registers + I, Piece);
    I += 4;
  }
  if (Length - I >= 2) {
    uint16_t Piece;
    std::memcpy(&Piece, Buffer + I, 2);
    storeRegister<uint16_t>(Registers + I, Piece);
    I += 2;
  }
  if (Length - I >= 1)
    storeRegister<uint8_t>(Registers + I, Buffer[I]);
}

// Applies one operation to a register piece of T's width. And, or and xor load the register,
// combine it with the buffer's value and store the result, leaving the buffer as it was. The load
// and the store are two separate accesses.
template <typename T> void combinePiece(int32_t Op, volatile uint8_t *Register, uint8_t *Buffer) {
  T Value;
  std::memcpy(&Value, Buffer, sizeof(T));
  switch (Op) {
  case RegisterExchange:
    storeRegister<T>(Register, Value);
    Value = loadRegister<T>(Register);
    std::memcpy(Buffer, &Value, sizeof(T));
    return;
  case RegisterAnd:
    storeRegister<T>(Register, T(loadRegister<T>(Register) & Value));
    return;
  case RegisterOr:
    storeRegister<T>(Register, T(loadRegister<T>(Register) | Value));
    return;
  // Xor lands here: runOperation has already taken out reads and writes, and RegisterIO refuses
  // operations beyond RegisterXor.
  default:
    storeRegister<T>(Register, T(loadRegister<T>(Register) ^ Value));
    return;
  }
}

// Works in 32-bit words with no 8-byte step, so a length of 15 becomes three words, then 2 bytes,
// then 1.
void combineRange(int32_t Op, volatile uint8_t *Registers, uint8_t *Buffer, uint32_t Length) {
  uint32_t I = 0;
  for (; Length - I >= 4; I += 4)
    combinePiece<uint32_t>(Op, Registers + I, Buffer + I);
  if (Length - I >= 2) {
    combinePiece<uint16_t>(Op, Registers + I, Buffer + I);
    I += 2;
  }
  if (Length - I >= 1)
    combinePiece<uint8_t>(Op, Registers + I, Buffer + I);
}

// Does no checking of its own; RegisterIO has already bounded Offset, Length and Op.
void runOperation(const KestraContext &Context, int32_t Op, uint32_t Offset, uint8_t *Buffer, uint32_t Length) {
  volatile uint8_t *Registers = Context.registers + Offset;
  if (Op == RegisterRead)
    readRange(Registers, Buffer, Length);
  else if (Op == RegisterWrite)
    writeRange(Registers, Buffer, Length);
  else
    combineRange(Op, Registers, Buffer, Length);
}

} // namespace

void kestraMessage(const char *Routine, const char *Format, ...) {
  char Line[512];
  const int Head = std::snprintf(Line, sizeof(Line), "E/KESTRA: %s - ", Routine);
  // snprintf returns the length it wanted to write. When the routine name alone fills the line,
  // the formatted part is skipped, which keeps the remaining size from wrapping.
  if (Head > 0 && size_t(Head) < sizeof(Line)) {
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Line + Head, sizeof(Line) - size_t(Head), Format, Args);
    va_end(Args);
  }
  std::fputs(Line, stderr);
}

// Reads the register before looking at the clock, so at least one read happens even with a tiny
// timeout. It bypasses RegisterIO and takes no synchronisation itself.
bool pollRegister(const KestraContext &Context, uint32_t Offset, uint32_t Mask, bool Set, int64_t TimeoutUs) {
  const auto Start = std::chrono::steady_clock::now();
  const std::chrono::microseconds Limit(boundedTimeoutUs(TimeoutUs));
  for (;;) {
    if (((mmioRead32(Context, Offset) & Mask) != 0) == Set)
      return true;
    if (std::chrono::steady_clock::now() - Start > Limit)
      return false;
  }
}

KestraContext *LRInitialize(const KestraParameters &Params) {
  std::lock_guard<std::mutex> Guard(ContextLock);
  // An existing context is shared as it is: the Params of later callers are ignored, and each such
  // call needs its own LRDestroy.
  if (ProcessContext) {
    ++ReferenceCount;
    return ProcessContext;
  }
  const int Fd = openDrmDevice();
  if (Fd < 0) {
    kestraMessage("LRInitialize", "Error opening drm device: %s", std::strerror(-Fd));
    return nullptr;
  }
  PLATFORM Platform = {};
  const int Identified = identifyPlatform(Fd, Platform);
  // The DRM device serves only to identify the GPU; register access uses the descriptor that
  // LRInitSysfs opens.
  closeDrmDevice(Fd);
  if (Identified != 0) {
    kestraMessage("LRInitialize", "Error obtaining platform info");
    return nullptr;
  }
  auto *Context = new (std::nothrow) KestraContext();
  if (!Context) {
    kestraMessage("LRInitialize", "Error allocating kestra context: %s", std::strerror(ENOMEM));
    return nullptr;
  }
  Context->fd = -1;
  Context->params = Params;
  if (LRInitSysfs(Context, Platform) != 0) {
    delete Context;
    return nullptr;
  }
  // Published only after setup has succeeded, so a failed attempt leaves no context behind and a
  // later call can try again.
  ProcessContext = Context;
  ReferenceCount = 1;
  return Context;
}

void LRDestroy(KestraContext *Context) {
  if (!Context) {
    kestraMessage("LRDestroy", "NULL argument");
    return;
  }
  std::lock_guard<std::mutex> Guard(ContextLock);
  // The pointer is compared without being dereferenced, so one that is not the current context is
  // ignored.
  if (Context != ProcessContext)
    return;
  // The test sees the count before the decrement: with 2 references the first call leaves 1, and
  // the second destroys the context.
  if (ReferenceCount-- <= 1) {
    ReferenceCount = 0;
    LRContextDestroy(Context);
  }
}

// Checks run from cheapest to most specific, and nothing touches the hardware until all of them
// pass. A zero length succeeds at once, even with a null context.
int RegisterIO(KestraContext *Context, int32_t Op, uint32_t Offset, void *Buffer, uint32_t Length) {
  if (Length == 0)
    return 0;
  // The sum is taken in 64 bits, so offset 0xFFFFFFFC with length 4 is caught here. The 32-bit
  // Offset + Length further down therefore cannot wrap.
  if (uint64_t(Offset) + Length > UINT32_MAX) {
    kestraMessage("RegisterIO", "Unsigned int overflow caused by offset = 0x%x", Offset);
    return InvalidAccess;
  }
  if (!Context) {
    kestraMessage("RegisterIO", "MMIO device not initialized");
    return InvalidAccess;
  }
  const uint32_t Mapped = Context->mappedLength;
  if (Offset >= Mapped || Length > Mapped || Offset + Length > Mapped) {
    kestraMessage("RegisterIO", "Offset 0x%x outside MMIO register address range", Offset);
    return InvalidAccess;
  }
  if (Context->fd < 0) {
    kestraMessage("RegisterIO", "MMIO device not initialized");
    return InvalidAccess;
  }
  if (Op < RegisterRead || Op > RegisterXor)
    return InvalidAccess;
  int32_t Domain = 0;
  // The type and domain found here must be passed unchanged to SetSynchronization and
  // ClearSynchronization so that the two calls pair up.
  const int32_t Type = GetSynchronizationType(Context, Op, Offset, Length, &Domain);
  if (SetSynchronization(Context, Type, Domain) != 0) {
    kestraMessage("RegisterIO", "SetSynchronization failed, register offset 0x%x not accessed\n", Offset);
    return AccessFailed;
  }
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  bool Done = true;
  // Window accesses go through windowAccess instead of the direct mapping at Offset.
  if (Type == SyncWindow)
    Done = windowAccess(*Context, Op, Domain, Bytes, Offset, Length);
  else
    runOperation(*Context, Op, Offset, Bytes, Length);
  // Runs even when windowAccess failed, so the synchronisation taken above is given back on both
  // outcomes.
  ClearSynchronization(Context, Type, Domain);
  return Done ? 0 : AccessFailed;
}

// Answers 0 for a failed read as well as for a register holding 0. Code that must tell them apart
// calls RegisterIO, as writeRegisterMasked does.
uint32_t readRegister(KestraContext *Context, uint32_t Offset) {
  uint32_t Value = 0;
  if (!Context || RegisterIO(Context, RegisterRead, Offset, &Value, 4) != 0)
    return 0;
  return Value;
}

int writeRegister(KestraContext *Context, uint32_t Offset, uint32_t Value) {
  if (!Context)
    return InvalidAccess;
  return RegisterIO(Context, RegisterWrite, Offset, &Value, 4);
}

int writeRegisterMasked(KestraContext *Context, uint32_t Offset, uint32_t Value, uint32_t Mask) {
  if (!Context)
    return InvalidAccess;
  // A read that failed would write guessed bits: it fails the write.
  uint32_t Current = 0;
  if (const int Result = RegisterIO(Context, RegisterRead, Offset, &Current, 4))
    return Result;
  // Bits inside Mask come from Value, the rest from the register. With 0x12345678 current, Mask
  // 0xFF00 and Value 0xABCD, 0x1234AB78 is written.
  return writeRegister(Context, Offset, (Value & Mask) | (Current & ~Mask));
}

// Returns 0 once the masked bits match and 1 on timeout or a null context. Any one bit of Mask
// counts as set. Each turn is a full RegisterIO read with its own synchronisation, and the clock
// is tested before the read.
int waitForRegister(KestraContext *Context, uint32_t Offset, uint32_t Mask, int64_t TimeoutUs, bool ExpectSet) {
  if (!Context)
    return 1;
  const std::chrono::microseconds Limit(boundedTimeoutUs(TimeoutUs));
  const auto Start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - Start > Limit)
      return 1;
    if (((readRegister(Context, Offset) & Mask) != 0) == ExpectSet)
      return 0;
  }
}

uint32_t sendMailboxCommand(KestraContext *Context, uint8_t A, uint8_t B, uint8_t C, uint32_t Data,
                            uint32_t *Out) {
  if (!Context || !Out)
    return MailboxNoAnswer;
  // The data goes first, because the command write that follows carries the busy bit and starts
  // the exchange.
  writeRegister(Context, MailboxData, Data);
  // A fills the low byte, B the next and C the third: 1, 2 and 3 give 0x80030201.
  writeRegister(Context, MailboxCommand, MailboxBusy | uint32_t(C) << 16 | uint32_t(B) << 8 | A);
  // Without an answer the low byte still holds the command's own byte,
  // which could read as success.
  if (waitForRegister(Context, MailboxCommand, MailboxBusy, Context->params.MailboxTimeoutUs, false) != 0)
    return MailboxNoAnswer;
  const uint32_t Status = readRegister(Context, MailboxCommand) & 0xFF;
  // Out is written only for status 0; otherwise the caller's value is left alone.
  if (Status == 0)
    *Out = readRegister(Context, MailboxData);
  return Status;
}

namespace {

/// The forcewake context of a context that has every part a global wake
/// uses, else null.
ForcewakeContext *globalWakeOf(const KestraContext *Context) {
  if (!Context || !Context->registers || !Context->mappedLength || !Context->sync || !Context->forcewake)
    return nullptr;
  return Context->forcewake;
}

} // namespace

// Returns 0 on success, InvalidAccess when the context lacks a needed part or the setGlobal hook,
// and AccessFailed when the hook reports failure.
int acquireGlobalForcewake(KestraContext *Context, int32_t Domain) {
  ForcewakeContext *Forcewake = globalWakeOf(Context);
  if (!Forcewake || !Forcewake->setGlobal)
    return InvalidAccess;
  return Forcewake->setGlobal(Context->sync, Domain) ? 0 : AccessFailed;
}

// Counterpart of acquireGlobalForcewake, with the same answers, for the same Domain through
// clearGlobal.
int releaseGlobalForcewake(KestraContext *Context, int32_t Domain) {
  ForcewakeContext *Forcewake = globalWakeOf(Context);
  if (!Forcewake || !Forcewake->clearGlobal)
    return InvalidAccess;
  return Forcewake->clearGlobal(Context->sync, Domain) ? 0 : AccessFailed;
}

} // namespace qa
