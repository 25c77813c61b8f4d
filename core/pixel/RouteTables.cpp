#include "core/pixel/RouteTables.h"

#include "core/pixel/ConversionKernels.h"

#include <initializer_list>

namespace qa::pixel {
namespace {

/// What the description reads of a FormatInfo record.
struct FormatTraits {
  uint8_t formatClass;
  uint8_t typeCode;
  /// The layout key: formats with equal keys lay out the same bytes.
  uint16_t key;
};

constexpr FormatTraits kTraits[kFormatIdCount] = {
#define FORMAT_INFO(Id, FormatClass, TypeCode, BytesPerPixel, SwapSize, IsUnsigned, IsIntegerType, DirectDrawSource, \
                    EquivalentId, ...)                                                                                \
  {FormatClass, TypeCode, EquivalentId},
#include "core/resources/FormatInfoTable.def"
#undef FORMAT_INFO
};

// ---- Kernels, by name ----------------------------------------------------

enum KernelId : uint16_t {
  KernelUnsupported,
  KernelCopyPixelRows,
#define CONVERSION_KERNEL(Name, Source, Destination, Variant) Kernel_##Name,
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL
  KernelCount,
};

constexpr PixelConvKernel kKernels[KernelCount] = {
    unsupportedConversionKernel,
    copyPixelRows,
#define CONVERSION_KERNEL(Name, Source, Destination, Variant) Name,
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL
};

// ---- Sets of rows and columns --------------------------------------------

constexpr bool isClientIntegerClass(uint32_t c) { return c >= 11 && c <= 16; }
constexpr bool isSurfaceIntegerClass(uint32_t c) { return (c >= 11 && c <= 14) || c == 31; }
/// The component types the scaled encodings read and write (no half).
constexpr bool isScaledType(uint32_t t) { return t <= 5 || t == 7; }
/// The per-component client rows: classes 1-21 and 24.
constexpr bool isComponentClass(uint32_t c) { return (c >= 1 && c <= 21) || c == 24; }
constexpr bool isLuminanceClass(uint32_t c) { return c == 22 || c == 23; }

constexpr bool isPacked8x3Type(uint32_t t) { return t == 9 || t == 15; }
constexpr bool isPacked16x3Type(uint32_t t) { return t == 10 || t == 16; }
constexpr bool isPacked16x4Type(uint32_t t) { return t == 11 || t == 12 || t == 17 || t == 18; }
constexpr bool isPacked32x4Type(uint32_t t) { return t == 13 || t == 14 || t == 19 || t == 22; }

/// The packed client rows of the normalised classes, and of the integer
/// classes (the Int twins).
constexpr bool isThreeFieldRow(uint32_t c) { return c == 5 || c == 6 || c == 18; }
constexpr bool isThreeFieldIntRow(uint32_t c) { return c == 12 || c == 16; }
constexpr bool isFourFieldRow(uint32_t c) { return c == 7 || c == 8 || c == 9 || c == 17; }
constexpr bool isFourFieldIntRow(uint32_t c) { return c == 11 || c == 15; }
/// Three components in a four-field 32-bit word.
constexpr bool isSpareFieldRow(uint32_t c, uint32_t t) { return (c == 5 && (t == 19 || t == 22)) || (c == 6 && t == 19); }

constexpr uint32_t kIntegerPacked32Surface = 390;

/// The channels of a layout's bytes, as a code of 3-bit tags (0 R, 1 G,
/// 2 B, 3 A, 4 an ignored byte) above a count: layouts of one-byte
/// components and the 8_8_8_8 words, which are bytes too (the reversed
/// word holds component 0 in its lowest byte). Red, intensity and
/// luminance bytes are all channel 0; a padded three-component surface's
/// fourth byte is alpha to a layout written into it (unpack), and its
/// own otherwise; the padded integer surface's is alpha both ways. 0 for
/// every other layout.
constexpr uint32_t byteChannels(uint32_t id, bool unpack) {
  const uint32_t c = kTraits[id].formatClass, t = kTraits[id].typeCode;
  if (t != 1 && t != 13 && t != 19)
    return 0;
  const uint32_t x = unpack ? 3 : 4;
  uint32_t tags[4] = {};
  uint32_t n = 0;
  const auto set = [&](std::initializer_list<uint32_t> list) {
    for (uint32_t tag : list)
      tags[n++] = tag;
  };
  switch (c) {
  case 1: case 14: case 20: case 21: case 22: set({0}); break;
  case 2: set({1}); break;
  case 3: set({2}); break;
  case 4: set({3}); break;
  case 5: case 12: case 18: set({0, 1, 2}); break;
  case 6: case 16: set({2, 1, 0}); break;
  case 7: case 11: case 17: case 31: set({0, 1, 2, 3}); break;
  case 8: case 15: set({2, 1, 0, 3}); break;
  case 9: set({3, 2, 1, 0}); break;
  case 10: case 13: case 19: set({0, 1}); break;
  case 23: case 24: set({0, 3}); break;
  case 29: set({0, 1, 2, x}); break;
  case 30: set({2, 1, 0, x}); break;
  default: return 0;
  }
  if (t != 1 && n != 4)
    return 0;
  uint32_t code = n;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t byte = t == 13 ? n - 1 - i : i;
    code |= (tags[i] + 1) << (4 + 3 * byte);
  }
  return code;
}

