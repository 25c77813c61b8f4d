// The program-level stage interface pass against the back-end stand-in:
// the slot-by-slot comparison of the last pre-fragment stage with the
// fragment stage, the interface flag it leaves, when the back end's link
// slot runs, and the transform-feedback resolution that follows.
#include "core/glsl/StageInterfaces.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
#include "platform/backend/Zivido.h"
#include "tests/platform/BackendTestSupport.h"

#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kLinkSlot = 3;

uint32_t linkSlotCalls() {
  uint32_t calls = 0;
  ZividoCall call;
  for (uint32_t i = 0; zividoGetCall(i, &call); ++i)
    calls += call.slot == kLinkSlot;
  return calls;
}

/// A program of IntermediateShaders over modules made for the fixture's
/// platform, and its metadata with a fragment stage metadata when asked.
class StageInterfacesTest : public BackendFixture {
protected:
  void SetUp() override {
    zividoReset();
    BackendFixture::SetUp();
    ASSERT_TRUE(createProgramMetadata(&metadata));
    values = defaultSettings();
  }
  void TearDown() override {
    for (IntermediateShader *shader : shaders)
      shader->release();
    ProgramMetadata::release(metadata);
    BackendFixture::TearDown();
    zividoReset();
  }

  ShaderIrModule &addStage(uint8_t stage) {
    ShaderIrHandle *handle = nullptr;
    EXPECT_EQ(createShaderIrModule(1, getShaderPlatformDesc(block), stage, &context, &handle), 1);
    shaders.push_back(new IntermediateShader(stage, handle, 0));
    if (ShaderMetadata *stageMetadata = createShaderMetadata(stage))
      metadata->setShaderMetadata(stage, &stageMetadata->impl());
    return *handle->module;
  }

  int32_t link() {
    return linkStageInterfaces(nullptr, uint32_t(shaders.size()), shaders.data(), *metadata, values);
  }

  uint8_t interfaceFlags() const { return metadata->mShadersMetadata[kFragmentStage]->mInterfaceFlags; }

  // Outputs and inputs at locations equal to their slots.
  static void declareVaryings(ShaderIrModule &vertex, ShaderIrModule &fragment, uint32_t count) {
    for (uint32_t slot = 0; slot < count; ++slot) {
      vertex.declareOutput(slot, 1, 0, 0, true);
      fragment.declareInput(slot, 1, 0, 0, true);
    }
  }

  ProgramMetadataImpl *metadata = nullptr;
  std::vector<IntermediateShader *> shaders;
  SettingsValues values;
};

TEST_F(StageInterfacesTest, LocationsThatLineUpSetTheFlagAndCallTheLinkSlotOnlyWhenTheSettingIsOn) {
  for (int32_t enabled : {1, 0}) {
    SCOPED_TRACE(enabled);
    zividoReset();
    values.OGL_enableLinkTimeOpts = enabled;
    for (IntermediateShader *shader : shaders)
      shader->release();
    shaders.clear();
    ShaderIrModule &vertex = addStage(kVertexStage);
    ShaderIrModule &fragment = addStage(kFragmentStage);
    declareVaryings(vertex, fragment, 3);
    vertex.declareOutput(5, 1, 0, 0, true);
    metadata->mShadersMetadata[kFragmentStage]->mInterfaceFlags = 0x80;
    EXPECT_EQ(link(), 1);
    EXPECT_EQ(interfaceFlags(), 0x81) << "bit 0 set, the other bits kept";
    EXPECT_EQ(linkSlotCalls(), enabled ? 1u : 0u);
  }
}

