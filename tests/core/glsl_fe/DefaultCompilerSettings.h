//===- tests/core/glsl_fe/DefaultCompilerSettings.h - Settings of test compiles -===//
//
// The settings block as a screen leaves it for the compiler: the built-in
// defaults (no environment, no configuration file), so that every compile
// runs at its shader's own "#version", and the device's work-group
// invocation limit. The shared fixtures load it on first use.
//
//===----------------------------------------------------------------------===//
#ifndef QA_TESTS_CORE_GLSL_FE_DEFAULTCOMPILERSETTINGS_H
#define QA_TESTS_CORE_GLSL_FE_DEFAULTCOMPILERSETTINGS_H

#include "core/context/Settings.h"

namespace qa {

/// The work-group invocation limit a screen sets for its device.
constexpr uint64_t kScreenWorkGroupInvocations = 1024;

/// Loads the default settings and the screen's work-group limit unless
/// settings were loaded already, so a test that changed a setting before
/// building a fixture keeps its change.
inline void ensureDefaultCompilerSettings() {
  SettingsBlock &block = settingsBlock();
  if (!block.loaded) {
    SettingsSources none{"/nonexistent/qa7m2.conf", nullptr, nullptr};
    loadSettingsInto(block, none);
  }
  if (!block.maxComputeWorkGroupInvocations)
    block.maxComputeWorkGroupInvocations = kScreenWorkGroupInvocations;
}

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_DEFAULTCOMPILERSETTINGS_H
