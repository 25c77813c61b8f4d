// The S3TC codecs against a reference decoder written from the format's
// published definition: colours unpacked to 8 bits by repeating their top
// bits,
// the intermediate colours as exact thirds or halves, alpha as n / 15 or as
// exact sevenths and fifths of its two ends. Stored values must come back
// exactly; interpolated ones within one 8-bit step. The encoders are
// checked by round trip through that reference.
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/S3tcCodec.h"
#include "core/pixel/codecs/detail/ColorLineFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using qa::pixel::BlockTexel;

// The predicates below sort these ids: 400 to 402 have no alpha to compare, 403 and 406 carry
// alpha in the colour codes alone, 404 and 407 store four bits of alpha per slot, 405 and 408
// store two alpha ends and a 3-bit code per slot.
constexpr uint32_t kS3tcFormatIds[] = {400, 401, 402, 403, 404, 405, 406, 407, 408};

// True where the block is 16 bytes with alpha in the first 8 and colour from byte 8; for the other
// ids colour starts at byte 0. It also settles the colour mode: with an alpha part there are four
// colours whatever the order of the two words.
bool s3tcHasAlphaPart(uint32_t id) { return id == 404 || id == 405 || id == 407 || id == 408; }
bool s3tcIsExplicitAlpha(uint32_t id) { return id == 404 || id == 407; }
// The RGB forms have no alpha to compare.
bool s3tcHasAlpha(uint32_t id) { return id >= 403; }

// Channels are kept as unrounded floats from 0 to 1, so an encoder's error can be measured without
// a second rounding to 8 bits. The two flags tell the comparison whether a value is stored or
// interpolated.
struct S3tcReferenceTexel {
  float rgba[4];
  bool exactColor;
  bool exactAlpha;
};

using S3tcReferenceBlock = std::array<S3tcReferenceTexel, 16>;

// Little-endian, so bytes 0x00, 0xF8 read as 0xF800.
uint32_t s3tcWordAt(const uint8_t* bytes) { return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8; }

// Reads exactly 8 bytes, last one first, so byte 0 ends in the lowest bits. That puts slot 0's
// code lowest in each field, and a slot's code is reached by a plain right shift.
uint64_t s3tcBitsAt(const uint8_t* bytes) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | bytes[i];
  return v;
}

// A 5- or 6-bit channel widened to 8 bits by repeating its top bits.
uint32_t s3tcWiden(uint32_t value, uint32_t bits) { return value << (8 - bits) | value >> (2 * bits - 8); }

// Red is the top 5 bits, green the middle 6, blue the low 5. For 0xF800 red is 31, widened to 31
// << 3 | 31 >> 2 = 255, hence 1.0.
std::array<float, 3> s3tcUnpack565(uint32_t word) {
  return {float(s3tcWiden(word >> 11, 5)) / 255.0f, float(s3tcWiden(word >> 5 & 63, 6)) / 255.0f,
          float(s3tcWiden(word & 31, 5)) / 255.0f};
}

// Colour is decoded first for every id, with an alpha of 1 or, for the transparent code, 0.
// Formats with an alpha part then have that alpha overwritten from the first 8 bytes.
S3tcReferenceBlock s3tcReferenceDecode(const uint8_t* block, uint32_t id) {
  S3tcReferenceBlock out{};
  const uint8_t* color = s3tcHasAlphaPart(id) ? block + 8 : block;
  uint32_t word0 = s3tcWordAt(color);
  uint32_t word1 = s3tcWordAt(color + 2);
  auto c0 = s3tcUnpack565(word0);
  auto c1 = s3tcUnpack565(word1);
  // Equal words fall on the three-colour side, so the comparison must stay strict.
  bool fourColors = s3tcHasAlphaPart(id) || word0 > word1;
  // The two words fill the low 32 bits of the colour half; the sixteen 2-bit codes are the high
  // 32.
  uint64_t codes = s3tcBitsAt(color) >> 32;
  for (uint32_t s = 0; s < 16; ++s) {
    S3tcReferenceTexel& t = out[s];
    uint32_t code = codes >> (2 * s) & 3;
    t.rgba[3] = 1.0f;
    t.exactAlpha = true;
    // Codes 0 and 1 name the stored words themselves; 2 and 3 are mixtures and may be rounded
    // differently by the driver.
    t.exactColor = code < 2;
    for (int ch = 0; ch < 3; ++ch) {
      float a = c0[ch], b = c1[ch];
      float v = code == 0 ? a : code == 1 ? b : 0.0f;
      if (code == 2) v = fourColors ? (2 * a + b) / 3 : (a + b) / 2;
      if (code == 3) v = fourColors ? (a + 2 * b) / 3 : 0.0f;
      t.rgba[ch] = v;
    }
    // Code 3 of the three-colour form is transparent black, a fixed value and no mixture, so it
    // must match exactly although its code is above 1.
    if (!fourColors && code == 3) {
      t.exactColor = true;
      t.rgba[3] = 0.0f;
    }
  }
  if (!s3tcHasAlphaPart(id)) return out;
  uint64_t bits = s3tcBitsAt(block);
  // Explicit alpha needs no flag change: exactAlpha is already true from the colour loop, and n /
  // 15 is n * 17 in 8 bits, a whole number.
  if (s3tcIsExplicitAlpha(id)) {
    for (uint32_t s = 0; s < 16; ++s)
      out[s].rgba[3] = float(bits >> (4 * s) & 15) / 15.0f;
    return out;
  }
  float a0 = block[0] / 255.0f, a1 = block[1] / 255.0f;
  for (uint32_t s = 0; s < 16; ++s) {
    // The codes start after the two end bytes. Slot 15 takes bits 61 to 63, so the sixteen codes
    // fill the 64 bits exactly.
    uint32_t code = bits >> (16 + 3 * s) & 7;
    float v = code == 0 ? a0 : a1;
    bool exact = code < 2;
    // First end above the second: six levels between them. Ends 200 and 10 with code 2 give (6 *
    // 200 + 1 * 10) / 7, about 172.9.
    if (code >= 2 && block[0] > block[1]) v = ((8 - code) * a0 + (code - 1) * a1) / 7;
    // Otherwise, equal ends included, four levels lie between the ends, and codes 6 and 7 are the
    // constants 0 and 1. Ends 10 and 200 with code 5 give (1 * 10 + 4 * 200) / 5 = 162.
    if (code >= 2 && block[0] <= block[1]) {
      exact = code >= 6;
      // The constants are picked before the formula is reached; code is unsigned, so 6 - code
      // would wrap at code 7.
      v = code == 6 ? 0.0f : code == 7 ? 1.0f : ((6 - code) * a0 + (code - 1) * a1) / 5;
    }
    out[s].rgba[3] = v;
    out[s].exactAlpha = exact;
  }
  return out;
}

