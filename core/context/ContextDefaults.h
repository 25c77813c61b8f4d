// The default GL state of a new context, and its teardown.
//
// The constructor fills the colour-buffer group (initColorBufferStateDefaults);
// creation loads everything else once the command buffer exists
// (initContextStateDefaults). The values that the GL state tables leave to
// the implementation, the driver's own words and the allocations are fixed
// here; destroyContextStateDefaults undoes the allocations.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

constexpr uint32_t kDrawBufferCount = 8;
constexpr uint32_t kViewportCount = 16;
constexpr uint32_t kLightCount = 8;
constexpr uint32_t kHintCount = 9;
/// The slot of GL_TEXTURE_COMPRESSION_HINT in HintScissorState::hints,
/// which the block encoders read.
constexpr uint32_t kTextureCompressionHintSlot = 6;
constexpr uint32_t kTextureUnitCount = 192;
constexpr uint32_t kRasterTexCoordCount = 8;

/// Bits of the main capability enable word that the context layer reads.
enum CapabilityBit : uint64_t {
  CapDither = 1ull << 0,
  CapBlendAdvancedCoherent = 1ull << 1,
  CapPointSprite = 1ull << 2,
  CapPointSmooth = 1ull << 3,
  CapLineSmooth = 1ull << 4,
  CapSampleAlphaToCoverage = 1ull << 5,
  CapSampleAlphaToOne = 1ull << 6,
  CapAlphaTest = 1ull << 7,
  CapDepthTest = 1ull << 8,
  CapStencilTest = 1ull << 9,
  CapStencilTestTwoSide = 1ull << 10,
  CapDepthClamp = 1ull << 11,
  CapDepthClampNear = 1ull << 12,
  CapDepthClampFar = 1ull << 13,
  CapColorLogicOp = 1ull << 14,
  CapCullFace = 1ull << 15,
  CapFog = 1ull << 16,
  CapRasterizerDiscard = 1ull << 17,
  CapSampleShading = 1ull << 18,
  CapConservativeRaster = 1ull << 19,
  CapPolygonOffsetFill = 1ull << 20,
  CapLineStipple = 1ull << 21,
  CapPolygonStipple = 1ull << 22,
  CapFramebufferSrgb = 1ull << 23,
  CapColorMaterial = 1ull << 24,
  CapLighting = 1ull << 25,
  CapNormalize = 1ull << 26,
  CapColorSum = 1ull << 27,
  CapCubeMapSeamless = 1ull << 28,
  /// Some viewport has its scissor test on.
  CapScissorTest = 1ull << 29,
  // Capabilities with no state of their own beyond their enable.
  CapIndexLogicOp = 1ull << 30,
  CapPolygonSmooth = 1ull << 31,
  CapAutoNormal = 1ull << 32,
  CapPolygonOffsetPoint = 1ull << 33,
  CapPolygonOffsetLine = 1ull << 34,
  CapRescaleNormal = 1ull << 35,
  /// GL_CULL_VERTEX_EXT: glIsEnabled answers it, but glEnable accepts no
  /// such capability, so nothing sets it.
  CapCullVertex = 1ull << 36,
};

/// The bit of the multisample enable word for GL_MULTISAMPLE.
constexpr uint32_t kMultisampleEnableBit = 1u << 0;
/// Its bits for GL_SAMPLE_COVERAGE and GL_SAMPLE_MASK.
constexpr uint32_t kSampleCoverageEnableBit = 1u << 1;
constexpr uint32_t kSampleMaskEnableBit = 1u << 2;

/// One face's material.
struct MaterialRecord {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float emission[4];
  float shininess;
  /// 0, 0, 1: program bindings read (shininess, 0, 0, 1) here.
  float shininessTail[3];
  /// Ambient, specular and diffuse index, in this order (GL_COLOR_INDEXES
  /// names them ambient, diffuse, specular).
  float colorIndexes[3];
  /// emission + ambient x the light model's ambient, the diffuse alpha;
  /// written only by the draw-time light-product update.
  float sceneColor[4];
  float diffuseAlpha;
};

struct StencilRecord {
  uint32_t valueMask;
  GLenum func;
  int32_t ref;
  GLenum fail;
  GLenum depthFail;
  GLenum depthPass;
  uint32_t writeMask;
};

struct ViewportRecord {
  float x, y, clampedX, clampedY, width, height;
  double nearZ, farZ;
};

