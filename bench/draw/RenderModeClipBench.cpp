//===- bench/draw/RenderModeClipBench.cpp - Selection and feedback clipping -===//
//
// The CPU clipping of 100 000 captured triangles, a third of them cut by
// the far plane, with the position alone (selection and the position-only
// feedback types) and with the colour too (GL_3D_COLOR feedback). Items are
// triangles.
//
//===----------------------------------------------------------------------===//

#include "core/draw/RenderModeCapture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace qa;

constexpr uint32_t kTriangles = 100000;

/// Triangle t: inside the view volume, except that every third one has a
/// vertex beyond the far plane.
std::vector<float> capturedTriangles(uint32_t outputs) {
  std::vector<float> data;
  data.reserve(size_t(kTriangles) * 3 * 4 * outputs);
  for (uint32_t t = 0; t < kTriangles; ++t) {
    const float z = t % 3 == 0 ? 2.0f : 0.5f;
    const float positions[3][4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, z, 1}, {0, 0.5f, 0, 1}};
    for (const auto& p : positions) {
      data.insert(data.end(), p, p + 4);
      for (uint32_t o = 1; o < outputs; ++o)
        data.insert(data.end(), {0.25f, 0.5f, 0.75f, 1});
    }
  }
  return data;
}

ClipPlaneSet viewVolume() {
  ClipPlaneSet set{};
  const float volume[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
  std::memcpy(set.planes, volume, sizeof volume);
  set.count = 6;
  return set;
}

void clipTriangles(benchmark::State& state, uint32_t outputs) {
  const std::vector<float> captured = capturedTriangles(outputs);
  const ClipPlaneSet planes = viewVolume();
  std::vector<float> scratch(kMaxClippedVertices * kClipVertexFloats);
  for (auto _ : state) {
    uint32_t kept = 0;
    for (uint32_t t = 0; t < kTriangles; ++t)
      kept += clipCapturedTriangle(captured.data(), scratch.data(), 3 * t, 3 * t + 1, 3 * t + 2, planes, outputs);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_ClipCapturedTrianglesPosition(benchmark::State& state) { clipTriangles(state, 1); }
void BM_ClipCapturedTrianglesPositionColour(benchmark::State& state) { clipTriangles(state, 2); }

BENCHMARK(BM_ClipCapturedTrianglesPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipCapturedTrianglesPositionColour)->Unit(benchmark::kMillisecond);

} // namespace
