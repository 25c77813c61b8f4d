// The aux lifecycle of a tracking (holds, pending clears, allocation,
// zero-fill and reset) and its copy surface (acquire, holder, take-over),
// over an allocator double that records what it was asked.
#include "core/context/Settings.h"
#include "hw/SurfRes.h"
#include "hw/aux/AuxLifecycle.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

/// Stand-in allocations: addresses only, never dereferenced.
alignas(8) char auxStandIns[4];
// The index must stay in 0 to 3. The colour aux is 0, HiZ is 1, the copy surface is 2, and 3 gives
// a resource its storage, so comparing pointers is enough to tell them apart.
GpuResource* standIn(int i) { return reinterpret_cast<GpuResource*>(&auxStandIns[i]); }

// One log shared by all the fakes, because the allocator holds plain function pointers that cannot
// capture a test object. Tests clear it just before the step they check, so a comparison covers
// both the calls and their order.
std::vector<std::string> allocatorCalls;
// Read at the time of each call. The fakes log before they return null, so a failed attempt still
// shows up in the expected calls.
bool allocationsFail = false;
// Makes the CPU fill report failure, which must send the lifecycle on to the GPU fill.
bool cpuFillFails = false;

GpuResource* fakeColorAux(SurfRes&) {
  allocatorCalls.push_back("colour");
  return allocationsFail ? nullptr : standIn(0);
}
GpuResource* fakeHiz(SurfRes&) {
  allocatorCalls.push_back("hiz");
  return allocationsFail ? nullptr : standIn(1);
}
bool fakeClear(GpuResource*) {
  allocatorCalls.push_back("cpu fill");
  return !cpuFillFails;
}
void fakeGpuFill(SurfRes&, GpuResource*) { allocatorCalls.push_back("gpu fill"); }
// Tells the two kinds apart by address alone: standIn(1) is HiZ, and any other pointer is logged
// as colour.
void fakeFree(GpuResource* r) { allocatorCalls.push_back(r == standIn(1) ? "free hiz" : "free colour"); }
// The usage is logged in decimal, so 0x1002 appears as "copy 4098".
GpuResource* fakeCopy(SurfRes&, uint32_t usage) {
  allocatorCalls.push_back("copy " + std::to_string(usage));
  return allocationsFail ? nullptr : standIn(2);
}
void fakeCopyRelease(GpuResource*) { allocatorCalls.push_back("release copy"); }

// Filled by position, so the order must follow the members of AuxSurfaceAllocator. The last two
// entries are left null.
constexpr AuxSurfaceAllocator kRecordingAllocator = {fakeColorAux, fakeHiz,  fakeClear,      fakeGpuFill,
                                                     fakeFree,     fakeCopy, fakeCopyRelease, nullptr, nullptr};

class AuxLifecycleFixture : public ::testing::Test {
protected:
  // The log and failure switches are globals that outlive a test, so each test starts by resetting
  // them. Only the fixture's own surfRes gets the recording allocator here; a test that builds
  // another SurfRes and allocates through it has to install it itself.
  void SetUp() override {
    allocatorCalls.clear();
    allocationsFail = false;
    cpuFillFails = false;
    surfRes.lifecycle.allocator = &kRecordingAllocator;
    surfRes.copyMachine.allocator = &kRecordingAllocator;
  }
  // Gives back whatever a test left allocated while surfRes still exists. Both calls must also
  // cope with a machine the test has already released or reset, as several tests here do.
  void TearDown() override {
    surfRes.copyMachine.release();
    surfRes.lifecycle.reset();
  }
  /// The lifecycle in state 3 with a colour aux.
  AuxLifecycle& allocated() {
    // The kind has to be set before realize, which picks the allocation by kind and stays in
    // kAuxWanted when there is none. The log is cleared last, so callers see only what happens
    // after the setup. It can be called again once the lifecycle has been reset.
    AuxLifecycle& l = surfRes.lifecycle;
    l.auxKind = kAuxKindColor;
    l.changeState(kAuxWanted);
    l.realize();
    allocatorCalls.clear();
    return l;
  }
  SurfRes surfRes;
};

// Only the depth varies, so two of these values differ exactly when their depths do. The depths
// used, such as 0.25 and 0.75, are exact in binary, so they can be compared with EXPECT_EQ.
ClearValue depthClear(double depth) { return ClearValue{{0, 0, 0, 0}, depth, 0, kClearValueFloat, 0}; }

