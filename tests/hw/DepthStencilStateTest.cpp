// The depth-stencil block, the setup and the raster command on a hardware
// half attached to the simulated device: the three cases of the depth
// command, the registration of each buffer for reading or writing, the
// rendered marking of storage and SurfRes surfaces with its access-mode
// switch, and the settings and workaround of the raster command.
#include "hw/DepthStencilState.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/StateBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kDepthHeader = 0x78050006, kStencilHeader = 0x78060003, kHizHeader = 0x78070003,
                   kClearHeader = 0x78040001, kRasterHeader = 0x78500003, kSetupHeader = 0x78130002;
// Bits of depth-stencil dword 1; together they form the mask 5 that writes() clears.
constexpr uint32_t kDepthWrites = 1u << 0, kStencilWrites = 1u << 2;

// Both ends are inclusive: bits 20 to 18 give (2 << 2) - 1 = 7 as the mask. Starting from 2u also
// covers the full width, where 2u << 31 wraps to 0 and the subtraction leaves all ones.
uint32_t bitsOf(uint32_t value, uint32_t high, uint32_t low) { return value >> low & ((2u << (high - low)) - 1); }

/// Every surface the storage hook was told of.
struct RenderedList {
  // Repeated entries are kept, so the size counts markings and not distinct surfaces.
  std::vector<RenderSurfaceFields*> entered;
  // Static with an untyped owner so that it fits a plain function pointer; the owner is the list
  // SetUp registers beside it.
  static void enter(void* owner, RenderSurfaceFields* surface) {
    static_cast<RenderedList*>(owner)->entered.push_back(surface);
  }
};

// logCount can run past the array, so the loop stops at the capacity and counts just the events
// the log holds.
uint32_t renderEvents(const SurfRes& surfRes) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < std::min(surfRes.logCount, kSurfResLogCapacity); ++i)
    n += surfRes.log[i].event == kSurfResRender;
  return n;
}