// Runs the driver's decoder into 16 RGBA texels of 4 bytes, so channel ch of slot s is at 4 * s +
// ch. The block must have the size the format expects, 8 or 16 bytes.
std::vector<uint8_t> s3tcDecode(const std::vector<uint8_t>& block, uint32_t id) {
  std::vector<uint8_t> rgba(64);
  qa::pixel::decodeS3tcBlock(rgba.data(), block.data(), qa::FormatId(id));
  return rgba;
}

// Compares the driver's decoding of block with the reference's.
void expectS3tcDecodesAsReference(const std::vector<uint8_t>& block, uint32_t id) {
  std::vector<uint8_t> got = s3tcDecode(block, id);
  S3tcReferenceBlock want = s3tcReferenceDecode(block.data(), id);
  for (uint32_t s = 0; s < 16; ++s) {
    for (int ch = 0; ch < 4; ++ch) {
      // The reference gives alpha 0 to code 3 of a three-colour block even for ids 400 to 402,
      // which have no alpha, so that value must not be compared.
      if (ch == 3 && !s3tcHasAlpha(id)) continue;
      bool exact = ch == 3 ? want[s].exactAlpha : want[s].exactColor;
      float expected = want[s].rgba[ch] * 255.0f;
      float actual = got[4 * s + ch];
      // Stored values must equal the rounded reference. A mixture such as 127.5 may come out as
      // 127 or 128, so it gets a tolerance of one step.
      if (exact)
        EXPECT_EQ(actual, std::lround(expected)) << "slot " << s << " channel " << ch;
      else
        EXPECT_LE(std::fabs(actual - expected), 1.0f) << "slot " << s << " channel " << ch;
    }
  }
}

// One decoder case. The byte count must fit formatId: 8 bytes for the ids without an alpha part,
// 16 for the others.
struct S3tcHandMadeBlock {
  const char* what;
  uint32_t formatId;
  std::vector<uint8_t> bytes;
};

