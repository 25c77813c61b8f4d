// The image formats of DRI images: the set-up rows that give an image its
// GL format, descriptor and resource format from a DRI format code or a
// fourcc, and the planar formats that describe how the planes of a
// multi-plane buffer lie in it.
#pragma once

#include <cstdint>

namespace qa::dri {

struct DriImage;

/// A fourcc: four characters read as a little-endian 32-bit number.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

/// Image error codes, written through the constructors' error pointers.
enum : unsigned int {
  ImageErrorSuccess = 0,
  ImageErrorAlloc = 1,
  ImageErrorBadMatch = 2,
  ImageErrorBadParameter = 3,
};

/// Use bit of a cursor image: such images are 64 x 64.
constexpr unsigned int kImageUseCursor = 4;
constexpr int kCursorSize = 64;

struct PlanarImagePlane {
  int32_t bufferIndex;
  int32_t widthShift;
  int32_t heightShift;
  int32_t driFormat;
  int32_t bytesPerPixel;
};

struct PlanarImageFormat {
  int32_t fourcc;
  /// 0x3001 RGB, 0x3002 RGBA, 0x3003 Y U V, 0x3004 Y UV, 0x3005 Y XUXV.
  int32_t components;
  int32_t planeCount;
  PlanarImagePlane planes[3];
};

/// The planar format row of a fourcc; null when none.
const PlanarImageFormat* findPlanarFormat(uint32_t fourcc);
/// The fourcc of the first planar row whose first plane has driFormat; 0
/// when none.
uint32_t planarFourccOfDriFormat(int32_t driFormat);

/// Sample range of a full-range YUV import.
constexpr int32_t kSampleRangeFull = 0x3282;

/// Runs the format set-up of a DRI format code or fourcc on image: false
/// (image untouched) for a code of no set-up row. resourceFormat receives
/// the memory library's format code of the row.
bool setUpImageFormat(DriImage& image, uint32_t code, int32_t sampleRange,
                      uint32_t& resourceFormat);

}  // namespace qa::dri
