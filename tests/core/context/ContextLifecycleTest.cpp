// Creation, sharing, reset polling and destruction of whole GL contexts,
// with allocation faults injected at every allocation of creation.
#include "AllocationFaults.h"
#include "ContextLifeFixture.h"
#include "FakeHardware.h"

#include "core/arb/ArbProgram.h"
#include "core/context/BuildInfo.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/ResetPolling.h"
#include "core/context/Settings.h"
#include "core/dispatch/DispatchTable.h"
#include "hw/BatchSerialTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace qa {
namespace {

// Checks a core context without debug from its strings down to its dispatch table, then that
// destroying it brings the process-wide count back to its start.
TEST_F(ContextLifeTest, StringsVersionAndDispatchOfANewContext) {
  GlContext* ctx = create({4, 4, ProfileCore});
  ASSERT_NE(ctx, nullptr);
  EXPECT_STREQ(ctx->info.vendor, "Zarel");
  EXPECT_STREQ(ctx->info.renderer, kRendererName);
  EXPECT_EQ(getVersionString(ctx->version), std::string("4.4.0 - Build ") + getBuildTag());
  // Without debug, calls go straight to the context's own table. Its Begin differs from the one in
  // execDispatch, since a core profile has no immediate mode.
  EXPECT_EQ(ctx->dispatch, ctx->execTable);
  EXPECT_NE(ctx->execTable->Begin, execDispatch.Begin);
  EXPECT_EQ(ctx->debugOutput.debugOutputEnabled, 0);
  EXPECT_EQ(ctx->info.limits.maxTextureSize, 16384u);
  EXPECT_EQ(ctx->info.limits.maxCombinedTextureImageUnits, 192u);
  EXPECT_EQ(ctx->matrixStacks.modelview.depth, 32u);
  EXPECT_EQ(ctx->matrixStacks.projection.depth, 4u);
  EXPECT_EQ(ctx->matrixStacks.texture[7].depth, 10u);
  EXPECT_EQ(ctx->matrixStacks.program[0].depth, 2u);
  EXPECT_EQ(ctx->matrixStacks.internal.depth, 1u);
  // The array is indexed by the distance of the enum from 0x9505, so 0x950C lands on entry 7.
  EXPECT_EQ(ctx->colorBuffer.coarseFragmentParams[0x950C - 0x9505], 256.0f);
  EXPECT_EQ(ctx->flags, 0x30040108FFFC80FFull);
  EXPECT_EQ(ctx->lastDrawableStamp, 0xffffffffu);
  EXPECT_NE(ctx->displayListTable, nullptr);
  EXPECT_EQ(contextCount(), baseCount + 1);
  destroyGlContext(ctx);
  EXPECT_EQ(contextCount(), baseCount);
}

// Both profiles must start from the same GL defaults. The two exceptions, point sprites and a
// blend extension switched off by a setting, are tested after the shared loop.
TEST_F(ContextLifeTest, DefaultEnablesLightingAndMaterials) {
  GlContext* compat = create({4, 4, ProfileCompatibility});
  GlContext* core = create({3, 2, ProfileCore});
  ASSERT_TRUE(compat && core);
  for (GlContext* ctx : {compat, core}) {
    EXPECT_TRUE(ctx->raster.enables & CapDither);
    EXPECT_TRUE(ctx->raster.multisampleEnables & kMultisampleEnableBit);
    EXPECT_TRUE(ctx->raster.enables & CapBlendAdvancedCoherent);
    for (const MaterialRecord& material : ctx->raster.materials) {
      EXPECT_EQ(material.ambient[0], 0.2f);
      EXPECT_EQ(material.ambient[3], 1.0f);
      EXPECT_EQ(material.diffuse[1], 0.8f);
    }
    // GL gives light 0 a white diffuse colour and the other lights black with alpha 1, so lights 0
    // and 1 are checked separately.
    EXPECT_EQ(ctx->lighting.lights[0].diffuse[0], 1.0f);
    EXPECT_EQ(ctx->lighting.lights[1].diffuse[0], 0.0f);
    EXPECT_EQ(ctx->lighting.lights[1].diffuse[3], 1.0f);
    // The bit follows the light's index: light 5 has 1 << 5, which is 32.
    EXPECT_EQ(ctx->lighting.lights[5].lightBit, 1u << 5);
    EXPECT_EQ(ctx->raster.stencil[3].valueMask, 0xFFFFFFFFu);
    EXPECT_EQ(ctx->raster.viewports[15].farZ, 1.0);
    // Index 191 is the last unit when there are 192 combined units, so this also checks that the
    // fill reaches the end of the array.
    EXPECT_EQ(ctx->raster.unitEffectiveTarget[191], -1);
  }
  // Point sprites are a switch that starts off in the compatibility profile, while in core they
  // are permanently on and the bit has to be set from creation.
  EXPECT_FALSE(compat->raster.enables & CapPointSprite);
  EXPECT_TRUE(core->raster.enables & CapPointSprite);
  destroyGlContext(compat);
  destroyGlContext(core);

  // The setting acts through the extension sets, which SetUp has already built. They must be reset
  // and prepared again before the next creation, or the new context would still see the extension.
  settings().OGL_support_GL_KHR_blend_equation_advanced_coherent = 0;
  resetExtensionSets();
  prepareExtensionSets(kGpu);
  GlContext* plain = create({4, 4, ProfileCompatibility});
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->raster.enables & CapBlendAdvancedCoherent);
  destroyGlContext(plain);
}