// Codes 0, 1, 2, 3 in every row (0xE4); 5:6:5 red 0xF800, blue 0x001F.
const S3tcHandMadeBlock kS3tcHandMadeBlocks[] = {
    {"four colours, red over blue", 400, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"three colours, blue under red", 400, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"three colours with transparency", 403, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"equal words read in three-colour form", 406, {0x34, 0x12, 0x34, 0x12, 0xE4, 0x1B, 0xE4, 0x1B}},
    {"sRGB four colours", 401, {0xFF, 0xFF, 0x00, 0x00, 0x1B, 0xE4, 0x1B, 0xE4}},
    {"explicit alpha 0-15, colour words in three-colour order", 404,
     {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"interpolated alpha, eight levels", 405,
     // ends 200 and 10; codes 0-7 in slots 0-7 and 7-0 in slots 8-15
     {200, 10, 0x88, 0xC6, 0xFA, 0xF7, 0x8C, 0x05, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"interpolated alpha, six levels with 0 and 255", 408,
     {10, 200, 0x88, 0xC6, 0xFA, 0xF7, 0x8C, 0x05, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}},
    {"interpolated alpha, equal ends", 407,
     {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x07, 0xE0, 0x07, 0x00, 0x00, 0x00, 0x00}},
};

// The trace names the table entry, since the failure text from the shared helper gives just slot
// and channel.
TEST(S3tcDecoder, HandMadeBlocksOfEveryModeDecodeAsTheReference) {
  for (const S3tcHandMadeBlock& c : kS3tcHandMadeBlocks) {
    SCOPED_TRACE(c.what);
    expectS3tcDecodesAsReference(c.bytes, c.formatId);
  }
}

// Values worked out by hand from the format's definition.
TEST(S3tcDecoder, HandMadeBlocksGiveTheirWorkedValues) {
  // The tests pick table entries by index, so inserting or reordering entries means changing these
  // numbers too. The first row has codes 0 to 3, so code 2 is the texel at byte 8 and code 3 the
  // one at byte 12.
  auto red = s3tcDecode(kS3tcHandMadeBlocks[0].bytes, 400);
  // code 2: two thirds red, one third blue; code 3 the other way.
  EXPECT_NEAR(red[8], 170, 1);
  EXPECT_NEAR(red[10], 85, 1);
  EXPECT_NEAR(red[12], 85, 1);
  EXPECT_NEAR(red[14], 170, 1);
  // Entry 2 has blue as its first word, 0x001F, below red's 0xF800, which selects three colours.
  // Code 2 is then 127.5 in red and in blue.
  auto transparent = s3tcDecode(kS3tcHandMadeBlocks[2].bytes, 403);
  EXPECT_EQ(transparent[8], 128); // halfway, rounded up
  EXPECT_EQ(transparent[10], 128);
  // Code 3 here is transparent black, so alpha must be 0 along with the colour.
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_EQ(transparent[12 + ch], 0);
  // The alpha bytes 0x10, 0x32 and so on hold nibble s for slot s, low nibble first; n / 15 of 255
  // is 17 * n, so slot 3 gives 51.
  auto explicitAlpha = s3tcDecode(kS3tcHandMadeBlocks[5].bytes, 404);
  for (uint32_t s = 0; s < 16; ++s)
    EXPECT_EQ(explicitAlpha[4 * s + 3], 17 * s);
  // Codes 2 and 3 of a DXT3 block are thirds even though its first word
  // is not above its second.
  EXPECT_NEAR(explicitAlpha[8], 85, 1);
  // Blue is the first word here, so code 2 is two thirds blue and code 3 one third. A three-colour
  // reading would give 128 and 0 instead.
  EXPECT_NEAR(explicitAlpha[10], 170, 1);
  EXPECT_NEAR(explicitAlpha[14], 85, 1);
  // Entry 7 has ends 10 and 200 in ascending order and codes 0 to 7 in slots 0 to 7. Slots 6 and 7
  // therefore hold the constants, and slot 2 is (4 * 10 + 200) / 5 = 48.
  auto sixLevels = s3tcDecode(kS3tcHandMadeBlocks[7].bytes, 408);
  EXPECT_EQ(sixLevels[4 * 6 + 3], 0);
  EXPECT_EQ(sixLevels[4 * 7 + 3], 255);
  EXPECT_NEAR(sixLevels[4 * 2 + 3], (4 * 10 + 200) / 5.0, 1);
}

// Random bytes reach both orders of the colour words and of the alpha ends, so both modes of each
// are compared. The fixed seed makes a failing block come up again on the next run.
TEST(S3tcDecoder, RandomBlocksDecodeAsTheReference) {
  std::mt19937 random(161);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t id : kS3tcFormatIds) {
    SCOPED_TRACE(id);
    for (int n = 0; n < 2000; ++n) {
      std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id));
      for (uint8_t& b : block)
        b = uint8_t(byte(random));
      expectS3tcDecodesAsReference(block, id);
      // Stops at the first block that differs; going on could report up to 64 channels for each of
      // 2000 blocks per format.
      if (HasFailure()) return;
    }
  }
}

// --- Encoders ---------------------------------------------------------------

std::vector<uint8_t> s3tcEncode(uint32_t id, const BlockTexel* texels, const uint8_t* alpha, uint32_t mask) {
  // The block is filled with a non-zero pattern first, so a byte the encoder fails to write shows
  // up in the comparisons instead of passing as zero.
  std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id), 0xA5);
  qa::pixel::encodeS3tcBlock(nullptr, block.data(), texels, alpha, mask, qa::FormatId(id));
  return block;
}

// The pointer refers into the caller's vector, so the vector must outlive it and keep its size
// while it is used.
const uint8_t* s3tcColorPart(const std::vector<uint8_t>& block, uint32_t id) {
  return s3tcHasAlphaPart(id) ? block.data() + 8 : block.data();
}

// Codes start at bit 32 of the colour half, after the words; slot 5 is read at bit 42.
uint32_t s3tcColorCode(const std::vector<uint8_t>& block, uint32_t id, uint32_t slot) {
  return uint32_t(s3tcBitsAt(s3tcColorPart(block, id)) >> (32 + 2 * slot) & 3);
}

