// The metrics library stand-in: objects with operation tables and
// parameter records, one group of test-chosen metric sets.
#include "platform/metrics/Qx.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Builds a tree of plain C++ objects and hands it to a caller that knows only operation tables and
// byte offsets. A test first stores set descriptions and results in one shared, mutex-guarded
// Library; opening then turns the stored descriptions into a newly allocated Device. From there
// the caller walks down through table entries to group, sets, metrics and information items,
// reading each one's parameter record. Set operations report back to the Library, where the test
// reads counts and the last filter mask. Closing deletes the Device, and with it every pointer
// obtained from it.
#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kOperationCount = 11;
using Operations = void* [kOperationCount];

/// Every object starts with its operation table.
struct QxObject {
  // Must stay at byte 0, since callers find the table through the object's address alone. Giving a
  // derived type a virtual function would put a hidden pointer in front of it.
  const void* const* operations;
};

/// A parameter record of \p Size bytes, written at byte offsets.
template <size_t Size> struct Record {
  // Offsets are not checked against Size, so a new field has to fit: in Metric's 144 bytes, the
  // pointer at 136 ends exactly at the end. Bytes nobody writes read as zero.
  alignas(8) uint8_t bytes[Size] = {};
  void word(size_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, sizeof(value)); }
  void doubleWord(size_t offset, uint64_t value) { std::memcpy(bytes + offset, &value, sizeof(value)); }
  void pointer(size_t offset, const void* value) { std::memcpy(bytes + offset, &value, sizeof(value)); }
};

struct MaximumElement {
  uint32_t kind;
  // Spelled out so that value sits at byte 8 and these four bytes have a defined content.
  uint32_t padding;
  uint64_t value;
};

struct MaximumObject : QxObject {
  MaximumElement element;
};

struct Metric : QxObject {
  std::string name, description;
  MaximumObject maximum;
  Record<144> params;
};

struct Information : QxObject {
  std::string name, description;
  Record<48> params;
};

struct MetricSet : QxObject {
  std::string symbolName, queryName;
  // A deque, because appending never moves its elements. Records hold pointers into the elements
  // themselves (string text, the maximum object), which a vector would leave dangling when it
  // grew.
  std::deque<Metric> metrics;
  std::deque<Information> information;
  Record<88> params;
};

struct Group : QxObject {
  std::deque<MetricSet> sets;
  Record<24> params;
};

struct Device : QxObject {
  Group group;
  Record<16> params;
};

struct Library {
  std::mutex mutex;
  std::vector<QxSetSpec> specs;
  int32_t openResult = 0;
  int32_t closeResult = 0;
  uint32_t calls[QX_CALL_KIND_COUNT] = {};
  /// What the set operations answer, by call kind (open and close have
  /// their own results above).
  int32_t results[QX_CALL_KIND_COUNT] = {};
  // Counts devices built and not yet deleted; calls that fail early do not change it.
  int32_t openDevices = 0;
  uint32_t lastApiFilter = 0;
  std::vector<QxComputedSpec> computed;
};

Library& library() {
  static Library instance;
  return instance;
}

template <class T> T* self(void* object) { return static_cast<T*>(object); }