TEST_F(AuxLifecycleFixture, HoldsCountAndTheLastOneLeavesTheAuxIdle) {
  AuxLifecycle& l = allocated();
  ASSERT_EQ(l.state, kAuxAllocated);
  EXPECT_EQ(surfRes.aux.idle, 1);
  // The generation must change when the aux goes from idle to held and again when it goes back,
  // but not when one of several holds is dropped.
  uint32_t generation = surfRes.generation;
  l.beginActive();
  EXPECT_EQ(l.state, kAuxActive);
  EXPECT_EQ(surfRes.aux.idle, 0);
  EXPECT_NE(surfRes.generation, generation);
  l.beginActive();
  l.beginActive();
  EXPECT_EQ(l.activeCount, 3u);
  // Sampled again with three holds, so the next check covers only the step from 3 to 2, and the
  // last one covers the steps from 2 to 0.
  generation = surfRes.generation;
  l.endActive();
  EXPECT_EQ(l.state, kAuxActive);
  EXPECT_EQ(l.activeCount, 2u);
  EXPECT_EQ(surfRes.generation, generation);
  l.endActive();
  l.endActive();
  EXPECT_EQ(l.state, kAuxAllocated);
  EXPECT_EQ(l.activeCount, 0u);
  EXPECT_EQ(surfRes.aux.idle, 1);
  EXPECT_NE(surfRes.generation, generation);
  // A release without a matching hold must leave the count at 0 rather than step below it, and
  // must not move the state.
  l.endActive();
  EXPECT_EQ(l.state, kAuxAllocated);
  EXPECT_EQ(l.activeCount, 0u);
}

TEST_F(AuxLifecycleFixture, ASecondPendingClearKeepsTheFirstValue) {
  AuxLifecycle& l = allocated();
  // Without an active hold the request is dropped: the state stays allocated, and the count of 2
  // checked further down includes nothing from this call.
  l.beginPendingClear(depthClear(0.25));
  EXPECT_EQ(l.state, kAuxAllocated) << "no pending clear without a hold";
  l.beginActive();
  l.beginPendingClear(depthClear(0.25));
  // The second request raises the count to 2 but does not overwrite the stored depth, so 0.25
  // survives and 0.75 is discarded.
  l.beginPendingClear(depthClear(0.75));
  EXPECT_EQ(l.state, kAuxPendingClear);
  EXPECT_EQ(l.pendingClearCount, 2);
  EXPECT_EQ(l.pendingClear.depth, 0.25);
  // Drops the only active hold, 1 to 0. The pending clear outranks it, so the state does not fall
  // back to allocated.
  l.endActive();
  EXPECT_EQ(l.state, kAuxPendingClear) << "active holds are only counted while a clear is pending";
  EXPECT_EQ(l.activeCount, 0u);
  l.endPendingClear();
  EXPECT_EQ(l.state, kAuxPendingClear);
  // The count goes 2, 1, 0, and only this last step leaves the pending state. It leads to
  // kAuxActive even though activeCount is already 0, and it wipes the stored clear value.
  l.endPendingClear();
  EXPECT_EQ(l.state, kAuxActive);
  EXPECT_EQ(l.pendingClearCount, 0);
  EXPECT_EQ(l.pendingClear.depth, 0.0);
}

TEST_F(AuxLifecycleFixture, RealizeAllocatesByKindAndKeepsStateOnFailure) {
  // Each row starts realize in the state from and lists every allocator call expected, in order.
  // On failure the state must stay at from, be it wanted or disabled, while stencil reaches its
  // own state without any allocation.
  struct Case {
    const char* what;
    int32_t kind;
    int32_t from;
    bool fail;
    int32_t expected;
    std::vector<std::string> calls;
  } const cases[] = {
      {"colour wanted", kAuxKindColor, kAuxWanted, false, kAuxAllocated, {"colour"}},
      {"colour wanted, allocation fails", kAuxKindColor, kAuxWanted, true, kAuxWanted, {"colour"}},
      {"HiZ wanted", kAuxKindHiz, kAuxWanted, false, kAuxAllocated, {"hiz", "cpu fill"}},
      {"stencil wanted", kAuxKindStencil, kAuxWanted, false, kAuxStencil, {}},
      {"stencil disabled", kAuxKindStencil, kAuxDisabled, false, kAuxStencil, {}},
      {"colour disabled", kAuxKindColor, kAuxDisabled, false, kAuxAllocated, {"colour"}},
      {"disabled, allocation fails", kAuxKindColor, kAuxDisabled, true, kAuxDisabled, {"colour"}},
      {"no aux kind", kAuxKindNone, kAuxWanted, false, kAuxWanted, {}},
  };
  for (const Case& c : cases) {
    SurfRes s;
    s.lifecycle.allocator = &kRecordingAllocator;
    // A width of 60 is off the HiZ block, so the HiZ row expects a fill after the allocation. With
    // 64 the fill would depend on the resource kind as well.
    s.lifecycle.levelWidth = 60;
    allocatorCalls.clear();
    allocationsFail = c.fail;
    s.lifecycle.auxKind = c.kind;
    s.lifecycle.changeState(c.from);
    s.lifecycle.realize();
    EXPECT_EQ(s.lifecycle.state, c.expected) << c.what;
    EXPECT_EQ(allocatorCalls, c.calls) << c.what;
    allocationsFail = false;
  }
}

