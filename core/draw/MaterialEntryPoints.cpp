// glMaterial in every form, and storeMaterial behind them. The ten
// material streams (front ambient, diffuse, specular, emission, shininess,
// then the same for the back) share one last-written index: a change
// inside glBegin/glEnd first brings all ten up to the vertex being
// assembled with their current values, then writes the new value there.
#include "core/draw/MaterialStore.h"

#include "core/arb/FixedFunctionLighting.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/AttributeConversion.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/StateSetters.h"
#include "core/draw/VertexStoreCarryOver.h"

#include <cstring>

namespace qa {
namespace {

constexpr GLenum kMatAmbient = 0x1200;
constexpr GLenum kMatDiffuse = 0x1201;
constexpr GLenum kMatSpecular = 0x1202;
constexpr GLenum kMatEmission = 0x1600;
constexpr GLenum kMatShininess = 0x1601;
constexpr GLenum kMatAmbientAndDiffuse = 0x1602;
constexpr GLenum kMatColorIndexes = 0x1603;

/// The streams of one face; the back face's follow the front's.
constexpr uint32_t kStreamsPerFace = 5;
constexpr uint32_t kDiffuseStream = 1;
constexpr uint32_t kNoStream = ~0u;

/// One material parameter: its values, its lighting-state property, its
/// front stream and whether an OpenGL ES 1 context has it.
struct MaterialRow {
  GLenum pname;
  uint32_t values;
  uint32_t property;
  uint32_t stream;
  bool gles1;
};

constexpr MaterialRow kMaterialRows[] = {
    {kMatAmbient, 4, MaterialAmbient, 0, true},
    {kMatDiffuse, 4, MaterialDiffuse, 1, true},
    {kMatSpecular, 4, MaterialSpecular, 2, true},
    {kMatEmission, 4, MaterialEmission, 3, true},
    {kMatShininess, 1, MaterialShininess, 4, true},
    {kMatAmbientAndDiffuse, 4, MaterialAmbientAndDiffuse, 0, true},
    {kMatColorIndexes, 3, MaterialColorIndexes, kNoStream, false},
};

const MaterialRow* materialRow(GLenum pname) {
  for (const MaterialRow& row : kMaterialRows)
    if (row.pname == pname)
      return &row;
  return nullptr;
}


uint8_t* materialSlot(ImmediateVertexStore& store, uint32_t stream, uint32_t slot) {
  VertexStream& s = store.streams[kFirstMaterialStream + stream];
  return s.data + size_t(s.stride) * slot;
}

/// Copies values as stream's element at slot and as its current value.
void writeMaterial(ImmediateVertexStore& store, uint32_t stream, uint32_t slot, const float* values) {
  const uint32_t bytes = store.streams[kFirstMaterialStream + stream].stride;
  if (store.streams[kFirstMaterialStream + stream].data)
    std::memcpy(materialSlot(store, stream, slot), values, bytes);
  std::memcpy(store.currentMaterial[stream], values, bytes);
}

/// Outside glBegin/glEnd the vertices given so far are drawn, or dropped
/// when no primitive holds them; inside, every material stream is filled
/// up to the vertex being assembled. Returns the slot the new value goes
/// to.
uint32_t alignMaterialStreams(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  uint32_t count = uint32_t(store.lastWritten[kVertexCountEntry]);
  if (count == 0)
    return 0;
  if (!(ctx->flags & kContextFlagInsideBeginEnd)) {
    if (ctx->flags & kContextFlagPendingVertices) {
      flushPendingPrimitives(ctx);
    } else {
      carryOverPrimitiveVertices(ctx);
      resetVertexStoreWritePointers(ctx);
    }
    return uint32_t(store.lastWritten[kVertexCountEntry]);
  }
  const uint32_t last = uint32_t(store.lastWritten[kMaterialEntry]);
  if (last < count) {
    for (uint32_t stream = 0; stream < kMaterialStreamCount; ++stream) {
      VertexStream& s = store.streams[kFirstMaterialStream + stream];
      if (!s.data)
        continue;
      for (uint32_t slot = last + 1; slot <= count; ++slot)
        std::memcpy(materialSlot(store, stream, slot), store.currentMaterial[stream], s.stride);
    }
    store.lastWritten[kMaterialEntry] = int32_t(count);
  }
  return count;
}

/// Reads the values a pname takes from a vector form, converted by
/// convert, into a local array; none for a name storeMaterial refuses, nor
/// for the colour indexes of a form that has none.
template <typename T, typename Convert>
void convertMaterialVector(GLenum face, GLenum pname, const T* params, bool readsIndexes, Convert convert) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  float values[4] = {};
  const MaterialRow* row = materialRow(pname);
  if (row && (readsIndexes || row->stream != kNoStream)) {
    const bool colour = row->values == 4;
    for (uint32_t i = 0; i < row->values; ++i)
      values[i] = convert(params[i], colour);
  }
  storeMaterial(ctx, face, pname, values);
}

/// The scalar forms take the shininess only.
void scalarMaterial(GLenum face, GLenum pname, float value) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (pname != kMatShininess) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  storeMaterial(ctx, face, pname, &value);
}

} // namespace

void storeMaterial(GlContext* ctx, GLenum face, GLenum pname, const float* values) {
  const MaterialRow* row = materialRow(pname);
  const uint32_t faces = draw::materialFaces(face);
  if (!row || (ctx->version.gles1 && !row->gles1) || faces == 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Colour indexes belong to the lighting state alone: no stream, no draw.
  if (row->stream == kNoStream) {
    for (uint32_t f = 0; f < 2; ++f)
      if ((faces >> f & 1) && !draw::setFaceMaterial(ctx, f, row->property, values))
        return;
    return;
  }
  const uint32_t slot = alignMaterialStreams(ctx);
  ImmediateVertexStore& store = immediateStore(ctx);
  for (uint32_t f = 0; f < 2; ++f) {
    if (!(faces >> f & 1))
      continue;
    if (!draw::setFaceMaterial(ctx, f, row->property, values))
      return;
    const uint32_t base = f * kStreamsPerFace;
    writeMaterial(store, base + row->stream, slot, values);
    if (row->pname == kMatAmbientAndDiffuse)
      writeMaterial(store, base + kDiffuseStream, slot, values);
  }
}

void APIENTRY glMaterialf(GLenum face, GLenum pname, GLfloat param) { scalarMaterial(face, pname, param); }
void APIENTRY glMateriali(GLenum face, GLenum pname, GLint param) { scalarMaterial(face, pname, float(param)); }
void APIENTRY glMaterialx(GLenum face, GLenum pname, GLfixed param) {
  scalarMaterial(face, pname, fixedToFloat(param));
}

void APIENTRY glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  if (GlContext* ctx = getCurrentGlContext())
    storeMaterial(ctx, face, pname, params);
}

void APIENTRY glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
  // Colours map as max(c / (2^31 - 1), -1); shininess and indexes keep
  // their value.
  convertMaterialVector(face, pname, params, true,
                        [](GLint c, bool colour) { return colour ? normalisedComponent(c) : float(c); });
}

void APIENTRY glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) {
  // An OpenGL ES 1 context has no colour indexes: nothing is read for them.
  convertMaterialVector(face, pname, params, false, [](GLfixed c, bool) { return fixedToFloat(c); });
}

namespace draw {

uint32_t materialFaces(GLenum face) {
  switch (face) {
  case GL_FRONT:
    return 1;
  case GL_BACK:
    return 2;
  case GL_FRONT_AND_BACK:
    return 3;
  default:
    return 0;
  }
}

} // namespace draw
} // namespace qa
