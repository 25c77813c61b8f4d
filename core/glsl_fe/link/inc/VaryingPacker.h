//===- core/glsl_fe/link/inc/VaryingPacker.h - Varying component packer --===//
//
// packVaryingComponents places a run of varying records into 32 slots of 4
// components and writes each record's VEI list, one VEI per column of every
// element. Records that share a slot share their interpolation mode and
// their varying usage code. Records go in a fixed order: privileged usage
// codes first, then by interpolation key, then widest first; a first attempt
// that runs out of room is retried once with denser arrays.
//
// One VaryingPacker serves the packing calls of one stage link; the caller
// owns it. Each call resets what it counts.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_VARYINGPACKER_H
#define QA_CORE_GLSL_FE_LINK_INC_VARYINGPACKER_H

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <cstdint>
#include <vector>

namespace qa {

/// Results of packVaryingComponents.
constexpr int32_t kPackOk = 0;
constexpr int32_t kPackOutOfSpace = 5;
/// A record with a vector size of 0 or above 5, or no memory for a table.
constexpr int32_t kPackInvalid = 10;

/// The first free VEI when every slot is taken: slot 32, component 0.
constexpr uint32_t kNoFreeVei = 128;

class VaryingPacker {
public:
  /// 0 on the first attempt, 1 on the retry.
  uint8_t retryMode = 0;
  uint32_t usedComponents = 0;
  uint32_t componentBudget = 0;
  /// Position counts against the budget too.
  uint8_t budgetCountsEverything = 0;
};

/// Where packing starts: the container's first id and the index of the
/// first record to pack.
struct VaryingCursor {
  RegisterId baseId = 0;
  uint32_t firstIndex = 0;
  std::vector<VaryingRecord> *container = nullptr;
};

/// The records packed end before index \p count of the cursor's container.
struct VaryingRange {
  RegisterId baseId = 0;
  uint32_t count = 0;
};

/// Packs the records from the cursor's index up to the range's count.
/// \p budgetKind chooses the component budget (0 to 3: 128, with position
/// counted from 1 on; anything else: 64); \p tessellation with budget kind 1
/// packs the tessellation levels first; \p fixedMode keeps the slots of
/// every record that is not a user varying; \p es100Limits applies the
/// GLSL ES 1.00 limits to user varyings and gives up without a retry.
/// \p firstFreeVei receives the first cell no record took (kNoFreeVei when
/// there is none). kPackOk, kPackOutOfSpace or kPackInvalid; records placed
/// before a failure keep their VEIs.
int32_t packVaryingComponents(VaryingPacker &packer, const VaryingCursor &first, const VaryingRange &range,
                              uint32_t &firstFreeVei, int32_t budgetKind, bool tessellation, bool fixedMode,
                              bool es100Limits);

/// The IR usage code of varying usage \p usage; 0 for codes above 34.
uint8_t irUsageCodeFor(uint32_t usage);

/// The IR interpolation mode of a varying: \p qualifier is its
/// interpolation byte (0 none, 1 smooth, 2 flat, 3 noperspective, 4 other),
/// \p irUsage its IR usage code and \p auxClass its auxiliary class (0
/// centre, 1 centroid, 2 sample). 0 none, 1 default, 2 flat, 3 / 4 / 7
/// smooth and 5 / 6 / 8 noperspective at centre / centroid / sample.
uint8_t interpolationModeFor(uint32_t qualifier, uint32_t irUsage, uint32_t auxClass);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_VARYINGPACKER_H
