#include "core/pixel/RouteTables.h"

#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/IntegerRepackKernels.h"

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
  KernelRgbBytesToPaddedWord,
  KernelHalfToHalfByCopy,
#define CONVERSION_KERNEL(Name, Source, Destination, Variant, Twin) Kernel_##Name,
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL
#define REPACK_KERNEL(Name, Source, Destination) Kernel_##Name,
#include "core/pixel/IntegerRepackKernels.def"
#undef REPACK_KERNEL
#define LUMINANCE_KERNEL(Name, Component, Writer) Kernel_##Name,
#include "core/pixel/LuminanceKernels.def"
#undef LUMINANCE_KERNEL
#define DEPTH_INDEX_KERNEL(Name) Kernel_##Name,
#include "core/pixel/DepthIndexKernels.def"
#undef DEPTH_INDEX_KERNEL
#define PACKED_FIELD_KERNEL(Name, Reader, Writer) Kernel_##Name,
#include "core/pixel/PackedFieldKernels.def"
#undef PACKED_FIELD_KERNEL
  KernelCount,
};

constexpr PixelConvKernel kKernels[KernelCount] = {
    unsupportedConversionKernel,
    copyPixelRows,
    convertRgbUnsignedByteToPacked32x4,
    convertHalfToHalfByCopy,
#define CONVERSION_KERNEL(Name, Source, Destination, Variant, Twin) Name,
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL
#define REPACK_KERNEL(Name, Source, Destination) Name,
#include "core/pixel/IntegerRepackKernels.def"
#undef REPACK_KERNEL
#define LUMINANCE_KERNEL(Name, Component, Writer) Name,
#include "core/pixel/LuminanceKernels.def"
#undef LUMINANCE_KERNEL
#define DEPTH_INDEX_KERNEL(Name) Name,
#include "core/pixel/DepthIndexKernels.def"
#undef DEPTH_INDEX_KERNEL
#define PACKED_FIELD_KERNEL(Name, Reader, Writer) Name,
#include "core/pixel/PackedFieldKernels.def"
#undef PACKED_FIELD_KERNEL
};

/// The member list's kernels by (source, destination, variant, twin); 0
/// (the unsupported kernel) where the list has none.
struct KernelIndex {
  uint16_t id[kEncodingCount][kEncodingCount][kVariantCount][2];
};

constexpr KernelIndex makeKernelIndex() {
  KernelIndex index{};
  struct Member {
    Encoding source, destination;
    Variant variant;
    Twin twin;
    KernelId id;
  };
  constexpr Member members[] = {
#define CONVERSION_KERNEL(Name, Source, Destination, Variant_, Twin_)                                           \
  {Encoding::Source, Encoding::Destination, Variant::Variant_, Twin::Twin_, Kernel_##Name},
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL
  };
  for (const Member& m : members)
    index.id[uint32_t(m.source)][uint32_t(m.destination)][uint32_t(m.variant)][uint32_t(m.twin)] = m.id;
  return index;
}

constexpr KernelIndex kKernelIndex = makeKernelIndex();

constexpr uint16_t kernelFor(Encoding source, Encoding destination, Variant variant, Twin twin = Twin::Plain) {
  return kKernelIndex.id[uint32_t(source)][uint32_t(destination)][uint32_t(variant)][uint32_t(twin)];
}

/// A kernel family's members by two keys; 0 where the family has none.
template <typename Row, typename Column> struct PairMember {
  Row row;
  Column column;
  KernelId id;
};

template <size_t Rows, size_t Columns> struct PairIndex {
  uint16_t id[Rows][Columns];
};

template <size_t Rows, size_t Columns, typename Row, typename Column, size_t N>
constexpr PairIndex<Rows, Columns> makePairIndex(const PairMember<Row, Column> (&members)[N]) {
  PairIndex<Rows, Columns> index{};
  for (const PairMember<Row, Column>& m : members)
    index.id[uint32_t(m.row)][uint32_t(m.column)] = m.id;
  return index;
}

/// The integer repack members by (source, destination).
constexpr PairMember<IntegerEncoding, IntegerEncoding> kRepackMembers[] = {
#define REPACK_KERNEL(Name, Source, Destination) {IntegerEncoding::Source, IntegerEncoding::Destination, Kernel_##Name},
#include "core/pixel/IntegerRepackKernels.def"
#undef REPACK_KERNEL
};
constexpr auto kRepackIndex = makePairIndex<kIntegerEncodingCount, kIntegerEncodingCount>(kRepackMembers);

/// The luminance expansion kernels by (component encoding, writer).
constexpr PairMember<Encoding, LuminanceWriter> kLuminanceMembers[] = {
#define LUMINANCE_KERNEL(Name, Component, Writer) {Encoding::Component, LuminanceWriter::Writer, Kernel_##Name},
#include "core/pixel/LuminanceKernels.def"
#undef LUMINANCE_KERNEL
};
constexpr auto kLuminanceIndex = makePairIndex<kEncodingCount, kLuminanceWriterCount>(kLuminanceMembers);

/// The packed-field kernels by (reader encoding, writer).
constexpr PairMember<Encoding, PackedFieldWriter> kPackedFieldMembers[] = {
#define PACKED_FIELD_KERNEL(Name, Reader, Writer) {Encoding::Reader, PackedFieldWriter::Writer, Kernel_##Name},
#include "core/pixel/PackedFieldKernels.def"
#undef PACKED_FIELD_KERNEL
};
constexpr auto kPackedFieldIndex = makePairIndex<kEncodingCount, kPackedFieldWriterCount>(kPackedFieldMembers);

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
/// RGB bytes into the padded RGBX 8_8_8_8_REV surface have a kernel of
/// their own.
constexpr uint32_t kRgbBytes = 42;
constexpr uint32_t kRgbxWordSurface = 319;

/// The channels of a layout's components, as a code of 3-bit tags (0 R,
/// 1 G, 2 B, 3 A, 4 an ignored component) above the component type and
/// count: layouts of integer components and the 8_8_8_8 words, which are
/// bytes (the reversed word holds component 0 in its lowest byte). Red,
/// intensity and luminance are all channel 0. A padded three-component
/// surface's fourth component is alpha to a layout written into it
/// (unpack) and its own otherwise; the padded integer surface's is alpha
/// both ways for 8- and 16-bit components. 0 for every other layout.
constexpr uint32_t componentChannels(uint32_t id, bool unpack) {
  const uint32_t c = kTraits[id].formatClass;
  uint32_t t = kTraits[id].typeCode;
  if (t > 5 && t != 13 && t != 19)
    return 0;
  const bool word = t == 13 || t == 19;
  if (word)
    t = 1;
  // Signed components of a padded surface are never alpha.
  const bool signedType = t == 0 || t == 2 || t == 4;
  const uint32_t x = unpack && !signedType ? 3 : 4;
  const uint32_t wideX = t >= 4 ? 4 : 3;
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
  case 7: case 11: case 17: set({0, 1, 2, 3}); break;
  case 8: case 15: set({2, 1, 0, 3}); break;
  case 9: set({3, 2, 1, 0}); break;
  case 10: case 13: case 19: set({0, 1}); break;
  case 23: case 24: set({0, 3}); break;
  case 29: set({0, 1, 2, x}); break;
  case 30: set({2, 1, 0, x}); break;
  case 31: set({0, 1, 2, wideX}); break;
  default: return 0;
  }
  if (word && n != 4)
    return 0;
  uint32_t code = n | t << 3;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = kTraits[id].typeCode == 13 ? n - 1 - i : i;
    code |= (tags[i] + 1) << (6 + 3 * slot);
  }
  return code;
}

