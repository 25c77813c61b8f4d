// The simulated GPU's colour aux surfaces: a fast clear leaves the main
// memory as it was while every texel of the cleared units reads as the
// state's clear colour; a resolve stores that colour into the main memory
// of the cleared tiles only; a write into a cleared tile keeps the clear
// colour around the written texel; levels that share a tile keep their
// own clears; a state whose aux mode is not a colour one reads the main
// memory alone; a read of the stored bytes sees a cleared tile's colour. The expected bytes are GL's
// conversions of the clear colour (0.2 * 255 rounds to 51, sRGB 0.5
// encodes to 188).
#include "platform/gpu/surface/AuxSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa::gpu {
namespace {

constexpr uint64_t MainAddress = 0x100000, AuxAddress = 0x200000;

uint32_t floatBits(float V) {
  uint32_t W;
  std::memcpy(&W, &V, 4);
  return W;
}

/// A 2D tall-tiled render-target state over MainAddress, its aux surface
/// at AuxAddress, with \p AuxMode and the clear colour \p Clear.
struct StateSpec {
  uint32_t Format = 199, Width = 128, Height = 64, Pitch = 512, Samples = 1, ArrayPitchRows = 0;
  uint32_t AuxMode = 1, Tiling = 3;
  uint32_t Clear[4] = {floatBits(0.2f), floatBits(0.4f), floatBits(0.6f), floatBits(1.0f)};
};

Surface surfaceOf(const StateSpec &Spec) {
  uint32_t D[16] = {};
  D[0] = 1u << 29 | Spec.Format << 18 | Spec.Tiling << 12;
  D[1] = Spec.ArrayPitchRows / 4;
  D[2] = (Spec.Width - 1) | (Spec.Height - 1) << 16;
  D[3] = Spec.Pitch - 1;
  const uint32_t Code = Spec.Samples == 16 ? 4 : Spec.Samples == 8 ? 3 : Spec.Samples == 4 ? 2 : Spec.Samples == 2;
  D[4] = Code << 3;
  D[6] = Spec.AuxMode;
  D[8] = uint32_t(MainAddress);
  D[10] = uint32_t(AuxAddress);
  std::memcpy(&D[12], Spec.Clear, sizeof Spec.Clear);
  return decodeSurfaceState(D);
}

/// Main and aux memory; the main bytes start as a pattern no clear
/// colour of the tests gives.
struct AuxFixture : ::testing::Test {
  std::vector<uint8_t> Main = std::vector<uint8_t>(256 * 1024), Aux = std::vector<uint8_t>(4096);
  GpuMemory Memory;
  void SetUp() override {
    for (size_t I = 0; I < Main.size(); ++I)
      Main[I] = uint8_t(I * 7 + 3);
    Memory = GpuMemory({{MainAddress, Main.size(), Main.data()}, {AuxAddress, Aux.size(), Aux.data()}});
  }
  /// The texel as the main memory holds it, aux aside.
  Texel plain(const Surface &S, uint32_t X, uint32_t Y, uint32_t Sample = 0) const {
    Surface Main = S;
    Main.AuxBase = 0;
    Texel T;
    EXPECT_TRUE(Main.read(Memory, X, Y, 0, 0, Sample, T));
    return T;
  }
  Texel read(const Surface &S, uint32_t X, uint32_t Y, uint32_t Sample = 0) const {
    Texel T;
    EXPECT_TRUE(S.read(Memory, X, Y, 0, 0, Sample, T));
    return T;
  }
  bool anyAuxMarked() const {
    for (uint8_t B : Aux)
      if (B)
        return true;
    return false;
  }
};

void expectColour(const Texel &T, float R, float G, float B, float A, const char *What) {
  EXPECT_NEAR(T.f(0), R, 1e-6) << What;
  EXPECT_NEAR(T.f(1), G, 1e-6) << What;
  EXPECT_NEAR(T.f(2), B, 1e-6) << What;
  EXPECT_NEAR(T.f(3), A, 1e-6) << What;
}

TEST(AuxOperations, ThePixelStageFieldsNameTheOperation) {
  const struct {
    uint32_t Dword6;
    AuxOperation Op;
  } Cases[] = {{0, AuxOperation::None},           {1u << 8, AuxOperation::FastClear},
               {1u << 6, AuxOperation::Resolve},   {3u << 6, AuxOperation::Resolve},
               {2u << 6, AuxOperation::None},      {0xFFu & ~(3u << 6), AuxOperation::None}};
  for (const auto &C : Cases)
    EXPECT_EQ(int(auxOperationOf(C.Dword6)), int(C.Op)) << std::hex << C.Dword6;
}

TEST(AuxOperations, UnitsFollowSamplesTilingAndTexelSize) {
  const struct {
    uint32_t Format, Samples, Tiling;
    AuxOperation Op;
    bool Has;
    uint32_t Width, Height;
  } Cases[] = {
      {199, 1, 3, AuxOperation::FastClear, true, 64, 32}, // 2048 bytes of 32-bit texels
      {199, 1, 3, AuxOperation::Resolve, true, 64, 32},
      {199, 1, 2, AuxOperation::FastClear, true, 128, 32}, // 4096 bytes
      {199, 1, 2, AuxOperation::Resolve, true, 128, 16},
      {0, 1, 3, AuxOperation::Resolve, true, 16, 32},     // 128-bit texels
      {199, 2, 3, AuxOperation::FastClear, true, 8, 2},
      {199, 4, 3, AuxOperation::Resolve, true, 8, 2},
      {199, 8, 3, AuxOperation::FastClear, true, 2, 2},
      {199, 16, 3, AuxOperation::FastClear, true, 1, 2},
      {199, 1, 0, AuxOperation::FastClear, false, 0, 0}, // linear: no aux
      {199, 1, 3, AuxOperation::None, false, 0, 0},
  };
  for (const auto &C : Cases) {
    StateSpec Spec;
    Spec.Format = C.Format;
    Spec.Samples = C.Samples;
    Spec.Tiling = C.Tiling;
    uint32_t Width = 0, Height = 0;
    EXPECT_EQ(auxUnitOf(surfaceOf(Spec), C.Op, Width, Height), C.Has) << C.Format << " " << C.Samples;
    EXPECT_EQ(Width, C.Width) << C.Format << " " << C.Samples << " " << C.Tiling;
    EXPECT_EQ(Height, C.Height) << C.Format << " " << C.Samples << " " << C.Tiling;
  }
}

TEST_F(AuxFixture, OnlyColourAuxModesWithAnAddressAreHonoured) {
  const struct {
    uint32_t Mode;
    bool Honoured;
  } Cases[] = {{0, false}, {1, true}, {3, false}, {5, true}};
  for (const auto &C : Cases) {
    StateSpec Spec;
    Spec.AuxMode = C.Mode;
    const Surface S = surfaceOf(Spec);
    EXPECT_EQ(S.AuxBase != 0, C.Honoured) << C.Mode;
    std::fill(Aux.begin(), Aux.end(), 1);
    const Texel Main = plain(S, 3, 3);
    const Texel Seen = read(S, 3, 3);
    EXPECT_EQ(std::memcmp(Seen.W, Main.W, sizeof Main.W) != 0, C.Honoured) << C.Mode;
  }
}

TEST_F(AuxFixture, AFastClearChangesWhatIsReadNotTheMainMemory) {
  const Surface S = surfaceOf(StateSpec());
  const std::vector<uint8_t> Before = Main;
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 0, 0, 0));
  EXPECT_EQ(Main, Before);
  for (const auto &At : {std::pair<uint32_t, uint32_t>{0, 0}, {63, 31}, {17, 9}})
    expectColour(read(S, At.first, At.second), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "inside unit 0");
  // Unit (0, 0) is 64 x 32 pixels: its neighbours keep the memory's texels.
  for (const auto &At : {std::pair<uint32_t, uint32_t>{64, 0}, {0, 32}}) {
    const Texel Main = plain(S, At.first, At.second), Seen = read(S, At.first, At.second);
    EXPECT_EQ(std::memcmp(Seen.W, Main.W, sizeof Main.W), 0) << At.first << "," << At.second;
  }
}

