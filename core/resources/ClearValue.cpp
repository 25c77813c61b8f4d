// Clear-value packing: the code tables, the format table, the kernels and
// the store routines.
#include "core/resources/ClearValue.h"

#include "core/context/BitCast.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PackedLayoutTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa {
namespace {

// Rows are searched in order by clientFormatCodeOf, so the first row with a matching enum decides
// the code.
struct ClientFormatRow {
  GLenum format;
  ClientFormatCode code;
};

// The .def file is expanded once per table: here for CLIENT_FORMAT, below for CLIENT_TYPE. The
// component count in each entry is dropped because the kernels carry their own counts in a
// Placement.
constexpr ClientFormatRow kClientFormatCodes[] = {
#define CLIENT_FORMAT(GlFormat, Kind, Components) {GlFormat, Kind},
#include "core/resources/ClientFormatKinds.def"
};

struct ClientTypeRow {
  GLenum type;
  ClientTypeCode code;
};

constexpr ClientTypeRow kClientTypeCodes[] = {
#define CLIENT_TYPE(GlType, Kind, Components, Rule) {GlType, Kind},
#include "core/resources/ClientFormatKinds.def"
};

// --- The format table --------------------------------------------------------

enum ClearKind : uint8_t { ClearUnorm, ClearHalf, ClearFloat, ClearSint, ClearUint, ClearDepthStencil, ClearStencil };

// Describes how one internal format is stored. The width in bits is per component, not per texel,
// and writeComponent works in whole bytes, so it has to be a multiple of 8.
struct ClearFormatRow {
  GLenum internalFormat;
  FormatId id;
  ClearKind kind;
  uint8_t components;
  uint8_t bits;
};

constexpr ClearFormatRow kClearFormats[] = {
#define CLEAR_FORMAT(InternalFormat, Id, Kind, Components, Bits) {InternalFormat, Id, Kind, Components, Bits},
#include "core/resources/ClearValueFormats.def"
#undef CLEAR_FORMAT
};

// Linear scan by GL enum; null means the format has no clear packing, which the callers turn into
// kNoFormatId, a size of 0 or no write.
const ClearFormatRow* findClearFormat(GLenum internalFormat) {
  for (const ClearFormatRow& row : kClearFormats)
    if (row.internalFormat == internalFormat)
      return &row;
  return nullptr;
}

// The store routines receive just the id and look the row up again here. If several internal
// formats share an id, the first row answers for all of them, so such rows must agree on kind,
// component count and width.
const ClearFormatRow* findClearFormat(FormatId id) {
  for (const ClearFormatRow& row : kClearFormats)
    if (row.id == id)
      return &row;
  return nullptr;
}

// Multiplies before dividing, so the whole texel is rounded rather than each component: four
// components of 16 bits give 64 / 8 = 8 bytes.
uint32_t texelBytes(const ClearFormatRow& row) { return uint32_t(row.components) * row.bits / 8; }

// --- Reading the client pixel ------------------------------------------------

template <typename T> T readAt(const void* data, uint32_t index) {
  // The index counts elements of T, not bytes. Copying through memcpy lets the client pointer have
  // any alignment, which a cast to T* would not.
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(data) + index * sizeof(T), sizeof(T));
  return value;
}

// Position of one field inside the packed word: shift counts from bit 0, and width must stay below
// 32 because the decoders build masks with 1u << width.
struct PackedField {
  uint8_t shift;
  uint8_t width;
};

/// A packed type with plain fields, fields in component order.
struct PackedLayout {
  ClientTypeCode type;
  uint8_t bytes;
  uint8_t fieldCount;
  PackedField fields[4];
};

// Counts the set bits, which equals the field width as long as the mask is one contiguous run:
// 0x1F gives 5, and an empty mask gives 0.
constexpr uint8_t packedFieldWidth(uint32_t mask) {
  uint8_t width = 0;
  for (; mask; mask >>= 1)
    width = uint8_t(width + (mask & 1u));
  return width;
}

