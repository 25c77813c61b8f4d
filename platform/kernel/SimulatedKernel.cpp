//===- platform/kernel/SimulatedKernel.cpp - The simulated m407 device ----===//
//
// The device state behind the interposed system calls: which files are
// open, the chosen GPU, the injected faults, and the answers to the
// requests libdrm and the driver issue.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/SimulatedKernel.h"

#include "platform/kernel/DeviceState.h"
#include "platform/kernel/KernelState.h"
#include "platform/kernel/MmioModel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <drm.h>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace qa::sim {

namespace {

// DriDir and CardNodePrefix have to stay arrays: qa_sim_classify_path takes sizeof minus 1 as the
// length of the prefix ("/dev/dri" gives 9 - 1 = 8). A pointer would yield the size of a pointer
// instead.
constexpr const char DriDir[] = "/dev/dri";
constexpr const char RenderNodePath[] = "/dev/dri/renderD128";
constexpr const char CardNodePrefix[] = "/dev/dri/card";
constexpr const char RenderSysfsDrm[] = "/sys/dev/char/226:128/device/drm";
constexpr const char PrimarySysfsDrm[] = "/sys/dev/char/226:0/device/drm";
// These numbers also appear in the two sysfs paths above and must agree with them: libdrm takes
// major and minor from st_rdev and builds the "/sys/dev/char/major:minor/device/drm" path it then
// checks.
constexpr unsigned DrmMajor = 226;
constexpr unsigned RenderMinor = 128;
constexpr unsigned PrimaryMinor = 0;

constexpr const char DriverName[] = "m407";
constexpr const char DriverDate[] = "20260101";
constexpr const char DriverDesc[] = "Simulated m407 graphics device";

/// The wire records of the m407 parameter query and register read.
struct GetParamArg {
  // Param is read by the device; the answer goes through ValuePtr, not into the record. Pad puts
  // ValuePtr at byte 8, and as a 64-bit integer it keeps the same layout whatever the caller's
  // pointer size.
  int32_t Param;
  uint32_t Pad;
  uint64_t ValuePtr;
};
struct RegisterReadArg {
  uint64_t Offset;
  uint64_t Value;
};

/// Open device files, by fd, readable without the lock: the fast check of
/// every interposed call on an fd. Constant-initialised, so it is valid
/// before any constructor has run.
constexpr int MaxTrackedFd = 4096;
// One bit per descriptor, 64 words in all: fd 130 is bit 2 of word 2.
std::atomic<uint64_t> OwnedFds[MaxTrackedFd / 64];

/// The simulated machine's physical memory, readable without the lock by
/// the interposed sysconf; constant-initialised as OwnedFds.
std::atomic<uint64_t> PhysicalMemoryBytes{0};

// Fd must lie in 0 to MaxTrackedFd - 1, since the array is indexed without a check. The atomic
// read-modify-write leaves the other 63 descriptors of the word intact for readers that hold no
// lock.
void markOwned(int Fd, bool Owned) {
  const uint64_t Bit = uint64_t(1) << (Fd % 64);
  if (Owned)
    OwnedFds[Fd / 64].fetch_or(Bit);
  else
    OwnedFds[Fd / 64].fetch_and(~Bit);
}

/// Copies Text into a libdrm version string buffer, reporting its length.
void copyVersionString(const char *Text, __kernel_size_t &Len, char *Buf) {
  // libdrm asks twice, first with zero lengths to learn the sizes, then with buffers of those
  // sizes. So the full length is reported even when less was copied: "m407" with Len 2 copies "m4"
  // and sets Len to 4. No terminating NUL is written.
  const size_t Full = std::strlen(Text);
  if (Buf && Len)
    std::memcpy(Buf, Text, Len < Full ? Len : Full);
  Len = Full;
}

int answerVersion(drm_version *V, const char *Name) {
  V->version_major = 1;
  V->version_minor = 0;
  V->version_patchlevel = 0;
  copyVersionString(Name, V->name_len, V->name);
  copyVersionString(DriverDate, V->date_len, V->date);
  copyVersionString(DriverDesc, V->desc_len, V->desc);
  return 0;
}

/// The device has no bus id: libdrm then accepts it for its name alone.
int answerUnique(drm_unique *U) {
  U->unique_len = 0;
  return 0;
}

// The cases win over ExtraParams, so an entry there for, say, 33 is not looked at. Value is left
// untouched when the result is false.
bool lookUpParam(const SimulatedGpu &Gpu, int32_t Param, int32_t &Value) {
  switch (Param) {
  case 4: Value = Gpu.DeviceId; return true;
  case 32: Value = Gpu.RevisionId; return true;
  case 33: Value = Gpu.SubsliceTotal; return true;
  case 34: Value = Gpu.EuTotal; return true;
  case 37: Value = Gpu.Param37; return true;
  case 38: Value = Gpu.PooledEu; return true;
  case 39: Value = Gpu.MinEuInPool; return true;
  case 2054: Value = Gpu.Param2054; return true;
  default:
    break;
  }
  auto It = Gpu.ExtraParams.find(Param);
  if (It == Gpu.ExtraParams.end())
    return false;
  Value = It->second;
  return true;
}

int answerGetParam(const SimulatedGpu &Gpu, GetParamArg *P) {
  int32_t Value;
  // A known parameter with a null ValuePtr is refused as well, and nothing is written on either
  // refusal.
  if (!lookUpParam(Gpu, P->Param, Value) || !P->ValuePtr)
    return EINVAL;
  *reinterpret_cast<int32_t *>(uintptr_t(P->ValuePtr)) = Value;
  return 0;
}

/// Registers the executed batches wrote answer with their value; any other
/// readable register with the GPU's. An offset with bit 0 set reads the
/// 64-bit register below it (the GPU timestamp is read as 0x2359).
int answerRegisterRead(const Device &D, RegisterReadArg *R) {
  // For 0x2359 the low word is at 0x2358 and the high word at 0x235C. One of them written by a
  // batch is enough to answer here; with neither, the search goes on with the odd offset itself.
  if (R->Offset & 1) {
    const uint32_t Low = uint32_t(R->Offset & ~uint64_t(1));
    const auto LowWord = D.RegisterFile.find(Low), HighWord = D.RegisterFile.find(Low + 4);
    if (LowWord != D.RegisterFile.end() || HighWord != D.RegisterFile.end()) {
      // A half that no batch wrote counts as 0. The high word is widened before the shift, so low
      // 0x10 and high 0x2 give 0x200000010.
      R->Value = (LowWord == D.RegisterFile.end() ? 0 : uint64_t(LowWord->second)) |
                 (HighWord == D.RegisterFile.end() ? 0 : uint64_t(HighWord->second)) << 32;
      return 0;
    }
  }
  auto Written = D.RegisterFile.find(uint32_t(R->Offset));
  // The key is only 32 bits wide, so the full offset is compared again: 0x100002358 would
  // otherwise be answered with the value of 0x2358.
  if (Written != D.RegisterFile.end() && R->Offset == Written->first) {
    R->Value = Written->second;
    return 0;
  }
  // The lookup uses the offset exactly as sent, so a 64-bit read at 0x2359 needs an entry under
  // 0x2359, not 0x2358.
  auto It = D.Gpu.Registers.find(R->Offset);
  if (It == D.Gpu.Registers.end())
    return EINVAL;
  R->Value = It->second;
  return 0;
}

// Card N is encoded as QA_SIM_OTHER_CARD + N; the end value is exclusive.
bool isOtherCard(qa_sim_path Kind) { return Kind >= QA_SIM_OTHER_CARD && Kind < QA_SIM_OTHER_CARD_END; }

uint32_t otherCardIndex(qa_sim_path Kind) { return uint32_t(Kind - QA_SIM_OTHER_CARD); }

/// Another driver's node answers its version and nothing else.
int answerOtherCard(const Device &D, qa_sim_path Kind, unsigned long Request, void *Arg) {
  if (Request != DRM_IOCTL_VERSION)
    return EINVAL;
  return answerVersion(static_cast<drm_version *>(Arg), D.Gpu.OtherCards.at(otherCardIndex(Kind)).c_str());
}

/// The answer to one request: 0 or an errno.
int answer(Device &D, int Fd, unsigned long Request, void *Arg) {
  if (!Arg)
    return EFAULT;
  const qa_sim_path Node = D.Files[Fd].Node;
  // This comes before the handlers, so that another driver's node cannot reach this device's
  // objects or perf-monitor requests.
  if (isOtherCard(Node))
    return answerOtherCard(D, Node, Request, Arg);
  int Error = 0;
  if (answerPerfMonRequest(D, D.Files[Fd], Request, Arg, Error))
    return Error;
  if (answerGemRequest(D, Fd, Request, Arg, Error))
    return Error;
  switch (Request) {
  case DRM_IOCTL_VERSION:
    return answerVersion(static_cast<drm_version *>(Arg), DriverName);
  case DRM_IOCTL_GET_UNIQUE:
    return answerUnique(static_cast<drm_unique *>(Arg));
  case SimulatedKernel::GetParamRequest:
    return answerGetParam(D.Gpu, static_cast<GetParamArg *>(Arg));
  case SimulatedKernel::RegisterReadRequest:
    return answerRegisterRead(D, static_cast<RegisterReadArg *>(Arg));
  default:
    return EINVAL;
  }
}

// Decides existence from the current GPU, so the caller holds the device lock. A sysfs directory
// exists exactly when its device node does.
bool nodeExists(const SimulatedGpu &Gpu, qa_sim_path Kind) {
  switch (Kind) {
  case QA_SIM_DRI_DIR: return true;
  case QA_SIM_RENDER_NODE: return Gpu.HasRenderNode;
  case QA_SIM_PRIMARY_NODE: return Gpu.HasPrimaryNode;
  case QA_SIM_RENDER_SYSFS_DRM: return Gpu.HasRenderNode;
  case QA_SIM_PRIMARY_SYSFS_DRM: return Gpu.HasPrimaryNode;
  case QA_SIM_PCI_RESOURCE:
  case QA_SIM_FORCEWAKE_FILE: return mmioPathExists(Kind);
  default:
    if (isOtherCard(Kind))
      return Gpu.OtherCards.count(otherCardIndex(Kind)) != 0;
    return qa_sim_system_file_exists(Kind) != 0;
  }
}

bool isDirectory(qa_sim_path Kind) {
  return Kind == QA_SIM_DRI_DIR || Kind == QA_SIM_RENDER_SYSFS_DRM ||
         Kind == QA_SIM_PRIMARY_SYSFS_DRM || Kind == QA_SIM_SYSFS_DEVICE;
}

// The order of the tests matters: QA_SIM_SYSFS_DEVICE is a directory but would also pass the
// regular-file test below.
void fillNodeStat(qa_sim_path Kind, struct stat *Buf) {
  std::memset(Buf, 0, sizeof(*Buf));
  if (isDirectory(Kind)) {
    Buf->st_mode = S_IFDIR | 0755;
    Buf->st_nlink = 2;
    return;
  }
  // Relies on the order of the enumeration: a kind at or after QA_SIM_SYSFS_DEVICE is a system
  // file, so device nodes and other cards must stay before it.
  if (isMmioPath(Kind) || Kind >= QA_SIM_SYSFS_DEVICE) {
    Buf->st_mode = S_IFREG | 0600;
    Buf->st_nlink = 1;
    return;
  }
  Buf->st_mode = S_IFCHR | 0666;
  Buf->st_nlink = 1;
  // Another driver's card N gets minor N, so card 3 is reported as 226:3.
  const unsigned Minor = Kind == QA_SIM_RENDER_NODE ? RenderMinor
                         : isOtherCard(Kind)        ? otherCardIndex(Kind)
                                                    : PrimaryMinor;
  Buf->st_rdev = makedev(DrmMajor, Minor);
}

} // namespace

