// The SurfaceState's named fields, its fast-clear colour, the colour aux
// and HiZ records and the rules that fill the aux fields from them, and the
// records of an internal blit request. Bit positions and expected values
// are written out here from the hardware layout and GL's sRGB transfer,
// not taken from the driver's tables.
#include "SurfaceFixture.h"

#include "core/context/Settings.h"
#include "hw/HardwareFormatTable.h"
#include "hw/SurfaceOperations.h"
#include "hw/blit/BlitRequest.h"
#include "hw/blit/surface/AuxRecords.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

using F = SurfaceField;

// Copies the bytes, so the comparison is between exact bit patterns and not between float values.
uint32_t bitsOfFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

/// A state whose every dword holds a different pattern, so that a stray
/// write shows wherever it lands.
SurfaceState patternedSurfaceState() {
  SurfaceState state;
  // Multiplying by an odd constant and xoring are both one-to-one on 32 bits, so different indices
  // give different dwords.
  for (uint32_t i = 0; i < kSurfaceStateDwordCount; ++i)
    state.dwords[i] = 0x9E3779B9u * (i + 1) ^ 0x5A5A5A5Au;
  return state;
}

/// Restores the settings a test changes.
class SettingsGuard {
public:
  // The comma operator loads the settings before they are copied. The saved values are thus the
  // loaded ones, and the destructor puts the whole set back even when a failed ASSERT leaves the
  // test early.
  SettingsGuard() : saved_((loadSettings(), settings())) {}
  ~SettingsGuard() { settings() = saved_; }

private:
  SettingsValues saved_;
};

// -- Fields ---------------------------------------------------------------

struct FieldPosition {
  const char* name;
  SurfaceField field;
  // Both ends are inclusive, so 27 and 18 make a ten-bit field. Rows may overlap: ChannelSelects
  // at 27:16 covers the four single selects of dword 7.
  uint32_t dword, high, low;
};

// The layout of the hardware record, high:low as the hardware documents
// its fields.
const FieldPosition kSurfaceFieldLayout[] = {
    {"surfaceType", F::SurfaceType, 0, 31, 29},
    {"surfaceArray", F::SurfaceArray, 0, 28, 28},
    {"surfaceFormat", F::SurfaceFormat, 0, 27, 18},
    {"verticalAlignment", F::VerticalAlignment, 0, 17, 16},
    {"horizontalAlignment", F::HorizontalAlignment, 0, 15, 14},
    {"tileMode", F::TileMode, 0, 13, 12},
    {"auxSamplingBit", F::AuxSamplingBit, 0, 9, 9},
    {"cubeFaceEnables", F::CubeFaceEnables, 0, 5, 0},
    {"cacheControl", F::CacheControl, 1, 30, 24},
    {"qPitch", F::QPitch, 1, 14, 0},
    {"heightMinusOne", F::HeightMinusOne, 2, 29, 16},
    {"widthMinusOne", F::WidthMinusOne, 2, 13, 0},
    {"depthMinusOne", F::DepthMinusOne, 3, 31, 21},
    {"pitchMinusOne", F::PitchMinusOne, 3, 17, 0},
    {"rotation", F::Rotation, 4, 30, 29},
    {"minArrayElement", F::MinArrayElement, 4, 28, 18},
    {"viewExtentMinusOne", F::ViewExtentMinusOne, 4, 17, 7},
    {"depthStencilLayout", F::DepthStencilLayout, 4, 6, 6},
    {"sampleCountCode", F::SampleCountCode, 4, 5, 3},
    {"samplePaletteIndex", F::SamplePaletteIndex, 4, 2, 0},
    {"xOffsetDiv4", F::XOffsetDiv4, 5, 31, 25},
    {"yOffsetDiv4", F::YOffsetDiv4, 5, 23, 21},
    {"samplePositionPalette", F::SamplePositionPalette, 5, 10, 8},
    {"minLod", F::MinLod, 5, 7, 4},
    {"mipCountOrLod", F::MipCountOrLod, 5, 3, 0},
    {"auxQPitch", F::AuxQPitch, 6, 30, 16},
    {"auxPitchMinusOne", F::AuxPitchMinusOne, 6, 11, 3},
    {"auxMode", F::AuxMode, 6, 2, 0},
    {"channelSelects", F::ChannelSelects, 7, 27, 16},
    {"redSelect", F::RedSelect, 7, 27, 25},
    {"greenSelect", F::GreenSelect, 7, 24, 22},
    {"blueSelect", F::BlueSelect, 7, 21, 19},
    {"alphaSelect", F::AlphaSelect, 7, 18, 16},
};

// Each field takes every value pattern in its own bits, reads back what was
// written, drops what does not fit, and leaves every other bit of the 16
// dwords as it was.
TEST(SurfaceStateFieldLayout, EachFieldRoundTripsAndLeavesEveryOtherBitUnchanged) {
  for (const FieldPosition& p : kSurfaceFieldLayout) {
    SCOPED_TRACE(p.name);
    const uint32_t width = p.high - p.low + 1;
    // Shifting a 32-bit value by 32 is undefined, so a field as wide as the dword would need its
    // mask spelled out.
    const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1u;
    // Zero, the lowest bit, all bits, alternating bits and all but the top bit. A six-bit field
    // gets 0, 1, 0x3F, 0x2A and 0x1F.
    for (uint32_t value : {0u, 1u, mask, mask & 0x2AAAAAAAu, mask >> 1}) {
      const SurfaceState before = patternedSurfaceState();
      SurfaceState state = before;
      // The bits above the field's width are all set, so a setter that does not mask its input
      // spills into the neighbours. Writing 5 to a three-bit field passes 0xFFFFFFFD and must
      // store 5.
      state.set(p.field, value | ~mask);
      EXPECT_EQ(state.get(p.field), value);
      EXPECT_EQ(bitsOf(state.dwords[p.dword], p.low, p.high), value);
      for (uint32_t d = 0; d < kSurfaceStateDwordCount; ++d) {
        // In the field's own dword just the bits around the field are compared; in the others the
        // whole dword is.
        const uint32_t outside = d == p.dword ? ~(mask << p.low) : ~0u;
        EXPECT_EQ(state.dwords[d] & outside, before.dwords[d] & outside) << "dword " << d;
      }
    }
  }
}