/// The fields of \p type as the packed-layout table places them: the RGBA
/// row of a four-field type, the RGB row of a three-field one.
constexpr PackedLayout packedLayoutOf(ClientTypeCode type, uint8_t bytes, uint8_t fieldCount) {
  // The format class is part of the lookup key, so the field count picks which row of the type is
  // used. The table below is constexpr, so an index outside packedLayoutTable would stop the build
  // instead of reading stray memory.
  const PackedLayoutRecord& row =
      packedLayoutTable[findPackedLayoutRow(fieldCount == 4 ? FormatClassRgba : FormatClassRgb, type)];
  PackedLayout layout{type, bytes, fieldCount, {}};
  // All four slots are filled even for a three-field type; the fourth is then never read, because
  // decodePackedFields stops at fieldCount.
  for (uint32_t i = 0; i < 4; ++i)
    layout.fields[i] = {uint8_t(row.shift[i]), packedFieldWidth(row.mask[i])};
  return layout;
}

// Types missing here are refused by decodePackedFields. That covers the depth-stencil types, and
// also 10F_11F_11F and 5_9_9_9, which decodePackedFloats handles before it gets this far and which
// therefore have no integer decoding.
constexpr PackedLayout kPackedLayouts[] = {
    packedLayoutOf(TypeUnsignedByte332, 1, 3),       packedLayoutOf(TypeUnsignedShort565, 2, 3),
    packedLayoutOf(TypeUnsignedShort4444, 2, 4),     packedLayoutOf(TypeUnsignedShort5551, 2, 4),
    packedLayoutOf(TypeUnsignedInt8888, 4, 4),       packedLayoutOf(TypeUnsignedInt1010102, 4, 4),
    packedLayoutOf(TypeUnsignedByte233Rev, 1, 3),    packedLayoutOf(TypeUnsignedShort565Rev, 2, 3),
    packedLayoutOf(TypeUnsignedShort4444Rev, 2, 4),  packedLayoutOf(TypeUnsignedShort1555Rev, 2, 4),
    packedLayoutOf(TypeUnsignedInt8888Rev, 4, 4),    packedLayoutOf(TypeUnsignedInt2101010Rev, 4, 4),
};

const PackedLayout* findPackedLayout(uint32_t type) {
  for (const PackedLayout& layout : kPackedLayouts)
    if (layout.type == type)
      return &layout;
  return nullptr;
}

// Reads the word at its own size, in host byte order, so a one- or two-byte pixel is never read
// past its end. The default case serves the four-byte layouts.
uint32_t readPackedWord(const PackedLayout& layout, const void* data) {
  switch (layout.bytes) {
  case 1:
    return readAt<uint8_t>(data, 0);
  case 2:
    return readAt<uint16_t>(data, 0);
  default:
    return readAt<uint32_t>(data, 0);
  }
}

/// The raw fields of a packed type, at most count of them.
bool decodePackedFields(uint32_t type, const void* data, uint32_t count, uint32_t (&fields)[4],
                        uint32_t (&widths)[4], uint32_t& decoded) {
  const PackedLayout* layout = findPackedLayout(type);
  // On failure none of the outputs have been written, so the caller's initial values stand.
  if (!layout)
    return false;
  const uint32_t word = readPackedWord(*layout, data);
  // The smaller of the two counts wins. Three components asked from an 8888 pixel read its first
  // three fields; four asked from a 565 pixel yield three, and the fourth output keeps what the
  // caller put there.
  decoded = std::min<uint32_t>(count, layout->fieldCount);
  for (uint32_t i = 0; i < decoded; ++i) {
    widths[i] = layout->fields[i].width;
    // Shifts the field down to bit 0 and masks off its neighbours; a 5-bit field uses the mask (1
    // << 5) - 1 = 31.
    fields[i] = (word >> layout->fields[i].shift) & ((1u << widths[i]) - 1);
  }
  return true;
}

