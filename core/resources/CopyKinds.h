//===- core/resources/CopyKinds.h - The class of a copy between formats ---===//
//
// A copy between two images is classed by its destination first (a depth
// or depth-stencil destination), then by its source (stencil, samples)
// and last by the two formats' integer signs; the class chooses the blit
// shader family (hw/blit/CopyFormats.h) and how the destination is
// prepared.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/CopyFormats.h"

#include <cstdint>

namespace qa {

struct PixelFormatDescriptor;

/// True when \p format stores integer components (normalised or not
/// does not matter to the shader; its FormatInfo class is an integer one).
bool isIntegerCopyFormat(const PixelFormatDescriptor& format);
/// True when \p format's components are signed: the signed integer types
/// and the two float types.
bool hasSignedCopyComponents(const PixelFormatDescriptor& format);

/// The class of a copy of \p samples samples per texel from \p source into
/// \p destination, first match wins: a depth destination is a stencil
/// copy when it also has stencil and its stencil plane is selected
/// (\p stencilSelected), else a depth copy (multisampled above one
/// sample); a source with stencil a stencil copy; more than one sample a
/// multisampled colour copy; a signed-integer source into an
/// unsigned-integer destination the clamping colour copy; every other a
/// colour copy.
CopyKind chooseCopyKind(int32_t samples, const PixelFormatDescriptor& source, const PixelFormatDescriptor& destination,
                        bool stencilSelected);

} // namespace qa
