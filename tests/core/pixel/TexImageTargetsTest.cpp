// The checks that weigh an image against its target and stored format:
// internal format for target, sub-image targets, multisample images,
// compressed images (with the size a GLsizei cannot state) and compressed
// sub-image regions. Block sizes and bytes per block in the expectations
// are the formats' published ones.
#include "TransferCheckFixture.h"

#include "core/pixel/TexImageValidation.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>

namespace qa {
namespace {

// Feeds the validation functions tables of arguments and compares the GL error returned, where 0
// stands for accepted, and in places the message recorded too. Nothing is uploaded: the functions
// get a context, plain numbers and, for sub-images, TextureImage records filled in by hand.
// Extension switches live in the context and outlast a table row, so the tests set the ones a row
// depends on before calling the check. A few tests go beyond a single table, borrowing the
// expected code from another check or walking through sizes that overflow 32 bits.
constexpr int32_t kNoGate = -1;

using TargetCheck = TransferCheckTest;

// One call of validateInternalFormatForTarget and its outcome. The message is compared exactly, so
// a refusal expected to leave no text has an empty string, as an accepted row does. The format
// kinds used are 7 for colour, 25 for stencil, 26 for depth and 27 for depth-stencil data.
struct TargetFormatCase {
  const char* what;
  TransferApi api;
  uint32_t targetIndex;
  GLenum internalFormat;
  uint32_t formatKind;
  bool specification;
  GLenum error;
  const char* message;
  // Held as int32_t rather than ExtensionIndex so that it can carry kNoGate, which leaves the
  // context's extensions as they are. The loop casts it back only after ruling that value out.
  int32_t extension = kNoGate;
  bool extensionOn = false;
};

// Covers target, stored format and client data kind together, since the same pair can pass or fail
// by the third. A change to a message's wording or to the order of the checks shows up here,
// because a different refusal may then be reported first.
TEST_F(TargetCheck, InternalFormatsMeetTheirTargets) {
  // Messages print enums in decimal: 32856 is GL_RGBA8 (0x8058) and 33190 is GL_DEPTH_COMPONENT24
  // (0x81A6). The specification flag matters on its own: kind 27 with GL_DEPTH_COMPONENT24 is
  // accepted when it is true and refused when it is false, while kind 25 with GL_DEPTH24_STENCIL8
  // goes the other way.
  const TargetFormatCase cases[] = {
      {"no such target", TransferApi::Compat, 22, GL_RGBA8, 7, true, GL_INVALID_OPERATION, ""},
      {"rectangle without the extensions", TransferApi::Compat, 2, GL_RGBA8, 7, true, GL_INVALID_ENUM,
       "Invalid combination of <internalTexTarget> 2 and <internalFormat> 32856.", Ext_GL_ARB_texture_rectangle,
       false},
      {"rectangle with one", TransferApi::Compat, 2, GL_RGBA8, 7, true, 0, "", Ext_GL_ARB_texture_rectangle, true},
      {"proxy rectangle without the extensions", TransferApi::Compat, 14, GL_RGBA8, 7, true, GL_INVALID_ENUM,
       "Invalid combination of <internalTexTarget> 14 and <internalFormat> 32856.", Ext_GL_ARB_texture_rectangle,
       false},
      {"cube array without the extensions", TransferApi::Compat, 11, GL_RGBA8, 7, true, GL_INVALID_ENUM,
       "Invalid combination of <internalTexTarget> 11 and <internalFormat> 32856.",
       Ext_GL_ARB_texture_cube_map_array, false},
      {"cube array with the OES one", TransferApi::Es3, 11, GL_RGBA8, 7, true, 0, "",
       Ext_GL_OES_texture_cube_map_array, true},
      {"multisample target", TransferApi::Compat, 9, GL_RGBA8, 7, true, GL_INVALID_OPERATION,
       "Invalid combination of <internalTexTarget> 9 and <internalFormat> 32856."},
      {"buffer target", TransferApi::Compat, 8, GL_RGBA8, 7, true, GL_INVALID_OPERATION,
       "Invalid combination of <internalTexTarget> 8 and <internalFormat> 32856."},
      {"3D depth data", TransferApi::Compat, 3, GL_DEPTH_COMPONENT24, 26, true, GL_INVALID_OPERATION,
       "Invalid combination of <internalTexTarget> 3 and <internalFormat> 33190."},
      {"3D depth internal format from colour", TransferApi::Compat, 15, GL_DEPTH_COMPONENT, 7, true,
       GL_INVALID_OPERATION, "Invalid combination of <internalTexTarget> 15 and <internalFormat> 6402."},
      {"ES 3: 3D depth", TransferApi::Es3, 3, GL_DEPTH_COMPONENT, 26, true, GL_INVALID_OPERATION,
       "Invalid combination of <internalTexTarget> 3 and <internalFormat> 6402."},
      {"3D colour", TransferApi::Compat, 3, GL_RGBA8, 7, true, 0, ""},
      {"2D depth", TransferApi::Compat, 1, GL_DEPTH_COMPONENT24, 26, true, 0, ""},
      {"depth from depth-stencil data", TransferApi::Compat, 1, GL_DEPTH_COMPONENT24, 27, true, 0, ""},
      {"depth read as depth-stencil", TransferApi::Compat, 1, GL_DEPTH_COMPONENT24, 27, false, GL_INVALID_OPERATION,
       "For the specified <format> 27 the given <internalFormat> 33190 is invalid."},
      {"desktop depth-stencil from depth data", TransferApi::Compat, 1, GL_DEPTH24_STENCIL8, 26, true, 0, ""},
      {"ES depth-stencil from depth data", TransferApi::Es3, 1, GL_DEPTH24_STENCIL8, 26, true, GL_INVALID_OPERATION,
       "For the specified <format> 26 the given <internalFormat> 35056 is invalid."},
      {"depth data into colour", TransferApi::Compat, 1, GL_RGBA8, 26, true, GL_INVALID_OPERATION,
       "For the specified <format> 26 the given <internalFormat> 32856 is invalid."},
      {"colour data into depth", TransferApi::Compat, 1, GL_DEPTH_COMPONENT16, 7, true, GL_INVALID_OPERATION,
       "For the specified <format> 7 the given <internalFormat> 33189 is invalid."},
      {"stencil index 8 without the extensions", TransferApi::Compat, 1, GL_STENCIL_INDEX8, 25, true,
       GL_INVALID_OPERATION, "For the specified <format> 25 the given <internalFormat> 36168 is invalid.",
       Ext_GL_ARB_texture_stencil8, false},
      {"stencil index 8 with one", TransferApi::Compat, 1, GL_STENCIL_INDEX8, 25, true, 0, "",
       Ext_GL_ARB_texture_stencil8, true},
      {"stencil index 8 on 3D", TransferApi::Compat, 3, GL_STENCIL_INDEX8, 25, true, GL_INVALID_OPERATION,
       "For the specified <format> 25 the given <internalFormat> 36168 is invalid.", Ext_GL_ARB_texture_stencil8,
       true},
      {"stencil read back from depth-stencil", TransferApi::Compat, 1, GL_DEPTH24_STENCIL8, 25, false, 0, "",
       Ext_GL_ARB_texture_stencil8, true},
      {"stencil specified into depth-stencil", TransferApi::Compat, 1, GL_DEPTH24_STENCIL8, 25, true,
       GL_INVALID_OPERATION, "", Ext_GL_ARB_texture_stencil8, true},
      {"stencil into colour", TransferApi::Compat, 1, GL_RGBA8, 25, true, GL_INVALID_OPERATION,
       "For the specified <format> 25 the given <internalFormat> 32856 is invalid.", Ext_GL_ARB_texture_stencil8,
       true},
      {"ES 3: depth on a 2D array", TransferApi::Es3, 7, GL_DEPTH_COMPONENT16, 26, true, 0, ""},
      {"ES 3: depth on a cube map", TransferApi::Es3, 4, GL_DEPTH_COMPONENT16, 26, true, 0, ""},
      {"ES 3: depth on a proxy", TransferApi::Es3, 13, GL_DEPTH_COMPONENT16, 26, true, GL_INVALID_OPERATION,
       "Textures with a base internal format of DEPTH_COMPONENT or DEPTH_STENCIL are supported by texture image "
       "specification commands only if target is TEXTURE_2D, TEXTURE_2D_ARRAY, or TEXTURE_CUBE_MAP."},
      {"ES 2: depth on 2D", TransferApi::Es2, 1, GL_DEPTH_COMPONENT, 26, true, 0, ""},
      {"ES 2: depth on a 2D array", TransferApi::Es2, 7, GL_DEPTH_COMPONENT16, 26, true, GL_INVALID_OPERATION,
       "Textures with a base internal format of DEPTH_COMPONENT or DEPTH_STENCIL_OES are supported by texture image "
       "specification commands only if <target> is TEXTURE_2D.  Using this format in conjunction with any other "
       "<target> will result in an INVALID_OPERATION error."},
      {"ES 2: unsized depth on a cube without the extension", TransferApi::Es2, 4, GL_DEPTH_COMPONENT, 26, true,
       GL_INVALID_OPERATION, "", Ext_GL_OES_depth_texture_cube_map, false},
      {"ES 2: sized depth on a cube without the extension", TransferApi::Es2, 4, GL_DEPTH_COMPONENT16, 26, true,
       GL_INVALID_OPERATION,
       "Textures with a base internal format of DEPTH_COMPONENT or DEPTH_STENCIL_OES are supported by texture image "
       "specification commands only if <target> is TEXTURE_2D.  Using this format in conjunction with any other "
       "<target> will result in an INVALID_OPERATION error.",
       Ext_GL_OES_depth_texture_cube_map, false},
      {"ES 2: depth on a cube with the extension", TransferApi::Es2, 4, GL_DEPTH_COMPONENT, 26, true, 0, "",
       Ext_GL_OES_depth_texture_cube_map, true},
  };
  for (const TargetFormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* ctx = context(c.api);
    // Rectangle textures can be enabled by either of two extensions. The EXT one is held off so
    // that the ARB one alone decides the row; left on, it could let the row without the extensions
    // pass.
    if (c.extension == Ext_GL_ARB_texture_rectangle) {
      setExtension(ctx, Ext_GL_ARB_texture_rectangle, c.extensionOn);
      setExtension(ctx, Ext_GL_EXT_texture_rectangle, false);
    } else if (c.extension == Ext_GL_ARB_texture_cube_map_array || c.extension == Ext_GL_OES_texture_cube_map_array) {
      // A row may name the ARB or the OES extension, but the switch that follows extensionOn is
      // the OES one, and the other two go off. A row naming the ARB one with extensionOn false
      // therefore turns off all three. To test the ARB one switched on, this branch would have to
      // change as well.
      setExtension(ctx, Ext_GL_ARB_texture_cube_map_array, false);
      setExtension(ctx, Ext_GL_EXT_texture_cube_map_array, false);
      setExtension(ctx, Ext_GL_OES_texture_cube_map_array, c.extensionOn);
    } else if (c.extension == Ext_GL_ARB_texture_stencil8) {
      // The OES extension is held off here, so the outcome of a stencil row follows the ARB one
      // alone.
      setExtension(ctx, Ext_GL_ARB_texture_stencil8, c.extensionOn);
      setExtension(ctx, Ext_GL_OES_texture_stencil8, false);
    } else if (c.extension != kNoGate) {
      // Extensions without an alternative in this table, such as the ES 2 cube map depth one, are
      // switched by themselves.
      setExtension(ctx, ExtensionIndex(c.extension), c.extensionOn);
    }
    EXPECT_EQ(validateInternalFormatForTarget(ctx, c.targetIndex, c.internalFormat, c.formatKind, c.specification),
              c.error);
    // Compared on accepted rows too, which shows that a success leaves no text behind.
    EXPECT_EQ(takeMessage(), c.message);
  }
}

// Sub-images are weighed against the image already stored, not against an internal format
// argument, so the rows pair a target with a colour image, a depth image or none.
TEST_F(TargetCheck, SubImagesNeedAnUpdatableTargetAndMatchingDepthData) {
  GlContext* ctx = context(TransferApi::Compat);
  // Only the format is filled in on the two images; their sizes keep the defaults, because the
  // rows turn on the target and the kind of format alone.
  TextureImage colour{};
  colour.format = row(PixelFormatRow::Rgba8);
  TextureImage depth{};
  depth.format = row(PixelFormatRow::DepthComponent24);
  // A null image stands for a level that was never specified. The extensions flag enables the
  // rectangle and cube array families together.
  struct Case {
    const char* what;
    uint32_t targetIndex;
    const TextureImage* image;
    uint32_t formatKind;
    bool extensions;
    GLenum error;
  };
  // Depth data on the 3D target is refused although the stored image is depth as well, so matching
  // kinds do not rescue a target that cannot hold them. The row without an image expects 0: this
  // check does not report a missing level.
  const Case cases[] = {
      {"1D", 0, &colour, 7, false, 0},
      {"2D", 1, &colour, 7, false, 0},
      {"cube map", 4, &colour, 7, false, 0},
      {"1D array", 6, &colour, 7, false, 0},
      {"2D array", 7, &colour, 7, false, 0},
      {"rectangle without its extensions", 2, &colour, 7, false, GL_INVALID_ENUM},
      {"rectangle with them", 2, &colour, 7, true, 0},
      {"cube array without its extensions", 11, &colour, 7, false, GL_INVALID_ENUM},
      {"cube array with them", 11, &colour, 7, true, 0},
      {"3D colour", 3, &colour, 7, false, 0},
      {"3D depth data", 3, &depth, 26, false, GL_INVALID_OPERATION},
      {"external", 5, &colour, 7, false, GL_INVALID_OPERATION},
      {"multisample", 9, &colour, 7, false, GL_INVALID_OPERATION},
      {"a proxy", 13, &colour, 7, false, GL_INVALID_OPERATION},
      {"depth image from depth", 1, &depth, 26, false, 0},
      {"depth image from depth-stencil", 1, &depth, 27, false, 0},
      {"depth image from colour", 1, &depth, 7, false, GL_INVALID_OPERATION},
      {"colour image from depth", 1, &colour, 26, false, GL_INVALID_OPERATION},
      {"an image never specified", 1, nullptr, 7, false, 0},
  };
  for (const Case& c : cases) {
    // All five switches go off before each row, because the preceding row may have turned some on:
    // the cube array row without its extensions directly follows a rectangle row that enables both
    // families.
    for (ExtensionIndex e : {Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle,
                             Ext_GL_ARB_texture_cube_map_array, Ext_GL_EXT_texture_cube_map_array,
                             Ext_GL_OES_texture_cube_map_array})
      setExtension(ctx, e, false);
    if (c.extensions) {
      // One extension per family is enough, so the EXT one is turned on while the ARB and OES ones
      // stay off.
      setExtension(ctx, Ext_GL_EXT_texture_rectangle, true);
      setExtension(ctx, Ext_GL_EXT_texture_cube_map_array, true);
    }
    EXPECT_EQ(validateTexSubImageTarget(ctx, c.targetIndex, c.image, c.formatKind), c.error) << c.what;
  }
  // Read after the whole table, which includes refused rows: the refusals give a code and leave no
  // text.
  EXPECT_EQ(takeMessage(), "");
}

// Height 16 and depth 1 are the same for all rows, leaving samples, format and width to decide.
// The unknown format 0x1234 appears under both APIs because the code differs: GL_INVALID_OPERATION
// on desktop, GL_INVALID_ENUM on ES.
TEST_F(TargetCheck, MultisampleImagesNeedSamplesTheFormatSupports) {
  struct Case {
    const char* what;
    TransferApi api;
    int32_t samples;
    GLenum internalFormat;
    int32_t width;
    GLenum error;
  };
  const Case cases[] = {
      {"four samples", TransferApi::Compat, 4, GL_RGBA8, 16, 0},
      {"one sample", TransferApi::Compat, 1, GL_RGBA8, 16, 0},
      {"no samples", TransferApi::Compat, 0, GL_RGBA8, 16, GL_INVALID_VALUE},
      {"negative samples", TransferApi::Compat, -2, GL_RGBA8, 16, GL_INVALID_VALUE},
      {"negative width", TransferApi::Compat, 4, GL_RGBA8, -1, GL_INVALID_VALUE},
      {"more samples than the format has", TransferApi::Compat, 64, GL_RGBA8, 16, GL_INVALID_OPERATION},
      {"a format without a descriptor", TransferApi::Compat, 4, 0x1234, 16, GL_INVALID_OPERATION},
      // OpenGL ES refuses a format it cannot render to before anything else.
      {"ES: shared-exponent", TransferApi::Es3, 4, GL_RGB9_E5, 16, GL_INVALID_ENUM},
      {"ES: unknown format", TransferApi::Es3, 4, 0x1234, 16, GL_INVALID_ENUM},
      {"ES: four samples", TransferApi::Es3, 4, GL_RGBA8, 16, 0},
  };
  for (const Case& c : cases) {
    GlContext* ctx = context(c.api);
    EXPECT_EQ(validateMultisampleTexImageArgs(ctx, GL_TEXTURE_2D_MULTISAMPLE, TextureTarget2DMultisample, c.samples,
                                              c.internalFormat, c.width, 16, 1),
              c.error)
        << c.what;
  }
  // The ES refusal is the renderability check's own code.
  GlContext* es = context(TransferApi::Es3);
  // GL_RGBA16F can become renderable through either of these extensions, so both go off to get a
  // refusal from the renderability check.
  setExtension(es, Ext_GL_EXT_color_buffer_float, false);
  setExtension(es, Ext_GL_EXT_color_buffer_half_float, false);
  const uint32_t renderability = validateEsRenderbufferFormat(es, GL_RGBA16F);
  // Without this stop a renderability result of 0 would turn the comparison below into a test that
  // the format is accepted, and the forwarding of the code would go untested.
  ASSERT_NE(renderability, 0u);
  EXPECT_EQ(validateMultisampleTexImageArgs(es, GL_TEXTURE_2D_MULTISAMPLE, TextureTarget2DMultisample, 4, GL_RGBA16F,
                                            16, 16, 1),
            GLenum(renderability));
}

/// A compressed image of one family: its size, the bytes it takes, and the
/// extensions that enable it.
struct CompressedCase {
  const char* what;
  TransferApi api;
  GLenum internalFormat;
  int32_t width, height, depth;
  // The exact imageSize for the dimensions, with partial blocks counted whole.
  int32_t bytes;
  // Extensions that each enable the format without the others. Entries a row leaves out are
  // zero-initialised and are not a terminator, so loops must stop at gateCount.
  ExtensionIndex gates[3];
  uint32_t gateCount;
};

// For each family the same image is tried with its extensions off, then with each one on alone,
// first with the exact size and then with too few bytes.
TEST_F(TargetCheck, EachCompressedFamilyNeedsItsExtensionAndItsBlocks) {
  // Sizes follow from rounding each side up to blocks. 6 x 6 RGTC red-green is 2 x 2 blocks of 16
  // bytes, 64 in all; 4 x 4 x 4 texels in 3 x 3 x 3 ASTC blocks make 2 x 2 x 2 blocks of 16 bytes,
  // 128 in all.
  const CompressedCase cases[] = {
      {"DXT1 5 x 5: 2 x 2 blocks of 8", TransferApi::Compat, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 5, 5, 1, 32,
       {Ext_GL_EXT_texture_compression_s3tc}, 1},
      {"DXT5 4 x 4", TransferApi::Compat, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 1, 16,
       {Ext_GL_EXT_texture_compression_s3tc}, 1},
      {"sRGB DXT1 8 x 4", TransferApi::Compat, kGlCompressedSrgbS3tcDxt1, 8, 4, 1, 16,
       {Ext_GL_EXT_texture_compression_s3tc}, 1},
      {"ETC1 4 x 8", TransferApi::Es2, kGlEtc1Rgb8, 4, 8, 1, 16, {Ext_GL_OES_compressed_ETC1_RGB8_texture}, 1},
      {"RGTC red 4 x 4", TransferApi::Compat, GL_COMPRESSED_RED_RGTC1, 4, 4, 1, 8,
       {Ext_GL_ARB_texture_compression_rgtc}, 1},
      {"RGTC red-green 6 x 6", TransferApi::Compat, GL_COMPRESSED_RG_RGTC2, 6, 6, 1, 64,
       {Ext_GL_ARB_texture_compression_rgtc}, 1},
      {"BPTC 4 x 4", TransferApi::Compat, GL_COMPRESSED_RGBA_BPTC_UNORM, 4, 4, 1, 16,
       {Ext_GL_ARB_texture_compression_bptc}, 1},
      {"desktop ETC2 4 x 4", TransferApi::Compat, GL_COMPRESSED_RGB8_ETC2, 4, 4, 1, 8,
       {Ext_GL_ARB_ES3_compatibility}, 1},
      {"ASTC 4 x 4", TransferApi::Es3, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 4, 4, 1, 16,
       {Ext_GL_KHR_texture_compression_astc_ldr, Ext_GL_KHR_texture_compression_astc_hdr}, 2},
      {"ASTC 3 x 3 x 3, 4 x 4 x 4 texels", TransferApi::Es3, kGlCompressedRgbaAstc3x3x3, 4, 4, 4, 128,
       {Ext_GL_OES_texture_compression_astc}, 1},
  };
  for (const CompressedCase& c : cases) {
    SCOPED_TRACE(c.what);
    GlContext* ctx = context(c.api);
    for (uint32_t i = 0; i < c.gateCount; ++i)
      setExtension(ctx, c.gates[i], false);
    // The size passed is the right one, so the missing extension is the only cause left for the
    // refusal.
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, c.internalFormat, c.width, c.height, c.depth, 0, c.bytes),
              GLenum(GL_INVALID_ENUM));
    for (uint32_t i = 0; i < c.gateCount; ++i) {
      setExtension(ctx, c.gates[i], true);
      EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, c.internalFormat, c.width, c.height, c.depth, 0, c.bytes),
                0u)
          << "gate " << i;
      // Eight bytes less is one block short for 8-byte blocks and half a block short for 16-byte
      // ones. For a single 8-byte block, such as the RGTC red row, the size passed becomes 0,
      // which must be refused as well.
      EXPECT_EQ(
          validateCompressedTexImageArgs(ctx, 0, c.internalFormat, c.width, c.height, c.depth, 0, c.bytes - 8),
          GLenum(GL_INVALID_VALUE))
          << "gate " << i;
      // Turned off again so that the next extension is tried by itself; with the first ASTC one
      // left on, the second would prove nothing.
      setExtension(ctx, c.gates[i], false);
    }
  }
}

