//===- bench/arb/ProgramKeyBench.cpp - Fixed-function program keys --------===//
//
// The work a draw that changed some state does before it knows that its
// generated programs are still the last ones: build the fixed-function
// vertex key or the texture-environment key and compare it with the key of
// the last lookup; for a changed key, the hash that the cache lookup
// starts from; and a changed key found in a full cache by its hash.
//
//===----------------------------------------------------------------------===//

#include "core/arb/FixedFunctionVertexProgram.h"
#include "core/arb/TexEnvProgram.h"
#include "core/context/GlContext.h"
#include "core/resources/TextureEnvironment.h"
#include "hw/GeneratedProgramCache.h"

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstdint>

namespace {

using namespace qa;

/// Lighting with three lights (one positional spot), two-sided, colour
/// material, and coordinate generation on two units.
void setUpLitTexturedState(GlContext* ctx) {
  ctx->raster.enables |= CapLighting | CapColorMaterial | CapNormalize | CapFog;
  ctx->lighting.lightEnableMask = 0x7;
  ctx->lighting.twoSided = 1;
  ctx->lighting.colorMaterialFace = GL_FRONT_AND_BACK;
  ctx->lighting.colorMaterialProperty = 4;
  ctx->lighting.lights[1].eyePosition[3] = 1.0f;
  ctx->lighting.lights[1].isSpotLight = 1;
  ctx->textureEnvironment.texGenEnableMask = 0x33;
  for (uint32_t unit = 0; unit < 2; ++unit)
    for (uint32_t coord = 0; coord < 4; ++coord)
      ctx->textureEnvironment.texGen[unit][coord].mode = TexGenObjectLinear;
}

FixedFunctionVertexDrawFacts litTexturedFacts() {
  FixedFunctionVertexDrawFacts facts;
  facts.fragmentUsesFog = true;
  facts.textureEnabledAny = true;
  facts.activeTextureUnitMask = 0x3;
  facts.texCoordComponentsNeeded = 0x33;
  return facts;
}

void BM_VertexKeyBuildWithLastKeyHit(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  setUpLitTexturedState(ctx);
  const FixedFunctionVertexDrawFacts facts = litTexturedFacts();
  const FixedFunctionVertexKey last = buildFixedFunctionVertexKey(ctx, facts);
  for (auto _ : state) {
    const FixedFunctionVertexKey key = buildFixedFunctionVertexKey(ctx, facts);
    benchmark::DoNotOptimize(key == last);
  }
  freeGlContext(ctx);
}
BENCHMARK(BM_VertexKeyBuildWithLastKeyHit);

/// Four units: modulate RGBA, a combine with a constant and an inverted
/// operand, blend on RGB, add on luminance-alpha.
struct TexEnvBenchDraw {
  TexEnvUnitState env[kTexEnvKeyUnits] = {};
  TexEnvKeyInputs inputs;
  TexEnvBenchDraw() {
    inputs.unitCount = 8;
    inputs.textureEnabledAny = true;
    inputs.enabledUnits = inputs.validatedUnits = 0xF;
    const int32_t modes[4] = {TexEnvModulate, TexEnvCombine, TexEnvBlend, TexEnvAdd};
    const uint32_t formats[4] = {GL_RGBA, GL_RGBA, GL_RGB, 0x190A};
    for (uint32_t u = 0; u < kTexEnvKeyUnits; ++u) {
      env[u].envMode = u < 4 ? modes[u] : TexEnvModulate;
      env[u].sourceRgb[0] = env[u].sourceAlpha[0] = 0;
      env[u].sourceRgb[1] = env[u].sourceAlpha[1] = 3;
      env[u].sourceRgb[2] = env[u].sourceAlpha[2] = 1;
      env[u].operandRgb[0] = env[u].operandRgb[1] = 2;
      inputs.units[u] = {&env[u], u < 4, u < 4 ? formats[u] : 0, false, false, 1};
    }
    env[1].combineRgb = 4;
    env[1].operandRgb[1] = 3;
  }
};

void BM_TexEnvKeyBuildWithLastKeyHit(benchmark::State& state) {
  const TexEnvBenchDraw draw;
  TexEnvProgramKey last;
  buildTexEnvProgramKey(draw.inputs, last);
  for (auto _ : state) {
    TexEnvProgramKey key;
    buildTexEnvProgramKey(draw.inputs, key);
    benchmark::DoNotOptimize(key == last);
  }
}
BENCHMARK(BM_TexEnvKeyBuildWithLastKeyHit);

/// A changed environment: the key differs from the last one and is hashed
/// for the cache's bucket.
void BM_TexEnvKeyBuildMissAndHash(benchmark::State& state) {
  TexEnvBenchDraw draw;
  TexEnvProgramKey last;
  buildTexEnvProgramKey(draw.inputs, last);
  draw.env[3].envMode = TexEnvDecal;
  for (auto _ : state) {
    TexEnvProgramKey key;
    buildTexEnvProgramKey(draw.inputs, key);
    if (!(key == last))
      benchmark::DoNotOptimize(hashTexEnvProgramKey(key));
  }
}
BENCHMARK(BM_TexEnvKeyBuildMissAndHash);

/// Two environments drawn in turn with a full cache of 1,024 programs: each
/// key misses the last key and is found by its hash.
void BM_TexEnvKeyBuildHashHitAfterLastMiss(benchmark::State& state) {
  TexEnvBenchDraw draw;
  GeneratedProgramCache cache;
  cache.init(GeneratedProgramCache::kTexEnvKeyWords);
  cache.configure(GeneratedProgramCache::kTexEnvCapacity);
  // Stand-in programs: the cache only hands the pointers back.
  static char programs[GeneratedProgramCache::kTexEnvCapacity];
  for (uint32_t n = 0; n < GeneratedProgramCache::kTexEnvCapacity; ++n) {
    TexEnvProgramKey key;
    buildTexEnvProgramKey(draw.inputs, key);
    key.reserved = n;
    cache.insert(nullptr, reinterpret_cast<const uint32_t*>(&key), reinterpret_cast<ArbProgram*>(&programs[n]),
                 nullptr);
  }
  const int32_t modes[2] = {TexEnvModulate, TexEnvDecal};
  for (int32_t mode : modes) {
    draw.env[3].envMode = mode;
    TexEnvProgramKey key;
    buildTexEnvProgramKey(draw.inputs, key);
    cache.insert(nullptr, reinterpret_cast<const uint32_t*>(&key), reinterpret_cast<ArbProgram*>(&programs[mode]),
                 nullptr);
  }
  uint32_t turn = 0;
  for (auto _ : state) {
    draw.env[3].envMode = modes[turn++ & 1];
    TexEnvProgramKey key;
    buildTexEnvProgramKey(draw.inputs, key);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&key);
    ArbProgram* program = cache.lookupLast(words);
    if (!program)
      program = cache.lookup(words);
    benchmark::DoNotOptimize(program);
  }
  cache.empty(nullptr);
}
BENCHMARK(BM_TexEnvKeyBuildHashHitAfterLastMiss);

} // namespace