/// A four-component layout written into the padded three-component
/// surface of its component type: the padding takes the fourth component
/// (not of signed components, whose padding is never alpha).
constexpr bool fillsPaddedSurface(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, sc = kTraits[surface].formatClass, t = kTraits[row].typeCode;
  const bool signedType = t == 0 || t == 2 || t == 4;
  return !signedType && t == kTraits[surface].typeCode && ((c == 7 && sc == 29) || (c == 8 && sc == 30));
}

constexpr bool isSnormClass(uint32_t c) { return c >= 17 && c <= 20; }

/// Signed components of the plain colour classes are not the values of a
/// signed-normalised surface, though their bytes agree.
/// The same holds for the 16-bit RGB integer row against the signed
/// normalised RGB surface.
constexpr bool signedValuesDiffer(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  const bool signedType = t == 0 || t == 2 || t == 4;
  if (!signedType || !isSnormClass(kTraits[surface].formatClass))
    return false;
  return (!isClientIntegerClass(c) && !isSnormClass(c)) || (c == FormatClassRgbInteger && t == TypeShort);
}

/// A float luminance layout packed from a luminance surface takes the
/// summing kernel, which clamps on request; a copy would not.
constexpr bool packClampsLuminance(uint32_t row, bool unpack) {
  return !unpack && kTraits[row].typeCode == TypeFloat && isLuminanceClass(kTraits[row].formatClass);
}

/// Rows and columns that lay out the same bytes: equal layout keys, equal
/// component channels, or (unpacking) a layout padding a surface.
constexpr bool sameLayout(uint32_t row, uint32_t surface, bool unpack) {
  if (signedValuesDiffer(row, surface) || packClampsLuminance(row, unpack))
    return false;
  const uint16_t key = kTraits[row].key;
  if (key != kNoFormatId && key == kTraits[surface].key)
    return true;
  const uint32_t channels = componentChannels(row, unpack);
  if (channels && channels == componentChannels(surface, unpack))
    return true;
  return unpack && fillsPaddedSurface(row, surface);
}

/// An integer-class client row against an integer surface.
constexpr bool isIntegerPair(uint32_t row, uint32_t surface) {
  return isClientIntegerClass(kTraits[row].formatClass) && isSurfaceIntegerClass(kTraits[surface].formatClass);
}

// ---- Component orders and packed fields -------------------------------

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
  // The packed-float words hold component 0 in their top field.
  case 20: return {3, {1023, 2047, 2047}, true};
  case 21: return {3, {511, 511, 511}, true};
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

// ---- The families ----------------------------------------------------------

struct Cell {
  RouteFamily family;
  uint16_t kernel;
  uint16_t next = kNoFormatId;
};

constexpr Cell kPendingCell = {RouteFamily::Pending, KernelUnsupported};

/// The encoding of a component type of the scaled families (GL_BYTE to
/// GL_UNSIGNED_INT and GL_FLOAT).
constexpr Encoding scaledEncoding(uint32_t t) {
  switch (t) {
  case 0: return Encoding::Snorm8;
  case 1: return Encoding::Unorm8;
  case 2: return Encoding::Snorm16;
  case 3: return Encoding::Unorm16;
  case 4: return Encoding::Snorm32;
  case 5: return Encoding::Unorm32;
  default: return Encoding::Float32;
  }
}