TEST_F(ContextLifeTest, EvaluatorCachesDefaultStateRecordAndBinomialTable) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // The caches start invalid with order 0, yet their coefficients already hold 1 then 0, the basis
  // values of a constant curve.
  for (const EvaluationCache& cache : ctx->evaluators.caches) {
    EXPECT_EQ(cache.valid, 0);
    EXPECT_EQ(cache.lastOrder, 0);
    EXPECT_EQ(cache.coefficients[0], 1.0f);
    EXPECT_EQ(cache.coefficients[1], 0.0f);
  }
  EXPECT_EQ(ctx->evaluators.map2[0].points[3], 1.0f) << "COLOR_4 defaults to (1, 1, 1, 1)";
  const DefaultStateRecord* record = ctx->defaultStateRecord;
  // The record must start on a 16-byte boundary, which a plain member offset or allocation need
  // not give.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
  EXPECT_EQ(record->mPatchVertices, 3u);
  for (float level : record->mDefaultInnerLevel)
    EXPECT_EQ(level, 1.0f);
  for (float level : record->mDefaultOuterLevel)
    EXPECT_EQ(level, 1.0f);
  for (float level : record->mReversedLevels)
    EXPECT_EQ(level, 1.0f);
  // The default box runs from (-1, -1, -1, 1) to (1, 1, 1, 1). The fourth component is 1 at both
  // ends, so the minimum is not simply the maximum negated.
  const float boxMin[4] = {-1.0f, -1.0f, -1.0f, 1.0f};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(record->mBoundingBoxMin[c], boxMin[c]) << c;
    EXPECT_EQ(record->mBoundingBoxMax[c], 1.0f) << c;
  }
  EXPECT_EQ(record->trailingWords[0], 1u);
  EXPECT_EQ(record->trailingWords[1], 0u);
  destroyGlContext(ctx);
  // The cases cover the edges of the table: C(5, 2) is 10, C(31, 15) is the largest value in its
  // row, a k above the degree gives 0, and degree 32 lies past the last row and also gives 0.
  struct Case {
    uint32_t degree, k;
    double value;
  } cases[] = {{0, 0, 1.0},  {1, 1, 1.0},          {5, 2, 10.0}, {31, 0, 1.0},
               {31, 31, 1.0}, {31, 15, 300540195.0}, {3, 4, 0.0},  {32, 1, 0.0}};
  for (const Case& c : cases)
    EXPECT_EQ(binomialCoefficient(c.degree, c.k), c.value) << c.degree << " " << c.k;
}

// Follows four requests to the version record each one ends up with: an old desktop version, a
// core version, an ES version and no version at all.
TEST_F(ContextLifeTest, VersionRecordChoice) {
  // A desktop request below 3.0 gets the default record with its debug flag.
  GlContext* old = create({2, 1, ProfileCompatibility, true});
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->version.versionIndex, 22);
  EXPECT_EQ(old->version.debug, 1);
  // A debug context dispatches through the shared debug table, and debugTarget keeps the context's
  // own table as the one behind it. Without debug, dispatch would point at execTable directly.
  EXPECT_EQ(old->dispatch, &debugDispatch);
  EXPECT_EQ(old->debugTarget, old->execTable);
  EXPECT_EQ(old->debugOutput.debugOutputEnabled, 1);
  GlContext* core = create({3, 2, ProfileCore});
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->version.versionIndex, 15);
  EXPECT_EQ(core->version.profile, ProfileCore);
  GlContext* es = create({3, 0, ProfileGles2});
  ASSERT_NE(es, nullptr);
  EXPECT_EQ(es->version.versionIndex, 14);
  EXPECT_EQ(es->version.requestedMinor, 0);
  EXPECT_EQ(es->dispatch, &gles2Dispatch);
  // ES has no display lists, so no table is made. Code that reaches this pointer from a path
  // shared with ES must expect null.
  EXPECT_EQ(es->displayListTable, nullptr);
  EXPECT_EQ(es->info.limits.maxTextureSize, 8192u);
  // A null version is a valid request and gives the same record, index 22, as the 2.1 request
  // above.
  GlContext* defaulted = createGlContext(owner, nullptr);
  ASSERT_NE(defaulted, nullptr);
  EXPECT_EQ(defaulted->version.versionIndex, 22);
  EXPECT_EQ(defaulted->version.profile, ProfileCompatibility);
  for (GlContext* ctx : {old, core, es, defaulted})
    destroyGlContext(ctx);
}

// Feature decisions stay on the context; the only setting creation writes
// is OGL_cpuPixelOpsEnable, whose "not set" -1 becomes 0.
TEST_F(ContextLifeTest, CreationLeavesTheProcessSettingsAloneButResolvesCpuPixelOps) {
  // Two more settings are put to their unset value, so the test can show that their resolved
  // values land on the context while the process-wide ones stay at -1.
  settings().OGL_disableResourceStreamer = -1;
  settings().OGL_cb2cr = -1;
  // The copy is taken after the two writes above and then edited to what creation is expected to
  // leave behind, so the order of these lines matters.
  SettingsValues expected = settings();
  ASSERT_EQ(expected.OGL_cpuPixelOpsEnable, -1);
  expected.OGL_cpuPixelOpsEnable = 0;
  // The texture state's creation resolves the compiler's integer-sampling
  // setting the same one-way.
  ASSERT_EQ(expected.OGL_glslIntTexSample, -1);
  expected.OGL_glslIntTexSample = 1;
  // The bounding-box optimisation's "not set" -1 becomes 1 without
  // OGL_nullHardware; its sizes are already whole triangles.
  ASSERT_EQ(expected.OGL_bboxOptEnable, -1);
  expected.OGL_bboxOptEnable = 1;
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // Comparing the bytes of the whole record catches a write to a setting that nobody thought to
  // list here.
  EXPECT_EQ(std::memcmp(&expected, &settings(), sizeof(expected)), 0);
  // The decisions are read from the context: disableResourceStreamer and cb2cr are 1 here although
  // their settings are still -1.
  const ContextResolvedSettings& resolved = ctx->resolvedSettings;
  EXPECT_EQ(resolved.supportShaderImageLoadStore, 0);
  EXPECT_EQ(resolved.shadersIOOptimization, 0);
  EXPECT_EQ(resolved.shaderCompilerOverride, 1);
  EXPECT_EQ(resolved.disableResourceStreamer, 1);
  EXPECT_EQ(resolved.cb2cr, 1);
  destroyGlContext(ctx);

  // Only -1 counts as unset. The value 2 is included to show that a set value is not reduced to 0
  // or 1.
  for (int32_t value : {1, 0, 2}) {
    settings().OGL_cpuPixelOpsEnable = value;
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(settings().OGL_cpuPixelOpsEnable, value) << "a value that was set stays";
    destroyGlContext(ctx);
  }
}