// The texel's own alpha is set to 1 throughout; the alpha under test goes to the encoder as a
// separate array of bytes.
std::array<BlockTexel, 16> s3tcUniformTexels(float r, float g, float b) {
  std::array<BlockTexel, 16> texels;
  texels.fill(BlockTexel{r, g, b, 1.0f});
  return texels;
}

// The most a stored end moves, in 8-bit units: half a 5- or 6-bit step,
// and what widening by repeated bits adds (at most 0.68 for 5 bits, 0.72
// for 6).
constexpr float kS3tcEndError[3] = {255.0f / 62.0f + 0.68f, 255.0f / 126.0f + 0.72f, 255.0f / 62.0f + 0.68f};

// The colours are not black on purpose: they must leave no trace. Both words are 0, which counts
// as the three-colour form, and every code is 3, so each texel decodes as transparent black.
TEST(S3tcEncoder, Dxt1WithAlphaWhoseTexelsAreAllTransparentIsTheTransparentBlock) {
  auto texels = s3tcUniformTexels(0.3f, 0.6f, 0.9f);
  uint8_t alpha[16];
  for (uint32_t s = 0; s < 16; ++s)
    alpha[s] = uint8_t(s * 8); // 0..120, all below 128
  for (uint32_t id : {403u, 406u}) {
    EXPECT_EQ(s3tcEncode(id, texels.data(), alpha, 0xFFFF),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
}

// Alpha starts at 128, the lowest value that counts as opaque, so the cut between opaque and
// transparent is tested at its edge.
TEST(S3tcEncoder, Dxt1WithAlphaWhoseTexelsAreAllOpaqueUsesFourColours) {
  std::array<BlockTexel, 16> texels;
  uint8_t alpha[16];
  for (uint32_t s = 0; s < 16; ++s) {
    float t = float(s) / 15.0f;
    texels[s] = {t, 1.0f - t, 0.5f, 1.0f};
    alpha[s] = uint8_t(128 + s);
  }
  for (uint32_t id : {403u, 406u}) {
    auto block = s3tcEncode(id, texels.data(), alpha, 0xFFFF);
    // The first word must be strictly above the second. With the words equal or swapped, code 3
    // would mean transparent black, and opaque texels using it would vanish.
    EXPECT_GT(s3tcWordAt(block.data()), s3tcWordAt(block.data() + 2));
    auto decoded = s3tcDecode(block, id);
    for (uint32_t s = 0; s < 16; ++s)
      EXPECT_EQ(decoded[4 * s + 3], 255);
  }
}

// The nearest of the channel's values n / (2^bits - 1), widened to 8 bits:
// what a constant channel must come back as.
uint32_t s3tcNearestRepresentable(float v, uint32_t bits) {
  // Tries every level and keeps the nearest; on a tie the lower one stays, as the comparison is
  // strict. For v = 10 / 31 and 5 bits the best is 10, widened to 10 << 3 | 10 >> 2 = 82.
  uint32_t best = 0;
  float top = float((1u << bits) - 1);
  for (uint32_t n = 0; n < (1u << bits); ++n)
    if (std::fabs(float(n) / top - v) < std::fabs(float(best) / top - v)) best = n;
  return s3tcWiden(best, bits);
}

// With equal words the formats without an alpha part are read in three-colour form, where code 3
// would be transparent. Code 0 avoids this: it names the first word in either form.
TEST(S3tcEncoder, UniformBlocksStoreEqualWordsAndCodeZeroAndComeBackExactly) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint32_t id : kS3tcFormatIds) {
    SCOPED_TRACE(id);
    for (int n = 0; n < 200; ++n) {
      float rgb[3] = {unit(random), unit(random), unit(random)};
      // The first block uses colours that lie exactly on 5:6:5 levels, so its result can be
      // checked below against fixed numbers as well.
      if (n == 0) rgb[0] = 10.0f / 31, rgb[1] = 40.0f / 63, rgb[2] = 20.0f / 31;
      auto texels = s3tcUniformTexels(rgb[0], rgb[1], rgb[2]);
      auto block = s3tcEncode(id, texels.data(), nullptr, 0xFFFF);
      const uint8_t* color = s3tcColorPart(block, id);
      ASSERT_EQ(s3tcWordAt(color), s3tcWordAt(color + 2));
      ASSERT_EQ(s3tcBitsAt(color) >> 32, 0u);
      auto decoded = s3tcDecode(block, id);
      for (uint32_t s = 0; s < 16; ++s) {
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(decoded[4 * s + ch], s3tcNearestRepresentable(rgb[ch], ch == 1 ? 6 : 5));
        // No alpha array was passed, so each format must decode as opaque, whether or not it has
        // an alpha part.
        ASSERT_EQ(decoded[4 * s + 3], 255);
      }
      // Levels 10, 40 and 20 widen to 80 + 2, 160 + 2 and 160 + 5. These numbers do not depend on
      // s3tcWiden, which the check above relies on.
      if (n == 0) {
        EXPECT_EQ(decoded[0], 82);
        EXPECT_EQ(decoded[1], 162);
        EXPECT_EQ(decoded[2], 165);
      }
    }
  }
}

