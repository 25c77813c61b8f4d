//===- bench/resources/VertexArrayBench.cpp - Pointer re-specification ----===//
//
// glVertexAttribPointer and glVertexPointer re-specifying an unchanged
// format with a new buffer offset, as applications do before each draw,
// called through the platform dispatch table of the driver loaded on the
// simulated device in a compatibility context.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;

/// A buffer bound to GL_ARRAY_BUFFER.
void bindArrayBuffer() {
  GLuint Name = 0;
  reinterpret_cast<void (*)(GLsizei, GLuint *)>(platform::glapiEntry("glGenBuffers"))(1, &Name);
  reinterpret_cast<void (*)(GLenum, GLuint)>(platform::glapiEntry("glBindBuffer"))(GL_ARRAY_BUFFER, Name);
}

const void *offset(uintptr_t Bytes) { return reinterpret_cast<const void *>(Bytes); }

void VertexAttribPointerNewOffset(benchmark::State &State) {
  BenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  bindArrayBuffer();
  auto *Pointer = reinterpret_cast<void (*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *)>(
      platform::glapiEntry("glVertexAttribPointer"));
  Pointer(0, 4, GL_FLOAT, GL_FALSE, 32, offset(0));
  for (auto _ : State) {
    Pointer(0, 4, GL_FLOAT, GL_FALSE, 32, offset(16));
    Pointer(0, 4, GL_FLOAT, GL_FALSE, 32, offset(48));
  }
  State.SetItemsProcessed(State.iterations() * 2);
}
BENCHMARK(VertexAttribPointerNewOffset);

void VertexPointerNewOffset(benchmark::State &State) {
  BenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  bindArrayBuffer();
  auto *Pointer =
      reinterpret_cast<void (*)(GLint, GLenum, GLsizei, const void *)>(platform::glapiEntry("glVertexPointer"));
  Pointer(3, GL_FLOAT, 0, offset(0));
  for (auto _ : State) {
    Pointer(3, GL_FLOAT, 0, offset(12));
    Pointer(3, GL_FLOAT, 0, offset(36));
  }
  State.SetItemsProcessed(State.iterations() * 2);
}
BENCHMARK(VertexPointerNewOffset);

} // namespace
