//===- device/KernelBuffer.h - GPU allocations of the driver --------------===//
//
// Every GPU allocation is a KernelBuffer: one buffer object of the
// buffer-manager library with the HvqResourceInfo that describes its
// layout, the kernel device that owns it, its mapping state, its sharing
// handles and a per-context table that the command emitters use to count
// each buffer once per batch. Creation, import, wrapping, mapping, export
// and destruction keep the kernel device's memory counters.
//
// Results: creation status 0, 2 (allocation failed) or 3 (memory budget
// exceeded); mapBuffer 0, 7 (map failed) or 10 (out of memory, or an
// aperture mapping refused).
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_KERNELBUFFER_H
#define QA_DEVICE_KERNELBUFFER_H

#include "device/DrmLibrary.h"
#include "device/KernelDevice.h"
#include "memory/ResourceInfo.h"

#include <atomic>
#include <cstdint>

namespace qa {

struct CommandBuffer;

/// Two batch-serial marks of one buffer for one hardware context.
struct ContextSlot {
  uint64_t firstMark;
  uint64_t lastBatchSerial;
};

struct ContextSlotNode {
  uint32_t key;
  ContextSlot slot;
  std::atomic<ContextSlotNode *> next;
};

/// Slots by hardware-context index: 16 inline, three blocks of 16 for keys
/// 16 to 63, an overflow list above. Storage is installed lock-free.
struct ContextSlotTable {
  static constexpr uint32_t SlotsPerBlock = 16;
  ContextSlot inlineSlots[SlotsPerBlock];
  std::atomic<ContextSlot *> blocks[3];
  std::atomic<ContextSlotNode *> overflow;
  /// Set once storage could not be allocated: keys without storage then
  /// share inline slot key & 15.
  std::atomic<uint8_t> outOfMemory;
};

/// The slot Key has storage for (inline, in an installed block or in an
/// overflow node), or null. Allocates nothing; every block pointer and list
/// link is loaded afresh, since other threads install storage at any time.
const ContextSlot *findOwnContextSlot(const ContextSlotTable &Table, uint32_t Key);
inline ContextSlot *findOwnContextSlot(ContextSlotTable &Table, uint32_t Key) {
  return const_cast<ContextSlot *>(findOwnContextSlot(static_cast<const ContextSlotTable &>(Table), Key));
}
/// For keys 16 to 63: installs a zeroed block of 16 slots for the key's
/// page, unless another thread won the race, and returns the key's slot in
/// the installed block. Null for other keys. When the block cannot be
/// allocated, sets the out-of-memory flag and returns inline slot Key & 15.
ContextSlot *getContextSlotBlock(ContextSlotTable &Table, uint32_t Key);
/// Appends a zeroed node for Key at the tail of the overflow list, walking
/// on to the new tail after a lost race, and returns its slot. When the node
/// cannot be allocated, sets the out-of-memory flag and returns inline slot
/// Key & 15.
ContextSlot *addContextSlotNode(ContextSlotTable &Table, uint32_t Key);
/// The slot of Key, creating its storage on demand: the lookup, then the
/// block, then a node. Once the table ran out of memory, a key without
/// storage gets inline slot Key & 15 without trying again.
ContextSlot &getContextSlot(ContextSlotTable &Table, uint32_t Key);
/// Frees the blocks and overflow nodes.
void freeContextSlots(ContextSlotTable &Table);

/// Import classes of kernel buffers.
enum : uint32_t {
  UsageClassAllocated = 0xFFFFFFFF,
  ImportClassShared = 1,
  ImportClassFront = 0x10000,
  ImportClassBack = 0x20000,
};

using DrmUnmapFunction = int (*)(DrmBo *);

struct KernelBuffer {
  /// The owner; the buffer holds one reference.
  KernelDevice *device;
  /// Owned; destroyed with the buffer.
  HvqResourceInfo *resourceInfo;
  /// Cleared by the emitters whenever a batch references the buffer. The
  /// contexts of a share group reference one buffer from their own threads,
  /// so the flag is atomic.
  std::atomic<int32_t> batchUseFlag;
  ContextSlotTable contextSlots;
  uint32_t usageClass;
  /// Holds one reference.
  DrmBo *bo;
  /// Mappings go through the aperture; the object is never reused.
  uint8_t forceGtt;
  /// PRIME fd once exported or duplicated, else -1; owned.
  int32_t primeFd;
  /// 1 once the buffer's global name was handed out: any process may then
  /// open it.
  uint8_t sharedByName;
  /// The unmap entry point of the current mapping; null: drm_zarel_bo_unmap.
  DrmUnmapFunction unmapFunction;
  /// 0 none, 1 or 2 from the shared user-data block.
  uint32_t sharedAuxState;
  /// Imported and wrapped buffers count as imported, and not in a batch's
  /// aperture total.
  uint8_t isImported;
  /// The object lies over the caller's memory, which stays its storage: a
  /// discarding map cannot swap in a fresh object.
  uint8_t overCallerMemory;
};

/// The 20-byte block attached to buffers with unified compression.
struct SharedAuxUserData {
  uint32_t version;         ///< 1
  uint32_t auxOffset;       ///< auxiliary offset of plane kind 0
  uint32_t auxValue;        ///< low 32 bits of the auxiliary value
  uint32_t compressionState; ///< 1 when written by the allocator
  uint32_t acknowledge;     ///< 0 when written by the allocator
};
static_assert(sizeof(SharedAuxUserData) == 20, "SharedAuxUserData is 20 bytes");

/// A global name or PRIME fd of a shared buffer.
struct SharedHandle {
  uint32_t value;
  uint32_t isPrime;
};

/// One shared-name slot of a window-system buffer owner.
struct SharedNameSlot {
  uint8_t present;
  /// 0xFFFFFFFF: no name.
  uint32_t globalName;
  /// The source image's buffer, wrapped instead of opening the name.
  KernelBuffer *sourceBuffer;
};

/// The DRI image or drawable-buffer record of createSurfaceBuffer.
struct SurfaceBufferOwner {
  /// Receives the new buffer when usage bit 0 is set.
  KernelBuffer *buffer;
  /// Front (0) and back (1) shared names, or null.
  SharedNameSlot *sharedSlots;
};

/// The format record of createSurfaceBuffer: bits per pixel and an index
/// into the surface-format class table.
struct SurfaceFormatRecord {
  uint8_t bitsPerPixel;
  uint16_t formatClass;
};

/// Installs the surface-format class table (5-byte entries; bit 1 of byte
/// 4 marks formats needing the 2 MiB base alignment and unified
/// compression). Until installed no format has the mark.
void setSurfaceFormatClassTable(const uint8_t (*Table)[5], uint32_t Count);

/// True when a surface may get a unified compression surface.
bool allowsUnifiedCcs(uint32_t Usage, uint32_t LastLod, uint32_t ArraySize, uint32_t Samples,
                      bool YTiled, int32_t ResourceType, const SurfaceFormatRecord *Format);

/// Allocates the object behind Info and wraps it (Info is owned on
/// success). Status 2 when the object or its set-up fails, 3 when the
/// kernel or the process is out of memory for the object or its record.
/// Without Reuse the object never goes back to the buffer manager's reuse
/// cache, so no later allocation is handed it.
KernelBuffer *allocateKernelBuffer(KernelDevice &Device, HvqResourceInfo *Info,
                                   const char *Name, int &Status, bool Reuse = true);

/// A buffer over Size bytes of the caller's memory at Memory, laid out by
/// Info (owned on success); the GPU then reads and writes that memory, which
/// stays the caller's. Status 2 when the layout needs more than Size bytes
/// or the object cannot be made, 3 when out of memory.
KernelBuffer *allocateCallerMemoryBuffer(KernelDevice &Device, HvqResourceInfo *Info, void *Memory,
                                         uint64_t Size, const char *Name, int &Status);

/// Budget check, resource info, allocation named "PersistentBuf".
KernelBuffer *createPersistentBuffer(KernelDevice &Device, CommandBuffer *Buffer,
                                     HvqResourceDesc &Desc, int Flag = 0);
/// As createPersistentBuffer with the given name and a status.
KernelBuffer *createNamedBuffer(KernelDevice &Device, HvqResourceDesc &Desc, const char *Name,
                                int &Status, int Flag = 0);

/// A 2D surface from usage bits (window-system buffers import the owner's
/// shared names instead of allocating); null when refused or failed.
/// Without Reuse a new object is made and never goes back to the buffer
/// manager's reuse cache.
KernelBuffer *createSurfaceBuffer(KernelDevice &Device, SurfaceBufferOwner *Owner, uint32_t Usage,
                                  uint32_t Width, uint32_t Height, uint32_t LastLod,
                                  uint32_t ArraySize, const SurfaceFormatRecord *Format,
                                  uint32_t Samples, bool Reuse = true);

/// Opens a shared buffer by global name or PRIME fd, taking its tiling
/// into the description; null (with a "Fatal error - failed to open shared
/// resource" line for an open failure) when it cannot be used.
KernelBuffer *openDrawableBuffer(KernelDevice &Device, const SharedHandle &Handle,
                                 HvqResourceDesc &Desc, uint32_t ImportClass);
/// openDrawableBuffer for a plain 2D surface; Format 0 means the generic
/// format of that many bits per pixel.
KernelBuffer *openSharedSurface(KernelDevice &Device, const SharedHandle &Handle, uint32_t Width,
                                uint32_t Height, uint32_t BitsPerPixel, HvqFormat Format);
/// A second buffer on Source's object; the info from Desc, or a copy of
/// Source's without one.
KernelBuffer *wrapKernelBuffer(KernelDevice &Device, KernelBuffer &Source, HvqResourceDesc *Desc);

/// Mapping flags.
enum : uint32_t {
  MapRead = 0x1,
  MapWaitGpu = 0x2,
  MapUnsynchronized = 0x4,
  MapDiscard = 0x8,
  MapAperture = 0x10,
  MapDefault = 0x100,
  MapReadOnly = 0x200,
};

/// Maps the buffer for the CPU: 0, 7 or 10.
int mapBuffer(KernelDevice &Device, KernelBuffer *&Buffer, uint32_t Flags, void **Pointer,
              uint64_t *Pitch, CommandBuffer *Commands);
/// Undoes mapBuffer; 1.
int unmapBuffer(KernelDevice &Device, KernelBuffer &Buffer);

void destroyBuffer(KernelDevice &Device, CommandBuffer *Commands, KernelBuffer *Buffer);
void destroyImageBuffer(KernelDevice &Device, KernelBuffer *Buffer);

/// The PRIME fd, exported once and cached: true, or false on failure.
bool getBufferPrimeFd(KernelDevice &Device, KernelBuffer &Buffer, int &Fd);
/// A new PRIME fd for the caller on every call.
bool exportBufferPrimeFd(KernelDevice &Device, KernelBuffer &Buffer, int &Fd);
/// The buffer's global (flink) name; the buffer counts as shared from then.
bool getBufferFlinkName(KernelDevice &Device, KernelBuffer &Buffer, uint32_t &Name);
/// Whether another process may read the buffer: it has a PRIME fd or its
/// global name was handed out.
bool bufferSharedOutside(const KernelBuffer &Buffer);

uint32_t getBufferHandle(const KernelBuffer &Buffer);
uint64_t getBufferSize(const KernelBuffer &Buffer);
void setBufferForceGtt(KernelDevice &Device, KernelBuffer &Buffer, uint8_t Value);
void noopBufferHook(KernelDevice &Device, CommandBuffer *Commands);

/// The 16-byte record linking a drawable to its imported front buffer.
struct DrawableRecord {
  uint64_t importedFront;
  void *drawableBufferInfo;
};
DrawableRecord *createDrawableRecord(KernelDevice &Device, void *DrawableBufferInfo);
void destroyDrawableRecord(KernelDevice &Device, DrawableRecord *Record);

} // namespace qa

#endif // QA_DEVICE_KERNELBUFFER_H
