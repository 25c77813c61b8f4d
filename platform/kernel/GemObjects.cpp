//===- platform/kernel/GemObjects.cpp - Buffer objects of the device ------===//
//
// Buffer objects in memory and the requests on them: creation (also over
// the application's memory), handles,
// flink names, PRIME descriptors, mapping, tiling, caching, busy state and
// waits, hardware contexts, reset statistics and user data blocks.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/DeviceState.h"
#include "platform/kernel/M407Uapi.h"

#include <cstring>
#include <drm.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qa::sim {

namespace {

// Must stay a power of two, because roundToPages masks with PageSize - 1. It is also the gap left
// between the mapping offsets of successive objects.
constexpr uint64_t PageSize = 4096;
/// GPU addresses the kernel hands out: below 4 GiB, above the first MiB.
constexpr uint64_t AddressBase = 0x100000;
// Exclusive end: a range may end exactly here, as allocateAddress refuses only a larger end.
constexpr uint64_t AddressLimit = uint64_t(1) << 32;


// Enters the mmap system call directly instead of through the C library's mmap. Results must be
// tested with rawMapFailed.
void *rawMap(void *Addr, size_t Length, int Prot, int Flags, int Fd, off_t Offset) {
  return reinterpret_cast<void *>(syscall(SYS_mmap, Addr, Length, Prot, Flags, Fd, Offset));
}

// Takes the pointer values -4095 to -1 as failures. MAP_FAILED, which is -1, lies among them, and
// a page-aligned mapping cannot.
bool rawMapFailed(void *P) {
  return reinterpret_cast<intptr_t>(P) < 0 && reinterpret_cast<intptr_t>(P) > -4096;
}

// The inode identifies the memory behind a descriptor: duplicates of one memfd share it, separate
// memfds differ. 0 stands for a failed fstat, which importPrime turns into EBADF.
uint64_t inodeOf(int Fd) {
  struct stat St;
  if (syscall(SYS_fstat, Fd, &St) != 0)
    return 0;
  return uint64_t(St.st_ino);
}

/// First fit in the live ranges, from the cursor, wrapping once.
bool allocateAddress(Device &D, uint64_t Size, uint64_t &Address) {
  // The first pass starts at the cursor, so freed low addresses are not reused at once. The second
  // starts at AddressBase and finds the gaps left behind the cursor.
  for (int Pass = 0; Pass < 2; ++Pass) {
    uint64_t Candidate = Pass == 0 ? std::max(D.AddressCursor, AddressBase) : AddressBase;
    auto It = D.AddressRanges.upper_bound(Candidate);
    // The range starting at or before the candidate may still cover it, so the search moves to
    // that range's end. With 0x100000-0x101000 live, a candidate of 0x100000 becomes 0x101000.
    if (It != D.AddressRanges.begin()) {
      auto Prev = std::prev(It);
      Candidate = std::max(Candidate, Prev->second);
    }
    for (;;) {
      if (Candidate + Size > AddressLimit)
        break;
      // Fits when no range follows or the next one starts at or after the end. With
      // 0x100000-0x101000 and 0x103000-0x104000 live, 0x3000 bytes at 0x101000 would end at
      // 0x104000, past 0x103000, so the candidate moves on to 0x104000. The end test comes first,
      // so the lines below never dereference the end iterator.
      if (It == D.AddressRanges.end() || Candidate + Size <= It->first) {
        D.AddressRanges[Candidate] = Candidate + Size;
        D.AddressCursor = Candidate + Size;
        Address = Candidate;
        return true;
      }
      Candidate = std::max(Candidate, It->second);
      ++It;
    }
  }
  return false;
}

/// A new object over MemFd (owned from here on); null with Error set.
GemRef makeObject(Device &D, int MemFd, uint64_t Size, int &Error) {
  // From here the object owns MemFd and its destructor closes it, on the failure path too. Callers
  // must not close the descriptor after a null result.
  auto Object = std::make_shared<GemObject>();
  Object->MemFd = MemFd;
  Object->Size = Size;
  void *Map = rawMap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, MemFd, 0);
  if (rawMapFailed(Map) || !allocateAddress(D, Size, Object->GpuAddress)) {
    // KernelMap is not set yet, so the destructor would not unmap this memory; it has to be undone
    // here when only the address allocation failed.
    if (!rawMapFailed(Map))
      munmap(Map, Size);
    Error = ENOMEM;
    return nullptr;
  }
  Object->KernelMap = static_cast<uint8_t *>(Map);
  Object->MmapOffset = D.NextMmapOffset;
  // Offsets only grow and are not reused, so they give the order of creation. An object of 0x2000
  // bytes at offset 0x100000 puts the next one at 0x103000.
  D.NextMmapOffset += Size + PageSize;
  Object->Inode = inodeOf(MemFd);
  // These maps hold weak references: they find an object but do not keep it alive. Handles and
  // pending batches do that.
  D.ByMmapOffset[Object->MmapOffset] = Object;
  D.ByInode[Object->Inode] = Object;
  ++D.LiveObjects;
  return Object;
}

