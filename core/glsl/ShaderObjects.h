// Shader objects' source text and compile path: glShaderSource's copy and
// carriage-return rule, glGetShaderSource's copy, and the compile with its
// compile cache, a 9-byte key in the screen's blob cache whose value
// replays a successful compile's info log without running the front end.
#pragma once

#include "core/context/ShaderCacheCallbacks.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct ShaderCompilerContext;
struct ShaderObject;

/// The context facts a compile reads besides its compiler context.
struct ShaderCompileOptions {
  /// Neither "OGL_disableShaderCache" nor "OGL_testProgramBinary" is set
  /// and the screen device has both blob-cache callbacks.
  bool cacheEnabled = false;
  /// The context's compile-options value; every compile-cache key mixes it in.
  uint64_t compileOptionsValue = 0;
  ShaderCacheStoreFn store = nullptr;
  ShaderCacheLoadFn load = nullptr;
};

/// The options of a compile in ctx.
ShaderCompileOptions buildShaderCompileOptions(const GlContext* ctx);

/// Bytes of a compile-cache key: the 64-bit hash, then the stage byte.
constexpr uint32_t kCompileCacheKeySize = 9;

/// The compile-cache key of a shader: sourceHash XOR the options value
/// (little-endian), then stage code << 1.
void formCompileCacheKey(const ShaderObject& shader, uint64_t compileOptionsValue,
                         uint8_t key[kCompileCacheKeySize]);

/// Drops the carriage returns of each CR CR LF and CR CR CR LF (other CRs
/// stay) in place; answers the new length.
uint32_t normaliseCarriageReturns(char* text, uint32_t length);

/// glShaderSource's copy: count strings, each lengths[i] bytes when lengths
/// is given and lengths[i] >= 0, else up to its NUL; then the source hash
/// when a cache or a dump will read it. False when out of memory (the
/// shader then has no source).
bool setShaderSource(ShaderObject& shader, const GlContext* ctx, int32_t count,
                     const char* const* strings, const int32_t* lengths);

/// The stage name of replacement files: "VS", "HS" (tessellation control),
/// "DS" (tessellation evaluation), "GS", "CS", and "PS" for every other type.
const char* replacementStageName(uint32_t shaderType);

/// Replaces the shader's strings by one string holding the replacement
/// text of its hash (loadReplacementShaderSource), when there is one;
/// false when out of memory.
bool loadReplacementSource(ShaderObject& shader);

/// Compiles, without the compile cache, the text of the shader's last
/// successful compile: the text glShaderSource replaced when there is one,
/// else the current source (the link path's recompile).
void recompileLastSuccessfulText(ShaderObject& shader, ShaderCompilerContext* compiler,
                                 const ShaderCompileOptions& options);

/// Releases the compile result and leaves the shader compiled-and-released:
/// the link path calls it after every run of the linker.
void resetCompileState(ShaderObject& shader);

/// glGetShaderSource's copy into a buffer of bufSize > 0 bytes.
void copyShaderSource(const ShaderObject& shader, int32_t bufSize, int32_t* length, char* source);

/// Compiles one shader: with useCache, a successful earlier compile of the
/// same source and options is answered from the cache; otherwise the front
/// end runs and a success is stored in the cache.
void compileShaderWithCache(ShaderObject& shader, ShaderCompilerContext* compiler,
                            const ShaderCompileOptions& options, bool useCache);

/// Writes the cache value of a compiled shader and hands it to the store
/// callback; false only when there is no store callback.
bool storeCompileCacheEntry(const ShaderObject& shader, const ShaderCompileOptions& options,
                            const uint8_t key[kCompileCacheKeySize]);

/// glCompileShader's core: finds the shader, compiles it under the shader
/// mutex and posts the compile's debug message.
void compileShaderObject(GlContext* ctx, uint32_t name);

} // namespace qa
