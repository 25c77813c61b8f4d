//===- bench/resources/TransformFeedbackCountBench.cpp - CPU vertex counts ===//
//
// The CPU-side count of captured vertices one draw makes while capture
// runs: a triangle draw of 300 vertices into two buffers of a layout with
// room to spare, on a hand-made object whose program has its layout. The
// positions are reset before they reach the end, so every iteration
// advances them.
//
//===----------------------------------------------------------------------===//

#include "core/context/ObjectKinds.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/BufferUploader.h"
#include "hw/GpuResource.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace qa {
namespace {

constexpr int64_t kBufferBytes = int64_t(1) << 40;

void BM_AccumulateTransformFeedbackVertices(benchmark::State& State) {
  ProgramMetadataImpl* metadata = ProgramMetadata::create();
  metadata->xfbVaryings = new XfbVaryingList;
  metadata->xfbVaryings->declarationBufferCount = 2;
  metadata->xfbVaryings->declarationStrides[0] = 16;
  metadata->xfbVaryings->declarationStrides[1] = 32;
  ProgramObject program;
  program.metadata = metadata;

  LinearBufferResource block;
  BufferUploader uploader{};
  uploader.resource = &block;
  BufferObject buffer;
  std::memset(static_cast<void*>(&buffer), 0, sizeof buffer);
  buffer.size = kBufferBytes;
  buffer.store.uploader = &uploader;

  TransformFeedbackObject object;
  initTransformFeedbackObject(&object, nullptr, 1);
  object.cpuCounting = 1;
  object.state = kTransformFeedbackActive;
  object.xfbProgram = &program;
  for (uint32_t i = 0; i < 2; ++i)
    object.bindings[i].activeBuffer = &buffer;

  for (auto _ : State) {
    accumulateTransformFeedbackVertices(&object, GL_TRIANGLES, 300, 1);
    if (object.bindings[1].writePosition > kBufferBytes / 2) {
      object.bindings[0].writePosition = 0;
      object.bindings[1].writePosition = 0;
    }
    benchmark::DoNotOptimize(object.bindings[0].writePosition);
  }
  object.xfbProgram = nullptr;
  for (uint32_t i = 0; i < 2; ++i)
    object.bindings[i].activeBuffer = nullptr;
  program.metadata = nullptr;
  ProgramMetadata::release(metadata);
}
BENCHMARK(BM_AccumulateTransformFeedbackVertices);

} // namespace
} // namespace qa
