// The OpenGL ES transfer rules: the whole format, type and internal format
// table swept against a transcription of its published rows, the rules of
// copies into textures one case each in their order, and the pairs a read
// buffer is read with.
#include "TransferCheckFixture.h"

#include "core/pixel/TexImageValidation.h"

#include <GL/glext.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace qa {
namespace {

constexpr GLenum kEsAlpha = 0x1906;
constexpr GLenum kEsLuminance = 0x1909;
constexpr GLenum kEsLuminanceAlpha = 0x190A;
constexpr GLenum kEsAlpha8 = 0x803C;
constexpr GLenum kEsLuminance8 = 0x8040;
constexpr GLenum kEsLuminance4Alpha4 = 0x8043;
constexpr GLenum kEsLuminance8Alpha8 = 0x8045;
// A different value from GL_HALF_FLOAT, which is 0x140B. The table lists the two as separate types
// with different internal formats, so they cannot stand in for each other.
constexpr GLenum kEsHalfFloatOes = 0x8D61;
constexpr GLenum kEsSrgb = 0x8C40;
constexpr GLenum kEsSrgbAlpha = 0x8C42;
constexpr GLenum kEsEtc1 = 0x8D64;
// Stands for no extension in three places: a row without a gate, a sweep round with nothing
// switched off, and a read case that sets nothing. It must never equal a real extension index.
constexpr int32_t kAlways = -1;

/// One row of the published table: a format and type with the internal
/// formats they specify, all behind one extension or none.
struct PublishedRow {
  GLenum format;
  GLenum type;
  // Each entry forms its own combination with the row's format and type. If two rows named the
  // same combination, either one's extension would be enough, since publishedSet takes the union.
  std::vector<GLenum> internalFormats;
  int32_t extension;
};

// The expected side of the sweep, kept apart from the validator's own data. The list is built on
// the first call and shared afterwards. A format and type may have several rows when their
// internal formats hang on different extensions: RGB with 2_10_10_10_REV takes GL_RGB behind one
// and RGB8, RGB10 and RGB565 behind another. A new row joins the sweep by itself, because the
// helpers below all read this list.
const std::vector<PublishedRow>& publishedRows() {
  const int32_t req = Ext_GL_OES_required_internalformat;
  const int32_t flt = Ext_GL_OES_texture_float;
  const int32_t half = Ext_GL_OES_texture_half_float;
  const int32_t rg = Ext_GL_EXT_texture_rg;
  const int32_t rev = Ext_GL_EXT_texture_type_2_10_10_10_REV;
  static const std::vector<PublishedRow> rows = {
      {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, {GL_STENCIL_INDEX8}, Ext_GL_OES_texture_stencil8},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {GL_DEPTH_COMPONENT16}, kAlways},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {GL_DEPTH_COMPONENT}, req},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24}, kAlways},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32}, req},
      {GL_DEPTH_COMPONENT, GL_FLOAT, {GL_DEPTH_COMPONENT32F}, kAlways},
      {GL_RED, GL_BYTE, {GL_R8_SNORM}, kAlways},
      {GL_RED, GL_UNSIGNED_BYTE, {GL_R8}, kAlways},
      {GL_RED, GL_UNSIGNED_BYTE, {GL_RED}, rg},
      {GL_RED, GL_FLOAT, {GL_R16F, GL_R32F}, kAlways},
      {GL_RED, GL_FLOAT, {GL_RED}, flt},
      {GL_RED, GL_HALF_FLOAT, {GL_R16F}, kAlways},
      {GL_RED, kEsHalfFloatOes, {GL_RED, GL_R16F}, half},
      {kEsAlpha, GL_UNSIGNED_BYTE, {kEsAlpha}, kAlways},
      {kEsAlpha, GL_UNSIGNED_BYTE, {kEsAlpha8}, req},
      {kEsAlpha, GL_FLOAT, {kEsAlpha}, flt},
      {kEsAlpha, kEsHalfFloatOes, {kEsAlpha}, half},
      {GL_RGB, GL_BYTE, {GL_RGB8_SNORM}, kAlways},
      {GL_RGB, GL_UNSIGNED_BYTE, {GL_RGB8, GL_RGB, GL_SRGB8, GL_RGB565}, kAlways},
      {GL_RGB, GL_FLOAT, {GL_RGB16F, GL_RGB32F, GL_R11F_G11F_B10F, GL_RGB9_E5}, kAlways},
      {GL_RGB, GL_FLOAT, {GL_RGB}, flt},
      {GL_RGB, GL_HALF_FLOAT, {GL_RGB16F, GL_R11F_G11F_B10F, GL_RGB9_E5}, kAlways},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RGB, GL_RGB565}, kAlways},
      {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, {GL_RGB}, rev},
      {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, {GL_RGB8, GL_RGB10, GL_RGB565}, req},
      {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, {GL_R11F_G11F_B10F}, kAlways},
      {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, {GL_RGB9_E5}, kAlways},
      {GL_RGB, kEsHalfFloatOes, {GL_RGB}, half},
      {GL_RGBA, GL_BYTE, {GL_RGBA8_SNORM}, kAlways},
      {GL_RGBA, GL_UNSIGNED_BYTE, {GL_RGBA, GL_RGBA4, GL_RGB5_A1, GL_RGBA8, GL_SRGB8_ALPHA8}, kAlways},
      {GL_RGBA,
       GL_UNSIGNED_BYTE,
       {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
        GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
       Ext_GL_EXT_texture_compression_s3tc},
      {GL_RGBA, GL_FLOAT, {GL_RGBA16F, GL_RGBA32F}, kAlways},
      {GL_RGBA, GL_FLOAT, {GL_RGBA}, flt},
      {GL_RGBA, GL_HALF_FLOAT, {GL_RGBA16F}, kAlways},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, {GL_RGBA, GL_RGBA4}, kAlways},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, {GL_RGBA, GL_RGB5_A1}, kAlways},
      {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {GL_RGB5_A1, GL_RGB10_A2}, kAlways},
      {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {GL_RGBA}, rev},
      {GL_RGBA, kEsHalfFloatOes, {GL_RGBA, GL_RGBA16F}, half},
      {kEsLuminance, GL_UNSIGNED_BYTE, {kEsLuminance}, kAlways},
      {kEsLuminance, GL_UNSIGNED_BYTE, {kEsLuminance8}, req},
      {kEsLuminance, GL_FLOAT, {kEsLuminance}, flt},
      {kEsLuminance, kEsHalfFloatOes, {kEsLuminance}, half},
      {kEsLuminanceAlpha, GL_UNSIGNED_BYTE, {kEsLuminanceAlpha}, kAlways},
      {kEsLuminanceAlpha, GL_UNSIGNED_BYTE, {kEsLuminance4Alpha4, kEsLuminance8Alpha8}, req},
      {kEsLuminanceAlpha, GL_FLOAT, {kEsLuminanceAlpha}, flt},
      {kEsLuminanceAlpha, kEsHalfFloatOes, {kEsLuminanceAlpha}, half},
      {GL_BGRA, GL_UNSIGNED_BYTE, {GL_BGRA}, Ext_GL_EXT_texture_format_BGRA8888},
      {GL_RG, GL_BYTE, {GL_RG8_SNORM}, kAlways},
      {GL_RG, GL_UNSIGNED_BYTE, {GL_RG8}, kAlways},
      {GL_RG, GL_UNSIGNED_BYTE, {GL_RG}, rg},
      {GL_RG, GL_FLOAT, {GL_RG16F, GL_RG32F}, kAlways},
      {GL_RG, GL_FLOAT, {GL_RG}, flt},
      {GL_RG, GL_HALF_FLOAT, {GL_RG16F}, kAlways},
      {GL_RG, kEsHalfFloatOes, {GL_RG, GL_RG16F}, half},
      {GL_RED_INTEGER, GL_BYTE, {GL_R8I}, kAlways},
      {GL_RED_INTEGER, GL_UNSIGNED_BYTE, {GL_R8UI}, kAlways},
      {GL_RED_INTEGER, GL_SHORT, {GL_R16I}, kAlways},
      {GL_RED_INTEGER, GL_UNSIGNED_SHORT, {GL_R16UI}, kAlways},
      {GL_RED_INTEGER, GL_INT, {GL_R32I}, kAlways},
      {GL_RED_INTEGER, GL_UNSIGNED_INT, {GL_R32UI}, kAlways},
      {GL_RG_INTEGER, GL_BYTE, {GL_RG8I}, kAlways},
      {GL_RG_INTEGER, GL_UNSIGNED_BYTE, {GL_RG8UI}, kAlways},
      {GL_RG_INTEGER, GL_SHORT, {GL_RG16I}, kAlways},
      {GL_RG_INTEGER, GL_UNSIGNED_SHORT, {GL_RG16UI}, kAlways},
      {GL_RG_INTEGER, GL_INT, {GL_RG32I}, kAlways},
      {GL_RG_INTEGER, GL_UNSIGNED_INT, {GL_RG32UI}, kAlways},
      {GL_RGB_INTEGER, GL_BYTE, {GL_RGB8I}, kAlways},
      {GL_RGB_INTEGER, GL_UNSIGNED_BYTE, {GL_RGB8UI}, kAlways},
      {GL_RGB_INTEGER, GL_SHORT, {GL_RGB16I}, kAlways},
      {GL_RGB_INTEGER, GL_UNSIGNED_SHORT, {GL_RGB16UI}, kAlways},
      {GL_RGB_INTEGER, GL_INT, {GL_RGB32I}, kAlways},
      {GL_RGB_INTEGER, GL_UNSIGNED_INT, {GL_RGB32UI}, kAlways},
      {GL_RGBA_INTEGER, GL_BYTE, {GL_RGBA8I}, kAlways},
      {GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, {GL_RGBA8UI}, kAlways},
      {GL_RGBA_INTEGER, GL_SHORT, {GL_RGBA16I}, kAlways},
      {GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, {GL_RGBA16UI}, kAlways},
      {GL_RGBA_INTEGER, GL_INT, {GL_RGBA32I}, kAlways},
      {GL_RGBA_INTEGER, GL_UNSIGNED_INT, {GL_RGBA32UI}, kAlways},
      {GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, {GL_RGB10_A2UI}, kAlways},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {GL_DEPTH_STENCIL, GL_DEPTH24_STENCIL8}, kAlways},
      {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, {GL_DEPTH32F_STENCIL8}, kAlways},
      {kEsSrgb, GL_UNSIGNED_BYTE, {kEsSrgb}, Ext_GL_EXT_sRGB},
      {kEsSrgbAlpha, GL_UNSIGNED_BYTE, {kEsSrgbAlpha}, Ext_GL_EXT_sRGB},
  };
  return rows;
}

