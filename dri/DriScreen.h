// A DRI screen: the driver's object for one screen of the loader. It holds
// the DRM device descriptor, the screen device, the configurations handed to
// the loader, the loader extensions it found, and every live context,
// drawable and fence of the screen. The process-wide screen map owns it.
#pragma once

#include "core/dispatch/GlapiRegistration.h"
#include "dri/DriContext.h"
#include "platform/interface/DriInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qa {
struct HvqResourceDesc;
struct KernelBuffer;
struct KernelDevice;
struct ScreenDevice;
}  // namespace qa

namespace qa::dri {

/// The usage of the loader's window-system colour buffers: the device
/// chooses their tiling and compression.
constexpr uint32_t kWindowColourUsage = 8;

class DriDrawable;
struct FramebufferConfig;

/// A screen's live fence handles in creation order. Its storage is
/// malloc'ed, so that running out of memory is an answer: room is reserved
/// before a fence is made.
class FenceList {
 public:
  FenceList() = default;
  FenceList(const FenceList&) = delete;
  FenceList& operator=(const FenceList&) = delete;
  ~FenceList();

  /// Makes room for one more fence; false, the list untouched, when memory
  /// runs out.
  bool reserveOne();
  /// Appends fence; the caller has reserved room for it.
  void push(void* fence);
  /// Takes fence out, the others keeping their order; false when it was
  /// not listed.
  bool remove(void* fence);
  bool contains(void* fence) const;
  /// Hands every fence to release, then empties the list.
  void drain(void (*release)(void* fence));

  size_t size() const { return size_; }

 private:
  void** fences_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class DriScreen {
 public:
  DriScreen() = default;
  DriScreen(const DriScreen&) = delete;
  DriScreen& operator=(const DriScreen&) = delete;
  /// Drops the drawables and contexts, frees the platform tables and
  /// releases the device. The configuration list outlives the screen.
  ~DriScreen();

  /// Every context of the screen leaves the bound-context map and the
  /// screen (which destroys it), then every drawable of the screen is
  /// destroyed. Used by destroyScreen and at unload.
  void detachAll();

  /// The registered drawable with this handle, or an empty reference.
  std::shared_ptr<DriDrawable> findDrawable(DriDrawableHandle* handle) const;

  /// The screen's own drawable: the first drawable, in address order, made
  /// without a configuration; what a make-current with two null drawable
  /// handles binds. An empty reference when there is none.
  std::shared_ptr<DriDrawable> ownDrawable() const;

  /// Destroys the screen's own drawable, as destroyDrawable would.
  void destroyOwnDrawable();

  /// The kernel device of the screen device; null before initialisation.
  KernelDevice* kernelDevice() const;

  /// Owned; null until initialisation succeeded.
  ScreenDevice* device = nullptr;
  /// Null-terminated; handed to the loader and never freed with the screen.
  const FramebufferConfig** configs = nullptr;
  int32_t screenNumber = 0;
  /// The loader's DRM descriptor; the driver does not close it.
  int32_t fd = -1;
  void* loaderPrivate = nullptr;
  ContextList contexts{RegistryScreen};
  std::map<DriDrawable*, std::shared_ptr<DriDrawable>> drawables;
  /// The platform-layout tables of the screen's contexts, one per distinct
  /// set of entry points; freed with the screen.
  GlapiTableCache glapiTableCache;
  /// The live fences of the screen, in creation order; guarded by
  /// fenceMutex.
  FenceList fences;
  std::mutex fenceMutex;
  const DriDri2LoaderExtension* dri2Loader = nullptr;
  const DriImageLookupExtension* imageLookup = nullptr;
  const DriUseInvalidateExtension* useInvalidate = nullptr;
  const DriImageLoaderExtension* imageLoader = nullptr;
};

/// Releases and frees every fence left on the screen's live-fence list;
/// the screen's teardown runs it.
void releaseScreenFences(DriScreen& screen);

/// The registered screen behind a loader handle, or an empty reference.
std::shared_ptr<DriScreen> findScreen(DriScreenHandle* handle);

inline DriScreenHandle* toHandle(DriScreen* screen) {
  return reinterpret_cast<DriScreenHandle*>(screen);
}

/// Records the loader extensions the screen uses; true when a buffer loader
/// ("DRI_DRI2Loader" or "DRI_IMAGE_LOADER") is among them.
bool findLoaderExtensions(DriScreen& screen, const DriExtension* const* extensions);

/// What allocateBuffer returns: the loader-visible record and the kernel
/// buffer behind it.
struct DriBuffer {
  DriBufferRecord record;
  KernelBuffer* buffer;
};

/// The description with which an imported buffer is opened: a linear 2D
/// surface whose pitch is strides[0]. For the two-plane 4:2:0 format the
/// height is the first plane's rows, offsets[1] / strides[0]. False (the
/// description untouched) for a width, height or stride that is not
/// positive, or an offset that is negative (or zero for the second plane).
bool describeImportedImage(int width, int height, const int* offsets, const int* strides,
                           uint32_t resourceFormat, HvqResourceDesc& desc);

/// The two-plane Y/UV 4:2:0 resource format.
constexpr uint32_t kResourceFormatNv12 = 365;

}  // namespace qa::dri
