//===- metrics/OaBuffer.h - The buffer the OA unit writes reports into ----===//
//
// One buffer per device, allocated at creation, pinned at a fixed GPU
// address and shared as a PRIME descriptor; released at teardown.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_OABUFFER_H
#define QA_METRICS_OABUFFER_H

#include "metrics/MetricsDevice.h"

#include <cstdint>

namespace qa {

/// Creates the device's OA buffer (Create) or releases it: 0, or 1 after
/// a logged failure that left nothing behind.
int InitializeOaBuffer(MetricsDevice *Device, bool Create);

/// The buffer's PRIME descriptor, the size in use and its GPU address.
int getOaBufferInfo(const MetricsDevice *Device, int &PrimeFd, uint32_t &Size, uint32_t &GpuAddress);

} // namespace qa

#endif // QA_METRICS_OABUFFER_H
