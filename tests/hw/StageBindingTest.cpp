// Binding stage programs: which dirty bits and changed-slot masks a bind
// sets for the difference between the outgoing and incoming stage, and the
// clip, setup and viewport state that follows what the stages before
// rasterisation write.
#include "hw/StageBinding.h"

#include "hw/AttributeRouting.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"
#include "tests/hw/HardwareHalfOnKernel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace qa {
namespace {

// Treats the three dirty words as one run of 192 bits: 0 to 63 in pipelineDirty, 64 to 127 in
// fixedFunctionDirty, 128 to 191 in streamOutDirty. Bit 80, for example, is word 80 / 64 = 1,
// shift 80 % 64 = 16. An n of 192 or more would read past the array.
bool stageBindingDirtyBit(const HardwareDirtyBits& d, uint32_t n) {
  const uint64_t words[3] = {d.pipelineDirty, d.fixedFunctionDirty, d.streamOutDirty};
  return (words[n / 64] >> (n % 64)) & 1;
}

// Lists the marked bits in ascending order, so a failed comparison with an empty list prints which
// bits were set.
std::vector<uint32_t> setBits(const HardwareDirtyBits& d) {
  std::vector<uint32_t> bits;
  for (uint32_t n = 0; n < 192; ++n)
    if (stageBindingDirtyBit(d, n))
      bits.push_back(n);
  return bits;
}

/// Each stage's bits as the bind table lists them, and the position of its
/// changed-slot masks in the shadow block's VS, GS, FS, HS, DS, CS order.
struct StageCase {
  const char* name;
  BindStage stage;
  // Bit numbers as stageBindingDirtyBit counts them, not masks. All of them are below 64, which is
  // why tests may set one with a plain shift into pipelineDirty.
  uint32_t constants, variant, stageCommand, bindingTable, sampler;
  uint32_t changedSlotIndex;
};
// The bit numbers do not run evenly from stage to stage (the stage commands are 25, 26, 28, 29,
// 33), so they are written out rather than computed. The last column differs from the row order
// too: hull is 3 and geometry is 1. Compute has no row because its bind marks other state.
const StageCase kStages[] = {
    {"vertex", BindStage::Vertex, 0, 10, 25, 43, 48, 0},   {"hull", BindStage::Hull, 1, 11, 26, 44, 49, 3},
    {"domain", BindStage::Domain, 2, 12, 28, 45, 50, 4},   {"geometry", BindStage::Geometry, 3, 13, 29, 46, 51, 1},
    {"fragment", BindStage::Fragment, 4, 14, 33, 47, 52, 2},
};

class StageBindingTest : public test::HardwareHalfOnKernel {
protected:
  HardwareContext& hw() { return gpu.hardware; }
  ShadowStateBlock& shadow() { return *gpu.hardware.shadow; }
  // Resets the dirty words and the changed-slot masks but leaves the bound caches, the shadow
  // commands and compute.dirty alone. Tests call it after their preparing binds, so that what they
  // check comes from the last bind.
  void clearMarks() {
    hw().dirty = HardwareDirtyBits{};
    for (ChangedSlotMasks& m : shadow().changedSlots)
      m = ChangedSlotMasks{};
  }
  // Keeps no record of what is bound: the caller passes the outgoing description itself, null when
  // the stage was empty. The final false means that the context does not ask for the point width
  // from state; the one test that needs true calls bindStage directly.
  void bind(BindStage stage, const void* cache, const StageBindInfo* from, const StageBindInfo* to) {
    bindStage(hw(), stage, cache, from, to, false);
  }
  // Two distinct stage caches; the bind only compares their addresses.
  const int cacheA = 0;
  // Has the same value as cacheA on purpose: as a separate member it still has its own address,
  // which is what makes it another program.
  const int cacheB = 0;
};

TEST_F(StageBindingTest, BindingTheSameCacheTwiceSetsNothing) {
  // By position: layout flags, a value held equal within each test that sets it, then mask and
  // count pairs for textures, buffers and images. Here textures 0 and 3 (0x9, two of them) and
  // buffer 0.
  const StageBindLayout layout{1, 7, 0x9, 2, 0x1, 1, 0, 0};
  const StageBindInfo info{&layout, {false, false, false, 0}};
  for (const StageCase& s : kStages) {
    SCOPED_TRACE(s.name);
    bind(s.stage, &cacheA, nullptr, &info);
    clearMarks();
    bind(s.stage, &cacheA, &info, &info);
    EXPECT_EQ(setBits(hw().dirty), std::vector<uint32_t>{});
    // Empty over empty is also the same cache twice, yet it is not a pure no-op: a variant bit
    // still pending from earlier has to go, since there is no program left to select a variant
    // for. The bit is set by hand after the unbind to show this.
    bind(s.stage, nullptr, &info, nullptr);
    clearMarks();
    hw().dirty.pipelineDirty |= uint64_t(1) << s.variant;
    bind(s.stage, nullptr, nullptr, nullptr);
    EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, s.variant)) << "two empty binds clear the variant bit";
  }
}

