// The draw-time derived state on an OpenGL ES 3.1 context over the
// simulated kernel: the flag word and gate masks a context starts with, the
// masks each kind of program leaves, what program binding marks, the
// vertex-processing modes, two-sided colour and separate specular
// selection, the transform recomputation, the fixed-function
// vertex program cache, the render-target table of the draw buffers with
// the record of the window draw buffers in use, and the preparation of the
// window's surfaces after its drawable revalidated.
// Expected masks are worked out from the bit lists of the mask rules.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/MatrixStacks.h"
#include "core/draw/StateSetters.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {
namespace {

using draw::drawState;

uint64_t bits(std::initializer_list<int> list) {
  uint64_t mask = 0;
  for (int b : list)
    mask |= uint64_t(1) << b;
  return mask;
}

class DerivedStateOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
  }

  void TearDown() override {
    drawState(ctx).program = draw::DrawProgramBinding{};
    ctx->renderMode = 0x1C00;
    test::CurrentContextOnKernel::TearDown();
  }

  void setProgram(bool present, uint32_t stages, bool fragmentArb = false) {
    draw::DrawProgramBinding& program = drawState(ctx).program;
    program.hasProgram = present ? 1 : 0;
    program.stageMask = stages;
    program.fragmentProgramEnabled = fragmentArb ? 1 : 0;
  }

  /// onProgramBindingChanged with the binding setProgram made: the program
  /// manager (whose current program is none) is set aside for the call, so
  /// that the binding is not refreshed from it.
  void bindingChanged(bool programBound) {
    ProgramManager* manager = ctx->programManager;
    ctx->programManager = nullptr;
    draw::onProgramBindingChanged(ctx, programBound);
    ctx->programManager = manager;
  }

  void resetMasks() {
    ctx->derivedStateMask = kInitialDerivedStateMask;
    ctx->drawGateMask = kInitialDrawGateMask;
    ctx->beginGateMask = kInitialBeginGateMask;
  }
};

TEST_F(DerivedStateOnKernel, AContextStartsWithTheGoldenFlagWordAndMasks) {
  EXPECT_EQ(ctx->derivedStateMask, 0x40108747C0000ull);
  EXPECT_EQ(ctx->beginGateMask, 0x40108747D2000ull);
  EXPECT_EQ(ctx->drawGateMask, 0x40108747CA000ull);
  EXPECT_EQ(ctx->computeGateMask, 0x0FFE000000000000ull) << "bits 49 to 59";
  EXPECT_EQ(kInitialFlagWord, 0x30040108FFFC80FFull);
  EXPECT_EQ(ctx->vertexProcessingMode, uint32_t(draw::kModeFixedFunction));
}