/// An unsigned float of the 10F_11F_11F layout: exponent above mantissa.
float unsignedSmallFloat(uint32_t field, uint32_t mantissaBits) {
  const uint32_t exponent = field >> mantissaBits;
  const uint32_t mantissa = field & ((1u << mantissaBits) - 1);
  // Moves the exponent from a bias of 15 to the float bias of 127, a difference of 112. With 6
  // mantissa bits, the field 0x3C0 has exponent 15 and mantissa 0, becomes float exponent 127 and
  // reads as 1.0.
  const uint32_t floatExponent = exponent ? exponent + 112 : 0;
  return floatFromBits(floatExponent << 23 | mantissa << (23 - mantissaBits));
}

/// The float components of a packed type, at most count of them.
bool decodePackedFloats(uint32_t type, const void* data, uint32_t count, float (&out)[4]) {
  // The two packed float types come first because their fields are not plain normalized integers.
  // Here the first component is in the low 11 bits, the second in the next 11 and the third in the
  // top 10, which need no mask after the shift.
  if (type == TypeUnsignedInt10f11f11fRev) {
    const uint32_t word = readAt<uint32_t>(data, 0);
    const float components[3] = {unsignedSmallFloat(word & 0x7FF, 6), unsignedSmallFloat((word >> 11) & 0x7FF, 6),
                                 unsignedSmallFloat(word >> 22, 5)};
    std::copy(components, components + std::min(count, 3u), out);
    return true;
  }
  if (type == TypeUnsignedInt5999Rev) {
    const uint32_t word = readAt<uint32_t>(data, 0);
    // One 5-bit exponent is shared by three 9-bit mantissas without an implied leading one. The 24
    // is the bias of 15 plus the 9 mantissa bits: exponent 16 gives a scale of -8, so a mantissa
    // of 256 reads as 256 / 256 = 1.0.
    const int scale = int(word >> 27) - 24;
    for (uint32_t i = 0; i < std::min(count, 3u); ++i)
      out[i] = std::ldexp(float((word >> (9 * i)) & 0x1FF), scale);
    return true;
  }
  uint32_t fields[4] = {};
  uint32_t widths[4] = {};
  uint32_t decoded = 0;
  if (!decodePackedFields(type, data, count, fields, widths, decoded))
    return false;
  // Each field is normalized by its own maximum, so full fields of different widths all read as
  // 1.0: 31 / 31 for 5 bits, 3 / 3 for 2 bits. Outputs past the decoded count are left alone.
  for (uint32_t i = 0; i < decoded; ++i)
    out[i] = float(fields[i]) / float((1u << widths[i]) - 1);
  return true;
}

/// The float components of the client pixel, at most count of them, in
/// client order; false for a type the float kernels do not decode.
bool decodeFloatComponents(uint32_t type, const void* data, uint32_t count, float (&out)[4]) {
  // Depends on the order of the type codes: whatever is numbered after TypeFloat is taken as
  // packed and never reaches the switch below.
  if (type > TypeFloat)
    return decodePackedFloats(type, data, count, out);
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
    case TypeByte:
      // The clamp handles the one value without a positive counterpart: -128 / 127 is about -1.008
      // and becomes -1, the same as -127.
      out[i] = std::max(-1.0f, float(readAt<int8_t>(data, i)) / 127.0f);
      break;
    case TypeUnsignedByte:
      out[i] = float(readAt<uint8_t>(data, i)) / 255.0f;
      break;
    case TypeShort:
      out[i] = std::max(-1.0f, float(readAt<int16_t>(data, i)) / 32767.0f);
      break;
    case TypeUnsignedShort:
      out[i] = float(readAt<uint16_t>(data, i)) / 65535.0f;
      break;
    case TypeInt:
      // Scales by a power of two, since a float cannot hold 2^31 - 1: the largest int rounds to
      // 2^31 on conversion and still gives exactly 1.0.
      out[i] = std::max(-1.0f, float(readAt<int32_t>(data, i)) * 0x1p-31f);
      break;
    case TypeUnsignedInt:
      // The same rounding applies here: 0xFFFFFFFF becomes 2^32 as a float, so full scale reads as
      // 1.0.
      out[i] = float(readAt<uint32_t>(data, i)) * 0x1p-32f;
      break;
    case TypeHalfFloat:
      out[i] = halfToFloat(readAt<uint16_t>(data, i));
      break;
    default:
      // Any code without a case is read as a 32-bit float, which is why packFloatKernel turns
      // TypeBitmap away before calling.
      out[i] = readAt<float>(data, i);
      break;
    }
  }
  return true;
}

