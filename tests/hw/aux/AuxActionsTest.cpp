// The aux actions of a subresource machine, over a recording double of
// the rectangle operations and blits: which operation each asks for with
// which allocations and states, the resolve-mask gates, the idle aux, and
// the view-0 state the tracking caches per generation and sRGB byte.
#include "tests/hw/HardwareHalfFixture.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxActions.h"
#include "hw/GpuResource.h"
#include "tests/memory/LayoutTestSupport.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <cstring>

namespace qa {
namespace {

using namespace test;

/// What the double was asked.
struct ActionCall {
  // Rows are built by positional aggregate initialisation, so a field added or moved here has to
  // be added or moved in each recorder below as well.
  std::string operation;
  // The meaning depends on the operation: the colour aux op code, the mode of a depth clear, or 1
  // and 0 for a HiZ resolve and a depth resolve. Operations without such a choice record 0.
  int32_t op;
  uint32_t channelMask;
  GpuResource* first;
  GpuResource* firstAux;
  // For a blit this is the target allocation; for a depth clear it is the stencil allocation,
  // which stays null when no companion was given.
  GpuResource* second;
  // Both aux modes are copied out of the surface states during the call, and are 0 for the
  // operations that do not record them.
  uint32_t firstAuxMode;
  uint32_t secondAuxMode;
  SurfResRect rect;
  // The depth value of a depth clear or the stencil value of a stencil clear; the other operations
  // leave it 0.
  double value;
};
// Shared by all tests in this file because the recorders are plain functions without an object to
// write to. SetUp empties it, and a test that runs several cases empties it again before each one.
std::vector<ActionCall> actionCalls;

// The names are compared as text with the operation column of the action table, so a changed
// spelling has to change in both places.
const char* blitName(AuxBlit kind) {
  switch (kind) {
  case AuxBlit::ResolveByDraw: return "resolveByDraw";
  case AuxBlit::ResolveIntoCopy: return "blitResolveIntoCopy";
  case AuxBlit::LevelShader5: return "blitLevelShader5";
  case AuxBlit::Shader55: return "blitShader55";
  case AuxBlit::LevelShader8: return "blitLevelShader8";
  case AuxBlit::StencilToCopy: return "blitStencilToCopy";
  case AuxBlit::StencilFromCopy: return "blitStencilFromCopy";
  case AuxBlit::StencilFromTexture: return "blitStencilFromTexture";
  case AuxBlit::StencilToTexture: return "blitStencilToTexture";
  }
  return "";
}

int32_t recordColorAuxOp(const SurfaceAccessContext&, uint32_t, int32_t op, const ClearValue*, uint32_t mask,
                         const SurfaceState& state, GpuResource* main, GpuResource* aux) {
  // Only the aux mode number is kept from the state. The state arrives by reference and need not
  // outlive the call, whereas the allocation pointers are compared later and belong to the
  // fixture.
  actionCalls.push_back({"emitColorAuxOpRect", op, mask, main, aux, nullptr, state.get(SurfaceField::AuxMode), 0,
                         {}, 0});
  return 0;
}
int32_t recordFill(const SurfaceAccessContext&, const SurfResRect* rect, const ClearValue&, uint32_t mask, bool,
                   const SurfaceState&, GpuResource* main, GpuResource* aux) {
  // A null rectangle is recorded as a value-initialised one, so a test that expects real
  // coordinates also fails when the caller passed none.
  actionCalls.push_back({"fillAuxRect", 0, mask, main, aux, nullptr, 0, 0, rect ? *rect : SurfResRect{}, 0});
  return 0;
}
int32_t recordSplit(const SurfaceAccessContext&, const ActionSplitClear&, const ClearValue&, const SurfaceState&,
                    GpuResource* main) {
  // Recorded under its own name, so that a clear which did split cannot be mistaken for the single
  // fill.
  actionCalls.push_back({"fillSplitClearRects", 0, 0, main, nullptr, nullptr, 0, 0, {}, 0});
  return 0;
}
int32_t recordDepthAuxOp(const SurfaceAccessContext&, GpuResource* depth, GpuResource* hiz, const DepthBufferCommand*,
                         const ClearParamsCommand*, bool hizResolve) {
  // Depth and HiZ resolves come through the same service and differ only in the flag, so the flag
  // is stored as op: 1 for resolveHiz, 0 for resolveDepth.
  actionCalls.push_back({"emitDepthAuxOp", hizResolve ? 1 : 0, 0, depth, hiz, nullptr, 0, 0, {}, 0});
  return 0;
}
int32_t recordDepthStencilAuxOp(const SurfaceAccessContext&, int32_t mode, const SurfResRect& rect,
                                const ClearValue& value, const DepthAuxOperands& operands, const SurfaceState*) {
  // The stencil operand goes into the second slot, which lets a test see whether a companion's
  // allocation reached the operation.
  actionCalls.push_back(
      {"emitDepthStencilAuxOp", mode, 0, operands.depth, operands.hiz, operands.stencil, 0, 0, rect, value.depth});
  return 0;
}
int32_t recordStencilAuxOpRect(const SurfaceAccessContext&, const SurfResRect& rect, const StencilAuxOperands& operands,
                               double value) {
  actionCalls.push_back(
      {"emitStencilAuxOpRect", 0, operands.stencilMask, operands.stencil, nullptr, nullptr, 0, 0, rect, value});
  return 0;
}
int32_t recordBlit(const SurfaceAccessContext&, AuxBlit kind, const AuxBlitOperands& o) {
  // A missing state is recorded as 99 to keep it apart from a state whose aux mode is 0. A
  // copy-surface target is required to show 0, so a blit that passed no target state there would
  // fail.
  actionCalls.push_back({blitName(kind), 0, 0, o.source, o.sourceAux, o.target,
                         o.sourceState ? o.sourceState->get(SurfaceField::AuxMode) : 99,
                         o.targetState ? o.targetState->get(SurfaceField::AuxMode) : 99, {}, 0});
  return 0;
}

// Filled by position, so the functions must stand in the order of the members of
// AuxActionServices.
constexpr AuxActionServices kRecordingServices = {recordColorAuxOp,        recordFill,
                                                  recordSplit,             recordDepthAuxOp,
                                                  recordDepthStencilAuxOp, recordStencilAuxOpRect,
                                                  recordBlit};

// The last two numbers are the surface formats the caching test looks for: 0xC8 when the view is
// asked for as sRGB, 0xC7 when it is linear.
constexpr PixelFormatFields kActionFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 330, 0xC8, 0xC7};

class AuxActionsTest : public HardwareHalfFixture {
protected:
  // The members point at each other: the resource at the buffer, the buffer at the info. A copied
  // or moved object would still point into the old one, so the fixture builds each of these in
  // place and never copies it.
  struct Resource {
    explicit Resource(HvqResourceDesc desc) : info(create(desc)) {
      buffer.resourceInfo = info.get();
      resource.kernelBuffer = &buffer;
    }
    // Owns the info; the buffer holds only a raw pointer to it, valid as long as this object
    // lives.
    InfoPtr info;
    KernelBuffer buffer{};
    LinearBufferResource resource;
  };

  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    // The list outlives a single test, so calls left by an earlier one would otherwise be counted
    // here.
    actionCalls.clear();
    surfRes.format = &kActionFormat;
    surfRes.path = 1;
    surfRes.binding.primary = &main.resource;
    // The alternate binding is the operand the two stencil and texture copies are expected to use,
    // as target in one direction and as source in the other.
    surfRes.binding.alternate = &texture.resource;
    surfRes.aux.kind = kAuxAllocationColor;
    surfRes.aux.allocation = &aux.resource;
    surfRes.aux.idle = 0;
    surfRes.copyMachine.copySurface = &copy.resource;
    surfRes.actionServices = &kRecordingServices;
    // Comes after the bindings, format and aux are in place, because the view-0 state is cached
    // per generation and must be encoded from these values.
    surfRes.renewGeneration();
    machine().owner = &surfRes;
    machine().id = makeSubresourceId(0, 0, 0);
  }
  void TearDown() override {
    // The stand-in allocations are the test's own.
    surfRes.copyMachine.copySurface = nullptr;
    surfRes.aux = AuxAllocation{};
    HardwareHalfFixture::TearDown();
  }