TEST_F(AuxLifecycleFixture, RealizeInStateTwoWithAnAllocationDoesNotAllocate) {
  AuxLifecycle& l = allocated();
  // Passing false keeps the kind, and the allocation stays in place too. The empty log at the end
  // shows that it was neither freed here nor allocated a second time by realize.
  l.disable(false);
  EXPECT_EQ(l.state, kAuxDisabled);
  EXPECT_EQ(l.auxKind, kAuxKindColor);
  l.realize();
  EXPECT_EQ(l.state, kAuxAllocated);
  EXPECT_TRUE(allocatorCalls.empty());
}

TEST_F(AuxLifecycleFixture, HizIsZeroedForTexturesAndWidthsOffTheBlock) {
  // Two separate reasons lead to a fill: the resource is a texture (kind 3), or the width is off
  // the block. A renderbuffer 60 wide is filled and one 64 wide is not, while a texture is filled
  // even at 64.
  struct Case {
    const char* what;
    uint32_t resourceKind, width;
    bool cpuFails;
    std::vector<std::string> calls;
  } const cases[] = {
      {"60-wide renderbuffer", 2, 60, false, {"hiz", "cpu fill"}},
      {"64-wide renderbuffer", 2, 64, false, {"hiz"}},
      {"64-wide window buffer", 0, 64, false, {"hiz"}},
      {"64-wide depth texture", 3, 64, false, {"hiz", "cpu fill"}},
      {"unmappable: GPU fill", 3, 64, true, {"hiz", "cpu fill", "gpu fill"}},
  };
  for (const Case& c : cases) {
    SurfRes s;
    s.lifecycle.allocator = &kRecordingAllocator;
    allocatorCalls.clear();
    // When the CPU fill fails, the log holds both fills, since the failed attempt is recorded
    // before the GPU fill is asked for.
    cpuFillFails = c.cpuFails;
    EXPECT_TRUE(s.lifecycle.allocateHiz(c.resourceKind, c.width)) << c.what;
    EXPECT_EQ(s.aux.kind, uint32_t(kAuxAllocationHiz)) << c.what;
    EXPECT_EQ(allocatorCalls, c.calls) << c.what;
    // allocateHiz was called without any state change, so the allocation is given back directly
    // instead of through reset.
    s.lifecycle.releaseAllocation();
  }
}

TEST_F(AuxLifecycleFixture, ColourAuxIsZeroedOnlyOnLosslessAndMultisamplePaths) {
  // The same argument is passed for each path, so the path alone decides whether a fill follows
  // the allocation.
  for (int32_t path : {0, 2, 3, 4}) {
    SurfRes s;
    s.lifecycle.allocator = &kRecordingAllocator;
    s.path = path;
    allocatorCalls.clear();
    EXPECT_TRUE(s.lifecycle.allocateColorAux(true));
    const bool zeroed = path == 3 || path == 4;
    // Only the number of calls is compared: one for the allocation, two when a fill follows it.
    EXPECT_EQ(allocatorCalls.size(), zeroed ? 2u : 1u) << "path " << path;
    s.lifecycle.releaseAllocation();
  }
}

TEST_F(AuxLifecycleFixture, ResetReleasesAndDisableFollowsItsStates) {
  AuxLifecycle& l = allocated();
  l.beginActive();
  l.beginPendingClear(depthClear(1.0));
  // Called with an active hold and a pending clear still open. Reset must drop both counts without
  // their matching end calls and free the allocation exactly once.
  l.reset();
  EXPECT_EQ(l.state, kAuxIdle);
  EXPECT_EQ(l.auxKind, -1);
  EXPECT_EQ(l.activeCount, 0u);
  EXPECT_EQ(l.pendingClearCount, 0);
  EXPECT_EQ(surfRes.aux.allocation, nullptr);
  EXPECT_EQ(surfRes.aux.idle, 1);
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"free colour"}));

  // disable takes effect from wanted, stencil and disabled, but leaves an active aux alone. Its
  // flag forgets the colour and HiZ kinds; the stencil kind is kept even when the flag is set.
  struct Case {
    int32_t from, kind;
    bool clearKind;
    int32_t state, kindAfter;
  } const cases[] = {
      {kAuxWanted, kAuxKindColor, true, kAuxDisabled, kAuxKindNone},
      {kAuxWanted, kAuxKindColor, false, kAuxDisabled, kAuxKindColor},
      {kAuxStencil, kAuxKindStencil, true, kAuxDisabled, kAuxKindStencil},
      {kAuxDisabled, kAuxKindStencil, true, kAuxDisabled, kAuxKindStencil},
      {kAuxDisabled, kAuxKindHiz, true, kAuxDisabled, kAuxKindNone},
      {kAuxActive, kAuxKindColor, true, kAuxActive, kAuxKindColor},
  };
  for (const Case& c : cases) {
    SurfRes s;
    // The rows are placed in their state by changeState alone, so nothing is allocated and no
    // recording allocator is needed.
    s.lifecycle.auxKind = c.kind;
    s.lifecycle.changeState(c.from);
    s.lifecycle.disable(c.clearKind);
    EXPECT_EQ(s.lifecycle.state, c.state) << c.from;
    EXPECT_EQ(s.lifecycle.auxKind, c.kindAfter) << c.from;
    s.lifecycle.reset();
  }
}

