//===- platform/gpu/CommandEngine.cpp - Keeping the pipeline state ---------===//

#include "platform/gpu/CommandEngine.h"
#include "platform/gpu/StageResources.h"
#include "platform/gpu/kernels/KernelRuntime.h"
#include "platform/gpu/surface/HizSurface.h"
#include "platform/gpu/surface/Surface.h"

#include <algorithm>
#include <cstring>

namespace qa::gpu {

namespace {

/// Header bits 31:16 of the commands this engine reads.
enum : uint32_t {
  StateBaseAddress = 0x6101,
  PipelineSelect = 0x6904,
  VertexBuffers = 0x7808,
  VertexElements = 0x7809,
  IndexBuffer = 0x780A,
  VertexFetch = 0x780C,
  Multisample = 0x780D,
  SampleMask = 0x7818,
  SamplePattern = 0x791C,
  ColorCalcPointer = 0x780E,
  ScissorPointer = 0x780F,
  VertexStage = 0x7810,
  GeometryStage = 0x7811,
  ClipCommand = 0x7812,
  SetupCommand = 0x7813,
  PushConstantsVs = 0x7815,
  PushConstantsGs = 0x7816,
  PushConstantsPs = 0x7817,
  PushConstantsHs = 0x7819,
  PushConstantsDs = 0x781A,
  HullStage = 0x781B,
  TessellatorCommand = 0x781C,
  StreamOutputState = 0x781E,
  StreamOutputDeclarations = 0x7917,
  StreamOutputBuffer = 0x7918,
  DomainStage = 0x781D,
  AttributeSetup = 0x781F,
  PixelShader = 0x7820,
  ClipViewportPointer = 0x7821,
  DepthRangePointer = 0x7823,
  BlendPointer = 0x7824,
  BindingTablePointerVs = 0x7826, // to 0x782A: VS, HS, DS, GS, PS
  SamplerPointerVs = 0x782B,      // to 0x782F
  BindingTableEditVs = 0x7843,    // to 0x7847: VS, GS, HS, DS, PS
  VertexInstancing = 0x7849,
  Topology = 0x784B,
  DepthStencil = 0x784E,
  PixelShaderExtra = 0x784F,
  Windower = 0x7814,
  PolygonStippleOffset = 0x7906,
  PolygonStipplePattern = 0x7907,
  RasterCommand = 0x7850,
  AttributeRouting = 0x7851,
  DepthBuffer = 0x7805,
  StencilBuffer = 0x7806,
  HierarchicalDepth = 0x7807,
  ClearParams = 0x7804,
  DepthOperation = 0x7852,
  DrawingRectangle = 0x7900,
  Primitive = 0x7B00,
  ComputeWalker = 0x7105,
  ConstantLoad = 0x7001,
  InterfaceDescriptorLoad = 0x7002,
};

/// Where an indirect primitive's vertex count, start vertex, instance
/// count, start instance and base vertex are loaded (its dwords 2 to 6),
/// and an indirect walker's group counts X, Y and Z.
constexpr uint32_t DrawParameterRegisters[5] = {0x2434, 0x2430, 0x2438, 0x243C, 0x2440};
constexpr uint32_t DispatchDimensionRegisters[3] = {0x2500, 0x2504, 0x2508};
/// The predicate command's result.
constexpr uint32_t PredicateRegister = 0x2418;

// Both bit positions are inclusive: field(0x00030000, 16, 31) is 3. A full 32-bit width returns
// early because shifting 1u by 32 is undefined.
uint32_t field(uint32_t Word, unsigned Low, unsigned High) {
  const unsigned Width = High - Low + 1;
  return Width == 32 ? Word : (Word >> Low) & ((1u << Width) - 1u);
}

// The low dword comes first: 0x1000 followed by 0x1 gives 0x100001000. The caller must have
// checked that dword Low + 1 exists.
uint64_t address(const uint32_t *C, unsigned Low) { return uint64_t(C[Low]) | uint64_t(C[Low + 1]) << 32; }

// Stores the raw command, header included, so Image[n] is the command's dword n. Clearing first
// makes the missing dwords of a short command read as zero rather than as leftovers of the
// previous one; dwords beyond N are dropped.
template <size_t N> void keep(uint32_t (&Image)[N], const uint32_t *C, uint32_t Count) {
  std::fill(std::begin(Image), std::end(Image), 0);
  std::memcpy(Image, C, std::min<size_t>(N, Count) * 4);
}

/// Stage of the per-stage sub-opcode families.
constexpr Stage OrderVsHsDsGsPs[] = {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Pixel};
// The two families number the stages differently: one past the first sub-opcode is geometry here
// but hull in the table above. Swapping the tables would send state to the wrong stage.
constexpr Stage OrderVsGsHsDsPs[] = {Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain, Stage::Pixel};

// The highest dword read is 11, hence the length check. Clearing the low 12 bits removes the
// enable bit and leaves a 4 KiB aligned base. A base that is not enabled keeps its earlier value.
void baseAddress(PipelineState &S, const uint32_t *C, uint32_t Count) {
  if (Count < 12)
    return;
  // Each base is taken only with its modify-enable bit (bit 0).
  if (C[4] & 1)
    S.SurfaceStateBase = address(C, 4) & ~uint64_t(0xFFF);
  if (C[6] & 1)
    S.DynamicStateBase = address(C, 6) & ~uint64_t(0xFFF);
  if (C[10] & 1)
    S.InstructionBase = address(C, 10) & ~uint64_t(0xFFF);
}

// A buffer takes four dwords after the header, so 9 dwords describe two, starting at dwords 1 and
// 5. An incomplete last group is ignored, and buffers the command does not name keep their state.
void vertexBuffers(PipelineState &S, const uint32_t *C, uint32_t Count) {
  for (uint32_t I = 1; I + 3 < Count; I += 4) {
    const uint32_t Index = field(C[I], 26, 31);
    // The index field has six bits and can reach 63, so it is checked before it selects a slot.
    if (Index >= MaxVertexBuffers)
      continue;
    VertexBufferState &B = S.VertexBuffers[Index];
    B.Pitch = field(C[I], 0, 11);
    B.Address = address(C, I + 1);
    B.Size = C[I + 3];
  }
}

void vertexElements(PipelineState &S, const uint32_t *C, uint32_t Count) {
  // The command replaces the whole element list, so counting restarts at zero; slots beyond the
  // new count keep old contents but are not counted.
  S.VertexElementCount = 0;
  for (uint32_t I = 1; I + 1 < Count && S.VertexElementCount < MaxVertexElements; I += 2) {
    VertexElementState &E = S.VertexElements[S.VertexElementCount++];
    // Instancing comes from the VertexInstancing command, which writes the same slots. Carrying
    // both values across the reset lets that command arrive before or after this one.
    const bool Instanced = E.Instanced;
    const uint32_t Step = E.StepRate;
    E = VertexElementState();
    E.Instanced = Instanced;
    E.StepRate = Step;
    E.Buffer = field(C[I], 26, 31);
    E.Valid = field(C[I], 25, 25);
    E.Format = field(C[I], 16, 24);
    E.Offset = field(C[I], 0, 11);
    E.Control[0] = uint8_t(field(C[I + 1], 28, 30));
    E.Control[1] = uint8_t(field(C[I + 1], 24, 26));
    E.Control[2] = uint8_t(field(C[I + 1], 20, 22));
    E.Control[3] = uint8_t(field(C[I + 1], 16, 18));
  }
}

// Four 16-bit lengths are packed into dwords 1 and 2, and four addresses follow from dword 3. The
// last address fills dwords 9 and 10, which is why 11 dwords are required. The low five address
// bits are cleared, giving 32-byte alignment.
void pushConstants(StageState &St, const uint32_t *C, uint32_t Count) {
  if (Count < 11)
    return;
  St.ConstantLength[0] = field(C[1], 0, 15);
  St.ConstantLength[1] = field(C[1], 16, 31);
  St.ConstantLength[2] = field(C[2], 0, 15);
  St.ConstantLength[3] = field(C[2], 16, 31);
  for (unsigned B = 0; B < 4; ++B)
    St.ConstantAddress[B] = address(C, 3 + 2 * B) & ~uint64_t(31);
}

void bindingTableEdit(StageState &St, const uint32_t *C, uint32_t Count) {
  if (Count < 2)
    return;
  // Any bit set in the upper half of dword 1 empties the table before the edits; otherwise they
  // are laid over the existing entries.
  if (field(C[1], 16, 31))
    St.BindingTable.fill(0);
  // An edit holds the slot in bits 16 to 23 and the offset in units of 64 bytes in bits 0 to 15:
  // 0x00020003 sets slot 2 to 192. A later edit of the same slot wins.
  for (uint32_t I = 2; I < Count; ++I)
    St.BindingTable[field(C[I], 16, 23)] = field(C[I], 0, 15) * 64;
  St.EditedTable = true;
}

/// The clipper tests the clip distances of the last stage before it.
void lastStageClipDistances(PipelineState &S) {
  // The masks are stored per stage, so disabling the geometry stage brings back the domain or
  // vertex mask without resending it. The handlers that change one of these enables or masks must
  // call this afterwards.
  S.ClipDistanceMask = S.Stages[unsigned(Stage::Geometry)].Enabled ? S.GeometryClipDistanceMask
                        : S.Stages[unsigned(Stage::Domain)].Enabled ? S.DomainClipDistanceMask
                                                                     : S.VertexClipDistanceMask;
}

} // namespace

// Decodes one command, chosen by the upper half of its header, into State. Most commands only
// record values; primitives, walkers and depth operations act at once on what has been recorded,
// so the state they need must come earlier in the batch. C must hold Count dwords, with at least
// the header. Commands that are too short are ignored or read as zeros, depending on the case, and
// unknown ones are skipped.
void CommandEngine::execute(const GpuMemory &Memory, const uint32_t *C, uint32_t Count, ExecutionLog &Log) {
  const uint32_t Key = C[0] >> 16;
  PipelineState &S = State;
  switch (Key) {
  case StateBaseAddress:
    return baseAddress(S, C, Count);
  case VertexElements:
    return vertexElements(S, C, Count);
  case VertexBuffers:
    return vertexBuffers(S, C, Count);
  case VertexInstancing:
    // The six-bit element index can exceed the array, so an out-of-range one is ignored.
    if (Count >= 3 && field(C[1], 0, 5) < MaxVertexElements) {
      VertexElementState &E = S.VertexElements[field(C[1], 0, 5)];
      E.Instanced = field(C[1], 8, 8);
      E.StepRate = C[2];
    }
    return;
  case IndexBuffer:
    if (Count >= 5) {
      S.IndexFormat = field(C[1], 8, 9);
      S.IndexAddress = address(C, 2);
      S.IndexSize = C[4];
    }
    return;
  case VertexFetch:
    S.CutIndexEnable = field(C[0], 8, 8);
    S.CutIndex = Count >= 2 ? C[1] : 0;
    return;
  case 0x784A:
    S.SystemValues = Count >= 2 ? C[1] : 0;
    return;
  case Topology:
    S.Topology = Count >= 2 ? field(C[1], 0, 5) : 0;
    return;
  case VertexStage:
    if (Count >= 8) {
      S.Stages[unsigned(Stage::Vertex)].KernelOffset = address(C, 1) & ~uint64_t(63);
      S.Stages[unsigned(Stage::Vertex)].Enabled = field(C[7], 0, 0);
      // The clip-distance dword is optional: an 8-dword command enables none.
      S.VertexClipDistanceMask = Count >= 9 ? field(C[8], 8, 15) : 0;
      lastStageClipDistances(S);
    }
    return;
  case GeometryStage:
    if (Count >= 10) {
      StageState &St = S.Stages[unsigned(Stage::Geometry)];
      St.KernelOffset = address(C, 1) & ~uint64_t(63);
      St.Enabled = field(C[7], 0, 0);
      S.GeometryTopology = field(C[6], 17, 22);
      // The field holds the invocation count minus one, so 0 means one invocation.
      S.GeometryInvocations = field(C[7], 15, 19) + 1;
      S.GeometryClipDistanceMask = field(C[9], 8, 15);
      lastStageClipDistances(S);
    }
    return;
  case HullStage:
    // The hull command names its kernel in dwords 3-4 and enables it in
    // dword 2's top bit; bits 0-3 keep only the low four bits of the
    // output control points minus one, so the count itself is the
    // kernel's.
    if (Count >= 5) {
      StageState &St = S.Stages[unsigned(Stage::Hull)];
      St.KernelOffset = address(C, 3) & ~uint64_t(63);
      St.Enabled = field(C[2], 31, 31);
      S.HullInstanceField = field(C[2], 0, 3);
    }
    return;
  case TessellatorCommand:
    return keep(S.Tessellator, C, Count);
  case StreamOutputState:
    if (Count >= 5) {
      S.StreamOutEnabled = field(C[1], 31, 31);
      S.RenderingDisabled = field(C[1], 30, 30);
      // Two 12-bit pitches share a dword: buffer 3 takes bits 16 to 27 of dword 4.
      for (unsigned B = 0; B < 4; ++B)
        S.StreamOutPitch[B] = field(C[3 + B / 2], 16 * (B % 2), 16 * (B % 2) + 11);
    }
    return;
  case StreamOutputDeclarations:
    // The declaration entries are kept undecoded and replace the earlier list; a 3-dword command
    // leaves it empty.
    if (Count >= 3) {
      S.StreamOutRoutes = C[1];
      S.StreamOutCounts = C[2];
      S.StreamOutEntries.assign(C + 3, C + Count);
    }
    return;
  case StreamOutputBuffer:
    // Dword 4 holds the size in dwords minus one; the write position is
    // the buffer's write-offset register.
    if (Count >= 5) {
      PipelineState::StreamOutputBuffer &B = S.StreamOutBuffers[field(C[1], 29, 30)];
      B.Enabled = field(C[1], 31, 31);
      B.Address = address(C, 2);
      // Widened before the addition because the largest field, 0x3FFFFFFF, gives 4 GiB, which does
      // not fit in 32 bits.
      B.Size = (uint64_t(field(C[4], 0, 29)) + 1) * 4;
    }
    return;
  case DomainStage:
    if (Count >= 8) {
      StageState &St = S.Stages[unsigned(Stage::Domain)];
      St.KernelOffset = address(C, 1) & ~uint64_t(63);
      St.Enabled = field(C[7], 0, 0);
      S.DomainClipDistanceMask = Count >= 9 ? field(C[8], 8, 15) : 0;
      lastStageClipDistances(S);
    }
    return;
  case PixelShader:
    // The image is stored first and the fields are then read from it, not from C, so a short
    // command yields zeros instead of a read past its end.
    keep(S.PixelShader, C, Count);
    S.Stages[unsigned(Stage::Pixel)].KernelOffset = address(S.PixelShader, 1) & ~uint64_t(63);
    // Any one of the three low bits of dword 6 enables the stage.
    S.Stages[unsigned(Stage::Pixel)].Enabled = field(S.PixelShader[6], 0, 2) != 0;
    return;
  case PixelShaderExtra:
    return keep(S.PixelShaderExtra, C, Count);
  case Windower:
    return keep(S.Windower, C, Count);
  case PolygonStipplePattern:
    for (uint32_t I = 0; I < 32; ++I)
      S.PolygonStipple[I] = I + 1 < Count ? C[I + 1] : 0;
    return;
  case PolygonStippleOffset:
    S.PolygonStippleOffset = Count >= 2 ? C[1] : 0;
    return;
  case PushConstantsVs:
  case PushConstantsGs:
  case PushConstantsPs:
  case PushConstantsHs:
  case PushConstantsDs: {
    // These sub-opcodes are not contiguous, as 0x7818 is the sample mask, so the stage is picked
    // by comparison and not by a table index.
    const Stage Which = Key == PushConstantsVs   ? Stage::Vertex
                        : Key == PushConstantsGs ? Stage::Geometry
                        : Key == PushConstantsPs ? Stage::Pixel
                        : Key == PushConstantsHs ? Stage::Hull
                                                 : Stage::Domain;
    return pushConstants(S.Stages[unsigned(Which)], C, Count);
  }
  case 0x7826:
  case 0x7827:
  case 0x7828:
  case 0x7829:
  case 0x782A:
    // The distance from the first sub-opcode selects the stage: 0x7829 is 3 past it, which is
    // geometry.
    S.Stages[unsigned(OrderVsHsDsGsPs[Key - BindingTablePointerVs])].BindingTablePointer =
        Count >= 2 ? C[1] : 0;
    return;
  case 0x782B:
  case 0x782C:
  case 0x782D:
  case 0x782E:
  case 0x782F:
    S.Stages[unsigned(OrderVsHsDsGsPs[Key - SamplerPointerVs])].SamplerPointer = Count >= 2 ? C[1] & ~31u : 0;
    return;
  case 0x7843:
  case 0x7844:
  case 0x7845:
  case 0x7846:
  case 0x7847:
    return bindingTableEdit(S.Stages[unsigned(OrderVsGsHsDsPs[Key - BindingTableEditVs])], C, Count);
  case 0x7834:
  case 0x7835:
  case 0x7836:
  case 0x7837:
  case 0x7838:
    // Gathers with entries pull buffer data into push constants.
    if (Count > 3)
      Log.missing("GATHER_CONSTANTS entries");
    return;
  case ClipCommand:
    return keep(S.Clip, C, Count);
  case SetupCommand:
    return keep(S.Setup, C, Count);
  case RasterCommand:
    return keep(S.Raster, C, Count);
  case DepthStencil:
    return keep(S.DepthStencil, C, Count);
  case DepthBuffer:
    return keep(S.DepthBuffer, C, Count);
  case StencilBuffer:
    return keep(S.StencilBuffer, C, Count);
  case HierarchicalDepth:
    return keep(S.HizBuffer, C, Count);
  case ClearParams:
    return keep(S.ClearParams, C, Count);
  case DepthOperation:
    // depthOperation reads dwords 0 to 4 without a length check of its own.
    if (Count >= 5)
      depthOperation(Memory, C, Log);
    return;
  case AttributeSetup:
    return keep(S.AttributeSetup, C, Count);
  case AttributeRouting:
    return keep(S.AttributeRouting, C, Count);
  case DrawingRectangle:
    return keep(S.DrawingRectangle, C, Count);
  case SamplePattern:
    return keep(S.SamplePattern, C, Count);
  case Multisample:
    return keep(S.Multisample, C, Count);
  case SampleMask:
    // A command without its mask dword enables the 16 samples rather than none.
    S.SampleMask = Count >= 2 ? field(C[1], 0, 15) : 0xFFFFu;
    return;
  case ClipViewportPointer:
    S.ClipViewportPointer = Count >= 2 ? C[1] & ~63u : 0;
    return;
  case DepthRangePointer:
    S.DepthRangePointer = Count >= 2 ? C[1] & ~31u : 0;
    return;
  case ScissorPointer:
    S.ScissorPointer = Count >= 2 ? C[1] & ~31u : 0;
    return;
  case ColorCalcPointer:
    S.ColorCalcPointer = Count >= 2 ? C[1] & ~63u : 0;
    return;
  case BlendPointer:
    S.BlendPointer = Count >= 2 ? C[1] & ~63u : 0;
    return;
  case Primitive: {
    if (Count < 7)
      return;
    // An indirect primitive takes its five parameters from the
    // draw-parameter registers the batch loaded before it.
    uint32_t Command[7];
    // Works on a copy because C is const and the indirect parameters overwrite dwords 2 to 6.
    std::memcpy(Command, C, sizeof Command);
    if (field(C[0], 10, 10))
      for (unsigned I = 0; I < 5; ++I)
        Command[2 + I] = reg(DrawParameterRegisters[I]);
    // Vertex count times instance count, in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and
    // pass the limit. A count of zero passes and reaches draw.
    if (uint64_t(Command[2]) * Command[4] > WorkLimit) {
      // A device that runs no draws comes here for every primitive: one
      // message names them all, so that a skipped draw costs the CPU no
      // formatting and no allocation.
      static const std::string BeyondWorkLimit = "PRIMITIVE beyond the simulation's work limit";
      Log.missing(BeyondWorkLimit);
      return;
    }
    draw(Memory, Command, Log);
    return;
  }
  case ConstantLoad:
    // Only recorded here; the next walker reads the constants from memory. A short command resets
    // both values, so that walker gets zeros.
    State.ComputeConstantBytes = Count >= 4 ? field(C[2], 0, 16) : 0;
    State.ComputeConstantOffset = Count >= 4 ? C[3] : 0;
    return;
  case InterfaceDescriptorLoad:
    State.InterfaceDescriptorOffset = Count >= 4 ? C[3] : 0;
    return;
  case ComputeWalker:
    // dispatch copies 15 dwords without checking, so shorter walkers must stop here.
    if (Count >= 15)
      dispatch(Memory, C, Log);
    return;
  default:
    return;
  }
}

// A register reads as 0 when there is no register file or it holds no value for that offset. An
// indirect draw whose registers were not loaded therefore has zero vertices.
uint32_t CommandEngine::reg(uint32_t Offset) const {
  if (!RegisterFile)
    return 0;
  const auto It = RegisterFile->find(Offset);
  return It == RegisterFile->end() ? 0 : It->second;
}

// Returns true when the command must be skipped. A command without header bit 8 runs and enters
// neither count; otherwise bit 0 of the predicate result decides, and an unset register means
// skip.
bool CommandEngine::predicated(const uint32_t *Command, ExecutionLog &Log) const {
  if (!field(Command[0], 8, 8))
    return false;
  const bool Skipped = !(reg(PredicateRegister) & 1u);
  ++(Skipped ? Log.PredicatedSkipped : Log.PredicatedRun);
  return Skipped;
}

// The depth-buffer operation clears the command's rectangle, [x0, x1) by
// [y0, y1) of the bound depth buffer's level and first layer, in every
// sample of its sample mask: the depth to the clear-parameters value, the
// stencil to the command's value. With a HiZ buffer the depth clear marks
// its blocks (surface/HizSurface.h) and the resolves move depth between
// them and the depth surface; without one the depth surface always holds
// the depth and the resolves change nothing.
void CommandEngine::depthOperation(const GpuMemory &Memory, const uint32_t *C, ExecutionLog &Log) {
  const bool StencilClear = field(C[1], 31, 31), DepthClear = field(C[1], 30, 30);
  const bool DepthResolve = field(C[1], 28, 28), HizResolve = field(C[1], 27, 27);
  if (!StencilClear && !DepthClear && !DepthResolve && !HizResolve)
    return;
  // Bit 0 of clear-parameters dword 2 marks the value as valid. Without it the whole operation is
  // dropped, including a stencil clear in the same command.
  if (DepthClear && !field(State.ClearParams[2], 0, 0)) {
    Log.missing("depth clear without a valid clear value");
    return;
  }
  Surface Depth = decodeDepthBuffer(State.DepthBuffer);
  Surface Stencil = decodeStencilBuffer(State.StencilBuffer, Depth);
  // The field is a power of two, so 2 means 4 samples. The command's count replaces the decoded
  // one and must be set before the HiZ decoding, which takes Depth as input.
  Depth.Samples = Stencil.Samples = 1u << field(C[1], 13, 15);
  Depth.InterleavedSamples = true;
  const HizBuffer Hiz = decodeHizBuffer(State.DepthBuffer, State.HizBuffer, State.ClearParams, Depth);
  const uint32_t X0 = field(C[2], 0, 15), Y0 = field(C[2], 16, 31);
  // The end coordinates are clamped to the level's size. A rectangle that starts at or beyond them
  // is empty, and the loops below then do nothing.
  const uint32_t X1 = std::min(field(C[3], 0, 15), Depth.levelWidth(Depth.Level));
  const uint32_t Y1 = std::min(field(C[3], 16, 31), Depth.levelHeight(Depth.Level));
  const uint32_t SampleMask = field(C[4], 0, 15);
  // A resolve needs the clear value to fill in blocks that are only marked as cleared.
  if (Hiz.Base && DepthResolve && !Hiz.ClearValid) {
    Log.missing("depth resolve without a valid clear value");
    return;
  }
  bool Reached = true;
  if (Hiz.Base && (DepthClear || DepthResolve || HizResolve)) {
    // One HiZ operation runs per command: a depth clear takes precedence over a depth resolve, and
    // that over a HiZ resolve.
    const HizOperation Op = DepthClear     ? HizOperation::DepthClear
                            : DepthResolve ? HizOperation::DepthResolve
                                           : HizOperation::HizResolve;
    Reached &= runHizOperation(Depth, Hiz, Memory, Op, X0, Y0, X1, Y1, Depth.FirstLayer, SampleMask);
  }
  // With a HiZ buffer the depth clear has already been done above, so only the stencil may still
  // need direct writes. Null surfaces are left out.
  const bool DirectDepth = DepthClear && !Hiz.Base && Depth.Type != SurfaceType::Null;
  const bool DirectStencil = StencilClear && Stencil.Type != SurfaceType::Null;
  Texel DepthValue, StencilValue;
  // The clear value is copied bit for bit, with no numeric conversion.
  std::memcpy(&DepthValue.W[0], &State.ClearParams[1], 4);
  StencilValue.W[0] = field(C[1], 16, 23);
  if (DirectDepth || DirectStencil)
    for (uint32_t Y = Y0; Y < Y1; ++Y)
      for (uint32_t X = X0; X < X1; ++X)
        for (uint32_t Sample = 0; Sample < Depth.Samples; ++Sample) {
          // The shift binds tighter than the mask: with 4 samples, a mask of 5 writes samples 0
          // and 2.
          if (!(SampleMask >> Sample & 1u))
            continue;
          if (DirectDepth)
            Reached &= Depth.write(Memory, X, Y, Depth.FirstLayer, Depth.Level, Sample, DepthValue);
          if (DirectStencil)
            Reached &= Stencil.write(Memory, X, Y, Stencil.FirstLayer, Stencil.Level, Sample, StencilValue);
        }
  // Failures are collected into one message, however many texels were out of reach; a failed write
  // does not stop the rest.
  if (!Reached)
    Log.missing("depth-buffer operation outside its buffers");
}

void CommandEngine::dispatch(const GpuMemory &Memory, const uint32_t *Walker, ExecutionLog &Log) {
  // Counted before the predicate is tested, so skipped dispatches are included.
  ++Log.Dispatches;
  if (predicated(Walker, Log))
    return;
  // An indirect walker takes its group counts from the dispatch-dimension
  // registers the batch loaded before it.
  uint32_t C[15];
  std::memcpy(C, Walker, sizeof C);
  if (field(C[0], 10, 10)) {
    // The group counts are not adjacent in the command: X, Y and Z sit in dwords 7, 10 and 12.
    C[7] = reg(DispatchDimensionRegisters[0]);
    C[10] = reg(DispatchDimensionRegisters[1]);
    C[12] = reg(DispatchDimensionRegisters[2]);
  }
  // The interface descriptor names the kernel, its binding table (in the
  // surface-state heap) and sampler table (in the dynamic-state heap).
  uint32_t Descriptor[8];
  if (!Memory.read(State.DynamicStateBase + State.InterfaceDescriptorOffset, Descriptor, sizeof Descriptor)) {
    Log.missing("interface descriptor unreachable");
    return;
  }
  StageResources R;
  R.KernelAddress = State.InstructionBase + ((uint64_t(Descriptor[0]) | uint64_t(Descriptor[1]) << 32) & ~uint64_t(63));
  R.SurfaceStateBase = State.SurfaceStateBase;
  R.DynamicStateBase = State.DynamicStateBase;
  R.SamplerTable = State.DynamicStateBase + (Descriptor[3] & ~31u);
  // The mask keeps bits 5 to 15, so the table is 32-byte aligned and starts within the first 64
  // KiB of the surface-state heap.
  const uint64_t Table = State.SurfaceStateBase + (Descriptor[4] & 0xFFE0u);
  // The table ends at the first entry that cannot be read, so it may be shorter than
  // BindingTableSize. The low six bits of an entry are cleared, leaving a 64-byte aligned offset.
  for (uint32_t I = 0; I < BindingTableSize; ++I) {
    uint32_t Entry;
    if (!Memory.read32(Table + 4 * I, Entry))
      break;
    R.BindingTable.push_back(Entry & ~63u);
  }
  // The constants the load command names, then zeros to the end of the
  // push-constant space.
  R.PushConstants.assign(std::max<size_t>(State.ComputeConstantBytes / 4, 256), 0);
  if (State.ComputeConstantBytes)
    Memory.read(State.DynamicStateBase + State.ComputeConstantOffset, R.PushConstants.data(),
                State.ComputeConstantBytes / 4 * 4);
  Kernel K;
  const uint64_t Groups = uint64_t(C[7]) * C[10] * C[12];
  // The group count is tested before the kernel lookup, so an oversized walker costs no lookup.
  if (Groups > WorkLimit) {
    Log.missing("COMPUTE_WALKER of " + std::to_string(Groups) + " groups, beyond the simulation's work limit");
    return;
  }
  // The descriptor gives the kernel's start but no length, so the lookup is bounded by the bytes
  // the memory reports as available from that address.
  const uint64_t Available = Memory.available(R.KernelAddress);
  const RunStatus Found = findKernel(Memory.span(R.KernelAddress, Available), Available, K);
  if (!Found.ok) {
    Log.missing(Found.problem);
    return;
  }
  // The local size is known only once the kernel is found, so the invocation count needs this
  // second test: 10000 groups of 8 by 8 by 1 are 640000 invocations.
  if (Groups * K.localSize[0] * K.localSize[1] * K.localSize[2] > WorkLimit) {
    Log.missing("COMPUTE_WALKER beyond the simulation's work limit");
    return;
  }
  StageAccess Access(Memory, R);
  ComputeGroup Group;
  Group.groupCount[0] = C[7];
  Group.groupCount[1] = C[10];
  Group.groupCount[2] = C[12];
  // Points into R's vector, which must not be resized while the groups run.
  Group.pushConstants = R.PushConstants.data();
  Group.pushConstantWords = uint32_t(R.PushConstants.size());
  // Groups run one after another with X changing fastest. A zero count in any dimension runs none.
  for (uint32_t Z = 0; Z < Group.groupCount[2]; ++Z)
    for (uint32_t Y = 0; Y < Group.groupCount[1]; ++Y)
      for (uint32_t X = 0; X < Group.groupCount[0]; ++X) {
        Group.groupId[0] = X;
        Group.groupId[1] = Y;
        Group.groupId[2] = Z;
        const RunStatus Ran = runComputeGroup(K, Group, Access);
        // The first group that fails ends the dispatch with one message; the groups before it have
        // already run.
        if (!Ran.ok) {
          Log.missing(Ran.problem);
          return;
        }
      }
}

} // namespace qa::gpu
