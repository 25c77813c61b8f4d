// The fill pipeline of caller-described surfaces on a hardware half
// attached to the simulated device: the split clear's middle through the
// 128-bit view between render-target flushes and its remainders through
// the surface's own state, degenerate fills, the kernel and channels; and
// the two passes of a two-plane colour clear.
#include "hw/rectops/SurfaceFill.h"

#include "hw/SurfaceInputs.h"
#include "hw/rectops/ColorClear.h"
#include "tests/memory/LayoutTestSupport.h"

#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "core/context/Settings.h"
#include "hw/IndirectStateManager.h"
#include "hw/SurfRes.h"
#include "hw/aux/SurfResStateMachine.h"
#include "hw/SurfaceRecords.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfo.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using test::DecodedBatch;
using test::DecodedCommand;

constexpr uint32_t kFillRtFlushBit = 1u << 12;
constexpr uint32_t kFillTargetEntry = 48;

class SurfaceFillOnKernelTest : public test::StageCommandsOnKernel {
protected:
  void TearDown() override {
    for (auto& [buffer, info] : replaced)
      buffer->resourceInfo = info;
    test::StageCommandsOnKernel::TearDown();
  }

  /// A 32-bpp allocation of \p width x \p height, tiled unless \p linear.
  GpuResource* fillTarget(uint64_t width, uint32_t height, bool linear = false) {
    KernelBuffer* buffer = makeBuffer(64 * 1024);
    infos.emplace_back(new HvqResourceInfo{});
    HvqResourceInfo& info = *infos.back();
    info.main.type = HvqResourceType(2);
    info.main.baseWidth = width;
    info.main.baseHeight = height;
    info.main.samples = 1;
    info.main.bitsPerPixel = 32;
    info.main.pitch = 4096;
    if (!linear)
      info.main.flags.set(HvqFlag::tiledTall);
    replaced.emplace_back(buffer, buffer->resourceInfo);
    buffer->resourceInfo = &info;
    return resources.back();
  }

  static SurfaceState rgba8State(uint32_t width, uint32_t height) {
    SurfaceState s{};
    s.setFormat(199);
    s.setWidthMinusOne(width - 1);
    s.set(SurfaceField::HeightMinusOne, height - 1);
    return s;
  }

  /// The commands of \p b from the first render-target flush, primitive
  /// and render-target binding on, as "flush", "draw" and "target".
  static std::vector<std::string> fillSteps(const DecodedBatch& b) {
    std::vector<std::string> steps;
    for (const DecodedCommand& c : b.Commands) {
      const std::string name = c.name();
      if (name == "PIPE_CONTROL" && (c.dword(1) & kFillRtFlushBit))
        steps.push_back("flush");
      else if (name == "PRIMITIVE")
        steps.push_back("draw");
      else if (name == "BINDING_TABLE_POINTERS_PS")
        steps.push_back("target");
    }
    return steps;
  }

  /// The render-target states the batch binds, in order.
  std::vector<SurfaceState> boundTargets(const DecodedBatch& b) {
    std::vector<SurfaceState> states;
    const uint8_t* heap = static_cast<const uint8_t*>(gpu.indirectState.surfaceState.mapping);
    for (const DecodedCommand& c : b.Commands) {
      if (std::string(c.name()) != "BINDING_TABLE_POINTERS_PS")
        continue;
      uint32_t entry = 0;
      std::memcpy(&entry, heap + c.dword(1) + kFillTargetEntry * 4, 4);
      SurfaceState s{};
      std::memcpy(s.dwords, heap + entry, sizeof s.dwords);
      states.push_back(s);
    }
    return states;
  }

  /// The vertices \p run writes, eight floats each (the value's bits in the
  /// last four), with the batch it appends.
  std::vector<uint32_t> fillVertices(const std::function<void()>& run, DecodedBatch& b) {
    IndirectStateManager& ism = gpu.indirectState;
    const uint32_t before = ism.internalVertexUsed;
    b = appended(run);
    std::vector<uint32_t> out((ism.internalVertexUsed - before) / 4);
    if (!out.empty())
      std::memcpy(out.data(), ism.internalVertexMapping + before, out.size() * 4);
    return out;
  }

  static std::vector<float> positionsOf(const std::vector<uint32_t>& vertices) {
    std::vector<float> xy;
    for (size_t v = 0; v + 8 <= vertices.size(); v += 8) {
      float p[2];
      std::memcpy(p, vertices.data() + v, sizeof p);
      xy.push_back(p[0]);
      xy.push_back(p[1]);
    }
    return xy;
  }

  std::vector<std::unique_ptr<HvqResourceInfo>> infos;
  std::vector<test::InfoPtr> twoPlaneInfos;
  std::vector<std::pair<KernelBuffer*, HvqResourceInfo*>> replaced;
};

