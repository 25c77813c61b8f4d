//===- device/KernelBuffer.cpp - GPU allocations of the driver ------------===//

#include "device/KernelBuffer.h"

#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "memory/GlobalContext.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace qa {

namespace {

// Only the pointer is kept, so the table given to setSurfaceFormatClassTable must outlive its use
// here. Neither global is atomic, so they must not be set while another thread reads them.
const uint8_t (*FormatClasses)[5] = nullptr;
uint32_t FormatClassCount = 0;

// Reads bit 1 of the fifth byte in the format class's row. A null format, an unset table or a
// class past the end counts as unmarked.
bool hasLargeAlignmentMark(const SurfaceFormatRecord *Format) {
  if (!Format || !FormatClasses || Format->formatClass >= FormatClassCount)
    return false;
  return (FormatClasses[Format->formatClass][4] >> 1) & 1;
}

/// Subtracts without going below 0.
void subtractCounter(std::atomic<int64_t> &Counter, int64_t Value) {
  int64_t Old = Counter.load();
  while (!Counter.compare_exchange_weak(Old, Old > Value ? Old - Value : 0)) {
  }
}

// Each call must be matched by one uncountImport on the same object, from releaseImport or
// destroyImageBuffer.
void countImport(KernelDevice &Device, const DrmBo &Bo) {
  Device.importedBytes.fetch_add(int64_t(Bo.Size));
  Device.importedCount.fetch_add(1);
}

void uncountImport(KernelDevice &Device, const DrmBo &Bo) {
  subtractCounter(Device.importedBytes, int64_t(Bo.Size));
  subtractCounter(Device.importedCount, 1);
}

// Gives the table's function the untyped signature that HvqKernelBufferCalls expects. The entry is
// looked up in Drm at each call.
int setTilingThroughTable(void *Bo, uint32_t *Tiling, uint32_t Pitch) {
  return Drm.drm_zarel_bo_set_tiling(static_cast<DrmBo *>(Bo), Tiling, Pitch);
}

int ioctlThroughTable(int Fd, unsigned long Request, void *Arg) {
  return Drm.drmIoctl(Fd, Request, Arg);
}

int32_t applyTilingAndCaching(KernelDevice &Device, DrmBo *Bo, const HvqResourceInfo &Info) {
  const HvqKernelBufferCalls Calls = {setTilingThroughTable, ioctlThroughTable};
  return applyBufferTilingAndCaching(Device.fd, Bo, Bo->Handle, Info, Device.wa.has(WaBit138_0), Calls);
}

/// A zeroed record holding a device reference.
KernelBuffer *newBufferRecord(KernelDevice &Device) {
  auto *Buffer = new (std::nothrow) KernelBuffer();
  if (!Buffer)
    return nullptr;
  Buffer->device = &Device;
  // 0 is a valid file descriptor, so the zeroed field has to become -1 to mean that nothing was
  // exported.
  Buffer->primeFd = -1;
  Buffer->usageClass = UsageClassAllocated;
  // Balanced by releaseKernelDevice in destroyImageBuffer. A record must therefore be disposed of
  // there and not by a plain delete.
  retainKernelDevice(Device);
  return Buffer;
}

// Needs both bo and resourceInfo set. A buffer without separateAux, or a library without the
// create call, simply gets no block.
void attachSharedAuxBlock(KernelBuffer &Buffer) {
  if (!Buffer.resourceInfo->main.flags.has(HvqFlag::separateAux) || !Drm.drm_zarel_bo_create_userdata_blk)
    return;
  uint32_t Handle = 0;
  Drm.drm_zarel_bo_create_userdata_blk(Buffer.bo, 0, sizeof(SharedAuxUserData), nullptr, &Handle);
  if (!Drm.drm_zarel_bo_set_userdata_blk) {
    std::puts("drm_zarel.bo_set_userdata_blk is not present.");
    return;
  }
  const SharedAuxUserData Block = {1, uint32_t(getAuxOffset(*Buffer.resourceInfo, 0)),
                                   uint32_t(getAuxSurfaceInfoValue(*Buffer.resourceInfo)), 1, 0};
  Drm.drm_zarel_bo_set_userdata_blk(Buffer.bo, 0, sizeof(Block), &Block, &Handle);
}

/// Reads the shared block of an import and acknowledges it.
void readSharedAuxBlock(KernelBuffer &Buffer) {
  if (!Drm.drm_zarel_bo_get_userdata_blk) {
    std::puts("drm_zarel.bo_get_userdata_blk is not present.");
    Buffer.sharedAuxState = 0;
    return;
  }
  SharedAuxUserData Block;
  uint32_t Handle = 0;
  if (Drm.drm_zarel_bo_get_userdata_blk(Buffer.bo, 0, sizeof(Block), &Block, &Handle) != 0) {
    Buffer.sharedAuxState = 0;
    return;
  }
  // The state is 0 when no block could be read, 1 when the block says compressed, and 2 for any
  // other value in it.
  Buffer.sharedAuxState = Block.compressionState == 1 ? 1 : 2;
  // The block is written back only while both fields are equal. State 1 with acknowledge 1 becomes
  // acknowledge 0, and state 0 with 0 becomes 1; the fields then differ, so a further import that
  // finds them so writes nothing.
  if (Block.compressionState != Block.acknowledge)
    return;
  Block.acknowledge = Block.compressionState != 1 ? 1 : 0;
  if (!Drm.drm_zarel_bo_set_userdata_blk) {
    std::puts("drm_zarel.bo_set_userdata_blk is not present.");
    return;
  }
  Drm.drm_zarel_bo_set_userdata_blk(Buffer.bo, 0, sizeof(Block), &Block, &Handle);
}

/// Takes the object's kernel tiling into the description's flags.
void adoptTiling(HvqResourceFlags &Flags, uint32_t Tiling) {
  switch (Tiling) {
  case 1:
    Flags.set(HvqFlag::tiledWide);
    Flags.set(HvqFlag::pitchConstrained);
    Flags.clear(HvqFlag::linear);
    Flags.clear(HvqFlag::tiledTall);
    // A wide-tiled object is described without a compression surface, so both flags go together.
    if (Flags.has(HvqFlag::separateAux)) {
      Flags.clear(HvqFlag::separateAux);
      Flags.clear(HvqFlag::controlSurface);
    }
    break;
  case 0:
    Flags.set(HvqFlag::linear);
    Flags.clear(HvqFlag::tiledWide);
    Flags.clear(HvqFlag::tiledTall);
    break;
  case 2:
    Flags.set(HvqFlag::tiledTall);
    Flags.clear(HvqFlag::linear);
    Flags.clear(HvqFlag::tiledWide);
    break;
  default:
    break;
  }
}

/// For padded and planar formats the laid-out info must keep the flag of
/// the object's tiling.
bool keepsTilingFlag(const HvqResourceInfo &Info, uint32_t Tiling) {
  const HvqResourceFlags &Flags = Info.main.flags;
  switch (Tiling) {
  case 0: return Flags.has(HvqFlag::linear);
  case 1: return Flags.has(HvqFlag::tiledWide);
  case 2: return Flags.has(HvqFlag::tiledTall);
  default: return true;
  }
}

DrmBo *openSharedObject(KernelDevice &Device, const SharedHandle &Handle) {
  // The same value is read as a file descriptor or as a global name, depending on isPrime.
  DrmBo *Bo = Handle.isPrime
                  ? Drm.drm_zarel_bo_gem_create_from_prime(Device.bufferManager, int(Handle.value), 0)
                  : Drm.drm_zarel_bo_gem_create_from_name(Device.bufferManager, "DrawableBuf", Handle.value);
  if (!Bo)
    std::printf(Handle.isPrime ? "Fatal error - failed to open shared resource (prime FD: %d) \n"
                               : "Fatal error - failed to open shared resource (BO name: %d) \n",
                int(Handle.value));
  return Bo;
}

void releaseImport(KernelDevice &Device, DrmBo *Bo, HvqResourceInfo *Info) {
  // Uncounting reads Bo->Size, so it has to come before the reference is dropped, which may free
  // the object.
  uncountImport(Device, *Bo);
  Drm.drm_zarel_bo_unreference(Bo);
  if (Info)
    destroyResourceInfo(Info);
}

/// Surface formats for the plain colour row, by bits per pixel.
HvqFormat plainColourFormat(uint32_t BitsPerPixel) {
  switch (BitsPerPixel) {
  case 8: return 108;
  case 16: return 21;
  case 32: return 23;
  case 64: return 173;
  case 128: return 213;
  default: return 0;
  }
}

// The tests are ordered and the first match wins: 0x4 together with 0x10 gives 29, not 49. Usage
// 0x9 gives 30 through its 0x1 bit, while 0x8 alone gives 46.
uint32_t cachePolicyUsage(uint32_t Usage) {
  if (Usage & 0x4)
    return 29;
  if (Usage & 0x10)
    return 49;
  if (Usage & 0x20)
    return 40;
  if (Usage & 0x300)
    return 42;
  if (Usage & (0x1 | 0x10000 | 0x20000 | 0x40000))
    return 30;
  return 46;
}

/// The flags and format of a surface for its usage; false when the bits
/// per pixel have no plain format.
bool describeSurfaceUsage(HvqResourceDesc &Desc, uint32_t Usage, uint32_t LastLod,
                          uint32_t ArraySize, uint32_t Samples, const SurfaceFormatRecord *Format) {
  HvqResourceFlags &F = Desc.flags;
  const uint32_t Bits = Format ? Format->bitsPerPixel : 0;
  if (Usage & 0x4) {
    F.set(HvqFlag::depthSurface);
  } else if (Usage & 0x20) {
    F.set(HvqFlag::depthSurface);
    F.set(HvqFlag::hierDepth);
    Desc.format = 341;
  } else if ((Usage & 0x10) && (Usage & 0x1000)) {
    F.set(HvqFlag::unitAlignment);
    Desc.format = 108;
  } else if (Usage & 0x10) {
    F.set(HvqFlag::separateStencil);
    Desc.format = 341;
  } else if (Usage & 0x200) {
    // This usage swaps the preset tall tiling for wide, whereas 0x100 below keeps it tall.
    F.set(HvqFlag::bit1_6);
    F.set(HvqFlag::tiledWide);
    F.clear(HvqFlag::tiledTall);
  } else if (Usage & 0x100) {
    F.set(HvqFlag::bit1_6);
  } else {
    F.set(HvqFlag::unitAlignment);
    // A null Format gives 0 bits and therefore fails here; the other usages can do without a
    // format record.
    Desc.format = plainColourFormat(Bits);
    if (!Desc.format)
      return false;
    // With compression allowed, a 0x8 surface stays tall-tiled. Without it, the same usage is
    // switched to wide tiling.
    if (allowsUnifiedCcs(Usage, LastLod, ArraySize, Samples, F.has(HvqFlag::tiledTall), 2, Format)) {
      F.set(HvqFlag::separateAux);
      F.set(HvqFlag::controlSurface);
      if (Usage & 0x8)
        F.set(HvqFlag::pitchConstrained);
    } else if (Usage & 0x8) {
      F.set(HvqFlag::pitchConstrained);
      F.set(HvqFlag::tiledWide);
      F.clear(HvqFlag::tiledTall);
    }
  }
  return true;
}

/// The owner's shared buffer for a window-system usage, or null with
/// Handled false when the usage imports nothing.
KernelBuffer *importOwnerBuffer(KernelDevice &Device, SurfaceBufferOwner &Owner, uint32_t Usage,
                                HvqResourceDesc &Desc, bool &Handled) {
  Handled = false;
  if (!Owner.sharedSlots)
    return nullptr;
  // Usage 0x10000 picks slot 0 and wins over 0x20000, which picks slot 1. A name of 0xFFFFFFFF
  // marks a slot with nothing to open.
  const int Slot = (Usage & 0x10000) ? 0 : (Usage & 0x20000) ? 1 : -1;
  if (Slot < 0 || !Owner.sharedSlots[Slot].present || Owner.sharedSlots[Slot].globalName == 0xFFFFFFFF)
    return nullptr;
  // From here on a null result means a failed import. createSurfaceBuffer then fails too, instead
  // of allocating a private buffer that nobody else would see.
  Handled = true;
  const SharedNameSlot &Shared = Owner.sharedSlots[Slot];
  // A buffer already held by this process is wrapped, which shares its kernel object and clones
  // its description. Desc is used only when opening by name.
  if (Shared.sourceBuffer)
    return wrapKernelBuffer(Device, *Shared.sourceBuffer, nullptr);
  return openDrawableBuffer(Device, {Shared.globalName, 0}, Desc, Slot == 0 ? ImportClassFront : ImportClassBack);
}

/// The aperture refusals of a mapping through the aperture.
bool apertureMappingAllowed(KernelDevice &Device, KernelBuffer &Buffer) {
  // The kernel writes the object's caching mode into the second word. A failed query or a non-zero
  // mode refuses the mapping.
  if (Device.wa.has(WaBit138_0)) {
    uint32_t Record[2] = {Buffer.bo->Handle, 0};
    if (Drm.drmIoctl(int(Device.fd), KernelGetCachingRequest, Record) != 0 || Record[1] != 0)
      return false;
  }
  if (Device.hasPrivateApertureQuery) {
    uint64_t Answer[5] = {};
    if (Drm.m407ExtIoctl(int(Device.fd), KernelApertureRequest, Answer) != 0)
      Answer[4] = 0;
    // Requires room for twice the object: 64 MB needs an answer of at least 128 MB. A failed query
    // counts as 0 and so refuses any non-empty object.
    if (Answer[4] < 2 * Buffer.bo->Size)
      return false;
  }
  return true;
}

/// The default mapping chosen by OGL_osklResourceMapMode.
int mapByMode(KernelBuffer &Buffer) {
  DrmBo *Bo = Buffer.bo;
  const bool CpuCached = Buffer.resourceInfo && Buffer.resourceInfo->main.flags.has(HvqFlag::cpuCached);
  auto LargeOrAperture = [&]() {
    // Objects of 16 MiB and more take the CPU map, and smaller ones go through the aperture:
    // 16777215 bytes is the largest size that still does.
    if (Bo->Size > 0xFFFFFF) {
      Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
      return Drm.drm_zarel_bo_map(Bo, 1);
    }
    Buffer.unmapFunction = Drm.drm_zarel_gem_bo_unmap_gtt;
    return Drm.drm_zarel_gem_bo_map_gtt(Bo);
  };
  switch (settings().OGL_osklResourceMapMode) {
  // Mode 3 asks for a write-combined map and falls back to the plain CPU map when the library
  // lacks it.
  case 3:
    if (Drm.drm_zarel_gem_bo_map_wc) {
      Buffer.unmapFunction = Drm.drm_zarel_gem_bo_unmap_wc;
      return Drm.drm_zarel_gem_bo_map_wc(Bo);
    }
    break;
  case 4:
    return LargeOrAperture();
  // In mode 1 a CPU-cached resource leaves for the plain map at the end; others prefer
  // write-combining and then the choice by size.
  case 1:
    if (CpuCached)
      break;
    if (Drm.drm_zarel_gem_bo_map_wc) {
      Buffer.unmapFunction = Drm.drm_zarel_gem_bo_unmap_wc;
      return Drm.drm_zarel_gem_bo_map_wc(Bo);
    }
    return LargeOrAperture();
  default:
    break;
  }
  Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
  return Drm.drm_zarel_bo_map(Bo, 1);
}

/// Swaps in a fresh object for a discarding map; false when none could be
/// allocated (the old object is then unmapped and kept).
bool replaceObject(KernelDevice &Device, KernelBuffer &Buffer) {
  // The object stands for memory the caller supplied, so a newly allocated one could not take its
  // place.
  if (Buffer.overCallerMemory)
    return false;
  const HvqResourceInfo &Info = *Buffer.resourceInfo;
  DrmBo *New = Drm.drm_zarel_bo_alloc(Device.bufferManager, "fixme_discarded", getAllocationSize(Info),
                                      getBaseAlignment(Info));
  if (!New)
    return false;
  if (Drm.drm_zarel_bo_use_48b_address_range)
    Drm.drm_zarel_bo_use_48b_address_range(New, 0);
  applyTilingAndCaching(Device, New, Info);
  if (settings().OGL_osklBoReuseStrategy & 0x4)
    Drm.drm_zarel_bo_disable_reuse(New);
  Device.allocatedBytes.fetch_add(int64_t(New->Size));
  Device.allocatedCount.fetch_add(1);
  // The old size is subtracted before the reference is dropped, since the object may be gone
  // afterwards.
  subtractCounter(Device.allocatedBytes, int64_t(Buffer.bo->Size));
  subtractCounter(Device.allocatedCount, 1);
  if (Buffer.forceGtt)
    Drm.drm_zarel_bo_disable_reuse(Buffer.bo);
  Drm.drm_zarel_bo_unreference(Buffer.bo);
  Buffer.bo = New;
  return true;
}

} // namespace