/// Forgets a dying object's names (its memory goes with the record).
void forgetObject(Device &D, GemObject &Object) {
  // Undoes the registration done at creation, and has to run while the object still exists, since
  // its keys are read from it. The destructor knows nothing of the device, so an object destroyed
  // without this step would leave its address range taken and LiveObjects too high.
  D.ByMmapOffset.erase(Object.MmapOffset);
  D.ByInode.erase(Object.Inode);
  if (Object.FlinkName)
    D.FlinkNames.erase(Object.FlinkName);
  D.AddressRanges.erase(Object.GpuAddress);
  --D.LiveObjects;
}

/// Drops one handle's reference; the last one forgets the object.
void dropReference(Device &D, GemRef &Ref) {
  // The count must be read before the reset, which destroys the object when this is the last
  // reference. Ref has to be the stored reference itself: a copy held by the caller would make the
  // count 2 and the object would not be forgotten. An empty Ref counts 0 and is left alone.
  if (Ref.use_count() == 1)
    forgetObject(D, *Ref);
  Ref.reset();
}

// An object has at most one handle per file: opening a name or importing a descriptor of an object
// the file already holds returns the existing handle. This takes a scan of all the file's handles.
// Numbers start at 1 and closed ones are not given out again.
uint32_t addHandle(OpenFile &File, const GemRef &Object) {
  for (const auto &Entry : File.Handles)
    if (Entry.second == Object)
      return Entry.first;
  const uint32_t Handle = File.NextHandle++;
  File.Handles[Handle] = Object;
  return Handle;
}

// The pointer is borrowed from the handle table; it does not extend the object's life and is good
// only while some reference remains.
GemObject *lookUp(OpenFile &File, uint32_t Handle) {
  auto It = File.Handles.find(Handle);
  return It == File.Handles.end() ? nullptr : It->second.get();
}

// Writes the rounded size back to the caller along with the handle: a request for 5000 bytes
// yields an object of 8192. The request is left unchanged on failure.
int createObject(Device &D, OpenFile &File, m407_gem_create &Create) {
  if (Create.size == 0)
    return EINVAL;
  const uint64_t Size = roundToPages(Create.size);
  const int MemFd = int(syscall(SYS_memfd_create, "m407-gem", MFD_CLOEXEC));
  if (MemFd < 0)
    return ENOMEM;
  if (syscall(SYS_ftruncate, MemFd, Size) != 0) {
    // No object owns the descriptor yet, so it is closed by hand; after makeObject that would
    // close it twice.
    syscall(SYS_close, MemFd);
    return ENOMEM;
  }
  int Error = 0;
  GemRef Object = makeObject(D, MemFd, Size, Error);
  if (!Object)
    return Error;
  Create.handle = addHandle(File, Object);
  Create.size = Size;
  return 0;
}

