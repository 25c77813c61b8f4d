// The seam between the resources folder and the internal-blit engine.
#include "core/resources/InternalBlitRequest.h"

#include <atomic>

namespace qa {
namespace {

std::atomic<InternalBlitEngine> gEngine{nullptr};

} // namespace

void setInternalBlitEngine(InternalBlitEngine engine) { gEngine.store(engine, std::memory_order_release); }

bool executeInternalBlitSimple(GlContext* ctx, const InternalBlitRequest& request) {
  const InternalBlitEngine engine = gEngine.load(std::memory_order_acquire);
  return engine && engine(ctx, request);
}

} // namespace qa
