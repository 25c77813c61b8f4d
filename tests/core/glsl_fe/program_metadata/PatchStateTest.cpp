// Tessellation patch parameters and the primitive bounding box: defaults,
// range checks, change marking and the mirrored level order.
#include "core/glsl_fe/program_metadata/PatchState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

// Setters that change a stored value are expected to add bits 41 and 51 together to the caller's
// flag word; no test expects one without the other.
constexpr uint64_t kBit41 = 1ull << 41;
constexpr uint64_t kBit51 = 1ull << 51;
// Set before each checked call so that a setter which overwrites the flag word, instead of adding
// its bits to it, fails the comparison.
constexpr uint64_t kUnrelatedFlag = 1ull << 3;

class PatchStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fill comes before the defaults so that a field the initialiser skips reads as 0xA5
    // bytes, not as a lucky zero, and so that words it must not touch can be recognised
    // afterwards.
    std::memset(&state, 0xA5, sizeof(state));
    initDefaultStateRecord(state);
  }

  // The six levels in hardware order, read independently of the setters.
  void expectReversed(const float (&expected)[6]) const {
    // Slots 0 and 1 hold inner levels 1 and 0; slots 2 to 5 hold outer levels 3 down to 0. NaN
    // never compares equal, so the NaN test reads its slot directly.
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(state.mReversedLevels[k], expected[k]) << "reversed level " << k;
  }

  PatchAndBoundingBoxState state;
  uint64_t flags = kUnrelatedFlag;
};

TEST_F(PatchStateTest, FreshRecordHoldsGlDefaultsAndKeepsOtherWords) {
  EXPECT_EQ(state.leadingByte, 0u);
  EXPECT_EQ(state.secondByte, 0u);
  EXPECT_EQ(state.mPatchVertices, 3u);
  for (float level : state.mDefaultInnerLevel)
    EXPECT_EQ(level, 1.0f);
  for (float level : state.mDefaultOuterLevel)
    EXPECT_EQ(level, 1.0f);
  expectReversed({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  const float boxMin[4] = {-1.0f, -1.0f, -1.0f, 1.0f};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(state.mBoundingBoxMin[c], boxMin[c]);
    EXPECT_EQ(state.mBoundingBoxMax[c], 1.0f);
  }
  EXPECT_EQ(state.trailingWords[0], 1u);
  EXPECT_EQ(state.trailingWords[1], 0u);
  for (uint32_t word : state.otherWords)
    EXPECT_EQ(word, 0xA5A5A5A5u) << "words owned elsewhere are left alone";
}

TEST_F(PatchStateTest, PatchVerticesRangeAndChangeMarking) {
  struct Case {
    uint32_t n;
    bool accepted;
    uint32_t stored;
    // Separate from accepted: setting 3 on a fresh record succeeds but changes nothing, so it must
    // not mark.
    bool marks;
  } cases[] = {
      {0, false, 3, false}, {33, false, 3, false}, {0xFFFFFFFFu, false, 3, false},
      {3, true, 3, false},  {1, true, 1, true},    {32, true, 32, true},
  };
  for (const Case &c : cases) {
    // Restores the stored 3 so that no row depends on the one before it. SetUp leaves the flags
    // alone, hence the separate reset.
    SetUp();
    flags = kUnrelatedFlag;
    EXPECT_EQ(PatchAndBoundingBoxState::setPatchVertices(state, flags, c.n), c.accepted) << c.n;
    EXPECT_EQ(state.mPatchVertices, c.stored) << c.n;
    const uint64_t expected = kUnrelatedFlag | (c.marks ? kBit41 | kBit51 : 0);
    EXPECT_EQ(flags, expected) << c.n;
  }
}

TEST_F(PatchStateTest, LevelsMirrorIntoReversedOrder) {
  PatchAndBoundingBoxState::setDefaultOuterLevel(state, flags, 1, 4.0f);
  EXPECT_EQ(state.mDefaultOuterLevel[1], 4.0f);
  // Outer level 1 lands in slot 2 + (3 - 1) = 4.
  expectReversed({1.0f, 1.0f, 1.0f, 1.0f, 4.0f, 1.0f});
  EXPECT_EQ(flags, kUnrelatedFlag | kBit41 | kBit51);

  // Only the flags are cleared. The 4.0 written above stays and shows up again in slot 4 below.
  flags = 0;
  PatchAndBoundingBoxState::setDefaultOuterLevel(state, flags, 3, 7.0f);
  PatchAndBoundingBoxState::setDefaultInnerLevel(state, flags, 0, 2.0f);
  PatchAndBoundingBoxState::setDefaultInnerLevel(state, flags, 1, 3.0f);
  expectReversed({3.0f, 2.0f, 7.0f, 1.0f, 4.0f, 1.0f});
  EXPECT_EQ(flags, kBit41 | kBit51);
}

TEST_F(PatchStateTest, UnchangedOrOutOfRangeLevelsMarkNothing) {
  // The first two calls store the value already there; the last two use the first index past the
  // two inner and four outer levels.
  PatchAndBoundingBoxState::setDefaultInnerLevel(state, flags, 0, 1.0f);
  PatchAndBoundingBoxState::setDefaultOuterLevel(state, flags, 2, 1.0f);
  PatchAndBoundingBoxState::setDefaultInnerLevel(state, flags, 2, 5.0f);
  PatchAndBoundingBoxState::setDefaultOuterLevel(state, flags, 4, 5.0f);
  EXPECT_EQ(flags, kUnrelatedFlag);
  expectReversed({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  for (uint32_t word : state.otherWords)
    EXPECT_EQ(word, 0xA5A5A5A5u);
}

TEST_F(PatchStateTest, NaNLevelCountsAsChangeEveryTime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second round is the point: NaN differs even from itself, so storing it over itself still
  // counts as a change.
  for (int round = 0; round < 2; ++round) {
    flags = 0;
    PatchAndBoundingBoxState::setDefaultInnerLevel(state, flags, 1, nan);
    EXPECT_EQ(flags, kBit41 | kBit51) << "round " << round;
    EXPECT_TRUE(std::isnan(state.mDefaultInnerLevel[1]));
    EXPECT_TRUE(std::isnan(state.mReversedLevels[0]));
  }
}

TEST_F(PatchStateTest, BoundingBoxStoresCornersWithoutMarking) {
  // Eight distinct values, lower corner first, so that a swapped component or corner shows.
  PatchAndBoundingBoxState::setBoundingBox(state, -2.0f, -3.0f, -4.0f, 0.5f, 5.0f, 6.0f, 7.0f, 8.0f);
  const float lower[4] = {-2.0f, -3.0f, -4.0f, 0.5f};
  const float upper[4] = {5.0f, 6.0f, 7.0f, 8.0f};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(state.mBoundingBoxMin[c], lower[c]);
    EXPECT_EQ(state.mBoundingBoxMax[c], upper[c]);
  }
  EXPECT_EQ(flags, kUnrelatedFlag);
}

} // namespace
} // namespace qa