/// The integer components of the client pixel, at most count of them, in
/// client order: signed types sign-extended, packed types as raw fields;
/// false for the float, half and depth-stencil types.
bool decodeIntegerComponents(uint32_t type, const void* data, uint32_t count, uint32_t (&out)[4]) {
  // Fields are returned unscaled, and their widths are not needed here. The same ordering of type
  // codes is relied on as in decodeFloatComponents.
  if (type > TypeFloat) {
    uint32_t widths[4] = {};
    uint32_t decoded = 0;
    return decodePackedFields(type, data, count, out, widths, decoded);
  }
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
    case TypeByte:
      // Widening through int32_t copies the sign into the upper bits: the byte -1 becomes
      // 0xFFFFFFFF, so the low bits that writeComponent keeps are still -1 at 8, 16 or 32 bits.
      out[i] = uint32_t(int32_t(readAt<int8_t>(data, i)));
      break;
    case TypeUnsignedByte:
      out[i] = readAt<uint8_t>(data, i);
      break;
    case TypeShort:
      out[i] = uint32_t(int32_t(readAt<int16_t>(data, i)));
      break;
    case TypeUnsignedShort:
      out[i] = readAt<uint16_t>(data, i);
      break;
    case TypeInt:
    case TypeUnsignedInt:
      out[i] = readAt<uint32_t>(data, i);
      break;
    default:
      // Half and float pixels end here, and the integer kernels then store nothing.
      // packClearValueStencil converts those two types itself before it would come this way.
      return false;
    }
  }
  return true;
}

/// A stencil index from a float: truncated toward zero to 64 bits, whose
/// low 32 bits are the index; a NaN or a magnitude of 2^63 or more gives 0.
uint32_t stencilFromFloat(float value) {
  // Written as a negated comparison so that a NaN, which compares false with everything, also
  // takes this exit. Converting such values to int64_t below would be undefined.
  if (!(std::fabs(value) < 0x1p63f))
    return 0;
  // Going through a signed 64-bit value gives negative inputs a defined wrap: -1.5 truncates to -1
  // and yields 0xFFFFFFFF, which a stencil texel stores as 255.
  return uint32_t(uint64_t(int64_t(value)));
}

// --- The kernels' shapes -----------------------------------------------------

/// Where a kernel puts the components it reads, in client order.
struct Placement {
  // The number of components read from the client; slots[i] is the RGBA position that receives the
  // i-th of them. Positions not named keep the kernel's defaults.
  uint8_t count;
  uint8_t slots[4];
};

constexpr Placement kRed{1, {0}};
constexpr Placement kGreen{1, {1}};
constexpr Placement kBlue{1, {2}};
constexpr Placement kAlpha{1, {3}};
constexpr Placement kRg{2, {0, 1}};
constexpr Placement kRgb{3, {0, 1, 2}};
// Reversed order: the first client component is blue and lands in slot 2, the third is red and
// lands in slot 0.
constexpr Placement kBgr{3, {2, 1, 0}};
constexpr Placement kRgba{4, {0, 1, 2, 3}};
constexpr Placement kBgra{4, {2, 1, 0, 3}};

