// The sample counts of an internal format.
#include "core/resources/InternalFormatSamples.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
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
uint32_t supportedSampleCounts(const GlContext& ctx, const PixelFormatDescriptor& descriptor,
                               int32_t (&counts)[5]) {
  const bool atMostEight = detail::contextProductFamily(ctx) == PRODUCT_HESTORA;
  uint32_t n = 0;
  for (int32_t samples = 16; samples >= 1; samples /= 2) {
    if (atMostEight && samples > 8) continue;
    if (formatSupportsSamples(descriptor.surfaceFormat, uint32_t(samples))) counts[n++] = samples;
  }
  return n;
}

/// OpenGL ES before 3.1 has no multisampled integer formats (stencil is
/// not one of them). The version is the one the application asked for:
/// ES 2.0 and 3.0 requests run on the 3.1 implementation.
bool isEsIntegerWithoutSamples(const GlContext& ctx, const PixelFormatDescriptor& descriptor) {
  if (!ctx.version.gles || ctx.version.requestedGles31) return false;
  const bool integer =
      descriptor.componentType == GL_INT || descriptor.componentType == GL_UNSIGNED_INT;
  return integer && descriptor.baseInternalFormat != GL_STENCIL_INDEX;
}

bool hasQuery2(const GlContext& ctx) {
  return ctx.info.extensions.enabled[Ext_GL_ARB_internalformat_query2] != 0;
}

/// Whether the target and format answer with counts of their own; false
/// sends the query down the path of a target without sample counts.
bool answersWithCounts(const GlContext& ctx, uint32_t target,
                       const PixelFormatDescriptor& descriptor) {
  if (!isMultisampleTarget(target)) return false;
  int32_t counts[5] = {};
  return supportedSampleCounts(ctx, descriptor, counts) != 0;
}

} // namespace

int32_t queryInternalFormatSamples(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, uint32_t pname,
                                   int32_t count, int32_t* values, uint32_t flag) {
  if (count <= 0 || !values) return 0;
  if (isMultisampleTarget(target) && isEsIntegerWithoutSamples(ctx, descriptor)) {
    values[0] = 0;
    return 1;
  }
  if (!answersWithCounts(ctx, target, descriptor)) {
    // A target without counts answers only when asked to report it.
    if (flag && hasQuery2(ctx) && pname == GL_NUM_SAMPLE_COUNTS) {
      values[0] = 0;
      return 1;
    }
    return 0;
  }
  int32_t counts[5] = {};
  const uint32_t n = supportedSampleCounts(ctx, descriptor, counts);
  if (pname == GL_NUM_SAMPLE_COUNTS) {
    values[0] = int32_t(n);
    return 1;
  }
  if (pname != GL_SAMPLES) return 0;
  int32_t written = 0;
  for (; written < count && uint32_t(written) < n; ++written) values[written] = counts[written];
  return written;
}

uint32_t internalFormatSamplesError(const GlContext& ctx, uint32_t target,
                                    const PixelFormatDescriptor& descriptor, uint32_t flag) {
  if (!flag || hasQuery2(ctx)) return 0;
  if (isMultisampleTarget(target) && isEsIntegerWithoutSamples(ctx, descriptor)) return 0;
  return answersWithCounts(ctx, target, descriptor) ? 0 : GL_INVALID_ENUM;
}

} // namespace qa
