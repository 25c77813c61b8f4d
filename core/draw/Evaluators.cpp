// Evaluators: glMap1 and glMap2 define Bezier maps, glMapGrid their grids,
// and glEvalCoord, glEvalPoint and glEvalMesh evaluate the enabled maps.
// Every evaluated point goes out through the ordinary colour, normal,
// texture-coordinate and vertex entry points, so it lands in the
// immediate-mode store like any other vertex; around each evaluation the
// current colour, normal and texture coordinate are saved and issued again.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/queries/QueryManager.h"
#include "core/resources/VertexArrayObject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

constexpr GLenum kMap1First = 0x0D90, kMap2First = 0x0DB0;
constexpr GLenum kGlPoint = 0x1B00, kGlLine = 0x1B01, kGlFill = 0x1B02;
constexpr GLenum kGlQuadStrip = 0x0008;

/// Target indices, also the bits of the enable masks.
enum MapIndex : uint32_t {
  kMapColour = 0,
  kMapNormal = 2,
  kMapTexCoord1 = 3,
  kMapTexCoord4 = 6,
  kMapVertex3 = 7,
  kMapVertex4 = 8,
};
constexpr uint32_t bit(uint32_t index) { return 1u << index; }
constexpr uint32_t kTexCoordBits = 0xFu << kMapTexCoord1;
constexpr uint32_t kVertexBits = bit(kMapVertex3) | bit(kMapVertex4);
/// A mesh keeps one row of evaluated points up to this many columns.
constexpr int64_t kRowCacheColumns = 1024;

struct EvaluatedPoint {
  uint32_t mask;
  float colour[4];
  float normal[3];
  float texCoord[4];
  float position[4];
};

/// The basis of \p order (and its derivatives) at \p t, from the cache of
/// the direction when it holds the same t and order.
const EvaluationCache& bernsteinBasis(EvaluationCache& cache, float t, int32_t order, bool derivatives) {
  if (cache.valid && cache.lastParameter == t && cache.lastOrder == order && (!derivatives || cache.hasDerivatives))
    return cache;
  cache.valid = 1;
  cache.lastParameter = t;
  cache.lastOrder = order;
  cache.hasDerivatives = derivatives ? 1 : 0;
  const uint32_t d = uint32_t(order - 1);
  if (d == 0) {
    cache.coefficients[0] = 1.0f;
    cache.derivatives[0] = 0.0f;
    return cache;
  }
  const double s = double(1.0f - t);
  double tPower[kMaxEvaluatorOrder], sPower[kMaxEvaluatorOrder];
  tPower[0] = sPower[0] = 1.0;
  for (uint32_t i = 1; i <= d; ++i) {
    tPower[i] = tPower[i - 1] * double(t);
    sPower[i] = sPower[i - 1] * s;
  }
  for (uint32_t i = 0; i <= d; ++i)
    cache.coefficients[i] = float(binomialCoefficient(d, i) * tPower[i] * sPower[d - i]);
  if (derivatives) {
    cache.derivatives[0] = float(-double(d) * sPower[d - 1]);
    for (uint32_t i = 1; i < d; ++i)
      cache.derivatives[i] = float(binomialCoefficient(d, i) * tPower[i - 1] * (double(i) - double(d) * double(t)) *
                                   sPower[d - 1 - i]);
    cache.derivatives[d] = float(double(d) * tPower[d - 1]);
  }
  return cache;
}

EvaluationCache& cacheOf(GlContext* ctx, uint32_t direction) { return ctx->evaluators.caches[direction]; }

void evaluateMap1(GlContext* ctx, const EvaluatorMap1& map, float u, float* out) {
  const EvaluationCache& basis = bernsteinBasis(cacheOf(ctx, 0), (u - map.u1) * map.reciprocal, map.order, false);
  for (uint32_t c = 0; c < map.components; ++c) {
    float value = 0.0f;
    for (int32_t k = 0; k < map.order; ++k)
      value += basis.coefficients[k] * map.points[uint32_t(k) * map.components + c];
    out[c] = value;
  }
}

