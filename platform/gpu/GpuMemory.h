//===- platform/gpu/GpuMemory.h - What the GPU reaches by address ---------===//
//
// The simulated GPU reads and writes memory by GPU address, and only the
// memory of the objects of the execution it runs: each object is a range
// {GPU address, size, host bytes}. An access that does not lie wholly
// inside one range fails and touches nothing, as a GPU page fault would be
// caught by the kernel; the caller records it.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_GPUMEMORY_H
#define QA_PLATFORM_GPU_GPUMEMORY_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa::gpu {

/// One object of the execution as the GPU sees it.
struct MemoryRange {
  uint64_t Address;
  uint64_t Size;
  uint8_t *Host;
};

class GpuMemory {
public:
  GpuMemory() = default;
  explicit GpuMemory(std::vector<MemoryRange> Ranges) : Ranges(std::move(Ranges)) {}

  void add(const MemoryRange &Range) { Ranges.push_back(Range); }

  /// The host bytes of [Address, Address + Bytes), or null when no single
  /// range holds them all.
  uint8_t *span(uint64_t Address, uint64_t Bytes) const {
    // Accesses come in runs on one object (a surface's texels, a buffer's
    // elements): the range that held the last one is tried first.
    if (Last < Ranges.size() && holds(Ranges[Last], Address, Bytes))
      return Ranges[Last].Host + (Address - Ranges[Last].Address);
    for (size_t I = 0; I < Ranges.size(); ++I)
      if (holds(Ranges[I], Address, Bytes)) {
        Last = I;
        return Ranges[I].Host + (Address - Ranges[I].Address);
      }
    return nullptr;
  }

  /// Bytes from Address to the end of the range holding it (0 when none).
  uint64_t available(uint64_t Address) const {
    for (const MemoryRange &R : Ranges)
      if (Address >= R.Address && Address - R.Address < R.Size)
        return R.Size - (Address - R.Address);
    return 0;
  }

  bool read(uint64_t Address, void *Out, uint64_t Bytes) const {
    const uint8_t *From = span(Address, Bytes);
    if (!From)
      return false;
    std::memcpy(Out, From, Bytes);
    return true;
  }

  bool write(uint64_t Address, const void *In, uint64_t Bytes) const {
    uint8_t *To = span(Address, Bytes);
    if (!To)
      return false;
    std::memcpy(To, In, Bytes);
    return true;
  }

  /// A little-endian 32-bit word; false when unreachable.
  bool read32(uint64_t Address, uint32_t &Value) const { return read(Address, &Value, 4); }

  const std::vector<MemoryRange> &ranges() const { return Ranges; }

private:
  static bool holds(const MemoryRange &R, uint64_t Address, uint64_t Bytes) {
    return Address >= R.Address && Address - R.Address <= R.Size && R.Size - (Address - R.Address) >= Bytes;
  }

  std::vector<MemoryRange> Ranges;
  mutable size_t Last = 0;
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_GPUMEMORY_H
