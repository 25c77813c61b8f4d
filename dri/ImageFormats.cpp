// The set-up and planar format tables of DRI images.
#include "dri/ImageFormats.h"

#include "core/resources/PixelFormatTable.h"
#include "dri/DriImage.h"
#include "dri/DriScreen.h"

#include <GL/glcorearb.h>

namespace qa::dri {
namespace {

// Resource format codes of the memory library.
enum : uint32_t {
  // The generic codes follow a row's bitsPerPixel: 8, 16 or 32. The two YUV rows use formats of
  // their own instead.
  ResourceGeneric8 = 341,
  ResourceGeneric16 = 342,
  ResourceGeneric32 = 344,
  ResourcePacked422 = 237,
};

constexpr int32_t kKeepField = -1;
constexpr uint32_t kGlLuminance = 0x1909;
/// yuvRange of a YUV layout given a full sample range.
constexpr int32_t kYuvRangeFull = 3;

/// One row of the image format set-up. A DRI code or fourcc of 0 does not
/// select the row; layout and driFormat kKeepField leave the field as it
/// is; a yuvRange of 1 on a YUV layout becomes 3 for a full sample range.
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

using R = PixelFormatRow;

// The NV12 and YUYV rows store 0x1008 as driFormat, but looking up 0x1008 finds the Luminance8
// row, which keeps the image's layout and driFormat. NV12 averages 12 bits per pixel: 8 of luma
// plus 16 of chroma shared by four pixels.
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

// Planar rows hold the fourcc as a signed value; the lookups cast it back to unsigned before
// comparing or returning it.
constexpr int32_t fourccValue(char a, char b, char c, char d) {
  return int32_t(fourcc(a, b, c, d));
}

// First plane shared by the YUV rows except YUYV. Its code 0x1006 is the R8 row of kImageFormats.
constexpr PlanarImagePlane kY = {0, 0, 0, 0x1006, 1};

// Order matters to planarFourccOfDriFormat, which takes the first match. The fourth number of
// every plane is a DRI code that has a row in kImageFormats.
constexpr PlanarImageFormat kPlanarImageFormats[] = {
    {fourccValue('R', 'G', '1', '6'), 0x3001, 1, {{0, 0, 0, 0x1001, 2}}},
    {fourccValue('A', 'B', '2', '4'), 0x3002, 1, {{0, 0, 0, 0x1004, 4}}},
    {fourccValue('A', 'R', '2', '4'), 0x3002, 1, {{0, 0, 0, 0x1003, 4}}},
    {fourccValue('X', 'R', '2', '4'), 0x3001, 1, {{0, 0, 0, 0x1002, 4}}},
    {fourccValue('X', 'B', '2', '4'), 0x3001, 1, {{0, 0, 0, 0x1005, 4}}},
    {fourccValue('Y', 'U', 'V', '9'), 0x3003, 3, {kY, {1, 2, 2, 0x1006, 1}, {2, 2, 2, 0x1006, 1}}},
    {fourccValue('Y', 'U', '1', '1'), 0x3003, 3, {kY, {1, 2, 0, 0x1006, 1}, {2, 2, 0, 0x1006, 1}}},
    {fourccValue('Y', 'U', '1', '2'), 0x3003, 3, {kY, {1, 1, 1, 0x1006, 1}, {2, 1, 1, 0x1006, 1}}},
    {fourccValue('Y', 'U', '1', '6'), 0x3003, 3, {kY, {1, 1, 0, 0x1006, 1}, {2, 1, 0, 0x1006, 1}}},
    {fourccValue('Y', 'U', '2', '4'), 0x3003, 3, {kY, {1, 0, 0, 0x1006, 1}, {2, 0, 0, 0x1006, 1}}},
    {fourccValue('N', 'V', '1', '2'), 0x3004, 2, {kY, {1, 1, 1, 0x1007, 2}}},
    {fourccValue('N', 'V', '1', '6'), 0x3004, 2, {kY, {1, 1, 0, 0x1007, 2}}},
    {fourccValue('Y', 'U', 'Y', 'V'), 0x3005, 2, {{0, 0, 0, 0x1007, 2}, {0, 1, 0, 0x1003, 4}}},
};
static_assert(sizeof(kPlanarImageFormats) / sizeof(kPlanarImageFormats[0]) == 13,
              "every planar format has its row");

const ImageFormatRow* findImageFormat(uint32_t code) {
  // The non-zero tests stop a code of 0 from matching rows that lack a DRI code or a fourcc, the
  // first being R8.
  for (const ImageFormatRow& row : kImageFormats)
    if ((row.driCode && row.driCode == code) || (row.fourcc && row.fourcc == code)) return &row;
  return nullptr;
}

}  // namespace

const PlanarImageFormat* findPlanarFormat(uint32_t code) {
  for (const PlanarImageFormat& row : kPlanarImageFormats)
    if (uint32_t(row.fourcc) == code) return &row;
  return nullptr;
}

// Only plane 0 is compared, and the first row wins: 0x1007 gives YUYV, since NV12 and NV16 carry
// it in their second plane. A format that starts no row, such as 0x1008, gives 0.
uint32_t planarFourccOfDriFormat(int32_t driFormat) {
  for (const PlanarImageFormat& row : kPlanarImageFormats)
    if (row.planes[0].driFormat == driFormat) return uint32_t(row.fourcc);
  return 0;
}

bool setUpImageFormat(DriImage& image, uint32_t code, int32_t sampleRange,
                      uint32_t& resourceFormat) {
  const ImageFormatRow* row = findImageFormat(code);
  // Returns before anything is written, so an unknown code leaves both image and resourceFormat as
  // they were.
  if (!row) return false;
  DriImageDescription& d = image.description;
  d.internalFormat = row->internalFormat;
  d.descriptor = pixelFormat(row->format);
  if (row->layout != kKeepField) d.layout = row->layout;
  // Tests the row's layout, not the image's, so the Luminance8 row keeps yuvRange 1 even on an
  // image whose layout is already YUV. For NV12 with a full sample range, the result is layout 1
  // and yuvRange 3.
  const bool yuvLayout = row->layout == 1 || row->layout == 3;
  d.yuvRange = yuvLayout && sampleRange == kSampleRangeFull ? kYuvRangeFull : row->yuvRange;
  if (row->driFormat != kKeepField) image.driFormat = row->driFormat;
  image.bitsPerPixel = row->bitsPerPixel;
  resourceFormat = row->resourceFormat;
  return true;
}

}  // namespace qa::dri