TEST_F(AuxFixture, AResolveStoresTheClearColourIntoClearedTilesOnly) {
  const Surface S = surfaceOf(StateSpec());
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 1, 1, 0));
  const Texel Outside = plain(S, 0, 0);
  for (uint32_t Y = 0; Y < 2; ++Y)
    for (uint32_t X = 0; X < 2; ++X)
      ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::Resolve, X, Y, 0));
  EXPECT_FALSE(anyAuxMarked());
  expectColour(plain(S, 64, 32), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "resolved");
  expectColour(plain(S, 127, 63), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "resolved corner");
  const Texel After = plain(S, 0, 0);
  EXPECT_EQ(std::memcmp(After.W, Outside.W, sizeof After.W), 0) << "a plain tile is not rewritten";
}

TEST_F(AuxFixture, AWriteIntoAClearedTileKeepsTheClearColourAroundIt) {
  const Surface S = surfaceOf(StateSpec());
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 0, 0, 0));
  ASSERT_TRUE(S.write(Memory, 5, 5, 0, 0, 0, Texel::ofFloats(1, 0, 0, 1)));
  expectColour(read(S, 5, 5), 1, 0, 0, 1, "written");
  expectColour(plain(S, 6, 5), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "its tile in memory");
  expectColour(read(S, 40, 20), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "the unit's other tile");
}