/// The current raster position (glRasterPos, glWindowPos) with what the
/// pixel operations take from it.
struct RasterPosition {
  uint8_t valid;
  /// Window coordinates; z is a depth within the depth range.
  float windowX, windowY, windowZ;
  /// The clip w of the last valid glRasterPos; 1 after glWindowPos.
  float clipW;
  /// The fog distance.
  float distance;
  float colour[4];
  float secondaryColour[4];
  float colorIndex;
  float texCoords[kRasterTexCoordCount][4];
};

/// GL_CURRENT_RASTER_POSITION's component \p i: x, y, z, then clip w.
inline float rasterPositionComponent(const RasterPosition& pos, int32_t i) {
  const float components[4] = {pos.windowX, pos.windowY, pos.windowZ, pos.clipW};
  return components[i];
}

/// Region 5: fixed-function and rasterisation state.
struct alignas(64) RasterState {
  /// Front and back.
  MaterialRecord materials[2];
  GLenum vertexColorClamp;
  GLenum fragmentColorClamp;
  GLenum readColorClamp;
  RasterPosition rasterPos;
  GLenum fogCoordSource;
  float fogDensity, fogStart, fogEnd;
  /// 1 / (fogEnd - fogStart), 0 while the two are equal.
  float fogScale;
  /// GL_FOG_INDEX, kept for its query: an RGBA context does not fog by it.
  float fogIndex;
  /// GL_LINEAR, GL_EXP or GL_EXP2, and GL_FOG_COLOR.
  GLenum fogMode;
  float fogColor[4];
  float pointSize, pointSizeMin, pointSizeMax, pointFadeThreshold;
  float pointAttenuation[3];
  /// 1: program bindings read (constant, linear, quadratic, 1) here.
  float pointAttenuationOne;
  /// The sizes points are drawn with, from the point state and the size
  /// ranges (updateDerivedPointSize), and 1 / (3 x the smooth size) with
  /// its negation.
  float smoothPointSize;
  int32_t aliasedPointSize;
  float pointSizeReciprocal[2];
  /// GL_POINT_SPRITE_COORD_ORIGIN: 1 GL_LOWER_LEFT, 0 GL_UPPER_LEFT.
  uint8_t pointSpriteOriginLowerLeft;
  float lineWidth;
  /// The width rounded to whole pixels within the aliased range.
  float hwLineWidth;
  /// The width within the smooth range, rounded to its granularity.
  float lineWidthSmooth;
  /// glPolygonOffset's slope factor and constant; the clamp (0: none) of
  /// glPolygonOffsetClampEXT.
  float polygonOffsetFactor, polygonOffsetUnits, polygonOffsetClamp;
  /// GL_FIRST_VERTEX_CONVENTION or GL_LAST_VERTEX_CONVENTION.
  GLenum provokingVertex;
  uint16_t lineStipplePattern;
  int32_t lineStippleRepeat;
  GLenum polygonModeFront, polygonModeBack;
  GLenum cullFace, frontFace;
  uint32_t polygonStipple[32];
  GLenum depthFunc;
  uint8_t depthWriteMask;
  double depthClearValue;
  /// Front, back and the two records of the separate-face forms.
  StencilRecord stencil[4];
  uint32_t activeStencilFace;
  int32_t stencilClearValue;
  ViewportRecord viewports[kViewportCount];
  /// The records glViewport and the non-indexed depth-range setters write:
  /// 1 until an indexed viewport setter switches the context to all
  /// sixteen, for good.
  uint32_t viewportsInUse;
  /// Viewport 0's depth range for program state bindings, in single
  /// precision: near, far, far - near (of the rounded values) and 1.
  float depthRangeDerived[4];
  /// Groups of vertex- and fragment-program state that changed (0x200 the
  /// depth range, 0x80000 the clip planes) since the program constants were
  /// last derived.
  uint32_t vertexProgramStateChanges;
  uint32_t fragmentProgramStateChanges;
  /// CapabilityBit values and the capabilities of other subsystems.
  uint64_t enables;
  uint32_t multisampleEnables;
  /// Bit i: user clip plane (clip distance) i is enabled.
  uint32_t clipPlaneEnableMask;
  /// The evaluator maps enabled: bit (cap - GL_MAP1_COLOR_4) and bit
  /// (cap - GL_MAP2_COLOR_4).
  uint32_t map1EnableMask, map2EnableMask;
  /// The hardware depth offset is on: it follows GL_POLYGON_OFFSET_FILL
  /// alone.
  uint8_t depthOffsetEnabled;
  /// Fixed-function texture-target enables of each unit: 1 1D, 2 2D, 4
  /// rectangle, 8 3D, 16 cube map, 32 external.
  uint8_t unitTargetEnables[kTextureUnitCount];
  /// The unit's effective target; -1 none.
  int8_t unitEffectiveTarget[kTextureUnitCount];
  uint8_t anyUnitEnabled;
  /// 0, 1 multisample or 2 smooth; derived at creation, by the enables and
  /// by the draw-time framebuffer validation.
  uint32_t pointRasterMode;
  uint32_t lineRasterMode;
  /// The draw framebuffer has an integer colour attachment: smooth lines
  /// are drawn without hardware antialiasing.
  uint8_t lineAntialiasingOff;
};

