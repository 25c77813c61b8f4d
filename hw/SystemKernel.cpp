//===- hw/SystemKernel.cpp - The process-wide system routine --------------===//
#include "hw/SystemKernel.h"

#include <mutex>
#include <new>

namespace qa {
namespace {

std::mutex& systemKernelMutex() {
  static std::mutex mutex;
  return mutex;
}

SystemKernel* processSystemKernel = nullptr;

void releaseSystemKernel(SystemKernel* record) { delete record; }

} // namespace

SystemKernel* acquireSystemKernel(IndirectStateManager&, uint32_t kind) {
  std::lock_guard<std::mutex> lock(systemKernelMutex());
  if (!processSystemKernel) {
    processSystemKernel = new (std::nothrow) SystemKernel{0, kind, nullptr};
    if (!processSystemKernel)
      return nullptr;
  }
  ++processSystemKernel->references;
  return processSystemKernel;
}

void releaseSystemKernelReference() {
  std::lock_guard<std::mutex> lock(systemKernelMutex());
  if (!processSystemKernel || --processSystemKernel->references != 0)
    return;
  releaseSystemKernel(processSystemKernel);
  processSystemKernel = nullptr;
}

SystemKernel* currentSystemKernel() {
  std::lock_guard<std::mutex> lock(systemKernelMutex());
  return processSystemKernel;
}

} // namespace qa
