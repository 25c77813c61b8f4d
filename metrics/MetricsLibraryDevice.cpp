// The metrics library's objects are reached through tables of operations
// (position n at index n - 1, the object itself passed first) and their
// parameter records are read at fixed byte offsets: only these positions
// and offsets are relied on.
#include "metrics/MetricsLibraryDevice.h"

#include "metrics/MetricsDeviceBinding.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qa {
namespace {

constexpr const char* kRenderBasicSetName = "RenderBasic";
constexpr uint32_t kRenderApiMask = 0x30;
/// The kind of a maximum-value element that holds a 64-bit immediate.
constexpr uint32_t kMaxValueImmediate = 8;

// Operation positions.
constexpr int kOpParams = 3;
constexpr int kOpChild = 4;
constexpr int kOpInformation = 5;
constexpr int kOpActivate = 7;
constexpr int kOpDeactivate = 8;
constexpr int kOpApiFilter = 10;
constexpr int kOpCompute = 11;

// Parameter record offsets.
constexpr size_t kDeviceGroupCount = 12;
constexpr size_t kGroupSetCount = 20;
constexpr size_t kSetSymbolName = 0;
constexpr size_t kSetApiMask = 16;
constexpr size_t kSetRawDataSize = 28;
constexpr size_t kSetName = 80;
constexpr size_t kSetMetricCount = 32;
constexpr size_t kSetInformationCount = 36;
constexpr size_t kItemName = 8;
constexpr size_t kItemDescription = 32;
constexpr size_t kMetricResultType = 56;
constexpr size_t kMetricType = 72;
constexpr size_t kMetricMaxValue = 136;
constexpr size_t kInformationType = 44;
constexpr size_t kElementValue = 8;
/// A computed value: its type, and the value at byte 8.
constexpr size_t kComputedValueBytes = 16;
constexpr size_t kComputedValue = 8;

using OpenDeviceFn = int32_t (*)(void** device);
using CloseDeviceFn = int32_t (*)(void* device);

/// The process-wide hold on the library. The library leaves its callers to
/// order these calls; contexts on several threads may open their devices
/// at once, so the hold is changed under the metrics client's mutex, the
/// one that serialises the rest of the process's metrics state.
struct MetricsLibrary {
  void* handle = nullptr;
  OpenDeviceFn open = nullptr;
  CloseDeviceFn close = nullptr;
  int32_t holders = 0;
};

MetricsLibrary& metricsLibrary() {
  static MetricsLibrary library;
  return library;
}

void forgetLibrary(MetricsLibrary& library) {
  dlclose(library.handle);
  library.handle = nullptr;
  library.open = nullptr;
  library.close = nullptr;
}

bool acquireMetricsLibrary(const MetricsLibrarySource& source) {
  if (source.refuseLoad && source.refuseLoad())
    return false;
  if (!source.libraryName)
    return false;
  MetricsLibrary& library = metricsLibrary();
  std::lock_guard<std::mutex> lock(metricsMutex());
  if (!library.handle) {
    library.handle = dlopen(source.libraryName, RTLD_LAZY);
    if (!library.handle) {
      if (library.holders != 0)
        --library.holders;
      return false;
    }
  }
  if (!library.open || !library.close) {
    library.close = reinterpret_cast<CloseDeviceFn>(dlsym(library.handle, "CloseMetricsDevice"));
    library.open = reinterpret_cast<OpenDeviceFn>(dlsym(library.handle, "OpenMetricsDevice"));
  }
  ++library.holders;
  if (library.open && library.close)
    return true;
  if (--library.holders == 0)
    forgetLibrary(library);
  return false;
}

void dropMetricsLibraryHolder() {
  MetricsLibrary& library = metricsLibrary();
  std::lock_guard<std::mutex> lock(metricsMutex());
  if (library.holders != 0) {
    if (--library.holders == 0 && library.handle)
      forgetLibrary(library);
  } else if (library.handle) {
    forgetLibrary(library);
  }
}

CloseDeviceFn closeFunction() {
  MetricsLibrary& library = metricsLibrary();
  std::lock_guard<std::mutex> lock(metricsMutex());
  return library.close;
}

OpenDeviceFn openFunction() {
  MetricsLibrary& library = metricsLibrary();
  std::lock_guard<std::mutex> lock(metricsMutex());
  return library.open;
}

/// Calls operation \p position of a library object.
template <class Result, class... Args> Result callOperation(void* object, int position, Args... args) {
  void* const* operations = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Result (*)(void*, Args...)>(operations[position - 1])(object, args...);
}

const uint8_t* parametersOf(void* object) {
  return object ? callOperation<const uint8_t*>(object, kOpParams) : nullptr;
}

uint32_t wordAt(const uint8_t* record, size_t offset) {
  uint32_t word;
  std::memcpy(&word, record + offset, sizeof(word));
  return word;
}

uint64_t doubleWordAt(const uint8_t* record, size_t offset) {
  uint64_t word;
  std::memcpy(&word, record + offset, sizeof(word));
  return word;
}

template <class T> T* pointerAt(const uint8_t* record, size_t offset) {
  T* pointer;
  std::memcpy(&pointer, record + offset, sizeof(pointer));
  return pointer;
}

/// The library's device is forgotten only when it says it is gone.
void closeDevice(MetricsLibraryDevice& device) {
  if (!device.device)
    return;
  CloseDeviceFn close = closeFunction();
  const int32_t result = close ? close(device.device) : -1;
  if (result == 0 || result == 3)
    device.device = nullptr;
}

/// Closes the library's device and drops the device's hold on the library
/// once the device is gone. A device whose library refuses to close it
/// keeps its hold: the handle points into the library, which must stay
/// loaded while the handle lives (a later call of this device, or its
/// release, closes it again).
void retireDevice(MetricsLibraryDevice& device) {
  if (!device.device)
    return;
  closeDevice(device);
  if (!device.device)
    dropMetricsLibraryHolder();
}

void freeDescriptors(MetricsLibraryDevice& device) {
  std::free(device.descriptors);
  device.descriptors = nullptr;
  device.dataSize = 0;
}

bool setMatches(const uint8_t* params) {
  if ((wordAt(params, kSetApiMask) & kRenderApiMask) == 0)
    return false;
  const char* symbol = pointerAt<const char>(params, kSetSymbolName);
  // A string compare, not a compare of the name's 12 bytes: a shorter
  // symbol name ends before them.
  return symbol && std::strcmp(symbol, kRenderBasicSetName) == 0;
}

/// Finds the first "RenderBasic" set of any group and sets its API filter.
/// True also when no group offers one (metricSet stays null).
bool searchRenderBasicSet(MetricsLibraryDevice& device) {
  const uint8_t* deviceParams = parametersOf(device.device);
  if (!deviceParams)
    return false;
  const uint32_t groups = wordAt(deviceParams, kDeviceGroupCount);
  if (groups == 0 || device.metricSet)
    return true;
  for (uint32_t g = 0; g < groups; ++g) {
    void* group = callOperation<void*>(device.device, kOpChild, g);
    const uint8_t* groupParams = parametersOf(group);
    if (!groupParams)
      return false;
    const uint32_t sets = wordAt(groupParams, kGroupSetCount);
    for (uint32_t s = 0; s < sets; ++s) {
      void* set = callOperation<void*>(group, kOpChild, s);
      const uint8_t* setParams = parametersOf(set);
      if (!setParams)
        return false;
      if (!setMatches(setParams))
        continue;
      device.metricSet = set;
      return callOperation<int32_t>(set, kOpApiFilter, kRenderApiMask) == 0;
    }
  }
  return true;
}

bool findRenderBasicSet(MetricsLibraryDevice& device) {
  if (searchRenderBasicSet(device))
    return true;
  device.metricSet = nullptr;
  closeDevice(device);
  return false;
}

struct DataKind {
  uint32_t size;
  uint32_t dataType;
};

DataKind metricDataKind(uint32_t resultType) {
  switch (resultType) {
  case 0:
    return {4, 0x94F8};
  case 1:
    return {8, 0x94F9};
  case 2:
    return {4, 0x94FC};
  case 3:
    return {4, 0x94FA};
  default:
    return {0, 0};
  }
}

uint32_t metricCounterType(uint32_t metricType) {
  constexpr uint32_t kTypes[] = {0x94F1, 0x94F0, 0x94F0, 0x94F3, 0x94F5, 0x94F4, 0x94F6, 0x94F4};
  return metricType < 8 ? kTypes[metricType] : 0;
}

DataKind informationDataKind(uint32_t type) {
  if (type == 2)
    return {4, 0x94FC};
  if (type <= 4)
    return {8, 0x94F9};
  return {0, 0};
}

uint32_t informationCounterType(uint32_t type) {
  if (type == 3)
    return 0x94F5;
  return type <= 4 ? 0x94F4 : 0;
}

/// The metric's maximum when the library gives it as one 64-bit immediate.
uint64_t maximumOf(const uint8_t* params) {
  void* maximum = pointerAt<void>(params, kMetricMaxValue);
  if (!maximum || callOperation<uint32_t>(maximum, kOpParams) != 1)
    return 0;
  const uint8_t* element = callOperation<const uint8_t*>(maximum, kOpChild, 0u);
  if (!element || wordAt(element, 0) != kMaxValueImmediate)
    return 0;
  return doubleWordAt(element, kElementValue);
}

bool describeMetric(void* set, uint32_t index, PerfCounterDescriptor& out) {
  const uint8_t* params = parametersOf(callOperation<void*>(set, kOpChild, index));
  if (!params)
    return false;
  const DataKind kind = metricDataKind(wordAt(params, kMetricResultType));
  out = PerfCounterDescriptor{1,
                              pointerAt<const char>(params, kItemName),
                              pointerAt<const char>(params, kItemDescription),
                              0,
                              kind.size,
                              metricCounterType(wordAt(params, kMetricType)),
                              kind.dataType,
                              maximumOf(params)};
  return true;
}

bool describeInformationItem(void* set, uint32_t index, PerfCounterDescriptor& out) {
  const uint8_t* params = parametersOf(callOperation<void*>(set, kOpInformation, index));
  if (!params)
    return false;
  const uint32_t type = wordAt(params, kInformationType);
  const DataKind kind = informationDataKind(type);
  out = PerfCounterDescriptor{1,
                              pointerAt<const char>(params, kItemName),
                              pointerAt<const char>(params, kItemDescription),
                              0,
                              kind.size,
                              informationCounterType(type),
                              kind.dataType,
                              0};
  return true;
}

/// Fills the descriptors, each at the end of the one before.
bool buildCounterDescriptors(MetricsLibraryDevice& device, uint32_t metrics, uint32_t informationItems) {
  uint32_t offset = 0;
  for (uint32_t k = 0; k < metrics + informationItems; ++k) {
    PerfCounterDescriptor& out = device.descriptors[k];
    const bool described = k < metrics ? describeMetric(device.metricSet, k, out)
                                       : describeInformationItem(device.metricSet, k - metrics, out);
    if (!described) {
      freeDescriptors(device);
      return false;
    }
    out.offset = offset;
    offset += out.dataSize;
  }
  device.dataSize = offset;
  return true;
}

bool openAndDescribe(MetricsLibraryDevice& device) {
  device.metricSet = nullptr;
  OpenDeviceFn open = openFunction();
  const int32_t opened = open(&device.device);
  if (opened != 0 && opened != 2) {
    // The handle is filled only on success.
    device.device = nullptr;
    return false;
  }
  if (!findRenderBasicSet(device) || !device.metricSet)
    return false;
  const uint8_t* params = parametersOf(device.metricSet);
  if (!params)
    return false;
  const uint32_t metrics = wordAt(params, kSetMetricCount);
  const uint32_t informationItems = wordAt(params, kSetInformationCount);
  device.counterCount = metrics + informationItems;
  if (device.counterCount == 0)
    return false;
  freeDescriptors(device);
  device.descriptors =
      static_cast<PerfCounterDescriptor*>(std::calloc(device.counterCount, sizeof(PerfCounterDescriptor)));
  return device.descriptors && buildCounterDescriptors(device, metrics, informationItems);
}

} // namespace

