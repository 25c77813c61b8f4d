//===- bench/glsl_fe/GenerationBench.cpp - Stage IR generation time -------===//
//
// Links a program of a small vertex shader and a generated 200-line
// fragment shader (user functions, loops, conditions, a switch, vector
// arithmetic, a dozen built-in functions) through the program link entry, whose stage generation runs
// from the stage set-up to the module flags for both stages. The compiles
// are done once; each iteration is one link. Reports the instructions the
// generation emitted and the instructions per second of link time, a lower
// bound of the generation's own rate.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <benchmark/benchmark.h>

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include <string>
#include <vector>

namespace {

using namespace qa;

constexpr uint8_t kVertex = 0;
constexpr uint8_t kFragment = 4;

// Each round appends one uniform and one function, 22 lines, and adds the same 22 to line; the two
// must change together or the size drifts from the request. The switch and much of the arithmetic
// depend on uniforms, whose values are not known at link time, so they cannot be folded to
// constants.
std::string makeFragmentShader(int lines) {
  std::string source = "#version 440 core\n"
                       "layout(location = 0) out vec4 color;\n"
                       "in vec4 texel;\n"
                       "uniform float time;\n"
                       "uniform int mode;\n";
  int line = 5;
  int functions = 0;
  // For 200 lines, line runs 5, 27, and so on to 181: 159 + 22 is still below 200, 181 + 22 is
  // not, so eight functions result. The 12 lines of main, which line leaves out, bring the text to
  // 193.
  for (; line + 22 < lines; ++functions) {
    std::string n = std::to_string(functions);
    source += "uniform vec4 u" + n + ";\n";
    source += "vec4 shade" + n + "(vec4 a, float t) {\n";
    source += "  vec4 r = a * " + n + ".5;\n";
    source += "  for (int j = 0; j < 4; j = j + 1) {\n";
    source += "    r += a * t + vec4(float(j)) * u" + n + ";\n";
    source += "    if (r.x > 8.0)\n";
    source += "      break;\n";
    source += "    r.xyz = r.yzx * 0.25 + r.zxy;\n";
    source += "  }\n";
    source += "  switch (mode) {\n";
    // Case 1 has no break and falls through: mode 1 doubles r and then adds the uniform, while
    // mode 2 only adds it.
    source += "  case 1:\n";
    source += "    r *= 2.0;\n";
    source += "  case 2:\n";
    source += "    r += u" + n + ";\n";
    source += "    break;\n";
    source += "  default:\n";
    source += "    r -= a;\n";
    source += "  }\n";
    source += "  r = mix(r, normalize(a + vec4(1.0)), clamp(t, 0.0, 1.0)) + vec4(sqrt(abs(a.x)), fract(a.y), floor(a.z), sin(t));\n";
    source += "  r.w += dot(r, a) + length(a.xyz) + max(t, 0.5) + min(a.w, 1.0) + pow(abs(t), 2.0);\n";
    source += "  return r.x > r.y ? r : a - r * t;\n";
    source += "}\n";
    line += 22;
  }
  source += "void main() {\n  vec4 sum = vec4(0.0);\n";
  for (int i = 0; i < functions; ++i)
    source += "  sum += shade" + std::to_string(i) + "(texel, time);\n";
  source += "  color = sum;\n}\n";
  return source;
}

// The output texel has to keep the name and type of the fragment shader's input, since the link
// pairs the two by them.
const char *const kVertexShader = "#version 440 core\n"
                                  "in vec4 position;\n"
                                  "out vec4 texel;\n"
                                  "void main() { texel = position * 0.5; gl_Position = position; }\n";

/// The instructions of every stage module the link wrote.
size_t countInstructions(IntermediateShader *const *outputs, uint32_t stageCount) {
  // Declared ahead of the modules parsed into it, because an LLVMContext must outlive them. The
  // loop relies on the first stageCount outputs being non-null; a stage without a handle or module
  // adds nothing.
  llvm::LLVMContext context;
  size_t count = 0;
  for (uint32_t i = 0; i < stageCount; ++i) {
    ShaderIrHandle *handle = outputs[i]->getHandle();
    if (!handle || !handle->module)
      continue;
    const ByteBuffer &bytes = handle->module->bitcode();
    // The reference does not copy the bitcode, so the count has to be taken while the outputs
    // still hold their modules, before releaseLink.
    llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                                 "stage");
    llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
    if (!parsed) {
      // An llvm::Error has to be consumed before it is destroyed, or LLVM builds with error
      // checking enabled abort. The stage is then left out of the count.
      llvm::consumeError(parsed.takeError());
      continue;
    }
    for (const llvm::Function &function : **parsed)
      count += function.getInstructionCount();
  }
  return count;
}

// Works after a failed link too, since null slots are passed over and deleting a null program does
// nothing. Everything is set back to null, so the next link starts from the same empty state as
// the first.
void releaseLink(IntermediateShader **outputs, ProgramMetadataImpl *&program) {
  for (uint32_t i = 0; i < kProgramStageCount; ++i)
    if (outputs[i]) {
      outputs[i]->release();
      outputs[i] = nullptr;
    }
  delete program;
  program = nullptr;
}

void BM_LinkGeneratesBothStages(benchmark::State &state) {
  CompilerContextFixture compilers(22, ApiKind::CompatibilityDesktop);
  const std::string fragment = makeFragmentShader(200);
  CompileResult *compiles[2] = {};
  const std::pair<uint8_t, const char *> sources[2] = {{kVertex, kVertexShader}, {kFragment, fragment.c_str()}};
  for (int s = 0; s < 2; ++s) {
    const char *strings[] = {sources[s].second};
    ShaderSourceRecord record;
    record.stage = sources[s].first;
    record.count = 1;
    record.strings = strings;
    if (!compilers.context->compiler.compileShader(record, &compiles[s])) {
      state.SkipWithError("the corpus does not compile");
      for (CompileResult *compile : compiles)
        destroyCompileResult(compile);
      return;
    }
  }
  IntermediateShader *outputs[kProgramStageCount] = {};
  ProgramMetadataImpl *program = nullptr;
  size_t instructions = 0;
  for (auto _ : state) {
    uint32_t stageCount = 0;
    uint8_t linked = linkProgramGlsl(compiles, 2, &compilers.context->compiler, LinkBindings(),
                                     GeometryProgramParameters(), 0, outputs, &stageCount, &program);
    // Counting and freeing happen with the clock stopped, which leaves the link call as the timed
    // work.
    state.PauseTiming();
    if (linked != 1) {
      // The message is built before releaseLink, which deletes the program that holds both logs.
      const std::string log = "the program does not link: " +
                              (program ? std::string(program->infoLog.getText()) + program->internalLog.getText() : std::string());
      state.SkipWithError(log.c_str());
      releaseLink(outputs, program);
      break;
    }
    // Every iteration links the same two compiles, so one count stands for all of them.
    if (instructions == 0)
      instructions = countInstructions(outputs, stageCount);
    releaseLink(outputs, program);
    state.ResumeTiming();
  }
  for (CompileResult *compile : compiles)
    destroyCompileResult(compile);
  state.counters["fragment_lines"] = 200;
  state.counters["instructions"] = double(instructions);
  // The kIsRate flag divides the value by the measured time: 5,000 instructions over 100
  // iterations in 2 seconds would be reported as 250,000 per second.
  state.counters["instructions_per_second"] =
      benchmark::Counter(double(instructions) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkGeneratesBothStages)->Unit(benchmark::kMillisecond);

} // namespace