// Gained slots are those in the incoming mask and not in the outgoing one: 0xB against 0x2 leaves
// 0x9, while 0x2 against 0xB leaves 0. Lost slots need no new table entries, so they mark neither
// the binding table nor the samplers.
TEST_F(StageBindingTest, GainedSlotsMarkTheirMaskAndTheStagesTableBits) {
  struct SlotCase {
    const char* what;
    uint32_t outgoing, incoming;
    uint32_t changedTextures;
    bool tableAndSampler;
  } cases[] = {
      {"slots 0 and 3 gained", 0x2, 0xB, 0x9, true},
      {"slots lost", 0xB, 0x2, 0x0, false},
      {"same slots", 0xB, 0xB, 0x0, false},
  };
  for (const StageCase& s : kStages) {
    for (const SlotCase& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.what);
      // The texture count stays 4 whatever the mask holds, so a mark can come only from the
      // difference between the masks.
      const StageBindLayout from{1, 5, c.outgoing, 4, 0, 0, 0, 0};
      const StageBindLayout to{1, 5, c.incoming, 4, 0, 0, 0, 0};
      const StageBindInfo fromInfo{&from, {}};
      const StageBindInfo toInfo{&to, {}};
      // The previous case left cacheB bound. Emptying the stage first makes the bind of cacheA a
      // real first bind, with the outgoing layout as its description.
      bind(s.stage, nullptr, nullptr, nullptr);
      bind(s.stage, &cacheA, nullptr, &fromInfo);
      clearMarks();
      bind(s.stage, &cacheB, &fromInfo, &toInfo);
      const ChangedSlotMasks& changed = shadow().changedSlots[s.changedSlotIndex];
      EXPECT_EQ(changed.textures, c.changedTextures);
      EXPECT_EQ(changed.buffers, 0u);
      EXPECT_EQ(stageBindingDirtyBit(hw().dirty, s.bindingTable), c.tableAndSampler);
      EXPECT_EQ(stageBindingDirtyBit(hw().dirty, s.sampler), c.tableAndSampler);
      EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, s.constants)) << "same constant layout";
      // The variant and stage command follow the change of cache address, so they are marked even
      // in the case where both layouts have the same slots.
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.variant));
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.stageCommand));
    }
  }
}

// With no outgoing layout to compare against, a kind in use has its whole mask set, not just the
// slots in the layout: buffer mask 0x4 gives ~0u. Buffers and images go together, so one slot of
// either kind fills both masks; textures have their own mask and are the kind that also marks the
// samplers.
TEST_F(StageBindingTest, AFirstBindMarksEverySlotOfItsKinds) {
  struct FirstCase {
    const char* what;
    StageBindLayout layout;
    // Initialised in the order buffers, images, textures.
    ChangedSlotMasks changed;
    bool table, sampler;
  } cases[] = {
      {"one buffer slot", {0, 0, 0, 0, 0x4, 1, 0, 0}, {~0u, ~0u, 0}, true, false},
      {"one image slot", {0, 0, 0, 0, 0, 0, 0x1, 1}, {~0u, ~0u, 0}, true, false},
      {"one texture", {0, 0, 0x1, 1, 0, 0, 0, 0}, {0, 0, ~0u}, true, true},
      {"no slots", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0}, false, false},
  };
  for (const StageCase& s : kStages) {
    for (const FirstCase& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.what);
      // Without this the cache from the previous case would still be bound, and binding cacheA
      // again would count as no change.
      bind(s.stage, nullptr, nullptr, nullptr);
      clearMarks();
      const StageBindInfo info{&c.layout, {}};
      bind(s.stage, &cacheA, nullptr, &info);
      const ChangedSlotMasks& changed = shadow().changedSlots[s.changedSlotIndex];
      EXPECT_EQ(changed.buffers, c.changed.buffers);
      EXPECT_EQ(changed.images, c.changed.images);
      EXPECT_EQ(changed.textures, c.changed.textures);
      EXPECT_EQ(stageBindingDirtyBit(hw().dirty, s.bindingTable), c.table);
      EXPECT_EQ(stageBindingDirtyBit(hw().dirty, s.sampler), c.sampler);
      // These three are expected even for the layout with no slots: a first bind changes the
      // constants, variant and command whatever the program uses.
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.constants));
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.variant));
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.stageCommand));
    }
  }
}