using Triple = std::tuple<GLenum, GLenum, GLenum>;

/// The combinations the published rows allow with the extensions that are
/// on (an extension of -1 in \p off is none).
std::set<Triple> publishedSet(int32_t off) {
  // With off as kAlways no gated row matches it and every row counts. With off as the
  // required-internalformat extension, depth with unsigned short loses the unsized
  // GL_DEPTH_COMPONENT but keeps GL_DEPTH_COMPONENT16, whose row has no gate.
  std::set<Triple> allowed;
  for (const PublishedRow& row : publishedRows())
    if (row.extension == kAlways || row.extension != off)
      for (GLenum internalFormat : row.internalFormats)
        allowed.insert({row.format, row.type, internalFormat});
  return allowed;
}

/// Every format, type and internal format the rows name, and a few that
/// none of them names.
void sweepDomain(std::vector<GLenum>& formats, std::vector<GLenum>& types, std::vector<GLenum>& internals) {
  // The sets start with values that no row uses, so the sweep also meets formats, types and
  // internal formats that must be refused in every pairing.
  std::set<GLenum> f{GL_BGR, GL_RGBA_SNORM, GL_GREEN};
  std::set<GLenum> t{GL_UNSIGNED_SHORT_4_4_4_4_REV, GL_UNSIGNED_INT_8_8_8_8, GL_DOUBLE};
  std::set<GLenum> i{GL_RGBA16, GL_R16, GL_RGBA12, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_STENCIL_INDEX};
  for (const PublishedRow& row : publishedRows()) {
    f.insert(row.format);
    t.insert(row.type);
    i.insert(row.internalFormats.begin(), row.internalFormats.end());
  }
  // Coming from sets, each list holds a value once, so the sweep visits each combination once. The
  // comparison of totals in the sweep test depends on that.
  formats.assign(f.begin(), f.end());
  types.assign(t.begin(), t.end());
  internals.assign(i.begin(), i.end());
}