// A context index is a slot that is handed out again, while the serial keeps growing. The batch
// counter belongs to the slot and passes to whichever context takes it next.
TEST_F(ContextLifeTest, IndexesAreReusedAndPerIndexValuesCarryOver) {
  GlContext* first = create({4, 4, ProfileCore});
  GlContext* second = create({4, 4, ProfileCore});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->contextIndex, 0u);
  EXPECT_EQ(second->contextIndex, 1u);
  EXPECT_EQ(second->contextSerial, first->contextSerial + 1);
  // The counter is moved by 41 so that it cannot be mistaken for a fresh one. If it read 1, it
  // would become 42, and the next owner of the slot would start at 43.
  uint64_t left = fake(first->commandBuffer)->counter + 41;
  fake(first->commandBuffer)->counter = left;
  // Index 0 must be free before the third creation. The second context still holds index 1, so the
  // third can only show reuse by getting 0.
  destroyGlContext(first);
  GlContext* third = create({4, 4, ProfileCore});
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->contextIndex, 0u);
  EXPECT_EQ(savedBatchSerial(0), left + 1) << "the hardware layer's table keeps the value";
  EXPECT_EQ(fake(third->commandBuffer)->counter, left + 1);
  destroyGlContext(second);
  destroyGlContext(third);
}

// Hardware-half operations that record their calls around the least form.
struct HardwareCalls {
  // The recording lambdas capture nothing, so what they share lives in function-local statics. The
  // log therefore survives from test to test and has to be cleared before use.
  static std::vector<std::string>& log() {
    static std::vector<std::string> calls;
    return calls;
  }
  // Holds the operations that were in place before recording, so a recorder can note its call and
  // then pass it on.
  static HardwareContextOps& least() {
    static HardwareContextOps ops;
    return ops;
  }
  // When true, the recorded attach step reports failure. It stays set until a test clears it.
  static bool& failAttach() {
    static bool fail = false;
    return fail;
  }
  // Builds the recording set but does not install it; the caller hands it to
  // setHardwareContextOps. Steps that later code depends on, such as the command buffer and the
  // limits, are passed on, and the rest are only logged.
  static HardwareContextOps recording() {
    // The reset comes before the copy into least(). If a recording set were still installed,
    // least() would hold the recorders themselves and a forwarded call would call itself without
    // end.
    resetHardwareContextOps();
    least() = hardwareContextOps();
    HardwareContextOps ops = least();
    ops.construct = [](GlContext* ctx) { log().push_back("construct"); };
    ops.createCommandBuffer = [](GlContext* ctx, KernelDevice& device, bool robust) {
      log().push_back("commandBuffer");
      return least().createCommandBuffer(ctx, device, robust);
    };
    // Attach is not passed on: its result comes from failAttach() alone, which lets a test fail
    // creation at exactly this step.
    ops.initContextHardwareState = [](GlContext*) {
      log().push_back("attach");
      return !failAttach();
    };
    ops.hardwareLimits = [](GlContext* ctx, HardwareLimits& limits) {
      log().push_back("limits");
      least().hardwareLimits(ctx, limits);
    };
    ops.initHardwareStateDefaults = [](GlContext*) { log().push_back("stateDefaults"); };
    // Each update is logged as its image number and argument, so image 40 with argument 1 reads
    // "update40:1".
    ops.updateHwState = [](GlContext*, HwStateUpdate image, uint32_t argument) {
      log().push_back("update" + std::to_string(uint32_t(image)) + ":" + std::to_string(argument));
    };
    ops.release = [](GlContext* ctx) {
      log().push_back("release");
      least().release(ctx);
    };
    ops.computeCommandBufferSizes = []() { log().push_back("sizes"); };
    ops.destroy = [](GlContext* ctx) {
      log().push_back("destroy");
      least().destroy(ctx);
    };
    return ops;
  }
};

