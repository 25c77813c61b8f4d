// The programs of the blit shader library: an id's template, parsed into a
// pixel-stage module and compiled into a fragment variant cache of its own
// for the one blit key, through the same internal fragment compile as the
// driver's other generated programs.
#pragma once

#include "dri/BlitShaderLibrary.h"

#include <cstdint>

namespace qa {

struct FragmentVariantKey;
struct GlContext;

/// The driver's program operations, installed at load.
extern const BlitShaderProgramOps kBlitShaderPrograms;

/// The state key every id compiles its one variant for; id 6's adds the
/// texture-conversion group (flag bit 20, conversion enable and the first
/// conversion mode 1).
FragmentVariantKey blitShaderKey(uint32_t id);

/// The factor the query-result id bakes in: OGL_timestampMultiplier when it
/// is not negative, else the context's GPU timestamp period (0 for a
/// context without a hardware half).
uint64_t blitTimestampFactor(GlContext* ctx);

} // namespace qa