TEST_F(StageBindingTest, UnbindingMarksTheConstantsAndDropsTheVariant) {
  // Flag value 0x4 has bit 2 set, which the bind copies out as a stageFlag of 1; the unbind must
  // bring it back to 0.
  const StageBindLayout layout{0x4, 0, 0, 0, 0, 0, 0, 0};
  const StageBindInfo info{&layout, {}};
  for (const StageCase& s : kStages) {
    SCOPED_TRACE(s.name);
    bind(s.stage, &cacheA, nullptr, &info);
    EXPECT_EQ(hw().stageBinds.stageFlag[uint32_t(s.stage)], 1) << "layout flag bit 2";
    clearMarks();
    // Sets the variant bit by hand so that the check below proves the unbind removes it, rather
    // than merely not setting it.
    hw().dirty.pipelineDirty |= uint64_t(1) << s.variant;
    bind(s.stage, nullptr, &info, nullptr);
    EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.constants));
    EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, s.variant));
    EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, s.stageCommand));
    EXPECT_EQ(hw().stageBinds.stageFlag[uint32_t(s.stage)], 0);
  }
}

// A bind forgets the kernel the stage's selection published last, so the
// next draw publishes the incoming program's variant even when it is the
// one published before (the same program bound again after another).
TEST_F(StageBindingTest, ABindForgetsTheStagesPublishedKernel) {
  static const int kernel = 0;
  const struct {
    BindStage stage;
    const void** published;
    // Null for the vertex and fragment stages, which have one record to forget. Hull, domain and
    // geometry keep a second one in optionalStages, and a stale pointer in either would outlast
    // the program it came from.
    const void** selected;
  } cases[] = {
      {BindStage::Vertex, &hw().vertexStage.kernelInfo, nullptr},
      {BindStage::Hull, &hw().stageCommands.hullFigures.kernelInfo, &hw().optionalStages[kOptionalHull].kernelInfo},
      {BindStage::Domain, &hw().stageCommands.domainFigures.kernelInfo,
       &hw().optionalStages[kOptionalDomain].kernelInfo},
      {BindStage::Geometry, &hw().stageCommands.geometryFigures.kernelInfo,
       &hw().optionalStages[kOptionalGeometry].kernelInfo},
      {BindStage::Fragment, &hw().fragmentStage.kernelInfo, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.stage));
    bind(c.stage, &cacheA, nullptr, nullptr);
    *c.published = &kernel;
    if (c.selected)
      *c.selected = &kernel;
    // The same address again must leave the published kernel in place, or repeated binds would
    // force needless publishing. Both descriptions are null throughout, so the cache address alone
    // decides.
    bind(c.stage, &cacheA, nullptr, nullptr);
    EXPECT_EQ(*c.published, &kernel) << "the same program keeps it";
    bind(c.stage, nullptr, nullptr, nullptr);
    EXPECT_EQ(*c.published, nullptr) << "an unbind";
    *c.published = &kernel;
    // The unbind has just cleared the records, so they are filled again; otherwise the next check
    // would pass without the bind doing anything.
    if (c.selected)
      *c.selected = &kernel;
    bind(c.stage, &cacheB, nullptr, nullptr);
    EXPECT_EQ(*c.published, nullptr) << "another program";
    if (c.selected) {
      EXPECT_EQ(*c.selected, nullptr) << "and the selection's record";
    }
  }
}