/// Up to four components of a point, one per lane.
using EvaluatorLanes __attribute__((vector_size(16))) = float;

/// The \p N components at \p p, the other lanes 0.
template <uint32_t N> EvaluatorLanes loadEvaluatorLanes(const float* p) {
  return EvaluatorLanes{p[0], N > 1 ? p[1] : 0.0f, N > 2 ? p[2] : 0.0f, N > 3 ? p[3] : 0.0f};
}

/// The sums of a two-dimensional map over the bases \p bu and \p bv, for
/// \p N components, with the derivatives when \p Derivatives. Each
/// component is summed in increasing i inside increasing j, in single
/// precision, in a lane of its own: the lanes give each component the
/// operations, in the order, that a loop over the components would.
template <uint32_t N, bool Derivatives>
void sumMap2(const EvaluatorMap2& map, const EvaluationCache& bu, const EvaluationCache& bv, float* out, float* du,
             float* dv) {
  const int32_t uOrder = map.uOrder, vOrder = map.vOrder;
  const float* row = map.points;
  EvaluatorLanes value = {0.0f, 0.0f, 0.0f, 0.0f}, dU = value, dV = value;
  for (int32_t j = 0; j < vOrder; ++j) {
    EvaluatorLanes inner = {0.0f, 0.0f, 0.0f, 0.0f}, innerDu = inner;
    for (int32_t i = 0; i < uOrder; ++i, row += N) {
      const EvaluatorLanes p = loadEvaluatorLanes<N>(row);
      inner += bu.coefficients[i] * p;
      if (Derivatives)
        innerDu += bu.derivatives[i] * p;
    }
    value += bv.coefficients[j] * inner;
    if (Derivatives) {
      dU += bv.coefficients[j] * innerDu;
      dV += bv.derivatives[j] * inner;
    }
  }
  std::memcpy(out, &value, N * sizeof(float));
  if (Derivatives) {
    std::memcpy(du, &dU, N * sizeof(float));
    std::memcpy(dv, &dV, N * sizeof(float));
  }
}

template <bool Derivatives>
void sumMap2Of(const EvaluatorMap2& map, const EvaluationCache& bu, const EvaluationCache& bv, float* out, float* du,
               float* dv) {
  switch (map.components) {
  case 1:
    return sumMap2<1, Derivatives>(map, bu, bv, out, du, dv);
  case 2:
    return sumMap2<2, Derivatives>(map, bu, bv, out, du, dv);
  case 3:
    return sumMap2<3, Derivatives>(map, bu, bv, out, du, dv);
  default:
    return sumMap2<4, Derivatives>(map, bu, bv, out, du, dv);
  }
}

/// The map at (u, v); with \p du and \p dv also its derivatives along t of
/// each direction.
void evaluateMap2(GlContext* ctx, const EvaluatorMap2& map, float u, float v, float* out, float* du, float* dv) {
  const bool derivatives = du != nullptr;
  const EvaluationCache& bu = bernsteinBasis(cacheOf(ctx, 0), (u - map.u1) * map.uReciprocal, map.uOrder, derivatives);
  const EvaluationCache& bv = bernsteinBasis(cacheOf(ctx, 1), (v - map.v1) * map.vReciprocal, map.vOrder, derivatives);
  if (derivatives)
    sumMap2Of<true>(map, bu, bv, out, du, dv);
  else
    sumMap2Of<false>(map, bu, bv, out, du, dv);
}

/// The enabled maps that have control points.
uint32_t usableMaps1(const GlContext* ctx) {
  uint32_t mask = ctx->raster.map1EnableMask;
  for (uint32_t i = 0; i < kEvaluatorTargetCount; ++i)
    if (!ctx->evaluators.map1[i].points)
      mask &= ~bit(i);
  return mask;
}

