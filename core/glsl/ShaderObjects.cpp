// Shader source text, the compile and its compile cache.
#include "core/glsl/ShaderObjects.h"

#include "core/context/DebugOutput.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/glsl/CompileLinkOptions.h"
#include "core/glsl/ShaderDumps.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl_fe/GlslFrontEnd.h"
#include "core/glsl_fe/base/BinaryStream.h"

#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qa {
namespace {

constexpr const char* kOutOfMemoryLine = "INTERNAL ERROR: Out of memory.";

bool compileCacheSettingsAllow() {
  return settings().OGL_disableShaderCache == 0 && !settings().OGL_testProgramBinary;
}

// The source hash is computed only for its readers: the compile cache,
// the source dump and the replacement files.
bool sourceHashWanted(const GlContext* ctx) {
  const bool cacheUsable = compileCacheSettingsAllow() && ctx->shaderCache.load && ctx->shaderCache.store;
  return cacheUsable || settings().OGL_debugShaderDump != 0 || settings().OGL_enableShaderReplace;
}

// The compile input over the shader's strings: the two arrays are the
// caller's (free them with releaseCompileInput). False without strings or
// memory.
bool buildCompileInput(const ShaderObject& shader, ShaderSourceRecord& input) {
  input = ShaderSourceRecord();
  input.stage = shaderStageCode(shader.shaderType);
  if (shader.sourceCount == 0)
    return false;
  auto* strings = static_cast<const char**>(std::malloc(shader.sourceCount * sizeof(char*)));
  auto* lengths = static_cast<int32_t*>(std::malloc(shader.sourceCount * sizeof(int32_t)));
  if (!strings || !lengths) {
    std::free(strings);
    std::free(lengths);
    return false;
  }
  for (uint32_t i = 0; i < shader.sourceCount; ++i) {
    strings[i] = shader.sources[i];
    lengths[i] = int32_t(shader.sourceLengths[i]);
  }
  input.count = shader.sourceCount;
  input.strings = strings;
  input.lengths = lengths;
  return true;
}

void releaseCompileInput(ShaderSourceRecord& input) {
  std::free(const_cast<const char**>(input.strings));
  std::free(const_cast<int32_t*>(input.lengths));
  input = ShaderSourceRecord();
}

// A malloc'd copy of count bytes with a NUL after them, or null.
char* copyBytes(const char* bytes, size_t count) {
  auto* copy = static_cast<char*>(std::malloc(count + 1));
  if (!copy)
    return nullptr;
  std::memcpy(copy, bytes, count);
  copy[count] = '\0';
  return copy;
}

bool allocateSources(ShaderObject& shader, uint32_t count) {
  if (count == 0)
    return true;
  shader.sources = static_cast<char**>(std::calloc(count, sizeof(char*)));
  shader.sourceLengths = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
  if (!shader.sources || !shader.sourceLengths) {
    shader.releaseSources();
    return false;
  }
  shader.sourceCount = count;
  return true;
}

// Replaces the info log's text and switches with a cache value's log.
bool replaceLog(ObjectInfoLog& log, const char* text, bool showCategory, bool showIds) {
  log.reset();
  log.showCategory = showCategory;
  log.showIds = showIds;
  return text[0] == '\0' || log.appendText(text);
}

// Reads a cache value into the shader's status and log. The value came
// from outside the driver: its log text must end in a NUL inside the
// value, with the two switch bytes after it. False for anything else.
bool applyCacheValue(ShaderObject& shader, const uint8_t* value, uint64_t size) {
  BinaryReadStream stream(value, size);
  uint8_t hasLog = 2;
  stream.read(&hasLog, 1);
  if (!stream.ok() || hasLog > 1)
    return false;
  if (hasLog == 0) {
    shader.infoLog.reset();
    return true;
  }
  const char* text = reinterpret_cast<const char*>(stream.getPosition());
  const void* end = std::memchr(text, '\0', stream.getRemaining());
  if (!end)
    return false;
  stream.skip(uint64_t(static_cast<const char*>(end) - text) + 1);
  uint8_t switches[2] = {0, 0};
  stream.read(switches, 2);
  if (!stream.ok())
    return false;
  return replaceLog(shader.infoLog, text, switches[1] != 0, switches[0] != 0);
}

// Step 2 of a compile: true when the cache answered it.
bool compileFromCache(ShaderObject& shader, const ShaderCompileOptions& options,
                      const uint8_t key[kCompileCacheKeySize]) {
  const uint64_t hash = shader.sourceHash ^ options.compileOptionsValue;
  if (hash == 0 || !options.load)
    return false;
  const int64_t size = options.load(key, kCompileCacheKeySize, nullptr, 0);
  if (size <= 0)
    return false;
  auto* value = static_cast<uint8_t*>(std::malloc(size_t(size)));
  if (!value)
    return false;
  bool answered = options.load(key, kCompileCacheKeySize, value, size) == size &&
                  applyCacheValue(shader, value, uint64_t(size));
  std::free(value);
  if (!answered) {
    shader.infoLog.reset();
    return false;
  }
  shader.compileStatus = 1;
  shader.fromCompileCache = 1;
  return true;
}

bool replaceLogText(ObjectInfoLog& log, const char* text) {
  log.reset();
  return text[0] == '\0' || log.appendText(text);
}

void postCompileMessage(GlContext* ctx, const ShaderObject& shader) {
  if (!ctx->debugOutput.debugOutputEnabled)
    return;
  const char* label = shader.label ? shader.label : "";
  if (!shader.compileStatus)
    postDriverMessage(ctx, DriverMessage::ShaderCompileFailed, int(shader.name), label,
                      shader.infoLog.getText());
  else if (shader.warningCount > 0)
    postDriverMessage(ctx, DriverMessage::ShaderCompileWarnings, int(shader.name), label,
                      shader.infoLog.getText());
}

} // namespace

