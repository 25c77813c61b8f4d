// Surface lookup and access preparation: which event each access sends to
// the SurfRes (read back from its log), which allocation and state kind it
// takes, the per-kind state cache of render surfaces, and the depth
// commands of render surfaces and textures.
#include "SurfaceFixture.h"

#include "core/context/Settings.h"
#include "hw/DepthStencilCommands.h"
#include "hw/SurfaceLookup.h"
#include "tests/support/SurfResSampleModes.h"
#include "tests/support/StateBlocks.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qa::test {
namespace {

using namespace HvqFlag;

/// A render surface backed by a SurfRes over a main, a secondary and an
/// alternate resource, or by a storage; its SurfRes machine wants the
/// events of eventMask.
class SurfaceLookup : public SurfaceFixture {
protected:
  // The base set-up runs first, because it builds the command templates and hangs the workaround
  // table on the manager that ctx points to below. The settings are copied after loadSettings, so
  // TearDown puts back the loaded values and not whatever a test wrote. The alternate resource is
  // created but left unbound; a test that needs it sets surfRes.binding.alternate itself.
  void SetUp() override {
    SurfaceFixture::SetUp();
    loadSettings();
    saved = settings();
    main = colour2D(64, 32);
    secondary = make(description(Resource2D, fmt::R8, 64, 32, {separateStencil}));
    alternate = colour2D(64, 32);
    surfRes.binding.primary = &main->resource;
    surfRes.secondary.primary = &secondary->resource;
    surfRes.format = &kColourFormat;
    surfRes.path = 1;
    surface.surfRes = &surfRes;
    // The surface holds a pointer to the fixture's mask, so a test that assigns eventMask changes
    // which events are wanted from the next call on, without touching the surface.
    surface.eventMask = &eventMask;
    surface.subresource = &sub;
    blocks.give(surface);
    ctx.indirectState = &manager;
  }
  // Settings are shared by all tests of the process, so a cache mask or dump switch set in one
  // test would otherwise leak into the next.
  void TearDown() override {
    settings() = saved;
    SurfaceFixture::TearDown();
  }

  /// The events logged since the last call.
  std::vector<uint32_t> events(SurfRes& record) {
    // A record seen for the first time starts at 0, because the map inserts a zero for a new key.
    // With 2 entries seen and a logCount of 4, the call returns entries 2 and 3.
    std::vector<uint32_t> out;
    // The second bound keeps the read inside the log array when logCount has run past its
    // capacity; events beyond that are not reported.
    for (uint32_t i = seen[&record]; i < record.logCount && i < kSurfResLogCapacity; ++i)
      out.push_back(record.log[i].event);
    // The count is stored whole, even above the capacity, so a following call does not return old
    // entries again. Tests also call events() just to drop what was logged so far.
    seen[&record] = record.logCount;
    return out;
  }
  std::vector<uint32_t> events() { return events(surfRes); }

  // Builds the mask of wanted events, in which event n owns bit n - 2: event 2 gives 0x1 and event
  // 5 gives 0x8. Events must lie between 2 and 33, since any other value would make the shift
  // undefined.
  static uint32_t maskOf(std::initializer_list<uint32_t> wanted) {
    uint32_t mask = 0;
    for (uint32_t event : wanted)
      mask |= 1u << (event - 2);
    return mask;
  }

public:
  // The tables of preparations reach these through the fixture.
  SettingsValues saved;
  // These own the layouts that surfRes points to. They are declared before surfRes, so they are
  // destroyed after it; keep that order.
  std::unique_ptr<TestResource> main, secondary, alternate;
  SurfRes surfRes;
  SurfaceSubresource sub{};
  // With the default of 0 no event is wanted, so a test that expects a masked event must set its
  // bit first.
  uint32_t eventMask = 0;
  RenderSurfaceFields surface{};
  test::StateBlocks blocks;
  SurfaceAccessContext ctx{};
  // Keyed by the record's address, so that several records can be followed at once, each with its
  // own read position.
  std::map<const SurfRes*, uint32_t> seen;
  GpuResource* allocation = nullptr;
  GpuResource* primary = nullptr;
};

// Walks all kinds of a surface that has a main, a secondary and an alternate resource, then tells
// by the decoded state which resource and template a kind used. Kinds 6, 7 and 10 give 0 even
// though all three resources are bound.
TEST_F(SurfaceLookup, SurfaceKindsOfASurfResSurface) {
  surfRes.binding.alternate = &alternate->resource;
  struct Case {
    uint32_t kind;
    uint32_t result;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 0}, {7, 0}, {8, 1}, {9, 1}, {10, 0}};
  for (const Case& c : cases) {
    state = SurfaceState{};
    EXPECT_EQ(getRenderbufferSurfaceByKind(ctx, surface, c.kind, nullptr, state), c.result) << c.kind;
  }
  // Kinds 0 and 1 render and sample the main resource, 2 and 3 the
  // secondary one (a separate-stencil target is null unless allowed).
  getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state);
  // The fixture writes each template's cache control from its usage number, so 47 against 46 shows
  // that sampling and rendering start from different templates although both describe the same
  // resource.
  EXPECT_EQ(decodeSurfaceState(state.dwords).cacheControl, 47u);
  getRenderbufferSurfaceByKind(ctx, surface, 0, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).cacheControl, 46u);
  getRenderbufferSurfaceByKind(ctx, surface, 2, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 7u);
  getRenderbufferSurfaceByKind(ctx, surface, 3, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).width, 64u);
  // The format comes from the format fields of the SurfRes and not from the layout, which is R8
  // for the secondary resource.
  EXPECT_EQ(decodeSurfaceState(state.dwords).format, kColourFormat.primaryFormat);
  // No SurfRes: nothing.
  surface.surfRes = nullptr;
  EXPECT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state), 0u);
}

// A surface with a storage and no SurfRes copies out states prepared earlier instead of encoding
// new ones. Dword 0 of each prepared state is given its own number, so the result names the slot
// it came from.
TEST_F(SurfaceLookup, StorageSurfacesHandOutTheirPreparedStates) {
  SurfaceStorageFields storage{};
  for (uint32_t i = 0; i < 5; ++i)
    storage.preparedStates[i].dwords[0] = 0x100 + i;
  surface.storage = &storage;
  surface.surfRes = nullptr;
  // All five prepared states are filled in at this point, yet the lookup fails because the storage
  // has no device resource.
  EXPECT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 0, nullptr, state), 0u) << "no allocation";
  storage.deviceResource = &main->resource;
  // Kinds 0 to 5 share slot 0, and kinds 6 to 9 take slots 1 to 4. Kind 7, for example, expects
  // slot 2 and so reads 0x102.
  const uint32_t expected[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  for (uint32_t kind = 0; kind < 10; ++kind) {
    ASSERT_EQ(getRenderbufferSurfaceByKind(ctx, surface, kind, nullptr, state), 1u);
    EXPECT_EQ(state.dwords[0], 0x100 + expected[kind]) << kind;
  }
  EXPECT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 10, nullptr, state), 0u);
}