uint32_t usableMaps2(const GlContext* ctx) {
  uint32_t mask = ctx->raster.map2EnableMask;
  for (uint32_t i = 0; i < kEvaluatorTargetCount; ++i)
    if (!ctx->evaluators.map2[i].points)
      mask &= ~bit(i);
  return mask;
}

/// The texture-coordinate map of highest dimension among \p mask, or -1.
int32_t texCoordMap(uint32_t mask) {
  for (int32_t i = kMapTexCoord4; i >= int32_t(kMapTexCoord1); --i)
    if (mask & bit(uint32_t(i)))
      return i;
  return -1;
}

/// The vertex map: VERTEX_3 before VERTEX_4, or -1 for neither.
int32_t vertexMap(uint32_t mask) {
  return (mask & bit(kMapVertex3)) ? int32_t(kMapVertex3) : (mask & bit(kMapVertex4)) ? int32_t(kMapVertex4) : -1;
}

void evaluateMaps1(GlContext* ctx, EvaluatedPoint& point, float u) {
  const uint32_t mask = usableMaps1(ctx);
  const int32_t vertex = vertexMap(mask);
  point.mask = 0;
  if (vertex < 0)
    return;
  const EvaluatorMap1* maps = ctx->evaluators.map1;
  point.mask = bit(uint32_t(vertex));
  point.position[3] = 1.0f;
  evaluateMap1(ctx, maps[vertex], u, point.position);
  if (mask & bit(kMapColour)) {
    evaluateMap1(ctx, maps[kMapColour], u, point.colour);
    point.mask |= bit(kMapColour);
  }
  if (const int32_t tex = texCoordMap(mask); tex >= 0) {
    point.texCoord[1] = point.texCoord[2] = 0.0f;
    point.texCoord[3] = 1.0f;
    evaluateMap1(ctx, maps[tex], u, point.texCoord);
    point.mask |= bit(uint32_t(tex));
  }
  if (mask & bit(kMapNormal)) {
    evaluateMap1(ctx, maps[kMapNormal], u, point.normal);
    point.mask |= bit(kMapNormal);
  }
}

void cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void evaluateMaps2(GlContext* ctx, EvaluatedPoint& point, float u, float v) {
  const uint32_t mask = usableMaps2(ctx);
  const int32_t vertex = vertexMap(mask);
  point.mask = 0;
  if (vertex < 0)
    return;
  const EvaluatorMap2* maps = ctx->evaluators.map2;
  point.mask = bit(uint32_t(vertex));
  point.position[3] = 1.0f;
  if (ctx->raster.enables & CapAutoNormal) {
    float du[4] = {0, 0, 0, 0}, dv[4] = {0, 0, 0, 0};
    evaluateMap2(ctx, maps[vertex], u, v, point.position, du, dv);
    if (vertex == int32_t(kMapVertex4)) {
      // Derivatives of the projected position, up to a positive factor.
      const float* p = point.position;
      for (int k = 0; k < 3; ++k) {
        du[k] = du[k] * p[3] - du[3] * p[k];
        dv[k] = dv[k] * p[3] - dv[3] * p[k];
      }
    }
    cross(du, dv, point.normal);
    if (!(ctx->raster.enables & CapNormalize)) {
      const float s = point.normal[0] * point.normal[0] + point.normal[1] * point.normal[1] +
                      point.normal[2] * point.normal[2];
      if (s < 1.17549435e-38f) {
        point.normal[0] = point.normal[1] = point.normal[2] = 0.0f;
      } else if (s != 1.0f) {
        const float scale = 1.0f / std::sqrt(s);
        for (float& n : point.normal)
          n *= scale;
      }
    }
    point.mask |= bit(kMapNormal);
  } else {
    evaluateMap2(ctx, maps[vertex], u, v, point.position, nullptr, nullptr);
    if (mask & bit(kMapNormal)) {
      evaluateMap2(ctx, maps[kMapNormal], u, v, point.normal, nullptr, nullptr);
      point.mask |= bit(kMapNormal);
    }
  }
  if (mask & bit(kMapColour)) {
    evaluateMap2(ctx, maps[kMapColour], u, v, point.colour, nullptr, nullptr);
    point.mask |= bit(kMapColour);
  }
  if (const int32_t tex = texCoordMap(mask); tex >= 0) {
    point.texCoord[1] = point.texCoord[2] = 0.0f;
    point.texCoord[3] = 1.0f;
    evaluateMap2(ctx, maps[tex], u, v, point.texCoord, nullptr, nullptr);
    point.mask |= bit(uint32_t(tex));
  }
}

