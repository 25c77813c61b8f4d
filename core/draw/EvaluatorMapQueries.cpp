// The evaluator map queries (glGetMap and its bounded forms): a map's
// order, domain and control points. The integer form truncates the reals
// toward zero, unlike the state getters, which round.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

#include <cstdint>
#include <limits>

namespace qa {

namespace {

constexpr GLenum kGlMap1First = 0x0D90;
constexpr GLenum kGlMap2First = 0x0DB0;
constexpr GLenum kGlCoeff = 0x0A00;
constexpr GLenum kGlOrder = 0x0A01;
constexpr GLenum kGlDomain = 0x0A02;
/// The unbounded forms' byte count: no answer is refused for its size.
constexpr uint64_t kUnboundedBytes = std::numeric_limits<uint64_t>::max();

// Converts a stored float to the caller's type. Only the specialisations below exist, so another
// result type needs its own.
template <typename T> T fromReal(float value);
template <> GLfloat fromReal<GLfloat>(float value) { return value; }
template <> GLdouble fromReal<GLdouble>(float value) { return double(value); }
/// Truncated toward zero; NaN 0, and values beyond the range saturate.
template <> GLint fromReal<GLint>(float value) {
  // Only NaN differs from itself. It has to be caught here because both range tests below are
  // false for it and the final cast would be undefined.
  if (!(value == value))
    return 0;
  // As a float this constant rounds up to 2147483648, so every value that passes both tests fits a
  // GLint. For example, -2.7 becomes -2.
  if (value >= 2147483647.0f)
    return std::numeric_limits<GLint>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<GLint>::min();
  return GLint(value);
}

template <typename T> T fromOrder(int32_t order) { return T(order); }

/// What a query of a map answers: the orders, the domain (as reals) or
/// the control points.
struct MapView {
  int32_t orders[2];
  uint32_t orderCount;
  float domain[4];
  uint32_t domainCount;
  // Points into the context's map without owning it, and may be null. The view is meant to be used
  // at once, since redefining the map can free the array.
  const float* points;
  uint64_t pointCount;
};

// Recognises the target by its distance from the first 1D or 2D target, and leaves the view
// untouched when it is neither. The lower bound is tested first because the subtraction is
// unsigned and would wrap.
bool viewOfTarget(const EvaluatorState& state, GLenum target, MapView& view) {
  if (target >= kGlMap1First && target - kGlMap1First < kEvaluatorTargetCount) {
    const EvaluatorMap1& map = state.map1[target - kGlMap1First];
    view = {{map.order, 0}, 1, {map.u1, map.u2, 0, 0}, 2, map.points,
            uint64_t(uint32_t(map.order)) * map.components};
    return true;
  }
  if (target >= kGlMap2First && target - kGlMap2First < kEvaluatorTargetCount) {
    const EvaluatorMap2& map = state.map2[target - kGlMap2First];
    view = {{map.uOrder, map.vOrder}, 2, {map.u1, map.u2, map.v1, map.v2}, 4, map.points,
            uint64_t(uint32_t(map.uOrder)) * uint32_t(map.vOrder) * map.components};
    return true;
  }
  return false;
}

template <typename T> void getMap(GLenum target, GLenum query, uint64_t bufBytes, T* v) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  MapView view{};
  if (!viewOfTarget(ctx->evaluators, target, view) || (query != kGlCoeff && query != kGlOrder && query != kGlDomain)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Counts values, not points: a 2D map of orders 2 and 3 with 4 components has 24. As GLdouble
  // that needs 192 bytes, so a bufSize of 191 is refused before anything is written.
  const uint64_t count = query == kGlOrder ? view.orderCount : query == kGlDomain ? view.domainCount : view.pointCount;
  if (bufBytes != kUnboundedBytes && count * sizeof(T) > bufBytes) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!v)
    return;
  // A map without control points leaves the caller's array unwritten for a coefficient query, with
  // no error. Orders and domain are still answered.
  for (uint64_t i = 0; i < count; ++i) {
    if (query == kGlOrder)
      v[i] = fromOrder<T>(view.orders[i]);
    else if (query == kGlDomain)
      v[i] = fromReal<T>(view.domain[i]);
    else if (view.points)
      v[i] = fromReal<T>(view.points[i]);
  }
}

template <typename T> void getBoundedMap(GLenum target, GLenum query, GLsizei bufSize, T* v) {
  // Must come before the cast: -1 as uint64_t equals kUnboundedBytes and would switch the size
  // check off. No other error is looked for once the size is negative.
  if (bufSize < 0) {
    if (GlContext* ctx = getCurrentContextOrDummy())
      recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  getMap(target, query, uint64_t(bufSize), v);
}

} // namespace

void glGetMapdv(GLenum target, GLenum query, GLdouble* v) { getMap(target, query, kUnboundedBytes, v); }
void glGetMapfv(GLenum target, GLenum query, GLfloat* v) { getMap(target, query, kUnboundedBytes, v); }
void glGetMapiv(GLenum target, GLenum query, GLint* v) { getMap(target, query, kUnboundedBytes, v); }

// In the bounded forms bufSize is in bytes, not elements, whatever the result type.
void glGetnMapdvARB(GLenum target, GLenum query, GLsizei bufSize, GLdouble* v) {
  getBoundedMap(target, query, bufSize, v);
}
void glGetnMapfvARB(GLenum target, GLenum query, GLsizei bufSize, GLfloat* v) {
  getBoundedMap(target, query, bufSize, v);
}
void glGetnMapivARB(GLenum target, GLenum query, GLsizei bufSize, GLint* v) {
  getBoundedMap(target, query, bufSize, v);
}

} // namespace qa
