// How the shader and program entry points find their object in the
// context's GLSL object table. A shared table frees its buckets when it grows, so every
// lookup runs under the table's lock when it has one.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct GlslObject;
struct ProgramObject;
struct ShaderObject;

enum class ShaderLookup : uint8_t {
  /// Only a shader whose hidden mark is clear; a name held by anything
  /// else records GL_INVALID_OPERATION.
  UsableOnly,
  /// Any shader, hidden or not: glShaderSource and glCompileShader.
  AnyVisibility,
};

/// The object of a name in the context's GLSL table, hidden or not, of any
/// kind; null when the name has none.
GlslObject* findGlslObject(GlContext* ctx, uint32_t name);

/// The shader of a name, or null with GL_INVALID_VALUE (no object) or
/// GL_INVALID_OPERATION (an object that is not a shader, or hidden when
/// only usable shaders count) recorded.
ShaderObject* findShaderForCall(GlContext* ctx, uint32_t name, ShaderLookup lookup);

/// The program of a name, hidden or not, or null with GL_INVALID_VALUE (no
/// object) or GL_INVALID_OPERATION (an object that is not a program)
/// recorded.
ProgramObject* findProgramForCall(GlContext* ctx, uint32_t name);

/// The usable shader of a name, or null; records nothing.
ShaderObject* findUsableShader(GlContext* ctx, uint32_t name);

} // namespace qa
