// The sampler phase on a hardware half attached to the simulated device:
// border colours only for border address modes, the compact and spaced
// tables in the dynamic-state heap, the stages that send their pointer
// command; and the encoding and binding of one unit's sampler state.
#include "hw/SamplerStates.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kSamplerStatesPointerVs = 0x782B0000, kSamplerStatesPointerHs = 0x782C0000, kSamplerStatesPointerPs = 0x782F0000;
constexpr uint32_t kVertexBlock = 0, kHullBlock = 1, kFragmentBlock = 4;

// Packs the address-mode bits of a state's dword 3: S in bits 8-6, T in 5-3, R in 2-0. Nothing is
// masked, so a mode must stay below 8. For example (4, 2, 2) gives 256 + 16 + 2 = 0x112.
uint32_t addressModes(uint32_t s, uint32_t t, uint32_t r) { return s << 6 | t << 3 | r; }

class SamplerStatesTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    setWorkaround(Workaround::VertexUrbWorkaround, false);
    // Textures other tests forgot are behind this context before it binds.
    foldSamplerTableRequests(hw());
    hw().dirty = HardwareDirtyBits{};
    for (uint32_t b = 0; b < kShadowStageCount; ++b) {
      // The hardware half keeps pointers into the fixture's array, so a test changes a stage's
      // layout by writing layouts[b], with no further call.
      hw().drawSurfaces.layouts[b] = &layouts[b];
      for (auto& state : image(b).samplers)
        state[3] = addressModes(2, 2, 2);
    }
  }

  IndirectStateBuffer& heap() { return gpu.indirectState.dynamicState; }
  StageSamplerImage& image(uint32_t block) { return hw().shadow->samplers[block]; }

  /// The first offset from \p from whose CPU address is a multiple of
  /// \p align.
  uint32_t aligned(uint32_t from, uint32_t align) {
    // The alignment is that of the CPU address, not of the offset, so the offset found is itself a
    // multiple of align when the mapping's base is one. A position already aligned is returned
    // unchanged.
    uint32_t at = from;
    while (reinterpret_cast<uintptr_t>(heap().mapping + at) % align)
      ++at;
    return at;
  }
  /// Moves the heap's write position off every alignment.
  void misalignHeap() { heap().used = aligned(heap().used, 64) + 4; }

  // Assigns the dirty word instead of adding to it, so the phase sees exactly the given bits. The
  // result holds the commands that this one call appended, decoded.
  test::DecodedBatch phase(uint64_t bits, bool geometry = false, bool tessellation = false) {
    hw().dirty.pipelineDirty = bits;
    return appended([&] { emitSamplerStates(gpu, geometry, tessellation); });
  }

  StageSurfaceLayout layouts[kShadowStageCount]{};
};

