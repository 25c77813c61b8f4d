// Default GL state of a new context and its teardown.
#include "core/context/ContextDefaults.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/FixedFunctionDerivedState.h"
#include "core/arb/FixedFunctionLighting.h"
#include "core/arb/FixedFunctionProgramSelection.h"
#include "core/context/BindingServices.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/IndexedBindingTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qa {
namespace {

// Compatibility-profile enums the core header lacks.
constexpr GLenum kGlModelview = 0x1700;
constexpr GLenum kGlFragmentDepth = 0x8452;
constexpr GLenum kGlSingleColor = 0x81F9;
constexpr GLenum kGlAmbientAndDiffuse = 0x1602;

void set4(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

// Fills the context's own copy first and then runs a hardware hook where that half starts out
// different. The ColorMask and LogicOp hooks concern values that live in the colour-buffer group,
// not in the raster block, so initColorBufferStateDefaults must have run before this. The version
// and the info block must be filled in as well, since both are read here.
void initRasterDefaults(GlContext* ctx) {
  RasterState& r = ctx->raster;
  const ContextInfo& info = ctx->info;
  r.vertexColorClamp = GL_TRUE;
  r.fragmentColorClamp = GL_FIXED_ONLY;
  r.readColorClamp = GL_FIXED_ONLY;
  // The stage key images start without the vertex colour clamp; GL's
  // GL_TRUE reaches them here in the contexts that have the clamp (core
  // profiles and ES clamp no vertex colours).
  if (!ctx->version.gles && !ctx->version.deprecatedRemoved)
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::VertexColorClamp, 1);
  r.fogCoordSource = kGlFragmentDepth;
  r.fogDensity = 1.0f;
  r.fogStart = 0.0f;
  r.fogEnd = 1.0f;
  // 1 / (fogEnd - fogStart) for the range just set: 1 / (1 - 0) = 1. A changed default range needs
  // a matching scale.
  r.fogScale = 1.0f;
  r.fogIndex = 0.0f;
  r.fogMode = kGlExp;
  std::fill(std::begin(r.fogColor), std::end(r.fogColor), 0.0f);
  r.pointSize = 1.0f;
  r.pointSizeMin = 0.0f;
  // The larger of the two upper limits wins: ranges ending at 64 and 255 would give 255.
  r.pointSizeMax = std::max(info.limits.pointSizeRange[1], info.hardwareLimits.pointSizeRange[1]);
  r.pointFadeThreshold = 1.0f;
  // Writes the constant term alone; the default (1, 0, 0) relies on the linear and quadratic terms
  // already being zero in the context's storage.
  r.pointAttenuation[0] = 1.0f;
  r.pointAttenuationOne = 1.0f;
  // Derives the drawn sizes from the point state and the size ranges, so it has to follow the
  // size, limit and attenuation assignments above.
  updateDerivedPointSize(ctx);
  r.pointSpriteOriginLowerLeft = 0;
  r.lineWidth = r.hwLineWidth = r.lineWidthSmooth = 1.0f;
  r.polygonOffsetFactor = r.polygonOffsetUnits = r.polygonOffsetClamp = 0.0f;
  r.provokingVertex = GL_LAST_VERTEX_CONVENTION;
  r.lineStipplePattern = 0xFFFF;
  r.lineStippleRepeat = 1;
  r.polygonModeFront = r.polygonModeBack = GL_FILL;
  r.cullFace = GL_BACK;
  r.frontFace = GL_CCW;
  // All 32 words become 0xFFFFFFFF, a pattern that lets each pixel of a polygon through.
  std::memset(r.polygonStipple, 0xFF, sizeof(r.polygonStipple));
  r.depthFunc = GL_LESS;
  r.depthWriteMask = GL_TRUE;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthWriteEnable, 0);
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthFunc, 0);
  // The hardware half starts with clockwise front faces: GL's
  // counter-clockwise default reaches it here, since glFrontFace skips the
  // value the context already holds.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::FrontFace, 0);
  // Likewise no channel is writable in the hardware half until GL's
  // all-true colour mask reaches it.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ColorMask, 0);
  // The blend entries start with logic-op function 0 (GL_CLEAR); GL's
  // GL_COPY must be there before GL_COLOR_LOGIC_OP is first enabled.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::LogicOp, 0);
  r.depthClearValue = 1.0;
  // Sizes stay 0 x 0 here; the last two values are the depth range, near 0 and far 1.
  for (ViewportRecord& viewport : r.viewports)
    viewport = ViewportRecord{0, 0, 0, 0, 0, 0, 0.0, 1.0};
  r.viewportsInUse = 1;
  // Reads viewport 0's range, so it comes after the loop. From near 0 and far 1 the derived vector
  // is (0, 1, 1, 1): near, far, far - near and the constant 1.
  updateDepthRangeDerived(ctx);
  // A plain assignment, not an OR: it drops whatever the word held, which leaves dithering as the
  // one capability on before the extension test below adds its bit.
  r.enables = CapDither;
  if (info.extensions.enabled[Ext_GL_KHR_blend_equation_advanced_coherent])
    r.enables |= CapBlendAdvancedCoherent;
  // GL_MULTISAMPLE starts enabled, while the sample-coverage and sample-mask bits of the same word
  // start clear.
  r.multisampleEnables = kMultisampleEnableBit;
  // The raster template starts with both Z clip tests off, which is what
  // depth clamping programs; GL starts without clamping.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DepthClamp, 0);
  r.clipPlaneEnableMask = 0;
  std::memset(r.unitTargetEnables, 0, sizeof(r.unitTargetEnables));
  // Filling the signed bytes with 0xFF makes each of them -1, the "no target" value; 0 would not
  // mean none.
  std::memset(r.unitEffectiveTarget, -1, sizeof(r.unitEffectiveTarget));
  r.anyUnitEnabled = 0;
  // Covers the separate-face records as well as front and back, so switching between the two forms
  // finds the same defaults. The first and last values are the compare mask and the write mask,
  // both all ones.
  for (StencilRecord& stencil : r.stencil)
    stencil = StencilRecord{0xFFFFFFFFu, GL_ALWAYS, 0, GL_KEEP, GL_KEEP, GL_KEEP, 0xFFFFFFFFu};
  r.activeStencilFace = 0;
  r.stencilClearValue = 0;
  RasterPosition& pos = r.rasterPos;
  pos.valid = 1;
  pos.windowX = pos.windowY = pos.windowZ = 0;
  pos.clipW = 1;
  pos.distance = 0;
  set4(pos.colour, 1, 1, 1, 1);
  set4(pos.secondaryColour, 0, 0, 0, 1);
  pos.colorIndex = 1;
  for (auto& coord : pos.texCoords)
    set4(coord, 0, 0, 0, 1);
}