// A bind clears the constant lengths the stage's last selection published
// (staging count, gathered offset and count); the same program bound again
// keeps them.
TEST_F(StageBindingTest, ABindClearsTheStagesPublishedConstantLengths) {
  struct Lengths {
    uint32_t* staging;
    uint32_t* gatheredOffset;
    uint32_t* gatheredCount;
    // Filled along with the others but expected to survive the bind, which guards against clearing
    // the whole record at once.
    uint32_t* driverEntries;
  };
  StageCommandState& stages = hw().stageCommands;
  const struct {
    BindStage stage;
    Lengths lengths;
  } cases[] = {
      {BindStage::Vertex, {&hw().vertexStage.stagingCount, &hw().vertexStage.gatheredOffset,
                           &hw().vertexStage.gatheredCount, &hw().vertexStage.driverEntryCount}},
      {BindStage::Hull, {&stages.hullFigures.stagingCount, &stages.hullFigures.gatheredOffset,
                         &stages.hullFigures.gatheredCount, &stages.hullFigures.driverEntryCount}},
      {BindStage::Domain, {&stages.domainFigures.stagingCount, &stages.domainFigures.gatheredOffset,
                           &stages.domainFigures.gatheredCount, &stages.domainFigures.driverEntryCount}},
      {BindStage::Geometry, {&stages.geometryFigures.stagingCount, &stages.geometryFigures.gatheredOffset,
                             &stages.geometryFigures.gatheredCount, &stages.geometryFigures.driverEntryCount}},
      {BindStage::Fragment, {&hw().fragmentStage.stagingCount, &hw().fragmentStage.gatheredOffset,
                             &hw().fragmentStage.gatheredCount, &hw().fragmentStage.driverEntryCount}},
  };
  // Gives each field its own nonzero value, so that a cleared or mixed-up field shows.
  const auto publish = [](const Lengths& l) {
    *l.staging = 6;
    *l.gatheredOffset = 128;
    *l.gatheredCount = 2;
    *l.driverEntries = 3;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.stage));
    const Lengths& l = c.lengths;
    bind(c.stage, &cacheA, nullptr, nullptr);
    publish(l);
    bind(c.stage, &cacheA, nullptr, nullptr);
    EXPECT_EQ(*l.staging, 6u) << "the same program keeps them";
    EXPECT_EQ(*l.gatheredOffset, 128u);
    EXPECT_EQ(*l.gatheredCount, 2u);
    // Goes from cacheA to cacheB and then from cacheB to empty. The lengths are published anew
    // before each bind because the one before has zeroed them.
    for (const void* next : {static_cast<const void*>(&cacheB), static_cast<const void*>(nullptr)}) {
      publish(l);
      bind(c.stage, next, nullptr, nullptr);
      EXPECT_EQ(*l.staging, 0u) << (next ? "another program" : "an unbind");
      EXPECT_EQ(*l.gatheredOffset, 0u);
      EXPECT_EQ(*l.gatheredCount, 0u);
      EXPECT_EQ(*l.driverEntries, 3u) << "the driver-entry room is the selection's to set";
    }
  }
}

// Bit 12 is the domain stage's own variant and bit 11 the hull's. The hull bit is expected
// although this test binds no hull program.
TEST_F(StageBindingTest, TheDomainBindAlsoMarksTheHullVariant) {
  const StageBindLayout layout{};
  const StageBindInfo info{&layout, {}};
  clearMarks();
  bind(BindStage::Domain, &cacheA, nullptr, &info);
  EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, 12));
  EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, 11));
}

TEST_F(StageBindingTest, AFragmentLayoutFlagChangeMarksBit42) {
  // The two layouts differ in flag 0x40 alone. The second half swaps programs that both carry the
  // flag, which shows that bit 42 follows the flag's change and not the change of program.
  const StageBindLayout plain{0x01, 0, 0, 0, 0, 0, 0, 0};
  const StageBindLayout flagged{0x41, 0, 0, 0, 0, 0, 0, 0};
  const StageBindInfo plainInfo{&plain, {}};
  const StageBindInfo flaggedInfo{&flagged, {}};
  bind(BindStage::Fragment, &cacheA, nullptr, &plainInfo);
  clearMarks();
  bind(BindStage::Fragment, &cacheB, &plainInfo, &flaggedInfo);
  EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, 42));
  bind(BindStage::Fragment, &cacheA, &flaggedInfo, &flaggedInfo);
  clearMarks();
  bind(BindStage::Fragment, &cacheB, &flaggedInfo, &flaggedInfo);
  EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, 42));
}

