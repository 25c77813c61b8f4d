//===- platform/gpu/Draw.cpp - One primitive command through the pipeline ===//
//
// Vertex fetch and format conversion, the vertex stage, primitive assembly
// (with primitive restart), stream output of each primitive before
// rasterisation (a geometry stage's other streams go there alone),
// clipping against the view volume and the
// enabled user clip distances, the viewport
// transform, rasterisation by GL's rules and the pixel stage in 2x2 quads,
// then depth, stencil, blending and colour masks on the render targets.
// With the vertex stage disabled the fetched elements are the vertex entry
// itself (header, position, then the attributes); with the clipper off and
// the viewport transform off, as the driver's internal rectangles draw,
// positions are render-target pixels, rows counted from the first.
// A rectangle list's primitive is three corners of an axis-aligned
// rectangle, (right, bottom), (left, bottom), (left, top); its fourth
// corner, and the attributes there, follow from the three.
// On multisampled targets a triangle covers the samples whose positions
// lie inside it; the pixel stage runs once per pixel (or once per sample
// when the pixel-shader extra command asks for per-sample shading) and its
// results go to each covered sample that the sample mask and
// alpha-to-coverage keep, with the triangle's depth at that sample's
// position (points and lines have one depth for all samples).
//
// Rasterisation works on window positions snapped to 1/256 pixel with
// exact integer edge functions: a pixel is covered when its centre lies
// inside the triangle, or on an edge that is a top edge (horizontal, the
// others below it in memory rows) or a left edge, so a shared edge is
// drawn once. Attributes are interpolated perspective-correctly at pixel
// centres, or linearly in window space where the pixel kernel declares an
// input without perspective; flat inputs come from the provoking vertex
// the setup command names. A line's fragment takes its values at the
// point where its centre projects onto the segment, by the same rules.
// The clip command's reject-all mode drops every primitive.
//
//===----------------------------------------------------------------------===//

#include "platform/gpu/CommandEngine.h"
#include "platform/gpu/StageResources.h"
#include "platform/gpu/StreamOutput.h"
#include "platform/gpu/Tessellator.h"
#include "platform/gpu/VertexFetch.h"
#include "platform/gpu/kernels/KernelRuntime.h"
#include "platform/gpu/surface/AuxSurface.h"
#include "platform/gpu/surface/HizSurface.h"
#include "platform/gpu/surface/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace qa::gpu {