// Shared body of the color and depth kernels: decode in client order, move into RGBA order over
// the defaults, then let the store routine convert for the target. A type that cannot be decoded
// leaves the destination untouched.
void packFloatKernel(uint32_t type, FormatId target, void* destination, const void* data, const Placement& placement,
                     float defaultAlpha) {
  float decoded[4] = {};
  if (type == TypeBitmap || type > TypeFloat32UnsignedInt248Rev ||
      !decodeFloatComponents(type, data, placement.count, decoded))
    return;
  ClearComponents components;
  components.f[0] = components.f[1] = components.f[2] = 0.0f;
  components.f[3] = defaultAlpha;
  // Copies placement.count values even if a packed type supplied fewer; the missing ones are the
  // zeros from the initialization of decoded.
  for (uint32_t i = 0; i < placement.count; ++i)
    components.f[placement.slots[i]] = decoded[i];
  storeClearTexelFromFloat(target, destination, &components);
}

// Integer counterpart of packFloatKernel. Components the client format lacks become 0, and alpha
// becomes the integer 1 rather than a full-scale value.
void packIntegerKernel(uint32_t type, FormatId target, void* destination, const void* data,
                       const Placement& placement) {
  uint32_t decoded[4] = {};
  if (type == TypeBitmap || type > TypeFloat32UnsignedInt248Rev ||
      !decodeIntegerComponents(type, data, placement.count, decoded))
    return;
  ClearComponents components;
  components.u[0] = components.u[1] = components.u[2] = 0;
  components.u[3] = 1;
  for (uint32_t i = 0; i < placement.count; ++i)
    components.u[placement.slots[i]] = decoded[i];
  storeClearTexelFromInteger(target, destination, &components);
}

// --- Writing the texel -------------------------------------------------------

/// Component index of a texel: its low bits, little-endian.
void writeComponent(void* destination, const ClearFormatRow& row, uint32_t index, uint32_t value) {
  // Components are packed back to back, so component 1 of a 16-bit format starts at byte 2.
  // Writing byte by byte needs no alignment and also covers 24-bit components, where 0x123456 is
  // stored as 56 34 12.
  auto* bytes = static_cast<uint8_t*>(destination) + index * (row.bits / 8u);
  for (uint32_t b = 0; b < row.bits / 8u; ++b)
    bytes[b] = uint8_t(value >> (8 * b));
}

uint32_t unormFromFloat(float value, uint32_t bits) {
  // The argument order of std::max matters: it returns its first argument when the comparison is
  // false, so a NaN becomes 0 instead of reaching the integer conversion.
  const float clamped = value > 1.0f ? 1.0f : std::max(0.0f, value);
  // A float holds 24 bits of mantissa: the 24-bit scale is applied in
  // double so that the top steps stay apart.
  if (bits == 24)
    return uint32_t(double(clamped) * 16777215.0);
  // Every width other than 8 and 24 gets the 16-bit scale, so a new unorm width needs its own
  // case. The product is truncated, not rounded: 0.5 at 8 bits is 127.5 and stores 127.
  const float scale = bits == 8 ? 255.0f : 65535.0f;
  return uint32_t(clamped * scale);
}

/// Float components into an integer format: toward zero, saturated to the
/// component's range, a NaN as 0. No caller asks for it; it keeps the
/// value's meaning where a bit copy would not.
uint32_t integerFromFloat(float value, const ClearFormatRow& row) {
  if (std::isnan(value))
    return 0;
  // Limits are computed in double, which holds all 32-bit integers exactly. An 8-bit signed
  // component ranges from -128 to 127, an unsigned one from 0 to 255.
  const double top = row.kind == ClearSint ? std::ldexp(1.0, row.bits - 1) - 1 : std::ldexp(1.0, row.bits) - 1;
  const double bottom = row.kind == ClearSint ? -std::ldexp(1.0, row.bits - 1) : 0.0;
  // Clamping comes before the integer conversion, so infinities settle at the nearest limit: 300.7
  // into 8 unsigned bits gives 255, and negative infinity gives 0.
  const double clamped = std::min(top, std::max(bottom, std::trunc(double(value))));
  return uint32_t(uint64_t(int64_t(clamped)));
}

} // namespace

