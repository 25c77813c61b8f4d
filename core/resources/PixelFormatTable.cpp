// The pixel-format descriptor table as constant data.
#include "core/resources/PixelFormatTable.h"

#include "core/resources/FormatEnums.h"

namespace qa {

// Expands the .def into positional initialisers, dropping Row and Name, so the macro's remaining
// arguments must keep the field order of PixelFormatDescriptor.
const PixelFormatDescriptor pixelFormatTable[kPixelFormatRowCount] = {
#define PIXEL_FORMAT(Row, Name, Base, Type, BaseInternal, Compressed, R, G, B, E, A, L, I, D, S, \
                     Bpp, Bw, Bh, Bd, Id, Surface, Linear)                                      \
  {Base, Type, BaseInternal, Compressed, R, G, B, E, A, L, I, D, S, Bpp, Bw, Bh, Bd, Id, Surface, \
   Linear},
#include "core/resources/PixelFormatTable.def"
#undef PIXEL_FORMAT
};

namespace {

// The rows of the .def are numbered; the numbers must be the positions.
constexpr uint16_t kRowNumbers[] = {
#define PIXEL_FORMAT(Row, ...) Row,
#include "core/resources/PixelFormatTable.def"
#undef PIXEL_FORMAT
};

// pixelFormat() indexes the table by row number, so a number off its position would name another
// format's row.
constexpr bool rowsAreInOrder() {
  for (uint32_t i = 0; i < sizeof kRowNumbers / sizeof kRowNumbers[0]; ++i)
    if (kRowNumbers[i] != i) return false;
  // Catches missing rows at the end, which the loop cannot see and the table would silently
  // zero-fill.
  return sizeof kRowNumbers / sizeof kRowNumbers[0] == kPixelFormatRowCount;
}
static_assert(rowsAreInOrder(), "PixelFormatTable.def rows are numbered 0-193 in order");

} // namespace

// Scans linearly, so table order decides between rows sharing a layout. kNoPixelFormatId is
// compared like any other value and can match a row without a layout.
const PixelFormatDescriptor* pixelFormatOfLayout(int16_t formatId) {
  for (const PixelFormatDescriptor& row : pixelFormatTable)
    if (row.formatId == formatId) return &row;
  return nullptr;
}

} // namespace qa
