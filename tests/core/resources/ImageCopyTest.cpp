// The view classes of image copies on a whole context: every format of the
// texture-view table, and the compressed families under their extensions.
// The copies themselves are tested on the simulated kernel.
#include "../context/CurrentContextFixture.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/resources/ImageCopy.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>

namespace qa {
namespace {

// GL's table of compatible internal formats for texture views, written out
// from the standard.
struct ClassRow {
  // Key passed to the lookups. The tests also print it in hex when an expectation fails, since
  // enums are listed that way.
  GLenum format;
  // Class both lookups must give for the format. It is a GL enum here, while the ETC rows below
  // carry plain numbers.
  GLenum viewClass;
};
// Rows are independent of each other, so a format can be added anywhere. A row belongs here only
// if its class needs no extension switched on, because the test that walks this table sets no
// flags first.
constexpr ClassRow kViewTable[] = {
    {GL_RGBA32F, GL_VIEW_CLASS_128_BITS}, {GL_RGBA32UI, GL_VIEW_CLASS_128_BITS}, {GL_RGBA32I, GL_VIEW_CLASS_128_BITS},
    {GL_RGB32F, GL_VIEW_CLASS_96_BITS},   {GL_RGB32UI, GL_VIEW_CLASS_96_BITS},   {GL_RGB32I, GL_VIEW_CLASS_96_BITS},
    {GL_RGBA16F, GL_VIEW_CLASS_64_BITS},  {GL_RG32F, GL_VIEW_CLASS_64_BITS},     {GL_RGBA16UI, GL_VIEW_CLASS_64_BITS},
    {GL_RG32UI, GL_VIEW_CLASS_64_BITS},   {GL_RGBA16I, GL_VIEW_CLASS_64_BITS},   {GL_RG32I, GL_VIEW_CLASS_64_BITS},
    {GL_RGBA16, GL_VIEW_CLASS_64_BITS},   {GL_RGBA16_SNORM, GL_VIEW_CLASS_64_BITS},
    {GL_RGB16, GL_VIEW_CLASS_48_BITS},    {GL_RGB16_SNORM, GL_VIEW_CLASS_48_BITS}, {GL_RGB16F, GL_VIEW_CLASS_48_BITS},
    {GL_RGB16UI, GL_VIEW_CLASS_48_BITS},  {GL_RGB16I, GL_VIEW_CLASS_48_BITS},
    {GL_RG16F, GL_VIEW_CLASS_32_BITS},    {GL_R11F_G11F_B10F, GL_VIEW_CLASS_32_BITS}, {GL_R32F, GL_VIEW_CLASS_32_BITS},
    {GL_RGB10_A2UI, GL_VIEW_CLASS_32_BITS}, {GL_RGBA8UI, GL_VIEW_CLASS_32_BITS}, {GL_RG16UI, GL_VIEW_CLASS_32_BITS},
    {GL_R32UI, GL_VIEW_CLASS_32_BITS},    {GL_RGBA8I, GL_VIEW_CLASS_32_BITS},    {GL_RG16I, GL_VIEW_CLASS_32_BITS},
    {GL_R32I, GL_VIEW_CLASS_32_BITS},     {GL_RGB10_A2, GL_VIEW_CLASS_32_BITS},  {GL_RGBA8, GL_VIEW_CLASS_32_BITS},
    {GL_RG16, GL_VIEW_CLASS_32_BITS},     {GL_RGBA8_SNORM, GL_VIEW_CLASS_32_BITS}, {GL_RG16_SNORM, GL_VIEW_CLASS_32_BITS},
    {GL_SRGB8_ALPHA8, GL_VIEW_CLASS_32_BITS}, {GL_RGB9_E5, GL_VIEW_CLASS_32_BITS},
    {GL_RGB8, GL_VIEW_CLASS_24_BITS},     {GL_RGB8_SNORM, GL_VIEW_CLASS_24_BITS}, {GL_SRGB8, GL_VIEW_CLASS_24_BITS},
    {GL_RGB8UI, GL_VIEW_CLASS_24_BITS},   {GL_RGB8I, GL_VIEW_CLASS_24_BITS},
    {GL_R16F, GL_VIEW_CLASS_16_BITS},     {GL_RG8UI, GL_VIEW_CLASS_16_BITS},     {GL_R16UI, GL_VIEW_CLASS_16_BITS},
    {GL_RG8I, GL_VIEW_CLASS_16_BITS},     {GL_R16I, GL_VIEW_CLASS_16_BITS},      {GL_RG8, GL_VIEW_CLASS_16_BITS},
    {GL_R16, GL_VIEW_CLASS_16_BITS},      {GL_RG8_SNORM, GL_VIEW_CLASS_16_BITS}, {GL_R16_SNORM, GL_VIEW_CLASS_16_BITS},
    {GL_R8UI, GL_VIEW_CLASS_8_BITS},      {GL_R8I, GL_VIEW_CLASS_8_BITS},        {GL_R8, GL_VIEW_CLASS_8_BITS},
    {GL_R8_SNORM, GL_VIEW_CLASS_8_BITS},
    {GL_COMPRESSED_RED_RGTC1, GL_VIEW_CLASS_RGTC1_RED}, {GL_COMPRESSED_SIGNED_RED_RGTC1, GL_VIEW_CLASS_RGTC1_RED},
    {GL_COMPRESSED_RG_RGTC2, GL_VIEW_CLASS_RGTC2_RG},   {GL_COMPRESSED_SIGNED_RG_RGTC2, GL_VIEW_CLASS_RGTC2_RG},
    {GL_COMPRESSED_RGBA_BPTC_UNORM, GL_VIEW_CLASS_BPTC_UNORM},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_VIEW_CLASS_BPTC_UNORM},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, GL_VIEW_CLASS_BPTC_FLOAT},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_VIEW_CLASS_BPTC_FLOAT},
};

