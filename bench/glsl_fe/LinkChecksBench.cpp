//===- bench/glsl_fe/LinkChecksBench.cpp - The linker's own work ----------===//
//
// Times the linker's own work on compiled shaders, in two ways:
//
//   - linkShaders alone: the merge of each stage's globals, the tree
//     copies and walks, the initializer checks and evaluation, the
//     cross-shader declaration checks and the hardware limits;
//   - the whole of linkProgramGlsl less the time spent inside the stage
//     code generators (IR generation), which the benchmark measures by
//     wrapping the link entry's generator factory and the flattening of the
//     stage modules to bitcode: the link passes, the register allocation
//     and the link entry's own steps stay in.
//
// The compiles are done once; each iteration is one link. The programs:
//
//   - a vertex and a fragment shader of about 300 lines each, with 100
//     uniforms, 16 attributes and 24 varyings;
//   - two shaders per stage that declare 2,000 initialized globals between
//     them, half in each shader, the second half read from the first.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/StageCodeGenerator.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qa;

/// The calling thread's processor time: the link runs on one core, and
/// time the thread spends preempted by other work is no part of it.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(duration(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec));
  }
};

/// Time spent inside the stage code generators and the bitcode flattening
/// since the last reset.
Clock::duration generatorTime{};

/// Runs \p operation, adding its time to generatorTime.
template <typename Operation> auto timed(Operation operation) {
  struct Stopwatch {
    Clock::time_point start = Clock::now();
    ~Stopwatch() { generatorTime += Clock::now() - start; }
  } stopwatch;
  return operation();
}

/// Forwards every operation to the real generator, timing each.
class TimedGenerator final : public StageCodeGenerator {
public:
  explicit TimedGenerator(StageCodeGenerator *real) : StageCodeGenerator(real->stageCode), real(real) {}
  ~TimedGenerator() override { timed([&] { real->release(); }); }

  void setGeometryLayout(const GeometryLayoutValues &layout) override {
    timed([&] { real->setGeometryLayout(layout); });
  }
  void setFragmentLayout(uint8_t second, uint8_t first) override {
    timed([&] { real->setFragmentLayout(second, first); });
  }
  void setTessControlLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                            const ShaderMetadataImpl &metadata) override {
    timed([&] { real->setTessControlLayout(defaults, pair, metadata); });
  }
  void setTessLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                     const TessEvalLayoutValues &layout) override {
    timed([&] { real->setTessLayout(defaults, pair, layout); });
  }
  void setComputeLayout(int32_t x, int32_t y, int32_t z, bool declaresNumWorkGroups) override {
    timed([&] { real->setComputeLayout(x, y, z, declaresNumWorkGroups); });
  }
  uint32_t setUpStage(const PreliminaryTraverser &preliminary, AllocationTraverser *allocation,
                      const DefaultStateRecord *defaults, uint8_t compilerFlag) override {
    real->codeGeneratorByte = codeGeneratorByte;
    return timed([&] { return real->setUpStage(preliminary, allocation, defaults, compilerFlag); });
  }
  uint32_t generateStage(CompileResult &stage) override {
    return timed([&] { return real->generateStage(stage); });
  }
  ShaderIrModule *getIrContainer() override {
    return timed([&] { return real->getIrContainer(); });
  }
  ShaderIrHandle *finishModule() override {
    return timed([&] { return real->finishModule(); });
  }
  uint32_t finishStage(GenerationSlot &slot, ShaderMetadataImpl &metadata, const DefaultStateRecord *defaults,
                       uint8_t separable, const TessControlPair &tessControl) override {
    return timed([&] { return real->finishStage(slot, metadata, defaults, separable, tessControl); });
  }

private:
  StageCodeGenerator *real;
};

} // namespace

// The link entry's generator factory, wrapped at link time
// (--wrap=<its mangled name>, bench/glsl_fe/CMakeLists.txt) so that each
// generator it makes is timed.
extern "C" StageCodeGenerator *__real__ZN2qa26createLinkedStageGeneratorERKNS_18CodeGeneratorSetupE(
    const CodeGeneratorSetup &setup);
extern "C" StageCodeGenerator *__wrap__ZN2qa26createLinkedStageGeneratorERKNS_18CodeGeneratorSetupE(
    const CodeGeneratorSetup &setup) {
  StageCodeGenerator *real = __real__ZN2qa26createLinkedStageGeneratorERKNS_18CodeGeneratorSetupE(setup);
  if (!real)
    return nullptr;
  auto *wrapper = new (std::nothrow) TimedGenerator(real);
  if (!wrapper)
    real->release();
  return wrapper;
}

// The flattening of each stage's module to bitcode, which the shader-set
// object runs after its generator finishes, is the generation's too.
extern "C" bool __real__ZN2qa14ShaderIrModule16flattenToBitcodeEv(ShaderIrModule *module);
extern "C" bool __wrap__ZN2qa14ShaderIrModule16flattenToBitcodeEv(ShaderIrModule *module) {
  return timed([&] { return __real__ZN2qa14ShaderIrModule16flattenToBitcodeEv(module); });
}

namespace {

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

/// One whole program link through the link entry, the time of the
/// linkProgramGlsl call in \p linkTime; false when it failed.
bool linkProgram(LinkRun &run, std::string &log, Clock::duration &linkTime) {
  std::vector<CompileResult *> compiles;
  for (auto &compile : run.compiles)
    compiles.push_back(compile.second);
  PoolAllocator *pool = getCurrentPoolAllocator();
  pool->push();
  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
  generatorTime = {};
  Clock::time_point start = Clock::now();
  uint8_t linked = linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &run.compilers.context->compiler,
                                   LinkBindings(), GeometryProgramParameters(), 0, outputs, &stageCount, &program);
  linkTime = Clock::now() - start - generatorTime;
  if (program)
    log = std::string(program->infoLog.getText() ? program->infoLog.getText() : "") +
          (program->internalLog.getText() ? program->internalLog.getText() : "");
  for (IntermediateShader *output : outputs)
    if (output)
      output->release();
  delete program;
  pool->pop();
  return linked == 1;
}

/// Iteration time: linkProgramGlsl less its generators' time, in processor
/// time of the linking thread.
void runProgramLinks(benchmark::State &state, LinkRun &run) {
  if (!run.ok) {
    state.SkipWithError("the shaders do not compile");
    return;
  }
  std::string log;
  for (auto _ : state) {
    Clock::duration linkTime{};
    if (!linkProgram(run, log, linkTime)) {
      state.SkipWithError(("the program does not link: " + log).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(linkTime).count());
  }
}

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

void BM_ProgramLinkOfAnInterfaceHeavyPair(benchmark::State &state) {
  LinkRun run({{kVertex, interfaceVertexShader()}, {kFragment, interfaceFragmentShader()}});
  runProgramLinks(state, run);
}
BENCHMARK(BM_ProgramLinkOfAnInterfaceHeavyPair)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramLinkOfTwoThousandGlobalsPerStage(benchmark::State &state) {
  LinkRun run({{kVertex, globalsShader(kVertex, true)},
               {kVertex, globalsShader(kVertex, false)},
               {kFragment, globalsShader(kFragment, true)},
               {kFragment, globalsShader(kFragment, false)}});
  runProgramLinks(state, run);
}
BENCHMARK(BM_ProgramLinkOfTwoThousandGlobalsPerStage)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
