//===- device/KernelDevice.h - The per-screen kernel device ---------------===//
//
// The KernelDevice is the one object per screen for everything that touches
// the kernel: it identifies the GPU and fills the platform records, asks the
// kernel for the parameters that decide optional features, derives the
// settings that depend on them, initialises the metrics platform and the
// memory library, creates the buffer manager and computes the memory budget
// that bounds every buffer allocation. The screen, GL contexts, command
// buffers and kernel buffers hold references on it.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_KERNELDEVICE_H
#define QA_DEVICE_KERNELDEVICE_H

#include "device/DrmLibrary.h"
#include "device/PlatformRecords.h"
#include "memory/ResourceInfo.h"

#include <atomic>
#include <cstdint>

namespace qa {

struct GlContext;

/// The platform records a screen keeps, copied in by createKernelDevice.
struct HardwareInfo {
  PLATFORM Platform;
  SkuFeatureTable Sku;
  GtSystemInfo GtInfo;
  WaTable Wa;
};

/// What the kernel device needs of the screen device that creates it.
struct KernelDeviceScreen {
  /// The screen's DRM device fd; never closed by the kernel device.
  int Fd;
  /// The screen's zero-filled platform records, or null.
  HardwareInfo *hardwareInfo;
};

/// The budget before the machine's memory is known.
constexpr int64_t InitialMemoryBudget = 0x3FFFFFFF;
/// Bytes of the renderer-name buffer.
constexpr uint32_t RendererNameSize = 250;

struct KernelDevice {
  /// Owned buffer of RendererNameSize bytes holding the product name.
  char *rendererName;
  PLATFORM platform;
  SkuFeatureTable sku;
  WaTable wa;
  GtSystemInfo gtInfo;
  /// The screen's DRM device fd (not owned).
  uint32_t fd;
  DrmBufmgr *bufferManager;
  /// The kernel answers the private aperture query (used when mapping).
  bool hasPrivateApertureQuery;
  uint8_t reservedDeviceFlag;
  /// Aux capability byte A of the hardware information: which fast-clear
  /// colours a surface may hold and which colour aux mode it gets (the
  /// kAuxCap bits of hw/aux/AuxRules.h). No platform identification knows
  /// sets a bit.
  uint8_t auxCapabilityA;
  /// Colour components 1 to 3 of LDR void-extent blocks are loaded into 2D
  /// linear ASTC levels as 0. A role flag of the workaround table whose
  /// position the platform tables would give; no platform identification
  /// knows sets it.
  bool astcVoidExtentColorWa;
  /// Bytes that buffers allocated by the driver may occupy.
  int64_t memoryBudget;
  /// Live allocated buffers: bytes and count.
  std::atomic<int64_t> allocatedBytes;
  /// Live imported buffers and wrappers: bytes and count.
  std::atomic<int64_t> importedBytes;
  std::atomic<int64_t> allocatedCount;
  std::atomic<int64_t> importedCount;
  int32_t reserved;
  std::atomic<int32_t> referenceCount;
};

/// Creates and initialises the device of a screen: reference count 0 (the
/// caller takes the first reference), or null when the screen is missing,
/// the buffer manager cannot be created, ProcessId is 0, the screen has no
/// HardwareInfo or the buffer-manager library lacks
/// drm_zarel_gem_bo_clear_relocs. Identification, SKU/WA and memory-library
/// failures print a "Fatal error - " line and return null.
KernelDevice *createKernelDevice(const KernelDeviceScreen *Screen, int ProcessId);

/// The initialisation steps of createKernelDevice.
bool initKernelDevice(KernelDevice &Device, const KernelDeviceScreen &Screen);

/// Frees the name buffer, the memory library's global objects and the
/// buffer manager, then the device. Null is ignored.
void destroyKernelDevice(KernelDevice *Device);

/// Takes a reference.
void retainKernelDevice(KernelDevice &Device);
/// Drops a reference; the last one destroys the device.
void releaseKernelDevice(KernelDevice *Device);

/// The memory budget for a machine of PhysicalPages pages of PageSize
/// bytes (raised to 4096): 1 GiB below 512 MiB of RAM, else the larger of
/// RAM - 1 GiB and RAM / 2; never more than the RAM itself.
int64_t computeMemoryBudget(int64_t PageSize, int64_t PhysicalPages);

/// True when a new allocation of Size bytes fits in the budget.
bool fitsMemoryBudget(const KernelDevice &Device, uint64_t Size);

/// Lays the description out. Status 3 when the resource would not fit in
/// the memory budget, 2 when the layout fails, 0 on success.
HvqResourceInfo *createResourceInfo(KernelDevice &Device, HvqResourceDesc &Desc, int &Status);

/// The GPU time stamp, or 0 when the register read is unavailable.
uint64_t readGpuTimestamp(const KernelDevice &Device);

/// 0: the device itself is never reset.
int getDeviceResetStatus(const KernelDevice &Device);
/// The GL context's reset status through the context layer's hook.
int getDeviceContextResetStatus(KernelDevice &Device, GlContext *Context, int Argument);

uint8_t getReservedDeviceFlag(const KernelDevice &Device);
/// -1: no options are available.
int queryDeviceOption(const KernelDevice &Device);

struct CommandBuffer;
/// Called when a context's command buffer is bound and unbound; nothing
/// to do.
void bindCommandBufferHook(KernelDevice &Device, CommandBuffer *Buffer);
void unbindCommandBufferHook(KernelDevice &Device, CommandBuffer *Buffer);

/// Hooks the context layer installs so the device layer can reach it.
struct ContextLayerHooks {
  /// getContextResetStatus (registry, context, argument); null answers 0.
  int (*getContextResetStatus)(GlContext *Context, int Argument);
  /// pollContextResetStatus (force); called before robust submissions.
  void (*pollContextResetStatus)(bool Force);
};
/// The installed hooks (both null until the context layer sets them).
ContextLayerHooks &contextLayerHooks();

/// Kernel requests and parameters of the device start-up.
enum : unsigned long {
  KernelSetCachingRequest = 0x4008646F,
  KernelGetCachingRequest = 0xc0086470,
  KernelApertureRequest = 0x80286401,
};
constexpr int32_t ParamKernelFeature18 = 18;
constexpr int32_t ParamResourceStreamer = 36;
constexpr int32_t ParamPrivateApertureQuery = 2050;
/// The register of the GPU time stamp.
constexpr uint32_t GpuTimestampRegister = 0x2359;

} // namespace qa

#endif // QA_DEVICE_KERNELDEVICE_H