// The object is the caller's range itself, not rounded to pages: a GPU
// access past its end finds no object, as it would fault on a real device.
int createCallerMemoryObject(Device &D, OpenFile &File, m407_gem_userptr &Arg) {
  uint64_t End = 0;
  // The sum is computed only to refuse a range that wraps around the address space; End is not
  // used further.
  if (Arg.user_ptr == 0 || Arg.user_size == 0 || __builtin_add_overflow(Arg.user_ptr, Arg.user_size, &End))
    return EINVAL;
  auto Object = std::make_shared<GemObject>();
  Object->Size = Arg.user_size;
  Object->CallerMemory = true;
  Object->KernelMap = reinterpret_cast<uint8_t *>(uintptr_t(Arg.user_ptr));
  // The address range is rounded to pages while Size keeps the exact byte count, so the next
  // object still starts on a page of its own.
  if (!allocateAddress(D, roundToPages(Arg.user_size), Object->GpuAddress))
    return ENOMEM;
  // Registered by a mapping offset of its own, which keeps the order of
  // creation, but never mapped through it.
  Object->MmapOffset = D.NextMmapOffset;
  D.NextMmapOffset += roundToPages(Arg.user_size) + PageSize;
  // liveObjectSizes walks this map, so the object would be missing from its answer without an
  // entry. There is no entry by inode, as the object has no descriptor.
  D.ByMmapOffset[Object->MmapOffset] = Object;
  ++D.LiveObjects;
  Arg.handle = addHandle(File, Object);
  return 0;
}

int closeHandle(Device &D, OpenFile &File, drm_gem_close &Close) {
  auto It = File.Handles.find(Close.handle);
  if (It == File.Handles.end())
    return EINVAL;
  // Goes through dropReference before the erase; erasing the entry directly could destroy the
  // object while the device still lists it. If a pending batch also holds the object, only the
  // handle goes now and releaseBatchObjects forgets the object later.
  dropReference(D, It->second);
  File.Handles.erase(It);
  return 0;
}

int flink(Device &D, OpenFile &File, drm_gem_flink &Flink) {
  auto It = File.Handles.find(Flink.handle);
  if (It == File.Handles.end())
    return ENOENT;
  GemObject &Object = *It->second;
  // The name is assigned on the first request and repeated on later ones, 0 meaning none yet. It
  // is a weak entry, so a name alone does not keep the object alive.
  if (!Object.FlinkName) {
    Object.FlinkName = D.NextFlinkName++;
    D.FlinkNames[Object.FlinkName] = It->second;
  }
  Flink.name = Object.FlinkName;
  return 0;
}

int openName(Device &D, OpenFile &File, drm_gem_open &Open) {
  auto It = D.FlinkNames.find(Open.name);
  GemRef Object = It == D.FlinkNames.end() ? nullptr : It->second.lock();
  if (!Object)
    return ENOENT;
  Open.handle = addHandle(File, Object);
  Open.size = Object->Size;
  return 0;
}

int exportPrime(OpenFile &File, drm_prime_handle &Prime) {
  GemObject *Object = lookUp(File, Prime.handle);
  if (!Object)
    return ENOENT;
  if (Object->CallerMemory)
    return EINVAL;
  // The caller gets a descriptor of its own for the same memory, and closing it does not touch the
  // object's.
  const int Fd = int(syscall(SYS_fcntl, Object->MemFd, F_DUPFD_CLOEXEC, 0));
  if (Fd < 0)
    return EMFILE;
  Prime.fd = Fd;
  return 0;
}

/// The object behind a PRIME descriptor: the live one sharing its memory,
/// or a new object over a duplicate of the descriptor.
int importPrime(Device &D, OpenFile &File, drm_prime_handle &Prime) {
  const uint64_t Inode = inodeOf(Prime.fd);
  if (!Inode)
    return EBADF;
  auto It = D.ByInode.find(Inode);
  GemRef Object = It == D.ByInode.end() ? nullptr : It->second.lock();
  if (!Object) {
    // The descriptor's memory belongs to no live object, so its size comes from the file.
    // Descriptors without a positive size, such as a pipe's, are refused.
    struct stat St;
    if (syscall(SYS_fstat, Prime.fd, &St) != 0 || St.st_size <= 0)
      return EINVAL;
    // The new object owns a duplicate, so the caller may close the descriptor it passed in.
    const int Dup = int(syscall(SYS_fcntl, Prime.fd, F_DUPFD_CLOEXEC, 0));
    if (Dup < 0)
      return EMFILE;
    int Error = 0;
    Object = makeObject(D, Dup, uint64_t(St.st_size), Error);
    if (!Object)
      return Error;
  }
  Prime.handle = addHandle(File, Object);
  return 0;
}

