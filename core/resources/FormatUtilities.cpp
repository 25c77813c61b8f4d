// The format utilities of sampling, image units and client types, and the
// fog factor table.
#include "core/resources/FormatUtilities.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/ImageFormats.h"
#include "core/resources/PackedFloatCodec.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// The surface layouts whose border colours need clamping.
constexpr int16_t kR11fG11fB10fLayout = 350;
constexpr int16_t kRgb10A2uiLayout = 390;
constexpr GLenum kGlColorIndex = 0x1900;

/// The integer (not the 32-bit float) depth formats, whose border colour
/// follows the depth texture mode.
bool isIntegerDepthFormat(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_DEPTH_STENCIL:
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_COMPONENT16:
  case GL_DEPTH_COMPONENT24:
  case GL_DEPTH_COMPONENT32:
  case GL_DEPTH24_STENCIL8:
    return true;
  default:
    return false;
  }
}

/// The descriptor of what a texture samples: the image of the lowest
/// verified level of face 0 (level 0 when none is verified).
const PixelFormatDescriptor* sampledDescriptor(const TextureObject* texture) {
  // A count of trailing zeros is undefined for 0, so an empty mask is sent to level 0 by the
  // conditional. A mask of 0b1100 gives level 2.
  uint32_t verified = texture->faces[0].verifiedLevelMask;
  uint32_t level = verified ? uint32_t(__builtin_ctz(verified)) : 0;
  return textureImage(texture, 0, level)->format;
}

FogExpPair fogPairs[kFogExpPairCount];

/// Fills fogPairs at load: 48 lines through the breakpoints that split
/// each octave of 1 + x over [1, 8) into 16 parts, then {0, 0}.
struct FogExpTableBuilder {
  FogExpTableBuilder() {
    double a = 0.0;
    for (uint32_t i = 0; i + 1 < kFogExpPairCount; ++i) {
      // Adding to the bits of 1.0f advances the top four mantissa bits and carries into the
      // exponent. i = 0 gives 1.0625, so b = 0.0625; i = 15 gives 2, so b = 1; i = 47 gives 8, so
      // b = 7.
      double b = double(floatFromBits(floatBits(1.0f) + ((i + 1) << 19))) - 1.0;
      double expA = std::exp(-a);
      double expB = std::exp(-b);
      // The line through (a, exp(-a)) and (b, exp(-b)). Neighbouring lines share an endpoint, so
      // the approximation has no jumps beyond rounding.
      fogPairs[i] = {float((expA * b - a * expB) / (b - a)), float((expB - expA) / (b - a))};
      a = b;
    }
    fogPairs[kFogExpPairCount - 1] = {0.0f, 0.0f};
    fogPairs[0].intercept = 1.0f;
  }
};

// The constructor runs during this translation unit's dynamic initialisation; a static initialiser
// elsewhere that runs earlier would still read zeros from the table.
const FogExpTableBuilder buildFogExpTable;

} // namespace

// Other files get a const reference to the array, so the builder above stays its only writer.
const FogExpPair (&fogExpTable)[kFogExpPairCount] = fogPairs;

GLenum getTexImageBaseFormat(const PixelFormatDescriptor* descriptor,
                             const TextureObject* texture) {
  // The texture may be null, which skips the depth rule; the palette look-up below relies on that.
  if (texture && texture->depthStencilPlane == 0 && descriptor->depthBits)
    return texture->depthTextureMode;
  return descriptor->baseFormat;
}