  SurfResStateMachine& machine() { return surfRes.singleMachine; }
  SurfaceAccessContext access(uint8_t srgbWrite = 0) { return SurfaceAccessContext{&gpu.indirectState, srgbWrite, 0}; }

  // Members are constructed in this order and destroyed in reverse: surfRes goes first, then the
  // four resources it points at, and the memory context last. Keep surfRes below the resources and
  // the context above them.
  InstalledContext memory{12};
  Resource main{textureDesc(Resource2D, 8, 64, 32, {HvqFlag::tiledTall})};
  Resource aux{textureDesc(Resource2D, 8, 64, 32, {HvqFlag::tiledTall})};
  Resource copy{textureDesc(Resource2D, 8, 64, 32, {HvqFlag::tiledTall})};
  Resource texture{textureDesc(Resource2D, 8, 64, 32, {HvqFlag::tiledTall})};
  SurfRes surfRes;
};

// The four numbers are x, y, width and height. They all differ, so a swapped pair shows up in a
// comparison.
const SurfResRect kActionRect{4, 8, 16, 12};
// 0x3F800000 is the bit pattern of 1.0f, so the first and last colour channels are one and the
// middle two zero. Depth 0.5 and stencil 0x35 are unlike each other, which shows which of the two
// an operation was given.
const ClearValue kActionValue{{0x3F800000u, 0, 0, 0x3F800000u}, 0.5, 0x35, kClearValueFloat, 0};

