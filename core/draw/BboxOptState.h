// The per-context state of the bounding-box draw optimisation: the draw
// cache made with the context's vertex store and ended with it, and the
// process's trace stream.
//
// The process-wide settings are resolved (-1 to 1, or 2 under
// OGL_nullHardware) and cut to whole triangles under one lock and written
// back, so contexts made on several threads at once never race on them;
// the trace stream is opened once per process.
#pragma once

#include "core/draw/BboxDrawCache.h"

namespace qa {

struct GlContext;

/// Makes the context's cache when OGL_bboxOptEnable is nonzero. When it
/// cannot be made the optimisation is switched off for the process.
void initBboxOptState(GlContext* ctx);

/// Ends the context's cache, if any; with a positive OGL_bboxOptTraceLevel
/// the number of cached draws is traced first.
void destroyBboxOptState(GlContext* ctx);

/// The context's cache; null when the optimisation is off.
BboxDrawCache* bboxDrawCache(GlContext* ctx);

} // namespace qa
