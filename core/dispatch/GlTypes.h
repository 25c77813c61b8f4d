// The GL type names the entry-point prototypes use.
//
// The core-profile API header gives most of them; the few that only the
// compatibility and GLES extension headers define are given here with the
// same C types, so that every prototype of the entry-point list compiles
// against the core header alone.
#pragma once

#include <GL/glcorearb.h>

/// Half-precision float bits of the vertex half-float entry points.
typedef unsigned short GLhalfNV;
/// 16.16 fixed-point value of the GLES 1 fixed-point entry points.
typedef khronos_int32_t GLfixed;
/// Fixed-point value clamped to [0, 1].
typedef khronos_int32_t GLclampx;
/// Shader-object handle of the ARB shader-object entry points.
typedef unsigned int GLhandleARB;
/// Character type of the ARB shader-object entry points.
typedef char GLcharARB;
/// Pointer-sized integers of the ARB buffer-object entry points.
typedef khronos_intptr_t GLintptrARB;
typedef khronos_ssize_t GLsizeiptrARB;
/// Debug-message callback of the KHR debug entry points.
typedef void(APIENTRY* GLDEBUGPROCKHR)(GLenum source, GLenum type, GLuint id, GLenum severity,
                                       GLsizei length, const GLchar* message,
                                       const void* userParam);
