// A bare context for the GLSL benchmarks that drive the object code without
// a device: the context with its GLSL name table and program manager,
// current on the calling thread while the object lives.
#ifndef QA_BENCH_GLSL_BAREGLSLCONTEXT_H
#define QA_BENCH_GLSL_BAREGLSLCONTEXT_H

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/glsl/ProgramManager.h"

namespace qa::bench {

class BareGlslContext {
public:
  /// ctx stays null when the context cannot be had; the table cell or the
  /// program manager may be null when their allocation failed.
  BareGlslContext() {
    ctx = allocateGlContext();
    if (!ctx)
      return;
    currentContextTls().currentContext = ctx;
    ctx->glslTableCell = createGlslNameTableCell(ctx, 0);
    ctx->programManager = createProgramManager(ctx);
  }

  ~BareGlslContext() {
    if (!ctx)
      return;
    destroyProgramManager(ctx, ctx->programManager);
    destroyGlslNameTable(ctx, ctx->glslTableCell);
    currentContextTls().currentContext = nullptr;
    freeGlContext(ctx);
  }

  BareGlslContext(const BareGlslContext&) = delete;
  BareGlslContext& operator=(const BareGlslContext&) = delete;

  GlContext* ctx = nullptr;
};

} // namespace qa::bench

#endif // QA_BENCH_GLSL_BAREGLSLCONTEXT_H