// Names an allocation in a table row. The addresses exist only inside a fixture instance, so the
// test turns the name into a pointer while it runs.
enum ActionOperand { None, Main, Aux, Copy, Texture };

// One row per action: what it asks for, from which allocations, and the
// resolve-mask bit that turns it off (0: none, a clear).
// Every preset is the default {format 511, nothing set} with its one
// change, and the standard override of the copies is the aux-off one.
TEST(PresetOverrides, EachChangesOneThingOfTheDefault) {
  // Compared byte by byte with memcmp, so it must have no padding. One two-byte field and six
  // single bytes make exactly 8; a seventh byte would round the size up to 10 and bring in a
  // padding byte of unspecified value.
  struct Fields {
    uint16_t format;
    uint8_t auxOff, copySurface, srgb, stencilTexture, stencilNotNative, retype;
  };
  const auto fields = [](const ActionOverride& o) {
    return Fields{o.format, o.auxOff, o.copySurface, o.srgb, o.stencilTexture, o.stencilNotNative, o.retype};
  };
  struct Case {
    PresetOverride which;
    Fields expected;
  } cases[] = {
      {PresetOverride::Default, {511, 0, 0, 0, 0, 0, 0}},
      {PresetOverride::Srgb, {511, 0, 0, 1, 0, 0, 0}},
      {PresetOverride::AuxOff, {511, 1, 0, 0, 0, 0, 0}},
      {PresetOverride::StencilTexture, {511, 0, 0, 0, 1, 0, 0}},
      {PresetOverride::Retype, {511, 0, 0, 0, 0, 0, 1}},
      {PresetOverride::SrgbStencilTexture, {511, 0, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.which));
    const Fields got = fields(presetOverride(c.which));
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0);
  }
  // Compares addresses, not contents: both functions must return a reference to the same object,
  // and an equal copy would fail.
  EXPECT_EQ(&standardActionOverride(), &presetOverride(PresetOverride::AuxOff));
}