TEST_F(AuxFixture, AFootprintReadSeesClearedTexels) {
  const Surface S = surfaceOf(StateSpec());
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 0, 0, 0));
  const uint32_t X[2] = {63, 64}, Y[2] = {0, 1};
  Texel Out[4];
  ASSERT_TRUE(S.readFootprint(Memory, X, Y, 0, 0, Out));
  expectColour(Out[0], 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "cleared column");
  const Texel Main = plain(S, 64, 0);
  EXPECT_EQ(std::memcmp(Out[1].W, Main.W, sizeof Main.W), 0) << "plain column";
}

// The stored form of a texel (what a typed read of a format it cannot
// convert returns): the clear colour's bytes in a cleared tile, the main
// memory's elsewhere.
TEST_F(AuxFixture, AStoredReadGivesTheClearColoursBytesInAClearedTile) {
  const Surface S = surfaceOf(StateSpec());
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 0, 0, 0));
  Texel T;
  ASSERT_TRUE(S.readStored(Memory, 17, 9, 0, 0, 0, T));
  EXPECT_EQ(T.W[0], 0xFF996633u) << "51, 102, 153, 255 from the low byte";
  EXPECT_EQ(T.W[1] | T.W[2] | T.W[3], 0u);
  uint64_t Address = 0;
  ASSERT_TRUE(S.texelAddress(64, 0, 0, 0, 0, Address));
  uint32_t Stored;
  std::memcpy(&Stored, &Main[size_t(Address - MainAddress)], 4);
  ASSERT_TRUE(S.readStored(Memory, 64, 0, 0, 0, 0, T));
  EXPECT_EQ(T.W[0], Stored) << "outside the cleared unit";
  EXPECT_FALSE(S.readStored(Memory, 128, 0, 0, 0, 0, T)) << "past the surface";
}

TEST_F(AuxFixture, TheClearColourIsStoredAsTheFormatStoresIt) {
  StateSpec Srgb;
  Srgb.Format = 200;
  Srgb.Clear[0] = Srgb.Clear[1] = Srgb.Clear[2] = floatBits(0.5f);
  const Surface S = surfaceOf(Srgb);
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, 0, 0, 0));
  ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::Resolve, 0, 0, 0));
  EXPECT_EQ(Main[0], 188);
  EXPECT_EQ(Main[3], 255);

  StateSpec Integer;
  Integer.Format = 2; // four 32-bit unsigned channels
  Integer.Pitch = 2048;
  const uint32_t Words[4] = {7, 70000, 0, 0xFFFFFFFFu};
  std::memcpy(Integer.Clear, Words, sizeof Words);
  const Surface U = surfaceOf(Integer);
  ASSERT_TRUE(runAuxOperation(U, Memory, AuxOperation::FastClear, 0, 0, 0));
  const Texel T = read(U, 15, 31);
  EXPECT_EQ(std::memcmp(T.W, Words, sizeof Words), 0);
}