/// A four-component layout written into the padded three-component
/// surface of its component type: the padding takes the fourth component.
constexpr bool fillsPaddedSurface(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, sc = kTraits[surface].formatClass;
  return kTraits[row].typeCode == kTraits[surface].typeCode && ((c == 7 && sc == 29) || (c == 8 && sc == 30));
}

/// Rows and columns that lay out the same bytes: equal layout keys, equal
/// byte channels, or (unpacking) a layout padding a surface.
constexpr bool sameLayout(uint32_t row, uint32_t surface, bool unpack) {
  const uint16_t key = kTraits[row].key;
  if (key != kNoFormatId && key == kTraits[surface].key)
    return true;
  const uint32_t bytes = byteChannels(row, unpack);
  if (bytes && bytes == byteChannels(surface, unpack))
    return true;
  return unpack && fillsPaddedSurface(row, surface);
}

/// An integer-class client row against an integer surface.
constexpr bool isIntegerPair(uint32_t row, uint32_t surface) {
  return isClientIntegerClass(kTraits[row].formatClass) && isSurfaceIntegerClass(kTraits[surface].formatClass);
}

// ---- The families ----------------------------------------------------------

struct Cell {
  RouteFamily family;
  uint16_t kernel;
};

constexpr Cell kPendingCell = {RouteFamily::Pending, KernelUnsupported};

/// Kernel ids of a scaled encoding's members, in the type-code order
/// 0 Snorm8, 1 Unorm8, 2 Snorm16, 3 Unorm16, 4 Snorm32, 5 Unorm32, 7 Float32.
struct ScaledMembers {
  uint16_t byType[8];
};

constexpr ScaledMembers kToUnorm8Plain = {{Kernel_convertSnorm8ToUnorm8, Kernel_convertUnorm8ToUnorm8,
                                           Kernel_convertSnorm16ToUnorm8, Kernel_convertUnorm16ToUnorm8,
                                           Kernel_convertSnorm32ToUnorm8, Kernel_convertUnorm32ToUnorm8, 0,
                                           Kernel_convertFloat32ToUnorm8}};
constexpr ScaledMembers kToUnorm8LuminanceCopy = {
    {Kernel_convertSnorm8ToUnorm8LuminanceCopy, Kernel_convertUnorm8ToUnorm8LuminanceCopy,
     Kernel_convertSnorm16ToUnorm8LuminanceCopy, Kernel_convertUnorm16ToUnorm8LuminanceCopy,
     Kernel_convertSnorm32ToUnorm8LuminanceCopy, Kernel_convertUnorm32ToUnorm8LuminanceCopy, 0,
     Kernel_convertFloat32ToUnorm8LuminanceCopy}};
constexpr ScaledMembers kToUnorm8LuminanceSum = {
    {Kernel_convertSnorm8ToUnorm8LuminanceSum, Kernel_convertUnorm8ToUnorm8LuminanceSum,
     Kernel_convertSnorm16ToUnorm8LuminanceSum, Kernel_convertUnorm16ToUnorm8LuminanceSum,
     Kernel_convertSnorm32ToUnorm8LuminanceSum, Kernel_convertUnorm32ToUnorm8LuminanceSum, 0,
     Kernel_convertFloat32ToUnorm8LuminanceSum}};