TEST_F(AuxLifecycleFixture, JoiningAPendingDepthClear) {
  AuxLifecycle& l = allocated();
  l.beginActive();
  // Starts as true so that the first check proves the call writes the output even when nothing is
  // pending.
  bool differs = true;
  const SurfResRect whole{0, 0, 640, 480}, part{0, 0, 320, 480}, empty{10, 10, 0, 5};
  // With nothing pending, a partial rectangle from a caller that is not the sole holder may still
  // join. An empty rectangle is refused even then.
  EXPECT_TRUE(l.canJoinPendingClear(part, depthClear(0.5), false, 640, 480, differs)) << "nothing pending";
  EXPECT_FALSE(differs);
  EXPECT_FALSE(l.canJoinPendingClear(empty, depthClear(0.5), true, 640, 480, differs));
  EXPECT_FALSE(l.canJoinPendingClear(SurfResRect{0, 0, 0, 0}, depthClear(0.5), true, 640, 480, differs));
  // From here 0.5 is pending. The same depth joins without further conditions. Another depth,
  // 0.25, needs all three of these: the sole holder flag set, a rectangle covering the whole 640
  // by 480 level, and a single pending hold.
  l.beginPendingClear(depthClear(0.5));
  EXPECT_TRUE(l.canJoinPendingClear(part, depthClear(0.5), false, 640, 480, differs)) << "same depth";
  EXPECT_FALSE(differs);
  EXPECT_FALSE(l.canJoinPendingClear(whole, depthClear(0.25), false, 640, 480, differs)) << "not the sole holder";
  EXPECT_TRUE(differs);
  EXPECT_FALSE(l.canJoinPendingClear(part, depthClear(0.25), true, 640, 480, differs)) << "not the whole level";
  EXPECT_TRUE(l.canJoinPendingClear(whole, depthClear(0.25), true, 640, 480, differs));
  EXPECT_TRUE(differs);
  // Raises the pending count to 2. The call that was accepted just above is now refused with the
  // same arguments, so the sole holder flag does not replace the check of the count.
  l.beginPendingClear(depthClear(0.5));
  EXPECT_FALSE(l.canJoinPendingClear(whole, depthClear(0.25), true, 640, 480, differs)) << "two pending holds";

  // Nothing is pending here either, yet the join is refused, because an aux allocation is required
  // before anything else can allow it.
  SurfRes bare;
  EXPECT_FALSE(bare.lifecycle.canJoinPendingClear(whole, depthClear(0.5), true, 640, 480, differs))
      << "no aux allocation";
}

