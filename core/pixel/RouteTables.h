// The converter's two route tables: for every pair of a client layout
// (rows, FormatIds 0-281) and an uncompressed colour surface format
// (columns, FormatIds 306-399) the kernel that converts between them, its
// descriptor, and the layout it produces when the route goes on through an
// intermediate. unpackRouteTable converts the row's layout into the
// column's format, packRouteTable the column's format into the row's
// layout; a cell is [row][surface - 306].
//
// Both tables are constant data computed at build time from one
// description: per kernel family, its kernels and the cells they fill as
// rules over the rows' and columns' format class and component type, each
// cell's descriptor derived from the row's and the column's component
// order. Cells of families not yet described run
// unsupportedConversionKernel. A cell's next is a layout the route goes
// on through: the colour-index rows reach a colour column through the
// 32-bit index 5 and the RGBA floats 79, also into the float surfaces
// whose cell from 79 only copies.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <array>
#include <cstdint>

namespace qa::pixel {

constexpr uint32_t kRouteRows = 282;
constexpr uint32_t kRouteColumns = 94;
constexpr uint32_t kFirstRouteColumn = 306;

using RouteTable = std::array<std::array<PixelRouteEntry, kRouteColumns>, kRouteRows>;

extern const RouteTable unpackRouteTable;
extern const RouteTable packRouteTable;

/// Which family of the description a cell belongs to.
enum class RouteFamily : uint8_t {
  /// A family whose rules are not described yet; the cell converts nothing.
  Pending,
  /// No conversion exists: colour layouts into colour indices and back.
  Unsupported,
  /// Byte-identical layouts.
  RowCopy,
  /// Kernels to normalised components, by the component type's order.
  ToSnorm8,
  ToUnorm8,
  ToSnorm16,
  ToUnorm16,
  ToSnorm32,
  ToUnorm32,
  /// Kernels to packed words and to 32-bit float components.
  ToPackedAndFloat,
  /// Integer client layouts and integer surfaces, converted as integers.
  IntegerRepack,
  /// Luminance and packed client words into packed and float surfaces and
  /// back, and RGB bytes into the padded word.
  LuminanceAndPackedField,
  /// Colour indices into the 32-bit index, colours through the pixel
  /// maps and the index surfaces, and the small kernels of single cells.
  DepthIndexAndSwap,
  /// Half-float components into normalised and float components.
  FromHalf,
  /// Normalised and float components into half-float components.
  ToHalf,
  /// The shared-exponent and packed-float words into normalised, float
  /// and packed components.
  FromPackedFloat,
  /// Every colour layout into the shared-exponent word.
  ToSharedExponent,
  /// Every colour layout into the packed-float word.
  ToPackedFloat,
  /// Half floats into half floats where the bytes may change.
  HalfToHalf,
  /// Packed words into half floats and back.
  HalfAndPackedWords,
};

RouteFamily unpackCellFamily(uint32_t row, uint32_t column);
RouteFamily packCellFamily(uint32_t row, uint32_t column);

} // namespace qa::pixel
