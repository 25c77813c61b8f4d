//===- platform/drm_zarel/BufferManager.cpp - libdrm_zarel.so.1 -----------===//
//
// The buffer-manager library over the m407 kernel driver. Everything it
// knows of the GPU it learns through ioctls on the device fd, so it works
// in any host where the kernel (or its stand-in) answers them.
//
// A buffer object keeps its CPU mapping once made (mapping again only
// waits for the GPU when the map is synchronised), its relocations with a
// reference on each target, and with reuse enabled goes back to a small
// cache of idle objects when its last reference is dropped.
//
//===----------------------------------------------------------------------===//

#include "platform/drm_zarel/drm_zarel.h"

#include "platform/kernel/M407Uapi.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <drm.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <xf86drm.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QA_RELOCS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QA_RELOCS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QA_RELOCS_POISON(address, size) ((void)(address), (void)(size))
#define QA_RELOCS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

struct BoImpl;

/// A relocation keeps its target alive. Consecutive relocations to one
/// target share the reference of the first of them, which is dropped last
/// since relocations go from the end: a batch pointing many times at one
/// object takes one reference, not one atomic update per relocation.
/// A plain record: an append fills every field, and the list's storage
/// grows without clearing or constructing its records.
struct Relocation {
  uint64_t Offset;
  BoImpl *Target;
  uint32_t Delta;
  uint32_t ReadDomains;
  uint32_t WriteDomain;
  bool HoldsReference;
};

/// An object's relocations, in order. Growing the storage (first to 64
/// records, then by doubling) is a call of its own, so that an append with
/// room left is a check and a few stores, with nothing kept across a call.
/// Cleared or truncated lists keep their storage for the object's next use;
/// the storage past the last record is poisoned under AddressSanitizer.
class RelocationList {
public:
  RelocationList() = default;
  RelocationList(const RelocationList &) = delete;
  RelocationList &operator=(const RelocationList &) = delete;
  ~RelocationList() {
    QA_RELOCS_UNPOISON(Items, Capacity * sizeof(Relocation));
    std::free(Items);
  }

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  bool full() const { return Count == Capacity; }
  const Relocation *begin() const { return Items; }
  const Relocation *end() const { return Items + Count; }
  const Relocation &back() const { return Items[Count - 1]; }
  void clear() { truncate(0); }
  /// Keeps the first N records (N at most the size).
  void truncate(size_t N) {
    QA_RELOCS_POISON(Items + N, (Count - N) * sizeof(Relocation));
    Count = N;
  }
  /// The next record, unfilled; the list must not be full.
  Relocation &append() {
    QA_RELOCS_UNPOISON(Items + Count, sizeof(Relocation));
    return Items[Count++];
  }
  /// Makes room for at least one more record; false when no storage could
  /// be had, the list unchanged.
  bool grow() {
    const size_t Wanted = Capacity ? 2 * Capacity : 64;
    QA_RELOCS_UNPOISON(Items, Capacity * sizeof(Relocation));
    void *Grown = std::realloc(Items, Wanted * sizeof(Relocation));
    if (Grown) {
      Items = static_cast<Relocation *>(Grown);
      Capacity = Wanted;
    }
    QA_RELOCS_POISON(Items + Count, (Capacity - Count) * sizeof(Relocation));
    return Grown != nullptr;
  }

private:
  Relocation *Items = nullptr;
  size_t Count = 0;
  size_t Capacity = 0;
};

/// The library's buffer object behind the public record.
struct BoImpl : drm_zarel_bo {
  /// The manager's latest walk over relocations that reached the object
  /// (0: none yet): an execution's collection of its objects, or a search
  /// for a referenced object. A walk finds a visited object in constant
  /// time. Beside the handle and address an execution reads next.
  uint64_t ListedIn = 0;
  std::atomic<int> Refs{1};
  char Name[32] = {};
  bool Reusable = true;
  bool Imported = false;
  /// Over the application's memory: the mapping is that memory.
  bool CallerMemory = false;
  uint32_t Tiling = 0;
  uint32_t FlinkName = 0;
  /// The CPU mappings, kept until the object is freed: the read-write one
  /// and the read-only one a map without write access gives.
  void *Mapping = nullptr;
  void *ReadOnlyMapping = nullptr;
  RelocationList Relocs;
};

BoImpl *impl(drm_zarel_bo *Bo) { return static_cast<BoImpl *>(Bo); }

constexpr uint64_t PageSize = 4096;
/// Idle objects a buffer manager keeps for reuse.
constexpr size_t CacheLimit = 64;

uint64_t roundToPages(uint64_t Size) { return (Size + PageSize - 1) & ~(PageSize - 1); }

