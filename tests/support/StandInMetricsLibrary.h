// The test side of libqx.so, the metrics library stand-in: opened by name
// as the driver opens it, so both see the same library and its state. A
// name other than the driver's opens another build of the stand-in.
#pragma once

#include "platform/metrics/Qx.h"

#include <dlfcn.h>

#include <cstdint>

namespace qa::test {

class StandInMetricsLibrary {
public:
  explicit StandInMetricsLibrary(const char* libraryName = "libqx.so") : handle(dlopen(libraryName, RTLD_NOW)) {
    if (!handle)
      return;
    reset = symbol<void (*)()>("qxReset");
    setMetricSets = symbol<void (*)(const QxSetSpec*, uint32_t)>("qxSetMetricSets");
    setOpenResult = symbol<void (*)(int32_t)>("qxSetOpenResult");
    setCloseResult = symbol<void (*)(int32_t)>("qxSetCloseResult");
    setCallResult = symbol<void (*)(QxCallKind, int32_t)>("qxSetCallResult");
    callCount = symbol<uint32_t (*)(QxCallKind)>("qxCallCount");
    openDevices = symbol<int32_t (*)()>("qxOpenDevices");
    lastApiFilter = symbol<uint32_t (*)()>("qxLastApiFilter");
    setComputedValues = symbol<void (*)(const QxComputedSpec*, uint32_t)>("qxSetComputedValues");
    reset();
  }
  ~StandInMetricsLibrary() {
    if (!handle)
      return;
    reset();
    dlclose(handle);
  }
  StandInMetricsLibrary(const StandInMetricsLibrary&) = delete;
  StandInMetricsLibrary& operator=(const StandInMetricsLibrary&) = delete;

  bool loaded() const { return handle && reset && setMetricSets && callCount; }

  void* handle;
  void (*reset)() = nullptr;
  void (*setMetricSets)(const QxSetSpec*, uint32_t) = nullptr;
  void (*setOpenResult)(int32_t) = nullptr;
  void (*setCloseResult)(int32_t) = nullptr;
  void (*setCallResult)(QxCallKind, int32_t) = nullptr;
  uint32_t (*callCount)(QxCallKind) = nullptr;
  int32_t (*openDevices)() = nullptr;
  uint32_t (*lastApiFilter)() = nullptr;
  void (*setComputedValues)(const QxComputedSpec*, uint32_t) = nullptr;

private:
  template <class F> F symbol(const char* name) { return reinterpret_cast<F>(dlsym(handle, name)); }
};

} // namespace qa::test