// Without the resource streamer's in-place binding tables, a fragment
// program with more outputs than the one it replaces marks the fragment
// binding table (bit 47); fewer or as many outputs, or the streamer, do not.
TEST_F(StageBindingTest, MoreFragmentOutputsWithoutTheStreamerMarkTheBindingTable) {
  // Names no texture, buffer or image slots, so bit 47 cannot come from gained slots and must come
  // from the output counts.
  const StageBindLayout layout{0x01, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    bool streamer;
    uint8_t outgoing, incoming;
    bool marks;
  } cases[] = {
      {false, 2, 3, true}, {false, 0, 1, true}, {false, 3, 2, false},
      {false, 2, 2, false}, {true, 2, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "streamer " << c.streamer << ", " << int(c.outgoing) << " -> "
                                    << int(c.incoming));
    hw().stageBinds.streamerBindingTables = c.streamer;
    const StageBindInfo from{&layout, {false, false, false, c.outgoing}};
    const StageBindInfo to{&layout, {false, false, false, c.incoming}};
    bind(BindStage::Fragment, &cacheA, nullptr, &from);
    clearMarks();
    bind(BindStage::Fragment, &cacheB, &from, &to);
    EXPECT_EQ(stageBindingDirtyBit(hw().dirty, 47), c.marks);
    // Leaves the stage empty, so that the next case's bind of cacheA with a null outgoing
    // description is a true first bind.
    bind(BindStage::Fragment, nullptr, &to, nullptr);
  }
  // A first bind has nothing to compare with.
  hw().stageBinds.streamerBindingTables = false;
  // Four outputs over an empty stage mark nothing, whereas the 0 to 1 case above does: an outgoing
  // program with no outputs is not the same as no outgoing program.
  const StageBindInfo many{&layout, {false, false, false, 4}};
  clearMarks();
  bind(BindStage::Fragment, &cacheA, nullptr, &many);
  EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, 47));
}

// The compute bind marks the compute dispatch path's own state, never the
// draw's dirty words: its kernel state with the published kernel forgotten
// at every change, gained slots into the compute changed-slot masks with
// the binding table (and samplers for textures), every slot of a kind at a
// first bind; the same program again marks nothing.
TEST_F(StageBindingTest, TheComputeBindMarksTheDispatchPathsOwnState) {
  static const int kernel = 0;
  const StageBindLayout none{0x01, 0, 0, 0, 0, 0, 0, 0};
  const StageBindLayout texture0{0x01, 0, 0x1, 1, 0, 0, 0, 0};
  const StageBindLayout textures03{0x01, 0, 0x9, 2, 0, 0, 0, 0};
  const StageBindLayout buffer2{0x01, 0, 0x9, 2, 0x4, 1, 0, 0};
  constexpr uint8_t kTable = kComputeDirtyBindingTable, kSamplers = kComputeDirtySamplerStates;
  constexpr uint8_t kKernel = kComputeDirtyKernelState;
  // The steps build on each other, each one's layout being the next one's outgoing layout, so
  // their order matters. Slot 3 gained is 0x9 without 0x1, which is 0x8. The next step keeps
  // textures 0x9 and adds buffer 0x4, hence the binding table without the samplers.
  const struct Step {
    const char* what;
    const void* cache;
    const StageBindLayout* layout;
    uint8_t dirty;
    ChangedSlotMasks masks;
  } steps[] = {
      {"first bind with a texture", &cacheA, &texture0, kKernel | kTable | kSamplers, {0, 0, ~0u}},
      {"the same program", &cacheA, &texture0, 0, {0, 0, 0}},
      {"slot 3 gained", &cacheB, &textures03, kKernel | kTable | kSamplers, {0, 0, 0x8}},
      {"a buffer slot gained", &cacheA, &buffer2, kKernel | kTable, {0x4, 0, 0}},
      {"slots lost", &cacheB, &none, kKernel, {0, 0, 0}},
      {"unbound", nullptr, nullptr, kKernel, {0, 0, 0}},
  };
  const StageBindLayout* bound = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clearMarks();
    // clearMarks does not reach the compute state, so its dirty byte is reset here. The kernel is
    // put back as well, because each step that changes the program sets it to null.
    hw().compute.dirty = 0;
    hw().compute.kernel = &kernel;
    bindComputeStage(hw(), step.cache, bound, step.layout);
    bound = step.layout;
    EXPECT_EQ(hw().computeProgram, step.cache);
    EXPECT_EQ(hw().compute.dirty, step.dirty);
    EXPECT_EQ(hw().compute.kernel, step.dirty ? nullptr : &kernel);
    // Index 5 is the compute entry, last in the shadow block's order.
    const ChangedSlotMasks& masks = shadow().changedSlots[5];
    EXPECT_EQ(masks.buffers, step.masks.buffers);
    EXPECT_EQ(masks.textures, step.masks.textures);
    EXPECT_TRUE(setBits(hw().dirty).empty()) << "none of the draw's bits";
  }
}