// Declared ahead because the tables below hold its address while its body compares against those
// tables.
void* params(void* object);
void* deviceGroup(void* object, uint32_t index) { return index == 0 ? &self<Device>(object)->group : nullptr; }
void* groupSet(void* object, uint32_t index) {
  Group* group = self<Group>(object);
  return index < group->sets.size() ? &group->sets[index] : nullptr;
}
void* setMetric(void* object, uint32_t index) {
  MetricSet* set = self<MetricSet>(object);
  return index < set->metrics.size() ? &set->metrics[index] : nullptr;
}
void* setInformation(void* object, uint32_t index) {
  MetricSet* set = self<MetricSet>(object);
  return index < set->information.size() ? &set->information[index] : nullptr;
}
int32_t countCall(QxCallKind kind) {
  // The mutex is not recursive, so this must not be called with the lock already held.
  std::lock_guard<std::mutex> lock(library().mutex);
  ++library().calls[kind];
  return library().results[kind];
}
int32_t setActivate(void*) { return countCall(QX_CALL_ACTIVATE); }
int32_t setDeactivate(void*) { return countCall(QX_CALL_DEACTIVATE); }
int32_t setApiFilter(void*, uint32_t mask) {
  std::lock_guard<std::mutex> lock(library().mutex);
  ++library().calls[QX_CALL_API_FILTER];
  // The mask is recorded even when the chosen result is a failure.
  library().lastApiFilter = mask;
  return library().results[QX_CALL_API_FILTER];
}
/// Each 16-byte result: the type, then the value at byte 8.
int32_t setCompute(void*, const void* raw, uint32_t rawSize, void* results, uint32_t resultsSize, uint32_t* count,
                   uint32_t) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.calls[QX_CALL_COMPUTE];
  // On failure neither the results nor the count are written. Two values need 2 * 16 = 32 bytes,
  // so a 31-byte buffer returns 1.
  if (lib.computed.empty() || lib.computed.size() * 16 > resultsSize)
    return 1;
  uint8_t* out = static_cast<uint8_t*>(results);
  for (const QxComputedSpec& spec : lib.computed) {
    uint64_t value = 0;
    if (spec.rawOffset + 8 <= rawSize)
      std::memcpy(&value, static_cast<const uint8_t*>(raw) + spec.rawOffset, 8);
    // Bytes 4 to 7 of each result are left as the caller had them.
    std::memcpy(out, &spec.type, 4);
    std::memcpy(out + 8, &value, 8);
    out += 16;
  }
  *count = uint32_t(lib.computed.size());
  return 0;
}
uint32_t maximumCount(void*) { return 1; }
void* maximumElement(void* object, uint32_t index) {
  return index == 0 ? &self<MaximumObject>(object)->element : nullptr;
}

// Drops the function's type, so nothing checks that a caller uses the right signature for a table
// position.
template <class F> void* entry(F function) { return reinterpret_cast<void*>(function); }

const Operations kDeviceOperations = {nullptr, nullptr, entry(params), entry(deviceGroup)};
const Operations kGroupOperations = {nullptr, nullptr, entry(params), entry(groupSet)};
// Position decides meaning: setApiFilter at index 9 is operation 10, setCompute at index 10 is
// operation 11. Unused positions stay null, so inserting or removing an entry shifts all that
// follow.
const Operations kSetOperations = {nullptr,           nullptr, entry(params),        entry(setMetric),
                                   entry(setInformation), nullptr, entry(setActivate), entry(setDeactivate),
                                   nullptr,           entry(setApiFilter), entry(setCompute)};
const Operations kMetricOperations = {nullptr, nullptr, entry(params)};
const Operations kInformationOperations = {nullptr, nullptr, entry(params)};
// Operation 3 is the element count here, so a maximum object never reaches params.
const Operations kMaximumOperations = {nullptr, nullptr, entry(maximumCount), entry(maximumElement)};

// Tells the object's type by the address of its table, so each type needs a table of its own.
// Anything unmatched is taken for Information; a new type with a record needs its own branch.
void* params(void* object) {
  const void* const* operations = self<QxObject>(object)->operations;
  if (operations == kDeviceOperations)
    return self<Device>(object)->params.bytes;
  if (operations == kGroupOperations)
    return self<Group>(object)->params.bytes;
  if (operations == kSetOperations)
    return self<MetricSet>(object)->params.bytes;
  if (operations == kMetricOperations)
    return self<Metric>(object)->params.bytes;
  return self<Information>(object)->params.bytes;
}

void buildMetric(Metric& metric, const QxMetricSpec& spec) {
  metric.operations = kMetricOperations;
  metric.name = spec.name ? spec.name : "";
  metric.description = spec.description ? spec.description : "";
  // Taken after the string has its final value; assigning to name later could leave the record
  // pointing at freed text.
  metric.params.pointer(8, metric.name.c_str());
  metric.params.pointer(32, metric.description.c_str());
  metric.params.word(56, spec.resultType);
  metric.params.word(72, spec.metricType);
  metric.maximum.operations = kMaximumOperations;
  metric.maximum.element = MaximumElement{spec.maximumKind, 0, spec.maximum};
  // The maximum object is filled in either way, but the caller sees it only through this pointer.
  metric.params.pointer(136, spec.hasMaximum ? &metric.maximum : nullptr);
}

void buildInformation(Information& item, const QxInformationSpec& spec) {
  item.operations = kInformationOperations;
  item.name = spec.name ? spec.name : "";
  item.description = spec.description ? spec.description : "";
  item.params.pointer(8, item.name.c_str());
  item.params.pointer(32, item.description.c_str());
  item.params.word(44, spec.type);
}