// Context slots.

const ContextSlot *findOwnContextSlot(const ContextSlotTable &Table, uint32_t Key) {
  if (Key < ContextSlotTable::SlotsPerBlock)
    return &Table.inlineSlots[Key];
  if (Key < 64) {
    const ContextSlot *Block = Table.blocks[(Key - 16) / 16].load(std::memory_order_acquire);
    return Block ? &Block[(Key - 16) % 16] : nullptr;
  }
  for (const ContextSlotNode *N = Table.overflow.load(std::memory_order_acquire); N;
       N = N->next.load(std::memory_order_acquire))
    if (N->key == Key)
      return &N->slot;
  return nullptr;
}

namespace {

// The flag is never cleared in this code. Once it is set, keys without a slot of their own share
// an inline slot: key 70 uses slot 6.
ContextSlot *outOfMemorySlot(ContextSlotTable &Table, uint32_t Key) {
  Table.outOfMemory.store(1);
  return &Table.inlineSlots[Key % 16];
}

} // namespace

ContextSlot *getContextSlotBlock(ContextSlotTable &Table, uint32_t Key) {
  if (Key < 16 || Key > 63)
    return nullptr;
  std::atomic<ContextSlot *> &Page = Table.blocks[(Key - 16) / 16];
  ContextSlot *Installed = Page.load(std::memory_order_acquire);
  if (!Installed) {
    auto *Fresh = new (std::nothrow) ContextSlot[ContextSlotTable::SlotsPerBlock]();
    if (!Fresh)
      return outOfMemorySlot(Table, Key);
    // Two threads may both allocate the block, but only one exchange succeeds. The loser deletes
    // its copy and uses the winner's, which the failed exchange has loaded into Installed.
    if (Page.compare_exchange_strong(Installed, Fresh, std::memory_order_acq_rel))
      Installed = Fresh;
    else
      delete[] Fresh;
  }
  return &Installed[(Key - 16) % 16];
}