void initHintDefaults(HintScissorState& h) {
  for (GLenum& hint : h.hints)
    hint = GL_DONT_CARE;
  std::memset(h.scissor, 0, sizeof(h.scissor));
  h.sampleCoverageValue = 1.0f;
  h.coverageMaskWord = 0xFFFF;
  h.sampleMask = 0xFFFFFFFFu;
  h.sampleCoverageInvert = 0;
  h.derivedColorWrite = 1;
  h.derivedBlend = 0;
}

/// A light as every light starts, light 0's colours apart.
LightRecord initialLight() {
  // Zeroing first gives the members not set below, lightBit and the light products, a known value.
  // The caller gives each copy its own lightBit. The derived members are written as constants, so
  // a changed source value needs its derived ones changed by hand.
  LightRecord light = {};
  set4(light.ambient, 0, 0, 0, 1);
  set4(light.diffuse, 0, 0, 0, 1);
  set4(light.specular, 0, 0, 0, 1);
  // w = 0 marks a directional light, which is why initLightingDefaults can set the whole
  // directional mask.
  set4(light.positionNormalized, 0, 0, 1, 0);
  set4(light.eyePosition, 0, 0, 1, 0);
  // Constant, linear and quadratic attenuation, then spot exponent 0. The two members derived from
  // them below follow: linear + quadratic = 0 + 0, and 1 / constant = 1 / 1.
  set4(light.attenuation, 1, 0, 0, 0);
  // The fourth component is the cosine of the cut-off: cos(180 degrees) = -1, in step with
  // spotCutoff below.
  set4(light.spotDirectionNormalized, 0, 0, -1, -1);
  set4(light.eyeSpotDirection, 0, 0, -1, -1);
  set4(light.directionToLight, 0, 0, 1, 1);
  // Unit vector of directionToLight + (0, 0, 1): (0, 0, 1) + (0, 0, 1) = (0, 0, 2), which
  // normalises to (0, 0, 1).
  set4(light.halfVector, 0, 0, 1, 1);
  light.isSpotLight = 0;
  light.spotCutoff = 180.0f;
  light.linearPlusQuadratic = 0.0f;
  light.inverseConstantAttenuation = 1.0f;
  return light;
}