/// The packed encoding of a packed component type, Float32 for none.
constexpr Encoding packedEncoding(uint32_t t) {
  if (isPacked8x3Type(t))
    return Encoding::Packed8x3;
  if (isPacked16x3Type(t))
    return Encoding::Packed16x3;
  if (isPacked16x4Type(t))
    return Encoding::Packed16x4;
  if (isPacked32x4Type(t))
    return Encoding::Packed32x4;
  return Encoding::Float32;
}

/// The family that converts into components of type \p t.
constexpr RouteFamily componentFamily(uint32_t t) {
  return t == 7 ? RouteFamily::ToPackedAndFloat : RouteFamily(uint32_t(RouteFamily::ToSnorm8) + t);
}

constexpr Cell member(RouteFamily family, uint16_t kernel) {
  return kernel == KernelUnsupported ? kPendingCell : Cell{family, kernel};
}

/// A packed client row of a normalised class and its Int twin's integer
/// classes: the twin a packed row's kernel takes, or none.
constexpr bool packedRowTwin(uint32_t c, uint32_t t, Twin& twin) {
  const Encoding e = packedEncoding(t);
  const bool threeFields = e == Encoding::Packed8x3 || e == Encoding::Packed16x3;
  if (e == Encoding::Float32)
    return false;
  if (threeFields ? isThreeFieldRow(c) : (isFourFieldRow(c) || (e == Encoding::Packed32x4 && isSpareFieldRow(c, t)))) {
    twin = Twin::Plain;
    return true;
  }
  if (threeFields ? isThreeFieldIntRow(c) : isFourFieldIntRow(c)) {
    twin = Twin::Int;
    return true;
  }
  return false;
}

/// Unpack into a surface of scaled components of type \p d: client
/// components (luminance spread over R, G and B), and packed client words.
/// Integer rows take a kernel only into non-integer surfaces, float rows
/// excepted; the Int twins of packed rows likewise.
constexpr Cell unpackToComponents(uint32_t row, uint32_t surface, uint32_t d) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  const RouteFamily f = componentFamily(d);
  const Encoding to = scaledEncoding(d);
  const bool integerSurface = isSurfaceIntegerClass(kTraits[surface].formatClass);
  if (isScaledType(t)) {
    if (isLuminanceClass(c))
      return member(f, kernelFor(scaledEncoding(t), to, Variant::LuminanceCopy));
    if (isComponentClass(c) && (t == 7 || !isIntegerPair(row, surface)))
      return member(f, kernelFor(scaledEncoding(t), to, Variant::Plain));
    return kPendingCell;
  }
  Twin twin = Twin::Plain;
  if (!packedRowTwin(c, t, twin) || (twin == Twin::Int && integerSurface))
    return kPendingCell;
  return member(f, kernelFor(packedEncoding(t), to, Variant::Plain, twin));
}

/// Pack from \p surface into a client layout of scaled components of type
/// \p d (not float): luminance rows take the sum of R, G and B.
constexpr Cell packToComponents(uint32_t row, uint32_t surface, uint32_t d) {
  const uint32_t rowClass = kTraits[row].formatClass;
  const uint32_t sc = kTraits[surface].formatClass, st = kTraits[surface].typeCode;
  const bool luminance = isLuminanceClass(rowClass);
  if (!luminance && !isComponentClass(rowClass))
    return kPendingCell;
  const RouteFamily f = componentFamily(d);
  const Encoding to = scaledEncoding(d);
  const Variant variant = luminance ? Variant::LuminanceSum : Variant::Plain;
  if (isScaledType(st)) {
    if (!luminance && st != 7 && isIntegerPair(row, surface))
      return kPendingCell;
    return member(f, kernelFor(scaledEncoding(st), to, variant));
  }
  const Encoding from = packedEncoding(st);
  if (from == Encoding::Packed8x3 || (from == Encoding::Packed16x3 && sc != 5) || from == Encoding::Float32)
    return kPendingCell;
  if (surface == kIntegerPacked32Surface) {
    if (!luminance && isClientIntegerClass(rowClass))
      return kPendingCell;
    return member(f, kernelFor(from, to, variant, Twin::Int));
  }
  return member(f, kernelFor(from, to, variant));
}

/// Unpack into a packed or float surface: client components of the scaled
/// types into packed words (the Int twin into the integer 2_10_10_10_REV
/// surface, from non-integer rows, every float row) and into floats.
constexpr Cell unpackToPackedOrFloat(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  if (row == kRgbBytes && surface == kRgbxWordSurface)
    return {RouteFamily::LuminanceAndPackedField, KernelRgbBytesToPaddedWord};
  if (!isComponentClass(c) || !isScaledType(t))
    return kPendingCell;
  constexpr RouteFamily f = RouteFamily::ToPackedAndFloat;
  const Encoding from = scaledEncoding(t);
  const uint32_t st = kTraits[surface].typeCode;
  if (st == 7)
    return member(f, kernelFor(from, Encoding::Float32, Variant::Plain));
  if (surface == kIntegerPacked32Surface)
    return t == 7 || !isClientIntegerClass(c) ? member(f, kernelFor(from, Encoding::Packed32x4, Variant::Plain, Twin::Int))
                                              : kPendingCell;
  const Encoding to = packedEncoding(st);
  if (to == Encoding::Float32 || to == Encoding::Packed8x3)
    return kPendingCell;
  return member(f, kernelFor(from, to, Variant::Plain));
}