// FXT1 is enabled by its extension alone; its blocks are 8 x 4 texels in
// 16 bytes, so a 12 x 4 image is two blocks and a 4 x 4 one a whole block.
TEST_F(TargetCheck, Fxt1NeedsItsExtensionAndCountsEightByFourBlocks) {
  GlContext* ctx = context(TransferApi::Compat);
  for (GLenum format : {kGlCompressedRgbFxt1, kGlCompressedRgbaFxt1}) {
    setExtension(ctx, Ext_GL_3DFX_texture_compression_FXT1, false);
    // 16 bytes is the right size for one 8 x 4 block, so this refusal comes from the extension and
    // not from the size.
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, format, 8, 4, 1, 0, 16), GLenum(GL_INVALID_ENUM)) << format;
    setExtension(ctx, Ext_GL_3DFX_texture_compression_FXT1, true);
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, format, 8, 4, 1, 0, 16), 0u) << format;
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, format, 4, 4, 1, 0, 16), 0u) << format;
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, format, 12, 4, 1, 0, 32), 0u) << format;
    // 8 x 8 texels are two rows of blocks and need 32 bytes, so the 16 that suffice for 8 x 4 are
    // too few.
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, format, 8, 8, 1, 0, 16), GLenum(GL_INVALID_VALUE)) << format;
  }
}

