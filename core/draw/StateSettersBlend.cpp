// The blend factors and equations of every draw buffer or of one, the
// constant blend colour and the logic-op function. Which factors a context
// takes depends on its API and extensions; an advanced equation is
// accepted only by the single-equation setters, where the context offers
// the advanced blend equations, and the last equation call decides for
// every draw buffer whether the stored equations read as advanced ones;
// the colour is stored unclamped and without an unchanged test.
#include "core/context/ContextDefaults.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"

#include <GL/glext.h>

namespace qa {
namespace {

constexpr GLenum kBasicEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
constexpr GLenum kAdvancedEquations[] = {
    GL_MULTIPLY_KHR,   GL_SCREEN_KHR,     GL_OVERLAY_KHR,   GL_DARKEN_KHR,         GL_LIGHTEN_KHR,
    GL_COLORDODGE_KHR, GL_COLORBURN_KHR,  GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR,      GL_DIFFERENCE_KHR,
    GL_EXCLUSION_KHR,  GL_HSL_HUE_KHR,    GL_HSL_SATURATION_KHR, GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR,
};

template <size_t N> bool listed(const GLenum (&list)[N], GLenum value) {
  for (GLenum entry : list)
    if (entry == value)
      return true;
  return false;
}

/// Who may name a factor.
enum class FactorRule : uint8_t {
  Always,
  /// A source factor needs an ES context or the squared blend factors.
  DestinationOrSquare,
  /// A destination factor needs the same.
  SourceOrSquare,
  ConstantColour,
  SecondSource,
};

struct FactorRow {
  GLenum factor;
  FactorRule rule;
};

constexpr FactorRow kFactorRows[] = {
    {GL_ZERO, FactorRule::Always},
    {GL_ONE, FactorRule::Always},
    {GL_SRC_COLOR, FactorRule::DestinationOrSquare},
    {GL_ONE_MINUS_SRC_COLOR, FactorRule::DestinationOrSquare},
    {GL_SRC_ALPHA, FactorRule::Always},
    {GL_ONE_MINUS_SRC_ALPHA, FactorRule::Always},
    {GL_DST_ALPHA, FactorRule::Always},
    {GL_ONE_MINUS_DST_ALPHA, FactorRule::Always},
    {GL_DST_COLOR, FactorRule::SourceOrSquare},
    {GL_ONE_MINUS_DST_COLOR, FactorRule::SourceOrSquare},
    {GL_SRC_ALPHA_SATURATE, FactorRule::Always},
    {GL_CONSTANT_COLOR, FactorRule::ConstantColour},
    {GL_ONE_MINUS_CONSTANT_COLOR, FactorRule::ConstantColour},
    {GL_CONSTANT_ALPHA, FactorRule::ConstantColour},
    {GL_ONE_MINUS_CONSTANT_ALPHA, FactorRule::ConstantColour},
    {GL_SRC1_COLOR, FactorRule::SecondSource},
    {GL_ONE_MINUS_SRC1_COLOR, FactorRule::SecondSource},
    {GL_SRC1_ALPHA, FactorRule::SecondSource},
    {GL_ONE_MINUS_SRC1_ALPHA, FactorRule::SecondSource},
};

bool offers(const GlContext* ctx, uint32_t extension) { return ctx->info.extensions.enabled[extension] != 0; }

/// Whether \p ctx takes \p factor on that side; a second-source factor of
/// a desktop context sets \p dualSource (never clears it).
bool acceptFactor(const GlContext* ctx, GLenum factor, bool destination, bool& dualSource) {
  const bool es = ctx->version.gles;
  for (const FactorRow& row : kFactorRows) {
    if (row.factor != factor)
      continue;
    switch (row.rule) {
    case FactorRule::Always:
      return true;
    case FactorRule::DestinationOrSquare:
      return destination || es || offers(ctx, Ext_GL_NV_blend_square);
    case FactorRule::SourceOrSquare:
      return !destination || es || offers(ctx, Ext_GL_NV_blend_square);
    case FactorRule::ConstantColour:
      return es || offers(ctx, Ext_GL_EXT_blend_color);
    case FactorRule::SecondSource:
      if (es)
        return true;
      if (!offers(ctx, Ext_GL_ARB_blend_func_extended))
        return false;
      dualSource = true;
      return true;
    }
  }
  return false;
}

/// The four factors in argument order, one second-source flag for the
/// call; false, with GL_INVALID_ENUM recorded, when any is not taken.
bool acceptFactors(GlContext* ctx, const GLenum (&factors)[4], bool& dualSource) {
  bool accepted = true;
  for (uint32_t i = 0; i < 4; ++i)
    accepted = acceptFactor(ctx, factors[i], (i & 1) != 0, dualSource) && accepted;
  if (!accepted)
    recordGlError(ctx, GL_INVALID_ENUM);
  return accepted;
}

/// Factors in argument order: colour source, colour destination, alpha
/// source, alpha destination.
void storeFactors(ColorBufferState& c, uint32_t target, const GLenum (&factors)[4]) {
  c.blendSrcRgb[target] = factors[0];
  c.blendDstRgb[target] = factors[1];
  c.blendSrcAlpha[target] = factors[2];
  c.blendDstAlpha[target] = factors[3];
}

/// The end of every blend-function call.
void finishBlendFunc(GlContext* ctx, bool dualSource, bool uniform) {
  ColorBufferState& c = ctx->colorBuffer;
  // Second-source blending allows one drawn buffer, which the draw-time
  // framebuffer check decides: a change has the next draw check again.
  if (c.dualSourceBlendUsed != uint8_t(dualSource))
    ctx->flags |= kDrawFramebufferUnchecked;
  c.dualSourceBlendUsed = dualSource;
  c.blendFuncUniform = uniform;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Blend, 0);
}

/// An equation the call may name: a basic one, or an advanced one where
/// the context offers them and \p advancedTaken; the call then sets or
/// clears the context's advanced flag.
bool acceptEquation(const GlContext* ctx, GLenum mode, bool advancedTaken, bool& advanced) {
  advanced = advancedTaken && ctx->info.extensions.enabled[Ext_GL_KHR_blend_equation_advanced] &&
             listed(kAdvancedEquations, mode);
  return advanced || listed(kBasicEquations, mode);
}

void storeEquations(GlContext* ctx, uint32_t first, uint32_t end, GLenum rgb, GLenum alpha, bool advanced) {
  ColorBufferState& c = ctx->colorBuffer;
  for (uint32_t i = first; i < end; ++i) {
    c.blendEquationRgb[i] = rgb;
    c.blendEquationAlpha[i] = alpha;
  }
  // The advanced flag is one for all targets: once a call clears it, a
  // target it did not write that still holds an advanced equation would
  // be blended by the basic equation its code reads as. Such a target
  // falls back to an addition.
  if (!advanced) {
    for (uint32_t i = 0; i < kDrawBufferCount; ++i) {
      if (listed(kAdvancedEquations, c.blendEquationRgb[i]))
        c.blendEquationRgb[i] = GL_FUNC_ADD;
      if (listed(kAdvancedEquations, c.blendEquationAlpha[i]))
        c.blendEquationAlpha[i] = GL_FUNC_ADD;
    }
  }
  c.advancedBlendActive = advanced;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Blend, 0);
}

