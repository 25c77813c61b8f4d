// The screen device's library of internal blit shaders: one slot per
// internal blit program, filled on first use, and the mutex that guards the
// slots.
//
// The DRI layer creates, releases and destroys the library with its screen
// device, and installs buildAll as context creation's early build; the
// programs themselves belong to the internal-blit engine, which fills the
// slots. Until that engine exists every slot stays empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qa {

struct GlContext;
struct ScreenDevice;

/// The compiled program of one blit shader id; all null while the id is
/// unbuilt.
struct BlitShaderSlot {
  /// The variant cache that owns the program; owned by the slot.
  void* variantCache;
  /// The back end's pixel-shader output of the compiled variant; non-null
  /// means built.
  void* pixelShaderOutput;
  /// The rest of the variant's stage output record.
  void* stageOutputFields;
};

struct BlitShaderLibrary {
  static constexpr size_t kSlotCount = 92;

  /// Allocates the device's library with empty slots; false when out of
  /// memory.
  static bool create(ScreenDevice& device);
  /// Releases the compiled programs of every slot.
  static void release(ScreenDevice& device);
  /// Destroys the library and its mutex.
  static void destroy(ScreenDevice& device);
  /// With OGL_enableEarlyBlitShadersCompilation on, builds every id of the
  /// context's screen not yet built, in id order, each under the mutex;
  /// false at the first id that cannot be built (those before it stay
  /// built). Ids that have no template are skipped: no build can ever make
  /// them, and their users handle the refusal. True at once when the
  /// setting is off.
  static bool buildAll(GlContext* ctx);
  /// Builds one id into its slot; the caller holds the mutex. False, with
  /// the slot left empty, when the id cannot be built.
  static bool build(GlContext* ctx, uint32_t id);
  /// Ids 62 and 63 have no template.
  static bool hasTemplate(uint32_t id);

  BlitShaderSlot slots[kSlotCount] = {};
  /// Recursive: a build may look up other ids of the library.
  std::recursive_mutex mutex;
};

}  // namespace qa
