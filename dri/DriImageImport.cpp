// DRI images made from multi-plane descriptions: imports by global names,
// by PRIME file descriptors and by dma-buf description, and the split of a
// multi-plane image into one image per plane. The loader's strides and
// offsets are signed: they are checked before anything is read through
// them.
#include "dri/DriImage.h"

#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/ImageFormats.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdlib>

namespace qa::dri {
namespace {

constexpr uint32_t kGlLuminance = 0x1909;
constexpr uint32_t kResourceGeneric8 = 341;

constexpr int32_t kLayoutTwoPlane = 1;
constexpr int32_t kLayoutPacked422 = 3;
constexpr int32_t kYTileWidth = 128;
constexpr int32_t kXTileWidth = 512;
constexpr int32_t kPacked422Alignment = 8;

/// True when every plane of row has a positive stride and a non-negative
/// offset at its buffer index.
bool planesDescribed(const PlanarImageFormat& row, const int* strides, const int* offsets) {
  // Strides and offsets are indexed by the plane's buffer index, not its plane number, so the
  // caller's arrays must reach the highest index the row uses. Offset 0 passes because a plane may
  // start the buffer; stride 0 does not.
  for (int p = 0; p < row.planeCount; ++p) {
    const int i = row.planes[p].bufferIndex;
    if (strides[i] <= 0 || offsets[i] < 0) return false;
  }
  return true;
}

// Call only after planesDescribed accepted the same arrays; nothing is checked again here. The
// image keeps a pointer to row, so the row must outlive it. Planes that share a buffer index
// simply write the same entry twice.
void takePlanes(DriImage& image, const PlanarImageFormat& row, const int* strides,
                const int* offsets) {
  image.planarFormat = &row;
  for (int p = 0; p < row.planeCount; ++p) {
    const int i = row.planes[p].bufferIndex;
    image.planeStrides[i] = strides[i];
    image.planeOffsets[i] = offsets[i];
  }
}

/// The tile width of the buffer's tiling: 128 Y-tiled, 512 X-tiled, 0
/// linear.
int32_t tileWidthOf(const KernelBuffer& buffer) {
  const HvqResourceFlags& flags = buffer.resourceInfo->main.flags;
  // The tall flag is tested first, so it decides if both flags are set.
  if (flags.has(HvqFlag::tiledTall)) return kYTileWidth;
  if (flags.has(HvqFlag::tiledWide)) return kXTileWidth;
  return 0;
}

// Needs the opened buffer, whose resource info gives the tiling, and the strides and offsets
// stored by takePlanes. It therefore runs last in an import, after the image is otherwise filled
// in.
bool layoutAccepted(const DriImage& image) {
  if (image.planeOffsets[0] != 0) return false;
  const int32_t tile = tileWidthOf(*image.buffer);
  const int32_t layout = image.description.layout;
  // Each plane's rows must be whole tiles. With Y tiling a stride of 1280 passes (10 x 128) while
  // 1300 leaves 20 and is refused; with X tiling 1280 leaves 256 and is refused too. A linear
  // two-plane image falls through and is accepted.
  if (tile && layout == kLayoutTwoPlane)
    return image.planeStrides[0] % tile == 0 && image.planeStrides[1] % tile == 0;
  if (layout == kLayoutPacked422) {
    // The tile width is rounded up to a multiple of 8. Both 128 and 512 already are, so they stay
    // unchanged, and a linear buffer needs only a stride divisible by 8.
    const int32_t alignment =
        tile ? (tile + kPacked422Alignment - 1) / kPacked422Alignment * kPacked422Alignment
             : kPacked422Alignment;
    return image.planeStrides[0] % alignment == 0;
  }
  return true;
}

// Returns null with error set on every failure, and leaves error untouched on success, so the
// caller must supply the success value. Expects arguments that fdArgumentsAccepted has passed;
// width, height, strides and offsets are still checked here.
DriImage* importImageFromFds(DriScreen& screen, int width, int height, int code, const int* fds,
                             const int* strides, const int* offsets, int colorSpace,
                             int sampleRange, int horizontalSiting, int verticalSiting,
                             unsigned int& error, void* loaderPrivate) {
  const PlanarImageFormat* row = findPlanarFormat(uint32_t(code));
  if (!row) {
    error = ImageErrorBadMatch;
    return nullptr;
  }
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) {
    error = ImageErrorAlloc;
    return nullptr;
  }
  uint32_t resourceFormat = 0;
  // A known code can still be refused here, with the same error as an unknown one. This step also
  // yields the resource format the description below needs, and must stay ahead of the first read
  // of strides and offsets.
  if (!setUpImageFormat(*image, uint32_t(code), sampleRange, resourceFormat)) {
    freeImage(image);
    error = ImageErrorBadMatch;
    return nullptr;
  }
  // Only the rows with a set-up reach here: their planes lie at buffer
  // indices 0 and 1, which the caller's two-entry arrays hold.
  HvqResourceDesc desc = {};
  if (!planesDescribed(*row, strides, offsets) ||
      !describeImportedImage(width, height, offsets, strides, resourceFormat, desc)) {
    freeImage(image);
    error = ImageErrorBadParameter;
    return nullptr;
  }
  KernelDevice& device = *screen.kernelDevice();
  // The second member is 1 for a descriptor and 0 for a global name. Opening fds[0] alone is
  // enough, because a second descriptor was required to equal it.
  const SharedHandle handle = {uint32_t(fds[0]), 1};
  image->buffer = openDrawableBuffer(device, handle, desc, ImportClassShared);
  if (!image->buffer) {
    freeImage(image);
    error = ImageErrorAlloc;
    return nullptr;
  }
  image->screen = &screen;
  // For two-plane 4:2:0 the description's height comes from offsets[1] / strides[0], which can
  // include padding rows: 2088960 / 1920 gives 1088 for a 1080-row image. The base height is put
  // back to the caller's value.
  image->buffer->resourceInfo->main.baseHeight = uint32_t(height);
  int fd = -1;
  // The image records the descriptor obtained here, not the caller's fds[0]. From this point the
  // image holds a buffer, so failures go through releaseImage instead of freeImage.
  if (!getBufferPrimeFd(device, *image->buffer, fd)) {
    releaseImage(image);
    error = ImageErrorAlloc;
    return nullptr;
  }
  DriImageDescription& d = image->description;
  d.handle = fd;
  d.handleIsFd = 1;
  d.width = width;
  d.height = height;
  d.handleBuffer = image->buffer;
  takePlanes(*image, *row, strides, offsets);
  image->stride = strides[0];
  image->yuvColorSpace = colorSpace;
  image->sampleRange = sampleRange;
  image->horizontalSiting = horizontalSiting;
  image->verticalSiting = verticalSiting;
  if (!layoutAccepted(*image)) {
    releaseImage(image);
    error = ImageErrorBadMatch;
    return nullptr;
  }
  return image;
}

/// The checks both descriptor imports share: everything given, one
/// descriptor, or two equal ones (both planes in one buffer).
bool fdArgumentsAccepted(DriScreen* screen, const int* fds, int count, const int* strides,
                         const int* offsets) {
  if (!screen || !screen->kernelDevice() || !fds || !strides || !offsets) return false;
  // With one descriptor all planes lie in that buffer. Two are compared by number, so different
  // numbers are refused, as is any count other than 1 or 2.
  if (count == 1) return true;
  return count == 2 && fds[0] == fds[1];
}

}  // namespace

