//===- tests/core/glsl_fe/ShaderCaseTable.h - Tables of compiled shaders --===//
//
// A row names one shader, the stage and context it compiles in, whether the
// compile succeeds and a text its info log must hold (an error or a
// warning, in the log's own format). expectCases() compiles every row
// through the compile entry and checks both.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_SHADERCASETABLE_H
#define QA_TESTS_CORE_GLSL_FE_SHADERCASETABLE_H

#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {

/// Context codes: a GLSL 4.40 compatibility context and a GLSL ES 3.20 one.
constexpr uint32_t kDesktopContext = 22;
constexpr uint32_t kEsContext = 16;

struct ShaderCase {
  const char *name;
  uint8_t stage;     ///< 0 vertex ... 5 compute
  bool es;           ///< compiled in the ES context
  const char *source;
  bool compiles;
  const char *logText; ///< a text the log must hold, or null
};

/// The settings a context compiles with: the defaults, without environment
/// or configuration file, so that "#version" directives are honoured.
inline void useDefaultSettings() {
  SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
  loadSettingsInto(settingsBlock(), none);
  settingsBlock().maxComputeWorkGroupInvocations = kScreenWorkGroupInvocations;
}

template <size_t N> void expectCases(const ShaderCase (&cases)[N], int32_t textureImageUnits = 96) {
  useDefaultSettings();
  for (const ShaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    CompilerContextFixture compiler(c.es ? kEsContext : kDesktopContext,
                                    c.es ? ApiKind::Es : ApiKind::CompatibilityDesktop, textureImageUnits);
    EXPECT_EQ(compiler.compile(c.stage, c.source), c.compiles) << compiler.log;
    if (c.logText)
      EXPECT_NE(compiler.log.find(c.logText), std::string::npos) << compiler.log;
    else
      EXPECT_EQ(compiler.log.find("ERROR"), std::string::npos) << compiler.log;
  }
}

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_SHADERCASETABLE_H