int mmapOffset(OpenFile &File, m407_gem_mmap_offset &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  if (Object->CallerMemory)
    return ENODEV;
  // The offset is a key for mapObject, not a position in the memfd.
  Arg.offset = Object->MmapOffset;
  return 0;
}

int setTiling(OpenFile &File, m407_gem_tiling &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  if (Arg.tiling_mode > 2)
    return EINVAL;
  // Tiling and stride are only recorded for getTiling to report; the object's bytes are not
  // rearranged.
  Object->Tiling = Arg.tiling_mode;
  Object->Stride = Arg.stride;
  Arg.swizzle_mode = 0;
  return 0;
}

int getTiling(OpenFile &File, m407_gem_tiling &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  Arg.tiling_mode = Object->Tiling;
  Arg.stride = Object->Stride;
  Arg.swizzle_mode = 0;
  return 0;
}

int setCaching(OpenFile &File, m407_gem_caching &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  if (Arg.caching > 2)
    return EINVAL;
  Object->Caching = Arg.caching;
  return 0;
}

int getCaching(OpenFile &File, m407_gem_caching &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  Arg.caching = Object->Caching;
  return 0;
}

int busy(Device &D, OpenFile &File, m407_gem_busy &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  // Compares without advancing the GPU. An object last used by batch 7 is busy while 6 is the last
  // completed and idle once 7 is. One no batch has used has LastSeqno 0 and is idle.
  Arg.busy = Object->LastSeqno > D.CompletedSeqno ? 1 : 0;
  return 0;
}

// Objects never move here: a pin answers the address the object has.
int pin(OpenFile &File, unsigned long Request, m407_gem_pin &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  // Unpinning only checks the handle; there is no pin count to lower.
  if (Request == M407_IOCTL_GEM_PIN)
    Arg.offset = Object->GpuAddress;
  return 0;
}

int wait(Device &D, OpenFile &File, m407_gem_wait &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  return waitForObject(D, *Object, Arg.handle, Arg.timeout_ns);
}

int setDomain(Device &D, OpenFile &File, m407_gem_set_domain &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object)
    return ENOENT;
  // Reads only the handle from the request, and waits with -1 in place of a timeout from the
  // caller.
  return waitForObject(D, *Object, Arg.handle, -1);
}

int createContext(Device &D, OpenFile &File, m407_context_create &Arg) {
  // Identifiers are unique across all files, and resetDeviceObjects does not restart them. They
  // begin at 1, since 0 is the default context, which belongs to no file's set.
  Arg.context_id = D.NextContextId++;
  File.Contexts.insert(Arg.context_id);
  return 0;
}

// The context's reset statistics and the GPU's pipeline state go with it,
// as a kernel frees its context's records: a process that makes and drops
// contexts leaves none.
int destroyContext(Device &D, OpenFile &File, m407_context_destroy &Arg) {
  // A file can destroy only contexts it created. The default context 0 is in no set, so it gives
  // ENOENT.
  if (!File.Contexts.erase(Arg.context_id))
    return ENOENT;
  D.Resets.erase(Arg.context_id);
  D.Engines.erase(Arg.context_id);
  return 0;
}

int resetStats(Device &D, OpenFile &File, m407_reset_stats &Arg) {
  if (Arg.context_id != 0 && !File.Contexts.count(Arg.context_id))
    return ENOENT;
  // The lookup adds a zeroed record when the context has none, so a context that saw no reset
  // reports zeros.
  const ResetStats Stats = D.Resets[Arg.context_id];
  Arg.reset_count = Stats.ResetCount;
  Arg.batch_active = Stats.BatchActive;
  Arg.batch_pending = Stats.BatchPending;
  return 0;
}