ContextSlot *addContextSlotNode(ContextSlotTable &Table, uint32_t Key) {
  auto *Node = new (std::nothrow) ContextSlotNode{Key, {0, 0}, {nullptr}};
  if (!Node)
    return outOfMemorySlot(Table, Key);
  // Walks to the tail by trying to swap the node into each link that is null. A failed exchange
  // leaves the node already there in Expected, so the walk moves on from it without a lock.
  std::atomic<ContextSlotNode *> *Link = &Table.overflow;
  for (;;) {
    ContextSlotNode *Expected = nullptr;
    if (Link->compare_exchange_strong(Expected, Node, std::memory_order_acq_rel))
      return &Node->slot;
    // A key belongs to one context, whose thread alone adds its node;
    // should two threads ever share a key, the first node stands.
    if (Expected->key == Key) {
      delete Node;
      return &Expected->slot;
    }
    Link = &Expected->next;
  }
}

// An existing slot is looked up before the flag is tested, so a context that already has its own
// keeps it after memory runs out. getContextSlotBlock returns null for keys above 63, and those go
// to the list.
ContextSlot &getContextSlot(ContextSlotTable &Table, uint32_t Key) {
  if (ContextSlot *Own = findOwnContextSlot(Table, Key))
    return *Own;
  if (Table.outOfMemory.load())
    return Table.inlineSlots[Key % 16];
  if (ContextSlot *InBlock = getContextSlotBlock(Table, Key))
    return *InBlock;
  return *addContextSlotNode(Table, Key);
}

