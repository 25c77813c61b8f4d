//===- metrics/OaBuffer.cpp - The buffer the OA unit writes reports into --===//

#include "metrics/OaBuffer.h"

#include "device/DrmLibrary.h"
#include "metrics/DeviceInformation.h"
#include "metrics/MetricsLog.h"
#include "metrics/PerfMonitor.h"

#include <unistd.h>

namespace qa {

namespace {

constexpr const char Name[] = "InitializeOaBuffer";
constexpr int BatchSize = 4096;

/// The kernel's pin, else the library's.
bool pinBuffer(MetricsDevice &Device, int Fd, uint32_t Size) {
  if (PerfMonPinOaBuffer(Fd, Device.oaBo, Size) == 0)
    return true;
  return Drm.drm_zarel_bo_pin && Drm.drm_zarel_bo_pin(Device.oaBo, Size) == 0;
}

// Tries the kernel first, as pinBuffer does, and falls back to the library when no DRM descriptor
// is open or the kernel call fails. It reads the buffer's handle, so it must run before
// releaseBuffer.
void unpinBuffer(MetricsDevice &Device) {
  if (Device.drmFd >= 0 && PerfMonUnpinOaBuffer(Device.drmFd, Device.oaBo->Handle) == 0)
    return;
  if (Drm.drm_zarel_bo_unpin)
    Drm.drm_zarel_bo_unpin(Device.oaBo);
}

// The buffer goes before the manager it was allocated from. A null oaBo afterwards tells
// InitializeOaBuffer that there is nothing to release and createOaBuffer that it may allocate.
void releaseBuffer(MetricsDevice &Device) {
  Drm.drm_zarel_bo_unreference(Device.oaBo);
  Device.oaBo = nullptr;
  Drm.drm_zarel_bufmgr_destroy(Device.oaBufmgr);
  Device.oaBufmgr = nullptr;
}

int createOaBuffer(MetricsDevice &Device) {
  if (Device.oaBo)
    return 0;
  const int Fd = GetDrmFd(&Device);
  if (Fd < 0)
    return 1;
  const OaBufferSize Size = computeOaBufferSize(Device.hw.platform, true, 0);
  if (Size.bytes == 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: Unable to calculate buffer size%s");
    return 1;
  }
  // A missing library entry point counts as a failed allocation.
  Device.oaBufmgr = Drm.drm_zarel_bufmgr_gem_init ? Drm.drm_zarel_bufmgr_gem_init(Fd, BatchSize) : nullptr;
  if (!Device.oaBufmgr) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to allocate buffer manager%s");
    return 1;
  }
  Device.oaBo = Drm.drm_zarel_bo_alloc_for_render
                    ? Drm.drm_zarel_bo_alloc_for_render(Device.oaBufmgr, "oabuffer", Size.bytes, Size.bytes)
                    : nullptr;
  if (!Device.oaBo) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to allocate buffer%s");
    Drm.drm_zarel_bufmgr_destroy(Device.oaBufmgr);
    Device.oaBufmgr = nullptr;
    return 1;
  }
  if (!pinBuffer(Device, Fd, Size.bytes)) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to pin buffer%s");
    releaseBuffer(Device);
    return 1;
  }
  if (Drm.drm_zarel_bo_gem_export_to_prime(Device.oaBo, &Device.oaPrimeFd) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to get file descriptor%s");
    // The value -1 stands for no descriptor. The undoing then runs in the reverse order of the
    // set-up: unpin, unreference, destroy the manager.
    Device.oaPrimeFd = -1;
    unpinBuffer(Device);
    releaseBuffer(Device);
    return 1;
  }
  // Written only once every step has succeeded, so a failed creation publishes no address or size.
  // The capacity is what the buffer object reports, the size what was asked for.
  OaBufferState &State = Device.oaBuffer;
  State.gpuAddress = uint32_t(Device.oaBo->Offset);
  State.capacity = uint32_t(Device.oaBo->Size);
  State.size = Size.bytes;
  State.sizeCode = Size.code;
  State.reportFormat = IdleReportFormat;
  State.defaultSize = 1;
  return 0;
}

} // namespace

int InitializeOaBuffer(MetricsDevice *Device, bool Create) {
  if (Create)
    return createOaBuffer(*Device);
  if (!Device->oaBo)
    return 0;
  // A PRIME descriptor keeps the buffer's memory alive by itself, so dropping the buffer reference
  // alone would not free it.
  if (Device->oaPrimeFd >= 0)
    close(Device->oaPrimeFd);
  Device->oaPrimeFd = -1;
  unpinBuffer(*Device);
  releaseBuffer(*Device);
  OaBufferState &State = Device->oaBuffer;
  State.gpuAddress = 0;
  State.capacity = 0;
  State.size = 0;
  State.sizeCode = 0;
  State.reportFormat = IdleReportFormat;
  Device->oaContextId = ~0u;
  return 0;
}

// The descriptor stays the device's, which closes it on release, so a caller must not close it.
// After a release this yields -1, 0 and 0.
int getOaBufferInfo(const MetricsDevice *Device, int &PrimeFd, uint32_t &Size, uint32_t &GpuAddress) {
  PrimeFd = Device->oaPrimeFd;
  Size = Device->oaBuffer.size;
  GpuAddress = Device->oaBuffer.gpuAddress;
  return 0;
}

} // namespace qa