TEST_F(DerivedStateOnKernel, TheRelevanceMaskFollowsTheProgramKind) {
  // From the initial mask 0x40108747C0000: bits 17, 24, 27, 39, 41, 49 and
  // 51 dropped, bits 19, 21-23, 25, 40 and 50 added; a graphics program adds
  // bits 19, 21-23, 25 and 39-58, a fragment stage or the fragment program
  // bits 19, 24 and 27.
  const uint64_t base = (0x40108747C0000ull & ~bits({17, 24, 27, 39, 41, 49, 51})) |
                        bits({19, 21, 22, 23, 25, 40, 50});
  uint64_t graphics = base | bits({19, 21, 22, 23, 25});
  for (int b = 39; b <= 58; ++b)
    graphics |= uint64_t(1) << b;
  const uint64_t fragment = bits({19, 24, 27});
  struct Case {
    const char* what;
    bool program;
    uint32_t stages;
    bool fragmentArb;
    uint64_t mask;
  } cases[] = {
      {"no program", false, 0, false, base},
      {"vertex and fragment program", true, 0x11, false, graphics | fragment},
      {"vertex-only program", true, 0x01, false, graphics},
      {"compute-only program", true, 0, false, base},
      {"GL_FRAGMENT_PROGRAM_ARB", false, 0, true, base | fragment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetMasks();
    setProgram(c.program, c.stages, c.fragmentArb);
    draw::updateProgramRelevanceMask(ctx);
    EXPECT_EQ(ctx->derivedStateMask, c.mask);
    EXPECT_EQ(ctx->drawGateMask, c.mask | bits({13, 15}));
    EXPECT_EQ(ctx->beginGateMask, c.mask | bits({13, 16}));
  }
  EXPECT_EQ(base, 0x4010876FC0000ull);
  resetMasks();
  setProgram(true, 0x11);
  draw::updateProgramRelevanceMask(ctx);
  setProgram(false, 0);
  draw::updateProgramRelevanceMask(ctx);
  EXPECT_EQ(ctx->derivedStateMask & bits({42, 48, 52, 58}), bits({42, 48, 52, 58}))
      << "the program bits stay after the program goes";
}

TEST_F(DerivedStateOnKernel, ProgramBindingMarksTheProgramStateAndChoosesTheMode) {
  const uint64_t marked = bits({19, 20, 21, 22, 23, 24, 25, 27, 28, 30, 39, 40, 42, 49, 50, 52});
  setProgram(true, 0x11);
  ctx->flags = 0;
  bindingChanged(true);
  EXPECT_EQ(ctx->vertexProcessingMode, uint32_t(draw::kModeGlslVertexAndFragment));
  EXPECT_EQ(ctx->flags & marked, marked);
  const draw::DerivedState& derived = draw::derivedState(ctx);
  EXPECT_EQ(derived.programEnableWord & draw::kGlslProgramCurrent, draw::kGlslProgramCurrent);
  EXPECT_EQ(derived.textureUnitChangeMask, 0x7FFFFFFFu);
  EXPECT_EQ(derived.vertexParameterDirty & 0x1FFFBFFu, 0x1FFFBFFu);
  for (uint32_t word : derived.stageConstantDirty)
    EXPECT_EQ(word, 0xFFFFFFFFu);

  setProgram(false, 0);
  ctx->flags = 0;
  ctx->matrixStacks.dirtyBits = 0;
  bindingChanged(false);
  EXPECT_EQ(ctx->vertexProcessingMode, uint32_t(draw::kModeFixedFunction));
  EXPECT_EQ(ctx->flags & bits({18}), bits({18})) << "transform state again";
  EXPECT_EQ(ctx->matrixStacks.dirtyBits & draw::kMatrixClipPlanes, draw::kMatrixClipPlanes);
  EXPECT_EQ(draw::derivedState(ctx).programEnableWord & draw::kGlslProgramCurrent, 0u);

  struct Case {
    const char* what;
    uint32_t renderMode;
    uint32_t stages;
    uint32_t mode;
  } cases[] = {
      {"render, full program", 0x1C00, 0x11, draw::kModeGlslVertexAndFragment},
      {"render, fragment only", 0x1C00, 0x10, draw::kModeMixed},
      {"render, vertex only", 0x1C00, 0x01, draw::kModeMixed},
      {"feedback, full program", 0x1C01, 0x11, draw::kModeMixed},
      {"select, full program", 0x1C02, 0x11, draw::kModeMixed},
  };
  for (const Case& c : cases) {
    ctx->renderMode = c.renderMode;
    setProgram(true, c.stages);
    draw::updateVertexProcessingMode(ctx);
    EXPECT_EQ(ctx->vertexProcessingMode, c.mode) << c.what;
  }
}

TEST_F(DerivedStateOnKernel, OnlyRelevantAlwaysKeptAndComputeBitsSurviveTheValidation) {
  resetMasks();
  ctx->vertexProcessingMode = draw::kModeFixedFunction;
  const uint64_t saved = ctx->flags;
  ctx->flags = ~uint64_t(0) & ~(uint64_t(1) << 29);
  draw::validateDerivedState(ctx);
  const uint64_t allowed = ctx->derivedStateMask | draw::kAlwaysRelevantFlags | ctx->computeGateMask;
  EXPECT_EQ(ctx->flags & ~allowed, 0u);
  EXPECT_EQ(ctx->flags & 0x3FFFF, 0x3FFFFu) << "bits 0 to 17 always survive";
  EXPECT_EQ(ctx->flags & bits({31, 32, 33, 34, 38, 61}), bits({31, 32, 33, 34, 38, 61}));
  EXPECT_EQ(ctx->flags & bits({39, 41}), 0u) << "not relevant in fixed-function mode";
  // The compute bits wait for the next dispatch outside the flag word:
  // the next draw finds none and has nothing to validate for them.
  const uint64_t compute = bits({49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59});
  EXPECT_EQ(ctx->flags & compute, 0u) << "the draw's flag word keeps none";
  EXPECT_EQ(draw::derivedState(ctx).computeFlagsOwed, compute) << "the dispatch's are kept";
  ProgramManager* manager = ctx->programManager;
  ctx->programManager = nullptr;
  EXPECT_TRUE(draw::validateComputeState(ctx)) << "the next dispatch takes them";
  ctx->programManager = manager;
  EXPECT_EQ(draw::derivedState(ctx).computeFlagsOwed, 0u);
  ctx->flags = saved;
}

TEST_F(DerivedStateOnKernel, TwoSidedColourFollowsTheLightModelOrTheProgramEnable) {
  HardwareDirtyBits& dirty = gpu().hardware.dirty;
  const uint64_t attributeSetup = uint64_t(1) << 33;
  struct Case {
    const char* what;
    uint32_t stages;
    uint8_t lightModelTwoSide;
    uint32_t programEnables;
    uint8_t expected;
  } cases[] = {
      {"light model two-sided", 0, 1, 0, 1},
      {"light model one-sided", 0, 0, 0, 0},
      {"vertex program two-side enable", 0x11, 0, draw::kVertexProgramTwoSideEnabled, 1},
      {"vertex program ignores the light model", 0x11, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setProgram(c.stages != 0, c.stages);
    ctx->lighting.twoSided = c.lightModelTwoSide;
    draw::derivedState(ctx).programEnableWord = c.programEnables;
    const uint8_t before = draw::derivedState(ctx).twoSidedColor;
    dirty.pipelineDirty = 0;
    draw::updateTwoSidedColorSelect(ctx);
    EXPECT_EQ(draw::derivedState(ctx).twoSidedColor, c.expected);
    EXPECT_EQ((dirty.pipelineDirty & attributeSetup) != 0, before != c.expected) << "marked only on a change";
    EXPECT_EQ(gpu().hardware.twoSidedColor, c.expected);
  }
  draw::derivedState(ctx).programEnableWord = 0;
}

// With GL_LIGHTING the light model's colour control decides, without it
// GL_COLOR_SUM.
TEST_F(DerivedStateOnKernel, SeparateSpecularFollowsTheColourControlOfFixedFunctionLighting) {
  const uint64_t textureBits = bits({40, 50});
  constexpr uint32_t kSeparate = 0x81FA, kSingle = 0x81F9;
  constexpr uint64_t kLighting = CapLighting, kColorSum = CapColorSum;
  struct Case {
    const char* what;
    uint32_t stages;
    uint64_t enables;
    uint32_t colorControl;
    uint8_t expected;
  } cases[] = {
      {"fixed function, separate", 0, kLighting, kSeparate, 1},
      {"fixed function, separate again", 0, kLighting, kSeparate, 1},
      {"fixed function, single colour", 0, kLighting, kSingle, 0},
      {"fixed function, separate once more", 0, kLighting, kSeparate, 1},
      {"a program's vertex stage lights itself", 0x11, kLighting, kSeparate, 0},
      {"no lighting, no colour sum", 0, 0, kSeparate, 0},
      {"the colour sum without lighting", 0, kColorSum, kSingle, 1},
      {"lighting's single colour over the colour sum", 0, kLighting | kColorSum, kSingle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setProgram(c.stages != 0, c.stages);
    ctx->raster.enables = (ctx->raster.enables & ~(kLighting | kColorSum)) | c.enables;
    ctx->lighting.colorControl = c.colorControl;
    const uint8_t before = draw::derivedState(ctx).separateSpecular;
    ctx->flags = 0;
    draw::updateSeparateSpecularFlag(ctx);
    EXPECT_EQ(draw::derivedState(ctx).separateSpecular, c.expected);
    EXPECT_EQ(ctx->flags & textureBits, before != c.expected ? textureBits : 0) << "bits 40 and 50 only on a change";
  }
  ctx->lighting.colorControl = kSingle;
  ctx->raster.enables &= ~(kLighting | kColorSum);
}

TEST_F(DerivedStateOnKernel, DispatchesWithoutComputeBitsDoNoResourceWork) {
  const uint64_t saved = ctx->flags;
  ctx->flags = ~(uint64_t(0x7FF) << 49);
  EXPECT_FALSE(draw::validateComputeState(ctx));
  ctx->flags |= uint64_t(1) << 52;
  EXPECT_TRUE(draw::validateComputeState(ctx));
  ctx->flags = saved;
}

void setScale(float* m, float x, float y, float z) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = x;
  m[5] = y;
  m[10] = z;
  m[15] = 1;
}

TEST_F(DerivedStateOnKernel, ModelviewChangesRecomputeTheRescaleFactorAndProjectionChangesOnlyTheProduct) {
  MatrixStackState& stacks = ctx->matrixStacks;
  float* modelview = stacks.modelview.top->matrices[0].m;
  float* projection = stacks.projection.top->matrices[0].m;
  setScale(modelview, 2, 2, 4);
  setScale(projection, 1, 1, 1);
  // The inverses take the shortcut of each matrix's type.
  stacks.modelview.top->matrices[0].flags = draw::kMatrixTypeScale;
  stacks.projection.top->matrices[0].flags = draw::kMatrixTypeScale;
  stacks.dirtyBits = draw::kMatrixModelview;
  draw::validateTransformState(ctx);
  const draw::DerivedState& derived = draw::derivedState(ctx);
  // The inverse's third row is (0, 0, 1/4): the factor is 4.
  EXPECT_FLOAT_EQ(derived.normalRescale, 4.0f);
  EXPECT_FLOAT_EQ(derived.modelviewProjection.matrices[0].m[10], 4.0f);
  EXPECT_EQ(stacks.dirtyBits & (draw::kMatrixModelview | draw::kMatrixProductStale), 0u);

  setScale(modelview, 8, 8, 8);
  setScale(projection, 3, 3, 3);
  stacks.dirtyBits = draw::kMatrixProjection;
  draw::validateTransformState(ctx);
  EXPECT_FLOAT_EQ(derived.normalRescale, 4.0f) << "no modelview change";
  EXPECT_FLOAT_EQ(derived.modelviewProjection.matrices[0].m[0], 24.0f) << "3 x 8";
  EXPECT_FLOAT_EQ(derived.modelviewProjection.matrices[1].m[0], 1.0f / 24.0f) << "the product's inverse";
}

// The user clip planes are in eye space from the moment they are
// specified: the transform update retires the request while planes are
// enabled and never moves the planes with a later modelview.
TEST_F(DerivedStateOnKernel, ClipPlanesStayWhereTheirSpecificationPutThem) {
  MatrixStackState& stacks = ctx->matrixStacks;
  const float plane[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::memcpy(ctx->builtInSources.clipPlanes[0], plane, sizeof plane);
  setScale(stacks.modelview.top->matrices[0].m, 2, 2, 2);
  struct Case {
    const char* what;
    uint32_t enabled;
    bool requestKept;
  } const cases[] = {
      {"no plane enabled: the request waits", 0, true},
      {"plane 0 enabled: the request is retired", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->raster.clipPlaneEnableMask = c.enabled;
    stacks.dirtyBits = draw::kMatrixModelview | draw::kMatrixClipPlanes;
    draw::validateTransformState(ctx);
    EXPECT_EQ((stacks.dirtyBits & draw::kMatrixClipPlanes) != 0, c.requestKept);
    EXPECT_EQ(std::memcmp(ctx->builtInSources.clipPlanes[0], plane, sizeof plane), 0)
        << "the new modelview does not move the plane";
  }
  ctx->raster.clipPlaneEnableMask = 0;
}

TEST_F(DerivedStateOnKernel, DrawBuffersMapToRenderTargetsWithTheMultisampleRule) {
  Framebuffer window{};
  Framebuffer* saved = ctx->drawFramebuffer;
  ctx->drawFramebuffer = &window;
  const int32_t savedSetting = settings().OGL_enableNonSharedMSAADefaultFbo;
  struct Case {
    const char* what;
    uint32_t attachments;
    int32_t setting;
    int32_t drawBuffer0;
    int32_t target0;
  } cases[] = {
      {"back buffer", 1u << 1, -1, 1, 1},
      {"front buffer only", 1u << 0, -1, 0, 0},
      {"separate multisample colour", (1u << 1) | (1u << 14), -1, 1, 14},
      {"multisample colour not shared", (1u << 1) | (1u << 14), 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.state.attachmentMask = c.attachments;
    settings().OGL_enableNonSharedMSAADefaultFbo = c.setting;
    ctx->colorBuffer.drawBufferCount = 1;
    draw::updateDrawBufferState(ctx);
    EXPECT_EQ(ctx->colorBuffer.drawBufferAttachment[0], c.drawBuffer0);
    EXPECT_EQ(gpu().hardware.renderTargetMap[0], c.target0);
    EXPECT_EQ(gpu().hardware.renderTargetCount, 1u);
    EXPECT_EQ(gpu().hardware.pendingCommand.drawBufferMask, 1u << c.drawBuffer0)
        << "the window slot draw buffer 0 writes";
  }
  // A framebuffer object draws through its own draw buffers: no window
  // draw buffer is in use.
  Framebuffer object{};
  object.name = 3;
  ctx->drawFramebuffer = &object;
  draw::updateDrawBufferState(ctx);
  EXPECT_EQ(gpu().hardware.pendingCommand.drawBufferMask, 0u);
  settings().OGL_enableNonSharedMSAADefaultFbo = savedSetting;
  ctx->drawFramebuffer = saved;
}

// A list equal to the stored one maps nothing (no framebuffer re-check is
// asked for) yet marks the framebuffer as drawing through its own
// per-target state; glDrawBuffer clears that mark. On a single-buffered
// window GL_FRONT_AND_BACK stores the front buffer alone and is recorded
// as GL_FRONT.
TEST_F(DerivedStateOnKernel, ARepeatedListOnlyMarksSeveralDrawBuffers) {
  constexpr uint64_t kMapped = kFlagWordFramebufferCheck | kFlagWordFramebufferRecheck;
  Framebuffer* saved = ctx->drawFramebuffer;
  Framebuffer object{};
  object.name = 3;
  ctx->drawFramebuffer = &object;
  const GLenum list[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  ASSERT_TRUE(setDrawBuffersForFramebuffer(ctx, &object, 2, list));
  EXPECT_EQ(object.state.drawBufferCount, 2u);
  EXPECT_EQ(ctx->flags & kMapped, kMapped);
  object.setMultipleDrawBuffers(false);
  ctx->flags &= ~kMapped;
  ASSERT_TRUE(setDrawBuffersForFramebuffer(ctx, &object, 2, list));
  EXPECT_TRUE(object.hasMultipleDrawBuffers());
  EXPECT_EQ(ctx->flags & kMapped, 0u) << "the same list is not mapped again";
  ASSERT_TRUE(setDrawBufferForFramebuffer(ctx, &object, GL_COLOR_ATTACHMENT1));
  EXPECT_FALSE(object.hasMultipleDrawBuffers());
  EXPECT_EQ(object.state.drawBufferCount, 1u);

  Framebuffer window{};
  window.state.attachmentMask = 1u << 0;
  ctx->drawFramebuffer = &window;
  ASSERT_TRUE(setDrawBufferForFramebuffer(ctx, &window, GL_FRONT_AND_BACK));
  EXPECT_EQ(ctx->colorBuffer.drawBufferCount, 1u);
  EXPECT_EQ(ctx->colorBuffer.drawBuffers[0], GLenum(GL_FRONT_LEFT));
  EXPECT_EQ(window.state.drawBuffer, GLenum(GL_FRONT));
  ctx->drawFramebuffer = saved;
}

// The read buffer of a framebuffer object names its colour attachment;
// only the current read framebuffer's change reaches the pixel operations
// (bits 1 and 2 of the pixel-path word, flag-word bit 32).
TEST_F(DerivedStateOnKernel, AReadBufferChangeReachesThePixelPathOnlyOnTheReadFramebuffer) {
  Framebuffer* saved = ctx->readFramebuffer;
  Framebuffer object{}, other{};
  object.name = 3;
  other.name = 4;
  ctx->readFramebuffer = &object;
  ctx->pixelPathStateWord = 0;
  ctx->flags &= ~kFlagWordFramebufferState;
  ASSERT_TRUE(setReadBufferForFramebuffer(ctx, &other, GL_COLOR_ATTACHMENT2));
  EXPECT_EQ(other.state.readSlot, 2);
  EXPECT_EQ(ctx->pixelPathStateWord, 0u);
  EXPECT_EQ(ctx->flags & kFlagWordFramebufferState, 0u);
  ASSERT_TRUE(setReadBufferForFramebuffer(ctx, &object, GL_NONE));
  EXPECT_EQ(object.state.readSlot, -1);
  EXPECT_EQ(ctx->pixelPathStateWord, 0x6u);
  EXPECT_EQ(ctx->flags & kFlagWordFramebufferState, kFlagWordFramebufferState);
  ctx->pixelPathStateWord = 0;
  EXPECT_FALSE(setReadBufferForFramebuffer(ctx, &object, GL_BACK));
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_OPERATION));
  ctx->errorCode = GL_NO_ERROR;
  EXPECT_EQ(ctx->pixelPathStateWord, 0u) << "a refused mode changes nothing";
  EXPECT_EQ(object.state.readSlot, -1);
  ctx->readFramebuffer = saved;
}

// The drawable is revalidated at the draw's derived-state update while
// flag bit 29 asks for it; a complete window-system draw framebuffer whose
// drawable revalidated has its surfaces prepared again (the flip height is
// the preparation's mark), one whose update failed, or a framebuffer
// object, does not.
TEST_F(DerivedStateOnKernel, ARevalidatedWindowHasItsSurfacesPreparedAgain) {
  const DrawableBindingHooks savedHooks = drawableBindingHooks();
  Framebuffer* saved = ctx->drawFramebuffer;
  struct Case {
    const char* what;
    uint32_t name;
    bool complete;
    bool revalidates;
    bool prepared;
  } const cases[] = {
      {"a window whose drawable revalidated", 0, true, true, true},
      {"a window whose drawable update failed", 0, true, false, false},
      {"an incomplete window", 0, false, true, false},
      {"a framebuffer object", 5, true, true, false},
  };
  static int calls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawableBindingHooks hooks = savedHooks;
    hooks.validateDraw = c.revalidates ? [](GlContext* context) {
      ++calls;
      context->flags &= ~kFlagWordDrawable;
    }
                                       : [](GlContext*) { ++calls; };
    setDrawableBindingHooks(hooks);
    Framebuffer framebuffer{};
    framebuffer.name = c.name;
    framebuffer.state.complete = c.complete ? 1 : 0;
    framebuffer.state.height = 64;
    ctx->drawFramebuffer = &framebuffer;
    framebufferDrawFacts(ctx).flipHeight = -1.0f;
    calls = 0;
    ctx->flags |= kFlagWordDrawable;
    draw::validateDerivedState(ctx);
    EXPECT_EQ(calls, 1) << "the drawable is revalidated once";
    EXPECT_EQ(framebufferDrawFacts(ctx).flipHeight, c.prepared ? 63.0f : -1.0f);
    ctx->flags &= ~kFlagWordDrawable;
    ctx->drawFramebuffer = saved;
  }
  setDrawableBindingHooks(savedHooks);
}

} // namespace
} // namespace qa
