//===- hw/HardwareFormatTable.cpp - Hardware surface formats --------------===//
//
// Packs the rows of HardwareFormatTable.def into 5-byte little-endian entries
// at compile time.
//
//===----------------------------------------------------------------------===//
#include "hw/HardwareFormatTable.h"

#include <array>

namespace qa {
namespace {

// Expands the format rows into an array, checks their count and order, and packs them at compile
// time into the byte table that the view exposes. Lookups then decode a packed entry through the
// shared bounds-checked reader, never the rows themselves. The row-slicing helper at the end is
// independent of the table.
struct FormatRow {
  uint32_t format;
  uint32_t nativeRender;
  uint32_t renderFormat;
  uint32_t sampleCounts;
  uint32_t bytesPerElement;
  uint32_t clearClass;
  uint32_t compressible;
};

constexpr FormatRow kFormatRows[] = {
#define HW_FORMAT(f, native, render, samples, bytes, clearClass, compressible) \
  {f, native, render, samples, bytes, clearClass, compressible},
#include "hw/HardwareFormatTable.def"
#undef HW_FORMAT
};
static_assert(sizeof(kFormatRows) / sizeof(kFormatRows[0]) == kHardwareFormatCount,
              "one row per hardware format number");

// Fields are ORed in without masking, so each row value must fit its width; a renderFormat above
// 0x1FF would spill into the clear class at bit 31.
constexpr uint64_t packRow(const FormatRow& row) {
  return (uint64_t(row.nativeRender) << kNativeRenderShift) |
         (uint64_t(row.sampleCounts) << kSampleCountsShift) |
         (uint64_t(row.bytesPerElement) << kBytesPerElementShift) |
         (uint64_t(row.renderFormat) << kRenderFormatShift) |
         (uint64_t(row.clearClass) << kClearClassShift) |
         (uint64_t(row.compressible) << kCompressibleShift);
}

constexpr std::array<uint8_t, kHardwareFormatCount * kHardwareFormatEntryBytes> packTable() {
  std::array<uint8_t, kHardwareFormatCount * kHardwareFormatEntryBytes> bytes{};
  for (uint64_t i = 0; i < kHardwareFormatCount; ++i) {
    const uint64_t value = packRow(kFormatRows[i]);
    for (uint32_t b = 0; b < kHardwareFormatEntryBytes; ++b)
      bytes[i * kHardwareFormatEntryBytes + b] = uint8_t(value >> (8 * b));
  }
  return bytes;
}

constexpr auto kPackedTable = packTable();

constexpr bool rowsInOrder() {
  for (uint64_t i = 0; i < kHardwareFormatCount; ++i)
    if (kFormatRows[i].format != i)
      return false;
  return true;
}
// Readers index by format number alone, so a swapped row would silently return another format's
// properties.
static_assert(rowsInOrder(), "rows are in format-number order");

} // namespace

const HardwareFormatTableView kHardwareFormatTableView = {kHardwareFormatCount, kPackedTable.data()};

const uint32_t MaxSurfaceRowsPerPiece = 16384;

bool lookupHardwareFormat(uint32_t format, HardwareFormatEntry& entry) {
  uint64_t bits;
  if (!readHardwareFormatBits(format, bits))
    return false;
  entry.nativeRender = hardwareFormatField(bits, kNativeRenderShift, 1) != 0;
  entry.sampleCounts = hardwareFormatField(bits, kSampleCountsShift, 5);
  entry.bytesPerElement = hardwareFormatField(bits, kBytesPerElementShift, 6);
  entry.renderFormat = hardwareFormatField(bits, kRenderFormatShift, kRenderFormatBits);
  entry.clearClass = hardwareFormatField(bits, kClearClassShift, kClearClassBits);
  entry.compressible = hardwareFormatField(bits, kCompressibleShift, 1) != 0;
  return true;
}

bool hasRenderFormat(uint32_t format) {
  HardwareFormatEntry entry;
  if (!lookupHardwareFormat(format, entry))
    return false;
  // Adding 3 modulo 512 maps 0x1FD to 0 and 0x1FE to 1, so one comparison rejects both; format 0
  // maps to 3 and passes.
  return ((entry.renderFormat + 3) & 0x1FF) >= 2;
}

bool formatSupportsSamples(uint32_t format, uint32_t samples) {
  HardwareFormatEntry entry;
  if (!lookupHardwareFormat(format, entry))
    return false;
  // Only exact powers of two match: 8 tests bit 3, while 0 and 3 fall through to false.
  for (uint32_t k = 0; k < 5; ++k)
    if (samples == (1u << k))
      return (entry.sampleCounts >> k) & 1;
  return false;
}

bool surfaceRowPiece(uint64_t totalRows, uint64_t index, SurfaceRowPiece& piece) {
  const uint64_t start = index * MaxSurfaceRowsPerPiece;
  // The index test also refuses large indices whose product wraps, such as 2^50 giving start 0.
  // With 40000 rows, index 2 yields 7232 rows from 32768 and index 3 is refused.
  if (index >= totalRows || start >= totalRows)
    return false;
  const uint64_t left = totalRows - start;
  piece.firstRow = start;
  piece.rows = uint32_t(left < MaxSurfaceRowsPerPiece ? left : MaxSurfaceRowsPerPiece);
  return true;
}

} // namespace qa
