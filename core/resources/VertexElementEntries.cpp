// The element entry points by array kind, type and size.
#include "core/resources/VertexElementEntries.h"

#include "core/dispatch/DispatchTable.h"
#include "core/resources/VertexArrayObject.h"

#include <cstddef>

namespace qa {
namespace {

#define QA_ENTRY(Name) uint32_t(offsetof(DispatchTable, Name))
#define QA_ENTRIES(a, b, c, d) {QA_ENTRY(a), QA_ENTRY(b), QA_ENTRY(c), QA_ENTRY(d)}

/// One type's entry points for sizes 1 to 4 (0 where a size has none).
struct SizedEntries {
  GLenum type;
  uint32_t entries[4];
};

constexpr SizedEntries kPositionEntries[] = {
    {GL_BYTE, {0, QA_ENTRY(Vertex2bvOES), QA_ENTRY(Vertex3bvOES), QA_ENTRY(Vertex4bvOES)}},
    {GL_SHORT, {0, QA_ENTRY(Vertex2sv), QA_ENTRY(Vertex3sv), QA_ENTRY(Vertex4sv)}},
    {GL_INT, {0, QA_ENTRY(Vertex2iv), QA_ENTRY(Vertex3iv), QA_ENTRY(Vertex4iv)}},
    {GL_FLOAT, {0, QA_ENTRY(Vertex2fv), QA_ENTRY(Vertex3fv), QA_ENTRY(Vertex4fv)}},
    {GL_DOUBLE, {0, QA_ENTRY(Vertex2dv), QA_ENTRY(Vertex3dv), QA_ENTRY(Vertex4dv)}},
    {GL_HALF_FLOAT, {0, QA_ENTRY(Vertex2hv), QA_ENTRY(Vertex3hv), QA_ENTRY(Vertex4hv)}},
};

constexpr SizedEntries kNormalEntries[] = {
    {GL_BYTE, {0, 0, QA_ENTRY(Normal3bv), 0}},     {GL_SHORT, {0, 0, QA_ENTRY(Normal3sv), 0}},
    {GL_INT, {0, 0, QA_ENTRY(Normal3iv), 0}},      {GL_FLOAT, {0, 0, QA_ENTRY(Normal3fv), 0}},
    {GL_DOUBLE, {0, 0, QA_ENTRY(Normal3dv), 0}},   {GL_HALF_FLOAT, {0, 0, QA_ENTRY(Normal3hv), 0}},
};

constexpr SizedEntries kColorEntries[] = {
    {GL_BYTE, {0, 0, QA_ENTRY(Color3bv), QA_ENTRY(Color4bv)}},
    {GL_UNSIGNED_BYTE, {0, 0, QA_ENTRY(Color3ubv), QA_ENTRY(Color4ubv)}},
    {GL_SHORT, {0, 0, QA_ENTRY(Color3sv), QA_ENTRY(Color4sv)}},
    {GL_UNSIGNED_SHORT, {0, 0, QA_ENTRY(Color3usv), QA_ENTRY(Color4usv)}},
    {GL_INT, {0, 0, QA_ENTRY(Color3iv), QA_ENTRY(Color4iv)}},
    {GL_UNSIGNED_INT, {0, 0, QA_ENTRY(Color3uiv), QA_ENTRY(Color4uiv)}},
    {GL_FLOAT, {0, 0, QA_ENTRY(Color3fv), QA_ENTRY(Color4fv)}},
    {GL_DOUBLE, {0, 0, QA_ENTRY(Color3dv), QA_ENTRY(Color4dv)}},
    {GL_HALF_FLOAT, {0, 0, QA_ENTRY(Color3hv), QA_ENTRY(Color4hv)}},
};

// Size 4 submits its first three components too: there is no
// four-component secondary colour call.
constexpr SizedEntries kSecondaryColorEntries[] = {
    {GL_BYTE, {0, 0, QA_ENTRY(SecondaryColor3bvEXT), QA_ENTRY(SecondaryColor3bvEXT)}},
    {GL_UNSIGNED_BYTE, {0, 0, QA_ENTRY(SecondaryColor3ubvEXT), QA_ENTRY(SecondaryColor3ubvEXT)}},
    {GL_SHORT, {0, 0, QA_ENTRY(SecondaryColor3svEXT), QA_ENTRY(SecondaryColor3svEXT)}},
    {GL_UNSIGNED_SHORT, {0, 0, QA_ENTRY(SecondaryColor3usvEXT), QA_ENTRY(SecondaryColor3usvEXT)}},
    {GL_INT, {0, 0, QA_ENTRY(SecondaryColor3ivEXT), QA_ENTRY(SecondaryColor3ivEXT)}},
    {GL_UNSIGNED_INT, {0, 0, QA_ENTRY(SecondaryColor3uivEXT), QA_ENTRY(SecondaryColor3uivEXT)}},
    {GL_FLOAT, {0, 0, QA_ENTRY(SecondaryColor3fvEXT), QA_ENTRY(SecondaryColor3fvEXT)}},
    {GL_DOUBLE, {0, 0, QA_ENTRY(SecondaryColor3dvEXT), QA_ENTRY(SecondaryColor3dvEXT)}},
    {GL_HALF_FLOAT, {0, 0, QA_ENTRY(SecondaryColor3hv), QA_ENTRY(SecondaryColor3hv)}},
};

constexpr SizedEntries kFogCoordEntries[] = {
    {GL_FLOAT, {QA_ENTRY(FogCoordfvEXT), 0, 0, 0}},
    {GL_DOUBLE, {QA_ENTRY(FogCoorddvEXT), 0, 0, 0}},
    {GL_HALF_FLOAT, {QA_ENTRY(FogCoordhv), 0, 0, 0}},
};

constexpr SizedEntries kEdgeFlagEntries[] = {
    {GL_UNSIGNED_BYTE, {QA_ENTRY(EdgeFlagv), 0, 0, 0}},
};

constexpr SizedEntries kColorIndexEntries[] = {
    {GL_UNSIGNED_BYTE, {QA_ENTRY(Indexubv), 0, 0, 0}}, {GL_SHORT, {QA_ENTRY(Indexsv), 0, 0, 0}},
    {GL_INT, {QA_ENTRY(Indexiv), 0, 0, 0}},            {GL_FLOAT, {QA_ENTRY(Indexfv), 0, 0, 0}},
    {GL_DOUBLE, {QA_ENTRY(Indexdv), 0, 0, 0}},
};

constexpr SizedEntries kTexCoordEntries[] = {
    {GL_SHORT, QA_ENTRIES(MultiTexCoord1svARB, MultiTexCoord2svARB, MultiTexCoord3svARB, MultiTexCoord4svARB)},
    {GL_INT, QA_ENTRIES(MultiTexCoord1ivARB, MultiTexCoord2ivARB, MultiTexCoord3ivARB, MultiTexCoord4ivARB)},
    {GL_FLOAT, QA_ENTRIES(MultiTexCoord1fvARB, MultiTexCoord2fvARB, MultiTexCoord3fvARB, MultiTexCoord4fvARB)},
    {GL_DOUBLE, QA_ENTRIES(MultiTexCoord1dvARB, MultiTexCoord2dvARB, MultiTexCoord3dvARB, MultiTexCoord4dvARB)},
    {GL_HALF_FLOAT, QA_ENTRIES(MultiTexCoord1hv, MultiTexCoord2hv, MultiTexCoord3hv, MultiTexCoord4hv)},
    {GL_BYTE, QA_ENTRIES(MultiTexCoord1bvOES, MultiTexCoord2bvOES, MultiTexCoord3bvOES, MultiTexCoord4bvOES)},
};

constexpr SizedEntries kGenericFloatEntries[] = {
    {GL_FLOAT, QA_ENTRIES(VertexAttrib1fvARB, VertexAttrib2fvARB, VertexAttrib3fvARB, VertexAttrib4fvARB)},
    {GL_DOUBLE, QA_ENTRIES(VertexAttrib1dvARB, VertexAttrib2dvARB, VertexAttrib3dvARB, VertexAttrib4dvARB)},
    {GL_HALF_FLOAT, QA_ENTRIES(VertexAttrib1hv, VertexAttrib2hv, VertexAttrib3hv, VertexAttrib4hv)},
    {GL_SHORT, QA_ENTRIES(VertexAttrib1svARB, VertexAttrib2svARB, VertexAttrib3svARB, VertexAttrib4svARB)},
    {GL_BYTE, {0, 0, 0, QA_ENTRY(VertexAttrib4bvARB)}},
    {GL_UNSIGNED_BYTE, {0, 0, 0, QA_ENTRY(VertexAttrib4ubvARB)}},
    {GL_UNSIGNED_SHORT, {0, 0, 0, QA_ENTRY(VertexAttrib4usvARB)}},
    {GL_INT, {0, 0, 0, QA_ENTRY(VertexAttrib4ivARB)}},
    {GL_UNSIGNED_INT, {0, 0, 0, QA_ENTRY(VertexAttrib4uivARB)}},
};

constexpr SizedEntries kGenericLongEntries[] = {
    {GL_DOUBLE, QA_ENTRIES(VertexAttribL1dv, VertexAttribL2dv, VertexAttribL3dv, VertexAttribL4dv)},
    {GL_UNSIGNED_INT64_ARB,
     QA_ENTRIES(VertexAttribL1ui64vARB, VertexAttribL2ui64vARB, VertexAttribL3ui64vARB, VertexAttribL4ui64vARB)},
};

constexpr SizedEntries kGenericIntegerEntries[] = {
    {GL_INT, QA_ENTRIES(VertexAttribI1iv, VertexAttribI2iv, VertexAttribI3iv, VertexAttribI4iv)},
    {GL_UNSIGNED_INT, QA_ENTRIES(VertexAttribI1uiv, VertexAttribI2uiv, VertexAttribI3uiv, VertexAttribI4uiv)},
    {GL_BYTE, {0, 0, 0, QA_ENTRY(VertexAttribI4bv)}},
    {GL_UNSIGNED_BYTE, {0, 0, 0, QA_ENTRY(VertexAttribI4ubv)}},
    {GL_SHORT, {0, 0, 0, QA_ENTRY(VertexAttribI4sv)}},
    {GL_UNSIGNED_SHORT, {0, 0, 0, QA_ENTRY(VertexAttribI4usv)}},
};

constexpr SizedEntries kGenericNormalizedEntries[] = {
    {GL_BYTE, {0, 0, 0, QA_ENTRY(VertexAttrib4NbvARB)}},
    {GL_UNSIGNED_BYTE, {0, 0, 0, QA_ENTRY(VertexAttrib4NubvARB)}},
    {GL_SHORT, {0, 0, 0, QA_ENTRY(VertexAttrib4NsvARB)}},
    {GL_UNSIGNED_SHORT, {0, 0, 0, QA_ENTRY(VertexAttrib4NusvARB)}},
    {GL_INT, {0, 0, 0, QA_ENTRY(VertexAttrib4NivARB)}},
    {GL_UNSIGNED_INT, {0, 0, 0, QA_ENTRY(VertexAttrib4NuivARB)}},
};

template <size_t N>
uint32_t lookUp(const SizedEntries (&rows)[N], GLenum type, int32_t size) {
  if (size < 1 || size > 4)
    return 0;
  for (const SizedEntries& row : rows)
    if (row.type == type)
      return row.entries[size - 1];
  return 0;
}

bool isPacked2101010(GLenum type) {
  return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV;
}

} // namespace

uint32_t fixedFunctionElementEntry(uint32_t slot, GLenum type, int32_t size) {
  const bool packed = isPacked2101010(type);
  if (slot == kSlotPosition)
    return packed ? QA_ENTRY(VertexP4uivARB) : lookUp(kPositionEntries, type, size);
  if (slot == kSlotNormal)
    return packed ? QA_ENTRY(NormalP3uivARB) : lookUp(kNormalEntries, type, size);
  if (slot == kSlotColor)
    return packed ? QA_ENTRY(ColorP4uivARB) : lookUp(kColorEntries, type, size);
  if (slot == kSlotSecondaryColor)
    return packed ? QA_ENTRY(SecondaryColorP3uivARB) : lookUp(kSecondaryColorEntries, type, size);
  if (slot == kSlotFogCoord)
    return lookUp(kFogCoordEntries, type, size);
  if (slot >= kSlotTexCoord0 && slot < kSlotTexCoord0 + 8)
    return packed ? QA_ENTRY(MultiTexCoordP4uivARB) : lookUp(kTexCoordEntries, type, size);
  if (slot == kSlotEdgeFlag)
    return lookUp(kEdgeFlagEntries, type, size);
  if (slot == kSlotColorIndex)
    return lookUp(kColorIndexEntries, type, size);
  return 0;
}

uint32_t genericElementEntry(GLenum type, int32_t size, bool normalized, bool integer, bool isLong) {
  if (isPacked2101010(type))
    return QA_ENTRY(VertexAttribP4uivARB);
  if (type == GL_UNSIGNED_INT_10F_11F_11F_REV)
    return QA_ENTRY(VertexAttribP3uivARB);
  if (type == kGlUnsignedInt10_10_10_2Oes || type == kGlInt10_10_10_2Oes)
    return QA_ENTRY(VertexAttribI1uiv);
  if (isLong)
    return lookUp(kGenericLongEntries, type, size);
  if (integer)
    return lookUp(kGenericIntegerEntries, type, size);
  if (normalized && lookUp(kGenericNormalizedEntries, type, 4) != 0)
    return lookUp(kGenericNormalizedEntries, type, size);
  return lookUp(kGenericFloatEntries, type, size);
}

} // namespace qa
