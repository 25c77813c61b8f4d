// GL enum values of the format space that the core-profile Khronos header
// does not define: the compatibility base and sized formats (alpha,
// luminance, intensity), the signed-normalised base formats, the
// floating-point alpha, luminance and intensity formats and the compressed
// formats of extensions outside the core profile.
#pragma once

#include <GL/glcorearb.h>

namespace qa {

// The kGl prefix keeps these names apart from the GL_ macros that EglImageTargets.cpp also pulls
// in through glext.h; a constant spelled GL_SLUMINANCE would be rewritten by the preprocessor
// there. The values are fixed by the GL registry and reach the code from applications, so none may
// be renumbered.
constexpr GLenum kGlAlpha = 0x1906;
constexpr GLenum kGlLuminance = 0x1909;
constexpr GLenum kGlLuminanceAlpha = 0x190A;
constexpr GLenum kGlIntensity = 0x8049;
constexpr GLenum kGlRedSnorm = 0x8F90;
constexpr GLenum kGlRgSnorm = 0x8F91;
constexpr GLenum kGlRgbSnorm = 0x8F92;
constexpr GLenum kGlRgbaSnorm = 0x8F93;
constexpr GLenum kGlAlpha4 = 0x803B;
constexpr GLenum kGlAlpha8 = 0x803C;
constexpr GLenum kGlAlpha12 = 0x803D;
constexpr GLenum kGlAlpha16 = 0x803E;
constexpr GLenum kGlLuminance4 = 0x803F;
constexpr GLenum kGlLuminance8 = 0x8040;
constexpr GLenum kGlLuminance12 = 0x8041;
constexpr GLenum kGlLuminance16 = 0x8042;
// The digits are bits per component, so 6 and 2 fill one byte here, while 12 and 4 fill two.
constexpr GLenum kGlLuminance4Alpha4 = 0x8043;
constexpr GLenum kGlLuminance6Alpha2 = 0x8044;
constexpr GLenum kGlLuminance8Alpha8 = 0x8045;
constexpr GLenum kGlLuminance12Alpha4 = 0x8046;
constexpr GLenum kGlLuminance12Alpha12 = 0x8047;
constexpr GLenum kGlLuminance16Alpha16 = 0x8048;
// The sized values start at 0x804A because 0x8049, just before them, is the unsized kGlIntensity.
constexpr GLenum kGlIntensity4 = 0x804A;
constexpr GLenum kGlIntensity8 = 0x804B;
constexpr GLenum kGlIntensity12 = 0x804C;
constexpr GLenum kGlIntensity16 = 0x804D;
// Generic compressed formats name no block layout; the implementation picks one, so block sizes
// can't be derived from these four values.
constexpr GLenum kGlCompressedAlpha = 0x84E9;
constexpr GLenum kGlCompressedLuminance = 0x84EA;
constexpr GLenum kGlCompressedLuminanceAlpha = 0x84EB;
constexpr GLenum kGlCompressedIntensity = 0x84EC;
constexpr GLenum kGlSluminance = 0x8C46;
constexpr GLenum kGlSluminance8 = 0x8C47;
// The alpha pair lies numerically below the plain pair, so list order is not value order and a
// range test has to start at 0x8C44.
constexpr GLenum kGlSluminanceAlpha = 0x8C44;
constexpr GLenum kGlSluminance8Alpha8 = 0x8C45;
constexpr GLenum kGlCompressedSluminance = 0x8C4A;
constexpr GLenum kGlCompressedSluminanceAlpha = 0x8C4B;
constexpr GLenum kGlAlpha32f = 0x8816;
constexpr GLenum kGlIntensity32f = 0x8817;
constexpr GLenum kGlLuminance32f = 0x8818;
constexpr GLenum kGlLuminanceAlpha32f = 0x8819;
// Each 16-bit float value is its 32-bit counterpart plus 6, for example 0x8816 + 6 = 0x881C for
// alpha.
constexpr GLenum kGlAlpha16f = 0x881C;
constexpr GLenum kGlIntensity16f = 0x881D;
constexpr GLenum kGlLuminance16f = 0x881E;
constexpr GLenum kGlLuminanceAlpha16f = 0x881F;
constexpr GLenum kGlCompressedSrgbS3tcDxt1 = 0x8C4C;
constexpr GLenum kGlCompressedSrgbAlphaS3tcDxt1 = 0x8C4D;
constexpr GLenum kGlCompressedSrgbAlphaS3tcDxt3 = 0x8C4E;
constexpr GLenum kGlCompressedSrgbAlphaS3tcDxt5 = 0x8C4F;
constexpr GLenum kGlCompressedRgbFxt1 = 0x86B0;
constexpr GLenum kGlCompressedRgbaFxt1 = 0x86B1;
constexpr GLenum kGlEtc1Rgb8 = 0x8D64;
constexpr GLenum kGlCompressedRgbaAstc3x3x3 = 0x93C0;
constexpr GLenum kGlCompressedRgbaAstc4x3x3 = 0x93C1;
constexpr GLenum kGlCompressedRgbaAstc4x4x3 = 0x93C2;
constexpr GLenum kGlCompressedRgbaAstc4x4x4 = 0x93C3;
constexpr GLenum kGlCompressedRgbaAstc5x4x4 = 0x93C4;
constexpr GLenum kGlCompressedRgbaAstc5x5x4 = 0x93C5;
constexpr GLenum kGlCompressedRgbaAstc5x5x5 = 0x93C6;
constexpr GLenum kGlCompressedRgbaAstc6x5x5 = 0x93C7;
constexpr GLenum kGlCompressedRgbaAstc6x6x5 = 0x93C8;
constexpr GLenum kGlCompressedRgbaAstc6x6x6 = 0x93C9;
// The sRGB block sizes follow the linear ones in the same order at a distance of 0x20: 5x5x5 is
// 0x93C6 linear and 0x93E6 here.
constexpr GLenum kGlCompressedSrgb8Alpha8Astc3x3x3 = 0x93E0;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc4x3x3 = 0x93E1;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc4x4x3 = 0x93E2;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc4x4x4 = 0x93E3;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc5x4x4 = 0x93E4;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc5x5x4 = 0x93E5;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc5x5x5 = 0x93E6;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc6x5x5 = 0x93E7;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc6x6x5 = 0x93E8;
constexpr GLenum kGlCompressedSrgb8Alpha8Astc6x6x6 = 0x93E9;

} // namespace qa