TEST_F(TargetCheck, CompressedImagesCheckLevelBorderAndSizesFirst) {
  GlContext* ctx = context(TransferApi::Compat);
  setExtension(ctx, Ext_GL_EXT_texture_compression_s3tc, true);
  // Taken from the context's limits so that the rows on either side of the boundary follow the
  // limit: levels - 1 is the last one accepted and levels the first one refused.
  const int32_t levels = int32_t(ctx->info.limits.textureLevelCount);
  struct Case {
    const char* what;
    int32_t level, width, border, bytes;
    GLenum internalFormat;
    GLenum error;
  };
  // Unless a row says otherwise it is 5 x 5 DXT1 with the correct 32 bytes, so one argument at a
  // time is wrong. The last level is accepted at the same 5 x 5 size, so this check does not weigh
  // the size against the level. GL_RGBA8 gets 100 bytes, 5 x 5 x 4, which leaves the format as the
  // reason for its refusal.
  const Case cases[] = {
      {"5 x 5 DXT1 with 24 bytes", 0, 5, 0, 24, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_VALUE},
      {"negative level", -1, 5, 0, 32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_VALUE},
      {"level at the count", levels, 5, 0, 32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_VALUE},
      {"last level", levels - 1, 5, 0, 32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
      {"a border", 0, 5, 1, 32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_OPERATION},
      {"negative width", 0, -4, 0, 32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_VALUE},
      {"not a compressed format", 0, 5, 0, 100, GL_RGBA8, GL_INVALID_ENUM},
      {"negative image size", 0, 5, 0, -32, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_INVALID_VALUE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validateCompressedTexImageArgs(ctx, c.level, c.internalFormat, c.width, 5, 1, c.border, c.bytes),
              c.error)
        << c.what;
  EXPECT_EQ(takeMessage(), "");
}

// 16384 x 16384 x 2048 DXT5 texels are 4096 x 4096 x 2048 blocks of 16
// bytes, 2^39 bytes: 0 in 32 bits. With one layer more the wrapped size is
// 2^28. No imageSize matches either image.
TEST_F(TargetCheck, ACompressedImageLargerThanAGlsizeiMatchesNoImageSize) {
  GlContext* ctx = context(TransferApi::Compat);
  setExtension(ctx, Ext_GL_EXT_texture_compression_s3tc, true);
  // The first two are what the 2048 and 2049 layer sizes wrap to in 32 bits, the values a 32-bit
  // product would wrongly match. The others are the largest GLsizei, a single block and a negative
  // size.
  const int32_t sizes[] = {0, 1 << 28, INT32_MAX, 16, -1};
  for (int32_t layers : {2048, 2049})
    for (int32_t imageSize : sizes)
      EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16384, 16384, layers, 0,
                                               imageSize),
                GLenum(GL_INVALID_VALUE))
          << layers << " layers, " << imageSize;
  // A large image that a GLsizei can state still passes: 2^29 bytes.
  EXPECT_EQ(validateCompressedTexImageArgs(ctx, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16384, 16384, 2, 0, 1 << 29),
            0u);
}

