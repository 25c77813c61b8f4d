//===- platform/gpu/StreamOutput.cpp - Vertices written to buffers --------===//

#include "platform/gpu/StreamOutput.h"

namespace qa::gpu {
namespace {

// Appends one primitive at a time to the stream-output buffers that its stream is routed to. The
// write offsets and counters live in the shared register map, so each primitive continues where
// the previous one ended. A primitive is sized and checked against every routed buffer before the
// first byte is written, so one that does not fit leaves the buffers and write offsets untouched.
constexpr uint32_t StreamCount = 4, BufferCount = 4;
/// The write position of buffer b, and the 64-bit counters of stream s:
/// the primitives it wrote and the primitives it brought.
constexpr uint32_t WriteOffsetRegister = 0x5280;
constexpr uint32_t PrimitivesWrittenRegister = 0x5200;
constexpr uint32_t StorageNeededRegister = 0x5240;

/// A declaration's fields: component mask (bits 3:0), register (9:4),
/// hole (11) and buffer (13:12).
struct Declaration {
  uint32_t Mask, Register, Buffer;
  bool Hole;
};

// For example, 0x1023 gives mask 3 (x and y), register 2, buffer 1 and no hole.
Declaration decode(uint32_t D) { return {D & 0xFu, D >> 4 & 0x3Fu, D >> 12 & 3u, (D >> 11 & 1u) != 0}; }

unsigned components(uint32_t Mask) { return unsigned(__builtin_popcount(Mask)); }

} // namespace

StreamOutputUnit::StreamOutputUnit(const PipelineState &S, const GpuMemory &Memory,
                                   std::map<uint32_t, uint32_t> *Registers)
    : S(S), Memory(Memory), Registers(Registers) {}

// Two streams share a dword, the even one in its low half: stream 3's entry 2 is the high half of
// word 5. Past the list the result is 0, whose empty mask stores nothing.
uint32_t StreamOutputUnit::declaration(uint32_t Stream, uint32_t Entry) const {
  const size_t Word = 2 * size_t(Entry) + Stream / 2;
  return Word < S.StreamOutEntries.size() ? S.StreamOutEntries[Word] >> (16 * (Stream % 2)) & 0xFFFFu : 0;
}

// A register that was never set reads as 0.
uint64_t StreamOutputUnit::registerValue(uint32_t Offset) const {
  const auto Low = Registers->find(Offset), High = Registers->find(Offset + 4);
  return (Low == Registers->end() ? 0 : Low->second) |
         uint64_t(High == Registers->end() ? 0 : High->second) << 32;
}

void StreamOutputUnit::setRegister64(uint32_t Offset, uint64_t Value) {
  (*Registers)[Offset] = uint32_t(Value);
  (*Registers)[Offset + 4] = uint32_t(Value >> 32);
}

void StreamOutputUnit::primitive(uint32_t Stream, const Slot *const *Vertices, unsigned Count) {
  if (!enabled() || Stream >= StreamCount || Count == 0)
    return;
  // Counted before any routing or space check, so this counter also advances for primitives that
  // are then dropped.
  setRegister64(StorageNeededRegister + 8 * Stream, registerValue(StorageNeededRegister + 8 * Stream) + 1);
  const uint32_t Entries = S.StreamOutCounts >> (8 * Stream) & 0xFFu;
  // The bytes a vertex takes in each buffer this stream writes.
  uint32_t Bytes[BufferCount] = {};
  bool Writes = false;
  for (uint32_t B = 0; B < BufferCount; ++B) {
    if (!(S.StreamOutRoutes >> (4 * Stream + B) & 1u))
      continue;
    for (uint32_t E = 0; E < Entries; ++E) {
      const Declaration D = decode(declaration(Stream, E));
      if (D.Buffer == B)
        Bytes[B] += 4 * components(D.Mask);
    }
    if (!S.StreamOutBuffers[B].Enabled)
      return; // a routed buffer that is off takes nothing, so neither do the others
    Writes = true;
  }
  if (!Writes)
    return;
  uint32_t Offset[BufferCount] = {};
  for (uint32_t B = 0; B < BufferCount; ++B) {
    if (!(S.StreamOutRoutes >> (4 * Stream + B) & 1u))
      continue;
    // The write offsets are 32-bit registers 4 bytes apart; the cast drops the upper half, which
    // is the next buffer's offset.
    Offset[B] = uint32_t(registerValue(WriteOffsetRegister + 4 * B));
    // The last vertex needs only its own bytes, not a full pitch: three vertices of 12 bytes at
    // pitch 16 end at 44, though the offset then advances by 48. The sum is 64-bit so that it
    // cannot wrap past the size check.
    const uint64_t End = uint64_t(Offset[B]) + uint64_t(Count - 1) * S.StreamOutPitch[B] + Bytes[B];
    if (End > S.StreamOutBuffers[B].Size)
      return;
  }
  for (unsigned V = 0; V < Count; ++V) {
    uint32_t At[BufferCount];
    for (uint32_t B = 0; B < BufferCount; ++B)
      At[B] = Offset[B] + V * S.StreamOutPitch[B];
    for (uint32_t E = 0; E < Entries; ++E) {
      const Declaration D = decode(declaration(Stream, E));
      if (!(S.StreamOutRoutes >> (4 * Stream + D.Buffer) & 1u))
        continue;
      for (unsigned C = 0; C < 4; ++C) {
        if (!(D.Mask >> C & 1u))
          continue;
        if (!D.Hole && D.Register < kMaxOutputSlots)
          Memory.write(S.StreamOutBuffers[D.Buffer].Address + At[D.Buffer], &Vertices[V][D.Register][C], 4);
        // Holes advance the position too, leaving the bytes they skip as they were.
        At[D.Buffer] += 4;
      }
    }
  }
  for (uint32_t B = 0; B < BufferCount; ++B)
    if (S.StreamOutRoutes >> (4 * Stream + B) & 1u)
      (*Registers)[WriteOffsetRegister + 4 * B] = Offset[B] + Count * S.StreamOutPitch[B];
  setRegister64(PrimitivesWrittenRegister + 8 * Stream, registerValue(PrimitivesWrittenRegister + 8 * Stream) + 1);
}

} // namespace qa::gpu
