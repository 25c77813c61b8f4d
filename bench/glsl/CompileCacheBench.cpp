// A 64 KiB shader source set, then its compile answered from the compile
// cache: the path an application's warm start takes for every shader.
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/glsl/ShaderObjects.h"

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// One blob is all the benchmark needs: the key and value of the last store.
struct OneBlob {
  std::vector<uint8_t> key;
  std::vector<uint8_t> value;
} gBlob;

int64_t loadBlob(const void* key, int64_t keyLength, void* value, int64_t capacity) {
  if (size_t(keyLength) != gBlob.key.size() || std::memcmp(key, gBlob.key.data(), gBlob.key.size()) != 0)
    return 0;
  if (value && capacity >= int64_t(gBlob.value.size()))
    std::memcpy(value, gBlob.value.data(), gBlob.value.size());
  return int64_t(gBlob.value.size());
}

void storeBlob(const void* key, int64_t keyLength, const void* value, int64_t valueLength) {
  const auto* k = static_cast<const uint8_t*>(key);
  const auto* v = static_cast<const uint8_t*>(value);
  gBlob.key.assign(k, k + keyLength);
  gBlob.value.assign(v, v + valueLength);
}

// 64 KiB of shader text: declarations and statements, with CR LF line ends
// in every fourth line so the carriage-return scan has work.
std::string sourceOf64KiB() {
  std::string text = "#version 330\nout vec4 c;\n";
  for (int i = 0; text.size() < 64 * 1024; ++i)
    text += "float v" + std::to_string(i) + " = " + std::to_string(i) + ".0;" + (i % 4 ? "\n" : "\r\n");
  text.resize(64 * 1024);
  return text;
}

void BM_ShaderSourceThenCachedCompile(benchmark::State& state) {
  SettingsBlock& block = settingsBlock();
  if (!block.loaded) {
    SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
    loadSettingsInto(block, none);
  }
  settings().OGL_disableShaderCache = 0;
  settings().OGL_testProgramBinary = 0;
  GlContext* ctx = allocateGlContext();
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  ctx->shaderCache.load = loadBlob;
  ctx->shaderCache.store = storeBlob;
  ctx->version.versionHash = 0x1234;
  ShaderObject shader;
  shader.kind = 0x8B48;
  shader.shaderType = GL_FRAGMENT_SHADER;
  const std::string source = sourceOf64KiB();
  const char* strings[] = {source.c_str()};
  const ShaderCompileOptions options = buildShaderCompileOptions(ctx);

  // Seed the cache as a successful compile with a warning would.
  setShaderSource(shader, ctx, 1, strings, nullptr);
  shader.infoLog.appendLine("", "", 0, "WARNING: 0:3: 'v1' : unused");
  uint8_t key[kCompileCacheKeySize];
  formCompileCacheKey(shader, options.compileOptionsValue, key);
  storeCompileCacheEntry(shader, options, key);

  for (auto _ : state) {
    setShaderSource(shader, ctx, 1, strings, nullptr);
    compileShaderWithCache(shader, nullptr, options, true);
    if (!shader.fromCompileCache || !shader.compileStatus) {
      state.SkipWithError("the compile was not answered from the cache");
      break;
    }
    benchmark::DoNotOptimize(shader.infoLog.getText());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  shader.releaseSources();
  freeGlContext(ctx);
}
BENCHMARK(BM_ShaderSourceThenCachedCompile)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qa
