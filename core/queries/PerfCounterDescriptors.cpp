// The descriptor tables, laid out at compile time: each counter takes the
// first offset at or after the end of the one before that is a multiple of
// its own width, and each table must end exactly at its query's data size.
#include "core/queries/PerfCounterDescriptors.h"

#include <array>
#include <cstddef>

namespace qa {
namespace {

// What counters of one class share: layOut copies these four values into the descriptor of each
// counter that names the class, so a row in PerfCounters.def gives just its name, class and
// description.
struct CounterClass {
  uint32_t dataSize;
  uint32_t counterType;
  uint32_t dataType;
  uint64_t rawMax;
};

enum class ClassId : uint8_t {
#define PERF_COUNTER_CLASS(Name, DataSize, CounterType, DataType, RawMax) Name,
#include "core/queries/PerfCounterClasses.def"
};

// Expanded from the same list as ClassId, so entry n belongs to enumerator n; layOut indexes it by
// the enumerator's value.
constexpr CounterClass kCounterClasses[] = {
#define PERF_COUNTER_CLASS(Name, DataSize, CounterType, DataType, RawMax)                                       \
  {DataSize, CounterType, DataType, RawMax},
#include "core/queries/PerfCounterClasses.def"
};

struct CounterRow {
  const char* name;
  ClassId counterClass;
  const char* description;
};

// The counter ids are unscoped inside their own namespace so that the
// table lists of PerfCounterTables.def name them bare.
namespace counter {
enum Id : uint16_t {
#define PERF_COUNTER(Id, Name, Class, Description) Id,
#include "core/queries/PerfCounters.def"
};
} // namespace counter

// Indexed by counter::Id in the same way: ids and rows come from one list and keep its order.
constexpr CounterRow kCounterRows[] = {
#define PERF_COUNTER(Id, Name, Class, Description) {Name, ClassId::Class, Description},
#include "core/queries/PerfCounters.def"
};

// Rounds up by integer division, so the alignment must not be 0 but need not be a power of two:
// alignUp(12, 8) is 19 / 8 * 8 = 16.
constexpr uint32_t alignUp(uint32_t offset, uint32_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

template <size_t N>
constexpr std::array<PerfCounterDescriptor, N> layOut(const counter::Id (&ids)[N]) {
  std::array<PerfCounterDescriptor, N> table{};
  uint32_t end = 0;
  for (size_t i = 0; i < N; ++i) {
    const CounterRow& row = kCounterRows[ids[i]];
    const CounterClass& kind = kCounterClasses[size_t(row.counterClass)];
    // A 4-byte counter followed by an 8-byte one gets offsets 0 and 8, and the table then ends at
    // 16; the gap at 4 belongs to no counter.
    const uint32_t offset = alignUp(end, kind.dataSize);
    table[i] = PerfCounterDescriptor{
        1, row.name, row.description, offset, kind.dataSize, kind.counterType, kind.dataType, kind.rawMax};
    end = offset + kind.dataSize;
  }
  return table;
}

// The end of the last counter is the end of the table, because offsets grow with the index. No
// tail padding is added.
template <size_t N> constexpr uint32_t endOf(const std::array<PerfCounterDescriptor, N>& table) {
  return table[N - 1].offset + table[N - 1].dataSize;
}

namespace counter {
#define PERF_COUNTER_TABLE(Name, DataSize, ...) constexpr Id k##Name##Ids[] = {__VA_ARGS__};
#include "core/queries/PerfCounterTables.def"
} // namespace counter

#define PERF_COUNTER_TABLE(Name, DataSize, ...)                                                                \
  constexpr auto k##Name = layOut(counter::k##Name##Ids);                                                  \
  static_assert(endOf(k##Name) == DataSize, "the counters of " #Name " must end at its data size");
#include "core/queries/PerfCounterTables.def"

#define PERF_COUNTER_TABLE(Name, DataSize, ...)                                                                \
  constexpr PerfCounterTable k##Name##Table{k##Name.data(), uint32_t(k##Name.size()), DataSize};
#include "core/queries/PerfCounterTables.def"

} // namespace

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be local to this source file.
const PerfCounterDescriptor emptyPerfCounterDescriptor{};

const PerfCounterTable* perfCounterTableOf(uint32_t queryId) {
  switch (queryId) {
  case 258:
    return &kPipelineStatisticsTable;
  // 516 and 519 share one table, so their counters have the same ids and offsets.
  case 516:
  case 519:
    return &kDwkHardwareCountersTable;
  case 517:
    return &kTmbGtmHardwareCountersTable;
  case 518:
    return &kTmbGthHardwareCountersTable;
  case 520:
    return &kSlqHardwareCountersSet2Table;
  case 521:
    return &kSlqHardwareCountersSet3Table;
  default:
    return nullptr;
  }
}

const PerfCounterDescriptor& perfCounterOf(const PerfCounterTable& table, uint32_t counterId) {
  // Id 0 must be caught here, since 0 - 1 would wrap to a huge index below.
  if (counterId == 0 || counterId > table.count)
    return emptyPerfCounterDescriptor;
  return table.counters[counterId - 1];
}

} // namespace qa