// Pins down the full order of hardware calls during creation, the state the neighbouring modules
// start with, and the clean-up after a failed attach.
TEST_F(ContextLifeTest, HardwareHalfStepsRunInOrderAndOnce) {
  setHardwareContextOps(HardwareCalls::recording());
  // The sizes are computed once per process, so an earlier test may have used that up. Without
  // this reset "sizes" could be missing from the log.
  resetCommandBufferSizesOnce();
  HardwareCalls::log().clear();
  GlContext* first = create({4, 4, ProfileCompatibility});
  ASSERT_NE(first, nullptr);
  // The update entries stand for GL defaults written to hardware images. They come after the
  // limits are known and, apart from the last two, before the state defaults.
  const std::vector<std::string> created = {
      "sizes", "construct", "commandBuffer", "attach", "limits",
      "update40:1",             // GL_TRUE, the vertex colour clamp of a compatibility context
      "update6:0", "update7:0", // depth write enable and function of the GL defaults
      "update12:0",             // the counter-clockwise front face
      "update32:0",             // the all-true colour mask
      "update36:0",             // GL_COPY, the logic-op function the hardware lacks at first
      "update34:0",             // no depth clamp: both Z clip tests on
      "update19:0",             // smooth shading, the fragment key's interpolation mode
      "stateDefaults",
      "update2:0", // multisample raster
      "update5:0", // sample coverage; no alpha updates: the drawable is not multisampled
  };
  // Comparing whole vectors checks the order and also fails on a missing, extra or repeated call.
  EXPECT_EQ(HardwareCalls::log(), created);
  HardwareCalls::log().clear();
  GlContext* second = create({4, 4, ProfileCompatibility});
  ASSERT_NE(second, nullptr);
  // With the sizes already computed, the second creation has to begin directly with "construct".
  EXPECT_EQ(HardwareCalls::log().front(), "construct") << "the sizes are computed once";
  destroyGlContext(first);
  destroyGlContext(second);
  // Destroy is the last hardware call, so nothing may use the hardware half after it.
  EXPECT_EQ(HardwareCalls::log().back(), "destroy");

  // The neighbours' construction state.
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // There are more records than usable units. The surplus ones carry index -1, but they too start
  // with no texture and marked dirty.
  for (uint32_t i = 0; i < kImageUnitRecords; ++i) {
    EXPECT_EQ(ctx->imageUnits[i].index, i < kImageUnitCount ? int32_t(i) : -1) << i;
    EXPECT_EQ(ctx->imageUnits[i].texture, nullptr) << i;
    EXPECT_EQ(ctx->imageUnits[i].dirty, 1) << i;
  }
  EXPECT_EQ(ctx->boundImageUnitCount, 0);
  EXPECT_EQ(ctx->feedback.type, kGl2D);
  EXPECT_EQ(ctx->pixelTransfer.unpack.alignment, 4);
  EXPECT_EQ(ctx->pixelTransfer.scale[3], 1.0f);
  EXPECT_EQ(ctx->raster.depthRangeDerived[1], 1.0f);
  // Default programs are stored by kind: slot 1 holds the program whose kind is 1. The null check
  // is an ASSERT because the next line reads through the pointer.
  ASSERT_NE(ctx->arbPrograms.defaultPrograms[1], nullptr);
  EXPECT_EQ(ctx->arbPrograms.defaultPrograms[1]->kind, 1u);
  EXPECT_NE(ctx->converterEntries, nullptr);
  EXPECT_NE(ctx->selectionCallbacks, nullptr);
  destroyGlContext(ctx);

  // A hardware half that cannot attach fails creation, is released and
  // destroyed, and leaves the pixel-operation setting unresolved.
  settings().OGL_cpuPixelOpsEnable = -1;
  HardwareCalls::failAttach() = true;
  HardwareCalls::log().clear();
  EXPECT_EQ(create({4, 4, ProfileCompatibility}), nullptr);
  HardwareCalls::failAttach() = false;
  const std::vector<std::string> failedEnd = {"release", "destroy"};
  // The size is asserted first because end() - 2 below is only valid with at least two entries.
  ASSERT_GE(HardwareCalls::log().size(), 2u);
  // Only the tail is compared: however far creation got, release must come before destroy.
  EXPECT_EQ(std::vector<std::string>(HardwareCalls::log().end() - 2, HardwareCalls::log().end()), failedEnd);
  EXPECT_EQ(contextCount(), baseCount);
  // Still -1, so the setting is resolved only after the attach has succeeded. A failed creation
  // must not leave a decision in the process settings.
  EXPECT_EQ(settings().OGL_cpuPixelOpsEnable, -1);
  // The fixture does not restore the hardware operations, so the test removes its recorders
  // itself.
  resetHardwareContextOps();
}

// Runs a creation with the Nth allocation failing, for N = 0, 1, ... until
// it succeeds. Each failure must leave no count, reset group, device
// reference, index or undestroyed hardware half behind (leaks are
// LeakSanitizer's to find).
int failEveryAllocation(ContextLifeTest* test, KernelDevice* device, const GlContextOwner& owner,
                        const ContextVersion& version, int32_t baseCount) {
  // The loop has no upper bound and ends with the first creation that succeeds. No context may be
  // alive on entry, because the probe below expects index 0.
  for (int skip = 0;; ++skip) {
    uint32_t groups = resetGroupCount();
    GlContext* ctx;
    {
      // The faults are limited to this inner scope. The checks, the probe and the destruction
      // allocate or free memory too and must run without injected failures.
      ScopedAllocationFaults faults(skip);
      ctx = createGlContext(owner, &version);
    }
    // The skip count that succeeds equals the allocations made. With three allocations, skips 0, 1
    // and 2 fail and skip 3 succeeds, so 3 is returned.
    if (ctx) {
      destroyGlContext(ctx);
      return skip;
    }
    EXPECT_EQ(contextCount(), baseCount) << skip;
    EXPECT_EQ(resetGroupCount(), groups) << skip;
    EXPECT_EQ(fake(device)->references, 1) << skip;
    // This count means something only while the operations from LiveHalves::counting() are
    // installed, which the calling test does.
    EXPECT_EQ(LiveHalves::count(), 0) << skip;
    // A creation without faults shows that the failure did not break state needed by later
    // contexts. Getting index 0 shows that the failed attempt gave its index back.
    GlContext* probe = createGlContext(owner, &version);
    EXPECT_NE(probe, nullptr);
    // The probe is read next, so a null one ends the run. The -1 also fails the caller's check on
    // the allocation count.
    if (!probe)
      return -1;
    EXPECT_EQ(probe->contextIndex, 0u) << skip;
    destroyGlContext(probe);
  }
}