// The clip command holds the highest index and not the count, so 16 viewports go with 15 in its
// low four bits and a single viewport with 0. Both the switch and the way back must mark the same
// dirty bits, or the GPU would keep the old viewport state.
TEST_F(StageBindingTest, AViewportIndexWriterSwitchesToSixteenViewports) {
  for (BindStage stage : {BindStage::Vertex, BindStage::Geometry}) {
    SCOPED_TRACE(stage == BindStage::Vertex ? "vertex" : "geometry");
    const StageBindLayout layout{};
    // The third flag alone is set: this stage writes the viewport index. The first two cover the
    // array index and the point size, and the number is the fragment output count.
    const StageBindInfo writer{&layout, {false, false, true, 0}};
    // Each pass ends with its stage unbound, so the geometry pass runs without a vertex writer
    // that could keep the count at 16 by itself.
    bind(stage, nullptr, nullptr, nullptr);
    shadow().viewportCount = 1;
    shadow().clipState[3] &= ~0xFu;
    clearMarks();
    bind(stage, &cacheA, nullptr, &writer);
    EXPECT_EQ(shadow().viewportCount, 16u);
    EXPECT_EQ(shadow().clipState[3] & 0xF, 15u);
    for (uint32_t bit : {31u, 53u, 54u, 55u})
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, bit)) << bit;
    clearMarks();
    bind(stage, nullptr, &writer, nullptr);
    EXPECT_EQ(shadow().viewportCount, 1u);
    EXPECT_EQ(shadow().clipState[3] & 0xF, 0u);
    for (uint32_t bit : {31u, 53u, 54u, 55u})
      EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, bit)) << bit;
  }
}

// The two bits follow different rules. The clip bit asks whether the vertex or the geometry stage
// writes the array index, so one writer is enough; the set-up bit looks at the last stage alone.
// That is why binding a silent geometry stage over a writing vertex stage changes one and not the
// other.
TEST_F(StageBindingTest, TheClipAndSetupCommandsFollowTheStagesOutputs) {
  const StageBindLayout layout{};
  const StageBindInfo writesAll{&layout, {true, true, false, 0}};
  const StageBindInfo writesNone{&layout, {false, false, false, 0}};
  for (BindStage stage : {BindStage::Vertex, BindStage::Hull, BindStage::Domain, BindStage::Geometry})
    bind(stage, nullptr, nullptr, nullptr);
  // Starts both dwords from 0, so the first bind finds the set-up bit already right and must not
  // mark bit 32 for an unchanged command.
  shadow().clipState[3] = 0;
  shadow().setupState[3] = 0;
  clearMarks();
  bind(BindStage::Vertex, &cacheA, nullptr, &writesAll);
  EXPECT_EQ(shadow().clipState[3] & (1u << 5), 0u) << "the vertex stage writes the array index";
  EXPECT_EQ(shadow().setupState[3] & (1u << 11), 0u) << "the vertex stage writes the point size";
  EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, 32));

  // A geometry stage that writes neither becomes the last stage: point
  // width from state; the vertex stage still writes the array index.
  clearMarks();
  bind(BindStage::Geometry, &cacheB, nullptr, &writesNone);
  EXPECT_NE(shadow().setupState[3] & (1u << 11), 0u);
  EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, 32));
  EXPECT_EQ(shadow().clipState[3] & (1u << 5), 0u);

  // Neither the vertex nor the geometry stage writes the array index.
  clearMarks();
  // The geometry stage stays bound and writes nothing, so replacing the vertex program removes the
  // last writer of the array index.
  bind(BindStage::Vertex, &cacheB, &writesAll, &writesNone);
  EXPECT_NE(shadow().clipState[3] & (1u << 5), 0u);
  EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, 31));

  // The context's request for the point width holds whatever the stage
  // writes.
  bind(BindStage::Geometry, nullptr, &writesNone, nullptr);
  // Empties both stages so that the vertex stage is the last one again. The bind after it then
  // differs from the first bind of this test in its final argument, and that argument alone turns
  // the width bit on.
  bind(BindStage::Vertex, nullptr, &writesNone, nullptr);
  bindStage(hw(), BindStage::Vertex, &cacheA, nullptr, &writesAll, true);
  EXPECT_NE(shadow().setupState[3] & (1u << 11), 0u);
}

