// Stage variant keys: the records the builders make (defaults, mapping and
// zeroing rules), the keys the inverse builders rebuild, and the order and
// fast test of the variant maps. Expected bytes are written out from the
// record layout, not from the builders' constants.
#include "core/glsl/VariantKeys.h"

#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using ByteList = std::vector<std::pair<uint32_t, uint8_t>>;

/// A record that is zero except for \p bytes.
NosRecord recordOf(const ByteList &bytes) {
  NosRecord record;
  for (const auto &b : bytes)
    record.bytes[b.first] = b.second;
  return record;
}

// Lists every byte that differs and returns an empty string for equal records, so a failing case
// shows the offsets at once instead of a bare mismatch.
std::string differences(const NosRecord &actual, const NosRecord &expected) {
  std::string text;
  for (uint32_t i = 0; i < kNosRecordSize; ++i)
    if (actual.bytes[i] != expected.bytes[i])
      text += " [" + std::to_string(i) + "] " + std::to_string(actual.bytes[i]) + " want " +
              std::to_string(expected.bytes[i]);
  return text;
}

// Fills the arrays whatever the two flags say, so a builder that ignored a clear flag would leak
// these values into the record. Formats run 1, 2, 3 and modes 2, 3, 1, so swapped arrays or units
// are noticed.
void fillTexture(TextureConversionGroup &t, uint8_t planar, uint8_t conversion) {
  t.planarFlag = planar;
  t.conversionFlag = conversion;
  for (uint32_t i = 0; i < kConversionUnitCount; ++i) {
    t.planarFormats[i] = 1 + i % 3;
    t.conversionModes[i] = uint8_t(1 + (i + 1) % 3);
    t.swizzleModes[i] = uint8_t(i & 1);
  }
}

/// The record bytes of fillTexture's group with both enables.
ByteList textureBytes(bool planar, bool conversion) {
  // Byte 0 combines the enables: 1 for planar, 2 for conversion. Formats are u32 values from byte
  // 4, of which only the low byte is non-zero, modes are bytes from 132 and swizzle modes bytes
  // from 164. The last one is at 195, just below the stage part at 196.
  ByteList bytes{{0, uint8_t((planar ? 1 : 0) | (conversion ? 2 : 0))}};
  for (uint32_t i = 0; i < 32; ++i) {
    if (planar)
      bytes.push_back({4 + 4 * i, uint8_t(1 + i % 3)});
    if (conversion) {
      bytes.push_back({132 + i, uint8_t(1 + (i + 1) % 3)});
      // Even units have swizzle mode 0, which a zero record already holds, so only odd units are
      // listed.
      if (i & 1)
        bytes.push_back({164 + i, 1});
    }
  }
  return bytes;
}