// Cases bind surfaces to the draw-surface slots, raise dirty bits and decode what
// emitDepthStencilAndRaster appends. The surfaces are locals of the cases while the hook list
// belongs to the fixture, so loops clear that list before each round.
class DepthStencilStateTest : public test::StageCommandsOnKernel {
protected:
  test::StateBlocks blocks;
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    // With this workaround on, a register write follows the raster command, so it starts off and
    // the raster case switches it itself.
    setWorkaround(Workaround::RasterRegister, false);
    // Leftover dirty bits would make the emitter add commands that the exact counts below do not
    // expect.
    hw().dirty = HardwareDirtyBits{};
    hw().drawSurfaces.markStorageRendered = RenderedList::enter;
    hw().drawSurfaces.renderedListOwner = &rendered;
  }
  void TearDown() override {
    settings().OGL_cullAtSF = 0;
    settings().OGL_surfResDumpEnable = 0;
    test::StageCommandsOnKernel::TearDown();
  }

  ShadowStateBlock& shadow() { return *hw().shadow; }
  // Returns the buffer just appended to resources, so two calls give two different buffers whose
  // handles tell relocations apart.
  GpuResource* allocation() {
    makeBuffer(64 * 1024);
    return resources.back();
  }
  // Replaces the depth and stencil write enables and leaves the other bits of the dword alone.
  void writes(uint32_t bits) { shadow().depthStencil[1] = (shadow().depthStencil[1] & ~5u) | bits; }

  test::DecodedBatch block(uint32_t* startDword = nullptr) {
    // Raising this one bit again on each call lets a case emit the block repeatedly, and keeps the
    // setup and raster commands out, so four commands are expected.
    hw().dirty = HardwareDirtyBits{kPipelineDirtyDepthBuffers0, 0, 0};
    return appended([&] { emitDepthStencilAndRaster(gpu); }, startDword);
  }

  /// A storage-backed surface whose pre-built depth image carries
  /// recognisable fields.
  RenderSurfaceFields storageSurface(SurfaceStorageFields& storage, bool withHiz) {
    // The returned surface points at the caller's storage, which must therefore outlive it.
    storage.deviceResource = allocation();
    // This allocation is the hierarchical-depth buffer; without it the slot stays null.
    storage.extraAllocation = withHiz ? allocation() : nullptr;
    uint32_t* image = storage.preparedDepth.dwords;
    // Pitch 0x1234, format 2 and surface type 1. The write enables at bits 28 and 27 and the
    // hierarchical-depth bit 22 are left clear, so a case that finds them set knows the emitter
    // added them.
    image[1] = 0x1234u | 2u << 18 | 1u << 29;
    image[4] = 0xABCDEF01;
    image[5] = 0x00A00000 | 0x15;
    image[7] = 0x00200042;
    storage.preparedClear.dwords[0] = kClearHeader;
    storage.preparedClear.dwords[1] = 0x3F000000;
    storage.preparedClear.dwords[2] = 1;
    RenderSurfaceFields surface{};
    surface.storage = &storage;
    return surface;
  }

  /// A SurfRes-tracked surface whose cached images are current.
  RenderSurfaceFields surfResSurface(SurfRes& surfRes, const uint32_t* mask) {
    surfRes.binding.primary = allocation();
    RenderSurfaceFields surface{};
    surface.surfRes = &surfRes;
    // The mask is kept by address, so it has to live as long as the surface; the callers pass a
    // local or an element of their case table.
    surface.eventMask = mask;
    // A stamp equal to the current generation marks a cached image as up to date, and each cached
    // depth entry needs it.
    for (CachedDepthCommands& cached : blocks.give(surface)->depth)
      cached.stamp = surfRes.generation;
    return surface;
  }

  /// The relocations at dword 2 of the commands at the given dwords of the
  /// open batch segment, read back once the batch is submitted.
  std::vector<const sim::SubmittedRelocation*> relocationsAt(const std::vector<uint32_t>& dwords) {
    // The offset of the open segment is read before submittedRelocations submits the batch, since
    // it describes the batch still being filled.
    const uint64_t base = gpu.indirectState.batchOffsetOf(batch().buf);
    // Kept in a member because the result points into it; a further call replaces the list and
    // makes earlier results dangle.
    submitted = submittedRelocations();
    std::vector<const sim::SubmittedRelocation*> found;
    for (uint32_t dword : dwords) {
      // Relocations are found by byte offset, four bytes per dword: a command at dword 10 has its
      // address at base + 4 * 12 = base + 48.
      const uint64_t byte = base + 4ull * (dword + 2);
      const sim::SubmittedRelocation* hit = nullptr;
      for (const sim::SubmittedRelocation& r : submitted)
        if (r.Offset == byte)
          hit = &r;
      // One entry per requested dword in the same order, null where no relocation matches, so a
      // case can also check that a command names no buffer.
      found.push_back(hit);
    }
    return found;
  }

  RenderedList rendered;
  std::vector<sim::SubmittedRelocation> submitted;
};

TEST_F(DepthStencilStateTest, WithoutDepthAndStencilTheTemplatesGoInOrderUnregistered) {
  const uint32_t relocationsBefore = commands->relocationCount;
  const test::DecodedBatch b = block();
  ASSERT_EQ(b.Commands.size(), 4u);
  const TemplateId ids[] = {TemplateId::DepthBufferCommand, TemplateId::StencilBufferCommand,
                            TemplateId::HierarchicalDepthBufferCommand, TemplateId::ClearParamsCommand};
  const uint32_t heads[] = {kDepthHeader, kStencilHeader, kHizHeader, kClearHeader};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.Commands[i].dword(0), heads[i]);
    EXPECT_EQ(std::memcmp(b.Commands[i].Dwords.data(), commandTemplate(ids[i]), 4 * b.Commands[i].Dwords.size()), 0);
  }
  // Surface type 7 and format 3, with the write enables and the hierarchical-depth bit clear.
  EXPECT_EQ(b.Commands[0].dword(1), 0xE00C0000u);
  EXPECT_EQ(b.Commands[1].dword(1) >> 31, 0u) << "the stencil buffer stays disabled";
  EXPECT_EQ(b.Commands[3].dword(2) & 1, 0u) << "no valid clear value";
  // An unchanged count shows that none of the four commands registered a buffer.
  EXPECT_EQ(commands->relocationCount, relocationsBefore);
}