Device &device() {
  // Created on first use and never destroyed, so calls that arrive while static objects are being
  // torn down at exit still find a valid device and lock.
  static Device *D = new Device;
  return *D;
}

// Each filter counts only for its own kind of request: a Register set in a parameter-query fault
// is ignored, and a filter left at its Any value matches every record of that request.
static bool faultMatches(const IoctlFault &F, unsigned long Request, const void *Arg) {
  if (F.Request != Request)
    return false;
  if (Request == SimulatedKernel::GetParamRequest && F.Param != IoctlFault::AnyParam)
    return static_cast<const GetParamArg *>(Arg)->Param == F.Param;
  if (Request == SimulatedKernel::RegisterReadRequest && F.Register != IoctlFault::AnyRegister)
    return static_cast<const RegisterReadArg *>(Arg)->Offset == F.Register;
  if (Request == SimulatedKernel::PerfMonRequest && F.Param != IoctlFault::AnyParam)
    return *static_cast<const uint32_t *>(Arg) == uint32_t(F.Param);
  // The requested size is rounded before the comparison, so Size must be the rounded size, not the
  // one the caller asks for.
  if (Request == M407_IOCTL_GEM_CREATE && F.Size != IoctlFault::AnySize)
    return roundToPages(static_cast<const m407_gem_create *>(Arg)->size) == F.Size;
  return true;
}