TEST_F(AuxLifecycleFixture, APendingClearIsJoinedOnlyByTheSameSubresourceWithEveryChannel) {
  AuxLifecycle& l = allocated();
  surfRes.binding.levelSize[0] = {64, 32};
  surfRes.binding.levelSize[1] = {32, 16};
  SurfRes other;
  other.binding.levelSize[0] = {64, 32};
  // The other surface has 64 by 32 at level 1 too, which separates two refusals. The first
  // subresource argument belongs to other and the second to surfRes: level 0 against level 1
  // compares 64 by 32 with 32 by 16, while level 1 against level 0 has equal sizes and fails only
  // because the subresources differ.
  other.binding.levelSize[1] = {64, 32};
  const SurfResRect whole{0, 0, 64, 32};
  const ClearValue value = depthClear(0.5);
  SurfaceSubresource level0{}, level1{};
  level1.level = 1;
  EXPECT_FALSE(surfRes.checkPendingClear(whole, value, 255, other, &level0, &level0)) << "no hold on the aux";
  l.beginActive();
  l.beginPendingClear(value);
  EXPECT_FALSE(surfRes.checkPendingClear(whole, value, 255, other, &level0, &level0)) << "other has no storage";
  // Only a non-null primary matters here. The call refused just above succeeds with the same
  // arguments once it is set.
  other.binding.primary = standIn(3);
  EXPECT_TRUE(surfRes.checkPendingClear(whole, value, 255, other, &level0, &level0));
  EXPECT_TRUE(surfRes.checkPendingClear(whole, value, 255, other, nullptr, nullptr)) << "no subresource is level 0";
  EXPECT_FALSE(surfRes.checkPendingClear(whole, value, 15, other, &level0, &level0)) << "channel mask 15";
  EXPECT_FALSE(surfRes.checkPendingClear(whole, value, 255, other, &level0, &level1)) << "level sizes differ";
  EXPECT_FALSE(surfRes.checkPendingClear(whole, value, 255, other, &level1, &level0))
      << "same size, other subresource";
  EXPECT_FALSE(surfRes.checkPendingClear(SurfResRect{0, 0, 0, 32}, value, 255, other, &level0, &level0))
      << "an empty rectangle";
  EXPECT_FALSE(surfRes.checkPendingClear(SurfResRect{0, 0, 32, 32}, depthClear(0.25), 255, other, &level0, &level0))
      << "another depth on part of the level";
  // The depth differs from the pending 0.5, but the rectangle covers all of level 0 and the
  // pending count is 1, so the clear may be replaced.
  EXPECT_TRUE(surfRes.checkPendingClear(whole, depthClear(0.25), 255, other, &level0, &level0))
      << "another depth over the whole level by the sole pending holder";
}

TEST(SurfResSampleMode, ByPathAuxModeClearColourAndStencilSampling) {
  // Clear colours are stored as raw 32-bit words, so these are the IEEE single-precision bit
  // patterns of 0.5, 1.0 and 0.25.
  constexpr uint32_t kHalf = 0x3F000000u, kOne = 0x3F800000u, kQuarter = 0x3E800000u;
  // In aux mode 2 the answer depends on the clear colour: red 0.5 gives 1 and red 0.25 gives 2. In
  // mode 3 the same 0.25 gives 3. Path 7 answers 3 when stencil is sampled natively, but an
  // untracked path answers 4 with the same flag.
  struct Case {
    const char* what;
    int32_t path, auxMode;
    uint32_t red;
    uint8_t stencilNative;
    uint32_t expected;
  } const cases[] = {
      {"colour path 0", 0, 0, 0, 0, 3},
      {"multisample colour", 4, 3, 0, 0, 3},
      {"fast clear 2 with 0.5", 2, 2, kHalf, 0, 1},
      {"fast clear 2 with 0.25", 2, 2, kQuarter, 0, 2},
      {"fast clear 3", 1, 3, kQuarter, 0, 3},
      {"lossless 7 with 1.0", 3, 7, kOne, 0, 1},
      {"lossless 8", 3, 8, kQuarter, 0, 3},
      {"lossless 6", 3, 6, 0, 0, 4},
      {"no aux mode", 2, 0, 0, 0, 4},
      {"depth without storage", 5, 10, 0, 0, 4},
      {"stencil sampled natively", 7, 0, 0, 1, 3},
      {"stencil through its copy", 9, 11, 0, 0, 4},
      {"untracked path", -1, 0, 0, 1, 4},
  };
  for (const Case& c : cases) {
    SurfRes s;
    s.path = c.path;
    s.lifecycle.auxMode = c.auxMode;
    s.lifecycle.pendingClear.color[0] = c.red;
    // The fourth channel is fixed at 1.0, so among the colour channels only red varies between the
    // rows.
    s.lifecycle.pendingClear.color[3] = kOne;
    SurfaceAccessContext access{};
    access.stencilSampledNatively = c.stencilNative;
    EXPECT_EQ(s.queryAuxSampleMode(access), c.expected) << c.what;
  }
}

// --- The copy surface. ---

std::vector<std::pair<const SurfResStateMachine*, const SurfResStateMachine*>> takeOvers;
// Stores the machine that received the event next to the one taking over, so the test can check
// the direction of the hand-over.
void onTakenOver(SurfResStateMachine& m, const SurfResEventArgs& args) { takeOvers.push_back({&m, args.taker}); }

