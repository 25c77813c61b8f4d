// The sample counts an internal format supports, as the internal-format
// queries and the sample-count choice read them.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;

/// For GL_RENDERBUFFER and the multisample texture targets (and their
/// proxies): with pname GL_SAMPLES writes up to count of the sample counts
/// the descriptor's hardware surface format supports, largest first (16,
/// 8, 4, 2, 1; none above 8 on product family 23); with
/// GL_NUM_SAMPLE_COUNTS writes how many there are. Other targets and names
/// support none. flag is passed on by callers and changes nothing here.
/// Answers the number of values written.
int32_t queryInternalFormatSamples(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, uint32_t pname,
                                   int32_t count, int32_t* values, uint32_t flag);

} // namespace qa