ShaderCompileOptions buildShaderCompileOptions(const GlContext* ctx) {
  ShaderCompileOptions options;
  options.load = ctx->shaderCache.load;
  options.store = ctx->shaderCache.store;
  options.cacheEnabled = compileCacheSettingsAllow() && options.load && options.store;
  options.compileOptionsValue = ctx->version.versionHash;
  return options;
}

void formCompileCacheKey(const ShaderObject& shader, uint64_t compileOptionsValue,
                         uint8_t key[kCompileCacheKeySize]) {
  const uint64_t hash = shader.sourceHash ^ compileOptionsValue;
  for (uint32_t i = 0; i < 8; ++i)
    key[i] = uint8_t(hash >> (8 * i));
  key[8] = uint8_t(shaderStageCode(shader.shaderType) << 1);
}

uint32_t normaliseCarriageReturns(char* text, uint32_t length) {
  uint32_t out = 0;
  uint32_t pendingCr = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') {
      ++pendingCr;
      continue;
    }
    const bool dropped = c == '\n' && (pendingCr == 2 || pendingCr == 3);
    if (!dropped)
      for (; pendingCr; --pendingCr)
        text[out++] = '\r';
    pendingCr = 0;
    text[out++] = c;
  }
  for (; pendingCr; --pendingCr)
    text[out++] = '\r';
  text[out] = '\0';
  return out;
}

namespace {

// A shader whose last compile succeeded keeps that compile's text when its
// source is replaced, so that a link can compile it again; a shader that
// keeps one already keeps the older (still the last successful) one.
void keepOrReleaseSources(ShaderObject& shader) {
  const bool compiled = shader.compileStatus || shader.compiledReleased;
  if (!compiled || shader.keptCompile.held) {
    shader.releaseSources();
    return;
  }
  ShaderObject::KeptCompileText& kept = shader.keptCompile;
  kept.sources = shader.sources;
  kept.sourceLengths = shader.sourceLengths;
  kept.sourceCount = shader.sourceCount;
  kept.sourceHash = shader.sourceHash;
  kept.held = true;
  shader.sources = nullptr;
  shader.sourceLengths = nullptr;
  shader.sourceCount = 0;
}

void swapWithKeptText(ShaderObject& shader) {
  ShaderObject::KeptCompileText& kept = shader.keptCompile;
  std::swap(shader.sources, kept.sources);
  std::swap(shader.sourceLengths, kept.sourceLengths);
  std::swap(shader.sourceCount, kept.sourceCount);
  std::swap(shader.sourceHash, kept.sourceHash);
}

} // namespace

bool setShaderSource(ShaderObject& shader, const GlContext* ctx, int32_t count,
                     const char* const* strings, const int32_t* lengths) {
  keepOrReleaseSources(shader);
  shader.sourceHash = 0;
  if (!allocateSources(shader, uint32_t(count)))
    return false;
  for (uint32_t i = 0; i < shader.sourceCount; ++i) {
    const char* text = strings[i] ? strings[i] : "";
    const size_t size = lengths && lengths[i] >= 0 ? size_t(lengths[i]) : std::strlen(text);
    shader.sources[i] = copyBytes(text, size);
    if (!shader.sources[i]) {
      shader.releaseSources();
      return false;
    }
    shader.sourceLengths[i] = normaliseCarriageReturns(shader.sources[i], uint32_t(size));
  }
  if (!sourceHashWanted(ctx))
    return true;
  ShaderSourceRecord input;
  if (buildCompileInput(shader, input)) {
    shader.sourceHash = hashShaderSource(input);
    releaseCompileInput(input);
  }
  if (settings().OGL_enableShaderReplace)
    return loadReplacementSource(shader);
  return true;
}

bool loadReplacementSource(ShaderObject& shader) {
  uint32_t length = 0;
  char* text = loadReplacementShaderSource(shader.sourceHash, replacementStageName(shader.shaderType), &length);
  if (!text)
    return true;
  // The replacement is one string however many the application gave; the
  // hash stays the application's.
  const uint64_t hash = shader.sourceHash;
  shader.releaseSources();
  if (!allocateSources(shader, 1)) {
    std::free(text);
    return false;
  }
  shader.sources[0] = text;
  shader.sourceLengths[0] = length;
  shader.sourceHash = hash;
  return true;
}