// On false the output code is not written, so callers must test the result before using it.
bool clientFormatCodeOf(GLenum format, ClientFormatCode& code) {
  for (const ClientFormatRow& row : kClientFormatCodes)
    if (row.format == format) {
      code = row.code;
      return true;
    }
  return false;
}

bool clientTypeCodeOf(GLenum type, ClientTypeCode& code) {
  for (const ClientTypeRow& row : kClientTypeCodes)
    if (row.type == type) {
      code = row.code;
      return true;
    }
  return false;
}

FormatId clearFormatIdOf(GLenum internalFormat) {
  const ClearFormatRow* row = findClearFormat(internalFormat);
  return row ? row->id : kNoFormatId;
}

// An unknown format reports 0 bytes, which no packable format should share.
uint32_t clearTexelBytes(GLenum internalFormat) {
  const ClearFormatRow* row = findClearFormat(internalFormat);
  return row ? texelBytes(*row) : 0;
}

// --- Half floats -------------------------------------------------------------

uint16_t floatToHalf(float value) {
  const uint32_t bits = floatBits(value);
  const auto sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t mantissa = bits & 0x7FFFFF;
  // An infinity has a zero mantissa, so it skips this branch and is caught by the overflow test
  // below.
  if (exponent == 0xFF && mantissa) {
    // Keep the top payload bits; a payload only in the dropped bits still
    // has to read as a NaN.
    const uint32_t top = mantissa >> 13;
    return uint16_t(sign | 0x7C00 | (top ? top : 0x200));
  }
  // Exponent 143 means 2^16, beyond the largest finite half, so everything from there up becomes a
  // signed infinity.
  if (exponent >= 143)
    return uint16_t(sign | 0x7C00);
  // Normal halves: the bias drops by 112 and the low 13 mantissa bits are cut off without
  // rounding. 1.0 has exponent 127, giving 15 << 10 = 0x3C00.
  if (exponent >= 113)
    return uint16_t(sign | (exponent - 112) << 10 | mantissa >> 13);
  // Below 2^-24, the smallest half denormal, just the sign survives.
  if (exponent < 103)
    return sign;
  // Half denormals: the implied leading one is made explicit and shifted into place. 2^-15 has
  // exponent 112, so 0x800000 >> 14 = 0x200, or 512 steps of 2^-24.
  return uint16_t(sign | (0x800000 | mantissa) >> (126 - exponent));
}

// --- Store routines ----------------------------------------------------------

void storeClearTexelFromFloat(FormatId target, void* destination, const ClearComponents* components) {
  const ClearFormatRow* row = findClearFormat(target);
  if (!row || row->kind == ClearDepthStencil || row->kind == ClearStencil)
    return;
  // The target's component count decides how much is written; an RGBA value going to a
  // single-component format stores just its first component.
  for (uint32_t i = 0; i < row->components; ++i) {
    const float value = components->f[i];
    switch (row->kind) {
    case ClearUnorm:
      writeComponent(destination, *row, i, unormFromFloat(value, row->bits));
      break;
    case ClearHalf:
      writeComponent(destination, *row, i, floatToHalf(value));
      break;
    case ClearFloat:
      writeComponent(destination, *row, i, floatBits(value));
      break;
    default:
      writeComponent(destination, *row, i, integerFromFloat(value, *row));
      break;
    }
  }
}

void storeClearTexelFromInteger(FormatId target, void* destination, const ClearComponents* components) {
  const ClearFormatRow* row = findClearFormat(target);
  if (!row || row->kind == ClearDepthStencil || row->kind == ClearStencil)
    return;
  for (uint32_t i = 0; i < row->components; ++i) {
    const uint32_t value = components->u[i];
    switch (row->kind) {
    case ClearFloat:
      writeComponent(destination, *row, i, floatBits(float(value)));
      break;
    case ClearHalf:
      writeComponent(destination, *row, i, floatToHalf(float(value)));
      break;
    default:
      // Integer formats take the low bits without saturation; so do the
      // unsigned-normalized ones, whose integer clear value is the stored
      // value itself.
      writeComponent(destination, *row, i, value);
      break;
    }
  }
}