TEST_F(SamplerStatesTest, OnlyBorderModesPlaceABorderColourBeforeTheTable) {
  struct Case {
    const char* what;
    uint32_t modes;
    bool border;
  };
  // Modes 4 and 6 count as border modes on any one axis; 0, 1, 2 and 5 do not. The rows use S, R
  // and T in turn, so a check that skipped an axis would fail.
  const Case cases[] = {
      {"clamp to border in S", addressModes(4, 2, 2), true},
      {"clamp in R alone", addressModes(2, 2, 6), true},
      {"clamp to border in T", addressModes(0, 4, 1), true},
      {"no border mode", addressModes(5, 0, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layouts[kVertexBlock].samplerCount = 3;
    image(kVertexBlock).samplers[1][3] = c.modes;
    image(kVertexBlock).samplers[1][2] = 0xFF00003F;
    const uint32_t color[4] = {0x3F800000, 2, 3, 4};
    std::memcpy(&image(kVertexBlock).borderColors[4], color, 16);
    misalignHeap();
    // Taken before the phase moves the write position. With a 64-aligned mapping and a start of
    // 132, a border colour goes to 192 and ends at 208, the table goes to 224 and the heap ends at
    // 272. Without a border colour the table starts at 160 and the heap ends at 208.
    const uint32_t start = heap().used;

    const test::DecodedBatch b = phase(kPipelineDirtyVertexSamplers);
    uint32_t tableFrom = start;
    if (c.border) {
      const uint32_t border = aligned(start, 64);
      EXPECT_EQ(std::memcmp(heap().mapping + border, color, 16), 0);
      EXPECT_EQ(image(kVertexBlock).samplers[1][2], 0xFF000000u | border | 0x3F) << "bits 23-6 only";
      tableFrom = border + 16;
    } else {
      EXPECT_EQ(image(kVertexBlock).samplers[1][2], 0xFF00003Fu) << "the pointer is left alone";
    }
    const uint32_t table = aligned(tableFrom, 32);
    EXPECT_EQ(heap().used, table + 48);
    // The image is read after the phase, so this also proves the order: the border pointer is
    // written into the shadow state before the table is copied, or the copy would hold the old
    // dword 2.
    EXPECT_EQ(std::memcmp(heap().mapping + table, image(kVertexBlock).samplers, 48), 0);
    ASSERT_EQ(b.Commands.size(), 1u);
    EXPECT_EQ(b.Commands[0].dword(0), kSamplerStatesPointerVs);
    EXPECT_EQ(b.Commands[0].dword(1), table);
  }
}

// A colour is 16 bytes long but starts on a 64-byte boundary, as the pointer field has no bits
// below bit 6. The second colour therefore lies 64 bytes after the first, not 16.
TEST_F(SamplerStatesTest, TwoBorderColoursTakeConsecutiveBoundaries) {
  layouts[kVertexBlock].samplerCount = 2;
  image(kVertexBlock).samplers[0][3] = addressModes(4, 4, 4);
  image(kVertexBlock).samplers[1][3] = addressModes(6, 2, 2);
  misalignHeap();
  const uint32_t first = aligned(heap().used, 64);
  phase(kPipelineDirtyVertexSamplers);
  EXPECT_EQ(image(kVertexBlock).samplers[0][2] & 0xFFFFC0, first);
  EXPECT_EQ(image(kVertexBlock).samplers[1][2] & 0xFFFFC0, first + 64);
}

TEST_F(SamplerStatesTest, TheSpacedTablePutsEachStateSixtyFourBytesOn) {
  layouts[kVertexBlock].samplerCount = 3;
  layouts[kVertexBlock].spacedSamplers = 1;
  for (uint32_t i = 0; i < 3; ++i)
    image(kVertexBlock).samplers[i][0] = 0x100 + i;
  misalignHeap();
  const uint32_t table = aligned(heap().used, 32);
  const test::DecodedBatch b = phase(kPipelineDirtyVertexSamplers);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(heap().mapping + table + 64 * i, image(kVertexBlock).samplers[i], 16), 0) << i;
  // The states start at 0, 64 and 128, and the space taken runs 48 bytes past the start of the
  // last: 128 + 48 = 176. The comparison above covers the 16 bytes of each state itself.
  EXPECT_EQ(heap().used, table + 176);
  EXPECT_EQ(b.Commands.at(0).dword(1), table);
}

TEST_F(SamplerStatesTest, OnlyTheFragmentStageSendsItsPointerWithoutSamplers) {
  int bound = 0;
  // With programs bound and the tessellation flag set, the hull and domain stages take part, so
  // their silence below comes from their sampler count of zero.
  hw().hullProgram = hw().domainProgram = &bound;
  struct Case {
    bool spaced;
    uint32_t copied;
  };
  // No sampler is declared in either case. The compact table then takes no heap space, whereas the
  // spaced one takes the 48 bytes of a table with one state.
  for (const Case& c : {Case{false, 0}, Case{true, 48}}) {
    layouts[kFragmentBlock].spacedSamplers = c.spaced;
    misalignHeap();
    const uint32_t table = aligned(heap().used, 32);
    const test::DecodedBatch b =
        phase(kPipelineDirtyHullSamplers | kPipelineDirtyDomainSamplers | kPipelineDirtyFragmentSamplers, false, true);
    ASSERT_EQ(b.Commands.size(), 1u) << "hull and domain send nothing";
    EXPECT_EQ(b.Commands[0].dword(0), kSamplerStatesPointerPs);
    EXPECT_EQ(b.Commands[0].dword(1), table);
    EXPECT_EQ(heap().used, table + c.copied) << (c.spaced ? "spaced: state 0 still goes" : "compact");
  }
  hw().hullProgram = hw().domainProgram = nullptr;
}

TEST_F(SamplerStatesTest, ADeclaredCountBeyondTheSlotsCopiesThirtyTwo) {
  layouts[kHullBlock].samplerCount = 200;
  for (auto& state : image(kHullBlock).samplers)
    state[3] = addressModes(4, 2, 2);
  int bound = 0;
  hw().hullProgram = hw().domainProgram = &bound;
  const test::DecodedBatch b = phase(kPipelineDirtyHullSamplers, false, true);
  ASSERT_EQ(b.Commands.size(), 1u);
  EXPECT_EQ(b.Commands[0].dword(0), kSamplerStatesPointerHs);
  // Measured from the table's own offset, since the border colours lie in front of it and would
  // otherwise enter the sum. 32 states of 16 bytes make 512.
  EXPECT_EQ(heap().used, b.Commands[0].dword(1) + 32 * 16);
  hw().hullProgram = hw().domainProgram = nullptr;
}

// The phase returns true when the vertex block ran on a platform that needs the workaround, even
// with no sampler declared. The test calls it directly because phase() drops that value. The
// fragment block alone returns false on either platform.
TEST_F(SamplerStatesTest, TheVertexBlockRaisesThePlatformsVertexStageWorkaround) {
  for (bool platform : {false, true}) {
    setWorkaround(Workaround::VertexUrbWorkaround, platform);
    hw().dirty.pipelineDirty = kPipelineDirtyVertexSamplers;
    EXPECT_EQ(emitSamplerStates(gpu, false, false), platform);
    hw().dirty.pipelineDirty = kPipelineDirtyFragmentSamplers;
    EXPECT_FALSE(emitSamplerStates(gpu, false, false));
  }
}

TEST_F(SamplerStatesTest, BindingAUnitMarksWhatChanged) {
  TextureBindingFields texture{}, other{};
  const uint32_t state[4] = {1, 2, 3, addressModes(4, 2, 2)};
  const uint32_t border[4] = {9, 8, 7, 6};
  StageSamplerBinding binding{&texture, 5, false, 1, 100, state, border};
  struct Case {
    const char* what;
    void (*change)(StageSamplerBinding&, const TextureBindingFields*);
    bool surfaces;
    bool samplers;
  };
  // The rows depend on their order: the binding keeps each change and the shadow remembers the
  // last bind, so from the third row on a row differs from the one before in a single field. The
  // sampler stamp marks the samplers, the texture's stamp and flags mark the surfaces, and a new
  // texture marks both.
  const Case cases[] = {
      {"the first bind", [](StageSamplerBinding&, const TextureBindingFields*) {}, true, true},
      {"the same bind", [](StageSamplerBinding&, const TextureBindingFields*) {}, false, false},
      {"a new sampler stamp", [](StageSamplerBinding& b, const TextureBindingFields*) { b.samplerStamp = 101; },
       false, true},
      {"a moved surface stamp", [](StageSamplerBinding& b, const TextureBindingFields*) { b.textureStamp = 6; }, true,
       false},
      {"the decode flag", [](StageSamplerBinding& b, const TextureBindingFields*) { b.srgbDecode = 0; }, true, false},
      {"plane states", [](StageSamplerBinding& b, const TextureBindingFields*) { b.hasPlaneStates = true; }, true,
       false},
      {"another texture", [](StageSamplerBinding& b, const TextureBindingFields* t) { b.texture = t; }, true, true},
  };
  for (const Case& c : cases) {
    c.change(binding, &other);
    // Clears the marks of the previous bind but not the slot's record, which the next bind is
    // compared with.
    hw().dirty = HardwareDirtyBits{};
    hw().shadow->changedSlots[kHardwareStageGeometry].textures = 0;
    ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageGeometry, 7, binding));
    EXPECT_EQ((hw().dirty.pipelineDirty & kPipelineDirtyGeometrySurfaces) != 0, c.surfaces) << c.what;
    EXPECT_EQ(hw().shadow->changedSlots[kHardwareStageGeometry].textures == 1u << 7, c.surfaces) << c.what;
    EXPECT_EQ((hw().dirty.pipelineDirty & kPipelineDirtyGeometrySamplers) != 0, c.samplers) << c.what;
  }
  EXPECT_EQ(std::memcmp(image(3).samplers[7], state, 16), 0) << "the geometry block is the fourth";
  EXPECT_EQ(std::memcmp(&image(3).borderColors[28], border, 16), 0);
  // Units run from 0 to 31 and stages stay below kSamplingStages, so both calls are one past the
  // end and must be refused.
  EXPECT_FALSE(bindStageSamplerState(hw(), kHardwareStageGeometry, 32, binding));
  EXPECT_FALSE(bindStageSamplerState(hw(), kSamplingStages, 0, binding));
}

