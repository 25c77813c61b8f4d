// A fixture wrapper that runs a suite of window tests on both places a
// window's buffers can live: followed by their compression tracking
// without a storage ("OGL_surfResPathDefaultFbo" 1, the default) and in
// surface storages (the setting at 0). Loaded suites get the setting as an
// override the driver reads when it loads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qa::test {

/// The setting values of the two paths, tracked first.
inline const char* const kWindowBufferPaths[] = {"1", "0"};

/// "Tracked" or "Storages": the instance names of a suite on both paths.
inline std::string windowBufferPathName(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param) == "0" ? "Storages" : "Tracked";
}

/// \p Base (a loaded-driver fixture) with the path of its parameter.
template <typename Base>
class OnWindowBufferPath : public Base, public ::testing::WithParamInterface<const char*> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> overrides = Base::settingOverrides();
    overrides.emplace_back("OGL_surfResPathDefaultFbo", this->GetParam());
    return overrides;
  }
};

} // namespace qa::test

/// Instantiates \p Suite on both window-buffer paths.
#define QA_ON_BOTH_WINDOW_BUFFER_PATHS(Suite)                                                                    \
  INSTANTIATE_TEST_SUITE_P(WindowBuffers, Suite, ::testing::ValuesIn(::qa::test::kWindowBufferPaths),          \
                           ::qa::test::windowBufferPathName)