std::vector<int32_t> gatingExtensions() {
  // Several rows share a gate; the set reduces them to one round for each extension.
  std::set<int32_t> gates;
  for (const PublishedRow& row : publishedRows())
    if (row.extension != kAlways)
      gates.insert(row.extension);
  return {gates.begin(), gates.end()};
}

using EsRules = TransferCheckTest;

TEST_F(EsRules, TheCombinationTableAllowsExactlyItsRows) {
  // One ES 3 context serves all rounds, and only its extension flags change between them.
  GlContext* ctx = context(TransferApi::Es3);
  std::vector<GLenum> formats, types, internals;
  sweepDomain(formats, types, internals);
  const std::vector<int32_t> gates = gatingExtensions();
  // All on first, then each extension off in turn.
  std::vector<int32_t> rounds{kAlways};
  // The first round has every gate on, and each later round switches off a single one. A
  // combination tied to the wrong extension therefore fails in two rounds: the one that should
  // refuse it and the one that should not.
  rounds.insert(rounds.end(), gates.begin(), gates.end());
  for (int32_t off : rounds) {
    // All gates are set again in each round, not just the current one, because the extension
    // switched off in the round before has to come back on.
    for (int32_t gate : gates)
      setExtension(ctx, ExtensionIndex(gate), gate != off);
    const std::set<Triple> expected = publishedSet(off);
    size_t allowed = 0;
    for (GLenum format : formats)
      for (GLenum type : types)
        for (GLenum internalFormat : internals) {
          // The set's key is ordered format, type, internal format, while the validator takes the
          // internal format first. All three are GLenum, so the compiler would not notice a swap.
          const bool want = expected.count({format, type, internalFormat}) != 0;
          const bool got = validateEsFormatTypeCombination(ctx, internalFormat, format, type, true);
          allowed += got;
          // std::hex stays in force on the stream, so std::dec is needed before the extension
          // index is printed.
          EXPECT_EQ(got, want) << std::hex << "format 0x" << format << " type 0x" << type << " internal 0x"
                               << internalFormat << " with extension " << std::dec << off << " off";
        }
    // The single checks cannot notice a published combination that the sweep never visits. Then
    // the total would fall short of the set's size and fail here.
    EXPECT_EQ(allowed, expected.size()) << "extension " << off << " off";
  }
}

