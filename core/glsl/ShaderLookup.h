// How the shader and program entry points find their object in the
// context's GLSL object table. A shared table frees its buckets when it grows, so every
// lookup runs under the table's lock when it has one. A program found for a
// call is held by one reference until the call ends: another thread of the
// share group may delete it as soon as the lock is gone.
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

/// A program held by one reference, dropped when this ends; empty when the
/// lookup found none.
class HeldProgram {
public:
  HeldProgram() = default;
  /// Takes over a reference the caller already took on \p program.
  HeldProgram(GlContext* ctx, ProgramObject* program) : ctx(ctx), program(program) {}
  ~HeldProgram();
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;
  HeldProgram(HeldProgram&& other) noexcept : ctx(other.ctx), program(other.program) { other.program = nullptr; }
  HeldProgram& operator=(HeldProgram&& other) noexcept;

  ProgramObject* get() const { return program; }
  ProgramObject* operator->() const { return program; }
  ProgramObject& operator*() const { return *program; }
  explicit operator bool() const { return program != nullptr; }

private:
  GlContext* ctx = nullptr;
  ProgramObject* program = nullptr;
};

/// The program of a name, hidden or not, held for the call, or empty with
/// GL_INVALID_VALUE (no object) or GL_INVALID_OPERATION (an object that is
/// not a program) recorded.
HeldProgram findProgramForCall(GlContext* ctx, uint32_t name);

/// The program of a name held for the call, or empty; records nothing.
HeldProgram findProgramSilently(GlContext* ctx, uint32_t name);

/// The usable shader of a name, or null; records nothing.
ShaderObject* findUsableShader(GlContext* ctx, uint32_t name);

} // namespace qa