int ioctlResult(int Fd, unsigned long Request, void *Arg) {
  return drmIoctl(Fd, Request, Arg) == 0 ? 0 : -errno;
}

} // namespace

struct drm_zarel_bufmgr {
  int fd;
  int batch_size;
  int reuse;
  int debug;
  int vma_cache_size;
  std::mutex Lock;
  /// Idle objects by size, oldest first.
  std::vector<BoImpl *> Cache;
  /// Live objects by kernel handle, so an import of a known object shares
  /// its record.
  std::map<uint32_t, BoImpl *> ByHandle;
  /// Scratch of the executions, and the number of the latest walk over
  /// relocations (a collection of an execution's objects or a reference
  /// search).
  uint64_t Collection = 0;
  std::vector<BoImpl *> ExecList;
  std::vector<m407_exec_object> ExecObjects;
  std::vector<m407_relocation> ExecRelocs;
};

struct drm_zarel_context {
  drm_zarel_bufmgr *bufmgr;
  uint32_t id;
};

namespace {

void closeHandle(drm_zarel_bufmgr *Mgr, BoImpl *Bo) {
  if (Bo->Mapping && !Bo->CallerMemory)
    munmap(Bo->Mapping, Bo->size);
  if (Bo->ReadOnlyMapping && !Bo->CallerMemory)
    munmap(Bo->ReadOnlyMapping, Bo->size);
  drm_gem_close Close = {Bo->handle, 0};
  drmIoctl(Mgr->fd, DRM_IOCTL_GEM_CLOSE, &Close);
  delete Bo;
}

bool isBusy(drm_zarel_bufmgr *Mgr, uint32_t Handle) {
  m407_gem_busy Busy = {Handle, 0};
  return drmIoctl(Mgr->fd, M407_IOCTL_GEM_BUSY, &Busy) == 0 && Busy.busy;
}

/// An idle cached object of exactly Size bytes, or null. Under the lock.
BoImpl *takeFromCache(drm_zarel_bufmgr *Mgr, uint64_t Size) {
  for (size_t I = 0; I < Mgr->Cache.size(); ++I) {
    BoImpl *Bo = Mgr->Cache[I];
    if (Bo->size != Size || isBusy(Mgr, Bo->handle))
      continue;
    Mgr->Cache.erase(Mgr->Cache.begin() + long(I));
    return Bo;
  }
  return nullptr;
}

void resetForReuse(drm_zarel_bufmgr *Mgr, BoImpl *Bo, const char *Name) {
  Bo->Refs.store(1);
  std::strncpy(Bo->Name, Name ? Name : "", sizeof(Bo->Name) - 1);
  Bo->virt = nullptr;
  if (Bo->Tiling) {
    m407_gem_tiling Tiling = {Bo->handle, 0, 0, 0};
    drmIoctl(Mgr->fd, M407_IOCTL_GEM_SET_TILING, &Tiling);
    Bo->Tiling = 0;
  }
}

BoImpl *newRecord(drm_zarel_bufmgr *Mgr, uint32_t Handle, uint64_t Size, const char *Name) {
  auto *Bo = new (std::nothrow) BoImpl;
  if (!Bo)
    return nullptr;
  Bo->size = Size;
  Bo->align = 0;
  Bo->offset64 = 0;
  Bo->virt = nullptr;
  Bo->bufmgr = Mgr;
  Bo->handle = Handle;
  std::strncpy(Bo->Name, Name ? Name : "", sizeof(Bo->Name) - 1);
  return Bo;
}

/// The live record of an imported handle with one more reference, or a
/// new one. Under the lock.
drm_zarel_bo *recordForImport(drm_zarel_bufmgr *Mgr, uint32_t Handle, uint64_t Size,
                              const char *Name) {
  auto It = Mgr->ByHandle.find(Handle);
  if (It != Mgr->ByHandle.end()) {
    It->second->Refs.fetch_add(1);
    return It->second;
  }
  BoImpl *Bo = newRecord(Mgr, Handle, Size, Name);
  if (!Bo)
    return nullptr;
  Bo->Imported = true;
  Bo->Reusable = false;
  m407_gem_tiling Tiling = {Handle, 0, 0, 0};
  if (drmIoctl(Mgr->fd, M407_IOCTL_GEM_GET_TILING, &Tiling) == 0)
    Bo->Tiling = Tiling.tiling_mode;
  Mgr->ByHandle[Handle] = Bo;
  return Bo;
}

/// Makes the CPU mapping when there is none; 0 or a negative errno.
int ensureMapping(BoImpl *Bo, bool Writable = true) {
  void *&Slot = Writable ? Bo->Mapping : Bo->ReadOnlyMapping;
  if (Slot)
    return 0;
  if (Bo->CallerMemory) {
    Slot = Bo->Mapping;
    return 0;
  }
  m407_gem_mmap_offset Offset = {Bo->handle, 0, 0};
  if (int Error = ioctlResult(Bo->bufmgr->fd, M407_IOCTL_GEM_MMAP_OFFSET, &Offset))
    return Error;
  const int Prot = Writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void *Map = mmap(nullptr, Bo->size, Prot, MAP_SHARED, Bo->bufmgr->fd, off_t(Offset.offset));
  if (Map == MAP_FAILED)
    return -errno;
  Slot = Map;
  return 0;
}

int mapBo(drm_zarel_bo *Bo, bool Synchronised, int Write) {
  BoImpl *B = impl(Bo);
  if (int Error = ensureMapping(B))
    return Error;
  if (Synchronised) {
    m407_gem_set_domain Domain = {B->handle, uint32_t(Write)};
    if (int Error = ioctlResult(B->bufmgr->fd, M407_IOCTL_GEM_SET_DOMAIN, &Domain))
      if (Error != -EIO)
        return Error;
  }
  B->virt = B->Mapping;
  return 0;
}

/// Drops one reference unless it is the last one.
bool dropUnlessLast(std::atomic<int> &Refs) {
  int Count = Refs.load();
  while (Count > 1)
    if (Refs.compare_exchange_weak(Count, Count - 1))
      return true;
  return false;
}

/// Drops one reference under the lock that imports take to look a kernel
/// handle up: the last one takes the handle's entry out, releases the
/// relocation targets and closes the handle (or caches the object) in the
/// same hold, so an import never finds an object whose last reference is
/// going, nor a handle about to be closed.
void releaseLocked(BoImpl *Bo) {
  if (Bo->Refs.fetch_sub(1) != 1)
    return;
  drm_zarel_bufmgr *Mgr = Bo->bufmgr;
  auto It = Mgr->ByHandle.find(Bo->handle);
  if (It != Mgr->ByHandle.end() && It->second == Bo)
    Mgr->ByHandle.erase(It);
  for (const Relocation &R : Bo->Relocs)
    if (R.HoldsReference)
      releaseLocked(R.Target);
  Bo->Relocs.clear();
  if (!Mgr->reuse || !Bo->Reusable || Bo->Imported) {
    closeHandle(Mgr, Bo);
    return;
  }
  Bo->virt = nullptr;
  if (Mgr->Cache.size() == CacheLimit) {
    closeHandle(Mgr, Mgr->Cache.front());
    Mgr->Cache.erase(Mgr->Cache.begin());
  }
  Mgr->Cache.push_back(Bo);
}

void unreference(BoImpl *Bo) {
  if (!Bo || dropUnlessLast(Bo->Refs))
    return;
  std::lock_guard<std::mutex> Guard(Bo->bufmgr->Lock);
  releaseLocked(Bo);
}

/// Drops the relocations from Start on. The caller holds Bo, so a target's
/// release, even through a cycle back to Bo, never reaches Bo's own list:
/// its records are walked once.
void dropRelocations(BoImpl *Bo, size_t Start) {
  if (Start >= Bo->Relocs.size())
    return;
  for (const Relocation *R = Bo->Relocs.begin() + Start, *End = Bo->Relocs.end(); R != End; ++R)
    if (R->HoldsReference)
      unreference(R->Target);
  Bo->Relocs.truncate(Start);
}

/// Adds Bo's relocation targets (depth first) and then Bo to the list, each
/// once. An object is marked when its collection starts, so a relocation
/// back to an object still being collected (a cycle) ends there instead of
/// recursing without end; in a batch without cycles every object still
/// follows all the objects it references. A target without relocations
/// of its own is listed where it is met, without a call of its own: most
/// targets are such leaves. Under the lock.
void collectObjects(drm_zarel_bufmgr *Mgr, BoImpl *Bo) {
  const uint64_t Collection = Mgr->Collection;
  if (Bo->ListedIn == Collection)
    return;
  Bo->ListedIn = Collection;
  for (const Relocation &R : Bo->Relocs) {
    BoImpl *Target = R.Target;
    if (Target->ListedIn == Collection)
      continue;
    if (!Target->Relocs.empty()) {
      collectObjects(Mgr, Target);
      continue;
    }
    Target->ListedIn = Collection;
    Mgr->ExecList.push_back(Target);
  }
  Mgr->ExecList.push_back(Bo);
}

/// The kernel's record of one relocation. Field by field: a record built
/// aside and copied in would be read back in wider pieces than it was
/// written in, and stall.
void wireRelocation(const Relocation &R, m407_relocation &Out) {
  Out.offset = R.Offset;
  Out.target_handle = R.Target->handle;
  Out.delta = R.Delta;
  Out.read_domains = R.ReadDomains;
  Out.write_domain = R.WriteDomain;
  Out.presumed_offset = R.Target->offset64;
}

/// The kernel's record of one object of an execution, whose relocations
/// were wired from Relocs on. Field by field, as the relocations are.
void listObject(const BoImpl &Bo, const m407_relocation *Relocs, m407_exec_object &Out) {
  Out.handle = Bo.handle;
  Out.relocation_count = uint32_t(Bo.Relocs.size());
  Out.relocs_ptr = Bo.Relocs.empty() ? 0 : uint64_t(uintptr_t(Relocs));
  Out.offset = 0;
}

/// One execution of Batch on context Context (0 for the default one).
int execute(drm_zarel_bo *Batch, uint32_t Context, int Used, unsigned Flags, int InFence,
            int *OutFence) {
  BoImpl *B = impl(Batch);
  drm_zarel_bufmgr *Mgr = B->bufmgr;
  if (Used < 0)
    return -EINVAL;
  std::lock_guard<std::mutex> Guard(Mgr->Lock);
  Mgr->ExecList.clear();
  ++Mgr->Collection;
  collectObjects(Mgr, B);
  size_t RelocTotal = 0;
  for (BoImpl *Bo : Mgr->ExecList)
    RelocTotal += Bo->Relocs.size();
  // Sized once and filled through local cursors: the lists' ends are not
  // reloaded and checked at every record.
  Mgr->ExecRelocs.resize(RelocTotal);
  Mgr->ExecObjects.resize(Mgr->ExecList.size());
  m407_relocation *Wired = Mgr->ExecRelocs.data();
  m407_exec_object *Listed = Mgr->ExecObjects.data();
  for (BoImpl *Bo : Mgr->ExecList) {
    const m407_relocation *First = Wired;
    for (const Relocation &R : Bo->Relocs)
      wireRelocation(R, *Wired++);
    listObject(*Bo, First, *Listed++);
  }
  m407_execbuffer Exec = {};
  Exec.objects_ptr = uint64_t(uintptr_t(Mgr->ExecObjects.data()));
  Exec.object_count = uint32_t(Mgr->ExecObjects.size());
  Exec.batch_length = uint32_t(Used);
  Exec.flags = Flags;
  Exec.context_id = Context;
  Exec.in_fence_fd = InFence;
  Exec.out_fence_fd = -1;
  if (InFence >= 0)
    Exec.flags |= M407_EXEC_FENCE_IN;
  if (OutFence)
    Exec.flags |= M407_EXEC_FENCE_OUT;
  const int Result = ioctlResult(Mgr->fd, M407_IOCTL_GEM_EXECBUFFER, &Exec);
  // The in-fence belongs to the library once handed over.
  if (InFence >= 0)
    close(InFence);
  if (Result)
    return Result;
  // Callers on other threads read an object's offset while they write
  // relocations for it: the new one is stored atomically.
  for (size_t I = 0; I < Mgr->ExecList.size(); ++I)
    __atomic_store_n(&Mgr->ExecList[I]->offset64, Mgr->ExecObjects[I].offset, __ATOMIC_RELAXED);
  if (OutFence)
    *OutFence = Exec.out_fence_fd;
  return 0;
}

/// Appends a relocation from Offset of B to Target + Delta; B's list has
/// room. The first relocation of a run of them to one target takes the
/// target's reference.
int appendRelocation(BoImpl *B, uint32_t Offset, BoImpl *Target, uint32_t Delta, uint32_t ReadDomains,
                     uint32_t WriteDomain) {
  const bool NewRun = B->Relocs.empty() || B->Relocs.back().Target != Target;
  if (NewRun)
    Target->Refs.fetch_add(1);
  Relocation &R = B->Relocs.append();
  R.Offset = Offset;
  R.Target = Target;
  R.Delta = Delta;
  R.ReadDomains = ReadDomains;
  R.WriteDomain = WriteDomain;
  R.HoldsReference = NewRun;
  return 0;
}

/// The same for a list with no room left, which grows first.
__attribute__((noinline)) int growAndAppendRelocation(BoImpl *B, uint32_t Offset, BoImpl *Target, uint32_t Delta,
                                                      uint32_t ReadDomains, uint32_t WriteDomain) {
  if (!B->Relocs.grow())
    return -ENOMEM;
  return appendRelocation(B, Offset, Target, Delta, ReadDomains, WriteDomain);
}

} // namespace

