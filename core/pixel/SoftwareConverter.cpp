#include "core/pixel/SoftwareConverter.h"

#include "core/resources/ClearValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

/// What a layout's values are: colour, depth or stencil. Only layouts of
/// one kind convert into each other.
enum class ValueKind : uint8_t { Colour, Depth, Stencil };

/// Where each stored element of a class goes: 0 red, 1 green, 2 blue,
/// 3 alpha, 4 ignored, 5 depth, 6 stencil; count elements.
struct ComponentOrder {
  uint8_t count;
  uint8_t slot[4];
  bool integer;
  ValueKind kind = ValueKind::Colour;
};

constexpr uint8_t kIgnored = 4;
constexpr uint8_t kDepth = 5;
constexpr uint8_t kStencil = 6;

bool orderOf(uint32_t formatClass, ComponentOrder& out) {
  switch (formatClass) {
  case FormatClassRed: out = {1, {0}, false}; return true;
  case FormatClassGreen: out = {1, {1}, false}; return true;
  case FormatClassBlue: out = {1, {2}, false}; return true;
  case FormatClassAlpha: out = {1, {3}, false}; return true;
  case FormatClassRgb: out = {3, {0, 1, 2}, false}; return true;
  case FormatClassBgr: out = {3, {2, 1, 0}, false}; return true;
  case FormatClassRgba: out = {4, {0, 1, 2, 3}, false}; return true;
  case FormatClassBgra: out = {4, {2, 1, 0, 3}, false}; return true;
  case FormatClassAbgr: out = {4, {3, 2, 1, 0}, false}; return true;
  case FormatClassRg: out = {2, {0, 1}, false}; return true;
  case FormatClassRgbaInteger: out = {4, {0, 1, 2, 3}, true}; return true;
  case FormatClassRgbInteger: out = {3, {0, 1, 2}, true}; return true;
  case FormatClassRgInteger: out = {2, {0, 1}, true}; return true;
  case FormatClassRedInteger: out = {1, {0}, true}; return true;
  case FormatClassBgraInteger: out = {4, {2, 1, 0, 3}, true}; return true;
  case FormatClassBgrInteger: out = {3, {2, 1, 0}, true}; return true;
  case FormatClassRgbaSnorm: out = {4, {0, 1, 2, 3}, false}; return true;
  case FormatClassRgbSnorm: out = {3, {0, 1, 2}, false}; return true;
  case FormatClassRgSnorm: out = {2, {0, 1}, false}; return true;
  case FormatClassRedSnorm: out = {1, {0}, false}; return true;
  case FormatClassRgbx: out = {4, {0, 1, 2, kIgnored}, false}; return true;
  case FormatClassBgrx: out = {4, {2, 1, 0, kIgnored}, false}; return true;
  case FormatClassRgbxInteger: out = {4, {0, 1, 2, kIgnored}, true}; return true;
  case FormatClassDepthComponent: out = {1, {kDepth}, false, ValueKind::Depth}; return true;
  case FormatClassStencilIndex: out = {1, {kStencil}, true, ValueKind::Stencil}; return true;
  default: return false;
  }
}

/// A plain layout: its order and element type.
struct PlainLayout {
  ComponentOrder order;
  uint32_t type;
  uint32_t elementBytes;
};

bool plainLayoutOf(FormatId id, PlainLayout& out) {
  const FormatInfo* info = lookupFormatInfo(id);
  // A packed layout whose bytes are those of a plain one (8-8-8-8 in
  // reverse order on a little-endian machine) converts as that one.
  if (info && info->typeCode > TypeFloat && info->typeCode != TypeDepth24InWords && info->equivalentId != id)
    info = lookupFormatInfo(info->equivalentId);
  if (!info || !orderOf(info->formatClass, out.order))
    return false;
  static constexpr uint32_t kElementBytes[] = {1, 1, 2, 2, 4, 4, 2, 4};
  const bool depthWord = info->typeCode == TypeDepth24InWords && out.order.kind == ValueKind::Depth;
  if (info->typeCode > TypeFloat && !depthWord)
    return false;
  out.type = info->typeCode;
  out.elementBytes = depthWord ? 4 : kElementBytes[info->typeCode];
  // A depth layout may carry stencil bytes after its depth: they are not
  // depth's to convert.
  if (out.order.kind == ValueKind::Depth)
    return info->bytesPerPixel >= out.elementBytes;
  return info->bytesPerPixel == out.elementBytes * out.order.count;
}