void initMetricsLibraryDevice(MetricsLibraryDevice& device, const MetricsLibrarySource& source) {
  device = MetricsLibraryDevice{};
  device.source = source;
}

void releaseMetricsLibraryDevice(MetricsLibraryDevice& device) {
  freeDescriptors(device);
  device.counterCount = 0;
  device.metricSet = nullptr;
  device.ready = 0;
  retireDevice(device);
}

// A device holds the library exactly while the library's device is open
// in it: acquired before the open, dropped when the close succeeds, or at
// once when the open fails.
bool openMetricsLibraryDevice(MetricsLibraryDevice& device) {
  if (device.ready)
    return true;
  if (device.device) {
    // Left open by a refused close: it already holds the library. Close
    // it again; the next call opens anew.
    retireDevice(device);
    return false;
  }
  if (!acquireMetricsLibrary(device.source))
    return false;
  if (openAndDescribe(device)) {
    device.ready = 1;
    return true;
  }
  device.metricSet = nullptr;
  freeDescriptors(device);
  device.counterCount = 0;
  if (device.device)
    retireDevice(device);
  else
    dropMetricsLibraryHolder();
  return false;
}

uint32_t getMetricsDataSize(MetricsLibraryDevice& device) {
  return openMetricsLibraryDevice(device) && device.descriptors ? device.dataSize : 0;
}

