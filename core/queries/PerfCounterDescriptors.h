// The counter descriptions of the performance queries with a fixed counter
// set: one constant table per query, counter n of a query being entry
// n - 1 of its table. The tables are constant data, complete before the
// first entry point runs and never changed.
#pragma once

#include "metrics/PerfCounterDescriptor.h"

#include <cstdint>

namespace qa {

/// The record of a counter id outside a table: every field 0.
extern const PerfCounterDescriptor emptyPerfCounterDescriptor;

/// The counters of one table-backed query and the size of its data block
/// (the end of its last counter).
struct PerfCounterTable {
  const PerfCounterDescriptor* counters;
  uint32_t count;
  uint32_t dataSize;
};

/// The table of query \p queryId (258 and 516 to 521), or null for a query
/// without one.
const PerfCounterTable* perfCounterTableOf(uint32_t queryId);

/// Counter \p counterId (1-based) of \p table, or the empty record for 0
/// or an id above the table's count.
const PerfCounterDescriptor& perfCounterOf(const PerfCounterTable& table, uint32_t counterId);

} // namespace qa