// The caller holds the device lock. The first fault that fires ends the search, so later faults in
// the list do not count that match; a fault still skipping, or used up, lets the search continue.
int firingFault(Device &D, unsigned long Request, const void *Arg) {
  for (ActiveFault &A : D.Faults) {
    if (!faultMatches(A.Fault, Request, Arg))
      continue;
    const unsigned Seen = A.Seen++;
    // With Skip 1 and Count 2, Seen 0 passes, 1 and 2 fail, and 3 onwards pass. Testing Seen
    // against Skip first keeps the unsigned subtraction from wrapping.
    if (Seen >= A.Fault.Skip && Seen - A.Fault.Skip < A.Fault.Count)
      return A.Fault.Errno;
  }
  return 0;
}

void SimulatedKernel::setGpu(const SimulatedGpu &Gpu) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.Gpu = Gpu;
  PhysicalMemoryBytes.store(Gpu.PhysicalMemoryBytes);
  D.Faults.clear();
  D.IoctlCounts.clear();
  resetDeviceObjects(D);
  resetSystemFiles(D);
  resetMmioModel();
}

SimulatedGpu SimulatedKernel::gpu() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // The caller gets a copy made under the lock; changing it has no effect until it is handed to
  // setGpu, which also clears faults and counters.
  return D.Gpu;
}

