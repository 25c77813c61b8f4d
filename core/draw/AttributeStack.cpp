// glPushAttrib and glPopAttrib: the record of each level, the save of the
// chosen groups and their restore in a fixed order.
#include "core/draw/AttributeStack.h"

#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/StateSetters.h"
#include "core/draw/VertexFetch.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace qa {
namespace {

// Compatibility-profile group bits the core header lacks.
constexpr uint32_t kCurrentBit = 0x1;
// The groups AttributeRestore.cpp also names must keep the same values there: glPopAttrib hands
// the pushed mask first to restoreAttribGroups, then through finishAttribRestore to
// rederiveStateAfterPopAttrib, and both test the same word.
constexpr uint32_t kPointBit = 0x2;
constexpr uint32_t kLineBit = 0x4;
constexpr uint32_t kPolygonBit = 0x8;
constexpr uint32_t kPolygonStippleBit = 0x10;
constexpr uint32_t kPixelModeBit = 0x20;
constexpr uint32_t kLightingBit = 0x40;
constexpr uint32_t kFogBit = 0x80;
constexpr uint32_t kDepthBufferBit = 0x100;
constexpr uint32_t kAccumBufferBit = 0x200;
constexpr uint32_t kStencilBufferBit = 0x400;
constexpr uint32_t kViewportBit = 0x800;
constexpr uint32_t kTransformBit = 0x1000;
constexpr uint32_t kEnableBit = 0x2000;
constexpr uint32_t kColorBufferBit = 0x4000;
constexpr uint32_t kHintBit = 0x8000;
constexpr uint32_t kEvalBit = 0x10000;
constexpr uint32_t kListBit = 0x20000;
constexpr uint32_t kTextureBit = 0x40000;
constexpr uint32_t kScissorBit = 0x80000;
// Lies far above the twenty low groups (0x1 to 0x80000), so a mask with all of those set can still
// lack it.
constexpr uint32_t kMultisampleBit = 0x20000000;

// The enable bits each group restores besides the enable group itself.
constexpr uint64_t kPointEnables = CapPointSmooth | CapPointSprite;
constexpr uint64_t kLineEnables = CapLineStipple | CapLineSmooth;
// The polygon stipple enable belongs to two groups: this one restores it with the polygon state,
// and the stipple group restores it with the pattern. Both read the same saved word, so pushing
// both gives the same result as either.
constexpr uint64_t kPolygonEnables = CapCullFace | CapPolygonStipple | CapPolygonOffsetFill;
constexpr uint64_t kLightingEnables = CapLighting | CapColorMaterial;
constexpr uint64_t kTransformEnables = CapNormalize | CapDepthClamp | CapDepthClampNear | CapDepthClampFar;
// Blending is absent because its enables form a mask in the colour buffer block, which
// restoreColorBuffer takes from the enable snapshot separately.
constexpr uint64_t kColorBufferEnables = CapAlphaTest | CapDither | CapColorLogicOp;
// Only the multisample enables that live in the main enable word. The others sit in
// multisampleEnables, which restoreMultisample copies whole.
constexpr uint64_t kMultisampleEnableWordBits = CapSampleAlphaToCoverage | CapSampleAlphaToOne | CapSampleShading;

/// What a changed read buffer asks of the pixel operations: their source
/// and state derived again.
constexpr uint32_t kPixelPathReadSource = 0x6;

// Flag-word bits of the enable and texture restores and of the finish.
constexpr uint64_t kEnableRestoreFlags = (1ull << 40) | (1ull << 46) | (1ull << 50) | (1ull << 56);
constexpr uint64_t kTextureRestoreFlags = (1ull << 40) | (1ull << 50);
// The first term is a run of bits: (2^31 - 1) with the low 18 bits cleared leaves bits 18 to 30.
// Bits 35, 40 and 50 are added singly.
constexpr uint64_t kFinishFlags = (((1ull << 31) - 1) & ~((1ull << 18) - 1)) | (1ull << 35) | (1ull << 40) |
                                  (1ull << 50);
/// Every program state group but the depth range's neighbour, bit 10.
constexpr uint32_t kAllProgramStateGroups = 0x1FFFBFF;
/// The enables whose restore changes the program a draw uses.
constexpr uint32_t kVertexProgramEnables = draw::kVertexProgramArbEnabled | draw::kVertexProgramTwoSideEnabled;
// restoreEnables masks its before-and-after difference with these, so a change in another bit of
// the word is restored but does not count as a program switch.
constexpr uint32_t kAssemblyProgramEnables = kVertexProgramEnables | draw::kFragmentProgramArbEnabled;
/// The program state group of the user clip planes.
constexpr uint32_t kClipPlaneStateGroup = 0x80000;

// Name 0 is the default framebuffer, and a missing framebuffer counts the same. The draw and read
// buffer restores use this to tell whether the kind of framebuffer now bound matches the kind at
// the push.
bool isFramebufferObject(const Framebuffer* framebuffer) { return framebuffer && framebuffer->name != 0; }

// Takes the chosen bits from one word and leaves the rest alone. With word 1100, bits 0110 and
// from 0011 (binary), 1000 is kept and 0010 taken, giving 1010.
void replaceBits(uint64_t& word, uint64_t bits, uint64_t from) { word = (word & ~bits) | (from & bits); }

template <typename T> void replaceBits32(T& word, T bits, T from) { word = T((word & ~bits) | (from & bits)); }

/// Copies \p from over \p to, arrays included.
template <typename T> void copyField(T& to, const T& from) {
  // C++ arrays cannot be assigned, so they are copied as bytes. The parameters are references,
  // which keeps sizeof the size of the whole array and not of a pointer.
  if constexpr (std::is_array_v<T>)
    std::memcpy(to, from, sizeof to);
  else
    to = from;
}

/// Calls \p visit(live, kept) for each piece of context state the enable
/// group keeps and its place in \p e: the save and the restore walk the
/// same list, one each way, so neither can miss a field the other copies.
/// \p Snapshot is EnableSnapshot, const for the restore.
template <typename Snapshot, typename Visit> void forEachEnableField(GlContext* ctx, Snapshot& e, Visit visit) {
  RasterState& r = ctx->raster;
  visit(r.enables, e.enables);
  visit(r.multisampleEnables, e.multisampleEnables);
  visit(r.clipPlaneEnableMask, e.clipPlaneEnableMask);
  visit(r.map1EnableMask, e.map1EnableMask);
  visit(r.map2EnableMask, e.map2EnableMask);
  // The effective targets and the summary flag are kept with the unit enables they accompany, so a
  // restore brings back three values from the same moment.
  visit(r.unitTargetEnables, e.unitTargetEnables);
  visit(r.unitEffectiveTarget, e.unitEffectiveTarget);
  visit(r.anyUnitEnabled, e.anyUnitEnabled);
  visit(ctx->colorBuffer.blendEnableMask, e.blendEnableMask);
  visit(ctx->hints.scissorEnableMask, e.scissorEnableMask);
  visit(ctx->lighting.lightEnableMask, e.lightEnableMask);
  visit(ctx->texture.textureGenerationEnables, e.textureGenerationEnables);
  // This word lives in the derived draw state, not the raster state, so copying ctx->raster does
  // not save it. A restore overwrites it here, which is why restoreEnables reads the old value
  // before the walk.
  visit(draw::derivedState(ctx).programEnableWord, e.programEnableWord);
  visit(r.vertexColorClamp, e.vertexColorClamp);
  visit(r.fragmentColorClamp, e.fragmentColorClamp);
  visit(r.readColorClamp, e.readColorClamp);
  visit(ctx->pixelTransfer.transferFlags, e.pixelTransferFlags);
}

// The live value always comes first in the visitor's arguments, so the save copies second from
// first and restoreEnables does the reverse. Swapping them here would overwrite the context with
// an empty snapshot.
void saveEnables(GlContext* ctx, EnableSnapshot& e) {
  forEachEnableField(ctx, e, [](const auto& live, auto& kept) { copyField(kept, live); });
}

/// At most \p most of the components the attribute's stream holds, over
/// what out holds already.
void takeComponents(const ImmediateVertexStore& store, uint32_t attribute, uint32_t most, float* out) {
  // The limit guards both sides: a stream with more components than the field holds is cut, and
  // one with fewer leaves the tail of out as the caller set it.
  const uint32_t count = std::min(store.streams[attribute].components, most);
  std::memcpy(out, store.currentValues[attribute], count * sizeof(float));
}

void saveCurrentAttributes(GlContext* ctx, CurrentValues& c) {
  const ImmediateVertexStore& store = immediateStore(ctx);
  static constexpr float kZeroOne[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  takeComponents(store, kSlotNormal, 3, c.normal);
  // The preset supplies what a short stream lacks: a colour stream of three components over (0, 0,
  // 0, 1) is saved as (r, g, b, 1). The copy must therefore come before takeComponents.
  std::memcpy(c.color, kZeroOne, sizeof c.color);
  takeComponents(store, kSlotColor, 4, c.color);
  std::memcpy(c.secondaryColor, kZeroOne, sizeof c.secondaryColor);
  takeComponents(store, kSlotSecondaryColor, 4, c.secondaryColor);
  takeComponents(store, kSlotFogCoord, 1, &c.fogCoord);
  c.edgeFlag = store.currentEdgeFlag;
  for (uint32_t unit = 0; unit < kRasterTexCoordCount; ++unit) {
    std::memcpy(c.texCoords[unit], kZeroOne, sizeof c.texCoords[unit]);
    takeComponents(store, kSlotTexCoord0 + unit, 4, c.texCoords[unit]);
    // Kept beside the values so that the restore can use the call of the same size. The cap at 4
    // also bounds the index into that table of calls.
    c.texCoordComponents[unit] = std::min(store.streams[kSlotTexCoord0 + unit].components, 4u);
  }
  // Starts at 1 because generic attribute 0 stands for the vertex position in the compatibility
  // profile, which has no current value to keep. The restore loop skips it likewise.
  for (uint32_t attribute = 1; attribute < 16; ++attribute)
    takeComponents(store, attribute, 4, c.generic[attribute]);
  c.colorIndex = store.currentColorIndex;
}

/// Through the entry points, as an application would set them.
void restoreCurrentAttributes(GlContext* ctx, const ServerAttribRecord* record) {
  const CurrentValues& c = record->current;
  glNormal3fv(c.normal);
  glColor4fv(c.color);
  // Four components are saved but three are set, since the secondary colour entry points take no
  // alpha.
  glSecondaryColor3fv(c.secondaryColor);
  using TexCoordCall = void(APIENTRY*)(GLenum, const GLfloat*);
  // Indexed by the component count less one: a unit saved with 2 components goes through entry 1,
  // glMultiTexCoord2fv, so the stream is not widened to four by the restore.
  static constexpr TexCoordCall kTexCoordCalls[4] = {glMultiTexCoord1fv, glMultiTexCoord2fv, glMultiTexCoord3fv,
                                                     glMultiTexCoord4fv};
  // A count of 0 would index before the table, so such a unit is passed over and its present
  // coordinate stays.
  for (uint32_t unit = 0; unit < kRasterTexCoordCount; ++unit)
    if (const uint32_t count = c.texCoordComponents[unit])
      kTexCoordCalls[count - 1](GL_TEXTURE0 + unit, c.texCoords[unit]);
  for (uint32_t attribute = 1; attribute < 16; ++attribute)
    glVertexAttrib4fv(attribute, c.generic[attribute]);
  // glEdgeFlagv reads through a GLboolean pointer, so the saved flag is first converted into a
  // local of that type.
  const GLboolean edge = c.edgeFlag;
  glEdgeFlagv(&edge);
  glFogCoordfv(&c.fogCoord);
  immediateStore(ctx).currentColorIndex = c.colorIndex;
  // Copied directly, unlike the values above: glRasterPos would run the saved position through the
  // current matrices a second time.
  ctx->raster.rasterPos = record->raster.rasterPos;
}

void saveDrawBuffers(const GlContext* ctx, DrawBufferSelection& s) {
  const Framebuffer* draw = ctx->drawFramebuffer;
  // The kind of framebuffer is kept with the list because the names valid for a framebuffer object
  // (colour attachments) differ from those of the default one (back, front). restoreColorBuffer
  // replays the list only onto the same kind.
  s.fromFramebufferObject = isFramebufferObject(draw);
  if (s.fromFramebufferObject) {
    s.count = draw->state.drawBufferCount;
    // The whole list is copied whatever the count. The count says how many entries the restore
    // passes on.
    std::memcpy(s.list, draw->state.drawBuffers, sizeof s.list);
  } else {
    s.count = ctx->colorBuffer.drawBufferCount;
    std::memcpy(s.list, ctx->colorBuffer.drawBuffers, sizeof s.list);
  }
  // Taken from the framebuffer even when it is the default one, whose list came from the context
  // above. GL_NONE is recorded only when no draw framebuffer is set.
  s.mode = draw ? draw->state.drawBuffer : GL_NONE;
}

void saveReadBuffer(const GlContext* ctx, ReadBufferSelection& s) {
  s.fromFramebufferObject = isFramebufferObject(ctx->drawFramebuffer);
  const Framebuffer* read = ctx->readFramebuffer;
  if (s.fromFramebufferObject && read) {
    s.buffer = read->state.readBuffer;
    s.index = read->state.readSlot;
  } else {
    s.buffer = ctx->colorBuffer.readBuffer;
    s.index = int32_t(ctx->colorBuffer.readBufferIndex);
  }
}

void saveTextures(const GlContext* ctx, ServerAttribRecord* record) {
  record->activeTextureUnit = ctx->texture.activeTextureUnit;
  record->textureEnvironment = ctx->textureEnvironment;
  for (uint32_t unit = 0; unit < kAttribTextureUnits; ++unit)
    for (uint32_t target = 0; target < kAttribTextureTargets; ++target) {
      const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[target];
      // The name is kept, not the pointer, so the record owns no reference to the texture and the
      // restore binds by name. An empty binding is recorded as name 0, with no parameters copied.
      record->textureNames[unit][target] = texture ? texture->name : 0;
      if (texture)
        record->textureParams[unit][target] = texture->sampler;
    }
}

void saveLighting(GlContext* ctx, ServerAttribRecord* record) {
  record->lighting = ctx->lighting;
  // The lights go into an array of their own, allocated only when the lighting group is pushed and
  // freed by releaseServerAttribRecord. If this fails the level stays on the stack with a null
  // pointer, and restoreLighting then keeps the live lights while still restoring the rest of the
  // group.
  record->lights = new (std::nothrow) LightRecord[kLightCount];
  if (!record->lights) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  std::memcpy(record->lights, ctx->lighting.lights, sizeof ctx->lighting.lights);
}

bool drawFramebufferHasFloatColor(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  return framebuffer && (framebuffer->state.componentTypeBits & kComponentTypeFloat) != 0;
}

/// The vertex-colour clamp in effect, written into the last vertex stage.
void updateVertexColorClamp(GlContext* ctx) {
  const GLenum clamp = ctx->raster.vertexColorClamp;
  // GL_FIXED_ONLY clamps unless the draw framebuffer has a float colour component: with an
  // ordinary 8-bit target it gives 1, with a float target 0. No framebuffer counts as not float,
  // so it clamps. The result depends on the framebuffer now bound, not the one bound at the push.
  const bool clamped = clamp == GL_TRUE || (clamp == GL_FIXED_ONLY && !drawFramebufferHasFloatColor(ctx));
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::VertexColorClamp, clamped ? 1 : 0);
}

void restoreEnableWordBits(GlContext* ctx, const ServerAttribRecord* record, uint64_t bits) {
  // The enable snapshot is filled at every push whatever the mask, so a group can take its own
  // bits from it even when the enable group was not pushed.
  replaceBits(ctx->raster.enables, bits, record->enable.enables);
}

void restoreColorBuffer(GlContext* ctx, const ServerAttribRecord* record) {
  ColorBufferState& now = ctx->colorBuffer;
  const ColorBufferState& saved = record->colorBuffer;
  // The render-target mapping of the current draw framebuffer stays: the
  // draw-buffer selection below maps again through the glDrawBuffers path.
  ColorBufferState restored = saved;
  // The live mapping is copied into the saved block before the block is assigned as a whole.
  // Leaving out one of these fields would pair the current framebuffer with the mapping of the one
  // bound at the push.
  std::memcpy(restored.resolvedDrawBuffers, now.resolvedDrawBuffers, sizeof restored.resolvedDrawBuffers);
  std::memcpy(restored.drawBufferAttachment, now.drawBufferAttachment, sizeof restored.drawBufferAttachment);
  restored.activeRenderTargetMask = now.activeRenderTargetMask;
  restored.activeDrawBufferCount = now.activeDrawBufferCount;
  restored.writtenBufferMask = now.writtenBufferMask;
  restored.drawBufferCount = now.drawBufferCount;
  // The live list stays for now too. If the kind of framebuffer has changed since the push, the
  // replay below is skipped and this selection remains in force.
  std::memcpy(restored.drawBuffers, now.drawBuffers, sizeof restored.drawBuffers);
  restored.blendEnableMask = record->enable.blendEnableMask;
  // The accumulation clear value shares the block but belongs to the
  // accumulation group alone.
  std::memcpy(restored.accumClearValue, now.accumClearValue, sizeof restored.accumClearValue);
  now = restored;
  restoreEnableWordBits(ctx, record, kColorBufferEnables);

  const DrawBufferSelection& selection = record->drawBuffers;
  Framebuffer* draw = ctx->drawFramebuffer;
  const bool objectNow = isFramebufferObject(draw);
  // A list saved from the default framebuffer is not applied to a framebuffer object, or the
  // reverse. When the kinds agree, a null framebuffer argument selects the default one.
  if (objectNow == (selection.fromFramebufferObject != 0)) {
    setDrawBuffersForFramebuffer(ctx, objectNow ? draw : nullptr, GLsizei(selection.count), selection.list);
    if (draw)
      draw->state.drawBuffer = selection.mode;
  }
  // Both clamps are kept in the raster state, so copying the colour buffer block does not bring
  // them back.
  ctx->raster.fragmentColorClamp = record->raster.fragmentColorClamp;
  ctx->raster.readColorClamp = record->raster.readColorClamp;
}

/// Returns the program enables the restore changed.
uint32_t restoreEnables(GlContext* ctx, const ServerAttribRecord* record) {
  // Must be read before the walk, which overwrites the word.
  const uint32_t before = draw::derivedState(ctx).programEnableWord;
  forEachEnableField(ctx, record->enable, [](auto& live, const auto& kept) { copyField(live, kept); });
  // Needs the clamp the walk has just restored, so it cannot come earlier.
  updateVertexColorClamp(ctx);
  ctx->flags |= kEnableRestoreFlags;
  // XOR leaves the bits that differ: a target on at the push and off now is reported, one that is
  // on both times is not. The caller reads the direction from the restored word.
  return (before ^ draw::derivedState(ctx).programEnableWord) & kAssemblyProgramEnables;
}

void restoreDepth(GlContext* ctx, const ServerAttribRecord* record) {
  // The record holds the entire raster state, but it is copied field by field here and in the
  // other groups: assigning it whole would also undo changes to groups that were not pushed.
  RasterState& r = ctx->raster;
  r.depthFunc = record->raster.depthFunc;
  r.depthWriteMask = record->raster.depthWriteMask;
  r.depthClearValue = record->raster.depthClearValue;
  restoreEnableWordBits(ctx, record, CapDepthTest);
}

void restoreEvaluators(GlContext* ctx, const ServerAttribRecord* record) {
  EvaluatorState& evaluators = ctx->evaluators;
  evaluators.grid1 = record->mapGrid1;
  std::memcpy(evaluators.grid2, record->mapGrid2, sizeof evaluators.grid2);
  restoreEnableWordBits(ctx, record, CapAutoNormal);
  ctx->raster.map1EnableMask = record->enable.map1EnableMask;
  ctx->raster.map2EnableMask = record->enable.map2EnableMask;
}

void restoreFog(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const RasterState& s = record->raster;
  r.fogMode = s.fogMode;
  r.fogDensity = s.fogDensity;
  r.fogStart = s.fogStart;
  r.fogEnd = s.fogEnd;
  std::memcpy(r.fogColor, s.fogColor, sizeof r.fogColor);
  r.fogCoordSource = s.fogCoordSource;
  restoreEnableWordBits(ctx, record, CapFog);
}

void restoreLighting(GlContext* ctx, ServerAttribRecord* record) {
  LightingState& now = ctx->lighting;
  LightingState restored = record->lighting;
  // With no saved lights, the live ones are put into the copy so that the assignment below leaves
  // them as they are.
  std::memcpy(restored.lights, record->lights ? record->lights : now.lights, sizeof restored.lights);
  restored.lightEnableMask = record->enable.lightEnableMask;
  now = restored;
  std::memcpy(ctx->raster.materials, record->raster.materials, sizeof ctx->raster.materials);
  // updateVertexColorClamp reads the live field, so the saved clamp has to be in place before the
  // call at the end.
  ctx->raster.vertexColorClamp = record->raster.vertexColorClamp;
  restoreEnableWordBits(ctx, record, kLightingEnables);
  updateVertexColorClamp(ctx);
}

void restoreLine(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const RasterState& s = record->raster;
  r.lineWidth = s.lineWidth;
  // The widths that go with lineWidth return with it as they were at the push, so no setter has to
  // work them out again.
  r.hwLineWidth = s.hwLineWidth;
  r.lineWidthSmooth = s.lineWidthSmooth;
  r.lineStipplePattern = s.lineStipplePattern;
  r.lineStippleRepeat = s.lineStippleRepeat;
  restoreEnableWordBits(ctx, record, kLineEnables);
  // The pattern and repeat are sent here because the line step of rederiveStateAfterPopAttrib runs
  // the hooks for the stipple enable and the width, but not this one.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::LineStipple, 0);
}

void restorePixelMode(GlContext* ctx, const ServerAttribRecord* record) {
  PixelTransferState& p = ctx->pixelTransfer;
  const PixelTransferState& s = record->pixelTransfer;
  p.transferFlags = s.transferFlags;
  std::memcpy(p.scale, s.scale, sizeof p.scale);
  std::memcpy(p.bias, s.bias, sizeof p.bias);
  p.depthScale = s.depthScale;
  p.depthBias = s.depthBias;
  p.indexShift = s.indexShift;
  p.indexOffset = s.indexOffset;
  std::memcpy(p.zoom, s.zoom, sizeof p.zoom);
  const ReadBufferSelection& selection = record->readBuffer;
  Framebuffer* read = ctx->readFramebuffer;
  if (isFramebufferObject(ctx->drawFramebuffer) == (selection.fromFramebufferObject != 0) && read) {
    read->state.readBuffer = selection.buffer;
    read->state.readSlot = selection.index;
  } else {
    ctx->colorBuffer.readBuffer = selection.buffer;
    ctx->colorBuffer.readBufferIndex = uint32_t(selection.index);
  }
  // Only raises bits; requests already pending in the word are kept.
  ctx->pixelPathStateWord |= kPixelPathReadSource;
}

void restorePoint(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const RasterState& s = record->raster;
  r.pointSize = s.pointSize;
  r.pointSizeMin = s.pointSizeMin;
  r.pointSizeMax = s.pointSizeMax;
  r.pointFadeThreshold = s.pointFadeThreshold;
  std::memcpy(r.pointAttenuation, s.pointAttenuation, sizeof r.pointAttenuation);
  // These sizes and the reciprocals below are restored as saved, together with the point size they
  // go with, rather than computed again.
  r.smoothPointSize = s.smoothPointSize;
  r.aliasedPointSize = s.aliasedPointSize;
  std::memcpy(r.pointSizeReciprocal, s.pointSizeReciprocal, sizeof r.pointSizeReciprocal);
  r.pointSpriteOriginLowerLeft = s.pointSpriteOriginLowerLeft;
  restoreEnableWordBits(ctx, record, kPointEnables);
}

void restorePolygon(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const RasterState& s = record->raster;
  r.polygonModeFront = s.polygonModeFront;
  r.polygonModeBack = s.polygonModeBack;
  r.cullFace = s.cullFace;
  r.frontFace = s.frontFace;
  r.polygonOffsetFactor = s.polygonOffsetFactor;
  r.polygonOffsetUnits = s.polygonOffsetUnits;
  r.polygonOffsetClamp = s.polygonOffsetClamp;
  restoreEnableWordBits(ctx, record, kPolygonEnables);
}

void restoreScissor(GlContext* ctx, const ServerAttribRecord* record, uint32_t mask) {
  // The hints block is shared with the hint and multisample groups, so only the scissor rectangles
  // are taken from it.
  std::memcpy(ctx->hints.scissor, record->hints.scissor, sizeof ctx->hints.scissor);
  ctx->hints.scissorEnableMask = record->enable.scissorEnableMask;
  // If fewer viewports were in use at the push than now, the indexed state has to be brought in
  // line. With the viewport group in the mask this is left to restoreViewports, which runs later,
  // makes the same comparison and by then has the saved viewport 0 in place.
  if (record->raster.viewportsInUse < ctx->raster.viewportsInUse && !(mask & kViewportBit))
    broadcastViewportZero(ctx);
}

void restoreStencil(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const RasterState& s = record->raster;
  std::memcpy(r.stencil, s.stencil, sizeof r.stencil);
  r.activeStencilFace = s.activeStencilFace;
  r.stencilClearValue = s.stencilClearValue;
  restoreEnableWordBits(ctx, record, CapStencilTest | CapStencilTestTwoSide);
}

/// The saved parameters written into the texture now bound, whose cached
/// sampler state must be built again.
void restoreTextureParams(GlContext* ctx, TextureObject* texture, const SamplerParams& params) {
  texture->sampler = params;
  // The assignment above also brought back the stamp of the push. A new one marks the parameters
  // as changed, and clearing the check stamp and verdict below drops the result cached for the
  // previous parameters.
  texture->sampler.stateStamp = nextGenerationStamp();
  texture->samplerCheckStamp = kNoGenerationStamp;
  texture->samplerCheckVerdict = 0;
  texture->invalidateState(ctx, kInvalidateHardwareState | kInvalidateCompleteness);
}

void restoreTextures(GlContext* ctx, const ServerAttribRecord* record) {
  TextureState& state = ctx->texture;
  ctx->textureEnvironment = record->textureEnvironment;
  for (uint32_t unit = 0; unit < kAttribTextureUnits; ++unit) {
    state.activeTextureUnit = unit;
    for (uint32_t target = 0; target < kAttribTextureTargets; ++target) {
      // Parameters are written to whatever is bound after this call, so the bind must come first.
      // A null binding takes none.
      bindTextureToUnit(ctx, target, record->textureNames[unit][target], unit);
      TextureObject* texture = state.textureUnits[unit].boundTexture[target];
      if (texture)
        restoreTextureParams(ctx, texture, record->textureParams[unit][target]);
      state.textureUnits[unit].completeLevelMask[target] = 0;
    }
  }
  ctx->flags |= kTextureRestoreFlags;
  // The loop leaves the last unit active, so the saved selector is put back only once all units
  // are done.
  state.activeTextureUnit = record->activeTextureUnit;
}

void restoreTransform(GlContext* ctx, const ServerAttribRecord* record) {
  ctx->matrixStacks.matrixMode = record->matrixMode;
  std::memcpy(ctx->builtInSources.clipPlanes, record->clipPlanes, sizeof record->clipPlanes);
  // All planes are marked changed without comparing, because the copy above went past the setter
  // that would have marked them.
  ctx->builtInSources.changedClipPlanes = ~0u;
  ctx->raster.clipPlaneEnableMask = record->enable.clipPlaneEnableMask;
  restoreEnableWordBits(ctx, record, kTransformEnables);
  ctx->raster.vertexProgramStateChanges |= kClipPlaneStateGroup;
}

void restoreViewports(GlContext* ctx, const ServerAttribRecord* record) {
  RasterState& r = ctx->raster;
  const uint32_t saved = record->raster.viewportsInUse;
  // Copies only the viewports in use at the push. With 1 saved and 16 in use now, viewport 0 is
  // restored and broadcastViewportZero is called; with 16 saved, all 16 are copied and no call is
  // made.
  std::memcpy(r.viewports, record->raster.viewports, saved * sizeof r.viewports[0]);
  std::memcpy(r.depthRangeDerived, record->raster.depthRangeDerived, sizeof r.depthRangeDerived);
  if (saved < r.viewportsInUse)
    broadcastViewportZero(ctx);
}

void restoreMultisample(GlContext* ctx, const ServerAttribRecord* record) {
  HintScissorState& h = ctx->hints;
  h.sampleCoverageValue = record->hints.sampleCoverageValue;
  h.sampleCoverageInvert = record->hints.sampleCoverageInvert;
  h.coverageMaskWord = record->hints.coverageMaskWord;
  // The sample mask and coverage values share the hints block with the scissor and hint groups,
  // hence the copies field by field.
  h.sampleMask = record->hints.sampleMask;
  h.minSampleShading = record->hints.minSampleShading;
  ctx->raster.multisampleEnables = record->enable.multisampleEnables;
  restoreEnableWordBits(ctx, record, kMultisampleEnableWordBits);
}

} // namespace