TEST_F(AuxLifecycleFixture, CopySurfaceAcquireHolderAndTakeOver) {
  CopySurfaceMachine& copy = surfRes.copyMachine;
  // Path 4 maps to usage 0x1002, which is the 4098 expected in the log below.
  surfRes.path = 4;
  EXPECT_FALSE(copy.acquire()) << "released until reset";
  copy.reset();
  EXPECT_TRUE(copy.acquire());
  EXPECT_EQ(copy.state, kCopySurfaceEmpty);
  // The second acquire must reuse the surface: two successful calls, one logged copy.
  EXPECT_TRUE(copy.acquire());
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"copy 4098"}));

  // Entry 0 admits no event and entry 1 admits only the take-over, whose bit is its event number
  // minus 2. Both machines are bound with 1 so that they accept it.
  static constexpr SurfResTransitionTable masks = {{0, 1u << (kSurfResCopyTakenOver - 2)}};
  // Declared before the machines that are given its address, so it is destroyed after them.
  SurfResHandlerTable handlers{};
  handlers.entries[kSurfResCopyTakenOver] = onTakenOver;
  SurfResStateMachine first, second;
  first.bindTables({&masks, &handlers}, 1);
  second.bindTables({&masks, &handlers}, 1);
  takeOvers.clear();
  copy.markHolding();
  copy.holder = &first;
  // Taking over from oneself raises no event and keeps the holder.
  copy.takeOver(&first);
  EXPECT_TRUE(takeOvers.empty()) << "the holder taking over itself";
  EXPECT_EQ(copy.holder, &first);
  // The event goes to the old holder with the new machine as its taker. takeOver then leaves the
  // holder null; it does not enter the new machine itself.
  copy.takeOver(&second);
  ASSERT_EQ(takeOvers.size(), 1u);
  EXPECT_EQ(takeOvers[0].first, &first);
  EXPECT_EQ(takeOvers[0].second, &second);
  EXPECT_EQ(copy.holder, nullptr);

  copy.release();
  EXPECT_EQ(copy.state, kCopySurfaceReleased);
  EXPECT_EQ(copy.copySurface, nullptr);
  EXPECT_EQ(allocatorCalls.back(), "release copy");
}

TEST_F(AuxLifecycleFixture, CopySurfaceUsageByPathAndFailure) {
  // A usage of 0 means that the path has no copy surface, as for path 5 and an untracked surface.
  const struct {
    int32_t path;
    uint32_t usage;
  } cases[] = {{0, 0x1002}, {4, 0x1002}, {5, 0}, {6, 0x1004}, {7, 0x1010}, {10, 0x1010}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(copySurfaceUsage(c.path), c.usage) << c.path;
  surfRes.path = 5;
  surfRes.copyMachine.reset();
  EXPECT_FALSE(surfRes.copyMachine.acquire()) << "path 5 has no copy surface";
  surfRes.path = 7;
  allocationsFail = true;
  EXPECT_FALSE(surfRes.copyMachine.acquire());
  // A failed allocation must not move the state on to kCopySurfaceEmpty, which is reached only
  // with a surface in hand.
  EXPECT_EQ(surfRes.copyMachine.state, kCopySurfaceAllowed);
}

TEST_F(AuxLifecycleFixture, LastReleaseFreesAuxAndCopySurface) {
  SurfRes* s = createSurfRes(SurfResCreateInfo{kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  ASSERT_NE(s, nullptr);
  // Creation without storage allocates nothing, so installing the recording allocators afterwards
  // still catches every allocation and free.
  s->lifecycle.allocator = &kRecordingAllocator;
  s->copyMachine.allocator = &kRecordingAllocator;
  s->lifecycle.auxKind = kAuxKindColor;
  s->lifecycle.changeState(kAuxWanted);
  s->lifecycle.realize();
  // This hold and the copy surface are left open on purpose. Dropping the last reference must
  // clean up both, the copy surface before the aux, and s must not be used afterwards.
  s->lifecycle.beginActive();
  s->copyMachine.reset();
  ASSERT_TRUE(s->copyMachine.acquire());
  allocatorCalls.clear();
  releaseSurfRes(s);
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"release copy", "free colour"}));
}

// Every way out of a state that holds an allocation frees it at reset,
// a disable that forgot the kind among them.
TEST_F(AuxLifecycleFixture, ResetFreesTheAllocationFromEveryState) {
  // reach takes an allocated colour aux to the state under test. Lambdas without captures convert
  // to the plain function pointer.
  struct Case {
    const char* name;
    void (*reach)(AuxLifecycle&);
  };
  const Case cases[] = {
      {"allocated", [](AuxLifecycle&) {}},
      {"active", [](AuxLifecycle& l) { l.beginActive(); }},
      {"pending clear", [](AuxLifecycle& l) {
         // The active hold has to come first, since a pending clear is ignored without one.
         l.beginActive();
         l.beginPendingClear(ClearValue{});
       }},
      {"disabled keeping the kind", [](AuxLifecycle& l) { l.disable(false); }},
      {"disabled forgetting the kind", [](AuxLifecycle& l) { l.disable(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuxLifecycle& l = allocated();
    c.reach(l);
    // Discards whatever reach logged, so the single free must come from reset. A disable that had
    // already freed the aux would fail here, because reset would have nothing left to give back.
    allocatorCalls.clear();
    l.reset();
    EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"free colour"}));
    EXPECT_EQ(surfRes.aux.allocation, nullptr);
    EXPECT_EQ(l.state, kAuxIdle);
  }
}

