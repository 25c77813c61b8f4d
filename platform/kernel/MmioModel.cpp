//===- platform/kernel/MmioModel.cpp - The GPU's memory-mapped registers --===//
//
// Plain shared memory answers nothing, so a mapping of the register file is
// made read-only: a read is a plain load, and a store faults. The fault
// handler opens the page, snapshots the bytes around the store and sets the
// processor's trap flag; the store runs; the trap handler that follows
// closes the page again, logs what the store changed and serves the
// registers it touched, all before the next instruction of the program.
// The model's own accesses go through a second, writable view. A store's
// width is its instruction's operand size; for an instruction the model
// does not decode, the bytes the store changed (at least 4).
//
// One thread of a process stores into a mapping at a time: the page stays
// open for the one instruction, and a store of another thread in that
// moment would go unseen.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/MmioModel.h"

#include "platform/kernel/SimulatedKernel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Every munmap of the process passes through the forgetting of mappings,
// also before a thread sanitizer's runtime is ready.
#if defined(__SANITIZE_THREAD__)
#define UNINSTRUMENTED __attribute__((no_sanitize_thread))
#else
#define UNINSTRUMENTED
#endif

namespace qa::sim {

namespace {

constexpr uint64_t FileSize = 0x200000;
constexpr uintptr_t PageSize = 4096;
constexpr unsigned MaxEvents = 16384;
constexpr unsigned MaxMappings = 16;
/// The processor's single-step flag in the saved flags register.
constexpr greg_t TrapFlag = 0x100;

/// A wake register and the acknowledge register that reports its state.
struct WakeRegister {
  uint32_t Wake;
  uint32_t Ack;
};
constexpr WakeRegister WakeRegisters[] = {
    {0x1300B0, 0x1300B4}, {0x1300B8, 0x1300BC},                   // the register pair
    {0xA270, 0x0D88},     {0xA278, 0x0D84},     {0xA188, 0x130044}, // the three registers
};
constexpr unsigned NumWakeRegisters = sizeof(WakeRegisters) / sizeof(WakeRegisters[0]);

/// The indirect access window: a data register and a control word of
/// offset (bits 0-17), read flag (bits 24-27) and busy bit (bit 31).
constexpr uint32_t WindowData = 0xF40;
constexpr uint32_t WindowControl = 0xF44;
constexpr uint32_t WindowOffsetMask = 0x3FFFF;
/// The mailbox: a command word whose bit 31 starts it and whose low byte
/// answers the status, and a data register.
constexpr uint32_t MailboxCommand = 0x138124;
constexpr uint32_t MailboxData = 0x138128;
constexpr uint32_t BusyBit = 0x80000000;

/// Everything the processes that share the model see alike.
struct SharedState {
  std::atomic<uint32_t> EventCount;
  MmioEvent Events[MaxEvents];
  std::atomic<bool> ResourceFileMissing;
  std::atomic<bool> MappingFails;
  std::atomic<bool> WindowStaysBusy;
  std::atomic<bool> MailboxStaysBusy;
  /// Bit i: the acknowledge of WakeRegisters[i] is withheld.
  std::atomic<uint32_t> WithheldAcks;
  std::atomic<uint32_t> WakeState[NumWakeRegisters];
  std::atomic<uint32_t> MailboxStatus;
  std::atomic<uint32_t> MailboxAnswer;
  std::atomic<int> ForcewakeFile;
  std::atomic<int32_t> ForcewakeOpen;
};

struct Model {
  SharedState *Shared;
  int FileFd;
  /// The model's own writable view of the register file.
  uint8_t *View;
};

/// One writable mapping of the register file in this process.
struct Mapping {
  /// 0 while the slot is free; published last. Accessed with atomic
  /// built-ins: every munmap of the process reads it, also before a thread
  /// sanitizer's runtime is ready.
  uintptr_t Base;
  uintptr_t Length;
  uint64_t Offset;
};

/// The store being stepped in this thread.
struct PendingStore {
  bool Active;
  uint32_t Register;
  /// The store's width, 0 when its instruction is not decoded.
  uint32_t Width;
  uintptr_t Pages[2];
  unsigned PageCount;
  uint32_t WindowStart;
  uint32_t WindowLength;
  uint8_t Before[12];
};

std::atomic<Model *> TheModel{nullptr};
Mapping Mappings[MaxMappings];
thread_local PendingStore Pending;
struct sigaction PreviousSegv;
struct sigaction PreviousTrap;
std::atomic<bool> HandlersInstalled{false};

void *rawMap(void *Addr, size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  return reinterpret_cast<void *>(syscall(SYS_mmap, Addr, Length, Prot, Flags, Fd, Offset));
}

bool rawMapFailed(void *P) {
  return reinterpret_cast<intptr_t>(P) < 0 && reinterpret_cast<intptr_t>(P) > -4096;
}

void protect(uintptr_t Page, int Prot) { syscall(SYS_mprotect, Page, PageSize, Prot); }

Model *makeModel() {
  const size_t SharedBytes = (sizeof(SharedState) + PageSize - 1) & ~(PageSize - 1);
  void *Shared = rawMap(nullptr, SharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  const int Fd = int(syscall(SYS_memfd_create, "m407-mmio", MFD_CLOEXEC));
  if (rawMapFailed(Shared) || Fd < 0 || ftruncate(Fd, off_t(FileSize)) != 0)
    return nullptr;
  void *View = rawMap(nullptr, FileSize, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  if (rawMapFailed(View))
    return nullptr;
  static Model M;
  M.Shared = new (Shared) SharedState();
  M.FileFd = Fd;
  M.View = static_cast<uint8_t *>(View);
  TheModel.store(&M, std::memory_order_release);
  return &M;
}

/// The model, made on first use. Never destroyed: mappings may outlive
/// every caller.
Model &model() {
  static Model *M = makeModel();
  if (!M)
    __builtin_trap();
  return *M;
}

uint32_t viewRead32(const Model &M, uint32_t Offset) {
  uint32_t V;
  std::memcpy(&V, M.View + Offset, 4);
  return V;
}

void viewWrite32(Model &M, uint32_t Offset, uint32_t Value) { std::memcpy(M.View + Offset, &Value, 4); }

void appendEvent(SharedState &S, MmioEvent::Kind What, uint32_t Offset, uint32_t Width, uint64_t Value) {
  const uint32_t N = S.EventCount.fetch_add(1);
  if (N < MaxEvents)
    S.Events[N] = {What, Offset, Width, Value};
}

void serveWake(Model &M, unsigned Index, uint32_t Value) {
  SharedState &S = *M.Shared;
  // A masked write: the upper half selects the bits the lower half sets.
  const uint32_t Select = Value >> 16;
  const uint32_t Old = S.WakeState[Index].load();
  const uint32_t State = (Old & ~Select) | (Value & Select & 0xFFFF);
  S.WakeState[Index].store(State);
  viewWrite32(M, WakeRegisters[Index].Wake, State);
  if (!(S.WithheldAcks.load() & (1u << Index)))
    viewWrite32(M, WakeRegisters[Index].Ack, State);
}

void serveWindow(Model &M, uint32_t Control) {
  const uint32_t Target = Control & WindowOffsetMask;
  const bool Read = ((Control >> 24) & 0xF) == 1;
  if (Target <= FileSize - 4) {
    if (Read)
      viewWrite32(M, WindowData, viewRead32(M, Target));
    else
      viewWrite32(M, Target, viewRead32(M, WindowData));
  }
  viewWrite32(M, WindowControl, Control & ~BusyBit);
}

void serveMailbox(Model &M, uint32_t Command) {
  const uint32_t Status = M.Shared->MailboxStatus.load() & 0xFF;
  if (Status == 0)
    viewWrite32(M, MailboxData, M.Shared->MailboxAnswer.load());
  viewWrite32(M, MailboxCommand, (Command & ~(BusyBit | 0xFF)) | Status);
}

/// What the GPU does when a register is stored to.
void serveRegister(Model &M, uint32_t Offset) {
  const uint32_t Value = viewRead32(M, Offset);
  for (unsigned I = 0; I < NumWakeRegisters; ++I)
    if (WakeRegisters[I].Wake == Offset)
      return serveWake(M, I, Value);
  if (Offset == WindowControl && (Value & BusyBit) && !M.Shared->WindowStaysBusy.load())
    return serveWindow(M, Value);
  if (Offset == MailboxCommand && (Value & BusyBit) && !M.Shared->MailboxStaysBusy.load())
    return serveMailbox(M, Value);
}

const Mapping *findMapping(uintptr_t Addr) {
  for (const Mapping &Map : Mappings) {
    const uintptr_t Base = __atomic_load_n(&Map.Base, __ATOMIC_ACQUIRE);
    if (Base && Addr >= Base && Addr - Base < Map.Length)
      return &Map;
  }
  return nullptr;
}

/// The operand size of the store instruction at Code (its prefixes, an
/// optional REX prefix and the opcode), or 0 when it is none the model
/// knows: moves, exchanges and the arithmetic forms with a memory
/// destination, and the vector moves of 32 and 64 bits.
uint32_t storeWidth(const uint8_t *Code) {
  bool Operand16 = false;
  for (;; ++Code) {
    const uint8_t B = *Code;
    if (B == 0x66)
      Operand16 = true;
    else if (B != 0xF0 && B != 0x2E && B != 0x3E && B != 0x26 && B != 0x36 && B != 0x64 && B != 0x65 && B != 0x67)
      break;
  }
  bool Wide = false;
  if ((*Code & 0xF0) == 0x40)
    Wide = *Code++ & 8;
  const uint32_t Full = Wide ? 8 : Operand16 ? 2 : 4;
  const uint8_t Op = *Code;
  if (Op == 0x0F) {
    switch (Code[1]) {
    case 0xD6: return Operand16 ? 8 : 0; // movq from an xmm register
    case 0x7E: return Operand16 ? (Wide ? 8 : 4) : 0; // movd and movq from an xmm register
    case 0xC3: return Wide ? 8 : 4; // movnti
    default: return 0;
    }
  }
  if (Op < 0x40 && (Op & 7) < 2) // add, or, adc, sbb, and, sub, xor to memory
    return Op & 1 ? Full : 1;
  switch (Op) {
  case 0x80: case 0x86: case 0x88: case 0xC0: case 0xC6: case 0xD0: case 0xD2: case 0xF6: case 0xFE:
    return 1;
  case 0x81: case 0x83: case 0x87: case 0x89: case 0xC1: case 0xC7: case 0xD1: case 0xD3: case 0xF7: case 0xFF:
    return Full;
  default:
    return 0;
  }
}

void snapshot(const Model &M, PendingStore &P) {
  // Wide enough for an 8-byte store at any alignment.
  P.WindowStart = P.Register & ~3u;
  P.WindowLength = uint32_t(FileSize - P.WindowStart < sizeof(P.Before) ? FileSize - P.WindowStart
                                                                         : sizeof(P.Before));
  std::memcpy(P.Before, M.View + P.WindowStart, P.WindowLength);
}

/// Logs the stepped store and serves each register it touched.
void finishStore(Model &M, const PendingStore &P) {
  const uint32_t First = P.Register - P.WindowStart;
  uint32_t Width = P.Width;
  for (uint32_t I = First; !P.Width && I < P.WindowLength && I - First < 8; ++I)
    if (M.View[P.WindowStart + I] != P.Before[I] && I - First + 1 > 4)
      Width = I - First + 1;
  if (Width == 0)
    Width = 4;
  if (Width > FileSize - P.Register)
    Width = uint32_t(FileSize - P.Register);
  uint64_t Value = 0;
  std::memcpy(&Value, M.View + P.Register, Width);
  appendEvent(*M.Shared, MmioEvent::Write, P.Register, Width, Value);
  for (uint32_t Reg = P.Register & ~3u; Reg < P.Register + Width && Reg <= FileSize - 4; Reg += 4)
    serveRegister(M, Reg);
}

void passOn(const struct sigaction &Previous, int Sig, siginfo_t *Info, void *Context) {
  if (Previous.sa_flags & SA_SIGINFO) {
    Previous.sa_sigaction(Sig, Info, Context);
    return;
  }
  if (Previous.sa_handler == SIG_IGN)
    return;
  if (Previous.sa_handler != SIG_DFL) {
    Previous.sa_handler(Sig);
    return;
  }
  // The default action: a fault recurs once the handler returns; a trap
  // does not, so it is raised again.
  std::signal(Sig, SIG_DFL);
  if (Sig == SIGTRAP)
    raise(Sig);
}

void onSegv(int Sig, siginfo_t *Info, void *Context) {
  auto *Frame = static_cast<ucontext_t *>(Context);
  const uintptr_t Addr = reinterpret_cast<uintptr_t>(Info->si_addr);
  const Mapping *Map = findMapping(Addr);
  Model *M = TheModel.load(std::memory_order_acquire);
  const bool IsWrite = Frame->uc_mcontext.gregs[REG_ERR] & 2;
  PendingStore &P = Pending;
  if (!Map || !M || !IsWrite || Info->si_code != SEGV_ACCERR || (P.Active && P.PageCount == 2))
    return passOn(PreviousSegv, Sig, Info, Context);
  if (!P.Active) {
    P.Active = true;
    P.Register = uint32_t(Map->Offset + (Addr - __atomic_load_n(&Map->Base, __ATOMIC_ACQUIRE)));
    P.Width = storeWidth(reinterpret_cast<const uint8_t *>(Frame->uc_mcontext.gregs[REG_RIP]));
    P.PageCount = 0;
    snapshot(*M, P);
  }
  // A store across a page boundary faults once on each page.
  P.Pages[P.PageCount++] = Addr & ~(PageSize - 1);
  protect(Addr & ~(PageSize - 1), PROT_READ | PROT_WRITE);
  Frame->uc_mcontext.gregs[REG_EFL] |= TrapFlag;
}

void onTrap(int Sig, siginfo_t *Info, void *Context) {
  PendingStore &P = Pending;
  Model *M = TheModel.load(std::memory_order_acquire);
  if (!P.Active || !M)
    return passOn(PreviousTrap, Sig, Info, Context);
  static_cast<ucontext_t *>(Context)->uc_mcontext.gregs[REG_EFL] &= ~TrapFlag;
  for (unsigned I = 0; I < P.PageCount; ++I)
    protect(P.Pages[I], PROT_READ);
  P.Active = false;
  finishStore(*M, P);
}

void installHandlers() {
  if (HandlersInstalled.exchange(true))
    return;
  struct sigaction Action;
  std::memset(&Action, 0, sizeof(Action));
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  Action.sa_sigaction = onSegv;
  sigaction(SIGSEGV, &Action, &PreviousSegv);
  Action.sa_sigaction = onTrap;
  sigaction(SIGTRAP, &Action, &PreviousTrap);
}

bool addMapping(uintptr_t Base, uintptr_t Length, uint64_t Offset) {
  for (Mapping &Map : Mappings) {
    if (__atomic_load_n(&Map.Base, __ATOMIC_ACQUIRE))
      continue;
    Map.Length = Length;
    Map.Offset = Offset;
    __atomic_store_n(&Map.Base, Base, __ATOMIC_RELEASE);
    return true;
  }
  return false;
}

int wakeRegisterIndex(uint32_t Offset) {
  for (unsigned I = 0; I < NumWakeRegisters; ++I)
    if (WakeRegisters[I].Wake == Offset)
      return int(I);
  return -1;
}

ForcewakeFileState forcewakeFile(const Model &M) {
  return ForcewakeFileState(M.Shared->ForcewakeFile.load());
}

} // namespace

void resetMmioModel() {
  Model &M = model();
  SharedState &S = *M.Shared;
  S.EventCount.store(0);
  S.ResourceFileMissing.store(false);
  S.MappingFails.store(false);
  S.WindowStaysBusy.store(false);
  S.MailboxStaysBusy.store(false);
  S.WithheldAcks.store(0);
  for (auto &State : S.WakeState)
    State.store(0);
  S.MailboxStatus.store(0);
  S.MailboxAnswer.store(0);
  S.ForcewakeFile.store(int(ForcewakeFileState::Present));
  S.ForcewakeOpen.store(0);
  // Zero the registers and give their pages back.
  fallocate(M.FileFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(FileSize));
}

bool mmioPathExists(qa_sim_path Kind) {
  const Model &M = model();
  if (Kind == QA_SIM_PCI_RESOURCE)
    return !M.Shared->ResourceFileMissing.load();
  return Kind == QA_SIM_FORCEWAKE_FILE && forcewakeFile(M) != ForcewakeFileState::Missing;
}

int mmioAccessError(qa_sim_path Kind, int Mode) {
  if (!mmioPathExists(Kind))
    return ENOENT;
  if (Kind == QA_SIM_FORCEWAKE_FILE && (Mode & W_OK) && forcewakeFile(model()) == ForcewakeFileState::ReadOnly)
    return EACCES;
  return 0;
}

int mmioOpenError(qa_sim_path Kind, int Flags) {
  if (!mmioPathExists(Kind))
    return ENOENT;
  if (Kind != QA_SIM_FORCEWAKE_FILE)
    return 0;
  switch (forcewakeFile(model())) {
  case ForcewakeFileState::ReadOnly:
    return (Flags & O_ACCMODE) == O_RDONLY ? 0 : EACCES;
  case ForcewakeFileState::OpenFails:
    return EBUSY;
  default:
    return 0;
  }
}

void noteMmioFileOpened(qa_sim_path Kind) {
  if (Kind != QA_SIM_FORCEWAKE_FILE)
    return;
  SharedState &S = *model().Shared;
  S.ForcewakeOpen.fetch_add(1);
  appendEvent(S, MmioEvent::ForcewakeFileOpened, 0, 0, 0);
}

void noteMmioFileClosed(qa_sim_path Kind) {
  if (Kind != QA_SIM_FORCEWAKE_FILE)
    return;
  SharedState &S = *model().Shared;
  S.ForcewakeOpen.fetch_sub(1);
  appendEvent(S, MmioEvent::ForcewakeFileClosed, 0, 0, 0);
}

void *mapMmio(void *Addr, size_t Length, int Prot, int Flags, uint64_t Offset) {
  Model &M = model();
  if (M.Shared->MappingFails.load()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  if (!(Flags & MAP_SHARED) || Length == 0 || Offset % PageSize || Offset > FileSize ||
      Length > FileSize - Offset) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // Stores trap; without PROT_WRITE they are the program's own faults.
  void *Map = rawMap(Addr, Length, Prot & ~PROT_WRITE, Flags, M.FileFd, off_t(Offset));
  if (rawMapFailed(Map)) {
    errno = int(-reinterpret_cast<intptr_t>(Map));
    return MAP_FAILED;
  }
  if (!(Prot & PROT_WRITE))
    return Map;
  installHandlers();
  if (!addMapping(reinterpret_cast<uintptr_t>(Map), Length, Offset)) {
    syscall(SYS_munmap, Map, Length);
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return Map;
}

UNINSTRUMENTED void forgetMmioMappings(void *Addr, size_t Length) {
  const uintptr_t Start = reinterpret_cast<uintptr_t>(Addr);
  for (Mapping &Map : Mappings) {
    const uintptr_t Base = __atomic_load_n(&Map.Base, __ATOMIC_ACQUIRE);
    if (Base && Base < Start + Length && Start < Base + Map.Length)
      __atomic_store_n(&Map.Base, uintptr_t(0), __ATOMIC_RELEASE);
  }
}

std::vector<MmioEvent> SimulatedKernel::mmioEvents() const {
  const SharedState &S = *model().Shared;
  const uint32_t Count = S.EventCount.load();
  return std::vector<MmioEvent>(S.Events, S.Events + (Count < MaxEvents ? Count : MaxEvents));
}

void SimulatedKernel::clearMmioEvents() { model().Shared->EventCount.store(0); }

uint32_t SimulatedKernel::mmioRegister(uint32_t Offset) const {
  return Offset <= FileSize - 4 ? viewRead32(model(), Offset) : 0;
}

void SimulatedKernel::setMmioRegister(uint32_t Offset, uint32_t Value) {
  if (Offset <= FileSize - 4)
    viewWrite32(model(), Offset, Value);
}

void SimulatedKernel::removeResourceFile() { model().Shared->ResourceFileMissing.store(true); }

void SimulatedKernel::failResourceMapping() { model().Shared->MappingFails.store(true); }

void SimulatedKernel::withholdAcknowledge(uint32_t WakeRegister) {
  const int Index = wakeRegisterIndex(WakeRegister);
  if (Index >= 0)
    model().Shared->WithheldAcks.fetch_or(1u << Index);
}

void SimulatedKernel::holdWindowBusy() { model().Shared->WindowStaysBusy.store(true); }

void SimulatedKernel::holdMailboxBusy() { model().Shared->MailboxStaysBusy.store(true); }

void SimulatedKernel::setMailboxAnswer(uint8_t Status, uint32_t Data) {
  model().Shared->MailboxStatus.store(Status);
  model().Shared->MailboxAnswer.store(Data);
}

void SimulatedKernel::setForcewakeFile(ForcewakeFileState State) {
  model().Shared->ForcewakeFile.store(int(State));
}

int32_t SimulatedKernel::forcewakeFileOpenCount() const { return model().Shared->ForcewakeOpen.load(); }

} // namespace qa::sim

extern "C" UNINSTRUMENTED void qa_sim_unmapping(void *Addr, size_t Length) {
  qa::sim::forgetMmioMappings(Addr, Length);
}
