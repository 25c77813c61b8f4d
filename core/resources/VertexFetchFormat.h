// The hardware format each vertex attribute array is fetched with: chosen
// from the attribute slot, the GL component type, the component count and
// the normalized and integer flags, with the two conversion codes that tell
// the draw-time vertex setup what the fetch cannot do by itself.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// Enum values of the OES vertex types that the desktop header lacks.
constexpr GLenum kGlHalfFloatOes = 0x8D61;
constexpr GLenum kGlUnsignedInt10_10_10_2Oes = 0x8DF6;
constexpr GLenum kGlInt10_10_10_2Oes = 0x8DF7;

/// The format of an attribute slot whose format was never chosen.
constexpr uint16_t kFetchFormatNotChosen = 0x1FE;
/// What a type the tables do not know is fetched with.
constexpr uint16_t kFetchFormatUnhandled = 0x002;

/// Integer conversion codes: the data are fetched as integers and the
/// vertex setup turns them into floats.
enum : uint32_t { kIntegerConversionNone = 0, kIntegerConversionSigned = 1, kIntegerConversionUnsigned = 2 };

/// Packed conversion codes: 13/14 unsigned 10-10-10-2 without/with
/// normalization, 15/16 the signed forms, 17-20 16.16 fixed point of one to
/// four components fetched as float bits.
enum : uint32_t {
  kPackedConversionNone = 0,
  kPackedConversionUnsigned1010102 = 13,
  kPackedConversionUnsigned1010102Normalized = 14,
  kPackedConversionSigned1010102 = 15,
  kPackedConversionSigned1010102Normalized = 16,
  kPackedConversionFixedPoint1 = 17,
};

/// An attribute slot's fetch format record.
struct VertexFetchFormat {
  uint16_t format = kFetchFormatNotChosen;
  uint32_t integerConversion = 0;
  uint32_t packedConversion = 0;
};

inline bool operator==(const VertexFetchFormat& a, const VertexFetchFormat& b) {
  return a.format == b.format && a.integerConversion == b.integerConversion &&
         a.packedConversion == b.packedConversion;
}
inline bool operator!=(const VertexFetchFormat& a, const VertexFetchFormat& b) { return !(a == b); }

/// The platform workarounds that change the choice.
struct VertexFetchWorkarounds {
  /// GL_FIXED is fetched with the float format of its size and converted
  /// by the vertex program.
  bool fixedPointAsFloat = false;
  /// Scaled GL_INT and GL_UNSIGNED_INT are fetched as integers and turned
  /// into floats by the vertex setup.
  bool scaledInt32AsInteger = false;
};

/// The workarounds of the context's platform.
VertexFetchWorkarounds vertexFetchWorkarounds(const GlContext* ctx);

/// The format of an RGBA-ordered array: slot (0-15 generic, 16 position ...
/// 30 colour index) decides the fetch mode, type and size (1-4) the cell.
/// Writes both conversion fields of out and returns its format (also
/// stored in out.format).
uint16_t chooseVertexFetchFormat(const VertexFetchWorkarounds& workarounds, uint32_t slot, GLenum type,
                                 int32_t size, bool normalized, bool integer, VertexFetchFormat& out);
uint16_t chooseVertexFetchFormat(const GlContext* ctx, uint32_t slot, GLenum type, int32_t size,
                                 bool normalized, bool integer, VertexFetchFormat& out);

/// The format of a GL_BGRA-ordered array. Clears the integer conversion,
/// and the packed conversion except for the two 2_10_10_10 types, whose
/// packed conversion it leaves as it was.
uint16_t choosePackedVertexFetchFormat(GLenum type, bool normalized, VertexFetchFormat& out);

} // namespace qa
