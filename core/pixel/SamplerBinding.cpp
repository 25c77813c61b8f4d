// Sampler objects bound to texture units: glIsSampler, glBindSampler and
// glBindSamplers. The binding itself, with its references and the unit's
// cached sampling state, is the texture binding code's range core; these
// entry points check the unit range and the names first.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

constexpr const char* kSamplerRangeTooLarge =
    "First + count, %lli, is greater than the number of textureimage units, %i";

} // namespace

GLboolean APIENTRY glIsSampler(GLuint sampler) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::outsideBeginEnd(ctx))
    return GL_FALSE;
  NameTableLock lock(ctx->samplerTable);
  return sampler != 0 && findObject(ctx->samplerTable, sampler) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindSampler(GLuint unit, GLuint sampler) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return;
  if (unit >= ctx->info.limits.maxCombinedTextureImageUnits) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  NameTableLock lock(ctx->samplerTable);
  if (sampler != 0 && !findObject(ctx->samplerTable, sampler)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  bindSamplersRange(ctx, unit, 1, &sampler);
}

void APIENTRY glBindSamplers(GLuint first, GLsizei count, const GLuint* samplers) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // In 64 bits, so that a first near 2^32 cannot wrap below the unit count.
  const uint64_t end = uint64_t(first) + uint64_t(count);
  NameTableLock lock(ctx->samplerTable);
  if (end > kTextureUnitCount) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kSamplerRangeTooLarge, static_cast<long long>(end),
                             int(kTextureUnitCount));
    return;
  }
  bindSamplersRange(ctx, first, uint32_t(count), samplers);
}

} // namespace qa