// The parts of a split clear of {5, 0, 300, 10} on a 400-pixel 32-bpp
// surface: the middle {2, 0, 74, 10} in 16-byte units through a view of
// 100 texels of four 32-bit integers, flushed on both sides, then the left
// {5, 0, 3, 10} and right {304, 0, 1, 10} remainders in the surface's own
// format (the right reusing the left's binding).
TEST_F(SurfaceFillOnKernelTest, ASplitClearDrawsItsPartsThroughTheirViews) {
  struct Case {
    const char* name;
    ClearSplitCode code;
    std::vector<std::string> steps;
    std::vector<float> positions;
    std::vector<uint32_t> formats;
  };
  const std::vector<float> middle = {76, 10, 2, 10, 2, 0};
  const std::vector<float> left = {8, 10, 5, 10, 5, 0};
  const std::vector<float> right = {305, 10, 304, 10, 304, 0};
  auto join = [](std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"middle only", kClearSplitMiddle, {"flush", "target", "draw", "flush"}, middle, {2}},
      {"left and middle",
       kClearSplitLeftMiddle,
       {"flush", "target", "draw", "flush", "target", "draw"},
       join(middle, left),
       {2, 199}},
      {"middle and right",
       kClearSplitMiddleRight,
       {"flush", "target", "draw", "flush", "target", "draw"},
       join(middle, right),
       {2, 199}},
      {"all three",
       kClearSplitAll,
       {"flush", "target", "draw", "flush", "target", "draw", "draw"},
       join(join(middle, left), right),
       {2, 199}},
  };
  const ClearSplitRect leftRect{5, 0, 3, 10}, middleRect{2, 0, 74, 10}, rightRect{304, 0, 1, 10};
  const uint32_t value[4] = {0x3F800000, 0, 0, 0x3F800000};
  const uint32_t replicated[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  ASSERT_FALSE(gpu.indirectState.resourceStreamer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* main = fillTarget(400, 10);
    const SurfaceState state = rgba8State(400, 10);
    DecodedBatch b;
    const std::vector<uint32_t> vertices = fillVertices(
        [&] {
          fillSplitClearRects(gpu, RectPipelineLinks{}, c.code, &leftRect, &middleRect, &rightRect, value, replicated,
                              state, main);
        },
        b);
    EXPECT_EQ(fillSteps(b), c.steps);
    EXPECT_EQ(positionsOf(vertices), c.positions);
    ASSERT_GE(vertices.size(), 24u);
    for (size_t v = 0; v < vertices.size(); v += 8) {
      const uint32_t* expected = v < 24 ? replicated : value;
      EXPECT_EQ(std::vector<uint32_t>(vertices.begin() + long(v) + 4, vertices.begin() + long(v) + 8),
                std::vector<uint32_t>(expected, expected + 4))
          << "vertex " << v / 8;
    }
    const std::vector<SurfaceState> targets = boundTargets(b);
    ASSERT_EQ(targets.size(), c.formats.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(targets[i].format(), c.formats[i]) << "target " << i;
    }
    EXPECT_EQ(targets[0].widthMinusOne(), 99u) << "400 pixels are 100 16-byte texels";
    if (targets.size() > 1) {
      EXPECT_EQ(targets[1].widthMinusOne(), 399u);
    }
  }
}

// Room is made for every request before anything is written: with 8,000
// bytes of batch left one request fits, three do not.
TEST_F(SurfaceFillOnKernelTest, RoomIsMadeForEveryRequest) {
  struct Case {
    const char* name;
    ClearSplitCode code;
    size_t submits;
  };
  const Case cases[] = {
      {"the middle alone", kClearSplitMiddle, 0},
      {"all three parts", kClearSplitAll, 1},
  };
  const ClearSplitRect leftRect{5, 0, 3, 10}, middleRect{2, 0, 74, 10}, rightRect{304, 0, 1, 10};
  const uint32_t value[4] = {}, replicated[4] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* main = fillTarget(400, 10);
    const SurfaceState state = rgba8State(400, 10);
    IndirectStateManager& ism = gpu.indirectState;
    constexpr uint32_t kLeft = 8000;
    while (ism.batchRoom() > kLeft) {
      const uint32_t dwords = std::min<uint32_t>(256, (ism.batchRoom() - kLeft + 3) / 4);
      uint32_t* at = ism.reserveDwords(dwords);
      ASSERT_NE(at, nullptr);
      std::fill(at, at + dwords, 0u);
    }
    const size_t before = kernel().submittedBatches().size();
    fillSplitClearRects(gpu, RectPipelineLinks{}, c.code, &leftRect, &middleRect, &rightRect, value, replicated, state,
                        main);
    EXPECT_EQ(kernel().submittedBatches().size(), before + c.submits);
  }
}

