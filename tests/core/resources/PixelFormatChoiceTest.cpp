// The choice of a stored format: the mapping of every internal format, the
// OpenGL ES resolution of unsized formats, the stencil plane, the
// blue-first preference, compressed formats by extension, renderbuffers,
// the target rules, buffer textures, the generic-compressed query, the ETC
// storage formats, ES filtering and sample counts. Expected rows are the
// table rows the choice names.
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/InternalFormatSamples.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelDevice.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using namespace qa;

// Stands for a null descriptor, meaning the format was refused. It can't clash with a real row,
// since those are indexes from 0 up.
constexpr int kNull = -1;
// Class and type given when a case has no client data to describe, so that neither the
// unsized-format rules nor the blue-first rules have anything to act on.
constexpr uint32_t kNoClass = 28;
constexpr uint32_t kNoType = 255;

// context() turns these into version flags: Desktop clears all three, Es2 sets gles and
// gles2OrLater, and Es3 sets gles3x as well.
enum class Api { Desktop, Es2, Es3 };

// Each test gets a fresh context wired to a device record that the fixture owns. Tests steer the
// choice by writing to the version flags, the extension flags, device_ and the global settings,
// then compare table rows by index.
class FormatChoice : public testing::Test {
 protected:
  void SetUp() override {
    ctx_ = allocateGlContext();
    ASSERT_NE(ctx_, nullptr);
    // The context keeps a pointer to the fixture's member, so a later write to device_ is seen by
    // the next choice without any further call. TearDown() frees the context while device_ is
    // still alive.
    ctx_->kernelDevice = &device_;
    device_.platform.eProductFamily = PRODUCT_VARDOCK;
    // 8 GiB is above the 0x7FFFFFFF limit under which a budget can count as memory pressure, so
    // ETC data falls back to RGB8 unless a test lowers the budget. The cast matters: 8 << 30
    // doesn't fit in an int.
    device_.memoryBudget = int64_t(8) << 30;
    // -1 leaves the ETC storage to the texture and to memory pressure; other values force it.
    settings().OGL_forceETCasDXT = -1;
  }
  void TearDown() override {
    // The settings are global and outlive the fixture, so a forced value left here would change
    // the results of whichever test runs next.
    settings().OGL_forceETCasDXT = -1;
    freeGlContext(ctx_);
  }

  // A context of the API with exactly these extensions enabled.
  GlContext& context(Api api, std::initializer_list<ExtensionIndex> extensions = {}) {
    // All three flags are written on every call, since one test may ask for several APIs in turn
    // on the same context.
    ContextVersion& v = ctx_->version;
    v.gles = api != Api::Desktop;
    v.gles2OrLater = api != Api::Desktop;
    v.gles3x = api == Api::Es3;
    // Cleared first because the context is reused from case to case: an extension left on by an
    // earlier case would make a "without" case pass or fail for the wrong reason.
    for (uint8_t& e : ctx_->info.extensions.enabled) e = 0;
    for (ExtensionIndex e : extensions) ctx_->info.extensions.enabled[e] = 1;
    return *ctx_;
  }

  // The subtraction has a meaning only for descriptors that lie inside pixelFormatTable, so this
  // also relies on the choice returning table entries and never copies.
  static int rowOf(const PixelFormatDescriptor* d) {
    return d ? int(d - pixelFormatTable) : kNull;
  }

  GlContext* ctx_ = nullptr;
  KernelDevice device_{};
};

// --- One row per mapping line ----------------------------------------------

TEST_F(FormatChoice, EachInternalFormatMapsToItsRow) {
  struct Case {
    uint32_t format;
    int row;
  };
  // Several formats share a row, and the size asked for is not always kept. GL_R3_G3_B2 and
  // GL_RGB4 both land on the GL_RGB565 row 166, and GL_DEPTH_COMPONENT32 on the 24-bit row 189.
  // Twelve-bit formats go either way: kGlAlpha12 shares row 163 with kGlAlpha16, while
  // kGlIntensity12 shares row 158 with kGlIntensity8. Keep such pairs listed one by one, as no
  // formula gives them.
  const Case cases[] = {
      {GL_RED, 173}, {GL_R8, 173}, {GL_R16, 180}, {GL_RG, 174}, {GL_RG8, 174}, {GL_RG16, 181},
      {GL_R3_G3_B2, 166}, {GL_RGB4, 166}, {GL_RGB5, 166}, {GL_RGB565, 166},
      {GL_RGB, 176}, {GL_RGB8, 176}, {GL_RGB10, 183}, {GL_RGB12, 183}, {GL_RGB16, 183},
      {GL_RGBA2, 168}, {GL_RGBA4, 168}, {GL_RGB5_A1, 170}, {GL_RGBA, 177}, {GL_RGBA8, 177},
      {GL_BGRA, 179}, {GL_RGB10_A2, 171}, {GL_RGBA12, 184}, {GL_RGBA16, 184},
      {GL_R16F, 102}, {GL_R32F, 106}, {GL_RG16F, 103}, {GL_RG32F, 107},
      {GL_RGB16F, 104}, {GL_RGB32F, 109}, {GL_RGBA16F, 105}, {GL_RGBA32F, 110},
      {GL_R11F_G11F_B10F, 101}, {GL_RGB9_E5, 100},
      {GL_R8I, 111}, {GL_R8UI, 127}, {GL_R16I, 116}, {GL_R16UI, 132}, {GL_R32I, 121},
      {GL_R32UI, 137}, {GL_RG8I, 112}, {GL_RG8UI, 128}, {GL_RG16I, 117}, {GL_RG16UI, 133},
      {GL_RG32I, 122}, {GL_RG32UI, 138}, {GL_RGB8I, 114}, {GL_RGB8UI, 130}, {GL_RGB16I, 119},
      {GL_RGB16UI, 135}, {GL_RGB32I, 124}, {GL_RGB32UI, 140}, {GL_RGBA8I, 115},
      {GL_RGBA8UI, 131}, {GL_RGBA16I, 120}, {GL_RGBA16UI, 136}, {GL_RGBA32I, 125},
      {GL_RGBA32UI, 141}, {GL_RGB10_A2UI, 126},
      {GL_R8_SNORM, 142}, {GL_RG8_SNORM, 143}, {GL_RGB8_SNORM, 145}, {GL_RGBA8_SNORM, 146},
      {GL_R16_SNORM, 147}, {GL_RG16_SNORM, 148}, {GL_RGB16_SNORM, 150}, {GL_RGBA16_SNORM, 151},
      {GL_SRGB, 154}, {GL_SRGB8, 154}, {GL_SRGB_ALPHA, 155}, {GL_SRGB8_ALPHA8, 155},
      {kGlSluminance, 152}, {kGlSluminance8, 152}, {kGlCompressedSluminance, 152},
      {kGlSluminanceAlpha, 153}, {kGlSluminance8Alpha8, 153}, {kGlCompressedSluminanceAlpha, 153},
      {kGlAlpha, 159}, {kGlAlpha4, 159}, {kGlAlpha8, 159}, {kGlCompressedAlpha, 159},
      {kGlAlpha12, 163}, {kGlAlpha16, 163},
      {kGlLuminance, 160}, {kGlLuminance4, 160}, {kGlLuminance8, 160},
      {kGlCompressedLuminance, 160}, {kGlLuminance12, 164}, {kGlLuminance16, 164},
      {kGlLuminanceAlpha, 161}, {kGlLuminance4Alpha4, 161}, {kGlLuminance6Alpha2, 161},
      {kGlLuminance8Alpha8, 161}, {kGlLuminance12Alpha4, 161}, {kGlCompressedLuminanceAlpha, 161},
      {kGlLuminance12Alpha12, 165}, {kGlLuminance16Alpha16, 165},
      {kGlIntensity, 158}, {kGlIntensity4, 158}, {kGlIntensity8, 158}, {kGlIntensity12, 158},
      {kGlCompressedIntensity, 158}, {kGlIntensity16, 162},
      {kGlAlpha16f, 93}, {kGlIntensity16f, 92}, {kGlLuminance16f, 94}, {kGlLuminanceAlpha16f, 95},
      {kGlAlpha32f, 97}, {kGlIntensity32f, 96}, {kGlLuminance32f, 98}, {kGlLuminanceAlpha32f, 99},
      {GL_DEPTH_COMPONENT, 189}, {GL_DEPTH_COMPONENT24, 189}, {GL_DEPTH_COMPONENT32, 189},
      {GL_DEPTH_COMPONENT16, 188}, {GL_DEPTH_COMPONENT32F, 191},
      {GL_DEPTH_STENCIL, 190}, {GL_DEPTH24_STENCIL8, 190}, {GL_DEPTH32F_STENCIL8, 192},
      // Without a stencil8 extension stencil textures have no format.
      {GL_STENCIL_INDEX, kNull}, {GL_STENCIL_INDEX8, kNull}, {GL_STENCIL_INDEX1, kNull},
      {GL_STENCIL_INDEX4, kNull}, {GL_STENCIL_INDEX16, kNull},
      // Formats the driver does not store.
      {GL_GREEN, kNull}, {GL_BLUE, kNull}, {0x1900 /* GL_COLOR_INDEX */, kNull},
      {GL_RGBA_INTEGER, kNull}, {kGlRgbaSnorm, kNull}, {GL_BGRA8_EXT, kNull},
      {GL_SR8_EXT, kNull}, {0x8C70 /* GL_COMPRESSED_LUMINANCE_LATC1_EXT */, kNull},
      {0x8B90 /* GL_PALETTE4_RGB8_OES */, kNull},
  };
  // No extensions, no client class or type, both flags false and no texture parameters: the row
  // depends on the internal format alone. That is also why the stencil formats come out as null
  // here and as 187 in the rules below.
  GlContext& ctx = context(Api::Desktop);
  for (const Case& c : cases)
    EXPECT_EQ(rowOf(choosePixelFormat(ctx, c.format, kNoClass, kNoType, false, false, nullptr)),
              c.row)
        << std::hex << c.format;
}

