//===- bench/resources/TextureCompletenessBench.cpp - Completeness check ---===//
//
// The sampling completeness check of an unchanged 2D texture whose full
// mip chain (512 x 512 down to 1 x 1) was verified before: the fast path
// of one mask test per face that every draw sampling the texture takes.
//
//===----------------------------------------------------------------------===//

#include "core/context/GlContext.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace qa {
namespace {

constexpr uint32_t kChainLevels = 10;

void BM_CompletenessOfAVerifiedMipChain(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  ctx->info.limits.textureLevelCount = 15;
  TextureImage images[kChainLevels] = {};
  TextureImage* levels[15] = {};
  for (uint32_t n = 0; n < kChainLevels; ++n) {
    images[n].level = int32_t(n);
    images[n].width = images[n].height = 512 >> n;
    images[n].depth = 1;
    images[n].internalFormat = GL_RGBA8;
    images[n].levelsFromHere = int32_t(kChainLevels - n);
    levels[n] = &images[n];
  }
  TextureImage empty{};
  for (uint32_t n = kChainLevels; n < 15; ++n)
    levels[n] = &empty;
  auto texture = std::make_unique<TextureObject>();
  texture->targetIndex = TextureTarget2D;
  texture->faceCount = 1;
  texture->faces[0].levels = levels;
  texture->maxLevel = 1000;
  SamplerParams sampler{};
  sampler.minFilter = FilterLinearMipmapLinear;
  uint32_t mask = 0;
  if (!checkTextureCompleteness(ctx, texture.get(), sampler, mask) || mask != (1u << kChainLevels) - 1) {
    state.SkipWithError("the chain is not complete");
    freeGlContext(ctx);
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(checkTextureCompleteness(ctx, texture.get(), sampler, mask));
    benchmark::DoNotOptimize(mask);
  }
  state.SetItemsProcessed(state.iterations());
  freeGlContext(ctx);
}
BENCHMARK(BM_CompletenessOfAVerifiedMipChain);

} // namespace
} // namespace qa
