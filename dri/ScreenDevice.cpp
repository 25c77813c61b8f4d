// The screen device and the settings that depend on it.
#include "dri/ScreenDevice.h"

#include "core/context/BoundedPrintf.h"
#include "core/context/Settings.h"
#include "core/resources/FormatInfo.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "dri/BlitShaderLibrary.h"
#include "dri/DriScreen.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace qa {
namespace {

// Until the disk cache lands the blobs live in process memory: a list of
// keys (at most kMaxBlobKeySize bytes) and their values, newest first. A
// store of a known key replaces its value; a blob that cannot be kept is
// dropped, so its callers compile again.
constexpr int64_t kMaxBlobKeySize = 16;

struct MemoryBlob {
  MemoryBlob* next;
  uint8_t key[kMaxBlobKeySize];
  int64_t keyLength;
  uint8_t* value;
  int64_t valueLength;
};

std::mutex gMemoryBlobMutex;
MemoryBlob* gMemoryBlobs;

MemoryBlob* findMemoryBlob(const void* key, int64_t keyLength) {
  for (MemoryBlob* blob = gMemoryBlobs; blob; blob = blob->next)
    if (blob->keyLength == keyLength && std::memcmp(blob->key, key, size_t(keyLength)) == 0)
      return blob;
  return nullptr;
}

int64_t shaderCacheLoad(const void* key, int64_t keyLength, void* value, int64_t capacity) {
  if (!key || keyLength <= 0 || keyLength > kMaxBlobKeySize)
    return 0;
  std::lock_guard<std::mutex> lock(gMemoryBlobMutex);
  const MemoryBlob* blob = findMemoryBlob(key, keyLength);
  if (!blob)
    return 0;
  if (value && capacity >= blob->valueLength)
    std::memcpy(value, blob->value, size_t(blob->valueLength));
  return blob->valueLength;
}

void shaderCacheStore(const void* key, int64_t keyLength, const void* value, int64_t valueLength) {
  if (!key || keyLength <= 0 || keyLength > kMaxBlobKeySize || !value || valueLength <= 0)
    return;
  auto* copy = static_cast<uint8_t*>(std::malloc(size_t(valueLength)));
  if (!copy)
    return;
  std::memcpy(copy, value, size_t(valueLength));
  std::lock_guard<std::mutex> lock(gMemoryBlobMutex);
  MemoryBlob* blob = findMemoryBlob(key, keyLength);
  if (!blob) {
    blob = static_cast<MemoryBlob*>(std::calloc(1, sizeof(MemoryBlob)));
    if (!blob) {
      std::free(copy);
      return;
    }
    std::memcpy(blob->key, key, size_t(keyLength));
    blob->keyLength = keyLength;
    blob->next = gMemoryBlobs;
    gMemoryBlobs = blob;
  }
  std::free(blob->value);
  blob->value = copy;
  blob->valueLength = valueLength;
}

constexpr HvqFormat kScratchFormat = 341;
constexpr HvqResourceUsage kScratchUsage = 47;
constexpr uint32_t kMapForWriting = MapWaitGpu;

// A persistent, linear, CPU-writable buffer of kScratchBufferSize bytes.
HvqResourceDesc scratchDescription() {
  HvqResourceDesc desc = {};
  desc.type = Resource2D;
  desc.format = kScratchFormat;
  desc.width = kScratchBufferSize;
  desc.height = 1;
  desc.depth = 1;
  desc.arraySize = 1;
  desc.usage = kScratchUsage;
  desc.flags.set(HvqFlag::unitAlignment);
  desc.flags.set(HvqFlag::cpuCached);
  desc.flags.set(HvqFlag::linear);
  return desc;
}

void writeWord(uint8_t* base, uint32_t offset, uint32_t value) {
  std::memcpy(base + offset, &value, sizeof value);
}

void initialiseScratchBlocks(uint8_t* base) {
  for (uint32_t block = 0; block < kScratchInitialisedBlocks; ++block) {
    uint8_t* b = base + block * kScratchBlockSize;
    writeWord(b, 0, 0);
    writeWord(b, 4, 0);
    writeWord(b, 8, 0);
    writeWord(b, 12, 1);
    if (block < 3) writeWord(b, 128, 0);
  }
}

bool createScratchBuffer(ScreenDevice& device) {
  HvqResourceDesc desc = scratchDescription();
  KernelBuffer* buffer = createPersistentBuffer(*device.kernelDevice, nullptr, desc);
  if (!buffer) return false;
  void* pointer = nullptr;
  uint64_t pitch = 0;
  if (mapBuffer(*device.kernelDevice, buffer, kMapForWriting, &pointer, &pitch, nullptr) != 0 ||
      !pointer) {
    destroyBuffer(*device.kernelDevice, nullptr, buffer);
    return false;
  }
  initialiseScratchBlocks(static_cast<uint8_t*>(pointer));
  unmapBuffer(*device.kernelDevice, *buffer);
  device.scratchBuffer = buffer;
  return true;
}

void dropKernelDevice(ScreenDevice& device) {
  releaseKernelDevice(device.kernelDevice);
  device.kernelDevice = nullptr;
}

}  // namespace

