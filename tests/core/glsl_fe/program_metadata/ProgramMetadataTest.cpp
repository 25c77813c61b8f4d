//===- ProgramMetadataTest.cpp - The program metadata object --------------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace qa {
namespace {

// Each number serves as the slot of a stage object, the index of its output list and its bit
// position in stage masks.
constexpr uint32_t V = 0, TC = 1, TE = 2, G = 3, F = 4, C = 5;

/// A program metadata object holding fresh stage objects and their lists.
struct Program {
  // The object in pm already exists when this body runs, because its member initialiser comes
  // first. Stage objects handed to setShaderMetadata are released with the program, so the
  // destructor frees only pm.
  explicit Program(std::initializer_list<uint32_t> stages, uint32_t internalMask = 0) {
    for (uint32_t s : stages) {
      ShaderMetadata *stage = createShaderMetadata(uint8_t(s));
      if (!stage)
        continue;
      // The shift binds tighter than the mask, so this tests bit s: with a mask of 2, only stage 1
      // becomes internal.
      if (internalMask & 1u << s)
        stage->mPackedFlags |= PackedFlag::InternalStage;
      pm->setShaderMetadata(s, &stage->impl());
      pm->createStageVaryingLists(s);
    }
    // The vertex output list exists even when the program has no vertex stage. The wiring test
    // needs this: a separable fragment stage alone must point at that list, and a non-separable
    // one must get null although the list is there.
    pm->createStageVaryingLists(V);
  }
  ~Program() { ProgramMetadata::release(pm); }
  // Dereferences the slot without a check, so call it only for a stage the program was built with.
  ShaderMetadataImpl &stage(uint32_t s) { return *pm->mShadersMetadata[s]; }

