// The surface encoders on an attached hardware half: no GL call reaches
// them yet, so the context's own indirect-state manager and templates stand
// in for the binding path. The manager hands the encoders the workaround
// table the context was attached with, and the states start from the
// templates as the attach left them (cache-control fields written).
#include "HardwareHalfFixture.h"
#include "hw/DepthStencilCommands.h"
#include "hw/SurfaceLookup.h"
#include "tests/memory/LayoutTestSupport.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tests/support/StateBlocks.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace {

using namespace test;

class SurfaceStatesOnContext : public HardwareHalfFixture {
protected:
  /// A resource behind a GPU resource without device memory.
  struct Resource {
    explicit Resource(HvqResourceDesc desc) : info(create(desc)) {
      buffer.resourceInfo = info.get();
      resource.kernelBuffer = &buffer;
    }
    InfoPtr info;
    KernelBuffer buffer{};
    LinearBufferResource resource;
  };

  InstalledContext memory{12};
};

constexpr PixelFormatFields kFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 330, 5, 5};

uint32_t cacheControlOf(TemplateId id) { return test::bitsOf(commandTemplate(id)[1], 24, 30); }

TEST_F(SurfaceStatesOnContext, EncodersReadTheAttachedWorkaroundTableAndTemplates) {
  wa.set(WaBit{169, 2});
  attach();
  Resource depth(textureDesc(Resource2D, 8, 64, 32, {HvqFlag::depthSurface, HvqFlag::linear}));
  Resource colour(textureDesc(Resource2D, 8, 64, 32, {HvqFlag::tiledTall}));
  ASSERT_TRUE(depth.info && colour.info);
  SurfRes surfRes;
  surfRes.format = &kFormat;
  surfRes.binding.primary = &colour.resource;
  RenderSurfaceFields surface{};
  surface.surfRes = &surfRes;
  test::StateBlocks blocks;
  blocks.give(surface);
  SurfaceAccessContext ctx{&gpu.indirectState, 0, 0};

  SurfaceState state{};
  ASSERT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 1, nullptr, state), 1u);
  DecodedSurfaceState s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.cacheControl, cacheControlOf(TemplateId::SurfaceStateSampling));
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.width, 64u);
  ASSERT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 0, nullptr, state), 1u);
  EXPECT_EQ(decodeSurfaceState(state.dwords).cacheControl, cacheControlOf(TemplateId::SurfaceStateRender));

  // A depth resource as a render target: null, in tall tiles under the
  // table's workaround.
  surfRes.binding.primary = &depth.resource;
  ++surfRes.generation;
  ASSERT_EQ(getRenderbufferSurfaceByKind(ctx, surface, 0, nullptr, state), 1u);
  s = decodeSurfaceState(state.dwords);
  EXPECT_EQ(s.type, 7u);
  EXPECT_EQ(s.tileMode, 3u);

  DepthBufferCommand command{};
  ClearParamsCommand clear{};
  ASSERT_EQ(getRenderSurfaceDepthCommands(surface, 0, command, clear), 1u);
  EXPECT_EQ(decodeDepthBuffer(command.dwords).cacheControl,
            test::bitsOf(commandTemplate(TemplateId::DepthBufferCommand)[5], 0, 6));
  EXPECT_EQ(decodeClearParams(clear.dwords).header, 0x78040001u);
}

} // namespace
} // namespace qa
