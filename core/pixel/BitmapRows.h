// One-bit-per-pixel rows between client memory and tight rows: glBitmap
// and glPolygonStipple data read under the unpack record, stipples written
// under the pack record. Client bytes are read through a bit-order table
// picked by the record's LSB-first flag, so the rest of the code sees the
// most significant bit first.
#pragma once

#include <array>
#include <cstdint>

namespace qa {
struct GlContext;
} // namespace qa

namespace qa::pixel {

/// The 256 bytes, each as it stands or with its eight bits reversed.
constexpr std::array<uint8_t, 256> makeBitOrder(bool reversed) {
  std::array<uint8_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    if (reversed) {
      v = 0;
      for (uint32_t bit = 0; bit < 8; ++bit)
        v |= ((i >> bit) & 1u) << (7 - bit);
    }
    table[i] = uint8_t(v);
  }
  return table;
}

/// Entry i is i, and i with its eight bits reversed.
inline constexpr std::array<uint8_t, 256> bitOrderIdentity = makeBitOrder(false);
inline constexpr std::array<uint8_t, 256> bitOrderReversed = makeBitOrder(true);

/// Reads \p height rows of \p width bits from \p source (the first byte to
/// read; the record's skip-pixels modulo 8 is the bit offset applied here)
/// under the context's active pixel-store record and writes them tightly,
/// (width + 7) / 8 bytes a row, most significant bit first. Nothing for a
/// null source.
void unpackBitmapRows(GlContext* context, int32_t width, int32_t height, const uint8_t* source,
                      uint8_t* destination);

/// Writes \p height rows of 32 bits from the tight rows of \p source into
/// client memory at \p destination under the active record; the client's
/// bits outside the 32 written ones stay. GL_INVALID_OPERATION, nothing
/// written, when the rows need more than \p bufferSize bytes.
void packBitmapRows(GlContext* context, int32_t width, int32_t height, int64_t bufferSize, const uint8_t* source,
                    uint8_t* destination);

} // namespace qa::pixel