// Each class covers a linear format and its sRGB partner. DXT1 with and without alpha are kept as
// two classes although both use 64-bit blocks, so equal block size alone does not make two of
// these formats view-compatible.
constexpr ClassRow kS3tc[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_VIEW_CLASS_S3TC_DXT1_RGB},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_VIEW_CLASS_S3TC_DXT1_RGB},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_VIEW_CLASS_S3TC_DXT1_RGBA},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_VIEW_CLASS_S3TC_DXT1_RGBA},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_VIEW_CLASS_S3TC_DXT3_RGBA},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, GL_VIEW_CLASS_S3TC_DXT3_RGBA},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_VIEW_CLASS_S3TC_DXT5_RGBA},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_VIEW_CLASS_S3TC_DXT5_RGBA},
};

// The classes here are numbers rather than GL enums, hence the separate row type. They count up by
// one for each pair of formats: signed and unsigned EAC share a value, and so do linear and sRGB
// ETC2.
constexpr struct {
  GLenum format;
  uint32_t viewClass;
} kEtc[] = {
    {GL_COMPRESSED_R11_EAC, 0x82D30000},
    {GL_COMPRESSED_SIGNED_R11_EAC, 0x82D30000},
    {GL_COMPRESSED_RG11_EAC, 0x82D30001},
    {GL_COMPRESSED_SIGNED_RG11_EAC, 0x82D30001},
    {GL_COMPRESSED_RGB8_ETC2, 0x82D30002},
    {GL_COMPRESSED_SRGB8_ETC2, 0x82D30002},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0x82D30003},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0x82D30003},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, 0x82D30004},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0x82D30004},
};