TEST(SurfaceStateFieldLayout, WideFieldsAndAccessorsKeepTheirNeighbours) {
  const SurfaceState before = patternedSurfaceState();
  SurfaceState state = before;
  // The low half goes to dword 8 and the high half to dword 9.
  state.setBaseAddress(0x123456789ABCDEF0ull);
  EXPECT_EQ(state.dwords[8], 0x9ABCDEF0u);
  EXPECT_EQ(state.dwords[9], 0x12345678u);
  EXPECT_EQ(state.baseAddress(), 0x123456789ABCDEF0ull);
  // The aux base starts at bit 12. The 0xFFF at the bottom of the argument is dropped on the way
  // in and reads back as zero, while the state's own low bits stay.
  state.setAuxBaseAddress(0xFEDCBA9876543FFFull);
  EXPECT_EQ(state.dwords[10] & 0xFFFu, before.dwords[10] & 0xFFFu) << "bits 11:0 keep their value";
  EXPECT_EQ(state.dwords[10] >> 12, 0x76543u);
  EXPECT_EQ(state.auxBaseAddress(), 0xFEDCBA9876543000ull);
  state.setFormat(0x7FF);
  EXPECT_EQ(state.format(), 0x3FFu) << "ten bits";
  state.setWidthMinusOne(0x1FFFF);
  EXPECT_EQ(state.widthMinusOne(), 0x3FFFu) << "fourteen bits";
  // The dwords left out are those written above: 0 by the format, 2 by the width, and 8 to 11 by
  // the two addresses.
  for (uint32_t d : {1u, 3u, 4u, 5u, 6u, 7u, 12u, 13u, 14u, 15u})
    EXPECT_EQ(state.dwords[d], before.dwords[d]) << "dword " << d;
  state.set(F::AuxMode, 0);
  EXPECT_FALSE(state.hasAuxMode());
  // Any mode other than 0 has to count as an aux mode, not just one particular code.
  state.set(F::AuxMode, 5);
  EXPECT_TRUE(state.hasAuxMode());
}

// -- Clear colours --------------------------------------------------------

/// A hardware format of \p clearClass, found by reading the format table.
uint32_t formatOfClearClass(uint32_t clearClass) {
  for (uint32_t format = 0; format < kHardwareFormatCount; ++format) {
    HardwareFormatEntry entry;
    // The first 16-byte format of the class is taken. A code the table does not know is skipped,
    // and if none fits the failure is recorded while 0 is returned so that the caller can carry
    // on.
    if (lookupHardwareFormat(format, entry) && entry.bytesPerElement == 16 && entry.clearClass == clearClass)
      return format;
  }
  ADD_FAILURE() << "no format of class " << clearClass;
  return 0;
}

// The clear value stores its colour as raw 32-bit words, so the floats are copied in bit for bit.
// The last argument tells whether the colour was given for the primary member of a format pair.
FastClearValue floatClear(float r, float g, float b, float a, uint8_t givenForPrimary = 0) {
  FastClearValue clear{};
  const float rgba[4] = {r, g, b, a};
  std::memcpy(clear.color, rgba, sizeof(rgba));
  clear.givenForPrimaryFormat = givenForPrimary;
  return clear;
}

TEST(ClearColorEncoding, TheFormatsClassDecidesWhatIsWritten) {
  // Read as floats, the first word is -1.0 and the last 0.5. An sRGB encode would turn the first
  // into 0 and a forced alpha would turn the last into 1.0, so treating an integer colour as float
  // shows at once.
  const FastClearValue clear{{0xBF800000u, 0x12345678u, 0x80000001u, 0x3F000000u}, 0.0, 0};
  // No clear colour: nothing written.
  SurfaceState state = patternedSurfaceState();
  const SurfaceState before = state;
  // Class 3 returns before it writes, even though alpha forcing and a conversion are both
  // requested.
  writeClearColorOfClass(state, 3, clear, true, kClearColorEncodeSrgb);
  EXPECT_EQ(std::memcmp(state.dwords, before.dwords, sizeof(state.dwords)), 0);
  // The integer classes take the bits as they are, whatever the conversion
  // and the alpha request.
  for (uint32_t clearClass : {1u, 2u}) {
    for (uint32_t conversion : {kClearColorEncodeSrgb, kClearColorDecodeSrgb}) {
      SurfaceState s = patternedSurfaceState();
      s.setFormat(formatOfClearClass(clearClass));
      s.setClearColor(clear, true, conversion);
      EXPECT_EQ(std::vector<uint32_t>(s.dwords + 12, s.dwords + 16),
                std::vector<uint32_t>(clear.color, clear.color + 4))
          << "class " << clearClass << " conversion " << conversion;
    }
  }
  // The float class: as given, alpha forced or not; another conversion
  // value leaves red, green and blue alone.
  SurfaceState s = patternedSurfaceState();
  s.setFormat(formatOfClearClass(0));
  const FastClearValue half = floatClear(0.5f, 0.25f, 2.0f, 0.75f);
  s.setClearColor(half, false, kClearColorAsGiven);
  EXPECT_EQ(std::vector<uint32_t>(s.dwords + 12, s.dwords + 16),
            std::vector<uint32_t>(half.color, half.color + 4));
  // The given alpha of 0.75 is replaced by 1.0 when the caller forces it.
  s.setClearColor(half, true, kClearColorAsGiven);
  EXPECT_EQ(s.dwords[15], bitsOfFloat(1.0f));
  SurfaceState other = patternedSurfaceState();
  other.setFormat(formatOfClearClass(0));
  const SurfaceState untouched = other;
  // 7 is neither of the conversions nor the as-given value. The colour channels then keep the
  // pattern, but alpha is still written.
  other.setClearColor(half, false, 7);
  EXPECT_EQ(std::vector<uint32_t>(other.dwords + 12, other.dwords + 15),
            std::vector<uint32_t>(untouched.dwords + 12, untouched.dwords + 15));
  EXPECT_EQ(other.dwords[15], half.color[3]);
}