TEST_F(AuxFixture, AMultisampleClearCoversEverySampleOfItsPixels) {
  StateSpec Spec;
  Spec.Width = 16;
  Spec.Height = 4;
  Spec.Pitch = 128;
  Spec.Samples = 4;
  Spec.ArrayPitchRows = 32;
  const Surface S = surfaceOf(Spec);
  // Two units across and two down cover the 16 x 4 level.
  for (uint32_t Y = 0; Y < 2; ++Y)
    for (uint32_t X = 0; X < 2; ++X)
      ASSERT_TRUE(runAuxOperation(S, Memory, AuxOperation::FastClear, X, Y, 0));
  for (uint32_t Sample = 0; Sample < 4; ++Sample)
    expectColour(read(S, 15, 3, Sample), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "each sample");
  ASSERT_TRUE(S.write(Memory, 2, 1, 0, 0, 2, Texel::ofFloats(0, 1, 0, 1)));
  expectColour(read(S, 2, 1, 2), 0, 1, 0, 1, "the written sample");
  expectColour(read(S, 2, 1, 1), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "its neighbour sample");
}

/// A 16 x 16 mipmapped target one tile wide: every level lies in the
/// first tile, level 1 below level 0 and level 2 beside level 1.
struct SharedTileFixture : AuxFixture {
  Surface levelOf(uint32_t Level) const {
    StateSpec Spec;
    Spec.Width = Spec.Height = 16;
    Spec.Pitch = 128;
    Surface S = surfaceOf(Spec);
    S.Level = Level;
    return S;
  }
  Texel at(uint32_t Lod, uint32_t X, uint32_t Y, bool ThroughAux) const {
    Surface S = levelOf(Lod);
    if (!ThroughAux)
      S.AuxBase = 0;
    Texel T;
    EXPECT_TRUE(S.read(Memory, X, Y, 0, Lod, 0, T));
    return T;
  }
  static bool same(const Texel &A, const Texel &B) { return std::memcmp(A.W, B.W, sizeof A.W) == 0; }
};

TEST_F(SharedTileFixture, AClearOfOneLevelLeavesTheLevelsSharingItsTileAsTheyWere) {
  const Texel Level0 = at(0, 6, 5, false), Level2 = at(2, 1, 1, false);
  ASSERT_TRUE(runAuxOperation(levelOf(1), Memory, AuxOperation::FastClear, 0, 0, 0));
  expectColour(at(1, 7, 7, true), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "the cleared level");
  EXPECT_TRUE(same(at(0, 6, 5, true), Level0)) << "level 0 reads its memory";
  EXPECT_TRUE(same(at(2, 1, 1, true), Level2)) << "level 2 reads its memory";

  // A write into level 0 settles level 1's clear, not level 0's texels.
  ASSERT_TRUE(levelOf(0).write(Memory, 5, 5, 0, 0, 0, Texel::ofFloats(1, 0, 0, 1)));
  EXPECT_FALSE(anyAuxMarked());
  EXPECT_TRUE(same(at(0, 6, 5, false), Level0)) << "level 0's neighbour in memory";
  EXPECT_TRUE(same(at(2, 1, 1, false), Level2)) << "level 2 in memory";
  expectColour(at(1, 0, 0, false), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "level 1 in memory");
  expectColour(at(1, 7, 7, false), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "level 1's corner");
}

TEST_F(SharedTileFixture, ResolvesAndClearsOfAnotherLevelKeepEachLevelsClear) {
  const Texel Level0 = at(0, 15, 15, false);
  ASSERT_TRUE(runAuxOperation(levelOf(1), Memory, AuxOperation::FastClear, 0, 0, 0));
  // A resolve of level 0 finds none of its texels cleared.
  ASSERT_TRUE(runAuxOperation(levelOf(0), Memory, AuxOperation::Resolve, 0, 0, 0));
  EXPECT_TRUE(anyAuxMarked());
  EXPECT_TRUE(same(at(0, 15, 15, false), Level0));

  // Clearing level 2 next stores level 1's clear into level 1 first.
  ASSERT_TRUE(runAuxOperation(levelOf(2), Memory, AuxOperation::FastClear, 0, 0, 0));
  expectColour(at(1, 3, 4, false), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "level 1 in memory");
  expectColour(at(2, 3, 3, true), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "level 2 cleared");
  EXPECT_TRUE(same(at(0, 15, 15, true), Level0));

  ASSERT_TRUE(runAuxOperation(levelOf(2), Memory, AuxOperation::Resolve, 0, 0, 0));
  EXPECT_FALSE(anyAuxMarked());
  expectColour(at(2, 0, 3, false), 51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f, "level 2 in memory");
  EXPECT_TRUE(same(at(0, 15, 15, false), Level0));
}

} // namespace
} // namespace qa::gpu
