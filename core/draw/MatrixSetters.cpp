// The matrix stacks: the current stack, the cores that change its top and
// the matrix entry points of the desktop and GLES 1 tables over them, those
// on the current stack and those that name theirs by a mode. A
// changed matrix only marks its stack: the next draw's transform
// validation derives what depends on it, and hands its four forms
// (matrix, inverse, transpose, inverse transpose) to the built-in uniform
// sources that compatibility programs read, with the product of
// projection and modelview, raising the groups' trigger bits. Nothing is
// derived per call, so that legacy programs' per-object matrix calls stay
// cheap.
#include "core/context/ContextFlagWord.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/MatrixStacks.h"
#include "core/draw/StateSetters.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// Compatibility-profile matrix modes the core header lacks.
constexpr GLenum kGlModelview = 0x1700;
constexpr GLenum kGlProjection = 0x1701;
constexpr GLenum kGlTexture = 0x1702;
constexpr GLenum kGlMatrix0 = 0x88C0;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr double kIdentityDouble[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr GLfixed kIdentityFixed[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};

/// Program state groups a change of each kind of stack touches: the
/// modelview (with the product and the eye-space clip planes), the
/// projection (with the product), texture and program matrices.
constexpr uint32_t kModelviewStateGroups = 0x82800;
constexpr uint32_t kProjectionStateGroups = 0x3000;
constexpr uint32_t kTextureStateGroups = 0x4000;
constexpr uint32_t kProgramMatrixStateGroups = 0x10000;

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

/// The built-in forms of every stack changed since the last draw.
void publishChangedStacks(GlContext* ctx) {
  MatrixStackState& stacks = ctx->matrixStacks;
  const uint32_t changed = stacks.unpublishedBits;
  if (changed == 0)
    return;
  stacks.unpublishedBits = 0;
  if (changed & stacks.modelview.dirtyBit)
    publishStack(ctx, stacks.modelview);
  if (changed & stacks.projection.dirtyBit)
    publishStack(ctx, stacks.projection);
  for (uint32_t unit = 0; unit < kBuiltInTextureUnitCount; ++unit)
    if (changed & stacks.texture[unit].dirtyBit)
      publishStack(ctx, stacks.texture[unit]);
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
    stacks.unpublishedBits = 0;
    publishLightingSources(ctx);
    publishPointSources(ctx);
    sources.dirtyWord |= FixedFunctionDirty::ClipPlanes;
    if (sources.textureUnitCount == 0)
      sources.textureUnitCount = kBuiltInTextureUnitCount;
  }
  publishChangedStacks(ctx);
  syncComparedSources(ctx);
}

uint32_t classifyMatrixType(const float* m) {
  // Row 3 is m[3], m[7], m[11], m[15] in the column-major store. Each sum
  // is of non-negative terms, so it is 0 only when every term is; a NaN
  // makes it NaN, which is not 0 either.
  const float lastRow = std::fabs(m[3]) + std::fabs(m[7]) + std::fabs(m[11]) + std::fabs(m[15] - 1.0f);
  if (!(lastRow == 0.0f))
    return kMatrixTypeProjective;
  float upper = 0.0f;
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      upper += std::fabs(m[4 * c + r] - kIdentity[4 * c + r]);
  return upper == 0.0f ? 0u : kMatrixTypeAffine;
}

namespace {

float* topMatrix(MatrixStack& stack) { return stack.top->matrices[0].m; }
uint32_t& topFlags(MatrixStack& stack) { return stack.top->matrices[0].flags; }

/// C := C x M, with M given by rows (mr[r][c]); each row of C is read
/// before it is rewritten and every term is evaluated, zeros included.
void postMultiply(float* C, const float (&mr)[4][4]) {
  for (uint32_t r = 0; r < 4; ++r) {
    const float c0 = C[r], c1 = C[4 + r], c2 = C[8 + r], c3 = C[12 + r];
    for (uint32_t c = 0; c < 4; ++c)
      C[4 * c + r] = c0 * mr[0][c] + c1 * mr[1][c] + c2 * mr[2][c] + c3 * mr[3][c];
  }
}

/// M by rows from a GL array: column-major, or row-major for the
/// transposed forms.
void rowsOf(const float* m, bool rowMajor, float (&mr)[4][4]) {
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      mr[r][c] = rowMajor ? m[4 * r + c] : m[4 * c + r];
}

uint32_t stateGroupsOf(const MatrixStackState& stacks, const MatrixStack& stack) {
  if (&stack == &stacks.modelview)
    return kModelviewStateGroups;
  if (&stack == &stacks.projection)
    return kProjectionStateGroups;
  if (&stack >= stacks.texture && &stack < stacks.texture + kTextureMatrixStackCount)
    return kTextureStateGroups;
  if (&stack >= stacks.program && &stack < stacks.program + kProgramMatrixStackCount)
    return kProgramMatrixStateGroups;
  return 0;
}

} // namespace