// For use when no other thread can reach the table, as slots handed out earlier from blocks and
// nodes become dangling. Inline slots belong to the table itself.
void freeContextSlots(ContextSlotTable &Table) {
  for (std::atomic<ContextSlot *> &Block : Table.blocks)
    delete[] Block.exchange(nullptr);
  ContextSlotNode *N = Table.overflow.exchange(nullptr);
  while (N) {
    ContextSlotNode *Next = N->next.load();
    delete N;
    N = Next;
  }
}

// Unified compression and the format class table.

void setSurfaceFormatClassTable(const uint8_t (*Table)[5], uint32_t Count) {
  FormatClasses = Table;
  FormatClassCount = Count;
}

// All conditions must hold: both settings, a marked format, a single-sampled surface with at most
// two mip levels and one layer, tall tiling, and usage 0x1 or 0x8.
bool allowsUnifiedCcs(uint32_t Usage, uint32_t LastLod, uint32_t ArraySize, uint32_t Samples,
                      bool YTiled, int32_t ResourceType, const SurfaceFormatRecord *Format) {
  const SettingsValues &S = settings();
  return S.OGL_auxEnableCcsUnifiedResource == 1 && (S.OGL_auxEnableCcsLosslessCompr & 1) &&
         ResourceType == 2 && hasLargeAlignmentMark(Format) && LastLod < 2 && ArraySize < 2 &&
         Samples < 2 && YTiled && (Usage & 0x9);
}