// --- One row per rule --------------------------------------------------------

enum class Call { Texture, Renderbuffer, Target, Buffer };

// One call of one of the four choosing functions. A function reads only some of the fields:
// Texture ignores target, Renderbuffer takes just format and formatClass, Buffer takes just
// format, and Target takes everything.
struct RuleCase {
  const char* what;
  Api api;
  std::vector<ExtensionIndex> extensions;
  Call call;
  // Read by Call::Target alone; the other calls leave it 0.
  uint32_t target;
  uint32_t format;
  uint32_t formatClass, typeCode;
  bool stencilPlane;
  // Otherwise the value goes into the TextureParameters. It matters for blue-first data: GL_RGBA8
  // with class 8 gives row 179 with no parameters or with 0, but row 177 with 1 or 2.
  int memoryLayout;  // -1: no texture parameters
  int row;
};

// Most rules are tested from both sides, with the condition met and not met, so that a rule that
// always fires fails as surely as one that never does. GL_COMPRESSED_RED, for example, must give
// row 79 with RGTC and row 173 without. When adding a rule, add both sides.
TEST_F(FormatChoice, RulesChooseTheirRows) {
  const std::vector<ExtensionIndex> none;
  const std::vector<ExtensionIndex> s3tc = {Ext_GL_EXT_texture_compression_s3tc};
  const std::vector<ExtensionIndex> fxt1 = {Ext_GL_3DFX_texture_compression_FXT1};
  // With both on, the two generic formats part ways: GL_COMPRESSED_RGB takes the S3TC row 90,
  // while GL_COMPRESSED_RGBA takes the FXT1 row 81.
  const std::vector<ExtensionIndex> both = {Ext_GL_EXT_texture_compression_s3tc,
                                            Ext_GL_3DFX_texture_compression_FXT1};
  const std::vector<ExtensionIndex> rgtc = {Ext_GL_ARB_texture_compression_rgtc};
  const std::vector<ExtensionIndex> bptc = {Ext_GL_ARB_texture_compression_bptc};
  const std::vector<ExtensionIndex> etc1 = {Ext_GL_OES_compressed_ETC1_RGB8_texture};
  // Opens ETC2 on the desktop only; an ES context accepts the same formats with no extension at
  // all.
  const std::vector<ExtensionIndex> es3compat = {Ext_GL_ARB_ES3_compatibility};
  // LDR alone chooses a different row from LDR with HDR for the same format:
  // GL_COMPRESSED_RGBA_ASTC_4x4_KHR is row 61 here and row 33 with the hdr list below.
  const std::vector<ExtensionIndex> ldr = {Ext_GL_KHR_texture_compression_astc_ldr};
  const std::vector<ExtensionIndex> hdr = {Ext_GL_KHR_texture_compression_astc_ldr,
                                           Ext_GL_KHR_texture_compression_astc_hdr};
  // Enables the ASTC formats with three-dimensional blocks and nothing else. The sRGB 4x4 format
  // stays refused with this list, just as the 3x3x3 format stays refused with the hdr list.
  const std::vector<ExtensionIndex> astc3d = {Ext_GL_OES_texture_compression_astc};
  // Either stencil extension makes stencil textures possible, but not in every size:
  // GL_STENCIL_INDEX8 becomes row 187 while GL_STENCIL_INDEX16 is still refused as a texture.
  const std::vector<ExtensionIndex> stencil8 = {Ext_GL_ARB_texture_stencil8};
  const std::vector<ExtensionIndex> oesStencil8 = {Ext_GL_OES_texture_stencil8};
  // Short names that keep each case of the long table below to a line or two.
  const Api D = Api::Desktop, E2 = Api::Es2, E3 = Api::Es3;
  const Call T = Call::Texture, R = Call::Renderbuffer, G = Call::Target, B = Call::Buffer;
  const uint32_t C = kNoClass, N = kNoType;
  // In ES an unsized format is resolved by the client type: GL_RGBA of class 7 gives 177 for type
  // 1, 105 for type 6, 110 for type 7 and 168 for type 11. Alpha is an exception, as type 6 leaves
  // it at its unsized row 159. On the desktop type 7 changes nothing for alpha. Blue-first data,
  // classes 6 and 8, moves a format to a sibling row where one exists: GL_RGB8 goes from 176 to
  // 178, while GL_R8 stays at 173.
  const RuleCase cases[] = {
      // OpenGL ES resolution of unsized formats by the client type.
      {"ES alpha bytes", E2, none, T, 0, kGlAlpha, 4, 1, false, -1, 159},
      {"ES alpha floats", E2, none, T, 0, kGlAlpha, 4, 7, false, -1, 97},
      {"ES alpha halves stay unsized", E2, none, T, 0, kGlAlpha, 4, 6, false, -1, 159},
      {"desktop alpha floats stay unsized", D, none, T, 0, kGlAlpha, 4, 7, false, -1, 159},
      {"ES luminance bytes", E2, none, T, 0, kGlLuminance, 22, 1, false, -1, 160},
      {"ES luminance floats", E2, none, T, 0, kGlLuminance, 22, 7, false, -1, 98},
      {"ES luminance-alpha bytes", E2, none, T, 0, kGlLuminanceAlpha, 23, 1, false, -1, 161},
      {"ES luminance-alpha floats", E2, none, T, 0, kGlLuminanceAlpha, 23, 7, false, -1, 99},
      {"ES RGB bytes", E2, none, T, 0, GL_RGB, 5, 1, false, -1, 176},
      {"ES RGB halves", E2, none, T, 0, GL_RGB, 5, 6, false, -1, 104},
      {"ES RGB floats", E2, none, T, 0, GL_RGB, 5, 7, false, -1, 109},
      {"ES RGB 5_6_5", E3, none, T, 0, GL_RGB, 5, 10, false, -1, 166},
      {"ES RGB 3_3_2", E2, none, T, 0, GL_RGB, 5, 9, false, -1, 166},
      {"ES RGB 2_3_3_REV", E2, none, T, 0, GL_RGB, 5, 15, false, -1, 166},
      {"ES RGB 5_6_5_REV", E2, none, T, 0, GL_RGB, 5, 16, false, -1, 166},
      {"ES RGBA bytes", E2, none, T, 0, GL_RGBA, 7, 1, false, -1, 177},
      {"ES RGBA 8_8_8_8", E2, none, T, 0, GL_RGBA, 7, 13, false, -1, 177},
      {"ES RGBA 8_8_8_8_REV", E2, none, T, 0, GL_RGBA, 7, 19, false, -1, 177},
      {"ES RGBA halves", E2, none, T, 0, GL_RGBA, 7, 6, false, -1, 105},
      {"ES RGBA floats", E3, none, T, 0, GL_RGBA, 7, 7, false, -1, 110},
      {"ES RGBA 4_4_4_4", E2, none, T, 0, GL_RGBA, 7, 11, false, -1, 168},
      {"ES RGBA 4_4_4_4_REV", E2, none, T, 0, GL_RGBA, 7, 17, false, -1, 168},
      {"ES RGBA 5_5_5_1", E2, none, T, 0, GL_RGBA, 7, 12, false, -1, 170},
      {"ES RGBA 1_5_5_5_REV", E2, none, T, 0, GL_RGBA, 7, 18, false, -1, 170},
      {"ES RGBA 10_10_10_2", E2, none, T, 0, GL_RGBA, 7, 14, false, -1, 171},
      {"ES RGBA 2_10_10_10_REV", E2, none, T, 0, GL_RGBA, 7, 22, false, -1, 171},
      {"ES BGRA bytes, blue first", E2, none, T, 0, GL_BGRA, 8, 1, false, -1, 179},
      {"ES unsized stencil plane", E2, none, T, 0, GL_RGBA, 7, 1, true, -1, kNull},
      // The stencil plane.
      {"D24S8 stencil plane", D, none, T, 0, GL_DEPTH24_STENCIL8, C, N, true, -1, 186},
      {"depth-stencil stencil plane", D, none, T, 0, GL_DEPTH_STENCIL, C, N, true, -1, 186},
      {"D32F_S8 stencil plane", D, none, T, 0, GL_DEPTH32F_STENCIL8, C, N, true, -1, 185},
      {"D24 has no stencil plane", D, none, T, 0, GL_DEPTH_COMPONENT24, C, N, true, -1, kNull},
      {"rectangles ignore the plane", D, none, G, TextureTargetRectangle, GL_DEPTH24_STENCIL8, C,
       N, true, -1, 190},
      {"2D keeps the plane", D, none, G, TextureTarget2D, GL_DEPTH24_STENCIL8, C, N, true, -1,
       186},
      // Blue-first client data.
      {"RGBA8 with BGRA data", D, none, T, 0, GL_RGBA8, 8, 1, false, -1, 179},
      {"RGBA8 with BGR data", D, none, T, 0, GL_RGBA8, 6, 1, false, -1, 179},
      {"RGBA8 with BGRA data, tiled", D, none, T, 0, GL_RGBA8, 8, 1, false, 0, 179},
      {"RGBA8 with BGRA data, linear", D, none, T, 0, GL_RGBA8, 8, 1, false, 1, 177},
      {"RGBA8 with BGRA data, linear cached", D, none, T, 0, GL_RGBA8, 8, 1, false, 2, 177},
      {"RGBA8 with RGBA data", D, none, T, 0, GL_RGBA8, 7, 1, false, -1, 177},
      {"RGB8 with BGR data", D, none, T, 0, GL_RGB8, 6, 1, false, -1, 178},
      {"RGB with BGR data", D, none, T, 0, GL_RGB, 6, 1, false, -1, 178},
      {"RGBA with BGRA data", D, none, T, 0, GL_RGBA, 8, 1, false, -1, 179},
      {"RGB10_A2 with BGRA data", D, none, T, 0, GL_RGB10_A2, 8, 22, false, -1, 172},
      {"SRGB with BGR data", D, none, T, 0, GL_SRGB, 6, 1, false, -1, 156},
      {"SRGB8 with BGR data", D, none, T, 0, GL_SRGB8, 6, 1, false, -1, 156},
      {"SRGB_ALPHA with BGRA data", D, none, T, 0, GL_SRGB_ALPHA, 8, 1, false, -1, 157},
      {"SRGB8_ALPHA8 with BGRA data", D, none, T, 0, GL_SRGB8_ALPHA8, 8, 1, false, -1, 157},
      {"generic RGB with BGR data", D, none, T, 0, GL_COMPRESSED_RGB, 6, 1, false, -1, 178},
      {"R8 has no blue-first row", D, none, T, 0, GL_R8, 8, 1, false, -1, 173},
      // Generic compressed formats by extension.
      {"COMPRESSED_RED with RGTC", D, rgtc, T, 0, GL_COMPRESSED_RED, C, N, false, -1, 79},
      {"COMPRESSED_RED without", D, none, T, 0, GL_COMPRESSED_RED, C, N, false, -1, 173},
      {"COMPRESSED_RG with RGTC", D, rgtc, T, 0, GL_COMPRESSED_RG, C, N, false, -1, 80},
      {"COMPRESSED_RG without", D, none, T, 0, GL_COMPRESSED_RG, C, N, false, -1, 174},
      {"COMPRESSED_RGB with both", D, both, T, 0, GL_COMPRESSED_RGB, C, N, false, -1, 90},
      {"COMPRESSED_RGB with FXT1", D, fxt1, T, 0, GL_COMPRESSED_RGB, C, N, false, -1, 82},
      {"COMPRESSED_RGB without", D, none, T, 0, GL_COMPRESSED_RGB, C, N, false, -1, 176},
      {"COMPRESSED_RGBA with both", D, both, T, 0, GL_COMPRESSED_RGBA, C, N, false, -1, 81},
      {"COMPRESSED_RGBA with S3TC", D, s3tc, T, 0, GL_COMPRESSED_RGBA, C, N, false, -1, 87},
      {"COMPRESSED_RGBA without", D, none, T, 0, GL_COMPRESSED_RGBA, C, N, false, -1, 177},
      {"COMPRESSED_SRGB with S3TC", D, s3tc, T, 0, GL_COMPRESSED_SRGB, C, N, false, -1, 86},
      {"COMPRESSED_SRGB without", D, none, T, 0, GL_COMPRESSED_SRGB, C, N, false, -1, 154},
      {"COMPRESSED_SRGB_ALPHA with S3TC", D, s3tc, T, 0, GL_COMPRESSED_SRGB_ALPHA, C, N, false,
       -1, 83},
      {"COMPRESSED_SRGB_ALPHA without", D, none, T, 0, GL_COMPRESSED_SRGB_ALPHA, C, N, false, -1,
       155},
      // Specific compressed formats need their extension.
      {"DXT1 with S3TC", D, s3tc, T, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false, -1, 90},
      {"DXT1 without", D, none, T, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false, -1, kNull},
      {"RGBA DXT1", D, s3tc, T, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, C, N, false, -1, 89},
      {"DXT3", D, s3tc, T, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, C, N, false, -1, 88},
      {"DXT5", D, s3tc, T, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, C, N, false, -1, 87},
      {"sRGB DXT1", D, s3tc, T, 0, kGlCompressedSrgbS3tcDxt1, C, N, false, -1, 86},
      {"sRGB-alpha DXT1", D, s3tc, T, 0, kGlCompressedSrgbAlphaS3tcDxt1, C, N, false, -1, 85},
      {"sRGB-alpha DXT3", D, s3tc, T, 0, kGlCompressedSrgbAlphaS3tcDxt3, C, N, false, -1, 84},
      {"sRGB-alpha DXT5", D, s3tc, T, 0, kGlCompressedSrgbAlphaS3tcDxt5, C, N, false, -1, 83},
      {"sRGB-alpha DXT5 without", D, none, T, 0, kGlCompressedSrgbAlphaS3tcDxt5, C, N, false, -1,
       kNull},
      {"FXT1 RGB", D, fxt1, T, 0, kGlCompressedRgbFxt1, C, N, false, -1, 82},
      {"FXT1 RGBA", D, fxt1, T, 0, kGlCompressedRgbaFxt1, C, N, false, -1, 81},
      {"FXT1 without", D, s3tc, T, 0, kGlCompressedRgbaFxt1, C, N, false, -1, kNull},
      {"RGTC1", D, rgtc, T, 0, GL_COMPRESSED_RED_RGTC1, C, N, false, -1, 79},
      {"signed RGTC1", D, rgtc, T, 0, GL_COMPRESSED_SIGNED_RED_RGTC1, C, N, false, -1, 77},
      {"RGTC2", D, rgtc, T, 0, GL_COMPRESSED_RG_RGTC2, C, N, false, -1, 80},
      {"signed RGTC2", D, rgtc, T, 0, GL_COMPRESSED_SIGNED_RG_RGTC2, C, N, false, -1, 78},
      {"RGTC without", D, none, T, 0, GL_COMPRESSED_RG_RGTC2, C, N, false, -1, kNull},
      {"BPTC unorm", D, bptc, T, 0, GL_COMPRESSED_RGBA_BPTC_UNORM, C, N, false, -1, 76},
      {"BPTC sRGB", D, bptc, T, 0, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, C, N, false, -1, 75},
      {"BPTC signed float", D, bptc, T, 0, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, C, N, false, -1,
       74},
      {"BPTC unsigned float", D, bptc, T, 0, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, C, N, false,
       -1, 73},
      {"BPTC without", D, none, T, 0, GL_COMPRESSED_RGBA_BPTC_UNORM, C, N, false, -1, kNull},
      {"ETC1", E2, etc1, T, 0, kGlEtc1Rgb8, C, N, false, -1, 68},
      {"ETC1 without", E2, none, T, 0, kGlEtc1Rgb8, C, N, false, -1, kNull},
      {"ETC2 with ES3 compatibility", D, es3compat, T, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, C, N,
       false, -1, 63},
      {"ETC2 in ES", E2, none, T, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, C, N, false, -1, 63},
      {"ETC2 on desktop without", D, none, T, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, C, N, false, -1,
       kNull},
      {"EAC R11", E3, none, T, 0, GL_COMPRESSED_R11_EAC, C, N, false, -1, 72},
      {"EAC signed RG11", E3, none, T, 0, GL_COMPRESSED_SIGNED_RG11_EAC, C, N, false, -1, 69},
      {"ETC2 sRGB8 alpha8", E3, none, T, 0, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, C, N, false, -1,
       62},
      {"ASTC sRGB 4x4", E3, ldr, T, 0, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, C, N, false, -1,
       47},
      {"ASTC sRGB 12x12", E3, ldr, T, 0, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, C, N, false,
       -1, 34},
      {"ASTC sRGB without", E3, astc3d, T, 0, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, C, N, false,
       -1, kNull},
      {"ASTC 4x4 with HDR", E3, hdr, T, 0, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, C, N, false, -1, 33},
      {"ASTC 4x4 LDR only", E3, ldr, T, 0, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, C, N, false, -1, 61},
      {"ASTC 12x12 with HDR", E3, hdr, T, 0, GL_COMPRESSED_RGBA_ASTC_12x12_KHR, C, N, false, -1,
       20},
      {"ASTC 10x5 LDR only", E3, ldr, T, 0, GL_COMPRESSED_RGBA_ASTC_10x5_KHR, C, N, false, -1, 53},
      {"ASTC 4x4 without", E3, none, T, 0, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, C, N, false, -1,
       kNull},
      {"ASTC 3D", E3, astc3d, T, 0, kGlCompressedSrgb8Alpha8Astc6x6x6, C, N, false, -1, 0},
      {"ASTC 3D linear", E3, astc3d, T, 0, kGlCompressedRgbaAstc3x3x3, C, N, false, -1, 19},
      {"ASTC 3D without", E3, hdr, T, 0, kGlCompressedRgbaAstc3x3x3, C, N, false, -1, kNull},
      // Renderbuffers.
      {"stencil renderbuffer", D, none, R, 0, GL_STENCIL_INDEX8, C, N, false, -1, 187},
      {"stencil1 renderbuffer", D, none, R, 0, GL_STENCIL_INDEX1, C, N, false, -1, 187},
      {"stencil4 renderbuffer", D, none, R, 0, GL_STENCIL_INDEX4, C, N, false, -1, 187},
      {"stencil16 renderbuffer", D, none, R, 0, GL_STENCIL_INDEX16, C, N, false, -1, 187},
      {"unsized stencil renderbuffer", D, none, R, 0, GL_STENCIL_INDEX, C, N, false, -1, 187},
      {"stencil texture with ARB", D, stencil8, T, 0, GL_STENCIL_INDEX8, C, N, false, -1, 187},
      {"stencil texture with OES", E3, oesStencil8, T, 0, GL_STENCIL_INDEX, C, N, false, -1, 187},
      {"stencil16 texture with ARB", D, stencil8, T, 0, GL_STENCIL_INDEX16, C, N, false, -1,
       kNull},
      {"alpha8 renderbuffer", D, none, R, 0, kGlAlpha8, C, N, false, -1, 159},
      {"alpha renderbuffer", D, none, R, 0, kGlAlpha, C, N, false, -1, 193},
      {"alpha4 renderbuffer", D, none, R, 0, kGlAlpha4, C, N, false, -1, 193},
      {"alpha12 renderbuffer", D, none, R, 0, kGlAlpha12, C, N, false, -1, 193},
      {"alpha16 renderbuffer", D, none, R, 0, kGlAlpha16, C, N, false, -1, 193},
      {"luminance8 renderbuffer", D, none, R, 0, kGlLuminance8, C, N, false, -1, 193},
      {"luminance16 renderbuffer", D, none, R, 0, kGlLuminance16, C, N, false, -1, 193},
      {"luminance-alpha renderbuffer", D, none, R, 0, kGlLuminanceAlpha, C, N, false, -1, 193},
      {"intensity16 renderbuffer", D, none, R, 0, kGlIntensity16, C, N, false, -1, 193},
      {"float luminance renderbuffer", D, none, R, 0, kGlLuminance32f, C, N, false, -1, 193},
      {"float intensity renderbuffer", D, none, R, 0, kGlIntensity16f, C, N, false, -1, 193},
      {"sRGB luminance renderbuffer", D, none, R, 0, kGlSluminance8, C, N, false, -1, 193},
      {"RGB9_E5 renderbuffer", D, none, R, 0, GL_RGB9_E5, C, N, false, -1, 193},
      {"generic compressed renderbuffer", D, s3tc, R, 0, GL_COMPRESSED_RGB, C, N, false, -1, 193},
      {"generic alpha renderbuffer", D, none, R, 0, kGlCompressedAlpha, C, N, false, -1, 193},
      {"DXT1 renderbuffer", D, s3tc, R, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false, -1, 193},
      {"DXT1 renderbuffer without", D, none, R, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false,
       -1, kNull},
      {"RGBA8 renderbuffer", D, none, R, 0, GL_RGBA8, C, N, false, -1, 177},
      {"float alpha renderbuffer", D, none, R, 0, kGlAlpha16f, C, N, false, -1, 93},
      {"depth-stencil renderbuffer", D, none, R, 0, GL_DEPTH24_STENCIL8, C, N, false, -1, 190},
      // One-dimensional targets.
      {"1D generic red", D, rgtc, G, TextureTarget1D, GL_COMPRESSED_RED, C, N, false, -1, 173},
      {"1D generic RG", D, rgtc, G, TextureTarget1D, GL_COMPRESSED_RG, C, N, false, -1, 174},
      {"1D generic RGB", D, s3tc, G, TextureTarget1D, GL_COMPRESSED_RGB, C, N, false, -1, 176},
      {"1D generic RGB, BGR data", D, s3tc, G, TextureTarget1DArray, GL_COMPRESSED_RGB, 6, 1,
       false, -1, 178},
      {"1D generic RGBA", D, both, G, TextureTargetProxy1D, GL_COMPRESSED_RGBA, C, N, false, -1,
       177},
      {"1D generic RGBA, BGRA data", D, both, G, TextureTargetProxy1DArray, GL_COMPRESSED_RGBA, 8,
       1, false, -1, 179},
      {"1D DXT1", D, s3tc, G, TextureTarget1D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false, -1,
       kNull},
      {"1D sRGB DXT5", D, s3tc, G, TextureTarget1D, kGlCompressedSrgbAlphaS3tcDxt5, C, N, false,
       -1, kNull},
      {"1D FXT1", D, fxt1, G, TextureTarget1D, kGlCompressedRgbFxt1, C, N, false, -1, kNull},
      {"1D ETC1", E2, etc1, G, TextureTarget1D, kGlEtc1Rgb8, C, N, false, -1, kNull},
      {"1D RGTC", D, rgtc, G, TextureTarget1D, GL_COMPRESSED_RED_RGTC1, C, N, false, -1, kNull},
      {"1D BPTC", D, bptc, G, TextureTarget1D, GL_COMPRESSED_RGBA_BPTC_UNORM, C, N, false, -1,
       kNull},
      {"1D ETC2", D, es3compat, G, TextureTarget1D, GL_COMPRESSED_RGB8_ETC2, C, N, false, -1,
       kNull},
      {"1D ASTC", D, hdr, G, TextureTarget1D, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, C, N, false, -1,
       kNull},
      {"1D sRGB ASTC", D, hdr, G, TextureTarget1D, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, C, N,
       false, -1, kNull},
      {"1D RGBA8, BGRA data", D, none, G, TextureTarget1D, GL_RGBA8, 8, 1, false, -1, 179},
      // Rectangle targets.
      {"rectangle RGB8, BGR data", D, none, G, TextureTargetRectangle, GL_RGB8, 6, 1, false, -1,
       176},
      {"rectangle RGB8, BGRA data", D, none, G, TextureTargetProxyRectangle, GL_RGB8, 8, 19, false,
       0, 176},
      {"rectangle DXT1", D, s3tc, G, TextureTargetRectangle, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N,
       false, -1, 90},
      {"rectangle ETC1", E2, etc1, G, TextureTargetRectangle, kGlEtc1Rgb8, C, N, false, -1, kNull},
      {"rectangle RGTC", D, rgtc, G, TextureTargetRectangle, GL_COMPRESSED_RG_RGTC2, C, N, false,
       -1, kNull},
      {"rectangle BPTC", D, bptc, G, TextureTargetRectangle, GL_COMPRESSED_RGBA_BPTC_UNORM, C, N,
       false, -1, kNull},
      {"rectangle ETC2", E3, none, G, TextureTargetRectangle, GL_COMPRESSED_RGB8_ETC2, C, N, false,
       -1, kNull},
      {"rectangle ASTC", E3, ldr, G, TextureTargetRectangle,
       GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, C, N, false, -1, kNull},
      // Three-dimensional targets.
      {"3D stencil", D, stencil8, G, TextureTarget3D, GL_STENCIL_INDEX8, C, N, false, -1, kNull},
      {"3D unsized stencil", D, stencil8, G, TextureTargetProxy3D, GL_STENCIL_INDEX, C, N, false,
       -1, kNull},
      {"3D DXT3", D, s3tc, G, TextureTarget3D, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, C, N, false, -1,
       kNull},
      {"3D sRGB DXT5", D, s3tc, G, TextureTarget3D, kGlCompressedSrgbAlphaS3tcDxt5, C, N, false,
       -1, kNull},
      {"3D DXT1 on desktop", D, s3tc, G, TextureTarget3D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N,
       false, -1, kNull},
      {"3D DXT1 in ES", E2, s3tc, G, TextureTarget3D, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false,
       -1, 90},
      {"3D sRGB-alpha DXT1 in ES", E3, s3tc, G, TextureTarget3D, kGlCompressedSrgbAlphaS3tcDxt1, C,
       N, false, -1, 85},
      {"3D FXT1", D, fxt1, G, TextureTarget3D, kGlCompressedRgbaFxt1, C, N, false, -1, kNull},
      {"3D ETC1", E2, etc1, G, TextureTarget3D, kGlEtc1Rgb8, C, N, false, -1, kNull},
      {"3D RGTC", D, rgtc, G, TextureTarget3D, GL_COMPRESSED_RED_RGTC1, C, N, false, -1, kNull},
      {"3D ETC2", E3, none, G, TextureTarget3D, GL_COMPRESSED_R11_EAC, C, N, false, -1, kNull},
      {"3D BPTC", D, bptc, G, TextureTarget3D, GL_COMPRESSED_RGBA_BPTC_UNORM, C, N, false, -1, 76},
      {"3D ASTC", E3, astc3d, G, TextureTarget3D, kGlCompressedRgbaAstc6x6x6, C, N, false, -1, 10},
      {"3D generic RGB", D, s3tc, G, TextureTarget3D, GL_COMPRESSED_RGB, C, N, false, -1, 176},
      {"3D depth-stencil plane", D, none, G, TextureTarget3D, GL_DEPTH24_STENCIL8, C, N, true, -1,
       190},
      // Multisample targets.
      {"multisample ASTC", E3, hdr, G, TextureTarget2DMultisample,
       GL_COMPRESSED_RGBA_ASTC_10x5_KHR, C, N, false, -1, kNull},
      {"multisample array sRGB ASTC", E3, hdr, G, TextureTarget2DMultisampleArray,
       GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR, C, N, false, -1, kNull},
      {"multisample 3D ASTC", E3, astc3d, G, TextureTargetProxy2DMultisample,
       kGlCompressedRgbaAstc4x4x4, C, N, false, -1, kNull},
      {"multisample DXT1", D, s3tc, G, TextureTargetProxy2DMultisampleArray,
       GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N, false, -1, kNull},
      {"multisample generic RGBA", D, none, G, TextureTarget2DMultisample, GL_COMPRESSED_RGBA, C,
       N, false, -1, kNull},
      {"multisample generic alpha", D, none, G, TextureTarget2DMultisample, kGlCompressedAlpha, C,
       N, false, -1, kNull},
      {"multisample RGBA8", D, none, G, TextureTarget2DMultisample, GL_RGBA8, C, N, false, -1, 177},
      {"multisample depth-stencil plane", D, none, G, TextureTarget2DMultisample,
       GL_DEPTH24_STENCIL8, C, N, true, -1, 190},
      // Other targets and indexes beyond them.
      {"cube map BGRA data", D, none, G, TextureTargetCubeMap, GL_RGBA8, 8, 1, false, -1, 179},
      {"2D array DXT1", D, s3tc, G, TextureTarget2DArray, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, C, N,
       false, -1, 90},
      {"target index 22", D, none, G, 22, GL_RGBA8, C, N, false, -1, kNull},
      // Buffer textures.
      {"buffer RGB32F", D, none, B, 0, GL_RGB32F, C, N, false, -1, 108},
      {"buffer RGB32UI", D, none, B, 0, GL_RGB32UI, C, N, false, -1, 139},
      {"buffer RGB32I", D, none, B, 0, GL_RGB32I, C, N, false, -1, 123},
      {"buffer RGBA8", D, none, B, 0, GL_RGBA8, C, N, false, -1, 177},
      {"buffer RGB16F refused", D, none, B, 0, GL_RGB16F, C, N, false, -1, kNull},
      {"buffer RGB8 refused", D, none, B, 0, GL_RGB8, C, N, false, -1, kNull},
      {"buffer R8", D, none, B, 0, GL_R8, C, N, false, -1, 173},
      {"buffer RG32UI", D, none, B, 0, GL_RG32UI, C, N, false, -1, 138},
      {"buffer alpha8", D, none, B, 0, kGlAlpha8, C, N, false, -1, 159},
      {"buffer luminance-alpha float", D, none, B, 0, kGlLuminanceAlpha32f, C, N, false, -1, 99},
      {"buffer RGBA16", D, none, B, 0, GL_RGBA16, C, N, false, -1, 184},
      {"buffer target index", D, none, G, TextureTargetBuffer, GL_RGB32F, C, N, false, -1, 108},
  };
  for (const RuleCase& c : cases) {
    // Names the case in every failure below, since the compared values are bare row numbers.
    SCOPED_TRACE(c.what);
    GlContext& ctx = context(c.api);
    // context() has just cleared the flags, so the case ends up with exactly its own list. They
    // are set here because the case holds a vector and context() takes an initializer list.
    for (ExtensionIndex e : c.extensions) ctx.info.extensions.enabled[e] = 1;
    // For -1 the cast yields 0xFFFFFFFF, which never reaches the choice: the pointer below is null
    // in that case.
    TextureParameters params = {uint32_t(c.memoryLayout)};
    const TextureParameters* p = c.memoryLayout < 0 ? nullptr : &params;
    const PixelFormatDescriptor* chosen = nullptr;
    switch (c.call) {
      case Call::Texture:
        // The stencil-plane flag swaps a combined format for its stencil part: GL_DEPTH24_STENCIL8
        // gives 186 instead of 190, and GL_DEPTH32F_STENCIL8 gives 185 instead of 192. A format
        // without stencil, such as GL_DEPTH_COMPONENT24, is refused when the flag is set.
        chosen = choosePixelFormatForTexture(ctx, c.format, c.formatClass, c.typeCode,
                                             c.stencilPlane, p);
        break;
      case Call::Renderbuffer:
        // Renderbuffers take all the stencil sizes as row 187 without an extension. Many formats
        // that work as textures end in row 193, which is not the same as a refusal: DXT1 gives 193
        // with S3TC but null without it, so the extension is checked before the renderbuffer rule
        // applies.
        chosen = choosePixelFormatForRenderbuffer(ctx, c.format, c.formatClass);
        break;
      case Call::Target:
        // The target can override the format's own rule. One-dimensional targets turn generic
        // compressed formats into plain ones (GL_COMPRESSED_RED goes from 79 to 173 even with
        // RGTC) and refuse specific ones, while multisample targets refuse both. Rectangles ignore
        // blue-first data, so GL_RGB8 stays at 176. The stencil plane counts for 2D (186) but not
        // for rectangle, 3D or multisample targets (190). DXT1 in 3D passes only in ES. An index
        // beyond the known targets gives null.
        chosen = choosePixelFormatForTarget(ctx, c.target, c.format, c.formatClass, c.typeCode,
                                            c.stencilPlane, p);
        break;
      case Call::Buffer:
        // Three-component 32-bit formats get rows of their own here: GL_RGB32F is 108 where a
        // texture gets 109, GL_RGB32UI 139 where it gets 140, and GL_RGB32I 123 where it gets 124.
        // Formats outside the buffer-texture set are refused even if textures can store them, as
        // with GL_RGB16F.
        chosen = chooseBufferTextureFormat(ctx, c.format);
        break;
    }
    // A null result becomes kNull, so refusals and rows go through the same comparison.
    EXPECT_EQ(rowOf(chosen), c.row);
  }
}