/// Pack from a surface of scaled components into a float or packed client
/// layout: float components (float luminance takes the sum), and packed
/// words, the integer classes' rows through the Int twins from non-integer
/// surfaces.
constexpr Cell packToPackedOrFloat(uint32_t row, uint32_t surface) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  const uint32_t st = kTraits[surface].typeCode;
  if (!isScaledType(st))
    return kPendingCell;
  constexpr RouteFamily f = RouteFamily::ToPackedAndFloat;
  const Encoding from = scaledEncoding(st);
  if (t == 7) {
    if (isLuminanceClass(c))
      return member(f, kernelFor(from, Encoding::Float32, Variant::LuminanceSum));
    return isComponentClass(c) ? member(f, kernelFor(from, Encoding::Float32, Variant::Plain)) : kPendingCell;
  }
  Twin twin = Twin::Plain;
  if (!packedRowTwin(c, t, twin))
    return kPendingCell;
  if (twin == Twin::Int && isSurfaceIntegerClass(kTraits[surface].formatClass))
    return kPendingCell;
  return member(f, kernelFor(from, packedEncoding(t), Variant::Plain, twin));
}

/// The integer encoding of a component type: plain integers and the
/// packed integer words; false for the half and float types and the
/// shared-exponent words.
constexpr bool integerEncodingOf(uint32_t t, IntegerEncoding& e) {
  if (t <= 5) {
    e = IntegerEncoding(t);
    return true;
  }
  if (isPacked8x3Type(t))
    e = IntegerEncoding::Packed8x3;
  else if (isPacked16x3Type(t))
    e = IntegerEncoding::Packed16x3;
  else if (isPacked16x4Type(t))
    e = IntegerEncoding::Packed16x4;
  else if (isPacked32x4Type(t))
    e = IntegerEncoding::Packed32x4;
  else
    return false;
  return true;
}

/// An integer client layout against an integer surface, in either
/// direction: the member of the two encodings. Packed8x3 words into the
/// integer 2_10_10_10_REV surface have a kernel of their own.
constexpr bool integerRepackCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  IntegerEncoding rowEncoding{}, surfaceEncoding{};
  if (!isIntegerPair(row, surface) || !integerEncodingOf(kTraits[row].typeCode, rowEncoding) ||
      !integerEncodingOf(kTraits[surface].typeCode, surfaceEncoding))
    return false;
  if (unpack && rowEncoding == IntegerEncoding::Packed8x3 && surface == kIntegerPacked32Surface) {
    cell = {RouteFamily::DepthIndexAndSwap, Kernel_repackPacked8x3ToPacked32x4};
    return true;
  }
  const IntegerEncoding from = unpack ? rowEncoding : surfaceEncoding;
  const IntegerEncoding to = unpack ? surfaceEncoding : rowEncoding;
  const uint16_t kernel = kRepackIndex.id[uint32_t(from)][uint32_t(to)];
  cell = kernel == KernelUnsupported ? kPendingCell : Cell{RouteFamily::IntegerRepack, kernel};
  return true;
}

/// The writer of a surface the luminance expansion kernels fill: the
/// 5_6_5 word, the 16-bit four-field words, the 32-bit four-field words
/// (the padded, 8_8_8_8_REV and 2_10_10_10_REV ones) and the float
/// surfaces of one to four components.
constexpr bool luminanceWriterOf(uint32_t surface, LuminanceWriter& writer) {
  switch (surface) {
  case 314: writer = LuminanceWriter::Packed16x3; return true;
  case 315: case 316: case 317: case 318: writer = LuminanceWriter::Packed16x4; return true;
  case 319: case 320: case 322: case 323: case 326: case 327: case 333: case 334: case 335: case 336: case 390:
    writer = LuminanceWriter::Packed32x4;
    return true;
  case 328: case 337: case 338: case 339: case 340: case 341: case 342: case 343: case 357: case 359:
    writer = LuminanceWriter::Float;
    return true;
  default: return false;
  }
}

/// Luminance and luminance-alpha client components (not half floats)
/// into a packed or float surface.
constexpr bool luminanceExpansionCell(uint32_t row, uint32_t surface, Cell& cell) {
  const uint32_t t = kTraits[row].typeCode;
  LuminanceWriter writer{};
  if (!isLuminanceClass(kTraits[row].formatClass) || !isScaledType(t) || !luminanceWriterOf(surface, writer))
    return false;
  cell = {RouteFamily::LuminanceAndPackedField, kLuminanceIndex.id[uint32_t(scaledEncoding(t))][uint32_t(writer)]};
  return true;
}

/// The packed encoding of a client layout of a packed class (normalised,
/// signed-normalised or integer), Float32 for none.
constexpr Encoding packedRowEncoding(uint32_t row) {
  Twin twin{};
  const uint32_t t = kTraits[row].typeCode;
  return packedRowTwin(kTraits[row].formatClass, t, twin) ? packedEncoding(t) : Encoding::Float32;
}

constexpr PackedFieldWriter fieldWriterOf(LuminanceWriter w) {
  switch (w) {
  case LuminanceWriter::Packed16x3: return PackedFieldWriter::Packed16x3;
  case LuminanceWriter::Packed16x4: return PackedFieldWriter::Packed16x4;
  case LuminanceWriter::Packed32x4: return PackedFieldWriter::Packed32x4;
  default: return PackedFieldWriter::Float;
  }
}