// The error for leaving the grid depends on the family: RGTC and plain DXT1 give GL_INVALID_VALUE,
// while BPTC, sRGB DXT1, ETC1, ETC2 and 3D ASTC give GL_INVALID_OPERATION. Merging the families'
// checks would break these rows.
TEST_F(TargetCheck, CompressedRegionsStayOnTheBlockGrid) {
  struct Case {
    const char* what;
    PixelFormatRow format;
    int32_t x, y, z, width, height, depth;
    GLenum error;
  };
  // A 3D ASTC extent may be a partial block only where it ends at the image's edge: x 8 with width
  // 2 reaches 10 and passes, while x 4 with width 2 stops at 6 and is refused. RGTC of width 3
  // passes at the origin but not at (4, 4).
  const Case cases[] = {
      {"BPTC at x = 2", PixelFormatRow::CompressedRgbaBptcUnorm, 2, 0, 0, 4, 4, 1, GL_INVALID_OPERATION},
      {"RGTC at x = 2", PixelFormatRow::CompressedRedRgtc1, 2, 0, 0, 4, 4, 1, GL_INVALID_VALUE},
      {"DXT1 at y = 2", PixelFormatRow::CompressedRgbS3tcDxt1, 0, 2, 0, 4, 4, 1, GL_INVALID_VALUE},
      {"sRGB DXT1 at x = 2", PixelFormatRow::CompressedSrgbS3tcDxt1, 2, 0, 0, 4, 4, 1, GL_INVALID_OPERATION},
      {"ETC1 at x = 2", PixelFormatRow::Etc1Rgb8, 2, 0, 0, 4, 4, 1, GL_INVALID_OPERATION},
      {"ETC2 at x = 2", PixelFormatRow::CompressedRgb8Etc2, 2, 0, 0, 4, 4, 1, GL_INVALID_OPERATION},
      {"RGTC of width 3 off the origin", PixelFormatRow::CompressedRedRgtc1, 4, 4, 0, 3, 4, 1, GL_INVALID_VALUE},
      {"RGTC of width 3 at the origin", PixelFormatRow::CompressedRedRgtc1, 0, 0, 0, 3, 3, 1, 0},
      {"BPTC on the grid", PixelFormatRow::CompressedRgbaBptcUnorm, 4, 8, 0, 8, 4, 1, 0},
      {"uncompressed", PixelFormatRow::Rgba8, 1, 3, 0, 5, 7, 1, 0},
      // The hardware block formats: the image is 10 x 10 x 10 texels.
      {"3D ASTC partial block at the edge", PixelFormatRow::CompressedRgbaAstc4x4x4, 8, 4, 8, 2, 6, 2, 0},
      {"3D ASTC partial block inside", PixelFormatRow::CompressedRgbaAstc4x4x4, 4, 0, 0, 2, 4, 4,
       GL_INVALID_OPERATION},
      {"3D ASTC off the grid", PixelFormatRow::CompressedRgbaAstc4x4x4, 2, 0, 0, 8, 4, 4, GL_INVALID_OPERATION},
      {"3D ASTC depth off the grid", PixelFormatRow::CompressedRgbaAstc4x4x4, 0, 0, 2, 4, 4, 8,
       GL_INVALID_OPERATION},
      {"3D ASTC whole image", PixelFormatRow::CompressedRgbaAstc4x4x4, 0, 0, 0, 10, 10, 10, 0},
  };
  for (const Case& c : cases) {
    TextureImage image{};
    // 10 is not a multiple of 4, so the last block along each axis is partial and the edge rows
    // have something to test.
    image.width = image.height = image.depth = 10;
    image.format = row(c.format);
    EXPECT_EQ(validateCompressedSubImageRegion(&image, c.x, c.y, c.z, c.width, c.height, c.depth), c.error)
        << c.what;
  }
  // With no image there is no block size to compare with, so an offset of 2, refused for the block
  // formats above, is accepted here.
  EXPECT_EQ(validateCompressedSubImageRegion(nullptr, 2, 0, 0, 4, 4, 1), 0u);
}

} // namespace
} // namespace qa