namespace {

uint32_t field(uint32_t Word, unsigned Low, unsigned High) {
  const unsigned Width = High - Low + 1;
  return Width == 32 ? Word : (Word >> Low) & ((1u << Width) - 1u);
}

float asFloat(uint32_t W) {
  float F;
  std::memcpy(&F, &W, 4);
  return F;
}

/// Hardware topologies.
enum : uint32_t {
  PointList = 1, LineList = 2, LineStrip = 3, TriList = 4, TriStrip = 5, TriFan = 6, QuadList = 7,
  QuadStrip = 8, LineListAdjacency = 9, LineStripAdjacency = 10, TriListAdjacency = 11, TriStripAdjacency = 12,
  Polygon = 14, RectList = 15, LineLoop = 16,
};

/// The clip command's mode (dword 2, bits 13-15) that drops every primitive.
constexpr uint32_t ClipModeRejectAll = 3;

constexpr unsigned MaxSlots = kMaxOutputSlots;
/// Vertex streams a geometry stage may emit to.
constexpr uint32_t MaxStreams = 4;
/// Dwords of a stage's push-constant space (32 entries of 32 bytes).
constexpr size_t PushConstantSpaceWords = 256;
constexpr unsigned MaxRenderTargets = kMaxRenderTargets;

/// User clip distances, and the output usages that carry them: distances
/// 0-3 and 4-7 in the components of one slot each.
constexpr unsigned MaxClipDistances = 8;
constexpr uint32_t ClipDistanceUsageLow = 2, ClipDistanceUsageHigh = 3;

/// The output usages of gl_Layer and gl_ViewportIndex.
constexpr uint32_t LayerUsage = 7, ViewportIndexUsage = 6;
/// Viewports (and scissor rectangles and depth ranges) a primitive can
/// select.
constexpr uint32_t MaxViewports = 16;

/// A vertex after the vertex stage.
struct ShadedVertex {
  float Clip[4];
  float Distance[MaxClipDistances];
  Slot Outputs[MaxSlots];
  /// The render-target layer and the viewport of a primitive this vertex
  /// provokes.
  uint32_t Layer = 0, Viewport = 0;
};

/// The clip distances of a vertex stage's result: its clip-distance
/// outputs, or the distances of gl_ClipVertex from the user clip planes.
void clipDistancesOf(const VertexResult &R, float (&Distance)[MaxClipDistances]) {
  std::fill(std::begin(Distance), std::end(Distance), 0.0f);
  for (unsigned Out = 0; Out < MaxSlots; ++Out) {
    if (!(R.written >> Out & 1u))
      continue;
    const unsigned First =
        R.usage[Out] == ClipDistanceUsageLow ? 0 : R.usage[Out] == ClipDistanceUsageHigh ? 4 : MaxClipDistances;
    for (unsigned C = 0; C < 4 && First < MaxClipDistances; ++C)
      Distance[First + C] = asFloat(R.slots[Out][C]);
  }
  for (unsigned K = 0; K < MaxClipDistances; ++K)
    if (R.userClipWritten >> K & 1u)
      Distance[K] = R.userClipDistance[K];
}

/// A stage's result as the clipper takes it.
ShadedVertex shadedOf(const VertexResult &R) {
  ShadedVertex V;
  std::memcpy(V.Clip, R.position, sizeof V.Clip);
  clipDistancesOf(R, V.Distance);
  std::memcpy(V.Outputs, R.slots, sizeof V.Outputs);
  for (unsigned Out = 0; Out < MaxSlots; ++Out)
    if (R.written >> Out & 1u) {
      if (R.usage[Out] == LayerUsage)
        V.Layer = R.slots[Out][0];
      else if (R.usage[Out] == ViewportIndexUsage)
        V.Viewport = R.slots[Out][0];
    }
  return V;
}

StageResources resourcesOf(const PipelineState &S, Stage Which, const GpuMemory &Memory) {
  const StageState &St = S.Stages[unsigned(Which)];
  StageResources R;
  R.KernelAddress = St.Enabled ? S.InstructionBase + St.KernelOffset : 0;
  for (unsigned B = 0; B < 4; ++B) {
    const uint64_t Bytes = uint64_t(St.ConstantLength[B]) * 32;
    if (!Bytes)
      continue;
    const size_t At = R.PushConstants.size();
    R.PushConstants.resize(At + Bytes / 4);
    Memory.read(St.ConstantAddress[B], R.PushConstants.data() + At, Bytes);
  }
  // The rest of the stage's push-constant space reads as zeros.
  R.PushConstants.resize(std::max<size_t>(R.PushConstants.size(), PushConstantSpaceWords), 0);
  R.SurfaceStateBase = S.SurfaceStateBase;
  if (St.EditedTable) {
    R.BindingTable.assign(St.BindingTable.begin(), St.BindingTable.end());
  } else {
    R.BindingTable.assign(BindingTableSize, 0);
    const uint64_t Table = S.SurfaceStateBase + (St.BindingTablePointer & 0xFFE0u);
    for (uint32_t I = 0; I < BindingTableSize; ++I) {
      uint32_t Entry = 0;
      if (!Memory.read32(Table + 4 * I, Entry))
        break;
      R.BindingTable[I] = Entry & ~63u;
    }
  }
  R.DynamicStateBase = S.DynamicStateBase;
  R.SamplerTable = S.DynamicStateBase + St.SamplerPointer;
  return R;
}

/// One viewport with its scissor rectangle and depth range.
struct ViewportState {
  float Scale[3] = {1, 1, 1}, Offset[3] = {0, 0, 0};
  float Min[2] = {0, 0}, Max[2] = {0, 0};
  float DepthMin = 0, DepthMax = 1;
  int32_t ScissorMin[2] = {0, 0}, ScissorMax[2] = {0x3FFF, 0x3FFF};
};

/// The fixed-function state a draw reads from memory and commands.
struct DrawState {
  /// The viewports of the state; the one of the primitive being drawn
  /// is copied into the fields below.
  ViewportState Viewports[MaxViewports];
  float ViewportScale[3], ViewportOffset[3];
  float ViewportMin[2], ViewportMax[2];
  float DepthMin = 0, DepthMax = 1;
  int32_t ScissorMin[2] = {0, 0}, ScissorMax[2] = {0x3FFF, 0x3FFF};
  /// The raster command's scissor-test enable (dword 1 bit 1).
  bool ScissorTest = true;
  uint32_t Blend[17] = {};
  float BlendColor[4] = {};
  bool ZeroToOne = false;
  /// The clipper's enable (clip dword 2 bit 31) and the viewport
  /// transform's (set-up dword 1 bit 1); with the transform off positions
  /// are pixels in memory rows.
  bool Clipping = true, ViewportTransform = true;
  /// The vertex read offset of the attribute set-up, in pairs of slots of
  /// the vertex entry.
  uint32_t ReadOffset = 1;
  uint32_t CullMode = 1;
  bool FrontCcw = false;
  uint32_t ProvokingTri = 0, ProvokingLine = 0, ProvokingFan = 0;
  Surface Targets[MaxRenderTargets];
  Surface Depth, Stencil;
  /// The depth buffer's HiZ buffer (Base 0: none).
  HizBuffer Hiz;
  uint32_t InputCount = 0, FlatMask = 0;
  uint8_t Route[MaxSlots];
  float PointSize = 1.0f;
  /// Rows of the render targets (the first bound one, else the drawing
  /// rectangle's).
  uint32_t TargetHeight = 0;
  /// Samples of the render targets (of the depth buffer when no colour
  /// target is bound) and their positions in 1/256 pixel from the pixel's
  /// corner.
  uint32_t Samples = 1;
  int64_t SampleX[16] = {128}, SampleY[16] = {128};
  /// The pixel stage runs once per sample (the pixel-shader extra
  /// command's per-sample bit on a multisampled target), its inputs taken
  /// at the sample's position when the windower gives it sample
  /// barycentrics.
  bool PerSample = false, AtSamples = false;
  /// Alpha-to-one (the blend state's common dword, bit 29), on
  /// multisampled targets.
  bool AlphaToOne = false;
  /// Triangles keep only the pixels the polygon-stipple pattern sets (the
  /// windower's dword 1 bit 4).
  bool PolygonStipple = false;
  /// The alpha test of render target 0's alpha (the blend state's common
  /// dword: bit 27, the function in bits 26:24) against the
  /// colour-calculator state's reference (dword 1, a float).
  bool AlphaTest = false;
  uint32_t AlphaFunction = 0;
  float AlphaReference = 0;
  /// A fast clear or resolve of render target 0's aux surface (the
  /// pixel-shader command's dword 6): covered positions are aux units.
  AuxOperation Aux = AuxOperation::None;
};

/// The dword of the sample-pattern command that holds sample \p Index of
/// \p Count, four samples a dword from the low byte up. The eight-sample
/// pattern keeps its high four samples in the first of its two dwords.
unsigned samplePatternDword(uint32_t Count, uint32_t Index) {
  switch (Count) {
  case 16:
    return 1 + Index / 4;
  case 8:
    return Index < 4 ? 6 : 5;
  case 4:
    return 7;
  default:
    return 8;
  }
}

/// The positions of \p Count samples in the sample-pattern command.
void samplePositions(const uint32_t (&Pattern)[9], uint32_t Count, int64_t *X, int64_t *Y) {
  for (uint32_t I = 0; I < Count; ++I) {
    const uint32_t Byte = Pattern[samplePatternDword(Count, I)] >> (8 * (I % 4)) & 0xFFu;
    X[I] = int64_t(Byte >> 4) * 16;
    Y[I] = int64_t(Byte & 15u) * 16;
  }
}

/// Makes viewport \p Index (the first for one past the last) the current
/// one.
void selectViewport(DrawState &D, uint32_t Index) {
  const ViewportState &V = D.Viewports[Index < MaxViewports ? Index : 0];
  std::copy(std::begin(V.Scale), std::end(V.Scale), D.ViewportScale);
  std::copy(std::begin(V.Offset), std::end(V.Offset), D.ViewportOffset);
  std::copy(std::begin(V.Min), std::end(V.Min), D.ViewportMin);
  std::copy(std::begin(V.Max), std::end(V.Max), D.ViewportMax);
  D.DepthMin = V.DepthMin;
  D.DepthMax = V.DepthMax;
  std::copy(std::begin(V.ScissorMin), std::end(V.ScissorMin), D.ScissorMin);
  std::copy(std::begin(V.ScissorMax), std::end(V.ScissorMax), D.ScissorMax);
}

bool readDrawState(const GpuMemory &Memory, const PipelineState &S, const StageResources &Pixel, DrawState &D,
                   ExecutionLog &Log) {
  // The viewport entries (16 dwords each), depth ranges and scissor
  // rectangles (2 dwords each) follow one another; an entry past what the
  // batch's state reaches repeats the first.
  for (uint32_t Index = 0; Index < MaxViewports; ++Index) {
    ViewportState &V = D.Viewports[Index];
    uint32_t Vp[16];
    if (!Memory.read(S.DynamicStateBase + S.ClipViewportPointer + 64 * Index, Vp, sizeof Vp)) {
      if (Index == 0) {
        Log.missing("clip viewport unreachable");
        return false;
      }
      V = D.Viewports[0];
      continue;
    }
    for (unsigned I = 0; I < 3; ++I) {
      V.Scale[I] = asFloat(Vp[I]);
      V.Offset[I] = asFloat(Vp[3 + I]);
    }
    V.Min[0] = asFloat(Vp[12]);
    V.Max[0] = asFloat(Vp[13]);
    V.Min[1] = asFloat(Vp[14]);
    V.Max[1] = asFloat(Vp[15]);
    uint32_t Range[2];
    if (Memory.read(S.DynamicStateBase + S.DepthRangePointer + 8 * Index, Range, sizeof Range)) {
      V.DepthMin = asFloat(Range[0]);
      V.DepthMax = asFloat(Range[1]);
    }
    uint32_t Scissor[2];
    if (Memory.read(S.DynamicStateBase + S.ScissorPointer + 8 * Index, Scissor, sizeof Scissor)) {
      V.ScissorMin[0] = int32_t(field(Scissor[0], 0, 15));
      V.ScissorMin[1] = int32_t(field(Scissor[0], 16, 31));
      V.ScissorMax[0] = int32_t(field(Scissor[1], 0, 15));
      V.ScissorMax[1] = int32_t(field(Scissor[1], 16, 31));
    }
  }
  selectViewport(D, 0);
  Memory.read(S.DynamicStateBase + S.BlendPointer, D.Blend, sizeof D.Blend);
  uint32_t Cc[6] = {};
  Memory.read(S.DynamicStateBase + S.ColorCalcPointer, Cc, sizeof Cc);
  for (unsigned I = 0; I < 4; ++I)
    D.BlendColor[I] = asFloat(Cc[2 + I]);
  D.AlphaTest = field(D.Blend[0], 27, 27);
  D.AlphaFunction = field(D.Blend[0], 24, 26);
  D.AlphaReference = asFloat(Cc[1]);
  D.ZeroToOne = field(S.Clip[2], 30, 30);
  D.Clipping = field(S.Clip[2], 31, 31);
  D.ViewportTransform = field(S.Setup[1], 1, 1);
  D.ReadOffset = field(S.AttributeSetup[1], 5, 10);
  D.ScissorTest = field(S.Raster[1], 1, 1);
  D.PolygonStipple = field(S.Windower[1], 4, 4);
  D.CullMode = field(S.Raster[1], 16, 17);
  D.FrontCcw = field(S.Raster[1], 21, 21);
  D.ProvokingTri = field(S.Setup[3], 29, 30);
  D.ProvokingLine = field(S.Setup[3], 27, 28);
  D.ProvokingFan = field(S.Setup[3], 25, 26);
  D.PointSize = std::max(1.0f, float(field(S.Setup[3], 0, 10)) / 8.0f);
  for (unsigned T = 0; T < MaxRenderTargets; ++T) {
    const uint32_t Offset = Pixel.BindingTable[48 + T];
    uint32_t State[16];
    if (!Offset || !Memory.read(S.SurfaceStateBase + Offset, State, sizeof State))
      continue;
    D.Targets[T] = decodeSurfaceState(State);
    if (D.Targets[T].Type != SurfaceType::Null && !D.Targets[T].Format) {
      Log.missing("render-target format " + std::to_string(D.Targets[T].FormatNumber));
      return false;
    }
  }
  D.Aux = auxOperationOf(S.PixelShader[6]);
  if (D.Aux != AuxOperation::None && !D.Targets[0].AuxBase) {
    Log.missing("a fast clear or resolve of a render target without a colour aux surface");
    return false;
  }
  D.TargetHeight = field(S.DrawingRectangle[2], 16, 31) + 1;
  // Without a colour target (a depth-only draw or clear) the multisample
  // command's count is the only one: the depth buffer has its samples.
  D.Samples = 1u << field(S.Multisample[1], 1, 3);
  for (const Surface &T : D.Targets)
    if (T.Type != SurfaceType::Null) {
      D.TargetHeight = T.levelHeight(T.Level);
      D.Samples = T.Samples;
      break;
    }
  if (D.Samples != 1 && D.Samples != 2 && D.Samples != 4 && D.Samples != 8 && D.Samples != 16) {
    Log.missing(std::to_string(D.Samples) + " samples a pixel");
    return false;
  }
  if (D.Samples > 1)
    samplePositions(S.SamplePattern, D.Samples, D.SampleX, D.SampleY);
  D.PerSample = D.Samples > 1 && field(S.PixelShaderExtra[1], 6, 6);
  D.AtSamples = D.PerSample && (field(S.Windower[1], 13, 13) || field(S.Windower[1], 16, 16));
  D.AlphaToOne = D.Samples > 1 && field(D.Blend[0], 29, 29);
  D.Depth = decodeDepthBuffer(S.DepthBuffer);
  D.Stencil = decodeStencilBuffer(S.StencilBuffer, D.Depth);
  // Depth and stencil buffers have the multisample command's sample count:
  // the depth buffer's samples side by side, the stencil buffer's a slice
  // each at its array pitch.
  D.Depth.Samples = D.Stencil.Samples = 1u << field(S.Multisample[1], 1, 3);
  D.Depth.InterleavedSamples = true;
  D.Hiz = decodeHizBuffer(S.DepthBuffer, S.HizBuffer, S.ClearParams, D.Depth);
  D.InputCount = std::min(field(S.AttributeSetup[1], 22, 27), MaxSlots);
  D.FlatMask = S.AttributeSetup[3];
  // The routing entries name the source of each attribute the setup
  // command counts; attributes past that count pass through in order.
  for (unsigned I = 0; I < MaxSlots; ++I) {
    const uint32_t Entry = I < 16 ? field(S.AttributeRouting[1 + I / 2], 16 * (I % 2), 16 * (I % 2) + 15) : I;
    D.Route[I] = uint8_t(I < 16 && I < D.InputCount ? field(Entry, 0, 4) : I);
  }
  return true;
}

// Depth, stencil and blend.

bool compare(uint32_t Function, float A, float B) {
  switch (Function) {
  case 0:
    return true;
  case 1:
    return false;
  case 2:
    return A < B;
  case 3:
    return A == B;
  case 4:
    return A <= B;
  case 5:
    return A > B;
  case 6:
    return A != B;
  default:
    return A >= B;
  }
}

bool compareStencil(uint32_t Function, uint32_t Ref, uint32_t Value, uint32_t Mask) {
  return compare(Function, float(Ref & Mask), float(Value & Mask));
}

uint32_t stencilOp(uint32_t Op, uint32_t Value, uint32_t Ref) {
  switch (Op) {
  case 0:
    return Value;
  case 1:
    return 0;
  case 2:
    return Ref;
  case 3:
    return Value < 255 ? Value + 1 : 255;
  case 4:
    return Value > 0 ? Value - 1 : 0;
  case 5:
    return (Value + 1) & 255;
  case 6:
    return (Value - 1) & 255;
  default:
    return ~Value & 255;
  }
}

float blendFactor(uint32_t Code, unsigned Channel, const float *Src, const float *Dst, const float *Constant) {
  const bool Alpha = Channel == 3;
  switch (Code) {
  case 0x01:
    return 1.0f;
  case 0x02:
    return Src[Channel];
  case 0x03:
    return Src[3];
  case 0x04:
    return Dst[3];
  case 0x05:
    return Dst[Channel];
  case 0x06:
    return Alpha ? 1.0f : std::min(Src[3], 1.0f - Dst[3]);
  case 0x07:
    return Constant[Channel];
  case 0x08:
    return Constant[3];
  case 0x11:
    return 0.0f;
  case 0x12:
    return 1.0f - Src[Channel];
  case 0x13:
    return 1.0f - Src[3];
  case 0x14:
    return 1.0f - Dst[3];
  case 0x15:
    return 1.0f - Dst[Channel];
  case 0x17:
    return 1.0f - Constant[Channel];
  case 0x18:
    return 1.0f - Constant[3];
  default:
    return 0.0f;
  }
}

float blendEquation(uint32_t Function, float S, float Sf, float D, float Df) {
  switch (Function) {
  case 1:
    return S * Sf - D * Df;
  case 2:
    return D * Df - S * Sf;
  case 3:
    return std::min(S, D);
  case 4:
    return std::max(S, D);
  default:
    return S * Sf + D * Df;
  }
}

/// The leading bytes of the built-in colour-clear kernels (the short and
/// the full unmasked kernel, the masked kernel): each writes its flat
/// input 1 to render target 0. A clear's vertex carries the position
/// twice (header, position, position copy) and then the clear value, so
/// input 0 is the position copy and input 1 the value.
constexpr uint8_t ClearKernelHeads[3][32] = {
    {0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x01, 0x4D, 0x00, 0x20, 0x07, 0x7D, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x20, 0x07, 0x7C, 0x00, 0x00},
    {0x01, 0x00, 0x40, 0x00, 0x0C, 0x02, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x32, 0x00, 0x80, 0x05, 0x40, 0x12, 0x00, 0x20, 0xC0, 0x0F, 0x8D, 0x06, 0x00, 0x11, 0x03, 0x82},
    {0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0xC0, 0x2F, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x80, 0x2F, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

/// The input the colour-clear kernels write.
constexpr unsigned ClearValueInput = 1;

bool isClearKernel(const GpuMemory &Memory, uint64_t Address) {
  uint8_t Head[32];
  if (!Memory.read(Address, Head, sizeof Head))
    return false;
  for (const auto &Known : ClearKernelHeads)
    if (std::memcmp(Head, Known, sizeof Head) == 0)
      return true;
  return false;
}

class Pipeline {
public:
  /// Stream output advances the write offsets and counters of
  /// \p Registers; without them it writes nothing.
  Pipeline(const GpuMemory &Memory, const PipelineState &S, ExecutionLog &Log,
           std::map<uint32_t, uint32_t> *Registers)
      : Memory(Memory), S(S), Log(Log), Capture(S, Memory, Registers),
        Discarding(field(S.Clip[2], 13, 15) == ClipModeRejectAll || S.RenderingDisabled),
        Vertex(resourcesOf(S, Stage::Vertex, Memory)),
        Hull(resourcesOf(S, Stage::Hull, Memory)), Domain(resourcesOf(S, Stage::Domain, Memory)),
        Geometry(resourcesOf(S, Stage::Geometry, Memory)), Pixel(resourcesOf(S, Stage::Pixel, Memory)),
        VertexAccess(Memory, Vertex), HullAccess(Memory, Hull), DomainAccess(Memory, Domain),
        GeometryAccess(Memory, Geometry), PixelAccess(Memory, Pixel) {}

  bool prepare() {
    if (Vertex.KernelAddress && !find(Vertex.KernelAddress, VertexKernel))
      return false;
    ClearKernel = Pixel.KernelAddress && isClearKernel(Memory, Pixel.KernelAddress);
    if (Pixel.KernelAddress && !ClearKernel && !find(Pixel.KernelAddress, PixelKernel))
      return false;
    if (bool(Hull.KernelAddress) != bool(Domain.KernelAddress)) {
      Log.missing("a tessellation stage without the other");
      return false;
    }
    if (Hull.KernelAddress && (!find(Hull.KernelAddress, HullKernel) || !find(Domain.KernelAddress, DomainKernel)))
      return false;
    // The command keeps four bits of the count the kernel was built for.
    if (Hull.KernelAddress && ((HullKernel.outputPoints - 1) & 15u) != S.HullInstanceField) {
      Log.missing("hull instance count " + std::to_string(S.HullInstanceField + 1) + " for a kernel of " +
                  std::to_string(HullKernel.outputPoints) + " output points");
      return false;
    }
    if (Geometry.KernelAddress && !find(Geometry.KernelAddress, GeometryKernel))
      return false;
    if (S.Stages[unsigned(Stage::Pixel)].KernelOffset && !S.Stages[unsigned(Stage::Pixel)].Enabled) {
      Log.missing("PIXEL_SHADER with no dispatch width enabled");
      return false;
    }
      if (!readDrawState(Memory, S, Pixel, D, Log))
      return false;
    // The kernel declares the inputs it reads; the attribute-setup count
    // is the back end's figure for the variant, which may be missing.
    D.InputCount = std::max<uint32_t>(D.InputCount, uint32_t(std::min<size_t>(PixelKernel.inputs.size(), MaxSlots)));
    // The built-in clear kernels read the attributes in the order the
    // vertex carries them: a rectangle operation sends the routing command
    // as its template has it.
    if (ClearKernel)
      for (unsigned I = 0; I < MaxSlots; ++I)
        D.Route[I] = uint8_t(I);
    return true;
  }

  void draw(const uint32_t *C) {
    const bool Indexed = field(C[1], 8, 8);
    const uint32_t Count = C[2], Start = C[3], Instances = C[4], StartInstance = C[5];
    BaseVertex = C[6];
    for (uint32_t Instance = 0; Instance < Instances; ++Instance) {
      std::vector<int64_t> Indices;
      Indices.reserve(Count);
      for (uint32_t I = 0; I < Count; ++I) {
        if (!Indexed) {
          Indices.push_back(int64_t(Start) + I);
          continue;
        }
        uint32_t Index;
        if (!readIndex(Start + I, Index))
          return;
        Indices.push_back(S.CutIndexEnable && Index == S.CutIndex ? -1 : int64_t(Index) + int32_t(BaseVertex));
      }
      std::vector<ShadedVertex> Shaded;
      std::vector<int64_t> Slots;
      if (!shade(Indices, Instance, StartInstance, Shaded, Slots))
        return;
      if (Hull.KernelAddress)
        tessellationStages(Slots, Shaded);
      else if (Geometry.KernelAddress)
        geometryStage(Slots, Shaded);
      else
        assemble(Slots, Shaded);
      if (Failed)
        return;
    }
  }

private:
  bool find(uint64_t Address, Kernel &K) {
    const uint64_t Available = Memory.available(Address);
    const RunStatus Found = findKernel(Memory.span(Address, Available), Available, K);
    if (!Found.ok)
      Log.missing(Found.problem);
    return Found.ok;
  }

  bool readIndex(uint32_t I, uint32_t &Index) {
    const uint32_t Bytes = 1u << std::min(S.IndexFormat, 2u);
    if (uint64_t(I + 1) * Bytes > S.IndexSize) {
      Index = 0; // Reads past the index buffer's size give index 0.
      return true;
    }
    Index = 0;
    if (!Memory.read(S.IndexAddress + uint64_t(I) * Bytes, &Index, Bytes)) {
      Log.missing("index buffer unreachable");
      return false;
    }
    return true;
  }

  /// Runs the vertex stage once per distinct index; Slots maps each index
  /// position to its shaded vertex (-1 for a restart).
  bool shade(const std::vector<int64_t> &Indices, uint32_t Instance, uint32_t StartInstance,
             std::vector<ShadedVertex> &Shaded, std::vector<int64_t> &Slots) {
    std::map<int64_t, int64_t> Seen;
    std::vector<uint32_t> Inputs, Ids;
    const uint32_t Elements = std::min(S.VertexElementCount, MaxSlots);
    Slots.clear();
    for (int64_t Index : Indices) {
      if (Index < 0) {
        Slots.push_back(-1);
        continue;
      }
      auto [It, Fresh] = Seen.emplace(Index, int64_t(Ids.size()));
      if (Fresh) {
        Inputs.resize(Inputs.size() + 4 * size_t(Elements));
        std::string Missing;
        auto *Vertex = reinterpret_cast<Slot *>(Inputs.data() + Inputs.size() - 4 * size_t(Elements));
        if (!fetchVertex(Memory, S, uint32_t(Index), Instance, StartInstance, Vertex, Missing)) {
          Log.missing(Missing);
          return false;
        }
        Ids.push_back(uint32_t(Index));
      }
      Slots.push_back(It->second);
    }
    if (Ids.empty())
      return true;
    if (!Vertex.KernelAddress) {
      passThrough(Inputs, Elements, Shaded);
      return true;
    }
    VertexBatch Batch;
    Batch.count = uint32_t(Ids.size());
    Batch.inputSlots = Elements;
    Batch.inputs = reinterpret_cast<const Slot *>(Inputs.data());
    Batch.vertexIds = Ids.data();
    Batch.instanceId = Instance;
    Batch.baseVertex = BaseVertex;
    Batch.baseInstance = StartInstance;
    Batch.pushConstants = Vertex.PushConstants.data();
    Batch.pushConstantWords = uint32_t(Vertex.PushConstants.size());
    std::vector<VertexResult> Out;
    const RunStatus Ran = runVertices(VertexKernel, Batch, VertexAccess, Out);
    if (!Ran.ok) {
      Log.missing(Ran.problem);
      return false;
    }
    Shaded.clear();
    for (const VertexResult &R : Out)
      Shaded.push_back(shadedOf(R));
    return true;
  }

  /// Without a vertex stage each vertex's fetched elements are its entry:
  /// element 1 the position, the attributes from the set-up's read offset
  /// on (the rest zero).
  void passThrough(const std::vector<uint32_t> &Inputs, uint32_t Elements, std::vector<ShadedVertex> &Shaded) const {
    const size_t Count = Elements ? Inputs.size() / (4 * size_t(Elements)) : 0;
    Shaded.assign(Count, ShadedVertex{});
    const uint32_t First = 2 * D.ReadOffset;
    for (size_t I = 0; I < Count; ++I) {
      const uint32_t *Vertex = Inputs.data() + 4 * size_t(Elements) * I;
      ShadedVertex &Out = Shaded[I];
      if (Elements > 1)
        std::memcpy(Out.Clip, Vertex + 4, sizeof Out.Clip);
      for (uint32_t E = First; E < Elements && E - First < MaxSlots; ++E)
        std::memcpy(Out.Outputs[E - First], Vertex + 4 * E, sizeof(Slot));
    }
  }

  /// The runs of vertices between restarts.
  static std::vector<std::vector<const ShadedVertex *>> restartRuns(const std::vector<int64_t> &Slots,
                                                                    const std::vector<ShadedVertex> &V) {
    std::vector<std::vector<const ShadedVertex *>> Runs;
    size_t Begin = 0;
    while (Begin <= Slots.size()) {
      size_t End = Begin;
      while (End < Slots.size() && Slots[End] >= 0)
        ++End;
      Runs.emplace_back();
      for (size_t I = Begin; I < End; ++I)
        Runs.back().push_back(&V[size_t(Slots[I])]);
      Begin = End + 1;
    }
    return Runs;
  }

  void assemble(const std::vector<int64_t> &Slots, const std::vector<ShadedVertex> &V) {
    for (const std::vector<const ShadedVertex *> &Run : restartRuns(Slots, V))
      assembleRun(Run, S.Topology);
  }

  /// The geometry stage's input primitives of one run, each its vertices
  /// in the order the stage reads them (gl_in), or false for a topology it
  /// takes no primitives of.
  static bool geometryPrimitives(uint32_t Topology, const std::vector<const ShadedVertex *> &R,
                                 std::vector<std::vector<const ShadedVertex *>> &Out) {
    const size_t N = R.size();
    auto add = [&](std::initializer_list<size_t> Indices) {
      Out.emplace_back();
      for (size_t I : Indices)
        Out.back().push_back(R[I]);
    };
    switch (Topology) {
    case PointList:
      for (size_t I = 0; I < N; ++I)
        add({I});
      return true;
    case LineList:
      for (size_t I = 0; I + 1 < N; I += 2)
        add({I, I + 1});
      return true;
    case LineStrip:
    case LineLoop:
      for (size_t I = 0; I + 1 < N; ++I)
        add({I, I + 1});
      if (Topology == LineLoop && N > 2)
        add({N - 1, 0});
      return true;
    case TriList:
      for (size_t I = 0; I + 2 < N; I += 3)
        add({I, I + 1, I + 2});
      return true;
    case TriStrip:
      // Odd triangles swap their first two vertices, keeping the strip's
      // winding.
      for (size_t I = 0; I + 2 < N; ++I)
        if (I & 1)
          add({I + 1, I, I + 2});
        else
          add({I, I + 1, I + 2});
      return true;
    case TriFan:
      for (size_t I = 1; I + 1 < N; ++I)
        add({0, I, I + 1});
      return true;
    case LineListAdjacency:
      for (size_t I = 0; I + 3 < N; I += 4)
        add({I, I + 1, I + 2, I + 3});
      return true;
    case LineStripAdjacency:
      for (size_t I = 0; I + 3 < N; ++I)
        add({I, I + 1, I + 2, I + 3});
      return true;
    case TriListAdjacency:
      for (size_t I = 0; I + 5 < N; I += 6)
        add({I, I + 1, I + 2, I + 3, I + 4, I + 5});
      return true;
    case TriStripAdjacency:
      triangleStripAdjacency(N, add);
      return true;
    default:
      return false;
    }
  }

  /// The triangles of a strip with adjacency of \p N vertices, each as
  /// its first, adjacent, second, adjacent, third and adjacent vertex (the
  /// adjacent one across the edge to the next): vertices 0, 2, 4 ... form
  /// the strip, odd triangles swap their first two to keep its winding,
  /// and 1, 3, 5 ... lie across its outer edges. In 1-based numbers,
  /// triangle i takes (2i+1, 2i+3, 2i+5) (even i) or (2i+3, 2i+1, 2i+5)
  /// (odd i), with 2i-1 across its first edge and, across the others, the
  /// next triangle's far vertex 2i+7 or the outer vertex 2i+4; the first
  /// triangle has 2 across its first edge, the last 2i+6 across the edge
  /// a next triangle would share.
  template <typename Add> static void triangleStripAdjacency(size_t N, Add add) {
    if (N < 6)
      return;
    const size_t Triangles = (N - 4) / 2;
    for (size_t I = 0; I < Triangles; ++I) {
      const bool Last = I + 1 == Triangles, Odd = I & 1;
      // 1-based numbers, as the rule reads; 0-based on the way out.
      const size_t First = I == 0 ? 2 : 2 * I - 1;
      const size_t Next = Last ? 2 * I + 6 : 2 * I + 7, Outer = 2 * I + 4;
      if (Odd)
        add({2 * I + 3 - 1, First - 1, 2 * I + 1 - 1, Outer - 1, 2 * I + 5 - 1, Next - 1});
      else
        add({2 * I + 1 - 1, First - 1, 2 * I + 3 - 1, Next - 1, 2 * I + 5 - 1, Outer - 1});
    }
  }

  /// Runs the geometry stage over the draw's primitives, each input
  /// primitive once per invocation, and assembles what stream 0 emits into
  /// primitives of the stage's output topology: a strip ends where the
  /// invocation ended one and where the invocation ends.
  void geometryStage(const std::vector<int64_t> &Slots, const std::vector<ShadedVertex> &V) {
    std::vector<std::vector<const ShadedVertex *>> Primitives;
    for (const std::vector<const ShadedVertex *> &Run : restartRuns(Slots, V))
      if (!geometryPrimitives(S.Topology, Run, Primitives)) {
        Log.missing("geometry input topology " + std::to_string(S.Topology));
        Failed = true;
        return;
      }
    geometryStage(Primitives);
  }

  void geometryStage(const std::vector<std::vector<const ShadedVertex *>> &Primitives) {
    if (S.GeometryTopology != PointList && S.GeometryTopology != LineStrip && S.GeometryTopology != TriStrip) {
      Log.missing("geometry output topology " + std::to_string(S.GeometryTopology));
      Failed = true;
      return;
    }
    std::vector<VertexResult> Inputs;
    GeometryEmission Emitted;
    std::vector<ShadedVertex> Out;
    for (size_t Primitive = 0; Primitive < Primitives.size(); ++Primitive) {
      Inputs.assign(Primitives[Primitive].size(), VertexResult());
      for (size_t I = 0; I < Inputs.size(); ++I) {
        std::memcpy(Inputs[I].position, Primitives[Primitive][I]->Clip, sizeof Inputs[I].position);
        std::memcpy(Inputs[I].slots, Primitives[Primitive][I]->Outputs, sizeof Inputs[I].slots);
      }
      for (uint32_t Invocation = 0; Invocation < S.GeometryInvocations; ++Invocation) {
        GeometryInvocation Call;
        Call.vertices = Inputs.data();
        Call.vertexCount = uint32_t(Inputs.size());
        Call.primitiveId = uint32_t(Primitive);
        Call.invocationId = Invocation;
        Call.pushConstants = Geometry.PushConstants.data();
        Call.pushConstantWords = uint32_t(Geometry.PushConstants.size());
        const RunStatus Ran = runGeometry(GeometryKernel, Call, GeometryAccess, Emitted);
        if (!Ran.ok) {
          Log.missing(Ran.problem);
          Failed = true;
          return;
        }
        Out.clear();
        for (const VertexResult &R : Emitted.vertices)
          Out.push_back(shadedOf(R));
        assembleEmitted(Out, Emitted);
      }
    }
  }

  static VertexResult resultOf(const ShadedVertex &V) {
    VertexResult R;
    std::memcpy(R.position, V.Clip, sizeof R.position);
    std::memcpy(R.slots, V.Outputs, sizeof R.slots);
    return R;
  }

  /// The hull stage over each patch of the draw (consecutive groups of
  /// the patch list's control points), the tessellator over its levels
  /// and the domain stage over the points it makes; the primitives go to
  /// the geometry stage when there is one, else to the rasteriser.
  void tessellationStages(const std::vector<int64_t> &Slots, const std::vector<ShadedVertex> &V) {
    constexpr uint32_t PatchListBase = 31, MaxPatchPoints = 32;
    if (S.Topology <= PatchListBase || S.Topology > PatchListBase + MaxPatchPoints) {
      Log.missing("tessellation of topology " + std::to_string(S.Topology));
      Failed = true;
      return;
    }
    const uint32_t PatchPoints = S.Topology - PatchListBase;
    const TessDomain Shape = TessDomain(field(S.Tessellator[1], 4, 5));
    const TessOutput Output = TessOutput(field(S.Tessellator[1], 8, 9));
    const TessSpacing Spacing = TessSpacing(field(S.Tessellator[1], 12, 13));
    if (unsigned(Shape) > 2 || unsigned(Spacing) > 2) {
      Log.missing("tessellator command " + std::to_string(S.Tessellator[1]));
      Failed = true;
      return;
    }
    const float MaxLevel = asFloat(S.Tessellator[3]) >= 1.0f ? asFloat(S.Tessellator[3]) : 64.0f;
    std::vector<VertexResult> Inputs;
    PatchData Patch;
    TessPatch Tessellated;
    std::vector<VertexResult> Points;
    std::vector<ShadedVertex> Shaded;
    std::vector<std::vector<const ShadedVertex *>> Primitives;
    uint32_t PatchId = 0;
    for (size_t First = 0; First + PatchPoints <= Slots.size(); First += PatchPoints, ++PatchId) {
      Inputs.clear();
      for (size_t I = First; I < First + PatchPoints; ++I)
        Inputs.push_back(Slots[I] < 0 ? VertexResult() : resultOf(V[size_t(Slots[I])]));
      HullInvocation Call;
      Call.vertices = Inputs.data();
      Call.vertexCount = PatchPoints;
      Call.outputPoints = HullKernel.outputPoints;
      Call.primitiveId = PatchId;
      Call.pushConstants = Hull.PushConstants.data();
      Call.pushConstantWords = uint32_t(Hull.PushConstants.size());
      if (!ran(runHull(HullKernel, Call, HullAccess, Patch)))
        return;
      TessLevels Levels;
      std::copy(std::begin(Patch.outer), std::end(Patch.outer), Levels.outer);
      std::copy(std::begin(Patch.inner), std::end(Patch.inner), Levels.inner);
      tessellate(Shape, Spacing, Output, Levels, MaxLevel, Tessellated);
      if (Tessellated.points.empty())
        continue;
      DomainBatch Batch;
      Batch.coordinates = reinterpret_cast<const float(*)[3]>(Tessellated.points.data());
      Batch.count = uint32_t(Tessellated.points.size());
      Batch.patch = &Patch;
      Batch.primitiveId = PatchId;
      Batch.pushConstants = Domain.PushConstants.data();
      Batch.pushConstantWords = uint32_t(Domain.PushConstants.size());
      if (!ran(runDomain(DomainKernel, Batch, DomainAccess, Points)))
        return;
      Shaded.clear();
      for (const VertexResult &R : Points)
        Shaded.push_back(shadedOf(R));
      Primitives.clear();
      const uint32_t Per = Tessellated.verticesPerPrimitive;
      for (size_t I = 0; I + Per <= Tessellated.indices.size(); I += Per) {
        Primitives.emplace_back();
        for (uint32_t K = 0; K < Per; ++K)
          Primitives.back().push_back(&Shaded[Tessellated.indices[I + K]]);
      }
      if (Geometry.KernelAddress) {
        geometryStage(Primitives);
        if (Failed)
          return;
        continue;
      }
      for (const std::vector<const ShadedVertex *> &P : Primitives)
        if (Per == 1)
          point(P[0]);
        else if (Per == 2)
          line(P[0], P[1], P[1]);
        else
          triangle(P[0], P[1], P[2], P[2]);
    }
  }

  /// Whether a stage's run succeeded; records what stopped it.
  bool ran(const RunStatus &Status) {
    if (Status.ok)
      return true;
    Log.missing(Status.problem);
    Failed = true;
    return false;
  }

  /// The strips of one invocation's vertices, stream by stream; those of
  /// streams other than 0 go to stream output alone.
  void assembleEmitted(const std::vector<ShadedVertex> &Out, const GeometryEmission &Emitted) {
    uint32_t Streams = 1;
    for (uint32_t Stream : Emitted.streams)
      Streams |= Stream < MaxStreams ? 1u << Stream : 0u;
    std::vector<const ShadedVertex *> Strip;
    for (uint32_t Stream = 0; Stream < MaxStreams && (Stream == 0 || Capture.enabled()); ++Stream) {
      if (!(Streams >> Stream & 1u))
        continue;
      PrimitiveStream = Stream;
      size_t NextCut = 0;
      for (size_t I = 0; I <= Out.size(); ++I) {
        // A strip ends at every cut at or before this vertex.
        bool Cut = I == Out.size();
        while (NextCut < Emitted.cuts.size() && Emitted.cuts[NextCut] <= I) {
          Cut = true;
          ++NextCut;
        }
        if (Cut) {
          assembleRun(Strip, S.GeometryTopology);
          Strip.clear();
        }
        if (I < Out.size() && Emitted.streams[I] == Stream)
          Strip.push_back(&Out[I]);
      }
    }
    PrimitiveStream = 0;
  }

  /// Hands a primitive to stream output; true when it goes no further
  /// (rendering is off, or it belongs to a stream other than 0).
  bool streamedOnly(std::initializer_list<const ShadedVertex *> Vertices) {
    if (Capture.enabled()) {
      const Slot *Outputs[3];
      unsigned N = 0;
      for (const ShadedVertex *V : Vertices)
        Outputs[N++] = V->Outputs;
      Capture.primitive(PrimitiveStream, Outputs, N);
    }
    return Discarding || PrimitiveStream != 0;
  }

  void assembleRun(const std::vector<const ShadedVertex *> &R, uint32_t Topology) {
    const size_t N = R.size();
    switch (Topology) {
    case TriList:
      for (size_t I = 0; I + 2 < N; I += 3)
        triangle(R[I], R[I + 1], R[I + 2], R[I + D.ProvokingTri]);
      return;
    case TriStrip:
      for (size_t I = 0; I + 2 < N; ++I) {
        const ShadedVertex *A = R[I], *B = R[I + 1], *Cv = R[I + 2];
        if (I & 1)
          std::swap(A, B);
        triangle(A, B, Cv, R[I + D.ProvokingTri]);
      }
      return;
    case TriFan:
    case Polygon:
      for (size_t I = 1; I + 1 < N; ++I) {
        const ShadedVertex *P = Topology == Polygon      ? R[0]
                                : D.ProvokingFan == 0 ? R[I]
                                : D.ProvokingFan == 1 ? R[I + 1]
                                                      : R[0];
        triangle(R[0], R[I], R[I + 1], D.ProvokingFan == 2 && Topology == TriFan ? R[I + 1] : P);
      }
      return;
    case QuadList:
      for (size_t I = 0; I + 3 < N; I += 4) {
        triangle(R[I], R[I + 1], R[I + 3], R[I + 3]);
        triangle(R[I + 1], R[I + 2], R[I + 3], R[I + 3]);
      }
      return;
    case QuadStrip:
      for (size_t I = 0; I + 3 < N; I += 2) {
        triangle(R[I], R[I + 1], R[I + 3], R[I + 3]);
        triangle(R[I], R[I + 3], R[I + 2], R[I + 3]);
      }
      return;
    case RectList:
      for (size_t I = 0; I + 2 < N; I += 3)
        rectangle(R[I], R[I + 1], R[I + 2]);
      return;
    case PointList:
      for (size_t I = 0; I < N; ++I)
        point(R[I]);
      return;
    // Without a geometry stage the adjacent vertices are dropped: a line
    // joins the middle two of its four, a triangle takes every other one
    // of its six (a strip's odd triangles swap their first two), and the
    // provoking vertex is chosen among those that remain.
    case LineListAdjacency:
    case LineStripAdjacency:
      for (size_t I = 0; I + 3 < N; I += Topology == LineListAdjacency ? 4 : 1)
        line(R[I + 1], R[I + 2], R[I + 1 + D.ProvokingLine]);
      return;
    case TriListAdjacency:
      for (size_t I = 0; I + 5 < N; I += 6)
        triangle(R[I], R[I + 2], R[I + 4], R[I + 2 * D.ProvokingTri]);
      return;
    case TriStripAdjacency:
      for (size_t J = 0; N >= 6 && J < (N - 4) / 2; ++J) {
        const ShadedVertex *A = R[2 * J], *B = R[2 * J + 2];
        if (J & 1)
          std::swap(A, B);
        triangle(A, B, R[2 * J + 4], R[2 * J + 2 * D.ProvokingTri]);
      }
      return;
    case LineList:
      for (size_t I = 0; I + 1 < N; I += 2)
        line(R[I], R[I + 1], R[I + D.ProvokingLine]);
      return;
    case LineStrip:
    case LineLoop:
      for (size_t I = 0; I + 1 < N; ++I)
        line(R[I], R[I + 1], R[I + D.ProvokingLine]);
      if (Topology == LineLoop && N > 2)
        line(R[N - 1], R[0], D.ProvokingLine ? R[0] : R[N - 1]);
      return;
    default:
      Log.missing("topology " + std::to_string(Topology));
      return;
    }
  }

  // Clipping in clip space against -w <= x, y <= w, the depth range and
  // the enabled clip distances (planes 6 and on).
  struct ClipVertex {
    float P[4];
    float Distance[MaxClipDistances];
    float Weight[3];
  };
  static constexpr unsigned ViewVolumePlanes = 6;

  /// Whether plane \p Plane takes part: the view volume always, a clip
  /// distance when it is enabled.
  bool planeEnabled(unsigned Plane) const {
    return Plane < ViewVolumePlanes || (S.ClipDistanceMask >> (Plane - ViewVolumePlanes) & 1u);
  }

  static float planeDistance(const ClipVertex &V, unsigned Plane, bool ZeroToOne) {
    const float W = V.P[3];
    if (Plane >= ViewVolumePlanes)
      return V.Distance[Plane - ViewVolumePlanes];
    switch (Plane) {
    case 0:
      return W + V.P[0];
    case 1:
      return W - V.P[0];
    case 2:
      return W + V.P[1];
    case 3:
      return W - V.P[1];
    case 4:
      return ZeroToOne ? V.P[2] : W + V.P[2];
    default:
      return W - V.P[2];
    }
  }

  std::vector<ClipVertex> clipPolygon(std::vector<ClipVertex> Poly) const {
    for (unsigned Plane = 0; Plane < ViewVolumePlanes + MaxClipDistances && !Poly.empty(); ++Plane) {
      if (!planeEnabled(Plane))
        continue;
      std::vector<ClipVertex> Out;
      for (size_t I = 0; I < Poly.size(); ++I) {
        const ClipVertex &A = Poly[I], &B = Poly[(I + 1) % Poly.size()];
        const float Da = planeDistance(A, Plane, D.ZeroToOne), Db = planeDistance(B, Plane, D.ZeroToOne);
        if (Da >= 0)
          Out.push_back(A);
        if ((Da >= 0) != (Db >= 0)) {
          const float T = Da / (Da - Db);
          ClipVertex M;
          for (unsigned K = 0; K < 4; ++K)
            M.P[K] = A.P[K] + T * (B.P[K] - A.P[K]);
          for (unsigned K = 0; K < MaxClipDistances; ++K)
            M.Distance[K] = A.Distance[K] + T * (B.Distance[K] - A.Distance[K]);
          for (unsigned K = 0; K < 3; ++K)
            M.Weight[K] = A.Weight[K] + T * (B.Weight[K] - A.Weight[K]);
          Out.push_back(M);
        }
      }
      Poly = std::move(Out);
    }
    return Poly;
  }

  void toWindow(const float *Clip, float &X, float &Y, float &Z, float &InvW) const {
    InvW = 1.0f / Clip[3];
    const float Ndc[3] = {Clip[0] * InvW, Clip[1] * InvW, Clip[2] * InvW};
    if (!D.ViewportTransform) {
      X = Ndc[0];
      Y = Ndc[1];
      Z = Ndc[2];
      return;
    }
    X = D.ViewportScale[0] * Ndc[0] + D.ViewportOffset[0];
    Y = D.ViewportScale[1] * Ndc[1] + D.ViewportOffset[1];
    Z = D.ViewportScale[2] * Ndc[2] + D.ViewportOffset[2];
  }

  /// A rectangle from three of its corners: the fourth is A + C - B, its
  /// outputs likewise, so both halves lie in one plane and their shared
  /// diagonal is drawn once.
  void rectangle(const ShadedVertex *A, const ShadedVertex *B, const ShadedVertex *Cv) {
    ShadedVertex Fourth;
    for (unsigned K = 0; K < 4; ++K)
      Fourth.Clip[K] = A->Clip[K] + Cv->Clip[K] - B->Clip[K];
    for (unsigned K = 0; K < MaxClipDistances; ++K)
      Fourth.Distance[K] = A->Distance[K] + Cv->Distance[K] - B->Distance[K];
    for (unsigned Index = 0; Index < MaxSlots; ++Index)
      for (unsigned C = 0; C < 4; ++C) {
        const float F = asFloat(A->Outputs[Index][C]) + asFloat(Cv->Outputs[Index][C]) - asFloat(B->Outputs[Index][C]);
        std::memcpy(&Fourth.Outputs[Index][C], &F, 4);
      }
    triangle(A, B, Cv, A);
    triangle(A, Cv, &Fourth, A);
  }

  void triangle(const ShadedVertex *A, const ShadedVertex *B, const ShadedVertex *Cv, const ShadedVertex *Provoking) {
    if (streamedOnly({A, B, Cv}))
      return;
    select(*Provoking);
    const ShadedVertex *Src[3] = {A, B, Cv};
    std::vector<ClipVertex> Poly(3);
    for (unsigned I = 0; I < 3; ++I) {
      std::memcpy(Poly[I].P, Src[I]->Clip, sizeof Poly[I].P);
      std::memcpy(Poly[I].Distance, Src[I]->Distance, sizeof Poly[I].Distance);
      for (unsigned K = 0; K < 3; ++K)
        Poly[I].Weight[K] = K == I ? 1.0f : 0.0f;
    }
    bool Inside = true;
    for (const ClipVertex &V : Poly)
      for (unsigned Plane = 0; Plane < ViewVolumePlanes + MaxClipDistances && D.Clipping; ++Plane)
        Inside = Inside && (!planeEnabled(Plane) || planeDistance(V, Plane, D.ZeroToOne) >= 0);
    if (!Inside)
      Poly = clipPolygon(Poly);
    if (Poly.size() < 3)
      return;
    std::vector<Corner> Corners(Poly.size());
    for (size_t I = 0; I < Poly.size(); ++I) {
      toWindow(Poly[I].P, Corners[I].X, Corners[I].Y, Corners[I].Z, Corners[I].InvW);
      std::memcpy(Corners[I].Weight, Poly[I].Weight, sizeof Corners[I].Weight);
      windowWeights(Poly[I].Weight, Src, Corners[I].WindowWeight);
    }
    for (size_t I = 1; I + 1 < Corners.size(); ++I)
      rasterTriangle(Corners[0], Corners[I], Corners[I + 1], Src, Provoking);
  }

  struct Corner {
    float X, Y, Z, InvW;
    /// The corner as a mix of the primitive's vertices: in clip space
    /// (Weight), and in window space (WindowWeight), which a clipped
    /// corner's divide by its own w makes differ.
    float Weight[3];
    float WindowWeight[3];
  };

  /// Weights of the primitive's vertices at the mix that a window
  /// position's weights \p L of the corners \p V make: through 1/w for
  /// perspective-correct inputs (\p W), as they are for linear ones.
  static void vertexWeights(const double *L, const Corner *const *V, double (&W)[3], double (&Linear)[3]) {
    double Persp[3], InvW = 0;
    for (unsigned I = 0; I < 3; ++I) {
      Persp[I] = L[I] * V[I]->InvW;
      InvW += Persp[I];
    }
    for (unsigned K = 0; K < 3; ++K)
      W[K] = Linear[K] = 0;
    for (unsigned I = 0; I < 3; ++I)
      for (unsigned K = 0; K < 3; ++K) {
        W[K] += Persp[I] / InvW * V[I]->Weight[K];
        Linear[K] += L[I] * V[I]->WindowWeight[K];
      }
  }

  /// The triangle being shaded, for inputs read at other points of the
  /// quad's pixels: the corners' snapped positions (1/256 pixel) and
  /// twice their signed area, the corners and the primitive's vertices.
  class TriangleInterpolator final : public InputInterpolator {
  public:
    TriangleInterpolator(const Pipeline &P, const int64_t (&X)[3], const int64_t (&Y)[3], int64_t Area,
                         const Corner *const (&V)[3], const ShadedVertex *const *Src)
        : P(P), X(X), Y(Y), Area(double(Area)), V(V), Src(Src) {}

    void weightsAt(uint32_t Lane, float Dx, float Dy, bool Perspective, float (&Out)[2]) const override {
      const double Px = (double(Qx + int32_t(Lane & 1)) + 0.5 + Dx) * 256.0;
      const double Py = (double(Qy + int32_t(Lane >> 1)) + 0.5 + Dy) * 256.0;
      double L[3];
      for (unsigned I = 0; I < 3; ++I) {
        const unsigned J = (I + 1) % 3, K = (I + 2) % 3;
        L[I] = (double(X[K] - X[J]) * (Py - double(Y[J])) - double(Y[K] - Y[J]) * (Px - double(X[J]))) / Area;
      }
      double W[3], Linear[3];
      vertexWeights(L, V, W, Linear);
      Out[0] = float(Perspective ? W[1] : Linear[1]);
      Out[1] = float(Perspective ? W[2] : Linear[2]);
    }

    void sampleOffset(uint32_t Sample, float &Dx, float &Dy) const override {
      const bool Known = P.D.Samples > 1 && Sample < P.D.Samples;
      Dx = Known ? float(P.D.SampleX[Sample]) / 256.0f - 0.5f : 0.0f;
      Dy = Known ? float(P.D.SampleY[Sample]) / 256.0f - 0.5f : 0.0f;
    }

    float vertexValue(uint32_t Component, uint32_t Vertex) const override {
      if (Component / 4 >= MaxSlots || Vertex >= 3)
        return 0.0f;
      return asFloat(Src[Vertex]->Outputs[P.inputSource(Component / 4)][Component % 4]);
    }

    /// The quad being shaded (its top-left pixel).
    int32_t Qx = 0, Qy = 0;

  private:
    const Pipeline &P;
    const int64_t (&X)[3];
    const int64_t (&Y)[3];
    const double Area;
    const Corner *const (&V)[3];
    const ShadedVertex *const *Src;
  };

  /// The window-space weights of a corner whose clip-space weights are
  /// \p Weight: its window position is the vertices' weighted by Weight
  /// times their w, over the sum.
  static void windowWeights(const float *Weight, const ShadedVertex *const *Src, float *Out) {
    double Sum = 0, Part[3];
    for (unsigned K = 0; K < 3; ++K) {
      Part[K] = double(Weight[K]) * double(Src[K]->Clip[3]);
      Sum += Part[K];
    }
    for (unsigned K = 0; K < 3; ++K)
      Out[K] = Sum != 0 ? float(Part[K] / Sum) : Weight[K];
  }

  /// Window positions are held inside a guard band of 2^21 pixels either
  /// way before they are snapped to 1/256 pixel, so that the edge
  /// functions' products stay inside 64 bits. Rectangles keep their shape;
  /// the band lies far outside any surface.
  static int64_t snap(float V) {
    constexpr double GuardBand = double(1 << 21);
    return int64_t(std::llround(std::fmin(std::fmax(double(V), -GuardBand), GuardBand) * 256.0));
  }

  void rasterTriangle(const Corner &A, const Corner &B, const Corner &Cc, const ShadedVertex *const *Src,
                      const ShadedVertex *Provoking) {
    const Corner *V[3] = {&A, &B, &Cc};
    int64_t X[3], Y[3];
    for (unsigned I = 0; I < 3; ++I) {
      X[I] = snap(V[I]->X);
      Y[I] = snap(V[I]->Y);
    }
    // Twice the signed area in memory-row coordinates (y down). GL's
    // orientation is that of window coordinates (y up) when the viewport
    // flips rows (a negative y scale), the same otherwise.
    const int64_t Area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (Area == 0)
      return;
    // Without the viewport transform positions are memory rows already,
    // the first rows GL's top.
    const bool Flipped = !D.ViewportTransform || D.ViewportScale[1] < 0;
    const bool CounterClockwise = Flipped ? Area < 0 : Area > 0;
    const bool Front = CounterClockwise == D.FrontCcw;
    if ((D.CullMode == 0) || (D.CullMode == 2 && Front) || (D.CullMode == 3 && !Front))
      return;
    // Orient edges so that inside is positive.
    unsigned Order[3] = {0, 1, 2};
    if (Area < 0)
      std::swap(Order[1], Order[2]);
    int64_t Ex[3], Ey[3];
    for (unsigned I = 0; I < 3; ++I) {
      Ex[I] = X[Order[I]];
      Ey[I] = Y[Order[I]];
    }
    // Edge i runs from vertex i to vertex i+1; E(p) = (x1-x0)(py-y0) - (y1-y0)(px-x0).
    struct Edge {
      int64_t A, B, C;
      bool TopLeft;
    } E[3];
    for (unsigned I = 0; I < 3; ++I) {
      const unsigned J = (I + 1) % 3;
      const int64_t Dx = Ex[J] - Ex[I], Dy = Ey[J] - Ey[I];
      // E(px, py) = Dx * (py - y0) - Dy * (px - x0): positive inside for the
      // orientation chosen (clockwise in y-down rows means positive area).
      E[I].A = -Dy;
      E[I].B = Dx;
      E[I].C = Dy * Ex[I] - Dx * Ey[I];
      // With rows growing downwards and the area positive, a left edge runs
      // upwards; a horizontal edge running rightwards has the triangle below
      // it in rows. "Top" is GL's window top: the first rows of a flipped
      // target, the last rows of one that is not.
      E[I].TopLeft = (Dy == 0 && (Flipped ? Dx > 0 : Dx < 0)) || Dy < 0;
    }
    int64_t MinX = std::min({X[0], X[1], X[2]}), MaxX = std::max({X[0], X[1], X[2]});
    int64_t MinY = std::min({Y[0], Y[1], Y[2]}), MaxY = std::max({Y[0], Y[1], Y[2]});
    int32_t X0 = int32_t(std::max<int64_t>(MinX >> 8, 0)), X1 = int32_t(std::min<int64_t>(MaxX >> 8, 16383));
    int32_t Y0 = int32_t(std::max<int64_t>(MinY >> 8, 0)), Y1 = int32_t(std::min<int64_t>(MaxY >> 8, 16383));
    clampToBounds(X0, Y0, X1, Y1);
    if (X0 > X1 || Y0 > Y1)
      return;
    const double InvArea = 1.0 / double(std::llabs(Area));
    auto inside = [&](int64_t Cx, int64_t Cy) {
      for (const Edge &Ed : E) {
        const int64_t Value = Ed.A * Cx + Ed.B * Cy + Ed.C;
        if (Value < 0 || (Value == 0 && !Ed.TopLeft))
          return false;
      }
      return true;
    };
    // The samples of pixel (Px, Py) the triangle covers: its centre on a
    // single-sampled target.
    auto covered = [&](int32_t Px, int32_t Py) {
      if (D.Samples == 1)
        return inside(int64_t(Px) * 256 + 128, int64_t(Py) * 256 + 128) ? 1u : 0u;
      uint32_t Samples = 0;
      for (uint32_t I = 0; I < D.Samples; ++I)
        if (inside(int64_t(Px) * 256 + D.SampleX[I], int64_t(Py) * 256 + D.SampleY[I]))
          Samples |= 1u << I;
      return Samples;
    };
    // The sub-triangle opposite corner I has the edge from corner J to
    // corner K; its terms are the same at every pixel.
    struct Opposite {
      double Dx, Dy, Jx, Jy;
    } Sub[3];
    for (unsigned I = 0; I < 3; ++I) {
      const unsigned J = (I + 1) % 3, K = (I + 2) % 3;
      Sub[I] = {double(X[K] - X[J]), double(Y[K] - Y[J]), double(X[J]), double(Y[J])};
    }
    const double Sign = Area > 0 ? 1.0 : -1.0;
    auto barycentric = [&](float Px, float Py, double *L) {
      // Weights of the three corners (in their original order).
      const double Cx = double(Px) * 256.0, Cy = double(Py) * 256.0;
      for (unsigned I = 0; I < 3; ++I)
        // Area of the sub-triangle opposite corner I.
        L[I] = (Sub[I].Dx * (Cy - Sub[I].Jy) - Sub[I].Dy * (Cx - Sub[I].Jx)) * InvArea * Sign;
    };
    const TriangleInputs Inputs = triangleInputs(Src, Provoking);
    const int32_t QX0 = X0 & ~1, QY0 = Y0 & ~1;
    // One quad record for the triangle: each quad sets every field it
    // reads (the inputs past the count stay zero), so its 2 KiB of inputs
    // are not cleared again for every quad.
    PixelQuad Quad;
    Quad.frontFacing = Front;
    TriangleInterpolator Interpolator(*this, X, Y, Area, V, Src);
    Quad.interpolator = &Interpolator;
    for (int32_t Qy = QY0; Qy <= Y1; Qy += 2)
      for (int32_t Qx = QX0; Qx <= X1; Qx += 2) {
        Interpolator.Qx = Qx;
        Interpolator.Qy = Qy;
        uint32_t Mask = 0;
        for (unsigned Lane = 0; Lane < 4; ++Lane) {
          const int32_t Px = Qx + int32_t(Lane & 1), Py = Qy + int32_t(Lane >> 1);
          LaneSamples[Lane] =
              Px >= X0 && Px <= X1 && Py >= Y0 && Py <= Y1 && inScissor(Px, Py) && stippled(Px, Py)
                  ? covered(Px, Py)
                  : 0u;
          if (LaneSamples[Lane])
            Mask |= 1u << Lane;
          // Single-sampled targets take the pixel centre's depth.
          for (uint32_t I = 0; I < D.Samples && D.Samples > 1; ++I) {
            if (!(LaneSamples[Lane] >> I & 1u))
              continue;
            double L[3];
            barycentric(float(Px) + float(D.SampleX[I]) / 256.0f, float(Py) + float(D.SampleY[I]) / 256.0f, L);
            SampleZ[Lane][I] = clampDepth(L[0] * V[0]->Z + L[1] * V[1]->Z + L[2] * V[2]->Z);
          }
        }
        if (!Mask)
          continue;
        shadeCovered(Quad, Qx, Qy, [&](unsigned Lane, int32_t Sample) {
          const bool AtSample = Sample >= 0 && D.AtSamples;
          const float Px = float(Qx + int32_t(Lane & 1)) + (AtSample ? float(D.SampleX[Sample]) / 256.0f : 0.5f);
          const float Py = float(Qy + int32_t(Lane >> 1)) + (AtSample ? float(D.SampleY[Sample]) / 256.0f : 0.5f);
          double L[3];
          barycentric(Px, Py, L);
          interpolate(Quad, Lane, L, *V[0], *V[1], *V[2], Inputs);
        });
      }
  }

  /// Runs the pixel stage on the quad at (Qx, Qy), whose lanes cover the
  /// samples LaneSamples holds: once with \p Fill's inputs at the pixel
  /// centres (sample -1), or, shading per sample, once for each sample a
  /// lane covers, the lanes that cover it shading and the others helping.
  template <typename Fill> void shadeCovered(PixelQuad &Quad, int32_t Qx, int32_t Qy, Fill fill) {
    Quad.samples = D.Samples;
    std::copy(std::begin(LaneSamples), std::end(LaneSamples), Quad.sampleCoverage);
    if (!D.PerSample) {
      Quad.coverage = 0;
      for (unsigned Lane = 0; Lane < 4; ++Lane) {
        Quad.coverage |= LaneSamples[Lane] ? 1u << Lane : 0u;
        fill(Lane, -1);
      }
      Quad.sample = 0;
      shadeQuad(Quad, Qx, Qy, ~0u);
      return;
    }
    for (uint32_t Sample = 0; Sample < D.Samples; ++Sample) {
      Quad.coverage = 0;
      for (unsigned Lane = 0; Lane < 4; ++Lane)
        Quad.coverage |= (LaneSamples[Lane] >> Sample & 1u) << Lane;
      if (!Quad.coverage)
        continue;
      for (unsigned Lane = 0; Lane < 4; ++Lane)
        fill(Lane, int32_t(Sample));
      Quad.sample = Sample;
      shadeQuad(Quad, Qx, Qy, 1u << Sample);
    }
  }

  /// What each input of a triangle takes from its vertices, the same at
  /// every pixel: the provoking vertex's slot for a flat input, else the
  /// three vertices' values as the sums weigh them.
  struct TriangleInputs {
    static_assert(MaxSlots <= kMaxInputSlots, "an input's routed slot is an output slot");
    enum class Mix : uint8_t { Flat, Linear, Perspective };
    Mix How[kMaxInputSlots];
    const uint32_t *FlatValue[kMaxInputSlots];
    double Value[kMaxInputSlots][4][3];
    /// Whether any input takes the perspective-correct or the linear
    /// weights: a pixel works out only the weights some input reads.
    bool AnyPerspective = false, AnyLinear = false;
  };

  TriangleInputs triangleInputs(const ShadedVertex *const *Src, const ShadedVertex *Provoking) const {
    TriangleInputs T;
    for (unsigned In = 0; In < D.InputCount; ++In) {
      const unsigned From = inputSource(In);
      T.How[In] = flat(In)     ? TriangleInputs::Mix::Flat
                  : linear(In) ? TriangleInputs::Mix::Linear
                               : TriangleInputs::Mix::Perspective;
      T.AnyPerspective |= T.How[In] == TriangleInputs::Mix::Perspective;
      T.AnyLinear |= T.How[In] == TriangleInputs::Mix::Linear;
      T.FlatValue[In] = Provoking->Outputs[From];
      for (unsigned C = 0; C < 4; ++C)
        for (unsigned K = 0; K < 3; ++K)
          T.Value[In][C][K] = double(asFloat(Src[K]->Outputs[From][C]));
    }
    return T;
  }

  void interpolate(PixelQuad &Q, unsigned Lane, const double *L, const Corner &A, const Corner &B, const Corner &Cc,
                   const TriangleInputs &Inputs) {
    const Corner *V[3] = {&A, &B, &Cc};
    double Z = 0, InvW = 0;
    double Persp[3];
    for (unsigned I = 0; I < 3; ++I) {
      Z += L[I] * V[I]->Z;
      Persp[I] = L[I] * V[I]->InvW;
      InvW += Persp[I];
    }
    if (Inputs.AnyPerspective)
      for (unsigned I = 0; I < 3; ++I)
        Persp[I] /= InvW;
    // Weights of the original vertices: a clipped corner is a mix of them.
    // Perspective-correct inputs take them through 1/w; linear ones from
    // the window-space weights as they are.
    double W[3] = {0, 0, 0}, Linear[3] = {0, 0, 0};
    for (unsigned I = 0; I < 3; ++I)
      for (unsigned K = 0; K < 3; ++K) {
        if (Inputs.AnyPerspective)
          W[K] += Persp[I] * V[I]->Weight[K];
        if (Inputs.AnyLinear)
          Linear[K] += L[I] * V[I]->WindowWeight[K];
      }
    Q.z[Lane] = clampDepth(Z);
    Q.inverseW[Lane] = float(InvW);
    for (unsigned In = 0; In < D.InputCount; ++In) {
      if (Inputs.How[In] == TriangleInputs::Mix::Flat) {
        std::memcpy(Q.inputs[Lane][In], Inputs.FlatValue[In], sizeof(Slot));
        continue;
      }
      const double *Weights = Inputs.How[In] == TriangleInputs::Mix::Linear ? Linear : W;
      for (unsigned C = 0; C < 4; ++C) {
        double Value = 0;
        for (unsigned K = 0; K < 3; ++K)
          Value += Weights[K] * Inputs.Value[In][C][K];
        const float F = float(Value);
        std::memcpy(&Q.inputs[Lane][In][C], &F, 4);
      }
    }
  }

  /// A window depth clamped to the depth range.
  float clampDepth(double Z) const {
    return float(std::clamp(Z, double(std::min(D.DepthMin, D.DepthMax)), double(std::max(D.DepthMin, D.DepthMax))));
  }

  /// The vertex output slot fragment input In reads: the routing entry's
  /// source. The runtime's output slots hold the attributes only (position
  /// and the entry header apart), so the read offset, which skips the
  /// header and position, is already applied.
  unsigned inputSource(unsigned In) const { return std::min<unsigned>(D.Route[In], MaxSlots - 1); }

  /// Inputs the kernel declares without perspective correction.
  bool linear(unsigned In) const {
    return In < PixelKernel.inputs.size() && PixelKernel.inputs[In] == InputInterpolation::Linear;
  }

  bool flat(unsigned In) const {
    if (In < PixelKernel.inputs.size() && PixelKernel.inputs[In] != InputInterpolation::Unused)
      return PixelKernel.inputs[In] == InputInterpolation::Flat;
    return D.FlatMask & (1u << In);
  }

  void clampToBounds(int32_t &X0, int32_t &Y0, int32_t &X1, int32_t &Y1) const {
    X0 = std::max(X0, int32_t(field(S.DrawingRectangle[1], 0, 15)));
    Y0 = std::max(Y0, int32_t(field(S.DrawingRectangle[1], 16, 31)));
    X1 = std::min(X1, int32_t(field(S.DrawingRectangle[2], 0, 15)));
    Y1 = std::min(Y1, int32_t(field(S.DrawingRectangle[2], 16, 31)));
    X0 = std::max(X0, int32_t(std::ceil(D.ViewportMin[0] - 0.5f)));
    Y0 = std::max(Y0, int32_t(std::ceil(D.ViewportMin[1] - 0.5f)));
    X1 = std::min(X1, int32_t(std::floor(D.ViewportMax[0])));
    Y1 = std::min(Y1, int32_t(std::floor(D.ViewportMax[1])));
    for (const Surface &T : D.Targets)
      if (T.Type != SurfaceType::Null) {
        X1 = std::min(X1, int32_t(T.levelWidth(T.Level)) - 1);
        Y1 = std::min(Y1, int32_t(T.levelHeight(T.Level)) - 1);
      }
  }

  bool stippled(int32_t X, int32_t Y) const {
    if (!D.PolygonStipple)
      return true;
    const uint32_t Column = (uint32_t(X) + field(S.PolygonStippleOffset, 8, 12)) & 31u;
    const uint32_t Row = (uint32_t(Y) + field(S.PolygonStippleOffset, 0, 4)) & 31u;
    return (S.PolygonStipple[Row] >> (31 - Column) & 1u) != 0;
  }

  bool inScissor(int32_t X, int32_t Y) const {
    return !D.ScissorTest ||
           (X >= D.ScissorMin[0] && X <= D.ScissorMax[0] && Y >= D.ScissorMin[1] && Y <= D.ScissorMax[1]);
  }

  /// A point is dropped when one of its enabled clip distances is negative.
  bool clippedByDistance(const ShadedVertex &V) const {
    for (unsigned K = 0; K < MaxClipDistances; ++K)
      if ((S.ClipDistanceMask >> K & 1u) && V.Distance[K] < 0)
        return true;
    return false;
  }

  /// Cuts segment A-B to where every enabled clip distance is at least 0;
  /// false when nothing is left. The cut ends mix the two vertices.
  bool clipSegment(const ShadedVertex *&A, const ShadedVertex *&B, ShadedVertex &CutA, ShadedVertex &CutB) const {
    float T0 = 0, T1 = 1;
    for (unsigned K = 0; K < MaxClipDistances; ++K) {
      if (!(S.ClipDistanceMask >> K & 1u))
        continue;
      const float Da = A->Distance[K], Db = B->Distance[K];
      if (Da < 0 && Db < 0)
        return false;
      if (Da < 0)
        T0 = std::max(T0, Da / (Da - Db));
      else if (Db < 0)
        T1 = std::min(T1, Da / (Da - Db));
    }
    if (T0 > T1)
      return false;
    const ShadedVertex &From = *A, &To = *B;
    auto mix = [&](float T, ShadedVertex &Out) {
      auto lerp = [T](float X, float Y) { return X + T * (Y - X); };
      for (unsigned K = 0; K < 4; ++K)
        Out.Clip[K] = lerp(From.Clip[K], To.Clip[K]);
      for (unsigned K = 0; K < MaxClipDistances; ++K)
        Out.Distance[K] = lerp(From.Distance[K], To.Distance[K]);
      for (unsigned Index = 0; Index < MaxSlots; ++Index)
        for (unsigned C = 0; C < 4; ++C) {
          const float F = lerp(asFloat(From.Outputs[Index][C]), asFloat(To.Outputs[Index][C]));
          std::memcpy(&Out.Outputs[Index][C], &F, 4);
        }
    };
    if (T0 > 0) {
      mix(T0, CutA);
      A = &CutA;
    }
    if (T1 < 1) {
      mix(T1, CutB);
      B = &CutB;
    }
    return true;
  }

  void point(const ShadedVertex *P) {
    if (streamedOnly({P}))
      return;
    if (P->Clip[3] <= 0 || clippedByDistance(*P))
      return;
    select(*P);
    Corner Cn;
    toWindow(P->Clip, Cn.X, Cn.Y, Cn.Z, Cn.InvW);
    const float Half = D.PointSize / 2;
    int32_t X0 = int32_t(std::ceil(Cn.X - Half - 0.5f)), X1 = int32_t(std::ceil(Cn.X + Half - 0.5f)) - 1;
    int32_t Y0 = int32_t(std::ceil(Cn.Y - Half - 0.5f)), Y1 = int32_t(std::ceil(Cn.Y + Half - 0.5f)) - 1;
    X0 = std::max(X0, 0);
    Y0 = std::max(Y0, 0);
    clampToBounds(X0, Y0, X1, Y1);
    spanQuads(X0, Y0, X1, Y1, [](int32_t, int32_t) { return true; },
              [&](PixelQuad &Quad, unsigned Lane, int32_t, int32_t) {
                Quad.z[Lane] = Cn.Z;
                Quad.inverseW[Lane] = Cn.InvW;
                for (unsigned In = 0; In < D.InputCount; ++In)
                  std::memcpy(Quad.inputs[Lane][In], P->Outputs[inputSource(In)], sizeof(Slot));
              });
  }

  void line(const ShadedVertex *A, const ShadedVertex *B, const ShadedVertex *Provoking) {
    if (streamedOnly({A, B}))
      return;
    select(*Provoking);
    ShadedVertex CutA, CutB;
    if (!clipSegment(A, B, CutA, CutB))
      return;
    if (A->Clip[3] <= 0 || B->Clip[3] <= 0) {
      Log.missing("line clipping");
      return;
    }
    Corner Ca, Cb;
    toWindow(A->Clip, Ca.X, Ca.Y, Ca.Z, Ca.InvW);
    toWindow(B->Clip, Cb.X, Cb.Y, Cb.Z, Cb.InvW);
    // The diamond-exit rule, for one-pixel lines: along the major axis, each
    // pixel whose centre line the segment crosses, at the nearest minor row.
    const bool XMajor = std::fabs(Cb.X - Ca.X) >= std::fabs(Cb.Y - Ca.Y);
    const float A0 = XMajor ? Ca.X : Ca.Y, A1 = XMajor ? Cb.X : Cb.Y;
    const float M0 = XMajor ? Ca.Y : Ca.X, M1 = XMajor ? Cb.Y : Cb.X;
    const float Lo = std::min(A0, A1), Hi = std::max(A0, A1);
    for (int32_t Major = int32_t(std::ceil(Lo - 0.5f)); float(Major) + 0.5f < Hi; ++Major) {
      const float T = (float(Major) + 0.5f - A0) / (A1 - A0);
      const int32_t Minor = int32_t(std::floor(M0 + T * (M1 - M0)));
      const int32_t Px = XMajor ? Major : Minor, Py = XMajor ? Minor : Major;
      int32_t X0 = Px, Y0 = Py, X1 = Px, Y1 = Py;
      clampToBounds(X0, Y0, X1, Y1);
      if (Px < 0 || Py < 0 || X0 > X1 || Y0 > Y1)
        continue;
      spanQuads(Px, Py, Px, Py, [](int32_t, int32_t) { return true; },
                [&](PixelQuad &Quad, unsigned Lane, int32_t X, int32_t Y) {
                  lineFragment(Quad, Lane, float(X) + 0.5f, float(Y) + 0.5f, Ca, Cb, A, B, Provoking);
                });
    }
  }

  /// A lane of a line at window point (Px, Py): t is where the point falls
  /// along the segment (its projection onto it); depth and linear inputs
  /// take (1 - t, t), perspective-correct ones the same through 1/w, flat
  /// ones the provoking vertex's.
  void lineFragment(PixelQuad &Q, unsigned Lane, float Px, float Py, const Corner &Ca, const Corner &Cb,
                    const ShadedVertex *A, const ShadedVertex *B, const ShadedVertex *Provoking) {
    const double Dx = double(Cb.X) - Ca.X, Dy = double(Cb.Y) - Ca.Y, Length2 = Dx * Dx + Dy * Dy;
    const double T = Length2 > 0 ? ((double(Px) - Ca.X) * Dx + (double(Py) - Ca.Y) * Dy) / Length2 : 0.0;
    const double InvW = (1 - T) * Ca.InvW + T * Cb.InvW;
    const double Linear[2] = {1 - T, T};
    const double Persp[2] = {(1 - T) * Ca.InvW / InvW, T * Cb.InvW / InvW};
    Q.z[Lane] = clampDepth((1 - T) * Ca.Z + T * Cb.Z);
    Q.inverseW[Lane] = float(InvW);
    const ShadedVertex *Ends[2] = {A, B};
    for (unsigned In = 0; In < D.InputCount; ++In) {
      const unsigned From = inputSource(In);
      if (flat(In)) {
        std::memcpy(Q.inputs[Lane][In], Provoking->Outputs[From], sizeof(Slot));
        continue;
      }
      const double *Weights = linear(In) ? Linear : Persp;
      for (unsigned C = 0; C < 4; ++C) {
        const float F = float(Weights[0] * asFloat(Ends[0]->Outputs[From][C]) +
                              Weights[1] * asFloat(Ends[1]->Outputs[From][C]));
        std::memcpy(&Q.inputs[Lane][In][C], &F, 4);
      }
    }
  }

  /// Points and lines: the quads over the box, \p fill giving each lane
  /// its depth, 1/w and inputs at its pixel (helper lanes included, for
  /// derivatives); every sample of a lane takes the lane's depth.
  template <typename Covers, typename Fill>
  void spanQuads(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, Covers covers, Fill fill) {
    // One quad record for the box, as for triangles.
    PixelQuad Quad;
    for (int32_t Qy = Y0 & ~1; Qy <= Y1; Qy += 2)
      for (int32_t Qx = X0 & ~1; Qx <= X1; Qx += 2) {
        uint32_t Mask = 0;
        for (unsigned Lane = 0; Lane < 4; ++Lane) {
          const int32_t Px = Qx + int32_t(Lane & 1), Py = Qy + int32_t(Lane >> 1);
          if (Px >= X0 && Px <= X1 && Py >= Y0 && Py <= Y1 && inScissor(Px, Py) && covers(Px, Py))
            Mask |= 1u << Lane;
        }
        if (!Mask)
          continue;
        for (unsigned Lane = 0; Lane < 4; ++Lane) {
          fill(Quad, Lane, Qx + int32_t(Lane & 1), Qy + int32_t(Lane >> 1));
          LaneSamples[Lane] = (Mask >> Lane & 1u) ? (1u << D.Samples) - 1 : 0u;
          std::fill(std::begin(SampleZ[Lane]), std::end(SampleZ[Lane]), Quad.z[Lane]);
        }
        shadeCovered(Quad, Qx, Qy, [](unsigned, int32_t) {});
      }
  }

  /// Shades the quad's covered lanes and writes the samples of
  /// LaneSamples that \p Written keeps.
  void shadeQuad(PixelQuad &Quad, int32_t Qx, int32_t Qy, uint32_t Written) {
    if (Failed)
      return;
    // The record is kept from quad to quad: only the lanes its coverage
    // marks are read, so it is not cleared for every quad.
    PixelResult &Out = QuadResult;
    Out.coverage = Quad.coverage;
    Out.written = 0;
    std::memset(Out.narrow, 0, sizeof Out.narrow);
    Out.depthWritten = false;
    Quad.targetHeight = D.TargetHeight;
    Quad.x = uint32_t(Qx);
    Quad.y = uint32_t(Qy);
    if (D.Aux != AuxOperation::None) {
      auxOperation(Quad, Qx, Qy);
      return;
    }
    if (ClearKernel) {
      // The colour-clear kernel writes its flat input 1 to target 0.
      for (unsigned Lane = 0; Lane < 4; ++Lane)
        std::memcpy(Out.colour[Lane][0], Quad.inputs[Lane][ClearValueInput], sizeof(Slot));
      Out.written = 1;
    } else if (Pixel.KernelAddress) {
      Quad.pushConstants = Pixel.PushConstants.data();
      Quad.pushConstantWords = uint32_t(Pixel.PushConstants.size());
      const RunStatus Ran = runPixelQuad(PixelKernel, Quad, PixelAccess, Out);
      if (!Ran.ok) {
        Log.missing(Ran.problem);
        Failed = true;
        return;
      }
    }
    for (unsigned Lane = 0; Lane < 4; ++Lane) {
      if (!(Quad.coverage & Out.coverage & (1u << Lane)))
        continue;
      const uint32_t Px = uint32_t(Qx) + (Lane & 1), Py = uint32_t(Qy) + (Lane >> 1);
      if (D.AlphaTest && (Out.written & 1u) &&
          !compare(D.AlphaFunction, asFloat(Out.colour[Lane][0][3]), D.AlphaReference))
        continue;
      uint32_t Samples = LaneSamples[Lane] & S.SampleMask & Written;
      if (alphaToCoverage() && (Out.written & 1u))
        Samples &= alphaCoverage(asFloat(Out.colour[Lane][0][3]));
      for (uint32_t Sample = 0; Sample < D.Samples; ++Sample) {
        const float Z = Out.depthWritten ? Out.depth[Lane] : D.Samples > 1 ? SampleZ[Lane][Sample] : Quad.z[Lane];
        if (!(Samples >> Sample & 1u) || !depthStencil(Px, Py, Sample, Z, Quad.frontFacing))
          continue;
        ++Log.SamplesPassed;
        for (unsigned T = 0; T < MaxRenderTargets; ++T)
          if (Out.written & (1u << T))
            writeColor(T, Px, Py, Sample, Out.colour[Lane][T],
                       Out.narrow[Lane] >> T & 1u ? Out.half[Lane][T] : nullptr);
      }
    }
  }

  /// The aux operation on the units the quad's lanes cover; no pixel is
  /// shaded or tested.
  void auxOperation(const PixelQuad &Quad, int32_t Qx, int32_t Qy) {
    const Surface &Target = D.Targets[0];
    for (unsigned Lane = 0; Lane < 4; ++Lane)
      if (Quad.coverage & (1u << Lane))
        runAuxOperation(Target, Memory, D.Aux, uint32_t(Qx) + (Lane & 1), uint32_t(Qy) + (Lane >> 1),
                        layerOf(Target));
  }

  /// The layer of \p Of the primitive being drawn writes: its gl_Layer
  /// from the surface's first layer, the first layer when that lies
  /// outside the surface.
  uint32_t layerOf(const Surface &Of) const {
    const uint64_t L = uint64_t(Of.FirstLayer) + Layer;
    return L < Of.Depth ? uint32_t(L) : Of.FirstLayer;
  }

  /// The layer and viewport of the primitive \p Provoking provokes.
  void select(const ShadedVertex &Provoking) {
    Layer = Provoking.Layer;
    if (Provoking.Viewport != Viewport) {
      Viewport = Provoking.Viewport;
      selectViewport(D, Viewport);
    }
  }

  /// Alpha-to-coverage, from the blend state's common dword.
  bool alphaToCoverage() const { return field(D.Blend[0], 31, 31); }

  /// The samples an alpha of render target 0 keeps: a number of them in
  /// proportion to the alpha (none at 0, all at 1), lowest first.
  uint32_t alphaCoverage(float Alpha) const {
    const float Clamped = std::isnan(Alpha) ? 0.0f : std::clamp(Alpha, 0.0f, 1.0f);
    const uint32_t Count = uint32_t(std::floor(Clamped * float(D.Samples) + 0.5f));
    return Count >= 32 ? ~0u : (1u << Count) - 1u;
  }

  /// Sample \p Sample of \p Of, sample 0 of a single-sampled one.
  static uint32_t sampleOf(const Surface &Of, uint32_t Sample) { return Sample < Of.Samples ? Sample : 0; }

  /// The depth and stencil tests of one sample and their writes; true
  /// when the sample passes both.
  bool depthStencil(uint32_t X, uint32_t Y, uint32_t Sample, float Z, bool Front) {
    const uint32_t DepthSample = sampleOf(D.Depth, Sample), StencilSample = sampleOf(D.Stencil, Sample);
    const uint32_t *Ds = S.DepthStencil;
    const bool DepthTest = field(Ds[1], 1, 1), DepthWrite = field(Ds[1], 0, 0);
    const bool StencilTest = field(Ds[1], 3, 3), StencilWrite = field(Ds[1], 2, 2);
    const bool HasDepth = D.Depth.Type != SurfaceType::Null, HasStencil = D.Stencil.Type != SurfaceType::Null;
    bool DepthPass = true;
    Texel Stored;
    if (HasDepth && DepthTest) {
      if (!readDepthThroughHiz(D.Depth, D.Hiz, Memory, X, Y, layerOf(D.Depth), DepthSample, Stored))
        return false;
      DepthPass = compare(field(Ds[1], 5, 7), Z, Stored.f(0));
    }
    bool StencilPass = true;
    if (HasStencil && StencilTest) {
      const bool Back = !Front && field(Ds[1], 4, 4);
      const uint32_t Function = Back ? field(Ds[1], 20, 22) : field(Ds[1], 8, 10);
      const uint32_t Fail = Back ? field(Ds[1], 17, 19) : field(Ds[1], 29, 31);
      const uint32_t ZFail = Back ? field(Ds[1], 14, 16) : field(Ds[1], 26, 28);
      const uint32_t ZPass = Back ? field(Ds[1], 11, 13) : field(Ds[1], 23, 25);
      const uint32_t WriteMask = Back ? field(Ds[2], 0, 7) : field(Ds[2], 16, 23);
      const uint32_t ValueMask = Back ? field(Ds[2], 8, 15) : field(Ds[2], 24, 31);
      const uint32_t Ref = Back ? field(Ds[3], 0, 7) : field(Ds[3], 8, 15);
      Texel Current;
      if (!D.Stencil.read(Memory, X, Y, layerOf(D.Stencil), D.Stencil.Level, StencilSample, Current))
        return false;
      const uint32_t Value = Current.W[0] & 255;
      StencilPass = compareStencil(Function, Ref, Value, ValueMask);
      const uint32_t Op = !StencilPass ? Fail : !DepthPass ? ZFail : ZPass;
      const uint32_t New = stencilOp(Op, Value, Ref);
      if (StencilWrite && New != Value) {
        Texel Write;
        Write.W[0] = (Value & ~WriteMask) | (New & WriteMask);
        D.Stencil.write(Memory, X, Y, layerOf(D.Stencil), D.Stencil.Level, StencilSample, Write);
      }
    }
    if (!StencilPass || !DepthPass)
      return false;
    // Writes follow their own enable: a disabled test passes. (The clears
    // draw with the test off and writes on.)
    if (HasDepth && DepthWrite) {
      Texel Write;
      Write.setF(0, Z);
      writeDepthThroughHiz(D.Depth, D.Hiz, Memory, X, Y, layerOf(D.Depth), DepthSample, Write);
    }
    return true;
  }

  /// The source colour clamp of a blend entry, before blending and the
  /// write: range 0 clamps each channel to [0, 1], 1 to [-1, 1], 2 to the
  /// range of the target's normalised channels (none for other kinds). A
  /// NaN becomes the upper bound and -0 stays -0, as the driver's own clamp
  /// of fragment colours on the CPU has them.
  static void clampSourceColor(Texel &Out, uint32_t Range, ChannelKind Kind) {
    const bool Normalised = Kind == ChannelKind::Unorm || Kind == ChannelKind::Srgb || Kind == ChannelKind::Snorm;
    if (Range >= 2 && !Normalised)
      return;
    const float Lo = Range == 1 || (Range >= 2 && Kind == ChannelKind::Snorm) ? -1.0f : 0.0f, Hi = 1.0f;
    for (unsigned C = 0; C < 4; ++C) {
      const float V = Out.f(C);
      Out.setF(C, V >= Lo ? std::min(V, Hi) : V < Lo ? Lo : Hi);
    }
  }

  /// \p Half, when given, holds the 16-bit values of an output written
  /// from halves: an integer target takes them, zero- or sign-extended as
  /// its channels are unsigned or signed.
  void writeColor(unsigned T, uint32_t X, uint32_t Y, uint32_t Sample, const Slot Color,
                  const uint16_t *Half) {
    const Surface &Target = D.Targets[T];
    if (Target.Type == SurfaceType::Null)
      return;
    Sample = sampleOf(Target, Sample);
    const uint32_t Entry = D.Blend[1 + 2 * T];
    const uint32_t WriteDisable = field(Entry, 0, 3); // bit 3 alpha, 2 red, 1 green, 0 blue
    const bool Disabled[4] = {bool(WriteDisable & 4), bool(WriteDisable & 2), bool(WriteDisable & 1),
                              bool(WriteDisable & 8)};
    Texel Out;
    std::memcpy(Out.W, Color, sizeof Out.W);
    const bool Integer = Target.Format->Kind == ChannelKind::Uint || Target.Format->Kind == ChannelKind::Sint;
    if (Integer && Half)
      for (unsigned C = 0; C < 4; ++C)
        Out.W[C] = Target.Format->Kind == ChannelKind::Uint ? uint32_t(Half[C]) : uint32_t(int32_t(int16_t(Half[C])));
    if (D.AlphaToOne && !Integer)
      Out.setF(3, 1.0f);
    if (!Integer && field(D.Blend[2 + 2 * T], 4, 4))
      clampSourceColor(Out, field(D.Blend[2 + 2 * T], 2, 3), Target.Format->Kind);
    const bool Blending = field(Entry, 31, 31) && !Integer;
    const bool Partial = Disabled[0] || Disabled[1] || Disabled[2] || Disabled[3];
    // A target whose selects route the shader's channels elsewhere blends
    // and masks in the shader's channels, then stores them where the
    // selects say, over what it holds.
    const bool Routed = !Target.identitySelects();
    if (Blending || Partial || Routed) {
      Texel Stored;
      if (!Target.read(Memory, X, Y, layerOf(Target), Target.Level, Sample, Stored))
        return;
      const Texel Dst = Routed ? Target.selected(Stored) : Stored;
      if (Blending) {
        float Src[4], Dv[4];
        for (unsigned C = 0; C < 4; ++C) {
          Src[C] = Out.f(C);
          Dv[C] = Dst.f(C);
          if (Target.Format->Kind == ChannelKind::Unorm || Target.Format->Kind == ChannelKind::Srgb)
            Src[C] = std::clamp(Src[C], 0.0f, 1.0f);
        }
        for (unsigned C = 0; C < 4; ++C) {
          const bool Alpha = C == 3;
          const uint32_t SrcFactor = Alpha ? field(Entry, 13, 17) : field(Entry, 26, 30);
          const uint32_t DstFactor = Alpha ? field(Entry, 8, 12) : field(Entry, 21, 25);
          const uint32_t Function = Alpha ? field(Entry, 5, 7) : field(Entry, 18, 20);
          const float Sf = blendFactor(SrcFactor, C, Src, Dv, D.BlendColor);
          const float Df = blendFactor(DstFactor, C, Src, Dv, D.BlendColor);
          Out.setF(C, blendEquation(Function, Src[C], Sf, Dv[C], Df));
        }
      }
      for (unsigned C = 0; C < 4; ++C)
        if (Disabled[C])
          Out.W[C] = Dst.W[C];
      if (Routed)
        Out = Target.routed(Out, Stored);
    }
    Target.write(Memory, X, Y, layerOf(Target), Target.Level, Sample, Out);
  }

public:
  bool Failed = false;
  /// The pixel stage runs one of the built-in colour-clear kernels.
  bool ClearKernel = false;

private:
  /// The samples each lane of the quad being shaded covers, and the
  /// window depth at each of them.
  uint32_t LaneSamples[4] = {1, 1, 1, 1};
  float SampleZ[4][16] = {};
  /// What the quad being shaded leaves.
  PixelResult QuadResult;
  /// The layer and viewport of the primitive being drawn.
  uint32_t Layer = 0, Viewport = 0;

private:
  const GpuMemory &Memory;
  const PipelineState &S;
  ExecutionLog &Log;
  StreamOutputUnit Capture;
  /// Rasterisation is off (the clipper rejects all, or stream output
  /// disables rendering): primitives reach stream output only.
  const bool Discarding;
  /// The stream of the primitives being assembled.
  uint32_t PrimitiveStream = 0;
  StageResources Vertex, Hull, Domain, Geometry, Pixel;
  StageAccess VertexAccess, HullAccess, DomainAccess, GeometryAccess, PixelAccess;
  Kernel VertexKernel, HullKernel, DomainKernel, GeometryKernel, PixelKernel;
  uint32_t BaseVertex = 0;
  DrawState D;
};

} // namespace

void CommandEngine::draw(const GpuMemory &Memory, const uint32_t *C, ExecutionLog &Log) {
  ++Log.Draws;
  if (predicated(C, Log))
    return;
  Log.VerticesSubmitted += uint64_t(C[2]) * C[4];
  Pipeline P(Memory, State, Log, StreamOutputWrites ? RegisterFile : nullptr);
  if (P.prepare())
    P.draw(C);
}

} // namespace qa::gpu
