// The record in which an application learns of one performance-query
// counter: the fixed counter tables of the queries and the metrics library
// device describe their counters alike.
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

} // namespace qa
