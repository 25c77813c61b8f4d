/*
 * Decides whether a client format and type can describe the same pixels, leaving the context
 * untouched. Both enums are first turned into internal codes; integer formats are then kept apart
 * from the plain float types, and last a table maps the type to a field class that the format has
 * to match. Unknown enums are therefore reported ahead of mismatched pairs.
 */
#include "core/resources/TexImageFormatCheck.h"

#include "core/resources/ClearValue.h"
#include "core/resources/FormatInfo.h"

namespace qa {
namespace {

/// What a packed type's fields require of the format.
enum class Fields : uint8_t { Any, Rgb, RgbFloat, Rgba, DepthStencil };

struct TypeFields {
  ClientTypeCode type;
  Fields fields;
};

// A packed type missing from this table falls back to Fields::Any, which accepts every format code
// except depth-stencil.
constexpr TypeFields kPackedTypes[] = {
    {TypeUnsignedByte332, Fields::Rgb},          {TypeUnsignedByte233Rev, Fields::Rgb},
    {TypeUnsignedShort565, Fields::Rgb},         {TypeUnsignedShort565Rev, Fields::Rgb},
    {TypeUnsignedInt10f11f11fRev, Fields::RgbFloat}, {TypeUnsignedInt5999Rev, Fields::RgbFloat},
    {TypeUnsignedShort4444, Fields::Rgba},       {TypeUnsignedShort4444Rev, Fields::Rgba},
    {TypeUnsignedShort5551, Fields::Rgba},       {TypeUnsignedShort1555Rev, Fields::Rgba},
    {TypeUnsignedInt8888, Fields::Rgba},         {TypeUnsignedInt8888Rev, Fields::Rgba},
    {TypeUnsignedInt1010102, Fields::Rgba},      {TypeUnsignedInt2101010Rev, Fields::Rgba},
    {TypeUnsignedInt248, Fields::DepthStencil},  {TypeFloat32UnsignedInt248Rev, Fields::DepthStencil},
};

Fields fieldsOf(ClientTypeCode type) {
  for (const TypeFields& row : kPackedTypes)
    if (row.type == type)
      return row.fields;
  return Fields::Any;
}

// Relies on the integer format codes being contiguous, with these two as the first and last.
bool isIntegerFormat(ClientFormatCode format) {
  return format >= FormatClassRgbaInteger && format <= FormatClassBgrInteger;
}

bool fieldsFit(Fields fields, ClientFormatCode format) {
  switch (fields) {
  case Fields::Any:
    return format != FormatClassDepthStencil;
  case Fields::Rgb:
    return format == FormatClassRgb || format == FormatClassRgbInteger || format == FormatClassBgr ||
           format == FormatClassBgrInteger;
  case Fields::RgbFloat:
    // Refusing the integer formats here matters, because the float test in
    // validateTexImageFormatType does not cover the two packed float types.
    return format == FormatClassRgb;
  case Fields::Rgba:
    return format == FormatClassRgba || format == FormatClassBgra || format == FormatClassAbgr ||
           format == FormatClassRgbaInteger || format == FormatClassBgraInteger;
  case Fields::DepthStencil:
    return format == FormatClassDepthStencil;
  }
  return false;
}

} // namespace

GLenum validateTexImageFormatType(const GlContext*, GLenum format, GLenum type, TexTransferKind) {
  ClientFormatCode formatCode = 0;
  ClientTypeCode typeCode = TypeNone;
  // The bitmap type has a code of its own but is refused like an unknown enum.
  if (!clientFormatCodeOf(format, formatCode) || !clientTypeCodeOf(type, typeCode) || typeCode == TypeBitmap)
    return GL_INVALID_ENUM;
  const bool floatType = typeCode == TypeHalfFloat || typeCode == TypeFloat;
  if (isIntegerFormat(formatCode) && floatType)
    return GL_INVALID_OPERATION;
  // For example, GL_RGBA with GL_UNSIGNED_SHORT_5_6_5 looks up Fields::Rgb, which does not list
  // RGBA, and so gives GL_INVALID_OPERATION.
  return fieldsFit(fieldsOf(typeCode), formatCode) ? 0 : GL_INVALID_OPERATION;
}

} // namespace qa