void SimulatedKernel::injectFault(const IoctlFault &Fault) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Faults accumulate, and among several that could fire on one request the earliest injected
  // wins.
  D.Faults.push_back({Fault, 0});
}

void SimulatedKernel::failParam(int32_t Param, int Errno) {
  // Skip 0 and Count Always remain from the defaults, so the query fails until clearFaults or
  // setGpu. The lock is left to injectFault, because the mutex is not recursive.
  IoctlFault F{GetParamRequest};
  F.Param = Param;
  F.Errno = Errno;
  injectFault(F);
}

void SimulatedKernel::failRegisterRead(uint64_t Register, int Errno) {
  IoctlFault F{RegisterReadRequest};
  F.Register = Register;
  F.Errno = Errno;
  injectFault(F);
}

void SimulatedKernel::clearFaults() {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.Faults.clear();
}

unsigned SimulatedKernel::ioctlCount(unsigned long Request) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.IoctlCounts.find(Request);
  // Searching instead of indexing keeps a query from adding an entry. Requests that failed are
  // counted too.
  return It == D.IoctlCounts.end() ? 0 : It->second;
}

unsigned SimulatedKernel::openFileCount() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return unsigned(D.Files.size());
}

// The object has no data members; all state sits behind device(), which the extern "C" entry
// points share.
SimulatedKernel &simulatedKernel() {
  static SimulatedKernel Kernel;
  return Kernel;
}

} // namespace qa::sim

using namespace qa::sim;