const char* replacementStageName(GLenum shaderType) {
  switch (shaderType) {
  case GL_VERTEX_SHADER:
    return "VS";
  case GL_TESS_CONTROL_SHADER:
    return "HS";
  case GL_TESS_EVALUATION_SHADER:
    return "DS";
  case GL_GEOMETRY_SHADER:
    return "GS";
  case GL_COMPUTE_SHADER:
    return "CS";
  default:
    return "PS";
  }
}

void copyShaderSource(const ShaderObject& shader, int32_t bufSize, int32_t* length, char* source) {
  uint32_t room = uint32_t(bufSize);
  uint32_t copied = 0;
  for (uint32_t i = 0; i < shader.sourceCount; ++i) {
    const uint32_t size = shader.sourceLengths[i];
    if (size == 0)
      continue;
    if (size < room - copied) {
      std::memcpy(source + copied, shader.sources[i], size);
      copied += size;
      continue;
    }
    const uint32_t part = room - copied - 1;
    std::memcpy(source + copied, shader.sources[i], part);
    copied += part;
    break;
  }
  source[copied] = '\0';
  if (length)
    *length = int32_t(copied);
}

bool storeCompileCacheEntry(const ShaderObject& shader, const ShaderCompileOptions& options,
                            const uint8_t key[kCompileCacheKeySize]) {
  if (!options.store)
    return false;
  BinaryWriteStream value(true);
  const size_t logLength = shader.infoLog.length();
  const uint8_t hasLog = logLength ? 1 : 0;
  value.write(&hasLog, 1);
  if (hasLog) {
    value.write(shader.infoLog.getText(), logLength + 1);
    const uint8_t switches[2] = {uint8_t(shader.infoLog.showIds),
                                 uint8_t(shader.infoLog.showCategory)};
    value.write(switches, 2);
  }
  if (value.ok())
    options.store(key, kCompileCacheKeySize, value.getData(), int64_t(value.getSize()));
  return true;
}

void compileShaderWithCache(ShaderObject& shader, ShaderCompilerContext* compiler,
                            const ShaderCompileOptions& options, bool useCache) {
  // The front end's compile state is the process's: one compile at a time,
  // and none while a context is destroyed.
  DriverMutexLock lock(globalShaderMutex);
  shader.infoLog.reset();
  const bool cacheInUse = useCache && options.cacheEnabled;
  uint8_t key[kCompileCacheKeySize];
  formCompileCacheKey(shader, options.compileOptionsValue, key);
  if (cacheInUse && compileFromCache(shader, options, key))
    return;

  destroyCompileResult(shader.compileResult);
  shader.compileResult = nullptr;
  ShaderSourceRecord input;
  if (!buildCompileInput(shader, input)) {
    // Only a shader with strings reaches the front end; without strings
    // the compile ends here with the log empty.
    if (shader.sourceCount != 0)
      shader.infoLog.appendLine("", "", 0, kOutOfMemoryLine);
    shader.compileStatus = 0;
    shader.fromCompileCache = 0;
    shader.compiledReleased = 0;
    return;
  }
  CompileResult* result = nullptr;
  const bool status = compiler && compiler->compileShader(input, &result);
  shader.compileResult = result;
  if (result) {
    replaceLogText(shader.infoLog, result->getInfoLogText());
    replaceLogText(shader.taggedLog, result->getDriverLogText());
    shader.warningCount = result->getWarningCount();
  }
  releaseCompileInput(input);
  shader.compileStatus = status ? 1 : 0;
  if (status && cacheInUse)
    storeCompileCacheEntry(shader, options, key);
  shader.fromCompileCache = 0;
  shader.compiledReleased = 0;
}

void recompileLastSuccessfulText(ShaderObject& shader, ShaderCompilerContext* compiler,
                                 const ShaderCompileOptions& options) {
  const bool kept = shader.keptCompile.held;
  if (kept)
    swapWithKeptText(shader);
  compileShaderWithCache(shader, compiler, options, false);
  if (kept)
    swapWithKeptText(shader);
}

void resetCompileState(ShaderObject& shader) {
  destroyCompileResult(shader.compileResult);
  shader.compileResult = nullptr;
  shader.compiledReleased = 1;
  shader.compileStatus = 0;
}

void compileShaderObject(GlContext* ctx, uint32_t name) {
  ShaderObject* shader = findShaderForCall(ctx, name, ShaderLookup::AnyVisibility);
  if (!shader)
    return;
  DriverMutexLock lock(globalShaderMutex);
  // A compile that cannot take its snapshot leaves the shader as it was.
  const HeldCompileLinkOptions options = takeCompileLinkOptions(ctx);
  if (!options) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // A new compile replaces the last successful one whatever its outcome.
  shader->releaseKeptCompileText();
  compileShaderWithCache(*shader, options->contextSection, shaderCompileOptionsOf(*options), true);
  postCompileMessage(ctx, *shader);
}

} // namespace qa
