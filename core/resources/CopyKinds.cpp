//===- core/resources/CopyKinds.cpp - The class of a copy between formats -===//
#include "core/resources/CopyKinds.h"

#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

/// FormatInfo classes of the integer layouts.
constexpr uint8_t kIntegerFormatClasses[] = {11, 12, 13, 14, 15, 16, 31, 32};
/// FormatInfo type codes of the signed integer types and the two float
/// types.
constexpr uint8_t kSignedTypeCodes[] = {0, 2, 4, 6, 7};

// Null stands for a format without an id. The sign test comes before the cast, which would turn -1
// into 4294967295.
const FormatInfo* formatInfoOf(const PixelFormatDescriptor& format) {
  return format.formatId >= 0 ? lookupFormatInfo(uint32_t(format.formatId)) : nullptr;
}

template <size_t N> bool listed(const uint8_t (&list)[N], uint8_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

} // namespace

bool isIntegerCopyFormat(const PixelFormatDescriptor& format) {
  const FormatInfo* info = formatInfoOf(format);
  return info && listed(kIntegerFormatClasses, info->formatClass);
}

// False also covers a format with no FormatInfo, so a false result alone does not prove unsigned
// components.
bool hasSignedCopyComponents(const PixelFormatDescriptor& format) {
  const FormatInfo* info = formatInfoOf(format);
  return info && listed(kSignedTypeCodes, info->typeCode);
}

CopyKind chooseCopyKind(int32_t samples, const PixelFormatDescriptor& source, const PixelFormatDescriptor& destination,
                        bool stencilSelected) {
  // A stencil-only destination has zero depthBits and skips this block, so its class comes from
  // the source and sample count.
  if (destination.depthBits) {
    if (destination.stencilBits && stencilSelected)
      return CopyKind::Stencil;
    return samples > 1 ? CopyKind::MultisampleDepth : CopyKind::Depth;
  }
  // Tested before the sample count: a source with stencil and 4 samples gives Stencil, not
  // MultisampleColor.
  if (source.stencilBits)
    return CopyKind::Stencil;
  if (samples > 1)
    return CopyKind::MultisampleColor;
  // Both integer tests are needed, because float types count as signed and unknown formats as not
  // signed. Unsigned into signed falls through to Color.
  if (isIntegerCopyFormat(source) && hasSignedCopyComponents(source) && isIntegerCopyFormat(destination) &&
      !hasSignedCopyComponents(destination))
    return CopyKind::SignedIntoUnsigned;
  return CopyKind::Color;
}

} // namespace qa