TEST(ClearColorEncoding, SrgbEncodeAndDecodeFollowTheTransferCurve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float in;
    // The expected values are compared exactly, so the encoder has to evaluate the same float
    // expression with the same rounded exponent, not merely come close. NaN has to end at the
    // upper clamp instead of passing through.
    float encoded;
  } encodes[] = {
      {"0.5 on the curve", 0.5f, 1.055f * std::pow(0.5f, 0.41666666f) - 0.055f},
      {"below the knee", 0.002f, 12.92f * 0.002f},
      {"negative", -0.25f, 0.0f},
      {"2.0 clamps", 2.0f, 1.0f},
      {"1.0 clamps", 1.0f, 1.0f},
      {"NaN", nan, 1.0f},
  };
  for (const Case& c : encodes)
    EXPECT_EQ(encodeSrgbChannel(c.in), c.encoded) << c.what;
  // A literal from the curve, independent of the formula in the table, so a wrong constant shared
  // by both would still be noticed.
  EXPECT_NEAR(encodeSrgbChannel(0.5f), 0.7354f, 1e-4f);
  // The comparison with the knee is inclusive: 0.04045 itself is divided by 12.92 and gives about
  // 0.00313.
  EXPECT_EQ(decodeSrgbChannel(0.04045f), 0.04045f / 12.92f) << "the knee takes the linear branch";
  EXPECT_EQ(decodeSrgbChannel(0.5f), std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
  EXPECT_GT(decodeSrgbChannel(2.0f), 1.0f) << "no clamping";

  // Through the state: red, green and blue converted, alpha as given.
  SurfaceState s = patternedSurfaceState();
  s.setFormat(formatOfClearClass(0));
  // Each colour channel takes a different path: the curve, the clamp at zero and the NaN case.
  // Alpha stays at 0.25 because it is not sRGB coded.
  s.setClearColor(floatClear(0.5f, -1.0f, nan, 0.25f), false, kClearColorEncodeSrgb);
  EXPECT_EQ(floatOf(s.dwords[12]), encodeSrgbChannel(0.5f));
  EXPECT_EQ(floatOf(s.dwords[13]), 0.0f);
  EXPECT_EQ(floatOf(s.dwords[14]), 1.0f);
  EXPECT_EQ(floatOf(s.dwords[15]), 0.25f);
  s.setClearColor(floatClear(0.04045f, 0.5f, 0, 1), false, kClearColorDecodeSrgb);
  EXPECT_EQ(floatOf(s.dwords[12]), 0.04045f / 12.92f);
}

// Formats 3 and 4 are written as 2 and 1; 5 is written as itself.
TEST(ClearColorEncoding, TheRelationComparesTheViewWithThePairsRenderFormat) {
  // Only the three members set here vary between the rows; the rest of the descriptor is zero.
  const auto descriptor = [](uint16_t primary, uint16_t linear, uint16_t formatId) {
    PixelFormatFields f{};
    f.primaryFormat = primary;
    f.linearFormat = linear;
    f.formatId = formatId;
    return f;
  };
  struct Case {
    const char* what;
    PixelFormatFields format;
    uint8_t givenForPrimary;
    uint32_t viewFormat;
    // 0 when the colour can be used as it is, 1 when a primary colour is seen through another
    // format than the pair's render format, 2 when a linear colour is seen through the render
    // format. A format whose two members are equal has nothing to convert between and gives 0 in
    // both directions.
    uint32_t relation;
  } cases[] = {
      {"primary colour, viewed as the render format", descriptor(3, 4, 330), 1, 2, 0},
      {"primary colour, viewed as the primary format itself", descriptor(3, 4, 330), 1, 3, 1},
      {"linear colour, viewed as the render format", descriptor(3, 4, 330), 0, 2, 2},
      {"linear colour, viewed otherwise", descriptor(3, 4, 330), 0, 4, 0},
      {"a format written as itself", descriptor(5, 0x20, 330), 0, 5, 2},
      {"a format written as itself, primary colour", descriptor(5, 0x20, 330), 1, 0x20, 1},
      {"no FormatId renders as 199", descriptor(3, 4, kNoLayoutFormatId), 0, 199, 2},
      {"no FormatId, the render format is not it", descriptor(3, 4, kNoLayoutFormatId), 0, 2, 0},
      {"no twin, primary colour", descriptor(3, 3, 330), 1, 4, 0},
      {"no twin, linear colour", descriptor(3, 3, 330), 0, 2, 0},
  };
  for (const Case& c : cases) {
    // The state is zero apart from its format, which is all these rows vary in it.
    SurfaceState state{};
    state.setFormat(c.viewFormat);
    const FastClearValue clear = floatClear(0.5f, 0.5f, 0.5f, 1.0f, c.givenForPrimary);
    EXPECT_EQ(clearFormatRelation(state, clear, &c.format), c.relation) << c.what;
  }
  // Without a descriptor there is no pair to compare with, so even a colour given for the primary
  // format yields 0.
  SurfaceState state{};
  EXPECT_EQ(clearFormatRelation(state, floatClear(0, 0, 0, 0, 1), nullptr), 0u) << "no descriptor";
}