TEST_F(ContextLifeTest, EveryAllocationFailureFailsCreationCleanly) {
  // The requests differ in profile, debug and robustness so that the failures also hit allocations
  // which only some contexts make.
  const Request requests[] = {{4, 4, ProfileCompatibility, true},
                              {3, 2, ProfileCore},
                              {1, 1, ProfileGles1},
                              {3, 2, ProfileGles2, false, true}};
  settings().OGL_enableCMAA = 1;
  resetHardwareContextOps();
  // Installed before the first creation, so that each hardware half made in the loop is counted.
  setHardwareContextOps(LiveHalves::counting());
  for (const Request& r : requests) {
    SCOPED_TRACE(testing::Message() << r.major << "." << r.minor << " profile " << r.profile);
    int allocations = failEveryAllocation(this, device, owner, versionOf(r), baseCount);
    // A low count would mean that the injected faults missed most of creation, and the loop would
    // then pass without testing much. The bound also rejects the -1 of a failed probe.
    EXPECT_GT(allocations, 30);
  }
  // The dummy context's half, made without any of creation's steps, is
  // destroyed with it.
  GlContext* dummy = createDummyContext();
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(LiveHalves::count(), 1);
  destroyDummyContext(dummy);
  EXPECT_EQ(LiveHalves::count(), 0);
  resetHardwareContextOps();
}

// Sharing is refused when the reset strategies differ or when the joining context already has
// names in a table to be shared. A refusal must leave that context as it was.
TEST_F(ContextLifeTest, SharingRefusals) {
  GlContext* share = create({4, 4, ProfileCompatibility});
  GlContext* robust = create({4, 4, ProfileCompatibility, false, true});
  GlContext* named = create({4, 4, ProfileCompatibility});
  GlContext* vaoOnly = create({4, 4, ProfileCompatibility});
  ASSERT_TRUE(share && robust && named && vaoOnly);
  // Sharing a context with itself counts as done, so callers need no check of their own.
  EXPECT_EQ(shareObjectTables(share, share), ShareDone);
  EXPECT_EQ(shareObjectTables(share, robust), ShareResetStrategyDiffers);
  // A single reserved name is enough to block sharing, even with no object behind it, because
  // taking over the other table would lose that name.
  EXPECT_EQ(reserveNames(named->textureTable, 1), 1u);
  ObjectNameTable* ownTextures = named->textureTable;
  EXPECT_EQ(shareObjectTables(share, named), ShareNamesInUse);
  // The tables are still the context's own and the shared flag is unset, so a refusal happens
  // before anything is swapped.
  EXPECT_EQ(named->textureTable, ownTextures);
  EXPECT_EQ(named->sharesObjects, 0);
  // Vertex arrays and queries are not shared between GL contexts. Names in these tables therefore
  // do not block sharing, and the tables stay separate afterwards.
  EXPECT_EQ(reserveNames(vaoOnly->vertexArrayTable, 1), 1u);
  EXPECT_EQ(reserveNames(vaoOnly->queryTable, 1), 1u);
  EXPECT_EQ(shareObjectTables(share, vaoOnly), ShareDone);
  EXPECT_EQ(vaoOnly->textureTable, share->textureTable);
  EXPECT_NE(vaoOnly->vertexArrayTable, share->vertexArrayTable);
  // The tables inside the cells are compared, not the cells: code must go through its own
  // context's cell to reach the shared table.
  EXPECT_EQ(vaoOnly->glslTableCell->table, share->glslTableCell->table);
  // The context that offers its tables is flagged as well, not just the one that joins.
  EXPECT_EQ(share->sharesObjects, 1);
  for (GlContext* ctx : {share, robust, named, vaoOnly})
    destroyGlContext(ctx);
}

// Shared tables belong to all their users together. Objects made through the first context must
// survive its destruction for as long as the second one uses the tables.
TEST_F(ContextLifeTest, SharedObjectsOutliveTheFirstContext) {
  GlContext* first = create({4, 4, ProfileCompatibility});
  GlContext* second = create({4, 4, ProfileCompatibility});
  ASSERT_TRUE(first && second);
  ASSERT_EQ(shareObjectTables(first, second), ShareDone);
  // A name is reserved first and then gets its object: reserving alone makes no object, so
  // findObject could not prove anything later.
  uint32_t buffer = reserveNames(first->bufferTable, 1);
  ASSERT_TRUE(insertNewObject(first->bufferTable, first, getBufferFactoryOps(), buffer));
  uint32_t shader = createShaderProgramObject(first->glslTableCell, first, GL_VERTEX_SHADER);
  ASSERT_NE(shader, 0u);
  destroyGlContext(first);
  EXPECT_NE(findObject(second->bufferTable, buffer), nullptr);
  EXPECT_NE(findObject(second->glslTableCell->table, shader), nullptr);
  // The flag stays set although one user is left, so shared means that the table was shared at
  // some time, not that it is now.
  EXPECT_EQ(second->bufferTable->shared, 1);
  destroyGlContext(second);
}

// Shaders and programs draw their names from one table. This follows how names are given out,
// reused after deletion and held back while something still refers to the object.
TEST_F(ContextLifeTest, GlslNamesAndTheLockedRelease) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GlslNameTableCell* cell = ctx->glslTableCell;
  EXPECT_EQ(createShaderProgramObject(cell, ctx, GL_VERTEX_SHADER), 1u);
  EXPECT_EQ(createShaderProgramObject(cell, ctx, kGlProgramObjectArb), 2u);
  // Nothing refers to shader 1, so deletion frees its name at once and the next creation gets 1
  // again, not 3.
  deleteShaderProgramObjectInCell(cell, ctx, 1);
  EXPECT_EQ(createShaderProgramObject(cell, ctx, GL_FRAGMENT_SHADER), 1u);
  // An unknown type gives name 0 and an error, and uses up no name: the next creation gets 3.
  EXPECT_EQ(createShaderProgramObject(cell, ctx, 0x1234), 0u);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(createShaderProgramObject(cell, ctx, GL_COMPUTE_SHADER), 3u);

  // A binding holds shader 1; deleting it keeps the name until the binding
  // lets go, which takes the table's lock.
  cell->table->mutex = nameTableMutex;
  GlslObject* shader = static_cast<GlslObject*>(findObject(cell->table, 1));
  // The extra reference plays the part of the binding. The release below gives it back, so the two
  // must stay paired.
  retainObject(shader);
  deleteShaderProgramObjectInCell(cell, ctx, 1);
  EXPECT_EQ(findObject(cell->table, 1), shader);
  // The object is only marked at this point. Lookups still find it, so code that cares about
  // deletion has to read deleteStatus.
  EXPECT_EQ(shader->deleteStatus, 1);
  releaseShaderProgramObjectLocked(shader, ctx);
  EXPECT_EQ(findObject(cell->table, 1), nullptr);
  EXPECT_FALSE(isNameGenerated(cell->table, 1));
  destroyGlContext(ctx);

  GlContext* es = create({3, 1, ProfileGles2});
  ASSERT_NE(es, nullptr);
  // The same bad type raises GL_INVALID_ENUM in ES but GL_INVALID_OPERATION on the desktop, so the
  // error depends on the profile.
  EXPECT_EQ(createShaderProgramObject(es->glslTableCell, es, 0x1234), 0u);
  EXPECT_EQ(es->errorCode, GLenum(GL_INVALID_ENUM));
  EXPECT_FALSE(isNameGenerated(es->glslTableCell->table, 1));
  destroyGlContext(es);
}

