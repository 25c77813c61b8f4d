// Evaluator maps and texture priorities in display lists: save entries
// that copy the pointed-to values into the list's data area, and their
// replay. The double map commands record the float maps' nodes; control
// points are copied packed, whatever the application's strides.
#pragma once

#include <GL/gl.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// glMap1f: target at 4, u1 and u2 at 8 and 12, the copy's stride 16,
/// order 20, the points' address 24.
constexpr uint32_t kMap1Opcode = 208;
constexpr uint32_t kMap1Bytes = 32;
/// glMap2f: target 4, u1 8, u2 12, ustride 16, uorder 20, v1 24, v2 28,
/// vstride 32, vorder 36, the points' address 40.
constexpr uint32_t kMap2Opcode = 210;
constexpr uint32_t kMap2Bytes = 48;
/// glPrioritizeTextures: n at 4, the names' address 8, the priorities' 16.
constexpr uint32_t kPrioritizeTexturesOpcode = 355;
constexpr uint32_t kPrioritizeTexturesBytes = 24;

/// The components of an evaluator map target, GL_MAP1_ and GL_MAP2_ forms
/// alike; 0 for any other value.
uint32_t evaluatorTargetComponents(GLenum target);

namespace list_maps {

void APIENTRY saveMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void APIENTRY saveMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void APIENTRY saveMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                        GLint vstride, GLint vorder, const GLfloat* points);
void APIENTRY saveMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                        GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points);
void APIENTRY savePrioritizeTextures(GLsizei n, const GLuint* textures, const GLfloat* priorities);

void replayMap1(GlContext* ctx, const uint8_t* node);
void replayMap2(GlContext* ctx, const uint8_t* node);
void replayPrioritizeTextures(GlContext* ctx, const uint8_t* node);

} // namespace list_maps

} // namespace qa