constexpr bool fieldWriterOfEncoding(Encoding e, PackedFieldWriter& writer) {
  switch (e) {
  case Encoding::Packed8x3: writer = PackedFieldWriter::Packed8x3; return true;
  case Encoding::Packed16x3: writer = PackedFieldWriter::Packed16x3; return true;
  case Encoding::Packed16x4: writer = PackedFieldWriter::Packed16x4; return true;
  case Encoding::Packed32x4: writer = PackedFieldWriter::Packed32x4; return true;
  default: return false;
  }
}

/// A packed client layout and a packed surface whose fields hold the same
/// channels at the same widths, whatever the classes' normalisation: the
/// same bytes: of one packed type, or an ABGR word against the reversed
/// word. Unpacking, a padded surface's padding field takes alpha from a
/// four-component row of its own type.
constexpr bool sameFields(uint32_t row, uint32_t surface, bool unpack) {
  const uint32_t rc = kTraits[row].formatClass, sc = kTraits[surface].formatClass;
  const uint32_t rt = kTraits[row].typeCode, st = kTraits[surface].typeCode;
  const uint32_t fields = packedFieldsOf(rt).count;
  if (!fields || componentOrder(rc).count != fields || packedFieldsOf(st).count != fields ||
      componentOrder(sc).count > fields)
    return false;
  const Side r = packedSide(rc, rt, false);
  Side s = packedSide(sc, st, false);
  const bool padded = sc == FormatClassRgbx || sc == FormatClassBgrx;
  if (padded) {
    if (!unpack || rt != st)
      return false;
    s.channel[packedFieldsOf(st).reversed ? 0 : 3] = 3;
  } else if (rt != st && rc != FormatClassAbgr) {
    // Across types only the ABGR order mirrors a reversed word.
    return false;
  }
  return r == s;
}

/// A packed client word against a packed or float surface (unpack), or a
/// packed surface word against a packed or float client layout (pack):
/// the member of the word's reader and the other side's writer.
constexpr bool packedFieldCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  LuminanceWriter surfaceWriter{};
  if (!luminanceWriterOf(surface, surfaceWriter))
    return false;
  const Encoding rowEncoding = packedRowEncoding(row);
  Encoding reader{};
  PackedFieldWriter writer{};
  if (unpack) {
    if (rowEncoding == Encoding::Float32)
      return false;
    reader = rowEncoding;
    writer = fieldWriterOf(surfaceWriter);
  } else {
    if (surfaceWriter == LuminanceWriter::Float)
      return false;
    reader = packedEncoding(kTraits[surface].typeCode);
    const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
    if (t == TypeFloat && isLuminanceClass(c))
      writer = PackedFieldWriter::LuminanceFloat;
    else if (t == TypeFloat && isComponentClass(c))
      writer = PackedFieldWriter::Float;
    else if (!fieldWriterOfEncoding(rowEncoding, writer))
      return false;
  }
  const uint16_t kernel = kPackedFieldIndex.id[uint32_t(reader)][uint32_t(writer)];
  if (kernel == KernelUnsupported)
    return false;
  cell = sameFields(row, surface, unpack) ? Cell{RouteFamily::RowCopy, KernelCopyPixelRows}
                                          : Cell{RouteFamily::LuminanceAndPackedField, kernel};
  return true;
}

constexpr bool isIndexSurface(uint32_t surface) { return kTraits[surface].formatClass == 0; }

/// A packed integer client word against an integer surface: the integer
/// repack family's, not the packed fields'.
constexpr bool isPackedIntegerPair(uint32_t row, uint32_t surface) {
  return isIntegerPair(row, surface) && packedFieldsOf(kTraits[row].typeCode).count != 0;
}

constexpr uint32_t kIndex8Surface = 329;
constexpr uint32_t kIndex32Surface = 330;
constexpr uint16_t kIndex32Layout = 5;
constexpr uint16_t kRgbaFloatLayout = 79;

constexpr Cell indexCell(uint16_t kernel, uint16_t next = kNoFormatId) {
  return {RouteFamily::DepthIndexAndSwap, kernel, next};
}
constexpr Cell kRowCopyCell = {RouteFamily::RowCopy, KernelCopyPixelRows};

/// A colour-index row (GL_COLOR_INDEX of component type t) into a
/// surface: an index surface takes the index at its width, a colour
/// surface the colour the pixel maps give the 32-bit index.
constexpr bool indexUnpackCell(uint32_t row, uint32_t surface, Cell& cell) {
  const uint32_t t = kTraits[row].typeCode;
  if (kTraits[row].formatClass != 0)
    return false;
  constexpr uint16_t toIndex32[] = {Kernel_s8ToIndex32,  Kernel_u8ToIndex32,     Kernel_s16ToIndex32,
                                    Kernel_u16ToIndex32, KernelUnsupported,      KernelUnsupported,
                                    Kernel_convertHalfToIndex32, Kernel_floatToIndex32, Kernel_bitmapToIndex32};
  constexpr uint16_t toIndex8[] = {KernelCopyPixelRows,
                                   KernelCopyPixelRows,
                                   Kernel_index16ToIndex8,
                                   Kernel_index16ToIndex8,
                                   Kernel_convertIndexToUnsignedByte,
                                   Kernel_convertIndexToUnsignedByte,
                                   Kernel_convertHalfToIndex8,
                                   Kernel_floatToIndex8,
                                   Kernel_bitmapToIndex8};
  const bool wordIndex = t == TypeInt || t == TypeUnsignedInt;
  if (surface == kIndex8Surface)
    cell = toIndex8[t] == KernelCopyPixelRows ? kRowCopyCell : indexCell(toIndex8[t]);
  else if (surface == kIndex32Surface)
    cell = wordIndex ? kRowCopyCell : indexCell(toIndex32[t]);
  else
    cell = wordIndex ? indexCell(Kernel_indexToRgbaByMaps, kRgbaFloatLayout) : indexCell(toIndex32[t], kIndex32Layout);
  return true;
}