// Tests the predicate on its own; which row a member gets is covered by the buffer cases above.
TEST_F(FormatChoice, TheBufferTextureSetIsExact) {
  // Three-component formats belong to the set only with 32 bits per channel: GL_RGB32F, GL_RGB32UI
  // and GL_RGB32I are in, while GL_RGB8, GL_RGB16F and GL_RGB16UI are out.
  const uint32_t members[] = {
      kGlAlpha8, kGlAlpha16, kGlLuminance8, kGlLuminance16, kGlLuminance8Alpha8,
      kGlLuminance16Alpha16, kGlIntensity8, kGlIntensity16, GL_RGBA8, GL_RGBA16, GL_R8, GL_R16,
      GL_RG8, GL_RG16, GL_R16F, GL_R32F, GL_RG16F, GL_RG32F, GL_R8I, GL_R8UI, GL_R16I, GL_R16UI,
      GL_R32I, GL_R32UI, GL_RG8I, GL_RG8UI, GL_RG16I, GL_RG16UI, GL_RG32I, GL_RG32UI, GL_RGBA32F,
      GL_RGB32F, kGlAlpha32f, kGlIntensity32f, kGlLuminance32f, kGlLuminanceAlpha32f, GL_RGBA16F,
      kGlAlpha16f, kGlIntensity16f, kGlLuminance16f, kGlLuminanceAlpha16f, GL_RGBA32UI,
      GL_RGB32UI, GL_RGBA16UI, GL_RGBA8UI, GL_RGBA32I, GL_RGB32I, GL_RGBA16I, GL_RGBA8I};
  for (uint32_t f : members) EXPECT_TRUE(isTextureBufferFormat(f)) << std::hex << f;
  // GL_R8 to GL_RG32UI is an unbroken run of enum values, all of them members. The values just
  // before and just after it are tried here, to catch a range test that is off by one at either
  // end.
  for (uint32_t f : {uint32_t(GL_RGB16F), uint32_t(GL_RGB8), uint32_t(GL_RGB16),
                     uint32_t(GL_SRGB8_ALPHA8), uint32_t(GL_RGBA8_SNORM), uint32_t(GL_R8 - 1),
                     uint32_t(GL_RG32UI + 1), uint32_t(GL_RGB16UI), uint32_t(GL_DEPTH_COMPONENT24)})
    EXPECT_FALSE(isTextureBufferFormat(f)) << std::hex << f;
}