/// "/dev/dri/cardN" by its number: the primary node or another driver's
/// node; a node that cannot exist for anything else (numbers from 64 on,
/// other text).
static qa_sim_path classifyCardNode(const char *Number) {
  const size_t Digits = std::strspn(Number, "0123456789");
  // "7" and "12" pass, while "", "07", "1a" and "123" are absent. The limit of two digits also
  // keeps atoi within range.
  if (Digits == 0 || Digits > 2 || Number[Digits] != 0 || (Number[0] == '0' && Digits > 1))
    return QA_SIM_ABSENT;
  const unsigned Card = unsigned(std::atoi(Number));
  if (Card >= QA_SIM_OTHER_CARD_END - QA_SIM_OTHER_CARD)
    return QA_SIM_ABSENT;
  // Takes the device lock itself, so paths must be classified before an entry point locks.
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Tested first, so an OtherCards entry with the primary node's number is hidden by it.
  if (Card == D.Gpu.PrimaryCardIndex)
    return QA_SIM_PRIMARY_NODE;
  // This says only what the path would be; nodeExists later reports a card not listed in
  // OtherCards as missing.
  return qa_sim_path(QA_SIM_OTHER_CARD + Card);
}

extern "C" qa_sim_path qa_sim_classify_path(const char *Path) {
  if (!Path)
    return QA_SIM_NOT_OURS;
  if (std::strcmp(Path, PciResourcePath) == 0)
    return QA_SIM_PCI_RESOURCE;
  if (std::strcmp(Path, ForcewakeFilePath) == 0)
    return QA_SIM_FORCEWAKE_FILE;
  const qa_sim_path SystemFile = qa_sim_classify_system_path(Path);
  if (SystemFile != QA_SIM_NOT_OURS)
    return SystemFile;
  if (std::strcmp(Path, RenderSysfsDrm) == 0)
    return QA_SIM_RENDER_SYSFS_DRM;
  if (std::strcmp(Path, PrimarySysfsDrm) == 0)
    return QA_SIM_PRIMARY_SYSFS_DRM;
  // The prefix alone also lets "/dev/driver" through; its rest, "ver", matches none of the tests
  // below, so it still ends as not ours.
  if (std::strncmp(Path, DriDir, sizeof(DriDir) - 1) != 0)
    return QA_SIM_NOT_OURS;
  const char *Rest = Path + sizeof(DriDir) - 1;
  if (*Rest == 0 || std::strcmp(Rest, "/") == 0)
    return QA_SIM_DRI_DIR;
  if (std::strcmp(Path, RenderNodePath) == 0)
    return QA_SIM_RENDER_NODE;
  if (std::strncmp(Path, CardNodePrefix, sizeof(CardNodePrefix) - 1) == 0)
    return classifyCardNode(Path + sizeof(CardNodePrefix) - 1);
  return QA_SIM_NOT_OURS;
}

extern "C" long qa_sim_physical_pages(long PageSize) {
  const uint64_t Bytes = PhysicalMemoryBytes.load();
  // A remainder smaller than a page is dropped: 8 GiB in pages of 4096 bytes gives 2097152. The
  // result 0 means there is no simulated size to report.
  return Bytes && PageSize > 0 ? long(Bytes / uint64_t(PageSize)) : 0;
}

extern "C" int qa_sim_owns_fd(int Fd) {
  // Keeps the index and the shift in range. Refusing 4096 and above loses nothing, as qa_sim_open
  // hands out no such descriptor.
  if (Fd < 0 || Fd >= MaxTrackedFd)
    return 0;
  return int((OwnedFds[Fd / 64].load() >> (Fd % 64)) & 1);
}

extern "C" int qa_sim_stat_path(qa_sim_path Kind, struct stat *Buf) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  if (!nodeExists(D.Gpu, Kind)) {
    errno = ENOENT;
    return -1;
  }
  fillNodeStat(Kind, Buf);
  return 0;
}

extern "C" int qa_sim_stat_fd(int Fd, struct stat *Buf) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.Files.find(Fd);
  if (It == D.Files.end()) {
    errno = EBADF;
    return -1;
  }
  // Answers from the recorded kind, because the descriptor itself is a memfd and the real fstat
  // would show a regular file.
  fillNodeStat(It->second.Node, Buf);
  return 0;
}