TEST_F(EsRules, ACombinationPassesWhenTheCheckIsOff) {
  GlContext* ctx = context(TransferApi::Es2);
  // Both calls pass the same arguments except the last, which turns the check on. BGR with doubles
  // is in no row, so only the switched-off check can let it through.
  EXPECT_TRUE(validateEsFormatTypeCombination(ctx, GL_RGBA8, GL_BGR, GL_DOUBLE, false));
  EXPECT_FALSE(validateEsFormatTypeCombination(ctx, GL_RGBA8, GL_BGR, GL_DOUBLE, true));
}

struct CopyCase {
  const char* what;
  TransferApi api;
  GLenum internalFormat;
  // Only used when hasReadBuffer is true; the cases without a read buffer still name a row to fill
  // the field.
  PixelFormatRow readBuffer;
  bool hasReadBuffer;
  // The error the validator should return, with 0 for a copy that is allowed.
  GLenum error;
};

// Each case is meant to be decided by one rule. RGB565 from RGBA8 shows the split between
// versions: ES 2 asks only that red, green and blue are present and accepts it, while ES 3
// compares 5, 6 and 5 bits with 8 and refuses.
TEST_F(EsRules, CopiesIntoTexturesFollowTheRulesInOrder) {
  // R16 marks a limit of the size rule: ES 3 accepts it from RGBA8 although 16 bits differ from 8,
  // and refuses it only when there is no read buffer. The sRGB cases need both sides to agree, so
  // a mismatch fails in either direction.
  const CopyCase cases[] = {
      // ES 3 refuses these outright.
      {"ES 3 depth", TransferApi::Es3, GL_DEPTH_COMPONENT16, PixelFormatRow::Rgba8, true, GL_INVALID_OPERATION},
      {"ES 3 shared exponent", TransferApi::Es3, GL_RGB9_E5, PixelFormatRow::Rgba8, true, GL_INVALID_OPERATION},
      {"ES 3 8-bit SNORM", TransferApi::Es3, GL_R8_SNORM, PixelFormatRow::Rgba8, true, GL_INVALID_OPERATION},
      // Sized colour formats: every component the format has at the read
      // buffer's size.
      {"ES 3 RGBA8 from RGBA8", TransferApi::Es3, GL_RGBA8, PixelFormatRow::Rgba8, true, 0},
      {"ES 3 RGB8 from RGBA8", TransferApi::Es3, GL_RGB8, PixelFormatRow::Rgba8, true, 0},
      {"ES 3 R8 from RGBA8", TransferApi::Es3, GL_R8, PixelFormatRow::Rgba8, true, 0},
      {"ES 3 RGBA8 from 565", TransferApi::Es3, GL_RGBA8, PixelFormatRow::Rgb565, true, GL_INVALID_OPERATION},
      {"ES 3 RGB10_A2 from RGBA8", TransferApi::Es3, GL_RGB10_A2, PixelFormatRow::Rgba8, true,
       GL_INVALID_OPERATION},
      // Unsized formats: presence.
      {"ES 2 RGBA from 565", TransferApi::Es2, GL_RGBA, PixelFormatRow::Rgb565, true, GL_INVALID_OPERATION},
      {"ES 2 RGB from 565", TransferApi::Es2, GL_RGB, PixelFormatRow::Rgb565, true, 0},
      {"ES 3 luminance-alpha from 565", TransferApi::Es3, kEsLuminanceAlpha, PixelFormatRow::Rgb565, true,
       GL_INVALID_OPERATION},
      {"ES 3 alpha from RGBA8", TransferApi::Es3, kEsAlpha, PixelFormatRow::Rgba8, true, 0},
      // The small packed formats: presence in ES 2, sizes in ES 3.
      {"ES 2 RGB565 from RGBA8", TransferApi::Es2, GL_RGB565, PixelFormatRow::Rgba8, true, 0},
      {"ES 3 RGB565 from RGBA8", TransferApi::Es3, GL_RGB565, PixelFormatRow::Rgba8, true, GL_INVALID_OPERATION},
      {"ES 3 RGB565 from 565", TransferApi::Es3, GL_RGB565, PixelFormatRow::Rgb565, true, 0},
      {"ES 2 RGBA4 from 565", TransferApi::Es2, GL_RGBA4, PixelFormatRow::Rgb565, true, GL_INVALID_OPERATION},
      {"ES 2 stencil", TransferApi::Es2, GL_STENCIL_INDEX8, PixelFormatRow::Rgba8, true, GL_INVALID_OPERATION},
      // Without a read buffer: ES 2 has stopped, ES 3 refuses.
      {"ES 2 R16 without a read buffer", TransferApi::Es2, GL_R16, PixelFormatRow::Rgba8, false, 0},
      {"ES 3 R16 without a read buffer", TransferApi::Es3, GL_R16, PixelFormatRow::Rgba8, false,
       GL_INVALID_OPERATION},
      {"ES 3 R16 from RGBA8", TransferApi::Es3, GL_R16, PixelFormatRow::Rgba8, true, 0},
      // ES 3: the kinds of component.
      {"ES 3 unsized from float", TransferApi::Es3, GL_RGBA, PixelFormatRow::Rgba32f, true, GL_INVALID_OPERATION},
      {"ES 3 signed integer from unsigned", TransferApi::Es3, GL_RGBA32I, PixelFormatRow::Rgba32ui, true,
       GL_INVALID_OPERATION},
      {"ES 3 signed integer from float", TransferApi::Es3, GL_RGBA32I, PixelFormatRow::Rgba32f, true,
       GL_INVALID_OPERATION},
      {"ES 3 signed integer from signed", TransferApi::Es3, GL_RGBA32I, PixelFormatRow::Rgba32i, true, 0},
      {"ES 3 normalised from integer", TransferApi::Es3, GL_RGBA8, PixelFormatRow::Rgba8ui, true,
       GL_INVALID_OPERATION},
      {"ES 3 sRGB from linear", TransferApi::Es3, GL_SRGB8_ALPHA8, PixelFormatRow::Rgba8, true,
       GL_INVALID_OPERATION},
      {"ES 3 linear from sRGB", TransferApi::Es3, GL_RGBA8, PixelFormatRow::Srgb8Alpha8, true, GL_INVALID_OPERATION},
      {"ES 3 sRGB from sRGB", TransferApi::Es3, GL_SRGB8_ALPHA8, PixelFormatRow::Srgb8Alpha8, true, 0},
  };
  for (const CopyCase& c : cases) {
    GlContext* ctx = context(c.api);
    // A null row stands for a missing read buffer. It is set for every case, so nothing carries
    // over from the case before.
    setReadBuffer(ctx, c.hasReadBuffer ? row(c.readBuffer) : nullptr);
    // The validator hands the error back as its result, so the test compares return values and
    // needs no glGetError.
    EXPECT_EQ(validateEsCopyTexImageFormat(ctx, c.internalFormat), c.error) << c.what;
  }
}

