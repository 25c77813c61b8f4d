// One variant compile through the zivido.so stand-in: what the first
// compile of a stage reads from the back end's output description into the
// stage's metadata, what every compile writes back into the description,
// and the failures that leave no executable. The description's words are
// placed by the stand-in's patches; expected values are worked out from
// the description's and the records' layouts.
#include "tests/platform/BackendTestSupport.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/VariantCompile.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "platform/backend/Zivido.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kPlainUsage = 4;       // usage class 0
constexpr uint8_t kRenderTargetUsage = 13; // property byte 0 bit 6
constexpr uint8_t kClipDistanceUsage = 20;
// Planted in a description word before a compile: if it is still there afterwards, the compile
// left that word alone; any other value was written by it.
constexpr uint32_t kSentinel = 0xDEADBEEFu;

// Bytes to place at a byte offset of the back end's output description. The patch owns its bytes,
// while the ZividoPatch built from it in describe() only points at them.
struct Patch {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

Patch wordPatch(uint32_t offset, uint32_t value) {
  Patch p{offset, std::vector<uint8_t>(4)};
  std::memcpy(p.bytes.data(), &value, 4);
  return p;
}

// Holds one shader, one metadata object and one executable at a time. A test calls make(),
// optionally describe(), builds a state record and then calls compile(). TearDown releases
// whatever the pointers still hold, so a test that stops at a failed ASSERT leaks nothing into the
// live-output check.
class VariantCompileBackEnd : public BackendFixture {
protected:
  void SetUp() override {
    zividoReset();
    BackendFixture::SetUp();
    // The context points at the platform block and does not own it. A test that points it
    // elsewhere has to put it back before its own block goes out of scope.
    owned.platform = block;
    // The settings are shared state reached through a reference, so the full set is saved here and
    // restored in TearDown. The next two lines pin the switches that change expected values: the
    // serialisation round trip and the doubled binding table.
    saved = settings();
    settings().OGL_testGlslSerialization = 0;
    settings().OGL_enableSystemThread = 0;
  }
  // The executable goes first, then the shader and the metadata. The live-output count is read
  // only after all three are gone, because an executable that is still held may keep a back-end
  // output alive.
  void TearDown() override {
    releaseVariant();
    if (shader)
      shader->release();
    // Tests that loop over cases leave this pointer null, so the call is also made with null.
    ShaderMetadata::release(metadata);
    settings() = saved;
    BackendFixture::TearDown();
    EXPECT_EQ(zividoLiveOutputs(), 0u) << "every back-end output was released";
    EXPECT_EQ(zividoMisuseCount(), 0u);
    zividoReset();
  }

  /// The stage's shader (origin flag \p origin) and fresh metadata.
  ShaderIrModule &make(uint8_t stage, uint8_t origin = 0) {
    // Overwrites the shader and metadata members without releasing what they held. A test that
    // calls this more than once must release both and null them between calls.
    ShaderIrHandle *handle = nullptr;
    EXPECT_EQ(createShaderIrModule(1, getShaderPlatformDesc(block), stage, &context, &handle), 1);
    shader = new IntermediateShader(stage, handle, origin);
    metadata = createShaderMetadata(stage);
    return *handle->module;
  }
  ShaderMetadataImpl &meta() { return metadata->impl(); }

  /// The output description the stand-in hands back for \p stage.
  void describe(uint8_t stage, const std::vector<Patch> &patches) {
    std::vector<ZividoPatch> raw;
    for (const Patch &p : patches)
      raw.push_back({p.offset, uint32_t(p.bytes.size()), p.bytes.data()});
    ZividoStageConfig config = {};
    config.patches = raw.data();
    config.patchCount = uint32_t(raw.size());
    zividoSetStageConfig(stage, &config);
  }

