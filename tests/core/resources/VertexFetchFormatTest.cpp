// The vertex fetch format choice over its whole grid: every type, size,
// slot and flag combination with and without the two workarounds, against
// the formats and rules the tables below transcribe (written from the
// format tables of the choice, not from the driver's table).
#include "core/resources/VertexFetchFormat.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

// Sizes 1-4 of each type in each mode.
struct IntegerTypeFormats {
  // A row is found by its type, and no type stands in two rows or in two of the three tables, so
  // the order in which expected() searches them does not matter.
  GLenum type;
  // Each array is indexed by size - 1, so the columns run from one component to four: GL_SHORT
  // normalized at size 2 is normalized[1], 0x0CD.
  uint16_t normalized[4], integer[4], scaled[4];
};

const IntegerTypeFormats kIntegerTypes[] = {
    {GL_BYTE, {0x141, 0x107, 0x194, 0x0C9}, {0x142, 0x108, 0x1C9, 0x0CA}, {0x149, 0x11C, 0x195, 0x0F4}},
    {GL_UNSIGNED_BYTE, {0x140, 0x106, 0x193, 0x0C7}, {0x143, 0x109, 0x1C8, 0x0CB}, {0x14A, 0x11D, 0x196, 0x0F5}},
    {GL_SHORT, {0x10B, 0x0CD, 0x19D, 0x081}, {0x10C, 0x0CE, 0x1B1, 0x082}, {0x11E, 0x0F6, 0x19E, 0x093}},
    {GL_UNSIGNED_SHORT, {0x10A, 0x0CC, 0x19C, 0x080}, {0x10D, 0x0CF, 0x1B0, 0x083}, {0x11F, 0x0F7, 0x19F, 0x094}},
    {GL_INT, {0x0F2, 0x08C, 0x044, 0x004}, {0x0D6, 0x086, 0x041, 0x001}, {0x0F8, 0x095, 0x045, 0x007}},
    {GL_UNSIGNED_INT, {0x0F1, 0x08B, 0x043, 0x003}, {0x0D7, 0x087, 0x042, 0x002}, {0x0F9, 0x096, 0x046, 0x008}},
};

// Types whose format depends on the size alone: the normalized and integer flags are not looked at
// for them.
struct OtherTypeFormats {
  GLenum type;
  uint16_t formats[4];
};

// The GL_FLOAT row has to stay first: expected() reads kOtherTypes[0] for the float format that
// replaces GL_FIXED under its workaround.
const OtherTypeFormats kOtherTypes[] = {
    {GL_FLOAT, {0x0D8, 0x085, 0x040, 0x000}},      {GL_DOUBLE, {0x08D, 0x005, 0x198, 0x197}},
    {GL_HALF_FLOAT, {0x10E, 0x0D0, 0x19B, 0x084}}, {0x8D61, {0x10E, 0x0D0, 0x19B, 0x084}},
    {GL_FIXED, {0x1B2, 0x0A0, 0x050, 0x020}},      {0x140F, {0x0A1, 0x021, 0x1BD, 0x1BC}},
};

// Types whose components share one word. The size plays no part, and each of the two formats
// carries the packed conversion that goes with it. The other column serves both the integer and
// the scaled mode.
struct PackedTypeFormats {
  GLenum type;
  uint16_t normalized;
  uint32_t normalizedConversion;
  uint16_t other;
  uint32_t otherConversion;
};

// 10F_11F_11F is 0x0D3 either way: normalization means nothing to float
// data, and the unhandled format would fetch 16 bytes from a 4-byte array.
const PackedTypeFormats kPackedTypes[] = {
    {GL_UNSIGNED_INT_2_10_10_10_REV, 0x0C2, 0, 0x1B4, 0},
    {GL_INT_2_10_10_10_REV, 0x1B3, 0, 0x1B5, 0},
    {GL_UNSIGNED_INT_10F_11F_11F_REV, 0x0D3, 0, 0x0D3, 0},
    {0x8DF6, 0x0D7, 14, 0x0D7, 13},
    {0x8DF7, 0x0D7, 16, 0x0D7, 15},
};

enum class Mode { Normalized, Integer, Scaled };

// Slots 17 to 19 are normalized whatever the flags say. Slots 0 to 15 obey the normalized flag,
// which wins when both flags are set. Slot 16 and the slots from 20 up ignore that flag and look
// only at the integer one. So slot 3 with both flags is Normalized, while slot 16 with both is
// Integer.
Mode expectedMode(uint32_t slot, bool normalized, bool integer) {
  if (slot == 17 || slot == 18 || slot == 19)
    return Mode::Normalized;
  if (slot <= 15 && normalized)
    return Mode::Normalized;
  return integer ? Mode::Integer : Mode::Scaled;
}