template <class T> T loadAs(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T> void storeAs(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

/// One element as a value: normalised for the normalised types of a
/// non-integer class, the stored number for integer classes and floats.
constexpr double kDepth24Max = 16777215.0;

double loadElement(const uint8_t* p, uint32_t type, bool integer) {
  switch (type) {
  case TypeDepth24InWords: return (loadAs<uint32_t>(p) & 0xFFFFFFu) / kDepth24Max;
  case TypeByte: {
    const double v = loadAs<int8_t>(p);
    return integer ? v : std::max(v / 127.0, -1.0);
  }
  case TypeUnsignedByte: return integer ? p[0] : p[0] / 255.0;
  case TypeShort: {
    const double v = loadAs<int16_t>(p);
    return integer ? v : std::max(v / 32767.0, -1.0);
  }
  case TypeUnsignedShort: {
    const double v = loadAs<uint16_t>(p);
    return integer ? v : v / 65535.0;
  }
  case TypeInt: {
    const double v = loadAs<int32_t>(p);
    return integer ? v : std::max(v / 2147483647.0, -1.0);
  }
  case TypeUnsignedInt: {
    const double v = loadAs<uint32_t>(p);
    return integer ? v : v / 4294967295.0;
  }
  case TypeHalfFloat: return halfToFloat(loadAs<uint16_t>(p));
  default: return loadAs<float>(p);
  }
}

template <class T> T saturate(double v) {
  if (std::isnan(v))
    return 0;
  const double lo = double(std::numeric_limits<T>::lowest());
  const double hi = double(std::numeric_limits<T>::max());
  return T(std::clamp(v, lo, hi));
}

/// Normalised-integer encoding: the value scaled to the type's range and
/// rounded to the nearest step.
template <class T> T normalised(double v) {
  const double hi = double(std::numeric_limits<T>::max());
  const double lo = std::numeric_limits<T>::is_signed ? -1.0 : 0.0;
  if (std::isnan(v))
    return 0;
  return T(std::lround(std::clamp(v, lo, 1.0) * hi));
}

void storeElement(uint8_t* p, uint32_t type, bool integer, double v) {
  switch (type) {
  case TypeDepth24InWords: {
    // A client word of this type carries the depth in its upper 24 bits,
    // as GL_UNSIGNED_INT_24_8 packs it; its low byte is the stencil's.
    const uint32_t low = loadAs<uint32_t>(p) & 0xFFu;
    const uint32_t depth = uint32_t(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * kDepth24Max));
    storeAs(p, depth << 8 | low);
    return;
  }
  case TypeByte: storeAs(p, integer ? saturate<int8_t>(v) : normalised<int8_t>(v)); return;
  case TypeUnsignedByte: storeAs(p, integer ? saturate<uint8_t>(v) : normalised<uint8_t>(v)); return;
  case TypeShort: storeAs(p, integer ? saturate<int16_t>(v) : normalised<int16_t>(v)); return;
  case TypeUnsignedShort: storeAs(p, integer ? saturate<uint16_t>(v) : normalised<uint16_t>(v)); return;
  case TypeInt:
    storeAs(p, integer ? saturate<int32_t>(v) : int32_t(std::llround(std::clamp(v, -1.0, 1.0) * 2147483647.0)));
    return;
  case TypeUnsignedInt:
    storeAs(p, integer ? saturate<uint32_t>(v) : uint32_t(std::llround(std::clamp(v, 0.0, 1.0) * 4294967295.0)));
    return;
  case TypeHalfFloat: storeAs(p, floatToHalf(float(v))); return;
  default: storeAs(p, float(v)); return;
  }
}

void convertPixel(const uint8_t* in, const PlainLayout& from, uint8_t* out, const PlainLayout& to, bool clamp) {
  double rgba[7] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
  for (uint32_t e = 0; e < from.order.count; ++e)
    rgba[from.order.slot[e]] = loadElement(in + e * from.elementBytes, from.type, from.order.integer);
  if (clamp && !to.order.integer)
    for (double& v : rgba)
      v = std::clamp(v, 0.0, 1.0);
  for (uint32_t e = 0; e < to.order.count; ++e)
    storeElement(out + e * to.elementBytes, to.type, to.order.integer, rgba[to.order.slot[e]]);
}

} // namespace

bool canConvertFormats(FormatId source, FormatId destination) {
  PlainLayout from, to;
  return plainLayoutOf(source, from) && plainLayoutOf(destination, to) && from.order.integer == to.order.integer &&
         from.order.kind == to.order.kind;
}

bool convertImageByPixels(const PixelConvImage& source, const PixelConvImage& destination, bool clampColour) {
  PlainLayout from, to;
  if (!canConvertFormats(FormatId(source.format), FormatId(destination.format)))
    return false;
  plainLayoutOf(FormatId(source.format), from);
  plainLayoutOf(FormatId(destination.format), to);
  for (int32_t row = 0; row < source.height; ++row) {
    const uint8_t* in = static_cast<const uint8_t*>(source.data) + int64_t(row) * source.rowStride;
    uint8_t* out = static_cast<uint8_t*>(destination.data) + int64_t(row) * destination.rowStride;
    for (int32_t x = 0; x < source.width; ++x)
      convertPixel(in + int64_t(x) * source.pixelStride, from, out + int64_t(x) * destination.pixelStride, to,
                   clampColour);
  }
  return true;
}

} // namespace qa