// Each test gets its own fixture object and context, so a test may leave extension flags in any
// state without restoring them.
class ViewClassTest : public CurrentContextTest {
protected:
  // The assertion is fatal, and GoogleTest does not run the test body after a fatal failure in
  // SetUp. The tests can therefore use ctx without checking it for null.
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }
  // Writes the flag straight into the context's extension table. The value stays until the next
  // write, so a test that loops over settings has to write both the on and the off state.
  void enable(ExtensionIndex index, bool on) { ctx->info.extensions.enabled[index] = on; }
  // Takes all three flags together so that no case inherits one from the case before it.
  void setAstc(bool ldr, bool hdr, bool oes) {
    enable(Ext_GL_KHR_texture_compression_astc_ldr, ldr);
    enable(Ext_GL_KHR_texture_compression_astc_hdr, hdr);
    enable(Ext_GL_OES_texture_compression_astc, oes);
  }
  // Null until SetUp has made the context.
  GlContext* ctx = nullptr;
};

// Asks both lookups for each row, since the extended one has to agree with the plain one on the
// standard table and may only add to it.
TEST_F(ViewClassTest, TheTextureViewTableGivesItsClasses) {
  for (const ClassRow& row : kViewTable) {
    EXPECT_EQ(viewClassOfInternalFormat(ctx, row.format), row.viewClass) << std::hex << row.format;
    EXPECT_EQ(viewClassOfFormatExtended(ctx, row.format), row.viewClass) << std::hex << row.format;
  }
  // Formats outside the table, where 0 stands for no class. The casts give all elements one type,
  // which the loop's braced list needs for its deduction.
  for (GLenum none : {GLenum(GL_DEPTH_COMPONENT24), GLenum(GL_STENCIL_INDEX8), GLenum(GL_RGB565), GLenum(GL_RGBA4),
                      GLenum(GL_DEPTH24_STENCIL8), GLenum(0x1909)})
    EXPECT_EQ(viewClassOfFormatExtended(ctx, none), 0u) << std::hex << none;
}

// The same context is asked with the extension on and then off, so an answer remembered from the
// first pass would fail the second.
TEST_F(ViewClassTest, S3tcClassesOnlyWithTheExtension) {
  for (bool on : {true, false}) {
    enable(Ext_GL_EXT_texture_compression_s3tc, on);
    for (const ClassRow& row : kS3tc) {
      EXPECT_EQ(viewClassOfInternalFormat(ctx, row.format), on ? row.viewClass : 0u) << std::hex << row.format;
      EXPECT_EQ(viewClassOfFormatExtended(ctx, row.format), on ? row.viewClass : 0u) << std::hex << row.format;
    }
  }
}

// The two lookups differ here: the plain one answers 0 and the extended one gives the class. The
// flags are cleared first to show that the extended answer depends on none of them.
TEST_F(ViewClassTest, EtcAndEacHaveTheirOwnClassesAlways) {
  setAstc(false, false, false);
  enable(Ext_GL_ARB_ES3_compatibility, false);
  for (const auto& row : kEtc) {
    EXPECT_EQ(viewClassOfInternalFormat(ctx, row.format), 0u) << std::hex << row.format;
    EXPECT_EQ(viewClassOfFormatExtended(ctx, row.format), row.viewClass) << std::hex << row.format;
  }
}

// 2D ASTC block sizes count from 0x82D40000 in enum order, linear and sRGB
// alike; the 3D ones follow from 0x82D4000E.
TEST_F(ViewClassTest, AstcClassesFollowTheirExtensions) {
  struct Case {
    bool ldr, hdr, oes;
    // Whether the 2D and the 3D block sizes get classes under these flags. Either KHR flag alone
    // is enough for 2D, while 3D needs the OES one.
    bool twoD, threeD;
  } cases[] = {
      {false, false, false, false, false}, {true, false, false, true, false}, {false, true, false, true, false},
      {false, false, true, true, true},
  };
  for (const Case& c : cases) {
    setAstc(c.ldr, c.hdr, c.oes);
    // The 14 block sizes of 2D ASTC, linear from 0x93B0 and sRGB from 0x93D0. For k = 5, formats
    // 0x93B5 and 0x93D5 both expect 0x82D40005.
    for (uint32_t k = 0; k < 14; ++k) {
      const uint32_t expected = c.twoD ? 0x82D40000u + k : 0u;
      EXPECT_EQ(viewClassOfFormatExtended(ctx, 0x93B0 + k), expected) << k;
      EXPECT_EQ(viewClassOfFormatExtended(ctx, 0x93D0 + k), expected) << k;
      // The plain lookup stays at 0 even in the cases that switch the extensions on.
      EXPECT_EQ(viewClassOfInternalFormat(ctx, 0x93B0 + k), 0u) << k;
    }
    // The ten 3D sizes. Their classes start right after the fourteen 2D ones, so k = 9 expects
    // 0x82D4000E + 9 = 0x82D40017.
    for (uint32_t k = 0; k < 10; ++k) {
      const uint32_t expected = c.threeD ? 0x82D4000Eu + k : 0u;
      EXPECT_EQ(viewClassOfFormatExtended(ctx, 0x93C0 + k), expected) << k;
      EXPECT_EQ(viewClassOfFormatExtended(ctx, 0x93E0 + k), expected) << k;
    }
  }
}

