//===- device/GtSystemInfo.h - Filling the GT system information ----------===//
//
// Describes the GPU's execution resources (slices, subslices, EUs, threads,
// L3) and the host processor's cache sizes in a GtSystemInfo, from the
// kernel's fused-in counts where the family asks for them and from per-GT
// constants otherwise.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_GTSYSTEMINFO_H
#define QA_DEVICE_GTSYSTEMINFO_H

#include "device/PlatformRecords.h"

namespace qa {

/// Fills Info for the identified Platform. The owner zero-fills Info first.
/// Returns 0, or -19 for a family without a GT routine or an unsupported GT
/// (which prints "Error:Unsupported <family> GT.").
int initGtSystemInfo(int Fd, const PLATFORM &Platform, GtSystemInfo &Info);

/// The host processor's level-3 and level-4 cache sizes in KiB.
struct CpuCacheSizes {
  bool HasL3, HasL4;
  uint64_t L3Kb, L4Kb;
};

/// Reads the processor's deterministic cache parameters; a later cache of
/// one level replaces an earlier one.
CpuCacheSizes readCpuCacheSizes();

} // namespace qa

#endif // QA_DEVICE_GTSYSTEMINFO_H
