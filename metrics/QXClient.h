//===- metrics/QXClient.h - The client-side view of the OA buffer ---------===//
//
// The record through which the metrics API maps the OA buffer for the CPU:
// its own DRM descriptor, and an import of the buffer's PRIME descriptor
// mapped read-only.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_QXCLIENT_H
#define QA_METRICS_QXCLIENT_H

#include <cstdint>

namespace qa {

struct DrmBo;
struct DrmBufmgr;

struct QXClient {
  /// -1 until enabled.
  int drmFd;
  struct {
    void *cpuAddress;
    DrmBufmgr *bufmgr;
    DrmBo *bo;
    uint64_t size;
    bool mapped;
  } mapping;
  /// The size the last map asked for.
  uint32_t mappedSize;
  int spareFd;
};

/// Zeroes the record with both descriptors -1; 0, or 1 for a null record.
int QXClientInit(QXClient *Client);
void QXClientDestroy(QXClient *Client);
/// Opens (Enable) or closes the client's DRM descriptor: 0 or 1.
int QXClientEnable(QXClient *Client, bool Enable);
/// Maps the buffer of PrimeFd read-only (the same address again while it
/// is mapped), or unmaps it: 0 or 1.
int QXClientOaBufferMap(QXClient *Client, bool Map, int PrimeFd, uint32_t Size, void **CpuAddress);

} // namespace qa

#endif // QA_METRICS_QXCLIENT_H