// The layout's pitch serves as a probe: changing it directly does not renew the generation, so the
// pitch in the returned state tells whether that state was reused or encoded again.
TEST_F(SurfaceLookup, RenderSurfaceStatesAreCachedPerKind) {
  getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state);
  const SurfaceState first = state;
  // The resource changes behind the SurfRes's back: a cached lookup still
  // shows the state it built, a rebuilt one the new pitch.
  setPitch(main->layout(), getPitch(main->layout()) * 2);
  getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state);
  EXPECT_EQ(std::memcmp(state.dwords, first.dwords, sizeof(state.dwords)), 0) << "reused";
  // The sRGB write flag is part of what a cached state is matched against. The generation is
  // unchanged here, so the new pitch can show up just because of the flag.
  ctx.srgbWrite = 1;
  getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).pitch, getPitch(main->layout())) << "sRGB writes rebuild";
  // A new generation rebuilds as well.
  setPitch(main->layout(), getPitch(main->layout()) / 2);
  // The sRGB flag keeps its value from the step before, so the generation is now the one input
  // that differs.
  ++surfRes.generation;
  getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).pitch, getPitch(main->layout()));
  // Mask 1: every kind-0 and kind-1 lookup rebuilds.
  settings().OGL_surfResHwStateCacheEnableMask = 1;
  // The first lookup in the loop leaves a state that could be wrongly reused; the pitch then grows
  // by 64, and the second lookup must already show the new value.
  for (uint32_t kind : {0u, 1u}) {
    getRenderbufferSurfaceByKind(ctx, surface, kind, nullptr, state);
    setPitch(main->layout(), getPitch(main->layout()) + 64);
    getRenderbufferSurfaceByKind(ctx, surface, kind, nullptr, state);
    EXPECT_EQ(decodeSurfaceState(state.dwords).pitch, getPitch(main->layout())) << kind;
  }
}

// A stencil surface is rendered and sampled through views of its own: a
// single-sampled one keeps its surface type as a render target (a
// separate-stencil resource is otherwise bound as a null surface), a
// multisampled one is rendered by its level-0 geometry, and any of them is
// sampled by its level-0 geometry (a tile mode of 1 read as 3) when the
// platform cannot sample stencil directly. Other paths are left alone.
TEST_F(SurfaceLookup, StencilSurfacesAreRenderedAndSampledThroughTheirStencilViews) {
  auto stencil = make(description(Resource2D, fmt::R8, 100, 60, {separateStencil}));
  surfRes.binding.primary = &stencil->resource;
  // The layout's tile mode is cut to its low two bits, the form in which the decoded state is
  // compared. The level-0 view then turns a 1 into a 3 and passes other modes through.
  const uint32_t tile = getResourceTileMode(stencil->layout()) & 3;
  const uint32_t level0Tile = tile == 1 ? 3 : tile;
  const uint32_t level0Width = getMipWidth(stencil->layout(), 0);
  const uint32_t level0Height = getMipHeight(stencil->layout(), 0);
  // The width and height are read both as the base size and as the size of mip level 0, because
  // the two kinds of view take their extent from different places.
  const uint32_t baseWidth = uint32_t(getBaseWidth(stencil->layout()));
  const uint32_t baseHeight = getBaseHeight(stencil->layout());
  constexpr uint32_t k2D = 1, kNull = 7;
  struct Case {
    int32_t path;
    uint32_t bindingType;
    uint8_t native;
    uint32_t type;
    bool level0;
  } cases[] = {
      {9, 0, 0, k2D, false},  {7, 0, 1, k2D, false},  // single-sampled targets keep their type
      {10, 0, 0, kNull, true}, {8, 0, 1, kNull, true}, // multisampled: level-0 geometry only
      {1, 0, 0, kNull, false},                          // a colour path asks for neither
      {9, 1, 0, k2D, true},   {7, 1, 0, k2D, true},   {10, 1, 0, k2D, true},
      {9, 1, 1, k2D, false},  {8, 1, 1, k2D, false},  {1, 1, 0, k2D, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path " << c.path << ", binding type " << c.bindingType << ", native "
                                    << int(c.native));
    surfRes.path = c.path;
    // A new generation per case rules out that a state kept from the previous path is handed back
    // after the path has been changed by hand.
    surfRes.renewGeneration();
    ctx.stencilSampledNatively = c.native;
    state = SurfaceState{};
    ASSERT_TRUE(buildSurfaceState(surface.stateBlock, ctx, 0, c.bindingType, surface, nullptr, state));
    const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.tileMode, c.level0 ? level0Tile : tile);
    // For a null surface just the type and tile mode are compared; its extent is not part of what
    // this test fixes.
    if (c.type != kNull) {
      EXPECT_EQ(s.width, c.level0 ? level0Width : baseWidth);
      EXPECT_EQ(s.height, c.level0 ? level0Height : baseHeight);
    }
  }
  // A view that already asks for level-0 geometry is kept as it is.
  SurfaceViewParams asked;
  // The first row of the table has the same path and binding type without a view and gives a 2D
  // surface. With level0Geometry already set by the caller, the view is not replaced, and the
  // resource falls back to a null surface.
  asked.level0Geometry = 1;
  surfRes.path = 9;
  ASSERT_TRUE(buildSurfaceState(surface.stateBlock, ctx, 0, 0, surface, &asked, state));
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, kNull) << "not made a separate-stencil target";
}

// The render target of a texture in the primary two-plane YUV layout is
// its luma plane: one 8-bit unsigned-normalised channel (format 320) with
// red, green, blue and alpha selected as they are. Its sampled state, and
// every other surface's render target, keep their format.
TEST_F(SurfaceLookup, APrimaryYuvTargetIsRenderedAsItsLumaPlane) {
  // The format number is the mark by which the luma plane is recognised: it must appear for a
  // primary YUV target and must not appear in the two other cases.
  constexpr uint32_t kR8Unorm = 320;
  constexpr uint32_t kRed = 4, kGreen = 5, kBlue = 6, kAlpha = 7;
  struct Case {
    uint8_t primaryYuv;
    uint32_t bindingType;
    bool luma;
  } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "YUV " << int(c.primaryYuv) << ", binding type " << c.bindingType);
    surface.primaryYuvLayout = c.primaryYuv;
    // primaryYuvLayout is a field of the surface and is changed here without the SurfRes knowing,
    // so the generation is renewed to keep an earlier state from being reused.
    surfRes.renewGeneration();
    state = SurfaceState{};
    ASSERT_TRUE(buildSurfaceState(surface.stateBlock, ctx, 0, c.bindingType, surface, nullptr, state));
    const DecodedSurfaceState s = decodeSurfaceState(state.dwords);
    if (c.luma)
      EXPECT_EQ(s.format, kR8Unorm);
    else
      EXPECT_NE(s.format, kR8Unorm);
    // The selects are checked in all three cases, so a single-channel luma target must not rewrite
    // them: red stays 4, green 5, blue 6 and alpha 7.
    EXPECT_EQ(s.redSelect, kRed);
    EXPECT_EQ(s.greenSelect, kGreen);
    EXPECT_EQ(s.blueSelect, kBlue);
    EXPECT_EQ(s.alphaSelect, kAlpha);
  }
}