void markMatrixChanged(GlContext* ctx, MatrixStack& stack) {
  MatrixStackState& stacks = ctx->matrixStacks;
  stacks.dirtyBits |= stack.dirtyBit;
  stacks.unpublishedBits |= stack.dirtyBit;
  const uint32_t groups = stateGroupsOf(stacks, stack);
  ctx->raster.vertexProgramStateChanges |= groups;
  ctx->raster.fragmentProgramStateChanges |= groups;
  // The transform bit serves the fixed-function paths; the matrix bit is
  // one a draw with a program validates for too.
  ctx->flags |= kFlagWordTransformState | kFlagWordModelviewOrProjection | kFlagWordLightingAndTransform |
                kFlagWordFragmentParameters;
}

void loadMatrix(GlContext* ctx, MatrixStack& stack, const float* m, bool rowMajor) {
  float* C = topMatrix(stack);
  for (uint32_t k = 0; k < 16; ++k)
    C[k] = rowMajor ? m[4 * (k % 4) + k / 4] : m[k];
  topFlags(stack) = classifyMatrixType(C);
  markMatrixChanged(ctx, stack);
}

void loadIdentity(GlContext* ctx, MatrixStack& stack) {
  std::memcpy(topMatrix(stack), kIdentity, sizeof kIdentity);
  topFlags(stack) = 0;
  markMatrixChanged(ctx, stack);
}

void multiplyMatrix(GlContext* ctx, MatrixStack& stack, const float* m, bool rowMajor) {
  float mr[4][4];
  rowsOf(m, rowMajor, mr);
  float* C = topMatrix(stack);
  postMultiply(C, mr);
  topFlags(stack) = classifyMatrixType(C);
  markMatrixChanged(ctx, stack);
}

void rotateMatrix(GlContext* ctx, MatrixStack& stack, float angle, float x, float y, float z) {
  // The kind is decided on the axis as given, before normalisation.
  topFlags(stack) |= (x == 0.0f && y == 0.0f) ? kMatrixTypeRotateZ : kMatrixTypeAffine;
  const float s2 = x * x + y * y + z * z;
  if (s2 != 1.0f) {
    const float scale = s2 < FLT_MIN ? 0.0f : 1.0f / std::sqrt(s2);
    x *= scale;
    y *= scale;
    z *= scale;
  }
  const float radians = angle * 0.017453292f;
  const float s = float(std::sin(double(radians)));
  const float c = float(std::cos(double(radians)));
  const float t = 1.0f - c;
  const float rotation[4][4] = {
      {(1.0f - x * x) * c + x * x, x * y * t - z * s, x * z * t + y * s, 0.0f},
      {x * y * t + z * s, (1.0f - y * y) * c + y * y, y * z * t - x * s, 0.0f},
      {x * z * t - y * s, y * z * t + x * s, (1.0f - z * z) * c + z * z, 0.0f},
      {0.0f, 0.0f, 0.0f, 1.0f},
  };
  postMultiply(topMatrix(stack), rotation);
  markMatrixChanged(ctx, stack);
}

void scaleMatrix(GlContext* ctx, MatrixStack& stack, float x, float y, float z) {
  topFlags(stack) |= kMatrixTypeScale;
  float* C = topMatrix(stack);
  for (uint32_t r = 0; r < 4; ++r) {
    C[r] *= x;
    C[4 + r] *= y;
    C[8 + r] *= z;
  }
  markMatrixChanged(ctx, stack);
}

void translateMatrix(GlContext* ctx, MatrixStack& stack, float x, float y, float z) {
  topFlags(stack) |= kMatrixTypeTranslate;
  float* C = topMatrix(stack);
  for (uint32_t r = 0; r < 4; ++r)
    C[12 + r] = (C[r] * x + C[4 + r] * y) + C[8 + r] * z + C[12 + r];
  markMatrixChanged(ctx, stack);
}

