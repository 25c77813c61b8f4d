//===- hw/SystemKernel.cpp - The process-wide system kernel ---------------===//
#include "hw/SystemKernel.h"

#include "core/context/DriverMutexes.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Guarded by contextCountMutex.
SystemKernelOps kernelOps;
SystemKernel* processSystemKernel;

template <typename T> T descriptionField(const void* description, uint32_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(description) + offset, sizeof value);
  return value;
}

void releaseBuffer(IndirectStateManager* manager, GpuResource*& slot) {
  if (slot)
    slot->dispose(manager ? manager->port : nullptr, slot);
  slot = nullptr;
}

/// The buffers the description asks for; false at the first that cannot
/// be made (what was made stays for releaseSystemKernel).
bool createBuffers(IndirectStateManager& manager, SystemKernel& kernel) {
  const SystemKernelInfo info = systemKernelInfo(kernel);
  if (!createGpuBufferFromMemory(kernel.kernelBuffer, manager, kGpuBufferKernelInstructions, info.codeSize, info.code))
    return false;
  if (info.wantsSecondBuffer && !createGpuBufferFromMemory(kernel.saveAreaBuffer, manager, kGpuBufferLargeSystem,
                                                           kSystemKernelSaveAreaBytes, nullptr))
    return false;
  return !info.debugSurfaceSize ||
         createGpuBufferFromMemory(kernel.dataBuffer, manager, kGpuBufferData, info.debugSurfaceSize, nullptr);
}

} // namespace

SystemKernelInfo systemKernelInfo(const SystemKernel& kernel) {
  using namespace SystemKernelDescription;
  const void* description = kernel.backEndRecord;
  if (!description)
    return SystemKernelInfo{};
  return SystemKernelInfo{descriptionField<const void*>(description, KernelBytes),
                          descriptionField<uint32_t>(description, KernelSize),
                          descriptionField<uint32_t>(description, SaveAreaRequest) != 0,
                          descriptionField<uint32_t>(description, DataSize)};
}

void setSystemKernelOps(const SystemKernelOps& ops) {
  DriverMutexLock lock(contextCountMutex);
  kernelOps = ops;
}

int32_t acquireSystemKernel(IndirectStateManager& manager, uint32_t mode) {
  DriverMutexLock lock(contextCountMutex);
  if (processSystemKernel) {
    ++processSystemKernel->referenceCount;
    return 1;
  }
  processSystemKernel = static_cast<SystemKernel*>(std::calloc(1, sizeof(SystemKernel)));
  if (!processSystemKernel)
    return 0;
  processSystemKernel->referenceCount = 1;
  const int32_t result = kernelOps.describe ? kernelOps.describe(mode, processSystemKernel) : 0;
  if (!processSystemKernel->backEndRecord) {
    releaseSystemKernel(&manager);
    return result;
  }
  processSystemKernel->modeFlag = mode == 2 ? 1 : 0;
  processSystemKernel->emitOnce = 1;
  if (!createBuffers(manager, *processSystemKernel)) {
    releaseSystemKernel(&manager);
    return 0;
  }
  return 1;
}

void releaseSystemKernelReference(IndirectStateManager* manager) {
  DriverMutexLock lock(contextCountMutex);
  if (processSystemKernel && --processSystemKernel->referenceCount == 0)
    releaseSystemKernel(manager);
}

void releaseSystemKernel(IndirectStateManager* manager) {
  DriverMutexLock lock(contextCountMutex);
  SystemKernel* kernel = processSystemKernel;
  if (!kernel)
    return;
  if (kernel->backEndRecord && kernelOps.release)
    kernelOps.release(kernel);
  releaseBuffer(manager, kernel->kernelBuffer);
  releaseBuffer(manager, kernel->dataBuffer);
  releaseBuffer(manager, kernel->saveAreaBuffer);
  std::free(kernel);
  processSystemKernel = nullptr;
}

SystemKernel* currentSystemKernel() {
  DriverMutexLock lock(contextCountMutex);
  return processSystemKernel;
}

bool takeSystemKernelEmitOnce() {
  DriverMutexLock lock(contextCountMutex);
  if (!processSystemKernel || !processSystemKernel->emitOnce)
    return false;
  processSystemKernel->emitOnce = 0;
  return true;
}

} // namespace qa
