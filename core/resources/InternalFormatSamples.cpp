// The sample counts of an internal format.
#include "core/resources/InternalFormatSamples.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/detail/ContextDevice.h"
#include "hw/HardwareFormatTable.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

bool isMultisampleTarget(uint32_t target) {
  switch (target) {
    case GL_RENDERBUFFER:
    case GL_TEXTURE_2D_MULTISAMPLE:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE:
    case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
      return true;
    default:
      return false;
  }
}

// The supported counts, largest first; answers how many.
uint32_t supportedSampleCounts(const GlContext& ctx, uint32_t target,
                               const PixelFormatDescriptor& descriptor, int32_t (&counts)[5]) {
  if (!isMultisampleTarget(target)) return 0;
  const bool atMostEight = detail::contextProductFamily(ctx) == PRODUCT_HESTORA;
  uint32_t n = 0;
  for (int32_t samples = 16; samples >= 1; samples /= 2) {
    if (atMostEight && samples > 8) continue;
    if (formatSupportsSamples(descriptor.surfaceFormat, uint32_t(samples))) counts[n++] = samples;
  }
  return n;
}

} // namespace

int32_t queryInternalFormatSamples(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, uint32_t pname,
                                   int32_t count, int32_t* values, uint32_t /*flag*/) {
  if (count <= 0 || !values) return 0;
  int32_t counts[5] = {};
  const uint32_t n = supportedSampleCounts(ctx, target, descriptor, counts);
  if (pname == GL_NUM_SAMPLE_COUNTS) {
    values[0] = int32_t(n);
    return 1;
  }
  if (pname != GL_SAMPLES) return 0;
  int32_t written = 0;
  for (; written < count && uint32_t(written) < n; ++written) values[written] = counts[written];
  return written;
}

} // namespace qa