void issuePoint(const EvaluatedPoint& point) {
  if (!(point.mask & kVertexBits))
    return;
  if (point.mask & bit(kMapColour))
    glColor4fv(point.colour);
  if (point.mask & bit(kMapNormal))
    glNormal3fv(point.normal);
  switch (texCoordMap(point.mask)) {
  case kMapTexCoord4:
    glTexCoord4fv(point.texCoord);
    break;
  case kMapTexCoord4 - 1:
    glTexCoord3fv(point.texCoord);
    break;
  case kMapTexCoord4 - 2:
    glTexCoord2fv(point.texCoord);
    break;
  case kMapTexCoord1:
    glTexCoord1fv(point.texCoord);
    break;
  default:
    break;
  }
  if (point.mask & bit(kMapVertex3))
    glVertex3fv(point.position);
  else
    glVertex4fv(point.position);
}

/// The current values an evaluation may change, to be issued again after it.
struct SavedAttributes {
  uint32_t mask;
  float colour[4];
  float normal[4];
  float texCoord[4];
};

SavedAttributes saveEvaluatorAttributes(GlContext* ctx, uint32_t mask) {
  SavedAttributes saved{};
  saved.mask = mask & (bit(kMapColour) | bit(kMapNormal) | kTexCoordBits);
  if (saved.mask & bit(kMapColour))
    currentAttributeValue(ctx, kSlotColor, 4, saved.colour);
  if (saved.mask & bit(kMapNormal)) {
    currentAttributeValue(ctx, kSlotNormal, 3, saved.normal);
    saved.normal[3] = 0.0f;
  }
  if (saved.mask & kTexCoordBits)
    currentAttributeValue(ctx, kSlotTexCoord0, 4, saved.texCoord);
  return saved;
}

void restoreEvaluatorAttributes(const SavedAttributes& saved) {
  if (saved.mask & bit(kMapColour))
    glColor4fv(saved.colour);
  if (saved.mask & bit(kMapNormal))
    glNormal3fv(saved.normal);
  if (saved.mask & kTexCoordBits)
    glTexCoord4fv(saved.texCoord);
}

uint32_t mask2WithAutoNormal(const GlContext* ctx) {
  return ctx->raster.map2EnableMask | ((ctx->raster.enables & CapAutoNormal) ? bit(kMapNormal) : 0u);
}

void evalCoord1(GlContext* ctx, float u) {
  const SavedAttributes saved = saveEvaluatorAttributes(ctx, ctx->raster.map1EnableMask);
  EvaluatedPoint point{};
  evaluateMaps1(ctx, point, u);
  issuePoint(point);
  restoreEvaluatorAttributes(saved);
}

void evalCoord2(GlContext* ctx, float u, float v) {
  const SavedAttributes saved = saveEvaluatorAttributes(ctx, mask2WithAutoNormal(ctx));
  EvaluatedPoint point{};
  evaluateMaps2(ctx, point, u, v);
  issuePoint(point);
  restoreEvaluatorAttributes(saved);
}

/// Grid point \p i: the end exactly at i = n, else i x step + start.
float gridParameter(const EvaluatorGrid& grid, int64_t i) {
  return i == grid.divisions ? grid.end : float(i) * grid.step + grid.start;
}