uint32_t getMetricsCounterCount(MetricsLibraryDevice& device) {
  return openMetricsLibraryDevice(device) && device.descriptors ? device.counterCount : 0;
}

PerfCounterDescriptor getMetricsCounterDescriptor(MetricsLibraryDevice& device, uint32_t counterId) {
  if (!openMetricsLibraryDevice(device) || !device.metricSet || counterId == 0 || counterId > device.counterCount)
    return PerfCounterDescriptor{};
  return device.descriptors[counterId - 1];
}

const char* getMetricSetName(MetricsLibraryDevice& device) {
  if (!openMetricsLibraryDevice(device) || !device.metricSet)
    return nullptr;
  return pointerAt<const char>(parametersOf(device.metricSet), kSetName);
}

bool activateMetricSet(MetricsLibraryDevice& device) {
  return openMetricsLibraryDevice(device) && device.metricSet &&
         callOperation<int32_t>(device.metricSet, kOpActivate) == 0;
}

bool deactivateMetricSet(MetricsLibraryDevice& device) {
  return device.metricSet && callOperation<int32_t>(device.metricSet, kOpDeactivate) == 0;
}

namespace {

/// Writes the computed values in order, each by its type; a value of
/// another type writes nothing.
/// A value the library computed, as an integer and as a real number.
struct ComputedValue {
  uint64_t integer;
  double real;
};

/// The library's value types: 0 unsigned 32-bit, 1 unsigned 64-bit,
/// 2 float, 3 boolean (one byte).
ComputedValue decodeComputedValue(const uint8_t* value) {
  const uint8_t* payload = value + kComputedValue;
  switch (wordAt(value, 0)) {
  case 0: {
    const uint32_t v = wordAt(payload, 0);
    return {v, double(v)};
  }
  case 1: {
    uint64_t v;
    std::memcpy(&v, payload, 8);
    return {v, double(v)};
  }
  case 2: {
    float v;
    std::memcpy(&v, payload, 4);
    return {v > 0 ? uint64_t(v) : 0, double(v)};
  }
  case 3:
    return {payload[0] != 0 ? 1u : 0u, payload[0] != 0 ? 1.0 : 0.0};
  default:
    return {0, 0};
  }
}

/// Writes \p value at the descriptor's offset in the descriptor's data
/// type; nothing when the descriptor would reach past \p dataSize.
void writeCounterValue(uint8_t* output, uint32_t dataSize, const PerfCounterDescriptor& descriptor,
                       const ComputedValue& value) {
  if (descriptor.offset > dataSize || descriptor.dataSize > dataSize - descriptor.offset)
    return;
  uint8_t* at = output + descriptor.offset;
  switch (descriptor.dataType) {
  case 0x94F8: { // GL_PERFQUERY_COUNTER_DATA_UINT32
    const uint32_t v = uint32_t(std::min<uint64_t>(value.integer, 0xFFFFFFFFu));
    std::memcpy(at, &v, std::min<uint32_t>(4, descriptor.dataSize));
    break;
  }
  case 0x94F9: // GL_PERFQUERY_COUNTER_DATA_UINT64
    std::memcpy(at, &value.integer, std::min<uint32_t>(8, descriptor.dataSize));
    break;
  case 0x94FA: { // GL_PERFQUERY_COUNTER_DATA_FLOAT
    const float v = float(value.real);
    std::memcpy(at, &v, std::min<uint32_t>(4, descriptor.dataSize));
    break;
  }
  case 0x94FB: // GL_PERFQUERY_COUNTER_DATA_DOUBLE
    std::memcpy(at, &value.real, std::min<uint32_t>(8, descriptor.dataSize));
    break;
  case 0x94FC: { // GL_PERFQUERY_COUNTER_DATA_BOOL32
    // True for any value other than zero, a fraction of a float included.
    const uint32_t v = value.integer != 0 || value.real != 0.0 ? 1 : 0;
    std::memcpy(at, &v, std::min<uint32_t>(4, descriptor.dataSize));
    break;
  }
  default:
    break;
  }
}

} // namespace

void readMetricsCounterValues(MetricsLibraryDevice& device, uint8_t* output, const void* result,
                              uint32_t* outputLength) {
  // The library's answers are not trusted: the set's data size bounds
  // every write, and each value goes where its descriptor puts it.
  std::memset(output, 0, device.dataSize);
  if (!device.metricSet)
    return;
  const uint32_t count = device.counterCount;
  uint8_t* values = static_cast<uint8_t*>(std::calloc(count ? count : 1, kComputedValueBytes));
  if (!values)
    return;
  uint32_t computed = 0;
  const uint32_t rawSize = wordAt(parametersOf(device.metricSet), kSetRawDataSize);
  const int32_t status = callOperation<int32_t>(device.metricSet, kOpCompute, result, rawSize,
                                                static_cast<void*>(values), uint32_t(count * kComputedValueBytes),
                                                &computed, uint32_t(0));
  if (status == 0) {
    const uint32_t taken = std::min(computed, count);
    for (uint32_t i = 0; i < taken; ++i)
      writeCounterValue(output, device.dataSize, device.descriptors[i],
                        decodeComputedValue(values + i * kComputedValueBytes));
    *outputLength = device.dataSize;
  } else {
    *outputLength = 0;
  }
  std::free(values);
}

} // namespace qa