// With a mutex on the table, attach and detach must release it on the error paths too, or a later
// call in this test could block.
TEST_F(ContextLifeTest, AttachAndDetachUnderTheTableLock) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GlslNameTableCell* cell = ctx->glslTableCell;
  cell->table->mutex = nameTableMutex;
  uint32_t shader = createShaderProgramObject(cell, ctx, GL_VERTEX_SHADER);
  uint32_t program = createShaderProgramObject(cell, ctx, kGlProgramObjectArb);
  ASSERT_TRUE(shader && program);

  // The cases run in order on the same two objects. The first attaches the pair, which is what
  // makes the identical second one an error.
  struct Case {
    uint32_t program, shader;
    GLenum error;
  } attaches[] = {{program, shader, GL_NO_ERROR},
                  {program, shader, GL_INVALID_OPERATION}, // already attached
                  {program, 99, GL_INVALID_OPERATION},
                  {99, shader, GL_INVALID_OPERATION},
                  {shader, shader, GL_INVALID_OPERATION},   // a shader is no program
                  {program, program, GL_INVALID_OPERATION}}; // a program is no shader
  for (const Case& c : attaches) {
    // A GL error stays until it is read, so it is cleared before each case; otherwise the first
    // failure would hide the results after it.
    ctx->errorCode = GL_NO_ERROR;
    attachShaderToProgram(cell, ctx, c.program, c.shader);
    EXPECT_EQ(ctx->errorCode, c.error) << c.program << " " << c.shader;
  }
  // Deleted while attached: the name stays until the detach.
  deleteShaderProgramObjectInCell(cell, ctx, shader);
  EXPECT_NE(findObject(cell->table, shader), nullptr);
  ctx->errorCode = GL_NO_ERROR;
  // The detach drops the last reference to a shader that is already marked as deleted, so this
  // call also destroys it and frees its name.
  detachShaderFromProgram(cell, ctx, program, shader);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  EXPECT_EQ(findObject(cell->table, shader), nullptr);
  EXPECT_FALSE(isNameGenerated(cell->table, shader));
  // Repeating the detach now fails, since the name no longer belongs to a shader.
  detachShaderFromProgram(cell, ctx, program, shader);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  destroyGlContext(ctx);
}

