// The driver's back-end interface where zivido.so cannot be found: the
// test runs with no library path, and the stand-in is not linked.
#include "tests/platform/BackendTestSupport.h"

#include <dlfcn.h>
#include <syslog.h>

namespace qa::test {
namespace {

using BackendMissingTest = BackendFixture;

TEST_F(BackendMissingTest, EveryCallFailsAfterOneSyslogLineAndTheProcessLives) {
  ASSERT_EQ(dlopen("zivido.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
  uint8_t state[kVxcStateRecordSize] = {};
  ShaderIrModule &vertex = makeModule(0);
  void *output = nullptr;
  EXPECT_FALSE(compilesOnBackEnd(kVxcFamilyK12, vertex, state, &output));
  EXPECT_EQ(output, nullptr);
  uint64_t kernelRecord[2] = {};
  EXPECT_EQ(vxcGetSystemKernel(2, kernelRecord), 0);
  EXPECT_EQ(kernelRecord[0], 0u) << "no system kernel";
  EXPECT_FALSE(compilesOnBackEnd(kVxcFamilyK11, vertex, state, &output));
  ShaderIrModule *modules[kVxcStageCount] = {&vertex};
  EXPECT_EQ(vxcLinkStageInterfaces(modules, nullptr), 0);
  ASSERT_EQ(syslogLines().size(), 1u);
  EXPECT_EQ(syslogLines()[0], std::to_string(LOG_USER | LOG_DEBUG) + ":Error: Could not load zivido.so library.");
  EXPECT_EQ(vxc().libraryHandle, nullptr);
}

} // namespace
} // namespace qa::test
