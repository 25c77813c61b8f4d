// Clear-value packing: one pixel of client data, as an application hands it
// to a buffer or texture clear with its format and type, turned into the
// bytes of one texel of a sized internal format. A pure conversion: no GL
// state is read or written and nothing is reported; a request the packer
// cannot serve leaves the destination untouched.
//
// The family: packClearValue maps the internal format to its FormatId and
// dispatches on the client format code to a kernel; a kernel decodes the
// client components by the type code into a ClearComponents block and
// hands it to one store routine, which writes the texel.
#pragma once

#include "core/resources/FormatInfo.h"
#include "core/resources/HalfFloat.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

/// The code that stands for a client format enum; the FormatClass values
/// 0-27 (codes 11-16 are the integer formats).
using ClientFormatCode = uint8_t;

/// The destination of a packed value: four 32-bit words.
constexpr uint32_t kClearValueBytes = 16;

/// Four decoded components, 0 red, 1 green, 2 blue, 3 alpha: floats from
/// the float kernels, 32-bit integers from the integer, stencil and
/// depth-stencil kernels (depth word in slot 0, stencil in slot 1).
union ClearComponents {
  float f[4];
  uint32_t u[4];
};

/// The code of a client format enum; false for an enum with no code.
/// GL_GREEN_INTEGER and GL_BLUE_INTEGER share GL_RED_INTEGER's code.
bool clientFormatCodeOf(GLenum format, ClientFormatCode& code);

/// The code of a client type enum; false for an enum with no code.
bool clientTypeCodeOf(GLenum type, ClientTypeCode& code);

/// The FormatId the packer knows an internal format by, or kNoFormatId.
FormatId clearFormatIdOf(GLenum internalFormat);

/// Bytes of one packed texel of internalFormat; 0 for a format the packer
/// does not know.
uint32_t clearTexelBytes(GLenum internalFormat);

/// Packs the client pixel at data (format and type codes; only their low
/// 8 bits count) as a texel of internalFormat at destination, which has
/// room for kClearValueBytes. Writes only the texel's bytes, and nothing
/// for an unknown internal format, a format without a kernel, GL_BITMAP or
/// a type code above 24.
void packClearValue(uint32_t format, uint32_t type, GLenum internalFormat, void* destination, const void* data);

/// The kernels, one per client format that has one: each decodes the
/// client pixel by its type code and calls one store routine with target,
/// or returns without writing.
void packClearValueRed(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueGreen(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueBlue(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueAlpha(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRg(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRgb(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueBgr(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRgba(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueBgra(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueDepth(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRedInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRgInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRgbInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueBgrInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueRgbaInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueBgraInteger(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueStencil(uint32_t type, FormatId target, void* destination, const void* data);
void packClearValueDepthStencil(uint32_t type, FormatId target, void* destination, const void* data);

/// The store routines: each writes the texel of target from the slots,
/// as many slots as target has components, and nothing for a FormatId the
/// packer does not know or a target its components cannot reach.
void storeClearTexelFromFloat(FormatId target, void* destination, const ClearComponents* components);
void storeClearTexelFromInteger(FormatId target, void* destination, const ClearComponents* components);
void storeClearTexelFromStencil(FormatId target, void* destination, const ClearComponents* components);
void storeClearTexelFromDepthStencil(FormatId target, void* destination, const ClearComponents* components);

/// The packer's encode to 16-bit floats (halfToFloat decodes): drops the
/// low mantissa bits of values in range, gives infinity of the sign beyond
/// the range, keeps NaN a NaN and makes denormals below 2^-14.
uint16_t floatToHalf(float value);

} // namespace qa