// The four colours go through setMaterialParameter, the same entry that later material changes can
// use, with face 0 for front and 1 for back. Shininess and the colour indexes are written straight
// into the record.
void initMaterialDefaults(GlContext* ctx) {
  struct Initial {
    uint32_t property;
    float values[4];
  };
  static constexpr Initial kInitialMaterial[] = {
      {MaterialAmbient, {0.2f, 0.2f, 0.2f, 1.0f}},
      {MaterialDiffuse, {0.8f, 0.8f, 0.8f, 1.0f}},
      {MaterialSpecular, {0, 0, 0, 1}},
      {MaterialEmission, {0, 0, 0, 1}},
  };
  for (uint32_t face = 0; face < 2; ++face) {
    for (const Initial& initial : kInitialMaterial)
      setMaterialParameter(ctx, face, initial.property, initial.values);
    MaterialRecord& material = ctx->raster.materials[face];
    material.shininess = 0;
    material.shininessTail[0] = material.shininessTail[1] = 0;
    material.shininessTail[2] = 1;
    // Ambient 0, specular 1, diffuse 1, in the record's order.
    material.colorIndexes[0] = 0;
    material.colorIndexes[1] = 1;
    material.colorIndexes[2] = 1;
  }
}

void initLightingDefaults(GlContext* ctx) {
  LightingState& l = ctx->lighting;
  set4(l.modelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
  l.localViewer = 0;
  l.twoSided = 0;
  l.colorControl = kGlSingleColor;
  // Runs before the dirty words are set, so their final value does not depend on what
  // setMaterialParameter marks.
  initMaterialDefaults(ctx);
  const LightRecord light = initialLight();
  for (uint32_t i = 0; i < kLightCount; ++i) {
    l.lights[i] = light;
    // The struct copy above sets lightBit to 0, so the bit goes in afterwards; light 3 gets 1 << 3
    // = 8.
    l.lights[i].lightBit = 1u << i;
  }
  // Light 0 alone starts with white diffuse and specular. This must follow the loop, which
  // overwrites the whole record.
  set4(l.lights[0].diffuse, 1, 1, 1, 1);
  set4(l.lights[0].specular, 1, 1, 1, 1);
  l.directionalLightMask = ~0u;
  // Marks the products of both faces and the scene colours stale. The records hold zeros until the
  // draw-time update computes them, so a clear bit here would leave a light contributing nothing.
  l.frontProductsDirty = l.backProductsDirty = ~0u;
  l.lightPositionDirty = l.lightSpotDirty = ~0u;
  l.lightingChangeFlags = ~0u;
  l.colorMaterialFace = GL_FRONT_AND_BACK;
  l.colorMaterialMode = kGlAmbientAndDiffuse;
  // Face index 2 means both faces and restates GL_FRONT_AND_BACK, just as the property below
  // restates the mode. Each pair must change together.
  l.colorMaterialFaceIndex = 2;
  l.colorMaterialProperty = MaterialAmbientAndDiffuse;
  l.shadeModel = kGlSmooth;
  // The fragment key starts with GL's smooth shading, so that a first
  // glShadeModel(GL_SMOOTH) asks for no other fragment variant.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::ShadeModel, 0);
}

constexpr uint32_t kInitialImmediateLimit = 0x7FFFFFFF;

constexpr float kCoarseFragmentParamDefaults[9] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f,
                                                   0.0f, 0.0f, 256.0f, 1.0f};
