// glMatrixMode, glLoadIdentity and glLoadMatrixf: the current matrix stack
// and the matrix at its top. A changed matrix marks its stack for the
// draw's transform validation and hands its four forms (matrix, inverse,
// transpose, inverse transpose) to the built-in uniform sources that
// compatibility programs read, with the product of projection and
// modelview, raising the groups' trigger bits.
#include "core/context/ContextFlagWord.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/StateSetters.h"

#include <cstring>

namespace qa {
namespace {

/// Compatibility-profile matrix modes the core header lacks.
constexpr GLenum kGlModelview = 0x1700;
constexpr GLenum kGlProjection = 0x1701;
constexpr GLenum kGlTexture = 0x1702;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void copyForms(const MatrixStackEntry& entry, BuiltInMatrixSet& set) {
  std::memcpy(set.matrix, entry.matrices[0].m, sizeof set.matrix);
  std::memcpy(set.inverse, entry.matrices[1].m, sizeof set.inverse);
  std::memcpy(set.transpose, entry.matrices[2].m, sizeof set.transpose);
  std::memcpy(set.inverseTranspose, entry.matrices[3].m, sizeof set.inverseTranspose);
}

/// The built-in forms of the top of \p stack; false for an empty stack.
bool publishTop(MatrixStack& stack, BuiltInMatrixSet& set) {
  if (!stack.top)
    return false;
  draw::deriveMatrixForms(*stack.top);
  copyForms(*stack.top, set);
  return true;
}

void publishProduct(GlContext* ctx) {
  MatrixStackState& stacks = ctx->matrixStacks;
  if (!stacks.projection.top || !stacks.modelview.top)
    return;
  MatrixStackEntry product{};
  draw::multiplyMatrices(stacks.projection.top->matrices[0].m, stacks.modelview.top->matrices[0].m,
                         product.matrices[0].m);
  draw::deriveMatrixForms(product);
  copyForms(product, ctx->builtInSources.modelviewProjection);
}

/// The sources and trigger bits of \p stack after its top changed.
void publishStack(GlContext* ctx, MatrixStack& stack) {
  MatrixStackState& stacks = ctx->matrixStacks;
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  stacks.dirtyBits |= stack.dirtyBit;
  if (&stack == &stacks.modelview || &stack == &stacks.projection) {
    const bool modelview = &stack == &stacks.modelview;
    if (!publishTop(stack, modelview ? sources.modelview : sources.projection))
      return;
    if (modelview) {
      sources.normalScale = draw::normalScaleOf(sources.modelview.inverse);
      ctx->drawDirty.flags |= DrawDirtyFlag::NormalScale;
    }
    publishProduct(ctx);
    sources.dirtyWord |= (modelview ? FixedFunctionDirty::Modelview : FixedFunctionDirty::Projection) |
                         FixedFunctionDirty::ModelviewProjection;
  } else {
    for (uint32_t unit = 0; unit < kBuiltInTextureUnitCount; ++unit)
      if (&stack == &stacks.texture[unit] && publishTop(stack, sources.textureMatrices[unit]))
        sources.dirtyWord |= FixedFunctionDirty::TextureMatrices;
  }
  ctx->drawDirty.flags |= DrawDirtyFlag::MatricesAndLighting;
  // The transform bit serves the fixed-function paths; the matrix bit is
  // one a draw with a program validates for too.
  ctx->flags |= kFlagWordTransformState | kFlagWordModelviewOrProjection;
}

void loadTop(const float* m) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  MatrixStack* stack = ctx->matrixStacks.current;
  if (!stack || !stack->top)
    return;
  std::memcpy(stack->top->matrices[0].m, m, sizeof stack->top->matrices[0].m);
  stack->top->matrices[0].flags = 0;
  publishStack(ctx, *stack);
}

} // namespace

namespace draw {

void ensureBuiltInSources(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  if (!sources.published) {
    sources.published = 1;
    publishFogSources(ctx);
    MatrixStackState& stacks = ctx->matrixStacks;
    publishStack(ctx, stacks.modelview);
    publishStack(ctx, stacks.projection);
    for (uint32_t unit = 0; unit < kBuiltInTextureUnitCount; ++unit)
      publishStack(ctx, stacks.texture[unit]);
    publishLightingSources(ctx);
    publishPointSources(ctx);
    sources.dirtyWord |= FixedFunctionDirty::ClipPlanes;
    if (sources.textureUnitCount == 0)
      sources.textureUnitCount = kBuiltInTextureUnitCount;
  }
  syncComparedSources(ctx);
}

} // namespace draw

void APIENTRY glMatrixMode(GLenum mode) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  MatrixStackState& stacks = ctx->matrixStacks;
  MatrixStack* stack = nullptr;
  if (mode == kGlModelview) {
    stack = &stacks.modelview;
  } else if (mode == kGlProjection) {
    stack = &stacks.projection;
  } else if (mode == kGlTexture) {
    const uint32_t unit = ctx->texture.activeTextureUnit;
    if (unit >= kTextureMatrixStackCount) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    stack = &stacks.texture[unit];
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  stacks.matrixMode = mode;
  stacks.current = stack;
}

void APIENTRY glLoadIdentity() { loadTop(kIdentity); }

void APIENTRY glLoadMatrixf(const GLfloat* m) {
  if (m)
    loadTop(m);
}

} // namespace qa