bool insideBeginEnd(GlContext* ctx) {
  if (!(ctx->flags & kContextFlagInsideBeginEnd))
    return false;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return true;
}

/// The prologue of every glMap and glMapGrid: a context outside
/// glBegin/glEnd, or null.
GlContext* mapContext() {
  GlContext* ctx = getCurrentContextOrDummy();
  return ctx && !insideBeginEnd(ctx) ? ctx : nullptr;
}

/// Copies \p count points of \p components values from \p source, each
/// \p stride values after the last, as floats.
template <typename T>
void copyPoints(float* to, const T* source, uint32_t components, int64_t count, int64_t stride) {
  for (int64_t k = 0; k < count; ++k)
    for (uint32_t c = 0; c < components; ++c)
      to[k * components + c] = float(source[k * stride + c]);
}

template <typename T> void map1(GLenum target, T u1, T u2, GLint stride, GLint order, const T* points) {
  GlContext* ctx = mapContext();
  if (!ctx)
    return;
  const uint32_t index = target - kMap1First;
  if (index >= kEvaluatorTargetCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  EvaluatorMap1& map = ctx->evaluators.map1[index];
  if (u1 == u2 || stride < GLint(map.components) || order < 1 || order > GLint(kMaxEvaluatorOrder)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->texture.activeTextureUnit != 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The new points first: a failed allocation leaves the old map whole.
  auto* copied = static_cast<float*>(std::malloc(size_t(order) * map.components * sizeof(float)));
  if (!copied) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  copyPoints(copied, points, map.components, order, stride);
  std::free(map.points);
  map.points = copied;
  map.order = order;
  map.u1 = float(u1);
  map.u2 = float(u2);
  map.reciprocal = float(T(1) / (u2 - u1));
}

template <typename T>
void map2(GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2, GLint vstride, GLint vorder,
          const T* points) {
  GlContext* ctx = mapContext();
  if (!ctx)
    return;
  const uint32_t index = target - kMap2First;
  if (index >= kEvaluatorTargetCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  EvaluatorMap2& map = ctx->evaluators.map2[index];
  const GLint components = GLint(map.components), maxOrder = GLint(kMaxEvaluatorOrder);
  if (u1 == u2 || ustride < components || uorder < 1 || uorder > maxOrder || vstride < components || v1 == v2 ||
      vorder < 1 || vorder > maxOrder) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->texture.activeTextureUnit != 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  auto* copied = static_cast<float*>(std::malloc(size_t(uorder) * size_t(vorder) * map.components * sizeof(float)));
  if (!copied) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  for (GLint j = 0; j < vorder; ++j)
    copyPoints(copied + size_t(j) * size_t(uorder) * map.components, points + int64_t(j) * vstride, map.components,
               uorder, ustride);
  std::free(map.points);
  map.points = copied;
  map.uOrder = uorder;
  map.vOrder = vorder;
  map.u1 = float(u1);
  map.u2 = float(u2);
  map.v1 = float(v1);
  map.v2 = float(v2);
  map.uReciprocal = float(T(1) / (u2 - u1));
  map.vReciprocal = float(T(1) / (v2 - v1));
}

template <typename T> void setGrid(EvaluatorGrid& grid, GLint n, T start, T end) {
  grid = EvaluatorGrid{float(start), float(end), n, float((end - start) / T(n))};
}

template <typename T> void mapGrid1(GLint n, T u1, T u2) {
  GlContext* ctx = mapContext();
  if (!ctx)
    return;
  if (n < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setGrid(ctx->evaluators.grid1, n, u1, u2);
}

template <typename T> void mapGrid2(GLint un, T u1, T u2, GLint vn, T v1, T v2) {
  GlContext* ctx = mapContext();
  if (!ctx)
    return;
  if (un < 1 || vn < 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setGrid(ctx->evaluators.grid2[0], un, u1, u2);
  setGrid(ctx->evaluators.grid2[1], vn, v1, v2);
}

/// The first steps of both meshes: a skipping conditional render returns
/// silently, then glBegin/glEnd refuses. Null when the mesh is not drawn.
GlContext* meshContext() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !conditionalRenderAllows(ctx))
    return nullptr;
  return insideBeginEnd(ctx) ? nullptr : ctx;
}

void issueGridPoint2(GlContext* ctx, int64_t i, int64_t j) {
  EvaluatedPoint point{};
  evaluateMaps2(ctx, point, gridParameter(ctx->evaluators.grid2[0], i), gridParameter(ctx->evaluators.grid2[1], j));
  issuePoint(point);
}

/// The u-direction bases of the vertex map at each column of a filled
/// mesh, computed once for all its rows; null when there is no vertex map
/// or no room. Each is what the u cache would compute at that column.
EvaluationCache* columnBases(GlContext* ctx, int64_t i1, int64_t columns) {
  const int32_t vertex = vertexMap(usableMaps2(ctx));
  if (vertex < 0)
    return nullptr;
  auto* bases = new (std::nothrow) EvaluationCache[columns]();
  if (!bases)
    return nullptr;
  const EvaluatorMap2& map = ctx->evaluators.map2[vertex];
  const bool derivatives = (ctx->raster.enables & CapAutoNormal) != 0;
  for (int64_t i = 0; i < columns; ++i)
    bernsteinBasis(bases[i], (gridParameter(ctx->evaluators.grid2[0], i1 + i) - map.u1) * map.uReciprocal,
                   map.uOrder, derivatives);
  return bases;
}

/// GL_FILL: quad strips between rows j and j + 1, each point evaluated once
/// through a row cache when the row fits, twice otherwise. With the row
/// cache, the u cache is given each column's basis before its point, so
/// the vertex map's basis along u is computed once per column.
void fillMesh2(GlContext* ctx, int64_t i1, int64_t i2, int64_t j1, int64_t j2) {
  const EvaluatorGrid& u = ctx->evaluators.grid2[0];
  const EvaluatorGrid& v = ctx->evaluators.grid2[1];
  const int64_t columns = i2 >= i1 ? i2 - i1 + 1 : 0;
  EvaluatedPoint* row =
      columns > 0 && columns <= kRowCacheColumns ? new (std::nothrow) EvaluatedPoint[columns]() : nullptr;
  EvaluationCache* bases = row && j2 > j1 ? columnBases(ctx, i1, columns) : nullptr;
  EvaluationCache& uCache = cacheOf(ctx, 0);
  const auto evaluateColumn = [&](EvaluatedPoint& point, int64_t i, int64_t j) {
    if (bases)
      uCache = bases[i - i1];
    evaluateMaps2(ctx, point, gridParameter(u, i), gridParameter(v, j));
  };
  if (row) {
    for (int64_t i = i1; i <= i2; ++i)
      evaluateColumn(row[i - i1], i, j1);
  }
  for (int64_t j = j1; j < j2; ++j) {
    glBegin(kGlQuadStrip);
    for (int64_t i = i1; i <= i2; ++i) {
      if (row) {
        EvaluatedPoint& cached = row[i - i1];
        issuePoint(cached);
        evaluateColumn(cached, i, j + 1);
        issuePoint(cached);
      } else {
        issueGridPoint2(ctx, i, j);
        issueGridPoint2(ctx, i, j + 1);
      }
    }
    glEnd();
  }
  delete[] bases;
  delete[] row;
}

} // namespace

void APIENTRY glMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points) {
  map1(target, u1, u2, stride, order, points);
}
void APIENTRY glMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points) {
  map1(target, u1, u2, stride, order, points);
}
void APIENTRY glMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                      GLint vstride, GLint vorder, const GLfloat* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void APIENTRY glMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                      GLint vstride, GLint vorder, const GLdouble* points) {
  map2(target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
void APIENTRY glMapGrid1f(GLint n, GLfloat u1, GLfloat u2) { mapGrid1(n, u1, u2); }
void APIENTRY glMapGrid1d(GLint n, GLdouble u1, GLdouble u2) { mapGrid1(n, u1, u2); }
void APIENTRY glMapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2) {
  mapGrid2(un, u1, u2, vn, v1, v2);
}
void APIENTRY glMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  mapGrid2(un, u1, u2, vn, v1, v2);
}

