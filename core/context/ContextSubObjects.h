// The least form of the per-context sub-objects that context creation makes
// for other subsystems (the program and query managers and the others),
// until those subsystems provide their own records behind these names.
// Creation and destruction only allocate, initialise and free them.
#pragma once

#include <atomic>
#include <cstdint>

namespace qa {

struct GlContext;

struct UniformUploadState {
  void* lists[4];
};

/// The program manager is the program layer's (core/glsl/ProgramManager.h).
struct ProgramManager;

/// The context's shader operations; the two words are kept at 0 and read
/// by none of them. Defined with the shader objects (core/glsl).
struct ShaderManager {
  uint32_t counters[2];

  /// glCreateShader's core: a shader of one of the six stage types, or 0
  /// with GL_INVALID_ENUM for any other type (or 0 when the context's API
  /// does not offer the type).
  static uint32_t createShader(GlContext* ctx, uint32_t type);
  /// glShaderSource's core: GL_INVALID_VALUE for an unknown name or a
  /// negative count, GL_INVALID_OPERATION for an object that is no shader.
  static void shaderSource(GlContext* ctx, uint32_t shader, int32_t count, const char* const* strings,
                           const int32_t* lengths);
  /// glGetShaderSource's core: GL_INVALID_VALUE when bufSize <= 0, source
  /// is null or the shader is not found.
  static void getShaderSource(GlContext* ctx, uint32_t shader, int32_t bufSize, int32_t* length,
                              char* source);
};

/// The pipeline manager is the program layer's (core/glsl/PipelineManager.h).
struct PipelineManager;

/// The internal-draw scratch record with the allocator object it holds.
struct InternalDrawScratch {
  void* allocator;
};

} // namespace qa