DriImageHandle* createImageFromNames(DriScreenHandle* screenHandle, int width, int height,
                                     int code, int* names, int count, int* strides, int* offsets,
                                     void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  // A single name means a single buffer, with the planes told apart only by their offsets.
  if (count != 1 || !names || !screen || !screen->kernelDevice() || !strides || !offsets)
    return nullptr;
  const PlanarImageFormat* row = findPlanarFormat(uint32_t(code));
  if (!row || !planesDescribed(*row, strides, offsets) || width <= 0 || height <= 0)
    return nullptr;
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  DriImageDescription& d = image->description;
  // The format set-up of the descriptor imports is not used: the whole buffer is presented as one
  // 8-bit luminance surface. The real plane layout survives only in what takePlanes stores, which
  // fromPlanar later reads.
  d.internalFormat = kGlLuminance;
  d.descriptor = pixelFormat(PixelFormatRow::Luminance8);
  d.yuvRange = 1;
  image->bitsPerPixel = 8;
  image->stride = strides[0];
  d.handle = names[0];
  d.handleIsFd = 0;
  d.width = width;
  d.height = height;
  image->screen = screen.get();
  const SharedHandle handle = {uint32_t(names[0]), 0};
  image->buffer = openSharedSurface(*screen->kernelDevice(), handle, uint32_t(width),
                                    uint32_t(height), 8, HvqFormat(kResourceGeneric8));
  if (!image->buffer) {
    freeImage(image);
    return nullptr;
  }
  d.handleBuffer = image->buffer;
  takePlanes(*image, *row, strides, offsets);
  return toHandle(image);
}

DriImageHandle* createImageFromFds(DriScreenHandle* screenHandle, int width, int height, int code,
                                   int* fds, int count, int* strides, int* offsets,
                                   void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  if (!fdArgumentsAccepted(screen.get(), fds, count, strides, offsets)) return nullptr;
  // This entry point has no way to report a reason, so the error is dropped and the siting, range
  // and colour space are passed as 0.
  unsigned int error = 0;
  return toHandle(importImageFromFds(*screen, width, height, code, fds, strides, offsets, 0, 0, 0,
                                     0, error, loaderPrivate));
}

