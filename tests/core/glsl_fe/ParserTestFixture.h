//===- tests/core/glsl_fe/ParserTestFixture.h - A stage compiler to parse with -===//
//
// The pieces one stage compile needs, wired as the stage compiler set wires
// them: a pool made current, a symbol table with its built-in level, a type
// table, the builder, and a parse context for one stage with every driver
// extension supported, with the default settings loaded. parse() runs one
// compile and keeps its log.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_PARSERTESTFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_PARSERTESTFIXTURE_H

#include "tests/core/glsl_fe/DefaultCompilerSettings.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/CompileEnvironment.h"
#include "core/glsl_fe/types/SymbolTable.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qa {

class StageCompiler {
public:
  /// \p apiVersion is a CompileEnvironmentRecord code (22 = GLSL 4.40).
  explicit StageCompiler(int32_t stage = 4, uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : pool(createContextPoolAllocator()), scope(pool), log(InfoLog::ModeAppend), builder(&log),
        supported(kDriverExtensionCount, 1) {
    ensureDefaultCompilerSettings();
    symbols.push();
    environment.apiVersion = apiVersion;
    environment.apiKind = kind;
    environment.isEs = kind == ApiKind::Es ? 1 : 0;
    // Every driver extension advertised, sorted by name as the context keeps them.
    for (uint32_t id = 0; id < kDriverExtensionCount; ++id)
      advertised.push_back(uint16_t(id));
    std::sort(advertised.begin(), advertised.end(), [](uint16_t a, uint16_t b) {
      return std::strcmp(getDriverExtensionName(a), getDriverExtensionName(b)) < 0;
    });
    capabilities.advertised = advertised.data();
    capabilities.advertisedCount = uint32_t(advertised.size());
    capabilities.supported = supported.data();
    context = ParseContext::construct(nullptr, &symbols, &builder, environment, ResourceRecord(), &capabilities,
                                      stage, &log, false, 32);
    context->getExtensionState().initSupportedExtensions(supported.data());
  }
  ~StageCompiler() {
    ParseContext::destroy(context);
    types.clear();
    destroyPoolAllocator(&pool);
  }

  /// One compile of \p source; \p levelCheck as OGL_glslVersionLevelCheck
  /// (1: a shader without #version is 1.10 with the tolerant profile).
  bool parse(const std::string &source, int32_t levelCheck = 1) {
    context->resetAfterCompile();
    while (symbols.getLevelCount() > 1)
      symbols.pop();
    if (!context->prepareParse(&types))
      return false;
    const char *strings[] = {source.c_str()};
    bool parsed = parseShaderStrings(*context, 1, strings, levelCheck);
    text = log.c_str();
    root = context->getTreeRoot();
    context->finishPreprocessor();
    return parsed;
  }

  bool logHas(const std::string &needle) const { return text.find(needle) != std::string::npos; }

  PoolAllocator *pool;
  CurrentPoolScope scope;
  InfoLog log;
  SymbolTable symbols;
  TypeTable types;
  IntermediateBuilder builder;
  std::vector<uint8_t> supported;
  std::vector<uint16_t> advertised;
  CompileEnvironmentRecord environment;
  CapabilityRecord capabilities;
  ParseContext *context = nullptr;
  std::string text;
  TreeNode *root = nullptr;
};

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_PARSERTESTFIXTURE_H