void APIENTRY glEvalCoord1f(GLfloat u) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    evalCoord1(ctx, u);
}
void APIENTRY glEvalCoord1fv(const GLfloat* u) { glEvalCoord1f(u[0]); }
void APIENTRY glEvalCoord1d(GLdouble u) { glEvalCoord1f(float(u)); }
void APIENTRY glEvalCoord1dv(const GLdouble* u) { glEvalCoord1f(float(u[0])); }
void APIENTRY glEvalCoord2f(GLfloat u, GLfloat v) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    evalCoord2(ctx, u, v);
}
void APIENTRY glEvalCoord2fv(const GLfloat* u) { glEvalCoord2f(u[0], u[1]); }
void APIENTRY glEvalCoord2d(GLdouble u, GLdouble v) { glEvalCoord2f(float(u), float(v)); }
void APIENTRY glEvalCoord2dv(const GLdouble* u) { glEvalCoord2f(float(u[0]), float(u[1])); }

void APIENTRY glEvalPoint1(GLint i) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    evalCoord1(ctx, gridParameter(ctx->evaluators.grid1, i));
}

void APIENTRY glEvalPoint2(GLint i, GLint j) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    evalCoord2(ctx, gridParameter(ctx->evaluators.grid2[0], i), gridParameter(ctx->evaluators.grid2[1], j));
}

