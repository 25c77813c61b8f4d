// The per-context state of the bounding-box draw optimisation: the draw
// cache made with the context's vertex store and ended with it, and the
// trace stream the optimisation writes to. The cache holds no draws yet:
// it keeps the resolved configuration the optimised draw path reads.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qa {

struct GlContext;

struct BboxDrawCache {
  /// OGL_bboxOptEnable resolved: 1, or 2 under OGL_nullHardware.
  int32_t mode;
  /// OGL_bboxOptSplitSize and OGL_bboxOptMinVertexCount cut down to
  /// whole triangles.
  int32_t splitSize;
  int32_t minVertexCount;
  uint32_t cachedDraws;
  /// The "<OGL_bboxOptTraceFileName>.log" file, or standard output.
  FILE* trace;
  bool ownsTrace;
};

/// Makes the context's cache when OGL_bboxOptEnable is nonzero (-1 picks
/// 2 under OGL_nullHardware, else 1). When it cannot be made the
/// optimisation is switched off for the process.
void initBboxOptState(GlContext* ctx);

/// Ends the context's cache, if any; with a positive OGL_bboxOptTraceLevel
/// the number of cached draws is traced first.
void destroyBboxOptState(GlContext* ctx);

/// The context's cache; null when the optimisation is off.
BboxDrawCache* bboxDrawCache(GlContext* ctx);

} // namespace qa
