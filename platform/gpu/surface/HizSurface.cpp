//===- platform/gpu/surface/HizSurface.cpp - The hierarchical-depth buffer ===//
#include "platform/gpu/surface/HizSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa::gpu {
namespace {

// Keeps one byte per pixel block that says whether the block's depth is the buffer's clear depth
// or whatever the depth surface holds. Reads of a cleared block return the clear depth without
// touching the surface; a write first settles the block, storing the clear depth in all its
// samples, and then goes to the surface. Block operations set, drop or settle these bytes over a
// rectangle. Any nonzero byte counts as cleared.
constexpr uint8_t HizCleared = 1, HizPlain = 0;

// Low and High are both inclusive bit positions. The field must be narrower than 32 bits, because
// the mask shifts 1u by the field's width.
uint32_t hizField(uint32_t Word, unsigned Low, unsigned High) {
  return (Word >> Low) & ((1u << (High - Low + 1)) - 1u);
}

/// \p Value as the depth format \p Number stores it: unorm formats clamp
/// and round to their steps.
float storedDepth(uint32_t Number, float Value) {
  // A step count of 0 marks formats whose value passes through unclamped and unrounded.
  const double Steps = Number == 217 ? 16777215.0 : Number == 266 ? 65535.0 : 0.0;
  if (Steps == 0.0)
    return Value;
  const double Clamped = std::clamp(double(Value), 0.0, 1.0);
  // With 65535 steps, 0.5 scales to 32767.5, rounds to the even 32768 in the default rounding
  // mode, and returns as about 0.5000076.
  return float(std::nearbyint(Clamped * Steps) / Steps);
}

/// The HiZ byte of block (BlockX, BlockY) of \p Layer, or null when the
/// buffer has none or its memory does not reach it.
uint8_t *hizByteOf(const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t BlockX, uint32_t BlockY,
                   uint32_t Layer) {
  if (!Hiz.Base || BlockX >= Hiz.Pitch)
    return nullptr;
  // BlockY is widened before the multiply so that a large row offset does not wrap at 32 bits.
  return Memory.span(Hiz.Base + Layer * Hiz.ArrayPitch + uint64_t(BlockY) * Hiz.Pitch + BlockX, 1);
}

/// Stores the clear depth into every sample of the block's pixels inside
/// the level and marks the block plain.
bool settleHizBlock(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t BlockX,
                    uint32_t BlockY, uint32_t Layer, uint8_t &Byte) {
  Texel Clear;
  Clear.setF(0, Hiz.ClearDepth);
  const uint32_t X1 = std::min((BlockX + 1) * HizBlockWidth, Depth.levelWidth(Depth.Level));
  const uint32_t Y1 = std::min((BlockY + 1) * HizBlockHeight, Depth.levelHeight(Depth.Level));
  bool Reached = true;
  for (uint32_t Y = BlockY * HizBlockHeight; Y < Y1; ++Y)
    for (uint32_t X = BlockX * HizBlockWidth; X < X1; ++X)
      for (uint32_t Sample = 0; Sample < Depth.Samples; ++Sample)
        Reached &= Depth.write(Memory, X, Y, Layer, Depth.Level, Sample, Clear);
  Byte = HizPlain;
  return Reached;
}

} // namespace

HizBuffer decodeHizBuffer(const uint32_t *DepthCommand, const uint32_t *HizCommand, const uint32_t *ClearParams,
                          const Surface &Depth) {
  HizBuffer Hiz;
  if (Depth.Type == SurfaceType::Null || !hizField(DepthCommand[1], 22, 22))
    return Hiz;
  Hiz.Base = uint64_t(HizCommand[2]) | uint64_t(HizCommand[3]) << 32;
  // The field holds the pitch minus one: 127 means 128 bytes per row of blocks.
  Hiz.Pitch = hizField(HizCommand[1], 0, 16) + 1;
  // The field counts groups of four block rows: 8 with a pitch of 128 gives 8 * 4 * 128 = 4096
  // bytes between layers.
  Hiz.ArrayPitch = uint64_t(hizField(HizCommand[4], 0, 14)) * 4 * Hiz.Pitch;
  float Clear;
  std::memcpy(&Clear, &ClearParams[1], 4);
  // Rounded as the surface would store it, so a cleared block reads the same before and after it
  // is settled.
  Hiz.ClearDepth = storedDepth(Depth.FormatNumber, Clear);
  Hiz.ClearValid = hizField(ClearParams[2], 0, 0) != 0;
  return Hiz;
}

bool hizBlockCleared(const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer) {
  const uint8_t *Byte = hizByteOf(Hiz, Memory, X / HizBlockWidth, Y / HizBlockHeight, Layer);
  return Byte && *Byte != HizPlain;
}

