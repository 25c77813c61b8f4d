// DRI images: allocation, import by global name, duplication, destruction,
// the image queries, and the lookup of EGL images through the loaders.
// Every image holds its own reference on its kernel buffer, so images made
// from one another go in any order.
#include "dri/DriImage.h"

#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/ImageFormats.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace qa::dri {
namespace {

/// Cursor images are requested with usage 0.
constexpr uint32_t kCursorUsage = 0;

// queryImage accepts an attribute by comparing it with the first and last values here, so the
// codes must stay contiguous and ImageAttribNumPlanes must stay the highest; a code added past it
// would be refused before the switch is reached.
enum : int {
  ImageAttribStride = 0x2000,
  ImageAttribHandle = 0x2001,
  ImageAttribName = 0x2002,
  ImageAttribFormat = 0x2003,
  ImageAttribWidth = 0x2004,
  ImageAttribHeight = 0x2005,
  ImageAttribComponents = 0x2006,
  ImageAttribFd = 0x2007,
  ImageAttribFourcc = 0x2008,
  ImageAttribNumPlanes = 0x2009,
};

// Null for an image with no screen as well as for a screen without a device, so callers need a
// single test before they touch the kernel buffer.
KernelDevice* deviceOf(const DriImage& image) {
  return image.screen ? image.screen->kernelDevice() : nullptr;
}

/// A copy of source in a new record whose table is its own inline entry
/// when it has at most one entry; null when out of memory.
ImageLocationRecord* copyLocation(const ImageLocationRecord& source) {
  auto* copy = static_cast<ImageLocationRecord*>(std::calloc(1, sizeof(ImageLocationRecord)));
  if (!copy) return nullptr;
  *copy = source;
  // The struct assignment has already copied the inline entry's values, but it also copied a
  // pointer into the source's record. Repointing it at the copy's own entry keeps the copy usable
  // after the source is freed. A count of 1 ends here, while a count of 3 goes on to allocate a
  // separate table of 72 bytes.
  if (source.entryCount <= 1) {
    copy->entries = &copy->inlineEntry;
    return copy;
  }
  copy->entries =
      static_cast<ImageLocationEntry*>(std::calloc(source.entryCount, sizeof(ImageLocationEntry)));
  // The entries pointer is null at this point and only the record itself exists, so freeing the
  // record undoes everything.
  if (!copy->entries) {
    std::free(copy);
    return nullptr;
  }
  std::memcpy(copy->entries, source.entries, source.entryCount * sizeof(ImageLocationEntry));
  return copy;
}

void freeLocation(ImageLocationRecord* location) {
  if (!location) return;
  // A table is a separate allocation only when it is not the record's inline entry. Freeing the
  // inline entry would pass free an address inside the record.
  if (location->entries != &location->inlineEntry) std::free(location->entries);
  std::free(location);
}

/// A new image of a set-up format, sized and tied to its screen; null when
/// the format is unknown or the image cannot be allocated.
DriImage* newSizedImage(DriScreen& screen, int width, int height, int format,
                        void* loaderPrivate, uint32_t& resourceFormat) {
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  // On failure freeImage is enough, since the image has neither a buffer nor a location yet. On
  // success resourceFormat goes back to the caller, and createImageFromName opens the shared
  // surface with it.
  if (!setUpImageFormat(*image, uint32_t(format), 0, resourceFormat)) {
    freeImage(image);
    return nullptr;
  }
  image->description.width = width;
  image->description.height = height;
  // The screen is set before any buffer is attached because releaseImage reaches the device
  // through it; the callers' failure paths rely on that.
  image->screen = &screen;
  return image;
}

}  // namespace

DriImage* allocateImage(void* loaderPrivate) {
  // Zeroed memory is what lets later failure paths test the buffer, location and screen for null
  // at any stage of construction.
  auto* image = static_cast<DriImage*>(std::calloc(1, sizeof(DriImage)));
  if (!image) return nullptr;
  image->loaderPrivate = loaderPrivate;
  DriverState& state = driverState();
  std::lock_guard<std::mutex> lock(state.registryMutex);
  // New images go to the front of the list. The previous link stays null from calloc, and that
  // null is how freeImage recognises the head.
  image->liveNext = state.liveImages;
  if (state.liveImages) state.liveImages->livePrevious = image;
  state.liveImages = image;
  return image;
}