// Texels on the line between two random colours, spread anywhere along
// it: each channel comes back within a sixth of its spread (the four
// levels' half spacing) plus what quantising the ends moves them.
TEST(S3tcEncoder, ColoursOnALineComeBackWithinTheLevelSpacing) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (uint32_t id : kS3tcFormatIds) {
    SCOPED_TRACE(id);
    for (int n = 0; n < 300; ++n) {
      float a[3] = {unit(random), unit(random), unit(random)};
      float b[3] = {unit(random), unit(random), unit(random)};
      std::array<BlockTexel, 16> texels;
      // Start values at the opposite ends of the range, so the first texel replaces both. The
      // spread is taken from the texels and not from a and b, because the random positions need
      // not reach either end.
      float low[3] = {1, 1, 1}, high[3] = {0, 0, 0};
      for (auto& t : texels) {
        float s = unit(random);
        float c[3];
        for (int ch = 0; ch < 3; ++ch) {
          c[ch] = a[ch] + s * (b[ch] - a[ch]);
          low[ch] = std::fmin(low[ch], c[ch]);
          high[ch] = std::fmax(high[ch], c[ch]);
        }
        t = {c[0], c[1], c[2], 1.0f};
      }
      auto block = s3tcEncode(id, texels.data(), nullptr, 0xFFFF);
      // The reference decoder returns unrounded floats, so the bound need not allow for the driver
      // decoder's rounding.
      auto decoded = s3tcReferenceDecode(block.data(), id);
      for (uint32_t s = 0; s < 16; ++s) {
        const float input[3] = {texels[s].r, texels[s].g, texels[s].b};
        for (int ch = 0; ch < 3; ++ch) {
          // Four levels leave three gaps, and a texel is at most half a gap from a level. For a
          // red spread of 0.6 that is 25.5 steps, plus 4.79 for the moved end and 0.01 for float
          // error: about 30.3.
          float bound = (high[ch] - low[ch]) * 255.0f / 6.0f + kS3tcEndError[ch] + 0.01f;
          ASSERT_LE(std::fabs(decoded[s].rgba[ch] - input[ch]) * 255.0f, bound)
              << "block " << n << " slot " << s << " channel " << ch;
        }
      }
    }
  }
}

// A block made of the four colours two 5:6:5 words stand for is found
// again exactly.
TEST(S3tcEncoder, TheFourColoursOfTwoStoredWordsComeBackExactly) {
  std::mt19937 random(13);
  std::uniform_int_distribution<uint32_t> word(0, 0xFFFF);
  for (int n = 0; n < 500; ++n) {
    uint32_t w0 = word(random), w1 = word(random);
    // Equal words make all four colours the same, which is the uniform case tested above.
    if (w0 == w1) continue;
    // Every code at least once, in random slots.
    uint32_t codes = 0;
    std::array<uint32_t, 16> slotCodes;
    // Each code goes to four slots before the shuffle, so all four colours are present wherever
    // they land. A plain random draw could miss one.
    for (uint32_t s = 0; s < 16; ++s)
      slotCodes[s] = s % 4;
    std::shuffle(slotCodes.begin(), slotCodes.end(), random);
    for (uint32_t s = 0; s < 16; ++s)
      codes |= slotCodes[s] << (2 * s);
    // Laid out as a colour half is stored: both words, then the codes, each little-endian.
    std::vector<uint8_t> source = {uint8_t(w0),         uint8_t(w0 >> 8),    uint8_t(w1),
                                   uint8_t(w1 >> 8),    uint8_t(codes),      uint8_t(codes >> 8),
                                   uint8_t(codes >> 16), uint8_t(codes >> 24)};
    // Read as a DXT3 colour part: always four colours.
    std::vector<uint8_t> dxt3(8, 0xFF);
    // The colour half follows the 8 alpha bytes. The 404 layout lets w0 and w1 come in either
    // order and still stand for four colours.
    dxt3.insert(dxt3.end(), source.begin(), source.end());
    auto palette = s3tcReferenceDecode(dxt3.data(), 404);
    std::array<BlockTexel, 16> texels;
    for (uint32_t s = 0; s < 16; ++s)
      texels[s] = {palette[s].rgba[0], palette[s].rgba[1], palette[s].rgba[2], 1.0f};
    auto block = s3tcEncode(404, texels.data(), nullptr, 0xFFFF);
    // Colours are compared and not bytes, because the encoder may store the two words the other
    // way round with the codes changed to match. The tolerance of 0.05 covers float error alone.
    auto decoded = s3tcReferenceDecode(block.data(), 404);
    for (uint32_t s = 0; s < 16; ++s)
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(decoded[s].rgba[ch] * 255.0f, palette[s].rgba[ch] * 255.0f, 0.05f)
            << "words " << w0 << " " << w1 << " slot " << s;
  }
}