/// The indexed setters' opening: the prologue, then the draw-buffer index.
GlContext* beginIndexedBlendSetter(GLuint buf) {
  GlContext* ctx = beginStateSetter();
  if (ctx && buf >= kDrawBufferCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  return ctx;
}

} // namespace

uint32_t advancedEquationBit(GLenum equation) {
  for (uint32_t i = 0; i < sizeof(kAdvancedEquations) / sizeof(kAdvancedEquations[0]); ++i)
    if (kAdvancedEquations[i] == equation)
      return 1u << i;
  return 0;
}

GLenum advancedBlendBitToEnum(uint32_t code) {
  for (uint32_t i = 0; i < sizeof(kAdvancedEquations) / sizeof(kAdvancedEquations[0]); ++i)
    if (code == 1u << i)
      return kAdvancedEquations[i];
  return GL_INVALID_ENUM;
}

void APIENTRY glBlendFuncSeparate(GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  const GLenum factors[4] = {srcRgb, dstRgb, srcAlpha, dstAlpha};
  bool dualSource = false;
  if (!acceptFactors(ctx, factors, dualSource))
    return;
  ColorBufferState& c = ctx->colorBuffer;
  if (c.blendFuncUniform && c.blendSrcRgb[0] == srcRgb && c.blendDstRgb[0] == dstRgb &&
      c.blendSrcAlpha[0] == srcAlpha && c.blendDstAlpha[0] == dstAlpha)
    return;
  for (uint32_t i = 0; i < kDrawBufferCount; ++i)
    storeFactors(c, i, factors);
  finishBlendFunc(ctx, dualSource, true);
}