void storeClearTexelFromStencil(FormatId target, void* destination, const ClearComponents* components) {
  const ClearFormatRow* row = findClearFormat(target);
  if (!row || row->kind == ClearDepthStencil)
    return;
  // Color and plain depth targets take the index as an ordinary integer value, so all four entries
  // of components must be set by the caller.
  if (row->kind != ClearStencil) {
    storeClearTexelFromInteger(target, destination, components);
    return;
  }
  // All eight bits of the index survive.
  writeComponent(destination, *row, 0, components->u[0] & 0xFF);
}

void storeClearTexelFromDepthStencil(FormatId target, void* destination, const ClearComponents* components) {
  const ClearFormatRow* row = findClearFormat(target);
  if (!row || row->kind == ClearStencil)
    return;
  if (row->kind != ClearDepthStencil) {
    storeClearTexelFromInteger(target, destination, components);
    return;
  }
  // Both parts are written at the row's component width, so with 32-bit components the first value
  // fills bytes 0 to 3 and the stencil value bytes 4 to 7.
  writeComponent(destination, *row, 0, components->u[0]);
  writeComponent(destination, *row, 1, components->u[1]);
}

// --- Kernels -----------------------------------------------------------------

void packClearValueRed(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kRed, 1.0f);
}
void packClearValueGreen(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kGreen, 1.0f);
}
void packClearValueBlue(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kBlue, 1.0f);
}
void packClearValueAlpha(uint32_t type, FormatId target, void* destination, const void* data) {
  // The default of 0 never shows, since kAlpha fills slot 3 from the client pixel.
  packFloatKernel(type, target, destination, data, kAlpha, 0.0f);
}
void packClearValueRg(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kRg, 1.0f);
}
void packClearValueRgb(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kRgb, 1.0f);
}
void packClearValueBgr(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kBgr, 1.0f);
}
void packClearValueRgba(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kRgba, 1.0f);
}
void packClearValueBgra(uint32_t type, FormatId target, void* destination, const void* data) {
  packFloatKernel(type, target, destination, data, kBgra, 1.0f);
}
void packClearValueDepth(uint32_t type, FormatId target, void* destination, const void* data) {
  // Depth is read as one float into slot 0, so a depth target is stored like a single-component
  // color format.
  packFloatKernel(type, target, destination, data, kRed, 1.0f);
}
void packClearValueRedInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kRed);
}
void packClearValueRgInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kRg);
}
void packClearValueRgbInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kRgb);
}
void packClearValueBgrInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kBgr);
}
void packClearValueRgbaInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kRgba);
}
void packClearValueBgraInteger(uint32_t type, FormatId target, void* destination, const void* data) {
  packIntegerKernel(type, target, destination, data, kBgra);
}

void packClearValueStencil(uint32_t type, FormatId target, void* destination, const void* data) {
  ClearComponents components;
  components.u[0] = components.u[1] = components.u[2] = 0;
  components.u[3] = 1;
  // Half and float are converted here because decodeIntegerComponents refuses them; the remaining
  // types go through it with a count of one, which for a packed type means its first field.
  if (type == TypeHalfFloat) {
    components.u[0] = stencilFromFloat(halfToFloat(readAt<uint16_t>(data, 0)));
  } else if (type == TypeFloat) {
    components.u[0] = stencilFromFloat(readAt<float>(data, 0));
  } else {
    uint32_t decoded[4] = {};
    if (type == TypeBitmap || type > TypeFloat32UnsignedInt248Rev || !decodeIntegerComponents(type, data, 1, decoded))
      return;
    components.u[0] = decoded[0];
  }
  storeClearTexelFromStencil(target, destination, &components);
}