int userData(OpenFile &File, unsigned long Request, m407_userdata &Arg) {
  GemObject *Object = lookUp(File, Arg.handle);
  if (!Object || !Arg.size)
    return ENOENT;
  if (Request == M407_IOCTL_USERDATA_CREATE) {
    Object->HasUserData = true;
    // Creating again replaces the earlier block. The zero fill is what remains when the caller
    // passes no initial data.
    Object->UserData.assign(Arg.size, 0);
    Arg.block_handle = 1;
    if (Arg.data_ptr)
      std::memcpy(Object->UserData.data(), reinterpret_cast<void *>(uintptr_t(Arg.data_ptr)), Arg.size);
    return 0;
  }
  // Copies start at the block's first byte and may be shorter than the block: setting 16 bytes of
  // a 64-byte block leaves the other 48 as they were. Longer ones are refused, as they would run
  // past the vector.
  if (!Object->HasUserData || Arg.size > Object->UserData.size() || !Arg.data_ptr)
    return EINVAL;
  void *Data = reinterpret_cast<void *>(uintptr_t(Arg.data_ptr));
  if (Request == M407_IOCTL_USERDATA_SET)
    std::memcpy(Object->UserData.data(), Data, Arg.size);
  else
    std::memcpy(Data, Object->UserData.data(), Arg.size);
  Arg.block_handle = 1;
  return 0;
}

int perfmon(OpenFile &File, unsigned long Request, m407_perfmon_config &Arg) {
  if (Arg.context_id != 0 && !File.Contexts.count(Arg.context_id))
    return ENOENT;
  // The hardware identifier is derived, not stored: context 3 answers 0x103 and the default
  // context 0x100. Loading a configuration only checks the context.
  if (Request == M407_IOCTL_PERFMON_HW_CTX_ID)
    Arg.hw_context_id = Arg.context_id + 0x100;
  return 0;
}

} // namespace

// Runs when the last GemRef goes. Caller memory is not unmapped, as the application owns it, and
// such an object has no descriptor to close. Mappings the application made through mapObject
// outlive both calls, since a mapping keeps its memory by itself.
GemObject::~GemObject() {
  if (KernelMap && !CallerMemory)
    munmap(KernelMap, Size);
  if (MemFd >= 0)
    syscall(SYS_close, MemFd);
}

void closeFileObjects(Device &D, OpenFile &File) {
  // Each reference is emptied in place before the table is cleared, so objects held only by this
  // file are properly forgotten. Those shared with another file or a pending batch stay.
  for (auto &Entry : File.Handles)
    dropReference(D, Entry.second);
  File.Handles.clear();
  File.Contexts.clear();
}

void releaseBatchObjects(Device &D, PendingBatch &Batch) {
  // An object listed twice is handled too: the count falls with each entry, and the last one
  // forgets it.
  for (GemRef &Object : Batch.Objects)
    dropReference(D, Object);
  Batch.Objects.clear();
}

void resetDeviceObjects(Device &D) {
  // The file records themselves stay, with their handle counters, so handles given out later
  // differ from the earlier ones.
  for (auto &Entry : D.Files)
    closeFileObjects(D, Entry.second);
  for (PendingBatch &P : D.Pending) {
    // The batches will not complete any more, so their out-fence descriptors are closed here
    // without being signalled.
    for (int Fd : P.FenceFds)
      syscall(SYS_close, Fd);
    releaseBatchObjects(D, P);
  }
  D.Pending.clear();
  D.RegisterFile.clear();
  D.Engines.clear();
  D.GpuResults.clear();
  D.BatchLog.clear();
  D.BatchLogLimit = 64;
  D.Waits.clear();
  D.WaitLogLimit = 1024;
  D.Resets.clear();
  D.LostSeqnos.clear();
  D.Progress = GpuProgress::Immediate;
  D.HangNext = false;
  D.HungSeqno = 0;
  // Sequence numbers carry on instead of restarting, and all those given out so far count as
  // completed, so no object can appear busy because of a dropped batch.
  D.CompletedSeqno = D.LastSeqno;
  D.Executions = 0;
  D.MappingFaults = 0;
  D.ApertureAvailable = uint64_t(256) << 20;
  D.ApertureTotal = uint64_t(256) << 20;
  D.PerfMonCalls.clear();
  D.ObjectMappings.clear();
}