// A fill without a rectangle still writes the whole pipeline, with one
// primitive whose corners all sit at the origin.
TEST_F(SurfaceFillOnKernelTest, AFillWithoutARectangleDrawsADegeneratePrimitive) {
  GpuResource* main = fillTarget(64, 64);
  const SurfaceState state = rgba8State(64, 64);
  const uint32_t zero[4] = {};
  DecodedBatch b;
  const std::vector<uint32_t> vertices =
      fillVertices([&] { fillAuxRect(gpu, RectPipelineLinks{}, nullptr, zero, 0xF, false, state, main, nullptr); }, b);
  EXPECT_EQ(positionsOf(vertices), std::vector<float>(6, 0.0f));
  EXPECT_EQ(fillSteps(b), (std::vector<std::string>{"target", "draw"}));
  uint32_t statistics = 0, depthBuffers = 0, pixelShaders = 0;
  for (const DecodedCommand& c : b.Commands) {
    const std::string name = c.name();
    statistics += name == "VF_STATISTICS";
    depthBuffers += name == "DEPTH_BUFFER";
    pixelShaders += name == "PIXEL_SHADER";
  }
  EXPECT_EQ(statistics, 2u) << "off, then on at the end";
  EXPECT_EQ(depthBuffers, 1u);
  EXPECT_EQ(pixelShaders, 1u);
}

// The channels written and the kernel chosen: a masked channel, a linear
// surface or the platform's workaround take kernel 1, the rest kernel 0;
// the blend record disables exactly the masked channels (bits 3 alpha,
// 2 red, 1 green, 0 blue).
TEST_F(SurfaceFillOnKernelTest, TheMaskAndTilingChooseTheKernelAndChannels) {
  struct Case {
    const char* name;
    uint32_t mask;
    bool linear;
    bool workaround;
    uint32_t kernel;
    uint32_t disables;
  };
  const Case cases[] = {
      {"all channels, tiled", 0xF, false, false, 0, 0x0},
      {"alpha masked", 0x7, false, false, 1, 0x8},
      {"green only", 0x2, false, false, 1, 0xD},
      {"linear surface", 0xF, true, false, 1, 0x0},
      {"workaround platform", 0xF, false, true, 1, 0x0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWorkaround(Workaround::MaskedClearKernelAlways, c.workaround);
    GpuResource* main = fillTarget(64, 64, c.linear);
    const SurfaceState state = rgba8State(64, 64);
    const uint32_t value[4] = {1, 2, 3, 4};
    const ClearSplitRect rect{0, 0, 16, 16};
    const DecodedBatch b =
        appended([&] { fillAuxRect(gpu, RectPipelineLinks{}, &rect, value, c.mask, true, state, main, nullptr); });
    EXPECT_EQ(fillSteps(b), (std::vector<std::string>{"target", "draw", "flush"}));
    uint32_t blendAt = UINT32_MAX;
    for (const DecodedCommand& cmd : b.Commands)
      if (std::string(cmd.name()) == "BLEND_STATE_POINTERS")
        blendAt = cmd.dword(1) & ~0x3Fu;
    ASSERT_NE(blendAt, UINT32_MAX);
    uint32_t blend[2];
    std::memcpy(blend, gpu.indirectState.dynamicState.mapping + blendAt, sizeof blend);
    EXPECT_EQ(blend[1] & 0xFu, c.disables);
    GpuResource* kernel = gpu.indirectState.internalKernels[c.kernel];
    ASSERT_NE(kernel, nullptr);
    const uint32_t kernelHandle = getBufferHandle(*kernel->kernelBuffer);
    GpuResource* other = gpu.indirectState.internalKernels[1 - c.kernel];
    const uint32_t otherHandle = other ? getBufferHandle(*other->kernelBuffer) : 0;
    bool usesKernel = false, usesOther = false;
    for (const sim::SubmittedRelocation& r : submittedRelocations()) {
      usesKernel = usesKernel || r.TargetHandle == kernelHandle;
      usesOther = usesOther || (other && r.TargetHandle == otherHandle);
    }
    EXPECT_TRUE(usesKernel);
    EXPECT_FALSE(usesOther);
  }
  setWorkaround(Workaround::MaskedClearKernelAlways, false);
}

// A two-plane YUV surface is cleared in two passes that leave its own
// state alone: the luma plane through an 8-bit view with red, then the
// chroma plane through its half-size two-channel view over the rectangle
// halved (rounded up) with green and blue.
TEST_F(SurfaceFillOnKernelTest, ATwoPlaneSurfaceClearsEachPlaneThroughItsView) {
  struct Case {
    const char* name;
    RectOpRequest rect;
    std::vector<float> positions;
  };
  const Case cases[] = {
      {"the whole surface", {0, 0, 64, 0, 32}, {64, 32, 0, 32, 0, 0, 32, 16, 0, 16, 0, 0}},
      {"odd edges", {0, 1, 5, 1, 3}, {5, 3, 1, 3, 1, 1, 3, 2, 1, 2, 1, 1}},
  };
  const uint32_t value[4] = {0x3F800000, 0x3F000000, 0x3E800000, 0x3F800000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuResource* main = fillTarget(64, 32);
    twoPlaneInfos.push_back(test::create(test::textureDesc(HvqResourceType(2), HvqFormat(365), 64, 32,
                                                             {HvqFlag::tiledTall})));
    ASSERT_NE(twoPlaneInfos.back(), nullptr);
    main->kernelBuffer->resourceInfo = twoPlaneInfos.back().get();
    SurfaceStorageFields storage{};
    storage.deviceResource = main;
    storage.preparedStates[0] = rgba8State(64, 32);
    RenderSurfaceFields surface{};
    surface.storage = &storage;
    ClearTargetList list{};
    list.entries[0] = ColorClearEntry{&surface, c.rect, 0xF};
    list.count = 1;
    ASSERT_TRUE(isTwoPlaneColorClearTarget(gpu, list.entries[0]));
    DecodedBatch b;
    const std::vector<uint32_t> vertices =
        fillVertices([&] { emitTwoPlaneColorClear(gpu, RectPipelineLinks{}, list, value); }, b);
    EXPECT_EQ(positionsOf(vertices), c.positions);
    ASSERT_EQ(vertices.size(), 48u);
    EXPECT_EQ(std::vector<uint32_t>(vertices.begin() + 4, vertices.begin() + 8),
              std::vector<uint32_t>(value, value + 4));
    EXPECT_EQ(std::vector<uint32_t>(vertices.begin() + 28, vertices.begin() + 30),
              (std::vector<uint32_t>{value[1], value[2]}))
        << "the chroma plane takes green and blue";
    const std::vector<SurfaceState> targets = boundTargets(b);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].format(), 320u) << "8-bit luma";
    EXPECT_EQ(targets[1].format(), 262u) << "two-channel chroma";
    EXPECT_EQ(targets[1].widthMinusOne(), 31u) << "half the width";
    EXPECT_NE(targets[1].get(SurfaceField::SurfaceType), uint32_t(kSurfaceTypeNull)) << "the chroma plane exists";
    EXPECT_EQ(storage.preparedStates[0].format(), 199u) << "the surface's own state is left as it was";
  }
}

