//===- platform/gpu/ShaderExecutor.h - Running a stage's kernel -----------===//
//
// What the 3D pipeline and the compute walker ask of whatever runs kernels:
// a batch of vertex invocations, a 2x2 pixel quad, a compute group. The
// pipeline does everything fixed-function (vertex fetch, clipping,
// rasterisation, interpolation, depth, stencil, blending); an executor only
// runs the kernel at the stage's kernel address with the stage's
// resources. The kernel runtime implements it and installs itself with
// setShaderExecutor; without one, or when a kernel cannot be run, the
// executor reports the missing piece by name and the batch is marked not
// rendered.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_SHADEREXECUTOR_H
#define QA_PLATFORM_GPU_SHADEREXECUTOR_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/StageResources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::gpu {

/// Vertex-entry slots: four 32-bit words each.
constexpr unsigned MaxVertexSlots = 32;
constexpr unsigned MaxRenderTargets = 8;

struct Slot {
  uint32_t W[4] = {0, 0, 0, 0};
};

/// One vertex invocation's inputs: the attributes the vertex elements
/// fetched and converted (element i in Attributes[i]) and system values.
struct VertexInvocation {
  Slot Attributes[MaxVertexSlots];
  uint32_t AttributeCount = 0;
  uint32_t VertexId = 0, InstanceId = 0, BaseVertex = 0, BaseInstance = 0;
};

/// One vertex's outputs: the clip-space position, point size, clip
/// distances and the output slots (slot k as the kernel writes it; the
/// attribute routing picks fragment inputs from them).
struct VertexResult {
  float Position[4] = {0, 0, 0, 1};
  float PointSize = 1.0f;
  float ClipDistance[8] = {};
  uint32_t ClipDistanceCount = 0;
  Slot Outputs[MaxVertexSlots];
};

/// A 2x2 quad of pixels, lanes in the order (x, y), (x+1, y), (x, y+1),
/// (x+1, y+1). Lanes outside LaneMask are helper lanes: they run so that
/// derivatives exist, and nothing they output is kept.
struct PixelQuad {
  uint32_t LaneMask = 0;
  /// Window position of each lane's centre (x + 0.5, y + 0.5), its depth
  /// and 1/w.
  float Position[4][4] = {};
  bool FrontFacing = true;
  uint32_t SampleId = 0;
  /// Fragment inputs per lane, already interpolated (perspective-correct,
  /// or taken from the provoking vertex for flat inputs).
  Slot Inputs[4][MaxVertexSlots];
  uint32_t InputCount = 0;
};

struct PixelResult {
  Slot Color[MaxRenderTargets][4];
  float Depth[4] = {};
  bool DepthWritten = false;
  /// Lanes the kernel discarded.
  uint32_t DiscardMask = 0;
};

struct ComputeGroup {
  uint32_t GroupId[3] = {0, 0, 0};
  uint32_t LocalSize[3] = {1, 1, 1};
  uint32_t GroupCount[3] = {1, 1, 1};
  uint32_t SharedBytes = 0;
};

class ShaderExecutor {
public:
  virtual ~ShaderExecutor() = default;
  /// Runs the stage's kernel for every invocation; false with Missing set
  /// to the name of what could not be run.
  virtual bool runVertices(const GpuMemory &Memory, const StageResources &Stage,
                           const std::vector<VertexInvocation> &In, std::vector<VertexResult> &Out,
                           std::string &Missing) = 0;
  virtual bool runPixelQuad(const GpuMemory &Memory, const StageResources &Stage, const PixelQuad &In,
                            PixelResult &Out, std::string &Missing) = 0;
  virtual bool runComputeGroup(const GpuMemory &Memory, const StageResources &Stage, const ComputeGroup &In,
                               std::string &Missing) = 0;
};

/// The executor the GPU uses; null when no kernel runtime is installed.
ShaderExecutor *shaderExecutor();
/// Installs (or, with null, removes) the executor; returns the previous one.
ShaderExecutor *setShaderExecutor(ShaderExecutor *Executor);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_SHADEREXECUTOR_H
