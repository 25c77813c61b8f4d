// The first glLinkProgram of a process opens the back-end compiler, once,
// and its initialisation slot receives the GPU's platform record and the
// adapter information derived from the GPU's topology. The program holds
// this one test so that its link is the first of the process; later links,
// of a second context too, reuse the opened back end.
#include "tests/support/LittleEndianBytes.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kInitSlot = 0;

/// A desktop GPU of render core 12 whose device id, revision and topology
/// the test chooses.
constexpr uint16_t kDeviceId = 0x6B12;
constexpr uint16_t kRevision = 2;
constexpr int32_t kSubslices = 4;
constexpr int32_t kEus = 23;

constexpr const char* kVertex = "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kFragment = "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class BackendFirstLink : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = kDeviceId;
    gpu.RevisionId = kRevision;
    gpu.SubsliceTotal = kSubslices;
    gpu.EuTotal = kEus;
    return gpu;
  }
};

TEST_F(BackendFirstLink, OpensTheBackEndOnceWithThePlatformAndAdapterRecords) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_NE(backEnd.openCount, nullptr) << dlerror();
  ASSERT_NE(backEnd.initRecords, nullptr) << dlerror();
  std::vector<uint8_t> platform(32), layout(648), adapter(68);
  EXPECT_EQ(backEnd.openCount(), 0u) << "a context alone opens nothing";
  EXPECT_EQ(backEnd.initRecords(platform.data(), layout.data(), adapter.data()), 0);

  linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  EXPECT_EQ(backEnd.openCount(), 1u);
  EXPECT_EQ(backEnd.callsOf(kInitSlot), 1u);
  ASSERT_NE(backEnd.initRecords(platform.data(), layout.data(), adapter.data()), 0);

  // The platform record: desktop, render core 12, the device's id and
  // revision.
  EXPECT_EQ(u32At(platform, 12), 12u) << "render core family";
  EXPECT_EQ(u32At(platform, 16), 1u) << "desktop platform type";
  EXPECT_EQ(u32At(platform, 20) & 0xFFFFu, kDeviceId);
  EXPECT_EQ(u32At(platform, 20) >> 16, kRevision);

  // The adapter information's counts from the GPU's topology: every EU
  // and subslice the kernel reports, seven threads per EU, two slices
  // above three subslices; the closing workaround bits stay clear.
  EXPECT_EQ(u32At(adapter, 4), uint32_t(kEus)) << "EU count";
  EXPECT_EQ(u32At(adapter, 8), uint32_t(kEus) * 7) << "thread count";
  EXPECT_EQ(u32At(adapter, 12), 2u) << "slice count";
  EXPECT_EQ(u32At(adapter, 16), uint32_t(kSubslices)) << "subslice count";
  EXPECT_EQ(u32At(adapter, 20), 0u) << "not dynamically populated";
  EXPECT_EQ(u32At(adapter, 64), 0u);

  // Another link, and one of a second context of the screen, open nothing
  // more and initialise nothing again.
  linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  DriContextHandle* second = createContext(request());
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(core_->bindContext(second, Drawable, Drawable), 1);
  linkedOf({{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}});
  core_->unbindContext(second);
  core_->destroyContext(second);
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(backEnd.openCount(), 1u);
  EXPECT_EQ(backEnd.callsOf(kInitSlot), 1u);
}

} // namespace
} // namespace qa::test
