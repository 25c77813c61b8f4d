//===- memory/Restrictions.h - Resource restrictions and validation -*- C++ -*-===//
//
// Before a resource is laid out the library decides which hardware
// restrictions apply to it (a fixed record for special types, otherwise the
// merge of the records its usage flags select, then a few alignment raises)
// and whether its description is acceptable at all (a fixed sequence of
// rules; the first failing rule rejects it).
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_RESTRICTIONS_H
#define QA_MEMORY_RESTRICTIONS_H

#include "memory/PlatformParameters.h"
#include "memory/ResourceInfo.h"

namespace qa {

class HvqTextureCalc;

/// The restrictions of \p info, read from info.globalContext. \p out must be
/// zeroed by the caller; a resource whose flags select no record leaves
/// minDepth all ones and every maximum 0.
void getResourceRestrictions(const HvqResourceInfo &info, HvqResourceRestrictions &out);

/// The restrictions of one texture info (its type, format and flags) against
/// the global context: the form the layout calculator calls.
void getTextureRestrictions(HvqTextureCalc *calc, const HvqTextureInfo &texture,
                            HvqResourceRestrictions &out);

/// The flag-driven part of getResourceRestrictions.
HvqResourceRestrictions &restrictionsByFlags(const HvqResourceInfo &info,
                                             HvqResourceRestrictions &out);

/// Merges \p record into \p out by each field's rule; a fresh \p out
/// (minDepth all ones) becomes a copy of \p record.
HvqResourceRestrictions &mergeRestrictions(HvqResourceRestrictions &out,
                                           const HvqResourceRestrictions &record);

/// True when flag 2.3 is clear, or the format is in range and its entry has
/// classBit2 and supported.
bool checkFormatTableBits(const HvqResourceInfo &info);

/// Why a description is rejected: the number of the failing rule (1-22), or
/// 0 when every rule holds.
int32_t findFailingValidationRule(const HvqResourceInfo &info);

/// True when every validation rule holds for \p info.
bool validateResourceParams(const HvqResourceInfo &info);

} // namespace qa

#endif // QA_MEMORY_RESTRICTIONS_H