// Creation.

namespace {

/// Gives a new kernel object its tiling and caching and a buffer record,
/// counted in the device's totals; on failure the object is released
/// (Status 3 when the record could not be made).
KernelBuffer *adoptKernelObject(KernelDevice &Device, DrmBo *Bo, HvqResourceInfo *Info, int &Status) {
  // Status is left as the caller set it, so a tiling failure reports 2. Info is not destroyed on
  // any failure here and stays with the caller.
  if (applyTilingAndCaching(Device, Bo, *Info) != 0) {
    Drm.drm_zarel_bo_unreference(Bo);
    return nullptr;
  }
  KernelBuffer *Buffer = newBufferRecord(Device);
  if (!Buffer) {
    Drm.drm_zarel_bo_unreference(Bo);
    Status = 3;
    return nullptr;
  }
  Buffer->bo = Bo;
  Buffer->resourceInfo = Info;
  // Counted only once nothing can fail any more, so that destroyImageBuffer's subtraction finds a
  // matching entry.
  Device.allocatedCount.fetch_add(1);
  Device.allocatedBytes.fetch_add(int64_t(Bo->Size));
  Status = 0;
  return Buffer;
}

} // namespace

// On success the buffer owns Info and destroyImageBuffer frees it. On null the caller still owns
// it and must destroy it.
KernelBuffer *allocateKernelBuffer(KernelDevice &Device, HvqResourceInfo *Info, const char *Name,
                                   int &Status, bool Reuse) {
  Status = 2;
  // Cleared so that an ENOMEM left by an earlier call is not taken for the reason of this failure.
  errno = 0;
  DrmBo *Bo = Drm.drm_zarel_bo_alloc(Device.bufferManager, Name, getTotalSize(*Info), getBaseAlignment(*Info));
  if (!Bo) {
    // Out of memory is worth a retry once the caller has let the GPU
    // finish with what it holds; other refusals are not.
    if (errno == ENOMEM)
      Status = 3;
    return nullptr;
  }
  if (!Reuse)
    Drm.drm_zarel_bo_disable_reuse(Bo);
  if (Drm.drm_zarel_bo_use_48b_address_range)
    Drm.drm_zarel_bo_use_48b_address_range(Bo, 0);
  KernelBuffer *Buffer = adoptKernelObject(Device, Bo, Info, Status);
  if (!Buffer)
    return nullptr;
  attachSharedAuxBlock(*Buffer);
  const int32_t Strategy = settings().OGL_osklBoReuseStrategy;
  // Bit 0x2 of the strategy applies to linear resources and bit 0x1 to all others. Either can turn
  // reuse off even when the caller asked for it.
  if (Strategy & (Info->main.flags.has(HvqFlag::linear) ? 0x2 : 0x1))
    Drm.drm_zarel_bo_disable_reuse(Bo);
  return Buffer;
}

KernelBuffer *allocateCallerMemoryBuffer(KernelDevice &Device, HvqResourceInfo *Info, void *Memory,
                                         uint64_t Size, const char *Name, int &Status) {
  Status = 2;
  // Refused with Status 2 when the library has no such call, when there is no memory, or when the
  // layout needs more bytes than the caller provides.
  if (!Drm.drm_zarel_bo_alloc_vmap || !Memory || getTotalSize(*Info) > Size)
    return nullptr;
  errno = 0;
  DrmBo *Bo = Drm.drm_zarel_bo_alloc_vmap(Device.bufferManager, Name, Memory, 0, 0, Size, 0);
  if (!Bo) {
    if (errno == ENOMEM)
      Status = 3;
    return nullptr;
  }
  KernelBuffer *Buffer = adoptKernelObject(Device, Bo, Info, Status);
  // Makes replaceObject refuse, so a discarding map of this buffer keeps the same memory.
  if (Buffer)
    Buffer->overCallerMemory = 1;
  return Buffer;
}