TEST_F(FormatChoice, RgtcAndEtc2FormatsAreKnown) {
  // The four RGTC enums are consecutive, so counting from the first to the last visits each one
  // and nothing else.
  for (uint32_t f = GL_COMPRESSED_RED_RGTC1; f <= GL_COMPRESSED_SIGNED_RG_RGTC2; ++f)
    EXPECT_TRUE(isRgtcOrEtc2Format(f)) << std::hex << f;
  // The same holds for the ten EAC and ETC2 enums, from GL_COMPRESSED_R11_EAC to
  // GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC.
  for (uint32_t f = GL_COMPRESSED_R11_EAC; f <= GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC; ++f)
    EXPECT_TRUE(isRgtcOrEtc2Format(f)) << std::hex << f;
  // Near misses: ETC1 is not counted as ETC2, and the generic GL_COMPRESSED_RED is not counted as
  // RGTC even though RGTC may be chosen to store it.
  for (uint32_t f : {uint32_t(kGlEtc1Rgb8), uint32_t(GL_COMPRESSED_RGBA_BPTC_UNORM),
                     uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), uint32_t(GL_COMPRESSED_RED)})
    EXPECT_FALSE(isRgtcOrEtc2Format(f)) << std::hex << f;
}

// --- GL_TEXTURE_INTERNAL_FORMAT of generic compressed formats -----------------

