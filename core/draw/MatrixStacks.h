// The cores behind the matrix entry points: load, multiply, rotate, scale,
// translate, frustum, ortho, push and pop on one MatrixStack, the type
// flags later code takes shortcuts from, and the change marking every
// change of a stack's top runs. Matrices are kept as GL gives them,
// column-major: element (row r, column c) sits at index 4c + r. Every
// product is C := C x M, row by row, in single precision unless a core
// says otherwise.
#pragma once

#include "core/dispatch/GlTypes.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct MatrixStack;

namespace draw {

/// Matrix type flags (MatrixStackEntry::matrices[0].flags); 0 is the
/// identity. Rotate, scale, translate and ortho OR theirs in; load,
/// multiply and frustum replace the word.
constexpr uint32_t kMatrixTypeScale = 1u << 0;
constexpr uint32_t kMatrixTypeTranslate = 1u << 1;
constexpr uint32_t kMatrixTypeRotateZ = 1u << 2;
constexpr uint32_t kMatrixTypeAffine = 1u << 3;
constexpr uint32_t kMatrixTypeProjective = 1u << 4;

/// kMatrixTypeProjective when the last row is not exactly (0, 0, 0, 1) (a
/// NaN counts as different), else kMatrixTypeAffine when any element of
/// the first three rows differs from the identity's, else 0.
uint32_t classifyMatrixType(const float* m);

/// Stores the column-major \p m (\p rowMajor: the transposed forms' array)
/// as the top, classifies it and marks the change.
void loadMatrix(GlContext* ctx, MatrixStack& stack, const float* m, bool rowMajor);
/// The identity with flags 0, unclassified, marked.
void loadIdentity(GlContext* ctx, MatrixStack& stack);
/// C := C x M for the column-major (or \p rowMajor) \p m, classified and
/// marked. The caller has already taken the identity shortcut of its
/// argument's own type.
void multiplyMatrix(GlContext* ctx, MatrixStack& stack, const float* m, bool rowMajor);
/// C := C x R for the rotation by \p angle degrees about (x, y, z); a zero
/// or vanishing axis gives diag(cos, cos, cos, 1).
void rotateMatrix(GlContext* ctx, MatrixStack& stack, float angle, float x, float y, float z);
void scaleMatrix(GlContext* ctx, MatrixStack& stack, float x, float y, float z);
void translateMatrix(GlContext* ctx, MatrixStack& stack, float x, float y, float z);
/// GL_INVALID_VALUE, nothing changed, for near or far <= 0 or a zero
/// width, height or depth (in single precision).
void applyFrustum(GlContext* ctx, MatrixStack& stack, double l, double r, double b, double t, double n, double f);
/// GL_INVALID_VALUE, nothing changed, for a zero width, height or depth.
void applyOrtho(GlContext* ctx, MatrixStack& stack, double l, double r, double b, double t, double n, double f);
/// GL_STACK_OVERFLOW on a full stack; brings the derived transform state
/// up to date first, so that the copied entry carries current inverses.
void pushMatrixStack(GlContext* ctx, MatrixStack& stack);
/// GL_STACK_UNDERFLOW at the base; marks the change only when the exposed
/// matrix differs bytewise from the discarded one.
void popMatrixStack(GlContext* ctx, MatrixStack& stack);
/// The change marking: the stack's dirty bits, the transform and program
/// constant flag bits, the program state groups of the stack's kind, and
/// the built-in uniform sources of the new top.
void markMatrixChanged(GlContext* ctx, MatrixStack& stack);
/// The 16.16 mantissas and the exponents of \p m in column-major order;
/// the returned status has bit k set, and both values 0, for each element
/// k that is NaN or infinite.
GLbitfield queryMatrixFixed(const float* m, GLfixed* mantissa, GLint* exponent);

} // namespace draw
} // namespace qa
