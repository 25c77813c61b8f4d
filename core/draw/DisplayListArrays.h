// Array draws in display lists: the save entries of the array-draw
// commands and the replay of captured client arrays.
//
// A draw is recorded either as immediate-mode vertices (glBegin, one array
// element per vertex issued through the save table, glEnd) or, for a
// glDrawArrays above the "OGL_dlistDrawArraysSimpleThreshold" vertex count
// while "OGL_enableDlistDrawArraysSimple" is set, as a dense copy of every
// enabled array followed by three nodes: the captured arrays (778), the
// draw of their vertices (776) and the restore of the client vertex-array
// state (779). Errors the compile finds are raised at once and the draw is
// not recorded; only the range forms' end < start is an error node.
#pragma once

#include <GL/gl.h>

#include <cstdint>

namespace qa {

struct GlContext;
namespace resources {
struct BufferStore;
}

/// The captured-arrays node: header, vertex count at 4, array mask at 8,
/// then one record per set bit of the mask in ascending attribute index.
constexpr uint32_t kCapturedArraysOpcode = 778;
constexpr uint32_t kCapturedArraysHeaderBytes = 16;
/// One record: the data address (8 bytes), type, component count, element
/// bytes, the normalized flag at 20 and the pointer form at 21.
constexpr uint32_t kCapturedArrayRecordBytes = 24;
/// The draw of captured vertices: mode at 4, first (0) at 8, count at 16.
constexpr uint32_t kCapturedDrawOpcode = 776;
constexpr uint32_t kCapturedDrawBytes = 20;
/// The restore of the client vertex-array state: the header alone.
constexpr uint32_t kCapturedRestoreOpcode = 779;

namespace list_arrays {

void APIENTRY saveDrawArrays(GLenum mode, GLint first, GLsizei count);
void APIENTRY saveMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawcount);
void APIENTRY saveDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void APIENTRY saveDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                         GLint basevertex);
void APIENTRY saveDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                    const void* indices);
void APIENTRY saveDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                              const void* indices, GLint basevertex);
void APIENTRY saveMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                    GLsizei drawcount);
void APIENTRY saveMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                              const void* const* indices, GLsizei drawcount,
                                              const GLint* basevertex);
/// The instanced draws cannot be recorded: GL_INVALID_OPERATION at once.
void APIENTRY saveDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instancecount);
void APIENTRY saveDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                        GLsizei instancecount);
void APIENTRY saveDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                  GLsizei instancecount, GLint basevertex);

} // namespace list_arrays

/// At glEndList, while "OGL_useVBOInDisplayLists" is set and the list
/// captured arrays: one GPU store with all of them back to back in node
/// order, each record's address replaced by its offset in the store, and
/// the captured-array chain freed. Null, with the chain and its addresses
/// as they were, when the store cannot be made or filled.
resources::BufferStore* buildListVertexStore(GlContext* ctx);

/// Replay of node 778: saves the client vertex-array state, unbinds the
/// array buffer, disables every array and points the recorded ones at the
/// captured data, then makes the 776 nodes draw it.
void replayCapturedArrays(GlContext* ctx, const uint8_t* node);
/// Replay of node 776: the action the last 778 node chose.
void replayCapturedDraw(GlContext* ctx, const uint8_t* node);
/// Replay of node 779: the state saved by the 778 node comes back.
void replayCapturedRestore(GlContext* ctx, const uint8_t* node);

} // namespace qa