// The error tells whether the token is known. ES 2 with the extension knows it but allows no copy,
// hence GL_INVALID_VALUE; without the extension it is an unknown enum. ES 3 answers
// GL_INVALID_ENUM even with the extension on.
TEST_F(EsRules, Etc1IsNeverACopyDestination) {
  GlContext* es2 = context(TransferApi::Es2);
  setReadBuffer(es2, row(PixelFormatRow::Rgba8));
  setExtension(es2, Ext_GL_OES_compressed_ETC1_RGB8_texture, true);
  // The GL error macros are plain int literals; the cast gives both sides the same unsigned type
  // and avoids a signed comparison inside EXPECT_EQ.
  EXPECT_EQ(validateEsCopyTexImageFormat(es2, kEsEtc1), GLenum(GL_INVALID_VALUE));
  setExtension(es2, Ext_GL_OES_compressed_ETC1_RGB8_texture, false);
  EXPECT_EQ(validateEsCopyTexImageFormat(es2, kEsEtc1), GLenum(GL_INVALID_ENUM));
  GlContext* es3 = context(TransferApi::Es3);
  setReadBuffer(es3, row(PixelFormatRow::Rgba8));
  setExtension(es3, Ext_GL_OES_compressed_ETC1_RGB8_texture, true);
  EXPECT_EQ(validateEsCopyTexImageFormat(es3, kEsEtc1), GLenum(GL_INVALID_ENUM));
}