void releaseMemoryShaderCache() {
  std::lock_guard<std::mutex> lock(gMemoryBlobMutex);
  while (MemoryBlob* blob = gMemoryBlobs) {
    gMemoryBlobs = blob->next;
    std::free(blob->value);
    std::free(blob);
  }
}

ScreenDevice* createScreenDevice(dri::DriScreen& screen) {
  auto* device = static_cast<ScreenDevice*>(std::calloc(1, sizeof(ScreenDevice)));
  if (!device) return nullptr;
  device->owner = &screen;
  device->cacheLoad = shaderCacheLoad;
  device->cacheStore = shaderCacheStore;
  if (!BlitShaderLibrary::create(*device)) {
    std::free(device);
    return nullptr;
  }
  return device;
}

int initScreenDevice(ScreenDevice& device, int processId) {
  device.hardwareInfo = static_cast<HardwareInfo*>(std::calloc(1, sizeof(HardwareInfo)));
  if (!device.hardwareInfo) return 0;
  initHardwareInfoHook(*device.hardwareInfo);
  const KernelDeviceScreen screen = {getScreenFd(device), device.hardwareInfo};
  device.kernelDevice = createKernelDevice(&screen, processId);
  if (!device.kernelDevice) {
    std::free(device.hardwareInfo);
    device.hardwareInfo = nullptr;
    return 0;
  }
  retainKernelDevice(*device.kernelDevice);
  applyFormatInfoOverrides(device.hardwareInfo->Platform);
  if (createScratchBuffer(device)) return 1;
  std::free(device.hardwareInfo);
  device.hardwareInfo = nullptr;
  dropKernelDevice(device);
  return 0;
}

void adjustSettingsForDevice(ScreenDevice& device) {
  SettingsBlock& block = settingsBlock();
  SettingsValues& s = block.values;
  if (s.OGL_exclusiveMode == 0) s.OGL_tripleBufferMode = 0;
  if (s.OGL_vsyncCUI != 1) s.OGL_tripleBufferMode = 0;
  if (s.OGL_disableMSAA == 1) s.OGL_hideMSAAPixelFormats = 1;

  const GtSystemInfo& gt = device.hardwareInfo->GtInfo;
  const uint32_t threads = gt.ThreadCount;
  const uint32_t subslices = gt.SubSliceCount;
  if (threads && subslices) block.maxComputeWorkGroupInvocations = uint64_t(threads / subslices) * 32;
  if (block.maxComputeWorkGroupInvocations == 0 || block.maxComputeWorkGroupInvocations > 1024)
    block.maxComputeWorkGroupInvocations = 1024;

  if (s.OGL_disableResourceStreamer == -1) {
    if (device.hardwareInfo->Sku.has(FtrBit8_0)) {
      s.OGL_disableResourceStreamer = 0;
    } else {
      s.OGL_disableResourceStreamer = 1;
      if (s.OGL_cb2cr == -1) s.OGL_cb2cr = 1;
    }
  }
  block.deviceAdjusted = 1;
}

void releaseScreenDevice(ScreenDevice& device) {
  std::free(device.hardwareInfo);
  device.hardwareInfo = nullptr;
  BlitShaderLibrary::release(device);
  if (!device.kernelDevice) return;
  if (device.scratchBuffer) destroyBuffer(*device.kernelDevice, nullptr, device.scratchBuffer);
  device.scratchBuffer = nullptr;
  dropKernelDevice(device);
}

void destroyScreenDevice(ScreenDevice* device) {
  if (!device) return;
  BlitShaderLibrary::destroy(*device);
  std::free(device);
}

int getScreenFd(const ScreenDevice& device) { return device.owner->fd; }

void* warmUpShaderCache(void* job) {
  const CacheWarmUpJob record = *static_cast<CacheWarmUpJob*>(job);
  std::free(job);
  int sum = 0;
  if (record.step)
    for (uint64_t offset = 0; offset < record.length; offset += record.step)
      sum += record.start[offset];
  // The text keeps the reads from being optimised away; it is not used.
  char text[8];
  boundedSnprintf(text, sizeof text, 7, "%d", sum);
  return nullptr;
}

}  // namespace qa