/// An index surface into a colour-index row.
constexpr bool indexPackCell(uint32_t row, uint32_t surface, Cell& cell) {
  const uint32_t t = kTraits[row].typeCode;
  if (kTraits[row].formatClass != 0)
    return false;
  constexpr uint16_t from8[] = {Kernel_index8ToS8,  KernelCopyPixelRows, Kernel_index8ToU16,
                                Kernel_index8ToU16, Kernel_u8ToIndex32,  Kernel_u8ToIndex32,
                                Kernel_convertIndex8ToHalf, Kernel_index8ToFloat, Kernel_index8ToBitmap};
  constexpr uint16_t from32[] = {Kernel_convertIndexToByte,      Kernel_convertIndexToUnsignedByte,
                                 Kernel_convertIndexToShort,     Kernel_convertIndexToUnsignedShort,
                                 Kernel_convertIndexToInt,       KernelCopyPixelRows,
                                 Kernel_convertIndexToHalfFloat, Kernel_convertIndexToFloat,
                                 Kernel_index32ToBitmap};
  const uint16_t kernel = surface == kIndex8Surface ? from8[t] : from32[t];
  cell = kernel == KernelCopyPixelRows ? kRowCopyCell : indexCell(kernel);
  return true;
}

constexpr bool isHalfType(uint32_t t) { return t == TypeHalfFloat; }

/// A surface of 8-, 16- or 32-bit normalised or integer components or of
/// floats, which the half-float kernels read and write by their storage.
constexpr bool isScaledSurface(uint32_t surface) {
  return !isIndexSurface(surface) && isScaledType(kTraits[surface].typeCode);
}

/// A client layout of one to four components, luminance included.
constexpr bool isColourComponentRow(uint32_t row) {
  const uint32_t c = kTraits[row].formatClass;
  return isComponentClass(c) || isLuminanceClass(c);
}

/// Half floats against a surface or client layout of scaled components,
/// either way round: the source's storage, the destination's, and the
/// luminance rule of a luminance client layout (copied from a source,
/// summed into a destination). Half floats into signed 32-bit components
/// are another family's.
constexpr bool halfFloatCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  if (!isColourComponentRow(row))
    return false;
  const uint32_t t = kTraits[row].typeCode, st = kTraits[surface].typeCode;
  const bool fromHalf = unpack ? isHalfType(t) && isScaledSurface(surface) : isHalfType(st) && isScaledType(t);
  const bool toHalf = unpack ? isScaledType(t) && isHalfType(st) : isScaledSurface(surface) && isHalfType(t);
  if (!fromHalf && !toHalf)
    return false;
  const bool luminance = isLuminanceClass(kTraits[row].formatClass);
  const Variant variant = !luminance ? Variant::Plain : unpack ? Variant::LuminanceCopy : Variant::LuminanceSum;
  const Encoding other = scaledEncoding(unpack == fromHalf ? st : t);
  cell = fromHalf ? member(RouteFamily::FromHalf, kernelFor(Encoding::Half, other, variant))
                  : member(RouteFamily::ToHalf, kernelFor(other, Encoding::Half, variant));
  return true;
}

constexpr uint32_t kPackedFloatSurface = 350;
constexpr uint32_t kSharedExponentSurface = 351;

/// The encoding of a packed-float layout's words, Float32 for another
/// layout.
constexpr Encoding packedFloatEncoding(uint32_t t) {
  return t == TypeUnsignedInt10f11f11fRev ? Encoding::PackedFloat
         : t == TypeUnsignedInt5999Rev    ? Encoding::SharedExponent
                                          : Encoding::Float32;
}

/// The encoding a packed-float word is written into: the storage of a
/// scaled surface or a packed word of 16 or 32 bits; Float32 for none.
constexpr bool packedFloatTarget(uint32_t surface, Encoding& to) {
  const uint32_t st = kTraits[surface].typeCode;
  if (isScaledSurface(surface)) {
    to = scaledEncoding(st);
    return true;
  }
  to = packedEncoding(st);
  return to == Encoding::Packed16x3 || to == Encoding::Packed16x4 || to == Encoding::Packed32x4;
}

/// The two packed-float words as sources: the surfaces 350 and 351 read
/// into every component, luminance (summed) and packed client layout of
/// a packed class, and the RGB- and BGR-ordered client words into the
/// scaled and packed surfaces.
constexpr bool packedFloatSourceCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  Encoding from = Encoding::Float32, to = Encoding::Float32;
  Variant variant = Variant::Plain;
  if (unpack) {
    from = packedFloatEncoding(t);
    if (from == Encoding::Float32 || !packedFloatTarget(surface, to))
      return false;
  } else {
    if (surface != kPackedFloatSurface && surface != kSharedExponentSurface)
      return false;
    from = packedFloatEncoding(kTraits[surface].typeCode);
    Twin twin{};
    if (isScaledType(t) && (isComponentClass(c) || isLuminanceClass(c))) {
      to = scaledEncoding(t);
      variant = isLuminanceClass(c) ? Variant::LuminanceSum : Variant::Plain;
    } else if (packedRowTwin(c, t, twin)) {
      // Integer rows share their normalised twins' kernels.
      to = packedEncoding(t);
    } else {
      return false;
    }
  }
  cell = member(RouteFamily::FromPackedFloat, kernelFor(from, to, variant));
  return true;
}

