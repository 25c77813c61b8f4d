//===- hw/HardwareFormatTable.h - Hardware surface formats ----------------===//
//
// The per-format properties of the hardware surface formats that the memory
// library does not provide: render format, colour-compression capability,
// clear-colour class, sample counts and element size. The table is constant
// data indexed by the surface format number a SurfaceState carries; every
// reader goes through readHardwareFormatBits, which checks the number against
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
/// The clear-colour class of a format that takes no clear colour.
constexpr uint32_t kNoClearColorClass = 3;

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
  /// 0: normalised or float channels; 1 unsigned and 2 signed integer;
  /// kNoClearColorClass: no clear colour.
  uint32_t clearClass;
  bool compressible;
};

/// The view of the table, constant data of the library.
extern const HardwareFormatTableView kHardwareFormatTableView;
inline const HardwareFormatTableView& hardwareFormatTable() { return kHardwareFormatTableView; }

/// The packed 40-bit value of \p format; false when the number lies outside
/// the table.
/// Inline, as are the one-field readers below: every surface-state encode
/// reads two entries.
inline bool readHardwareFormatBits(uint32_t format, uint64_t& bits) {
  const HardwareFormatTableView& view = hardwareFormatTable();
  if (format >= view.entryCount)
    return false;
  const uint8_t* entry = view.entries + uint64_t(format) * kHardwareFormatEntryBytes;
  // A 4-byte little-endian word and the fifth byte: two loads, not five.
  static_assert(kHardwareFormatEntryBytes == 5, "an entry is four bytes and one");
  const uint32_t low = uint32_t(entry[0]) | uint32_t(entry[1]) << 8 | uint32_t(entry[2]) << 16 |
                       uint32_t(entry[3]) << 24;
  bits = uint64_t(low) | uint64_t(entry[4]) << 32;
  return true;
}

/// Bits [shift, shift + width) of a packed entry.
inline uint32_t hardwareFormatField(uint64_t bits, uint32_t shift, uint32_t width) {
  return uint32_t(bits >> shift) & ((1u << width) - 1);
}

/// The unpacked entry of \p format; false when the number lies outside the
/// table.
bool lookupHardwareFormat(uint32_t format, HardwareFormatEntry& entry);

/// True when \p format has a render format other than itself-unchanged or
/// none (both 0x1FD and 0x1FE count as none). False outside the table.
bool hasRenderFormat(uint32_t format);

/// The format to use when a surface of \p format is written: its render
/// format, or \p format itself when the entry says unchanged. False when the
/// number lies outside the table or is no format.
inline bool formatForWrite(uint32_t format, uint32_t& writeFormat) {
  uint64_t bits = 0;
  if (!readHardwareFormatBits(format, bits))
    return false;
  const uint32_t renderFormat = hardwareFormatField(bits, kRenderFormatShift, kRenderFormatBits);
  if (renderFormat == kRenderFormatNone)
    return false;
  writeFormat = renderFormat == kRenderFormatUnchanged ? format : renderFormat;
  return true;
}

/// The clear-colour class of \p format (HardwareFormatEntry::clearClass);
/// false when the number lies outside the table.
inline bool formatClearClass(uint32_t format, uint32_t& clearClass) {
  uint64_t bits = 0;
  if (!readHardwareFormatBits(format, bits))
    return false;
  clearClass = hardwareFormatField(bits, kClearClassShift, kClearClassBits);
  return true;
}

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