constexpr GLenum kCoarseFragmentModeDefault = 0x8576;

// Default control point of each evaluator target, in target order: COLOR_4,
// INDEX, NORMAL, TEXTURE_COORD_1 to _4, VERTEX_3, VERTEX_4.
struct EvaluatorDefault {
  // How many leading floats of value count; the rest of the array is zero padding that
  // newControlPoints does not copy.
  uint32_t components;
  float value[4];
};

constexpr EvaluatorDefault kEvaluatorDefaults[kEvaluatorTargetCount] = {
    {4, {1, 1, 1, 1}}, {1, {1}},       {3, {0, 0, 1}},    {1, {0}},          {2, {0, 0}},
    {3, {0, 0, 0}},    {4, {0, 0, 0, 1}}, {3, {0, 0, 0}}, {4, {0, 0, 0, 1}},
};

// Matrix dirty bits of each stack.
constexpr uint32_t kModelviewDirtyBits = 1u << 0 | 1u << 3;
constexpr uint32_t kProjectionDirtyBit = 1u << 1;
constexpr uint32_t kInternalDirtyBit = 1u << 2;
// Program stacks take bits 4 to 11 and texture stacks bits 16 to 23, eight of each. More than
// twelve program stacks would run into the texture bits.
constexpr uint32_t kFirstProgramDirtyBit = 4;
constexpr uint32_t kFirstTextureDirtyBit = 16;

void setIdentity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Order-1 maps have a single control point, so the array holds exactly components floats: 16 bytes
// for COLOR_4, 4 for INDEX. The map record owns the result, which is null when malloc fails.
float* newControlPoints(const EvaluatorDefault& target) {
  float* points = static_cast<float*>(std::malloc(target.components * sizeof(float)));
  if (points)
    std::memcpy(points, target.value, target.components * sizeof(float));
  return points;
}

// False when a control-point array cannot be allocated.
bool initEvaluators(EvaluatorState& state) {
  for (uint32_t i = 0; i < kEvaluatorTargetCount; ++i) {
    const EvaluatorDefault& target = kEvaluatorDefaults[i];
    state.map1[i] = EvaluatorMap1{1, 0.0f, 1.0f, target.components, nullptr, 1.0f};
    state.map2[i] = EvaluatorMap2{1, 1, 0.0f, 1.0f, 0.0f, 1.0f, target.components, nullptr, 1.0f, 1.0f};
    state.map1[i].points = newControlPoints(target);
    state.map2[i].points = newControlPoints(target);
    // Stops at the first failure and leaves the grids and caches unset. Arrays already made stay
    // in their records, where destroyContextStateDefaults frees them; a null partner is no problem
    // for free.
    if (!state.map1[i].points || !state.map2[i].points)
      return false;
  }
  state.grid1 = EvaluatorGrid{0.0f, 1.0f, 1, 1.0f};
  state.grid2[0] = state.grid2[1] = EvaluatorGrid{0.0f, 1.0f, 1, 1.0f};
  for (EvaluationCache& cache : state.caches) {
    cache = EvaluationCache{};
    // An order-1 map has one basis function, the constant 1. The valid flag stays 0, so the entry
    // does not pass for a real evaluation.
    cache.coefficients[0] = 1.0f;
  }
  initBinomialTable();
  return true;
}

