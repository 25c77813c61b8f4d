//===- platform/gpu/surface/HizSurface.h - The hierarchical-depth buffer --===//
//
// The hierarchical-depth (HiZ) buffer a depth-buffer command enables (its
// dword 1 bit 22) and the HiZ buffer command names: dword 1 bits 16:0 the
// pitch in bytes minus one, dwords 2-3 the address, dword 4 bits 14:0 the
// rows between layers divided by 4. The buffer holds one byte for each
// block of 8 x 4 pixels of the depth buffer's level (every sample of
// them), rows of blocks a pitch apart from the address, layers an array
// pitch apart. A non-zero byte marks the block cleared: its depth is the
// clear-parameters depth (as the depth format stores it), whatever the
// depth surface holds.
//
// The depth-buffer operation drives it. A depth clear marks the blocks
// its rectangle covers whole (clipped to the level) cleared, writing no
// depth, and writes the pixels of the blocks it covers in part; a depth
// resolve stores the clear depth into the cleared blocks it touches and
// marks them plain; a HiZ resolve marks the blocks it touches plain
// without writing (the depth surface, written past the HiZ buffer, holds
// the depth). A depth test reads a cleared block's clear depth; a depth
// write into a cleared block first stores the clear depth into the whole
// block and marks it plain. The blocks are addressed by pixel within the
// command's level: a buffer of several levels would share them.
//
// A sampling state's depth aux (mode 3) is not read: sampling sees the
// depth surface, which the driver resolves before it samples.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_GPU_SURFACE_HIZSURFACE_H
#define QA_PLATFORM_GPU_SURFACE_HIZSURFACE_H

#include "platform/gpu/surface/Surface.h"

#include <cstdint>

namespace qa::gpu {

/// Pixels across and down one HiZ block.
constexpr uint32_t HizBlockWidth = 8, HizBlockHeight = 4;

/// What a depth-buffer operation does to the HiZ buffer.
enum class HizOperation : uint8_t { DepthClear, DepthResolve, HizResolve };

/// The HiZ buffer of a depth buffer and the depth of its cleared blocks.
struct HizBuffer {
  /// Zero: no HiZ buffer (not enabled, no address or no depth buffer);
  /// depth reads and writes go to the depth surface alone.
  uint64_t Base = 0;
  uint32_t Pitch = 0;
  uint64_t ArrayPitch = 0;
  /// The clear depth as the depth format stores it, and whether the
  /// clear parameters hold a valid one.
  float ClearDepth = 0;
  bool ClearValid = false;
};

/// The HiZ buffer of the depth-buffer command \p DepthCommand (8 dwords),
/// the HiZ buffer command \p HizCommand (5 dwords) and the clear
/// parameters \p ClearParams (3 dwords: dword 1 the depth as a float,
/// dword 2 bit 0 its validity), for the decoded \p Depth.
HizBuffer decodeHizBuffer(const uint32_t *DepthCommand, const uint32_t *HizCommand, const uint32_t *ClearParams,
                          const Surface &Depth);

/// Whether the block of pixel (\p X, \p Y) of \p Layer is cleared.
bool hizBlockCleared(const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer);

/// The depth of one sample as a depth test sees it: the clear depth in a
/// cleared block, else the depth surface's texel.
bool readDepthThroughHiz(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X,
                         uint32_t Y, uint32_t Layer, uint32_t Sample, Texel &Out);

/// Writes one sample's depth, first storing the clear depth into its
/// block when the block is cleared.
bool writeDepthThroughHiz(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X,
                          uint32_t Y, uint32_t Layer, uint32_t Sample, const Texel &In);

/// Runs \p Op over [X0, X1) x [Y0, Y1) of \p Layer (clipped to the
/// level). A depth clear with every sample in \p SampleMask marks whole
/// blocks and writes the rest; with part of the samples it writes each
/// masked sample. False when a texel or HiZ byte is unreachable.
bool runHizOperation(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, HizOperation Op,
                     uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1, uint32_t Layer, uint32_t SampleMask);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_SURFACE_HIZSURFACE_H