constexpr PixelFormatFields kFillActionFormat = {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 32, 0, 0, 330, 0xC8,
                                                0xC7};

// A tracked surface's colour clear without its aux state reaches the fill
// pipeline through the actions' own services: split into the wide middle
// and its remainders when it may be, one fill of the whole rectangle when
// "OGL_disableOptimizedClear" forbids it.
TEST_F(SurfaceFillOnKernelTest, ATrackedColourClearFillsThroughTheDefaultServices) {
  struct Case {
    const char* name;
    int32_t disableOptimizedClear;
    std::vector<std::string> steps;
    std::vector<float> positions;
  };
  const Case cases[] = {
      {"split",
       0,
       {"flush", "target", "draw", "flush", "target", "draw", "draw"},
       {76, 10, 2, 10, 2, 0, 8, 10, 5, 10, 5, 0, 305, 10, 304, 10, 304, 0}},
      {"optimised clear disabled", 1, {"target", "draw"}, {305, 10, 5, 10, 5, 0}},
  };
  const ClearValue value{{0x3F800000u, 0, 0, 0x3F800000u}, 0.0, 0, kClearValueFloat, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().OGL_disableOptimizedClear = c.disableOptimizedClear;
    GpuResource* main = fillTarget(400, 10);
    main->kernelBuffer->resourceInfo->main.flags.bytes[12] |= 1u;
    SurfRes surfRes;
    surfRes.format = &kFillActionFormat;
    surfRes.path = 1;
    surfRes.binding.primary = main;
    surfRes.renewGeneration();
    SurfResStateMachine& machine = surfRes.singleMachine;
    machine.owner = &surfRes;
    machine.id = makeSubresourceId(0, 0, 0);
    const SurfaceAccessContext access{&gpu.indirectState, 0, 0, &gpu};
    DecodedBatch b;
    const std::vector<uint32_t> vertices =
        fillVertices([&] { machine.clearColor(access, 1, SurfResRect{5, 0, 300, 10}, value, 0xF); }, b);
    EXPECT_EQ(fillSteps(b), c.steps);
    EXPECT_EQ(positionsOf(vertices), c.positions);
    surfRes.binding.primary = nullptr;
  }
  settings().OGL_disableOptimizedClear = 0;
}

} // namespace
} // namespace qa
