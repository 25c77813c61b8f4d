//===- device/KernelDevice.cpp - The per-screen kernel device -------------===//

#include "device/KernelDevice.h"

#include "core/context/Settings.h"
#include "device/DeviceIdentity.h"
#include "device/MetricsPlatform.h"
#include "device/Platform.h"
#include "memory/GlobalContext.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace qa {

namespace {

constexpr char ProductName[] = "qa7m2 3D graphics";

/// A parameter query through the table's drmIoctl: the answer, or
/// INT32_MIN (the preset) when the query fails.
int32_t queryParam(uint32_t Fd, int32_t Param) {
  int32_t Value = INT32_MIN;
  GetParamRecord Record = {Param, 0, uint64_t(uintptr_t(&Value))};
  if (!Drm.drmIoctl || Drm.drmIoctl(int(Fd), KernelGetParamRequest, &Record) != 0)
    return INT32_MIN;
  return Value;
}

void warn(const char *Text) { std::printf("NEBU-OGL: WARNING! %s\n", Text); }

// A fatal start-up error is printed, and the device is not made: screen
// creation fails and the host program goes on.
void fatal(const char *Text) {
  std::fputs(Text, stdout);
  std::fflush(stdout);
}

// identifyDevice() has printed its own fatal text on failure.
bool identify(KernelDevice &Device) {
  DeviceIdentity Id;
  if (identifyDevice(int(Device.fd), Id) != 0) {
    std::fflush(stdout);
    return false;
  }
  Device.platform = Id.Platform;
  Device.gtInfo = Id.GtInfo;
  Device.sku = Id.Sku;
  Device.wa = Id.Wa;
  return true;
}

// Screens are made on several threads at once, and every one derives the
// process-wide settings it finds unset: one at a time.
std::mutex SettingsDerivationMutex;

void deriveSettings(KernelDevice &Device) {
  std::lock_guard<std::mutex> Lock(SettingsDerivationMutex);
  SettingsValues &S = settings();
  if (queryParam(Device.fd, ParamKernelFeature18) <= 0)
    Device.wa.set(WaBit125_1);
  if (S.OGL_osklResourceMapMode == -1)
    S.OGL_osklResourceMapMode = Device.wa.has(WaBit138_0) ? 1 : 0;
  if (S.OGL_textureTiledMemoryLimit == -1)
    S.OGL_textureTiledMemoryLimit = 0x3200000;
  if (queryParam(Device.fd, ParamResourceStreamer) <= 0 && S.OGL_disableResourceStreamer == -1)
    S.OGL_disableResourceStreamer = 1;
  if (S.OGL_disableResourceStreamer == 1) {
    if (S.OGL_cb2cr == -1)
      S.OGL_cb2cr = 1;
    warn("Resource Streamer disabled");
  }
  const int32_t Astc = S.OGL_enableAstcC0RedescribeWA;
  if (Astc == 1 || Astc == 2)
    warn("FALLOCATE needed but not supported by KMD");
  else if (Astc != 0)
    S.OGL_enableAstcC0RedescribeWA = 0;
  if (S.OGL_auxEnableCcsUnifiedResource == 1 &&
      (!Drm.drm_zarel_bo_create_userdata_blk || !Drm.drm_zarel_bo_set_userdata_blk ||
       !Drm.drm_zarel_bo_get_userdata_blk)) {
    std::fputs("drm_zarel.bo_create_userdata_blk is not present.", stdout);
    S.OGL_auxEnableCcsUnifiedResource = 0;
  }
  if (S.OGL_osklBoReuseStrategy == -1)
    S.OGL_osklBoReuseStrategy = 0;
}

bool queryPrivateAperture(const KernelDevice &Device) {
  if (!Drm.m407ExtIoctl)
    return false;
  return queryParam(Device.fd, ParamPrivateApertureQuery) > 0;
}

} // namespace

ContextLayerHooks &contextLayerHooks() {
  static ContextLayerHooks Hooks = {nullptr, nullptr};
  return Hooks;
}

int64_t computeMemoryBudget(int64_t PageSize, int64_t PhysicalPages) {
  if (PageSize < 4096)
    PageSize = 4096;
  const int64_t Ram = PhysicalPages > 0 ? PhysicalPages * PageSize : 0;
  constexpr int64_t OneGiB = int64_t(1) << 30;
  int64_t Budget;
  if (Ram <= 0x1FFFFFFF)
    Budget = OneGiB;
  else
    Budget = Ram - OneGiB > Ram / 2 ? Ram - OneGiB : Ram / 2;
  // No budget promises more than the machine has.
  return Budget < Ram ? Budget : Ram;
}

