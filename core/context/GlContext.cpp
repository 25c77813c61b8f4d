// Allocation of the GL context block.
#include "core/context/GlContext.h"

#include <cstdlib>
#include <new>

namespace qa {

GlContext* allocateGlContext() {
  constexpr size_t kSlack = alignof(GlContext) - 1;
  void* block = std::calloc(1, sizeof(GlContext) + kSlack);
  if (!block)
    return nullptr;
  // Rounding up moves the address by at most 63 bytes, which the slack covers: 0x1010 becomes
  // 0x1040.
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + kSlack) & ~uintptr_t(kSlack);
  // The empty parentheses zero fields that have no initialiser; without them their values would be
  // indeterminate despite calloc.
  GlContext* ctx = new (reinterpret_cast<void*>(aligned)) GlContext();
  ctx->rawAllocation = block;
  return ctx;
}

void freeGlContext(GlContext* ctx) {
  if (!ctx)
    return;
  // Read before the destructor ends the object's lifetime; free needs calloc's own address, which
  // may lie below ctx.
  void* block = ctx->rawAllocation;
  ctx->~GlContext();
  std::free(block);
}

} // namespace qa
