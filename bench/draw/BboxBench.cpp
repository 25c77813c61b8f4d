//===- bench/draw/BboxBench.cpp - Bounding-box culling ---------------------===//
//
// The chunk pass of a built draw of 1000 chunks (half of them outside the
// frustum, in runs of five) and the key lookup of a draw in a full cache of
// 1000 entries.
//
//===----------------------------------------------------------------------===//

#include "core/draw/BboxDrawCache.h"
#include "core/draw/BoundingBoxCulling.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace qa;

constexpr uint32_t kChunks = 1000;
constexpr uint32_t kSplit = 198;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

/// One triangle per vertex triple, every chunk's triangles at x = 0 or, in
/// runs of five chunks, at x = 5.
void builtEntry(BboxDrawEntry& entry) {
  std::vector<float> points;
  std::vector<uint16_t> indices;
  for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
    const float x = (chunk / 5) % 2 ? 5.0f : 0.0f;
    const uint16_t first = uint16_t(points.size() / 3);
    points.insert(points.end(), {x - 0.1f, 0, 0, x + 0.1f, 0, 0, x, 0.1f, 0});
    for (uint32_t i = 0; i < kSplit; ++i)
      indices.push_back(uint16_t(first + i % 3));
  }
  const draw::BboxBuildSource source{indices.data(),
                                     uint32_t(indices.size()),
                                     reinterpret_cast<uint8_t*>(points.data()),
                                     points.size() * sizeof(float),
                                     0,
                                     12,
                                     kSplit,
                                     false};
  draw::buildBboxChunks(entry, source);
}

void ChunkPassOfAThousandChunks(benchmark::State& state) {
  BboxDrawEntry entry{};
  builtEntry(entry);
  draw::BboxFrustum frustum{};
  draw::bboxFrustumPlanes(kIdentity, frustum);
  uint64_t drawn = 0;
  auto sink = [](void* user, const draw::BboxRun& run) { *static_cast<uint64_t*>(user) += run.count; };
  for (auto _ : state) {
    draw::cullBboxDraw(entry, frustum, draw::kBboxChunksOnly, kSplit, 0, draw::BboxRunSink{sink, &drawn});
    benchmark::DoNotOptimize(drawn);
  }
  std::free(entry.chunks);
}
BENCHMARK(ChunkPassOfAThousandChunks);

void LookupOfACachedDraw(benchmark::State& state) {
  BboxDrawCache cache{};
  bboxCacheCreate(cache);
  BboxDrawKey key{};
  for (uint32_t i = 0; i < kBboxCacheCapacity; ++i) {
    key.words[1] = 999 + i;
    key.words[7] = 1 + i % 16;
    bboxCacheInsert(cache, key, BboxDrawEntry{});
  }
  key.words[1] = 999 + 500;
  key.words[7] = 1 + 500 % 16;
  for (auto _ : state)
    benchmark::DoNotOptimize(bboxCacheFind(cache, key));
  bboxCacheDestroy(cache);
}
BENCHMARK(LookupOfACachedDraw);

} // namespace