TEST_F(FormatChoice, GenericCompressedFormatsReportTheirChosenBase) {
  struct Case {
    std::vector<ExtensionIndex> extensions;
    uint32_t format, reported;
  };
  const std::vector<ExtensionIndex> s3tc = {Ext_GL_EXT_texture_compression_s3tc};
  const std::vector<ExtensionIndex> fxt1 = {Ext_GL_3DFX_texture_compression_FXT1};
  // For RGB and RGBA the answer depends on the extensions: without one it is the plain base
  // format, GL_RGB or GL_RGBA. The alpha, luminance and intensity formats report their base even
  // with S3TC on, because no compressed row is ever chosen for them.
  const Case cases[] = {
      {s3tc, GL_COMPRESSED_RGB, 28},
      {{}, GL_COMPRESSED_RGB, GL_RGB},
      {fxt1, GL_COMPRESSED_RGBA, 28},
      {{}, GL_COMPRESSED_RGBA, GL_RGBA},
      {s3tc, kGlCompressedAlpha, kGlAlpha},
      {s3tc, kGlCompressedLuminance, kGlLuminance},
      {s3tc, kGlCompressedLuminanceAlpha, kGlLuminanceAlpha},
      {s3tc, kGlCompressedIntensity, kGlIntensity},
      // Outside the six the format is reported unchanged.
      {s3tc, GL_COMPRESSED_SRGB, GL_COMPRESSED_SRGB},
      {s3tc, GL_COMPRESSED_RED, GL_COMPRESSED_RED},
      {s3tc, GL_RGBA8, GL_RGBA8},
  };
  for (const Case& c : cases) {
    // Called again for each case to clear the extensions of the one before; otherwise the cases
    // with an empty list would still see S3TC or FXT1.
    GlContext& ctx = context(Api::Desktop);
    for (ExtensionIndex e : c.extensions) ctx.info.extensions.enabled[e] = 1;
    EXPECT_EQ(resolveGenericCompressedFormat(ctx, c.format), c.reported) << std::hex << c.format;
  }
}