// A texture going away flags the tables that name it; the fold clears
// those tables, so that the same bind afterwards counts as a first one,
// and leaves the other stages' records alone.
TEST_F(SamplerStatesTest, ATableNamingAForgottenTextureIsClearedAndSentAgain) {
  TextureBindingFields texture{}, other{};
  const uint32_t state[4] = {1, 2, 3, addressModes(2, 2, 2)};
  const StageSamplerBinding binding{&texture, 5, false, 1, 100, state, state};
  const StageSamplerBinding kept{&other, 5, false, 1, 100, state, state};
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageFragment, 3, binding));
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageCompute, 1, binding));
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageVertex, 0, kept));
  // The binds have left marks in three places: the pipeline word, compute's own dirty word and the
  // per-stage slot masks. All are cleared so that later marks come from the fold.
  hw().dirty = HardwareDirtyBits{};
  hw().sampling.compute.computeDirty = 0;
  for (ChangedSlotMasks& masks : hw().shadow->changedSlots)
    masks = ChangedSlotMasks{};

  forgetSampledTexture(hw(), &texture);
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u) << "nothing is marked before the fold";
  foldSamplerTableRequests(hw());
  const uint64_t fragment = kPipelineDirtyFragmentSamplers | kPipelineDirtyFragmentSurfaces;
  EXPECT_EQ(hw().dirty.pipelineDirty, fragment) << "only the fragment stage among the graphics stages";
  EXPECT_EQ(hw().sampling.compute.computeDirty, kComputeStateSamplers | kComputeStateSurfaces);
  EXPECT_EQ(hw().shadow->textureSlots[kHardwareStageFragment][3].texture, nullptr);
  // The whole table is cleared, so all 32 slots are marked as changed, not just slot 3.
  EXPECT_EQ(hw().shadow->changedSlots[kHardwareStageFragment].textures, ~0u);
  EXPECT_EQ(hw().shadow->textureSlots[kHardwareStageVertex][0].texture, &other);
  EXPECT_EQ(hw().shadow->changedSlots[kHardwareStageVertex].textures, 0u);

  // Once folded, the requests are gone: a second fold marks nothing.
  hw().dirty = HardwareDirtyBits{};
  foldSamplerTableRequests(hw());
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u);
  // The cleared slot takes the same bind as new: texture and sampler.
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageFragment, 3, binding));
  EXPECT_EQ(hw().dirty.pipelineDirty, fragment);
  // Forgetting a texture no table names requests nothing.
  TextureBindingFields unused{};
  hw().dirty = HardwareDirtyBits{};
  forgetSampledTexture(hw(), &unused);
  foldSamplerTableRequests(hw());
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u);
}