constexpr ScaledMembers kToFloat32Plain = {{Kernel_convertSnorm8ToFloat32, Kernel_convertUnorm8ToFloat32,
                                            Kernel_convertSnorm16ToFloat32, Kernel_convertUnorm16ToFloat32,
                                            Kernel_convertSnorm32ToFloat32, Kernel_convertUnorm32ToFloat32, 0,
                                            Kernel_convertFloat32ToFloat32}};

constexpr Cell member(RouteFamily family, uint16_t kernel) { return {family, kernel}; }

/// Unpack into a surface of unsigned bytes.
constexpr Cell unpackToUnorm8(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  const bool normalisedSurface = !isSurfaceIntegerClass(kTraits[surface].formatClass);
  constexpr RouteFamily f = RouteFamily::ToUnorm8;
  if (isScaledType(t)) {
    if (isLuminanceClass(c))
      return member(f, kToUnorm8LuminanceCopy.byType[t]);
    if (isComponentClass(c) && (t == 7 || !isIntegerPair(row, surface)))
      return member(f, kToUnorm8Plain.byType[t]);
    return kPendingCell;
  }
  if (isPacked8x3Type(t) && isThreeFieldRow(c))
    return member(f, Kernel_convertPacked8x3ToUnorm8);
  if (isPacked8x3Type(t) && isThreeFieldIntRow(c) && normalisedSurface)
    return member(f, Kernel_convertPacked8x3IntToUnorm8);
  if (isPacked16x3Type(t) && isThreeFieldRow(c))
    return member(f, Kernel_convertPacked16x3ToUnorm8);
  if (isPacked16x3Type(t) && isThreeFieldIntRow(c) && normalisedSurface)
    return member(f, Kernel_convertPacked16x3IntToUnorm8);
  if (isPacked16x4Type(t) && isFourFieldRow(c))
    return member(f, Kernel_convertPacked16x4ToUnorm8);
  if (isPacked16x4Type(t) && isFourFieldIntRow(c) && normalisedSurface)
    return member(f, Kernel_convertPacked16x4IntToUnorm8);
  if (isPacked32x4Type(t) && (isFourFieldRow(c) || isSpareFieldRow(c, t)))
    return member(f, Kernel_convertPacked32x4ToUnorm8);
  if (isPacked32x4Type(t) && isFourFieldIntRow(c) && normalisedSurface)
    return member(f, Kernel_convertPacked32x4IntToUnorm8);
  return kPendingCell;
}

/// Pack from \p surface into a client layout of unsigned bytes.
constexpr Cell packToUnorm8(uint32_t row, uint32_t surface) {
  const uint32_t rowClass = kTraits[row].formatClass;
  const uint32_t sc = kTraits[surface].formatClass, st = kTraits[surface].typeCode;
  const bool luminance = isLuminanceClass(rowClass);
  if (!luminance && !isComponentClass(rowClass))
    return kPendingCell;
  constexpr RouteFamily f = RouteFamily::ToUnorm8;
  if (isScaledType(st)) {
    if (luminance)
      return member(f, kToUnorm8LuminanceSum.byType[st]);
    if (st == 7 || !isIntegerPair(row, surface))
      return member(f, kToUnorm8Plain.byType[st]);
    return kPendingCell;
  }
  if (isPacked16x3Type(st) && sc == 5)
    return member(f, luminance ? Kernel_convertPacked16x3ToUnorm8LuminanceSum : Kernel_convertPacked16x3ToUnorm8);
  if (isPacked16x4Type(st))
    return member(f, luminance ? Kernel_convertPacked16x4ToUnorm8LuminanceSum : Kernel_convertPacked16x4ToUnorm8);
  if (surface == kIntegerPacked32Surface) {
    if (luminance)
      return member(f, Kernel_convertPacked32x4IntToUnorm8LuminanceSum);
    return isClientIntegerClass(rowClass) ? kPendingCell : member(f, Kernel_convertPacked32x4IntToUnorm8);
  }
  if (isPacked32x4Type(st))
    return member(f, luminance ? Kernel_convertPacked32x4ToUnorm8LuminanceSum : Kernel_convertPacked32x4ToUnorm8);
  return kPendingCell;
}