// Works out the reference answer by looking the type up in the three tables, where the first match
// returns. The size must be 1 to 4, because size - 1 indexes the rows unchecked.
VertexFetchFormat expected(const VertexFetchWorkarounds& wa, uint32_t slot, GLenum type, int32_t size,
                           bool normalized, bool integer) {
  VertexFetchFormat out;
  // Both conversions start at zero, so only the branches that need one have to set it.
  out.integerConversion = 0;
  out.packedConversion = 0;
  const Mode mode = expectedMode(slot, normalized, integer);
  for (const PackedTypeFormats& row : kPackedTypes) {
    if (row.type != type)
      continue;
    const bool n = mode == Mode::Normalized;
    out.format = n ? row.normalized : row.other;
    out.packedConversion = n ? row.normalizedConversion : row.otherConversion;
    return out;
  }
  for (const IntegerTypeFormats& row : kIntegerTypes) {
    if (row.type != type)
      continue;
    // The scaled workaround concerns the two 32-bit types alone. It is tested after the normalized
    // and integer modes, so it changes scaled data only.
    const bool int32 = type == GL_INT || type == GL_UNSIGNED_INT;
    if (mode == Mode::Normalized) {
      out.format = row.normalized[size - 1];
    } else if (mode == Mode::Integer) {
      out.format = row.integer[size - 1];
    } else if (int32 && wa.scaledInt32AsInteger) {
      out.format = row.integer[size - 1];
      // The integer format replaces the scaled one, and this value records the signedness: GL_INT
      // at size 2 gives 0x086 with 1, GL_UNSIGNED_INT at size 1 gives 0x0D7 with 2.
      out.integerConversion = type == GL_INT ? 1 : 2;
    } else {
      out.format = row.scaled[size - 1];
    }
    return out;
  }
  for (const OtherTypeFormats& row : kOtherTypes) {
    if (row.type != type)
      continue;
    if (type == GL_FIXED && wa.fixedPointAsFloat) {
      out.format = kOtherTypes[0].formats[size - 1];
      // The conversion carries the size, giving 17 to 20 for sizes 1 to 4. Size 3 takes the float
      // format 0x040 with conversion 19.
      out.packedConversion = 16 + uint32_t(size);
    } else {
      out.format = row.formats[size - 1];
    }
    return out;
  }
  // A type found in no table gets this format at every size, with both conversions left at zero.
  out.format = 0x002;
  return out;
}

// Collects the types from the tables themselves, so a row added to one of them joins the sweep
// without further edits.
std::vector<GLenum> everyType() {
  std::vector<GLenum> types;
  for (const auto& row : kIntegerTypes)
    types.push_back(row.type);
  for (const auto& row : kOtherTypes)
    types.push_back(row.type);
  for (const auto& row : kPackedTypes)
    types.push_back(row.type);
  types.push_back(GL_RGBA); // not a component type
  return types;
}

TEST(VertexFetchFormatTest, EveryTypeSizeSlotAndFlagMatchesTheTables) {
  // Bit 0 of w turns on the fixed-point workaround and bit 1 the scaled integer one, so 3 has
  // both. With 18 types, 4 sizes, 31 slots and 4 flag pairs the sweep makes 4 * 18 * 4 * 31 * 4 =
  // 35712 choices.
  for (int w = 0; w < 4; ++w) {
    VertexFetchWorkarounds wa;
    wa.fixedPointAsFloat = (w & 1) != 0;
    wa.scaledInt32AsInteger = (w & 2) != 0;
    for (GLenum type : everyType())
      for (int32_t size = 1; size <= 4; ++size)
        for (uint32_t slot = 0; slot <= 30; ++slot)
          for (int flags = 0; flags < 4; ++flags) {
            const bool normalized = (flags & 1) != 0, integer = (flags & 2) != 0;
            // Stale conversions must not survive the choice.
            VertexFetchFormat got;
            got.integerConversion = 99;
            got.packedConversion = 99;
            const uint16_t format = chooseVertexFetchFormat(wa, slot, type, size, normalized, integer, got);
            const VertexFetchFormat want = expected(wa, slot, type, size, normalized, integer);
            // An assertion that ends the test at the first mismatch, since one wrong rule could
            // otherwise fail thousands of combinations.
            ASSERT_EQ(format, want.format) << std::hex << type << " size " << size << " slot " << std::dec << slot
                                           << " flags " << flags << " workarounds " << w;
            // The choice hands its format back twice, as the return value and in the record, and
            // the two must agree.
            ASSERT_EQ(got.format, want.format);
            ASSERT_EQ(got.integerConversion, want.integerConversion) << std::hex << type << " slot " << slot;
            ASSERT_EQ(got.packedConversion, want.packedConversion) << std::hex << type << " slot " << slot;
          }
  }
}

