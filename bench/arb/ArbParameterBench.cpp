//===- bench/arb/ArbParameterBench.cpp - State-bound parameter evaluation -===//
//
// evaluateStateParameters over 64 state-bound parameters of a vertex
// program (the rows of every form of the modelview and of the product
// with the projection, the colours and positions of the eight lights, env
// and local parameters), as the draw-time update runs it after a state
// change that touches them all.
//
//===----------------------------------------------------------------------===//

#include "core/arb/ArbBindingNamespace.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgram.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qa;

/// The binding a dotted name of the namespace stands for.
ArbSymbol* bindingNamed(const ArbParseState& state, const std::string& dotted) {
  // For "state.light[3].diffuse" the root "state" is looked up first, then each pass of the loop
  // takes one dotted part: "light[3]" resolves the member "light" and steps to element 3, and
  // "diffuse" resolves within that element.
  size_t start = 0, dot = dotted.find('.');
  ArbSymbol* symbol = state.findRoot(dotted.substr(0, dot).c_str(), kArbVertexKind);
  while (symbol && dot != std::string::npos) {
    start = dot + 1;
    dot = dotted.find('.', start);
    const std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const size_t bracket = part.find('[');
    symbol = resolveArbMember(symbol, part.substr(0, bracket).c_str());
    // A part without a bracket was looked up whole. With one, the index is read from just after
    // the bracket, and atoi stops at the closing one, so "row[2]" gives 2.
    if (symbol && bracket != std::string::npos)
      symbol = static_cast<ArbArray*>(symbol)->elementAt(std::atoi(part.c_str() + bracket + 1));
  }
  return resolveArbDefault(symbol);
}

// 2 matrices by 4 forms by 4 rows give 32 names, the lights 8 by 2 and the env and local
// parameters 8 by 2, which makes 64. The last name is program.local[7].
std::vector<std::string> sixtyFourParameters() {
  std::vector<std::string> names;
  for (const char* matrix : {"state.matrix.modelview", "state.matrix.mvp"})
    for (const char* form : {"", ".inverse", ".transpose", ".invtrans"})
      for (int r = 0; r < 4; ++r)
        names.push_back(std::string(matrix) + form + ".row[" + std::to_string(r) + "]");
  for (int n = 0; n < 8; ++n) {
    names.push_back("state.light[" + std::to_string(n) + "].diffuse");
    names.push_back("state.light[" + std::to_string(n) + "].position");
  }
  for (int i = 0; i < 8; ++i) {
    names.push_back("program.env[" + std::to_string(i) + "]");
    names.push_back("program.local[" + std::to_string(i) + "]");
  }
  return names;
}

void BM_EvaluateSixtyFourStateBoundParameters(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  ArbParseState* parse = ArbParseState::create();
  if (!ctx || !parse || !initContextInfo(ctx)) {
    state.SkipWithError("no context");
    return;
  }
  // Each stack gets its entries here, and they are freed by hand at the end.
  MatrixStackState& stacks = ctx->matrixStacks;
  for (MatrixStack* stack : {&stacks.modelview, &stacks.projection, &stacks.internal})
    initMatrixStack(ctx, *stack, 1);
  ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 1, getArbProgramFactoryOps());
  if (!parse->buildBindingNamespace(ctx) || !program) {
    state.SkipWithError("no namespace or program");
    return;
  }
  ctx->arbPrograms.effectivePrograms[kArbVertexKind] = program;
  const std::vector<std::string> names = sixtyFourParameters();
  for (const std::string& name : names) {
    ArbSymbol* binding = bindingNamed(*parse, name);
    if (!binding) {
      state.SkipWithError(("no binding " + name).c_str());
      return;
    }
    // Parameters are appended in the order of the names, so parameter i and cache entry i both
    // belong to names[i].
    program->parameters.push_back(new ArbNamedRef("<implicit>", binding));
  }
  // One zeroed entry for each parameter, so none starts out marked as changed.
  program->parameterCache =
      static_cast<ArbParameterCacheEntry*>(std::calloc(names.size(), sizeof(ArbParameterCacheEntry)));

  // No state is altered between passes, so each one evaluates the same 64 bindings from the same
  // inputs.
  for (auto _ : state) {
    program->evaluateStateParameters(ctx);
    // Reading the last entry makes the result of the pass observable to the compiler.
    benchmark::DoNotOptimize(program->parameterCache[names.size() - 1].value[0]);
  }
  state.counters["parameters"] = double(names.size());

  // The program goes before the parse state because its parameters point to symbols found in that
  // namespace, and the context goes last because the earlier steps still use it.
  destroyArbProgram(ctx, program);
  parse->release();
  for (MatrixStack* stack : {&stacks.modelview, &stacks.projection, &stacks.internal})
    std::free(stack->entries);
  destroyExtensionTable(ctx->info.extensions);
  freeGlContext(ctx);
}
BENCHMARK(BM_EvaluateSixtyFourStateBoundParameters);

} // namespace