void applyFrustum(GlContext* ctx, MatrixStack& stack, double l, double r, double b, double t, double n, double f) {
  const float width = float(r - l), height = float(t - b), depth = float(f - n);
  if (n <= 0.0 || f <= 0.0 || width == 0.0f || height == 0.0f || depth == 0.0f) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const double invWidth = double(1.0f / width), invHeight = double(1.0f / height), invDepth = double(1.0f / depth);
  const float frustum[4][4] = {
      {float((n + n) * invWidth), 0.0f, float((r + l) * invWidth), 0.0f},
      {0.0f, float((n + n) * invHeight), float((t + b) * invHeight), 0.0f},
      {0.0f, 0.0f, float(-(f + n) * invDepth), float(n * -2.0 * f * invDepth)},
      {0.0f, 0.0f, -1.0f, 0.0f},
  };
  postMultiply(topMatrix(stack), frustum);
  topFlags(stack) = kMatrixTypeProjective;
  markMatrixChanged(ctx, stack);
}

void applyOrtho(GlContext* ctx, MatrixStack& stack, double l, double r, double b, double t, double n, double f) {
  const float width = float(r - l), height = float(t - b), depth = float(f - n);
  if (width == 0.0f || height == 0.0f || depth == 0.0f) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const float invWidth = 1.0f / width, invHeight = 1.0f / height, invDepth = 1.0f / depth;
  translateMatrix(ctx, stack, float(-(l + r) * double(invWidth)), float(-(t + b) * double(invHeight)),
                  float(-(n + f) * double(invDepth)));
  scaleMatrix(ctx, stack, 2.0f * invWidth, 2.0f * invHeight, -2.0f * invDepth);
}

void pushMatrixStack(GlContext* ctx, MatrixStack& stack) {
  if (stack.top + 1 >= stack.entries + stack.depth) {
    recordGlError(ctx, GL_STACK_OVERFLOW);
    return;
  }
  // The copy carries the derived forms, so they are brought up to date
  // before it is made.
  if (ctx->flags & kFlagWordTransformState) {
    validateTransformState(ctx);
    ctx->flags &= ~kFlagWordTransformState;
  }
  stack.top[1] = stack.top[0];
  ++stack.top;
}

void popMatrixStack(GlContext* ctx, MatrixStack& stack) {
  if (stack.top == stack.entries) {
    recordGlError(ctx, GL_STACK_UNDERFLOW);
    return;
  }
  const MatrixStackEntry* discarded = stack.top--;
  if (std::memcmp(discarded->matrices[0].m, stack.top->matrices[0].m, sizeof discarded->matrices[0].m) != 0)
    markMatrixChanged(ctx, stack);
}

GLbitfield queryMatrixFixed(const float* m, GLfixed* mantissa, GLint* exponent) {
  GLbitfield status = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const float v = m[k];
    if (std::isnan(v) || std::fabs(v) > FLT_MAX) {
      mantissa[k] = 0;
      exponent[k] = 0;
      status |= 1u << k;
      continue;
    }
    int e = 0;
    const float fraction = std::frexp(v, &e);
    mantissa[k] = GLfixed(fraction * 65536.0f);
    exponent[k] = e;
  }
  return status;
}

} // namespace draw

namespace {

/// The context and its current stack when a matrix call may go on: the
/// prologue, then GL_INVALID_OPERATION while there is no current stack
/// (GL_TEXTURE with an active unit above the eighth).
struct MatrixCall {
  GlContext* ctx;
  MatrixStack* stack;
  explicit operator bool() const { return stack != nullptr; }
};

MatrixCall beginMatrixCall() {
  GlContext* ctx = beginStateSetter(setterPrologue::MatrixCore);
  if (!ctx)
    return {nullptr, nullptr};
  MatrixStack* stack = ctx->matrixStacks.current;
  if (!stack || !stack->top) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return {ctx, nullptr};
  }
  return {ctx, stack};
}

