// The row of the vertex surface-format table an integer attribute array is
// fetched with, from its GL component type and component count, and the
// hardware surface-format code each row holds. The rows and codes live in
// IntegerVertexFormats.def; nothing else restates them.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct WaTable;

/// The fetch conversion of one attribute: the vertex program converts the
/// fetched value by conversionCode (0 none). The caller zeroes both words
/// before the lookup.
struct VertexConversionRecord {
  uint32_t leadingWord;
  uint32_t conversionCode;
};

/// GL_FIXED fetched as 32-bit values when the platform cannot fetch 16.16
/// fixed point: the conversion codes for one to four components.
constexpr uint32_t kFixedAsFloatConversion[4] = {17, 18, 19, 20};

/// The table row for \p type with \p components (1-4) components, 0 for a
/// type (or count) the table has no row for. Writes the conversion code of
/// the packed OES types and of GL_FIXED under the platform's fixed-point
/// workaround (WaTable byte 0x29 bit 1, which takes the float row instead);
/// leaves \p conversion untouched otherwise.
uint32_t integerVertexFormatIndex(const WaTable* workarounds, GLenum type, uint32_t components,
                                  VertexConversionRecord& conversion);

/// The hardware surface-format code of a row; 0 for a row the table does
/// not hold.
uint16_t vertexSurfaceFormatCode(uint32_t row);

} // namespace qa