TEST(S3tcEncoder, InterpolatedAlphaComesBackWithinHalfAStepAndConstantAlphaExactly) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> byte(0, 255);
  // The colour is uniform so that alpha is the one thing that varies.
  auto texels = s3tcUniformTexels(0.5f, 0.5f, 0.5f);
  for (uint32_t id : {405u, 408u}) {
    for (int n = 0; n < 500; ++n) {
      uint8_t alpha[16];
      int low = byte(random), high = byte(random);
      // The distribution built from these values requires its lower limit not to exceed its upper.
      if (low > high) std::swap(low, high);
      if (n % 10 == 0) low = high; // constant alpha
      std::uniform_int_distribution<int> inside(low, high);
      for (uint8_t& a : alpha)
        a = uint8_t(inside(random));
      auto block = s3tcEncode(id, texels.data(), alpha, 0xFFFF);
      // Constant alpha stores the value in both ends and sets all 48 code bits to 0, so every slot
      // reads the first end.
      if (low == high) {
        ASSERT_EQ(block[0], low);
        ASSERT_EQ(block[1], low);
        ASSERT_EQ(s3tcBitsAt(block.data()) >> 16, 0u);
      }
      auto decoded = s3tcReferenceDecode(block.data(), id);
      // Despite its name, spread collects the largest alpha and least the smallest; their
      // difference is the range.
      int spread = 0, least = 255;
      for (uint8_t a : alpha) {
        spread = std::max(spread, int(a));
        least = std::min(least, int(a));
      }
      for (uint32_t s = 0; s < 16; ++s) {
        // Seven gaps between the ends make half a step a fourteenth of the range: for 60 to 200
        // that is 10. Sixteen equal values must come back exactly, even if low and high differed.
        float bound = spread == least ? 0.0f : (spread - least) / 14.0f + 0.01f;
        ASSERT_LE(std::fabs(decoded[s].rgba[3] * 255.0f - alpha[s]), bound) << "block " << n << " slot " << s;
      }
    }
  }
}

// 0x7F keeps its upper nibble 7, so two slots make the byte 0x77, and decoding gives 7 * 17 = 119,
// not 127.
TEST(S3tcEncoder, ExplicitAlphaKeepsTheUpperNibble) {
  auto texels = s3tcUniformTexels(0.2f, 0.4f, 0.6f);
  uint8_t alpha[16];
  std::fill(std::begin(alpha), std::end(alpha), uint8_t(0x7F));
  for (uint32_t id : {404u, 407u}) {
    auto block = s3tcEncode(id, texels.data(), alpha, 0xFFFF);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(block[i], 0x77);
    auto decoded = s3tcDecode(block, id);
    for (uint32_t s = 0; s < 16; ++s)
      EXPECT_EQ(decoded[4 * s + 3], 119);
  }
}

// Bytes of 0xFF mean opaque in both alpha layouts: every nibble is 15, and with equal ends of 255
// every 3-bit code is 7, the constant 1.
TEST(S3tcEncoder, BlocksWithoutAlphaDataDecodeOpaque) {
  auto texels = s3tcUniformTexels(0.2f, 0.4f, 0.6f);
  for (uint32_t id : {404u, 405u, 407u, 408u}) {
    auto block = s3tcEncode(id, texels.data(), nullptr, 0xFFFF);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(block[i], 0xFF);
    auto decoded = s3tcDecode(block, id);
    for (uint32_t s = 0; s < 16; ++s)
      EXPECT_EQ(decoded[4 * s + 3], 255) << id;
  }
}

// A partial block, three texels wide and two high, as at an image's
// bottom-right corner.
constexpr uint32_t kS3tcPartialMask = 0x0077;

// A ramp across the columns, the same in each row: red runs 0 to 1, green 0.25 to 0.75, blue 1 to
// 0. The colours lie on one line, and any full row holds the whole range.
std::array<BlockTexel, 16> s3tcRampTexels() {
  std::array<BlockTexel, 16> texels;
  for (uint32_t s = 0; s < 16; ++s) {
    float t = float(s % 4) / 3.0f;
    texels[s] = {t, 0.25f + t / 2, 1.0f - t, 1.0f};
  }
  return texels;
}