void freeImage(DriImage* image) {
  {
    DriverState& state = driverState();
    std::lock_guard<std::mutex> lock(state.registryMutex);
    // With A, B and C on the list, freeing B links A to C and C back to A, while freeing A makes B
    // the head. The image is unlinked under the lock before its memory goes, so a walk of the list
    // cannot meet a freed record. The image must not be null and must be on the list.
    if (image->livePrevious)
      image->livePrevious->liveNext = image->liveNext;
    else
      state.liveImages = image->liveNext;
    if (image->liveNext) image->liveNext->livePrevious = image->livePrevious;
  }
  std::free(image);
}

void releaseImage(DriImage* image) {
  freeLocation(image->description.location);
  image->description.location = nullptr;
  if (image->buffer) {
    // The buffer can only be given back through the device of the image's screen, so this has to
    // run before freeImage discards the record that leads to both.
    if (KernelDevice* device = deviceOf(*image)) destroyImageBuffer(*device, image->buffer);
  }
  freeImage(image);
}

DriImageHandle* createImage(DriScreenHandle* screenHandle, int width, int height, int format,
                            unsigned int use, void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  if (!screen || !screen->kernelDevice() || width <= 0 || height <= 0) return nullptr;
  const bool cursor = (use & kImageUseCursor) != 0;
  // Both sides of a cursor image must equal kCursorSize; validateUsage applies the same test to
  // existing images.
  if (cursor && (width != kCursorSize || height != kCursorSize)) return nullptr;
  uint32_t resourceFormat = 0;
  DriImage* image = newSizedImage(*screen, width, height, format, loaderPrivate, resourceFormat);
  if (!image) return nullptr;
  const DriImageDescription& d = image->description;
  image->use = use;
  const SurfaceFormatRecord record = {uint8_t(d.descriptor->bitsPerPixel),
                                      uint16_t(d.descriptor->formatId)};
  image->buffer = createSurfaceBuffer(*screen->kernelDevice(), nullptr,
                                      cursor ? kCursorUsage : kWindowColourUsage, uint32_t(width),
                                      uint32_t(height), 0, 1, &record, 0);
  // A failed allocation reads as pitch 0, so the resource info of a null buffer is never touched
  // and the next test handles both failures together.
  const uint64_t pitch = image->buffer ? getPitch(*image->buffer->resourceInfo) : 0;
  // The stride field is a signed 32-bit value: a pitch of 2147483647 still fits, while 2147483648
  // would turn negative, so the image is given up instead.
  if (!image->buffer || pitch > uint64_t(INT32_MAX)) {
    releaseImage(image);
    return nullptr;
  }
  image->stride = int32_t(pitch);
  return toHandle(image);
}

DriImageHandle* createImageFromName(DriScreenHandle* screenHandle, int width, int height,
                                    int format, int name, int pitch, void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  if (!screen || !screen->kernelDevice() || width <= 0 || height <= 0) return nullptr;
  uint32_t resourceFormat = 0;
  DriImage* image = newSizedImage(*screen, width, height, format, loaderPrivate, resourceFormat);
  if (!image) return nullptr;
  DriImageDescription& d = image->description;
  d.handle = name;
  d.handleIsFd = 0;
  // The stride is the caller's pitch as passed in; unlike createImage, nothing is read back from
  // the opened buffer.
  image->stride = pitch;
  const SharedHandle handle = {uint32_t(name), 0};
  image->buffer = openSharedSurface(*screen->kernelDevice(), handle, uint32_t(width),
                                    uint32_t(height), uint32_t(image->bitsPerPixel),
                                    HvqFormat(resourceFormat));
  // No buffer was opened and no location was made, so only the list entry and the record have to
  // go.
  if (!image->buffer) {
    freeImage(image);
    return nullptr;
  }
  d.handleBuffer = image->buffer;
  return toHandle(image);
}

DriImageHandle* dupImage(DriImageHandle* handle, void* loaderPrivate) {
  DriImage* source = toImage(handle);
  KernelDevice* device = source ? deviceOf(*source) : nullptr;
  if (!device || !source->buffer) return nullptr;
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  // The copy takes everything but the new image's place on the live list.
  DriImage* const livePrevious = image->livePrevious;
  DriImage* const liveNext = image->liveNext;
  *image = *source;
  image->livePrevious = livePrevious;
  image->liveNext = liveNext;
  image->loaderPrivate = loaderPrivate;
  // The struct copy left the source's location pointer here. It is cleared before anything can
  // fail, because releasing the new image would otherwise free a record the source still owns.
  image->description.location = nullptr;
  // This replaces the source's buffer pointer, also brought in by the copy, with a wrapper of the
  // new image's own. If wrapping fails the field is null and freeImage suffices; once it succeeds,
  // later failures must use releaseImage.
  image->buffer = wrapKernelBuffer(*device, *source->buffer, nullptr);
  if (!image->buffer) {
    freeImage(image);
    return nullptr;
  }
  image->description.handleBuffer = image->buffer;
  if (source->description.location) {
    image->description.location = copyLocation(*source->description.location);
    if (!image->description.location) {
      releaseImage(image);
      return nullptr;
    }
  }
  return toHandle(image);
}

