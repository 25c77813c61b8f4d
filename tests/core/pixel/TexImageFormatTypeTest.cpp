// The client format and type check and the checks that end in it: each
// case's code, the kinds it reduces to, and the exact message it posts with
// debug output on (none with it off). Enum values in the messages are the
// GL enums in decimal.
#include "TransferCheckFixture.h"

#include "core/pixel/TexImageValidation.h"

#include <GL/glext.h>

namespace qa {
namespace {

// These are GL enum values given as hex, while the expected messages show them in decimal:
// kLuminance 0x1909 appears as 6409, kHalfFloatOes 0x8D61 as 36193 and kDepthPlaneType 0x14FF as
// 5375. A changed value here needs the matching message text changed too.
constexpr GLenum kColorIndex = 0x1900;
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kAlphaInteger = 0x8D97;
constexpr GLenum kBitmap = 0x1A00;
constexpr GLenum kHalfFloatOes = 0x8D61;
constexpr GLenum kDepthPlaneType = 0x14FF;
constexpr GLenum kSrgbAlphaExt = 0x8C42;
constexpr GLenum kColorIndex8 = 0x80E5;
// All ones rather than zero, because 0 is a real kind: colour index reduces to format kind 0, and
// a case must be able to expect that.
constexpr uint32_t kUnchanged = 0xFFFFFFFFu;
// Negative, so it cannot collide with an extension index. This is why the extension field is a
// signed integer that is converted to ExtensionIndex only once the case is known to name one.
constexpr int32_t kNoExtension = -1;

/// A case of the format and type check: where, what, and what comes back.
struct FormatTypeCase {
  const char* what;
  TransferApi api;
  GLenum format;
  GLenum type;
  // The operation is part of the rule, not just context. GL_RGBA_INTEGER with GL_UNSIGNED_BYTE
  // reduces to kinds 11 and 1 for PixelOpTexImage, yet gives GL_INVALID_OPERATION for
  // PixelOpDrawPixels.
  uint32_t op;
  // Zero means the pair is accepted; otherwise this is the GL error code the check returns.
  GLenum error;
  // Compared in full, and empty when nothing may be posted. The numbers in the text depend on how
  // far the reduction got: RGB with 4444 prints the kinds 11 and 5, while the OES half float
  // without its extension prints the type's enum 36193 beside the format's kind 7.
  const char* message;
  /// The kinds written back; kUnchanged where the argument keeps its enum.
  uint32_t formatKind;
  // Separate from formatKind because the format is reduced first and the check can stop between
  // the two. GL_RGBA with type 0x1234 comes back as format 7 with the type still 0x1234, whereas
  // an incompatible pair such as RGB with 4444 comes back with both reduced, to 5 and 11.
  uint32_t typeKind;
  int32_t extension = kNoExtension;
  // Read only when extension names one; otherwise the loop leaves the extension state alone.
  bool extensionOn = false;
};

using FormatTypeCheck = TransferCheckTest;

// One loop drives the whole table. Since the check overwrites its format and type arguments, a
// case verifies four results of a single call: the code, the message and the two values left in
// the arguments.
TEST_F(FormatTypeCheck, EachRuleGivesItsCodeMessageAndKinds) {
  // Many rows come in pairs that differ in one input, so the changed verdict can be put down to
  // that input. RGB with 8888 reversed is refused for PixelOpTexImage and accepted for
  // PixelOpCopyTexSubImage; depth-stencil bytes give GL_INVALID_ENUM on Compat and
  // GL_INVALID_OPERATION on Es3. When adding a rule, add both sides of it.
  const FormatTypeCase cases[] = {
      {"core: luminance is gone", TransferApi::Core, kLuminance, GL_UNSIGNED_BYTE, PixelOpTexImage, GL_INVALID_ENUM,
       "for this context version, the provided <format> 6409 is invalid.", kUnchanged, kUnchanged},
      {"compat: luminance", TransferApi::Compat, kLuminance, GL_UNSIGNED_BYTE, PixelOpTexImage, 0, "", 22, 1},
      {"RGB with 4444", TransferApi::Compat, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, PixelOpTexImage,
       GL_INVALID_OPERATION, "provided <type> 11 and <format> 5 are incompatible.", 5, 11},
      {"draw integer", TransferApi::Compat, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, PixelOpDrawPixels,
       GL_INVALID_OPERATION, "for provided integer format <format> 36249, the <type> 5121 is inappropriate.",
       kUnchanged, kUnchanged},
      {"draw integer float", TransferApi::Compat, GL_RGBA_INTEGER, GL_FLOAT, PixelOpDrawPixels, GL_INVALID_ENUM,
       "for provided integer format <format> 36249, the <type> 5126 is inappropriate.", kUnchanged, kUnchanged},
      {"texture integer float", TransferApi::Compat, GL_RGBA_INTEGER, GL_FLOAT, PixelOpTexImage, GL_INVALID_ENUM,
       "for provided integer format <format> 36249, the <type> 5126 is inappropriate.", kUnchanged, kUnchanged},
      {"kind 6 integer half float", TransferApi::Compat, GL_RG_INTEGER, GL_HALF_FLOAT, PixelOpReserved,
       GL_INVALID_OPERATION, "for provided integer format <format> 33320, the <type> 5131 is inappropriate.",
       kUnchanged, kUnchanged},
      {"texture integer bytes", TransferApi::Compat, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, PixelOpTexImage, 0, "", 11,
       1},
      {"green integer shares red's kind", TransferApi::Compat, GL_GREEN_INTEGER, GL_SHORT, PixelOpReadPixels, 0, "",
       14, 2},
      {"alpha integer", TransferApi::Compat, kAlphaInteger, GL_UNSIGNED_BYTE, PixelOpTexImage, GL_INVALID_OPERATION,
       "invalid <format> 36247 has been provided.", kUnchanged, kUnchanged},
      {"desktop depth-stencil bytes", TransferApi::Compat, GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE, PixelOpTexImage,
       GL_INVALID_ENUM,
       "for <format> 34041 the provided <type> must be either GL_UNSIGNED_INT_24_8_EXT or "
       "GL_FLOAT_32_UNSIGNED_INT_24_8_REV.",
       kUnchanged, kUnchanged},
      {"ES depth-stencil bytes", TransferApi::Es3, GL_DEPTH_STENCIL, GL_UNSIGNED_BYTE, PixelOpTexImage,
       GL_INVALID_OPERATION,
       "for <format> 34041 the provided <type> must be either GL_UNSIGNED_INT_24_8_EXT or "
       "GL_FLOAT_32_UNSIGNED_INT_24_8_REV.",
       kUnchanged, kUnchanged},
      {"depth-stencil 24/8", TransferApi::Compat, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, PixelOpTexImage, 0, "", 27,
       23},
      {"draw depth-stencil without stencil", TransferApi::Compat, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
       PixelOpDrawPixels, GL_INVALID_OPERATION, "invalid <format> 34041 provided.", kUnchanged, kUnchanged},
      {"draw stencil without stencil", TransferApi::Compat, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, PixelOpDrawPixels,
       GL_INVALID_OPERATION, "invalid <format> 6401 provided.", kUnchanged, kUnchanged},
      {"stencil texture without the extensions", TransferApi::Compat, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       PixelOpTexImage, GL_INVALID_ENUM, "invalid <format> 6401 provided.", kUnchanged, kUnchanged,
       Ext_GL_ARB_stencil_texturing, false},
      {"stencil texture with stencil texturing", TransferApi::Compat, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       PixelOpTexImage, 0, "", 25, 1, Ext_GL_ARB_stencil_texturing, true},
      {"stencil read needs no extension", TransferApi::Compat, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, PixelOpReadPixels,
       0, "", 25, 1, Ext_GL_ARB_stencil_texturing, false},
      {"colour index read into RGBA", TransferApi::Compat, kColorIndex, GL_UNSIGNED_BYTE, PixelOpReadPixels,
       GL_INVALID_OPERATION, "extension not supported or incompatible <type> 1 and <format> 0.", 0, 1},
      {"colour index texture", TransferApi::Compat, kColorIndex, GL_UNSIGNED_BYTE, PixelOpTexImage, 0, "", 0, 1},
      {"unknown format", TransferApi::Compat, 0x1234, GL_UNSIGNED_BYTE, PixelOpTexImage, GL_INVALID_ENUM,
       "non-integer <format> 4660 has been provided.", kUnchanged, kUnchanged},
      {"unknown type", TransferApi::Compat, GL_RGBA, 0x1234, PixelOpTexImage, GL_INVALID_ENUM,
       "invalid <type> 4660 has been provided.", 7, kUnchanged},
      {"half float OES without it", TransferApi::Es2, GL_RGBA, kHalfFloatOes, PixelOpTexImage, GL_INVALID_ENUM,
       "extension not supported or incompatible <type> 36193 and <format> 7.", 7, kUnchanged,
       Ext_GL_OES_texture_half_float, false},
      {"half float OES with it", TransferApi::Es2, GL_RGBA, kHalfFloatOes, PixelOpTexImage, 0, "", 7, 6,
       Ext_GL_OES_texture_half_float, true},
      {"ES float without the extension", TransferApi::Es2, GL_RGBA, GL_FLOAT, PixelOpTexImage, GL_INVALID_ENUM,
       "extension not supported or incompatible <type> 5126 and <format> 7.", 7, kUnchanged,
       Ext_GL_OES_texture_float, false},
      {"ES float with the extension", TransferApi::Es2, GL_RGBA, GL_FLOAT, PixelOpTexImage, 0, "", 7, 7,
       Ext_GL_OES_texture_float, true},
      {"desktop float needs nothing", TransferApi::Compat, GL_RGBA, GL_FLOAT, PixelOpTexImage, 0, "", 7, 7,
       Ext_GL_OES_texture_float, false},
      {"depth plane type on depth", TransferApi::Compat, GL_DEPTH_COMPONENT, kDepthPlaneType, PixelOpTexImage, 0, "",
       26, 25},
      {"depth plane type outside depth, desktop", TransferApi::Compat, GL_RGBA, kDepthPlaneType, PixelOpTexImage,
       GL_INVALID_ENUM, "extension not supported or incompatible <type> 5375 and <format> 7.", 7, kUnchanged},
      {"depth plane type outside depth, ES", TransferApi::Es3, GL_RGBA, kDepthPlaneType, PixelOpTexImage,
       GL_INVALID_OPERATION, "extension not supported or incompatible <type> 5375 and <format> 7.", 7, kUnchanged},
      {"bitmap of RGBA", TransferApi::Compat, GL_RGBA, kBitmap, PixelOpDrawPixels, GL_INVALID_ENUM,
       "extension not supported or incompatible <type> 6656 and <format> 7.", 7, kUnchanged},
      {"bitmap of colour index", TransferApi::Compat, kColorIndex, kBitmap, PixelOpDrawPixels, 0, "", 0, 8},
      {"3-3-2 of RGBA", TransferApi::Compat, GL_RGBA, GL_UNSIGNED_BYTE_3_3_2, PixelOpTexImage, GL_INVALID_OPERATION,
       "extension not supported or incompatible <type> 32818 and <format> 7.", 7, kUnchanged},
      {"5-6-5 of RGB integer", TransferApi::Compat, GL_RGB_INTEGER, GL_UNSIGNED_SHORT_5_6_5, PixelOpTexImage, 0, "",
       12, 10},
      {"11-11-10 float of BGR", TransferApi::Compat, GL_BGR, GL_UNSIGNED_INT_10F_11F_11F_REV, PixelOpTexImage,
       GL_INVALID_OPERATION, "extension not supported or incompatible <type> 35899 and <format> 6.", 6, kUnchanged},
      {"24/8 of RGBA", TransferApi::Compat, GL_RGBA, GL_UNSIGNED_INT_24_8, PixelOpTexImage, GL_INVALID_OPERATION,
       "extension not supported or incompatible <type> 34042 and <format> 7.", 7, kUnchanged},
      {"8888 reversed of RGB", TransferApi::Compat, GL_RGB, GL_UNSIGNED_INT_8_8_8_8_REV, PixelOpTexImage,
       GL_INVALID_OPERATION, "provided <type> 19 and <format> 5 are incompatible.", 5, 19},
      {"8888 reversed of RGB in a copy", TransferApi::Compat, GL_RGB, GL_UNSIGNED_INT_8_8_8_8_REV,
       PixelOpCopyTexSubImage, 0, "", 5, 19},
      {"8888 reversed of BGR in a copy", TransferApi::Compat, GL_BGR, GL_UNSIGNED_INT_8_8_8_8_REV,
       PixelOpCopyTexSubImage, 0, "", 6, 19},
      {"2-10-10-10 of RGB without the extension", TransferApi::Es3, GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV,
       PixelOpTexImage, GL_INVALID_OPERATION, "provided <type> 22 and <format> 5 are incompatible.", 5, 22,
       Ext_GL_EXT_texture_type_2_10_10_10_REV, false},
      {"2-10-10-10 of RGB with the extension", TransferApi::Es3, GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV,
       PixelOpTexImage, 0, "", 5, 22, Ext_GL_EXT_texture_type_2_10_10_10_REV, true},
  };
  for (const FormatTypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* ctx = context(c.api);
    // Cases that depend on an extension state both its name and its setting, so their result does
    // not hang on what the context starts with.
    if (c.extension != kNoExtension)
      setExtension(ctx, ExtensionIndex(c.extension), c.extensionOn);
    // The colour index read case needs a known colour buffer to be refused against: with RGBA8
    // bound for reading it gives GL_INVALID_OPERATION, while the same format and type pass as a
    // texture upload.
    setReadBuffer(ctx, row(PixelFormatRow::Rgba8));
    // The two draw cases for stencil and depth-stencil expect GL_INVALID_OPERATION, which holds
    // only while the draw buffer has no stencil. The opposite state is covered by
    // DrawingStencilNeedsAStencilBuffer.
    setDrawStencil(ctx, false);
    // Copies, because the check takes both by reference and writes kinds into them; the case keeps
    // the original enums for the comparison below.
    uint32_t format = c.format;
    uint32_t type = c.type;
    EXPECT_EQ(validateTexImageFormatType(ctx, format, type, c.op), c.error);
    EXPECT_EQ(takeMessage(), c.message);
    // A case marked kUnchanged must get its own enum back, so a check that reduces an argument too
    // early fails here even if its error code is right.
    EXPECT_EQ(format, c.formatKind == kUnchanged ? c.format : c.formatKind);
    EXPECT_EQ(type, c.typeKind == kUnchanged ? c.type : c.typeKind);
  }
}

// Runs both stencil formats against a draw buffer with and without stencil. Immediate drawing is
// refused without one and accepted with one; the list variant of the same call is accepted in both
// states.
TEST_F(FormatTypeCheck, DrawingStencilNeedsAStencilBuffer) {
  GlContext* ctx = context(TransferApi::Compat);
  const GLenum formats[] = {GL_STENCIL_INDEX, GL_DEPTH_STENCIL};
  // Paired with formats by index: stencil index goes with bytes, and depth-stencil with the packed
  // 24/8 type. Crossing them would test type compatibility instead, since depth-stencil with bytes
  // is refused whatever the buffer holds.
  const GLenum types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_24_8};
  for (int i = 0; i < 2; ++i) {
    for (bool stencil : {false, true}) {
      setDrawStencil(ctx, stencil);
      uint32_t format = formats[i];
      uint32_t type = types[i];
      EXPECT_EQ(validateTexImageFormatType(ctx, format, type, PixelOpDrawPixels),
                stencil ? 0u : GLenum(GL_INVALID_OPERATION))
          << formats[i] << " stencil " << stencil;
      // Recorded into a display list, the call does not look at the buffer.
      format = formats[i];
      // Both arguments have to be loaded again, because the check before may have replaced them
      // with kinds. Passing a kind such as 25 back in as if it were GL_STENCIL_INDEX would test an
      // unknown format.
      type = types[i];
      EXPECT_EQ(validateTexImageFormatType(ctx, format, type, PixelOpDrawPixelsList), 0u) << formats[i];
    }
  }
  // Takes the text posted by the refused draws, which this test does not compare; the table above
  // pins its wording.
  takeMessage();
}

// Three calls that must fail still return their codes with debug output disabled, which shows that
// the code does not depend on the message being built. The message is read once at the end, so a
// text posted by one of the three would show up there.
TEST_F(FormatTypeCheck, NothingIsPostedWithDebugOutputOff) {
  GlContext* ctx = context(TransferApi::Core);
  ctx->debugOutput.debugOutputEnabled = 0;
  uint32_t format = kLuminance;
  uint32_t type = GL_UNSIGNED_BYTE;
  EXPECT_EQ(validateTexImageFormatType(ctx, format, type, PixelOpTexImage), GLenum(GL_INVALID_ENUM));
  format = GL_RGB;
  type = GL_UNSIGNED_SHORT_4_4_4_4;
  EXPECT_EQ(validateTexImageFormatType(ctx, format, type, PixelOpTexImage), GLenum(GL_INVALID_OPERATION));
  // Fresh variables, since the RGB with 4444 call reduces format and type to kinds before it
  // refuses them.
  uint32_t f = GL_RGBA;
  uint32_t t = GL_UNSIGNED_BYTE;
  // Everything here is acceptable except the border of 1, which a core context refuses with
  // GL_INVALID_VALUE.
  EXPECT_EQ(validateTexImageDimensions(ctx, GL_RGBA8, 4, 4, 1, 1, f, t), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(takeMessage(), "");
  // The checks record nothing either.
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

/// A case of the size, border and internal format checks.
struct DimensionCase {
  const char* what;
  TransferApi api;
  // May also hold a plain component count: 4 is accepted on a compatibility context and refused on
  // a core one.
  GLenum internalFormat;
  // Width and height may be negative here, as one case passes -1 to reach the range check.
  int32_t width, height, border;
  GLenum format, type;
  GLenum error;
  // Unlike in the format and type table, an empty text does not imply success: several internal
  // format mismatches return GL_INVALID_OPERATION or GL_INVALID_ENUM and post nothing.
  const char* message;
  int32_t extension = kNoExtension;
  bool extensionOn = false;
};

// The order of the checks shows in which error wins. The first case has two faults on a core
// context, internal format 4 and border 1, and expects the internal format's GL_INVALID_ENUM, not
// the border's GL_INVALID_VALUE. The last case is valid up to the pair RGB with 4444, so its
// message proves that the format and type check is reached from here.
TEST_F(FormatTypeCheck, SizesBorderAndInternalFormatsComeBeforeTheFormat) {
  // The border rule depends on the API: a compatibility context takes 0 and 1 and refuses 2, while
  // the core and ES cases already refuse 1. The colour index internal format passes only in the
  // row that has both a colour index format and sRGB off; changing either one gives
  // GL_INVALID_OPERATION.
  const DimensionCase cases[] = {
      {"core: internal format 4, border 1", TransferApi::Core, 4, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_INVALID_ENUM, "For this OpenGL version this <internalFormat> 4 is no longer accepted."},
      {"core: luminance internal format", TransferApi::Core, kLuminance, 4, 4, 0, GL_RED, GL_UNSIGNED_BYTE,
       GL_INVALID_ENUM, "For this OpenGL version this <internalFormat> 6409 is no longer accepted."},
      {"compat: internal format 4", TransferApi::Compat, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0, ""},
      // The text's "% i" is a space-flagged conversion followed by "s".
      {"core: border 1", TransferApi::Core, GL_RGBA8, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE,
       "<border>  1s not non-zero."},
      {"compat: border 1", TransferApi::Compat, GL_RGBA8, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, ""},
      {"compat: border 2", TransferApi::Compat, GL_RGBA8, 4, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE,
       "<border>  2s not non-zero."},
      {"ES: border 1", TransferApi::Es3, GL_RGBA8, 4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE,
       "<border>  1s not non-zero."},
      {"negative width", TransferApi::Compat, GL_RGBA8, -1, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE,
       "The provided <width> -1 or <height> 4 is negative or greater than the maximum allowed value."},
      {"colour index internal format from RGBA", TransferApi::Compat, kColorIndex8, 4, 4, 0, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, "", Ext_GL_EXT_sRGB, false},
      {"colour index internal format from colour index", TransferApi::Compat, kColorIndex8, 4, 4, 0, kColorIndex,
       GL_UNSIGNED_BYTE, 0, "", Ext_GL_EXT_sRGB, false},
      {"colour index internal format with sRGB on", TransferApi::Compat, kColorIndex8, 4, 4, 0, kColorIndex,
       GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, "", Ext_GL_EXT_sRGB, true},
      {"sRGB alpha format with sRGB on", TransferApi::Es2, GL_SRGB8_ALPHA8, 4, 4, 0, kSrgbAlphaExt,
       GL_UNSIGNED_BYTE, 0, "", Ext_GL_EXT_sRGB, true},
      {"sRGB alpha format with sRGB off", TransferApi::Es2, GL_SRGB8_ALPHA8, 4, 4, 0, kSrgbAlphaExt,
       GL_UNSIGNED_BYTE, GL_INVALID_ENUM, "non-integer <format> 35906 has been provided.", Ext_GL_EXT_sRGB, false},
      {"unsized integer internal format", TransferApi::Compat, GL_RGBA_INTEGER, 4, 4, 0, GL_RGBA_INTEGER,
       GL_UNSIGNED_BYTE, GL_INVALID_ENUM, ""},
      {"sized integer from a normalised format", TransferApi::Compat, GL_RGBA8UI, 4, 4, 0, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, ""},
      {"sized integer from an integer format", TransferApi::Compat, GL_RGB10_A2UI, 4, 4, 0, GL_RGBA_INTEGER,
       GL_UNSIGNED_INT_2_10_10_10_REV, 0, ""},
      {"normalised from an integer format", TransferApi::Compat, GL_RGBA8, 4, 4, 0, GL_RGBA_INTEGER,
       GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, ""},
      {"the format check last", TransferApi::Compat, GL_RGBA8, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4,
       GL_INVALID_OPERATION, "provided <type> 11 and <format> 5 are incompatible."},
  };
  for (const DimensionCase& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* ctx = context(c.api);
    if (c.extension != kNoExtension)
      setExtension(ctx, ExtensionIndex(c.extension), c.extensionOn);
    uint32_t format = c.format;
    uint32_t type = c.type;
    // The argument between height and border is fixed at 1, so no case here varies it. The reduced
    // kinds are not compared either; the format and type table does that.
    EXPECT_EQ(validateTexImageDimensions(ctx, c.internalFormat, c.width, c.height, 1, c.border, format, type),
              c.error);
    EXPECT_EQ(takeMessage(), c.message);
  }
}

// Checks the kind an accepted sRGB format leaves behind, which the table above does not look at:
// sRGB with alpha must come back as the same class as plain RGBA.
TEST_F(FormatTypeCheck, SrgbFormatsAreReadAsTheirLinearFormats) {
  GlContext* ctx = context(TransferApi::Es2);
  // Needed for acceptance: with this extension off, the same ES2 call stops with GL_INVALID_ENUM
  // for format 35906.
  setExtension(ctx, Ext_GL_EXT_sRGB, true);
  uint32_t format = kSrgbAlphaExt;
  uint32_t type = GL_UNSIGNED_BYTE;
  // Asserted rather than expected, because the kind is meaningful only if the call was accepted.
  ASSERT_EQ(validateTexImageDimensions(ctx, GL_SRGB8_ALPHA8, 4, 4, 1, 0, format, type), 0u);
  EXPECT_EQ(format, uint32_t(FormatClassRgba));
}

// Valid levels run from 0 to the context's level count minus one, and both ends are tested from
// each side: -1 and levels are refused, 0 and levels - 1 accepted.
TEST_F(FormatTypeCheck, PalettedLevelsNeedALevelOfTheContextAndNoBorder) {
  GlContext* ctx = context(TransferApi::Compat);
  // Converted to signed so that it can stand in the same column as level -1.
  const int32_t levels = int32_t(ctx->info.limits.textureLevelCount);
  // With a single level, levels - 1 would be 0 and the two accepted cases would be the same one.
  ASSERT_GT(levels, 1);
  struct Case {
    int32_t level, border;
    GLenum error;
  };
  // A border of 1 gives GL_INVALID_OPERATION here, although validateTexImageDimensions accepts
  // that border on the same kind of context and reports a bad one as GL_INVALID_VALUE.
  const Case cases[] = {
      {-1, 0, GL_INVALID_VALUE}, {levels, 0, GL_INVALID_VALUE}, {0, 1, GL_INVALID_OPERATION},
      {levels - 1, 0, 0},        {0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t format = GL_RGBA;
    uint32_t type = GL_UNSIGNED_BYTE;
    EXPECT_EQ(validateTexImageLevelFormatType(ctx, c.level, c.border, format, type), c.error)
        << c.level << " " << c.border;
  }
  uint32_t format = GL_RGB;
  uint32_t type = GL_UNSIGNED_SHORT_4_4_4_4;
  // Level and border are both valid, so the error can only come from the format and type pair:
  // this entry point has to run that check as well.
  EXPECT_EQ(validateTexImageLevelFormatType(ctx, 0, 0, format, type), GLenum(GL_INVALID_OPERATION));
  takeMessage();
}

// The target is an in-out argument like format and type: an accepted enum is replaced by an index,
// and its proxy form sets a flag as well. The 2D target becomes 1 and its proxy 13; the 1D target
// becomes 0 and its proxy 12.
TEST_F(FormatTypeCheck, ColourTablesTakeTwoTargetsTheirProxiesAndPowersOfTwo) {
  GlContext* ctx = context(TransferApi::Compat);
  struct Case {
    GLenum target;
    int32_t width;
    GLenum format;
    GLenum error;
    // The value target must hold afterwards. A refused target keeps its enum, which is why the 3D
    // case expects GL_TEXTURE_3D here.
    uint32_t targetIndex;
    bool proxy;
  };
  // Width 12 is refused for having two bits set. Width 0 has its own row because the usual test, w
  // & (w - 1), gives 0 for it just as for 16. Width 1 counts as a power of two. The refused widths
  // still expect target index 1, so the target has to be reduced even when the width fails.
  const Case cases[] = {
      {GL_TEXTURE_2D, 12, GL_RGBA, GL_INVALID_VALUE, 1, false},
      {GL_TEXTURE_2D, 0, GL_RGBA, GL_INVALID_VALUE, 1, false},
      {GL_TEXTURE_2D, 16, GL_RGBA, 0, 1, false},
      {GL_TEXTURE_1D, 1, GL_RGBA, 0, 0, false},
      {GL_PROXY_TEXTURE_2D, 16, GL_RGBA, 0, 13, true},
      {GL_PROXY_TEXTURE_1D, 256, GL_RGBA, 0, 12, true},
      {GL_TEXTURE_2D, 16, kColorIndex, GL_INVALID_OPERATION, 1, false},
      {GL_TEXTURE_3D, 16, GL_RGBA, GL_INVALID_ENUM, GL_TEXTURE_3D, false},
  };
  for (const Case& c : cases) {
    uint32_t target = c.target;
    uint32_t format = c.format;
    uint32_t type = GL_UNSIGNED_BYTE;
    // Reset for each case, so a flag set by a proxy case cannot carry over into the next one.
    bool proxy = false;
    EXPECT_EQ(validateColorTableArgs(ctx, target, c.width, format, type, proxy), c.error)
        << c.target << " " << c.width;
    EXPECT_EQ(target, c.targetIndex) << c.target;
    EXPECT_EQ(proxy, c.proxy) << c.target;
  }
}

// An update differs from a full table in two ways: the count need not be a power of two (12 and 5
// pass), and a proxy target is refused with GL_INVALID_ENUM. Start and count are each tried at -1
// with the other valid, so neither check can hide behind the other.
TEST_F(FormatTypeCheck, ColourSubTablesTakeTheTwoTargetsAndNoNegativeRange) {
  GlContext* ctx = context(TransferApi::Compat);
  struct Case {
    GLenum target;
    int32_t start, count;
    GLenum format;
    GLenum error;
  };
  const Case cases[] = {
      {GL_TEXTURE_2D, 0, 12, GL_RGBA, 0},
      {GL_TEXTURE_1D, 3, 5, GL_RGB, 0},
      {GL_TEXTURE_2D, -1, 4, GL_RGBA, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, -1, GL_RGBA, GL_INVALID_VALUE},
      {GL_TEXTURE_2D, 0, 4, kColorIndex, GL_INVALID_OPERATION},
      {GL_PROXY_TEXTURE_2D, 0, 4, GL_RGBA, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    // Passed as a local like format and type; only the returned code is compared, not what the
    // call leaves in the arguments.
    uint32_t target = c.target;
    uint32_t format = c.format;
    uint32_t type = GL_UNSIGNED_BYTE;
    EXPECT_EQ(validateColorSubTableArgs(ctx, target, c.start, c.count, format, type), c.error)
        << c.target << " " << c.start << " " << c.count;
  }
}

} // namespace
} // namespace qa