// Gives each stack its dirty bits and its storage. initMatrixStack leaves dirtyBit alone, so the
// two can be set in either order.
void initMatrixStacks(GlContext* ctx) {
  MatrixStackState& stacks = ctx->matrixStacks;
  stacks.modelview.dirtyBit = kModelviewDirtyBits;
  stacks.projection.dirtyBit = kProjectionDirtyBit;
  stacks.internal.dirtyBit = kInternalDirtyBit;
  uint32_t dirty = kModelviewDirtyBits | kProjectionDirtyBit | kInternalDirtyBit;
  initMatrixStack(ctx, stacks.modelview, kModelviewStackDepth);
  initMatrixStack(ctx, stacks.projection, kProjectionStackDepth);
  for (uint32_t i = 0; i < kProgramMatrixStackCount; ++i) {
    stacks.program[i].dirtyBit = 1u << (kFirstProgramDirtyBit + i);
    dirty |= stacks.program[i].dirtyBit;
    initMatrixStack(ctx, stacks.program[i], kProgramMatrixStackDepth);
  }
  for (uint32_t i = 0; i < kTextureMatrixStackCount; ++i) {
    stacks.texture[i].dirtyBit = 1u << (kFirstTextureDirtyBit + i);
    dirty |= stacks.texture[i].dirtyBit;
    initMatrixStack(ctx, stacks.texture[i], kTextureMatrixStackDepth);
  }
  initMatrixStack(ctx, stacks.internal, kInternalStackDepth);
  // Declares each stack changed, so nothing derived from a matrix counts as current yet. The bits
  // add up to 0xF | 0xFF0 | 0xFF0000 = 0xFF0FFF.
  stacks.dirtyBits = dirty;
  stacks.matrixMode = kGlModelview;
  // Has to agree with matrixMode: the pointer is the stack that the mode names.
  stacks.current = &stacks.modelview;
  stacks.clipOrigin = GL_LOWER_LEFT;
  stacks.clipDepthMode = GL_NEGATIVE_ONE_TO_ONE;
}

// top points into the entries array, so there is one allocation to free. Clearing both pointers
// turns a repeated call into a free of null.
void freeMatrixStack(MatrixStack& stack) {
  std::free(stack.entries);
  stack.entries = stack.top = nullptr;
}

// Both pointers are taken by reference so that the owner's copies end up null. A null stack, from
// a failed allocation or an earlier call, is skipped.
void freeAttributeStack(GlContext* ctx, AttribStackRecord**& stack, AttribStackRecord**& top) {
  if (!stack)
    return;
  // top is one past the newest record, and records go newest first. With two pushed, record starts
  // at stack + 2 and the body sees slots 1 and 0; with none pushed the body does not run. Each
  // release frees its own record, leaving just the array for the free below.
  for (AttribStackRecord** record = top; record-- > stack;)
    if (*record)
      (*record)->release(ctx, *record);
  std::free(stack);
  stack = top = nullptr;
}

// calloc leaves each slot null, which freeAttributeStack tests for. A top equal to its base means
// empty. All three allocations are tried before the check, so several failures record one error
// and the null arrays are left for teardown to skip.
void allocateStacks(GlContext* ctx) {
  AttributeStacks& attributes = ctx->attributeStacks;
  attributes.server =
      static_cast<AttribStackRecord**>(std::calloc(kAttributeStackDepth, sizeof(AttribStackRecord*)));
  attributes.serverTop = attributes.server;
  attributes.client =
      static_cast<AttribStackRecord**>(std::calloc(kAttributeStackDepth, sizeof(AttribStackRecord*)));
  attributes.clientTop = attributes.client;
  SelectionState& selection = ctx->selection;
  selection.nameStackBase = static_cast<uint32_t*>(std::calloc(kSelectionNameCapacity, sizeof(uint32_t)));
  selection.nameStackTop = selection.nameStackBase;
  if (!attributes.server || !attributes.client || !selection.nameStackBase)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

// The numbered buffer binding points go, the default vertex array object
// becomes current again and every buffer binding of a non-default buffer is
// let go, so the buffers' references are back with their tables before the
// tables go.
void unbindObjects(GlContext* ctx) {
  destroyIndexedBufferBindings(ctx);
  getVertexArrayForBind(ctx, 0);
  for (uint32_t target = 0; target < kBufferTargetCount; ++target) {
    BufferObject* buffer = boundBuffer(ctx, target);
    // Buffer 0 is the default object that an unbind would put back, so only a named buffer needs
    // letting go.
    if (buffer && buffer->name != 0)
      bindBufferCore(ctx, target, 0);
  }
}

} // namespace