TEST(SurfResFirstStates, ByPathKindAndAuxMode) {
  // The path alone does not settle the outcome. Path 5 gives state 12 and a disable with aux mode
  // 0, but state 2 and a realize with mode 10. On paths 1 to 3 a texture (kind 3) has no follow-up
  // where the other kinds listed realize, path 4 realizes for both, and on path 6 hizSampled
  // decides.
  struct Case {
    int32_t path, kind, auxMode;
    bool hizSampled;
    int32_t state;
    SurfResFollowUp followUp;
  } const cases[] = {
      {0, 2, 0, false, 12, kSurfResFollowDisable},  {0, 3, 0, false, 12, kSurfResFollowDisable},
      {1, 0, 1, false, 12, kSurfResFollowRealize},  {1, 3, 1, false, 12, kSurfResFollowNothing},
      {2, 2, 2, false, 12, kSurfResFollowRealize},  {2, 3, 2, false, 12, kSurfResFollowNothing},
      {3, 1, 8, false, 12, kSurfResFollowRealize},  {3, 3, 8, false, 12, kSurfResFollowNothing},
      {4, 2, 3, false, 12, kSurfResFollowRealize},  {4, 3, 3, false, 12, kSurfResFollowRealize},
      {5, 2, 0, false, 12, kSurfResFollowDisable},  {5, 2, 10, false, 2, kSurfResFollowRealize},
      {6, 3, 10, true, 2, kSurfResFollowRealize},   {6, 3, 10, false, 2, kSurfResFollowNothing},
      {7, 2, 0, false, 7, kSurfResFollowDisable},   {8, 0, 0, false, 7, kSurfResFollowDisable},
      {9, 3, 11, false, 1, kSurfResFollowNothing},  {10, 3, 11, false, 1, kSurfResFollowNothing},
      {-1, 2, 0, false, 0, kSurfResFollowDisable},
  };
  for (const Case& c : cases) {
    const SurfResFirstState first = chooseInitialState(c.path, c.kind, c.auxMode, c.hizSampled);
    EXPECT_EQ(first.state, c.state) << "path " << c.path << " kind " << c.kind;
    EXPECT_EQ(first.followUp, c.followUp) << "path " << c.path << " kind " << c.kind;
  }
}

// A query that meets every condition for lossless colour: 64 by 64, one sample, 32 bits, all
// format flags set. The tests using it expect aux mode 8, so a row that ends up disabled does so
// because of its setting or path.
ColorAuxQuery losslessQuery() {
  ColorAuxQuery q{};
  q.baseWidth = q.baseHeight = 64;
  q.resourceKind = 2;
  q.nativeFormatAccess = true;
  q.samples = 1;
  q.tilingClass = 1;
  q.bitsPerPixel = 32;
  q.formatAux = q.linearAux = q.formatLinkedAux = q.linearLinkedAux = true;
  return q;
}

