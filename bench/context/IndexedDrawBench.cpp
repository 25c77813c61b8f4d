// Indexed draw set-up on its fast path: a bound element buffer, an aligned
// offset and the index type of the draw before, handed to the tail.
#include "core/context/GlContext.h"
#include "core/context/IndexedDraw.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/BufferObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

void BM_DrawElementsCoreBoundBufferAlignedSameType(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  std::vector<uint8_t> bytes(4096);
  BufferObject elements{};
  elements.name = 1;
  elements.store.systemData = bytes.data();
  elements.store.cpuPointer = bytes.data();
  elements.store.length = uint32_t(bytes.size());
  VertexArrayObject vertexArray{};
  vertexArray.elementArrayBuffer = &elements;
  ctx->vertexArrayBindings.current = &vertexArray;
  const void* offset = reinterpret_cast<const void*>(uintptr_t(64));
  for (auto _ : state) {
    drawElementsCore(ctx, GL_TRIANGLES, 300, GL_UNSIGNED_SHORT, 2, 1, 0xFFFF, 300, offset, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  ctx->vertexArrayBindings.current = nullptr;
  freeGlContext(ctx);
}
BENCHMARK(BM_DrawElementsCoreBoundBufferAlignedSameType);

} // namespace
} // namespace qa