KernelBuffer *createNamedBuffer(KernelDevice &Device, HvqResourceDesc &Desc, const char *Name,
                                int &Status, int) {
  HvqResourceInfo *Info = createResourceInfo(Device, Desc, Status);
  if (!Info)
    return nullptr;
  KernelBuffer *Buffer = allocateKernelBuffer(Device, Info, Name, Status);
  if (!Buffer)
    destroyResourceInfo(Info);
  return Buffer;
}

KernelBuffer *createPersistentBuffer(KernelDevice &Device, CommandBuffer *, HvqResourceDesc &Desc,
                                     int Flag) {
  int Status = 0;
  return createNamedBuffer(Device, Desc, "PersistentBuf", Status, Flag);
}

KernelBuffer *createSurfaceBuffer(KernelDevice &Device, SurfaceBufferOwner *Owner, uint32_t Usage,
                                  uint32_t Width, uint32_t Height, uint32_t LastLod,
                                  uint32_t ArraySize, const SurfaceFormatRecord *Format,
                                  uint32_t Samples, bool Reuse) {
  // Refuses contradictory usages: 0x1 with 0x2 or 0x4, 0x2 with 0x4, and 0x4 with 0x8. Usage 0x9
  // passes, 0x5 does not.
  if (((Usage & 0x1) && (Usage & 0x6)) || (Usage & 0x6) == 0x6 || (Usage & 0xC) == 0xC)
    return nullptr;
  HvqResourceDesc Desc = {};
  Desc.type = Resource2D;
  Desc.format = getFormatForKind(0, Format ? Format->bitsPerPixel : 0);
  // Set before describeSurfaceUsage, which passes this flag on to the compression check and clears
  // it for wide-tiled usages.
  Desc.flags.set(HvqFlag::tiledTall);
  if (!describeSurfaceUsage(Desc, Usage, LastLod, ArraySize, Samples, Format))
    return nullptr;
  Desc.width = Width;
  Desc.height = Height;
  Desc.depth = 1;
  Desc.maxLod = LastLod;
  Desc.arraySize = ArraySize;
  Desc.samples = Samples;
  Desc.msaaLayout = Samples > 1 ? 1 : 0;
  Desc.usage = cachePolicyUsage(Usage);
  // Raises the base alignment to 2 MiB for marked formats when the workaround is active.
  if (Device.wa.has(WaBit159_4) && hasLargeAlignmentMark(Format))
    Desc.baseAlignment = 0x200000;

  KernelBuffer *Buffer = nullptr;
  bool Imported = false;
  if (Owner)
    Buffer = importOwnerBuffer(Device, *Owner, Usage, Desc, Imported);
  if (Imported && !Buffer)
    return nullptr;
  if (!Imported) {
    int Status = 0;
    HvqResourceInfo *Info = createResourceInfo(Device, Desc, Status);
    if (!Info)
      return nullptr;
    Buffer = allocateKernelBuffer(Device, Info, "DrawableBuf", Status, Reuse);
    if (!Buffer) {
      destroyResourceInfo(Info);
      return nullptr;
    }
  }
  // The owner receives the same pointer that is returned, with no additional reference taken.
  if ((Usage & 0x1) && Owner)
    Owner->buffer = Buffer;
  return Buffer;
}

KernelBuffer *openDrawableBuffer(KernelDevice &Device, const SharedHandle &Handle,
                                 HvqResourceDesc &Desc, uint32_t ImportClass) {
  DrmBo *Bo = openSharedObject(Device, Handle);
  if (!Bo)
    return nullptr;
  // Counted straight after opening, so that every failure below can go through releaseImport and
  // leave the totals balanced.
  countImport(Device, *Bo);
  uint32_t Tiling = 0, Swizzle = 0;
  const int TilingResult = Drm.drm_zarel_bo_get_tiling(Bo, &Tiling, &Swizzle);
  Drm.drm_zarel_bo_disable_reuse(Bo);
  if (TilingResult != 0) {
    releaseImport(Device, Bo, nullptr);
    return nullptr;
  }
  // Changes the caller's description: the tiling of the existing object overrides whatever tiling
  // was requested.
  adoptTiling(Desc.flags, Tiling);
  const bool Restricted = isPaddedFormat(Desc.format) || isPlanarFormat(Desc.format);
  if (Restricted)
    Desc.flags.set(HvqFlag::linear);
  HvqResourceInfo *Info = createHvqResourceInfo(Desc);
  // An object smaller than the computed layout is rejected, since accesses within that layout
  // could run past its end. Info is tested first because the other checks dereference it.
  if (!Info || Bo->Size < getAllocationSize(*Info) || (Restricted && !keepsTilingFlag(*Info, Tiling))) {
    releaseImport(Device, Bo, Info);
    return nullptr;
  }
  KernelBuffer *Buffer = newBufferRecord(Device);
  if (!Buffer) {
    releaseImport(Device, Bo, Info);
    return nullptr;
  }
  Buffer->bo = Bo;
  Buffer->resourceInfo = Info;
  Buffer->isImported = 1;
  Buffer->usageClass = ImportClass;
  // Usage 30 is given only to a shared import whose layout has usage 0; every other import gets
  // 47.
  Info->main.usage = (Info->main.usage == 0 && ImportClass == ImportClassShared) ? 30 : 47;
  if (settings().OGL_auxEnableCcsUnifiedResource == 1)
    readSharedAuxBlock(*Buffer);
  return Buffer;
}

