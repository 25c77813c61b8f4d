// The kernels from the shared-exponent and packed-float words: the two
// decoders, the worked values through the kernels' route cells, and the
// placement of every cell they own, expanded here from the format groups.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/RouteTables.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PackedFloatCodec.h"
#include "tests/core/pixel/RoutePlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace qa::pixel {
namespace {

/// One texel through a cell, the destination pre-filled with 0xEE.
std::vector<uint8_t> runPackedFloatCell(bool unpack, uint32_t row, uint32_t surface, uint32_t word, size_t outBytes,
                                        uint8_t clamp) {
  // Both directions share one indexing: the row is the client layout's id and the column counts
  // from kFirstRouteColumn. A surface number below kFirstRouteColumn would wrap round in the
  // unsigned subtraction and index far outside the table, so the cases may name only formats that
  // have a column.
  const PixelRouteEntry& cell = (unpack ? unpackRouteTable : packRouteTable)[row][surface - kFirstRouteColumn];
  // The buffer is exactly outBytes long with nothing behind it, so outBytes must be the size of
  // the cell's destination texel. A byte the kernel fails to write stays 0xEE and shows up in the
  // comparison.
  std::vector<uint8_t> out(outBytes, 0xEE);
  // One texel in one row, so the row size and the texel size are both the word's 4 bytes. The
  // destination below gives no extent of its own: the kernel takes the size of the run from the
  // source.
  const PixelConvImage source{0, 1, 1, 4, 4, 0, &word};
  PixelConvImage destination{0, 0, 0, int32_t(outBytes), int32_t(outBytes), 0, out.data()};
  // Many cells share a kernel and differ only in their descriptor, which holds channel order and
  // masks. The descriptor passed must therefore come from the same cell as the kernel, or the
  // right conversion would run with another layout's channels.
  cell.kernel(nullptr, source, destination, cell.descriptor, clamp);
  return out;
}

// Copies the values as they lie in memory, so expectations follow the host's byte order: the
// 16-bit value 0xF801 becomes the bytes 01 F8 on a little-endian machine. T has to be named by the
// caller where plain integers stand for floats, as in packedFloatBytes<float>({1, 0, 0}).
template <class T> std::vector<uint8_t> packedFloatBytes(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

/// A shared-exponent word from its exponent and the mantissas of
/// components 0 (bits 18-26), 1 and 2.
constexpr uint32_t sharedExponentWord(uint32_t e, uint32_t m0, uint32_t m1, uint32_t m2) {
  // Nothing is masked, so e must stay within 31 and each mantissa within 511, or bits spill into
  // the neighbouring field. With (15, 256, 128, 1) the parts are 0x78000000, 0x04000000,
  // 0x00010000 and 1, together 0x7C010001.
  return e << 27 | m0 << 18 | m1 << 9 | m2;
}
/// A packed-float word from its 10-bit top field and its two 11-bit fields.
constexpr uint32_t packedFloatWord(uint32_t top, uint32_t middle, uint32_t low) {
  // The fields go in unmasked: top must fit 10 bits and the other two 11. For three ones, 0x1E0 <<
  // 22 is 0x78000000 and 0x3C0 << 11 is 0x001E0000, which with the low 0x3C0 gives 0x781E03C0.
  return top << 22 | middle << 11 | low;
}

// Every value here is exact in a float, so the checks compare with EXPECT_EQ and leave no
// tolerance for a rounding error in the decoders.
TEST(PackedFloatDecoders, DecodeTheWordsFromTheirDefinitions) {
  float c[3];
  // A component is its mantissa times 2^(e - 24), with no implied leading one. For e = 15 the step
  // is 2^-9, so 256, 128 and 1 give 0.5, 0.25 and 1/512.
  decodeSharedExponent(sharedExponentWord(15, 256, 128, 1), c);
  EXPECT_EQ(c[0], 0.5f);
  EXPECT_EQ(c[1], 0.25f);
  EXPECT_EQ(c[2], 1.0f / 512.0f);
  // All bits set is the largest value and not an infinity: 511 x 2^(31 - 24) = 65408. The next
  // word is the other end, mantissa 1 at exponent 0, which is still a nonzero 2^-24.
  decodeSharedExponent(0xFFFFFFFFu, c);
  EXPECT_EQ(c[0], 65408.0f);
  decodeSharedExponent(sharedExponentWord(0, 0, 0, 1), c);
  EXPECT_EQ(c[2], std::ldexp(1.0f, -24));
  // The mantissa width tells the 11-bit fields (6) from the 10-bit ones (5); the exponent has 5
  // bits and bias 15 in both. 0x7BF is exponent 30 with mantissa 63, so 127/64 x 2^15 = 65024.
  // Fields with exponent 0 decode to 0 whatever their mantissa, while 0x041, at exponent 1, is the
  // first row to keep its mantissa bit.
  const struct {
    uint32_t field, mantissaBits;
    float value;
  } fields[] = {
      {0x3C0, 6, 1.0f},     {0x1E0, 5, 1.0f},  {0x7BF, 6, 65024.0f}, {0x3DF, 5, 64512.0f},
      {0x005, 6, 0.0f},     {0x03F, 6, 0.0f},  {0x01F, 5, 0.0f},     {0x041, 6, std::ldexp(65.0f / 64.0f, -14)},
      {0x7C0, 6, std::numeric_limits<float>::infinity()},
  };
  for (const auto& f : fields)
    EXPECT_EQ(decodeUnsignedSmallFloat(f.field, f.mantissaBits), f.value) << std::hex << f.field;
  // NaN compares unequal to itself, so these fields cannot sit in the table above. Exponent 31
  // with a nonzero mantissa is NaN, whereas the same exponent with mantissa 0 is infinity.
  EXPECT_TRUE(std::isnan(decodeUnsignedSmallFloat(0x7C1, 6)));
  EXPECT_TRUE(std::isnan(decodeUnsignedSmallFloat(0x3E1, 5)));
}

// Client layouts by FormatId.
constexpr uint32_t kRgbBytesRow = 42, kRgbFloatRow = 48, kRgbaBytesRow = 73;
// A component layout's id is its class's first id plus the type code: alpha starts at 33, so bytes
// (type 1) are 34 and floats (type 7) are 40. Luminance starts at 258, which puts its floats at
// 265.
constexpr uint32_t kAlphaBytesRow = 34, kAlphaFloatRow = 40, kRgbByteRow = 41, kLuminanceFloatRow = 265;
// Packed layouts do not follow the sum of first id and type code: 4_4_4_4 is type 11 in the class
// that starts at 72, yet its id is 80. The placement tests look such ids up or list them in full.
constexpr uint32_t kRgba4444Row = 80, kRgba5551Row = 81, kRgbWordRevRow = 53;
// The layouts come in pairs that differ in colour order alone: 54 and 55 hold red in the lowest
// field, 70 and 71 hold it in the top one. For packed floats that also changes red's width, from
// 11 bits to 10.
constexpr uint32_t kRgb5999Row = 55, kBgr5999Row = 71, kRgb10f11f11fRow = 54, kBgr10f11f11fRow = 70;

// The length of expected doubles as the size of the destination buffer, so it must match the texel
// the cell writes. Too short a list would let the kernel write past the end of the buffer.
struct PackedFloatCase {
  const char* what;
  bool unpack;
  uint32_t row, surface, word;
  uint8_t clamp;
  std::vector<uint8_t> expected;
};

TEST(PackedFloatKernels, WorkedValuesThroughTheirCells) {
  const float inf = std::numeric_limits<float>::infinity();
  // Mantissa 256 at exponent 15 is 0.5, chosen because it falls halfway between two steps of an
  // 8-bit or 4-bit field: 0.5 x 255 = 127.5 must become 128, and 0.5 x 15 = 7.5 must become 8.
  const uint32_t halfWord = sharedExponentWord(15, 256, 256, 256);
  const uint32_t ones = packedFloatWord(0x1E0, 0x3C0, 0x3C0);
  // Surfaces 351 and 350 hold red in the lowest field, so the last argument of either word builder
  // is red. Luminance adds the three components: 3 x 65408 = 196224, or 1 when clamped. Alpha is
  // absent from the words and reads as 1, which gives 255 in bytes and the low bit of 0xF801. A
  // clamped NaN counts as 1 and not as 0, and the byte conversion treats it alike even with the
  // clamp argument at 0.
  const PackedFloatCase cases[] = {
      {"a half word into bytes", false, kRgbaBytesRow, 351, halfWord, 0, {128, 128, 128, 255}},
      {"a half word into 4_4_4_4: 7.5 rounds to 8", false, kRgba4444Row, 351, halfWord, 0,
       packedFloatBytes<uint16_t>({0x888F})},
      {"the all-ones word into floats", false, kRgbFloatRow, 351, 0xFFFFFFFFu, 0,
       packedFloatBytes<float>({65408.0f, 65408.0f, 65408.0f})},
      {"the all-ones word into bytes", false, kRgbBytesRow, 351, 0xFFFFFFFFu, 0, {255, 255, 255}},
      {"the all-ones word summed", false, kLuminanceFloatRow, 351, 0xFFFFFFFFu, 0, packedFloatBytes<float>({196224.0f})},
      {"the all-ones word summed and clamped", false, kLuminanceFloatRow, 351, 0xFFFFFFFFu, 1,
       packedFloatBytes<float>({1.0f})},
      {"alpha bytes have none to read", false, kAlphaBytesRow, 351, halfWord, 0, {255}},
      {"alpha floats have none to read", false, kAlphaFloatRow, 350, ones, 0, packedFloatBytes<float>({1.0f})},
      {"a 5-5-5-1 word takes the reset alpha", false, kRgba5551Row, 351, sharedExponentWord(16, 0, 0, 256), 0,
       packedFloatBytes<uint16_t>({0xF801})},
      {"RGB bytes in the reversed word repeat red", false, kRgbWordRevRow, 351, sharedExponentWord(16, 0, 128, 256),
       0, {255, 128, 0, 255}},
      {"packed-float ones", false, kRgbFloatRow, 350, ones, 0, packedFloatBytes<float>({1.0f, 1.0f, 1.0f})},
      {"0x7BF and an exponent-0 field", false, kRgbFloatRow, 350, packedFloatWord(0x01F, 0x005, 0x7BF), 0,
       packedFloatBytes<float>({65024.0f, 0.0f, 0.0f})},
      {"an infinite red into floats", false, kRgbFloatRow, 350, packedFloatWord(0, 0, 0x7C0), 0,
       packedFloatBytes<float>({inf, 0.0f, 0.0f})},
      {"an infinite red clamped", false, kRgbFloatRow, 350, packedFloatWord(0, 0, 0x7C0), 1,
       packedFloatBytes<float>({1.0f, 0.0f, 0.0f})},
      {"a NaN red clamped", false, kRgbFloatRow, 350, packedFloatWord(0, 0, 0x7C1), 1,
       packedFloatBytes<float>({1.0f, 0.0f, 0.0f})},
      {"a NaN red into bytes", false, kRgbBytesRow, 350, packedFloatWord(0, 0, 0x7C1), 0, {255, 0, 0}},
      {"an infinite red into signed bytes", false, kRgbByteRow, 350, packedFloatWord(0, 0, 0x7C0), 0, {127, 0, 0}},
      // Client words into surfaces.
      {"a BGR word's lowest field is blue", true, kBgr5999Row, 341, sharedExponentWord(15, 0, 0, 256), 0,
       packedFloatBytes<float>({0.0f, 0.0f, 0.5f})},
      {"an RGB word's lowest field is red", true, kRgb5999Row, 341, sharedExponentWord(15, 0, 0, 256), 0,
       packedFloatBytes<float>({0.5f, 0.0f, 0.0f})},
      {"a luminance surface stores red alone", true, kRgb5999Row, 307, sharedExponentWord(15, 256, 256, 256), 0, {128}},
      {"a BGR packed-float word's lowest field is blue", true, kBgr10f11f11fRow, 322, packedFloatWord(0, 0, 0x3C0), 0,
       {0, 0, 255, 255}},
      {"an RGB packed-float word into 5_6_5", true, kRgb10f11f11fRow, 314, packedFloatWord(0, 0, 0x3C0), 0,
       packedFloatBytes<uint16_t>({0xF800})},
  };
  for (const PackedFloatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A vector comparison also compares lengths, but those agree by construction here, so a
    // failure means that the contents differ.
    EXPECT_EQ(runPackedFloatCell(c.unpack, c.row, c.surface, c.word, c.expected.size(), c.clamp), c.expected);
  }
}

// ---- Placement -------------------------------------------------------------

constexpr uint16_t kR = 0, kG = 1, kB = 2, kA = 3;

// Fields run from the most significant down for packed words and in memory order for component
// layouts. Masks are the largest value of a field, 31 for five bits, and stay 0 for component
// layouts. Entries from count on carry no meaning and are not compared.
struct FieldList {
  uint16_t count;
  uint16_t channel[4];
  uint16_t mask[4];
};

/// The client layout of a class and a type.
uint32_t clientLayoutOf(uint32_t formatClass, uint32_t type) {
  // A linear search over all rows, where ids without format information are skipped and the first
  // match wins. For a class and type that no layout combines, the result is kNoFormatId, and a key
  // built from it would name no cell.
  for (uint32_t id = 0; id < kRouteRows; ++id)
    if (const FormatInfo* info = lookupFormatInfo(id); info && info->formatClass == formatClass && info->typeCode == type)
      return id;
  return kNoFormatId;
}

/// The channels of a packed destination type for a colour order, as the
/// packed store names them from the most significant field down.
FieldList packedDestination(uint32_t formatClass, uint32_t type) {
  struct Packed {
    uint32_t type;
    uint16_t count;
    bool reversed;
    uint16_t mask[4];
  };
  // Masks are listed from the top field down, so a reversed type has them mirrored: type 12 is
  // {31, 31, 31, 1} with the single bit lowest, and its reversed partner 18 is {1, 31, 31, 31}
  // with the single bit on top.
  const Packed types[] = {
      {9, 3, false, {7, 7, 3}},           {15, 3, true, {3, 7, 7}},           {10, 3, false, {31, 63, 31}},
      {16, 3, true, {31, 63, 31}},        {11, 4, false, {15, 15, 15, 15}},   {12, 4, false, {31, 31, 31, 1}},
      {17, 4, true, {15, 15, 15, 15}},    {18, 4, true, {1, 31, 31, 31}},     {13, 4, false, {255, 255, 255, 255}},
      {14, 4, false, {1023, 1023, 1023, 3}}, {19, 4, true, {255, 255, 255, 255}}, {22, 4, true, {3, 1023, 1023, 1023}},
  };
  // Zero-initialised, so a type missing from the table returns a count of 0 instead of stray
  // values.
  FieldList list{};
  for (const Packed& p : types)
    if (p.type == type) {
      list.count = p.count;
      std::memcpy(list.mask, p.mask, sizeof list.mask);
      // Classes 6 and 16 are the three-component ones with blue first, 8 and 15 the four-component
      // ones. A new class with blue first has to be added here, or its expected red and blue would
      // be swapped.
      const bool bgrOrder = formatClass == 6 || formatClass == 16 || formatClass == 8 || formatClass == 15;
      if (p.count == 3) {
        // A reversed type and a BGR class each turn the order round, and together they cancel.
        // Type 16 is reversed, so it gives B, G, R from the top for class 5, but R, G, B for class
        // 6.
        const uint16_t rgb[3] = {kR, kG, kB}, bgr[3] = {kB, kG, kR};
        std::memcpy(list.channel, (p.reversed != bgrOrder) ? bgr : rgb, sizeof rgb);
      } else {
        uint16_t order[4] = {kR, kG, kB, kA};
        if (p.reversed)
          std::swap(order[0], order[3]), std::swap(order[1], order[2]);
        // The exchange goes by channel and not by position, so it holds whether or not the
        // reversal ran first. For class 8 with reversed type 17 the order goes from R, G, B, A to
        // A, B, G, R and then to A, R, G, B.
        for (uint16_t& channel : order)
          if (bgrOrder && (channel == kR || channel == kB))
            channel = channel == kR ? kB : kR;
        if (formatClass == 9) // ABGR reverses the RGBA order
          std::swap(order[0], order[3]), std::swap(order[1], order[2]);
        std::memcpy(list.channel, order, sizeof order);
      }
    }
  // Three components in a four-field word put R into the top field.
  if (formatClass == 5 && type == 19)
    return {4, {kR, kB, kG, kR}, {255, 255, 255, 255}};
  // These returns replace what the loop found, and the sole difference is the top field: the table
  // would give A, R, G, B here, but a three-component class has no alpha, so red appears twice.
  // Read from the lowest field up, the colours still come in the class's own order, B, G, R.
  if (formatClass == 6 && type == 19)
    return {4, {kR, kR, kG, kB}, {255, 255, 255, 255}};
  if (formatClass == 5 && type == 22)
    return {4, {kR, kB, kG, kR}, {3, 1023, 1023, 1023}};
  return list;
}

// Cells that write a surface set checkDestination to false and leave destination empty. For those,
// the kernel and the source fields are all that this table pins down.
struct ExpectedPackedFloatCell {
  PixelConvKernel kernel;
  FieldList source;
  bool checkDestination;
  FieldList destination;
};

using PackedFloatCellKey = test::RouteCellKey;

// Keys are (unpack, client row, surface), with unpack false for reading a surface into client
// memory. Entries are assigned, so if two groups produced the same key the later would silently
// replace the earlier; the groups must stay disjoint.
std::map<PackedFloatCellKey, ExpectedPackedFloatCell> expectedPackedFloatCells() {
  struct Kind {
    uint32_t type;
    std::vector<uint32_t> surfaces;
    PixelConvKernel plain[2], summed[2];
  };
  // Both ends of a pair are included: {337, 343} adds seven formats and {328, 328} just one.
  const auto range = [](std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    std::vector<uint32_t> out;
    for (auto [first, last] : ranges)
      for (uint32_t f = first; f <= last; ++f)
        out.push_back(f);
    return out;
  };
  // Index 0: the shared-exponent word (351, type 21); 1: packed float
  // (350, type 20).
  const Kind kinds[] = {
      {7, range({{328, 328}, {337, 343}, {357, 357}, {359, 359}}),
       {convertSharedExponentToFloat, convertPackedFloatToFloat},
       {convertSharedExponentToLuminanceFloat, convertPackedFloatToLuminanceFloat}},
      {1, range({{306, 309}, {321, 321}, {331, 332}, {352, 353}, {381, 381}, {383, 383}, {385, 385}, {387, 387},
                 {389, 389}}),
       {convertSharedExponentToUnorm8, convertPackedFloatToUnorm8},
       {convertSharedExponentToLuminanceUnorm8, convertPackedFloatToLuminanceUnorm8}},
      {3, range({{310, 313}, {324, 325}, {354, 355}, {371, 371}, {373, 373}, {375, 375}, {377, 377}, {379, 379}}),
       {convertSharedExponentToUnorm16, convertPackedFloatToUnorm16},
       {convertSharedExponentToLuminanceUnorm16, convertPackedFloatToLuminanceUnorm16}},
      {5, {361, 363, 365, 367, 369}, {convertSharedExponentToUnorm32, convertPackedFloatToUnorm32},
       {convertSharedExponentToLuminanceUnorm32, convertPackedFloatToLuminanceUnorm32}},
      {0, range({{380, 380}, {382, 382}, {384, 384}, {386, 386}, {388, 388}, {395, 399}}),
       {convertSharedExponentToSnorm8, convertPackedFloatToSnorm8},
       {convertSharedExponentToLuminanceSnorm8, convertPackedFloatToLuminanceSnorm8}},
      {2, range({{370, 370}, {372, 372}, {374, 374}, {376, 376}, {378, 378}, {391, 394}}),
       {convertSharedExponentToSnorm16, convertPackedFloatToSnorm16},
       {convertSharedExponentToLuminanceSnorm16, convertPackedFloatToLuminanceSnorm16}},
      {4, {360, 362, 364, 366, 368}, {convertSharedExponentToSnorm32, convertPackedFloatToSnorm32},
       {convertSharedExponentToLuminanceSnorm32, convertPackedFloatToLuminanceSnorm32}},
  };
  // Stands for the full product of its types and classes, so each pair must exist as a client
  // layout. An empty surface list, as for the 8-bit three-field words, means that the kernel
  // serves client layouts only.
  struct PackedKind {
    std::vector<uint32_t> types, classes, surfaces;
    PixelConvKernel kernel[2];
  };
  const std::vector<uint32_t> rgbClasses = {5, 6, 18, 12, 16}, rgbaClasses = {7, 8, 9, 17, 11, 15};
  const PackedKind packedKinds[] = {
      {{9, 15}, rgbClasses, {}, {convertSharedExponentToPacked8x3, convertPackedFloatToPacked8x3}},
      {{10, 16}, rgbClasses, {314}, {convertSharedExponentToPacked16x3, convertPackedFloatToPacked16x3}},
      {{11, 12, 17, 18}, rgbaClasses, {315, 316, 317, 318},
       {convertSharedExponentToPacked16x4, convertPackedFloatToPacked16x4}},
      {{13, 14, 19, 22}, rgbaClasses, {319, 320, 322, 323, 326, 327, 333, 334, 335, 336, 390},
       {convertSharedExponentToPacked32x4, convertPackedFloatToPacked32x4}},
  };
  // The 22 component classes' first FormatIds, with their channel lists.
  const std::map<uint32_t, FieldList> componentRows = {
      {9, {1, {kR}, {}}},  {17, {1, {kG}, {}}}, {25, {1, {kB}, {}}}, {33, {1, {kA}, {}}},
      {41, {3, {kR, kG, kB}, {}}}, {57, {3, {kB, kG, kR}, {}}}, {72, {4, {kR, kG, kB, kA}, {}}},
      {88, {4, {kB, kG, kR, kA}, {}}}, {104, {4, {kA, kB, kG, kR}, {}}}, {120, {2, {kR, kG}, {}}},
      {128, {4, {kR, kG, kB, kA}, {}}}, {144, {3, {kR, kG, kB}, {}}}, {158, {2, {kR, kG}, {}}},
      {166, {1, {kR}, {}}}, {174, {4, {kB, kG, kR, kA}, {}}}, {190, {3, {kB, kG, kR}, {}}},
      {204, {4, {kR, kG, kB, kA}, {}}}, {220, {3, {kR, kG, kB}, {}}}, {234, {2, {kR, kG}, {}}},
      {242, {1, {kR}, {}}}, {250, {1, {kR}, {}}}, {274, {2, {kR, kA}, {}}},
  };
  const FieldList luminance = {1, {kR}, {}}, luminanceAlpha = {2, {kR, kA}, {}};
  std::map<PackedFloatCellKey, ExpectedPackedFloatCell> cells;
  for (uint32_t word = 0; word < 2; ++word) {
    const uint32_t surface = word == 0 ? 351 : 350, type = word == 0 ? 21 : 20;
    // Masks follow from the field widths: three fields of 9 bits give 511 throughout, while packed
    // floats have 10 bits on top, 1023, and 11 bits below, 2047.
    const uint16_t m0 = word == 0 ? 511 : 1023, m12 = word == 0 ? 511 : 2047;
    // Named for the client order but listed from the top field, so the RGB word reads B, G, R. The
    // surface itself has the RGB arrangement, which is why every reading cell below uses rgbWord
    // as its source.
    const FieldList rgbWord = {3, {kB, kG, kR}, {m0, m12, m12}}, bgrWord = {3, {kR, kG, kB}, {m0, m12, m12}};
    // Component type 6, the half float, has no entry in kinds, so no row such as 41 + 6 is
    // expected to hold one of these kernels.
    for (const Kind& k : kinds) {
      for (const auto& [base, list] : componentRows)
        cells[{false, base + k.type, surface}] = {k.plain[word], rgbWord, true, list};
      // The luminance classes start at 258 and 266 and are kept out of componentRows because they
      // need the summing kernels. Their channel list still names red, the channel that carries the
      // sum.
      cells[{false, 258 + k.type, surface}] = {k.summed[word], rgbWord, true, luminance};
      cells[{false, 266 + k.type, surface}] = {k.summed[word], rgbWord, true, luminanceAlpha};
    }
    for (const PackedKind& p : packedKinds)
      for (uint32_t t : p.types)
        for (uint32_t c : p.classes)
          cells[{false, clientLayoutOf(c, t), surface}] = {p.kernel[word], rgbWord, true, packedDestination(c, t)};
    // Three-component classes in four-field words fall outside the product above, since
    // rgbaClasses does not hold 5 or 6. The kernel is taken from packedKinds by position, so the
    // 32-bit four-field entry must remain at index 3.
    for (auto [c, t] : {std::pair{5u, 19u}, {5u, 22u}, {6u, 19u}})
      cells[{false, clientLayoutOf(c, t), surface}] = {packedKinds[3].kernel[word], rgbWord, true,
                                                        packedDestination(c, t)};
    // Towards a surface each three-component class has one row for the word, and its colour order
    // picks the source list. Only the plain kernels occur here: a luminance surface stores red
    // alone, so nothing is summed.
    for (uint32_t c : rgbClasses) {
      const FieldList& source = c == 6 || c == 16 ? bgrWord : rgbWord;
      const uint32_t row = clientLayoutOf(c, type);
      for (const Kind& k : kinds)
        for (uint32_t s : k.surfaces)
          cells[{true, row, s}] = {k.plain[word], source, false, {}};
      for (const PackedKind& p : packedKinds)
        for (uint32_t s : p.surfaces)
          cells[{true, row, s}] = {p.kernel[word], source, false, {}};
    }
  }
  return cells;
}

// Taking the arrays by reference fixes their length at four, which the loop bound relies on. Only
// the first expected.count entries are compared, and for component layouts that includes checking
// that the mask is 0.
void expectFieldList(const char* side, uint16_t count, const uint16_t (&channel)[4], const uint16_t (&mask)[4],
                     const FieldList& expected) {
  EXPECT_EQ(count, expected.count) << side;
  for (uint16_t k = 0; k < expected.count && k < 4; ++k) {
    EXPECT_EQ(channel[k], expected.channel[k]) << side << " channel " << k;
    EXPECT_EQ(mask[k], expected.mask[k]) << side << " mask " << k;
  }
}

TEST(PackedFloatPlacement, EveryCellOfTheMemberTablesAndNoOther) {
  // Two callbacks adapt the table to the shared placement check: the first gives the kernel
  // expected in a cell, the second compares the descriptor's fields. The destination is looked at
  // only where the table filled it in.
  test::expectFamilyPlacement(
      expectedPackedFloatCells(), [](const ExpectedPackedFloatCell& e) { return e.kernel; },
      [](const test::RouteCellKey&, const PixelConvDescriptor& d, const ExpectedPackedFloatCell& e) {
        expectFieldList("source", d.srcCount, d.srcChannel, d.srcMask, e.source);
        if (e.checkDestination)
          expectFieldList("destination", d.dstCount, d.dstChannel, d.dstMask, e.destination);
      });
}

// ---- Into the shared-exponent word -----------------------------------------

TEST(SharedExponentPacker, PacksTheWorkedWords) {
  // The first argument lands in the top field. 1.0 takes exponent 16 and mantissa 256. 1.999 x 256
  // = 511.7 would round to 512, so the exponent rises to 17 and the mantissa becomes 256. At
  // exponent 0 the step is 2^-24: 2^-25 is half a step and rounds up to 1, 2^-26 goes to 0. NaN
  // packs as the largest value, negative numbers as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float first, second, third;
    uint32_t word;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, 0x00000000u},
      {0.0f, 0.0f, 1.0f, 0x80000100u},
      {1.0f, 1.0f, 1.0f, 0x84020100u},
      {0.5f, 0.25f, 0.125f, 0x7C010040u},
      {65408.0f, 65408.0f, 65408.0f, 0xFFFFFFFFu},
      {1e9f, inf, 70000.0f, 0xFFFFFFFFu},
      {0.0f, 0.0f, 1.999f, 0x88000100u}, // the mantissa rounds out of 9 bits
      {0.0f, 0.0f, std::ldexp(1.0f, -25), 0x00000001u},
      {0.0f, 0.0f, std::ldexp(1.0f, -26), 0x00000000u},
      {0.0f, 0.0f, std::ldexp(1.0f, -16), 0x00000100u},
      {0.0f, 0.0f, std::ldexp(1.0f, -17), 0x00000080u},
      {nan, 0.0f, 0.0f, 0xFFFC0000u},
      {0.0f, 0.0f, nan, 0xF80001FFu},
      {-0.0f, -1.0f, -inf, 0x00000000u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packRgb9e5(c.first, c.second, c.third), c.word) << c.first << ", " << c.second << ", " << c.third;
}

TEST(SharedExponentPacker, EveryFieldDecodesWithinHalfAStep) {
  // The range runs past both ends of the format: 2^-30 is far below half the smallest step, and
  // from 2^16 on the largest component exceeds 65408. The factors just below 2 provoke the
  // mantissa overflow that raises the shared exponent.
  for (int32_t e = -30; e <= 17; ++e)
    for (float f : {1.0f, 1.1f, 1.5f, 1.75f, 1.998f, 1.999f, 1.9999999f}) {
      const float largest = std::ldexp(f, e);
      // All three fields share the exponent of the largest, so the small ones keep few significant
      // bits. The bound is therefore half of the common step and not relative to each value.
      const float values[3] = {largest, largest * 0.3f, largest * 0.001f};
      const uint32_t word = packRgb9e5(values[0], values[1], values[2]);
      // The step comes from the exponent the packer actually stored, so a word whose exponent was
      // raised by rounding is measured with its doubled step.
      const double step = std::ldexp(1.0, int32_t(word >> 27) - 24);
      const uint32_t mantissas[3] = {(word >> 18) & 511, (word >> 9) & 511, word & 511};
      for (int k = 0; k < 3; ++k) {
        // Inputs beyond the range are held to 65408 before comparing: 2^17 packs as 511 x 128 =
        // 65408. The other two fields are limited on their own, so 0.3 x 2^17 = 39321.6 is still
        // compared unchanged.
        const double limited = std::min(double(values[k]), 65408.0);
        EXPECT_LE(std::fabs(mantissas[k] * step - limited), step / 2) << largest << " field " << k;
      }
    }
}

std::vector<uint8_t> runSharedExponentCell(bool unpack, uint32_t row, uint32_t surface, std::vector<uint8_t> in,
                                           uint8_t clamp, uint8_t colourSpace) {
  const PixelRouteEntry& cell = (unpack ? unpackRouteTable : packRouteTable)[row][surface - kFirstRouteColumn];
  // Twice the size of the 4-byte word the cell writes. The spare half must still hold 0xEE
  // afterwards, which catches a kernel that writes beyond its texel.
  std::vector<uint8_t> out(8, 0xEE);
  const PixelConvImage source{0, 1, 1, int32_t(in.size()), int32_t(in.size()), 0, in.data()};
  PixelConvImage destination{0, 0, 0, 4, 4, colourSpace, out.data()};
  cell.kernel(nullptr, source, destination, cell.descriptor, clamp);
  return out;
}

TEST(SharedExponentKernels, WorkedWordsThroughTheirCells) {
  constexpr uint32_t kRgbFloats = 48, kRgbUnsignedInts = 46, kLuminanceBytes = 259;
  // For (2, 0.5, -3) the 2 sets exponent 17, so the mantissas are 256, 64 and 0 and the word is
  // 0x88008100. Clamping happens before the exponent is chosen: (1, 0.5, 0) has exponent 16 and
  // mantissas 256, 128 and 0, hence 0x80010100. The sRGB case expects the same word as the linear
  // one. Infinity without the clamp takes the top exponent and mantissa 511.
  const struct {
    const char* what;
    bool unpack;
    uint32_t row, surface;
    std::vector<uint8_t> in;
    uint8_t clamp, colourSpace;
    uint32_t word;
  } cases[] = {
      {"float ones", true, kRgbFloats, 351, packedFloatBytes<float>({1, 1, 1}), 0, 0, 0x84020100u},
      {"float ones into an sRGB word", true, kRgbFloats, 351, packedFloatBytes<float>({1, 1, 1}), 0, 1, 0x84020100u},
      {"(2, 0.5, -3) unclamped", true, kRgbFloats, 351, packedFloatBytes<float>({2.0f, 0.5f, -3.0f}), 0, 0,
       0x88008100u},
      {"(2, 0.5, -3) clamped", true, kRgbFloats, 351, packedFloatBytes<float>({2.0f, 0.5f, -3.0f}), 1, 0, 0x80010100u},
      {"(2, 0.5, -3) read back into layout 55", false, kRgb5999Row, 341, packedFloatBytes<float>({2.0f, 0.5f, -3.0f}),
       0, 0, 0x88008100u},
      {"the largest unsigned int packs as 1", true, kRgbUnsignedInts, 351,
       packedFloatBytes<uint32_t>({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}), 0, 0, 0x84020100u},
      {"layout 55 takes red low", false, kRgb5999Row, 341, packedFloatBytes<float>({1, 0, 0}), 0, 0, 0x80000100u},
      {"layout 71 takes red high", false, kBgr5999Row, 341, packedFloatBytes<float>({1, 0, 0}), 0, 0, 0x84000000u},
      {"luminance bytes copied into green and blue", true, kLuminanceBytes, 351, {255}, 0, 0, 0x84020100u},
      {"a word into its own layout decodes and packs again", false, kRgb5999Row, 351,
       packedFloatBytes<uint32_t>({0x7C010040u}), 0, 0, 0x7C010040u},
      {"a packed-float word's infinity clamps to 1", false, kRgb5999Row, 350,
       packedFloatBytes<uint32_t>({packedFloatWord(0, 0, 0x7C0)}), 1, 0, 0x80000100u},
      {"and packs as 65408 unclamped", false, kRgb5999Row, 350,
       packedFloatBytes<uint32_t>({packedFloatWord(0, 0, 0x7C0)}), 0, 0, 0xF80001FFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Four bytes of word and four of untouched fill make up the 8 bytes the helper returns.
    std::vector<uint8_t> expected = packedFloatBytes<uint32_t>({c.word});
    expected.insert(expected.end(), 4, 0xEE);
    EXPECT_EQ(runSharedExponentCell(c.unpack, c.row, c.surface, c.in, c.clamp, c.colourSpace), expected);
  }
}

// The opposite direction to the placement test above: here the words are destinations, either as
// surfaces 351 and 350 filled from client memory or as five client rows each filled from surfaces.
TEST(PackedWordPlacement, EveryCellOfTheMemberTablesAndNoOther) {
  using Key = test::RouteCellKey;
  std::map<Key, PixelConvKernel> expected;
  const auto range = [](uint32_t first, uint32_t last) {
    std::vector<uint32_t> out;
    for (uint32_t f = first; f <= last; ++f)
      out.push_back(f);
    return out;
  };
  const auto join = [](std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Index 0: into the shared-exponent word (surface 351), 1: into the
  // packed-float word (350).
  const uint32_t fiveRows[2][5] = {{55, 71, 157, 203, 233}, {54, 70, 156, 202, 232}};
  // The index w selects the same word in fiveRows, wordSurface and the kernel pairs, so the order
  // in all of them has to agree.
  const uint32_t wordSurface[2] = {351, 350};
  // First ids of the component classes, the same 22 as the keys of componentRows. Luminance at 258
  // and luminance-alpha at 266 are missing on purpose of the loop below, which gives them kernels
  // of their own.
  const uint32_t bases[] = {9, 17, 25, 33, 41, 57, 72, 88, 104, 120, 128, 144, 158, 166, 174, 190, 204, 220, 234, 242,
                            250, 274};
  // Unlike the table for reading the words, this one includes type 6, so half floats are expected
  // as a source for both words.
  const struct {
    uint32_t type;
    std::vector<uint32_t> surfaces;
    PixelConvKernel plain[2], luminance[2];
  } storages[] = {
      {1, join({range(306, 309), {321, 331, 332, 352, 353, 381, 383, 385, 387, 389}}),
       {convertUnorm8ToSharedExponent, convertUnorm8ToPackedFloat},
       {convertLuminanceUnorm8ToSharedExponent, convertLuminanceUnorm8ToPackedFloat}},
      {3, join({range(310, 313), {324, 325, 354, 355, 371, 373, 375, 377, 379}}),
       {convertUnorm16ToSharedExponent, convertUnorm16ToPackedFloat},
       {convertLuminanceUnorm16ToSharedExponent, convertLuminanceUnorm16ToPackedFloat}},
      {5, {361, 363, 365, 367, 369}, {convertUnorm32ToSharedExponent, convertUnorm32ToPackedFloat},
       {convertLuminanceUnorm32ToSharedExponent, convertLuminanceUnorm32ToPackedFloat}},
      {0, join({{380, 382, 384, 386, 388}, range(395, 399)}), {convertSnorm8ToSharedExponent, convertSnorm8ToPackedFloat},
       {convertLuminanceSnorm8ToSharedExponent, convertLuminanceSnorm8ToPackedFloat}},
      {2, join({{370, 372, 374, 376, 378}, range(391, 394)}),
       {convertSnorm16ToSharedExponent, convertSnorm16ToPackedFloat},
       {convertLuminanceSnorm16ToSharedExponent, convertLuminanceSnorm16ToPackedFloat}},
      {4, {360, 362, 364, 366, 368}, {convertSnorm32ToSharedExponent, convertSnorm32ToPackedFloat},
       {convertLuminanceSnorm32ToSharedExponent, convertLuminanceSnorm32ToPackedFloat}},
      {6, join({range(344, 349), {356, 358}}), {convertHalfToSharedExponent, convertHalfToPackedFloat},
       {convertLuminanceHalfToSharedExponent, convertLuminanceHalfToPackedFloat}},
      {7, join({{328}, range(337, 343), {357, 359}}), {convertFloatToSharedExponent, convertFloatToPackedFloat},
       {convertLuminanceFloatToSharedExponent, convertLuminanceFloatToPackedFloat}},
  };
  // Rows are written out because packed ids follow no sum. 53, 56 and 69 lie among the
  // three-component rows but use four-field words, so they belong with the 32-bit four-field
  // kernels. The last two entries cover the words themselves, each converted into both.
  const struct {
    std::vector<uint32_t> rows, surfaces;
    PixelConvKernel kernel[2];
  } words[] = {
      {{49, 51, 65, 67, 228, 230, 152, 154, 198, 200}, {},
       {convertPacked8x3ToSharedExponent, convertPacked8x3ToPackedFloat}},
      {{50, 52, 66, 68, 229, 231, 153, 155, 199, 201}, {314},
       {convertPacked16x3ToSharedExponent, convertPacked16x3ToPackedFloat}},
      {{80, 81, 84, 85, 96, 97, 100, 101, 112, 113, 116, 117, 212, 213, 216, 217, 136, 137, 140, 141, 182, 183, 186,
        187},
       range(315, 318), {convertPacked16x4ToSharedExponent, convertPacked16x4ToPackedFloat}},
      {{53, 56, 69, 82, 83, 86, 87, 98, 99, 102, 103, 114, 115, 118, 119, 214, 215, 218, 219, 138, 139, 142, 143, 184,
        185, 188, 189},
       join({{319, 320, 322, 323, 326, 327}, range(333, 336), {390}}),
       {convertPacked32x4ToSharedExponent, convertPacked32x4ToPackedFloat}},
      {{54, 70, 156, 202, 232}, {350}, {convertPackedFloatToSharedExponent, convertPackedFloatToPackedFloat}},
      {{55, 71, 157, 203, 233}, {351}, {convertSharedExponentToSharedExponent, convertSharedExponentToPackedFloat}},
  };
  for (int w = 0; w < 2; ++w) {
    // A null kernel adds no expectation, so an entry can leave out one of the two words. A
    // repeated key overwrites the earlier one without notice.
    const auto add = [&](Key key, PixelConvKernel kernel) {
      if (kernel)
        expected[key] = kernel;
    };
    for (const auto& s : storages) {
      for (uint32_t base : bases)
        add({true, base + s.type, wordSurface[w]}, s.plain[w]);
      // Client luminance needs kernels that copy the one value into green and blue too. Surfaces
      // read into a client word, just below, use the plain kernel even when they store luminance.
      add({true, 258 + s.type, wordSurface[w]}, s.luminance[w]);
      add({true, 266 + s.type, wordSurface[w]}, s.luminance[w]);
      for (uint32_t row : fiveRows[w])
        for (uint32_t surface : s.surfaces)
          add({false, row, surface}, s.plain[w]);
    }
    for (const auto& p : words) {
      for (uint32_t row : p.rows)
        add({true, row, wordSurface[w]}, p.kernel[w]);
      for (uint32_t row : fiveRows[w])
        for (uint32_t surface : p.surfaces)
          add({false, row, surface}, p.kernel[w]);
    }
  }
  test::expectFamilyPlacement(
      expected, [](PixelConvKernel kernel) { return kernel; },
      [](const Key& key, const PixelConvDescriptor& d, PixelConvKernel) {
        // Red low for the RGB-ordered words, high for the BGR-ordered.
        const uint32_t word = std::get<0>(key) ? std::get<2>(key) : std::get<1>(key);
        // Only the client rows of the two BGR classes have red on top. The surfaces 350 and 351
        // are absent from this list, so unpacking is expected to put red into the lowest field.
        const bool redHigh = word == 70 || word == 71 || word == 202 || word == 203;
        const bool sharedExponent = word == 351 || word == 55 || word == 71 || word == 157 || word == 203 || word == 233;
        EXPECT_EQ(d.dstCount, 3);
        EXPECT_EQ(d.dstChannel[0], redHigh ? kR : kB);
        EXPECT_EQ(d.dstChannel[1], kG);
        EXPECT_EQ(d.dstChannel[2], redHigh ? kB : kR);
        // Field 0 is the top one, the narrow 10-bit field of a packed float; that is why its mask
        // differs from the next two there, while the shared-exponent word has 511 in all three.
        EXPECT_EQ(d.dstMask[0], sharedExponent ? 511 : 1023);
        EXPECT_EQ(d.dstMask[1], sharedExponent ? 511 : 2047);
        EXPECT_EQ(d.dstMask[2], sharedExponent ? 511 : 2047);
      });
}

// ---- Half-float colour indices -------------------------------------------

TEST(HalfFloatIndexKernels, ConvertTheValuesNotNormalised) {
  // An index is a number and not a fraction of the range: 255 must become 255.0 and not 1.0. The
  // kernels are called directly and with a null descriptor, since an index has no channel order to
  // describe.
  const uint8_t bytes[2] = {255, 5};
  uint16_t fromBytes[2] = {};
  PixelConvImage halves{0, 0, 0, 4, 2, 0, fromBytes};
  convertIndex8ToHalf(nullptr, PixelConvImage{0, 2, 1, 2, 1, 0, const_cast<uint8_t*>(bytes)}, halves, nullptr, 0);
  EXPECT_EQ(fromBytes[0], 0x5BF8); // 255 = 1.9921875 × 2^7
  EXPECT_EQ(fromBytes[1], 0x4500);
  // Both values are beyond what a half holds exactly. Between 2048 and 4096 its steps are 2 apart,
  // so 2049 has no code of its own.
  const uint32_t words[2] = {65536, 2049};
  uint16_t fromWords[2] = {};
  PixelConvImage wordHalves{0, 0, 0, 4, 2, 0, fromWords};
  convertIndexToHalfFloat(nullptr, PixelConvImage{0, 2, 1, 8, 4, 0, const_cast<uint32_t*>(words)}, wordHalves, nullptr,
                       0);
  EXPECT_EQ(fromWords[0], 0x7C00); // 65536 and above: the half infinity
  EXPECT_EQ(fromWords[1], 0x6800); // 2049 truncates to 2048
  const uint16_t in[6] = {0x3E00, 0xBC00, 0x5CB0, 0x7E00, 0x7C00, 0xFC00}; // 1.5, -1, 300, NaN, +inf, -inf
  uint8_t index8[6];
  uint32_t index32[6];
  PixelConvImage to8{0, 0, 0, 6, 1, 0, index8}, to32{0, 0, 0, 24, 4, 0, index32};
  const PixelConvImage source{0, 6, 1, 12, 2, 0, const_cast<uint16_t*>(in)};
  // Fractions are dropped, so 1.5 gives 1. The 8-bit index keeps the low byte: 300 - 256 = 44 =
  // 0x2C, and -1 becomes 0xFF, or all 32 bits set in the wide form. NaN and both infinities give
  // index 0.
  convertHalfToIndex8(nullptr, source, to8, nullptr, 0);
  convertHalfToIndex32(nullptr, source, to32, nullptr, 0);
  EXPECT_EQ(std::vector<uint8_t>(index8, index8 + 6), (std::vector<uint8_t>{1, 0xFF, 0x2C, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(index32, index32 + 6), (std::vector<uint32_t>{1, 0xFFFFFFFFu, 300, 0, 0, 0}));
}

// ---- Into the packed-float word ------------------------------------------

TEST(SmallFloatEncoder, EncodesTheWorkedFields) {
  // Encoding truncates: 1.999 has 63.9 sixty-fourths above 1 and keeps 63, giving 0x3FF. Finite
  // values past the range stop at the largest finite field, and only a true infinity becomes
  // 0x7C0. Below 2^-14 the 11-bit field counts in steps of 2^-20 and the 10-bit field in steps of
  // 2^-19, so 2^-20 is 1 in the first and 0 in the second. The sign of a NaN is ignored.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    uint32_t eleven, ten;
  } cases[] = {
      {1.0f, 0x3C0, 0x1E0},
      {1.999f, 0x3FF, 0x1FF}, // 1.984375 and 1.96875: truncated
      {65535.0f, 0x7BF, 0x3DF},
      {65536.0f, 0x7BF, 0x3DF},
      {inf, 0x7C0, 0x3E0},
      {nan, 0x7C1, 0x3E1},
      {-nan, 0x7C1, 0x3E1},
      {-1.0f, 0, 0},
      {-0.0f, 0, 0},
      {-inf, 0, 0},
      {std::ldexp(1.0f, -20), 1, 0},
      {std::ldexp(1.0f, -19), 2, 1},
      {std::ldexp(1.0f, -14), 0x040, 0x020},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeUnsignedSmallFloat(c.value, 6), c.eleven) << c.value;
    EXPECT_EQ(encodeUnsignedSmallFloat(c.value, 5), c.ten) << c.value;
  }
}

TEST(PackedFloatEncoding, WorkedWordsThroughTheirCells) {
  constexpr uint32_t kRgbFloats = 48, kLuminanceFloats = 265;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const auto word = [](uint32_t top, uint32_t middle, uint32_t low) { return top << 22 | middle << 11 | low; };
  // Each field has its own exponent, so a large red does not coarsen the others: 0.5, 0.25 and
  // 0.125 use exponents 14, 13 and 12 and give 0x380, 0x340 and 0x180, packed as 0x601A0380. In
  // (2, 0.5, -3) the clamp changes red alone, from 0x400 to 0x3C0, since -3 is 0 either way.
  const struct {
    const char* what;
    bool unpack;
    uint32_t row, surface;
    std::vector<uint8_t> in;
    uint8_t clamp;
    uint32_t word;
  } cases[] = {
      {"ones", true, kRgbFloats, 350, packedFloatBytes<float>({1, 1, 1}), 0, 0x781E03C0u},
      {"halves down", true, kRgbFloats, 350, packedFloatBytes<float>({0.5f, 0.25f, 0.125f}), 0, 0x601A0380u},
      {"1.999 truncated", true, kRgbFloats, 350, packedFloatBytes<float>({1.999f, 1.999f, 1.999f}), 0, 0x7FDFFBFFu},
      {"65535", true, kRgbFloats, 350, packedFloatBytes<float>({65535, 65535, 65535}), 0, 0xF7FDFFBFu},
      {"65536", true, kRgbFloats, 350, packedFloatBytes<float>({65536, 65536, 65536}), 0, 0xF7FDFFBFu},
      {"infinities", true, kRgbFloats, 350, packedFloatBytes<float>({inf, inf, inf}), 0, 0xF83E07C0u},
      {"NaNs", true, kRgbFloats, 350, packedFloatBytes<float>({nan, nan, nan}), 0, 0xF87E0FC1u},
      {"negatives", true, kRgbFloats, 350, packedFloatBytes<float>({-1.0f, -0.0f, -inf}), 0, 0u},
      {"(2, 0.5, -3) unclamped", true, kRgbFloats, 350, packedFloatBytes<float>({2.0f, 0.5f, -3.0f}), 0,
       word(0, 0x380, 0x400)},
      {"(2, 0.5, -3) clamped", true, kRgbFloats, 350, packedFloatBytes<float>({2.0f, 0.5f, -3.0f}), 1,
       word(0, 0x380, 0x3C0)},
      {"luminance copied", true, kLuminanceFloats, 350, packedFloatBytes<float>({1}), 0, 0x781E03C0u},
      {"layout 54 takes red low", false, kRgb10f11f11fRow, 341, packedFloatBytes<float>({1, 0, 0}), 0,
       word(0, 0, 0x3C0)},
      {"layout 70 takes red high in ten bits", false, kBgr10f11f11fRow, 341, packedFloatBytes<float>({1, 0, 0}), 0,
       word(0x1E0, 0, 0)},
      {"layout 202 likewise", false, 202, 341, packedFloatBytes<float>({1, 0, 0}), 0, word(0x1E0, 0, 0)},
      // (0.5, 0.25, 0.125): exponents 14, 13 and 12, mantissas 0.
      {"a shared-exponent word", false, kRgb10f11f11fRow, 351,
       packedFloatBytes<uint32_t>({sharedExponentWord(15, 64, 128, 256)}), 0, word(12 << 5, 13 << 6, 14 << 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> expected = packedFloatBytes<uint32_t>({c.word});
    expected.insert(expected.end(), 4, 0xEE);
    // The helper for shared-exponent cells fits here unchanged, as this word is also 4 bytes; the
    // colour space is left at 0 throughout.
    EXPECT_EQ(runSharedExponentCell(c.unpack, c.row, c.surface, c.in, c.clamp, 0), expected);
  }
}

} // namespace
} // namespace qa::pixel