// Compressed and uncompressed operands meet through the texel size of
// the uncompressed one and the compressed class: a 64-bit texel with a
// 64-bit block class (ETC2 RGB8 among them), a 128-bit texel with a
// 128-bit one. Operands of one kind need equal classes and sample counts.
TEST(CopyImageCompatibility, TexelSizesMeetBlockClasses) {
  TextureObject etc2{};
  // One compressed texture backs several operands of different classes. Against the same 64-bit
  // texel the table expects yes for one and no for another, so the class in the operand has to
  // decide, not the texture's own format.
  etc2.format = pixelFormat(PixelFormatRow::CompressedRgb8Etc2);
  TextureObject plain{};
  // RGBA8 is a 32-bit format, yet its operands claim 64 and 128 bits. The texel size therefore has
  // to come from the operand's class as well.
  plain.format = pixelFormat(PixelFormatRow::Rgba8);
  const CopyImageOperand etc2Operand{&etc2, nullptr, kViewClassEtc2Rgb8, 1, false, 0};
  const CopyImageOperand etc2Rgba{&etc2, nullptr, kViewClassEtc2Rgba8, 1, false, 0};
  const CopyImageOperand bits64{&plain, nullptr, GL_VIEW_CLASS_64_BITS, 1, false, 0};
  const CopyImageOperand bits128{&plain, nullptr, GL_VIEW_CLASS_128_BITS, 1, false, 0};
  // Differs from bits64 in the sample count alone, so a changed answer can only come from that
  // field.
  const CopyImageOperand bits64Samples4{&plain, nullptr, GL_VIEW_CLASS_64_BITS, 4, false, 0};
  // Any ASTC class would do here, because ASTC blocks are 128 bits whatever their footprint.
  const CopyImageOperand astc{&etc2, nullptr, kViewClassAstcFirst + 3, 1, false, 0};
  struct Case {
    const char* what;
    // References to the operands above, which have to be declared before the table and outlive it.
    const CopyImageOperand& source;
    const CopyImageOperand& destination;
    bool compatible;
  } cases[] = {
      {"RGBA16UI-like to ETC2 RGB8", bits64, etc2Operand, true},
      {"ETC2 RGB8 to a 64-bit texel", etc2Operand, bits64, true},
      {"RGBA32UI-like to ETC2 RGB8", bits128, etc2Operand, false},
      {"RGBA32UI-like to ETC2 RGBA8", bits128, etc2Rgba, true},
      {"a 64-bit texel to ETC2 RGBA8", bits64, etc2Rgba, false},
      {"a 128-bit texel to ASTC", bits128, astc, true},
      {"samples are not compared across kinds", bits64Samples4, etc2Operand, true},
      {"two 64-bit texels with other sample counts", bits64, bits64Samples4, false},
      {"two block classes", etc2Operand, etc2Rgba, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(copyImageOperandsCompatible(c.source, c.destination), c.compatible) << c.what;
}

} // namespace
} // namespace qa
