// The counter descriptions of the performance queries with a fixed counter
// set: one constant table per query, counter n of a query being entry
// n - 1 of its table. The tables are constant data, complete before the
// first entry point runs and never changed.
#pragma once

#include <cstdint>

namespace qa {

/// What an application learns of one counter. The metrics-library device
/// describes the counters of its query in the same record.
struct PerfCounterDescriptor {
  /// 1 in every described counter, 0 only in the empty record.
  uint8_t valid;
  const char* name;
  const char* description;
  /// Where the value lies in the query's data block, and its width (4 or 8).
  uint32_t offset;
  uint32_t dataSize;
  /// GL counter-type and data-type enums.
  uint32_t counterType;
  uint32_t dataType;
  uint64_t rawMax;
};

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
