//===- metrics/QXClient.cpp - The client-side view of the OA buffer -------===//

#include "metrics/QXClient.h"

#include "device/DrmLibrary.h"
#include "metrics/MetricsLog.h"
#include "metrics/PerfMonitor.h"

#include <cstring>
#include <unistd.h>

namespace qa {

namespace {

// Lets a client map a shared buffer for the CPU through a DRM descriptor of its own. Init must
// come first, then enable, because mapping and unmapping both refuse to run without an open
// descriptor; an unmap therefore has to precede the disable. The mapping part of the record owns
// the buffer manager and buffer object from a successful map until the unmap.
constexpr const char MapName[] = "QXClientOaBufferMap";
constexpr int BatchSize = 4096;

// Storing -1 makes a second disable close nothing; the old number could by then belong to another
// open file.
void closeIfOpen(int &Fd) {
  if (Fd >= 0)
    close(Fd);
  Fd = -1;
}

int mapBuffer(QXClient &Client, int PrimeFd, uint32_t Size, void **CpuAddress) {
  // A map while mapped ignores PrimeFd and Size and is not counted, so one unmap ends it for every
  // holder of the address.
  if (Client.mapping.mapped) {
    *CpuAddress = Client.mapping.cpuAddress;
    return 0;
  }
  DrmBufmgr *Bufmgr = Drm.drm_zarel_bufmgr_gem_init(Client.drmFd, BatchSize);
  if (!Bufmgr) {
    QA_METRICS_LOG(MetricsClientTag, MapName, "[%s] %s: failed to allocate buffer manager%s");
    return 1;
  }
  DrmBo *Bo = Drm.drm_zarel_bo_gem_create_from_prime(Bufmgr, PrimeFd, int(Size));
  if (!Bo) {
    QA_METRICS_LOG(MetricsClientTag, MapName, "[%s] %s: failed to open buffer, bufferFd: %d%s", PrimeFd);
    // Failure paths release what the earlier steps acquired, and the record is filled only after
    // all steps succeed.
    Drm.drm_zarel_bufmgr_destroy(Bufmgr);
    return 1;
  }
  if (Drm.drm_zarel_bo_map(Bo, 0) != 0) {
    QA_METRICS_LOG(MetricsClientTag, MapName, "[%s] %s: failed to map buffer%s");
    Drm.drm_zarel_bo_unreference(Bo);
    Drm.drm_zarel_bufmgr_destroy(Bufmgr);
    return 1;
  }
  Client.mapping = {Bo->Virtual, Bufmgr, Bo, Bo->Size, true};
  Client.mappedSize = Size;
  *CpuAddress = Bo->Virtual;
  return 0;
}

int unmapBuffer(QXClient &Client) {
  // The null checks let an unmap without a mapping succeed.
  if (Client.mapping.bo) {
    Drm.drm_zarel_bo_unmap(Client.mapping.bo);
    Drm.drm_zarel_bo_unreference(Client.mapping.bo);
  }
  if (Client.mapping.bufmgr)
    Drm.drm_zarel_bufmgr_destroy(Client.mapping.bufmgr);
  Client.mapping = {nullptr, nullptr, nullptr, 0, false};
  Client.mappedSize = 0;
  return 0;
}

} // namespace

int QXClientInit(QXClient *Client) {
  if (!Client) {
    QA_METRICS_LOG(MetricsClientTag, "QXClientInit", "[%s] %s: error in line %d%s", 1209);
    return 1;
  }
  std::memset(Client, 0, sizeof(*Client));
  // Zero is a valid descriptor number, so the cleared fields need -1.
  Client->drmFd = -1;
  Client->spareFd = -1;
  return 0;
}

void QXClientDestroy(QXClient *Client) {
  if (!Client)
    QA_METRICS_LOG(MetricsClientTag, "QXClientDestroy", "[%s] %s: error in line %d%s", 1227);
}

int QXClientEnable(QXClient *Client, bool Enable) {
  constexpr const char Name[] = "QXClientEnable";
  if (!Client) {
    QA_METRICS_LOG(MetricsClientTag, Name, "[%s] %s: error in line %d%s", 1092);
    return 1;
  }
  if (!Enable) {
    closeIfOpen(Client->drmFd);
    closeIfOpen(Client->spareFd);
    return 0;
  }
  if (cachedDrmFd(Client->drmFd, MetricsClientTag) < 0) {
    QA_METRICS_LOG(MetricsClientTag, Name, "[%s] %s: invalid handle to DRM%s");
    return 1;
  }
  return 0;
}

int QXClientOaBufferMap(QXClient *Client, bool Map, int PrimeFd, uint32_t Size, void **CpuAddress) {
  if (Client->drmFd < 0) {
    QA_METRICS_LOG(MetricsClientTag, MapName, "[%s] %s: invalid handle to DRM%s");
    return 1;
  }
  return Map ? mapBuffer(*Client, PrimeFd, Size, CpuAddress) : unmapBuffer(*Client);
}

} // namespace qa