TEST_F(ContextLifeTest, AttachedShaderNamesAndParameters) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GlslNameTableCell* cell = ctx->glslTableCell;
  uint32_t shaders[3];
  for (uint32_t& shader : shaders)
    shader = createShaderProgramObject(cell, ctx, GL_FRAGMENT_SHADER);
  uint32_t program = createShaderProgramObject(cell, ctx, kGlProgramObjectArb);
  // Attached last to first: the set keeps the names' order, not the
  // attachment's nor the heap's, so the link and glGetAttachedShaders see
  // one order from run to run.
  for (int i = 2; i >= 0; --i)
    attachShaderToProgram(cell, ctx, program, shaders[i]);
  ASSERT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  // The expected list is sorted because ascending names are the rule under test, whichever names
  // the creations returned.
  std::vector<uint32_t> expected(shaders, shaders + 3);
  std::sort(expected.begin(), expected.end());
  uint32_t names[4] = {};
  // Starts at -1 so that a call which fails to write the count is noticed.
  int32_t count = -1;
  getAttachedShaderNames(cell, ctx, program, 4, &count, names);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<uint32_t>(names, names + 3), expected);
  uint32_t untouched[2] = {77, 77};
  // A maximum of 0 is valid: the count is set to 0 and the array is left alone, as the 77 shows.
  getAttachedShaderNames(cell, ctx, program, 0, &count, untouched);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(untouched[0], 77u);
  // The count pointer may be null. With room for two of the three names, the first two in order
  // are written.
  getAttachedShaderNames(cell, ctx, program, 2, nullptr, untouched);
  EXPECT_EQ(untouched[1], expected[1]);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  struct Refusal {
    uint32_t name;
    int32_t maxCount;
    GLenum error;
  } refusals[] = {{shaders[0], 4, GL_INVALID_OPERATION},
                  {99, 4, GL_INVALID_OPERATION},
                  {program, -1, GL_INVALID_VALUE}};
  for (const Refusal& r : refusals) {
    ctx->errorCode = GL_NO_ERROR;
    getAttachedShaderNames(cell, ctx, r.name, r.maxCount, &count, names);
    EXPECT_EQ(ctx->errorCode, r.error) << r.name;
  }

  auto* programObject = static_cast<GlslObject*>(findObject(cell->table, program));
  auto* shaderObject = static_cast<GlslObject*>(findObject(cell->table, shaders[0]));
  // The log adds a newline, so "bad" is stored as four characters. GL_INFO_LOG_LENGTH then answers
  // 5, because it includes the closing zero.
  shaderObject->infoLog.appendLine("", "", 0, "bad");
  struct Parameter {
    GlslObject* object;
    GLenum parameter;
    GLint value;
  } parameters[] = {{programObject, kGlObjectTypeArb, GLint(kGlProgramObjectArb)},
                    {shaderObject, kGlObjectTypeArb, GLint(kGlShaderObjectArb)},
                    {programObject, GL_ATTACHED_SHADERS, 3},
                    {shaderObject, GL_ATTACHED_SHADERS, 0},
                    {programObject, GL_INFO_LOG_LENGTH, 0},
                    {shaderObject, GL_INFO_LOG_LENGTH, 5}, // "bad\n" and the zero
                    {programObject, GL_DELETE_STATUS, GL_FALSE}};
  for (const Parameter& p : parameters) {
    ctx->errorCode = GL_NO_ERROR;
    // Both values start at -1, which none of the expected answers equals, so a getter that writes
    // nothing cannot pass.
    GLint value = -1;
    GLfloat floatValue = -1.0f;
    // The integer and float getters must give the same answer for each parameter, here with one
    // table for both.
    p.object->getParameteriv(ctx, p.parameter, &value);
    p.object->getParameterfv(ctx, p.parameter, &floatValue);
    EXPECT_EQ(value, p.value) << std::hex << p.parameter;
    EXPECT_EQ(floatValue, GLfloat(p.value)) << std::hex << p.parameter;
    EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  }
  // A name programs do not answer is unknown to them.
  GLint value = -1;
  programObject->getParameteriv(ctx, GL_COMPILE_STATUS + 0x1000, &value);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_ENUM));
  // A refused query leaves the caller's variable unchanged.
  EXPECT_EQ(value, -1);

  // Info logs by name, with the copy rules.
  char buffer[8];
  int32_t length = -1;
  ctx->errorCode = GL_NO_ERROR;
  getObjectInfoLog(cell, ctx, shaders[0], sizeof(buffer), &length, buffer);
  EXPECT_STREQ(buffer, "bad\n");
  // The returned length leaves out the closing zero, so it is 4 where the GL_INFO_LOG_LENGTH query
  // above gives 5.
  EXPECT_EQ(length, 4);
  // A buffer of one byte has room for just the closing zero: the text is empty and the length is
  // 0.
  getObjectInfoLog(cell, ctx, shaders[0], 1, &length, buffer);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  getObjectInfoLog(cell, ctx, 99, sizeof(buffer), &length, buffer);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));

  // Shaders deleted while attached go when their program goes.
  for (uint32_t shader : shaders)
    deleteShaderProgramObjectInCell(cell, ctx, shader);
  // The program's attachments still hold the deleted shaders, so their names remain.
  EXPECT_NE(findObject(cell->table, shaders[1]), nullptr);
  // Nothing else holds the program, so it goes at once. Its attachments go with it, which drops
  // the last reference to each of the three shaders.
  deleteShaderProgramObjectInCell(cell, ctx, program);
  for (uint32_t shader : shaders)
    EXPECT_FALSE(isNameGenerated(cell->table, shader)) << shader;
  EXPECT_FALSE(isNameGenerated(cell->table, program));
  destroyGlContext(ctx);
}

// The copy needs the context only to report errors, so a bare allocated one is enough and the
// device fixture is not used.
TEST(GlslObjectTableTest, InfoLogCopyRules) {
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  char buffer[8];
  int32_t length = -1;
  // The buffer is filled with a marker so that a size of 0 can be seen to write nothing, not even
  // the closing zero.
  std::memset(buffer, 'x', sizeof(buffer));
  copyInfoLogText("error", ctx, 0, &length, buffer);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], 'x');
  copyInfoLogText("error", ctx, 1, &length, buffer);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], '\0');
  // The size includes the closing zero: a size of 4 gives three characters, "err", and a length of
  // 3.
  copyInfoLogText("error", ctx, 4, &length, buffer);
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(buffer, "err");
  copyInfoLogText("error", ctx, 8, nullptr, buffer);
  EXPECT_STREQ(buffer, "error");
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  // A negative size is an error, not an empty copy.
  copyInfoLogText("error", ctx, -1, &length, buffer);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_VALUE));
  freeGlContext(ctx);
}

// A view of a view holds the owner of the shared storage, not the view it
// was made from; each view's release lets go of the owner once.
TEST_F(ContextLifeTest, TextureViewsHoldTheOwnerOfTheirStorage) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ObjectFactoryOps* factory = getTextureFactoryOps();
  // The factory's create takes only the context and a name, so the target is passed through a
  // pending field that must be set before the call.
  ctx->texture.pendingTextureTargetIndex = 1;
  auto* t = static_cast<TextureObject*>(factory->create(ctx, 1));
  ASSERT_NE(t, nullptr);
  // While this field is set, create makes a view of that texture instead of a texture with storage
  // of its own.
  ctx->texture.pendingViewOrigin = t;
  auto* v1 = static_cast<TextureObject*>(factory->create(ctx, 2));
  ASSERT_NE(v1, nullptr);
  ctx->texture.pendingViewOrigin = v1;
  auto* v2 = static_cast<TextureObject*>(factory->create(ctx, 3));
  // Cleared as soon as the views exist, before the check that may end the test, so that no later
  // creation turns into a view by mistake.
  ctx->texture.pendingViewOrigin = nullptr;
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->storage, t->storage);
  // Three references are the texture's own and one for each view. The first view stays at 1, which
  // shows that the second view does not hold it.
  EXPECT_EQ(t->refCount.load(), 3);
  EXPECT_EQ(v1->refCount.load(), 1);
  // Releasing the second view takes the owner from 3 to 2 and leaves the first view alone;
  // releasing the first takes it from 2 to 1.
  v2->releaseTextureReference(ctx);
  EXPECT_EQ(t->refCount.load(), 2);
  EXPECT_EQ(v1->refCount.load(), 1);
  v1->releaseTextureReference(ctx);
  EXPECT_EQ(t->refCount.load(), 1);
  // These textures were made by the factory directly and put in no name table, so the test has to
  // drop the last reference while the context is still alive.
  t->releaseTextureReference(ctx);
  destroyGlContext(ctx);
}