/// The encoding a colour layout is read with on its way into a
/// packed-float word: scaled or half components, packed words and the
/// two packed-float words; false for another layout.
constexpr bool packedWordSource(uint32_t formatClass, uint32_t t, bool surface, Encoding& from) {
  from = packedFloatEncoding(t);
  if (from != Encoding::Float32)
    return true;
  if (isScaledType(t) || isHalfType(t)) {
    from = isHalfType(t) ? Encoding::Half : scaledEncoding(t);
    return surface || isComponentClass(formatClass) || isLuminanceClass(formatClass);
  }
  Twin twin{};
  from = packedEncoding(t);
  if (surface)
    return from == Encoding::Packed16x3 || from == Encoding::Packed16x4 || from == Encoding::Packed32x4;
  return packedRowTwin(formatClass, t, twin);
}

/// Into a packed-float word: client layouts into surface 350 or 351, and
/// the surfaces into the client layouts of the words; luminance client
/// layouts copy their luminance into green and blue. Half floats into the
/// small-float word are another family's.
constexpr bool packedFloatDestinationCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode;
  const bool intoSurface = surface == kSharedExponentSurface || surface == kPackedFloatSurface;
  const Encoding to = packedFloatEncoding(unpack ? kTraits[surface].typeCode : t);
  Encoding from{};
  if (unpack ? !intoSurface : to == Encoding::Float32 || isIndexSurface(surface))
    return false;
  if (unpack ? !packedWordSource(c, t, false, from)
             : !packedWordSource(kTraits[surface].formatClass, kTraits[surface].typeCode, true, from))
    return false;
  const Variant variant = unpack && isLuminanceClass(c) ? Variant::LuminanceCopy : Variant::Plain;
  const RouteFamily family =
      to == Encoding::SharedExponent ? RouteFamily::ToSharedExponent : RouteFamily::ToPackedFloat;
  cell = member(family, kernelFor(from, to, variant));
  return true;
}

/// A packed surface the half-float kernels read and write: a 16-bit word
/// of three or four fields or a 32-bit word of four.
constexpr bool packedWordSurface(uint32_t surface, Encoding& e) {
  e = packedEncoding(kTraits[surface].typeCode);
  return e == Encoding::Packed16x3 || e == Encoding::Packed16x4 || e == Encoding::Packed32x4;
}

constexpr uint32_t kHalfAlphaRow = 39;
constexpr uint32_t kHalfAlphaSurface = 346;

/// The half-float pairs that copy their rows. The ordinary half layouts
/// convert even into the surface of their own layout, so that a clamped
/// transfer clamps and NaNs leave in one form; the integer-class half
/// layouts, which nothing clamps, copy into the surfaces of their bytes.
struct HalfCopyPair {
  uint16_t row, surface;
  bool unpackOnly;
};
constexpr HalfCopyPair kHalfCopyPairs[] = {
    {134, 348, true}, {134, 349, false}, {164, 358, false},
    {172, 344, false}, {172, 345, false}, {172, 356, false},
};

constexpr bool isHalfCopyPair(uint32_t row, uint32_t surface, bool unpack) {
  for (const HalfCopyPair& pair : kHalfCopyPairs)
    if (pair.row == row && pair.surface == surface && (unpack || !pair.unpackOnly))
      return true;
  return false;
}

/// Half floats against half floats (where the bytes are not the same,
/// the one-component alpha pair by its copying fast path) and against
/// packed words and the two packed-float words, either way round:
/// luminance client layouts copy their luminance as sources and take the
/// sum as destinations.
constexpr bool halfWordCell(uint32_t row, uint32_t surface, bool unpack, Cell& cell) {
  const uint32_t c = kTraits[row].formatClass, t = kTraits[row].typeCode, st = kTraits[surface].typeCode;
  const bool luminance = isLuminanceClass(c);
  const bool halfRow = isHalfType(t) && isColourComponentRow(row), halfSurface = isHalfType(st);
  Encoding word{};
  Twin twin{};
  const bool wordRow = packedRowTwin(c, t, twin) || packedFloatEncoding(t) != Encoding::Float32;
  const bool wordSurface = packedWordSurface(surface, word) || packedFloatEncoding(st) != Encoding::Float32;
  if (halfRow && halfSurface) {
    if (unpack && row == kHalfAlphaRow && surface == kHalfAlphaSurface) {
      cell = {RouteFamily::HalfToHalf, KernelHalfToHalfByCopy};
      return true;
    }
    if (isHalfCopyPair(row, surface, unpack)) {
      cell = {RouteFamily::RowCopy, KernelCopyPixelRows};
      return true;
    }
    const Variant variant = !luminance ? Variant::Plain : unpack ? Variant::LuminanceCopy : Variant::LuminanceSum;
    cell = member(RouteFamily::HalfToHalf, kernelFor(Encoding::Half, Encoding::Half, variant));
    return true;
  }
  const Encoding rowWord = packedFloatEncoding(t) != Encoding::Float32 ? packedFloatEncoding(t) : packedEncoding(t);
  const Encoding surfaceWord = packedFloatEncoding(st) != Encoding::Float32 ? packedFloatEncoding(st) : word;
  uint16_t kernel = KernelUnsupported;
  if (halfRow && wordSurface && unpack)
    kernel = kernelFor(Encoding::Half, surfaceWord, luminance ? Variant::LuminanceCopy : Variant::Plain);
  else if (halfRow && wordSurface)
    kernel = kernelFor(surfaceWord, Encoding::Half, luminance ? Variant::LuminanceSum : Variant::Plain);
  else if (wordRow && halfSurface && unpack)
    kernel = kernelFor(rowWord, Encoding::Half, Variant::Plain);
  else if (wordRow && halfSurface)
    kernel = kernelFor(Encoding::Half, rowWord, Variant::Plain);
  else
    return false;
  cell = member(RouteFamily::HalfAndPackedWords, kernel);
  return true;
}