TEST_F(EsRules, A10BitReadBufferCopiesOnlyInto10BitFormatsWithBothExtensions) {
  GlContext* ctx = context(TransferApi::Es3);
  // The read buffer stays RGB10_A2 throughout, and only the destination and one extension vary.
  setReadBuffer(ctx, row(PixelFormatRow::Rgb10A2));
  // The 2_10_10_10_REV extension is on in both rounds, so the required-internalformat one decides.
  // Off, unsized GL_RGBA is accepted; on, it is refused.
  for (bool on : {false, true}) {
    setExtension(ctx, Ext_GL_OES_required_internalformat, on);
    setExtension(ctx, Ext_GL_EXT_texture_type_2_10_10_10_REV, true);
    EXPECT_EQ(validateEsCopyTexImageFormat(ctx, GL_RGBA), on ? GLenum(GL_INVALID_OPERATION) : 0u) << on;
    // The sized destination has the read buffer's own 10, 10, 10 and 2 bits, so it passes in both
    // rounds.
    EXPECT_EQ(validateEsCopyTexImageFormat(ctx, GL_RGB10_A2), 0u) << on;
  }
}

struct ReadCase {
  const char* what;
  PixelFormatRow buffer;
  GLenum format, type;
  GLenum error;
  // Most cases leave out the last two fields and get these defaults, which means the loop changes
  // no extension on their behalf.
  int32_t extension = kAlways;
  bool extensionOn = false;
};