// The expected values are written out here instead of coming from expected(), so a mistake in that
// helper cannot hide a wrong choice.
TEST(VertexFetchFormatTest, NamedEdgeCases) {
  struct Case {
    const char* what;
    bool fixedWa, scaledWa;
    uint32_t slot;
    GLenum type;
    int32_t size;
    bool normalized, integer;
    uint16_t format;
    uint32_t integerConversion, packedConversion;
  };
  const Case cases[] = {
      {"generic ubyte4 normalized", false, false, 0, GL_UNSIGNED_BYTE, 4, true, false, 0x0C7, 0, 0},
      {"generic ubyte4 integer", false, false, 3, GL_UNSIGNED_BYTE, 4, false, true, 0x0CB, 0, 0},
      {"generic ubyte4 scaled", false, false, 15, GL_UNSIGNED_BYTE, 4, false, false, 0x0F5, 0, 0},
      {"colour always normalized", false, false, 18, GL_UNSIGNED_BYTE, 4, false, false, 0x0C7, 0, 0},
      {"position ignores the flag", false, false, 16, GL_SHORT, 2, true, false, 0x0F6, 0, 0},
      {"edge flag", false, false, 29, GL_UNSIGNED_BYTE, 1, false, false, 0x14A, 0, 0},
      {"fixed with its workaround", true, false, 16, GL_FIXED, 3, false, false, 0x040, 0, 19},
      {"fixed without it", false, false, 16, GL_FIXED, 3, false, false, 0x050, 0, 0},
      {"scaled uint with its workaround", false, true, 0, GL_UNSIGNED_INT, 1, false, false, 0x0D7, 2, 0},
      {"scaled int with its workaround", false, true, 0, GL_INT, 2, false, false, 0x086, 1, 0},
      {"11-11-10 normalized", false, false, 1, GL_UNSIGNED_INT_10F_11F_11F_REV, 3, true, false, 0x0D3, 0, 0},
      {"11-11-10", false, false, 1, GL_UNSIGNED_INT_10F_11F_11F_REV, 3, false, false, 0x0D3, 0, 0},
      {"unknown type", false, false, 0, GL_RGBA, 4, false, false, 0x002, 0, 0},
  };
  for (const Case& c : cases) {
    VertexFetchWorkarounds wa;
    wa.fixedPointAsFloat = c.fixedWa;
    wa.scaledInt32AsInteger = c.scaledWa;
    VertexFetchFormat out;
    EXPECT_EQ(chooseVertexFetchFormat(wa, c.slot, c.type, c.size, c.normalized, c.integer, out), c.format)
        << c.what;
    EXPECT_EQ(out.integerConversion, c.integerConversion) << c.what;
    EXPECT_EQ(out.packedConversion, c.packedConversion) << c.what;
  }
}

TEST(VertexFetchFormatTest, BgraOrderKeepsThePackedConversionOfTheTenBitTypesOnly) {
  struct Case {
    GLenum type;
    bool normalized;
    uint16_t format;
    // What must remain of the starting 7: the two ten-bit types leave it alone, the other types
    // clear it to 0.
    uint32_t packedConversionAfter;
  };
  // Each choice starts from a record whose packed conversion is 7.
  const Case cases[] = {
      {GL_UNSIGNED_INT_2_10_10_10_REV, true, 0x0D1, 7}, {GL_UNSIGNED_INT_2_10_10_10_REV, false, 0x1B8, 7},
      {GL_INT_2_10_10_10_REV, true, 0x1B7, 7},          {GL_INT_2_10_10_10_REV, false, 0x1B9, 7},
      {GL_UNSIGNED_BYTE, true, 0x0C0, 0},               {GL_FLOAT, true, 0x002, 0},
  };
  for (const Case& c : cases) {
    VertexFetchFormat out;
    // Both starting values are nonzero so that a field that was cleared can be told from one that
    // was left alone. The integer conversion has to be cleared for every type.
    out.integerConversion = 5;
    out.packedConversion = 7;
    EXPECT_EQ(choosePackedVertexFetchFormat(c.type, c.normalized, out), c.format) << std::hex << c.type;
    EXPECT_EQ(out.integerConversion, 0u);
    EXPECT_EQ(out.packedConversion, c.packedConversionAfter) << std::hex << c.type;
  }
}

} // namespace
} // namespace qa
