//===- metrics/OaUnit.h - Programming the OA unit and the power registers -===//
//
// Enabling measurements points the OA unit at the OA buffer, sets the
// power-management registers that would disturb the counters to their
// measuring values (keeping what they held) and tells the kernel to start
// configuration handling; disabling undoes each step.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_OAUNIT_H
#define QA_METRICS_OAUNIT_H

#include "metrics/MetricsDevice.h"

#include <cstdint>

namespace qa {

/// A size request of programOaUnit that keeps the state's size.
inline constexpr uint32_t KeepOaBufferSize = 0;
/// A size request that takes the default size and the idle format.
inline constexpr uint32_t DefaultOaBufferSize = ~0u;

/// Programs (Enable) or stops the OA unit for State's buffer: 0, 5
/// without a state, 8 for a size above the buffer's capacity. Stopping
/// empties the dynamic register lists.
int programOaUnit(const HardwareAccess &Hw, bool Enable, uint32_t SizeRequest, OaBufferState *State,
                  uint32_t ContextId);

/// Saves the power registers of the device's platform and sets their
/// measuring values, or (Restore) puts the saved values back.
void saveRestoreClockGating(MetricsDevice *Device, bool Restore);

/// Starts or stops the kernel's configuration handling: 0 or 1. A start
/// forgets the configurations loaded so far.
int enableOaConfig(MetricsDevice *Device, bool Enable);

/// Turns the measuring state of the hardware on or off: 0 or 1.
int MetricsDeviceInitHw(MetricsDevice *Device, bool Enable, bool KeepContext);

/// Starts or stops measuring: the hardware and the kernel's configuration
/// handling. 0, or 1 after a logged failure (a failed start leaves the
/// hardware off).
int MetricsDeviceEnable(MetricsDevice *Device, bool Enable);

} // namespace qa

#endif // QA_METRICS_OAUNIT_H