// The routing reads the outputs of the last stage before rasterisation
// (geometry, else domain, else hull, else vertex) and the fragment stage's
// inputs; every bind keeps both in step with the slots.
TEST_F(StageBindingTest, TheRoutingFollowsTheLastStageAndTheFragmentStage) {
  const StageBindLayout layout{};
  // Left blank because the checks compare addresses: four separate elements are enough to tell
  // which stage's outputs the routing reads.
  LastStageOutputDecl outputs[4] = {};
  const FragmentInputDecl inputs{};
  const int caches[5] = {};
  StageBindInfo infos[5];
  const BindStage stages[] = {BindStage::Vertex, BindStage::Hull, BindStage::Domain, BindStage::Geometry};
  for (uint32_t s = 0; s < 4; ++s)
    infos[s] = StageBindInfo{&layout, {}, nullptr, &outputs[s]};
  infos[4] = StageBindInfo{&layout, {}, &inputs, nullptr};
  for (BindStage stage : {BindStage::Vertex, BindStage::Hull, BindStage::Domain, BindStage::Geometry,
                          BindStage::Fragment})
    bind(stage, nullptr, nullptr, nullptr);
  EXPECT_EQ(hw().lastStageOutputDecl, nullptr);
  EXPECT_EQ(hw().fragmentInputDecl, nullptr);

  // Bound in pipeline order, each stage becomes the last one.
  for (uint32_t s = 0; s < 4; ++s) {
    bind(stages[s], &caches[s], nullptr, &infos[s]);
    EXPECT_EQ(hw().lastStageOutputDecl, &outputs[s]) << "stage " << s;
  }
  bind(BindStage::Fragment, &caches[4], nullptr, &infos[4]);
  EXPECT_EQ(hw().fragmentInputDecl, &inputs);
  EXPECT_EQ(hw().lastStageOutputDecl, &outputs[3]) << "the fragment bind keeps it";

  // Unbound from the geometry stage down, the stage before takes over.
  for (uint32_t s = 4; s-- > 1;) {
    bind(stages[s], nullptr, &infos[s], nullptr);
    EXPECT_EQ(hw().lastStageOutputDecl, &outputs[s - 1]) << "stage " << s << " unbound";
  }
  bind(BindStage::Vertex, nullptr, &infos[0], nullptr);
  EXPECT_EQ(hw().lastStageOutputDecl, nullptr);
  bind(BindStage::Fragment, nullptr, &infos[4], nullptr);
  EXPECT_EQ(hw().fragmentInputDecl, nullptr);
}

// Removing the program has to undo three things together: the pipeline shape goes back to 0, the
// bound geometry cache is dropped, and the shadow copy of the stage command is rewritten as
// disabled.
TEST_F(StageBindingTest, RemovingTheProvokingVertexProgramDisablesAndUnbindsTheGeometryStage) {
  const StageBindLayout layout{};
  const StageBindInfo info{&layout, {}};
  hw().pipelineShape = 0;
  setPipelineShape(gpu, 1);
  bind(BindStage::Geometry, &cacheA, nullptr, &info);
  // Fills the command with a pattern found nowhere in the expected result, so a dword that the
  // removal fails to write stands out.
  for (uint32_t& d : shadow().geometryStage)
    d = 0xDEADBEEF;
  clearMarks();
  removeProvokingVertexGs(gpu, 0);
  EXPECT_EQ(hw().pipelineShape, 0);
  EXPECT_EQ(hw().geometryProgram, nullptr);
  const std::vector<uint32_t> disabled = {0x78110008, 0, 0, 0, 0, 0, 0x00020000, 0, 0, 0};
  EXPECT_EQ(std::vector<uint32_t>(std::begin(shadow().geometryStage), std::end(shadow().geometryStage)), disabled);
  // Bits 3 and 29 are the geometry stage's constants and stage command from the table at the top;
  // bit 80 lies in the second dirty word.
  for (uint32_t bit : {3u, 29u, 80u})
    EXPECT_TRUE(stageBindingDirtyBit(hw().dirty, bit)) << bit;
  EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, 13)) << "no geometry variant to select";
  EXPECT_FALSE(stageBindingDirtyBit(hw().dirty, 37)) << "the push-constant space stays divided";
}

} // namespace
} // namespace qa