// A texture going away in another context of the share group flags this
// context's tables that name it at this context's next fold, which clears
// them; a context that missed more textures than are told apart clears
// every table that names a texture.
TEST_F(SamplerStatesTest, ATextureGoneInAnotherContextClearsTheTablesNamingItHere) {
  // A second context with a shadow block of its own. Its tables name nothing, so what reaches this
  // context can come only from the shared record of forgotten textures.
  GpuContextState other;
  ShadowStateBlock otherShadow{};
  other.hardware.shadow = &otherShadow;
  TextureBindingFields texture{}, kept{};
  const uint32_t state[4] = {1, 2, 3, addressModes(2, 2, 2)};
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageFragment, 3, {&texture, 5, false, 1, 100, state, state}));
  ASSERT_TRUE(bindStageSamplerState(hw(), kHardwareStageVertex, 0, {&kept, 5, false, 1, 100, state, state}));
  hw().dirty = HardwareDirtyBits{};

  forgetSampledTexture(other.hardware, &texture);
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u) << "nothing is marked before the fold";
  foldSamplerTableRequests(hw());
  EXPECT_EQ(hw().dirty.pipelineDirty, kPipelineDirtyFragmentSamplers | kPipelineDirtyFragmentSurfaces);
  EXPECT_EQ(hw().shadow->textureSlots[kHardwareStageFragment][3].texture, nullptr);
  EXPECT_EQ(hw().shadow->textureSlots[kHardwareStageVertex][0].texture, &kept);
  hw().dirty = HardwareDirtyBits{};
  foldSamplerTableRequests(hw());
  EXPECT_EQ(hw().dirty.pipelineDirty, 0u) << "each forgotten texture is taken once";

  // One more than the record can hold, so this context has fallen too far behind. None of these
  // textures is bound here, yet the fold must clear the vertex table, because it can no longer
  // tell whether the texture named there was among the missed ones.
  std::vector<TextureBindingFields> gone(kForgottenTextureRecords + 1);
  for (const TextureBindingFields& t : gone)
    forgetSampledTexture(other.hardware, &t);
  foldSamplerTableRequests(hw());
  // The fragment table was cleared by the first fold and names no texture any more, so it is not
  // marked again.
  EXPECT_EQ(hw().dirty.pipelineDirty, kPipelineDirtyVertexSamplers | kPipelineDirtyVertexSurfaces);
  EXPECT_EQ(hw().shadow->textureSlots[kHardwareStageVertex][0].texture, nullptr);
}