bool readDepthThroughHiz(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X,
                         uint32_t Y, uint32_t Layer, uint32_t Sample, Texel &Out) {
  if (!hizBlockCleared(Hiz, Memory, X, Y, Layer))
    return Depth.read(Memory, X, Y, Layer, Depth.Level, Sample, Out);
  // This path bypasses Depth.read, so it checks the level's bounds itself; an edge block can
  // extend past them.
  if (X >= Depth.levelWidth(Depth.Level) || Y >= Depth.levelHeight(Depth.Level))
    return false;
  Out = Texel();
  Out.setF(0, Hiz.ClearDepth);
  return true;
}

bool writeDepthThroughHiz(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, uint32_t X,
                          uint32_t Y, uint32_t Layer, uint32_t Sample, const Texel &In) {
  // Settling must come before the write. In the other order it would overwrite the new sample with
  // the clear depth.
  if (uint8_t *Byte = hizByteOf(Hiz, Memory, X / HizBlockWidth, Y / HizBlockHeight, Layer))
    if (*Byte != HizPlain && !settleHizBlock(Depth, Hiz, Memory, X / HizBlockWidth, Y / HizBlockHeight, Layer, *Byte))
      return false;
  return Depth.write(Memory, X, Y, Layer, Depth.Level, Sample, In);
}

bool runHizOperation(const Surface &Depth, const HizBuffer &Hiz, const GpuMemory &Memory, HizOperation Op,
                     uint32_t X0, uint32_t Y0, uint32_t X1, uint32_t Y1, uint32_t Layer, uint32_t SampleMask) {
  const uint32_t Width = Depth.levelWidth(Depth.Level), Height = Depth.levelHeight(Depth.Level);
  X1 = std::min(X1, Width);
  Y1 = std::min(Y1, Height);
  if (X0 >= X1 || Y0 >= Y1)
    return true;
  // Shifting by 32 would be undefined, hence the separate case. Four samples give 0xF, and extra
  // bits in SampleMask are ignored.
  const uint32_t AllSamples = Depth.Samples >= 32 ? ~0u : (1u << Depth.Samples) - 1u;
  const bool WholeSamples = (SampleMask & AllSamples) == AllSamples;
  Texel Clear;
  Clear.setF(0, Hiz.ClearDepth);
  bool Reached = true;
  // Starting from the rounded-down block index includes blocks the rectangle only partly covers.
  for (uint32_t BlockY = Y0 / HizBlockHeight; BlockY * HizBlockHeight < Y1; ++BlockY)
    for (uint32_t BlockX = X0 / HizBlockWidth; BlockX * HizBlockWidth < X1; ++BlockX) {
      uint8_t *Byte = hizByteOf(Hiz, Memory, BlockX, BlockY, Layer);
      if (!Byte) {
        Reached = false;
        continue;
      }
      const uint32_t Bx0 = BlockX * HizBlockWidth, By0 = BlockY * HizBlockHeight;
      const uint32_t Bx1 = std::min(Bx0 + HizBlockWidth, Width), By1 = std::min(By0 + HizBlockHeight, Height);
      switch (Op) {
      // Only the byte changes, for the whole block even if partly covered; reads then return what
      // the surface already holds.
      case HizOperation::HizResolve:
        *Byte = HizPlain;
        break;
      case HizOperation::DepthResolve:
        if (*Byte != HizPlain)
          Reached &= settleHizBlock(Depth, Hiz, Memory, BlockX, BlockY, Layer, *Byte);
        break;
      case HizOperation::DepthClear: {
        // Bx1 and By1 are clipped to the level, so an edge block counts as whole once its pixels
        // inside the level are covered.
        const bool Whole = Bx0 >= X0 && By0 >= Y0 && Bx1 <= X1 && By1 <= Y1;
        // One byte speaks for every sample of the block, so a partial sample mask has to take the
        // slow path too.
        if (Whole && WholeSamples) {
          *Byte = HizCleared;
          break;
        }
        if (*Byte != HizPlain)
          Reached &= settleHizBlock(Depth, Hiz, Memory, BlockX, BlockY, Layer, *Byte);
        for (uint32_t Y = std::max(By0, Y0); Y < std::min(By1, Y1); ++Y)
          for (uint32_t X = std::max(Bx0, X0); X < std::min(Bx1, X1); ++X)
            for (uint32_t Sample = 0; Sample < Depth.Samples; ++Sample)
              if (SampleMask >> Sample & 1u)
                Reached &= Depth.write(Memory, X, Y, Layer, Depth.Level, Sample, Clear);
        break;
      }
      }
    }
  return Reached;
}

} // namespace qa::gpu