void APIENTRY glBlendFunc(GLenum source, GLenum destination) {
  glBlendFuncSeparate(source, destination, source, destination);
}

void APIENTRY glBlendFuncSeparatei(GLuint buf, GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha) {
  GlContext* ctx = beginIndexedBlendSetter(buf);
  if (!ctx)
    return;
  const GLenum factors[4] = {srcRgb, dstRgb, srcAlpha, dstAlpha};
  bool dualSource = false;
  if (!acceptFactors(ctx, factors, dualSource))
    return;
  storeFactors(ctx->colorBuffer, buf, factors);
  finishBlendFunc(ctx, dualSource, false);
}

void APIENTRY glBlendFunci(GLuint buf, GLenum source, GLenum destination) {
  glBlendFuncSeparatei(buf, source, destination, source, destination);
}

void APIENTRY glBlendEquation(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  bool advanced = false;
  if (!acceptEquation(ctx, mode, true, advanced)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeEquations(ctx, 0, kDrawBufferCount, mode, mode, advanced);
}

void APIENTRY glBlendEquationi(GLuint buf, GLenum mode) {
  GlContext* ctx = beginIndexedBlendSetter(buf);
  if (!ctx)
    return;
  bool advanced = false;
  if (!acceptEquation(ctx, mode, true, advanced)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeEquations(ctx, buf, buf + 1, mode, mode, advanced);
}

void APIENTRY glBlendEquationSeparate(GLenum rgb, GLenum alpha) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  bool advanced = false;
  if (!acceptEquation(ctx, rgb, false, advanced) || !acceptEquation(ctx, alpha, false, advanced)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeEquations(ctx, 0, kDrawBufferCount, rgb, alpha, false);
}

void APIENTRY glBlendEquationSeparatei(GLuint buf, GLenum rgb, GLenum alpha) {
  GlContext* ctx = beginIndexedBlendSetter(buf);
  if (!ctx)
    return;
  bool advanced = false;
  if (!acceptEquation(ctx, rgb, false, advanced) || !acceptEquation(ctx, alpha, false, advanced)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeEquations(ctx, buf, buf + 1, rgb, alpha, false);
}

void APIENTRY glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  float* colour = ctx->colorBuffer.blendColor;
  colour[0] = red;
  colour[1] = green;
  colour[2] = blue;
  colour[3] = alpha;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::BlendColor, 0);
}

/// Colour attachments 0 to 5, the ones an advanced equation can read.
constexpr uint32_t kBlendBarrierAttachments = 63;

void APIENTRY glBlendBarrierKHR() {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  // What was drawn is written out and resolved before the next draw reads
  // it back through the texture cache.
  noteGpuWork(*gpu);
  emitBarrierFlush(*gpu);
  if (Framebuffer* framebuffer = ctx->drawFramebuffer)
    resolveFramebufferAttachments(ctx, framebuffer->state, kBlendBarrierAttachments);
  emitBarrierInvalidate(*gpu, false, false, true);
}

void APIENTRY glLogicOp(GLenum opcode) {
  GlContext* ctx = beginStateSetter(setterPrologue::LogicOp);
  if (!ctx)
    return;
  if (opcode < GL_CLEAR || opcode > GL_SET) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->colorBuffer.logicOp = opcode;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::LogicOp, 0);
}

} // namespace qa