/// The stack a direct-state-access mode names, tested in this order: a
/// texture unit with a matrix, a program matrix, the projection, the
/// active unit's texture matrix, the modelview. Null (GL_INVALID_ENUM)
/// for any other mode, and for GL_TEXTURE while the active unit has no
/// matrix.
MatrixStack* selectMatrixStackForMode(GlContext* ctx, GLenum mode) {
  MatrixStackState& stacks = ctx->matrixStacks;
  if (mode >= GL_TEXTURE0 && mode < GL_TEXTURE0 + kTextureMatrixStackCount)
    return &stacks.texture[mode - GL_TEXTURE0];
  if (mode >= kGlMatrix0 && mode < kGlMatrix0 + kProgramMatrixStackCount)
    return &stacks.program[mode - kGlMatrix0];
  if (mode == kGlProjection)
    return &stacks.projection;
  if (mode == kGlTexture && ctx->texture.activeTextureUnit < kTextureMatrixStackCount)
    return &stacks.texture[ctx->texture.activeTextureUnit];
  if (mode == kGlModelview)
    return &stacks.modelview;
  recordGlError(ctx, GL_INVALID_ENUM);
  return nullptr;
}

/// Whether a direct-state-access form first asks for a current stack, as
/// the transposed ones do, although it acts on the stack of its mode.
enum class CurrentStackTest : uint8_t { Skipped, Required };

/// The stack a direct-state-access call acts on, after the prologue and,
/// for \p test Required, the current-stack test of beginMatrixCall. The
/// matrix mode and the current stack stay as they are. A stack whose
/// allocation failed at context creation (GL_OUT_OF_MEMORY then) is left
/// alone.
MatrixCall beginMatrixCallFor(GLenum mode, CurrentStackTest test) {
  MatrixCall call{beginStateSetter(setterPrologue::MatrixCore), nullptr};
  if (!call.ctx)
    return call;
  if (test == CurrentStackTest::Required) {
    const MatrixStack* current = call.ctx->matrixStacks.current;
    if (!current || !current->top) {
      recordGlError(call.ctx, GL_INVALID_OPERATION);
      return call;
    }
  }
  MatrixStack* stack = selectMatrixStackForMode(call.ctx, mode);
  call.stack = stack && stack->top ? stack : nullptr;
  return call;
}

template <typename T, size_t N> bool isIdentityArray(const T* m, const T (&identity)[N]) {
  return std::memcmp(m, identity, sizeof identity) == 0;
}

void roundToFloat(const GLdouble* m, float* out) {
  for (uint32_t k = 0; k < 16; ++k)
    out[k] = float(m[k]);
}

void fixedToFloats(const GLfixed* m, float* out) {
  for (uint32_t k = 0; k < 16; ++k)
    out[k] = fixedToFloat(m[k]);
}

void loadOn(MatrixCall call, const float* m, bool rowMajor) {
  if (call)
    draw::loadMatrix(call.ctx, *call.stack, m, rowMajor);
}

void loadFrom(const float* m, bool rowMajor) { loadOn(beginMatrixCall(), m, rowMajor); }

/// The multiply of \p m in its own type \p T after the prologue: an array
/// bytewise equal to that type's identity changes and marks nothing (a
/// -0.0 element defeats it); the others are converted to floats first.
template <typename T, size_t N, typename Convert>
void multiplyOn(MatrixCall call, const T* m, const T (&identity)[N], bool rowMajor, Convert convert) {
  if (!call || isIdentityArray(m, identity))
    return;
  float converted[16];
  for (uint32_t k = 0; k < 16; ++k)
    converted[k] = convert(m[k]);
  draw::multiplyMatrix(call.ctx, *call.stack, converted, rowMajor);
}

template <typename T, size_t N, typename Convert>
void multiplyFrom(const T* m, const T (&identity)[N], bool rowMajor, Convert convert) {
  multiplyOn(beginMatrixCall(), m, identity, rowMajor, convert);
}

float asFloat(float v) { return v; }
float roundedToFloat(double v) { return float(v); }

/// The doubles rounded element by element before the call's checks, so
/// that the stored matrix is classified on what it holds.
void loadDoublesOn(MatrixCall call, const GLdouble* m, bool rowMajor) {
  float rounded[16];
  roundToFloat(m, rounded);
  loadOn(call, rounded, rowMajor);
}

void loadDoubles(const GLdouble* m, bool rowMajor) { loadDoublesOn(beginMatrixCall(), m, rowMajor); }

} // namespace