TEST_F(DepthStencilStateTest, DepthWritesDecideTheRegistrationAndTheMarking) {
  for (bool depthWrites : {false, true}) {
    SCOPED_TRACE(depthWrites ? "depth writes on" : "depth writes off");
    SurfaceStorageFields storage{};
    RenderSurfaceFields depth = storageSurface(storage, true);
    hw().drawSurfaces.depth = &depth;
    writes(depthWrites ? kDepthWrites : 0);
    // The list still holds the previous round's surface, which no longer exists, and would spoil
    // the count.
    rendered.entered.clear();
    uint32_t start = 0;
    const test::DecodedBatch b = block(&start);
    ASSERT_EQ(b.Commands.size(), 4u);
    const test::DecodedCommand& d = b.Commands[0];
    // The pitch and format fields are compared together; bits 22, 27 and 28 lie outside this span
    // because the emitter decides them.
    EXPECT_EQ(bitsOf(d.dword(1), 20, 0), 0x1234u | 2u << 18) << "pitch and format from the image";
    EXPECT_EQ(bitsOf(d.dword(1), 31, 29), 1u);
    EXPECT_EQ(bitsOf(d.dword(1), 28, 28), 1u) << "depth write enable whatever the state says";
    EXPECT_EQ(bitsOf(d.dword(1), 22, 22), 1u) << "a hierarchical-depth buffer";
    EXPECT_EQ(bitsOf(d.dword(1), 27, 27), 0u) << "no stencil buffer";
    EXPECT_EQ(d.dword(4), 0xABCDEF01u);
    EXPECT_EQ(rendered.entered.size(), depthWrites ? 1u : 0u);
    // At counts from the start of the decoded piece, so the start dword is added to get the
    // position in the batch segment.
    const uint32_t hizAt = start + b.Commands[2].At;
    const auto hits = relocationsAt({start + d.At, hizAt});
    for (const sim::SubmittedRelocation* r : hits) {
      ASSERT_NE(r, nullptr);
      // With depth writes off both buffers are registered for reading, with no write domain, even
      // though the command's own write enable stays set.
      EXPECT_EQ(r->WriteDomain != 0, depthWrites);
    }
    EXPECT_EQ(hits[0]->TargetHandle, objectHandle(storage.deviceResource->kernelBuffer));
    EXPECT_EQ(hits[1]->TargetHandle, objectHandle(storage.extraAllocation->kernelBuffer));
    EXPECT_EQ(b.Commands[3].dword(1), 0x3F000000u) << "the storage's clear parameters";
  }
}