// Fills a record that is already on the stack. The depth, fog, line, point, polygon, stencil and
// viewport groups have no step of their own, since the raster state and enables saved first,
// whatever the mask, hold all they restore.
void pushAttribGroups(GlContext* ctx, uint32_t mask, ServerAttribRecord* record) {
  record->mask = mask;
  // Lets code that knows only the base record free it correctly, including the separate light
  // array.
  record->release = releaseServerAttribRecord;
  saveEnables(ctx, record->enable);
  record->raster = ctx->raster;
  if (mask & kCurrentBit)
    saveCurrentAttributes(ctx, record->current);
  // Either group needs this block: the accumulation group uses just its clear value, but the block
  // is saved whole.
  if (mask & (kColorBufferBit | kAccumBufferBit))
    record->colorBuffer = ctx->colorBuffer;
  if (mask & kColorBufferBit)
    saveDrawBuffers(ctx, record->drawBuffers);
  if (mask & kPixelModeBit) {
    record->pixelTransfer = ctx->pixelTransfer;
    saveReadBuffer(ctx, record->readBuffer);
  }
  if (mask & (kHintBit | kScissorBit | kMultisampleBit))
    record->hints = ctx->hints;
  if (mask & kEvalBit) {
    record->mapGrid1 = ctx->evaluators.grid1;
    std::memcpy(record->mapGrid2, ctx->evaluators.grid2, sizeof record->mapGrid2);
  }
  if (mask & kListBit)
    record->listBase = ctx->listBase;
  if (mask & kLightingBit)
    saveLighting(ctx, record);
  if (mask & kTransformBit) {
    record->matrixMode = ctx->matrixStacks.matrixMode;
    std::memcpy(record->clipPlanes, ctx->builtInSources.clipPlanes, sizeof record->clipPlanes);
  }
  if (mask & kTextureBit)
    saveTextures(ctx, record);
}