/// Region 7: hints, scissor boxes and sample coverage.
struct HintScissorState {
  GLenum hints[kHintCount];
  int32_t scissor[kViewportCount][4];
  /// Bit i: the scissor test of viewport i is on.
  uint32_t scissorEnableMask;
  float sampleCoverageValue;
  uint32_t coverageMaskWord;
  uint32_t sampleMask;
  uint8_t sampleCoverageInvert;
  uint8_t derivedColorWrite;
  uint8_t derivedBlend;
  uint8_t drawMultisampled;
  uint32_t drawSampleCount;
  float minSampleShading;
};

/// Products of a light with the materials, in LightRecord::lightProducts.
enum LightProduct : uint32_t {
  FrontAmbientProduct = 0,
  FrontDiffuseProduct,
  FrontSpecularProduct,
  BackAmbientProduct,
  BackDiffuseProduct,
  BackSpecularProduct,
  LightProductCount,
};

/// One light source, with what derives from each value alone; the eye-space
/// values use the modelview matrix of the moment the value was given.
struct LightRecord {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  /// (x/w, y/w, z/w, 1) of the eye-space position, or (x, y, z, 0) for a
  /// directional light.
  float positionNormalized[4];
  /// modelview x position, as transformed.
  float eyePosition[4];
  /// Constant, linear and quadratic attenuation, then the spot exponent.
  float attenuation[4];
  /// Unit eye-space spot direction, then the cosine of the cut-off.
  float spotDirectionNormalized[4];
  /// The eye-space spot direction as transformed, then the cosine again.
  float eyeSpotDirection[4];
  /// Unit vector of positionNormalized's xyz, then 1.
  float directionToLight[4];
  /// Unit vector of directionToLight + (0, 0, 1), then 1.
  float halfVector[4];
  uint8_t isSpotLight;
  /// Degrees.
  float spotCutoff;
  float linearPlusQuadratic;
  /// 1 / constant attenuation; 0 while the constant attenuation is 0.
  float inverseConstantAttenuation;
  uint32_t lightBit;
  /// Written only by the draw-time light-product update.
  float lightProducts[LightProductCount][4];
};

/// Bit 16 of the light-product dirty words: the face's scene colour.
constexpr uint32_t kSceneColorDirtyBit = 1u << 16;
/// Bits of lightingChangeFlags.
constexpr uint32_t kLightingAmbientOrEmissionChanged = 1u << 24;
constexpr uint32_t kLightingShininessChanged = 1u << 25;

/// Region 10: lighting.
struct LightingState {
  GLenum colorMaterialFace;
  GLenum colorMaterialMode;
  /// The selection as setMaterialParameter's face (0 front, 1 back, 2
  /// both) and property index.
  uint32_t colorMaterialFaceIndex;
  uint32_t colorMaterialProperty;
  GLenum shadeModel;
  float modelAmbient[4];
  uint8_t localViewer;
  uint8_t twoSided;
  /// GL_SINGLE_COLOR or GL_SEPARATE_SPECULAR_COLOR.
  GLenum colorControl;
  LightRecord lights[kLightCount];
  /// Bit i: GL_LIGHT0 + i is enabled.
  uint32_t lightEnableMask;
  /// Bit n: light n is directional (its eye-space w is 0).
  uint32_t directionalLightMask;
  /// Bits 0-7: light n's products with that face are stale; bit 16
  /// (kSceneColorDirtyBit): the face's scene colour is.
  uint32_t frontProductsDirty;
  uint32_t backProductsDirty;
  /// Bit n: light n's position, or its spot exponent or cut-off, changed.
  uint32_t lightPositionDirty;
  uint32_t lightSpotDirty;
  /// kLightingAmbientOrEmissionChanged, kLightingShininessChanged.
  uint32_t lightingChangeFlags;
};

/// glRenderMode's GL_RENDER: the render mode in which drawing and clearing
/// reach the framebuffer.
constexpr GLenum kRenderModeRender = 0x1C00;