KernelBuffer *openSharedSurface(KernelDevice &Device, const SharedHandle &Handle, uint32_t Width,
                                uint32_t Height, uint32_t BitsPerPixel, HvqFormat Format) {
  HvqResourceDesc Desc = {};
  Desc.type = Resource2D;
  Desc.width = Width;
  Desc.height = Height;
  Desc.depth = 1;
  // A Format of 0 means unspecified, and the format is then derived from the bits per pixel.
  Desc.format = Format ? Format : getFormatForKind(0, BitsPerPixel);
  Desc.flags.set(HvqFlag::overrideAlignment);
  Desc.arraySize = 1;
  Desc.samples = 1;
  return openDrawableBuffer(Device, Handle, Desc, ImportClassShared);
}

KernelBuffer *wrapKernelBuffer(KernelDevice &Device, KernelBuffer &Source, HvqResourceDesc *Desc) {
  KernelBuffer *Buffer = newBufferRecord(Device);
  if (!Buffer)
    return nullptr;
  Buffer->usageClass = Source.usageClass;
  Buffer->sharedAuxState = Source.sharedAuxState;
  Buffer->isImported = 1;
  Buffer->overCallerMemory = Source.overCallerMemory;
  // Each record closes its own descriptor on destruction, so the copy needs a duplicate. If dup
  // fails, the field is -1, as if nothing had been exported.
  if (Source.primeFd >= 0)
    Buffer->primeFd = dup(Source.primeFd);
  Buffer->resourceInfo = Desc ? createHvqResourceInfo(*Desc) : cloneResourceInfo(*Source.resourceInfo);
  if (!Buffer->resourceInfo) {
    // bo is still null here, so the destruction skips the import counters and the unreference,
    // neither of which has a counterpart yet.
    destroyImageBuffer(Device, Buffer);
    return nullptr;
  }
  Buffer->bo = Source.bo;
  // The wrapper holds its own reference, so Source can be destroyed first without taking the
  // object away.
  Drm.drm_zarel_bo_reference(Buffer->bo);
  countImport(Device, *Buffer->bo);
  Drm.drm_zarel_bo_disable_reuse(Buffer->bo);
  return Buffer;
}

// Mapping.

namespace {

// A synchronised map of a busy object waits for the GPU within the bounded
// GPU wait first, so that a hung GPU fails the map instead of blocking it
// in the kernel's unbounded domain change.
int waitBeforeMap(KernelBuffer &Buffer, uint32_t Flags) {
  // Returns 0 at once when no wait was asked for or the object is idle. A failed wait makes
  // mapBuffer skip the mapping and return an error.
  if (!(Flags & MapWaitGpu) || !Drm.drm_zarel_bo_busy(Buffer.bo))
    return 0;
  return waitForBufferObject(Buffer.bo, GpuWaitTimeoutNs);
}

} // namespace

// The branches run from most to least specific: aperture, then read-only with read, then
// unsynchronised, then the synchronised default. Pointer and Pitch may be null and are written
// only on success. The result is 0, 10 for a refused aperture or lack of memory, and 7 for other
// failures.
int mapBuffer(KernelDevice &Device, KernelBuffer *&BufferRef, uint32_t Flags, void **Pointer,
              uint64_t *Pitch, CommandBuffer *) {
  KernelBuffer &Buffer = *BufferRef;
  if ((Flags & MapDiscard) && !replaceObject(Device, Buffer)) {
    DrmUnmapFunction Unmap = Buffer.unmapFunction ? Buffer.unmapFunction : Drm.drm_zarel_bo_unmap;
    Unmap(Buffer.bo);
    // The GPU may still be reading the object kept: the map waits for it
    // rather than let the caller write under it.
    Flags &= ~uint32_t(MapUnsynchronized);
    // MapReadOnly alone would still select the unsynchronised branch below. Dropping it leads to
    // the synchronised one, unless an aperture map is requested.
    if (!(Flags & MapRead))
      Flags &= ~uint32_t(MapReadOnly);
  }
  int Result;
  if (Buffer.forceGtt || (Flags & MapAperture)) {
    if (!apertureMappingAllowed(Device, Buffer)) {
      // Nothing was mapped, so the unmap function goes back to the plain one rather than keeping
      // one from an earlier map.
      Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
      return 10;
    }
    Buffer.unmapFunction = Drm.drm_zarel_gem_bo_unmap_gtt;
    Result = Drm.drm_zarel_gem_bo_map_gtt(Buffer.bo);
  } else if ((Flags & (MapReadOnly | MapRead)) == (MapReadOnly | MapRead)) {
    Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
    // Passes 0 where the other calls of this function pass 1, as this mapping is for reading only.
    Result = Drm.drm_zarel_bo_map(Buffer.bo, 0);
  } else if (Flags & (MapReadOnly | MapUnsynchronized)) {
    const bool CpuCached = Buffer.resourceInfo && Buffer.resourceInfo->main.flags.has(HvqFlag::cpuCached);
    if (Drm.drm_zarel_gem_bo_map_wc_unsynchronized) {
      Buffer.unmapFunction = Drm.drm_zarel_gem_bo_unmap_wc;
      Result = Drm.drm_zarel_gem_bo_map_wc_unsynchronized(Buffer.bo);
    } else if (CpuCached && Device.wa.has(WaBit138_0)) {
      Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
      Result = Drm.drm_zarel_bo_map(Buffer.bo, 1);
    } else {
      Buffer.unmapFunction = Drm.drm_zarel_bo_unmap;
      Result = Drm.drm_zarel_gem_bo_map_unsynchronized(Buffer.bo);
    }
  } else {
    Result = waitBeforeMap(Buffer, Flags);
    if (Result == 0)
      Result = mapByMode(Buffer);
  }
  // -12 is -ENOMEM. It is kept apart from the other failures, which all become 7.
  if (Result == -12)
    return 10;
  if (Result != 0)
    return 7;
  if (Pointer)
    *Pointer = Buffer.bo->Virtual;
  if (Pitch)
    *Pitch = Buffer.resourceInfo ? getPitch(*Buffer.resourceInfo) : 0;
  return 0;
}

