//===- tests/device/ReducedLibraryTest.cpp - A library without entries ----===//
//
// Runs with a libdrm_zarel.so.1 that lacks required entry points: the table
// records the first missing one, and the check fails with a system-log line
// instead of letting a caller reach a null entry.
//
//===----------------------------------------------------------------------===//

#include "device/DrmLibrary.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <syslog.h>
#include <vector>

namespace {
std::vector<std::string> LoggedLines;
} // namespace

// The system log of this test program: the lines are kept for the test.
extern "C" void syslog(int Priority, const char *Format, ...) {
  char Line[256];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Line, sizeof(Line), Format, Args);
  va_end(Args);
  LoggedLines.push_back(std::to_string(Priority) + " " + Line);
}

namespace {

using namespace qa;

TEST(ReducedLibrary, RequiredEntryMissing) {
  ASSERT_NE(Drm.BufmgrHandle, nullptr) << "the reduced library opens";
  EXPECT_NE(Drm.drm_zarel_bufmgr_gem_init, nullptr);
  EXPECT_NE(Drm.drm_zarel_gem_bo_clear_relocs, nullptr);
  EXPECT_EQ(Drm.drm_zarel_bo_alloc, nullptr);
  EXPECT_NE(Drm.drmIoctl, nullptr) << "libdrm.so.2 still opens";
  EXPECT_STREQ(Drm.MissingRequired, "drm_zarel_bo_emit_reloc");
  LoggedLines.clear();
  EXPECT_FALSE(checkRequiredDrmEntries());
  ASSERT_EQ(LoggedLines.size(), 1u);
  EXPECT_EQ(LoggedLines[0],
            std::to_string(LOG_USER | LOG_DEBUG) + " Required function drm_zarel_bo_emit_reloc not available");
}

} // namespace
