// The sampler states of the draw-time texture passes: the encoding's table
// rows, and the per-unit binding of a texture's cached pair: when it is
// encoded again, the refreshes that renew the parameter stamp, the dirty
// bits of each stage (compute in its own byte), the planar keys, the
// buffer-texture flag, the drain of an imported storage's pending
// resolves, and two threads sharing one texture.
#include "hw/SamplerStates.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/Workarounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace qa {
namespace {

// Reads the bits high to low of one state word, both ends included. Shifting 2u by high - low, not
// 1u by the width, keeps a full 32-bit field defined: 2u << 31 wraps to 0 and the mask becomes all
// ones. For bits 13 to 1 the mask is (2u << 12) - 1 = 0x1FFF.
uint32_t fieldOf(const uint32_t* state, uint32_t dword, uint32_t high, uint32_t low) {
  return state[dword] >> low & ((2u << (high - low)) - 1);
}
// The raw 13-bit bias, not sign-extended, so a negative bias reads as its two's complement.
uint32_t biasField(const uint32_t* state) { return fieldOf(state, 0, 13, 1); }

// The settings are shared by the whole process, so the fixture runs this before and after each
// test; otherwise an override left on by one test would change the fields expected by the next.
void resetSamplerSettings() {
  SettingsValues& s = settings();
  s.OGL_anisotropyAlgorithm = -1;
  s.OGL_trilinearFilterQuality = -1;
  s.OGL_maxAnisotropy = 0;
  s.OGL_enableOverrideLODBias = 0;
  s.OGL_overrideLODBias = 0;
}

// The neutral starting point from which each test changes one input. Filter 1 is linear, wrap 1
// encodes as address mode 0, and an anisotropy of 1 stays isotropic even under a
// maximum-anisotropy setting, so these defaults do not disturb the field under test.
SamplerEncodingInputs plainInputs() {
  SamplerEncodingInputs in{};
  in.minFilter = 1;
  in.magFilter = 1;
  in.wrap[0] = in.wrap[1] = in.wrap[2] = 1;
  in.maxAnisotropy = 1.0f;
  in.maxLod = 14.0f;
  in.shape = SamplerTargetShape::TwoDimensional;
  return in;
}

// Prepares the process-wide templates and settings for the encoding tests. The thread test at the
// end has no fixture and repeats both SetUp calls itself.
class SamplerTable : public ::testing::Test {
protected:
  void SetUp() override {
    buildCommandTemplates();
    resetSamplerSettings();
  }
  void TearDown() override { resetSamplerSettings(); }
};

TEST_F(SamplerTable, LodBiasesEncodeAsSignedFourEight) {
  struct Case {
    float bias;
    uint32_t field;
  };
  // The field is the bias times 256 in 13 bits: -1 is -256, or 0x2000 - 0x100 = 0x1F00; -16 is
  // -4096, or 0x1000, the lowest value that fits; 0.5 is 128, or 0x80.
  const Case cases[] = {{-1.0f, 0x1F00}, {-16.0f, 0x1000}, {15.0f, 0x0F00}, {0.5f, 0x80}, {0.0f, 0}};
  for (const Case& c : cases) {
    SamplerEncodingInputs in = plainInputs();
    in.lodBias = c.bias;
    uint32_t s[4];
    encodeSamplerState(in, s);
    EXPECT_EQ(biasField(s), c.field) << c.bias;
  }
}

// Anisotropic filtering sets a filter field to 2, and the ratio field holds half the ratio minus
// one: 2:1 is 0, 4:1 is 1, 8:1 is 3 and 16:1 is 7. A request between two ratios can round up, as 3
// does to 4:1. In the GL_NEAREST case only minification stays 0; magnification is linear in
// plainInputs and still turns anisotropic.
TEST_F(SamplerTable, AnisotropyChoosesTheFiltersAndTheRatio) {
  struct Case {
    const char* what;
    uint32_t minFilter;
    float anisotropy;
    int32_t maxSetting;
    uint32_t minification, magnification, ratio;
  };
  const Case cases[] = {
      {"1.5 stays plain", 1, 1.5f, 0, 1, 1, 0},
      {"1.6 is anisotropic at 2:1", 1, 1.6f, 0, 2, 2, 0},
      {"3 gives 4:1", 1, 3.0f, 0, 2, 2, 1},
      {"16 gives 16:1", 5, 16.0f, 0, 2, 2, 7},
      {"the setting 8 turns 2 into 8:1", 1, 2.0f, 8, 2, 2, 3},
      {"the setting 8 leaves 1 isotropic", 1, 1.0f, 8, 1, 1, 0},
      {"GL_NEAREST keeps filter 0 at 16", 0, 16.0f, 0, 0, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_maxAnisotropy = c.maxSetting;
    SamplerEncodingInputs in = plainInputs();
    in.minFilter = c.minFilter;
    in.maxAnisotropy = c.anisotropy;
    uint32_t s[4];
    encodeSamplerState(in, s);
    EXPECT_EQ(fieldOf(s, 0, 16, 14), c.minification);
    EXPECT_EQ(fieldOf(s, 0, 19, 17), c.magnification);
    EXPECT_EQ(fieldOf(s, 3, 21, 19), c.ratio);
  }
}

// The wrap inputs are table indices, not hardware modes: 0, 1, 2, 3, 4 and 5 encode as 6, 0, 2, 4,
// 1 and 5. Each case gives an axis that must be dropped or overwritten a value that would
// otherwise show in its field. The ES case separates two effects: the edge bit goes on while the s
// mode is still copied, because the copy follows the seamless input alone.
TEST_F(SamplerTable, TargetsShapeTheAddressModesAndTheCubeEdgeMode) {
  struct Case {
    const char* what;
    SamplerTargetShape shape;
    uint32_t wrap[3];
    bool seamless, es;
    uint32_t modes[3];
    uint32_t edge;
  };
  const Case cases[] = {
      {"a cube with seamless off copies s", SamplerTargetShape::Cube, {0, 2, 1}, false, false, {6, 6, 6}, 0},
      {"the same cube in OpenGL ES 3.0", SamplerTargetShape::Cube, {0, 2, 1}, false, true, {6, 6, 6}, 1},
      {"a seamless cube keeps its modes", SamplerTargetShape::Cube, {0, 2, 1}, true, false, {6, 2, 0}, 1},
      {"1D with wrap T clamp to edge", SamplerTargetShape::OneDimensional, {1, 2, 2}, false, false, {0, 0, 0}, 0},
      {"2D drops r", SamplerTargetShape::TwoDimensional, {3, 4, 5}, false, false, {4, 1, 0}, 0},
      {"3D keeps all three", SamplerTargetShape::ThreeCoordinates, {3, 4, 5}, false, false, {4, 1, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SamplerEncodingInputs in = plainInputs();
    in.shape = c.shape;
    std::memcpy(in.wrap, c.wrap, sizeof in.wrap);
    in.seamless = c.seamless;
    in.esCubeAlwaysSeamless = c.es;
    uint32_t s[4];
    encodeSamplerState(in, s);
    // The axes run downwards in the word: s in bits 8 to 6, t in 5 to 3, r in 2 to 0.
    EXPECT_EQ(fieldOf(s, 3, 8, 6), c.modes[0]);
    EXPECT_EQ(fieldOf(s, 3, 5, 3), c.modes[1]);
    EXPECT_EQ(fieldOf(s, 3, 2, 0), c.modes[2]);
    EXPECT_EQ(fieldOf(s, 1, 0, 0), c.edge);
  }
}

TEST_F(SamplerTable, TheOverrideBiasReplacesEveryBias) {
  settings().OGL_enableOverrideLODBias = 1;
  // The setting is already in field units, so 128 lands unchanged and means a bias of 0.5.
  settings().OGL_overrideLODBias = 128;
  for (float bias : {-3.0f, 0.0f, 7.0f}) {
    SamplerEncodingInputs in = plainInputs();
    in.lodBias = bias;
    uint32_t s[4];
    encodeSamplerState(in, s);
    EXPECT_EQ(biasField(s), 128u) << bias;
  }
}

/// The stamps the binders hand out: one counter for the whole test.
std::atomic<uint32_t> stampCounter{1000};
// fetch_add returns the old value, so adding 1 gives the stamp just claimed, starting at 1001.
// That is far from the parameter stamps 5 and 77 used below, so a handed-out stamp cannot equal
// one by chance. The counter is atomic because the two-thread test draws from it on both threads.
uint32_t nextTestStamp() { return stampCounter.fetch_add(1) + 1; }

/// What the fixtures' encoder was asked for.
struct EncodeRequest {
  float lodBias;
  // Not owned; it must outlive the binds that use the request. Atomic because binds on different
  // threads can reach the encoder.
  std::atomic<uint32_t>* calls;
};

// The callback the binder runs when a cached pair has to be encoded anew. The source arrives
// untyped and must point to an EncodeRequest. The border words are plain marks, so a test can tell
// that the border travelled with the state; the call count tells an encoding from a mere refresh.
void encodeForTest(const void* source, uint32_t state[4], uint32_t border[4]) {
  const auto& request = *static_cast<const EncodeRequest*>(source);
  SamplerEncodingInputs in = plainInputs();
  in.lodBias = request.lodBias;
  encodeSamplerState(in, state);
  for (uint32_t i = 0; i < 4; ++i)
    border[i] = 0x100 + i;
  request.calls->fetch_add(1, std::memory_order_relaxed);
}

/// A hardware half with a shadow block and nothing else: the binders touch
/// only the block, the dirty words and the sampling records.
struct BareHardware {
  // The table lives on the heap beside the state that points at it.
  BareHardware() : wa(new WaTable{}), gpu(new GpuContextState()), shadow(new ShadowStateBlock()) {
    // Both links are raw pointers to blocks this struct owns, so the hardware state is usable only
    // while the struct lives.
    gpu->hardware.shadow = shadow.get();
    gpu->indirectState.waTable = wa.get();
  }
  HardwareContext& hw() { return gpu->hardware; }

  std::unique_ptr<WaTable> wa;
  std::unique_ptr<GpuContextState> gpu;
  std::unique_ptr<ShadowStateBlock> shadow;
};

// Index of the fragment stage's block within shadow->samplers; textureSlots and changedSlots are
// indexed by kHardwareStageFragment instead.
constexpr uint32_t kFragmentBlock = 4;

// One texture and one context shared by all binds of a test. Cached pairs, stamps and slots carry
// over from bind to bind, so the order of the binds inside a test matters.
class SamplerBind : public SamplerTable {
protected:
  // A request for the fixture's texture. The encoder's own bias is 0 and the parameter bias is 0,
  // so a unit bias can reach the slot only through the binder's refresh. The request points at
  // fixture members and must not outlive them.
  SamplerBindRequest request(float unitBias = 0.0f) {
    SamplerBindRequest r{};
    r.texture = &texture;
    r.parameterStamp = parameterStamp;
    r.nextStamp = nextTestStamp;
    r.parameterLodBiasFixed = 0;
    r.unitLodBias = unitBias;
    r.combinedLodBias = unitBias;
    r.srgbDecode = 1;
    r.encode = encodeForTest;
    r.encodeSource = &source;
    return r;
  }

  // Clears the dirty words first, so the result holds what this one bind raised. The compute byte
  // and the changed-slot masks are not cleared and accumulate across binds.
  HardwareDirtyBits bind(const SamplerBindRequest& r, uint32_t stage = kHardwareStageFragment, uint32_t unit = 3) {
    hardware.hw().dirty = HardwareDirtyBits{};
    EXPECT_TRUE(buildSamplerState(*hardware.gpu, stage, unit, r));
    return hardware.hw().dirty;
  }

  // The context's own copy of the state, as opposed to the pair cached in the texture.
  const uint32_t* fragmentSlot(uint32_t unit = 3) { return hardware.shadow->samplers[kFragmentBlock].samplers[unit]; }

  BareHardware hardware;
  TextureHardwareState texture{};
  // The stamp of the parameter block, which changes when a GL setter would change it. The binder
  // must leave it alone and take any stamp of its own from nextTestStamp.
  uint32_t parameterStamp = 5;
  std::atomic<uint32_t> encodes{0};
  EncodeRequest source{0.0f, &encodes};
};

TEST_F(SamplerBind, ABindRaisesOnlyWhatChanged) {
  const uint64_t samplers = kPipelineDirtyFragmentSamplers, surfaces = kPipelineDirtyFragmentSurfaces;
  EXPECT_EQ(bind(request()).pipelineDirty, samplers | surfaces) << "the first bind";
  EXPECT_EQ(encodes.load(), 1u);
  EXPECT_EQ(hardware.shadow->textureSlots[kHardwareStageFragment][3].texture, &texture.binding);
  EXPECT_EQ(hardware.shadow->changedSlots[kHardwareStageFragment].textures, 1u << 3);
  // Border colours lie in one flat array, four words to a unit, so unit 3 starts at word 12; 0x100
  // is the encoder's first mark.
  EXPECT_EQ(hardware.shadow->samplers[kFragmentBlock].borderColors[3 * 4], 0x100u);

  EXPECT_EQ(bind(request()).pipelineDirty, 0u) << "the same bind twice";
  EXPECT_EQ(encodes.load(), 1u);

  SamplerBindRequest skip = request();
  skip.srgbDecode = 0;
  EXPECT_EQ(bind(skip).pipelineDirty, surfaces) << "an sRGB-decode change";

  // srgbDecode stays 0 from the bind before, so the stamp is the only difference and the surfaces
  // bit must stay down.
  skip.parameterStamp = 77;
  EXPECT_EQ(bind(skip).pipelineDirty, samplers) << "a renewed parameter stamp";
  EXPECT_EQ(encodes.load(), 2u);
  EXPECT_EQ(texture.encodedParameterStamp, 77u);
  EXPECT_EQ(texture.cachedSamplerStamp, 77u) << "a plain encoding is named by the block's stamp";

  // Nothing in the request changes here; the slot is found out of date by the texture's surface
  // stamp alone.
  texture.surfaceStamp += 1;
  EXPECT_EQ(bind(skip).pipelineDirty, surfaces) << "a rebuilt surface";
}

TEST_F(SamplerBind, AnInvalidatedPairIsEncodedAgainUnderANewStamp) {
  bind(request());
  const uint32_t before = texture.cachedSamplerStamp;
  texture.samplerStateInvalid = 1;
  EXPECT_EQ(bind(request()).pipelineDirty, kPipelineDirtyFragmentSamplers);
  EXPECT_EQ(encodes.load(), 2u);
  EXPECT_NE(texture.cachedSamplerStamp, before);
  // Before the invalidation the pair carried the block's stamp, 5. Encoding it again under 5 would
  // make slots that already recorded 5 look current, so the new pair needs a stamp of its own.
  EXPECT_NE(texture.cachedSamplerStamp, parameterStamp);
  EXPECT_EQ(parameterStamp, 5u) << "the block's stamp is the setters'";
  EXPECT_EQ(texture.samplerStateInvalid, 0);
  EXPECT_EQ(bind(request()).pipelineDirty, 0u);
  EXPECT_EQ(encodes.load(), 2u) << "the re-encoded pair stays valid for the block";
}

// Settings and unit bias are not part of the parameter block, so its stamp does not tell of their
// change. The bind has to compare them with the cached words, patch those that differ and give the
// pair a new stamp so that slots copy it again. A bias of 2.5 is 2.5 * 256 = 640 in the field; the
// override's 128 then wins over it.
TEST_F(SamplerBind, RefreshesRenewTheStampAndReachTheSlot) {
  bind(request());
  struct Case {
    const char* what;
    void (*set)();
    float unitBias;
    uint32_t (*read)(const uint32_t*);
    uint32_t expected;
  };
  const Case cases[] = {
      {"a unit bias of 2.5", [] {}, 2.5f, biasField, 640},
      {"the override bias", [] { settings().OGL_enableOverrideLODBias = 1, settings().OGL_overrideLODBias = 128; },
       2.5f, biasField, 128},
      {"trilinear quality 2", [] { settings().OGL_trilinearFilterQuality = 2; }, 0.0f,
       [](const uint32_t* s) { return fieldOf(s, 3, 12, 11); }, 2},
      {"the algorithm setting 0", [] { settings().OGL_anisotropyAlgorithm = 0; }, 0.0f,
       [](const uint32_t* s) { return fieldOf(s, 0, 0, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets the settings but not the texture: each case starts from the pair the previous one
    // left, so its bind also takes back that case's bias or setting.
    resetSamplerSettings();
    c.set();
    const uint32_t before = texture.cachedSamplerStamp;
    const HardwareDirtyBits dirty = bind(request(c.unitBias));
    EXPECT_EQ(c.read(fragmentSlot()), c.expected);
    EXPECT_NE(texture.cachedSamplerStamp, before);
    EXPECT_EQ(dirty.pipelineDirty, kPipelineDirtyFragmentSamplers);
    EXPECT_EQ(bind(request(c.unitBias)).pipelineDirty, 0u) << "nothing more the second time";
  }
  EXPECT_EQ(encodes.load(), 1u) << "refreshes do not encode";
}

// With the workaround set, asking for algorithm 1 is not enough: the bit stays off until both
// filter fields hold 2.
TEST_F(SamplerBind, TheEllipticalAlgorithmWaitsForAnisotropicFilters) {
  settings().OGL_anisotropyAlgorithm = 1;
  hardware.wa->set(workaroundBit(Workaround::EllipticalRequiresAnisotropicFilters));
  bind(request());
  EXPECT_EQ(fieldOf(fragmentSlot(), 0, 0, 0), 0u) << "linear filters";
  // Both filters anisotropic in the cached state, the algorithm bit off.
  texture.samplerState[0] = (texture.samplerState[0] & ~(0x3Fu << 14 | 1u)) | 2u << 14 | 2u << 17;
  // The edit above cleared bits 19 to 14 and wrote 2 into each filter field. The parameter stamp
  // has not moved, so the bind works on these edited words; encoding again would bring the linear
  // filters back and keep the bit off.
  bind(request());
  EXPECT_EQ(fieldOf(fragmentSlot(), 0, 0, 0), 1u) << "both anisotropic";
}

TEST_F(SamplerBind, StagesRaiseTheirOwnBits) {
  struct Case {
    uint32_t stage;
    uint64_t samplers, surfaces;
  };
  const Case cases[] = {
      {kHardwareStageVertex, kPipelineDirtyVertexSamplers, kPipelineDirtyVertexSurfaces},
      {kHardwareStageGeometry, kPipelineDirtyGeometrySamplers, kPipelineDirtyGeometrySurfaces},
      {kHardwareStageHull, kPipelineDirtyHullSamplers, kPipelineDirtyHullSurfaces},
      {kHardwareStageDomain, kPipelineDirtyDomainSamplers, kPipelineDirtyDomainSurfaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // The texture's pair is already encoded after the first case, yet each stage raises both bits,
    // because its own slot has not seen the texture.
    EXPECT_EQ(bind(request(), c.stage, 0).pipelineDirty, c.samplers | c.surfaces);
  }
  ComputeStateBlock& compute = hardware.hw().sampling.compute;
  EXPECT_EQ(bind(request(), kHardwareStageCompute, 9).pipelineDirty, 0u) << "compute keeps its own byte";
  EXPECT_EQ(compute.computeDirty, kComputeStateSamplers | kComputeStateSurfaces);
  // Compute keeps its sampler words and their stamps in its own block, one entry per unit, rather
  // than in the shadow block.
  EXPECT_EQ(std::memcmp(compute.samplers[9], texture.samplerState, 16), 0);
  EXPECT_EQ(compute.samplerStamps[9], texture.cachedSamplerStamp);
  EXPECT_EQ(hardware.shadow->changedSlots[kHardwareStageCompute].textures, 1u << 9);
  // The two counts are the first values out of range; either one makes the bind return false.
  EXPECT_FALSE(buildSamplerState(*hardware.gpu, kSamplingStages, 0, request()));
  EXPECT_FALSE(buildSamplerState(*hardware.gpu, kHardwareStageFragment, kSamplersPerStage, request()));
}

// The cases run in order against one key, and each states whether it differs from the one before.
// The step from layout 2 to layout 8 keeps the sub-kind and the flag 0, so only the plane code, 1
// to 4, can raise the program-key bit. Layout 4 is the one that sets the flag.
TEST_F(SamplerBind, PlanarTexturesKeepTheStageKey) {
  struct Case {
    const char* what;
    uint32_t layout, subKind;
    bool planeStates;
    bool keyChanged;
    uint8_t flag;
    int32_t code;
  };
  const Case cases[] = {
      {"the first planar bind", 4, 1, false, true, 1, 0},
      {"the same again", 4, 1, false, false, 1, 0},
      {"another sub-kind", 4, 2, false, true, 1, 0},
      {"layout 2 with plane states", 2, 2, true, true, 0, 1},
      {"layout 8 with plane states", 8, 2, true, true, 0, 4},
      {"layout 4 codes 3 with plane states", 4, 2, true, true, 1, 3},
  };
  const PlanarSamplingKey& key = hardware.hw().sampling.planarKeys[kHardwareStageFragment];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SamplerBindRequest r = request();
    r.planeLayout = c.layout;
    r.planeSubKind = c.subKind;
    r.hasPlaneStates = c.planeStates;
    const uint64_t dirty = bind(r).pipelineDirty;
    EXPECT_EQ((dirty & kPipelineDirtyFragmentProgramKey) != 0, c.keyChanged);
    EXPECT_EQ(key.planarBit, 1);
    EXPECT_EQ(key.subKinds[3], c.subKind);
    EXPECT_EQ(key.layoutFlags[3], c.flag);
    if (c.planeStates) {
      EXPECT_EQ(key.planeCodes[3], c.code);
    }
  }
}

TEST_F(SamplerBind, ABufferTextureWithStorageRaisesTheBufferFlag) {
  SamplerBindRequest r = request();
  bind(r);
  EXPECT_EQ(hardware.hw().sampling.bufferTextureInUse, 0);
  r.bufferTextureWithStorage = true;
  bind(r);
  EXPECT_EQ(hardware.hw().sampling.bufferTextureInUse, 1);
}

/// A pending-resolve node that counts its resolves and unlinks itself.
struct CountingNode : PendingResolveNode {
  int resolved = 0;
  // The node takes itself off by moving the head to its successor. With two nodes the first call
  // leaves the head at the second, and the second call leaves it null, which ends the drain.
  static void resolveNode(PendingResolveNode* node, void*, PendingResolveList& list) {
    ++static_cast<CountingNode*>(node)->resolved;
    list.head = node->next;
  }
};

// An auxiliary mode of 3 in word 6 of the surface state selects the HiZ list, another mode the
// plain one. The pending flag gates the drain: in the last case the HiZ list has nodes but its
// flag is 0, so none is resolved.
TEST_F(SamplerBind, ImportedStorageDrainsTheListItsAuxiliaryNames) {
  struct Case {
    const char* what;
    uint32_t auxMode;
    bool hizPending, plainPending;
    int hizResolved, plainResolved;
  };
  const Case cases[] = {
      {"a HiZ auxiliary", 3, true, true, 2, 0},
      {"a colour auxiliary", 1, true, true, 0, 2},
      {"nothing pending", 3, false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingNode nodes[4];
    for (CountingNode& n : nodes)
      n.resolve = CountingNode::resolveNode;
    nodes[0].next = &nodes[1], nodes[1].next = nullptr;
    nodes[2].next = &nodes[3], nodes[3].next = nullptr;
    texture.hizResolves = PendingResolveList{&nodes[0], uint8_t(c.hizPending)};
    texture.plainResolves = PendingResolveList{&nodes[2], uint8_t(c.plainPending)};
    texture.binding.primaryState[6] = c.auxMode;
    SamplerBindRequest r = request();
    r.importedStorage = true;
    bind(r);
    EXPECT_EQ(nodes[0].resolved + nodes[1].resolved, c.hizResolved);
    EXPECT_EQ(nodes[2].resolved + nodes[3].resolved, c.plainResolved);
    const PendingResolveList& drained = c.auxMode == 3 ? texture.hizResolves : texture.plainResolves;
    EXPECT_EQ(drained.pending, 0);
    // Without a drain the list keeps its nodes, so the head is checked only when something was
    // resolved.
    if (c.hizResolved + c.plainResolved) {
      EXPECT_EQ(drained.head, nullptr);
    }
  }
  SamplerBindRequest plain = request();
  CountingNode node;
  node.resolve = CountingNode::resolveNode;
  texture.plainResolves = PendingResolveList{&node, 1};
  texture.binding.primaryState[6] = 0;
  bind(plain);
  EXPECT_EQ(node.resolved, 0) << "storage that is not imported";
}

// A pending resolve belongs to another subsystem and may take its time: it
// runs without the texture's lock, so another context binding the same
// texture on another thread meanwhile goes ahead. The resolve waits for that
// bind; with the lock held across it the bind could not finish, and the
// resolve gives up after a generous bound so that the test fails rather
// than hangs.
struct WaitingNode : PendingResolveNode {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool otherBindDone = false;
  bool sawOtherBind = false;
  static void resolveNode(PendingResolveNode* base, void*, PendingResolveList& list) {
    auto& node = *static_cast<WaitingNode*>(base);
    // This is the node's own mutex, not the texture's; wait_for releases it, which lets the test
    // thread see entered and later set otherBindDone.
    std::unique_lock<std::mutex> lock(node.mutex);
    node.entered = true;
    node.changed.notify_all();
    // Returns the predicate's value, so a timeout leaves sawOtherBind false and fails the test's
    // last check.
    node.sawOtherBind = node.changed.wait_for(lock, std::chrono::seconds(60), [&] { return node.otherBindDone; });
    list.head = node.next;
  }
};

TEST_F(SamplerBind, AResolveRunsWithoutTheTexturesLock) {
  WaitingNode node;
  node.resolve = WaitingNode::resolveNode;
  node.next = nullptr;
  texture.plainResolves = PendingResolveList{&node, 1};
  // The importer has a context of its own and shares only the texture with the test thread.
  std::thread importer([&] {
    BareHardware other;
    SamplerBindRequest r = request();
    r.importedStorage = true;
    buildSamplerState(*other.gpu, kHardwareStageFragment, 0, r);
  });
  {
    // Once this wait ends, the importer is inside its resolve and stays there until otherBindDone
    // is set or its wait runs out.
    std::unique_lock<std::mutex> lock(node.mutex);
    node.changed.wait(lock, [&] { return node.entered; });
  }
  // The new bias of 0.5 differs from the importer's 0, so this bind has to change the texture's
  // cached pair rather than merely find it current.
  bind(request(0.5f));
  {
    // Setting the flag under the mutex keeps the change from falling between the waiter's check
    // and its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(node.mutex);
    node.otherBindDone = true;
  }
  node.changed.notify_all();
  // The join comes before the checks, which read the node and the texture without a lock.
  importer.join();
  EXPECT_TRUE(node.sawOtherBind) << "the bind waited for the resolve";
  EXPECT_EQ(texture.plainResolves.head, nullptr);
  EXPECT_EQ(texture.plainResolves.pending, 0);
}

// Two contexts on two threads bind one shared texture, each with its own
// unit LOD bias: every copy into a context's slot carries that context's
// bias, never the other's or a torn pair.
TEST(SamplerBindThreads, TwoThreadsEachCopyTheirOwnBias) {
  // Must come before the threads start, as both write state the whole process shares.
  buildCommandTemplates();
  resetSamplerSettings();
  TextureHardwareState texture{};
  uint32_t parameterStamp = 5;
  std::atomic<uint32_t> encodes{0};
  EncodeRequest source{0.0f, &encodes};
  constexpr int kRounds = 2000;
  std::atomic<int> mismatches{0};
  // Each worker has its own context, so reading its slot needs no lock; only the texture is
  // contended. The biases differ, so a worker that finds the other's bias in the shared pair has
  // to refresh it before copying.
  auto worker = [&](float unitBias) {
    BareHardware hardware;
    for (int i = 0; i < kRounds; ++i) {
      SamplerBindRequest r{};
      r.texture = &texture;
      r.parameterStamp = parameterStamp;
      r.nextStamp = nextTestStamp;
      r.unitLodBias = unitBias;
      r.combinedLodBias = unitBias;
      r.srgbDecode = 1;
      r.encode = encodeForTest;
      r.encodeSource = &source;
      buildSamplerState(*hardware.gpu, kHardwareStageFragment, 0, r);
      const uint32_t* slot = hardware.shadow->samplers[kFragmentBlock].samplers[0];
      // The cast goes through int32_t because converting a negative float straight to unsigned is
      // undefined. A bias of 1 gives 0x100; -2 gives -512, masked to 0x1E00.
      if (biasField(slot) != (uint32_t(int32_t(unitBias * 256.0f)) & 0x1FFF))
        mismatches.fetch_add(1);
    }
  };
  std::thread first(worker, 1.0f);
  std::thread second(worker, -2.0f);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace qa