void *mapObject(Device &D, void *Addr, size_t Length, int Prot, int Flags, uint64_t Offset) {
  // Only the exact offset handed out is found; one pointing into the middle of an object gives
  // EINVAL.
  auto It = D.ByMmapOffset.find(Offset);
  GemRef Object = It == D.ByMmapOffset.end() ? nullptr : It->second.lock();
  if (!Object || Object->CallerMemory || Length > Object->Size) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // Checked after the request is validated, so an invalid request does not use up an injected
  // failure.
  if (D.MappingFaults) {
    --D.MappingFaults;
    errno = ENOMEM;
    return MAP_FAILED;
  }
  // Maps from the start of the memfd, as the fake offset has already served to find the object.
  void *Map = rawMap(Addr, Length, Prot, Flags, Object->MemFd, 0);
  if (rawMapFailed(Map)) {
    errno = int(-reinterpret_cast<intptr_t>(Map));
    return MAP_FAILED;
  }
  D.ObjectMappings.push_back({uint64_t(uintptr_t(Map)), Length, Prot});
  return Map;
}

std::vector<ObjectMapping> SimulatedKernel::objectMappings() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.ObjectMappings;
}

// Takes no lock, so the caller must hold D.Lock. True means the request was recognised, even if it
// failed; the outcome is in Error, 0 or an errno. The indexing below makes an empty file record
// when Fd has none.
bool answerGemRequest(Device &D, int Fd, unsigned long Request, void *Arg, int &Error) {
  OpenFile &File = D.Files[Fd];
  switch (Request) {
  case M407_IOCTL_GEM_CREATE: Error = createObject(D, File, *static_cast<m407_gem_create *>(Arg)); return true;
  case M407_IOCTL_GEM_USERPTR: Error = createCallerMemoryObject(D, File, *static_cast<m407_gem_userptr *>(Arg)); return true;
  case DRM_IOCTL_GEM_CLOSE: Error = closeHandle(D, File, *static_cast<drm_gem_close *>(Arg)); return true;
  case DRM_IOCTL_GEM_FLINK: Error = flink(D, File, *static_cast<drm_gem_flink *>(Arg)); return true;
  case DRM_IOCTL_GEM_OPEN: Error = openName(D, File, *static_cast<drm_gem_open *>(Arg)); return true;
  case DRM_IOCTL_PRIME_HANDLE_TO_FD: Error = exportPrime(File, *static_cast<drm_prime_handle *>(Arg)); return true;
  case DRM_IOCTL_PRIME_FD_TO_HANDLE: Error = importPrime(D, File, *static_cast<drm_prime_handle *>(Arg)); return true;
  case M407_IOCTL_GEM_MMAP_OFFSET: Error = mmapOffset(File, *static_cast<m407_gem_mmap_offset *>(Arg)); return true;
  case M407_IOCTL_GEM_SET_TILING: Error = setTiling(File, *static_cast<m407_gem_tiling *>(Arg)); return true;
  case M407_IOCTL_GEM_GET_TILING: Error = getTiling(File, *static_cast<m407_gem_tiling *>(Arg)); return true;
  case M407_IOCTL_GEM_SET_CACHING: Error = setCaching(File, *static_cast<m407_gem_caching *>(Arg)); return true;
  case M407_IOCTL_GEM_GET_CACHING: Error = getCaching(File, *static_cast<m407_gem_caching *>(Arg)); return true;
  case M407_IOCTL_GEM_SET_DOMAIN: Error = setDomain(D, File, *static_cast<m407_gem_set_domain *>(Arg)); return true;
  case M407_IOCTL_GEM_BUSY: Error = busy(D, File, *static_cast<m407_gem_busy *>(Arg)); return true;
  case M407_IOCTL_GEM_WAIT: Error = wait(D, File, *static_cast<m407_gem_wait *>(Arg)); return true;
  case M407_IOCTL_GEM_EXECBUFFER: Error = executeBatch(D, File, *static_cast<m407_execbuffer *>(Arg)); return true;
  case M407_IOCTL_CONTEXT_CREATE: Error = createContext(D, File, *static_cast<m407_context_create *>(Arg)); return true;
  case M407_IOCTL_CONTEXT_DESTROY: Error = destroyContext(D, File, *static_cast<m407_context_destroy *>(Arg)); return true;
  case M407_IOCTL_GET_RESET_STATS: Error = resetStats(D, File, *static_cast<m407_reset_stats *>(Arg)); return true;
  case M407_IOCTL_USERDATA_CREATE:
  case M407_IOCTL_USERDATA_SET:
  case M407_IOCTL_USERDATA_GET: Error = userData(File, Request, *static_cast<m407_userdata *>(Arg)); return true;
  case M407_IOCTL_PERFMON_LOAD_CONFIG:
  case M407_IOCTL_PERFMON_HW_CTX_ID: Error = perfmon(File, Request, *static_cast<m407_perfmon_config *>(Arg)); return true;
  case M407_IOCTL_GEM_PIN:
  case M407_IOCTL_GEM_UNPIN: Error = pin(File, Request, *static_cast<m407_gem_pin *>(Arg)); return true;
  case M407_IOCTL_APERTURE: static_cast<m407_aperture *>(Arg)->available = D.ApertureAvailable; Error = 0; return true;
  default: return false;
  }
}

