// The screen device's library of internal blit shaders: one slot per
// internal blit program, filled on first use, and the mutex that guards the
// slots.
//
// The DRI layer creates, releases and destroys the library with its screen
// device, installs buildAll as context creation's early build, and installs
// the operations that make and give back a slot's program
// (dri/BlitShaderPrograms.h: an id's template compiled into a fragment
// variant cache of its own); without them no id can be built.
//
// A build compiles, and compiling takes globalShaderMutex: the library
// takes that mutex before its own wherever it may build a program, so no
// thread waits for the shader mutex while it holds the
// library's. The order of the three is the shader mutex, the shared
// names, the library's mutex (a draw and a context's destruction take the
// first two so): a caller that holds the names when it asks for an
// unbuilt id holds the shader mutex already, as glBlitFramebuffer does.
//
// Built slots are read without the lock by every context of the screen: a
// build publishes the program word last, with release order, and readers
// load it with acquire order before the slot's other words.
#pragma once

#include <atomic>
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
  void* variantCache = nullptr;
  /// The back end's pixel-shader output of the compiled variant; non-null
  /// means built. Stored last when a build publishes the slot.
  std::atomic<void*> pixelShaderOutput{nullptr};
  /// The rest of the variant's stage output record.
  void* stageOutputFields = nullptr;
};

/// How a slot's program is made and given back.
struct BlitShaderProgramOps {
  /// Builds \p id for ctx's screen into \p slot, storing the program word
  /// last with release order; false leaves the slot empty.
  bool (*build)(GlContext* ctx, uint32_t id, BlitShaderSlot& slot);
  /// Gives back the program of a built slot; the library then clears it.
  void (*release)(BlitShaderSlot& slot);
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
  /// context's screen not yet built, in id order, each under the shader
  /// mutex and then the library's;
  /// false at the first id that cannot be built (those before it stay
  /// built). Ids that have no template are skipped: no build can ever make
  /// them, and their users handle the refusal. True at once when the
  /// setting is off.
  static bool buildAll(GlContext* ctx);
  /// Builds one id into its slot; the caller holds the mutex. False, with
  /// the slot left empty, when the id cannot be built.
  static bool build(GlContext* ctx, uint32_t id);
  /// The program of \p id for ctx's screen, built first when it is not:
  /// a built slot is read without the lock, an empty one is built under
  /// the shader mutex and then the library's. Copies the slot's words to the outputs given (the last two only
  /// together). True when the id is built.
  static bool get(GlContext* ctx, uint32_t id, void** outVariantCache, void** outPixelShaderOutput,
                  void** outStageOutputFields);
  /// Ids 62 and 63 have no template.
  static bool hasTemplate(uint32_t id);
  /// Installs the program operations of every library; null leaves none,
  /// and then no id can be built.
  static void setProgramOps(const BlitShaderProgramOps* ops);

  BlitShaderSlot slots[kSlotCount] = {};
  /// Recursive: a build may look up other ids of the library.
  std::recursive_mutex mutex;
};

}  // namespace qa
