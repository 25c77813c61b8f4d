//===- bench/resources/BindlessHandleBench.cpp - Implicit handle look-up --===//
//
// The draw-time implicit look-up of a texture handle that already exists:
// the descriptor hash, the look-ups of the texture's entry and of the
// handle, the texture found by name and the use appended to the batch's
// list with its reference; the list is swept (the references dropped) once
// per 1024 handles, as a batch restart would.
//
//===----------------------------------------------------------------------===//

#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/TextureObject.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace qa {
namespace {

constexpr uint32_t kTextureName = 7;
constexpr uint32_t kHandlesPerBatch = 1024;

/// Hands out the one texture of the benchmark; destroys nothing.
class OneTextureFactory : public ObjectFactoryOps {
public:
  explicit OneTextureFactory(TextureObject* texture) : texture_(texture) {}
  NamedObjectHeader* create(GlContext*, uint32_t name) override {
    texture_->name = name;
    texture_->factory = this;
    texture_->refCount.store(1);
    return texture_;
  }
  void destroy(GlContext*, NamedObjectHeader*) override {}

private:
  TextureObject* texture_;
};

void BM_ImplicitLookupOfAnExistingTextureHandle(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  auto texture = std::make_unique<TextureObject>();
  texture->targetIndex = TextureTarget2D;
  OneTextureFactory factory(texture.get());
  ctx->textureTable = createNameTable(NameSpace::Texture, 0);
  ctx->bindlessHandleTable = createBindlessHandleTable();
  BindlessHandleTable* table = ctx->bindlessHandleTable;
  if (!ctx->textureTable || !table || !insertNewObject(ctx->textureTable, ctx, &factory, kTextureName)) {
    state.SkipWithError("no context to look up in");
    return;
  }
  const uint32_t descriptor[6] = {uint32_t(HandleKind::Texture), kTextureName, 0, 0, 0, 0};
  const uint64_t key = uint64_t(37) << 32 | 1;
  TextureHandleEntry entry{};
  entry.surfaceIndex = 1;
  entry.handles.insert(hashBindlessWords(descriptor, 6), key);
  table->handlesByTexture.insert(kTextureName, entry);
  table->handleInfo.insert(key, HandleInfo{HandleKind::Texture, kTextureName, 0, 0, 0, 0, 0});
  table->handlesInUse = 1;

  uint32_t inBatch = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getTextureHandleCore(table, ctx, kTextureName));
    if (++inBatch == kHandlesPerBatch) {
      sweepNonResident(table, ctx);
      inBatch = 0;
    }
  }
  if (getTextureHandleCore(table, ctx, kTextureName) == 0)
    state.SkipWithError("the handle was not found");
  state.SetItemsProcessed(state.iterations());
  sweepNonResident(table, ctx);
  table->handlesByTexture.find(kTextureName)->handles.release();
  table->handlesByTexture.release();
  table->handleInfo.release();
  ctx->bindlessHandleTable = nullptr;
  destroyBindlessHandleTable(nullptr, table);
  destroyNameTable(ctx, ctx->textureTable);
  ctx->textureTable = nullptr;
  freeGlContext(ctx);
}
BENCHMARK(BM_ImplicitLookupOfAnExistingTextureHandle);

} // namespace
} // namespace qa