/// A losslessly compressed surface (path 3, colour aux) with an aux
/// surface, so that the aux fields show whether a binding carries it.
class SurfaceStatesWithAux : public SurfaceLookup {
protected:
  // Must follow the parent's set-up, which sets path 1 and binds the main and secondary resources;
  // the lossless path and the aux fields overwrite that. The generation is renewed last, after all
  // inputs have their final values.
  void SetUp() override {
    SurfaceLookup::SetUp();
    auxSurface = colour2D(64, 32);
    surfRes.binding.alternate = &alternate->resource;
    surfRes.path = kSurfResPathLosslessColor;
    surfRes.auxKind = 1;
    surfRes.auxAllocation = &auxSurface->resource;
    surfRes.renewGeneration();
  }
  // Encodes the fixture's surface for one binding type with the current sRGB flag and returns the
  // decoded aux mode. The state is reset first so that a value from an earlier call cannot be
  // mistaken for a new one.
  uint32_t auxModeOf(uint32_t bindingType) {
    state = SurfaceState{};
    EXPECT_TRUE(buildSurfaceState(surface.stateBlock, ctx, ctx.srgbWrite, bindingType, surface, nullptr, state));
    return decodeSurfaceState(state.dwords).auxMode;
  }
  std::unique_ptr<TestResource> auxSurface;
};

// Whether a render target carries its aux depends on two things together, the aux usage kind and
// the state of the subresource's machine. Kind 4 drops the aux in state 9 but keeps it in state 3,
// while kind 3 keeps it even in state 9.
TEST_F(SurfaceStatesWithAux, RenderTargetsDropTheAuxOfAResolvedLosslessSubresource) {
  constexpr uint32_t kLosslessAux = 5;
  struct Case {
    uint32_t auxMode;
    int32_t machineState;
    uint32_t expected;
  } cases[] = {
      {4, 9, 0}, {9, 9, 0},  {6, 9, 0},            // lossless modes in state 9: no aux
      {4, 3, kLosslessAux}, {9, 12, kLosslessAux}, // other states keep it
      {3, 9, kLosslessAux}, {10, 9, kLosslessAux}, // other modes keep it in state 9
  };
  for (const Case& c : cases) {
    // No generation is renewed between the rows, so the expected values hold only if binding type
    // 0 is encoded anew on each call.
    surfRes.auxUsageKind = c.auxMode;
    surfRes.machines[0].state = c.machineState;
    EXPECT_EQ(auxModeOf(0), c.expected) << "aux mode " << c.auxMode << ", state " << c.machineState;
  }
  // The machine is the one of the subresource the surface names.
  surfRes.auxUsageKind = 4;
  surfRes.machines[0].state = 9;
  // The surface points to sub, so changing its level redirects the machine lookup. Level 0 is in
  // state 9 and would lose its aux; level 1 has no machine to say so.
  sub.level = 1;
  EXPECT_EQ(auxModeOf(0), kLosslessAux) << "no machine for level 1: the aux stays";
}

// Aux usage kinds 1, 4 and 5 are sampled without aux and kinds 0 and 2 with it. Kind 10 is decided
// by the sample mode: 3 keeps the aux and 4 drops it.
TEST_F(SurfaceStatesWithAux, SampledStatesCarryTheAuxOnlyWhereItCanBeSampled) {
  constexpr uint32_t kLosslessAux = 5;
  struct Case {
    uint32_t auxMode, cachedSampleMode, expected;
  } cases[] = {
      {0, 0, kLosslessAux}, {2, 0, kLosslessAux}, {1, 0, 0}, {4, 0, 0}, {5, 0, 0},
      {10, 3, kLosslessAux}, {10, 4, 0},
  };
  for (const Case& c : cases) {
    surfRes.auxUsageKind = c.auxMode;
    surfRes.cachedSampleMode = c.cachedSampleMode;
    EXPECT_EQ(auxModeOf(1), c.expected) << "aux mode " << c.auxMode << ", sample mode " << c.cachedSampleMode;
  }
}

TEST_F(SurfaceStatesWithAux, AHizDepthSurfaceThatMustBeResolvedIsSampledWithoutAux) {
  // A colour layout cannot have its HiZ sampled: the query answers 4 and
  // the answer is kept.
  surfRes.path = 5;
  surfRes.auxKind = int32_t(kAuxKindDepth);
  surfRes.auxUsageKind = 10;
  // A cached sample mode of 0 means that no answer is stored yet, so the build has to ask. Any
  // other starting value would skip the query that this test is about.
  surfRes.cachedSampleMode = 0;
  EXPECT_EQ(auxModeOf(1), 0u);
  EXPECT_EQ(surfRes.cachedSampleMode, 4u);
  surfRes.cachedSampleMode = 3;
  // With a stored answer of 3 the aux is bound, and its mode is 3 instead of the 5 seen in the
  // colour tests, because the aux kind is now depth.
  EXPECT_EQ(auxModeOf(1), 3u) << "sampled through its HiZ";
}

