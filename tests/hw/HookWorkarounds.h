// The workarounds the GL-state hooks read, for tests that run their cases
// once without workarounds and once under each.
#pragma once

#include "device/PlatformRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace qa {

enum HookWorkaround : unsigned { NoWorkaround, Wa36_2, Wa84_0, Wa165_7, Wa171_2, Wa178_7, HookWorkaroundCount };

constexpr WaBit kHookWorkaroundBits[HookWorkaroundCount] = {{},         WaBit36_2,  WaBit84_0,
                                                            WaBit165_7, WaBit171_2, WaBit178_7};

inline std::string hookWorkaroundName(const ::testing::TestParamInfo<unsigned>& info) {
  const char* const names[HookWorkaroundCount] = {"none",       "WaBit36_2",  "WaBit84_0",
                                                  "WaBit165_7", "WaBit171_2", "WaBit178_7"};
  return names[info.param];
}

/// Sets the workaround a test runs under (none for NoWorkaround).
inline void setHookWorkaround(WaTable& wa, unsigned which) {
  if (which != NoWorkaround)
    wa.set(kHookWorkaroundBits[which]);
}

} // namespace qa
