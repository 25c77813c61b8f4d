// The screen device: the driver's view of the GPU behind one DRI screen.
// It holds the kernel device, the screen's copy of the platform
// description, the internal blit shaders, the disk shader cache's
// callbacks and a small persistent scratch buffer. Every GL context keeps a
// pointer to its screen's device.
#pragma once

#include "core/context/ShaderCacheCallbacks.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct BlitShaderLibrary;
struct HardwareInfo;
struct KernelBuffer;
struct KernelDevice;

namespace dri {
class DriScreen;
}


struct ScreenDevice {
  /// The screen the device belongs to (not a counted reference).
  dri::DriScreen* owner;
  /// Holds one reference on the kernel device.
  KernelDevice* kernelDevice;
  /// Owned; filled by the kernel device when it is created.
  HardwareInfo* hardwareInfo;
  /// Owned; created with the device.
  BlitShaderLibrary* blitShaders;
  ShaderCacheStoreFn cacheStore;
  ShaderCacheLoadFn cacheLoad;
  /// A persistent 4096-byte buffer made by initScreenDevice.
  KernelBuffer* scratchBuffer;
};

/// Bytes of the scratch buffer, and its blocks the device initialises.
constexpr uint32_t kScratchBufferSize = 4096;
constexpr uint32_t kScratchBlockSize = 256;
constexpr uint32_t kScratchInitialisedBlocks = 6;

/// A zero-filled device of the screen with its blit shader library; null
/// when out of memory.
ScreenDevice* createScreenDevice(dri::DriScreen& screen);

/// Creates the kernel device (identifying the GPU into the hardware copy),
/// applies the GPU's format-table adjustments (once per process, never
/// undone) and creates the scratch buffer, for the process's loaded
/// settings. 1 on success; 0 with nothing of this step left behind but the
/// format-table adjustments.
int initScreenDevice(ScreenDevice& device, int processId);

/// The settings that depend on the device; run once the device is known.
void adjustSettingsForDevice(ScreenDevice& device);

/// Releases what initScreenDevice made and the blit programs. The kernel
/// device goes with its last reference: contexts hold their own.
void releaseScreenDevice(ScreenDevice& device);

/// Destroys the blit shader library and frees the device.
void destroyScreenDevice(ScreenDevice* device);

/// The DRM file descriptor of the owning screen.
int getScreenFd(const ScreenDevice& device);

}  // namespace qa