// Adds nothing to the fixture; it gives the reset tests a suite name of their own.
class ResetTest : public ContextLifeTest {};

// One lost batch is reported once to each member of the share group: as guilty to the context that
// was running it and as innocent to the other.
TEST_F(ResetTest, GuiltyOnceAndTheSharerInnocent) {
  GlContext* guilty = create({3, 2, ProfileGles2, false, true});
  GlContext* sharer = create({3, 2, ProfileGles2, false, true});
  ASSERT_TRUE(guilty && sharer);
  EXPECT_EQ(guilty->resetMode, 1);
  ASSERT_EQ(shareObjectTables(guilty, sharer), ShareDone);
  EXPECT_EQ(sharer->resetPoller, guilty->resetPoller);
  EXPECT_EQ(getGraphicsResetStatusForContext(guilty), GLenum(GL_NO_ERROR));
  // Simulates a reset by raising the kernel's count of lost active batches for this command buffer
  // alone.
  fake(guilty->commandBuffer)->stats.activeBatchesLost = 1;
  EXPECT_EQ(getGraphicsResetStatusForContext(guilty), GLenum(GL_GUILTY_CONTEXT_RESET));
  // Reading the status consumes it, so the second read finds no error although the context remains
  // lost.
  EXPECT_EQ(getGraphicsResetStatusForContext(guilty), GLenum(GL_NO_ERROR));
  EXPECT_EQ(getGraphicsResetStatusForContext(sharer), GLenum(GL_INNOCENT_CONTEXT_RESET));
  EXPECT_EQ(getGraphicsResetStatusForContext(sharer), GLenum(GL_NO_ERROR));
  EXPECT_EQ(guilty->contextLost, 1);
  EXPECT_EQ(sharer->contextLost, 1);
  uint32_t groups = resetGroupCount();
  destroyGlContext(guilty);
  // The group lives as long as one member does. The first destruction leaves the number of groups
  // unchanged, and the second lowers it by one.
  EXPECT_EQ(resetGroupCount(), groups);
  destroyGlContext(sharer);
  EXPECT_EQ(resetGroupCount(), groups - 1);
}

// A desktop context that asked for reset notification has a poller and reports the reset, but with
// reset mode 0 it is not marked lost. One that did not ask reports no error despite the same lost
// batch.
TEST_F(ResetTest, ResetModeZeroNeverLosesTheContext) {
  GlContext* desktop = create({4, 4, ProfileCompatibility, false, true});
  GlContext* plain = create({4, 4, ProfileCompatibility});
  ASSERT_TRUE(desktop && plain);
  EXPECT_EQ(desktop->resetMode, 0);
  ASSERT_NE(desktop->resetPoller, nullptr);
  fake(desktop->commandBuffer)->stats.activeBatchesLost = 1;
  fake(plain->commandBuffer)->stats.activeBatchesLost = 1;
  EXPECT_EQ(getGraphicsResetStatusForContext(desktop), GLenum(GL_GUILTY_CONTEXT_RESET));
  EXPECT_EQ(desktop->contextLost, 0);
  EXPECT_EQ(getGraphicsResetStatusForContext(plain), GLenum(GL_NO_ERROR));
  destroyGlContext(desktop);
  destroyGlContext(plain);
}

// When more than one member has lost an active batch, no single culprit can be named and both are
// told they are innocent. The differing counts, 1 and 2, do not decide it.
TEST_F(ResetTest, TwoHungMembersAreBothInnocent) {
  GlContext* a = create({3, 2, ProfileGles2, false, true});
  GlContext* b = create({3, 2, ProfileGles2, false, true});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(shareObjectTables(a, b), ShareDone);
  fake(a->commandBuffer)->stats.activeBatchesLost = 1;
  fake(b->commandBuffer)->stats.activeBatchesLost = 2;
  EXPECT_EQ(getGraphicsResetStatusForContext(a), GLenum(GL_INNOCENT_CONTEXT_RESET));
  EXPECT_EQ(getGraphicsResetStatusForContext(b), GLenum(GL_INNOCENT_CONTEXT_RESET));
  destroyGlContext(a);
  destroyGlContext(b);
}

// Time in nanoseconds for fakeClock. It is a global because the clock is a plain function without
// state of its own.
int64_t gFakeNow = 0;
int64_t fakeClock() { return gFakeNow; }

TEST_F(ResetTest, FrequentSubmissionsStillPoll) {
  GlContext* ctx = create({3, 2, ProfileGles2, false, true});
  ASSERT_NE(ctx, nullptr);
  // A lost pending batch is enough to lose the context once a poll sees it, so contextLost tells
  // whether a poll has run.
  fake(ctx->commandBuffer)->stats.pendingBatchesLost = 1;
  gFakeNow = 0;
  setResetPollClock(fakeClock);
  // Robust submissions poll unforced, here one every 10 ms: the clock moves
  // only when a poll runs, so the third one polls.
  pollContextResetStatus(false);
  gFakeNow = 10000000;
  pollContextResetStatus(false);
  EXPECT_EQ(ctx->contextLost, 0);
  gFakeNow = 20000000;
  // At 10 ms the interval has not passed, while at 20 ms it has. If skipped calls moved the stored
  // time, the gap would be 10 ms again and steady submissions would put off the poll for ever.
  pollContextResetStatus(false);
  EXPECT_EQ(ctx->contextLost, 1);
  destroyGlContext(ctx);
}

} // namespace
} // namespace qa