// A buffer's kind of component fixes one pair that is accepted: RGBA bytes for normalised,
// RGBA_INTEGER with int or unsigned int for integers, RGBA floats for float buffers when the
// extension is on. Some buffers also take their stored layout, so RGB10_A2 reads both as bytes and
// as 2_10_10_10_REV.
TEST_F(EsRules, ReadsTakeTheBuffersAlwaysPairOrItsOwnLayout) {
  // A known pair that does not fit the buffer gives GL_INVALID_OPERATION. Format 0 and a type that
  // is negative when taken as signed, 0xFFFFFFFF here, give GL_INVALID_ENUM instead.
  const ReadCase cases[] = {
      {"normalised: RGBA bytes", PixelFormatRow::Rgba8, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"normalised: RGB bytes of RGBA8", PixelFormatRow::Rgba8, GL_RGB, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION},
      {"normalised: floats", PixelFormatRow::Rgba8, GL_RGBA, GL_FLOAT, GL_INVALID_OPERATION},
      {"signed integer", PixelFormatRow::Rgba32i, GL_RGBA_INTEGER, GL_INT, 0},
      {"signed integer as unsigned", PixelFormatRow::Rgba32i, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
       GL_INVALID_OPERATION},
      {"unsigned integer", PixelFormatRow::Rgba32ui, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 0},
      {"float with colour-buffer float", PixelFormatRow::Rgba32f, GL_RGBA, GL_FLOAT, 0,
       Ext_GL_EXT_color_buffer_float, true},
      {"float without it", PixelFormatRow::Rgba32f, GL_RGBA, GL_FLOAT, GL_INVALID_OPERATION,
       Ext_GL_EXT_color_buffer_float, false},
      {"10-bit reversed", PixelFormatRow::Rgb10A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 0},
      {"10-bit as bytes", PixelFormatRow::Rgb10A2, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"565 as stored", PixelFormatRow::Rgb565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0},
      {"565 as 4444", PixelFormatRow::Rgb565, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_INVALID_OPERATION},
      {"red with texture rg", PixelFormatRow::R8, GL_RED, GL_UNSIGNED_BYTE, 0, Ext_GL_EXT_texture_rg, true},
      {"red without it", PixelFormatRow::R8, GL_RED, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, Ext_GL_EXT_texture_rg,
       false},
      {"luminance with YUV targets", PixelFormatRow::Luminance8, kEsLuminance, GL_UNSIGNED_BYTE, 0,
       Ext_GL_EXT_YUV_target, true},
      {"luminance without them", PixelFormatRow::Luminance8, kEsLuminance, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION,
       Ext_GL_EXT_YUV_target, false},
      {"format 0", PixelFormatRow::Rgba8, 0, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"negative type", PixelFormatRow::Rgba8, GL_RGBA, GLenum(-1), GL_INVALID_ENUM},
  };
  GlContext* ctx = context(TransferApi::Es3);
  for (const ReadCase& c : cases) {
    // All cases share one context, and an extension set by a case stays set for those after it.
    // The two float extensions are cleared first, so a float case runs with just what it names;
    // the texture rg and YUV cases set their own state on and off.
    setExtension(ctx, Ext_GL_EXT_color_buffer_float, false);
    setExtension(ctx, Ext_GL_EXT_color_buffer_half_float, false);
    if (c.extension != kAlways)
      setExtension(ctx, ExtensionIndex(c.extension), c.extensionOn);
    setReadBuffer(ctx, row(c.buffer));
    EXPECT_EQ(validateEsReadPixelsFormatType(ctx, c.format, c.type), c.error) << c.what;
  }
  // RGBA bytes pass for an RGBA8 buffer above, so the missing read buffer is the only reason left
  // for this refusal.
  setReadBuffer(ctx, nullptr);
  EXPECT_EQ(validateEsReadPixelsFormatType(ctx, GL_RGBA, GL_UNSIGNED_BYTE), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace qa