/// How much of a draw buffer its colour mask lets through, counting alpha
/// only when the draw framebuffer has alpha bits.
enum class ColorMaskClass : uint32_t {
  EveryChannel = 0,
  SomeChannels = 1,
  NoChannel = 2,
};

/// Region 6: colour-buffer and fragment-operation state.
struct ColorBufferState {
  GLenum alphaFunc;
  float alphaRef;
  GLenum blendSrcRgb[kDrawBufferCount];
  GLenum blendDstRgb[kDrawBufferCount];
  GLenum blendSrcAlpha[kDrawBufferCount];
  GLenum blendDstAlpha[kDrawBufferCount];
  GLenum blendEquationRgb[kDrawBufferCount];
  GLenum blendEquationAlpha[kDrawBufferCount];
  /// Bit i: GL_BLEND enabled for draw buffer i.
  uint8_t blendEnableMask;
  /// The factors were last set for every draw buffer at once; the last
  /// blend-function call of a desktop context named a second-source factor.
  uint8_t blendFuncUniform;
  uint8_t dualSourceBlendUsed;
  /// The last equation call named an advanced equation: the stored
  /// equations read as advanced ones, for every draw buffer at once.
  uint8_t advancedBlendActive;
  GLenum logicOp;
  float clearColor[4];
  /// glClearAccum's values, each clamped to [-1, 1].
  float accumClearValue[4];
  /// The colour-index clear value and write mask, kept for the queries:
  /// no rendering path uses colour indexes.
  float indexClearValue;
  uint32_t indexWriteMask;
  /// The integer clear colour's four words, signed or unsigned as the
  /// last call wrote them.
  uint32_t integerClearColor[4];
  float blendColor[4];
  /// Vendor coarse-fragment parameter 0x9504.
  GLenum coarseFragmentMode;
  /// Float parameters 0x9505 to 0x950D.
  float coarseFragmentParams[9];
  uint8_t colorMask[kDrawBufferCount][4];
  /// Per draw buffer, set with the mask: the draw framebuffer's channel
  /// bit masks of the enabled channels (alpha only when the framebuffer
  /// has alpha bits), and the class the clear paths and spans read.
  uint32_t colorWriteBits[kDrawBufferCount];
  ColorMaskClass colorMaskClass[kDrawBufferCount];
  /// Per draw buffer: the window format's channel bits its colour mask
  /// lets through.
  uint32_t pixelWriteMask[kDrawBufferCount];
  GLenum drawBuffers[kDrawBufferCount];
  GLenum resolvedDrawBuffers[kDrawBufferCount];
  /// Attachment each draw buffer writes; -1 none.
  int32_t drawBufferAttachment[kDrawBufferCount];
  uint32_t drawBufferCount;
  /// Of the current draw framebuffer's mapped list: bit r for each
  /// render-target index r in use, and the number of slots.
  uint32_t activeRenderTargetMask;
  uint32_t activeDrawBufferCount;
  uint32_t writtenBufferMask;
  GLenum readBuffer;
  uint32_t readBufferIndex;
};

/// One entry of a matrix stack: four 4x4 matrices, each with a flag word.
struct MatrixStackEntry {
  struct {
    float m[16];
    uint32_t flags;
  } matrices[4];
};

struct MatrixStack {
  MatrixStackEntry* entries;
  MatrixStackEntry* top;
  uint32_t entrySize;
  /// Maximum number of entries.
  uint32_t depth;
  uint32_t dirtyBit;
};

constexpr uint32_t kProgramMatrixStackCount = 8;
constexpr uint32_t kTextureMatrixStackCount = 8;

/// Region 16: matrix stacks.
struct MatrixStackState {
  uint32_t dirtyBits;
  /// The dirty bits of the stacks whose top changed since the built-in
  /// uniform sources last took their forms; the next draw publishes them.
  uint32_t unpublishedBits;
  MatrixStack* current;
  GLenum matrixMode;
  MatrixStack modelview;
  MatrixStack projection;
  MatrixStack internal;
  MatrixStack program[kProgramMatrixStackCount];
  MatrixStack texture[kTextureMatrixStackCount];
  GLenum clipOrigin;
  GLenum clipDepthMode;
};

constexpr uint32_t kEvaluatorTargetCount = 9;

struct EvaluatorMap1 {
  int32_t order;
  float u1, u2;
  uint32_t components;
  float* points;
  /// 1 / (u2 - u1), as the map was specified.
  float reciprocal;
};

struct EvaluatorMap2 {
  int32_t uOrder, vOrder;
  float u1, u2, v1, v2;
  uint32_t components;
  float* points;
  float uReciprocal, vReciprocal;
};