TEST_F(DepthStencilStateTest, APackedDepthImageAtBothSlotsTakesItsStencilFromItsCompanionOnly) {
  // A stencil buffer laid over the depth texels would overwrite them: the
  // stencil command names the companion allocation, or none without one.
  for (bool companion : {false, true}) {
    SCOPED_TRACE(companion ? "with a stencil companion" : "without a stencil companion");
    SurfaceStorageFields storage{};
    RenderSurfaceFields surface = storageSurface(storage, false);
    storage.isDepth = 1;
    storage.stencilAllocation = companion ? allocation() : nullptr;
    hw().drawSurfaces.depth = &surface;
    hw().drawSurfaces.stencil = &surface;
    // Stencil writes are on in both rounds, so the stencil enables checked below turn on the
    // companion allocation alone.
    writes(kDepthWrites | kStencilWrites);
    uint32_t start = 0;
    const test::DecodedBatch b = block(&start);
    ASSERT_EQ(b.Commands.size(), 4u);
    EXPECT_EQ(bitsOf(b.Commands[0].dword(1), 27, 27), companion ? 1u : 0u) << "stencil write enable";
    EXPECT_EQ(b.Commands[1].dword(1) >> 31, companion ? 1u : 0u) << "the stencil buffer";
    const auto hits = relocationsAt({start + b.Commands[0].At, start + b.Commands[1].At});
    ASSERT_NE(hits[0], nullptr);
    // The depth command names the main resource with or without a companion.
    EXPECT_EQ(hits[0]->TargetHandle, objectHandle(storage.deviceResource->kernelBuffer));
    if (companion) {
      ASSERT_NE(hits[1], nullptr);
      EXPECT_EQ(hits[1]->TargetHandle, objectHandle(storage.stencilAllocation->kernelBuffer));
    } else {
      EXPECT_EQ(hits[1], nullptr) << "no stencil buffer is named";
    }
  }
}

