// The push-constant phase on a hardware half attached to the simulated
// device: which stages of a shape send their command and in what order,
// the emitted-stage mask, the read length written into the stage's image
// (which later steps read), the staging entries left out when the
// hardware gathers without the staging upload, the driver's own entries
// in their order, the offset and address forms, the gather form with its
// gather areas and commands, the vertex-stage workaround and the vertex
// constants of draws whose parameters the GPU supplies.
#include "hw/StagePushConstants.h"

#include "hw/Workarounds.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// Sets dirty bits, runs the push-constant phase on the open batch and checks the result in up to
// three places: the decoded commands, the stage's command image in the shadow, and the heap bytes
// that image points at. The base fixture selects the direct form with both workarounds off; one
// derived fixture loads recognisable constants, the other switches to the gather form. The helper
// emitted clears the dirty bits after the run, so tests that inspect the bits the phase leaves
// behind go through appended instead. Stage numbers 0 to 4 run vertex, hull, domain, geometry,
// fragment throughout.
constexpr uint64_t kEveryStageConstants = kPipelineDirtyVertexConstants | kPipelineDirtyHullConstants |
                                          kPipelineDirtyDomainConstants | kPipelineDirtyGeometryConstants |
                                          kPipelineDirtyFragmentConstants;

class StagePushConstantsTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    // Both workarounds change what the phase does, so they start off and the tests that need one
    // turn it on.
    setWorkaround(Workaround::PushConstantAddressForm, false);
    setWorkaround(Workaround::VertexUrbWorkaround, false);
    constantDeliveryFlags(2, 0, gpu.indirectState.constantDelivery);
    // Drops bits left over from the set-up, which would otherwise send stages that a test did not
    // ask for.
    hw().dirty = HardwareDirtyBits{};
  }

  /// The names of the commands the phase appends with \p bits dirty.
  std::vector<std::string> emitted(uint64_t bits, bool geometry, bool tessellation) {
    // Held across the call, since the start offset counts bytes into this segment; the decoding is
    // right only while the commands stay in it.
    BatchSegment& batch = *gpu.indirectState.currentSegment;
    const uint32_t before = batch.len;
    hw().dirty.pipelineDirty = bits;
    emitStagePushConstants(gpu, geometry, tessellation);
    // Clears what the phase set as well, so the next call starts from just the bits it is given.
    hw().dirty = HardwareDirtyBits{};
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch.buf + before);
    std::vector<std::string> names;
    for (const test::DecodedCommand& c :
         test::decodeBatch(std::vector<uint32_t>(at, at + (batch.len - before) / 4)).Commands)
      names.push_back(c.name());
    return names;
  }
};