  bool compile(const NosRecord &nos) {
    // The previous variant is dropped first, which also nulls the pointer. After a failed compile
    // a non-null executable can then only come from that compile, not from an earlier one.
    releaseVariant();
    return compileShaderVariant(&owned.compiler, nos, *shader, *metadata, &executable);
  }
  void releaseVariant() {
    // Gives up this fixture's one reference and destroys the executable only when that was the
    // last. Calling it with no executable does nothing, so tests and TearDown may both call it.
    if (executable && --executable->referenceCount == 0)
      executable->destroyAndFree();
    executable = nullptr;
  }

  // Reads a word of the executable's copy of the description, at the same byte offsets the patches
  // use. It needs a compile that succeeded, since it dereferences the executable unchecked.
  uint32_t outputWord(uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, executable->record() + offset, 4);
    return value;
  }

  OwnedShaderCompilerContext owned;
  SettingsValues saved;
  IntermediateShader *shader = nullptr;
  ShaderMetadata *metadata = nullptr;
  ExecutableShader *executable = nullptr;
};

TEST_F(VariantCompileBackEnd, AFragmentFirstCompileSizesItsBindingTable) {
  struct Case {
    const char *what;
    int32_t systemThread;
    uint8_t samplePosition;
    // The used count follows the end of the highest render target, not the number of targets:
    // targets 0 and 2 end at 3 and give 51, while target 0 alone gives 49 in the serialisation
    // test below. The system thread doubles only the size, 2 * 51 = 102, and leaves the used count
    // at 51.
    uint8_t used, size;
  } cases[] = {
      {"render targets 0 and 2", 0, 0, 51, 51},
      {"with the system thread", 1, 0, 51, 102},
      {"with sample positions", 0, 1, 99, 99},
  };
  for (const Case &c : cases) {
    settings().OGL_enableSystemThread = c.systemThread;
    ShaderIrModule &fragment = make(4);
    // Outputs 0 and 2 leave a gap at 1 so that count, mask and end differ: two targets, mask 1 + 4
    // = 5, and end 2 + 1 = 3.
    fragment.mOutReg[0] = LocationEntry{0, 0, kRenderTargetUsage, 0, 0};
    fragment.mOutReg[2] = LocationEntry{2, 2, kRenderTargetUsage, 0, 0};
    fragment.samplePosition = c.samplePosition;
    describe(4, {wordPatch(736, 8), wordPatch(880, 1), wordPatch(884, 0x1234)});
    NosRecord nos;
    buildFragmentNosRecord(FragmentVariantKey{}, nos);

    ASSERT_TRUE(compile(nos)) << c.what;
    ASSERT_NE(executable, nullptr);
    const ShaderDeclInfo &inputs = meta().mInputDeclInfo;
    EXPECT_EQ(inputs.renderTargetCount, 2u) << c.what;
    EXPECT_EQ(inputs.renderTargetMask, 5u) << c.what;
    EXPECT_EQ(inputs.renderTargetEnd, 3u) << c.what;
    EXPECT_EQ(inputs.firstRenderTarget, 0u) << c.what;
    EXPECT_EQ(inputs.bindingTableUsed, c.used) << c.what;
    EXPECT_EQ(inputs.bindingTableSize, c.size) << c.what;
    EXPECT_EQ((inputs.flags1 >> 1) & 1u, c.samplePosition) << c.what;
    EXPECT_EQ(inputs.backEndWord, 0x1234u) << c.what;
    // The word at 744 is written by the compile and holds the size, not the used count. Only the
    // system-thread case tells them apart, with 102 against 51.
    EXPECT_EQ(outputWord(744), c.size) << "the back end learns the table size: " << c.what;
    EXPECT_TRUE(metadata->declInfoReady()) << c.what;
    // Everything is released and nulled by hand because the next make() overwrites the pointers.
    // Nulling also keeps TearDown from releasing the last case's objects a second time.
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

TEST_F(VariantCompileBackEnd, AVertexFirstCompileKeepsTheInputsTheBackEndUses) {
  ShaderIrModule &vertex = make(0);
  for (uint8_t i = 0; i < 3; ++i)
    vertex.mInReg[i] = LocationEntry{int8_t(i), i, kPlainUsage, 0, 0};
  // One word for each of the three input locations, starting at byte 156. A zero word means the
  // back end does not use the input at that location.
  Patch table{156, std::vector<uint8_t>(3 * 4)};
  const uint32_t used[3] = {7, 0, 9};
  std::memcpy(table.bytes.data(), used, sizeof used);
  describe(0, {{47, {1}}, table});
  NosRecord nos;
  buildVertexNosRecord(VertexVariantKey{}, nos);

  ASSERT_TRUE(compile(nos));
  EXPECT_EQ(vertex.mInReg[0].location, 0);
  // A dropped input gets location -1. The cast turns the signed value into 255 for the comparison.
  EXPECT_EQ(uint8_t(vertex.mInReg[1].location), 255u);
  // Kept inputs are packed without gaps, so the input declared at location 2 moves down to 1.
  EXPECT_EQ(vertex.mInReg[2].location, 1);
  // The table is packed along with the locations: 7, 0, 9 becomes 7, 9, 0. The third word held 9
  // before the compile, so its zero shows that the old tail is cleared and not just left behind.
  const uint32_t expected[6] = {7, 9, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(outputWord(156 + 4 * i), expected[i]) << "word " << i;
  EXPECT_EQ(meta().mInputDeclInfo.usedCount, 2u) << "the declarations follow the kept inputs";
  EXPECT_EQ(meta().mInputDeclInfo.bindingTableUsed, 16u) << "no samplers: sampler end 0 + 16";

  // A second variant keeps the first one's declarations; its use table is
  // brought into the inputs' current locations (location 1 holds the input
  // declared at 2).
  const ShaderDeclInfo inputs = meta().mInputDeclInfo, outputs = meta().mOutputDeclInfo;
  // Each word is indexed by declared location again. Input 0 takes 3, the input declared at 2
  // takes 5 at its current location 1, and the 4 is discarded because the first compile dropped
  // input 1 for good.
  const uint32_t again[3] = {3, 4, 5};
  std::memcpy(table.bytes.data(), again, sizeof again);
  describe(0, {{47, {1}}, table});
  VertexVariantKey clamped;
  clamped.flags = VertexKeyFlag::ColorClamp;
  buildVertexNosRecord(clamped, nos);
  ASSERT_TRUE(compile(nos));
  // Whole records are compared with copies taken before the second compile, so a change to any
  // field of the declarations shows up.
  EXPECT_EQ(std::memcmp(&meta().mInputDeclInfo, &inputs, sizeof inputs), 0);
  EXPECT_EQ(std::memcmp(&meta().mOutputDeclInfo, &outputs, sizeof outputs), 0);
  EXPECT_EQ(outputWord(156), 3u);
  EXPECT_EQ(outputWord(160), 5u);
  EXPECT_EQ(outputWord(164), 0u);
}

TEST_F(VariantCompileBackEnd, OnlyAShaderOfRecordedOriginGetsTheVertexInputHash) {
  for (uint8_t origin : {0, 1}) {
    ShaderIrModule &vertex = make(0, origin);
    vertex.mInReg[0] = LocationEntry{0, 0, kPlainUsage, 0, 0};
    NosRecord nos;
    buildVertexNosRecord(VertexVariantKey{}, nos);
    ASSERT_TRUE(compile(nos)) << int(origin);
    const ShaderDeclInfo &inputs = meta().mInputDeclInfo;
    // Only whether a hash exists is checked, not its value; zero stands for no hash.
    EXPECT_EQ(inputs.inputHash != 0, origin == 1) << int(origin);
    EXPECT_EQ(inputs.flags0 & 1u, origin) << "formats filled, origin " << int(origin);
    EXPECT_EQ(meta().variantCompiled(), true) << int(origin);
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

// A first vertex compile of recorded origin gives each used input position
// the location the attribute map holds for its slot; without that origin
// the positions keep no format.
TEST_F(VariantCompileBackEnd, AttributeLocationsReachTheInputPositionsOfARecordedShader) {
  for (uint8_t origin : {0, 1}) {
    SCOPED_TRACE(int(origin));
    ShaderIrModule &vertex = make(0, origin);
    vertex.mInReg[0] = LocationEntry{0, 0, kPlainUsage, 0, 0};
    AttributeShape shape;
    shape.glType = GL_FLOAT_VEC4;
    shape.location = 6;
    meta().attributeLocations.addEntry("p", shape);
    NosRecord nos;
    buildVertexNosRecord(VertexVariantKey{}, nos);
    ASSERT_TRUE(compile(nos));
    // 255 marks a position without a format. The entry "p" is added in both rounds, so the origin
    // flag alone decides whether its location 6 arrives.
    EXPECT_EQ(meta().mInputDeclInfo.positionFormat[0], origin ? 6u : 255u);
    // The metadata becomes dirty only in the round that fills the position from the attribute map.
    EXPECT_EQ(meta().mDirty, origin);
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

// A vertex stage the bounding-box culling may use looks up its position
// attribute's location at its first compile (the element of an array
// attribute included); a later variant keeps what the first one found.
TEST_F(VariantCompileBackEnd, AFirstVertexCompileLooksUpTheMarkedAttributesLocation) {
  struct Case {
    const char *what;
    uint8_t marked;
    const char *name;
    int32_t location;
  } cases[] = {
      {"a marked single attribute", 1, "pos", 6},
      {"an element of a marked array", 1, "arr[2]", 11},
      {"a marked name without an attribute", 1, "missing", -1},
      {"an unmarked stage", 0, "pos", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShaderIrModule &vertex = make(0);
    vertex.mInReg[0] = LocationEntry{0, 0, kPlainUsage, 0, 0};
    AttributeShape single;
    single.glType = GL_FLOAT_VEC4;
    single.location = 6;
    meta().attributeLocations.addEntry("pos", single);
    AttributeShape array;
    array.glType = GL_FLOAT_VEC4;
    // The array starts at location 9 with four elements, so "arr[2]" resolves to 9 + 2 = 11.
    array.location = 9;
    array.elementCount = 4;
    array.slotCount = 4;
    array.isArray = true;
    array.firstSlot = 1;
    meta().attributeLocations.addEntry("arr", array);
    meta().mBboxEligible = c.marked;
    meta().mSecondDriverUniformName = c.name;
    NosRecord nos;
    buildVertexNosRecord(VertexVariantKey{}, nos);
    ASSERT_TRUE(compile(nos));
    EXPECT_EQ(meta().mPositionAttribIndex, c.location);
    // The name now points at an attribute that exists. A repeated lookup would turn the 11 of the
    // array case, or the -1 of the missing name, into 6.
    meta().mSecondDriverUniformName = "pos";
    ASSERT_TRUE(compile(nos));
    EXPECT_EQ(meta().mPositionAttribIndex, c.location) << "the second variant looks nothing up";
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

TEST_F(VariantCompileBackEnd, ClipDistancesReachTheBackEndOnlyWithoutUserClipPlanes) {
  struct Case {
    const char *what;
    uint8_t stage;
    uint32_t word;
    // Only the geometry stage depends on this flag: vertex and domain write their word with it at
    // 0, while geometry needs the bit 0x2.
    uint8_t stageFlag0;
    bool planes;
    bool written;
  } cases[] = {
      {"vertex without planes", 0, 780, 0, false, true},
      {"vertex with planes", 0, 780, 0, true, false},
      {"domain without planes", 2, 764, 0, false, true},
      {"domain with planes", 2, 764, 0, true, false},
      {"geometry writing clip distances", 3, 816, 0x2, false, true},
      {"geometry with planes", 3, 816, 0x2, true, false},
      {"geometry not marked", 3, 816, 0, false, false},
  };
  for (const Case &c : cases) {
    ShaderIrModule &module = make(c.stage);
    module.mOutReg[0] = LocationEntry{0, 0, kClipDistanceUsage, 0, 0x5};
    module.stageFlags[0] = c.stageFlag0;
    describe(c.stage, {wordPatch(c.word, kSentinel)});
    NosRecord nos;
    if (c.stage == 0) {
      VertexVariantKey key;
      key.flags = c.planes ? VertexKeyFlag::UserClipPlanes : 0;
      // The plane mask is set whether or not the flag is, here and for the other two stages. The
      // cases without planes thus show that the key's flag decides and a leftover mask does not.
      key.userClipPlaneMask = 0x3;
      buildVertexNosRecord(key, nos);
    } else if (c.stage == 2) {
      DomainVariantKey key;
      key.flags = c.planes ? DomainKeyFlag::UserClipPlanes : 0;
      key.userClipPlaneMask = 0x3;
      buildDomainNosRecord(key, nos);
    } else {
      GeometryVariantKey key;
      key.flags = c.planes ? GeometryKeyFlag::UserClipPlanes : 0;
      key.userClipPlaneMask = 0x3;
      buildGeometryNosRecord(key, nos);
    }
    ASSERT_TRUE(compile(nos)) << c.what;
    const uint32_t mask = meta().mOutputDeclInfo.clipDistanceMask;
    // The metadata holds the mask in all the cases, even where the back end is not told. Requiring
    // it to be nonzero first keeps the next check from passing on an empty mask.
    EXPECT_NE(mask, 0u) << c.what;
    EXPECT_EQ(outputWord(c.word), c.written ? mask : kSentinel) << c.what;
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

TEST_F(VariantCompileBackEnd, AComputeVariantReportsItsSharedMemory) {
  struct Case {
    // A size is reported rounded up to a power of two: 1500 gives 2048, 3000 gives 4096, and 1024
    // stays as it is. With no shared memory the word is not written, so the sentinel survives.
    uint32_t shared, reported;
    uint32_t bindingWord;
    uint8_t workGroupsAfter;
  } cases[] = {
      {1500, 2048, 0, 0},
      {1024, 1024, 1, 1},
      {3000, 4096, 0, 0},
      {0, kSentinel, 1, 1},
  };
  for (const Case &c : cases) {
    make(5);
    meta().computeWord = c.shared;
    // Starts at 1 in each case and survives only if the back end's word at 744 is nonzero; a zero
    // there clears it.
    meta().declaresNumWorkGroups = 1;
    describe(5, {wordPatch(796, kSentinel), wordPatch(744, c.bindingWord)});
    NosRecord nos;
    buildComputeNosRecord(ComputeVariantKey{}, nos);
    ASSERT_TRUE(compile(nos)) << c.shared;
    EXPECT_EQ(outputWord(796), c.reported) << c.shared;
    EXPECT_EQ(meta().declaresNumWorkGroups, c.workGroupsAfter) << c.shared;
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

TEST_F(VariantCompileBackEnd, ALoweredSubroutineCallAddsTheExtraInput) {
  ShaderIrModule &vertex = make(0);
  vertex.extraInput = 1;
  NosRecord nos;
  buildVertexNosRecord(VertexVariantKey{}, nos);
  ASSERT_TRUE(compile(nos));
  const ShaderDeclInfo &inputs = meta().mInputDeclInfo;
  ASSERT_EQ(inputs.slotListCount, 1u);
  // The module declares no other input, so the extra one is the only entry of the list and slot 15
  // the only bit of the mask.
  EXPECT_EQ(inputs.slotList[0], 15u);
  EXPECT_EQ(inputs.slotMask, 1u << 15);
}

TEST_F(VariantCompileBackEnd, AFailedCompileLeavesNoExecutableButMarksTheMetadataReady) {
  struct Case {
    const char *what;
    uint32_t faults;
    int32_t family;
  } cases[] = {
      {"the slot fails", ZIVIDO_FAIL_COMPILE, CORE_ORV9},
      {"an output without a description", ZIVIDO_NO_DESCRIPTION, CORE_ORV9},
      {"a family without compile slots", 0, 10},
  };
  for (const Case &c : cases) {
    ShaderIrModule &fragment = make(4);
    fragment.mOutReg[0] = LocationEntry{0, 0, kRenderTargetUsage, 0, 0};
    // A copy on the stack whose family is changed for this case only. The shader was already made
    // from the real block, so the change affects just the compile. The checks up to the restore
    // are EXPECTs, so a failing one cannot skip it and leave the context pointing at a dead copy.
    ShaderPlatformBlock other = *block;
    other.platform.eRenderCoreFamily = CoreFamily(c.family);
    owned.platform = &other;
    zividoSetFaults(c.faults);
    NosRecord nos;
    buildFragmentNosRecord(FragmentVariantKey{}, nos);
    EXPECT_FALSE(compile(nos)) << c.what;
    EXPECT_EQ(executable, nullptr) << c.what;
    EXPECT_TRUE(metadata->declInfoReady()) << c.what;
    // A first compile that succeeds with this single render target would give 49; zero shows the
    // declarations were never built.
    EXPECT_EQ(meta().mInputDeclInfo.bindingTableUsed, 0u) << "no declarations built: " << c.what;
    EXPECT_EQ(zividoLiveOutputs(), 0u) << c.what;

    // The next variant takes the ready path: it leaves the declarations
    // alone.
    zividoSetFaults(0);
    owned.platform = block;
    EXPECT_TRUE(compile(nos)) << c.what;
    // This compile succeeds, yet the count stays 0: the failed one already marked the metadata
    // ready, and declarations are built only while it is not.
    EXPECT_EQ(meta().mInputDeclInfo.bindingTableUsed, 0u) << c.what;
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

// The blend-state mask reaches the back end when the code generator asked
// for it, also on a stage's first compile, before its flags are packed.
TEST_F(VariantCompileBackEnd, TheBlendStateMaskFollowsTheCodeGeneratorFromTheFirstCompile) {
  for (uint8_t asked : {0, 1}) {
    // Done for each case, so that request 0 read below cannot be the one left by the case before.
    zividoReset();
    ShaderIrModule &fragment = make(4);
    fragment.stageFlags[1] = 0x01; // the render-target step
    meta().codeGenOutput.bytes[1] = asked;
    NosRecord nos;
    buildFragmentNosRecord(FragmentVariantKey{}, nos); // blend-state mask 254
    ASSERT_TRUE(compile(nos)) << int(asked);
    uint8_t request[ZIVIDO_REQUEST_SIZE];
    ASSERT_EQ(zividoGetCompileRequest(0, request), 1);
    uint16_t u16;
    // The state record begins at byte 56 of the request, and the mask sits in bits 5 to 12 of the
    // u16 at its byte 2. A mask of 254 is stored there as 254 << 5 = 0x1FC0, which the shift and
    // the 0xFF mask undo.
    std::memcpy(&u16, request + 56 + 2, sizeof u16);
    EXPECT_EQ(u16 >> 5 & 0xFFu, asked ? 254u : 0u) << int(asked);
    releaseVariant();
    shader->release();
    shader = nullptr;
    ShaderMetadata::release(metadata);
    metadata = nullptr;
  }
}

TEST_F(VariantCompileBackEnd, TheSerialisationTestRoundTripsTheExecutable) {
  // Turned on for this test alone; TearDown puts the saved settings back.
  settings().OGL_testGlslSerialization = 1;
  ShaderIrModule &fragment = make(4);
  fragment.mOutReg[0] = LocationEntry{0, 0, kRenderTargetUsage, 0, 0};
  NosRecord nos;
  buildFragmentNosRecord(FragmentVariantKey{}, nos);
  ASSERT_TRUE(compile(nos));
  ASSERT_NE(executable, nullptr);
  EXPECT_EQ(executable->loaded, 1u) << "the executable is the reloaded copy";
  // Checked while the executable is still held. The reloaded copy therefore does not keep a
  // back-end output alive, unlike an executable that comes straight from a compile.
  EXPECT_EQ(zividoLiveOutputs(), 0u) << "the back end's output was released with the original";
  EXPECT_EQ(meta().mInputDeclInfo.bindingTableUsed, 49u) << "the declarations survived their round trip";
}

} // namespace
} // namespace qa::test