  ProgramMetadataImpl *pm = ProgramMetadata::create();
};

TEST(ProgramMetadata, ConstructionDefaults) {
  // No stage objects, but the fixture still makes the vertex output list; the stage mask of 0
  // below shows that lists do not count as stages.
  Program p({});
  ASSERT_NE(p.pm, nullptr);
  EXPECT_EQ(p.pm->mRefCount, 1);
  // This starting value lies outside the 0 to 3 that updateGeometryPipelineKind gives in the shape
  // test, so a shape not yet computed can be told from a computed one.
  EXPECT_EQ(p.pm->geometryPipelineKind, 4u);
  EXPECT_EQ(p.pm->linked, 0);
  EXPECT_EQ(p.pm->getStageMask(), 0u);
  EXPECT_FALSE(p.pm->infoLog.showIds);
  EXPECT_FALSE(p.pm->infoLog.showCategory);
  EXPECT_TRUE(p.pm->internalLog.showIds);
  EXPECT_TRUE(p.pm->internalLog.showCategory);
  EXPECT_EQ(p.pm->getVertexInputMask(), 0u);
}

// The last release destroys the object with its stages and lists; the
// sanitizer's leak check shows a release that does not.
TEST(ProgramMetadata, LastReferenceDestroys) {
  ProgramMetadataImpl *pm = ProgramMetadata::create();
  ASSERT_NE(pm, nullptr);
  ShaderMetadata *vertex = createShaderMetadata(0);
  ASSERT_NE(vertex, nullptr);
  pm->setShaderMetadata(V, &vertex->impl());
  // A control list without a control stage object. It also brings in the patch constants, so the
  // leak check covers those too.
  ASSERT_TRUE(pm->createStageVaryingLists(TC));
  ProgramMetadata::addRef(pm);
  // The count goes from 1 to 2 and back to 1, so the object and its vertex stage must still be
  // readable here. After the next release pm dangles and nothing may read it.
  ProgramMetadata::release(pm);
  EXPECT_EQ(pm->mRefCount, 1);
  EXPECT_EQ(pm->mShadersMetadata[V], &vertex->impl());
  ProgramMetadata::release(pm);
  ProgramMetadata::release(nullptr);
}

TEST(ProgramMetadata, InterfaceStagesSkipInternalStages) {
  struct Case {
    std::initializer_list<uint32_t> stages;
    uint32_t internalMask;
    uint32_t first, last;
  };
  // 6 means no interface stage. An internal stage in the middle changes neither end (0 and 4 in
  // the first row), while an internal one at an end moves that end inward: with V internal, {V, G}
  // gives 3 and 3.
  const Case cases[] = {
      {{V, TC, TE, F}, 1u << TC, 0, 4},
      {{C}, 0, 5, 5},
      {{}, 0, 6, 6},
      {{TC, TE}, 1u << TC | 1u << TE, 6, 6},
      {{V, G}, 1u << V, 3, 3},
      {{TE, F}, 1u << F, 2, 2},
  };
  for (const Case &c : cases) {
    Program p(c.stages, c.internalMask);
    SCOPED_TRACE(p.pm->getStageMask());
    EXPECT_EQ(p.pm->firstInterfaceStage(), c.first);
    EXPECT_EQ(p.pm->lastInterfaceStage(), c.last);
  }
}

TEST(ProgramMetadata, PipelineShapeFromStages) {
  struct Case {
    std::initializer_list<uint32_t> stages;
    uint32_t shape;
  };
  // In these rows geometry contributes 1 and evaluation 2, so both together give 3. Control adds
  // nothing beside evaluation, and compute alone gives 0.
  const Case cases[] = {
      {{V, F}, 0}, {{V, G, F}, 1}, {{V, TE, F}, 2}, {{V, TC, TE, F}, 2}, {{V, TC, TE, G, F}, 3}, {{C}, 0},
  };
  for (const Case &c : cases) {
    Program p(c.stages);
    // Attaching stages does not compute the shape, so the test asks for it before reading.
    p.pm->updateGeometryPipelineKind();
    EXPECT_EQ(p.pm->geometryPipelineKind, c.shape) << p.pm->getStageMask();
  }
}

TEST(ProgramMetadata, TessellationStagesCreateThePatchConstants) {
  Program graphics({V, F});
  EXPECT_EQ(graphics.pm->mPatchConstants, nullptr);
  EXPECT_NE(graphics.pm->mOutVaryingList[F], nullptr);
  for (uint32_t s : {TC, TE}) {
    // Starts without stage objects, so either tessellation stage's lists alone must bring in the
    // patch constants.
    Program p({});
    ASSERT_TRUE(p.pm->createStageVaryingLists(s));
    EXPECT_NE(p.pm->mOutVaryingList[s], nullptr);
    EXPECT_NE(p.pm->mPatchConstants, nullptr);
  }
}

// Which list each stage reads (index into the output lists, -1 none), and
// which way the patch constants flow.
TEST(ProgramMetadata, StageVaryingListWiring) {
  struct Case {
    const char *what;
    std::initializer_list<uint32_t> stages;
    bool defaultTessControl, separable;
    uint32_t stage;
    int input, output;
    bool patchIn, patchOut;
  };
  // A default control stage is bypassed: it gets no input and no patch output, and evaluation
  // reads the vertex list directly but still takes the patch constants. Compute is the odd one
  // out, with its own list as input and none as output.
  const Case cases[] = {
      {"vertex", {V, F}, false, false, V, -1, V, false, false},
      {"fragment after vertex", {V, F}, false, false, F, V, F, false, false},
      {"separable fragment alone", {F}, false, true, F, V, F, false, false},
      {"fragment alone", {F}, false, false, F, -1, F, false, false},
      {"separable fragment with compute", {F, C}, false, true, F, V, F, false, false},
      {"fragment after geometry", {V, TE, G, F}, false, false, F, G, F, false, false},
      {"fragment after evaluation", {V, TC, TE, F}, false, false, F, TE, F, false, false},
      {"control", {V, TC, TE, F}, false, false, TC, V, TC, false, true},
      {"default control", {V, TC, TE, F}, true, false, TC, -1, TC, false, false},
      {"evaluation after control", {V, TC, TE, F}, false, false, TE, TC, TE, true, false},
      {"evaluation after default control", {V, TC, TE, F}, true, false, TE, V, TE, true, false},
      {"separable evaluation", {TE}, false, true, TE, V, TE, true, false},
      {"geometry after evaluation", {V, TC, TE, G}, false, false, G, TE, G, false, false},
      {"geometry after control", {V, TC, G}, false, false, G, TC, G, false, false},
      {"geometry after vertex", {V, G}, false, false, G, V, G, false, false},
      {"compute", {C}, false, false, C, C, -1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.stages);
    // Must be set before linking, which picks the lists by it. Separability, by contrast, is
    // passed as an argument.
    p.pm->hasDefaultTessControl = c.defaultTessControl;
    p.pm->linkStageVaryingLists(c.stage, c.separable);
    const ShaderMetadataImpl &m = p.stage(c.stage);
    // Compares pointers, not contents: the stage must share the program's own list, so an equal
    // copy would fail.
    EXPECT_EQ(m.inputVaryingList, c.input < 0 ? nullptr : p.pm->mOutVaryingList[c.input]);
    EXPECT_EQ(m.varyingList, c.output < 0 ? nullptr : p.pm->mOutVaryingList[c.output]);
    EXPECT_EQ(m.patchInputList, c.patchIn ? p.pm->mPatchConstants : nullptr);
    EXPECT_EQ(m.patchOutputList, c.patchOut ? p.pm->mPatchConstants : nullptr);
  }
}

// glGetAttribLocation answers from the vertex stage's attribute table and
// glGetFragDataLocation from the program's fragment-output map; each sets
// -1 and gives 3 without its stage, even when the other stage's table holds
// the name.
TEST(ProgramMetadata, LocationQueriesNeedTheirStage) {
  using Query = uint32_t (ProgramMetadataImpl::*)(const std::string &, int32_t &) const;
  const Query attrib = &ProgramMetadataImpl::getAttribLocation;
  const Query fragData = &ProgramMetadataImpl::getFragDataLocation;
  struct Case {
    const char *what;
    std::initializer_list<uint32_t> stages;
    Query query;
    const char *name;
    uint32_t result;
    int32_t location;
  };
  // A result of 3 reports the missing stage. An unknown name with the stage present still gives 0,
  // and only the location of -1 tells. The array of two starts at 3, so "layers[1]" is 3 + 1 = 4
  // and "layers[2]" is past its end.
  const Case cases[] = {
      {"attribute, compute only", {C}, attrib, "position", 3, -1},
      {"attribute, fragment only", {F}, attrib, "position", 3, -1},
      {"attribute found", {V, F}, attrib, "position", 0, 5},
      {"attribute not in the table", {V, F}, attrib, "normal", 0, -1},
      {"the fragment output is no attribute", {V, F}, attrib, "colour", 0, -1},
      {"fragment output, compute only", {C}, fragData, "colour", 3, -1},
      {"fragment output, vertex only", {V}, fragData, "colour", 3, -1},
      {"fragment output found", {V, F}, fragData, "colour", 0, 2},
      {"second element of an output array", {V, F}, fragData, "layers[1]", 0, 4},
      {"element past the array", {V, F}, fragData, "layers[2]", 0, -1},
      {"the attribute is no fragment output", {V, F}, fragData, "position", 0, -1},
      {"fragment output, fragment only", {F}, fragData, "colour", 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Program p(c.stages);
    AttributeShape shape;
    shape.glType = GL_FLOAT_VEC4;
    shape.location = 5;
    // The attribute table lives in the vertex stage and can be filled only when that stage exists.
    // The fragment-output map belongs to the program and is filled in each case, so a query
    // without the fragment stage has to fail despite a matching name.
    if (p.pm->mShadersMetadata[V])
      p.stage(V).attributeLocations.addEntry("position", shape);
    p.pm->mActualFragDataOutputs.assignFragOutput("colour", 1, false, 2, 0, -1, 4, GL_FLOAT_VEC4);
    p.pm->mActualFragDataOutputs.assignFragOutput("layers", 2, true, 3, 0, -1, 4, GL_FLOAT_VEC4);
    // No row expects 7, so a query that leaves the location unwritten fails.
    int32_t location = 7;
    EXPECT_EQ((p.pm->*c.query)(c.name, location), c.result);
    EXPECT_EQ(location, c.location);
  }
}

TEST(ProgramMetadata, PresentStageMaskHasABitPerStage) {
  const struct {
    std::initializer_list<uint32_t> stages;
    uint32_t mask;
  } cases[] = {{{}, 0}, {{C}, 0x20}, {{V, F}, 0x11}, {{V, TC, TE, G, F}, 0x1F}};
  for (const auto &c : cases) {
    Program p(c.stages);
    // Starts with extra bits set to show that the call replaces the mask instead of adding to it.
    // For {V, F} the result is 1 | 0x10 = 0x11.
    uint32_t mask = 0xFFu;
    p.pm->getStageMask(mask);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(p.pm->getPresentStageMask(), c.mask);
  }
}

// Each read answers from its own stage and gives its default when the
// program lacks that stage: a program of every other stage shows a read
// that looks in the wrong stage.
TEST(ProgramMetadata, FacadeReadsOfAbsentStagesGiveTheirDefaults) {
  Program all({V, TC, TE, G, F, C});
  all.stage(V).mBboxEligible = 1;
  all.stage(V).mPositionAttribIndex = 2;
  all.stage(V).mDrawParamUniformNames = {"a", "b"};
  all.stage(V).mVertexInputMask = 0x5;
  // The only attribute in this program, so the active attribute count of 1 shows that built-in
  // attributes are counted.
  all.stage(V).builtinAttributes.push_back({"gl_VertexID", 0});
  all.stage(TC).needsHelperKernel = 1;
  all.stage(F).mStageProperties.bytes[1] = 0x04;
  all.stage(F).mFragmentModeByte = 1;
  all.stage(F).mTexUnitUsage[7] = 1;
  // Bits 1 and 4. Testing 0x0002 must give 1, not the masked value 2, and testing 0x0001 at the
  // end must give 0.
  all.stage(F).fragmentLayout.blendSupportMask = 0x0012;
  all.stage(C).declaresNumWorkGroups = 1;
  struct Case {
    const char *what;
    uint32_t stage;
    // Pointers, flags and counts are all widened to one integer type so that a single table can
    // hold them; a pointer is reduced to whether it is null.
    std::function<int64_t(const ProgramMetadataImpl &)> read;
    int64_t present, absent;
  };
  const Case cases[] = {
      {"tessellation control layout", TC, [](auto &p) { return int64_t(p.getTessControlLayout() != nullptr); }, 1, 0},
      {"tessellation evaluation layout", TE, [](auto &p) { return int64_t(p.getTessEvalLayout() != nullptr); }, 1, 0},
      {"local size", C, [](auto &p) { return int64_t(p.getLocalSize() != nullptr); }, 1, 0},
      {"fog", F, [](auto &p) { return int64_t(p.getFragmentFogFlag()); }, 1, 0},
      {"secondary colour", F, [](auto &p) { return int64_t(p.fsUsesSecondaryColor()); }, 1, 0},
      {"texture coordinate 7", F, [](auto &p) { return int64_t(p.fsUsesTexCoord(7)); }, 1, 0},
      {"blend support", F, [](auto &p) { return int64_t(p.testBlendSupport(0x0002)); }, 1, 0},
      {"work groups", C, [](auto &p) { return int64_t(p.csUsesNumWorkGroups()); }, 1, 0},
      {"helper kernel", TC, [](auto &p) { return int64_t(p.tcsNeedsHelperKernel()); }, 1, 0},
      {"driver uniform", V, [](auto &p) { return int64_t(p.vsHasDriverUniform()); }, 1, 0},
      {"position attribute", V, [](auto &p) { return int64_t(p.getPositionAttribIndex()); }, 2, -1},
      {"draw parameter uniforms", V, [](auto &p) { return int64_t(p.getDrawParamUniformCount()); }, 2, 0},
      {"vertex inputs", V, [](auto &p) { return int64_t(p.getVertexInputMask()); }, 5, 0},
      {"active attributes", V, [](auto &p) { return int64_t(p.getActiveAttributeCount()); }, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(*all.pm), c.present);
    ShaderMetadataImpl *held = all.pm->mShadersMetadata[c.stage];
    // Empties one slot while the other five stay filled, so a read that looks in the wrong stage
    // still finds an object and misses its default. The pointer must go back afterwards: later
    // rows read the same stage, and the program frees only what its slots hold.
    all.pm->mShadersMetadata[c.stage] = nullptr;
    EXPECT_EQ(c.read(*all.pm), c.absent);
    all.pm->mShadersMetadata[c.stage] = held;
  }
  // The fragment stage is back in place here, so these zeros come from the arguments and not from
  // a missing stage.
  EXPECT_EQ(all.pm->testBlendSupport(0x0001), 0);
  EXPECT_EQ(all.pm->fsUsesTexCoord(8), 0);
}

} // namespace
} // namespace qa