struct EncodingCase {
  const char* what;
  SamplerEncodingInputs in;
  /// Dword, high bit, low bit, expected value.
  std::vector<std::array<uint32_t, 4>> fields;
};

uint32_t fieldOf(const uint32_t* s, uint32_t dword, uint32_t high, uint32_t low) {
  // The mask has high - low + 1 bits: for bits 16-14 it is (2 << 2) - 1 = 7. Starting from 2 keeps
  // the shift at 31 or less even for a full dword, where the unsigned result wraps to all ones.
  return s[dword] >> low & ((2u << (high - low)) - 1);
}

SamplerEncodingInputs plain() {
  SamplerEncodingInputs in{};
  in.wrap[0] = in.wrap[1] = in.wrap[2] = 1;
  in.maxAnisotropy = 1.0f;
  in.shape = SamplerTargetShape::ThreeCoordinates;
  return in;
}

TEST(SamplerEncoding, TheFieldsFollowTheParameterTables) {
  settings().OGL_anisotropyAlgorithm = -1;
  settings().OGL_trilinearFilterQuality = -1;
  settings().OGL_maxAnisotropy = 0;
  settings().OGL_enableOverrideLODBias = 0;
  std::vector<EncodingCase> cases;
  {
    SamplerEncodingInputs in = plain();
    in.minFilter = 4;  // GL_NEAREST_MIPMAP_LINEAR
    in.magFilter = 1;
    cases.push_back({"nearest-mipmap-linear, linear", in, {{0, 16, 14, 0}, {0, 21, 20, 3}, {0, 19, 17, 1},
                                                          {3, 17, 17, 0}, {3, 18, 18, 1}, {0, 0, 0, 1}}});
  }
  {
    SamplerEncodingInputs in = plain();
    // With an anisotropy above 1, the linear min and mag filters are both encoded as mode 2, while
    // the mip field keeps 1 for nearest.
    in.minFilter = 3;
    in.magFilter = 1;
    in.maxAnisotropy = 5.0f;
    cases.push_back({"anisotropy 5 rounds up to 8:1", in, {{0, 16, 14, 2}, {0, 19, 17, 2}, {0, 21, 20, 1},
                                                          {3, 21, 19, 2}}});
  }
  {
    SamplerEncodingInputs in = plain();
    in.maxAnisotropy = 16.0f;
    cases.push_back({"a nearest filter stays nearest", in, {{0, 16, 14, 0}, {0, 19, 17, 0}, {3, 21, 19, 7}}});
  }
  {
    SamplerEncodingInputs in = plain();
    // Wrap indexes are translated, not copied: 0 becomes mode 6, 3 becomes 4 and 5 stays 5. Modes
    // 6 and 4 are the ones for which the phase places a border colour.
    in.wrap[0] = 0, in.wrap[1] = 3, in.wrap[2] = 5;
    cases.push_back({"clamp, clamp to border, mirror clamp", in, {{3, 8, 6, 6}, {3, 5, 3, 4}, {3, 2, 0, 5}}});
  }
  {
    SamplerEncodingInputs in = plain();
    in.wrap[0] = 4, in.wrap[1] = 2, in.wrap[2] = 3;
    // R has wrap index 3, which would encode as a border mode. A 2D target does not use R, so the
    // field stays 0 and asks for no border colour.
    in.shape = SamplerTargetShape::TwoDimensional;
    cases.push_back({"a 2D texture leaves R at 0", in, {{3, 8, 6, 1}, {3, 5, 3, 2}, {3, 2, 0, 0}}});
  }
  {
    SamplerEncodingInputs in = plain();
    in.wrap[0] = 2, in.wrap[1] = 3, in.wrap[2] = 4;
    in.shape = SamplerTargetShape::Cube;
    cases.push_back({"a cube without seamless uses S everywhere", in, {{3, 8, 6, 2}, {3, 5, 3, 2}, {3, 2, 0, 2},
                                                                      {1, 0, 0, 0}}});
    in.esCubeAlwaysSeamless = true;
    cases.push_back({"an ES cube is seamless", in, {{1, 0, 0, 1}}});
  }
  {
    SamplerEncodingInputs in = plain();
    in.depthCompare = true;
    in.compareFunction = 1;  // GL_LESS
    cases.push_back({"GL_LESS", in, {{1, 3, 1, 4}}});
    in.compareFunction = 9;
    cases.push_back({"an index past GL_ALWAYS", in, {{1, 3, 1, 1}}});
    in.depthCompare = false;
    in.compareFunction = 0;
    cases.push_back({"not a depth read", in, {{1, 3, 1, 1}}});
  }
  {
    SamplerEncodingInputs in = plain();
    in.minLod = 1.5f;
    in.maxLod = 10.0f;
    // The LOD fields count in steps of 1/256: 1.5 gives 384 and 10 gives 2560. The bias of -2.5
    // gives -640, which in 13-bit two's complement is 8192 - 640 = 7552.
    in.lodBias = -2.5f;
    cases.push_back({"LOD range and bias", in, {{1, 31, 20, 384}, {1, 19, 8, 2560}, {0, 13, 1, 0x1FFFu & -640},
                                                {0, 28, 27, 2}}});
  }
  for (const EncodingCase& c : cases) {
    uint32_t out[4];
    encodeSamplerState(c.in, out);
    for (const auto& f : c.fields)
      EXPECT_EQ(fieldOf(out, f[0], f[1], f[2]), f[3]) << c.what << ": dword " << f[0] << " bits " << f[1] << "-"
                                                       << f[2];
    // The encoder leaves dword 2 empty; the sampler phase fills bits 23-6 once it has placed the
    // colour in the heap.
    EXPECT_EQ(out[2], 0u) << c.what << ": no border pointer yet";
  }
}

