// Puts a setting back to its value from before the test changed it.
#pragma once

#include <cstdint>

namespace qa::test {

class SettingRestore {
public:
  explicit SettingRestore(int32_t& value) : value_(value), saved_(value) {}
  ~SettingRestore() { value_ = saved_; }
  SettingRestore(const SettingRestore&) = delete;
  SettingRestore& operator=(const SettingRestore&) = delete;

private:
  int32_t& value_;
  int32_t saved_;
};

} // namespace qa::test
