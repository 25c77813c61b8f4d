//===- bench/arb/LightProductsBench.cpp - Draw-time light products ---------===//
//
// updateLightProducts with every light's products of both faces and both
// scene colours due, as after a material change that touches them all,
// which is the most the draw-time update does for lighting.
//
//===----------------------------------------------------------------------===//

#include "core/arb/FixedFunctionLighting.h"
#include "core/context/GlContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace qa;

void fillColour(float* colour, float base) {
  for (int i = 0; i < 4; ++i)
    colour[i] = base + 0.0625f * float(i);
}

void BM_LightProductsOfEightLightsAndBothFaces(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  for (uint32_t n = 0; n < kLightCount; ++n) {
    LightRecord& light = ctx->lighting.lights[n];
    fillColour(light.ambient, 0.1f * float(n));
    fillColour(light.diffuse, 0.2f + 0.05f * float(n));
    fillColour(light.specular, 0.3f + 0.02f * float(n));
  }
  for (MaterialRecord& material : ctx->raster.materials) {
    fillColour(material.ambient, 0.2f);
    fillColour(material.diffuse, 0.8f);
    fillColour(material.specular, 0.5f);
    fillColour(material.emission, 0.05f);
    material.diffuseAlpha = material.diffuse[3];
  }
  fillColour(ctx->lighting.modelAmbient, 0.2f);
  ctx->raster.vertexProgramStateChanges = ProgramStateGroup::LightProducts | ProgramStateGroup::LightModelAndSceneColors;
  for (auto _ : state) {
    ctx->lighting.frontProductsDirty = ctx->lighting.backProductsDirty = 0x1FFFF;
    updateLightProducts(ctx);
    benchmark::DoNotOptimize(ctx->lighting.lights[kLightCount - 1].lightProducts[BackSpecularProduct][0]);
  }
  freeGlContext(ctx);
}
BENCHMARK(BM_LightProductsOfEightLightsAndBothFaces);

} // namespace