// Test API.

unsigned SimulatedKernel::liveObjectCount() const {
  // Objects whose handles are all closed still count while a pending batch refers to them.
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.LiveObjects;
}

std::vector<uint64_t> SimulatedKernel::liveObjectSizes() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Mapping offsets grow with every object made: their order is the order
  // of creation.
  std::vector<uint64_t> Sizes;
  for (const auto &Entry : D.ByMmapOffset)
    if (GemRef Object = Entry.second.lock())
      Sizes.push_back(Object->Size);
  return Sizes;
}

// Names only the create request, so objects over caller memory and PRIME imports are not affected.
// D.Lock is not taken here, as the work is left to injectFault.
void SimulatedKernel::failAllocations(unsigned Skip, unsigned Count, int Errno) {
  IoctlFault F{M407_IOCTL_GEM_CREATE};
  F.Skip = Skip;
  F.Count = Count;
  F.Errno = Errno;
  injectFault(F);
}

// Adding 4095 and clearing the low 12 bits rounds up: 4097 gives 8192, 4096 stays 4096 and 0 stays
// 0.
uint64_t roundToPages(uint64_t Size) { return (Size + PageSize - 1) & ~(PageSize - 1); }

void SimulatedKernel::failAllocationsOfSize(uint64_t Size, unsigned Skip, unsigned Count) {
  IoctlFault F{M407_IOCTL_GEM_CREATE};
  F.Size = Size;
  F.Skip = Skip;
  F.Count = Count;
  F.Errno = ENOMEM;
  injectFault(F);
}

void SimulatedKernel::failMappings(unsigned Count) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Replaces any failures still outstanding instead of adding to them; mapObject counts them down,
  // and 0 cancels them.
  D.MappingFaults = Count;
}

void SimulatedKernel::setApertureAvailable(uint64_t Bytes) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Stays in force until it is set again or resetDeviceObjects restores 256 MiB.
  D.ApertureAvailable = Bytes;
}

uint32_t SimulatedKernel::objectCaching(int Fd, uint32_t Handle) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  GemObject *Object = lookUp(D.Files[Fd], Handle);
  // An unknown handle gives 0, the same answer as an object whose caching mode is 0.
  return Object ? Object->Caching : 0;
}

void SimulatedKernel::setObjectCaching(int Fd, uint32_t Handle, uint32_t Caching) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Stores the value without the range check of the caching request, and ignores an unknown
  // handle.
  if (GemObject *Object = lookUp(D.Files[Fd], Handle))
    Object->Caching = Caching;
}

unsigned SimulatedKernel::hardwareContextCount() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  unsigned Count = 0;
  // Adds up the contexts the open files created; the default context is in no set and is not
  // counted.
  for (const auto &Entry : D.Files)
    Count += unsigned(Entry.second.Contexts.size());
  return Count;
}

ResetStats SimulatedKernel::resetStats(uint32_t ContextId) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // Searches instead of indexing, so asking about an unknown context adds no record. Unlike the
  // request, it does not ask which file owns the context.
  auto It = D.Resets.find(ContextId);
  return It == D.Resets.end() ? ResetStats{0, 0, 0} : It->second;
}

} // namespace qa::sim