/// Plain per-component conversions into 32-bit floats: client components
/// into float surfaces, and surface components into float client layouts.
constexpr Cell unpackToFloat32(uint32_t row) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  if (isComponentClass(c) && isScaledType(t))
    return member(RouteFamily::ToFloat32, kToFloat32Plain.byType[t]);
  return kPendingCell;
}

constexpr Cell packToFloat32(uint32_t row, uint32_t surface) {
  const uint32_t st = kTraits[surface].typeCode;
  if (isComponentClass(kTraits[row].formatClass) && isScaledType(st))
    return member(RouteFamily::ToFloat32, kToFloat32Plain.byType[st]);
  return kPendingCell;
}

constexpr bool isIndexSurface(uint32_t surface) { return kTraits[surface].formatClass == 0; }

constexpr Cell unpackCell(uint32_t row, uint32_t surface) {
  if (kTraits[row].formatClass != 0 && isIndexSurface(surface))
    return {RouteFamily::Unsupported, KernelUnsupported};
  if (sameLayout(row, surface, true))
    return {RouteFamily::RowCopy, KernelCopyPixelRows};
  const uint32_t st = kTraits[surface].typeCode;
  if (st == 1)
    return unpackToUnorm8(row, surface);
  if (st == 7)
    return unpackToFloat32(row);
  return kPendingCell;
}

constexpr Cell packCell(uint32_t row, uint32_t surface) {
  if (kTraits[row].formatClass == 0 && !isIndexSurface(surface))
    return {RouteFamily::Unsupported, KernelUnsupported};
  if (sameLayout(row, surface, false))
    return {RouteFamily::RowCopy, KernelCopyPixelRows};
  if (isIndexSurface(surface))
    return kPendingCell;
  const uint32_t t = kTraits[row].typeCode;
  if (t == 1)
    return packToUnorm8(row, surface);
  if (t == 7)
    return packToFloat32(row, surface);
  return kPendingCell;
}

// ---- Descriptors -----------------------------------------------------------

/// One side of a descriptor: the components of a format and their
/// channels, with the field maxima of a packed word.
struct Side {
  uint16_t count;
  uint16_t channel[4];
  uint16_t mask[4];
};

constexpr bool operator==(const Side& a, const Side& b) {
  if (a.count != b.count)
    return false;
  for (int k = 0; k < 4; ++k)
    if (a.channel[k] != b.channel[k] || a.mask[k] != b.mask[k])
      return false;
  return true;
}

/// The channels of each class's components in memory order.
constexpr Side componentOrder(uint32_t c) {
  switch (c) {
  case 1: case 14: case 20: case 21: case 22: return {1, {0}, {}};
  case 2: return {1, {1}, {}};
  case 3: return {1, {2}, {}};
  case 4: return {1, {3}, {}};
  case 5: case 12: case 18: case 29: case 31: return {3, {0, 1, 2}, {}};
  case 6: case 16: case 30: return {3, {2, 1, 0}, {}};
  case 7: case 11: case 17: return {4, {0, 1, 2, 3}, {}};
  case 8: case 15: return {4, {2, 1, 0, 3}, {}};
  case 9: return {4, {3, 2, 1, 0}, {}};
  case 10: case 13: case 19: return {2, {0, 1}, {}};
  case 23: case 24: return {2, {0, 3}, {}};
  default: return {0, {}, {}};
  }
}

/// Field widths of a packed type, most significant first, and whether its
/// fields run in reverse channel order.
struct PackedFields {
  uint16_t count;
  uint16_t mask[4];
  bool reversed;
};

constexpr PackedFields packedFieldsOf(uint32_t t) {
  switch (t) {
  case 9: return {3, {7, 7, 3}, false};
  case 15: return {3, {3, 7, 7}, true};
  case 10: return {3, {31, 63, 31}, false};
  case 16: return {3, {31, 63, 31}, true};
  case 11: return {4, {15, 15, 15, 15}, false};
  case 12: return {4, {31, 31, 31, 1}, false};
  case 17: return {4, {15, 15, 15, 15}, true};
  case 18: return {4, {1, 31, 31, 31}, true};
  case 13: return {4, {255, 255, 255, 255}, false};
  case 14: return {4, {1023, 1023, 1023, 3}, false};
  case 19: return {4, {255, 255, 255, 255}, true};
  case 22: return {4, {3, 1023, 1023, 1023}, true};
  default: return {0, {}, false};
  }
}

