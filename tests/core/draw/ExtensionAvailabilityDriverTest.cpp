// The extensions a compatibility context offers on simulated GPUs of
// render-core families 12 and 13 and different product families: the
// hardware description decides GL_ARB_bindless_texture, and the draw
// parameters need the family after 12.
#include "tests/support/LoadedContext.h"

#include <sstream>
#include <string>

namespace qa::test {
namespace {

/// A device of each product family of render-core family 12 that the
/// device table lists, and one of family 13.
struct Gpu {
  const char* family;
  uint16_t deviceId;
  bool bindless;
  /// Render-core family 13, which keeps the draw parameters.
  bool familyAfter12;
  /// The part pools its execution units, which the kernel must report.
  bool pooledEu;
};

class ExtensionAvailabilityDriverTest : public LoadedContext, public ::testing::WithParamInterface<Gpu> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    if (GetParam().pooledEu) {
      gpu.SubsliceTotal = 3;
      gpu.EuTotal = 18;
      gpu.PooledEu = 1;
      gpu.MinEuInPool = 9;
    }
    return gpu;
  }

  static bool listed(const char* name) {
    const char* all = reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS)));
    if (!all)
      return false;
    std::istringstream in(all);
    for (std::string each; in >> each;)
      if (each == name)
        return true;
    return false;
  }
};

TEST_P(ExtensionAvailabilityDriverTest, BindlessTexturesFollowTheProductFamily) {
  EXPECT_EQ(listed("GL_ARB_bindless_texture"), GetParam().bindless);
  EXPECT_FALSE(listed("GL_ZAREL_coarse_fragment_shader")) << "no API's set offers it";
  EXPECT_EQ(listed("GL_ARB_shader_draw_parameters"), GetParam().familyAfter12);
  EXPECT_FALSE(listed("GL_EXT_cull_vertex")) << "never offered";
}

// Product family 20 has no device in the device table; family 18 takes its
// place among those that lose the extension.
INSTANTIATE_TEST_SUITE_P(RenderCoreFamily12, ExtensionAvailabilityDriverTest,
                         ::testing::Values(Gpu{"18", 0x6B12, false, false, false},
                                           Gpu{"19", 0x6F02, true, false, false},
                                           Gpu{"21", 0x7106, true, false, true}),
                         [](const ::testing::TestParamInfo<Gpu>& info) {
                           return std::string("ProductFamily") + info.param.family;
                         });

// The bindless rule of family 12 does not reach the family after it.
INSTANTIATE_TEST_SUITE_P(RenderCoreFamily13, ExtensionAvailabilityDriverTest,
                         ::testing::Values(Gpu{"25", 0x6502, true, true, false}),
                         [](const ::testing::TestParamInfo<Gpu>& info) {
                           return std::string("ProductFamily") + info.param.family;
                         });

} // namespace
} // namespace qa::test
