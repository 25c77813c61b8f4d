// The CPU copy of a multisampled colour read surface: a framebuffer copy
// into a level the GPU does not draw reads the rectangle as its samples
// resolve, never one sample of each pixel.
//
// The GPU averages the rectangle into a temporary single-sampled surface
// of the source's internal format (one region blit); the batch is
// submitted and the temporary surface read on the CPU row by row, GL row
// 0 first, whichever way the source stores its rows.
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>
#include <vector>

namespace qa {

struct GlContext;
struct ReadRect;
struct RenderSurface;

/// A source surface holding more than one sample a pixel.
bool isMultisampledCopySource(const RenderSurface* surface);

/// The resolved texels of a rectangle: tightly packed rows in \p layout.
struct ResolvedCopyRegion {
  FormatId layout = kNoFormatId;
  std::vector<uint8_t> texels;
};

/// Resolves \p rect of \p source into \p out. False, with \p out empty and
/// no GL error left, when the temporary surface cannot be made, the blit
/// is refused or the temporary surface cannot be mapped.
bool resolveCopyRegion(GlContext* ctx, RenderSurface* source, const ReadRect& rect, ResolvedCopyRegion& out);

} // namespace qa
