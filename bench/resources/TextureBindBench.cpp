//===- bench/resources/TextureBindBench.cpp - Texture binding costs -------===//
//
// glBindTexture alternating two existing 2D textures on one unit, called
// through the platform dispatch table of the driver loaded on the
// simulated device, with the context's name table unshared and shared with
// a second context; and nextGenerationStamp uncontended.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "core/resources/TextureObject.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;

void bindAlternating(benchmark::State &State, bool Share) {
  BenchContext Bench(Share);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Gen = reinterpret_cast<void (*)(GLsizei, GLuint *)>(platform::glapiEntry("glGenTextures"));
  auto *Bind = reinterpret_cast<void (*)(GLenum, GLuint)>(platform::glapiEntry("glBindTexture"));
  GLuint Names[2] = {};
  Gen(2, Names);
  Bind(GL_TEXTURE_2D, Names[0]);
  Bind(GL_TEXTURE_2D, Names[1]);
  for (auto _ : State) {
    Bind(GL_TEXTURE_2D, Names[0]);
    Bind(GL_TEXTURE_2D, Names[1]);
  }
  State.SetItemsProcessed(State.iterations() * 2);
  Bind(GL_TEXTURE_2D, 0);
}

void BindTextureUnshared(benchmark::State &State) { bindAlternating(State, false); }
BENCHMARK(BindTextureUnshared);

void BindTextureShared(benchmark::State &State) { bindAlternating(State, true); }
BENCHMARK(BindTextureShared);

void GenerationStamp(benchmark::State &State) {
  for (auto _ : State)
    benchmark::DoNotOptimize(nextGenerationStamp());
}
BENCHMARK(GenerationStamp);

} // namespace