// --- ETC and EAC storage --------------------------------------------------------

TEST_F(FormatChoice, EtcAndEacDataHaveTheirStorageFormats) {
  struct Case {
    // The storage is the internal format that replaces the compressed one; the class and type
    // describe the decoded data that goes with it.
    uint32_t compressed, storage, formatClass, typeCode;
  };
  // The storage has to hold what the decoder produces: unsigned R11 goes to GL_R16 with class 1
  // and type 3, whereas both signed EAC formats go to GL_RGB32F with class 5 and type 2. The last
  // case is not ETC at all and still gets the RGB8 answer from this function, unlike
  // etcFallbackInternalFormat() at the end of the test.
  const Case cases[] = {
      {kGlEtc1Rgb8, GL_RGB8, 5, 1},
      {GL_COMPRESSED_RGB8_ETC2, GL_RGB8, 5, 1},
      {GL_COMPRESSED_R11_EAC, GL_R16, 1, 3},
      {GL_COMPRESSED_RG11_EAC, GL_RG16, 10, 3},
      {GL_COMPRESSED_SIGNED_R11_EAC, GL_RGB32F, 5, 2},
      {GL_COMPRESSED_SIGNED_RG11_EAC, GL_RGB32F, 5, 2},
      {GL_COMPRESSED_SRGB8_ETC2, GL_SRGB8, 5, 1},
      {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_RGBA8, 7, 1},
      {GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA8, 7, 1},
      {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_SRGB8_ALPHA8, 7, 1},
      {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_SRGB8_ALPHA8, 7, 1},
      {GL_RGBA8, GL_RGB8, 5, 1},
  };
  // The RGB8 answers for ETC1 and for GL_COMPRESSED_RGB8_ETC2 also rest on SetUp(): with the
  // setting at -1 and a large, unused budget, DXT1 is not chosen.
  GlContext& ctx = context(Api::Es3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.compressed);
    // 99 is no expected class or type, so a value that the function fails to write shows up as a
    // mismatch.
    uint32_t formatClass = 99, typeCode = 99;
    EXPECT_EQ(chooseEtcFallbackFormat(ctx, c.compressed, nullptr, formatClass, typeCode),
              c.storage);
    EXPECT_EQ(formatClass, c.formatClass);
    EXPECT_EQ(typeCode, c.typeCode);
  }
  // This variant returns the format alone. It differs for formats that are not ETC, which it hands
  // back as they came.
  EXPECT_EQ(etcFallbackInternalFormat(ctx, GL_COMPRESSED_R11_EAC), uint32_t(GL_R16));
  EXPECT_EQ(etcFallbackInternalFormat(ctx, GL_RGBA8), uint32_t(GL_RGBA8)) << "not ETC: unchanged";
}