TEST_F(StageInterfacesTest, InputsThatDoNotLineUpClearTheFlagAndSkipTheLinkSlot) {
  struct Case {
    const char *what;
    void (*edit)(ShaderIrModule &vertex, ShaderIrModule &fragment);
  } cases[] = {
      {"an input of usage 9 at a matching location",
       [](ShaderIrModule &, ShaderIrModule &fragment) { fragment.mInReg[1].usage = 9; }},
      {"an input at another location",
       [](ShaderIrModule &, ShaderIrModule &fragment) { fragment.mInReg[2].location = 7; }},
      {"an input without an output in its slot",
       [](ShaderIrModule &, ShaderIrModule &fragment) { fragment.declareInput(9, 1, 0, 0, true); }},
      {"a vertex shader writing usages 13 and 18",
       [](ShaderIrModule &vertex, ShaderIrModule &) {
         vertex.declareOutput(10, 13, 0, 0, true);
         vertex.declareOutput(11, 18, 0, 0, true);
       }},
      {"a vertex shader writing usages 19 and 14",
       [](ShaderIrModule &vertex, ShaderIrModule &) {
         vertex.declareOutput(10, 19, 0, 0, true);
         vertex.declareOutput(11, 14, 0, 0, true);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zividoReset();
    for (IntermediateShader *shader : shaders)
      shader->release();
    shaders.clear();
    ShaderIrModule &vertex = addStage(kVertexStage);
    ShaderIrModule &fragment = addStage(kFragmentStage);
    declareVaryings(vertex, fragment, 3);
    c.edit(vertex, fragment);
    metadata->mShadersMetadata[kFragmentStage]->mInterfaceFlags = 1;
    EXPECT_EQ(link(), 1);
    EXPECT_EQ(interfaceFlags(), 0);
    EXPECT_EQ(linkSlotCalls(), 0u);
  }
}

TEST_F(StageInterfacesTest, AnOutputUsagePairNeverReachesTheLinkSlotEvenWithoutAFragmentStage) {
  ShaderIrModule &vertex = addStage(kVertexStage);
  vertex.declareOutput(0, 13, 0, 0, true);
  vertex.declareOutput(1, 18, 0, 0, true);
  EXPECT_TRUE(hasOutputUsagePair(vertex));
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(linkSlotCalls(), 0u);
}

TEST(OutputUsagePair, OnlyBothUsagesOfAPairInUseCount) {
  llvm::LLVMContext context;
  struct Case {
    std::vector<uint8_t> usages;
    bool pair;
  } cases[] = {{{13, 18}, true}, {{19, 14}, true}, {{13, 14}, false}, {{18, 19}, false}, {{13}, false}, {{}, false}};
  for (const Case &c : cases) {
    ShaderIrHandle *handle = nullptr;
    ASSERT_EQ(createShaderIrModule(1, nullptr, 0, &context, &handle), 1);
    for (uint32_t i = 0; i < c.usages.size(); ++i)
      handle->module->declareOutput(i, c.usages[i], 0, 0, true);
    EXPECT_EQ(hasOutputUsagePair(*handle->module), c.pair) << c.usages.size();
    // An entry that is not in use does not count.
    if (!c.usages.empty()) {
      handle->module->mOutReg[0].location = -1;
      EXPECT_FALSE(hasOutputUsagePair(*handle->module));
    }
    ShaderIrHandle::release(handle);
    delete handle;
  }
}

TEST_F(StageInterfacesTest, AVertexOnlyProgramReachesTheLinkSlot) {
  ShaderIrModule &vertex = addStage(kVertexStage);
  vertex.declareOutput(0, 1, 0, 0, true);
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(linkSlotCalls(), 1u);
}

TEST_F(StageInterfacesTest, AComputeOnlyProgramCallsTheLinkSlotWithoutItsModule) {
  ShaderIrModule &compute = addStage(kComputeStage);
  // The stand-in refuses any module it receives whose bitcode is not a
  // module: compute's never reaches it.
  const uint8_t garbage[] = {1, 2, 3, 4};
  ASSERT_TRUE(compute.replaceBitcode(garbage, sizeof garbage));
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(linkSlotCalls(), 1u);
  values.OGL_enableLinkTimeOpts = 0;
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(linkSlotCalls(), 1u) << "not with the setting off";
}

TEST_F(StageInterfacesTest, AFailingLinkSlotAnswers0) {
  ShaderIrModule &vertex = addStage(kVertexStage);
  ShaderIrModule &fragment = addStage(kFragmentStage);
  declareVaryings(vertex, fragment, 2);
  zividoSetFaults(ZIVIDO_FAIL_LINK);
  EXPECT_EQ(link(), 0);
  EXPECT_EQ(linkSlotCalls(), 1u);
}

//===-- Transform feedback ------------------------------------------------===//

/// A program capturing "v", written to register index 1 of the last
/// pre-fragment stage.
class XfbResolution : public StageInterfacesTest {
protected:
  void SetUp() override {
    StageInterfacesTest::SetUp();
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.rows = 4;
    type.columns = 1;
    type.arrayElementCount = 1;
    outputs.addVarying("v", type, 0, 1u << 2, kUserVaryingUsage, 0, false);
    metadata->xfbVaryings = new XfbVaryingList;
    const char *names[] = {"v"};
    ASSERT_EQ(metadata->xfbVaryings->setVaryings(true, 1, names, kXfbInterleavedAttribs), 0u);
    ASSERT_TRUE(metadata->xfbVaryings->resolve(outputs));
  }

  /// The register the capture's one declaration names; ~0 without one.
  uint32_t capturedRegister() const {
    const XfbVaryingList &list = *metadata->xfbVaryings;
    return list.declarationTotal == 1 ? list.declarationLists[0][0].outputRegister : ~0u;
  }

  __GLshaderVaryingList outputs;
};

TEST_F(XfbResolution, TheReadyMetadataOrTheModuleGivesTheSlotAndClipOrCullDistancesAddTwo) {
  // Usage 20 declares clip distances, 22 cull distances.
  struct Case {
    const char *what;
    bool ready;
    uint8_t distanceUsage;
    uint32_t expected;
  } cases[] = {
      {"the module's own record", false, 0, 6},
      {"the module's record with clip distances", false, 20, 8},
      {"the module's record with cull distances", false, 22, 8},
      {"the ready metadata's record", true, 0, 11},
      {"the ready metadata's record with clip distances", true, 20, 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (IntermediateShader *shader : shaders)
      shader->release();
    shaders.clear();
    addStage(kVertexStage);
    ShaderIrModule &geometry = addStage(kGeometryStage);
    addStage(kFragmentStage);
    // The geometry stage is the last pre-fragment stage: register index 1
    // is its slot 1, at location 6 in the module.
    geometry.declareOutput(0, 1, 0, 0, true);
    geometry.declareOutput(1, 1, 0, 0, false);
    geometry.mOutReg[1].location = 6;
    if (c.distanceUsage)
      geometry.declareOutput(2, c.distanceUsage, 0, 0xF, true);
    ShaderMetadataImpl &stage = *metadata->mShadersMetadata[kGeometryStage];
    if (c.ready) {
      stage.mOutputDeclInfo.reset();
      stage.mOutputDeclInfo.slotToPosition[1] = 11;
      stage.mOutputDeclInfo.flags0 = c.distanceUsage ? 1u << 3 : 0;
      stage.setDeclInfoReady();
    }
    values.OGL_enableLinkTimeOpts = 0;
    EXPECT_EQ(link(), 1);
    EXPECT_EQ(capturedRegister(), c.expected);
  }
}

TEST_F(XfbResolution, ASeparableProgramGoesStraightToTransformFeedback) {
  ShaderIrModule &vertex = addStage(kVertexStage);
  ShaderIrModule &fragment = addStage(kFragmentStage);
  declareVaryings(vertex, fragment, 2);
  vertex.mOutReg[1].location = 4;
  metadata->separable = 1;
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(linkSlotCalls(), 0u);
  EXPECT_EQ(interfaceFlags(), 0) << "no comparison";
  EXPECT_EQ(capturedRegister(), 4u);
}

TEST_F(XfbResolution, AFailingLinkSlotResolvesNothing) {
  ShaderIrModule &vertex = addStage(kVertexStage);
  ShaderIrModule &fragment = addStage(kFragmentStage);
  declareVaryings(vertex, fragment, 2);
  zividoSetFaults(ZIVIDO_FAIL_LINK);
  EXPECT_EQ(link(), 0);
  EXPECT_EQ(metadata->xfbVaryings->declarationTotal, 0u);
  zividoSetFaults(0);
  EXPECT_EQ(link(), 1);
  EXPECT_EQ(capturedRegister(), 1u) << "the link slot passed, so the capture resolved";
}

TEST_F(XfbResolution, NothingToResolveAnswers1) {
  EXPECT_EQ(resolveTransformFeedback(0, nullptr, *metadata, metadata->xfbVaryings), 1) << "no shaders";
  addStage(kFragmentStage);
  addStage(kComputeStage);
  EXPECT_EQ(resolveTransformFeedback(uint32_t(shaders.size()), shaders.data(), *metadata, nullptr), 1)
      << "no varyings";
  EXPECT_EQ(resolveTransformFeedback(uint32_t(shaders.size()), shaders.data(), *metadata, metadata->xfbVaryings), 1)
      << "no pre-fragment stage";
  EXPECT_EQ(metadata->xfbVaryings->declarationTotal, 0u);
}

} // namespace
} // namespace qa::test