void buildSet(MetricSet& set, const QxSetSpec& spec) {
  set.operations = kSetOperations;
  set.symbolName = spec.symbolName ? spec.symbolName : "";
  set.queryName = spec.queryName ? spec.queryName : "";
  for (uint32_t i = 0; i < spec.metricCount; ++i)
    buildMetric(set.metrics.emplace_back(), spec.metrics[i]);
  for (uint32_t i = 0; i < spec.informationCount; ++i)
    buildInformation(set.information.emplace_back(), spec.information[i]);
  // A missing symbol name stays null for the caller, whereas a missing query name becomes an empty
  // string.
  set.params.pointer(0, spec.symbolName ? set.symbolName.c_str() : nullptr);
  set.params.word(16, spec.apiMask);
  set.params.word(28, 672);
  set.params.word(32, spec.metricCount);
  set.params.word(36, spec.informationCount);
  set.params.pointer(80, set.queryName.c_str());
}

Device* buildDevice(const std::vector<QxSetSpec>& specs) {
  Device* device = new Device();
  device->operations = kDeviceOperations;
  device->group.operations = kGroupOperations;
  for (const QxSetSpec& spec : specs)
    buildSet(device->group.sets.emplace_back(), spec);
  device->params.word(12, 1);
  // Written after the loop because it takes the finished size: three specs give 3, and groupSet
  // answers indices 0 to 2.
  device->group.params.word(20, uint32_t(device->group.sets.size()));
  return device;
}

} // namespace

QX_EXPORT int32_t OpenMetricsDevice(void** device) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.calls[QX_CALL_OPEN];
  // Results 0 and 2 both deliver a device; with any other, *device is not written, though the call
  // is still counted.
  if (lib.openResult != 0 && lib.openResult != 2)
    return lib.openResult;
  *device = buildDevice(lib.specs);
  ++lib.openDevices;
  return lib.openResult;
}

// The second build, without this entry point, is the library a driver
// must refuse whole.
#ifndef QX_WITHOUT_CLOSE
QX_EXPORT int32_t CloseMetricsDevice(void* device) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.calls[QX_CALL_CLOSE];
  // Results 0 and 3 delete the device; any other leaves it alive and still counted as open.
  if (lib.closeResult != 0 && lib.closeResult != 3)
    return lib.closeResult;
  delete static_cast<Device*>(device);
  --lib.openDevices;
  return lib.closeResult;
}
#endif

QX_EXPORT void qxReset(void) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  // openDevices is not reset: devices already open keep their own data and are still to be closed.
  lib.specs.clear();
  lib.openResult = 0;
  lib.closeResult = 0;
  std::memset(lib.calls, 0, sizeof(lib.calls));
  std::memset(lib.results, 0, sizeof(lib.results));
  lib.lastApiFilter = 0;
  lib.computed.clear();
}

QX_EXPORT void qxSetMetricSets(const QxSetSpec* sets, uint32_t count) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  // Copies the specs but not the strings and arrays they point to. Those must stay valid until the
  // last open that uses them; devices already open do not change.
  lib.specs.assign(sets, sets + count);
}

QX_EXPORT void qxSetCallResult(QxCallKind kind, int32_t result) {
  // Open and close have their own results and compute ignores this table. The test also keeps
  // out-of-range kinds from indexing the array.
  if (kind != QX_CALL_API_FILTER && kind != QX_CALL_ACTIVATE && kind != QX_CALL_DEACTIVATE)
    return;
  std::lock_guard<std::mutex> lock(library().mutex);
  library().results[kind] = result;
}

QX_EXPORT void qxSetOpenResult(int32_t result) {
  std::lock_guard<std::mutex> lock(library().mutex);
  library().openResult = result;
}

QX_EXPORT void qxSetCloseResult(int32_t result) {
  std::lock_guard<std::mutex> lock(library().mutex);
  library().closeResult = result;
}

QX_EXPORT uint32_t qxCallCount(QxCallKind kind) {
  std::lock_guard<std::mutex> lock(library().mutex);
  return kind < QX_CALL_KIND_COUNT ? library().calls[kind] : 0;
}

QX_EXPORT int32_t qxOpenDevices(void) {
  std::lock_guard<std::mutex> lock(library().mutex);
  return library().openDevices;
}

QX_EXPORT uint32_t qxLastApiFilter(void) {
  std::lock_guard<std::mutex> lock(library().mutex);
  return library().lastApiFilter;
}

QX_EXPORT void qxSetComputedValues(const QxComputedSpec* values, uint32_t count) {
  std::lock_guard<std::mutex> lock(library().mutex);
  library().computed.assign(values, values + count);
}