// Binding types 2 and 3 never show the aux even though the SurfRes has one, while 4 and 5 do. The
// aux usage kind and the machine stay as the set-up left them.
TEST_F(SurfaceStatesWithAux, TheCopySurfaceIsBoundWithoutAuxTheAlternateWithIt) {
  struct Case {
    uint32_t bindingType, expected;
  } cases[] = {{2, 0}, {3, 0}, {4, 5}, {5, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(auxModeOf(c.bindingType), c.expected) << "binding type " << c.bindingType;
}

// A fresh or cleared state block is never taken as built, not even for a
// tracking whose generation is 0 with sRGB writes off (what a zero-filled
// block would claim); each block lies on a 16-byte boundary; a surface
// without a block builds its render target on every call.
TEST_F(SurfaceStatesWithAux, AFreshOrClearedStateBlockIsNeverTakenAsBuilt) {
  // Mask 2 turns on caching for binding type 8, the type used below; generation 0 and sRGB 0 are
  // then the values that an all-zero block would appear to match.
  settings().OGL_surfResHwStateCacheEnableMask = 2;
  surfRes.generation = 0;
  ctx.srgbWrite = 0;
  const uint32_t pitch = getPitch(main->layout());
  // Takes the fields as a parameter so that the same build can run against a surface with a fresh
  // block, with a cleared one and with none.
  auto builtPitch = [&](RenderSurfaceFields& fields) {
    EXPECT_TRUE(buildSurfaceState(fields.stateBlock, ctx, ctx.srgbWrite, 8, fields, nullptr, state));
    return decodeSurfaceState(state.dwords).pitch;
  };
  // The copy keeps pointing to the same SurfRes and subresource, so the state block is the
  // difference between the two surfaces.
  RenderSurfaceFields fresh = surface;
  ASSERT_NE(blocks.give(fresh), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh.stateBlock) % 16, 0u);
  EXPECT_EQ(builtPitch(fresh), pitch) << "a fresh block";
  setPitch(main->layout(), pitch * 2);
  // The pitch has been doubled already, so getting the old value proves that the first build was
  // stored in the block.
  EXPECT_EQ(builtPitch(fresh), pitch) << "kept";
  // Generation and sRGB flag still equal those of the stored state, so clearing the block must
  // itself mark the entry as not built.
  clearRenderSurfaceBlock(fresh);
  EXPECT_EQ(builtPitch(fresh), pitch * 2) << "a cleared block";
  RenderSurfaceFields unkept = surface;
  unkept.stateBlock = nullptr;
  EXPECT_EQ(builtPitch(unkept), pitch * 2);
  setPitch(main->layout(), pitch);
  EXPECT_EQ(builtPitch(unkept), pitch) << "no block: built again";
}

TEST_F(SurfaceStatesWithAux, TheCachedRenderTargetIsRebuiltWhenItsInputsMove) {
  settings().OGL_surfResHwStateCacheEnableMask = 2;
  // Reads the pitch from the block's entry and not from the state handed back, so the checks are
  // about what is stored. All calls use binding type 8.
  auto cachedPitch = [&] {
    EXPECT_TRUE(buildSurfaceState(surface.stateBlock, ctx, ctx.srgbWrite, 8, surface, nullptr, state));
    return decodeSurfaceState(surface.stateBlock->states[0].state.dwords).pitch;
  };
  const uint32_t pitch = getPitch(main->layout());
  EXPECT_EQ(cachedPitch(), pitch);
  // The layout changes behind the tracking's back: the cached state stays.
  setPitch(main->layout(), pitch * 2);
  EXPECT_EQ(cachedPitch(), pitch) << "reused";
  ctx.srgbWrite = 1;
  EXPECT_EQ(cachedPitch(), pitch * 2) << "sRGB writes toggled";
  // The entry records the flag it was built with. The next call compares against this record,
  // which is why the pitch set afterwards is not picked up until the generation changes.
  EXPECT_EQ(surface.stateBlock->states[0].srgbWrite, 1u);
  setPitch(main->layout(), pitch);
  EXPECT_EQ(cachedPitch(), pitch * 2) << "unchanged again";
  surfRes.renewGeneration();
  EXPECT_EQ(cachedPitch(), pitch) << "new generation";
  // Without the cache bit every call rebuilds.
  settings().OGL_surfResHwStateCacheEnableMask = 1;
  setPitch(main->layout(), pitch * 2);
  EXPECT_EQ(cachedPitch(), pitch * 2);
  // The render target follows its machine: a resolved lossless surface is
  // cached without aux.
  settings().OGL_surfResHwStateCacheEnableMask = 2;
  // Fields of the SurfRes are written directly here, so without the renewed generation the entry
  // built with aux would still be taken as current.
  surfRes.auxUsageKind = 4;
  surfRes.machines[0].state = 9;
  surfRes.renewGeneration();
  cachedPitch();
  EXPECT_EQ(decodeSurfaceState(surface.stateBlock->states[0].state.dwords).auxMode, 0u);
  // No layout behind the main binding: nothing.
  surfRes.binding.primary = nullptr;
  // The stored entry still matches by generation and sRGB flag. The build must fail all the same,
  // so the main binding is checked before a cached state is trusted.
  EXPECT_FALSE(buildSurfaceState(surface.stateBlock, ctx, ctx.srgbWrite, 8, surface, nullptr, state));
}

// Kinds 1, 2 and 4 name the main, secondary and alternate resource; other kinds find nothing. The
// return value says whether an allocation was found, and the primary output is filled for kind 1
// alone.
TEST_F(SurfaceLookup, AttachmentBuffersByAllocationKind) {
  surfRes.binding.alternate = &alternate->resource;
  struct Case {
    uint32_t kind;
    GpuResource* expected;
  } cases[] = {{1, &main->resource}, {2, &secondary->resource}, {4, &alternate->resource},
               {5, nullptr},         {3, nullptr},              {0, nullptr}};
  for (const Case& c : cases) {
    // Both outputs are cleared for each row, since a pointer left from the previous row could pass
    // for a result of this one.
    allocation = nullptr;
    primary = nullptr;
    EXPECT_EQ(getAttachmentBufferByKind(surface, c.kind, allocation, primary), c.expected != nullptr) << c.kind;
    EXPECT_EQ(allocation, c.expected) << c.kind;
    EXPECT_EQ(primary, c.kind == 1 ? &main->resource : nullptr) << c.kind;
  }
  // Starts as a non-null pointer on purpose: the null expected below then proves that the call
  // wrote the output.
  GpuResource* extra = &alternate->resource;
  EXPECT_TRUE(getAttachmentBufferByKindForBlit(surface, 1, allocation, extra, primary));
  EXPECT_EQ(extra, nullptr);
  // The second slot stands in for an absent primary allocation.
  surfRes.binding.primary = nullptr;
  surfRes.binding.secondSlot = &alternate->resource;
  EXPECT_TRUE(getAttachmentBufferByKind(surface, 1, allocation, primary));
  EXPECT_EQ(allocation, &alternate->resource);
}

// Runs each preparation twice, first with all events wanted except its own, then with its own as
// the single wanted one. An unwanted event is not sent, but apart from the overwrite mark the
// result stays 1, because the state is built either way.
TEST_F(SurfaceLookup, RenderbufferPreparationsSendOnlyWantedEvents) {
  struct Case {
    const char* what;
    uint32_t event;
    // A plain function pointer is enough because the lambdas capture nothing; they reach the
    // fixture through the parameter.
    uint32_t (*prepare)(SurfaceLookup&);
    // The result while the event is not wanted, and while it is.
    uint32_t unwanted = 1, wanted = 1;
  } cases[] = {
      {"sampling without aux", kSurfResSampleWithoutAux,
       [](SurfaceLookup& t) {
         return prepareRenderbufferForSampling(t.ctx, t.surface, 1, nullptr, t.state, t.allocation, t.primary);
       }},
      {"access kind 1", kSurfResSampleWithoutAux,
       [](SurfaceLookup& t) {
         return prepareRenderbufferForAccessKind(t.ctx, t.surface, 1, nullptr, t.state, t.allocation, t.primary);
       }},
      {"access kind 2", kSurfResReadWrite,
       [](SurfaceLookup& t) {
         return prepareRenderbufferForAccessKind(t.ctx, t.surface, 2, nullptr, t.state, t.allocation, t.primary);
       }},
      {"blit write", kSurfResBindRenderTarget,
       [](SurfaceLookup& t) {
         return prepareRenderbufferForBlitWrite(t.ctx, t.surface, nullptr, t.state, t.allocation, t.primary);
       }},
      {"read", kSurfResRead,
       [](SurfaceLookup& t) {
         return prepareRenderbufferForRead(t.ctx, t.surface, 1, nullptr, 5, t.state, t.allocation, t.primary);
       }},
      {"rendered", kSurfResRender,
       [](SurfaceLookup& t) {
         markRenderbufferRendered(t.ctx, t.surface);
         // The mark returns nothing, so a fixed 1 stands in to fit the table.
         return 1u;
       }},
      {"overwritten", kSurfResOverwrite,
       [](SurfaceLookup& t) { return markRenderbufferOverwritten(t.ctx, t.surface); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The inverted mask proves that the event's own bit is what counts: a wrong bit number would
    // let the event through here.
    eventMask = ~maskOf({c.event});
    // Drops what the previous row logged, so the check for an empty log covers just this call.
    events();
    EXPECT_EQ(c.prepare(*this), c.unwanted);
    EXPECT_TRUE(events().empty()) << "not wanted";
    eventMask = maskOf({c.event});
    EXPECT_EQ(c.prepare(*this), c.wanted);
    EXPECT_EQ(events(), std::vector<uint32_t>{c.event});
  }
  EXPECT_EQ(surfRes.log[surfRes.logCount - 1].event, uint32_t(kSurfResOverwrite));
}

TEST_F(SurfaceLookup, RenderAndOverwriteMarksAlsoWhileDumping) {
  // The event mask is still 0, so dumping alone is the reason both events are sent. Once it is off
  // again, the overwrite mark returns 0.
  settings().OGL_surfResDumpEnable = 1;
  markRenderbufferRendered(ctx, surface);
  EXPECT_EQ(markRenderbufferOverwritten(ctx, surface), 1u);
  EXPECT_EQ(events(), (std::vector<uint32_t>{kSurfResRender, kSurfResOverwrite}));
  EXPECT_EQ(surfRes.log[0].argument, 0u);
  settings().OGL_surfResDumpEnable = 0;
  EXPECT_EQ(markRenderbufferOverwritten(ctx, surface), 0u);
  // A surface without SurfRes sends nothing and gives 0.
  settings().OGL_surfResDumpEnable = 1;
  // Dumping stays on, so the missing SurfRes is the one thing that can stop the events. The log
  // read at the end is that of the fixture's record, which the surface no longer names.
  surface.surfRes = nullptr;
  EXPECT_EQ(markRenderbufferOverwritten(ctx, surface), 0u);
  markRenderbufferRendered(ctx, surface);
  EXPECT_TRUE(events().empty());
}

// A stored sample mode wins over a new query: 4 gives the event without aux although the query
// would answer 3. With 0 stored the query decides, and answers 1 and 3 lead to the event with aux,
// 2 and 4 to the one without.
TEST_F(SurfaceLookup, SampleDecisionPicksTheSampleEvent) {
  eventMask = maskOf({kSurfResSampleWithAux, kSurfResSampleWithoutAux});
  struct Case {
    uint32_t cached, answer;
    uint32_t event;
  } cases[] = {{3, 0, kSurfResSampleWithAux}, {4, 3, kSurfResSampleWithoutAux}, {0, 1, kSurfResSampleWithAux},
               {0, 3, kSurfResSampleWithAux}, {0, 2, kSurfResSampleWithoutAux}, {0, 4, kSurfResSampleWithoutAux}};
  for (const Case& c : cases) {
    surfRes.cachedSampleMode = c.cached;
    // Sets up the record so that a sample query would give this answer; it matters just for the
    // rows that start with no stored mode.
    test::setSampleAnswer(surfRes, c.answer);
    prepareRenderbufferForSampling(ctx, surface, 1, nullptr, state, allocation, primary);
    EXPECT_EQ(events(), std::vector<uint32_t>{c.event}) << c.cached << " " << c.answer;
    if (c.cached == 0) {
      EXPECT_EQ(surfRes.cachedSampleMode, c.answer) << "the answer is kept";
    }
  }
}

// Access mode 1 belongs to sRGB writes and 2 to writes without them, while 0 is no mode yet and
// never switches. Mode 2 with sRGB on sends the switch event and ends in mode 1; mode 1 with sRGB
// off ends in mode 2.
TEST_F(SurfaceLookup, AccessModeSwitchesOnlyFromAnotherMode) {
  // The mode switch event is not in this mask and is still expected below, so it does not depend
  // on the surface's wanted events.
  eventMask = maskOf({kSurfResBindRenderTarget});
  struct Case {
    uint32_t mode;
    uint8_t srgb;
    bool switches;
  } cases[] = {{0, 1, false}, {1, 1, false}, {2, 1, true}, {1, 0, true}, {2, 0, false}};
  for (const Case& c : cases) {
    surfRes.accessMode = c.mode;
    ctx.srgbWrite = c.srgb;
    prepareRenderbufferForBlitWrite(ctx, surface, nullptr, state, allocation, primary);
    // The order matters: the switch has to reach the SurfRes before the render target is bound in
    // the new mode.
    std::vector<uint32_t> expected;
    if (c.switches)
      expected.push_back(kSurfResModeSwitch);
    expected.push_back(kSurfResBindRenderTarget);
    EXPECT_EQ(events(), expected) << c.mode << " " << int(c.srgb);
    if (c.switches) {
      EXPECT_EQ(surfRes.accessMode, c.srgb ? 1u : 2u);
    }
  }
  // The overwrite mark never switches.
  surfRes.accessMode = 1;
  ctx.srgbWrite = 0;
  eventMask = maskOf({kSurfResOverwrite});
  markRenderbufferOverwritten(ctx, surface);
  EXPECT_EQ(events(), std::vector<uint32_t>{kSurfResOverwrite});
}

TEST_F(SurfaceLookup, AccessKindThreeSendsNothingAndFindsNothing) {
  // All events are wanted and the access mode disagrees with the sRGB flag, so both a masked event
  // and a mode switch would show up in the log if kind 3 sent them.
  eventMask = ~0u;
  surfRes.accessMode = 1;
  EXPECT_EQ(prepareRenderbufferForAccessKind(ctx, surface, 3, nullptr, state, allocation, primary), 0u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(allocation, nullptr);
}

TEST_F(SurfaceLookup, PreparationsWithoutAllocationBuildNothing) {
  eventMask = ~0u;
  surfRes.binding.primary = nullptr;
  // A marker in dword 0 that must survive the call. The event is still logged, so a caller that
  // gets 0 must not assume that the SurfRes was left untouched.
  state.dwords[0] = 0xABCD;
  EXPECT_EQ(prepareRenderbufferForBlitWrite(ctx, surface, nullptr, state, allocation, primary), 0u);
  EXPECT_EQ(events(), std::vector<uint32_t>{kSurfResBindRenderTarget}) << "the event went first";
  EXPECT_EQ(state.dwords[0], 0xABCDu);
}

// Again uses the pitch as a probe, this time on the depth command: kind 0 is kept until the
// generation changes, kind 2 follows the layout at once.
TEST_F(SurfaceLookup, DepthCommandsOfRenderSurfaces) {
  auto depth = make(description(Resource2D, fmt::R32, 64, 32, {depthSurface, tiledTall}));
  surfRes.binding.primary = &depth->resource;
  surfRes.path = 5;
  DepthBufferCommand command{};
  ClearParamsCommand clear{};
  // Kind 0 is cached by generation.
  ASSERT_EQ(getRenderSurfaceDepthCommands(surface, 0, command, clear), 1u);
  DecodedDepthBuffer d = decodeDepthBuffer(command.dwords);
  EXPECT_EQ(d.pitch, getPitch(depth->layout()));
  setPitch(depth->layout(), getPitch(depth->layout()) * 2);
  getRenderSurfaceDepthCommands(surface, 0, command, clear);
  EXPECT_NE(decodeDepthBuffer(command.dwords).pitch, getPitch(depth->layout())) << "cached";
  ++surfRes.generation;
  getRenderSurfaceDepthCommands(surface, 0, command, clear);
  EXPECT_EQ(decodeDepthBuffer(command.dwords).pitch, getPitch(depth->layout()));
  // Kind 2 is built every time.
  setPitch(depth->layout(), getPitch(depth->layout()) / 2);
  // The pitch was halved without a new generation, which kind 0 would not have noticed.
  getRenderSurfaceDepthCommands(surface, 2, command, clear);
  EXPECT_EQ(decodeDepthBuffer(command.dwords).pitch, getPitch(depth->layout()));
  // Kinds 3 and 4 need the secondary binding.
  surfRes.secondary.primary = nullptr;
  EXPECT_EQ(getRenderSurfaceDepthCommands(surface, 3, command, clear), 0u);
  surfRes.secondary.primary = &secondary->resource;
  ASSERT_EQ(getRenderSurfaceDepthCommands(surface, 3, command, clear), 1u);
  d = decodeDepthBuffer(command.dwords);
  // Kind 3 describes the secondary resource as stencil alone, hence stencil writes on and depth
  // writes off.
  EXPECT_EQ(d.stencilWrite, 1u);
  EXPECT_EQ(d.depthWrite, 0u);
  EXPECT_EQ(getRenderSurfaceDepthCommands(surface, 5, command, clear), 0u);
  surface.surfRes = nullptr;
  EXPECT_EQ(getRenderSurfaceDepthCommands(surface, 0, command, clear), 0u);
}

TEST_F(SurfaceLookup, DepthCommandsWithAuxByBindingKind) {
  // The width of 48 differs from the secondary resource's 64, so the decoded width tells which
  // binding a kind was built from.
  auto depth = make(description(Resource2D, fmt::R32, 48, 32, {depthSurface, tiledTall}));
  surfRes.binding.primary = &depth->resource;
  surfRes.path = 5;
  surfRes.clearValue.depth = 0.25;
  surfRes.clearValueValid = 1;
  surfRes.renewGeneration();
  // Kinds 0-2 describe the 48-wide depth of the main binding, 3 and 4 the
  // 64-wide secondary one; the templates alone describe no surface (their
  // width field 0 reads as 1) and carry no clear value.
  struct Case {
    uint32_t kind;
    uint32_t width, depthWrite, stencilWrite, clearValid;
  } cases[] = {
      {0, 48, 1, 0, 1}, {1, 48, 1, 0, 1}, {2, 48, 1, 0, 1}, {3, 64, 0, 1, 1},
      {4, 64, 1, 1, 1}, {5, 1, 0, 0, 0},  {9, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Both commands start zeroed in each row, so for kinds 5 and 9 the decoded values come from
    // what the call wrote and not from the row before.
    DepthBufferCommand command{};
    ClearParamsCommand clear{};
    buildDepthBufferCommandsWithAux(c.kind, surface, command, clear);
    const DecodedDepthBuffer d = decodeDepthBuffer(command.dwords);
    EXPECT_EQ(d.width, c.width) << "kind " << c.kind;
    EXPECT_EQ(d.depthWrite, c.depthWrite) << "kind " << c.kind;
    EXPECT_EQ(d.stencilWrite, c.stencilWrite) << "kind " << c.kind;
    const DecodedClearParams params = decodeClearParams(clear.dwords);
    EXPECT_EQ(params.valid, c.clearValid) << "kind " << c.kind;
    // The depth of 0.25 is exact in both double and float, so a plain equality test is enough
    // after the conversion.
    EXPECT_EQ(params.depth, c.clearValid ? 0.25f : 0.0f) << "kind " << c.kind;
  }
}

// Storage surfaces hand out a prepared depth command. Kinds 0 and 2 need the device resource;
// kinds 3 and 4 need a stencil allocation as well and take their pitch from it.
TEST_F(SurfaceLookup, DepthCommandsOfStorageSurfaces) {
  SurfaceStorageFields storage{};
  surface.storage = &storage;
  surface.surfRes = nullptr;
  DepthBufferCommand command{};
  ClearParamsCommand clear{};
  EXPECT_EQ(getRenderSurfaceDepthCommands(surface, 0, command, clear), 0u) << "no allocation";
  storage.deviceResource = &main->resource;
  // The top three bits hold type 7 and the low bits the pitch less one, so 255 stands for a pitch
  // of 256. Kinds 3 and 4 must replace that pitch and keep the type.
  storage.preparedDepth.dwords[1] = 0xE00C0000u | 255u;
  // Sets the valid bit of the prepared clear command. Kinds 3 and 4 are expected to decode as 0
  // there, which shows that they use the template and not this one.
  storage.preparedClear.dwords[2] = 1;
  struct Case {
    uint32_t kind, result;
  } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(getRenderSurfaceDepthCommands(surface, c.kind, command, clear), c.result) << c.kind;
  storage.stencilAllocation = &secondary->resource;
  for (uint32_t kind : {3u, 4u}) {
    command = DepthBufferCommand{};
    ASSERT_EQ(getRenderSurfaceDepthCommands(surface, kind, command, clear), 1u);
    const DecodedDepthBuffer d = decodeDepthBuffer(command.dwords);
    EXPECT_EQ(d.pitch, getPitch(secondary->layout())) << "the stencil allocation's pitch";
    EXPECT_EQ(d.type, 7u) << "the rest is the prepared command";
    EXPECT_EQ(decodeClearParams(clear.dwords).valid, 0u) << "the template clear command";
  }
}

// Depth commands of kinds 2, 3 and 4 with layered and faced Subresources.
TEST_F(SurfaceLookup, DepthBufferCommandFields) {
  // Three cubes make 18 faces, which the depth command addresses as plain array elements of a 2D
  // surface.
  HvqResourceDesc cube = description(ResourceCube, fmt::R32, 64, 64, {depthSurface, tiledTall});
  cube.arraySize = 3;
  cube.maxLod = 2;
  auto depth = make(cube);
  SurfRes tracked;
  tracked.format = &kColourFormat;
  // A copy, because formatId is varied below and the shared constant cannot be changed. It is put
  // into desc after describeAux, which fills the description from the format of the SurfRes.
  PixelFormatFields depthFormat = kColourFormat;
  depthFormat.formatId = 433;
  AuxSurfaceDesc desc;
  tracked.describeAux(&depth->resource, desc);
  desc.format = &depthFormat;
  // An aux allocation is what lets the hierarchical depth bit be set; kind 3 must leave it clear
  // even so.
  desc.auxAllocation = &main->resource;
  struct Case {
    uint32_t kind;
    int32_t level, face, layer;
    uint16_t layers;
  } cases[] = {{2, 1, 3, 1, 3}, {3, 0, 0, 0, 3}, {4, 2, 5, 2, 3}, {2, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " face " + std::to_string(c.face));
    SurfaceSubresource s{};
    s.level = c.level;
    s.face = c.face;
    s.layer = c.layer;
    s.depth = c.layers;
    DepthBufferCommand command{};
    buildDepthBufferCommand(c.kind, desc, &s, command);
    const DecodedDepthBuffer d = decodeDepthBuffer(command.dwords);
    EXPECT_EQ(d.header, 0x78050006u);
    EXPECT_EQ(d.type, 1u) << "a cube as 2D";
    EXPECT_EQ(d.address, 0u);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 64u);
    EXPECT_EQ(d.level, uint32_t(c.level));
    // Faces are counted through the layers, six to each. Layer 1, face 3 starts at element 9; with
    // 3 layers, 18 - 9 = 9 elements remain, and the view extent field holds one less, 8. For layer
    // 2, face 5 the start is 17, one element remains and the extent is 0.
    const uint32_t first = uint32_t(c.layer) * 6 + uint32_t(c.face);
    EXPECT_EQ(d.minArrayElement, first);
    EXPECT_EQ(d.depth, uint32_t(c.layers) * 6 - first);
    EXPECT_EQ(d.viewExtent, uint32_t(c.layers) * 6 - first - 1);
    EXPECT_EQ(d.stencilWrite, c.kind != 2 ? 1u : 0u);
    EXPECT_EQ(d.cacheControl, 29u) << "the template's";
    if (c.kind == 3) {
      EXPECT_EQ(d.depthWrite, 0u);
      EXPECT_EQ(d.formatCode, 3u) << "the template's";
      // The template's pitch field is 0 and decodes as 1, since the field stores the pitch less
      // one.
      EXPECT_EQ(d.pitch, 1u) << "the template's";
      EXPECT_EQ(d.hierarchicalDepth, 0u);
    } else {
      EXPECT_EQ(d.depthWrite, 1u);
      EXPECT_EQ(d.formatCode, 3u) << "FormatId 433";
      EXPECT_EQ(d.pitch, getPitch(depth->layout()));
      EXPECT_EQ(d.hierarchicalDepth, 1u);
      // The command holds the array pitch in units of four, so the layout's value is divided
      // before the comparison.
      EXPECT_EQ(d.arrayPitch, getArrayPitch(depth->layout()) / 4);
    }
  }
  // Format codes, and no Subresource: no level or layers.
  struct FormatCase {
    uint16_t formatId;
    uint32_t code;
  } formats[] = {{432, 3}, {433, 3}, {434, 1}, {435, 1}, {431, 5}, {kNoLayoutFormatId, 5}};
  for (const FormatCase& f : formats) {
    // desc keeps a pointer to depthFormat, so changing the id here is enough and the description
    // need not be made again.
    depthFormat.formatId = f.formatId;
    DepthBufferCommand command{};
    buildDepthBufferCommand(2, desc, nullptr, command);
    const DecodedDepthBuffer d = decodeDepthBuffer(command.dwords);
    EXPECT_EQ(d.formatCode, f.code) << f.formatId;
    EXPECT_EQ(d.minArrayElement, 0u);
    EXPECT_EQ(d.depth, 1u);
  }
  // Other kinds: the template.
  DepthBufferCommand command{};
  // A kind the builder does not know still writes the command: it leaves the plain template, whose
  // dword 1 has type 7 and format code 3.
  buildDepthBufferCommand(1, desc, nullptr, command);
  EXPECT_EQ(command.dwords[1], 0xE00C0000u);
}

TEST_F(SurfaceLookup, StencilAndClearCommands) {
  auto stencil = make(description(Resource2D, fmt::R8, 64, 64, {separateStencil}));
  AuxSurfaceDesc desc = describe(*stencil);
  StencilBufferCommand command{};
  // Kind 2 fills in the stencil resource and sets the enable bit. Kind 3 on the same description
  // leaves the template, so the kind decides and not the resource.
  buildStencilBufferCommand(2, desc, command);
  DecodedStencilBuffer s = decodeStencilBuffer(command.dwords);
  EXPECT_EQ(s.header, 0x78060003u);
  EXPECT_EQ(s.pitch, getPitch(stencil->layout()));
  EXPECT_EQ(s.enable, 1u);
  EXPECT_EQ(s.arrayPitch, getArrayPitch(stencil->layout()) / 4);
  buildStencilBufferCommand(3, desc, command);
  EXPECT_EQ(decodeStencilBuffer(command.dwords).enable, 0u) << "the template for other kinds";

  FastClearValue clear{{}, 0.75, 0};
  // The pointer to the value alone is not enough: the command stays invalid until clearValueValid
  // is set too. The description refers to the local value, which has to outlive the builds below.
  desc.clearValue = &clear;
  ClearParamsCommand params{};
  buildClearParamsCommand(desc, params);
  EXPECT_EQ(decodeClearParams(params.dwords).valid, 0u);
  desc.clearValueValid = 1;
  buildClearParamsCommand(desc, params);
  const DecodedClearParams p = decodeClearParams(params.dwords);
  EXPECT_EQ(p.header, 0x78040001u);
  EXPECT_EQ(p.depth, 0.75f);
  EXPECT_EQ(p.valid, 1u);
}

/// A texture whose current plane is tracked by a SurfRes.
class TextureLookup : public SurfaceLookup {
protected:
  // Runs the parent's set-up first and then puts the same SurfRes behind plane 0 of a texture, so
  // the surface and the texture in these tests share one event log.
  void SetUp() override {
    SurfaceLookup::SetUp();
    texture.planes[0] = &surfRes;
    texture.format = &kColourFormat;
    sub.texture = &texture;
  }

public:
  TextureSurfaceFields texture{};
  GpuResource* aux = nullptr;
  // Starts at 9, which is neither of the values the builders write, so a 0 found later proves that
  // the flag was set by the call.
  uint8_t depthBuilt = 9;
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
};

// The wanted-events mask belongs to the render surface and is 0 here. Texture preparations do not
// consult it, so each call logs exactly its one event.
TEST_F(TextureLookup, TexturePreparationsAlwaysSendTheirEvent) {
  surfRes.binding.alternate = &alternate->resource;
  struct Case {
    const char* what;
    uint32_t event;
    uint32_t (*prepare)(TextureLookup&);
  } cases[] = {
      {"sampling", kSurfResSampleWithoutAux,
       [](TextureLookup& t) {
         return prepareTextureForSamplingAndBuildSurface(t.ctx, t.texture, &t.sub, nullptr, t.state, t.allocation,
                                                         t.aux);
       }},
      {"read-write", kSurfResReadWrite,
       [](TextureLookup& t) {
         return prepareTextureForReadWriteAndBuildSurface(t.ctx, t.texture, &t.sub, nullptr, t.state, t.allocation,
                                                          t.aux);
       }},
      {"blit write with states", kSurfResBindRenderTarget,
       [](TextureLookup& t) {
         return prepareTextureForBlitWriteAndBuildStates(t.ctx, t.texture, &t.sub, nullptr, t.state, t.depthBuilt,
                                                         t.depth, t.clear, t.allocation, t.aux);
       }},
      {"blit write", kSurfResBindRenderTarget,
       [](TextureLookup& t) {
         return prepareTextureForBlitWriteAndBuildSurface(t.ctx, t.texture, &t.sub, nullptr, t.state, t.allocation,
                                                          t.aux);
       }},
      {"read", kSurfResRead,
       [](TextureLookup& t) {
         return prepareTextureForReadAndBuildSurface(t.ctx, t.texture, &t.sub, nullptr, 3, t.state, t.allocation,
                                                     t.aux);
       }},
      {"rendered", kSurfResRender, [](TextureLookup& t) { return markTextureRendered(t.ctx, t.texture, &t.sub); }},
      {"overwritten", kSurfResOverwrite,
       [](TextureLookup& t) { return markTextureOverwritten(t.ctx, t.texture, &t.sub); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.prepare(*this), 1u);
    EXPECT_EQ(events(), std::vector<uint32_t>{c.event});
    // Unlike the render surface calls, these take the subresource as an argument, and the log must
    // show that very pointer.
    EXPECT_EQ(surfRes.log[surfRes.logCount - 1].subresource, &sub);
  }
  EXPECT_EQ(depthBuilt, 0u) << "a colour plane gets no depth commands";
}

TEST_F(TextureLookup, TexturesWithoutTrackedPlaneBuildNothing) {
  // A plane without SurfRes: no event, result 0.
  texture.planes[0] = nullptr;
  // A marker that must still be there after the failed calls, here and again for the external
  // image below.
  state.dwords[0] = 0x1234;
  EXPECT_EQ(prepareTextureForSamplingAndBuildSurface(ctx, texture, &sub, nullptr, state, allocation, aux), 0u);
  EXPECT_EQ(markTextureRendered(ctx, texture, &sub), 0u);
  EXPECT_EQ(markTextureOverwritten(ctx, texture, &sub), 0u);
  EXPECT_EQ(state.dwords[0], 0x1234u);

  // An external image: its plane allocations, and no state.
  texture.planeSurfaces[0] = &main->resource;
  EXPECT_EQ(getTextureSurfaceByKind(ctx, texture, kTextureSample, allocation, aux), 1u);
  EXPECT_EQ(allocation, &main->resource);
  EXPECT_EQ(aux, &main->resource) << "no second plane: the first";
  texture.planeSurfaces[1] = &alternate->resource;
  getTextureSurfaceByKind(ctx, texture, kTextureRender, allocation, aux);
  EXPECT_EQ(aux, &alternate->resource);
  // The plane has its SurfRes back, but the plane surfaces are still set and take precedence: the
  // call reports the external allocation, returns 0 and leaves the state alone.
  texture.planes[0] = &surfRes;
  allocation = nullptr;
  EXPECT_EQ(prepareTextureForBlitWriteAndBuildSurface(ctx, texture, &sub, nullptr, state, allocation, aux), 0u);
  EXPECT_EQ(allocation, &main->resource);
  EXPECT_EQ(state.dwords[0], 0x1234u);
  EXPECT_EQ(buildTextureBlitSurfaceState(ctx, texture, kTextureSample, &sub, nullptr, state), 0u);
}

// Kind 3 takes the alternate resource for stencil paths 7 and 10 unless stencil is sampled
// natively. Kind 4 takes it for the multisampled paths 8 and 10, and kinds 5 and 6 take it even on
// colour path 1.
TEST_F(TextureLookup, TextureAllocationsByKindAndPath) {
  surfRes.binding.alternate = &alternate->resource;
  struct Case {
    int32_t path;
    uint32_t kind;
    bool nativeStencil;
    bool alternateChosen;
  } cases[] = {{1, 3, false, false}, {7, 3, false, true},  {10, 3, false, true}, {7, 3, true, false},
               {7, 4, false, false}, {9, 4, false, false}, {8, 4, false, true},  {10, 4, false, true},
               {1, 4, false, false}, {1, 5, false, true},  {1, 6, false, true}};
  for (const Case& c : cases) {
    surfRes.path = c.path;
    ctx.stencilSampledNatively = c.nativeStencil;
    ASSERT_EQ(getTextureSurfaceByKind(ctx, texture, c.kind, allocation, aux), 1u);
    EXPECT_EQ(allocation, c.alternateChosen ? &alternate->resource : &main->resource)
        << "path " << c.path << " kind " << c.kind;
  }
  EXPECT_EQ(getTextureSurfaceByKind(ctx, texture, 7, allocation, aux), 0u);
  surfRes.auxAllocation = &secondary->resource;
  getTextureSurfaceByKind(ctx, texture, 3, allocation, aux);
  EXPECT_EQ(aux, &secondary->resource);
  // The aux allocation is still set, so the flag alone must hide it from the caller.
  surfRes.auxDisabled = 1;
  getTextureSurfaceByKind(ctx, texture, 3, allocation, aux);
  EXPECT_EQ(aux, nullptr);
}

// The policy can set ignoreAux but does not clear it. Usage kinds 1, 4 and 5 set it even with a
// sample mode of 3, while kind 10 sets it for mode 4 and not for mode 3.
TEST_F(TextureLookup, SamplingPolicyByAuxUsageKind) {
  struct Case {
    uint32_t usageKind, sampleMode;
    uint8_t ignore;
  } cases[] = {{1, 3, 1}, {4, 3, 1}, {5, 3, 1}, {10, 3, 0}, {10, 4, 1}, {2, 4, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    surfRes.auxUsageKind = c.usageKind;
    surfRes.cachedSampleMode = c.sampleMode;
    // A new view per row, because a flag set by one row would stay set in the next.
    SurfaceViewParams view;
    applySamplingPolicy(ctx, surfRes, view);
    EXPECT_EQ(view.ignoreAux, c.ignore) << c.usageKind << " " << c.sampleMode;
  }
  SurfaceViewParams view;
  view.ignoreAux = 1;
  surfRes.auxUsageKind = 2;
  applySamplingPolicy(ctx, surfRes, view);
  EXPECT_EQ(view.ignoreAux, 1u) << "the caller's choice stays";
}

TEST_F(TextureLookup, DepthPlanesGetTheirDepthCommands) {
  auto depthResource = make(description(Resource2D, fmt::R32, 64, 32, {depthSurface, tiledTall}));
  surfRes.binding.primary = &depthResource->resource;
  surfRes.path = 5;
  SurfaceViewParams view;
  ASSERT_EQ(buildTextureTargetStates(ctx, texture, kTextureRender, &sub, &view, state, depthBuilt, depth, clear), 1u);
  EXPECT_EQ(depthBuilt, 1u);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 7u) << "a depth target is a null surface";
  EXPECT_EQ(decodeDepthBuffer(depth.dwords).pitch, getPitch(depthResource->layout()));
  // Allowing the depth target turns the result round: the resource is now bound as a 2D colour
  // target, and no depth commands are reported.
  view.allowDepthStencilTarget = 1;
  buildTextureTargetStates(ctx, texture, kTextureRender, &sub, &view, state, depthBuilt, depth, clear);
  EXPECT_EQ(depthBuilt, 0u);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 1u);
  // Sampling builds no depth commands; other types build nothing.
  buildTextureTargetStates(ctx, texture, kTextureSample, &sub, nullptr, state, depthBuilt, depth, clear);
  EXPECT_EQ(depthBuilt, 0u);
  EXPECT_EQ(buildTextureTargetStates(ctx, texture, 7, &sub, nullptr, state, depthBuilt, depth, clear), 0u);
}

// The copy has a colour layout and the main resource a stencil one, so the depth-stencil bit of
// the decoded state tells which of the two was sampled.
TEST_F(TextureLookup, StencilPlanesSampleTheAlternateCopyWhenNotNative) {
  auto stencil = make(description(Resource2D, fmt::R8, 100, 60, {separateStencil}));
  auto copy = colour2D(100, 60);
  surfRes.binding.primary = &stencil->resource;
  surfRes.binding.alternate = &copy->resource;
  surfRes.path = 7;
  ctx.stencilSampledNatively = 0;
  buildTextureBlitSurfaceState(ctx, texture, kTextureSample, nullptr, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).depthStencilLayout, 0u) << "the alternate copy";
  ctx.stencilSampledNatively = 1;
  buildTextureBlitSurfaceState(ctx, texture, kTextureSample, nullptr, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).depthStencilLayout, 1u) << "the stencil itself";
  // Rendering a single-sampled stencil path (7) is allowed on the stencil
  // surface itself.
  buildTextureBlitSurfaceState(ctx, texture, kTextureRender, nullptr, nullptr, state);
  EXPECT_EQ(decodeSurfaceState(state.dwords).type, 1u);
}

} // namespace
} // namespace qa::test