// The tests are in order of precedence. With multisampling and CapPointSmooth both on the result
// is 1; adding CapPointSprite makes it 0.
void updatePointRasterMode(GlContext* ctx, bool multisampled) {
  RasterState& raster = ctx->raster;
  const ContextVersion& version = ctx->version;
  uint32_t pointMode = 0;
  if ((raster.enables & CapPointSprite) || version.deprecatedRemoved)
    pointMode = 0;
  else if (multisampled)
    pointMode = 1;
  else if (raster.enables & CapPointSmooth)
    pointMode = 2;
  // The hook runs only when the mode changes, and after the store, because the call itself carries
  // no mode.
  if (pointMode != raster.pointRasterMode) {
    raster.pointRasterMode = pointMode;
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::PointSize, 0);
  }
}

// Unlike points, lines take the multisampled mode whatever the context version; the version fields
// matter only for smooth lines.
void updateLineRasterMode(GlContext* ctx, bool multisampled) {
  RasterState& raster = ctx->raster;
  const ContextVersion& version = ctx->version;
  uint32_t lineMode = 0;
  if (multisampled)
    lineMode = 1;
  else if ((raster.enables & CapLineSmooth) && !version.core32 && !version.forwardCompat30 && !version.gles)
    lineMode = 2;
  if (lineMode != raster.lineRasterMode) {
    raster.lineRasterMode = lineMode;
    hardwareContextOps().updateHwState(ctx, HwStateUpdate::LineWidth, 0);
  }
}

void updatePointAndLineRasterModes(GlContext* ctx, bool multisampled) {
  updatePointRasterMode(ctx, multisampled);
  updateLineRasterMode(ctx, multisampled);
}

void initColorBufferStateDefaults(ColorBufferState& group) {
  // Zeroes the whole group, so it must stay first. Members not named below, such as the blend
  // enable mask and the clear colour, get their 0 from here.
  group = ColorBufferState();
  group.alphaFunc = GL_ALWAYS;
  for (uint32_t i = 0; i < kDrawBufferCount; ++i) {
    // With factors ONE and ZERO and the ADD equation the result is source x 1 + destination x 0,
    // the source unchanged.
    group.blendSrcRgb[i] = group.blendSrcAlpha[i] = GL_ONE;
    group.blendDstRgb[i] = group.blendDstAlpha[i] = GL_ZERO;
    group.blendEquationRgb[i] = group.blendEquationAlpha[i] = GL_FUNC_ADD;
    std::memset(group.colorMask[i], 1, sizeof(group.colorMask[i]));
    group.drawBuffers[i] = GL_NONE;
    group.resolvedDrawBuffers[i] = GL_NONE;
    group.drawBufferAttachment[i] = -1;
  }
  group.logicOp = GL_COPY;
  group.coarseFragmentMode = kCoarseFragmentModeDefault;
  // The size is the destination's, so the defaults table must have at least as many floats as
  // coarseFragmentParams.
  std::memcpy(group.coarseFragmentParams, kCoarseFragmentParamDefaults,
              sizeof(group.coarseFragmentParams));
  group.drawBufferCount = 1;
  group.writtenBufferMask = 0;
  group.readBufferIndex = 0;
}

