//===- platform/gpu/PipelineState.h - State the batch's commands set ------===//
//
// The pipeline state as the GPU holds it after the state commands: base
// addresses, vertex input, stage kernels, binding and sampler tables, and
// the fixed-function state as raw command and record images, decoded where
// the draw uses them.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_PIPELINESTATE_H
#define QA_PLATFORM_GPU_PIPELINESTATE_H

#include "platform/gpu/StageResources.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qa::gpu {

constexpr unsigned MaxVertexBuffers = 33;
constexpr unsigned MaxVertexElements = 34;
constexpr unsigned BindingTableSize = 256;

struct VertexBufferState {
  uint64_t Address = 0;
  uint32_t Pitch = 0;
  uint32_t Size = 0;
  bool Instanced = false;
  uint32_t StepRate = 0;
};

struct VertexElementState {
  uint32_t Buffer = 0;
  bool Valid = false;
  uint32_t Format = 0;
  uint32_t Offset = 0;
  /// Component controls: 0 no store, 1 source, 2 zero, 3 1.0, 4 integer 1.
  uint8_t Control[4] = {0, 0, 0, 0};
  bool Instanced = false;
  uint32_t StepRate = 0;
};

struct StageState {
  uint64_t KernelOffset = 0;
  bool Enabled = false;
  /// Push-constant read lengths (32-byte units) and addresses, buffers 0-3.
  uint32_t ConstantLength[4] = {0, 0, 0, 0};
  uint64_t ConstantAddress[4] = {0, 0, 0, 0};
  std::array<uint32_t, BindingTableSize> BindingTable{};
  /// The pointer command's value; with edits the table above is the GPU's.
  uint32_t BindingTablePointer = 0;
  bool EditedTable = false;
  uint32_t SamplerPointer = 0;
};

struct PipelineState {
  uint64_t SurfaceStateBase = 0;
  uint64_t DynamicStateBase = 0;
  uint64_t InstructionBase = 0;

  VertexBufferState VertexBuffers[MaxVertexBuffers];
  VertexElementState VertexElements[MaxVertexElements];
  uint32_t VertexElementCount = 0;
  /// Dword 1 of the system-value command.
  uint32_t SystemValues = 0;

  uint64_t IndexAddress = 0;
  uint32_t IndexFormat = 0;
  uint32_t IndexSize = 0;
  bool CutIndexEnable = false;
  uint32_t CutIndex = 0;
  uint32_t Topology = 0;

  StageState Stages[uint32_t(Stage::Count)];
  /// The user clip distances the clipper tests (bit i: distance i), from
  /// the command of the last stage before the clipper.
  uint32_t ClipDistanceMask = 0;
  uint32_t VertexClipDistanceMask = 0;
  /// The geometry-stage command: the topology of the primitives its
  /// vertices form, its invocations per input primitive and the clip
  /// distances of its vertices.
  uint32_t GeometryTopology = 0;
  uint32_t GeometryInvocations = 1;
  uint32_t GeometryClipDistanceMask = 0;
  /// The hull command's instance count field (the output control points
  /// minus one, in four bits), the domain command's clip distances and the
  /// tessellator command (header first).
  uint32_t HullInstanceField = 0;
  uint32_t DomainClipDistanceMask = 0;
  uint32_t Tessellator[4] = {};

  /// Stream output: the declaration list's routes (bit 4s + b: stream s
  /// writes buffer b), entry counts (a byte a stream) and entries (dwords
  /// 3 on, two a entry, a 16-bit declaration a stream); each buffer's
  /// address, size in bytes and enable; the state command's enables and
  /// buffer pitches in bytes.
  struct StreamOutputBuffer {
    uint64_t Address = 0;
    uint64_t Size = 0;
    bool Enabled = false;
  };
  uint32_t StreamOutRoutes = 0;
  uint32_t StreamOutCounts = 0;
  std::vector<uint32_t> StreamOutEntries;
  StreamOutputBuffer StreamOutBuffers[4];
  bool StreamOutEnabled = false;
  bool RenderingDisabled = false;
  uint32_t StreamOutPitch[4] = {};

  // Fixed-function images, header first.
  uint32_t Clip[4] = {};
  uint32_t Setup[4] = {};
  uint32_t Raster[5] = {};
  uint32_t DepthStencil[4] = {};
  uint32_t DepthBuffer[8] = {};
  uint32_t StencilBuffer[5] = {};
  /// The hierarchical-depth buffer command (surface/HizSurface.h).
  uint32_t HizBuffer[5] = {};
  /// The clear-parameters command: dword 1 the depth clear value (a
  /// float), dword 2 bit 0 its validity.
  uint32_t ClearParams[3] = {};
  uint32_t AttributeSetup[6] = {};
  uint32_t AttributeRouting[11] = {};
  uint32_t PixelShader[12] = {};
  uint32_t PixelShaderExtra[2] = {};
  /// The windower command: dword 1 names the barycentric modes the pixel
  /// kernel is given (bit 11 up: perspective pixel, centroid, sample,
  /// then the same three linear).
  uint32_t Windower[2] = {};
  /// The polygon-stipple pattern, row i the pixels of the surface rows
  /// whose index plus the y offset is i modulo 32, bit 31 the first of
  /// the 32 columns; the offsets (x in dword 1 bits 12:8, y in bits 4:0)
  /// from the offset command.
  uint32_t PolygonStipple[32] = {};
  uint32_t PolygonStippleOffset = 0;
  uint32_t DrawingRectangle[4] = {0, 0, 0x3FFF3FFF, 0};
  uint32_t Multisample[2] = {};
  /// The sample positions, a byte per sample (x in bits 7:4, y in bits
  /// 3:0, sixteenths of a pixel): 16 samples in dwords 1-4, 8 in 5-6, 4 in
  /// 7, 2 in the low half of 8.
  uint32_t SamplePattern[9] = {};
  /// The samples a draw may write (bit i: sample i), from the sample-mask
  /// command; every sample until one comes.
  uint32_t SampleMask = 0xFFFFu;

  // Dynamic-state pointers (offsets from the dynamic-state base).
  uint32_t ClipViewportPointer = 0;
  uint32_t DepthRangePointer = 0;
  uint32_t ScissorPointer = 0;
  uint32_t ColorCalcPointer = 0;
  uint32_t BlendPointer = 0;

  // Compute: the constant load and the interface descriptor (offsets in
  // the dynamic-state heap).
  uint32_t ComputeConstantBytes = 0;
  uint32_t ComputeConstantOffset = 0;
  uint32_t InterfaceDescriptorOffset = 0;
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_PIPELINESTATE_H
