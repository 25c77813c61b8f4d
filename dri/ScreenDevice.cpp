// The screen device and the settings that depend on it.
#include "dri/ScreenDevice.h"

#include "core/context/Settings.h"
#include "core/glsl/DiskShaderCache.h"
#include "core/resources/FormatInfo.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "dri/BlitShaderLibrary.h"
#include "dri/DriScreen.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// Builds and tears down a screen's device in stages. createScreenDevice makes the zeroed struct
// and its blit library, then initScreenDevice adds the hardware description, kernel device and
// scratch buffer. adjustSettingsForDevice reads that description to settle the process-wide
// settings, so it needs a successful init first. releaseScreenDevice gives up what init added, and
// destroyScreenDevice frees the struct itself.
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

// Writes single words in the first 6 * 256 = 1536 bytes; the other bytes of the buffer are not
// written here.
void initialiseScratchBlocks(uint8_t* base) {
  for (uint32_t block = 0; block < kScratchInitialisedBlocks; ++block) {
    uint8_t* b = base + block * kScratchBlockSize;
    writeWord(b, 0, 0);
    writeWord(b, 4, 0);
    writeWord(b, 8, 0);
    writeWord(b, 12, 1);
    // Blocks 0 to 2 get one more zero word, at buffer offsets 128, 384 and 640.
    if (block < 3) writeWord(b, 128, 0);
  }
}

// Stores the buffer in the device only after it has been mapped and filled, so on failure
// scratchBuffer is unchanged and the caller has no buffer to destroy.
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

ScreenDevice* createScreenDevice(dri::DriScreen& screen) {
  // Zero-filling matters: releaseScreenDevice tests kernelDevice and scratchBuffer for null to
  // tell how far initialisation got.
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
  // The descriptor comes through device.owner, so createScreenDevice must have set the owner by
  // now.
  const KernelDeviceScreen screen = {getScreenFd(device), device.hardwareInfo};
  device.kernelDevice = createKernelDevice(&screen, processId);
  if (!device.kernelDevice) {
    std::free(device.hardwareInfo);
    device.hardwareInfo = nullptr;
    return 0;
  }
  retainKernelDevice(*device.kernelDevice);
  updateFormatTableForPlatform(*device.hardwareInfo);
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
  // Whole threads per subslice, times 32: 56 threads on 8 subslices give 7 * 32 = 224. If either
  // count is zero, the value already in the block stays.
  if (threads && subslices) block.maxComputeWorkGroupInvocations = uint64_t(threads / subslices) * 32;
  // Zero, as from fewer threads than subslices, also becomes 1024; 448 threads on 8 subslices give
  // 1792 and are cut to 1024.
  if (block.maxComputeWorkGroupInvocations == 0 || block.maxComputeWorkGroupInvocations > 1024)
    block.maxComputeWorkGroupInvocations = 1024;

  // Here -1 means undecided, so an explicit 0 or 1 is kept. OGL_cb2cr is filled in only when this
  // branch itself disables the streamer.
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
  // After a failed initScreenDevice there is no kernel device, and nothing further to release.
  if (!device.kernelDevice) return;
  // The buffer is destroyed through the kernel device, so this must precede dropping the
  // reference.
  if (device.scratchBuffer) destroyBuffer(*device.kernelDevice, nullptr, device.scratchBuffer);
  device.scratchBuffer = nullptr;
  dropKernelDevice(device);
}

// Leaves the kernel device, scratch buffer and hardware description alone; after a successful
// init, releaseScreenDevice must run first or their pointers are lost.
void destroyScreenDevice(ScreenDevice* device) {
  if (!device) return;
  BlitShaderLibrary::destroy(*device);
  std::free(device);
}

int getScreenFd(const ScreenDevice& device) { return device.owner->fd; }

}  // namespace qa