TEST(AuxConfigure, DecidesKindModeAndState) {
  loadSettings();
  // Settings are shared by the whole process. The copy is taken after loading, put back before
  // each row so that tweaks do not add up, and put back once more at the end for later tests.
  const SettingsValues saved = settings();
  const ColorAuxQuery lossless = losslessQuery();
  enum Tweak { None, HizOn, MsaaOff, NonMsaaOff };
  struct Case {
    const char* what;
    int32_t path;
    bool noStorage, contentDefined;
    const ColorAuxQuery* color;
    uint32_t width, height;
    Tweak tweak;
    int32_t state, kind, mode;
    uint8_t initialize;
  } const cases[] = {
      {"HiZ", 5, false, false, nullptr, 64, 64, HizOn, kAuxWanted, kAuxKindHiz, 10, 1},
      {"HiZ with content", 6, false, true, nullptr, 64, 64, HizOn, kAuxWanted, kAuxKindHiz, 10, 0},
      {"HiZ below the minimum", 5, false, false, nullptr, 1, 64, HizOn, kAuxDisabled, kAuxKindNone, 0, 0},
      {"HiZ without storage", 5, true, false, nullptr, 64, 64, HizOn, kAuxDisabled, kAuxKindNone, 0, 0},
      {"HiZ setting not given", 5, false, false, nullptr, 64, 64, None, kAuxDisabled, kAuxKindNone, 0, 0},
      {"renderbuffer stencil", 7, false, false, nullptr, 64, 64, None, kAuxDisabled, kAuxKindNone, 0, 0},
      {"texture stencil", 9, true, false, nullptr, 64, 64, None, kAuxWanted, kAuxKindStencil, 11, 0},
      {"lossless colour", 0, false, false, &lossless, 64, 64, None, kAuxWanted, kAuxKindColor, 8, 1},
      {"colour, fast clear off", 0, false, false, &lossless, 64, 64, NonMsaaOff, kAuxDisabled, kAuxKindNone, 0, 0},
      {"colour without a decision", 0, false, false, nullptr, 64, 64, None, kAuxDisabled, kAuxKindNone, 0, 0},
      {"multisample, compression off", 4, false, false, &lossless, 64, 64, MsaaOff, kAuxDisabled, kAuxKindNone, 0,
       0},
  };
  for (const Case& c : cases) {
    settings() = saved;
    // HiZ has to be enabled by an explicit 0. The value -1 means not given and leaves it disabled,
    // as the row with otherwise usable HiZ input shows.
    settings().OGL_disableHiZ = c.tweak == HizOn ? 0 : -1;
    settings().OGL_disableMsaaCompression = c.tweak == MsaaOff;
    settings().OGL_disableNonMsaaColorFastClear = c.tweak == NonMsaaOff;
    SurfRes s;
    // The size must be in place before configure, which reads it for the minimum HiZ size: a width
    // of 1 ends up disabled where 64 is wanted.
    s.lifecycle.levelWidth = c.width;
    s.lifecycle.levelHeight = c.height;
    // Starts as true so that the check below proves configure writes it in each row.
    bool accessDependent = true;
    s.lifecycle.configure(c.path, c.noStorage, c.contentDefined, c.color, accessDependent);
    EXPECT_EQ(s.lifecycle.state, c.state) << c.what;
    EXPECT_EQ(s.lifecycle.auxKind, c.kind) << c.what;
    EXPECT_EQ(s.lifecycle.auxMode, c.mode) << c.what;
    EXPECT_EQ(s.lifecycle.initializeOnAllocate, c.initialize) << c.what;
    EXPECT_FALSE(accessDependent) << c.what;
    // configure only reaches wanted or disabled and allocates nothing, so these rows run without a
    // recording allocator.
    s.lifecycle.reset();
  }
  settings() = saved;
}

TEST_F(AuxLifecycleFixture, InitStatesFollowsTheAuxModeAndRunsTheFollowUp) {
  loadSettings();
  const ColorAuxQuery lossless = losslessQuery();
  SurfRes* s = createSurfRes(SurfResCreateInfo{kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->path, 0);
  EXPECT_EQ(s->lifecycle.state, kAuxDisabled) << "no storage: the aux is disabled";
  EXPECT_EQ(s->machines[0].state, 12);
  // Must be installed before initStates, because that call realizes the aux at once and would
  // otherwise not be recorded.
  s->lifecycle.allocator = &kRecordingAllocator;
  // The query yields mode 8, which moves path 0 to path 3. There the follow-up for a renderbuffer
  // is to realize, and a lossless aux is zeroed, hence the colour allocation followed by a CPU
  // fill.
  s->initStates(nullptr, false, &lossless);
  EXPECT_EQ(s->path, kSurfResPathLosslessColor) << "a lossless mode moves a colour surface to path 3";
  EXPECT_EQ(s->lifecycle.auxMode, 8);
  EXPECT_EQ(s->lifecycle.state, kAuxAllocated) << "path 3 realises its aux for the change subscribers";
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"colour", "cpu fill"}));
  allocatorCalls.clear();
  const uint32_t generation = s->generation;
  // The aux belongs to the old storage, so it must be freed and the generation must change,
  // letting users of the old state notice. The lifecycle ends up disabled, with no new allocation
  // logged.
  s->restartForNewStorage(nullptr, true);
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"free colour"})) << "the old storage's aux is given back";
  EXPECT_NE(s->generation, generation);
  EXPECT_EQ(s->lifecycle.state, kAuxDisabled);
  releaseSurfRes(s);

  SurfRes* stencil = createSurfRes(SurfResCreateInfo{kSurfResRenderbuffer, GL_STENCIL_INDEX8, 1, 0, nullptr, nullptr});
  ASSERT_NE(stencil, nullptr);
  // State 7 is the first state chosen for path 7, so the stencil format alone steers creation away
  // from the state 12 seen for GL_RGBA8.
  EXPECT_EQ(stencil->machines[0].state, 7);
  releaseSurfRes(stencil);
}

} // namespace
} // namespace qa
