// The vertex fetch format tables and the choice among them.
#include "core/resources/VertexFetchFormat.h"

#include "core/context/GlContext.h"
#include "hw/GpuContextState.h"
#include "hw/Workarounds.h"

#include <iterator>
#include <new>

namespace qa {
namespace {

// How the stored numbers reach the shader. The mode picks one of the three format arrays of an
// IntegerTypeRow; packed rows only tell Normalized from the rest, and OtherTypeRow ignores it.
enum class FetchMode : uint8_t { Normalized, Integer, Scaled };

// Each array is indexed by component count minus one, so a three-component array reads element 2.
struct IntegerTypeRow {
  GLenum type;
  uint16_t normalized[4];
  uint16_t integer[4];
  uint16_t scaled[4];
};

struct OtherTypeRow {
  GLenum type;
  uint16_t formats[4];
};

// Packed types fix their own component count, so a row holds single formats instead of four
// columns. Integer and scaled fetches share the other pair.
struct PackedTypeRow {
  GLenum type;
  uint16_t normalized;
  uint32_t normalizedConversion;
  uint16_t other;
  uint32_t otherConversion;
};

struct BgraTypeRow {
  GLenum type;
  uint16_t normalized;
  uint16_t other;
};

// The same list is included once per table, and just the macro defined ahead of the include may
// yield rows; entries of the other kinds must expand to nothing here.
constexpr IntegerTypeRow kIntegerTypes[] = {
#define INTEGER_TYPE(Type, Normalized, Integer, Scaled) {Type, Normalized, Integer, Scaled},
#include "core/resources/VertexFetchFormats.def"
};

constexpr OtherTypeRow kOtherTypes[] = {
#define OTHER_TYPE(Type, Formats) {Type, Formats},
#include "core/resources/VertexFetchFormats.def"
};

constexpr PackedTypeRow kPackedTypes[] = {
#define PACKED_TYPE(Type, Normalized, NormalizedConversion, Other, OtherConversion) \
  {Type, Normalized, NormalizedConversion, Other, OtherConversion},
#include "core/resources/VertexFetchFormats.def"
};

constexpr BgraTypeRow kBgraTypes[] = {
#define BGRA_TYPE(Type, Normalized, Other) {Type, Normalized, Other},
#include "core/resources/VertexFetchFormats.def"
};

// Linear search; the first row of the type wins. The pointer refers to a constant table, so it
// stays valid and needs no release.
template <typename Row, size_t N>
const Row* findRow(const Row (&rows)[N], GLenum type) {
  for (const Row& row : rows)
    if (row.type == type)
      return &row;
  return nullptr;
}

// Colours and normals are always normalized; generic attributes follow
// their flags; the other fixed-function arrays never normalize.
FetchMode fetchModeForSlot(uint32_t slot, bool normalized, bool integer) {
  // Both flags are ignored for these slots: slot 18 with normalized false still gives Normalized.
  if (slot >= 17 && slot <= 19)
    return FetchMode::Normalized;
  // Tested before the integer flag, so a generic attribute with both flags set is normalized. Slot
  // 16 with normalized set falls through to the line below.
  if (slot < 16 && normalized)
    return FetchMode::Normalized;
  return integer ? FetchMode::Integer : FetchMode::Scaled;
}

uint16_t integerTypeFormat(const VertexFetchWorkarounds& workarounds, const IntegerTypeRow& row,
                           FetchMode mode, uint32_t column, VertexFetchFormat& out) {
  switch (mode) {
  case FetchMode::Normalized:
    return row.normalized[column];
  case FetchMode::Integer:
    return row.integer[column];
  case FetchMode::Scaled:
    break;
  }
  // Only the scaled mode gets this far, so normalized and pure integer fetches of 32-bit types are
  // untouched by the workaround.
  const bool int32 = row.type == GL_INT || row.type == GL_UNSIGNED_INT;
  if (!int32 || !workarounds.scaledInt32AsInteger)
    return row.scaled[column];
  // The integer format alone would hand over unconverted integers, so the code and the format must
  // change together. GL_INT of size 3 gives integer[2] with the signed code.
  out.integerConversion = row.type == GL_INT ? kIntegerConversionSigned : kIntegerConversionUnsigned;
  return row.integer[column];
}

uint16_t otherTypeFormat(const VertexFetchWorkarounds& workarounds, const OtherTypeRow& row,
                         uint32_t column, VertexFetchFormat& out) {
  if (row.type != GL_FIXED || !workarounds.fixedPointAsFloat)
    return row.formats[column];
  // The codes run consecutively by size: size 3 is column 2, giving 17 + 2 = 19, along with the
  // three-component float format.
  out.packedConversion = kPackedConversionFixedPoint1 + column;
  // The result is dereferenced without a test, which relies on the table holding a GL_FLOAT row.
  return findRow(kOtherTypes, GL_FLOAT)->formats[column];
}

uint16_t lookUpFormat(const VertexFetchWorkarounds& workarounds, uint32_t slot, GLenum type,
                      int32_t size, bool normalized, bool integer, VertexFetchFormat& out) {
  const FetchMode mode = fetchModeForSlot(slot, normalized, integer);
  // Looked up before the size check, so a packed type is accepted with whatever size comes in, and
  // no column is computed for it.
  if (const PackedTypeRow* row = findRow(kPackedTypes, type)) {
    const bool normalizedRow = mode == FetchMode::Normalized;
    out.packedConversion = normalizedRow ? row->normalizedConversion : row->otherConversion;
    return normalizedRow ? row->normalized : row->other;
  }
  // The callers accept only sizes 1 to 4.
  if (size < 1 || size > 4)
    return kFetchFormatUnhandled;
  const uint32_t column = uint32_t(size - 1);
  if (const IntegerTypeRow* row = findRow(kIntegerTypes, type))
    return integerTypeFormat(workarounds, *row, mode, column, out);
  if (const OtherTypeRow* row = findRow(kOtherTypes, type))
    return otherTypeFormat(workarounds, *row, column, out);
  return kFetchFormatUnhandled;
}

} // namespace

// Both flags stay false without a command buffer, and the hardware region is then not read at all.
VertexFetchWorkarounds vertexFetchWorkarounds(const GlContext* ctx) {
  VertexFetchWorkarounds workarounds;
  // The hardware half keeps the platform's workaround table; a context
  // without one has none.
  if (!ctx->commandBuffer)
    return workarounds;
  const GpuContextState* gpu = std::launder(reinterpret_cast<const GpuContextState*>(ctx->hardwareContextRegion));
  const WaTable* table = gpu->indirectState.waTable;
  workarounds.fixedPointAsFloat = hasWorkaround(table, Workaround::FixedPointVertexFetch);
  workarounds.scaledInt32AsInteger = hasWorkaround(table, Workaround::ScaledIntegerVertexFetch);
  return workarounds;
}

uint16_t chooseVertexFetchFormat(const VertexFetchWorkarounds& workarounds, uint32_t slot, GLenum type,
                                 int32_t size, bool normalized, bool integer, VertexFetchFormat& out) {
  // The lookup writes a conversion code only on the paths that need one, so both are cleared
  // first; otherwise a record reused for another type would keep a stale code.
  out.integerConversion = kIntegerConversionNone;
  out.packedConversion = kPackedConversionNone;
  out.format = lookUpFormat(workarounds, slot, type, size, normalized, integer, out);
  return out.format;
}

// Reads the workarounds on every call; the other overload lets a caller choosing several formats
// read them once.
uint16_t chooseVertexFetchFormat(const GlContext* ctx, uint32_t slot, GLenum type, int32_t size,
                                 bool normalized, bool integer, VertexFetchFormat& out) {
  return chooseVertexFetchFormat(vertexFetchWorkarounds(ctx), slot, type, size, normalized, integer, out);
}

// Takes no slot, so the forced normalization of slots 17 to 19 does not apply and the flag alone
// decides. For the two 2_10_10_10 types, chooseVertexFetchFormat must have filled the same record
// beforehand, since their packed code is not written here. A type without a BGRA row gets
// kFetchFormatUnhandled.
uint16_t choosePackedVertexFetchFormat(GLenum type, bool normalized, VertexFetchFormat& out) {
  out.integerConversion = kIntegerConversionNone;
  // The packed 2_10_10_10 types keep the conversion their RGBA choice set.
  if (type != GL_UNSIGNED_INT_2_10_10_10_REV && type != GL_INT_2_10_10_10_REV)
    out.packedConversion = kPackedConversionNone;
  const BgraTypeRow* row = findRow(kBgraTypes, type);
  out.format = !row ? kFetchFormatUnhandled : normalized ? row->normalized : row->other;
  return out.format;
}

} // namespace qa