void APIENTRY glEvalMesh1(GLenum mode, GLint i1, GLint i2) {
  GlContext* ctx = meshContext();
  if (!ctx)
    return;
  if (mode != kGlPoint && mode != kGlLine) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (i2 < i1)
    return;
  const SavedAttributes saved = saveEvaluatorAttributes(ctx, ctx->raster.map1EnableMask);
  glBegin(mode == kGlPoint ? GL_POINTS : GL_LINE_STRIP);
  for (int64_t i = i1; i <= i2; ++i) {
    EvaluatedPoint point{};
    evaluateMaps1(ctx, point, gridParameter(ctx->evaluators.grid1, i));
    issuePoint(point);
  }
  glEnd();
  restoreEvaluatorAttributes(saved);
}

void APIENTRY glEvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  GlContext* ctx = meshContext();
  if (!ctx)
    return;
  const SavedAttributes saved = saveEvaluatorAttributes(ctx, mask2WithAutoNormal(ctx));
  switch (mode) {
  case kGlPoint:
    glBegin(GL_POINTS);
    for (int64_t j = j1; j <= j2; ++j)
      for (int64_t i = i1; i <= i2; ++i)
        issueGridPoint2(ctx, i, j);
    glEnd();
    break;
  case kGlLine:
    for (int64_t j = j1; j <= j2; ++j) {
      glBegin(GL_LINE_STRIP);
      for (int64_t i = i1; i <= i2; ++i)
        issueGridPoint2(ctx, i, j);
      glEnd();
    }
    for (int64_t i = i1; i <= i2; ++i) {
      glBegin(GL_LINE_STRIP);
      for (int64_t j = j1; j <= j2; ++j)
        issueGridPoint2(ctx, i, j);
      glEnd();
    }
    break;
  case kGlFill:
    fillMesh2(ctx, i1, i2, j1, j2);
    break;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    break;
  }
  restoreEvaluatorAttributes(saved);
}

} // namespace qa