// Runs every row under five masks and expects either no call or exactly one. Bit 1 turns off the
// stencil copies, bit 2 the depth resolves and depth copies, bit 4 the colour copies to and from
// the copy surface. The clears, resolveColor and decompressMsaaColor have gate 0 and run under
// every mask.
TEST_F(AuxActionsTest, EachActionAsksForItsOperation) {
  struct Case {
    const char* action;
    std::function<void(SurfResStateMachine&, const SurfaceAccessContext&)> run;
    uint32_t gate;
    const char* operation;
    int32_t op;
    ActionOperand first, firstAux, second;
    uint32_t secondAuxMode;
  };
  const Case cases[] = {
      {"clearColor mode 0", [](auto& m, auto& c) { m.clearColor(c, 0, kActionRect, kActionValue, 0x7); }, 0,
       "emitColorAuxOpRect", kColorAuxFastClear, Main, Aux, None, 0},
      {"resolveColor partial", [](auto& m, auto& c) { m.resolveColor(c, kColorAuxPartialResolve); }, 0,
       "emitColorAuxOpRect", kColorAuxPartialResolve, Main, Aux, None, 0},
      {"decompressMsaaColor", [](auto& m, auto& c) { m.decompressMsaaColor(c); }, 0, "resolveByDraw", 0, Main, Aux,
       Main, 0},
      {"copyColorToCopySurface", [](auto& m, auto& c) { m.copyColorToCopySurface(c); }, 4, "blitResolveIntoCopy", 0,
       Main, Aux, Copy, 0},
      {"copyColorFromCopySurface", [](auto& m, auto& c) { m.copyColorFromCopySurface(c); }, 4, "blitLevelShader5", 0,
       Copy, None, Main, 99},
      {"clearDepth mode 1", [](auto& m, auto& c) { m.clearDepth(c, 1, kActionRect, kActionValue, nullptr); }, 0,
       "emitDepthStencilAuxOp", 1, Main, Aux, None, 0},
      {"resolveDepth", [](auto& m, auto& c) { m.resolveDepth(c); }, 2, "emitDepthAuxOp", 0, Main, Aux, None, 0},
      {"resolveHiz", [](auto& m, auto& c) { m.resolveHiz(c); }, 2, "emitDepthAuxOp", 1, Main, Aux, None, 0},
      {"copyDepthToCopySurface", [](auto& m, auto& c) { m.copyDepthToCopySurface(c); }, 2, "blitShader55", 0, Main,
       Aux, Copy, 0},
      {"copyDepthFromCopySurface", [](auto& m, auto& c) { m.copyDepthFromCopySurface(c); }, 2, "blitLevelShader8", 0,
       Copy, None, Main, 99},
      {"clearStencil", [](auto& m, auto& c) { m.clearStencil(c, kActionRect, kActionValue); }, 0,
       "emitStencilAuxOpRect", 0, Main, None, None, 0},
      {"copyStencilToCopySurface", [](auto& m, auto& c) { m.copyStencilToCopySurface(c); }, 1, "blitStencilToCopy", 0,
       Main, None, Copy, 0},
      {"copyStencilFromCopySurface", [](auto& m, auto& c) { m.copyStencilFromCopySurface(c); }, 1,
       "blitStencilFromCopy", 0, Copy, None, Main, 99},
      {"copyTextureToStencil", [](auto& m, auto& c) { m.copyTextureToStencil(c); }, 1, "blitStencilFromTexture", 0,
       Texture, None, Main, 99},
      {"copyStencilToTexture", [](auto& m, auto& c) { m.copyStencilToTexture(c); }, 1, "blitStencilToTexture", 0,
       Main, None, Texture, 99},
  };
  // None becomes null, which is what the recorders store for an operand an operation does not
  // have, so one comparison covers both present and absent operands.
  auto operand = [&](ActionOperand o) -> GpuResource* {
    switch (o) {
    case Main: return &main.resource;
    case Aux: return &aux.resource;
    case Copy: return &copy.resource;
    case Texture: return &texture.resource;
    default: return nullptr;
    }
  };
  for (uint32_t mask : {0u, 1u, 2u, 4u, 7u}) {
    // Changed between runs on the same machine, so the actions have to read the setting when they
    // are called.
    settings().OGL_disableResolveMask = int32_t(mask);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.action) + ", mask " + std::to_string(mask));
      actionCalls.clear();
      c.run(machine(), access());
      // With mask 2, resolveHiz (gate 2) gives 2 & 2 and must stay silent, while
      // copyStencilToTexture (gate 1) gives 1 & 2 = 0 and must still run.
      if (c.gate & mask) {
        EXPECT_TRUE(actionCalls.empty()) << "gated off";
        continue;
      }
      // A fatal check, because the next line indexes the list and must not do so when it is empty.
      ASSERT_EQ(actionCalls.size(), 1u);
      const ActionCall& call = actionCalls[0];
      EXPECT_EQ(call.operation, c.operation);
      EXPECT_EQ(call.op, c.op);
      EXPECT_EQ(call.first, operand(c.first));
      EXPECT_EQ(call.firstAux, operand(c.firstAux));
      EXPECT_EQ(call.second, operand(c.second));
      if (c.second == Copy) {
        EXPECT_EQ(call.secondAuxMode, 0u) << "the copy surface is written without aux";
      }
    }
  }
}

