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
/// GL_NUM_SAMPLE_COUNTS writes how many there are. In OpenGL ES before 3.1
/// an integer format (not stencil) answers one value, 0. Other targets, and
/// formats that support no count, answer nothing, except that with flag
/// (report invalid) and GL_ARB_internalformat_query2 enabled
/// GL_NUM_SAMPLE_COUNTS answers 0. Answers the number of values written.
int32_t queryInternalFormatSamples(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, uint32_t pname,
                                   int32_t count, int32_t* values, uint32_t flag);

/// The error the same query reports when flag is set: GL_INVALID_ENUM for
/// a target or format without counts while GL_ARB_internalformat_query2 is
/// not enabled, else 0. The caller records it.
uint32_t internalFormatSamplesError(const GlContext& ctx, uint32_t target,
                                    const PixelFormatDescriptor& descriptor, uint32_t flag);

} // namespace qa