// Inside the mask, slots 1 and 5 have alpha 50 and 90 and the rest 220, so the block for 403 mixes
// transparent and opaque texels. The same array gives 405 and 408 a spread of alpha to
// interpolate.
TEST(S3tcEncoder, SlotsOutsideAPartialBlockGetTheOutsideCodes) {
  auto texels = s3tcRampTexels();
  uint8_t alpha[16];
  for (uint32_t s = 0; s < 16; ++s)
    alpha[s] = uint8_t(s % 2 ? 40 + s * 10 : 220); // some transparent, spread alpha
  struct Case {
    uint32_t id;
    const uint8_t* alpha;
  } cases[] = {{400, nullptr}, {403, alpha}, {405, alpha}, {408, alpha}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto block = s3tcEncode(c.id, texels.data(), c.alpha, kS3tcPartialMask);
    const uint8_t* color = s3tcColorPart(block, c.id);
    if (c.id == 403)
      EXPECT_LE(s3tcWordAt(color), s3tcWordAt(color + 2)); // three-colour form
    else
      EXPECT_NE(s3tcWordAt(color), s3tcWordAt(color + 2));
    for (uint32_t s = 0; s < 16; ++s) {
      // The mask has bit s set for a slot inside the image, here slots 0 to 2 and 4 to 6.
      if (kS3tcPartialMask >> s & 1) continue;
      EXPECT_EQ(s3tcColorCode(block, c.id, s), 3u) << "slot " << s;
      // The cases with an alpha part are both interpolated, so 3-bit codes are the right reading.
      // Adding 404 or 407 here would need 4-bit nibbles instead.
      if (s3tcHasAlphaPart(c.id)) {
        EXPECT_EQ(s3tcBitsAt(block.data()) >> (16 + 3 * s) & 7, 0u) << "slot " << s;
      }
    }
    if (c.id == 403) {
      auto decoded = s3tcReferenceDecode(block.data(), 403);
      for (uint32_t s = 0; s < 16; ++s)
        if (kS3tcPartialMask >> s & 1) {
          EXPECT_EQ(decoded[s].rgba[3], alpha[s] >= 128 ? 1.0f : 0.0f) << s;
        }
    }
  }
}

// Opaque and transparent texels mixed: the transparent ones decode as
// transparent black, the opaque ones keep their colours within the three
// levels' half spacing.
TEST(S3tcEncoder, PunchThroughAlphaMarksTheTransparentTexels) {
  // The third row gets 127 and the others 128, the closest values on either side of the cut. The
  // opaque rows still hold every column, so the colour range is the full ramp.
  auto texels = s3tcRampTexels();
  uint8_t alpha[16];
  for (uint32_t s = 0; s < 16; ++s)
    alpha[s] = s / 4 == 2 ? 127 : 128;
  for (uint32_t id : {403u, 406u}) {
    auto block = s3tcEncode(id, texels.data(), alpha, 0xFFFF);
    auto decoded = s3tcReferenceDecode(block.data(), id);
    for (uint32_t s = 0; s < 16; ++s) {
      if (alpha[s] < 128) {
        for (int ch = 0; ch < 4; ++ch)
          EXPECT_EQ(decoded[s].rgba[ch], 0.0f);
        // Transparent texels lose their colour, so the comparison with the input below must skip
        // them.
        continue;
      }
      EXPECT_EQ(decoded[s].rgba[3], 1.0f);
      const float input[3] = {texels[s].r, texels[s].g, texels[s].b};
      // The ramp's range per channel. Three levels leave two gaps, so half a gap is a quarter of
      // it: 63.75 steps for red, about 68.6 with the other allowances.
      const float spread[3] = {1.0f, 0.5f, 1.0f};
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_LE(std::fabs(decoded[s].rgba[ch] - input[ch]) * 255.0f,
                  spread[ch] * 255.0f / 4.0f + kS3tcEndError[ch] + 0.01f);
    }
  }
}

// Slots outside the image hold whatever the caller left there; the block
// must not depend on it, nor on what the destination held before.
TEST(S3tcEncoder, BlocksDependOnlyOnTheTexelsInsideTheImage) {
  std::mt19937 random(19);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t id : kS3tcFormatIds) {
    SCOPED_TRACE(id);
    for (int n = 0; n < 300; ++n) {
      // Counts through all 16 sizes from 1 x 1 to 4 x 4. For n = 6 the size is 3 x 2 and the mask
      // becomes 0x7 | 0x70 = 0x77.
      uint32_t width = 1 + n % 4, height = 1 + n / 4 % 4;
      uint32_t mask = 0;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          mask |= 1u << (4 * y + x);
      // Two inputs that agree inside the mask and are drawn separately outside it, so an encoder
      // that reads an outside slot is likely to give two different blocks.
      BlockTexel texels[2][16];
      uint8_t alpha[2][16];
      for (uint32_t s = 0; s < 16; ++s) {
        texels[0][s] = {unit(random), unit(random), unit(random), 1.0f};
        alpha[0][s] = uint8_t(byte(random));
        bool inside = mask >> s & 1;
        texels[1][s] = inside ? texels[0][s] : BlockTexel{unit(random), unit(random), unit(random), 1.0f};
        alpha[1][s] = inside ? alpha[0][s] : uint8_t(byte(random));
      }
      std::vector<uint8_t> blocks[2];
      for (int i = 0; i < 2; ++i) {
        // Opposite fill bytes, so a bit the encoder leaves unwritten makes the two blocks differ.
        blocks[i].assign(qa::pixel::blockCodecBlockBytes(id), i ? 0x00 : 0xFF);
        qa::pixel::encodeS3tcBlock(nullptr, blocks[i].data(), texels[i], alpha[i], mask, qa::FormatId(id));
      }
      ASSERT_EQ(blocks[0], blocks[1]) << width << " x " << height;
      // Outside slots of explicit alpha repeat the upper nibble of slot 0, which is inside the
      // image at every size used here.
      if (s3tcIsExplicitAlpha(id)) {
        uint64_t nibbles = s3tcBitsAt(blocks[0].data());
        for (uint32_t s = 0; s < 16; ++s)
          if (!(mask >> s & 1)) {
            ASSERT_EQ(nibbles >> (4 * s) & 15, uint64_t(alpha[0][0] >> 4));
          }
      }
    }
  }
}