TEST_F(FormatChoice, Etc1StorageFollowsTheSettingAndMemoryPressure) {
  constexpr uint32_t kDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  // The largest budget that can still count as small, 2147483647 bytes. Being 64-bit, kSmall + 1
  // below is a valid larger budget and doesn't overflow.
  constexpr int64_t kSmall = 0x7FFFFFFF;
  struct Case {
    const char* what;
    // 1 forces DXT1, 0 and 5 both force RGB8, and -1 leaves the decision to the texture and the
    // budget.
    int32_t setting;
    int64_t budget, allocated;
    // Internal format of an existing texture, whose storage the answer should match where it can.
    int32_t texture;  // -1: no texture
    uint32_t storage;
  };
  // The setting is asked first, then the texture, then memory pressure. Pressure means a budget of
  // at most kSmall with more than a quarter of it allocated: of 1000 bytes, 250 is not yet
  // pressure and gives RGB8, while 251 gives DXT1. A texture that is already RGB8 or DXT1 keeps
  // its format whatever the pressure, so 900 of 1000 still gives RGB8 there. A texture of another
  // format, such as GL_RGBA8, has no say.
  const Case cases[] = {
      {"forced DXT1", 1, int64_t(8) << 30, 0, -1, kDxt1},
      {"forced RGB8", 0, kSmall, kSmall, -1, GL_RGB8},
      {"any other value is RGB8", 5, kSmall, kSmall, -1, GL_RGB8},
      {"small budget, a quarter allocated", -1, 1000, 250, -1, GL_RGB8},
      {"small budget, over a quarter allocated", -1, 1000, 251, -1, kDxt1},
      {"largest small budget under pressure", -1, kSmall, kSmall / 4 + 1, -1, kDxt1},
      {"largest small budget, a quarter allocated", -1, kSmall, kSmall / 4, -1, GL_RGB8},
      {"large budget never counts as pressure", -1, kSmall + 1, kSmall, -1, GL_RGB8},
      {"an RGB8 texture stays RGB8", -1, 1000, 900, int32_t(GL_RGB8), GL_RGB8},
      {"a DXT1 texture stays DXT1", -1, int64_t(8) << 30, 0, int32_t(kDxt1), kDxt1},
      {"another texture without pressure", -1, int64_t(8) << 30, 0, int32_t(GL_RGBA8), GL_RGB8},
      {"the setting wins over the texture", 0, 1000, 900, int32_t(kDxt1), GL_RGB8},
  };
  GlContext& ctx = context(Api::Es2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case writes the setting, the budget and the allocation, so none depends on the one
    // before. TearDown() puts the setting back.
    settings().OGL_forceETCasDXT = c.setting;
    device_.memoryBudget = c.budget;
    device_.allocatedBytes = c.allocated;
    // For -1 this is a meaningless large number, but then a null pointer is passed in its place.
    const uint32_t texture = uint32_t(c.texture);
    uint32_t formatClass = 0, typeCode = 0;
    // ETC1 and the opaque ETC2 RGB8 format follow the same rule, so each case must give one answer
    // for both.
    for (uint32_t format : {uint32_t(kGlEtc1Rgb8), uint32_t(GL_COMPRESSED_RGB8_ETC2)})
      EXPECT_EQ(chooseEtcFallbackFormat(ctx, format, c.texture < 0 ? nullptr : &texture,
                                        formatClass, typeCode),
                c.storage);
    // etcFallbackInternalFormat() takes no texture, so the two functions can be compared only for
    // the cases that have none.
    if (c.texture < 0) {
      EXPECT_EQ(etcFallbackInternalFormat(ctx, kGlEtc1Rgb8), c.storage);
    }
  }
}

