//===- bench/glsl_fe/LinkChecksBench.cpp - The cross-stage link's checks --===//
//
// Times linkShaders, the linker's own work on the compiled shaders: the
// merge of each stage's globals, the tree copies and walks, the initializer
// checks and evaluation, the cross-shader declaration checks and the
// hardware limits (no register allocation, IR generation or back end).
// The compiles are done once; each iteration builds the link records and
// stage results as the link entry does and links.
//
//   - a vertex and a fragment shader of about 300 lines each, with 100
//     uniforms, 16 attributes and 24 varyings;
//   - two shaders per stage that declare 2,000 initialized globals between
//     them, half in each shader, the second half read from the first.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qa;

constexpr uint8_t kVertex = 0;
constexpr uint8_t kFragment = 4;

std::string uniformsAndSum(const char *sum) {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "uniform vec4 u" + std::to_string(i) + ";\n";
  text += "vec4 total() {\n  vec4 t = vec4(0.0);\n";
  for (int i = 0; i < 100; ++i)
    text += "  t += u" + std::to_string(i) + " * " + sum + ";\n";
  return text + "  return t;\n}\n";
}

std::string interfaceVertexShader() {
  std::string text = "#version 330\n";
  for (int i = 0; i < 16; ++i)
    text += "in vec4 a" + std::to_string(i) + ";\n";
  for (int i = 0; i < 24; ++i)
    text += "out vec4 v" + std::to_string(i) + ";\n";
  text += uniformsAndSum("a0") + "void main() {\n  vec4 t = total();\n";
  for (int i = 0; i < 24; ++i)
    text += "  v" + std::to_string(i) + " = t + a" + std::to_string(i % 16) + ";\n";
  for (int i = 0; i < 16; ++i)
    text += "  t = t * a" + std::to_string(i) + ";\n";
  return text + "  gl_Position = t;\n}\n";
}

std::string interfaceFragmentShader() {
  std::string text = "#version 330\nout vec4 c;\n";
  for (int i = 0; i < 24; ++i)
    text += "in vec4 v" + std::to_string(i) + ";\n";
  text += uniformsAndSum("v0") + "void main() {\n  vec4 t = total();\n";
  for (int i = 0; i < 24; ++i)
    text += "  t += v" + std::to_string(i) + " * t;\n";
  return text + "  c = t;\n}\n";
}

/// Half of the 2,000 globals of a stage: the first shader initializes
/// g0 .. g999 with constants and has main; the second reads each of them.
std::string globalsShader(uint8_t stage, bool first) {
  std::string text = "#version 330\n";
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    text += first ? "float g" + n + " = " + n + ".0;\n" : "float g" + n + ";\nfloat h" + n + " = g" + n + " * 2.0;\n";
  }
  if (!first)
    return text;
  if (stage == kVertex)
    return text + "void main() { gl_Position = vec4(g0); }\n";
  return text + "out vec4 c;\nvoid main() { c = vec4(g0); }\n";
}

/// Compiles the shaders once; links them once per iteration.
class LinkRun {
public:
  explicit LinkRun(const std::vector<std::pair<uint8_t, std::string>> &sources)
      : compilers(22, ApiKind::CompatibilityDesktop) {
    for (const auto &source : sources) {
      const char *strings[] = {source.second.c_str()};
      ShaderSourceRecord record;
      record.stage = source.first;
      record.count = 1;
      record.strings = strings;
      CompileResult *compile = nullptr;
      ok = compilers.context->compiler.compileShader(record, &compile) && ok;
      compiles.push_back({source.first, compile});
    }
  }
  ~LinkRun() {
    for (auto &compile : compiles)
      destroyCompileResult(compile.second);
  }

  /// One link as the link entry sets it up; false when it failed.
  bool link(std::string &log) {
    PoolAllocator *pool = getCurrentPoolAllocator();
    pool->push();
    LinkStageSet stages;
    std::vector<std::unique_ptr<ShaderMetadataImpl>> records;
    std::unique_ptr<ShaderMetadataImpl> metadata[kLinkStageCount];
    for (auto &compile : compiles) {
      records.push_back(std::make_unique<ShaderMetadataImpl>());
      fillLinkRecord(*compile.second, *records.back());
      stages.shaders[compile.first].push_back(compile.second);
      stages.linkRecords[compile.first].push_back(records.back().get());
    }
    for (uint8_t s = 0; s < kLinkStageCount; ++s) {
      if (stages.shaders[s].empty())
        continue;
      metadata[s] = std::make_unique<ShaderMetadataImpl>();
      stages.stageMetadata[s] = metadata[s].get();
      stages.stageResults[s] = createStageCompileResult();
    }
    ObjectInfoLog infoLog(false, false);
    ObjectInfoLog internalLog(false, false);
    uint32_t result = linkShaders(stages, infoLog, internalLog);
    log = infoLog.getText();
    for (CompileResult *&stageResult : stages.stageResults)
      destroyCompileResult(stageResult);
    pool->pop();
    return result == 0;
  }

  CompilerContextFixture compilers;
  std::vector<std::pair<uint8_t, CompileResult *>> compiles;
  bool ok = true;
};

void runLinks(benchmark::State &state, LinkRun &run) {
  if (!run.ok) {
    state.SkipWithError("the shaders do not compile");
    return;
  }
  std::string log;
  for (auto _ : state) {
    if (!run.link(log)) {
      state.SkipWithError(("the program does not link: " + log).c_str());
      break;
    }
  }
}

void BM_LinkChecksOfAnInterfaceHeavyPair(benchmark::State &state) {
  LinkRun run({{kVertex, interfaceVertexShader()}, {kFragment, interfaceFragmentShader()}});
  runLinks(state, run);
}
BENCHMARK(BM_LinkChecksOfAnInterfaceHeavyPair)->Unit(benchmark::kMillisecond);

void BM_LinkChecksOfTwoThousandGlobalsPerStage(benchmark::State &state) {
  LinkRun run({{kVertex, globalsShader(kVertex, true)},
               {kVertex, globalsShader(kVertex, false)},
               {kFragment, globalsShader(kFragment, true)},
               {kFragment, globalsShader(kFragment, false)}});
  runLinks(state, run);
}
BENCHMARK(BM_LinkChecksOfTwoThousandGlobalsPerStage)->Unit(benchmark::kMillisecond);

} // namespace
