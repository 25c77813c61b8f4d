//===- bench/glsl_fe/PreprocessorBench.cpp - Preprocessor throughput ------===//
//
// Preprocesses a generated 5,000-line shader that leans on object-like and
// function-like macros, token pasting and conditional groups, draining the
// preprocessor the way the scanner's input routine does. Reports bytes of
// source per second.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"
#include "core/glsl_fe/types/CompileEnvironment.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace qa;

// Writes a header of ten lines, then groups of six until the count reaches the requested number,
// so the result can run up to five lines over. For 5000, 832 groups bring the count to 10 + 832 *
// 6 = 5002.
std::string makeMacroHeavyShader(int lines) {
  std::string source = "#version 330 core\n"
                       "#define SCALE 2.0\n"
                       "#define BIAS (0.5 * SCALE)\n"
                       "#define MAD(a, b, c) ((a) * (b) + (c))\n"
                       "#define LERP(a, b, t) MAD((b) - (a), t, a)\n"
                       "#define SQ(x) ((x) * (x))\n"
                       "#define NAME(p, n) p##n\n"
                       "#define CLAMP01(x) clamp(x, 0.0, 1.0)\n"
                       "#define HIGH_QUALITY 1\n"
                       "uniform vec4 u0, u1, u2;\n";
  int line = 10;
  for (int i = 0; line < lines; ++i) {
    std::string n = std::to_string(i);
    // LERP expands to MAD, and its arguments hold further macros, with SCALE reached both directly
    // and through BIAS, so one line is rescanned several levels deep. NAME(value, 7) pastes to
    // value7, which keeps the declared names distinct.
    source += "vec4 NAME(value, " + n + ") = LERP(u0, u1, CLAMP01(SQ(u2.x) * SCALE + BIAS)); // step " + n + "\n";
    // The condition holds for every third group: 3 takes the MAD line, while 4 and 5 skip it and
    // take the #else line.
    source += "#if HIGH_QUALITY && (" + n + " % 3 == 0)\n";
    source += "float NAME(weight, " + n + ") = MAD(u0.y, u1.z, BIAS) /* tuned */ ;\n";
    source += "#else\n";
    source += "float NAME(weight, " + n + ") = SCALE;\n";
    source += "#endif\n";
    line += 6;
  }
  return source;
}

// The source is built once, outside the timed loop. Log, diagnostics, symbol table, extension
// state and preprocessor are made anew in each iteration, so their setup is part of the measured
// time.
void BM_PreprocessMacroHeavyShader(benchmark::State &state) {
  const std::string source = makeMacroHeavyShader(5000);
  const char *strings[] = {source.c_str()};

  CompileEnvironmentRecord environment;
  environment.apiVersion = kLastApiVersionCode;
  std::vector<uint16_t> advertised;
  // One flag per driver extension, all set. The capability record keeps only a pointer to this
  // array, so it has to outlive the loop.
  std::vector<uint8_t> supported(kDriverExtensionCount, 1);
  CapabilityRecord capabilities;
  capabilities.supported = supported.data();
  ImpliedExtensionMap implied = makeImpliedExtensionMap();
  PoolAllocator *pool = createContextPoolAllocator();
  CurrentPoolScope poolScope(pool);
  std::vector<char> buffer(8192);
  uint64_t tokens = 0;

  for (auto _ : state) {
    pool->push();
    InfoLog log;
    Diagnostics diagnostics;
    diagnostics.initialize(&log);
    ScannerLocation scanner;
    diagnostics.attachScanner(&scanner);
    SymbolTable symbols;
    symbols.push();
    ExtensionState extensions;
    extensions.initialize(4, &symbols, &implied, environment, &capabilities, &diagnostics, false);
    extensions.initSupportedExtensions(supported.data());
    {
      // The inner scope ends the preprocessor's life before the errors are looked at and before
      // the pool is popped.
      Preprocessor preprocessor(&diagnostics, &extensions, false);
      preprocessor.setScanner(&scanner);
      preprocessor.reset();
      extensions.setDefaultVersion(1);
      preprocessor.createStringSource(0, 1, strings, false);
      // A return of zero ends the source. Each other return counts as one token, and the next read
      // reuses the same buffer.
      while (preprocessor.readForScanner(buffer.data(), static_cast<uint32_t>(buffer.size())) != 0)
        ++tokens;
    }
    if (diagnostics.hasErrors())
      state.SkipWithError(log.c_str());
    pool->pop();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
  // kAvgIterations divides the sum by the iterations, so the counter shows the tokens of one pass
  // however often the loop ran.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kAvgIterations);
  state.counters["lines"] = 5000;
  setCurrentPoolAllocator(nullptr);
  destroyPoolAllocator(&pool);
}

BENCHMARK(BM_PreprocessMacroHeavyShader)->Unit(benchmark::kMillisecond);

} // namespace