// Any texel values, NaN and infinities among them, any mask: the encoders
// and decoders stay inside their blocks (checked under AddressSanitizer)
// and the blocks decode.
TEST(S3tcCodecFuzz, AnyInputStaysInsideItsBlock) {
  std::mt19937 random(23);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -5.0f, 7.0f, 1e30f, -0.0f};
  std::uniform_real_distribution<float> wide(-2.0f, 3.0f);
  std::uniform_int_distribution<uint32_t> pick(0, 9);
  for (uint32_t id : kS3tcFormatIds) {
    for (int n = 0; n < 500; ++n) {
      // In every third block about seven values in ten are special; the rest run from -2 to 3,
      // well past the 0 to 1 range of a colour.
      auto value = [&] { uint32_t p = pick(random); return p < 7 && n % 3 == 0 ? specials[p] : wide(random); };
      std::vector<BlockTexel> texels(16);
      std::vector<uint8_t> alpha(16);
      for (uint32_t s = 0; s < 16; ++s) {
        texels[s] = {value(), value(), value(), value()};
        alpha[s] = uint8_t(random());
      }
      // All 32 bits are random, so the mask can be sparse and can have bits set above the sixteen
      // slots.
      uint32_t mask = uint32_t(random());
      // Sized exactly to the block and held on the heap, so AddressSanitizer reports a write past
      // its end. There is no expectation in this test: it passes if nothing is reported and
      // nothing crashes.
      std::vector<uint8_t> block(qa::pixel::blockCodecBlockBytes(id));
      qa::pixel::encodeS3tcBlock(nullptr, block.data(), texels.data(), n % 2 ? alpha.data() : nullptr, mask,
                          qa::FormatId(id));
      std::vector<uint8_t> rgba(64);
      qa::pixel::decodeS3tcBlock(rgba.data(), block.data(), qa::FormatId(id));
    }
  }
}

// --- The principal axis -----------------------------------------------------

TEST(S3tcPrincipalAxis, FollowsTheDirectionTheColoursSpreadAlong) {
  struct Case {
    const char* what;
    // Of unit length, because the axis is compared with it component by component and so must be
    // normalised too.
    qa::pixel::ColorVector direction;
    float across;
  } cases[] = {
      {"along (1, 2, 2) / 3", {1.0f / 3, 2.0f / 3, 2.0f / 3}, 0.0f},
      {"along green", {0.0f, 1.0f, 0.0f}, 0.0f},
      {"along (1, -1, 0), with spread across", {0.70710678f, -0.70710678f, 0.0f}, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qa::pixel::ColorVector centred[16];
    for (uint32_t s = 0; s < 16; ++s) {
      // Runs evenly from -0.375 to 0.375 and sums to zero, so the points are centred on the origin
      // as the parameter expects.
      float t = (float(s) - 7.5f) / 20.0f;
      // Signs + - - + in every four slots: no correlation with t.
      float z = (s % 4 == 0 || s % 4 == 3 ? 1.0f : -1.0f) * c.across;
      // The spread across lies along blue or red, perpendicular to the axis.
      qa::pixel::ColorVector across = c.direction.z == 0.0f ? qa::pixel::ColorVector{0, 0, z} : qa::pixel::ColorVector{z * 2 / 3, 0, -z / 3};
      centred[s] = {t * c.direction.x + across.x, t * c.direction.y + across.y, t * c.direction.z + across.z};
    }
    qa::pixel::ColorVector axis = qa::pixel::findPrincipalAxis(centred, 0xFFFF);
    // An axis has no preferred end, so the opposite direction is accepted by flipping it before
    // the comparison.
    float sign = axis.x * c.direction.x + axis.y * c.direction.y + axis.z * c.direction.z < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * axis.x, c.direction.x, 1e-3f);
    EXPECT_NEAR(sign * axis.y, c.direction.y, 1e-3f);
    EXPECT_NEAR(sign * axis.z, c.direction.z, 1e-3f);
  }
}

// An empty mask and sixteen equal colours both leave no direction to choose. The answer must be
// the zero vector, which also rules out NaN from normalising a zero length.
TEST(S3tcPrincipalAxis, ColoursThatDoNotSpreadHaveNoAxis) {
  qa::pixel::ColorVector centred[16] = {};
  for (uint32_t mask : {0x0000u, 0xFFFFu}) {
    qa::pixel::ColorVector axis = qa::pixel::findPrincipalAxis(centred, mask);
    EXPECT_EQ(axis.x, 0.0f);
    EXPECT_EQ(axis.y, 0.0f);
    EXPECT_EQ(axis.z, 0.0f);
  }
}

} // namespace