TEST_F(DepthStencilStateTest, StencilSurfacesAreMarkedAsTheirKindWants) {
  struct Case {
    const char* what;
    bool surfRes;
    bool stencilWrites;
    uint32_t mask;
    uint32_t dump;
    uint32_t marks;
  };
  // For a SurfRes surface bit 2 of its event mask decides and the stencil write enable plays no
  // part, while the dump setting forces the event even with an empty mask. A storage surface is
  // marked just when stencil writes are on.
  const Case cases[] = {
      {"a SurfRes surface wanting the event, writes off", true, false, 1u << 2, 0, 1},
      {"a SurfRes surface wanting the event, writes on", true, true, 1u << 2, 0, 1},
      {"a SurfRes surface not wanting it", true, true, 0, 0, 0},
      {"a SurfRes surface under the dump setting", true, false, 0, 1, 1},
      {"a storage surface, writes off", false, false, 0, 0, 0},
      {"a storage surface, writes on", false, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_surfResDumpEnable = c.dump;
    SurfRes surfRes;
    SurfaceStorageFields storage{};
    RenderSurfaceFields stencil = c.surfRes ? surfResSurface(surfRes, &c.mask) : storageSurface(storage, false);
    hw().drawSurfaces.depth = nullptr;
    hw().drawSurfaces.stencil = &stencil;
    writes(c.stencilWrites ? kStencilWrites : 0);
    rendered.entered.clear();
    // The second run shows that marking is not remembered per surface: each emission marks again,
    // so the totals are twice the table's value.
    for (int run = 0; run < 2; ++run) {
      const test::DecodedBatch b = block();
      ASSERT_EQ(b.Commands.size(), 4u);
      EXPECT_EQ(b.Commands[1].dword(1) >> 31, 1u) << "the stencil buffer is enabled";
    }
    // The two kinds report in different places, a SurfRes surface in its own event log and a
    // storage surface through the fixture's hook.
    const uint32_t marks = c.surfRes ? renderEvents(surfRes) : uint32_t(rendered.entered.size());
    EXPECT_EQ(marks, 2 * c.marks) << "once on every run";
  }
}

TEST_F(DepthStencilStateTest, AStencilOnlyFramebufferWritesStencilButNoDepth) {
  SurfaceStorageFields storage{};
  RenderSurfaceFields stencil = storageSurface(storage, false);
  // Layer 5 sits at bit 18 of the prepared state's dword 4 and has to arrive at bit 10 of the
  // depth command's dword 5.
  storage.preparedStates[0].dwords[4] = 5u << 18;
  hw().drawSurfaces.depth = nullptr;
  hw().drawSurfaces.stencil = &stencil;
  // All ones stand for an image left by an earlier depth surface; a field the emitter failed to
  // rewrite would show up as nonzero pitch or as set enables.
  shadow().depthBuffer[1] = 0xFFFFFFFF;
  writes(kStencilWrites);
  uint32_t start = 0;
  const test::DecodedBatch b = block(&start);
  const test::DecodedCommand& d = b.Commands.at(0);
  EXPECT_EQ(bitsOf(d.dword(1), 17, 0), 0u) << "pitch";
  EXPECT_EQ(bitsOf(d.dword(1), 20, 18), 3u) << "format";
  EXPECT_EQ(bitsOf(d.dword(1), 28, 28), 0u) << "depth write";
  EXPECT_EQ(bitsOf(d.dword(1), 27, 27), 1u) << "stencil write";
  EXPECT_EQ(bitsOf(d.dword(1), 22, 22), 0u) << "hierarchical depth";
  EXPECT_EQ(bitsOf(d.dword(5), 20, 10), 5u) << "first layer of the storage's surface";
  const HvqResourceInfo& info = *storage.deviceResource->kernelBuffer->resourceInfo;
  // The surface type of each resource type.
  const uint32_t kSurfaceTypes[] = {7, 0, 1, 1, 1, 7, 4, 7, 1, 7};
  const uint32_t type = uint32_t(getResourceType(info));
  // The index is clamped to the last entry, so a type past the table reads as 7, the same value
  // stencilSurfaceType gives for type 10.
  EXPECT_EQ(bitsOf(d.dword(1), 31, 29), kSurfaceTypes[std::min(type, 9u)]);
  // The field holds the width minus one in 14 bits, hence the mask 0x3FFF: a width of 64 is stored
  // as 63.
  EXPECT_EQ(bitsOf(d.dword(4), 17, 4), uint32_t(getBaseWidth64(info) - 1) & 0x3FFF);
  const auto hits = relocationsAt({start + d.At, start + b.Commands.at(1).At});
  EXPECT_EQ(hits[0], nullptr) << "the depth command names no buffer";
  ASSERT_NE(hits[1], nullptr);
  EXPECT_NE(hits[1]->WriteDomain, 0u);
}

TEST_F(DepthStencilStateTest, ResourceTypesMapToSurfaceTypes) {
  const uint32_t expected[] = {7, 0, 1, 1, 1, 7, 4, 7, 1, 7, 7};
  for (uint32_t t = 0; t < 11; ++t)
    EXPECT_EQ(stencilSurfaceType(t), expected[t]) << "type " << t;
}

TEST_F(DepthStencilStateTest, ADepthStorageWithoutAResourceIsAbsentButGivesTheClearValue) {
  SurfaceStorageFields storage{};
  RenderSurfaceFields depth = storageSurface(storage, false);
  // Removed after the surface is built, so the prepared depth image is still filled in. The
  // emitter must ignore that image and the write enable and mark nothing, yet still take the
  // prepared clear parameters.
  storage.deviceResource = nullptr;
  hw().drawSurfaces.depth = &depth;
  hw().drawSurfaces.stencil = nullptr;
  writes(kDepthWrites);
  const test::DecodedBatch b = block();
  ASSERT_EQ(b.Commands.size(), 4u);
  EXPECT_EQ(b.Commands[0].dword(1), 0xE00C0000u) << "the template depth command";
  EXPECT_EQ(b.Commands[3].dword(1), 0x3F000000u);
  EXPECT_EQ(b.Commands[3].dword(2), 1u);
  EXPECT_TRUE(rendered.entered.empty());
}

TEST_F(DepthStencilStateTest, TheRenderedDepthSurfaceFollowsTheFramebuffersSrgbSetting) {
  struct Case {
    uint32_t mode;
    uint8_t srgb;
    uint32_t after;
    bool switched;
  };
  // With sRGB writing on, mode 2 becomes 1; with it off, mode 1 becomes 2. Mode 0 is left alone,
  // and mode 2 without sRGB already matches, so neither logs a switch.
  for (const Case& c : {Case{2, 1, 1, true}, Case{1, 0, 2, true}, Case{0, 1, 0, false}, Case{2, 0, 2, false}}) {
    SurfRes surfRes;
    surfRes.accessMode = c.mode;
    // The surface asks for the rendered event, so the log has an entry even when no mode switch
    // takes place.
    const uint32_t mask = 1u << 2;
    RenderSurfaceFields depth = surfResSurface(surfRes, &mask);
    hw().drawSurfaces.depth = &depth;
    hw().drawSurfaces.stencil = nullptr;
    hw().drawSurfaces.srgbWrite = c.srgb;
    writes(kDepthWrites);
    block();
    EXPECT_EQ(surfRes.accessMode, c.after) << "mode " << c.mode << ", sRGB " << int(c.srgb);
    ASSERT_GE(surfRes.logCount, 1u);
    // The first entry tells the order: a needed switch is logged ahead of the rendered event, and
    // otherwise the rendered event comes first.
    EXPECT_EQ(surfRes.log[0].event == kSurfResModeSwitch, c.switched);
    EXPECT_EQ(renderEvents(surfRes), 1u) << "the rendered event follows the switch";
  }
}

TEST_F(DepthStencilStateTest, TheRasterCommandHonoursCullingAtSetupAndThePlatformsRegister) {
  struct Case {
    uint32_t cullAtSF;
    bool platform;
    uint32_t dword1;
    uint32_t cullAfter;
    uint32_t registerValue;
  };
  const Case cases[] = {
      {0, false, 3u << 16, 3, 0},
      {1, false, 2u << 16, 0, 0},
      {1, true, 1u << 16 | 1u << 2, 0, 0x04000400},
      {0, true, 1u << 16, 1, 0x04000000},
  };
  for (const Case& c : cases) {
    settings().OGL_cullAtSF = c.cullAtSF;
    setWorkaround(Workaround::RasterRegister, c.platform);
    // Each round writes the dword afresh, because with OGL_cullAtSF set the emitter clears the
    // cull field in the shadow image itself: 2 in bits 17 and 16 becomes 0 and stays 0.
    shadow().rasterState[1] = c.dword1;
    hw().dirty.fixedFunctionDirty = kFixedFunctionDirtyRaster;
    hw().dirty.pipelineDirty = 0;
    const test::DecodedBatch b = appended([&] { emitDepthStencilAndRaster(gpu); });
    ASSERT_EQ(b.Commands.size(), c.platform ? 2u : 1u);
    EXPECT_EQ(b.Commands[0].dword(0), kRasterHeader);
    EXPECT_EQ(bitsOf(b.Commands[0].dword(1), 17, 16), c.cullAfter);
    EXPECT_EQ(bitsOf(shadow().rasterState[1], 17, 16), c.cullAfter) << "the image keeps the change";
    if (c.platform) {
      EXPECT_EQ(b.Commands[1].dword(0), 0x11000001u);
      EXPECT_EQ(b.Commands[1].dword(1), 0xE100u);
      EXPECT_EQ(b.Commands[1].dword(2), c.registerValue);
    }
  }
  hw().dirty.fixedFunctionDirty = 0;
  // Just the setup bit is raised. The last round left the register workaround on, so the single
  // command also shows that the register write goes with the raster command and not with the
  // setup.
  hw().dirty.pipelineDirty = kPipelineDirtySetup;
  const test::DecodedBatch setup = appended([&] { emitDepthStencilAndRaster(gpu); });
  ASSERT_EQ(setup.Commands.size(), 1u);
  EXPECT_EQ(setup.Commands[0].dword(0), kSetupHeader);
  // Sixteen bytes are the four dwords of the setup image, header included, copied unchanged.
  EXPECT_EQ(std::memcmp(setup.Commands[0].Dwords.data(), shadow().setupState, 16), 0);
}

} // namespace
} // namespace qa
