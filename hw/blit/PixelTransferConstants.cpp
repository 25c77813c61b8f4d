//===- hw/blit/PixelTransferConstants.cpp - The pixel-transfer shader's data //
#include "hw/blit/PixelTransferConstants.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kPixelTransferEntryBytes = 16;
constexpr uint32_t kPixelTransferPushRegisterBytes = 32;

/// The record's groups in the order the shader reads its push constants
/// (source masks and shifts, divisors, scale, bias, the pack multipliers,
/// shifts and masks, the index shift and offset, map sizes, stencil mask,
/// integer clamps).
constexpr size_t kPixelTransferGroupOrder[] = {
    offsetof(PixelTransferParams, sourceMask),  offsetof(PixelTransferParams, sourceShift),
    offsetof(PixelTransferParams, divisor),     offsetof(PixelTransferParams, scale),
    offsetof(PixelTransferParams, bias),        offsetof(PixelTransferParams, packMultiplier),
    offsetof(PixelTransferParams, packShift),   offsetof(PixelTransferParams, packMask),
    offsetof(PixelTransferParams, indexShift),  offsetof(PixelTransferParams, indexOffset),
    offsetof(PixelTransferParams, mapSize),     offsetof(PixelTransferParams, stencilMask),
    offsetof(PixelTransferParams, clampMin),    offsetof(PixelTransferParams, clampMax),
};
static_assert(sizeof kPixelTransferGroupOrder / sizeof kPixelTransferGroupOrder[0] * kPixelTransferEntryBytes ==
                  kPixelTransferConstantBytes,
              "fourteen groups of sixteen bytes");

} // namespace

void fillPixelTransferVariantTable(const PixelTransferParams& params,
                                   uint32_t (&table)[kPixelTransferTableEntries][4]) {
  std::memset(table, 0, sizeof table);
  for (uint32_t slot = 0; slot < kPixelTransferSlotCount; ++slot)
    table[slot / 4][slot % 4] = params.subroutine[slot];
}

void fillPixelTransferConstants(const PixelTransferParams& params, const PixelTransferProgramFigures& figures,
                                uint8_t* block, uint32_t& promotedOffset, uint32_t& readLength) {
  const auto* record = reinterpret_cast<const uint8_t*>(&params);
  uint32_t at = 0;
  for (size_t group : kPixelTransferGroupOrder) {
    std::memcpy(block + at, record + group, kPixelTransferEntryBytes);
    at += kPixelTransferEntryBytes;
  }
  uint32_t table[kPixelTransferTableEntries][4];
  fillPixelTransferVariantTable(params, table);
  const uint64_t first = 2 * uint64_t(figures.pushRegisters);
  for (uint32_t i = 0; figures.promotedEntries && i < figures.promotedCount; ++i) {
    const uint32_t entry = figures.promotedEntries[2 * i + 1];
    const uint64_t position = (first + i) * kPixelTransferEntryBytes;
    // The back end's list comes from outside the driver: an index past the
    // table or a position past the block is not followed.
    if (entry >= kPixelTransferTableEntries || position + kPixelTransferEntryBytes > kPixelTransferBlockBytes)
      continue;
    std::memcpy(block + position, table[entry], kPixelTransferEntryBytes);
  }
  promotedOffset = figures.pushRegisters * kPixelTransferPushRegisterBytes;
  readLength = figures.readLength;
}

} // namespace qa