TEST_F(StagePushConstantsTest, EachShapeSendsItsDirtyStagesInOrderAndNotesThemInTheMask) {
  struct Case {
    const char* what;
    uint64_t bits;
    bool geometry;
    bool tessellation;
    std::vector<std::string> names;
    // One bit per stage in sending order: vertex 0x01, hull 0x02, domain 0x04, geometry 0x08,
    // fragment 0x10. Vertex, geometry and fragment together give 0x19.
    uint32_t mask;
  } const cases[] = {
      {"vertex and fragment shape", kEveryStageConstants, false, false,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_PS"}, 0x11},
      {"with geometry", kEveryStageConstants, true, false,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_GS", "PUSH_CONSTANTS_PS"}, 0x19},
      {"with tessellation", kEveryStageConstants, false, true,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_DS", "PUSH_CONSTANTS_PS"}, 0x17},
      {"every stage", kEveryStageConstants, true, true,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_DS", "PUSH_CONSTANTS_GS", "PUSH_CONSTANTS_PS"},
       0x1F},
      {"a new batch's bits alone", kPipelineDirtyBatchStartB | kPipelineDirtyBatchStart1, true, true,
       {"PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_GS"}, 0x0A},
      {"only the domain dirty", kPipelineDirtyDomainConstants, true, true, {"PUSH_CONSTANTS_DS"}, 0x04},
      {"nothing dirty clears the mask", 0, true, true, {}, 0},
  };
  for (const Case& c : cases) {
    // Starts with every low bit set, so a phase that merely added its stages to the old mask would
    // fail, including the row where nothing is sent.
    hw().emittedStageMask = 0xFF;
    EXPECT_EQ(emitted(c.bits, c.geometry, c.tessellation), c.names) << c.what;
    EXPECT_EQ(hw().emittedStageMask, c.mask) << c.what;
  }
}

TEST_F(StagePushConstantsTest, TheReadLengthIsWrittenIntoTheStagesImage) {
  // Three entries of 32 bytes each; the read length counts entries, not bytes. Index 3 of the
  // shadow array is the geometry stage.
  hw().stageCommands.geometryFigures.stagingCount = 3;
  emitted(kPipelineDirtyGeometryConstants, true, false);
  EXPECT_EQ(hw().shadow->constantBuffer[3][1] & 0xFFFFu, 3u) << "three staging entries";
  EXPECT_EQ(hw().shadow->constantBuffer[3][3] & 0x1Fu, 0u) << "a 32-byte aligned offset";

  // The same stage is sent again with nothing to read, so both the length 3 and the offset from
  // the first run must be overwritten in the image.
  hw().stageCommands.geometryFigures.stagingCount = 0;
  emitted(kPipelineDirtyGeometryConstants, true, false);
  EXPECT_EQ(hw().shadow->constantBuffer[3][1] & 0xFFFFu, 0u);
  EXPECT_EQ(hw().shadow->constantBuffer[3][3] & ~0x1Fu, 0u) << "no entries: pointer 0";
}

TEST_F(StagePushConstantsTest, HardwareGatheringWithoutTheStagingUploadSendsNoStagingEntries) {
  hw().fragmentStage.stagingCount = 2;
  hw().fragmentStage.zeroEntry = 1;
  // With this flag 0 the two staging entries are dropped and the length is 1; with 1 it is 1 + 2 =
  // 3. The zero entry is sent either way.
  gpu.indirectState.constantDelivery[kCb2crDerivedB] = 0;
  emitted(kPipelineDirtyFragmentConstants, false, false);
  EXPECT_EQ(hw().shadow->constantBuffer[4][1] & 0xFFFFu, 1u) << "only the zero entry";
  gpu.indirectState.constantDelivery[kCb2crDerivedB] = 1;
  emitted(kPipelineDirtyFragmentConstants, false, false);
  EXPECT_EQ(hw().shadow->constantBuffer[4][1] & 0xFFFFu, 3u) << "the zero entry and two staging entries";
}

/// Floats of \p entries entries, each float of entry e and position i
/// being base + 8 e + i.
std::vector<float> ramp(float base, uint32_t entries) {
  // An entry is eight floats, or 32 bytes. The bases 100, 500 and 900 used here give ranges that
  // do not overlap, so a value read back tells which source it came from. A shorter ramp is a
  // prefix of a longer one with the same base, which lets a test expect just the first entries.
  std::vector<float> values(entries * 8);
  for (uint32_t i = 0; i < values.size(); ++i)
    values[i] = base + float(i);
  return values;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const std::vector<float>& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

class StageDriverEntriesTest : public StagePushConstantsTest {
protected:
  void SetUp() override {
    StagePushConstantsTest::SetUp();
    PushConstantInputs& in = hw().pushConstantInputs;
    const std::vector<float> planes = ramp(100.0f, 4);
    // The length is that of the destination, so the ramp must be at least as long; four entries
    // are 128 bytes.
    std::memcpy(in.packedClipPlanes, planes.data(), sizeof in.packedClipPlanes);
    const std::vector<float> staging = ramp(500.0f, 32);
    // Each stage gets the same staging values, so the expected list of a row does not depend on
    // its stage.
    for (uint32_t stage = 0; stage < 5; ++stage)
      std::memcpy(hw().constantStaging[stage], staging.data(), kConstantStagingBytes);
    const std::vector<float> fog = ramp(900.0f, 1);
    std::memcpy(hw().fixedFunctionConstants, fog.data(), 32);
  }

  /// The floats of the entries \p stage's command names by heap offset.
  std::vector<float> sentEntries(uint32_t stage) {
    // Follows the command image the way the hardware would: the low half of dword 1 is the entry
    // count, and dword 3 without its low five bits is the byte offset into the dynamic-state heap.
    // Call it after the phase has run and before that heap is replaced.
    const uint32_t* command = hw().shadow->constantBuffer[stage];
    const uint32_t count = command[1] & 0xFFFFu;
    std::vector<float> values(count * 8);
    if (count != 0)
      std::memcpy(values.data(), gpu.indirectState.dynamicState.mapping + (command[3] & ~0x1Fu), count * 32);
    return values;
  }
};

TEST_F(StageDriverEntriesTest, EachStageSendsItsDriverEntriesInOrderBeforeItsStagingEntries) {
  const std::vector<float> planes = ramp(100.0f, 4);
  const std::vector<float> staging = ramp(500.0f, 2);
  const std::vector<float> fog = ramp(900.0f, 1);
  // The integer 41 is copied in as raw bits, not converted to 41.0f, because the entry carries it
  // as an integer. The other seven slots are zero.
  const std::vector<float> drawParameters = [] {
    std::vector<float> v(8, 0.0f);
    const uint32_t first = 41;
    std::memcpy(v.data(), &first, 4);
    return v;
  }();
  const std::vector<float> levels = {0, 0, 1, 1, 1, 1, 1, 1};
  const std::vector<float> height = {599.0f, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    uint32_t stage;
    uint8_t flags;
    uint8_t clipEntries;
    // Goes into the stage's driver entry count. It is tested before each optional group, not
    // applied as a hard cap: with room 1 all four clip entries still go out, and the draw
    // parameters are then refused. With room 3, two clip entries leave space for the draw
    // parameters. Staging entries do not count against it.
    uint32_t room;
    uint32_t stagingCount;
    bool heightWanted;
    bool zeroEntry;
    std::vector<float> expected;
  } const cases[] = {
      {"vertex: no room, no clip planes and no draw parameters", 0,
       kVertexClipPlaneEntries | kVertexDrawParameterEntry, 4, 0, 0, false, false, {}},
      {"vertex: room 1 still takes all four clip entries, then no draw parameters", 0,
       kVertexClipPlaneEntries | kVertexDrawParameterEntry, 4, 1, 0, false, false, planes},
      {"vertex: three planes are two entries, then the draw parameters", 0,
       kVertexClipPlaneEntries | kVertexDrawParameterEntry, 2, 3, 0, false, false,
       concat({ramp(100.0f, 2), drawParameters})},
      {"vertex: draw parameters and staging", 0, kVertexDrawParameterEntry, 0, 1, 2, false, false,
       concat({drawParameters, staging})},
      {"vertex: staging alone", 0, 0, 0, 4, 2, false, false, staging},
      {"hull: the tessellation levels", 1, kHullTessellationLevelEntry, 0, 1, 0, false, false, levels},
      {"hull: no room", 1, kHullTessellationLevelEntry, 0, 0, 2, false, false, staging},
      {"domain: clip planes on bit 7", 2, kDomainClipPlaneEntries, 1, 1, 0, false, false, ramp(100.0f, 1)},
      {"domain: the vertex's bit means nothing", 2, kVertexClipPlaneEntries, 1, 1, 0, false, false, {}},
      {"geometry: clip planes on bit 1", 3, kGeometryClipPlaneEntries, 2, 1, 2, false, false,
       concat({ramp(100.0f, 2), staging})},
      {"fragment: fog, height, zero entry, staging", 4, kFragmentFogEntry, 0, 2, 2, true, true,
       concat({fog, height, std::vector<float>(8, 0.0f), staging})},
      {"fragment: height without room", 4, kFragmentFogEntry, 0, 1, 0, true, false, fog},
      {"fragment: the zero entry needs no room", 4, 0, 0, 0, 0, false, true, std::vector<float>(8, 0.0f)},
  };
  // Indexed by stage number, in the same order as the shadow's command images.
  const uint64_t stageBit[5] = {kPipelineDirtyVertexConstants, kPipelineDirtyHullConstants,
                                kPipelineDirtyDomainConstants, kPipelineDirtyGeometryConstants,
                                kPipelineDirtyFragmentConstants};
  for (const Case& c : cases) {
    PushConstantInputs& in = hw().pushConstantInputs;
    // The inputs outlive a row, so the flags of every stage not under test are reset to 0.
    // Otherwise an earlier row's entries could leak into a later one.
    in.vertexFlags = c.stage == 0 ? c.flags : 0;
    in.hullFlags = c.stage == 1 ? c.flags : 0;
    in.domainFlags = c.stage == 2 ? c.flags : 0;
    in.geometryFlags = c.stage == 3 ? c.flags : 0;
    // The fog flag is read from the fragment key image and not from the push-constant inputs,
    // unlike the flags of the other four stages.
    hw().stageKeys.fragment[FragmentKeyFog::FlagsByte] = c.stage == 4 ? c.flags : 0;
    in.clipPlaneEntryCount = c.clipEntries;
    in.drawParameters[0] = 41;
    in.heightEntryWanted = c.heightWanted;
    in.drawableHeightMinusOne = 599.0f;
    hw().fragmentStage.zeroEntry = c.zeroEntry;
    // All five stages are reset first, and the switch then fills in just the one under test.
    hw().vertexStage.driverEntryCount = hw().vertexStage.stagingCount = 0;
    hw().stageCommands.hullFigures = hw().stageCommands.domainFigures = hw().stageCommands.geometryFigures = {};
    hw().fragmentStage.driverEntryCount = hw().fragmentStage.stagingCount = 0;
    // The counts live in different places: vertex and fragment have their own stage records, while
    // the three stages between them keep theirs with the stage commands.
    switch (c.stage) {
    case 0: hw().vertexStage.driverEntryCount = c.room, hw().vertexStage.stagingCount = c.stagingCount; break;
    case 1: hw().stageCommands.hullFigures.driverEntryCount = c.room, hw().stageCommands.hullFigures.stagingCount = c.stagingCount; break;
    case 2: hw().stageCommands.domainFigures.driverEntryCount = c.room, hw().stageCommands.domainFigures.stagingCount = c.stagingCount; break;
    case 3: hw().stageCommands.geometryFigures.driverEntryCount = c.room, hw().stageCommands.geometryFigures.stagingCount = c.stagingCount; break;
    default: hw().fragmentStage.driverEntryCount = c.room, hw().fragmentStage.stagingCount = c.stagingCount; break;
    }
    // Both optional parts of the shape are on so that hull, domain and geometry exist at all; the
    // single dirty bit then picks the stage.
    emitted(stageBit[c.stage], true, true);
    EXPECT_EQ(sentEntries(c.stage), c.expected) << c.what;
    EXPECT_EQ(hw().shadow->constantBuffer[c.stage][3] & 0x1Fu, 0u) << c.what;
  }
}

TEST_F(StageDriverEntriesTest, AFogFlagWithoutAFogBlockStillReservesAndCountsTheEntry) {
  hw().stageKeys.fragment[FragmentKeyFog::FlagsByte] = kFragmentFogEntry;
  hw().fragmentStage.driverEntryCount = 1;
  hw().fragmentStage.stagingCount = 1;
  float* fog = hw().fixedFunctionConstants;
  // Null just for this one call. The pointer is put back at once, so nothing after it meets the
  // missing block.
  hw().fixedFunctionConstants = nullptr;
  emitted(kPipelineDirtyFragmentConstants, false, false);
  hw().fixedFunctionConstants = fog;
  const std::vector<float> sent = sentEntries(4);
  // Two entries of eight floats. This must hold before the second half is read below.
  ASSERT_EQ(sent.size(), 16u) << "the fog entry counted before the staging entry";
  // Compares the second entry alone; what the reserved fog entry holds is not checked.
  EXPECT_EQ(std::vector<float>(sent.begin() + 8, sent.end()), ramp(500.0f, 1));
}

TEST_F(StagePushConstantsTest, TheAddressFormNamesTheOwnAndGatheredBlocksByRelocation) {
  setWorkaround(Workaround::PushConstantAddressForm);
  struct Case {
    const char* what;
    uint32_t staging;
    uint32_t gathered;
    // The stage's own entries are what is left after the gathered ones: 3 staging entries with 2
    // gathered leave 1.
    uint32_t own;      // dword 2 bits 31:16
    bool ownRelocated; // dword 9
    bool gatheredRelocated; // dword 7
  } const cases[] = {
      {"no entries: both lengths 0, no registration", 0, 0, 0, false, false},
      {"own entries only", 2, 0, 2, true, false},
      {"own and gathered", 3, 2, 1, true, true},
  };
  for (const Case& c : cases) {
    hw().vertexStage.stagingCount = c.staging;
    hw().vertexStage.gatheredCount = c.gathered;
    // The gathered block lies behind the own entries, in bytes: (3 - 2) * 32 = 32.
    hw().vertexStage.gatheredOffset = (c.staging - c.gathered) * 32;
    uint32_t start = 0;
    const test::DecodedBatch sent = appended(
        [&] {
          hw().dirty.pipelineDirty = kPipelineDirtyVertexConstants;
          emitStagePushConstants(gpu, false, false);
        },
        &start);
    // The start offset belongs to the first command appended, so the relocation check below needs
    // this to be the sole command.
    ASSERT_EQ(sent.Commands.size(), 1u) << c.what;
    const test::DecodedCommand& command = sent.Commands[0];
    EXPECT_EQ(command.dword(2) & 0xFFFFu, c.gathered) << c.what;
    EXPECT_EQ(command.dword(2) >> 16, c.own) << c.what;
    // Turns the start dword into a byte offset from the beginning of the batch, the unit in which
    // relocations are recorded. It is worked out before the submission, while batch() still names
    // the segment holding the command.
    const uint32_t commandByte = gpu.indirectState.batchOffsetOf(batch().buf) + start * 4;
    const std::vector<sim::SubmittedRelocation> relocations = submittedRelocations();
    // A relocation must sit exactly on the dword that holds the address: dword 9 is 36 bytes into
    // the command, dword 7 is 28.
    auto relocatedAt = [&](uint32_t dword) {
      for (const sim::SubmittedRelocation& r : relocations)
        if (r.Offset == commandByte + 4 * dword)
          return true;
      return false;
    };
    EXPECT_EQ(relocatedAt(9), c.ownRelocated) << c.what;
    EXPECT_EQ(relocatedAt(7), c.gatheredRelocated) << c.what;
  }
}

TEST_F(StagePushConstantsTest, TheVertexStageWorkaroundFollowsTheVertexBlock) {
  struct Case {
    const char* what;
    bool flag;
    uint64_t bits;
    bool gpuDrawParameters;
    bool expected;
  } const cases[] = {
      {"flag and a vertex block", true, kPipelineDirtyVertexConstants, false, true},
      {"flag without a vertex block", true, kPipelineDirtyFragmentConstants, false, false},
      {"no flag", false, kPipelineDirtyVertexConstants, false, false},
      {"the GPU supplies the draw parameters", true, kPipelineDirtyVertexConstants, true, false},
  };
  for (const Case& c : cases) {
    setWorkaround(Workaround::VertexUrbWorkaround, c.flag);
    // Set in each row because the value persists. While it is on, the phase leaves out the vertex
    // block, so the return value is false even with the flag and the dirty bit set.
    hw().pushConstantInputs.gpuDrawParameters = c.gpuDrawParameters;
    hw().dirty.pipelineDirty = c.bits;
    EXPECT_EQ(emitStagePushConstants(gpu, false, false), c.expected) << c.what;
  }
}

TEST_F(StagePushConstantsTest, WhileTheGpuSuppliesDrawParametersTheIndirectDrawSendsTheVertexConstants) {
  hw().pushConstantInputs.gpuDrawParameters = 1;
  hw().pushConstantInputs.vertexFlags = kVertexDrawParameterEntry;
  hw().vertexStage.driverEntryCount = 1;
  hw().vertexStage.stagingCount = 1;
  // The vertex bit is dirty too, yet just the fragment command may appear; the vertex block is
  // left to the indirect draw.
  EXPECT_EQ(emitted(kPipelineDirtyVertexConstants | kPipelineDirtyFragmentConstants, false, false),
            (std::vector<std::string>{"PUSH_CONSTANTS_PS"}));

  // The offset starts at a value no 32-byte aligned entry can have and the call count at 0, so a
  // callback that never ran cannot pass for a good one.
  struct Stored {
    KernelBuffer* heap = nullptr;
    uint32_t offset = ~0u;
    uint32_t calls = 0;
  } stored;
  // The callback captures nothing and gets its record through the context pointer, so that record
  // must outlive the draw call below.
  const DrawParameterStore store = {[](GpuContextState&, KernelBuffer* heap, uint32_t offset, void* context) {
                                      Stored& s = *static_cast<Stored*>(context);
                                      s.heap = heap;
                                      s.offset = offset;
                                      ++s.calls;
                                    },
                                    &stored};
  const test::DecodedBatch batch = appended([&] { emitGpuDrawVertexPushConstants(gpu, store); });
  ASSERT_EQ(batch.Commands.size(), 2u);
  EXPECT_STREQ(batch.Commands[0].name(), "PUSH_CONSTANTS_VS");
  EXPECT_EQ(batch.Commands[1].Dwords[0], hw().shadow->bindingTablePointer[0][0]) << "the binding-table pointer again";
  // One driver entry plus one staging entry gives 2.
  EXPECT_EQ(batch.Commands[0].dword(1) & 0xFFFFu, 2u) << "the draw parameters and the staging entry";
  EXPECT_EQ(stored.calls, 1u);
  EXPECT_EQ(stored.heap, gpu.indirectState.dynamicState.buffer);
  // The draw parameters come before the staging entry, so the start of the block is where the GPU
  // has to store them; the staging entry follows 32 bytes later.
  EXPECT_EQ(stored.offset, batch.Commands[0].dword(3) & ~0x1Fu) << "the GPU writes the first entry";
}

class GatherFormTest : public StagePushConstantsTest {
protected:
  void SetUp() override {
    StagePushConstantsTest::SetUp();
    // Must follow the base set-up, which writes the direct form's flags into the same array.
    constantDeliveryFlags(4, 1, gpu.indirectState.constantDelivery);
  }

  // Bits 6 to 22 of dword 2 hold the area's offset in units of 64 bytes, and this returns bytes: a
  // field of 3 means byte 192. The shift is applied before the mask.
  static uint32_t areaOf(const test::DecodedCommand& c) { return (c.dword(2) >> 6 & 0x1FFFFu) * 64; }
};

TEST_F(GatherFormTest, EachHandledStageSendsItsGatherCommandThenItsPushConstants) {
  GatherCommandImages& vertex = hw().gatherImages[kGatherVertex];
  vertex.gatheredRegisterCount = 3;
  // The low byte is a length that leaves out two dwords, so 2 stands for a command of 4.
  vertex.full[0] = (vertex.full[0] & ~0xFFu) | 2; // two entries: four dwords
  vertex.byteLength = 16;
  // Asks for the full image once. The phase must clear the bit after sending it, which is why the
  // second run gets the short form.
  hw().dirty.fixedFunctionDirty = kFixedFunctionDirtyVertexFullGather;
  const test::DecodedBatch first = appended([&] {
    hw().dirty.pipelineDirty = kPipelineDirtyVertexConstants | kPipelineDirtyFragmentConstants;
    emitStagePushConstants(gpu, false, false);
  });
  std::vector<std::string> names;
  for (const test::DecodedCommand& c : first.Commands)
    names.push_back(c.name());
  ASSERT_EQ(names, (std::vector<std::string>{"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS", "GATHER_CONSTANTS_PS",
                                             "PUSH_CONSTANTS_PS"}));
  EXPECT_EQ(first.Commands[0].Dwords.size(), 4u) << "the full image after a new table";
  // The shift binds first, so this tests bit 3: clear in the full form, set in the short one.
  EXPECT_EQ(first.Commands[0].dword(2) & 1u << 3, 0u);
  EXPECT_EQ(hw().dirty.fixedFunctionDirty & kFixedFunctionDirtyVertexFullGather, 0u);
  EXPECT_EQ(first.Commands[1].dword(1) >> 16, 3u) << "buffer 1 reads the gather count";
  // The push-constant command must read from exactly the area its gather command fills; the two
  // name the same byte offset in different encodings.
  EXPECT_EQ(first.Commands[1].dword(5) & ~0x1Fu, areaOf(first.Commands[0]));
  EXPECT_EQ(first.Commands[1].dword(6), 0u);
  EXPECT_EQ(first.Commands[2].Dwords.size(), 3u) << "the fragment stage's short form";
  EXPECT_EQ(areaOf(first.Commands[2]) % 64, 0u);
  // Three registers of 32 bytes are 96. Areas start on multiples of 64, so the fragment area lies
  // at least 128 bytes further on.
  EXPECT_GE(areaOf(first.Commands[2]), areaOf(first.Commands[0]) + 3 * 32) << "behind the vertex area";
  EXPECT_EQ(first.Commands[3].dword(1) >> 16, 0u) << "gather count 0 reads nothing";
  EXPECT_EQ(first.Commands[3].dword(5) & ~0x1Fu, areaOf(first.Commands[2])) << "but its offset is written";
  EXPECT_EQ(hw().emittedStageMask, 0x11u);
  // Still visible because appended, unlike emitted, leaves the dirty bits as the phase set them.
  EXPECT_NE(hw().dirty.pipelineDirty & kPipelineDirtyBatchStartA, 0u) << "the gather-emitted bit";

  const test::DecodedBatch second = appended([&] {
    // Starts with a clean dirty word, so no request for the full image is left over from the first
    // run.
    hw().dirty = HardwareDirtyBits{};
    hw().dirty.pipelineDirty = kPipelineDirtyVertexConstants;
    emitStagePushConstants(gpu, false, false);
  });
  ASSERT_EQ(second.Commands.size(), 2u);
  EXPECT_EQ(second.Commands[0].Dwords.size(), 3u) << "the short form moves the area";
  EXPECT_NE(second.Commands[0].dword(2) & 1u << 3, 0u);
  // With a gather count of 0 the fragment stage got an offset but used up no space, so the next
  // vertex area begins at that same offset.
  EXPECT_EQ(areaOf(second.Commands[0]), areaOf(first.Commands[2])) << "the fragment area before it had size 0";
}

TEST_F(GatherFormTest, AStageWhoseGatheredBindingsChangedIsSentAgain) {
  // Slot 2 alone is gathered. A change mask of 0x6 includes it and resends the stage; 0x3 covers
  // slots 0 and 1 and does not.
  hw().vertexStage.gatheredBindingMask = 0x4;
  struct Case {
    const char* what;
    uint32_t changed;
    std::vector<std::string> names;
  } const cases[] = {
      {"a gathered slot changed", 0x6, {"GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS"}},
      {"another slot changed", 0x3, {}},
  };
  for (const Case& c : cases) {
    hw().shadow->changedSlots[0].buffers = c.changed;
    // No dirty bit is passed, so a command can appear only because of the changed slot.
    EXPECT_EQ(emitted(0, false, false), c.names) << c.what;
  }
  // Back to the direct form with the gathered slot itself changed: nothing may be sent.
  constantDeliveryFlags(2, 0, gpu.indirectState.constantDelivery);
  hw().shadow->changedSlots[0].buffers = 0x4;
  EXPECT_EQ(emitted(0, false, false), std::vector<std::string>{}) << "the direct form has no gather-change test";
}

TEST_F(GatherFormTest, ModeThreeSendsTheDriverEntriesAndTheGatherAreaButNoStagingEntries) {
  constantDeliveryFlags(3, 1, gpu.indirectState.constantDelivery);
  hw().pushConstantInputs.hullFlags = kHullTessellationLevelEntry;
  hw().stageCommands.hullFigures.driverEntryCount = 1;
  // These four must not show up in the read length, which stays at the 1 driver entry; the 2
  // gathered registers are counted separately in the upper half of the same dword.
  hw().stageCommands.hullFigures.stagingCount = 4;
  hw().gatherImages[kGatherHull].gatheredRegisterCount = 2;
  const test::DecodedBatch batch = appended([&] {
    hw().dirty.pipelineDirty = kPipelineDirtyHullConstants;
    emitStagePushConstants(gpu, false, true);
  });
  ASSERT_EQ(batch.Commands.size(), 2u);
  EXPECT_STREQ(batch.Commands[0].name(), "GATHER_CONSTANTS_HS");
  EXPECT_EQ(batch.Commands[1].dword(1) & 0xFFFFu, 1u) << "the tessellation levels alone";
  EXPECT_EQ(batch.Commands[1].dword(1) >> 16, 2u) << "and the gather area";
}

TEST_F(GatherFormTest, AfterABatchRestartEveryStageResendsItsGatherCommandInTheNewHeap) {
  hw().dirty.pipelineDirty = kPipelineDirtyVertexConstants | kPipelineDirtyHullConstants |
                             kPipelineDirtyDomainConstants | kPipelineDirtyGeometryConstants |
                             kPipelineDirtyFragmentConstants;
  // Puts the first batch's areas into the gather heap, so that the submission below has something
  // to leave behind.
  emitStagePushConstants(gpu, true, true);
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  IndirectStateBuffer& heap = gpu.indirectState.gatherTable;
  // Read after the submission and before the next phase, which moves the fill mark as it takes
  // areas.
  const uint32_t used = heap.used;
  const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + used;
  // Rounds the address, not the offset, up to 64 bytes. An address 40 past a boundary gains 24;
  // one already on a boundary gains 0, because the outer remainder turns 64 into 0.
  const uint32_t firstArea = used + uint32_t((64 - at % 64) % 64);
  hw().dirty = HardwareDirtyBits{};
  // No stage's own constants bit is named here; the batch-start bits by themselves must bring back
  // all five gather commands.
  hw().dirty.pipelineDirty = kPipelineBatchStartDirty;
  const test::DecodedBatch batch = appended([&] { emitStagePushConstants(gpu, true, true); });
  std::vector<std::string> gathers;
  // Keeps the names that begin with GATHER: a reverse search limited to position 0 is a prefix
  // test. The push-constant commands in between are skipped.
  for (const test::DecodedCommand& c : batch.Commands)
    if (std::string(c.name()).rfind("GATHER", 0) == 0)
      gathers.push_back(c.name());
  EXPECT_EQ(gathers, (std::vector<std::string>{"GATHER_CONSTANTS_VS", "GATHER_CONSTANTS_HS", "GATHER_CONSTANTS_DS",
                                               "GATHER_CONSTANTS_GS", "GATHER_CONSTANTS_PS"}));
  ASSERT_FALSE(batch.Commands.empty());
  EXPECT_EQ(areaOf(batch.Commands[0]), firstArea) << "the vertex area starts the new heap";
}

} // namespace
} // namespace qa