// Joins the stage bytes and the texture bytes of one expected record. The two ranges do not
// overlap; if they did, the later entry would win in recordOf.
ByteList operator+(ByteList a, const ByteList &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each row states the full record a key must produce, including the values that a clear flag has
// to keep out. Colour clamping is stored inverted in the vertex, hull, domain and geometry
// records, so a key without ColorClamp sets a bit.
TEST(VariantRecords, EachBuilderMapsItsKeyAndZeroesWhatItsEnablesLeaveOut) {
  struct Case {
    const char *what;
    std::function<void(NosRecord &)> build;
    ByteList expected;
  } cases[] = {
      {"vertex, empty key: only the clamp-disable bit",
       [](NosRecord &r) { buildVertexNosRecord(VertexVariantKey{}, r); },
       {{196, 0x02}}},
      {"vertex formats and mask without their bits",
       [](NosRecord &r) {
         VertexVariantKey k;
         // ColorClamp removes the inverted clamp bit and ProgramProperty leaves no trace in the
         // record, so with the formats and mask unselected nothing at all is expected.
         k.flags = VertexKeyFlag::ColorClamp | VertexKeyFlag::ProgramProperty;
         std::memset(k.attributeFormats, 21, sizeof k.attributeFormats);
         k.userClipPlaneMask = 0x3F;
         buildVertexNosRecord(k, r);
       },
       {}},
      {"vertex formats and mask with their bits",
       [](NosRecord &r) {
         VertexVariantKey k;
         // Byte 196 becomes 0x07: conversion, the inverted clamp bit and clip planes. Format i
         // goes to 200 + i, so the last is at 215, and the mask 0x0105 follows at 216 with its low
         // byte first.
         k.flags = VertexKeyFlag::AttributeConversion | VertexKeyFlag::UserClipPlanes;
         k.attributeFormats[0] = 1;
         k.attributeFormats[15] = 21;
         k.userClipPlaneMask = 0x0105;
         buildVertexNosRecord(k, r);
       },
       {{196, 0x07}, {200, 1}, {215, 21}, {216, 0x05}, {217, 0x01}}},
      {"vertex planar bytes without PlanarTexturesEnable",
       [](NosRecord &r) {
         VertexVariantKey k;
         k.flags = VertexKeyFlag::ColorClamp | VertexKeyFlag::TextureGroup;
         // The planar formats are filled but their flag is 0, so only the conversion half may
         // reach the record.
         fillTexture(k.texture, 0, 1);
         buildVertexNosRecord(k, r);
       },
       textureBytes(false, true)},
      {"vertex conversion bytes without ColorSpaceConversionEnable",
       [](NosRecord &r) {
         VertexVariantKey k;
         k.flags = VertexKeyFlag::ColorClamp | VertexKeyFlag::TextureGroup;
         fillTexture(k.texture, 1, 0);
         buildVertexNosRecord(k, r);
       },
       textureBytes(true, false)},
      {"hull: clamp inverted, topology, bit 3 and control points",
       [](NosRecord &r) {
         HullVariantKey k;
         // The u16 at 196 is 0x020B: clamp off 1, triangle topology 2, bit 3 as 8, and 32 << 4 =
         // 0x200, which spills into byte 197. ProgramProperty is not stored.
         k.flags = HullKeyFlag::TriangleTopology | HullKeyFlag::Bit3 | 32u << 4 | HullKeyFlag::ProgramProperty;
         buildHullNosRecord(k, r);
       },
       {{196, 0x0B}, {197, 0x02}}},
      {"domain: control points and mask with user clip planes",
       [](NosRecord &r) {
         DomainVariantKey k;
         // Clamping is on, so bit 0 stays clear; the count 4 << 1 is 8 and the clip-plane bit adds
         // 0x80, which makes 0x88.
         k.flags = DomainKeyFlag::ColorClamp | 4u << 1 | DomainKeyFlag::UserClipPlanes;
         k.userClipPlaneMask = 0x81;
         buildDomainNosRecord(k, r);
       },
       {{196, 0x88}, {200, 0x81}}},
      {"domain mask without user clip planes",
       [](NosRecord &r) {
         DomainVariantKey k;
         // Here the clamp bit is set and 3 << 1 adds 6, giving 7. The mask 0xFF is left out
         // because its flag is clear.
         k.flags = 3u << 1;
         k.userClipPlaneMask = 0xFF;
         buildDomainNosRecord(k, r);
       },
       {{196, 0x07}}},
      {"geometry: mask with and clamp off",
       [](NosRecord &r) {
         GeometryVariantKey k;
         k.flags = GeometryKeyFlag::UserClipPlanes;
         k.userClipPlaneMask = 0x10;
         buildGeometryNosRecord(k, r);
       },
       {{196, 0x03}, {200, 0x10}}},
      {"geometry mask without user clip planes",
       [](NosRecord &r) {
         GeometryVariantKey k;
         k.flags = GeometryKeyFlag::ColorClamp;
         k.userClipPlaneMask = 0x10;
         buildGeometryNosRecord(k, r);
       },
       {}},
      {"fragment, empty key: the default blend-state mask stays",
       [](NosRecord &r) { buildFragmentNosRecord(FragmentVariantKey{}, r); },
       {{203, 254}}},
      {"fragment propagation mask 1 without the blend-state bit keeps 254",
       [](NosRecord &r) {
         FragmentVariantKey k;
         // A propagation mask of 1 is stored at 202 but is too low to bring in the key's
         // blend-state mask, so the default 254 stays and the 0x0F is ignored.
         k.flags = 0x13 | FragmentKeyFlag::PropagationMask;
         k.propagationMask = 1;
         k.blendStateMask = 0x0F;
         buildFragmentNosRecord(k, r);
       },
       {{200, 0x13}, {202, 1}, {203, 254}}},
      {"fragment propagation mask 2 takes the blend-state mask",
       [](NosRecord &r) {
         FragmentVariantKey k;
         k.flags = FragmentKeyFlag::PropagationMask;
         k.propagationMask = 2;
         k.blendStateMask = 0x0F;
         buildFragmentNosRecord(k, r);
       },
       {{202, 2}, {203, 0x0F}}},
      {"fragment blend-state bit alone: the propagation mask stays 0",
       [](NosRecord &r) {
         FragmentVariantKey k;
         // The flag BlendStateMask is enough to replace the default 254, whatever the propagation
         // mask is. The 7 has no flag of its own and is not stored.
         k.flags = FragmentKeyFlag::BlendStateMask;
         k.propagationMask = 7;
         k.blendStateMask = 0x01;
         buildFragmentNosRecord(k, r);
       },
       {{203, 0x01}}},
      {"fragment byte 201 from flag bytes 1 and 2",
       [](NosRecord &r) {
         FragmentVariantKey k;
         // The parts fill byte 201 exactly: bit 0, the mode 15 in bits 1-4 (0x1E) and the three
         // remaining flags in bits 5-7 (0xE0). The next row isolates the mode: 5 << 1 is 0x0A.
         k.flags = FragmentKeyFlag::Byte201Bit0 | 15ull << 11 | FragmentKeyFlag::AdvancedMsaa |
                   FragmentKeyFlag::MinSampleShadingWithCoverage | FragmentKeyFlag::MinSampleShading;
         buildFragmentNosRecord(k, r);
       },
       {{201, 0xFF}, {203, 254}}},
      {"fragment advanced mode 5 alone",
       [](NosRecord &r) {
         FragmentVariantKey k;
         k.flags = 5ull << 11;
         buildFragmentNosRecord(k, r);
       },
       {{201, 0x0A}, {203, 254}}},
      {"fragment options with byte 200 bit 6",
       [](NosRecord &r) {
         FragmentVariantKey k;
         k.flags = 0x40 | FragmentKeyFlag::YuvRenderTarget;
         // The key packs these fields differently from the record. The YUV format takes bits 0-2,
         // A bits 3-4 and B bits 5-6; C and D share the next byte as bits 0-4 and 5-6. The builder
         // has to unpack them and shift each to its new place.
         k.yuvAndOptionsAB = 0x02 | 3u << 3 | 1u << 5; // NV12, A 3, B 1
         k.optionsCD = 0x15 | 2u << 5;                 // C 21, D 2
         k.optionE = 9;
         buildFragmentNosRecord(k, r);
       },
       // A | B << 2 | C << 4 | D << 9 | E << 11 = 0x4D57
       {{200, 0x40}, {203, 254}, {204, 2}, {208, 0x57}, {209, 0x4D}}},
      {"fragment options and YUV format without their bits",
       [](NosRecord &r) {
         FragmentVariantKey k;
         // All field bits are set but no flag is, so neither the options nor the YUV format may
         // reach the record.
         k.yuvAndOptionsAB = 0x7F;
         k.optionsCD = 0x7F;
         k.optionE = 0x0F;
         buildFragmentNosRecord(k, r);
       },
       {{203, 254}}},
      {"fragment state value with and without its bit",
       [](NosRecord &r) {
         FragmentVariantKey k;
         k.flags = FragmentKeyFlag::StateValue;
         // The word is stored little-endian from byte 212, so 0xD4 comes first, and the state byte
         // follows at 216.
         k.stateWord = 0xA1B2C3D4;
         k.stateByte = 0x5E;
         buildFragmentNosRecord(k, r);
       },
       {{203, 254}, {212, 0xD4}, {213, 0xC3}, {214, 0xB2}, {215, 0xA1}, {216, 0x5E}}},
      {"fragment state value without its bit",
       [](NosRecord &r) {
         FragmentVariantKey k;
         k.stateWord = 0xA1B2C3D4;
         k.stateByte = 0x5E;
         buildFragmentNosRecord(k, r);
       },
       {{203, 254}}},
      {"compute: no default, indirect thread groups and the texture group",
       [](NosRecord &r) {
         ComputeVariantKey k;
         // Unlike a fragment record, the compute record has no 254 at byte 203; only the indirect
         // bit and the texture bytes are expected.
         k.flags = ComputeKeyFlag::IndirectThreadGroups | ComputeKeyFlag::TextureGroup;
         fillTexture(k.texture, 1, 1);
         buildComputeNosRecord(k, r);
       },
       ByteList{{196, 1}} + textureBytes(true, true)},
  };
  for (const Case &c : cases) {
    NosRecord record;
    // The builders must overwrite the whole record, defaults included, so old contents must not
    // show through in any byte.
    std::memset(record.bytes, 0xA5, sizeof record.bytes);
    c.build(record);
    EXPECT_EQ(differences(record, recordOf(c.expected)), "") << c.what;
  }
}

// The default of 0x30 is 3 << 4. A key with three control points and clamping on gives the same
// byte, while the hull row above, with 32, shows the count replacing the default: its 0x20B
// contains no 0x30.
TEST(VariantRecords, TheHullDefaultHoldsThreeControlPointsOnlyUntilTheKeyOverwritesIt) {
  NosRecord record;
  copyNosDefaults(record.bytes, 1);
  EXPECT_EQ(differences(record, recordOf({{196, 0x30}})), "");
  HullVariantKey key;
  key.flags = HullKeyFlag::ColorClamp | 3u << 4;
  buildHullNosRecord(key, record);
  EXPECT_EQ(differences(record, recordOf({{196, 0x30}})), "");
}

//===-- Record to key ------------------------------------------------------===//

bool sameTexture(const TextureConversionGroup &a, const TextureConversionGroup &b) {
  // The arrays are compared even where a flag is clear, so a rebuilt key that carries leftovers in
  // an unselected block does not pass.
  return a.planarFlag == b.planarFlag && a.conversionFlag == b.conversionFlag &&
         std::memcmp(a.planarFormats, b.planarFormats, sizeof a.planarFormats) == 0 &&
         std::memcmp(a.conversionModes, b.conversionModes, sizeof a.conversionModes) == 0 &&
         std::memcmp(a.swizzleModes, b.swizzleModes, sizeof a.swizzleModes) == 0;
}

// Builds a record from a key, then a key from the record. Some key bits have no place in the
// record, so the inverse builders take them from the metadata, and each test has to set metadata
// that matches its key.
class RecordToKey : public ::testing::Test {
protected:
  ShaderMetadataImpl metadata{0};
};

TEST_F(RecordToKey, AVertexKeyComesBackWithEveryCarriedField) {
  VertexVariantKey key;
  key.flags = VertexKeyFlag::AttributeConversion | VertexKeyFlag::ProgramProperty | VertexKeyFlag::UserClipPlanes |
              VertexKeyFlag::TextureGroup;
  // Each attribute gets its own non-zero format, from 3 upwards, so a shifted or shortened copy is
  // detected.
  for (uint32_t i = 0; i < kConvertedAttributeCount; ++i)
    key.attributeFormats[i] = uint8_t(i + 3);
  key.userClipPlaneMask = 0xC3;
  fillTexture(key.texture, 1, 1);
  // Bit 2 here is what restores ProgramProperty in the rebuilt key, because the record does not
  // hold it.
  metadata.mStageProperties.bytes[0] = 1u << 2;
  NosRecord record;
  buildVertexNosRecord(key, record);
  VertexVariantKey back;
  vertexKeyFromNosRecord(back, record, metadata);
  EXPECT_EQ(back.flags, key.flags);
  EXPECT_EQ(std::memcmp(back.attributeFormats, key.attributeFormats, sizeof key.attributeFormats), 0);
  EXPECT_EQ(back.userClipPlaneMask, key.userClipPlaneMask);
  EXPECT_TRUE(sameTexture(back.texture, key.texture));

  // Colour clamping on, no program property and no texture group.
  key = VertexVariantKey{};
  key.flags = VertexKeyFlag::ColorClamp;
  metadata.mStageProperties.bytes[0] = 0;
  buildVertexNosRecord(key, record);
  // The rebuilt key is reused from the first half, so its old flags must be replaced and not added
  // to.
  vertexKeyFromNosRecord(back, record, metadata);
  EXPECT_EQ(back.flags, VertexKeyFlag::ColorClamp);
}

TEST_F(RecordToKey, AFragmentKeyComesBackWithEveryCarriedField) {
  FragmentVariantKey key;
  // The 0x53 includes bit 6, which selects options A to E; without it they would be left out of
  // the record and could not come back.
  key.flags = 0x53 | FragmentKeyFlag::PropagationMask | FragmentKeyFlag::Byte201Bit0 |
              FragmentKeyFlag::BlendStateMask | 9ull << 11 | FragmentKeyFlag::MinSampleShading |
              FragmentKeyFlag::YuvRenderTarget | FragmentKeyFlag::StateValue | FragmentKeyFlag::TextureGroup;
  key.propagationMask = 3;
  key.blendStateMask = 0x06;
  key.yuvAndOptionsAB = 0x03 | 2u << 3 | 3u << 5;
  key.optionsCD = 0x11 | 1u << 5;
  key.optionE = 0x0C;
  key.stateWord = 0x01020304;
  key.stateByte = 0x77;
  fillTexture(key.texture, 1, 1);
  // Byte 4 bits 1, 2, 3 and 5: blend-state mask, propagation mask, state
  // value and YUV format present.
  metadata.mStageProperties.bytes[0] = 0x2E;
  NosRecord record;
  buildFragmentNosRecord(key, record);
  FragmentVariantKey back;
  fragmentKeyFromNosRecord(back, record, metadata);
  EXPECT_EQ(back.flags, key.flags);
  EXPECT_EQ(back.propagationMask, key.propagationMask);
  EXPECT_EQ(back.blendStateMask, key.blendStateMask);
  EXPECT_EQ(back.yuvAndOptionsAB, key.yuvAndOptionsAB);
  EXPECT_EQ(back.optionsCD, key.optionsCD);
  EXPECT_EQ(back.optionE, key.optionE);
  EXPECT_EQ(back.stateWord, key.stateWord);
  EXPECT_EQ(back.stateByte, key.stateByte);
  EXPECT_TRUE(sameTexture(back.texture, key.texture));

  // Without the metadata's state bit the record's state fields stay out.
  metadata.mStageProperties.bytes[0] = 0x26;
  // The rebuilt key still holds the state word and byte of the first call, and the record still
  // contains them. The checks therefore show that clear metadata bit 3 (0x2E became 0x26) actively
  // resets the fields.
  fragmentKeyFromNosRecord(back, record, metadata);
  EXPECT_EQ(back.flags & FragmentKeyFlag::StateValue, 0u);
  EXPECT_EQ(back.stateWord, 0u);
  EXPECT_EQ(back.stateByte, 0u);
}

// For hull keys, ProgramProperty comes back from the packed flag InternalStage and not from a
// stage-property bit. The two cases also cover both clamp states, two topologies, and the
// control-point counts 63 and 3.
TEST_F(RecordToKey, AHullKeyComesBackWithEveryCarriedField) {
  struct Case {
    uint32_t flags;
    uint16_t packed;
  } cases[] = {
      {HullKeyFlag::IsolinesTopology | HullKeyFlag::Bit3 | 63u << 4 | HullKeyFlag::ProgramProperty,
       PackedFlag::InternalStage},
      {HullKeyFlag::ColorClamp | HullKeyFlag::TriangleTopology | 3u << 4 | HullKeyFlag::TextureGroup, 0},
  };
  for (const Case &c : cases) {
    HullVariantKey key;
    key.flags = c.flags;
    // Without the texture group the key's block stays at its initial state, which is also what the
    // rebuilt key must show.
    if (c.flags & HullKeyFlag::TextureGroup)
      fillTexture(key.texture, 1, 0);
    metadata.mPackedFlags = c.packed;
    NosRecord record;
    buildHullNosRecord(key, record);
    HullVariantKey back;
    hullKeyFromNosRecord(back, record, metadata);
    EXPECT_EQ(back.flags, key.flags) << std::hex << c.flags;
    EXPECT_EQ(back.texture.planarFlag, key.texture.planarFlag);
    // Compares 32 formats of four bytes. The modes are not compared, since fillTexture wrote them
    // with the conversion flag clear and the record does not carry them back.
    EXPECT_EQ(std::memcmp(back.texture.planarFormats, key.texture.planarFormats, 128), 0);
  }
}

//===-- Order and fast test ------------------------------------------------===//

// Pairs of keys that are one variant (neither orders before the other and
// the fast test passes) or two (a orders before b, the fast test fails).
template <typename Key> struct KeyPair {
  const char *what;
  std::function<void(Key &, Key &)> make;
  // True means that a must order before b, so make has to leave the smaller value in a. False
  // means one variant.
  bool apart;
};

// Stricter than an equality check: it fixes the direction of the order too. Since b must not order
// first in any pair, a reversed comparison fails as well as a missing one.
template <typename Key> void checkPairs(const std::vector<KeyPair<Key>> &pairs) {
  for (const auto &p : pairs) {
    Key a, b;
    p.make(a, b);
    EXPECT_EQ(a < b, p.apart) << p.what;
    EXPECT_FALSE(b < a) << p.what;
    EXPECT_EQ(fastEqual(a, b), !p.apart) << p.what;
    EXPECT_EQ(fastEqual(b, a), !p.apart) << p.what;
    // A key must match itself and must not order before itself; the second is required of any
    // std::map comparison.
    EXPECT_TRUE(fastEqual(a, a)) << p.what;
    EXPECT_FALSE(a < a) << p.what;
  }
}

// Each dependent field appears with its flag set and with it clear, or, for the blend-state mask,
// with a propagation mask on either side of the threshold. The YUV format has no flag and splits
// variants on its own, although the builder stores it only when its flag is set.
TEST(VariantKeyOrder, FragmentKeysOrderByTheFieldsTheirFlagsSelect) {
  checkPairs<FragmentVariantKey>({
      {"flag bytes 3-7 alone", [](FragmentVariantKey &, FragmentVariantKey &b) { b.flags = 1ull << 40; }, true},
      {"blend-state mask beside propagation mask 1",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.flags = b.flags = FragmentKeyFlag::PropagationMask;
         a.propagationMask = b.propagationMask = 1;
         a.blendStateMask = 1;
         b.blendStateMask = 2;
       },
       false},
      {"blend-state mask beside propagation mask 2",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         // From 2 upwards the propagation mask selects the blend-state mask, just as in
         // buildFragmentNosRecord. The two rules have to agree, or keys with different records
         // would share one variant.
         a.flags = b.flags = FragmentKeyFlag::PropagationMask;
         a.propagationMask = b.propagationMask = 2;
         a.blendStateMask = 1;
         b.blendStateMask = 2;
       },
       true},
      {"propagation mask without its flag",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.propagationMask = 1;
         b.propagationMask = 2;
       },
       false},
      {"the YUV format is always compared",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.yuvAndOptionsAB = 1;
         b.yuvAndOptionsAB = 2;
       },
       true},
      {"option E without byte 0 bit 6",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.optionE = 1;
         b.optionE = 2;
       },
       false},
      {"option E with byte 0 bit 6",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.flags = b.flags = FragmentKeyFlag::Options;
         a.optionE = 1;
         b.optionE = 2;
       },
       true},
      {"state byte with its flag",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.flags = b.flags = FragmentKeyFlag::StateValue;
         a.stateByte = 1;
         b.stateByte = 2;
       },
       true},
      {"state word without its flag",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.stateWord = 1;
         b.stateWord = 2;
       },
       false},
      {"swizzle modes with the conversion flag",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         // Unit 31 is the last swizzle mode, so a comparison that stops short of the end of the
         // block would miss it.
         a.flags = b.flags = FragmentKeyFlag::TextureGroup;
         a.texture.conversionFlag = b.texture.conversionFlag = 1;
         b.texture.swizzleModes[31] = 1;
       },
       true},
      {"planar formats with a planar byte of 2 (any non-zero byte counts)",
       [](FragmentVariantKey &a, FragmentVariantKey &b) {
         a.flags = b.flags = FragmentKeyFlag::TextureGroup;
         // The planar byte counts as a truth value: 2 selects the formats as 1 does, so a test for
         // bit 0 or for equality with 1 would be too narrow.
         a.texture.planarFlag = b.texture.planarFlag = 2;
         b.texture.planarFormats[4] = 1;
       },
       true},
  });
}

