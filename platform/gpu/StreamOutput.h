//===- platform/gpu/StreamOutput.h - Vertices written to buffers ----------===//
//
// The stream-output unit: each primitive of a stream that reaches it is
// written, vertex by vertex, into the buffers the declaration list routes
// the stream to. A declaration names an output register (counted from
// the stream's read offset, so register r is output slot r of the last
// stage before the clipper), a component mask and the buffer; a hole
// skips its components without writing them. Each buffer's write position
// is its write-offset register, advanced by the buffer's pitch a vertex;
// a primitive that does not fit in every buffer it goes to is written to
// none. The unit counts the primitives each stream brings (storage
// needed) and those it wrote.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_STREAMOUTPUT_H
#define QA_PLATFORM_GPU_STREAMOUTPUT_H

#include "platform/gpu/GpuMemory.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstdint>
#include <map>

namespace qa::gpu {

class StreamOutputUnit {
public:
  /// A unit over the draw's stream-output state; with no register file it
  /// writes nothing.
  StreamOutputUnit(const PipelineState &S, const GpuMemory &Memory, std::map<uint32_t, uint32_t> *Registers);

  /// Whether the state command enables the unit.
  bool enabled() const { return Registers && S.StreamOutEnabled; }
  /// Writes one primitive of \p Stream, its vertices' output slots in
  /// \p Vertices (\p Count of them).
  void primitive(uint32_t Stream, const Slot *const *Vertices, unsigned Count);

private:
  /// Declaration \p Entry of \p Stream (16 bits).
  uint32_t declaration(uint32_t Stream, uint32_t Entry) const;
  uint64_t registerValue(uint32_t Offset) const;
  void setRegister64(uint32_t Offset, uint64_t Value);

  const PipelineState &S;
  const GpuMemory &Memory;
  std::map<uint32_t, uint32_t> *Registers;
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_STREAMOUTPUT_H