int unmapBuffer(KernelDevice &, KernelBuffer &Buffer) {
  // Uses what the last map recorded, and the plain unmap when the buffer has never been mapped.
  DrmUnmapFunction Unmap = Buffer.unmapFunction ? Buffer.unmapFunction : Drm.drm_zarel_bo_unmap;
  Unmap(Buffer.bo);
  return 1;
}

// Destruction.

void destroyImageBuffer(KernelDevice &Device, KernelBuffer *Buffer) {
  if (!Buffer)
    return;
  if (DrmBo *Bo = Buffer->bo) {
    if (Buffer->forceGtt)
      Drm.drm_zarel_bo_disable_reuse(Bo);
    // Unmapping comes before the unreference, as the object may not exist afterwards. The counters
    // below read Bo->Size and must also come first.
    if (Bo->Virtual)
      unmapBuffer(Device, *Buffer);
    if (Buffer->isImported) {
      uncountImport(Device, *Bo);
    } else {
      subtractCounter(Device.allocatedBytes, int64_t(Bo->Size));
      subtractCounter(Device.allocatedCount, 1);
    }
    Drm.drm_zarel_bo_unreference(Bo);
  }
  if (Buffer->primeFd >= 0)
    close(Buffer->primeFd);
  // Saved because the record is deleted before the device reference is dropped. That release comes
  // last, as the steps above still use the device.
  KernelDevice *Owner = Buffer->device;
  if (Buffer->resourceInfo)
    destroyResourceInfo(Buffer->resourceInfo);
  freeContextSlots(Buffer->contextSlots);
  delete Buffer;
  releaseKernelDevice(Owner);
}

void destroyBuffer(KernelDevice &Device, CommandBuffer *, KernelBuffer *Buffer) {
  destroyImageBuffer(Device, Buffer);
}

// Sharing.

bool getBufferPrimeFd(KernelDevice &, KernelBuffer &Buffer, int &Fd) {
  // Exports once and hands out the stored descriptor on later calls. The record keeps owning it
  // and closes it on destruction, so callers must not close it.
  if (Buffer.primeFd == -1) {
    int Exported = -1;
    if (Drm.drm_zarel_bo_gem_export_to_prime(Buffer.bo, &Exported) != 0)
      return false;
    Buffer.primeFd = Exported;
  }
  Fd = Buffer.primeFd;
  return true;
}

bool exportBufferPrimeFd(KernelDevice &, KernelBuffer &Buffer, int &Fd) {
  // Makes a new descriptor on each call and does not store it, so closing it is left to the
  // caller.
  return Drm.drm_zarel_bo_gem_export_to_prime(Buffer.bo, &Fd) == 0;
}

bool getBufferFlinkName(KernelDevice &, KernelBuffer &Buffer, uint32_t &Name) {
  if (Drm.drm_zarel_bo_flink(Buffer.bo, &Name) != 0)
    return false;
  // Set only after the name was obtained, so a failed attempt does not mark the buffer as shared.
  Buffer.sharedByName = 1;
  return true;
}

// Also true for a wrapper that duplicated its source's descriptor, even if it was never exported
// itself.
bool bufferSharedOutside(const KernelBuffer &Buffer) { return Buffer.primeFd >= 0 || Buffer.sharedByName != 0; }

uint32_t getBufferHandle(const KernelBuffer &Buffer) { return Buffer.bo->Handle; }
uint64_t getBufferSize(const KernelBuffer &Buffer) { return Buffer.bo->Size; }
// A non-zero value sends every later map through the aperture, and keeps the kernel object from
// being reused when it is replaced or destroyed.
void setBufferForceGtt(KernelDevice &, KernelBuffer &Buffer, uint8_t Value) { Buffer.forceGtt = Value; }
void noopBufferHook(KernelDevice &, CommandBuffer *) {}

DrawableRecord *createDrawableRecord(KernelDevice &, void *DrawableBufferInfo) {
  // Returns null when memory runs out. The record stores the pointer it is given, and
  // destroyDrawableRecord deletes only the record.
  return new (std::nothrow) DrawableRecord{0, DrawableBufferInfo};
}

void destroyDrawableRecord(KernelDevice &, DrawableRecord *Record) { delete Record; }

} // namespace qa
