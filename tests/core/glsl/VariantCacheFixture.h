// GL contexts whose hardware halves run on a kernel port that keeps every
// buffer, and a counting stand-in for the back-end compile: each request
// is counted and answered with an executable whose StageKernelInfo holds a
// small kernel, so uploads and hardware-state builds run for real.
#pragma once

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "tests/hw/HardwareHalfFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qa {

/// The stand-in back end's bookkeeping, shared by every test of the
/// executable (the compile hook has no user argument).
struct ShaderCompilerContext;
struct ShaderPlatformBlock;

/// A compiler context of the front end alone on \p platform (kept in a
/// file of its own: the front end's headers and the hardware side's do not
/// meet in one file).
ShaderCompilerContext *createTestCompilerContext(ShaderPlatformBlock *platform);
void destroyTestCompilerContext(ShaderCompilerContext *compiler);

struct CountingBackEnd {
  static std::atomic<int> compiles;
  /// The next this many requests fail.
  static std::atomic<int> failures;
  /// The push entries the next executables describe (2 bytes each) and
  /// their slot mask.
  static std::vector<uint8_t> pushEntries;
  static uint16_t slotMask;
  /// The gathered-buffer count of the next StageKernelInfos, and the
  /// binding words (bytes 32 and 36) of the next outputs of the stages
  /// whose output has them.
  static uint32_t gatheredCount;
  static uint32_t bindingWords[2];
  /// The next outputs carry no StageKernelInfo (so no buffers are made).
  static bool withoutKernelInfo;

  static void reset() {
    compiles = 0;
    failures = 0;
    pushEntries.clear();
    slotMask = 0;
    gatheredCount = 0;
    bindingWords[0] = bindingWords[1] = 0;
    withoutKernelInfo = false;
  }

  /// An executable of \p stage in the shape the back end returns one.
  static ExecutableShader *makeExecutable(uint8_t stage);
  static bool compile(GlContext *ctx, ShaderVariantCache &cache, const NosRecord &record, CompiledVariant &variant);
};

/// One GL context on the shared fake port.
class CacheContext {
public:
  CacheContext(FakeKernelPort &port, const HardwareInfoView &hardware) {
    ctx = allocateGlContext();
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    attached = attachHardwareContext(*gpu, &port, hardware, false);
    // A compiler context on the hardware half's platform block, so that
    // executables made for the context carry its compiler kind.
    ctx->shaderCompilerContext = createTestCompilerContext(gpu->indirectState.shaderPlatform);
  }
  ~CacheContext() {
    destroyTestCompilerContext(ctx->shaderCompilerContext);
    destroyHardwareContext(*gpu);
    gpu->~GpuContextState();
    freeGlContext(ctx);
  }
  CacheContext(const CacheContext &) = delete;
  CacheContext &operator=(const CacheContext &) = delete;

  HardwareContext &hw() { return gpu->hardware; }

  GlContext *ctx = nullptr;
  GpuContextState *gpu = nullptr;
  bool attached = false;
};

/// A fixture with one context, stage metadata and the compile info of a
/// stage built on the counting back end.
class VariantCacheFixture : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    // The process-wide shader mutex, as the driver's load creates it.
    static const bool globals = initDriverGlobals();
    ASSERT_TRUE(globals);
    CountingBackEnd::reset();
    // The compiler kind whose outputs the accessors answer.
    platform.eRenderCoreFamily = CoreFamily(12);
    main = std::make_unique<CacheContext>(port, hardware);
    ASSERT_TRUE(main->attached);
  }
  void TearDown() override {
    for (ShaderVariantCache *&cache : caches)
      destroyShaderVariantCache(main->gpu, cache);
    for (ShaderMetadata *m : metadata)
      ShaderMetadata::release(m);
    main.reset();
    HardwareHalfFixture::TearDown();
  }

  /// Stage metadata owned by the fixture.
  ShaderMetadata *newMetadata(uint8_t stage) {
    ShaderMetadata *m = createShaderMetadata(stage);
    metadata.push_back(m);
    return m;
  }

  /// The compile info of \p stage with \p key, compiled by the counting
  /// back end; the IR is a placeholder the stand-in never reads.
  ShaderStageCompileInfo compileInfo(uint8_t stage, const void *key) {
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, main->ctx, nullptr, newMetadata(stage), stage, nullptr, key, 1, 0, nullptr);
    info.serialisedIr.reset();
    info.compileVariant = CountingBackEnd::compile;
    // A non-null IR marker keeps the fragment stage from being empty.
    info.intermediateShader = placeholderIr(stage);
    return info;
  }

  /// A cache kept by the fixture until TearDown.
  template <typename Cache> Cache *create(const ShaderStageCompileInfo &info, GlContext *ctx = nullptr) {
    ShaderVariantCache *cache = createShaderVariantCache(ctx ? ctx : main->ctx, info);
    if (cache)
      caches.push_back(cache);
    return static_cast<Cache *>(cache);
  }

  IntermediateShader *placeholderIr(uint8_t stage);

  std::unique_ptr<CacheContext> main;
  std::vector<ShaderVariantCache *> caches;
  std::vector<ShaderMetadata *> metadata;
  std::vector<std::unique_ptr<IntermediateShader>> irs;
};

} // namespace qa
