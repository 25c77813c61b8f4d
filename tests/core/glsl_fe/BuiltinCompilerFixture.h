//===- tests/core/glsl_fe/BuiltinCompilerFixture.h - A compiler context ---===//
//
// A compiler context as a GL context makes it: a context pool made current,
// the environment of a chosen API version and kind with every driver
// extension advertised, and a ShaderCompilerContext with its stage compiler
// set, with the default settings loaded. compile() runs one compile of one
// stage through the compile entry.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_CORE_GLSL_FE_BUILTINCOMPILERFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_BUILTINCOMPILERFIXTURE_H

#include "tests/core/glsl_fe/DefaultCompilerSettings.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/driver/StageCompilerSet.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qa {

/// Environment flags of an API version code and kind.
inline CompileEnvironmentRecord makeEnvironment(uint32_t apiVersion, ApiKind kind) {
  CompileEnvironmentRecord environment;
  environment.apiVersion = apiVersion;
  environment.apiKind = kind;
  bool es = kind == ApiKind::Es || kind == ApiKind::Es1;
  environment.isEs = es ? 1 : 0;
  environment.isEs1 = kind == ApiKind::Es1 ? 1 : 0;
  // Codes 9, 12, 14 and 16 are ES 1.00, 3.00, 3.10 and 3.20.
  environment.isEs2 = es && apiVersion == 9 && kind != ApiKind::Es1 ? 1 : 0;
  environment.isEs3 = es && apiVersion != 9 ? 1 : 0;
  environment.isEs31OrLater = es && (apiVersion == 14 || apiVersion == 16) ? 1 : 0;
  return environment;
}

class CompilerContextFixture {
public:
  /// \p textureImageUnits is the context's combined texture-image-unit
  /// count, the limit of sampler bindings.
  explicit CompilerContextFixture(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop,
                                  int32_t textureImageUnits = 96)
      : pool(createContextPoolAllocator()), supported(kDriverExtensionCount, 1) {
    ensureDefaultCompilerSettings();
    setCurrentPoolAllocator(pool);
    for (uint32_t id = 0; id < kDriverExtensionCount; ++id)
      advertised.push_back(uint16_t(id));
    std::sort(advertised.begin(), advertised.end(), [](uint16_t a, uint16_t b) {
      return std::strcmp(getDriverExtensionName(a), getDriverExtensionName(b)) < 0;
    });
    capabilities.advertised = advertised.data();
    capabilities.advertisedCount = uint32_t(advertised.size());
    capabilities.supported = supported.data();
    CompilerContextRecords records;
    records.environment = makeEnvironment(apiVersion, kind);
    records.capabilities = &capabilities;
    records.resources.words[5] = uint64_t(uint32_t(textureImageUnits));
    context = createShaderCompilerContext(records);
  }
  ~CompilerContextFixture() {
    destroyShaderCompilerContext(context);
    setCurrentPoolAllocator(nullptr);
    destroyPoolAllocator(&pool);
  }

  /// One compile of \p source for \p stage; the info log is kept in log,
  /// the driver log in driverLog.
  bool compile(uint8_t stage, const std::string &source) {
    const char *strings[] = {source.c_str()};
    ShaderSourceRecord record;
    record.stage = stage;
    record.count = 1;
    record.strings = strings;
    CompileResult *result = nullptr;
    bool compiled = context->compiler.compileShader(record, &result);
    log = result ? result->getInfoLogText() : "";
    driverLog = result ? result->getDriverLogText() : "";
    destroyCompileResult(result);
    return compiled;
  }

  StageCompilerSet &set() { return *context->stageSet; }
  std::string builtinLog() { return set().getBuiltinLog().c_str(); }

  PoolAllocator *pool;
  std::vector<uint8_t> supported;
  std::vector<uint16_t> advertised;
  CapabilityRecord capabilities;
  OwnedShaderCompilerContext *context = nullptr;
  std::string log;
  std::string driverLog;
};

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_BUILTINCOMPILERFIXTURE_H
