// The stored-pointer and clip-plane queries: glGetPointerv (client-array
// pointers, the selection and feedback buffers, the debug callback),
// glGetVertexAttribPointerv, and glGetClipPlane in its double, float and
// fixed-point forms. Every error leaves the output untouched.
#include "core/context/CurrentContext.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateValueSink.h"
#include "core/resources/VertexArrayObject.h"

#include <cstdint>

namespace qa {
namespace {

/// Where a pname's pointer comes from.
enum class PointerSource : uint8_t {
  FeedbackBuffer,
  SelectionBuffer,
  /// A fixed-function array slot of the current vertex array object.
  Slot,
  /// The texture-coordinate slot of the client active unit.
  TexCoordSlot,
  DebugCallback,
  DebugUserParam,
  /// Slot 1, while OES_point_size_array is offered.
  PointSizeSlot,
};

struct PointerRow {
  GLenum pname;
  PointerSource source;
  // An index into the vertex array object's slots for Slot and PointSizeSlot, the first slot of a
  // run for TexCoordSlot, and an unread 0 for the remaining sources.
  uint32_t slot;
  /// OpenGL ES 1.1 answers it.
  bool inGles1;
};

// Searched by name from the top, so the order of rows carries no meaning as long as a name appears
// once. lookUpPointer answers a name that is absent here with an error.
constexpr PointerRow kPointerRows[] = {
    {0x0DF0, PointerSource::FeedbackBuffer, 0, false},   // GL_FEEDBACK_BUFFER_POINTER
    {0x0DF3, PointerSource::SelectionBuffer, 0, false},  // GL_SELECTION_BUFFER_POINTER
    {0x808E, PointerSource::Slot, kSlotPosition, true},  // GL_VERTEX_ARRAY_POINTER
    {0x808F, PointerSource::Slot, kSlotNormal, true},    // GL_NORMAL_ARRAY_POINTER
    {0x8090, PointerSource::Slot, kSlotColor, true},     // GL_COLOR_ARRAY_POINTER
    {0x8091, PointerSource::Slot, kSlotColorIndex, false}, // GL_INDEX_ARRAY_POINTER
    {0x8092, PointerSource::TexCoordSlot, kSlotTexCoord0, true}, // GL_TEXTURE_COORD_ARRAY_POINTER
    {0x8093, PointerSource::Slot, kSlotEdgeFlag, false},  // GL_EDGE_FLAG_ARRAY_POINTER
    {0x8244, PointerSource::DebugCallback, 0, false},     // GL_DEBUG_CALLBACK_FUNCTION
    {0x8245, PointerSource::DebugUserParam, 0, false},    // GL_DEBUG_CALLBACK_USER_PARAM
    {0x8456, PointerSource::Slot, kSlotFogCoord, false},  // GL_FOG_COORD_ARRAY_POINTER
    {0x845D, PointerSource::Slot, kSlotSecondaryColor, false}, // GL_SECONDARY_COLOR_ARRAY_POINTER
    {0x898C, PointerSource::PointSizeSlot, kSlotPointSize, true}, // GL_POINT_SIZE_ARRAY_POINTER_OES
};

constexpr GLenum kGlVertexAttribArrayPointer = 0x8645;
constexpr GLenum kGlClipPlane0 = 0x3000;

const PointerRow* findPointerRow(GLenum pname) {
  for (const PointerRow& row : kPointerRows)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

bool offered(const GlContext* ctx, ExtensionIndex extension) { return ctx->info.extensions.enabled[extension] != 0; }

bool isDebugRow(const PointerRow& row) {
  return row.source == PointerSource::DebugCallback || row.source == PointerSource::DebugUserParam;
}

// Null without an error covers a missing vertex array object, a slot past the end of the array and
// a stored pointer of zero. The bound matters for texture coordinates, whose slot is a sum with
// the client active unit.
void* slotPointer(const GlContext* ctx, uint32_t slot) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (!vao || slot >= kVertexArraySlotCount)
    return nullptr;
  return reinterpret_cast<void*>(uintptr_t(vao->attribs[slot].pointer));
}

/// The pname's pointer, or the error it records (0 when it answers).
GLenum lookUpPointer(GlContext* ctx, GLenum pname, void** out) {
  const PointerRow* row = findPointerRow(pname);
  // Unknown names and known ones that OpenGL ES 1 does not answer get the same error, so this test
  // runs before the general case for a missing row.
  if (ctx->version.gles1 && !(row && row->inGles1))
    return GL_INVALID_ENUM;
  // A core context answers the two debug names alone, and those only while one of the debug
  // extensions is enabled. Client-array, feedback and selection names fail here although the table
  // knows them.
  if (ctx->version.core32) {
    const bool debugOffered = offered(ctx, Ext_GL_ARB_debug_output) || offered(ctx, Ext_GL_KHR_debug);
    if (!(row && isDebugRow(*row) && debugOffered))
      return GL_INVALID_OPERATION;
  }
  if (!row)
    return GL_INVALID_OPERATION;
  switch (row->source) {
  case PointerSource::FeedbackBuffer:
    *out = ctx->feedback.start;
    return 0;
  case PointerSource::SelectionBuffer:
    *out = ctx->selection.start;
    return 0;
  case PointerSource::Slot:
    *out = slotPointer(ctx, row->slot);
    return 0;
  // With client active unit 2 the slot read is kSlotTexCoord0 + 2. The unit is the one current at
  // the time of the query.
  case PointerSource::TexCoordSlot:
    *out = slotPointer(ctx, row->slot + ctx->vertexArrayBindings.clientActiveTexture);
    return 0;
  case PointerSource::DebugCallback:
    *out = reinterpret_cast<void*>(ctx->debugOutput.callback);
    return 0;
  case PointerSource::DebugUserParam:
    *out = const_cast<void*>(ctx->debugOutput.userParam);
    return 0;
  case PointerSource::PointSizeSlot:
    if (!offered(ctx, Ext_GL_OES_point_size_array))
      return GL_INVALID_ENUM;
    *out = slotPointer(ctx, row->slot);
    return 0;
  }
  // Every enumerator returns inside the switch, so this line only serves a source value outside
  // the enumeration.
  return GL_INVALID_OPERATION;
}

/// The stored eye-space plane of \p plane, or null after recording the
/// error. Planes 6 and 7 are answered in every API.
const float* clipPlaneFor(GLenum plane) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // The subtraction is unsigned, so one comparison checks both ends: 0x3007 gives 7, while 0x2FFF
  // wraps to 0xFFFFFFFF and is refused.
  const uint32_t n = plane - kGlClipPlane0;
  if (n >= kBuiltInClipPlaneCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  // Points into the context rather than at a copy, so callers read it at once. The values are the
  // plane after glClipPlane took it to eye space, which differ from the equation passed in unless
  // the modelview matrix was the identity.
  return ctx->builtInSources.clipPlanes[n];
}

} // namespace

void APIENTRY glGetPointerv(GLenum pname, void** params) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  void* pointer = nullptr;
  // Errors are recorded even when params is null; the null test below guards the write alone.
  if (const GLenum error = lookUpPointer(ctx, pname, &pointer)) {
    recordGlError(ctx, error);
    return;
  }
  if (params)
    *params = pointer;
}

void APIENTRY glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  // The index is judged before the name, so a call with both wrong records GL_INVALID_VALUE.
  if (index >= kGenericAttribCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (pname != kGlVertexAttribArrayPointer) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Generic attributes and fixed-function arrays share one slot array, so the index serves as the
  // slot unchanged.
  if (pointer)
    *pointer = slotPointer(ctx, index);
}

void APIENTRY glGetClipPlane(GLenum plane, GLdouble* equation) {
  // The lookup comes first so that a bad plane name still records its error when equation is null.
  const float* stored = clipPlaneFor(plane);
  if (!stored || !equation)
    return;
  for (int c = 0; c < 4; ++c)
    equation[c] = double(stored[c]);
}

void APIENTRY glGetClipPlanef(GLenum plane, GLfloat* equation) {
  const float* stored = clipPlaneFor(plane);
  if (!stored || !equation)
    return;
  for (int c = 0; c < 4; ++c)
    equation[c] = stored[c];
}

void APIENTRY glGetClipPlanex(GLenum plane, GLfixed* equation) {
  const float* stored = clipPlaneFor(plane);
  if (!stored || !equation)
    return;
  for (int c = 0; c < 4; ++c)
    equation[c] = toFixed(double(stored[c]));
}

} // namespace qa
