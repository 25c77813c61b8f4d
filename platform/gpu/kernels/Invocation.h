//===- platform/gpu/kernels/Invocation.h - What a running kernel sees -----===//
//
// The state the reference definitions of the intrinsics read and write:
// the run (the kernel, its resources, push constants, shared memory) and
// the lane that is running now. The runtime sets both before it calls a
// kernel's entry; the definitions reach them through current().
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_INVOCATION_H
#define QA_PLATFORM_GPU_KERNELS_INVOCATION_H

#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qa::gpu {

/// System values by the index "DCL.SystemValue" takes.
constexpr uint32_t kSystemValueCount = 32;
constexpr uint32_t kSystemPixelX = 0, kSystemPixelY = 1, kSystemPixelZ = 2, kSystemInverseW = 3;
constexpr uint32_t kSystemFrontFacing = 4;
constexpr uint32_t kSystemSampleCoverage = 8, kSystemSampleIndex = 9;
constexpr uint32_t kSystemGroupId = 14, kSystemLocalId = 17;
constexpr uint32_t kSystemPrimitiveId = 5, kSystemDomainPoint = 21;

constexpr size_t kNullBufferBytes = 64 * 1024;

/// One lane (an invocation).
struct LaneState {
  uint32_t index = 0;
  uint32_t system[kSystemValueCount] = {};
  /// Input slot s at inputs[s] (inputCount of them).
  const Slot *inputs = nullptr;
  uint32_t inputCount = 0;
  uint32_t vertexId = 0;
  /// Vertex stage: where OUTPUT goes.
  VertexResult *vertex = nullptr;
  /// Geometry stage: the input primitive's vertices, the invocation's
  /// primitive and invocation ids, and where its emitted vertices go.
  const VertexResult *primitive = nullptr;
  uint32_t primitiveVertices = 0;
  uint32_t primitiveId = 0, invocationId = 0;
  GeometryEmission *emission = nullptr;
  /// Hull stage: the patch the lanes write (and read back); domain stage:
  /// the patch they read.
  PatchData *patchOut = nullptr;
  const PatchData *patchIn = nullptr;
  /// Pixel stage: a helper lane (outside the primitive), the lane's
  /// discard, colours and depth.
  bool helper = false;
  bool discarded = false;
  Slot colour[kMaxRenderTargets] = {};
  uint32_t colourWritten = 0;
  /// Targets written from halves, and those halves' own bits.
  uint32_t colourNarrow = 0;
  uint16_t colourHalf[kMaxRenderTargets][4] = {};
  float depth = 0.0f;
  bool depthWritten = false;
};

/// Values the lanes of a quad (or group) hand each other at a meeting,
/// double-buffered by the meeting's parity.
struct LaneExchange {
  std::vector<float> values[2];
};

/// One run of a kernel over its lanes.
struct RunState {
  const Kernel *kernel = nullptr;
  KernelAccess *access = nullptr;
  const uint32_t *pushConstants = nullptr;
  uint32_t pushConstantWords = 0;
  std::vector<uint8_t> shared;
  uint32_t groupCount[3] = {1, 1, 1};
  uint32_t targetHeight = 0;
  /// Pixel runs: the render targets' samples a pixel, and where inputs
  /// are read at other points of the pixel.
  uint32_t samples = 1;
  const InputInterpolator *interpolator = nullptr;
  std::vector<LaneState> lanes;
  /// Pixel lanes form 2x2 quads and meet for derivatives, unless the
  /// kernel cannot meet with what is bound: then they run in turn, and a
  /// meeting would be a fault.
  bool quads = false;
  bool quadsRunInTurn = false;
  LaneExchange exchange;
  /// Zero bytes a null buffer surface reads (kNullBufferBytes of them,
  /// made when first read).
  std::vector<uint8_t> nullBuffer;
  /// The push constants as memory, padded to kNullBufferBytes with zeros
  /// (made when first read).
  std::vector<uint8_t> pushBuffer;
  /// The first thing a definition could not do; the run fails with it.
  std::string problem;
};

/// Nothing bound: what code run outside the pipeline (a lone lane, a
/// test's probe) reaches.
class NoResources : public KernelAccess {
public:
  BufferRange buffer(uint32_t) override { return {}; }
  KernelImage *image(uint32_t) override { return nullptr; }
  bool sampler(uint32_t, SamplerDescription &) override { return false; }
};

struct Current {
  RunState *run = nullptr;
  LaneState *lane = nullptr;
};

/// The run and lane now executing on this thread. Defined here so that
/// the intrinsics' definitions, which ask for it at every call, reach it
/// without a call.
inline Current &current() {
  static thread_local Current now;
  return now;
}

/// Runs \p call(lane) for each lane of \p run with that lane current, on
/// stacks of their own when the lanes meet; the run's problem, if any.
RunStatus runEachLane(RunState &run, bool meeting, const std::function<void(uint32_t)> &call);

/// Records \p what as the run's problem unless one is recorded already.
void fail(const std::string &what);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_INVOCATION_H