extern "C" int qa_sim_open(qa_sim_path Kind, int Flags) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  if (!nodeExists(D.Gpu, Kind)) {
    errno = ENOENT;
    return -1;
  }
  if (isDirectory(Kind)) {
    errno = EISDIR;
    return -1;
  }
  if (const int Error = isMmioPath(Kind) ? mmioOpenError(Kind, Flags) : 0) {
    errno = Error;
    return -1;
  }
  // A real descriptor, so that the number is the process's own and other
  // code can never be handed the same one.
  const int Fd = int(syscall(SYS_memfd_create, "m407", (Flags & O_CLOEXEC) ? MFD_CLOEXEC : 0u));
  if (Fd < 0)
    return -1;
  // A descriptor this high has no bit in OwnedFds, so later calls on it would not be recognised as
  // the device's.
  if (Fd >= MaxTrackedFd) {
    syscall(SYS_close, Fd);
    errno = EMFILE;
    return -1;
  }
  D.Files[Fd].Node = Kind;
  markOwned(Fd, true);
  qa_sim_fill_system_file(Kind, Fd);
  noteMmioFileOpened(Kind);
  return Fd;
}

extern "C" int qa_sim_close(int Fd) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.Files.find(Fd);
  if (It != D.Files.end()) {
    closeFileObjects(D, It->second);
    noteMmioFileClosed(It->second.Node);
    D.Files.erase(It);
  }
  // The bit and the file record go before the real close: once the number is free, another thread
  // may receive it, and its file would be taken for a device file.
  markOwned(Fd, false);
  // The raw system call bypasses the C library's close, so an interposed close cannot come back
  // here while the lock is held.
  return int(syscall(SYS_close, Fd));
}

extern "C" int qa_sim_ioctl(int Fd, unsigned long Request, void *Arg) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Counted before faults and answers, so refused requests are included.
  ++D.IoctlCounts[Request];
  PerfMonCall Call{};
  const bool PerfMon = Request == SimulatedKernel::PerfMonRequest && Arg;
  if (PerfMon) {
    // Saved before answering, since an answer may overwrite the caller's record. The whole of Sent
    // is read, so Arg must point to at least that many bytes.
    std::memcpy(Call.Sent, Arg, sizeof(Call.Sent));
    std::memcpy(&Call.Command, Arg, sizeof(Call.Command));
  }
  // An injected fault replaces the answer: the request does not reach answer and so changes
  // nothing there.
  int Error = firingFault(D, Request, Arg);
  if (!Error)
    Error = answer(D, Fd, Request, Arg);
  if (PerfMon) {
    Call.Result = Error;
    D.PerfMonCalls.push_back(Call);
  }
  if (Error) {
    // libdrm's drmIoctl repeats a call that fails with EINTR or EAGAIN, so a fault with one of
    // these needs a finite Count, or the caller loops without end.
    errno = Error;
    return -1;
  }
  return 0;
}

extern "C" void *qa_sim_mmap(void *Addr, size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.Files.find(Fd);
  // Only the register file is chosen by descriptor; any other mapping is resolved from Offset, and
  // mapObject is not given Fd.
  if (It != D.Files.end() && It->second.Node == QA_SIM_PCI_RESOURCE)
    return mapMmio(Addr, Length, Prot, Flags, uint64_t(Offset));
  return mapObject(D, Addr, Length, Prot, Flags, uint64_t(Offset));
}

extern "C" int qa_sim_access(qa_sim_path Kind, int Mode) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  int Error = 0;
  // Mode matters only for the register and forcewake files; for the other kinds existence alone
  // decides.
  if (isMmioPath(Kind))
    Error = mmioAccessError(Kind, Mode);
  else if (!nodeExists(D.Gpu, Kind))
    Error = ENOENT;
  if (Error) {
    errno = Error;
    return -1;
  }
  return 0;
}

extern "C" void qa_sim_device_workarounds(uint8_t *Table, uint32_t Bytes) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Bits are only added, so what the platform's table set stays: position (3, 5) ORs 0x20 into
  // byte 3. Bit numbers above 7 are ignored.
  for (const std::pair<uint32_t, uint32_t> &Position : D.Gpu.Workarounds)
    if (Position.first < Bytes && Position.second < 8)
      Table[Position.first] |= uint8_t(1u << Position.second);
}