void APIENTRY glMatrixMode(GLenum mode) {
  GlContext* ctx = beginStateSetter(setterPrologue::MatrixMode);
  if (!ctx)
    return;
  MatrixStackState& stacks = ctx->matrixStacks;
  MatrixStack* stack = nullptr;
  if (mode == kGlModelview) {
    stack = &stacks.modelview;
  } else if (mode == kGlProjection) {
    stack = &stacks.projection;
  } else if (mode == kGlTexture) {
    // Only eight units have texture matrices; above them the mode is
    // taken and the matrix calls refuse until a unit with one is active.
    const uint32_t unit = ctx->texture.activeTextureUnit;
    stack = unit < kTextureMatrixStackCount ? &stacks.texture[unit] : nullptr;
  } else if (mode >= kGlMatrix0 && mode < kGlMatrix0 + kProgramMatrixStackCount) {
    stack = &stacks.program[mode - kGlMatrix0];
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  stacks.matrixMode = mode;
  stacks.current = stack;
}

void APIENTRY glLoadIdentity() {
  if (MatrixCall call = beginMatrixCall())
    draw::loadIdentity(call.ctx, *call.stack);
}

void APIENTRY glLoadMatrixf(const GLfloat* m) { loadFrom(m, false); }
void APIENTRY glLoadMatrixd(const GLdouble* m) { loadDoubles(m, false); }
void APIENTRY glLoadTransposeMatrixf(const GLfloat* m) { loadFrom(m, true); }
void APIENTRY glLoadTransposeMatrixd(const GLdouble* m) { loadDoubles(m, true); }

void APIENTRY glLoadMatrixx(const GLfixed* m) {
  float converted[16];
  fixedToFloats(m, converted);
  loadFrom(converted, false);
}

void APIENTRY glMultMatrixf(const GLfloat* m) { multiplyFrom(m, kIdentity, false, asFloat); }
void APIENTRY glMultTransposeMatrixf(const GLfloat* m) { multiplyFrom(m, kIdentity, true, asFloat); }
void APIENTRY glMultMatrixd(const GLdouble* m) { multiplyFrom(m, kIdentityDouble, false, roundedToFloat); }
void APIENTRY glMultTransposeMatrixd(const GLdouble* m) { multiplyFrom(m, kIdentityDouble, true, roundedToFloat); }
void APIENTRY glMultMatrixx(const GLfixed* m) { multiplyFrom(m, kIdentityFixed, false, fixedToFloat); }

void APIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCall())
    draw::rotateMatrix(call.ctx, *call.stack, angle, x, y, z);
}

void APIENTRY glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  glRotatef(float(angle), float(x), float(y), float(z));
}

void APIENTRY glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) {
  glRotatef(fixedToFloat(angle), fixedToFloat(x), fixedToFloat(y), fixedToFloat(z));
}

void APIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCall())
    draw::scaleMatrix(call.ctx, *call.stack, x, y, z);
}

void APIENTRY glScaled(GLdouble x, GLdouble y, GLdouble z) { glScalef(float(x), float(y), float(z)); }
void APIENTRY glScalex(GLfixed x, GLfixed y, GLfixed z) { glScalef(fixedToFloat(x), fixedToFloat(y), fixedToFloat(z)); }

void APIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCall())
    draw::translateMatrix(call.ctx, *call.stack, x, y, z);
}

void APIENTRY glTranslated(GLdouble x, GLdouble y, GLdouble z) { glTranslatef(float(x), float(y), float(z)); }

void APIENTRY glTranslatex(GLfixed x, GLfixed y, GLfixed z) {
  glTranslatef(fixedToFloat(x), fixedToFloat(y), fixedToFloat(z));
}

void APIENTRY glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  if (MatrixCall call = beginMatrixCall())
    draw::applyFrustum(call.ctx, *call.stack, l, r, b, t, n, f);
}

void APIENTRY glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  glFrustum(double(l), double(r), double(b), double(t), double(n), double(f));
}

void APIENTRY glFrustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  glFrustumf(fixedToFloat(l), fixedToFloat(r), fixedToFloat(b), fixedToFloat(t), fixedToFloat(n), fixedToFloat(f));
}

void APIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  if (MatrixCall call = beginMatrixCall())
    draw::applyOrtho(call.ctx, *call.stack, l, r, b, t, n, f);
}

void APIENTRY glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  glOrtho(double(l), double(r), double(b), double(t), double(n), double(f));
}

void APIENTRY glOrthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  glOrthof(fixedToFloat(l), fixedToFloat(r), fixedToFloat(b), fixedToFloat(t), fixedToFloat(n), fixedToFloat(f));
}

void APIENTRY glPushMatrix() {
  if (MatrixCall call = beginMatrixCall())
    draw::pushMatrixStack(call.ctx, *call.stack);
}