void packClearValueDepthStencil(uint32_t type, FormatId target, void* destination, const void* data) {
  ClearComponents components;
  // These two are set because a target that is not depth-stencil falls back to the integer store,
  // which may read all four components.
  components.u[2] = 0;
  components.u[3] = 1;
  // Depth sits in the upper 24 bits and stencil in the lower 8: 0x80000001 splits into depth
  // 0x800000 and stencil 1.
  if (type == TypeUnsignedInt248) {
    const uint32_t word = readAt<uint32_t>(data, 0);
    components.u[0] = word >> 8;
    components.u[1] = word & 0xFF;
  } else if (type == TypeFloat32UnsignedInt248Rev) {
    // The pixel is two 32-bit words. The float depth is carried as raw bits without conversion,
    // and the low byte of the second word is the stencil.
    components.u[0] = readAt<uint32_t>(data, 0);
    components.u[1] = readAt<uint32_t>(data, 1) & 0xFF;
  } else {
    return;
  }
  storeClearTexelFromDepthStencil(target, destination, &components);
}

// --- Entry -------------------------------------------------------------------

namespace {

using ClearKernel = void (*)(uint32_t, FormatId, void*, const void*);

/// The kernel of each client format code; null where there is none.
constexpr ClearKernel kKernels[] = {
    nullptr,                     // 0 GL_COLOR_INDEX
    packClearValueRed,           // 1 GL_RED
    packClearValueGreen,         // 2 GL_GREEN
    packClearValueBlue,          // 3 GL_BLUE
    packClearValueAlpha,         // 4 GL_ALPHA
    packClearValueRgb,           // 5 GL_RGB
    packClearValueBgr,           // 6 GL_BGR
    packClearValueRgba,          // 7 GL_RGBA
    packClearValueBgra,          // 8 GL_BGRA
    nullptr,                     // 9 GL_ABGR_EXT
    packClearValueRg,            // 10 GL_RG
    packClearValueRgbaInteger,   // 11 GL_RGBA_INTEGER
    packClearValueRgbInteger,    // 12 GL_RGB_INTEGER
    packClearValueRgInteger,     // 13 GL_RG_INTEGER
    packClearValueRedInteger,    // 14 GL_RED_INTEGER
    packClearValueBgraInteger,   // 15 GL_BGRA_INTEGER
    packClearValueBgrInteger,    // 16 GL_BGR_INTEGER
    nullptr,                     // 17 GL_RGBA_SNORM
    nullptr,                     // 18 GL_RGB_SNORM
    nullptr,                     // 19 GL_RG_SNORM
    nullptr,                     // 20 GL_RED_SNORM
    nullptr,                     // 21
    nullptr,                     // 22 GL_LUMINANCE
    nullptr,                     // 23 GL_LUMINANCE_ALPHA
    nullptr,                     // 24
    packClearValueStencil,       // 25 GL_STENCIL_INDEX
    packClearValueDepth,         // 26 GL_DEPTH_COMPONENT
    packClearValueDepthStencil,  // 27 GL_DEPTH_STENCIL
};

// Kernels are found by position, so a row's index must equal its format code. This checks the
// number of slots, not their order.
static_assert(sizeof kKernels / sizeof kKernels[0] == kClientFormatClassCount, "a kernel slot per format code");

} // namespace

void packClearValue(uint32_t format, uint32_t type, GLenum internalFormat, void* destination, const void* data) {
  const ClearFormatRow* row = findClearFormat(internalFormat);
  // Just the low byte of the format selects the kernel, and the mask has to come before the range
  // check and the table access.
  format &= 0xFF;
  if (!row || format >= kClientFormatClassCount || !kKernels[format])
    return;
  // The type is cut to its low byte too, so the kernels range-check the reduced code. They get the
  // row's id, by which the store routines look the format up again.
  kKernels[format](type & 0xFF, row->id, destination, data);
}

} // namespace qa
