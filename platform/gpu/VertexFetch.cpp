//===- platform/gpu/VertexFetch.cpp - Vertex elements to stage inputs -----===//

#include "platform/gpu/VertexFetch.h"

#include "platform/gpu/surface/Surface.h"

#include <algorithm>

namespace qa::gpu {

namespace {

// Builds one vertex's input slots from the pipeline state: each element is zeroed, its source data
// read and converted through a one-texel buffer surface when some component needs it, and its
// components filled by their control codes. The system values are stored last, over whatever the
// elements put there. A failure returns at once with Missing set, leaving later elements and the
// system values unwritten.
enum : uint8_t { NoStore = 0, StoreSource = 1, StoreZero = 2, StoreOne = 3, StoreIntegerOne = 4 };

} // namespace

bool fetchVertex(const GpuMemory &Memory, const PipelineState &S, uint32_t Index, uint32_t Instance,
                 uint32_t StartInstance, Slot *Elements, std::string &Missing) {
  const uint32_t Count = std::min<uint32_t>(S.VertexElementCount, kMaxOutputSlots);
  for (uint32_t I = 0; I < Count; ++I) {
    const VertexElementState &E = S.VertexElements[I];
    uint32_t *Out = Elements[I];
    std::fill(Out, Out + 4, 0u);
    // An invalid element still takes its slot, which stays all zeros.
    if (!E.Valid)
      continue;
    Texel Fetched = Texel::ofFloats(0, 0, 0, 1);
    const bool NeedsSource = E.Control[0] == StoreSource || E.Control[1] == StoreSource ||
                             E.Control[2] == StoreSource || E.Control[3] == StoreSource;
    if (NeedsSource) {
      const SurfaceFormat *Format = findSurfaceFormat(E.Format);
      if (!Format) {
        Missing = "vertex format " + std::to_string(E.Format);
        return false;
      }
      const VertexBufferState &B = S.VertexBuffers[E.Buffer % MaxVertexBuffers];
      // An instanced element moves on once every StepRate instances: start 2, rate 3, instance 7
      // gives 2 + 7 / 3 = 4. A rate of 0 keeps every instance on StartInstance.
      const uint64_t Element = E.Instanced ? uint64_t(StartInstance) + (E.StepRate ? Instance / E.StepRate : 0)
                                           : uint64_t(Index);
      const uint64_t Offset = Element * B.Pitch + E.Offset;
      // Reads beyond the buffer's size give zeros.
      if (Offset + Format->BytesPerTexel <= B.Size) {
        Surface Buffer;
        Buffer.Type = SurfaceType::Buffer;
        Buffer.Format = Format;
        Buffer.FormatNumber = E.Format;
        // The surface starts at this very element, so the read below is always of texel 0.
        Buffer.Base = B.Address + Offset;
        Buffer.BufferBytes = Format->BytesPerTexel;
        if (!Buffer.read(Memory, 0, 0, 0, 0, 0, Fetched)) {
          Missing = "vertex buffer " + std::to_string(E.Buffer) + " unreachable";
          return false;
        }
      } else {
        Fetched = Texel();
      }
    }
    for (unsigned C = 0; C < 4; ++C) {
      switch (E.Control[C]) {
      case StoreSource:
        Out[C] = Fetched.W[C];
        break;
      case StoreZero:
        Out[C] = 0;
        break;
      case StoreOne:
        Out[C] = 0x3F800000u;
        break;
      case StoreIntegerOne:
        Out[C] = 1;
        break;
      default:
        break;
      }
    }
  }
  // The system values go into the components the system-value command names.
  const uint32_t Sgvs = S.SystemValues;
  // Bits 0-5 pick the element, 13-14 the component, and 15 enables the store: 0xA003 puts Index in
  // component 1 of element 3. The upper half repeats this layout for the instance.
  if ((Sgvs >> 15 & 1) && (Sgvs & 63) < Count)
    Elements[Sgvs & 63][Sgvs >> 13 & 3] = Index;
  if ((Sgvs >> 31 & 1) && (Sgvs >> 16 & 63) < Count)
    Elements[Sgvs >> 16 & 63][Sgvs >> 29 & 3] = StartInstance + Instance;
  return true;
}

} // namespace qa::gpu
