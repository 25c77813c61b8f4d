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

/// The host processor's level-3 and level-4 cache sizes in KiB.
struct CpuCacheSizes {
  bool HasL3, HasL4;
  uint64_t L3Kb, L4Kb;
};

/// One answer of the processor's deterministic cache parameters leaf.
struct CpuCacheLeaf {
  uint32_t Eax, Ebx, Ecx, Edx;
};

/// Answers sub-leaf SubLeaf of the deterministic cache parameters leaf;
/// false when the processor has no such leaf.
using CpuCacheLeafQuery = bool (*)(uint32_t SubLeaf, CpuCacheLeaf &Out);

/// The host processor's own answer (CPUID leaf 4).
bool queryHostCacheLeaf(uint32_t SubLeaf, CpuCacheLeaf &Out);

/// The most sub-leaves read: a processor that never answers "no more
/// caches" cannot keep the walk going.
constexpr uint32_t MaxCpuCacheSubLeaves = 64;

/// Walks the deterministic cache parameters through Query; a later cache
/// of one level replaces an earlier one.
CpuCacheSizes readCpuCacheSizes(CpuCacheLeafQuery Query = queryHostCacheLeaf);

/// Where initGtSystemInfo takes the processor's cache sizes from; tests
/// give fixed sizes.
using CpuCacheReader = CpuCacheSizes (*)();

/// The host's sizes, through queryHostCacheLeaf.
CpuCacheSizes readHostCpuCacheSizes();

/// Fills Info for the identified Platform. The owner zero-fills Info first.
/// Returns 0, or -19 for a family without a GT routine or an unsupported GT
/// (which prints "Error:Unsupported <family> GT.").
int initGtSystemInfo(int Fd, const PLATFORM &Platform, GtSystemInfo &Info,
                     CpuCacheReader ReadCaches = readHostCpuCacheSizes);

} // namespace qa

#endif // QA_DEVICE_GTSYSTEMINFO_H