// The stages share the texture rules but place their flags at different bits, so each key type
// needs rows of its own.
TEST(VariantKeyOrder, OtherStagesOrderByTheFieldsTheirFlagsSelect) {
  checkPairs<VertexVariantKey>({
      {"formats without attribute conversion",
       [](VertexVariantKey &, VertexVariantKey &b) { b.attributeFormats[3] = 2; }, false},
      {"formats with attribute conversion",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::AttributeConversion;
         b.attributeFormats[3] = 2;
       },
       true},
      {"mask with user clip planes",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::UserClipPlanes;
         b.userClipPlaneMask = 1;
       },
       true},
      {"swizzle modes alone",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         a.texture.conversionFlag = b.texture.conversionFlag = 1;
         b.texture.swizzleModes[0] = 1;
       },
       true},
      {"swizzle modes with a conversion byte of 2 (any non-zero byte counts)",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         a.texture.conversionFlag = b.texture.conversionFlag = 2;
         b.texture.swizzleModes[0] = 1;
       },
       true},
      {"planar formats with a planar byte of 2",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         a.texture.planarFlag = b.texture.planarFlag = 2;
         b.texture.planarFormats[5] = 3;
       },
       true},
      {"swizzle modes without the conversion flag",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         // The group is selected but its conversion flag stays 0, so the swizzle modes remain
         // hidden; both levels must be set.
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         b.texture.swizzleModes[0] = 1;
       },
       false},
      {"planar formats without the planar flag",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         b.texture.planarFormats[5] = 3;
       },
       false},
      {"planar formats with the planar flag",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         a.flags = b.flags = VertexKeyFlag::TextureGroup;
         a.texture.planarFlag = b.texture.planarFlag = 1;
         b.texture.planarFormats[5] = 3;
       },
       true},
      {"texture group without its flag",
       [](VertexVariantKey &a, VertexVariantKey &b) {
         // The reverse case: the planar flag is set but the key's group flag is not, and the outer
         // one decides.
         a.texture.planarFlag = b.texture.planarFlag = 1;
         b.texture.planarFormats[5] = 3;
       },
       false},
  });
  checkPairs<GeometryVariantKey>({
      {"mask without user clip planes", [](GeometryVariantKey &, GeometryVariantKey &b) { b.userClipPlaneMask = 4; },
       false},
      {"mask with user clip planes",
       [](GeometryVariantKey &a, GeometryVariantKey &b) {
         a.flags = b.flags = GeometryKeyFlag::UserClipPlanes;
         b.userClipPlaneMask = 4;
       },
       true},
  });
  checkPairs<DomainVariantKey>({
      {"mask with bit 1 only (a control point bit)",
       [](DomainVariantKey &a, DomainVariantKey &b) {
         // In the domain key bit 1 belongs to the control-point count and clip planes are at bit
         // 7. A comparison that tested the wrong bit would read the mask here and split the pair.
         a.flags = b.flags = 1u << 1;
         b.userClipPlaneMask = 4;
       },
       false},
      {"mask with bit 7",
       [](DomainVariantKey &a, DomainVariantKey &b) {
         a.flags = b.flags = DomainKeyFlag::UserClipPlanes;
         b.userClipPlaneMask = 4;
       },
       true},
      {"conversion modes with bit 8",
       [](DomainVariantKey &a, DomainVariantKey &b) {
         a.flags = b.flags = DomainKeyFlag::TextureGroup;
         a.texture.conversionFlag = b.texture.conversionFlag = 1;
         b.texture.conversionModes[2] = 1;
       },
       true},
  });
  checkPairs<HullVariantKey>({
      {"control point count", [](HullVariantKey &a, HullVariantKey &b) { a.flags = 3u << 4, b.flags = 4u << 4; },
       true},
      {"planar formats with bit 11",
       [](HullVariantKey &a, HullVariantKey &b) {
         // Only one format differs, 0 against 1, and it counts because both the group flag and the
         // planar byte are set.
         a.flags = b.flags = HullKeyFlag::TextureGroup;
         a.texture.planarFlag = b.texture.planarFlag = 1;
         b.texture.planarFormats[0] = 1;
       },
       true},
  });
  checkPairs<ComputeVariantKey>({
      {"indirect thread groups", [](ComputeVariantKey &, ComputeVariantKey &b) { b.flags = 1; }, true},
      {"planar formats without bit 1",
       [](ComputeVariantKey &a, ComputeVariantKey &b) {
         // The planar byte alone is not enough for compute either: with the group flag clear, the
         // whole block is ignored.
         a.texture.planarFlag = b.texture.planarFlag = 1;
         b.texture.planarFormats[0] = 1;
       },
       false},
  });
}

// Uses the order as the variant cache would. Keys a and b differ in a selected swizzle mode and
// need separate entries, while c differs from a only in a format that no flag selects.
TEST(VariantKeyOrder, AVariantMapKeepsKeysThatDifferOnlyInSwizzleModesApart) {
  std::map<FragmentVariantKey, int> variants;
  FragmentVariantKey a;
  a.flags = FragmentKeyFlag::TextureGroup;
  a.texture.conversionFlag = 1;
  FragmentVariantKey b = a;
  b.texture.swizzleModes[7] = 1;
  FragmentVariantKey c = a;
  c.texture.planarFormats[7] = 2; // no planar flag: the same variant as a
  variants[a] = 1;
  variants[b] = 2;
  // Finds the entry of a, because neither key orders before the other, and overwrites its 1 with
  // 3. The map therefore holds two entries, and looking up a returns 3.
  variants[c] = 3;
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[a], 3);
  EXPECT_EQ(variants[b], 2);
}

} // namespace
} // namespace qa
