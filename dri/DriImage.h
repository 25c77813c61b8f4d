// DRI images: a kernel buffer the loader and the driver share, with the
// description of how its pixels lie in it. Images back the loader's window
// buffers of image-based loaders and the EGL images a context samples from.
#pragma once

#include "platform/interface/DriInterface.h"

#include <cstdint>

namespace qa {
struct KernelBuffer;
struct PixelFormatDescriptor;
}  // namespace qa

namespace qa::dri {

class DriScreen;
struct PlanarImageFormat;

/// One 24-byte entry of a location record's table.
struct ImageLocationEntry {
  uint64_t lockOffset;
  uint64_t renderOffset;
  uint32_t renderX;
  uint32_t renderY;
};
static_assert(sizeof(ImageLocationEntry) == 24, "a location entry fills a 24-byte slot");

/// Where a subimage lies in its buffer (allocated with calloc). The table
/// is the inline entry while the count is at most 1.
struct ImageLocationRecord {
  uint64_t byteOffset;
  /// Row pitch in bytes.
  uint32_t pitch;
  uint32_t entryCount;
  ImageLocationEntry* entries;
  ImageLocationEntry inlineEntry;
};

/// The fields of an image that describe its buffer, kept together: an
/// image lookup copies them whole, and a drawable's buffer info points at
/// them.
struct DriImageDescription {
  /// GL internal format of the pixels.
  uint32_t internalFormat;
  int32_t width;
  int32_t height;
  /// The last shared handle of the buffer: a global name or a PRIME fd.
  int32_t handle;
  int32_t handleIsFd;
  /// 0 single-plane RGB; 1 two-plane 4:2:0; 3 packed 4:2:2.
  int32_t layout;
  int32_t yuvRange;
  /// Where a subimage lies in the buffer; owned, null for whole images.
  ImageLocationRecord* location;
  const PixelFormatDescriptor* descriptor;
  /// The buffer the handle was obtained from.
  KernelBuffer* handleBuffer;
};

struct DriImage {
  /// Not a counted reference: images go before their screen.
  DriScreen* screen;
  /// Owned; released by destroyImage.
  KernelBuffer* buffer;
  DriImageDescription description;
  uint32_t use;
  /// The DRI image format code; 0 when the image has none.
  int32_t driFormat;
  int32_t bitsPerPixel;
  /// Bytes from one row of the first plane to the next.
  int32_t stride;
  int32_t planeStrides[3];
  int32_t planeOffsets[3];
  /// The planar row of a multi-plane import; null otherwise.
  const PlanarImageFormat* planarFormat;
  int32_t yuvColorSpace;
  int32_t sampleRange;
  int32_t horizontalSiting;
  int32_t verticalSiting;
  void* loaderPrivate;
  /// The driver's list of images not yet destroyed (DriverState::liveImages).
  DriImage* livePrevious;
  DriImage* liveNext;
};

inline DriImage* toImage(DriImageHandle* handle) { return reinterpret_cast<DriImage*>(handle); }
inline DriImageHandle* toHandle(DriImage* image) {
  return reinterpret_cast<DriImageHandle*>(image);
}

/// A zeroed image holding loaderPrivate, on the driver's list of live
/// images; null when out of memory.
DriImage* allocateImage(void* loaderPrivate);
/// Takes an image whose buffer and location were released or never made
/// off the list of live images and frees it.
void freeImage(DriImage* image);
/// Releases the image's location record and buffer and frees it.
void releaseImage(DriImage* image);

/// The description of the image an EGL image handle stands for, from the
/// first screen (in address order) whose loader knows it: 0, or
/// GL_INVALID_OPERATION with description untouched when none does.
uint32_t lookupEglImage(void* eglImage, DriImageDescription& description);

}  // namespace qa::dri