// --- Filtering in OpenGL ES -------------------------------------------------------

TEST_F(FormatChoice, FloatFormatsFilterWithTheirExtensions) {
  struct Case {
    Api api;
    std::vector<ExtensionIndex> extensions;
    uint32_t format;
    bool filterable;
  };
  const std::vector<ExtensionIndex> floatLinear = {Ext_GL_OES_texture_float_linear};
  const std::vector<ExtensionIndex> halfLinear = {Ext_GL_OES_texture_half_float_linear};
  // A 32-bit float format filters in ES 3 with either of the two linear extensions, which is why
  // GL_RG32F passes with just the half-float one. Without them it doesn't, and in ES 2 GL_RGBA32F
  // doesn't even with the float one. Half floats such as GL_RGBA16F need no extension. Integer
  // formats don't filter, and an extension doesn't change that, as GL_R8I shows; GL_RGB10_A2UI is
  // refused where GL_RGB10_A2 passes.
  const Case cases[] = {
      {Api::Es3, floatLinear, GL_R32F, true},   {Api::Es3, halfLinear, GL_RG32F, true},
      {Api::Es3, {}, GL_RGB32F, false},          {Api::Es3, {}, GL_RGBA32F, false},
      {Api::Es2, floatLinear, GL_RGBA32F, false}, {Api::Es3, {}, GL_RGBA16F, true},
      {Api::Es3, floatLinear, GL_R8I, false},    {Api::Es3, {}, GL_RG32UI, false},
      {Api::Es3, {}, GL_RGB16I, false},          {Api::Es3, {}, GL_RGBA8UI, false},
      {Api::Es3, {}, GL_RGB10_A2UI, false},      {Api::Es3, {}, GL_RGBA8, true},
      {Api::Es3, {}, GL_RGB10_A2, true},
  };
  for (const Case& c : cases) {
    // Resets both the version flags and the extensions, since the cases mix ES 2 with ES 3.
    GlContext& ctx = context(c.api);
    for (ExtensionIndex e : c.extensions) ctx.info.extensions.enabled[e] = 1;
    EXPECT_EQ(isFilterableFormat(ctx, c.format), c.filterable) << std::hex << c.format;
  }
}

// --- Sample counts ----------------------------------------------------------------

TEST_F(FormatChoice, SampleCountsRoundUpWithinWhatTheFormatSupports) {
  // The RGBA8 surface format supports 1 to 16 samples; the DXT1 one none.
  const PixelFormatDescriptor& rgba8 = pixelFormatTable[177];
  // Rows 177 and 90 are the ones the earlier tests choose for GL_RGBA8 and for DXT1 with S3TC, so
  // a reordered table breaks this test along with them.
  const PixelFormatDescriptor& dxt1 = pixelFormatTable[90];
  struct Case {
    int32_t family;
    uint32_t target;
    const PixelFormatDescriptor* descriptor;
    int32_t requested;
    // On refusal the sample count must come back as it was requested, so result then equals
    // requested.
    bool accepted;
    int32_t result;
  };
  // A request is rounded up to the next supported count: 3 becomes 4 and 5 becomes 8. The low end
  // is special: 0 gives 1, but 1 gives 2, although 1 is a supported count. Above the maximum
  // nothing is rounded down: 17 is refused. The DXT1 row accepts only 0, as single-sampled, and
  // GL_TEXTURE_2D is refused because it is not a multisample target.
  const Case cases[] = {
      {18, GL_RENDERBUFFER, &rgba8, 0, true, 1},
      {18, GL_RENDERBUFFER, &rgba8, 1, true, 2},
      {18, GL_RENDERBUFFER, &rgba8, 2, true, 2},
      {18, GL_RENDERBUFFER, &rgba8, 3, true, 4},
      {18, GL_TEXTURE_2D_MULTISAMPLE, &rgba8, 5, true, 8},
      {18, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, &rgba8, 8, true, 8},
      {18, GL_RENDERBUFFER, &rgba8, 16, true, 16},
      {18, GL_RENDERBUFFER, &rgba8, 17, false, 17},
      // Family 23 supports at most 8: 16 is above the maximum.
      {23, GL_RENDERBUFFER, &rgba8, 16, false, 16},
      {23, GL_RENDERBUFFER, &rgba8, 9, false, 9},
      {23, GL_RENDERBUFFER, &rgba8, 8, true, 8},
      {18, GL_RENDERBUFFER, &dxt1, 1, false, 1},
      {18, GL_RENDERBUFFER, &dxt1, 0, true, 1},
      {18, GL_TEXTURE_2D, &rgba8, 4, false, 4},
  };
  GlContext& ctx = context(Api::Desktop);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << ", " << c.requested);
    // The family limits the maximum: 16 samples pass on family 18 and are refused on family 23. It
    // is set for each case because the list switches back and forth.
    device_.platform.eProductFamily = ProductFamily(c.family);
    // Both input and output: the call overwrites it with the rounded count, so it needs a fresh
    // copy for each case.
    int32_t samples = c.requested;
    EXPECT_EQ(chooseRenderbufferSampleCount(ctx, c.target, *c.descriptor, samples, 0), c.accepted);
    EXPECT_EQ(samples, c.result);
  }
}

TEST_F(FormatChoice, SampleCountQueriesListLargestFirst) {
  GlContext& ctx = context(Api::Desktop);
  const PixelFormatDescriptor& rgba8 = pixelFormatTable[177];
  // One slot more than the five counts that the RGBA8 row supports, so the returned 5 is the
  // number of counts and not the size of the buffer.
  int32_t values[6] = {};
  EXPECT_EQ(queryInternalFormatSamples(ctx, GL_RENDERBUFFER, rgba8, GL_SAMPLES, 6, values, 0), 5);
  // Only the slots that the return value covers are compared.
  EXPECT_EQ(std::vector<int32_t>(values, values + 5), (std::vector<int32_t>{16, 8, 4, 2, 1}));
  // With room for two, the query stops at two and returns the number written, not the number
  // available.
  EXPECT_EQ(queryInternalFormatSamples(ctx, GL_RENDERBUFFER, rgba8, GL_SAMPLES, 2, values, 0), 2);
  EXPECT_EQ(
      queryInternalFormatSamples(ctx, GL_RENDERBUFFER, rgba8, GL_NUM_SAMPLE_COUNTS, 1, values, 0),
      1);
  // The count query writes a single value, the length of the list that GL_SAMPLES would give, and
  // returns 1 for that one value.
  EXPECT_EQ(values[0], 5);
  // On this family the list is shorter: four counts, with 8 as the first and largest. The switch
  // comes after the checks above because they need the 16-sample family from SetUp().
  device_.platform.eProductFamily = PRODUCT_HESTORA;
  EXPECT_EQ(queryInternalFormatSamples(ctx, GL_PROXY_TEXTURE_2D_MULTISAMPLE, rgba8, GL_SAMPLES, 6,
                                       values, 0),
            4);
  EXPECT_EQ(values[0], 8);
  // A target without sample counts answers nothing unless asked to report.
  EXPECT_EQ(queryInternalFormatSamples(ctx, GL_TEXTURE_3D, rgba8, GL_NUM_SAMPLE_COUNTS, 1, values,
                                       0),
            0);
  // Still the 8 left by the query before, which shows that the refused target wrote nothing into
  // the buffer.
  EXPECT_EQ(values[0], 8);
}

}  // namespace