void APIENTRY glPopMatrix() {
  if (MatrixCall call = beginMatrixCall())
    draw::popMatrixStack(call.ctx, *call.stack);
}

GLbitfield APIENTRY glQueryMatrixxOES(GLfixed* mantissa, GLint* exponent) {
  MatrixCall call = beginMatrixCall();
  if (!call)
    return 0;
  return draw::queryMatrixFixed(call.stack->top->matrices[0].m, mantissa, exponent);
}

// The direct-state-access forms act on the stack their mode names; only
// the transposed ones also refuse while there is no current stack.

void APIENTRY glMatrixLoadIdentityEXT(GLenum mode) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::loadIdentity(call.ctx, *call.stack);
}

void APIENTRY glMatrixLoadfEXT(GLenum mode, const GLfloat* m) {
  loadOn(beginMatrixCallFor(mode, CurrentStackTest::Skipped), m, false);
}

void APIENTRY glMatrixLoaddEXT(GLenum mode, const GLdouble* m) {
  loadDoublesOn(beginMatrixCallFor(mode, CurrentStackTest::Skipped), m, false);
}

void APIENTRY glMatrixLoadTransposefEXT(GLenum mode, const GLfloat* m) {
  loadOn(beginMatrixCallFor(mode, CurrentStackTest::Required), m, true);
}

void APIENTRY glMatrixLoadTransposedEXT(GLenum mode, const GLdouble* m) {
  loadDoublesOn(beginMatrixCallFor(mode, CurrentStackTest::Required), m, true);
}

void APIENTRY glMatrixMultfEXT(GLenum mode, const GLfloat* m) {
  multiplyOn(beginMatrixCallFor(mode, CurrentStackTest::Skipped), m, kIdentity, false, asFloat);
}

void APIENTRY glMatrixMultdEXT(GLenum mode, const GLdouble* m) {
  multiplyOn(beginMatrixCallFor(mode, CurrentStackTest::Skipped), m, kIdentityDouble, false, roundedToFloat);
}

void APIENTRY glMatrixMultTransposefEXT(GLenum mode, const GLfloat* m) {
  multiplyOn(beginMatrixCallFor(mode, CurrentStackTest::Required), m, kIdentity, true, asFloat);
}

void APIENTRY glMatrixMultTransposedEXT(GLenum mode, const GLdouble* m) {
  multiplyOn(beginMatrixCallFor(mode, CurrentStackTest::Required), m, kIdentityDouble, true, roundedToFloat);
}

void APIENTRY glMatrixRotatefEXT(GLenum mode, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::rotateMatrix(call.ctx, *call.stack, angle, x, y, z);
}

void APIENTRY glMatrixRotatedEXT(GLenum mode, GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
  glMatrixRotatefEXT(mode, float(angle), float(x), float(y), float(z));
}

void APIENTRY glMatrixScalefEXT(GLenum mode, GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::scaleMatrix(call.ctx, *call.stack, x, y, z);
}

void APIENTRY glMatrixScaledEXT(GLenum mode, GLdouble x, GLdouble y, GLdouble z) {
  glMatrixScalefEXT(mode, float(x), float(y), float(z));
}

void APIENTRY glMatrixTranslatefEXT(GLenum mode, GLfloat x, GLfloat y, GLfloat z) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::translateMatrix(call.ctx, *call.stack, x, y, z);
}

void APIENTRY glMatrixTranslatedEXT(GLenum mode, GLdouble x, GLdouble y, GLdouble z) {
  glMatrixTranslatefEXT(mode, float(x), float(y), float(z));
}

void APIENTRY glMatrixFrustumEXT(GLenum mode, GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n,
                                 GLdouble f) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::applyFrustum(call.ctx, *call.stack, l, r, b, t, n, f);
}

void APIENTRY glMatrixOrthoEXT(GLenum mode, GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n,
                               GLdouble f) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::applyOrtho(call.ctx, *call.stack, l, r, b, t, n, f);
}

void APIENTRY glMatrixPushEXT(GLenum mode) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::pushMatrixStack(call.ctx, *call.stack);
}

void APIENTRY glMatrixPopEXT(GLenum mode) {
  if (MatrixCall call = beginMatrixCallFor(mode, CurrentStackTest::Skipped))
    draw::popMatrixStack(call.ctx, *call.stack);
}

} // namespace qa