// Writes context values for the pushed groups and returns the changed program enables for
// finishAttribRestore, which must run next to bring the hardware up to date. Groups may overlap,
// as the enable group does with most others. The order between such groups does not change the
// enables, since all of them copy from one snapshot.
uint32_t restoreAttribGroups(GlContext* ctx, ServerAttribRecord* record) {
  const uint32_t mask = record->mask;
  uint32_t programEnableChanges = 0;
  if (mask & kAccumBufferBit)
    std::memcpy(ctx->colorBuffer.accumClearValue, record->colorBuffer.accumClearValue,
                sizeof ctx->colorBuffer.accumClearValue);
  if (mask & kColorBufferBit)
    restoreColorBuffer(ctx, record);
  if (mask & kCurrentBit)
    restoreCurrentAttributes(ctx, record);
  if (mask & kDepthBufferBit)
    restoreDepth(ctx, record);
  if (mask & kEnableBit)
    programEnableChanges = restoreEnables(ctx, record);
  if (mask & kEvalBit)
    restoreEvaluators(ctx, record);
  if (mask & kFogBit)
    restoreFog(ctx, record);
  // Only the hint array is taken; scissor and multisample values in the same block belong to other
  // groups.
  if (mask & kHintBit)
    std::memcpy(ctx->hints.hints, record->hints.hints, sizeof ctx->hints.hints);
  if (mask & kLightingBit)
    restoreLighting(ctx, record);
  if (mask & kLineBit)
    restoreLine(ctx, record);
  if (mask & kListBit)
    ctx->listBase = record->listBase;
  if (mask & kPixelModeBit)
    restorePixelMode(ctx, record);
  if (mask & kPointBit)
    restorePoint(ctx, record);
  if (mask & kPolygonBit)
    restorePolygon(ctx, record);
  if (mask & kPolygonStippleBit) {
    std::memcpy(ctx->raster.polygonStipple, record->raster.polygonStipple, sizeof ctx->raster.polygonStipple);
    restoreEnableWordBits(ctx, record, CapPolygonStipple);
  }
  if (mask & kScissorBit)
    restoreScissor(ctx, record, mask);
  if (mask & kStencilBufferBit)
    restoreStencil(ctx, record);
  if (mask & kTextureBit)
    restoreTextures(ctx, record);
  if (mask & kTransformBit)
    restoreTransform(ctx, record);
  if (mask & kViewportBit)
    restoreViewports(ctx, record);
  if (mask & kMultisampleBit)
    restoreMultisample(ctx, record);
  // Any of these four groups can change how the current primitive is drawn, so the mode held in
  // the low flag bits is noted again, itself unchanged.
  if (mask & (kPointBit | kEnableBit | kHintBit | kMultisampleBit))
    draw::notePrimitiveType(ctx, uint32_t(ctx->flags & kContextFlagPrimitiveModeMask));
  return programEnableChanges;
}