TEST(SamplerEncoding, BorderColoursFollowTheFormatRead) {
  const float red = 0.25f, negative = -1.0f;
  uint32_t r, n;
  std::memcpy(&r, &red, 4);
  std::memcpy(&n, &negative, 4);
  struct Case {
    const char* what;
    BorderColorInputs in;
    std::array<uint32_t, 4> out;
  };
  // A depth texture read as alpha gets red copied to its alpha word, while luminance and intensity
  // spread red over the channels. Format 350 zeroes negative red, green and blue but keeps alpha
  // at -1. Format 390 limits colour to 1023 and alpha to 3, so 5000 becomes 1023 and 9 becomes 3.
  const Case cases[] = {
      {"depth read as alpha", {{r, 2, 3, 4}, true, BorderBaseFormat::Alpha, 0}, {r, 2, 3, r}},
      {"depth read as luminance", {{r, 2, 3, 4}, true, BorderBaseFormat::Luminance, 0}, {r, r, r, r}},
      {"depth read as luminance-alpha", {{r, 2, 3, 4}, true, BorderBaseFormat::LuminanceAlpha, 0}, {r, 2, 3, 4}},
      {"luminance-alpha", {{r, 2, 3, 4}, false, BorderBaseFormat::LuminanceAlpha, 0}, {r, r, r, 4}},
      {"intensity", {{r, 2, 3, 4}, false, BorderBaseFormat::Intensity, 0}, {r, r, r, r}},
      {"alpha of a colour texture", {{r, 2, 3, 4}, false, BorderBaseFormat::Alpha, 0}, {r, 2, 3, 4}},
      {"format 350 drops negative colour", {{n, r, n, n}, false, BorderBaseFormat::Other, 350}, {0, r, 0, n}},
      {"format 390 limits the channels", {{5000, 1023, 7, 9}, false, BorderBaseFormat::Other, 390}, {1023, 1023, 7, 3}},
  };
  for (const Case& c : cases) {
    uint32_t out[4];
    prepareBorderColor(c.in, out);
    EXPECT_EQ((std::array<uint32_t, 4>{out[0], out[1], out[2], out[3]}), c.out) << c.what;
  }
}

} // namespace
} // namespace qa