void destroyImage(DriImageHandle* handle) {
  DriImage* image = toImage(handle);
  if (!image) return;
  if (!image->screen) {
    freeImage(image);
    return;
  }
  releaseImage(image);
}

unsigned char validateUsage(DriImageHandle* handle, unsigned int use) {
  const DriImage* image = toImage(handle);
  // Only cursor use puts a condition on the image; any other use is accepted without looking at
  // it, even for a null handle.
  if (!(use & kImageUseCursor)) return 1;
  return image && image->description.width == kCursorSize &&
         image->description.height == kCursorSize;
}

unsigned char queryImage(DriImageHandle* handle, int attribute, int* value) {
  DriImage* image = toImage(handle);
  if (!image || !value || attribute < ImageAttribStride || attribute > ImageAttribNumPlanes)
    return 0;
  DriImageDescription& d = image->description;
  KernelDevice* device = deviceOf(*image);
  switch (attribute) {
    case ImageAttribStride: *value = image->stride; return 1;
    case ImageAttribHandle:
      if (!image->buffer) return 0;
      *value = int(getBufferHandle(*image->buffer));
      return 1;
    case ImageAttribName: {
      uint32_t name = 0;
      // The description is updated only after the name was obtained, so a failed query leaves the
      // previously recorded handle in place.
      if (!device || !image->buffer || !getBufferFlinkName(*device, *image->buffer, name))
        return 0;
      *value = int(name);
      d.handle = int32_t(name);
      d.handleIsFd = 0;
      d.handleBuffer = image->buffer;
      return 1;
    }
    case ImageAttribFormat: *value = image->driFormat; return 1;
    case ImageAttribWidth: *value = d.width; return 1;
    case ImageAttribHeight: *value = d.height; return 1;
    case ImageAttribComponents:
      if (image->planarFormat) *value = image->planarFormat->components;
      return 1;
    case ImageAttribFd: {
      int fd = -1;
      if (!device || !image->buffer || !exportBufferPrimeFd(*device, *image->buffer, fd)) return 0;
      *value = fd;
      // The descriptor replaces whatever handle was recorded before, including a global name from
      // an earlier query; handleIsFd tells the two kinds apart.
      d.handle = fd;
      d.handleIsFd = 1;
      d.handleBuffer = image->buffer;
      return 1;
    }
    case ImageAttribFourcc: {
      const uint32_t code = planarFourccOfDriFormat(image->driFormat);
      // Code 0 means the format has no fourcc; the query fails and the caller's value is left
      // alone.
      if (!code) return 0;
      *value = int(code);
      return 1;
    }
    // The range check at the top leaves ImageAttribNumPlanes as the one attribute that gets here.
    default: *value = 1; return 1;
  }
}

uint32_t lookupEglImage(void* eglImage, DriImageDescription& description) {
  // The next screen is looked up while the shared pointer still holds the current one, so the
  // address the search continues from belongs to a live screen.
  for (std::shared_ptr<DriScreen> screen = nextRegisteredScreen(nullptr); screen;
       screen = nextRegisteredScreen(screen.get())) {
    // A screen whose loader supplied no image lookup cannot know the handle, so the search moves
    // on to the next.
    if (!screen->imageLookup) continue;
    DriImageHandle* found = screen->imageLookup->lookupEGLImage(toHandle(screen.get()), eglImage,
                                                                screen->loaderPrivate);
    if (!found) continue;
    // This is a shallow copy: the location pointer in it still belongs to the found image, so the
    // caller must not free it or use it after that image is destroyed.
    description = toImage(found)->description;
    // An image never exported has no handle yet; its own buffer is the one
    // a user of the image binds.
    description.handleBuffer = toImage(found)->buffer;
    return 0;
  }
  return GL_INVALID_OPERATION;
}

}  // namespace qa::dri
