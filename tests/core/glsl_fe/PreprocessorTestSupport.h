//===- tests/core/glsl_fe/PreprocessorTestSupport.h - Preprocessor fixture ===//
//
// A preprocessor wired as the parse entry wires it: an ExtensionState over a
// context that advertises every GLSL extension, a symbol table with its
// built-in level, a scanner location, and a loop that drains readForScanner
// the way the scanner's input routine does.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_PREPROCESSORTESTSUPPORT_H
#define QA_TESTS_CORE_GLSL_FE_PREPROCESSORTESTSUPPORT_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/preprocessor/ScannerLocation.h"
#include "core/glsl_fe/types/CompileEnvironment.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace test {

/// Which context the shader is compiled for.
enum class ContextKind { Desktop, ForwardCompatible, Es };

/// A GL context's environment and capability records.
class ContextRecords {
public:
  explicit ContextRecords(ContextKind kind) {
    if (kind == ContextKind::Es) {
      environment.apiVersion = 16; // ES 3.10
      environment.apiKind = ApiKind::Es;
      environment.isEs = environment.isEs3 = environment.isEs31OrLater = 1;
    } else {
      environment.apiVersion = 22; // 4.40
      environment.apiKind = kind == ContextKind::Desktop ? ApiKind::CompatibilityDesktop : ApiKind::CoreDesktop;
      environment.forwardCompatible = kind == ContextKind::ForwardCompatible ? 1 : 0;
    }
    for (uint32_t id = 1; id < kDriverExtensionCount; ++id) {
      advertised.push_back(static_cast<uint16_t>(id));
      supported[id] = 1;
    }
    std::sort(advertised.begin(), advertised.end(), [](uint16_t a, uint16_t b) {
      return std::strcmp(getDriverExtensionName(a), getDriverExtensionName(b)) < 0;
    });
    capabilities.advertised = advertised.data();
    capabilities.advertisedCount = static_cast<uint32_t>(advertised.size());
    capabilities.supported = supported;
  }

  CompileEnvironmentRecord environment;
  CapabilityRecord capabilities;
  std::vector<uint16_t> advertised;
  uint8_t supported[kDriverExtensionCount] = {};
};

/// One parse's worth of preprocessing state.
class PreprocessorHarness {
public:
  explicit PreprocessorHarness(ContextKind kind = ContextKind::Desktop, int32_t stage = 4, int32_t level = 1)
      : records(kind), pool(createContextPoolAllocator()), poolScope(pool) {
    diagnostics.initialize(&log);
    diagnostics.attachScanner(&scanner);
    implied = makeImpliedExtensionMap();
    extensions.initialize(stage, &symbols, &implied, records.environment, &records.capabilities, &diagnostics,
                          false);
    extensions.initSupportedExtensions(records.supported);
    symbols.push();
    preprocessor.reset(new Preprocessor(&diagnostics, &extensions, false));
    preprocessor->setScanner(&scanner);
    ready = preprocessor->reset();
    extensions.setDefaultVersion(level);
  }
  ~PreprocessorHarness() {
    preprocessor.reset();
    setCurrentPoolAllocator(nullptr);
    destroyPoolAllocator(&pool);
  }

  /// Preprocesses the strings; returns the handed-over texts joined by blanks.
  std::string run(const std::vector<const char *> &strings) {
    scanner.setSourceString(0);
    scanner.setLine(1);
    preprocessor->createStringSource(0, static_cast<uint32_t>(strings.size()), strings.data(), false);
    std::string out;
    std::vector<char> buffer(8192);
    for (uint32_t count = 0; count < 1000000; ++count) {
      uint32_t n = preprocessor->readForScanner(buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (n == 0)
        break;
      if (!out.empty())
        out += ' ';
      out.append(buffer.data(), n);
    }
    return out;
  }
  std::string run(const char *source) { return run(std::vector<const char *>{source}); }

  ContextRecords records;
  PoolAllocator *pool;
  CurrentPoolScope poolScope;
  InfoLog log;
  Diagnostics diagnostics;
  ScannerLocation scanner;
  SymbolTable symbols;
  ImpliedExtensionMap implied;
  ExtensionState extensions;
  std::unique_ptr<Preprocessor> preprocessor;
  bool ready = false;
};

} // namespace test
} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_PREPROCESSORTESTSUPPORT_H
