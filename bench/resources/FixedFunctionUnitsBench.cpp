//===- bench/resources/FixedFunctionUnitsBench.cpp - Fixed-function units --===//
//
// The draw-time pass over the fixed-function texture units with two units
// enabled, each sampling a complete 2D texture (a verified 256 x 256 mip
// chain) that did not change since the last draw: the per-draw cost of
// choosing the sampled textures and walking the environment chain.
//
//===----------------------------------------------------------------------===//

#include "core/context/GlContext.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace qa {
namespace {

constexpr uint32_t kChainLevels = 9;
constexpr uint32_t kLevelSlots = 15;

/// A 2D texture with a full, verified mip chain over \p images.
std::unique_ptr<TextureObject> completeTexture(TextureImage (&images)[kChainLevels],
                                               TextureImage* (&levels)[kLevelSlots], TextureImage& empty) {
  for (uint32_t n = 0; n < kChainLevels; ++n) {
    images[n].level = int32_t(n);
    images[n].width = images[n].height = 256 >> n;
    images[n].depth = 1;
    images[n].internalFormat = GL_RGBA8;
    images[n].levelsFromHere = int32_t(kChainLevels - n);
    levels[n] = &images[n];
  }
  for (uint32_t n = kChainLevels; n < kLevelSlots; ++n)
    levels[n] = &empty;
  auto texture = std::make_unique<TextureObject>();
  texture->targetIndex = TextureTarget2D;
  texture->faceCount = 1;
  texture->faces[0].levels = levels;
  texture->maxLevel = 1000;
  texture->sampler.minFilter = FilterLinearMipmapLinear;
  return texture;
}

void BM_TwoEnabledUnitsWithUnchangedTextures(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  ctx->info.limits.textureLevelCount = kLevelSlots;
  ctx->info.hardwareLimits.fixedFunctionTextureUnits = 8;
  initTextureEnvironment(ctx);
  TextureImage images[2][kChainLevels] = {};
  TextureImage* levels[2][kLevelSlots] = {};
  TextureImage empty{};
  std::unique_ptr<TextureObject> textures[2] = {completeTexture(images[0], levels[0], empty),
                                                completeTexture(images[1], levels[1], empty)};
  for (uint32_t u = 0; u < 2; ++u) {
    ctx->texture.textureUnits[u].boundTexture[TextureTarget2D] = textures[u].get();
    ctx->raster.unitEffectiveTarget[u] = int8_t(TextureTarget2D);
  }
  for (uint32_t u = 2; u < kTextureUnitCount; ++u)
    ctx->raster.unitEffectiveTarget[u] = -1;
  ctx->raster.anyUnitEnabled = 1;
  validateFixedFunctionTextureUnits(ctx);
  if (ctx->textureEnvironment.fixedFunctionEnabledUnits != 0b11u) {
    state.SkipWithError("the two units do not sample their textures");
    freeGlContext(ctx);
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(validateFixedFunctionTextureUnits(ctx));
  state.SetItemsProcessed(state.iterations());
  freeGlContext(ctx);
}
BENCHMARK(BM_TwoEnabledUnitsWithUnchangedTextures);

} // namespace
} // namespace qa