TEST(DepthFormatCodes, FormatIdsGiveTheDepthBufferCommandsCode) {
  // Ids outside the five depth formats, including 0 and 0xFFFF, fall back to code 5 instead of
  // being refused.
  const uint32_t cases[][2] = {{431, 5}, {432, 3}, {433, 3}, {434, 1}, {435, 1}, {330, 5}, {0, 5}, {0xFFFF, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(depthBufferFormatCode(c[0]), c[1]) << "FormatId " << c[0];
}

TEST(DepthFormatCodes, TheDepthClearRectangleIsKeptAndEmptyOnesRefuse) {
  // The order is x0, x1, y0, y1, so this rectangle is 16 wide and 32 high.
  const ClearRect in{4, 20, 8, 40};
  for (uint32_t code : {1u, 3u, 5u}) {
    // Starts as zeros, so a format code for which the function wrote nothing would fail the
    // comparison.
    ClearRect out{};
    alignDepthClearRect(0, code, in, out);
    EXPECT_EQ(std::vector<int32_t>({out.x0, out.x1, out.y0, out.y1}), std::vector<int32_t>({4, 20, 8, 40}));
  }
  EXPECT_FALSE(depthClearRectRefused(in));
  EXPECT_TRUE(depthClearRectRefused({4, 4, 0, 8})) << "no width";
  EXPECT_TRUE(depthClearRectRefused({0, 8, 9, 2})) << "upside down";
  // The rectangle is 8 wide and still refused: an edge of zero on the right or at the bottom is
  // enough by itself.
  EXPECT_TRUE(depthClearRectRefused({-8, 0, 0, 8})) << "a zero right edge";
  EXPECT_TRUE(depthClearRectRefused({0, 8, -8, 0})) << "a zero bottom edge";
}

// -- Aux records on laid-out resources ------------------------------------

class SurfaceAuxRecords : public SurfaceFixture {
protected:
  std::unique_ptr<TestResource> resourceOf(HvqFormat format, std::initializer_list<HvqFlagBit> flags,
                                           uint32_t samples = 1) {
    HvqResourceDesc d = description(Resource2D, format, 64, 64, flags);
    d.samples = samples;
    return make(d);
  }

  /// A single-sampled 2D depth state of format \p format at offset 0.
  static SurfaceState depthState(uint32_t format) {
    // The pattern supplies non-zero aux fields for the code under test to overwrite or clear. The
    // fields set afterwards are the ones the HiZ rule looks at, so a state starts out eligible and
    // a row then spoils one condition.
    SurfaceState state = patternedSurfaceState();
    state.setFormat(format);
    state.set(F::SurfaceType, kSurfaceType2D);
    state.set(F::SampleCountCode, 0);
    state.set(F::XOffsetDiv4, 0);
    state.set(F::YOffsetDiv4, 0);
    return state;
  }

  // Each test gets its own fixture object, so the settings a test changes are put back before the
  // next one starts.
  SettingsGuard guard;
};

// Which resources take a colour aux record: the tiling classes each bit of
// the setting turns off, the element sizes, the texture's format, and the
// multisampled switch.
TEST_F(SurfaceAuxRecords, AttachRefusesIneligibleSurfacesAndLeavesThemAlone) {
  using namespace HvqFlag;
  // Both descriptors are copies of the fixture's colour format and differ from it just in the
  // primary format, which decides whether the texture may carry the aux.
  PixelFormatFields capable = kColourFormat;
  capable.primaryFormat = 0;
  PixelFormatFields incapable = kColourFormat;
  // Format 0 may carry a single-sample colour aux, format 3 not.
  incapable.primaryFormat = 3;
  struct Case {
    const char* what;
    HvqFormat format;
    HvqFlagBit tiling;
    uint32_t samples;
    // Bit 0 turns off wide tiles and bit 1 tall tiles. Neither bit, nor the texture's format,
    // counts for a multisampled surface: that row sets both bits and an incapable format and still
    // attaches.
    int32_t disableNonMsaa;
    int32_t disableMsaa;
    const PixelFormatFields* textureFormat;
    // 0 means a record was attached, 1 that the surface was refused.
    uint32_t result;
  } cases[] = {
      {"tall tiles, 32 bits", fmt::R32, tiledTall, 1, 0, 0, nullptr, 0},
      {"tall tiles with bit 0 set", fmt::R32, tiledTall, 1, 1, 0, nullptr, 0},
      {"tall tiles with bit 1 set", fmt::R32, tiledTall, 1, 2, 0, nullptr, 1},
      {"wide tiles", fmt::R32, tiledWide, 1, 0, 0, nullptr, 0},
      {"wide tiles with bit 0 set", fmt::R32, tiledWide, 1, 1, 0, nullptr, 1},
      {"wide tiles with bit 1 set", fmt::R32, tiledWide, 1, 2, 0, nullptr, 0},
      {"linear", fmt::R32, linear, 1, 0, 0, nullptr, 1},
      {"8 bits", fmt::R8, tiledTall, 1, 0, 0, nullptr, 1},
      {"16 bits", fmt::R16, tiledTall, 1, 0, 0, nullptr, 1},
      {"64 bits", fmt::R64, tiledTall, 1, 0, 0, nullptr, 0},
      {"128 bits", fmt::R128, tiledTall, 1, 0, 0, nullptr, 0},
      {"a capable texture format", fmt::R32, tiledTall, 1, 0, 0, &capable, 0},
      {"an incapable texture format", fmt::R32, tiledTall, 1, 0, 0, &incapable, 1},
      {"multisampled", fmt::R32, tiledTall, 4, 3, 0, &incapable, 0},
      {"multisampled, compression off", fmt::R32, tiledTall, 4, 0, 1, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_disableNonMsaaColorFastClear = c.disableNonMsaa;
    settings().OGL_disableMsaaCompression = c.disableMsaa;
    auto resource = resourceOf(c.format, {c.tiling}, c.samples);
    AuxTextureFields texture{0, c.textureFormat, nullptr};
    RenderSurfaceFields surface{};
    int owner = 0;
    ASSERT_EQ(attachColorAuxRecord(&texture, &owner, resource->layout(), surface), c.result);
    // A refusal may not leave a half-made link, so both the surface and the texture must still
    // point to nothing.
    if (c.result != 0) {
      EXPECT_EQ(surface.colorAux, nullptr);
      EXPECT_EQ(texture.colorAux, nullptr);
      continue;
    }
    ColorAuxRecord* record = surface.colorAux;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(texture.colorAux, record);
    EXPECT_EQ(record->owner, &owner);
    EXPECT_EQ(record->kind, 2u);
    EXPECT_EQ(record->auxKind(), c.samples > 1 ? 1u : 2u) << "multisample control or single-sample aux";
    EXPECT_TRUE(record->clearColorInvalid());
    // Attaching takes one reference for each holder. Both are given back below, and the pointer
    // must not be used after the second release.
    EXPECT_EQ(record->references.load(), 2) << "the texture's and the surface's";
    releaseColorAuxRecord(record, nullptr);
    releaseColorAuxRecord(record, nullptr);
    // The last release also clears the texture's link, so the texture has to be alive at that
    // point.
    EXPECT_EQ(texture.colorAux, nullptr);
  }
}

// One record for the texture and both its surfaces: the third release frees
// it (with its users), the first two leave it linked. LeakSanitizer fails
// the test if it stays; AddressSanitizer if it goes early.
TEST_F(SurfaceAuxRecords, TheRecordOfATextureIsSharedAndGoesWithTheLastReference) {
  auto resource = resourceOf(fmt::R32, {HvqFlag::tiledTall});
  // With this target the record keeps a list of the surfaces that use its colour, which gives the
  // final release something more to free than the record itself.
  AuxTextureFields texture{kClearColorUserListTarget, nullptr, nullptr};
  RenderSurfaceFields first{}, second{}, lone{};
  ASSERT_EQ(attachColorAuxRecord(&texture, nullptr, resource->layout(), first), 0u);
  // The second attach finds the record through the texture and adds a reference instead of
  // creating another: one for the texture plus one for each surface makes three.
  ASSERT_EQ(attachColorAuxRecord(&texture, nullptr, resource->layout(), second), 0u);
  ColorAuxRecord* record = texture.colorAux;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(first.colorAux, record);
  EXPECT_EQ(second.colorAux, record);
  EXPECT_EQ(record->references.load(), 3);
  const float colour[4] = {0, 0, 0, 1};
  // Both surfaces pass the same colour, since a list-keeping record whose colour is valid refuses
  // a different one.
  ASSERT_EQ(record->setClearColor(colour, &first), 1u);
  ASSERT_EQ(record->setClearColor(colour, &second), 1u);
  releaseColorAuxRecord(record, nullptr);
  releaseColorAuxRecord(record, nullptr);
  // Two of three references are gone. The texture's link and the user list have to be intact until
  // the third goes.
  EXPECT_EQ(texture.colorAux, record) << "still the texture's";
  EXPECT_TRUE(record->hasUser(&second));
  releaseColorAuxRecord(record, nullptr);
  EXPECT_EQ(texture.colorAux, nullptr);

  // A surface of no texture holds the only reference.
  ASSERT_EQ(attachColorAuxRecord(nullptr, nullptr, resource->layout(), lone), 0u);
  ASSERT_NE(lone.colorAux, nullptr);
  EXPECT_EQ(lone.colorAux->references.load(), 1);
  releaseColorAuxRecord(lone.colorAux, nullptr);
}

// On the record of a texture whose layers are fast-cleared one by one, a
// valid colour is only replaced by itself: a colour that differs in any
// component would change what the layers cleared before resolve to.
TEST_F(SurfaceAuxRecords, AListKeepingRecordRefusesAnyOtherColourWhileItsColourIsValid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ColorAuxRecord record;
  // The record is built by hand and not through attachColorAuxRecord, so the link has to be set in
  // both directions: the texture points to the record here and the record back to the texture on
  // the next line.
  AuxTextureFields texture{kClearColorUserListTarget, nullptr, &record};
  record.texture = &texture;
  // The invalid bit is what lets the first colour in; accepting that colour clears it.
  record.flags = kColorAuxSingleSample | kColorAuxClearColorInvalid;
  RenderSurfaceFields layer0{}, layer1{};
  const float black[4] = {0, 0, 0, 1};
  const float cyan[4] = {0, 1, 1, 1};
  const float white[4] = {1, 1, 1, 0};
  const float withNan[4] = {nan, 0, 0, 1};
  EXPECT_EQ(record.setClearColor(black, &layer0), 1u) << "an invalid colour takes any";
  EXPECT_FALSE(record.clearColorInvalid());
  // Cyan and black share red and alpha. A comparison that stopped at the first component would
  // accept it.
  EXPECT_EQ(record.setClearColor(cyan, &layer1), 0u) << "red equal, the rest not";
  EXPECT_EQ(record.setClearColor(white, &layer1), 0u);
  EXPECT_FALSE(record.hasUser(&layer1)) << "a refusal adds no user";
  EXPECT_EQ(record.setClearColor(black, &layer1), 1u);
  // Setting the same colour for the same surface again succeeds and may leave the surface in the
  // list twice.
  EXPECT_EQ(record.setClearColor(black, &layer1), 1u);
  EXPECT_TRUE(record.hasUser(&layer0));
  EXPECT_TRUE(record.hasUser(&layer1));
  EXPECT_EQ(std::vector<float>(record.clearColor, record.clearColor + 4), std::vector<float>(black, black + 4));
  // The users leave; with the last one the colour is invalid again.
  record.removeSurface(&layer0);
  EXPECT_FALSE(record.clearColorInvalid());
  // One call has to take out both entries of layer1. If one stayed, the list would not be empty
  // and the colour would remain valid for a surface that has left.
  record.removeSurface(&layer1);
  EXPECT_FALSE(record.hasUser(&layer1)) << "a repeated entry goes too";
  EXPECT_TRUE(record.clearColorInvalid());
  // The colour is invalid here, so even a NaN is stored. The repeat is refused because NaN
  // compares unequal to itself, and another colour can be set only once the user has left.
  EXPECT_EQ(record.setClearColor(withNan, &layer0), 1u);
  EXPECT_EQ(record.setClearColor(withNan, &layer0), 0u) << "a NaN never equals";
  record.removeSurface(&layer0);

  // Any other record takes every colour and keeps no users.
  ColorAuxRecord plain;
  AuxTextureFields other{2, nullptr, &plain};
  plain.texture = &other;
  EXPECT_EQ(plain.setClearColor(black, &layer0), 1u);
  // White replaces a valid black at once, which the record above refused.
  EXPECT_EQ(plain.setClearColor(white, &layer1), 1u);
  EXPECT_FALSE(plain.hasUser(&layer0));
  // The first removal already invalidates the colour: with no user list there is nothing to tell
  // whether another surface still relies on it.
  plain.removeSurface(&layer1);
  EXPECT_TRUE(plain.clearColorInvalid());
}

TEST_F(SurfaceAuxRecords, TheAuxFieldsFollowTheRecordsAllocation) {
  auto aux = resourceOf(fmt::R32, {HvqFlag::tiledTall});
  ColorAuxRecord record;
  record.auxAllocation = &aux->resource;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(record.clearColor, colour, sizeof(colour));
  // The layout's pitch is the reference for the encoded field checked below.
  const uint32_t tiles = getPitchInTiles(aux->layout());
  SurfaceState state = patternedSurfaceState();
  state.setFormat(formatOfClearClass(0));
  const SurfaceState before = state;
  setSurfaceStateAuxFromAllocation(&record, state);
  const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.auxMode, 1u);
  // The patterned base has to be overwritten with zero even though an allocation is present; the
  // low twelve bits of the dword are not part of it and stay.
  EXPECT_EQ(s.auxBase, 0u);
  EXPECT_EQ(state.dwords[10] & 0xFFFu, before.dwords[10] & 0xFFFu);
  // The field holds the pitch minus one. A pitch of zero tiles is taken as one, since subtracting
  // from zero would wrap around and fill the field.
  EXPECT_EQ(s.auxPitch, (tiles == 0 ? 1 : tiles) - 1);
  // The array pitch is stored in units of four and cut to the field's 15 bits.
  EXPECT_EQ(s.auxArrayPitch, (getArrayPitch(aux->layout()) / 4) & 0x7FFF);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(floatOf(s.clear[c]), colour[c]) << "component " << c;

  // Without an allocation, or without a record: no aux and no colour.
  const ColorAuxRecord* withoutAllocation = &record;
  for (const ColorAuxRecord* none : {static_cast<const ColorAuxRecord*>(nullptr), withoutAllocation}) {
    // Takes the allocation from the record withoutAllocation points to, so the second pass has a
    // record with its colour still set but nothing to sample through.
    record.auxAllocation = nullptr;
    SurfaceState cleared = patternedSurfaceState();
    setSurfaceStateAuxFromAllocation(none, cleared);
    const DecodedSurfaceState c = decodeSurfaceState(cleared.dwords);
    EXPECT_EQ(std::vector<uint64_t>({c.auxMode, c.auxBase, c.auxPitch, c.auxArrayPitch, c.clear[0], c.clear[1],
                                     c.clear[2], c.clear[3]}),
              std::vector<uint64_t>(8, 0));
  }

  // The storage's primary prepared state follows the same rule.
  record.auxAllocation = &aux->resource;
  SurfaceStorageFields storage{};
  RenderSurfaceFields surface{};
  surface.storage = &storage;
  // The same record is written into the first of the storage's prepared states, reached through
  // the surface.
  updateStorageStateAuxTemplate(&record, surface);
  EXPECT_EQ(decodeSurfaceState(storage.preparedStates[0].dwords).auxMode, 1u);
}

// A depth surface is sampled through its HiZ buffer only when every
// condition holds; otherwise the aux fields are cleared.
TEST_F(SurfaceAuxRecords, HizSamplingNeedsEveryConditionAndClearsTheFieldsOtherwise) {
  constexpr uint64_t k8MiB = 8ull << 20;
  auto hiz = resourceOf(fmt::R32, {HvqFlag::tiledTall});
  HizRecord record;
  record.allocation = &hiz->resource;
  record.clearDepth = 0.375;
  const uint32_t tiles = getPitchInTiles(hiz->layout());
  // Each enumerator spoils or varies one condition of the eligible 16-bit state, so a failing row
  // names the check that went wrong.
  enum Change { None, Size, D16Off, XOffset, YOffset, Family, Samples, Type3D, Cube, NoAllocation, D24, Colour };
  struct Case {
    const char* what;
    Change change;
    // The size matters for the 16-bit format alone: 24-bit depth is sampled even at a size of 1.
    uint64_t size;
    bool sampled;
  } cases[] = {
      {"16-bit depth of 8 MiB", None, k8MiB, true},
      {"16-bit depth of 8 MiB - 1", None, k8MiB - 1, false},
      {"the 16-bit threshold -1", D16Off, uint64_t(1) << 40, false},
      {"an x offset", XOffset, k8MiB, false},
      {"a y offset", YOffset, k8MiB, false},
      {"product family 23", Family, k8MiB, false},
      {"multisampled", Samples, k8MiB, false},
      {"three-dimensional", Type3D, k8MiB, false},
      {"a cube", Cube, k8MiB, true},
      {"no HiZ allocation", NoAllocation, k8MiB, false},
      {"24-bit depth of any size", D24, 1, true},
      {"a colour format", Colour, k8MiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The threshold counts in KiB: 8192 * 1024 is exactly 8 MiB, which passes, while one byte less
    // does not. With -1 no size is enough, not even 2^40.
    settings().OGL_enableHizSamplingDepthResMinSizeD16 = c.change == D16Off ? -1 : 8192;
    SurfaceState state = depthState(c.change == D24 ? 217 : c.change == Colour ? formatOfClearClass(0) : 266);
    if (c.change == XOffset)
      state.set(F::XOffsetDiv4, 1);
    if (c.change == YOffset)
      state.set(F::YOffsetDiv4, 2);
    if (c.change == Samples)
      state.set(F::SampleCountCode, 2);
    if (c.change == Type3D)
      state.set(F::SurfaceType, kSurfaceType3D);
    if (c.change == Cube)
      state.set(F::SurfaceType, kSurfaceTypeCube);
    // Set anew in each row, because the record is shared and the row without an allocation would
    // otherwise spoil those after it.
    record.allocation = c.change == NoAllocation ? nullptr : &hiz->resource;
    const ProductFamily family = c.change == Family ? PRODUCT_HESTORA : PRODUCT_DRAVEL;
    // Both parts of the aux base are remembered before the call. The low bits must survive in
    // either outcome, the address itself just when the surface is sampled through HiZ.
    const uint32_t auxBaseLow = state.dwords[10] & 0xFFFu;
    const uint64_t auxBase = state.auxBaseAddress();
    setHizSamplingAux(&record, c.size, family, state);
    const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
    if (c.sampled) {
      EXPECT_EQ(s.samplerBit, 1u);
      EXPECT_EQ(s.auxMode, 3u);
      // 0.375 is exact in both double and float, so narrowing the record's clear depth loses
      // nothing and the comparison can be exact.
      EXPECT_EQ(floatOf(s.clear[0]), 0.375f);
      EXPECT_EQ(s.auxPitch, (tiles == 0 ? 1 : tiles) - 1);
      EXPECT_EQ(s.auxArrayPitch, (getArrayPitch(hiz->layout()) / 4) & 0x7FFF);
      EXPECT_EQ(s.auxBase, auxBase) << "the aux base is not changed";
    } else {
      // The sampler bit and the aux mode have to go together with the rest, because the starting
      // pattern would otherwise leave stale values behind.
      EXPECT_EQ(std::vector<uint64_t>({s.samplerBit, s.auxMode, s.clear[0], s.auxPitch, s.auxArrayPitch, s.auxBase}),
                std::vector<uint64_t>(6, 0));
    }
    EXPECT_EQ(state.dwords[10] & 0xFFFu, auxBaseLow);
  }
  SurfaceState state = depthState(266);
  setHizSamplingAux(nullptr, k8MiB, PRODUCT_DRAVEL, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).auxMode, 0u) << "no record";
}

// Whether a depth fast clear may go ahead, by the record's state, the
// surface's tracking and pending resolve, OGL_forceResolve and the refusal
// of a change.
TEST_F(SurfaceAuxRecords, TheClearDepthIsAcceptedByTheRecordsState) {
  // Their contents are not used; what counts is whether a surface points to them.
  SurfaceStorageFields storage{};
  SurfaceSubresource image{};
  // A storage makes the surface tracked and a subresource makes it a texture image. A window
  // buffer has neither and is tracked by its drawable fields instead.
  enum Surface { Renderbuffer, TextureImage, UntrackedTextureImage, TrackedWindowBuffer, SharedWindowBuffer };
  struct Case {
    const char* what;
    // 0 means no clear depth has been taken yet, 1 that it was taken for a renderbuffer and 2 for
    // a texture image. The first accepted depth moves the record from 0 to 1 or 2; in state 3 even
    // an equal depth is refused.
    uint32_t state;
    Surface surface;
    // A tracked surface holds its old depth while a resolve is pending or forced. When held, a
    // texture image accepts an equal depth alone, while a renderbuffer also takes a different one
    // unless refuseChange is set.
    bool pending, force, refuseChange;
    double depth;
    bool accepted;
    // After a refusal the record must still have the earlier 0.5, because what was cleared before
    // depends on it.
    double stored;
    uint32_t stateAfter;
  } cases[] = {
      {"first depth of a renderbuffer", 0, Renderbuffer, true, true, true, 0.25, true, 0.25, 1},
      {"first depth of a texture image", 0, TextureImage, true, false, true, 0.25, true, 0.25, 2},
      {"texture, held, equal", 2, TextureImage, true, false, false, 0.5, true, 0.5, 2},
      {"texture, held, different", 2, TextureImage, true, false, false, 0.25, false, 0.5, 2},
      {"texture, forced, different", 2, TextureImage, false, true, false, 0.25, false, 0.5, 2},
      {"texture, not held", 2, TextureImage, false, false, true, 0.25, true, 0.25, 2},
      {"texture, untracked and pending", 2, UntrackedTextureImage, true, true, true, 0.25, true, 0.25, 2},
      {"renderbuffer, held, equal", 1, Renderbuffer, true, false, true, 0.5, true, 0.5, 1},
      {"renderbuffer, held, different, refused", 1, Renderbuffer, true, false, true, 0.25, false, 0.5, 1},
      {"renderbuffer, forced, different, refused", 1, Renderbuffer, false, true, true, 0.25, false, 0.5, 1},
      {"renderbuffer, held, different, taken", 1, Renderbuffer, true, false, false, 0.25, true, 0.25, 1},
      {"renderbuffer, not held", 1, Renderbuffer, false, false, true, 0.25, true, 0.25, 1},
      {"tracked window buffer, held", 1, TrackedWindowBuffer, true, false, true, 0.25, false, 0.5, 1},
      {"shared window buffer is untracked", 1, SharedWindowBuffer, true, false, true, 0.25, true, 0.25, 1},
      {"another state", 3, Renderbuffer, false, false, false, 0.5, false, 0.5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_forceResolve = c.force ? 1 : 0;
    RenderSurfaceFields surface{};
    surface.pendingResolve = c.pending;
    surface.storage = c.surface == Renderbuffer || c.surface == TextureImage ? &storage : nullptr;
    surface.subresource = c.surface == TextureImage || c.surface == UntrackedTextureImage ? &image : nullptr;
    if (c.surface == TrackedWindowBuffer || c.surface == SharedWindowBuffer) {
      surface.drawableKind = 4;
      // A drawable count of 1 is tracked and 2 is not. With the same pending resolve and refusal,
      // the first keeps 0.5 and the second takes 0.25.
      surface.drawableCount = c.surface == TrackedWindowBuffer ? 1 : 2;
    }
    HizRecord record;
    record.clearDepthState = c.state;
    record.clearDepth = 0.5;
    EXPECT_EQ(record.acceptClearDepth(c.refuseChange, surface, c.depth), c.accepted);
    EXPECT_EQ(record.clearDepth, c.stored);
    EXPECT_EQ(record.clearDepthState, c.stateAfter);
  }
  // Switched off again so that the pending resolve alone holds the depth in the last check.
  settings().OGL_forceResolve = 0;
  HizRecord record;
  record.clearDepthState = 2;
  record.clearDepth = std::numeric_limits<double>::quiet_NaN();
  RenderSurfaceFields held{};
  held.storage = &storage;
  held.pendingResolve = 1;
  // The record's own stored value is passed back and still refused, since the comparison is by
  // value and not by bits.
  EXPECT_FALSE(record.acceptClearDepth(false, held, record.clearDepth)) << "a NaN never matches";
}

// The render state of a surface of a format pair is written in the linear
// member while sRGB writes are off: a colour given for the primary member
// is then encoded, and one given for the linear member is decoded where
// the state shows the primary member.
TEST_F(SurfaceAuxRecords, TheEncoderConvertsTheClearColourBetweenTheMembersOfThePair) {
  auto resource = resourceOf(fmt::R32, {HvqFlag::tiledTall});
  auto aux = resourceOf(fmt::R32, {HvqFlag::tiledTall});
  ASSERT_NE(kColourFormat.primaryFormat, kColourFormat.linearFormat) << "the fixture's format is a pair";
  // One describer serves all rows; the loop changes its clear value and renews its generation
  // before each build.
  describer.format = &kColourFormat;
  describer.binding.primary = &resource->resource;
  describer.auxAllocation = &aux->resource;
  describer.auxKind = 1;
  describer.path = 2;
  const float half = 0.5f;
  // About 0.735 for the encoded half and 0.214 for the decoded one, far enough from 0.5 and from
  // each other that a missing or reversed conversion cannot pass.
  const float encodedHalf = 1.055f * std::pow(half, 0.41666666f) - 0.055f;
  const float decodedHalf = std::pow((half + 0.055f) / 1.055f, 2.4f);
  struct Case {
    const char* what;
    // 0 builds a render state and 1 a sampled one. With sRGB writes off the render state shows the
    // linear member, while the sampled state shows the primary member even then.
    uint32_t bindingType;
    uint8_t srgbWrite, givenForPrimary;
    uint32_t format;
    float red;
  } cases[] = {
      {"render, sRGB writes off, primary colour", 0, 0, 1, kColourFormat.linearFormat, encodedHalf},
      {"render, sRGB writes on, primary colour", 0, 1, 1, kColourFormat.primaryFormat, half},
      {"render, sRGB writes off, linear colour", 0, 0, 0, kColourFormat.linearFormat, half},
      {"sampled, linear colour", 1, 0, 0, kColourFormat.primaryFormat, decodedHalf},
      {"sampled, primary colour", 1, 0, 1, kColourFormat.primaryFormat, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    describer.clearValue = floatClear(half, half, half, 0.25f, c.givenForPrimary);
    describer.renewGeneration();
    RenderSurfaceFields surface{};
    surface.surfRes = &describer;
    const SurfaceAccessContext access{&manager, c.srgbWrite, 0};
    SurfaceState out{};
    // The sRGB write flag goes in twice, through the access context and as an argument, and the
    // rows keep the two equal.
    ASSERT_TRUE(buildSurfaceState(nullptr, access, c.srgbWrite, c.bindingType, surface, nullptr, out));
    const DecodedSurfaceState s = decodeSurfaceState(out.dwords);
    EXPECT_EQ(s.format, c.format);
    EXPECT_EQ(floatOf(s.clear[0]), c.red);
    EXPECT_EQ(floatOf(s.clear[2]), c.red);
    EXPECT_EQ(floatOf(s.clear[3]), 0.25f) << "alpha as given";
  }
}

// -- The blit request -----------------------------------------------------

/// The whole face as the callers give it: (s, t) = (1, 1), (0, 1), (0, 0)
/// at the destination's right bottom, left bottom and left top.
BlitTransform wholeFaceRectangle() {
  // Each vertex lists the destination position first and then srcX, srcY, srcZ and srcW. The srcZ
  // of 0.5 is a value no whole-face direction contains, so a coordinate left unwritten stands out.
  return BlitTransform{{{64, 64, 1, 1, 0.5f, 3}, {0, 64, 0, 1, 0.5f, 3}, {0, 0, 0, 0, 0.5f, 3}}};
}

std::vector<float> directionsOf(const BlitTransform& t) {
  // Flattens the three source coordinates of each vertex into nine numbers, leaving out srcW,
  // which is checked separately.
  std::vector<float> out;
  for (const BlitVertex& v : t.vertices)
    out.insert(out.end(), {v.srcX, v.srcY, v.srcZ});
  return out;
}

TEST(BlitRequestRecords, CubeFacesTurnTheWholeFaceIntoItsDirections) {
  struct Case {
    uint32_t face;
    // Texture coordinates from 0 to 1 become directions from -1 to 1 with the face's own axis
    // fixed. On face 0 this is (1, 1 - 2t, 1 - 2s), so (s, t) = (0, 1) gives (1, -1, 1).
    std::vector<float> directions;
  } cases[] = {
      {0, {1, -1, -1, 1, -1, 1, 1, 1, 1}},
      {1, {-1, -1, 1, -1, -1, -1, -1, 1, -1}},
      {2, {1, 1, 1, -1, 1, 1, -1, 1, -1}},
      {3, {1, -1, -1, -1, -1, -1, -1, -1, 1}},
      {4, {1, -1, 1, -1, -1, 1, -1, 1, 1}},
      {5, {-1, -1, -1, 1, -1, -1, 1, 1, -1}},
  };
  for (const Case& c : cases) {
    BlitTransform t = wholeFaceRectangle();
    t.setCubeFace(c.face);
    EXPECT_EQ(directionsOf(t), c.directions) << "face " << c.face;
    for (const BlitVertex& v : t.vertices)
      EXPECT_EQ(v.srcW, 3.0f) << "srcW is not touched";
    // The destination corners must come through unchanged; just the source side is rewritten.
    EXPECT_EQ(std::vector<float>({t.vertices[0].posX, t.vertices[0].posY, t.vertices[2].posX, t.vertices[2].posY}),
              std::vector<float>({64, 64, 0, 0}));
  }
  // A cube has faces 0 to 5. Other numbers, including an all-ones value, leave the whole transform
  // byte for byte as it was.
  for (uint32_t face : {6u, 7u, 0xFFFFFFFFu}) {
    BlitTransform t = wholeFaceRectangle();
    const BlitTransform before = t;
    t.setCubeFace(face);
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0) << "face " << face;
  }
  // A part of a face: each coordinate from the vertex that shares it.
  BlitTransform part{{{0, 0, 0.75f, 0.5f, 0, 0}, {0, 0, 0.25f, 0.5f, 0, 0}, {0, 0, 0.25f, 0.125f, 0, 0}}};
  // Face 2 maps to (2s - 1, 1, 2t - 1): s of 0.75 and 0.25 give 0.5 and -0.5, and t of 0.5 and
  // 0.125 give 0 and -0.75.
  part.setCubeFace(2);
  EXPECT_EQ(directionsOf(part), (std::vector<float>{0.5f, 1, 0, -0.5f, 1, 0, -0.5f, 1, -0.75f}));
}

TEST(BlitRequestRecords, ALayerViewIsATwoDimensionalArrayOfOneLayer) {
  struct Case {
    uint32_t type, minArrayElement;
    // Added to the state's first element: 4 + 3 = 7 for the cube. A three-dimensional state gives
    // up both numbers and starts at element 0.
    int32_t layer;
    uint64_t arrayPitch;
    // The array pitch divided by four and cut to 15 bits: 4096 gives 1024, while 0x40000 gives
    // 0x10000, which no longer fits and becomes 0.
    uint32_t expectedElement, expectedQPitch;
  } cases[] = {
      {kSurfaceType3D, 2047, 1, 4096, 0, 1024},
      {kSurfaceTypeCube, 4, 3, 256, 7, 64},
      {kSurfaceType2D, 0, 5, 0x40000, 5, 0x10000 & 0x7FFF},
  };
  for (const Case& c : cases) {
    BlitSurfaceDesc state = patternedSurfaceState();
    state.set(F::SurfaceType, c.type);
    state.set(F::MinArrayElement, c.minArrayElement);
    // The old depth and view extent have to be replaced, the depth by the element plus one so that
    // the chosen layer lies inside the array, and the extent by 0 for a single layer.
    state.set(F::DepthMinusOne, 5);
    state.set(F::ViewExtentMinusOne, 5);
    const BlitSurfaceDesc before = state;
    describeBlitLayer(state, c.layer, c.arrayPitch);
    const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
    EXPECT_EQ(std::vector<uint32_t>({s.type, s.surfaceArray, s.depth, s.minArrayElement, s.viewExtent, s.arrayPitch}),
              std::vector<uint32_t>({1, 1, c.expectedElement + 1, c.expectedElement, 0, c.expectedQPitch}))
        << "first layer " << c.minArrayElement << " + " << c.layer;
    // The layer keeps the width and height of the whole surface.
    EXPECT_EQ(state.dwords[2], before.dwords[2]) << "the size stays";
  }
}

TEST(BlitRequestRecords, TheDepthShaderIdsAreTheFourteenThatWriteDepth) {
  const std::vector<uint32_t> depthIds = {2, 4, 8, 10, 12, 14, 21, 24, 27, 30, 33, 55, 56, 90};
  std::vector<uint32_t> found;
  // Scanning well past the highest id of 90 also finds ids that are accepted by mistake, not just
  // ones that are missing.
  for (uint32_t id = 0; id < 200; ++id)
    if (isDepthBlitShader(id))
      found.push_back(id);
  EXPECT_EQ(found, depthIds);
}

} // namespace
} // namespace qa::test
