//===- hw/blit/PixelTransferConstants.h - The pixel-transfer shader's data ===//
//
// Blit shader 86 performs every format conversion and pixel-transfer
// operation of the GPU pixel paths as a chain of six stages, each choosing
// its variant by a number read from constant buffer 15. The CPU side fills
// one PixelTransferParams per operation; fillPixelTransferConstants turns
// it into the block the shader's state callback uploads: the push
// constants in the shader's order, and the buffer-15 entries the back end
// promoted into push registers behind them.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The six stage slots, in chain order.
enum PixelTransferSlot : uint32_t {
  kPixelTransferSampleSrc,
  kPixelTransferSwizzleSrc,
  kPixelTransferStage,
  kPixelTransferClamp,
  kPixelTransferSwizzleDst,
  kPixelTransferPack,
  kPixelTransferSlotCount
};

/// The CPU-side record of one pixel-transfer operation, in its own order
/// (which is not the shader's): the variant number of each slot, then
/// fourteen groups of four 32-bit values (floats or bit patterns as the
/// shader reads them), R, G, B, A.
struct PixelTransferParams {
  uint32_t subroutine[kPixelTransferSlotCount];
  uint32_t divisor[4];
  uint32_t sourceMask[4];
  uint32_t sourceShift[4];
  uint32_t packMultiplier[4];
  uint32_t packMask[4];
  uint32_t packShift[4];
  uint32_t scale[4];
  uint32_t bias[4];
  uint32_t indexShift[4];
  uint32_t indexOffset[4];
  uint32_t mapSize[4];
  uint32_t stencilMask[4];
  uint32_t clampMin[4];
  uint32_t clampMax[4];
};

/// What the compiled shader's back end reports about its constants: the
/// push registers (32 bytes each) its push constants take, the buffer-15
/// entries it promoted into push registers (pairs of bytes, the second the
/// entry index) and its constant read length.
struct PixelTransferProgramFigures {
  uint32_t pushRegisters;
  const uint8_t* promotedEntries;
  uint32_t promotedCount;
  uint32_t readLength;
};

/// The block the callback builds, and the part of it uploaded.
constexpr uint32_t kPixelTransferBlockBytes = 1280;
constexpr uint32_t kPixelTransferUploadBytes = 256;
/// The push constants: fourteen 16-byte groups.
constexpr uint32_t kPixelTransferConstantBytes = 224;
/// Constant buffer 15: sixteen 16-byte entries.
constexpr uint32_t kPixelTransferTableEntries = 16;

/// Constant buffer 15 of \p params: entry 0 the first four slots' variant
/// numbers, entry 1 the last two, the other entries zero.
void fillPixelTransferVariantTable(const PixelTransferParams& params,
                                   uint32_t (&table)[kPixelTransferTableEntries][4]);

/// Writes \p params into \p block (kPixelTransferBlockBytes, zeroed by the
/// caller): the push constants at the start in the shader's group order,
/// then each promoted buffer-15 entry i at 16-byte position 2R + i. An
/// entry index past the table, or a position past the block, is skipped.
/// \p promotedOffset receives 32 R bytes, \p readLength the program's.
void fillPixelTransferConstants(const PixelTransferParams& params, const PixelTransferProgramFigures& figures,
                                uint8_t* block, uint32_t& promotedOffset, uint32_t& readLength);

} // namespace qa
