//===- metrics/QueryRegisterProgramming.h - Registers a query writes ------===//
//
// The register writes of the null-hardware query: a list the query emits
// at its begin and the list that undoes it at its end, chosen by the GPU
// generation of the metrics client's platform.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_QUERYREGISTERPROGRAMMING_H
#define QA_METRICS_QUERYREGISTERPROGRAMMING_H

#include "metrics/RegisterConfigurations.h"

#include <cstdint>

namespace qa {

struct RegisterProgrammingRecord {
  /// 255 once built; 0 means the query writes no registers.
  uint32_t id;
  PmRegEntry beginEntries[PmMaxEntries];
  uint32_t beginCount;
  PmRegEntry endEntries[PmMaxEntries];
  uint32_t endCount;
};

/// One register write of a list.
struct RegisterWrite {
  uint32_t offset;
  uint32_t value;
};

/// The id a built record carries.
inline constexpr uint32_t RegisterProgrammingBuilt = 255;

/// Builds Record for the null-hardware query (clearing the 8 flag bytes
/// and the 252 data bytes of Flags) and sets its id: 1, or 0 without a
/// record.
int programNullHardwareQuery(uint8_t *Flags, RegisterProgrammingRecord *Record);

/// Clears Record, the flag area and DataSize bytes of Data (each when
/// given) and programs every available query type: 1, or 0 without a
/// record.
int programQueryTypes(RegisterProgrammingRecord *Record, uint8_t *Flags, uint8_t *Data, uint32_t DataSize);

/// Appends the pairs to the record's lists; a pair whose register is
/// listed and whose value has a zero low half is ORed into that entry.
/// Nothing changes when either list is null or would overflow.
void mergeRegisterWrites(RegisterProgrammingRecord &Record, const RegisterWrite *Begin, uint32_t BeginCount,
                         const RegisterWrite *End, uint32_t EndCount);

} // namespace qa

#endif // QA_METRICS_QUERYREGISTERPROGRAMMING_H
