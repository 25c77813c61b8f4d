// The parts of bindless handles that need no GPU: the value and key
// encodings, the descriptor hash, the border-colour palette match and the
// index counters.
#include "core/resources/BindlessHandles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Copies the representation, not the number, so 1.0f gives 0x3F800000. Going through memcpy avoids
// reading a float through an integer pointer, which the language leaves undefined.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A key keeps the sampler index in its upper 32 bits and the surface index in its lower 32. The
// value packs the same pair: the surface index starts at bit 12 in both layouts, while the sampler
// index starts at bit 38 in the shared layout and at bit 36 in the separate one, which also sets
// bit 32.
TEST(BindlessHandleValues, EncodeBothSamplerLayoutsAndRefuseMalformedValues) {
  const uint64_t key = uint64_t(2) << 32 | 1;
  // Sampler 2 with surface 1 gives 0x8000001000.
  EXPECT_EQ(handleValueOfKey(key, false), (uint64_t(2) << 38) | (uint64_t(1) << 12));
  const uint64_t separate = uint64_t(37) << 32 | 1;
  EXPECT_EQ(handleValueOfKey(separate, true), (uint64_t(37) << 36) | (uint64_t(1) << 32) | (uint64_t(1) << 12));
  // An image handle has no sampler, so the upper half of its key is 0 and only bit 32 and the
  // surface index appear: 0x100007000. Key 0 must not get bit 32, or the absence of a handle would
  // look like a handle.
  EXPECT_EQ(handleValueOfKey(7, true), (uint64_t(1) << 32) | (uint64_t(7) << 12)) << "an image handle";
  EXPECT_EQ(handleValueOfKey(0, true), 0u) << "no handle";

  struct Case {
    const char* what;
    uint64_t value;
    bool separate;
    uint64_t key;
  };
  // A refused value decodes to key 0, the same as no handle, so one test for zero covers both. In
  // the shared layout 20 surface bits and 26 sampler bits leave bits 0 to 11 and 32 to 37 unused.
  // Bit 37 is malformed there, yet it belongs to the sampler index in the separate layout.
  const Case cases[] = {
      {"shared layout round trip", (uint64_t(2) << 38) | (uint64_t(1) << 12), false, key},
      {"separate layout round trip", (uint64_t(37) << 36) | (uint64_t(1) << 32) | (uint64_t(1) << 12), true, separate},
      {"the largest indexes", (uint64_t(0x3FFFFFF) << 38) | (uint64_t(0xFFFFF) << 12), false,
       uint64_t(0x3FFFFFF) << 32 | 0xFFFFF},
      {"bit 0 set", (uint64_t(1) << 12) | 1, false, 0},
      {"bit 11 set", (uint64_t(1) << 12) | 0x800, true, 0},
      {"a reserved bit of the shared layout", (uint64_t(1) << 35) | (uint64_t(1) << 12), false, 0},
      {"bit 37 in the shared layout", (uint64_t(1) << 37) | (uint64_t(1) << 12), false, 0},
      {"a reserved bit of the separate layout", (uint64_t(1) << 34) | (uint64_t(1) << 12), true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(handleKeyOfValue(c.value, c.separate), c.key) << c.what;
}

// The expected hashes are literals, so a change to the start words or to a mix step fails here
// instead of passing unnoticed.
TEST(BindlessDescriptorHash, MatchesTheMixComputedWordByWord) {
  // Computed separately from the three start words and the mix steps.
  struct Case {
    std::vector<uint32_t> words;
    uint64_t hash;
  };
  const Case cases[] = {
      {{}, 0x71374491b5c0fbcfull},
      {{0, 7, 0, 0, 0, 0}, 0x7a6a045c991cb285ull},
      {{1, 7, 3, 0, 0, 0}, 0xecad0c254149a91dull},
      {{2, 7, 1, 1, 2, 0x8058}, 0xa12a2b2455f4ac6cull},
      {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0x3de16a455df31a51ull},
      {{0x12345678}, 0x816f2fdbc9f1a910ull},
  };
  // For the empty list data() may be null, so the hash must not read through the pointer when the
  // count is 0.
  for (const Case& c : cases)
    EXPECT_EQ(hashBindlessWords(c.words.data(), uint32_t(c.words.size())), c.hash) << c.words.size() << " words";
}

// Float colours match entries 0 to 3 and integer colours entries from 4 up, with -1 for no match.
// The flag decides how the same bits are read: four zero words are entry 0 as floats and entry 4
// as integers.
TEST(BindlessBorderPalette, FloatColoursCompareAsFloatsIntegersBitForBit) {
  struct Case {
    const char* what;
    uint32_t border[4];
    bool integer;
    int32_t entry;
  };
  // Negative zero has its sign bit set, so comparing bits would miss opaque black; comparing
  // floats finds entry 1.
  const uint32_t one = bitsOf(1.0f), half = bitsOf(0.5f), negativeZero = bitsOf(-0.0f);
  // A quiet NaN. It is unequal to everything, itself included, so no float entry can match it.
  const uint32_t nan = 0x7FC00000;
  const Case cases[] = {
      {"transparent black", {0, 0, 0, 0}, false, 0},
      {"opaque black", {0, 0, 0, one}, false, 1},
      {"transparent white", {one, one, one, 0}, false, 2},
      {"opaque white", {one, one, one, one}, false, 3},
      {"negative zero equals zero", {negativeZero, 0, 0, one}, false, 1},
      {"grey matches nothing", {half, half, half, one}, false, -1},
      {"NaN matches nothing", {nan, nan, nan, nan}, false, -1},
      {"integer opaque black", {0, 0, 0, 1}, true, 5},
      {"integer transparent black", {0, 0, 0, 0}, true, 4},
      {"integer white", {1, 1, 1, 1}, true, 7},
      {"float bits of one are no integer one", {one, one, one, one}, true, -1},
      {"integer one is no float one", {1, 1, 1, 1}, false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(borderPaletteIndex(c.border, c.integer), c.entry) << c.what;
}

// Each counter stores the last index it gave out and steps before returning, so a fresh surface
// counter at 0 gives 1. Index 0 is the null entry and doubles as the failure result, which is why
// a counter must stop at its maximum and never wrap.
TEST(BindlessHandleTable, CountersStopBeforeTheNullEntryWraps) {
  BindlessHandleTable* table = createBindlessHandleTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->allocateSurfaceIndex(), 1u);
  EXPECT_EQ(table->allocateSamplerIndex(false), 2u) << "without the separate heap samplers share the counter";
  // This draws from the sampler counter, so the two indexes already taken from the surface counter
  // do not affect it.
  EXPECT_EQ(table->allocateSamplerIndex(true), 37u) << "sampler indexes up to 36 are reserved";

  // One below the maximum, to show that the maximum itself is still given out before the zeros
  // begin.
  table->nextSurfaceIndex = kMaxBindlessSurfaceIndex - 1;
  EXPECT_EQ(table->allocateSurfaceIndex(), kMaxBindlessSurfaceIndex);
  EXPECT_EQ(table->allocateSurfaceIndex(), 0u);
  // A sampler without the separate heap fails too, because it depends on the same exhausted
  // counter.
  EXPECT_EQ(table->allocateSamplerIndex(false), 0u);
  EXPECT_EQ(table->nextSurfaceIndex, kMaxBindlessSurfaceIndex) << "an exhausted counter stays exhausted";

  table->nextSamplerIndex = kMaxBindlessSamplerIndex - 1;
  EXPECT_EQ(table->allocateSamplerIndex(true), kMaxBindlessSamplerIndex);
  EXPECT_EQ(table->allocateSamplerIndex(true), 0u);
  destroyBindlessHandleTable(nullptr, table);
}

// One handle is recorded in several maps: by texture, by sampler if it has one, and by key in
// handleInfo. The entries are put in by hand, so no context is needed. Each release must clear the
// handles of its name from the maps and leave the others alone.
TEST(BindlessHandleTable, ReleasesForgetTheHandlesOfOneName) {
  BindlessHandleTable* table = createBindlessHandleTable();
  ASSERT_NE(table, nullptr);
  TextureHandleEntry entry{};
  entry.surfaceIndex = 1;
  // Both keys share surface index 1 and differ in the sampler half, 2 and 3, as one texture uses a
  // single surface entry for all its sampler states.
  ASSERT_NE(entry.handles.insert(11, 0x200000001ull), nullptr);
  ASSERT_NE(entry.handles.insert(12, 0x300000001ull), nullptr);
  ASSERT_NE(table->handlesByTexture.insert(5, entry), nullptr);
  HandleKeySet keys{};
  ASSERT_NE(keys.insert(0x300000001ull, 1), nullptr);
  ASSERT_NE(table->handlesBySampler.insert(9, keys), nullptr);
  const HandleInfo own{HandleKind::Texture, 5, 0, 0, 0, 0, 0};
  // This handle belongs to texture 5 and sampler 9 together, so releasing the sampler alone is
  // enough to end it.
  const HandleInfo withSampler{HandleKind::TextureSampler, 5, 9, 0, 0, 0, 0};
  const HandleInfo other{HandleKind::Texture, 6, 0, 0, 0, 0, 0};
  table->handleInfo.insert(0x200000001ull, own);
  table->handleInfo.insert(0x300000001ull, withSampler);
  table->handleInfo.insert(0x400000002ull, other);

  EXPECT_TRUE(table->isTextureReferenced(5));
  EXPECT_TRUE(table->isSamplerReferenced(9));
  table->releaseSamplerHandles(9);
  EXPECT_FALSE(table->isSamplerReferenced(9));
  EXPECT_EQ(table->handleInfo.find(0x300000001ull), nullptr);
  EXPECT_NE(table->handleInfo.find(0x200000001ull), nullptr) << "the texture's own handle stays";
  table->releaseTextureHandles(5);
  EXPECT_FALSE(table->isTextureReferenced(5));
  EXPECT_EQ(table->handleInfo.find(0x200000001ull), nullptr);
  EXPECT_NE(table->handleInfo.find(0x400000002ull), nullptr) << "another texture's handle stays";
  // Nothing here was allocated through the counter, so it starts at 0, and neither release may
  // move it.
  EXPECT_EQ(table->nextSurfaceIndex, 0u) << "indexes are never handed back";
  destroyBindlessHandleTable(nullptr, table);
}

} // namespace
} // namespace qa