extern "C" {

drm_zarel_bufmgr *drm_zarel_bufmgr_gem_init(int fd, int batch_size) {
  if (fd < 0)
    return nullptr;
  auto *Mgr = new (std::nothrow) drm_zarel_bufmgr;
  if (!Mgr)
    return nullptr;
  Mgr->fd = fd;
  Mgr->batch_size = batch_size;
  Mgr->reuse = 0;
  Mgr->debug = 0;
  Mgr->vma_cache_size = 0;
  return Mgr;
}

void drm_zarel_bufmgr_gem_enable_reuse(drm_zarel_bufmgr *bufmgr) { bufmgr->reuse = 1; }
void drm_zarel_bufmgr_set_debug(drm_zarel_bufmgr *bufmgr, int enable) { bufmgr->debug = enable; }

void drm_zarel_bufmgr_destroy(drm_zarel_bufmgr *bufmgr) {
  if (!bufmgr)
    return;
  for (BoImpl *Bo : bufmgr->Cache)
    closeHandle(bufmgr, Bo);
  delete bufmgr;
}

void drm_zarel_bufmgr_gem_set_vma_cache_size(drm_zarel_bufmgr *bufmgr, int limit) {
  bufmgr->vma_cache_size = limit;
}

int drm_zarel_get_aperture_sizes(int fd, uint64_t *mappable, uint64_t *total) {
  m407_aperture Aperture = {};
  if (int Error = ioctlResult(fd, M407_IOCTL_APERTURE, &Aperture))
    return Error;
  *mappable = Aperture.available;
  *total = Aperture.available;
  return 0;
}

int drm_zarel_reg_read(drm_zarel_bufmgr *bufmgr, uint32_t offset, uint64_t *result) {
  m407_reg_read Read = {offset, 0};
  if (int Error = ioctlResult(bufmgr->fd, M407_IOCTL_REG_READ, &Read))
    return Error;
  *result = Read.value;
  return 0;
}

int m407ExtIoctl(int fd, unsigned long request, void *arg) { return drmIoctl(fd, request, arg); }

drm_zarel_bo *drm_zarel_bo_alloc(drm_zarel_bufmgr *bufmgr, const char *name, unsigned long size,
                                 unsigned int alignment) {
  if (!bufmgr || size == 0)
    return nullptr;
  const uint64_t Size = roundToPages(size);
  if (bufmgr->reuse) {
    std::lock_guard<std::mutex> Guard(bufmgr->Lock);
    if (BoImpl *Bo = takeFromCache(bufmgr, Size)) {
      resetForReuse(bufmgr, Bo, name);
      bufmgr->ByHandle[Bo->handle] = Bo;
      return Bo;
    }
  }
  m407_gem_create Create = {Size, 0, 0};
  if (drmIoctl(bufmgr->fd, M407_IOCTL_GEM_CREATE, &Create) != 0)
    return nullptr;
  BoImpl *Bo = newRecord(bufmgr, Create.handle, Create.size, name);
  if (!Bo) {
    drm_gem_close Close = {Create.handle, 0};
    drmIoctl(bufmgr->fd, DRM_IOCTL_GEM_CLOSE, &Close);
    return nullptr;
  }
  Bo->align = alignment;
  std::lock_guard<std::mutex> Guard(bufmgr->Lock);
  bufmgr->ByHandle[Bo->handle] = Bo;
  return Bo;
}

drm_zarel_bo *drm_zarel_bo_alloc_for_render(drm_zarel_bufmgr *bufmgr, const char *name,
                                            unsigned long size, unsigned int alignment) {
  return drm_zarel_bo_alloc(bufmgr, name, size, alignment);
}

// An object over the caller's memory is never cached for reuse: the
// memory is the caller's, and goes when the object does.
drm_zarel_bo *drm_zarel_bo_alloc_vmap(drm_zarel_bufmgr *bufmgr, const char *name, void *addr,
                                      uint32_t tiling, uint32_t stride, unsigned long size,
                                      unsigned long flags) {
  m407_gem_userptr Userptr = {uint64_t(uintptr_t(addr)), size, uint32_t(flags), 0};
  if (drmIoctl(bufmgr->fd, M407_IOCTL_GEM_USERPTR, &Userptr) != 0)
    return nullptr;
  BoImpl *Bo = newRecord(bufmgr, Userptr.handle, size, name);
  if (!Bo) {
    drm_gem_close Close = {Userptr.handle, 0};
    drmIoctl(bufmgr->fd, DRM_IOCTL_GEM_CLOSE, &Close);
    return nullptr;
  }
  Bo->CallerMemory = true;
  Bo->Reusable = false;
  Bo->Mapping = addr;
  if (tiling) {
    m407_gem_tiling Tiling = {Bo->handle, tiling, stride, 0};
    if (drmIoctl(bufmgr->fd, M407_IOCTL_GEM_SET_TILING, &Tiling) == 0)
      Bo->Tiling = tiling;
  }
  std::lock_guard<std::mutex> Guard(bufmgr->Lock);
  bufmgr->ByHandle[Bo->handle] = Bo;
  return Bo;
}

// Every object lies below 4 GiB of GPU address space.
void drm_zarel_bo_use_48b_address_range(drm_zarel_bo *, uint32_t) {}

void drm_zarel_bo_reference(drm_zarel_bo *bo) { impl(bo)->Refs.fetch_add(1); }
void drm_zarel_bo_unreference(drm_zarel_bo *bo) {
  if (bo)
    unreference(impl(bo));
}

int drm_zarel_bo_disable_reuse(drm_zarel_bo *bo) {
  impl(bo)->Reusable = false;
  return 0;
}

// The handle is looked up under the lock that the last release of an
// object closes its handle under.
drm_zarel_bo *drm_zarel_bo_gem_create_from_name(drm_zarel_bufmgr *bufmgr, const char *name,
                                                unsigned int global_name) {
  std::lock_guard<std::mutex> Guard(bufmgr->Lock);
  drm_gem_open Open = {global_name, 0, 0};
  if (drmIoctl(bufmgr->fd, DRM_IOCTL_GEM_OPEN, &Open) != 0)
    return nullptr;
  drm_zarel_bo *Bo = recordForImport(bufmgr, Open.handle, Open.size, name);
  if (Bo)
    impl(Bo)->FlinkName = global_name;
  return Bo;
}

drm_zarel_bo *drm_zarel_bo_gem_create_from_prime(drm_zarel_bufmgr *bufmgr, int prime_fd, int size) {
  std::lock_guard<std::mutex> Guard(bufmgr->Lock);
  drm_prime_handle Prime = {0, 0, prime_fd};
  if (drmIoctl(bufmgr->fd, DRM_IOCTL_PRIME_FD_TO_HANDLE, &Prime) != 0)
    return nullptr;
  const off_t End = lseek(prime_fd, 0, SEEK_END);
  const uint64_t Size = End > 0 ? uint64_t(End) : uint64_t(size > 0 ? size : 0);
  return recordForImport(bufmgr, Prime.handle, Size, "prime");
}

int drm_zarel_bo_gem_export_to_prime(drm_zarel_bo *bo, int *prime_fd) {
  drm_prime_handle Prime = {bo->handle, DRM_CLOEXEC, -1};
  if (int Error = ioctlResult(bo->bufmgr->fd, DRM_IOCTL_PRIME_HANDLE_TO_FD, &Prime))
    return Error;
  impl(bo)->Reusable = false;
  *prime_fd = Prime.fd;
  return 0;
}

int drm_zarel_bo_flink(drm_zarel_bo *bo, uint32_t *global_name) {
  BoImpl *B = impl(bo);
  if (!B->FlinkName) {
    drm_gem_flink Flink = {bo->handle, 0};
    if (int Error = ioctlResult(bo->bufmgr->fd, DRM_IOCTL_GEM_FLINK, &Flink))
      return Error;
    B->FlinkName = Flink.name;
    B->Reusable = false;
  }
  *global_name = B->FlinkName;
  return 0;
}

int drm_zarel_bo_get_tiling(drm_zarel_bo *bo, uint32_t *tiling, uint32_t *swizzle) {
  m407_gem_tiling Tiling = {bo->handle, 0, 0, 0};
  if (int Error = ioctlResult(bo->bufmgr->fd, M407_IOCTL_GEM_GET_TILING, &Tiling))
    return Error;
  impl(bo)->Tiling = Tiling.tiling_mode;
  *tiling = Tiling.tiling_mode;
  *swizzle = Tiling.swizzle_mode;
  return 0;
}

int drm_zarel_bo_set_tiling(drm_zarel_bo *bo, uint32_t *tiling, uint32_t stride) {
  m407_gem_tiling Tiling = {bo->handle, *tiling, stride, 0};
  if (int Error = ioctlResult(bo->bufmgr->fd, M407_IOCTL_GEM_SET_TILING, &Tiling))
    return Error;
  impl(bo)->Tiling = Tiling.tiling_mode;
  *tiling = Tiling.tiling_mode;
  return 0;
}

// A map without write access is a read-only mapping of the object.
int drm_zarel_bo_map(drm_zarel_bo *bo, int write_enable) {
  if (write_enable)
    return mapBo(bo, true, 1);
  BoImpl *B = impl(bo);
  if (int Error = mapBo(bo, true, 0))
    return Error;
  if (int Error = ensureMapping(B, false))
    return Error;
  B->virt = B->ReadOnlyMapping;
  return 0;
}
int drm_zarel_bo_unmap(drm_zarel_bo *bo) {
  bo->virt = nullptr;
  return 0;
}
int drm_zarel_gem_bo_map_unsynchronized(drm_zarel_bo *bo) { return mapBo(bo, false, 1); }
int drm_zarel_gem_bo_map_gtt(drm_zarel_bo *bo) { return mapBo(bo, true, 1); }
int drm_zarel_gem_bo_unmap_gtt(drm_zarel_bo *bo) { return drm_zarel_bo_unmap(bo); }
int drm_zarel_gem_bo_map_wc_unsynchronized(drm_zarel_bo *bo) { return mapBo(bo, false, 1); }
int drm_zarel_gem_bo_map_wc(drm_zarel_bo *bo) { return mapBo(bo, true, 1); }
int drm_zarel_gem_bo_unmap_wc(drm_zarel_bo *bo) { return drm_zarel_bo_unmap(bo); }

int drm_zarel_bo_subdata(drm_zarel_bo *bo, unsigned long offset, unsigned long size,
                         const void *data) {
  if (offset > bo->size || bo->size - offset < size)
    return -EINVAL;
  if (int Error = mapBo(bo, true, 1))
    return Error;
  std::memcpy(static_cast<uint8_t *>(bo->virt) + offset, data, size);
  bo->virt = nullptr;
  return 0;
}

int drm_zarel_bo_busy(drm_zarel_bo *bo) { return isBusy(bo->bufmgr, bo->handle) ? 1 : 0; }

void drm_zarel_bo_wait_rendering(drm_zarel_bo *bo) {
  m407_gem_set_domain Domain = {bo->handle, 1};
  drmIoctl(bo->bufmgr->fd, M407_IOCTL_GEM_SET_DOMAIN, &Domain);
}

int drm_zarel_gem_bo_wait(drm_zarel_bo *bo, int64_t timeout_ns) {
  m407_gem_wait Wait = {bo->handle, 0, timeout_ns};
  return ioctlResult(bo->bufmgr->fd, M407_IOCTL_GEM_WAIT, &Wait);
}

// The kernel answers where the pinned object lies.
int drm_zarel_bo_pin(drm_zarel_bo *bo, uint32_t alignment) {
  m407_gem_pin Pin = {bo->handle, 0, alignment, 0};
  if (int Error = ioctlResult(bo->bufmgr->fd, M407_IOCTL_GEM_PIN, &Pin))
    return Error;
  __atomic_store_n(&bo->offset64, Pin.offset, __ATOMIC_RELAXED);
  return 0;
}

int drm_zarel_bo_unpin(drm_zarel_bo *bo) {
  m407_gem_pin Unpin = {bo->handle, 0, 0, 0};
  return ioctlResult(bo->bufmgr->fd, M407_IOCTL_GEM_UNPIN, &Unpin);
}

int drm_zarel_bo_emit_reloc(drm_zarel_bo *bo, uint32_t offset, drm_zarel_bo *target,
                            uint32_t delta, uint32_t read_domains, uint32_t write_domain) {
  if (!target || uint64_t(offset) + 4 > bo->size)
    return -EINVAL;
  BoImpl *B = impl(bo);
  if (B->Relocs.full())
    return growAndAppendRelocation(B, offset, impl(target), delta, read_domains, write_domain);
  return appendRelocation(B, offset, impl(target), delta, read_domains, write_domain);
}

namespace {

/// Whether Target is reached from Bo through relocations. Each object is
/// searched once per search, marked as its search starts, so a cycle ends
/// at the marked object and a target shared by many paths is not searched
/// again on each. Under the lock.
bool reachesTarget(drm_zarel_bufmgr *Mgr, BoImpl *Bo, const drm_zarel_bo *Target) {
  Bo->ListedIn = Mgr->Collection;
  for (const Relocation &R : Bo->Relocs) {
    if (R.Target == Target)
      return true;
    if (R.Target->ListedIn != Mgr->Collection && reachesTarget(Mgr, R.Target, Target))
      return true;
  }
  return false;
}

} // namespace

int drm_zarel_bo_references(drm_zarel_bo *bo, drm_zarel_bo *target) {
  BoImpl *Bo = impl(bo);
  drm_zarel_bufmgr *Mgr = Bo->bufmgr;
  std::lock_guard<std::mutex> Guard(Mgr->Lock);
  ++Mgr->Collection;
  return reachesTarget(Mgr, Bo, target) ? 1 : 0;
}

int drm_zarel_gem_bo_get_reloc_count(drm_zarel_bo *bo) { return int(impl(bo)->Relocs.size()); }

void drm_zarel_gem_bo_clear_relocs(drm_zarel_bo *bo, int start) {
  dropRelocations(impl(bo), start < 0 ? 0 : size_t(start));
}

int drm_zarel_bo_exec(drm_zarel_bo *bo, int used, void *, int, int) {
  return execute(bo, 0, used, M407_EXEC_RENDER, -1, nullptr);
}
int drm_zarel_bo_fence_exec(drm_zarel_bo *bo, int used, void *, int, int, int in_fence,
                            int *out_fence) {
  return execute(bo, 0, used, M407_EXEC_RENDER, in_fence, out_fence);
}
int drm_zarel_bo_mrb_exec(drm_zarel_bo *bo, int used, void *, int, int, unsigned int flags) {
  return execute(bo, 0, used, flags, -1, nullptr);
}
int drm_zarel_bo_mrb_fence_exec(drm_zarel_bo *bo, int used, void *, int, int, unsigned int flags,
                                int in_fence, int *out_fence) {
  return execute(bo, 0, used, flags, in_fence, out_fence);
}

drm_zarel_context *drm_zarel_gem_context_create(drm_zarel_bufmgr *bufmgr) {
  m407_context_create Create = {0, 0};
  if (drmIoctl(bufmgr->fd, M407_IOCTL_CONTEXT_CREATE, &Create) != 0)
    return nullptr;
  auto *Ctx = new (std::nothrow) drm_zarel_context{bufmgr, Create.context_id};
  if (!Ctx) {
    m407_context_destroy Destroy = {Create.context_id, 0};
    drmIoctl(bufmgr->fd, M407_IOCTL_CONTEXT_DESTROY, &Destroy);
  }
  return Ctx;
}

void drm_zarel_gem_context_destroy(drm_zarel_context *ctx) {
  if (!ctx)
    return;
  m407_context_destroy Destroy = {ctx->id, 0};
  drmIoctl(ctx->bufmgr->fd, M407_IOCTL_CONTEXT_DESTROY, &Destroy);
  delete ctx;
}

int drm_zarel_gem_bo_context_exec(drm_zarel_bo *bo, drm_zarel_context *ctx, int used,
                                  unsigned int flags) {
  return execute(bo, ctx ? ctx->id : 0, used, flags, -1, nullptr);
}

int drm_zarel_gem_bo_context_fence_exec(drm_zarel_bo *bo, drm_zarel_context *ctx, int used,
                                        unsigned int flags, int in_fence, int *out_fence) {
  return execute(bo, ctx ? ctx->id : 0, used, flags, in_fence, out_fence);
}

int drm_zarel_get_reset_stats(drm_zarel_context *ctx, uint32_t *reset_count, uint32_t *active,
                              uint32_t *pending) {
  if (!ctx)
    return -EINVAL;
  m407_reset_stats Stats = {};
  Stats.context_id = ctx->id;
  if (int Error = ioctlResult(ctx->bufmgr->fd, M407_IOCTL_GET_RESET_STATS, &Stats))
    return Error;
  *reset_count = Stats.reset_count;
  *active = Stats.batch_active;
  *pending = Stats.batch_pending;
  return 0;
}

int drm_zarel_perfmon_load_config(int fd, drm_zarel_context *ctx, uint32_t *config_id,
                                  uint32_t *second_id) {
  m407_perfmon_config Config = {ctx ? ctx->id : 0, *config_id, *second_id, 0};
  if (int Error = ioctlResult(fd, M407_IOCTL_PERFMON_LOAD_CONFIG, &Config))
    return Error;
  *config_id = Config.config_id;
  *second_id = Config.second_id;
  return 0;
}

int drm_zarel_perfmon_get_hw_ctx_id(int fd, drm_zarel_context *ctx, uint32_t *id) {
  m407_perfmon_config Config = {ctx ? ctx->id : 0, 0, 0, 0};
  if (int Error = ioctlResult(fd, M407_IOCTL_PERFMON_HW_CTX_ID, &Config))
    return Error;
  *id = Config.hw_context_id;
  return 0;
}

namespace {
int userData(drm_zarel_bo *bo, unsigned long Request, uint32_t flags, uint32_t size,
             const void *data, uint32_t *handle) {
  m407_userdata Arg = {bo->handle, flags, size, 0, uint64_t(uintptr_t(data))};
  if (int Error = ioctlResult(bo->bufmgr->fd, Request, &Arg))
    return Error;
  if (handle)
    *handle = Arg.block_handle;
  return 0;
}
} // namespace

int drm_zarel_bo_create_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size,
                                     const void *data, uint32_t *handle) {
  return userData(bo, M407_IOCTL_USERDATA_CREATE, flags, size, data, handle);
}
int drm_zarel_bo_set_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size,
                                  const void *data, uint32_t *handle) {
  return userData(bo, M407_IOCTL_USERDATA_SET, flags, size, data, handle);
}
int drm_zarel_bo_get_userdata_blk(drm_zarel_bo *bo, uint32_t flags, uint32_t size, void *data,
                                  uint32_t *handle) {
  return userData(bo, M407_IOCTL_USERDATA_GET, flags, size, data, handle);
}

} // extern "C"