void adjustBorderColorForFormat(GlContext* ctx, const TextureObject* texture,
                                const uint32_t source[4], uint32_t destination[4]) {
  uint32_t level = texture->baseLevel < 0 ? 0 : uint32_t(texture->baseLevel);
  uint32_t levels = ctx->info.limits.textureLevelCount;
  // The test for a nonzero count keeps levels - 1 from wrapping to a huge level when the limit is
  // 0.
  if (levels && level >= levels)
    level = levels - 1;
  const PixelFormatDescriptor* descriptor = textureImage(texture, 0, level)->format;
  GLenum base = getTexImageBaseFormat(descriptor, texture);
  // An indexed image has no colour components of its own, so the palette's format decides how the
  // border is spread.
  if (base == kGlColorIndex)
    base = getTexImageBaseFormat(texture->palette.format, nullptr);
  // Copying all four words first lets each rule below overwrite just the components it changes;
  // the rest pass through bit for bit.
  for (int i = 0; i < 4; ++i)
    destination[i] = source[i];
  uint32_t& r = destination[0];
  // Red carries the depth border value. Luminance and intensity both spread it to all four words,
  // alpha mode moves it to the last word alone, and any other mode keeps the copy. The return
  // skips the colour rules, which would leave luminance with the sampler's alpha.
  if (isIntegerDepthFormat(texture->internalFormat)) {
    if (base == kGlLuminance || base == kGlIntensity)
      destination[1] = destination[2] = destination[3] = r;
    else if (base == kGlAlpha)
      destination[3] = r;
    return;
  }
  if (base == kGlLuminance || base == kGlLuminanceAlpha)
    destination[1] = destination[2] = r;
  else if (base == kGlIntensity)
    destination[1] = destination[2] = destination[3] = r;
  // This format stores unsigned floats, so -0.5 becomes 0. Alpha is not touched, and a NaN stays
  // because it fails the comparison.
  if (descriptor->formatId == kR11fG11fB10fLayout) {
    for (int i = 0; i < 3; ++i)
      if (floatFromBits(destination[i]) < 0.0f)
        destination[i] = floatBits(0.0f);
  }
  // The words are unsigned integers here, limited to what 10-bit colour and 2-bit alpha can hold:
  // {2000, 5, 1023, 7} becomes {1023, 5, 1023, 3}.
  if (descriptor->formatId == kRgb10A2uiLayout) {
    for (int i = 0; i < 3; ++i)
      if (destination[i] > 1023)
        destination[i] = 1023;
    if (destination[3] > 3)
      destination[3] = 3;
  }
}

bool updateTextureForSampling(GlContext* ctx, TextureObject* texture) {
  if (sampledDescriptor(texture)->depthBits)
    return false;
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    // One marked face is enough to act on, because generateMipmaps itself visits every face with a
    // regeneration mask.
    if (texture->faces[f].mipmapRegenerate) {
      generateMipmaps(ctx, texture, texture->baseLevel);
      return true;
    }
  }
  return false;
}

uint32_t getImageFormatCode(bool postProcessPassFlag, GLenum internalFormat) {
  // Codes start at 1, which leaves 0 free to mean no code.
  for (uint32_t code = 1; code <= kImageFormatCodeCount; ++code) {
    const ImageFormatInfo& row = *imageFormatInfo(code);
    if (row.internalFormat == internalFormat)
      return !row.internalOnly || postProcessPassFlag ? code : 0;
  }
  return 0;
}

uint32_t componentTypeByteSize(uint32_t clientTypeCode) {
  switch (clientTypeCode) {
  // A packed type counts as one element holding the whole pixel, so type 10 (565) is 2 bytes, not
  // three components.
  case 2: case 3: case 6: case 10: case 11: case 12: case 16: case 17: case 18:
    return 2;
  case 4: case 5: case 7: case 13: case 14: case 19: case 20: case 21: case 22: case 23: case 25:
    return 4;
  case TypeFloat32UnsignedInt248Rev:
    return 8;
  // Besides the byte types this catches bitmaps, the 8-bit packed types and every unlisted code,
  // TypeNone included.
  default:
    return 1;
  }
}

void fetchRgb9e5Texel(GlContext*, const void* texel, double outRgba[4]) {
  uint32_t w;
  std::memcpy(&w, texel, sizeof w);
  float components[3];
  decodeSharedExponent(w, components);
  // Red is the low field, the decoder's component 2.
  outRgba[0] = double(components[2]);
  outRgba[1] = double(components[1]);
  outRgba[2] = double(components[0]);
  outRgba[3] = 1.0;
}

const PixelFormatDescriptor* nullImageHook(GlContext*, GLenum, GLenum) { return nullptr; }

float fogExpLookup(float x) {
  if (x <= 0.0f)
    return 1.0f;
  // A NaN fails both range tests; it must not index the table.
  if (!(x < 7.0f))
    return 0.0f;
  // Positive floats order like their bit patterns, so the difference counts sixteenths of an
  // octave and inverts the builder's breakpoints. For x = 0.5 the bits of 1.5 and 1.0 differ by
  // 0x400000, which gives index 8, the line over [0.5, 0.5625).
  uint32_t index = (floatBits(1.0f + x) - floatBits(1.0f)) >> 19;
  const FogExpPair& pair = fogExpTable[index];
  return pair.intercept + x * pair.slope;
}

} // namespace qa
