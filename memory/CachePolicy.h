//===- memory/CachePolicy.h - Per-usage memory-object control ---*- C++ -*-===//
//
// Every GPU access to memory carries a memory-object-control value that says
// how the hardware caches the data. The library decides it per usage (333
// rows): each row names the caches it may use and an age; filling the table
// encodes each row into a hardware control descriptor, collects the distinct
// descriptors in a small control table and stores the descriptor's index in
// the row. Command templates and surface states carry index << 1.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_CACHEPOLICY_H
#define QA_MEMORY_CACHEPOLICY_H

#include "memory/ResourceInfo.h"

#include <cstdint>

namespace qa {

struct PLATFORM;

/// Bits of HvqCachePolicyEntry::policyBits.
enum HvqPolicyBit : uint32_t {
  HvqPolicyLastLevelCache = 1u << 0,
  HvqPolicyLevel4Cache = 1u << 1,
  HvqPolicyL3Cache = 1u << 2,
  HvqPolicyBit3 = 1u << 3,
  HvqPolicyAgeShift = 4, ///< bits 4-5
  HvqPolicyBit6 = 1u << 6,
  HvqPolicyTargetShift = 7, ///< bits 7-9
  HvqPolicyL3FieldShift = 10, ///< bits 10-12
  HvqPolicyBit13 = 1u << 13,
  HvqPolicyDefined = 1u << 19,
};

/// The policy of one usage.
struct HvqCachePolicyEntry {
  uint32_t overrideMask;          ///< override classes of this usage (0 for all)
  uint32_t policyBits;            ///< HvqPolicyBit
  uint32_t controlValue;          ///< bits 1-6: control-table index
  uint32_t alternateControlValue; ///< returned under an override (0 for all)
  uint32_t secondaryIndex;        ///< 0 for all
  int32_t overrideClassMask;      ///< all ones: no override applies
};
static_assert(sizeof(HvqCachePolicyEntry) == 24, "cache-policy entries are 24 bytes");

/// One distinct hardware control descriptor.
struct HvqControlDescriptor {
  uint32_t control;
  uint16_t l3Control;
};

inline constexpr unsigned HvqControlTableCapacity = 62;

/// The shared cache-policy object: it owns no data, it points at the table
/// kept in the global context.
class HvqCachePolicy {
public:
  explicit HvqCachePolicy(HvqCachePolicyEntry *table) : table(table) {}
  HvqCachePolicyEntry *entries() const { return table; }

private:
  HvqCachePolicyEntry *table;
};

/// Whether \p platform's render-core family has a cache policy (12 and above).
bool familyHasCachePolicy(const PLATFORM &platform);

/// Counts one user and returns the context's shared object, or a new one;
/// null when the context's family has no cache policy or memory is exhausted
/// (no user is counted then). The family is tested before the shared object
/// is handed out, so an older family never joins another device's policy.
HvqCachePolicy *createCachePolicy();

/// Fills all 333 usages and the control table of \p ctx from its platform,
/// GT and workaround copies. Returns 0.
int32_t fillCachePolicyTable(HvqGlobalContext &ctx);

/// The memory-object-control value for \p usage through the shared object.
uint32_t getCachePolicyControl(const HvqResourceInfo *info, HvqResourceUsage usage);

/// The control value of \p usage in \p policy's table, honouring overrides
/// of the usage of \p info when given.
uint32_t lookupCachePolicyControl(const HvqCachePolicy &policy, const HvqResourceInfo *info,
                                  HvqResourceUsage usage);

/// The main texture info's usage.
HvqResourceUsage getCachePolicyUsage(const HvqResourceInfo &info);
void setCachePolicyUsage(HvqResourceInfo &info, HvqResourceUsage usage);

/// 2 with policyBit3, else 3 with lastLevelCache or level4Cache, else 0.
uint32_t getCacheTargetKind(const HvqCachePolicyEntry &entry);

/// All ones when getCacheTargetKind is non-zero, else 0.
uint32_t getCachedMask(const HvqCachePolicy &policy, const HvqCachePolicyEntry &entry);

/// Every usage shares secondary index 0: writes 0 and returns true.
bool getSecondaryControlIndex(const HvqCachePolicy &policy, HvqResourceUsage usage, uint32_t &out,
                              const HvqCachePolicyEntry &entry);

} // namespace qa

#endif // QA_MEMORY_CACHEPOLICY_H