/// BGRA 8_8_8_8_REV words from the RGBA 8_8_8_8_REV surface exchange red
/// and blue.
constexpr uint32_t kBgraWordLayout = 102;
constexpr uint32_t kRgbaWordSurface = 322;

constexpr Cell unpackCell(uint32_t row, uint32_t surface) {
  if (kTraits[row].formatClass != 0 && isIndexSurface(surface))
    return {RouteFamily::Unsupported, KernelUnsupported};
  if (Cell cell{}; indexUnpackCell(row, surface, cell))
    return cell;
  if (Cell cell{}; halfFloatCell(row, surface, true, cell) || packedFloatSourceCell(row, surface, true, cell) ||
                   packedFloatDestinationCell(row, surface, true, cell) || halfWordCell(row, surface, true, cell))
    return cell;
  // Float luminance into a float luminance surface keeps its kernel,
  // which clamps on request; a copy would not.
  if (Cell cell{}; luminanceExpansionCell(row, surface, cell))
    return cell;
  if (Cell cell{}; !isPackedIntegerPair(row, surface) && packedFieldCell(row, surface, true, cell))
    return cell;
  if (sameLayout(row, surface, true))
    return {RouteFamily::RowCopy, KernelCopyPixelRows};
  if (Cell cell{}; integerRepackCell(row, surface, true, cell))
    return cell;
  const uint32_t st = kTraits[surface].typeCode;
  if (st <= 5)
    return unpackToComponents(row, surface, st);
  return unpackToPackedOrFloat(row, surface);
}

constexpr Cell packCell(uint32_t row, uint32_t surface) {
  if (kTraits[row].formatClass == 0 && !isIndexSurface(surface))
    return {RouteFamily::Unsupported, KernelUnsupported};
  if (row == kBgraWordLayout && surface == kRgbaWordSurface)
    return indexCell(Kernel_swapRedBlue32);
  if (Cell cell{}; isIndexSurface(surface) && indexPackCell(row, surface, cell))
    return cell;
  if (Cell cell{}; halfFloatCell(row, surface, false, cell) || packedFloatSourceCell(row, surface, false, cell) ||
                   packedFloatDestinationCell(row, surface, false, cell) || halfWordCell(row, surface, false, cell))
    return cell;
  if (Cell cell{}; !isPackedIntegerPair(row, surface) && packedFieldCell(row, surface, false, cell))
    return cell;
  if (sameLayout(row, surface, false))
    return {RouteFamily::RowCopy, KernelCopyPixelRows};
  // A colour-index surface reads only into index layouts and the
  // half-float index row.
  if (isIndexSurface(surface))
    return {RouteFamily::Unsupported, KernelUnsupported};
  if (Cell cell{}; integerRepackCell(row, surface, false, cell))
    return cell;
  const uint32_t t = kTraits[row].typeCode;
  if (t <= 5)
    return packToComponents(row, surface, t);
  return packToPackedOrFloat(row, surface);
}

// ---- Descriptors -----------------------------------------------------------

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

/// Which cells carry the descriptor of their row and column: every cell
/// of a generic family, and of the small kernels the two cells between
/// colour layouts (the packed bytes into the padded word, the red-blue
/// exchange); the index kernels have no colour order to describe.
constexpr bool usesDescriptor(const Cell& cell) {
  if (cell.family == RouteFamily::DepthIndexAndSwap)
    return cell.kernel == Kernel_repackPacked8x3ToPacked32x4 || cell.kernel == Kernel_swapRedBlue32;
  return cell.family != RouteFamily::Pending && cell.family != RouteFamily::Unsupported &&
         cell.family != RouteFamily::RowCopy;
}

constexpr PixelRouteEntry entryOf(const Cell& cell, uint32_t from, uint32_t to) {
  const PixelConvDescriptor* descriptor =
      usesDescriptor(cell) ? &kDescriptors[kSourceSides.index[from]][kDestinationSides.index[to]] : nullptr;
  return {cell.next, kKernels[cell.kernel], descriptor};
}

/// An unpack route whose next hop is the identity copy ends at its first
/// stage: that stage already writes the bytes the copy would. One hop is
/// looked at, as the walk would take it.
constexpr Cell endedBeforeIdentityCopy(Cell cell, uint32_t surface) {
  if (cell.next != kNoFormatId && cell.next < kRouteRows &&
      unpackCell(cell.next, surface).kernel == KernelCopyPixelRows)
    cell.next = kNoFormatId;
  return cell;
}

constexpr RouteTable makeTable(bool unpack) {
  RouteTable table{};
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t column = 0; column < kRouteColumns; ++column) {
      const uint32_t surface = column + kFirstRouteColumn;
      table[row][column] = unpack ? entryOf(endedBeforeIdentityCopy(unpackCell(row, surface), surface), row, surface)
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