/// A program target switched on by the restore draws with the program
/// bound to it, as glEnable would have made it; the draw's copy of the
/// fragment-program enable follows the restored word either way.
void takeRestoredProgramEnables(GlContext* ctx, uint32_t changes) {
  if (!changes)
    return;
  const uint32_t enables = draw::derivedState(ctx).programEnableWord;
  ArbContextState& programs = ctx->arbPrograms;
  // Switching off needs only the flag cleared; switching on also makes the bound program the
  // effective one.
  if (changes & draw::kFragmentProgramArbEnabled) {
    const bool on = enables & draw::kFragmentProgramArbEnabled;
    draw::drawState(ctx).program.fragmentProgramEnabled = on ? 1 : 0;
    if (on)
      programs.effectivePrograms[kArbFragmentKind] = programs.boundPrograms[kArbFragmentKind];
  }
  // Both a change and a vertex enable still on are needed. If the restore switched the vertex
  // program off, the effective program is left alone here and updateVertexProcessingMode below
  // sees the new word.
  if ((changes & kVertexProgramEnables) && (enables & kVertexProgramEnables))
    programs.effectivePrograms[kArbVertexKind] = programs.boundPrograms[kArbVertexKind];
  draw::updateVertexProcessingMode(ctx);
}

// Runs after all values are in the context, because the updates and hooks called here read them
// from it. It marks state as changed broadly, mostly without regard to the mask, since the
// restores copied values without going through the setters that would mark them one by one.
void finishAttribRestore(GlContext* ctx, uint32_t mask, uint32_t programEnableChanges) {
  // What the vertex inputs need is derived again at the next draw.
  draw::DerivedState& derived = draw::derivedState(ctx);
  derived.texCoordComponentsNeeded = 0;
  // The fetch state may not exist yet, in which case there are no resolved inputs to forget.
  if (draw::VertexFetchState* fetch = draw::drawState(ctx).vertexFetch) {
    fetch->vertexInputsRequired = 0;
    draw::forgetResolvedInputs(*fetch);
  }
  derived.vertexAttributeNeeds = ctx->version.gles2OrLater ? 0 : draw::kVertexNeedPassThrough;
  if (mask & kViewportBit)
    updateDepthRangeDerived(ctx);
  draw::updateEdgeFlagNeed(ctx);
  derived.textureUnitChangeMask = draw::kEveryStateChange;
  LightingState& lighting = ctx->lighting;
  // All light products, positions and spots are recomputed even if lighting was not pushed; this
  // costs work at the next draw but cannot leave a stale value.
  lighting.frontProductsDirty = lighting.backProductsDirty = ~0u;
  lighting.lightPositionDirty = lighting.lightSpotDirty = ~0u;
  lighting.lightingChangeFlags = ~0u;
  ctx->raster.vertexProgramStateChanges |= kAllProgramStateGroups;
  ctx->raster.fragmentProgramStateChanges |= kAllProgramStateGroups;
  ctx->flags |= kFinishFlags;
  // Receives the bits restoreEnables found to differ; it is 0 when the enable group was not
  // pushed, and the call then does nothing.
  takeRestoredProgramEnables(ctx, programEnableChanges);
  rederiveStateAfterPopAttrib(ctx, mask);
  draw::updateSeparateSpecularFlag(ctx);
  if (mask & (kTextureBit | kEnableBit))
    for (uint32_t unit = 0; unit < ctx->info.hardwareLimits.fixedFunctionTextureUnits; ++unit)
      updateTextureEnableSummary(ctx, unit);
  // restoreTransform wrote only the field. Passing the same mode through the entry point makes the
  // setter do its own work for it.
  if (mask & kTransformBit)
    glMatrixMode(ctx->matrixStacks.matrixMode);
}