struct EvaluatorGrid {
  float start, end;
  int32_t divisions;
  /// (end - start) / divisions.
  float step;
};

/// The highest evaluator order: the binomial table covers degrees 0 to 31.
constexpr uint32_t kMaxEvaluatorOrder = 32;

/// The last evaluation in one parameter direction.
struct EvaluationCache {
  float lastParameter;
  int32_t lastOrder;
  uint8_t valid;
  /// The basis coefficients of that evaluation.
  float coefficients[kMaxEvaluatorOrder];
  /// The derivatives were computed too, into derivatives.
  uint8_t hasDerivatives;
  float derivatives[kMaxEvaluatorOrder];
};

/// Region 9: evaluator maps, grids and the caches of the last evaluation
/// (one per parameter direction).
struct EvaluatorState {
  EvaluatorMap1 map1[kEvaluatorTargetCount];
  EvaluatorMap2 map2[kEvaluatorTargetCount];
  EvaluatorGrid grid1;
  EvaluatorGrid grid2[2];
  EvaluationCache caches[2];
};

constexpr uint32_t kAttributeStackDepth = 16;
constexpr uint32_t kSelectionNameCapacity = 128;

/// The head of a saved attribute record of either stack: the mask it was
/// pushed with and how it gives back what it owns. The attribute stacks
/// (core/draw) build their records on it, so that a context destroyed with
/// records still pushed frees them without knowing their layout.
struct AttribStackRecord {
  uint32_t mask;
  /// Frees the record with everything it owns (allocations, references).
  void (*release)(GlContext* ctx, AttribStackRecord* record);
};

/// Region 19: attribute stacks (null until allocated).
struct AttributeStacks {
  AttribStackRecord** server;
  AttribStackRecord** serverTop;
  AttribStackRecord** client;
  AttribStackRecord** clientTop;
};

/// Region 17: selection mode (glSelectBuffer, the name stack, the hits).
struct SelectionState {
  /// The application's buffer, null until glSelectBuffer.
  uint32_t* start;
  uint32_t* writePointer;
  /// In 32-bit words.
  int32_t size;
  /// A hit record has been started since the last name-stack change.
  uint8_t hitOpen;
  /// A word did not fit.
  uint8_t overflow;
  /// kSelectionNameCapacity names, made with the context.
  uint32_t* nameStackBase;
  /// One past the top name; the base while empty.
  uint32_t* nameStackTop;
  uint32_t hitCount;
  /// The minimum and maximum depth words of the open hit record.
  uint32_t* openRecord;
};

/// Feedback mode's buffer (glFeedbackBuffer) and type.
struct FeedbackState {
  /// The application's buffer, null until glFeedbackBuffer.
  float* start;
  float* end;
  float* writePointer;
  int32_t size;
  /// GL_2D (0x600) to GL_4D_COLOR_TEXTURE (0x604).
  uint32_t type;
  uint8_t overflow;
};

/// Depths of the stacks.
constexpr uint32_t kModelviewStackDepth = 32;
constexpr uint32_t kProjectionStackDepth = 4;
constexpr uint32_t kInternalStackDepth = 1;
constexpr uint32_t kProgramMatrixStackDepth = 2;
constexpr uint32_t kTextureMatrixStackDepth = 10;

/// The constructor's colour-buffer group defaults.
void initColorBufferStateDefaults(ColorBufferState& group);

/// The point and line rasterisation modes (0 aliased, 1 multisampled, 2
/// smooth) the context's enables and version give, \p multisampled when
/// GL_MULTISAMPLE is on and the draw framebuffer is multisampled: sprites
/// and contexts without the deprecated features draw aliased points, only
/// a compatibility context below 3.2 draws smooth lines. A changed mode is
/// stored and its width hook run.
void updatePointAndLineRasterModes(GlContext* ctx, bool multisampled);
/// Each half of updatePointAndLineRasterModes on its own.
void updatePointRasterMode(GlContext* ctx, bool multisampled);
void updateLineRasterMode(GlContext* ctx, bool multisampled);

/// Allocates depth entries and makes the first the identity; GL_OUT_OF_MEMORY
/// and an empty stack when the allocation fails.
void initMatrixStack(GlContext* ctx, MatrixStack& stack, uint32_t depth);

/// Loads the default GL state; failures are recorded as GL errors.
void initContextStateDefaults(GlContext* ctx);

/// Frees what initContextStateDefaults allocated.
void destroyContextStateDefaults(GlContext* ctx);

} // namespace qa