// The operation's own arguments: a resolve writes every channel, a fast
// clear the caller's; the stencil clear passes the value's stencil byte
// and the context's clear mask; a depth clear's companion gives the
// stencil allocation.
TEST_F(AuxActionsTest, ActionsPassTheirValues) {
  actionCalls.clear();
  machine().clearColor(access(), 0, kActionRect, kActionValue, 0x7);
  machine().resolveColor(access(), kColorAuxFullResolve);
  SurfaceAccessContext ctx = access();
  // Set on a named context, since access() returns a fresh one each time. The recorder reports it
  // as the channel mask of the stencil clear.
  ctx.stencilClearMask = 0x0F;
  machine().clearStencil(ctx, kActionRect, kActionValue);
  // Has to outlive the depth clear below, because the companion refers to it by pointer.
  SurfRes stencil;
  stencil.binding.primary = &copy.resource;
  const SurfResCompanion companion{&stencil, 0};
  machine().clearDepth(access(), 0, kActionRect, kActionValue, &companion);
  ASSERT_EQ(actionCalls.size(), 4u);
  EXPECT_EQ(actionCalls[0].channelMask, 0x7u);
  EXPECT_EQ(actionCalls[1].channelMask, 0xFu);
  EXPECT_EQ(actionCalls[2].channelMask, 0x0Fu) << "the stencil mask";
  // An exact comparison of doubles is fine here: 0x35 is 53, and small integers and 0.5 are
  // represented exactly.
  EXPECT_EQ(actionCalls[2].value, 0x35);
  EXPECT_EQ(actionCalls[2].rect.width, 16);
  EXPECT_EQ(actionCalls[3].op, 0);
  EXPECT_EQ(actionCalls[3].second, &copy.resource) << "the companion's allocation as stencil";
  EXPECT_EQ(actionCalls[3].value, 0.5);
}

// An idle aux is no aux to the operations.
TEST_F(AuxActionsTest, AnIdleAuxPassesNoAuxAllocation) {
  // The allocation itself stays set, so the null pointers expected below can only come from the
  // idle flag. The operations are still asked for; they just get no aux.
  surfRes.aux.idle = 1;
  machine().resolveColor(access(), kColorAuxFullResolve);
  machine().resolveHiz(access());
  ASSERT_EQ(actionCalls.size(), 2u);
  EXPECT_EQ(actionCalls[0].firstAux, nullptr);
  EXPECT_EQ(actionCalls[1].firstAux, nullptr);
}

// Mode 1 of a colour clear fills without aux: one fill over the whole
// rectangle when the split finds nothing to split.
TEST_F(AuxActionsTest, AColourClearThatCannotSplitFillsTheWholeRectangle) {
  // Makes the clear take the single-fill path. A split would have been recorded as
  // fillSplitClearRects and fail the check of the operation.
  settings().OGL_disableOptimizedClear = 1;
  machine().clearColor(access(), 1, kActionRect, kActionValue, 0xF);
  ASSERT_EQ(actionCalls.size(), 1u);
  EXPECT_EQ(actionCalls[0].operation, "fillAuxRect");
  EXPECT_EQ(actionCalls[0].first, &main.resource);
  // The fill is still handed the aux allocation, although it does not draw through it.
  EXPECT_EQ(actionCalls[0].firstAux, &aux.resource);
  // Compared as one list so that a failure prints all four numbers together.
  EXPECT_EQ(std::vector<int32_t>({actionCalls[0].rect.x, actionCalls[0].rect.y, actionCalls[0].rect.width,
                                  actionCalls[0].rect.height}),
            std::vector<int32_t>({4, 8, 16, 12}));
}