// Also stored in the record as its release function. The lights pointer is null when lighting was
// not pushed or its allocation failed, and deleting null does nothing.
void releaseServerAttribRecord(GlContext*, AttribStackRecord* record) {
  ServerAttribRecord* server = static_cast<ServerAttribRecord*>(record);
  delete[] server->lights;
  delete server;
}

void APIENTRY glPushAttrib(GLbitfield mask) {
  GlContext* ctx = beginStateSetter(SetterPrologue::BeginEndOnly);
  if (!ctx)
    return;
  AttributeStacks& stacks = ctx->attributeStacks;
  // Checked before allocating, so an overflow leaves the stack and its records as they were. The
  // difference of the pointers is the number of levels in use; a push is refused once it equals
  // the depth.
  if (stacks.serverTop - stacks.server >= kAttributeStackDepth) {
    recordGlError(ctx, GL_STACK_OVERFLOW);
    return;
  }
  // Allocated without exceptions, so a failure is reported as a GL error and the top of the stack
  // does not move.
  ServerAttribRecord* record = new (std::nothrow) ServerAttribRecord();
  if (!record) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  *stacks.serverTop++ = record;
  // The level is already counted, so the matching glPopAttrib finds it even if saving the lights
  // runs out of memory.
  pushAttribGroups(ctx, mask, record);
}

void APIENTRY glPopAttrib() {
  // Pending vertices are drawn under the state they were given with.
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  AttributeStacks& stacks = ctx->attributeStacks;
  // Equal pointers mean an empty stack, and the decrement below would step before its first slot.
  if (stacks.serverTop == stacks.server) {
    recordGlError(ctx, GL_STACK_UNDERFLOW);
    return;
  }
  // Taken off the stack before the restore, which itself calls GL entry points. From here this
  // function alone owns the record.
  ServerAttribRecord* record = static_cast<ServerAttribRecord*>(*--stacks.serverTop);
  *stacks.serverTop = nullptr;
  const uint32_t programEnableChanges = restoreAttribGroups(ctx, record);
  finishAttribRestore(ctx, record->mask, programEnableChanges);
  // Comes last because finishAttribRestore still reads the mask from the record.
  releaseServerAttribRecord(ctx, record);
}

} // namespace qa
