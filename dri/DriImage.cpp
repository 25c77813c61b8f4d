// DRI images made from a loader's global buffer name, their destruction,
// and the lookup of EGL images through the loaders. The other image
// constructors refuse until images can be made from GL objects and
// multi-plane descriptions.
#include "dri/DriImage.h"

#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"

#include <GL/glcorearb.h>

#include <cstdlib>

namespace qa::dri {
namespace {

constexpr unsigned int kImageErrorBadParameter = 3;

// Resource format codes of the memory library.
enum : uint32_t {
  ResourceGeneric8 = 341,
  ResourceGeneric16 = 342,
  ResourceGeneric32 = 344,
  ResourcePacked422 = 237,
};

constexpr int32_t kKeepField = -1;
constexpr uint32_t kGlLuminance = 0x1909;

/// One row of the image format set-up. A DRI code or fourcc of 0 does not
/// select the row; layout and driFormat kKeepField leave the field as it is.
struct ImageFormatRow {
  uint32_t driCode;
  uint32_t fourcc;
  uint32_t internalFormat;
  PixelFormatRow format;
  int32_t layout;
  int32_t yuvRange;
  int32_t driFormat;
  int32_t bitsPerPixel;
  uint32_t resourceFormat;
};

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

using R = PixelFormatRow;

// The YUV rows' range is that of a narrow or unspecified sample range, the
// only one the constructors here are given.
constexpr ImageFormatRow kImageFormats[] = {
    {0x1001, fourcc('R', 'G', '1', '6'), GL_RGB565, R::Rgb565, 0, 0, 0x1001, 16, ResourceGeneric16},
    {0x1002, fourcc('X', 'R', '2', '4'), GL_BGR, R::Rgb8Bgrx, 0, 0, 0x1002, 32, ResourceGeneric32},
    {0x1003, fourcc('A', 'R', '2', '4'), GL_BGRA, R::Rgba8Bgra, 0, 0, 0x1003, 32, ResourceGeneric32},
    {0x1004, fourcc('A', 'B', '2', '4'), GL_RGBA, R::Rgba8, 0, 0, 0x1004, 32, ResourceGeneric32},
    {0x1005, fourcc('X', 'B', '2', '4'), GL_RGB, R::Rgb8Rgbx, 0, 0, 0x1005, 32, ResourceGeneric32},
    {0x1006, 0, GL_RED, R::R8, 0, 0, 0x1006, 8, ResourceGeneric8},
    {0x1007, 0, GL_RG, R::Rg8, 0, 0, 0x1007, 16, ResourceGeneric16},
    {0x1008, 0, kGlLuminance, R::Luminance8, kKeepField, 1, kKeepField, 8, ResourceGeneric8},
    {0x100c, fourcc('B', 'A', '1', '2'), GL_RGBA4, R::Rgba4, 0, 0, 0x100c, 16, ResourceGeneric16},
    {0, fourcc('N', 'V', '1', '2'), kGlLuminance, R::Luminance8, 1, 1, 0x1008, 12, kResourceFormatNv12},
    {0, fourcc('Y', 'U', 'Y', 'V'), GL_RG, R::Rg8, 3, 1, 0x1008, 16, ResourcePacked422},
};

const ImageFormatRow* findImageFormat(uint32_t code) {
  for (const ImageFormatRow& row : kImageFormats)
    if ((row.driCode && row.driCode == code) || (row.fourcc && row.fourcc == code)) return &row;
  return nullptr;
}

void setUpImageFormat(DriImage& image, const ImageFormatRow& row) {
  DriImageDescription& d = image.description;
  d.internalFormat = row.internalFormat;
  d.descriptor = pixelFormat(row.format);
  if (row.layout != kKeepField) d.layout = row.layout;
  d.yuvRange = row.yuvRange;
  if (row.driFormat != kKeepField) image.driFormat = row.driFormat;
  image.bitsPerPixel = row.bitsPerPixel;
}

}  // namespace

DriImageHandle* createImageFromName(DriScreenHandle* screenHandle, int width, int height,
                                    int format, int name, int pitch, void* loaderPrivate) {
  std::shared_ptr<DriScreen> screen = findScreen(screenHandle);
  const ImageFormatRow* row = findImageFormat(uint32_t(format));
  if (!screen || !screen->kernelDevice() || !row || width <= 0 || height <= 0) return nullptr;
  auto* image = static_cast<DriImage*>(std::calloc(1, sizeof(DriImage)));
  if (!image) return nullptr;
  image->loaderPrivate = loaderPrivate;
  setUpImageFormat(*image, *row);
  DriImageDescription& d = image->description;
  d.handle = name;
  d.handleIsFd = 0;
  image->stride = pitch;
  d.width = width;
  d.height = height;
  image->screen = screen.get();
  const SharedHandle handle = {uint32_t(name), 0};
  image->buffer = openSharedSurface(*screen->kernelDevice(), handle, uint32_t(width),
                                    uint32_t(height), uint32_t(row->bitsPerPixel),
                                    HvqFormat(row->resourceFormat));
  if (!image->buffer) {
    std::free(image);
    return nullptr;
  }
  d.handleBuffer = image->buffer;
  return reinterpret_cast<DriImageHandle*>(image);
}

void destroyImage(DriImageHandle* handle) {
  DriImage* image = toImage(handle);
  if (!image) return;
  if (image->screen) {
    std::free(image->description.location);
    if (image->buffer && image->screen->kernelDevice())
      destroyImageBuffer(*image->screen->kernelDevice(), image->buffer);
  }
  std::free(image);
}

uint32_t lookupEglImage(void* eglImage, DriImageDescription& description) {
  for (std::shared_ptr<DriScreen> screen = nextRegisteredScreen(nullptr); screen;
       screen = nextRegisteredScreen(screen.get())) {
    if (!screen->imageLookup) continue;
    DriImageHandle* found = screen->imageLookup->lookupEGLImage(toHandle(screen.get()), eglImage,
                                                                screen->loaderPrivate);
    if (!found) continue;
    description = toImage(found)->description;
    return 0;
  }
  return GL_INVALID_OPERATION;
}

DriImageHandle* createImageFromRenderbuffer(DriContextHandle*, int, void*) { return nullptr; }

DriImageHandle* createImage(DriScreenHandle*, int, int, int, unsigned int, void*) {
  return nullptr;
}

unsigned char queryImage(DriImageHandle*, int, int*) { return 0; }

DriImageHandle* dupImage(DriImageHandle*, void*) { return nullptr; }

unsigned char validateUsage(DriImageHandle*, unsigned int) { return 0; }

DriImageHandle* createImageFromNames(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                     void*) {
  return nullptr;
}

DriImageHandle* fromPlanar(DriImageHandle*, int, void*) { return nullptr; }

DriImageHandle* createImageFromTexture(DriContextHandle*, int, unsigned int, int, int,
                                       unsigned int* error, void*) {
  if (error) *error = kImageErrorBadParameter;
  return nullptr;
}

DriImageHandle* createImageFromFds(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                   void*) {
  return nullptr;
}

DriImageHandle* createImageFromDmaBufs(DriScreenHandle*, int, int, int, int*, int, int*, int*,
                                       int, int, int, int, unsigned int* error, void*) {
  if (error) *error = kImageErrorBadParameter;
  return nullptr;
}

}  // namespace qa::dri