// Does not free an earlier array, so a stack that has one must go through freeMatrixStack first.
// An entry is four matrices of 64 bytes plus a 4-byte flag word, 272 bytes; the 32 modelview
// entries take 8704.
void initMatrixStack(GlContext* ctx, MatrixStack& stack, uint32_t depth) {
  stack.entries = static_cast<MatrixStackEntry*>(std::malloc(depth * sizeof(MatrixStackEntry)));
  if (!stack.entries) {
    stack.top = nullptr;
    stack.depth = 0;
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  stack.depth = depth;
  stack.entrySize = sizeof(MatrixStackEntry);
  stack.top = stack.entries;
  // Only the first entry is initialised. The others hold indeterminate malloc contents, so a push
  // has to fill its entry before anything reads it.
  for (auto& matrix : stack.top->matrices) {
    setIdentity(matrix.m);
    matrix.flags = 0;
  }
}

// Expects the hardware half to exist already, since the raster and lighting steps call its hooks.
// A failed allocation records an error and the remaining steps still run, so the caller must look
// at the GL error to learn of it.
void initContextStateDefaults(GlContext* ctx) {
  ctx->flags = kInitialFlagWord;
  ctx->derivedStateMask = kInitialDerivedStateMask;
  ctx->beginGateMask = kInitialBeginGateMask;
  ctx->drawGateMask = kInitialDrawGateMask;
  ctx->computeGateMask = kInitialComputeGateMask;
  ctx->immediateLimit = kInitialImmediateLimit;
  initRasterDefaults(ctx);
  ctx->renderMode = kRenderModeRender;
  initHintDefaults(ctx->hints);
  ctx->defaultInstanceCount = 1;
  if (!initEvaluators(ctx->evaluators))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  initLightingDefaults(ctx);
  initMatrixStacks(ctx);
  ctx->vertexArrayBindings = VertexArrayBindings{};
  initPixelTransferDefaults(ctx);
  initArbProgramState(ctx);
  // Every vertex buffer binding starts on the name-0 buffer object.
  createDefaultBufferObject(ctx);
  createDefaultVertexArray(ctx);
  initIndexedBufferBindings(ctx);
  initTextureState(ctx);
  allocateStacks(ctx);
}

// Copes with a context whose allocations partly failed: free accepts null and the attribute stacks
// are skipped when null. The object steps still work through ctx, so the context itself must be
// intact until this returns.
void destroyContextStateDefaults(GlContext* ctx) {
  EvaluatorState& evaluators = ctx->evaluators;
  for (uint32_t i = 0; i < kEvaluatorTargetCount; ++i) {
    std::free(evaluators.map1[i].points);
    std::free(evaluators.map2[i].points);
    evaluators.map1[i].points = evaluators.map2[i].points = nullptr;
  }
  MatrixStackState& stacks = ctx->matrixStacks;
  freeMatrixStack(stacks.modelview);
  freeMatrixStack(stacks.projection);
  for (MatrixStack& stack : stacks.texture)
    freeMatrixStack(stack);
  for (MatrixStack& stack : stacks.program)
    freeMatrixStack(stack);
  freeMatrixStack(stacks.internal);
  // Pushed records hold texture and buffer references: they go while the
  // objects' tables are still there.
  AttributeStacks& attributes = ctx->attributeStacks;
  freeAttributeStack(ctx, attributes.server, attributes.serverTop);
  freeAttributeStack(ctx, attributes.client, attributes.clientTop);
  unbindObjects(ctx);
  destroyDefaultVertexArrays(ctx);
  releasePixelTransferDefaults(ctx);
  // An optional callback: it is null unless something set it on this context.
  if (ctx->releaseConverterChain)
    ctx->releaseConverterChain(ctx);
  flushGeneratedProgramCaches(ctx);
  destroyDefaultArbPrograms(ctx);
  destroyTextureState(ctx);
  releaseSamplerBindings(ctx);
  std::free(ctx->selection.nameStackBase);
  ctx->selection.nameStackBase = ctx->selection.nameStackTop = nullptr;
}

} // namespace qa
