// The screen device's library of internal blit shaders: one slot per
// internal blit program, filled on first use, and the mutex that guards the
// slots.
//
// The DRI layer only creates, releases and destroys the library with its
// screen device; the programs themselves belong to the internal-blit engine,
// which fills the slots. Until that engine exists every slot stays empty.
#pragma once

#include <cstddef>
#include <mutex>

namespace qa {

struct ScreenDevice;

struct BlitShaderLibrary {
  static constexpr size_t kSlotCount = 92;

  /// Allocates the device's library with empty slots; false when out of
  /// memory.
  static bool create(ScreenDevice& device);
  /// Releases the compiled programs of every slot.
  static void release(ScreenDevice& device);
  /// Destroys the library and its mutex.
  static void destroy(ScreenDevice& device);

  void* slots[kSlotCount] = {};
  std::mutex mutex;
};

}  // namespace qa