// View 0 is encoded once per generation: a mark left in the cached state
// survives later builds, an sRGB change rewrites only the format, and a new
// generation or a cache mask without bit 0 encodes it afresh.
TEST_F(AuxActionsTest, ViewZeroIsCachedPerGenerationAndSrgbByte) {
  AuxActionStateCache& cache = surfRes.stateCache;
  ActionOverride srgb;
  srgb.srgb = 1;
  SurfaceState out{};
  // The first build of this generation, which fills the cache the later steps read from. The null
  // override stands for the default view.
  buildActionSurfaceState(cache, access(), kActionViewMain, surfRes, 0, nullptr, out);
  const uint32_t linearFormat = out.get(SurfaceField::SurfaceFormat);
  EXPECT_EQ(linearFormat, 0xC7u) << "written linearly while sRGB is off";
  const uint32_t fresh = out.get(SurfaceField::PitchMinusOne);
  // Flipping the lowest bit gives a value that differs from the fresh one and still fits the
  // field; 255, say, would become 254. An output with this value came from the cache, and one with
  // the fresh value was encoded again.
  cache.view0.set(SurfaceField::PitchMinusOne, fresh ^ 1);

  struct Step {
    const char* name;
    const ActionOverride* override;
    bool renew;
    int32_t cacheMask;
    uint32_t format;
    bool marked;
  };
  // The steps share one cache, so their order matters. The third goes back to linear after the
  // sRGB step changed the format, showing that the format is rewritten in both directions while
  // the mark stays. Mask 3 has bit 0 set and mask 2 does not.
  const Step steps[] = {
      {"the same view again", nullptr, false, 3, 0xC7, true},
      {"sRGB access: only the format", &srgb, false, 3, 0xC8, true},
      {"linear again", nullptr, false, 3, 0xC7, true},
      {"cache mask without bit 0", nullptr, false, 2, 0xC7, false},
      {"a new generation", &srgb, true, 3, 0xC8, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    settings().OGL_surfResHwStateCacheEnableMask = s.cacheMask;
    if (s.renew) {
      // Marks the cache again, so the step does not depend on what the one before it left there.
      // The fresh value expected afterwards is then due to the new generation alone.
      cache.view0.set(SurfaceField::PitchMinusOne, fresh ^ 1);
      surfRes.renewGeneration();
    }
    buildActionSurfaceState(cache, access(), kActionViewMain, surfRes, 0, s.override, out);
    EXPECT_EQ(out.get(SurfaceField::SurfaceFormat), s.format);
    EXPECT_EQ(out.get(SurfaceField::PitchMinusOne), s.marked ? (fresh ^ 1) : fresh);
  }
}

// The view-0 depth commands are built once per generation and then only
// narrowed to the subresource; the other views are built every time.
TEST_F(AuxActionsTest, ViewZeroDepthCommandsAreCachedPerGeneration) {
  AuxActionStateCache& cache = surfRes.stateCache;
  DepthBufferCommand depth{};
  ClearParamsCommand clear{};
  // Builds level 0 to fill the cache; the steps then ask for other levels.
  buildActionDepthBufferCommands(cache, kActionViewMain, surfRes, makeSubresourceId(0, 0, 0), depth, clear);
  const uint32_t pitch = depth.get(DepthField::DepthPitchMinusOne);
  // The same device as in the surface-state test: the flipped bit shows whether the pitch came
  // from the cache or from a new build.
  cache.depth.set(DepthField::DepthPitchMinusOne, pitch ^ 1);
  struct Step {
    const char* name;
    uint32_t view;
    uint32_t level;
    bool renew;
    bool marked;
  };
  // The levels 2, 1 and 3 all differ from each other and from the level 0 of the first build, so a
  // level left over from an earlier build would be noticed.
  const Step steps[] = {
      {"view 0, level 2 of the same generation", kActionViewMain, 2, false, true},
      {"view 1 is not cached", kActionViewMainTarget, 1, false, false},
      {"view 0 after a new generation", kActionViewMain, 3, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.renew)
      surfRes.renewGeneration();
    buildActionDepthBufferCommands(cache, s.view, surfRes, makeSubresourceId(s.level, 0, 0), depth, clear);
    EXPECT_EQ(depth.get(DepthField::DepthPitchMinusOne), s.marked ? (pitch ^ 1) : pitch);
    EXPECT_EQ(depth.get(DepthField::DepthLevel), s.level) << "the subresource's level";
  }
}

// A colour clear or resolve draws through the lifecycle's aux only while a
// subresource keeps data in it; a clear through a primary of another kind
// never does.
TEST_F(AuxActionsTest, ColourOperationsNameTheAuxTheLifecycleHasInUse) {
  struct Case {
    const char* what;
    int32_t lifecycleState;
    uint32_t primaryKind;
    bool resolve;
    uint32_t auxMode;
    bool auxPassed;
  };
  // The expected aux mode is 1 only when the state is pending clear or active and the primary kind
  // is 0. The third row changes nothing but the primary kind of the first and drops to 0, though
  // the allocation is still passed.
  const Case cases[] = {
      {"a fast clear while its clear is pending", kAuxPendingClear, 0, false, 1, true},
      {"a resolve while the aux is active", kAuxActive, 0, true, 1, true},
      {"a fast clear through a primary of another kind", kAuxPendingClear, 1, false, 0, true},
      {"a resolve while the aux only exists", kAuxAllocated, 0, true, 0, false},
  };
  surfRes.path = 2;
  surfRes.lifecycle.auxKind = kAuxKindColor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    actionCalls.clear();
    surfRes.lifecycle.state = c.lifecycleState;
    surfRes.binding.primaryKind = c.primaryKind;
    // The cached view-0 state is tied to the generation. Without a new one a row could see the
    // mode of the row before it: the third expects 0 right after a row that got 1.
    surfRes.renewGeneration();
    if (c.resolve)
      machine().resolveColor(access(), kColorAuxFullResolve);
    else
      machine().clearColor(access(), 0, kActionRect, kActionValue, 0xF);
    ASSERT_EQ(actionCalls.size(), 1u);
    EXPECT_EQ(actionCalls[0].operation, "emitColorAuxOpRect");
    EXPECT_EQ(actionCalls[0].firstAuxMode, c.auxMode);
    if (c.auxPassed) {
      EXPECT_EQ(actionCalls[0].firstAux, &aux.resource);
    }
  }
  // Puts the lifecycle and the primary kind back before TearDown clears the aux and surfRes is
  // destroyed.
  surfRes.lifecycle.state = kAuxIdle;
  surfRes.lifecycle.auxKind = kAuxKindNone;
  surfRes.binding.primaryKind = 0;
}

// The overrides of the other views: the copy-surface views and any view
// under the aux-off byte have no aux mode.
TEST_F(AuxActionsTest, CopyAndAuxOffViewsHaveNoAuxMode) {
  struct Case {
    uint32_t view;
    bool auxOff;
  };
  // A copy of the aux-off preset. The two main views are given it, while the copy views get no
  // override and must lose their aux mode by themselves.
  const ActionOverride standard = standardActionOverride();
  for (const Case c : {Case{kActionViewMain, true}, Case{kActionViewMainSource, true}, Case{kActionViewCopyTarget, false},
                       Case{kActionViewCopySource, false}}) {
    SCOPED_TRACE(c.view);
    SurfaceState out{};
    // A zeroed state would pass the check even if the build never touched the field. Starting from
    // 5 proves that the 0 was written.
    out.set(SurfaceField::AuxMode, 5);
    buildActionSurfaceState(surfRes.stateCache, access(), c.view, surfRes, 0, c.auxOff ? &standard : nullptr, out);
    EXPECT_EQ(out.get(SurfaceField::AuxMode), 0u);
  }
}

} // namespace
} // namespace qa
