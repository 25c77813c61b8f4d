// The driver's handle on the maker's metrics library, which describes the counters of the metric-set query (526) and computes them.
// The library is loaded once per process and shared by every context's
// device; each device opens the library's device lazily, finds the
// "RenderBasic" metric set and turns its metrics and information items into
// counter descriptors. Any failure leaves the device closed, and the next
// operation that needs it tries again. The library is named by the
// device's owner: the driver names its one library, tests name the builds
// they load.
#pragma once

#include "metrics/PerfCounterDescriptor.h"

#include <cstdint>

namespace qa {

/// Where a device finds its library, and what its owner refuses.
struct MetricsLibrarySource {
  /// The shared library's name as dlopen takes it. The library is held
  /// once per process: the name counts when nothing holds it yet.
  const char* libraryName;
  /// True when the library must not be loaded now (the owner's context is
  /// lost); the owner records why. Null: never refused.
  bool (*refuseLoad)();
};

struct MetricsLibraryDevice {
  MetricsLibrarySource source;
  /// Set once the device was opened, the set found and the descriptors built.
  uint8_t ready;
  /// The library's device and its "RenderBasic" set; null when closed or
  /// not found.
  void* device;
  void* metricSet;
  /// One per metric of the set, then one per information item; owned.
  PerfCounterDescriptor* descriptors;
  uint32_t dataSize;
  uint32_t counterCount;
};

/// Clears every field (nothing loaded, nothing open) and keeps \p source.
void initMetricsLibraryDevice(MetricsLibraryDevice& device, const MetricsLibrarySource& source);

/// Frees the descriptors, closes the library's device and drops the
/// device's hold on the library. A device holds the library while the
/// library's device is open in it: when the library refuses the close,
/// the handle stays and so does the hold, so the library is never
/// unloaded under a handle of its own.
void releaseMetricsLibraryDevice(MetricsLibraryDevice& device);

/// Loads the library, opens its device, finds the set and builds the
/// descriptors, when the device is not ready yet; false when any step
/// fails or the source refuses the load. A device left open by a refused
/// close is closed again instead, and the call after that opens anew.
bool openMetricsLibraryDevice(MetricsLibraryDevice& device);

/// The sum of the descriptors' sizes, or 0 when the device cannot open.
uint32_t getMetricsDataSize(MetricsLibraryDevice& device);

/// The number of descriptors, or 0 when the device cannot open.
uint32_t getMetricsCounterCount(MetricsLibraryDevice& device);

/// A copy of descriptor \p counterId - 1, or the all-zero record for 0, an
/// id above the count, or a device that cannot open.
PerfCounterDescriptor getMetricsCounterDescriptor(MetricsLibraryDevice& device, uint32_t counterId);

/// The name of the "RenderBasic" set, which names the catalogue query the
/// metric-set query stands for; null when the device cannot open.
const char* getMetricSetName(MetricsLibraryDevice& device);

/// Activates the set around a query's creation; false when the device
/// cannot open or the library refuses.
bool activateMetricSet(MetricsLibraryDevice& device);
/// False without a set or when the library refuses.
bool deactivateMetricSet(MetricsLibraryDevice& device);

/// Clears the set's data size of \p output, has the library compute the
/// set's values from \p result (a 672-byte performance-query result) and
/// writes each at its descriptor's offset in its descriptor's data type,
/// no more values than both the library gave and the descriptors hold,
/// with the data size to \p outputLength (0 when the computation fails).
/// Nothing is written past the data size. Without a set nothing else
/// happens.
void readMetricsCounterValues(MetricsLibraryDevice& device, uint8_t* output, const void* result,
                              uint32_t* outputLength);

} // namespace qa
