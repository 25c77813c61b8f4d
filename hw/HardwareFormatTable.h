//===- hw/HardwareFormatTable.h - Hardware surface formats ----------------===//
//
// The per-format properties of the hardware surface formats that the memory
// library does not provide: render format, colour-compression capability,
// clear-colour class, sample counts and element size. The table is constant
// data indexed by the surface format number a SurfaceState carries; every
// reader goes through lookupHardwareFormat, which checks the number against
// the table's size.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// Number of hardware surface format numbers (0 to 0x37F).
constexpr uint64_t kHardwareFormatCount = 896;
/// Bytes of one packed table entry (a 40-bit little-endian value).
constexpr uint32_t kHardwareFormatEntryBytes = 5;

/// renderFormat value of a format that has no render format of its own and
/// is written unchanged.
constexpr uint32_t kRenderFormatUnchanged = 0x1FD;
/// renderFormat value of a number that is no format.
constexpr uint32_t kRenderFormatNone = 0x1FE;

/// Bit positions of the packed 40-bit entry.
enum HardwareFormatField : uint32_t {
  kNativeRenderShift = 4,
  kSampleCountsShift = 8,
  kBytesPerElementShift = 16,
  kRenderFormatShift = 22,
  kClearClassShift = 31,
  kCompressibleShift = 33,
};

/// Widths of the multi-bit fields read on their own.
constexpr uint32_t kRenderFormatBits = 9;
constexpr uint32_t kClearClassBits = 2;

/// The record through which readers reach the packed table.
struct HardwareFormatTableView {
  uint64_t entryCount;
  const uint8_t* entries;
};

/// One entry, unpacked.
struct HardwareFormatEntry {
  bool nativeRender;
  /// Bit k set: 2^k samples are supported (k = 0..4).
  uint32_t sampleCounts;
  /// 0 for block-compressed and other special formats.
  uint32_t bytesPerElement;
  uint32_t renderFormat;
  /// 0: normalised or float channels; 1 and 2: the integer classes.
  uint32_t clearClass;
  bool compressible;
};

/// The view of the table, set up while the library is loaded.
const HardwareFormatTableView& hardwareFormatTable();

/// The packed 40-bit value of \p format; false when the number lies outside
/// the table.
bool readHardwareFormatBits(uint32_t format, uint64_t& bits);

/// The unpacked entry of \p format; false when the number lies outside the
/// table.
bool lookupHardwareFormat(uint32_t format, HardwareFormatEntry& entry);

/// True when \p format has a render format other than itself-unchanged or
/// none (both 0x1FD and 0x1FE count as none). False outside the table.
bool hasRenderFormat(uint32_t format);

/// The format to use when a surface of \p format is written: its render
/// format, or \p format itself when the entry says unchanged. False when the
/// number lies outside the table or is no format.
bool formatForWrite(uint32_t format, uint32_t& writeFormat);

/// The clear-colour class of \p format (HardwareFormatEntry::clearClass);
/// false when the number lies outside the table.
bool formatClearClass(uint32_t format, uint32_t& clearClass);

/// True when \p samples (1, 2, 4, 8 or 16) is supported by \p format.
bool formatSupportsSamples(uint32_t format, uint32_t samples);

/// The largest number of rows one SurfaceState covers (its height field is
/// rows - 1 in 14 bits).
extern const uint32_t MaxSurfaceRowsPerPiece;

/// One piece of a surface processed in row slices.
struct SurfaceRowPiece {
  uint64_t firstRow;
  uint32_t rows;
};

/// Piece \p index of a resource of \p totalRows rows, cut at
/// MaxSurfaceRowsPerPiece; false when the index lies past the last piece.
bool surfaceRowPiece(uint64_t totalRows, uint64_t index, SurfaceRowPiece& piece);

} // namespace qa