// False when the GPU is not supported or the memory library cannot start;
// nothing is left to release then but the renderer name.
bool initKernelDevice(KernelDevice &Device, const KernelDeviceScreen &Screen) {
  std::memset(&Device.platform, 0, sizeof(Device.platform));
  std::memset(&Device.sku, 0, sizeof(Device.sku));
  std::memset(&Device.wa, 0, sizeof(Device.wa));
  std::memset(&Device.gtInfo, 0, sizeof(Device.gtInfo));
  Device.allocatedBytes = 0;
  Device.importedBytes = 0;
  Device.allocatedCount = 0;
  Device.importedCount = 0;
  Device.reserved = 0;
  Device.memoryBudget = InitialMemoryBudget;
  Device.referenceCount = 0;
  Device.fd = uint32_t(Screen.Fd);
  Device.bufferManager = nullptr;
  Device.hasPrivateApertureQuery = false;
  Device.reservedDeviceFlag = 0;
  Device.auxCapabilityA = 0;
  Device.astcVoidExtentColorWa = false;

  Device.rendererName = static_cast<char *>(std::calloc(1, RendererNameSize));
  if (!identify(Device))
    return false;
  if (Device.rendererName)
    std::snprintf(Device.rendererName, RendererNameSize, "%s", ProductName);
  deriveSettings(Device);
  announceMetricsPlatform(Device.platform.eProductFamily, Device.sku);
  if (HvqInitGlobalContext(&Device.sku, &Device.wa, &Device.gtInfo, 1, Device.platform) != 0) {
    fatal("Fatal error - HvqInitGlobalContext failed");
    return false;
  }
  Device.bufferManager = Drm.drm_zarel_bufmgr_gem_init ? Drm.drm_zarel_bufmgr_gem_init(int(Device.fd), 0x10000) : nullptr;
  Device.memoryBudget = computeMemoryBudget(sysconf(_SC_PAGESIZE), sysconf(_SC_PHYS_PAGES));
  if (Device.bufferManager)
    Drm.drm_zarel_bufmgr_gem_enable_reuse(Device.bufferManager);
  Device.hasPrivateApertureQuery = queryPrivateAperture(Device);
  return true;
}

KernelDevice *createKernelDevice(const KernelDeviceScreen *Screen, int ProcessId) {
  if (!Screen)
    return nullptr;
  auto *Device = new (std::nothrow) KernelDevice;
  if (!Device)
    return nullptr;
  if (!initKernelDevice(*Device, *Screen)) {
    std::free(Device->rendererName);
    delete Device;
    return nullptr;
  }
  if (!Device->bufferManager || ProcessId == 0 || !Screen->hardwareInfo) {
    destroyKernelDevice(Device);
    return nullptr;
  }
  HardwareInfo &Info = *Screen->hardwareInfo;
  Info.Sku = Device->sku;
  Info.Wa = Device->wa;
  Info.Platform = Device->platform;
  Info.GtInfo = Device->gtInfo;
  if (!Drm.drm_zarel_gem_bo_clear_relocs) {
    syslog(LOG_USER | LOG_DEBUG, "%s", "Required function drm_zarel_gem_bo_clear_relocs not available");
    destroyKernelDevice(Device);
    return nullptr;
  }
  return Device;
}

void destroyKernelDevice(KernelDevice *Device) {
  if (!Device)
    return;
  std::free(Device->rendererName);
  releaseHvqGlobalObjects();
  if (Device->bufferManager)
    Drm.drm_zarel_bufmgr_destroy(Device->bufferManager);
  delete Device;
}

void retainKernelDevice(KernelDevice &Device) { Device.referenceCount.fetch_add(1); }

void releaseKernelDevice(KernelDevice *Device) {
  if (Device && Device->referenceCount.fetch_sub(1) == 1)
    destroyKernelDevice(Device);
}

bool fitsMemoryBudget(const KernelDevice &Device, uint64_t Size) {
  const int64_t Allocated = Device.allocatedBytes.load();
  if (Size > uint64_t(INT64_MAX) || Device.memoryBudget < Allocated)
    return false;
  return uint64_t(Device.memoryBudget - Allocated) >= Size;
}

HvqResourceInfo *createResourceInfo(KernelDevice &Device, HvqResourceDesc &Desc, int &Status) {
  HvqResourceInfo *Info = createHvqResourceInfo(Desc);
  if (!Info) {
    Status = 2;
    return nullptr;
  }
  if (!fitsMemoryBudget(Device, getTotalSize(*Info))) {
    destroyResourceInfo(Info);
    Status = 3;
    return nullptr;
  }
  Status = 0;
  return Info;
}

uint64_t readGpuTimestamp(const KernelDevice &Device) {
  uint64_t Value = 0;
  if (!Drm.drm_zarel_reg_read || Drm.drm_zarel_reg_read(Device.bufferManager, GpuTimestampRegister, &Value) != 0)
    return 0;
  return Value;
}

int getDeviceResetStatus(const KernelDevice &) { return 0; }

int getDeviceContextResetStatus(KernelDevice &, GlContext *Context, int Argument) {
  const ContextLayerHooks &Hooks = contextLayerHooks();
  return Hooks.getContextResetStatus ? Hooks.getContextResetStatus(Context, Argument) : 0;
}

uint8_t getReservedDeviceFlag(const KernelDevice &Device) { return Device.reservedDeviceFlag; }
int queryDeviceOption(const KernelDevice &) { return -1; }

void bindCommandBufferHook(KernelDevice &, CommandBuffer *) {}
void unbindCommandBufferHook(KernelDevice &, CommandBuffer *) {}

} // namespace qa