DriImageHandle* createImageFromDmaBufs(DriScreenHandle* screenHandle, int width, int height,
                                       int code, int* fds, int count, int* strides, int* offsets,
                                       int colorSpace, int sampleRange, int horizontalSiting,
                                       int verticalSiting, unsigned int* error,
                                       void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  // This value stands when the arguments are refused before the import runs; a failing import
  // overwrites it with its own reason.
  unsigned int result = ImageErrorBadParameter;
  DriImage* image = nullptr;
  if (fdArgumentsAccepted(screen.get(), fds, count, strides, offsets)) {
    image = importImageFromFds(*screen, width, height, code, fds, strides, offsets, colorSpace,
                               sampleRange, horizontalSiting, verticalSiting, result, loaderPrivate);
    if (image) result = ImageErrorSuccess;
  }
  if (error) *error = result;
  return toHandle(image);
}

// Makes an image of one plane over the source's kernel buffer, without copying pixels. Only a
// source that carries a planar format, as the imports above set it, can be split.
DriImageHandle* fromPlanar(DriImageHandle* handle, int plane, void* loaderPrivate) {
  DriImage* source = toImage(handle);
  if (!source || !source->planarFormat || !source->buffer || !source->screen) return nullptr;
  if (plane < 0 || plane >= source->planarFormat->planeCount) return nullptr;
  KernelDevice* device = source->screen->kernelDevice();
  if (!device) return nullptr;
  const PlanarImagePlane& p = source->planarFormat->planes[plane];
  DriImage* image = allocateImage(loaderPrivate);
  if (!image) return nullptr;
  uint32_t resourceFormat = 0;
  if (!setUpImageFormat(*image, uint32_t(p.driFormat), 0, resourceFormat)) {
    freeImage(image);
    return nullptr;
  }
  // The shifts round down: 1920 x 1080 with both shifts 1 gives 960 x 540, and a one-pixel side
  // becomes 0 and is refused below.
  const int32_t width = source->description.width >> p.widthShift;
  const int32_t height = source->description.height >> p.heightShift;
  const int32_t stride = source->planeStrides[p.bufferIndex];
  const int32_t offset = source->planeOffsets[p.bufferIndex];
  // The plane's end is computed in 64 bits, since 32768 rows of 65536 bytes would already overflow
  // an int. For 540 rows of 1920 bytes at offset 2088960 it is 3125760, which the buffer must
  // hold. A negative result would turn into a huge unsigned value and fail the same test.
  const int64_t needed = int64_t(height) * stride + offset;
  if (width <= 0 || height <= 0 || stride <= 0 ||
      uint64_t(needed) > getBufferSize(*source->buffer)) {
    freeImage(image);
    return nullptr;
  }
  const HvqTextureInfo& info = source->buffer->resourceInfo->main;
  HvqResourceDesc desc = {};
  // Flags such as the tiling come from the source, because the plane's bytes are already laid out
  // that way; only format and size are the plane's own.
  desc.flags = info.flags;
  desc.type = info.type;
  desc.arraySize = info.arraySize;
  desc.samples = info.samples;
  desc.format = HvqFormat(resourceFormat);
  desc.width = uint64_t(width);
  desc.height = uint32_t(height);
  desc.depth = 1;
  // Rows are spaced by the source's stride, which the plane's width alone does not determine. The
  // value and its flag are set together.
  desc.overridePitch = uint32_t(stride);
  desc.flags.set(HvqFlag::useOverridePitch);
  image->screen = source->screen;
  image->buffer = wrapKernelBuffer(*device, *source->buffer, &desc);
  if (!image->buffer) {
    freeImage(image);
    return nullptr;
  }
  DriImageDescription& d = image->description;
  d.handle = source->description.handle;
  d.handleIsFd = source->description.handleIsFd;
  d.width = width;
  d.height = height;
  auto* location = static_cast<ImageLocationRecord*>(std::calloc(1, sizeof(ImageLocationRecord)));
  if (!location) {
    releaseImage(image);
    return nullptr;
  }
  location->pitch = uint32_t(getPitch(*image->buffer->resourceInfo));
  location->entryCount = 1;
  // The pointer refers into the record itself, so a bytewise copy of the record would still point
  // at the original's entry.
  location->entries = &location->inlineEntry;
  location->byteOffset = uint64_t(offset);
  // The one entry says where the plane starts, as for every other image
  // that is a part of its buffer.
  location->inlineEntry = {uint64_t(offset), uint64_t(offset), 0, 0};
  d.location = location;
  image->stride = stride;
  d.handleBuffer = image->buffer;
  image->use = source->use;
  return toHandle(image);
}

}  // namespace qa::dri