/// The fields of a packed format with their channels. A reversed type
/// holds the class's components from the least significant field up; a
/// three-component class in a four-field word leaves the top field to R.
constexpr Side packedSide(uint32_t c, uint32_t t, bool asSource) {
  const PackedFields fields = packedFieldsOf(t);
  const Side order = componentOrder(c);
  Side side{fields.count, {}, {}};
  for (uint32_t k = 0; k < fields.count; ++k)
    side.mask[k] = fields.mask[k];
  const uint32_t spare = fields.count - order.count;
  for (uint32_t i = 0; i < order.count; ++i) {
    const uint32_t field = fields.reversed ? fields.count - 1 - i : spare + i;
    side.channel[field] = order.channel[i];
  }
  if (spare == 1 && asSource)
    side.count = 3;
  return side;
}

constexpr Side sideOf(uint32_t id, bool asSource) {
  const uint32_t c = kTraits[id].formatClass, t = kTraits[id].typeCode;
  if (packedFieldsOf(t).count)
    return packedSide(c, t, asSource);
  return componentOrder(c);
}

constexpr uint32_t kMaxSides = 64;

struct SideList {
  Side sides[kMaxSides];
  uint32_t count;
  uint16_t index[kFormatIdCount];
};

constexpr SideList makeSides(bool asSource) {
  SideList list{};
  for (uint32_t id = 0; id < kFormatIdCount; ++id) {
    const Side side = sideOf(id, asSource);
    uint32_t i = 0;
    while (i < list.count && !(list.sides[i] == side))
      ++i;
    if (i == list.count)
      list.sides[list.count++] = side;
    list.index[id] = uint16_t(i);
  }
  return list;
}

constexpr SideList kSourceSides = makeSides(true);
constexpr SideList kDestinationSides = makeSides(false);
static_assert(kSourceSides.count < kMaxSides && kDestinationSides.count < kMaxSides, "too many descriptor sides");

using DescriptorGrid = std::array<std::array<PixelConvDescriptor, kMaxSides>, kMaxSides>;

constexpr DescriptorGrid makeDescriptors() {
  DescriptorGrid grid{};
  for (uint32_t s = 0; s < kSourceSides.count; ++s)
    for (uint32_t d = 0; d < kDestinationSides.count; ++d) {
      const Side& from = kSourceSides.sides[s];
      const Side& to = kDestinationSides.sides[d];
      PixelConvDescriptor& out = grid[s][d];
      out.srcCount = from.count;
      out.dstCount = to.count;
      for (int k = 0; k < 4; ++k) {
        out.srcChannel[k] = from.channel[k];
        out.srcMask[k] = from.mask[k];
        out.dstChannel[k] = to.channel[k];
        out.dstMask[k] = to.mask[k];
      }
    }
  return grid;
}

constexpr DescriptorGrid kDescriptors = makeDescriptors();

// ---- The tables ------------------------------------------------------------

constexpr bool usesDescriptor(const Cell& cell) {
  return cell.family != RouteFamily::Pending && cell.family != RouteFamily::Unsupported &&
         cell.family != RouteFamily::RowCopy;
}

constexpr PixelRouteEntry entryOf(const Cell& cell, uint32_t from, uint32_t to) {
  const PixelConvDescriptor* descriptor =
      usesDescriptor(cell) ? &kDescriptors[kSourceSides.index[from]][kDestinationSides.index[to]] : nullptr;
  return {kNoFormatId, kKernels[cell.kernel], descriptor};
}

constexpr RouteTable makeTable(bool unpack) {
  RouteTable table{};
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t column = 0; column < kRouteColumns; ++column) {
      const uint32_t surface = column + kFirstRouteColumn;
      table[row][column] = unpack ? entryOf(unpackCell(row, surface), row, surface)
                                  : entryOf(packCell(row, surface), surface, row);
    }
  return table;
}

} // namespace

constexpr RouteTable unpackRouteTable = makeTable(true);
constexpr RouteTable packRouteTable = makeTable(false);

RouteFamily unpackCellFamily(uint32_t row, uint32_t column) {
  return unpackCell(row, column + kFirstRouteColumn).family;
}

RouteFamily packCellFamily(uint32_t row, uint32_t column) { return packCell(row, column + kFirstRouteColumn).family; }

} // namespace qa::pixel
