//===- metrics/MetricsDeviceBinding.cpp - The client's table of the device ===//

#include "metrics/MetricsDeviceBinding.h"

#include <cstdlib>
#include <mutex>

namespace qa {

namespace {

MetricsDeviceBinding Binding;

/// Value type 0 of a device-information answer: unsigned 32-bit.
constexpr uint32_t InfoTypeUint32 = 0;

void releaseBinding() {
  if (Binding.handle && Binding.destroy)
    Binding.destroy(Binding.handle);
  Binding = MetricsDeviceBinding{};
}

bool bindMetricsDevice() {
  if (Binding.handle)
    return true;
  Binding.init = PlombInit;
  Binding.destroy = PlombDestroy;
  Binding.getDeviceInfoParam = PlombGetMetricsDeviceInfoParam;
  Binding.setDeviceOverride = PlombSetMetricsDeviceOverride;
  Binding.enableDevice = PlombEnableMetricsDevice;
  Binding.setPmRegsCfg = PlombSetPmRegsCfg;
  Binding.setReadRegsCfg = PlombSetReadRegsCfg;
  Binding.getPmRegsCfg = PlombGetPmRegsCfg;
  Binding.loadPmRegsCfg = PlombLoadPmRegsCfg;
  Binding.mapOaBuffer = PlombMapOaBuffer;
  Binding.handle = Binding.init();
  if (Binding.handle)
    return true;
  releaseBinding();
  return false;
}

} // namespace

std::mutex &metricsMutex() {
  static std::mutex Lock;
  return Lock;
}

void unbindMetricsDevice() {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  releaseBinding();
}

MetricsDeviceBinding *getMetricsDeviceBinding() {
  static std::once_flag Registered;
  std::call_once(Registered, [] {
    Binding = MetricsDeviceBinding{};
    std::atexit(unbindMetricsDevice);
  });
  return bindMetricsDevice() ? &Binding : nullptr;
}

bool readDeviceInfoParam(uint32_t Id, uint32_t &Value) {
  Value = 0;
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  if (!Device)
    return false;
  uint32_t Type = ~0u;
  uint64_t Raw = 0;
  if (Device->getDeviceInfoParam(Device->handle, Id, &Type, &Raw) != 0 || Type != InfoTypeUint32)
    return false;
  Value = uint32_t(Raw);
  return true;
}

} // namespace qa
